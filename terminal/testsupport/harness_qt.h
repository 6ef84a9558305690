// The Qt side of the test harness: pumping the event loop, and the program folder a terminal
// test writes (settings file, layout profile, reference data) for a gatesim started by the
// plain harness.
#pragma once

#include "harness.h"
#include "shell/mainwindow.h"

#include <functional>
#include <string>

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
    // Everything, with the settings of edition ("trading", "declaration", ...) for gs.
    void write(const std::string &edition, const Gatesim &gs) const;
    // Start options of the program in bin/.
    StartOptions startOptions() const;

  private:
    std::string root_;
};

} // namespace harness
