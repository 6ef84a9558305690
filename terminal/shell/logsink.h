// The shell's log hook: the helpers, loaders and settings code of the shell write their log lines
// (code page 950 text, level 0 information, 1 warning, 2 error) through one process-wide
// function. The main window installs a function that hands the line to the system message log;
// until then lines go nowhere. Tests install a function that collects them. UI thread only.
#pragma once

#include <functional>
#include <string>

namespace shelllog {

using Sink = std::function<void(const std::string &text, int level)>;

enum Level { Information = 0, Warning = 1, Error = 2 };

// Installs the sink (an empty function drops lines again) and returns the previous one.
Sink install(Sink sink);
// Writes one line through the installed sink.
void add(const std::string &text, int level);

} // namespace shelllog
