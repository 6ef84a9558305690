// Business modules of the simulator and the control verbs they own.
//
// A module registers its record routes and upload handlers with Business and its control
// verbs with the ControlTable when it is installed; the server loop then calls tick() about
// every 100 ms with the clock's time, for what a module does on its own (timed notices, a
// market's session phases).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gs {

class Business;
class Gateway;

// One control command: its help lines ("  verb ...  meaning\n") and what it does with the
// whole command line (the reply ends with an "OK ..." or "ERR ..." line). A verb without run
// only shows in the help (e.g. "quit", answered by the connection itself).
struct ControlVerb {
    std::string module;
    std::string help;
    std::function<std::string(const std::string &line)> run;
};

class ControlTable {
  public:
    // Adds a verb; a verb added twice keeps its place and takes the new entry.
    void add(const std::string &verb, ControlVerb v);
    const ControlVerb *find(const std::string &verb) const;
    // "commands:\n" and the help lines in the order the verbs were added.
    std::string help() const;

  private:
    std::vector<std::pair<std::string, ControlVerb>> verbs_;
};

// Word n (0-based) of a blank-separated line ("" past the end).
std::string wordOf(const std::string &line, int n);
// The rest of a line after n blank-separated words.
std::string restAfter(const std::string &line, int n);

class Module {
  public:
    virtual ~Module() = default;
    virtual const char *name() const = 0;
    // Registers the module's routes, upload handlers and control verbs.
    virtual void install(Business &biz, ControlTable &ctl) = 0;
    // Called periodically by the server loop with the clock's monotonic time.
    virtual void tick(Gateway &gw, std::int64_t nowMs) {
        (void)gw;
        (void)nowMs;
    }
};

} // namespace gs
