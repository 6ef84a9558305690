// The Qt side of the test harness: pumping the event loop, and the program folder a terminal
// test writes (settings file, layout profile, reference data) for a gatesim started by the
// plain harness.
#pragma once

#include "harness.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"

#include <QRect>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace harness {

// A QCoreApplication for programs that have no application object yet.
void ensureApp();
// Processes Qt events until done() holds or timeoutMs passes; returns done().
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 15000);
// Processes Qt events for ms milliseconds.
void pumpFor(int ms);

// The terminal's program folder: bin/ with the profile, the library's stand-in and
// dealdesk.ini pointing at a gatesim, and the reference files the login window reads in
// SystemData/ and Mirel_SystemData/.
class ProgramFolder {
  public:
    explicit ProgramFolder(std::string root) : root_(std::move(root)) {}

    const std::string &root() const { return root_; }
    std::string bin() const { return root_ + "/bin"; }
    // bin/ with only the library's stand-in (no profile, no settings).
    void writeBinOnly() const;
    // Everything, with the settings of edition ("trading", "declaration", ...) for gs;
    // commonLines are further "key=value\r\n" lines of section COMMON.
    void write(const std::string &edition, const Gatesim &gs,
               const std::string &commonLines = std::string()) const;
    // Start options of the program in bin/.
    StartOptions startOptions() const;

  private:
    std::string root_;
};

// A terminal against its own gatesim, as the window tests run it: a temporary root with the
// program folder, the main window, the login typed as a dealer types it, and an orderly end
// (children freed while the main window's logic still lives). Needs a QApplication.
class Terminal {
  public:
    // gatesimArgs: further options of gatesim (a business date, say).
    explicit Terminal(std::vector<std::string> gatesimArgs = {});
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // gatesim is up.
    bool ok() const { return gs_.ok(); }
    // Writes the program folder (commonLines: further "key=value\r\n" lines of section
    // COMMON) and shows the main window (at frame when given); false when start-up stopped or
    // no login window came.
    bool start(const std::string &edition, const std::string &commonLines = std::string(),
               QRect frame = QRect());
    // Types broker, user, password and the verification code into the login window and
    // presses its button; false without a login window.
    bool typeLogin(const QString &broker, const QString &user, const QString &password);
    // The same, then waits for the full login with its downloads.
    bool loginFully(const QString &broker, const QString &user, const QString &password,
                    int timeoutMs = 30000);
    // Ends the program (its end mark set) and frees the main window.
    void close();

    TfrmQAXMain &frame() { return *main_; }
    bool started() const { return main_ != nullptr; }
    Gatesim &gatesim() { return gs_; }
    const std::string &root() const { return root_.path(); }

  private:
    TempDir root_;
    Gatesim gs_;
    TfrmQAXMain *main_ = nullptr;
};

// What a test program against a logged-in terminal holds for its whole run: dialogs answered
// by the given service, the machine's clock never set by a login, and a terminal that logIn()
// starts and logs in. Its end closes the program and takes the dialog service back.
class LoggedInTerminal : public Terminal {
  public:
    explicit LoggedInTerminal(DialogService &dialogs, std::vector<std::string> gatesimArgs = {});
    ~LoggedInTerminal();

    // Starts edition (with commonLines, as Terminal::start) and logs user in fully.
    bool logIn(const std::string &edition, const std::string &commonLines, const char *broker,
               const char *user, const char *password);
};

} // namespace harness
