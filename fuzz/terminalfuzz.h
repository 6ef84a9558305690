// What the terminal's fuzz targets share: one application object for the logic's timers and
// events, and file text written with '|' standing for a CR LF line end.
#pragma once

#include <QCoreApplication>
#include <string>

namespace terminalfuzz {

inline QCoreApplication &app() {
    static int argc = 1;
    static char name[] = "terminal_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

inline std::string fileText(const std::string &s) {
    std::string out;
    for (char c : s)
        out += c == '|' ? std::string("\r\n") : std::string(1, c);
    return out;
}

} // namespace terminalfuzz
