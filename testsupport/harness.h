// Test harness shared by every test that starts gatesim: a temporary folder, whole-file reads
// and writes, and a gatesim process on free ports with a private copy of the demo data, its
// control port and its log. No Qt here; the terminal's Qt helpers build on it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

// The gatesim program, the demo data folder and the layout profile of this build.
std::string gatesimBinary();
std::string demoDataDir();
std::string profilePath();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    explicit TempDir(const std::string &prefix = "corvane");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string &path);
// Writes data as the whole file, creating its folders.
void writeFile(const std::string &path, const std::string &data);
// Copies the demo data folder into dst.
void copyDemoData(const std::string &dst);

// A connected loopback TCP socket, or -1.
int connectLoopback(int port);

// A gatesim process on free ports with a private copy of the demo data, logging to
// gatesim.log in that copy (its control secret in gatesim.secret beside it). Stopped (SIGTERM, then
// SIGKILL) when destroyed.
class Gatesim {
  public:
    explicit Gatesim(std::vector<std::string> extraArgs = {});
    ~Gatesim();
    Gatesim(const Gatesim &) = delete;
    Gatesim &operator=(const Gatesim &) = delete;

    // The ready line was read.
    bool ok() const { return pid_ > 0 && msgPort > 0; }
    // Sends one control command (after the control secret); the reply up to and including
    // its "OK"/"ERR" line.
    std::string ctl(const std::string &line) const;
    // The control secret gatesim wrote at start-up ("" when none).
    std::string secret() const;
    std::string secretPath;
    const std::string &dataDir() const { return data_.path(); }
    std::string logPath() const { return data_.path() + "/gatesim.log"; }
    std::string log() const { return readFile(logPath()); }
    // Polls the log until it holds needle; false when timeoutMs passes first.
    bool waitLog(const std::string &needle, int timeoutMs = 5000) const;
    // Files stored from uploads (full paths), sorted.
    std::vector<std::string> uploads() const;
    // The id of the first logged-on message session ("" when none).
    std::string messageSession() const;

    int msgPort = 0, filePort = 0, ctlPort = 0;

  private:
    TempDir data_;
    pid_t pid_ = -1;
};

} // namespace harness
