// The channel components' view of the terminal's message log. The shell's system message log
// implements it; tests capture the lines with a recorder of their own.
#pragma once

#include <string>

class ChannelLog {
  public:
    // Levels of the system message log.
    enum Level { Information = 0, Warning = 1, Error = 2 };

    virtual ~ChannelLog() = default;
    // Adds one line. cp950Text is code page 950 bytes. Called on the UI thread only.
    virtual void AddLog(const std::string &cp950Text, int level) = 0;
};
