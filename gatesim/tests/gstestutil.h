// Fixtures of the simulator's tests: a temporary folder with a copy of the demo data, a gatesim
// process started by the test, its control port, and a bare FIX initiator for the cases the
// library's own client never produces (garbage, a second session in one process).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace gstest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &data);
// Copies the demo data directory into dst.
void copyDemoData(const std::string &dst);
std::string demoDataDir();
std::string profilePath();

// A gatesim process on free ports with a private copy of the demo data.
class Gatesim {
  public:
    explicit Gatesim(std::vector<std::string> extraArgs = {});
    ~Gatesim();
    Gatesim(const Gatesim &) = delete;
    Gatesim &operator=(const Gatesim &) = delete;

    bool ok() const { return pid_ > 0 && msgPort > 0; }
    // Sends one control command and returns the reply up to its "OK"/"ERR" line.
    std::string ctl(const std::string &line);
    const std::string &dataDir() const { return data_.path(); }
    std::string log() const { return readFile(logPath_); }
    // Polls the log until it holds needle (or the timeout passes).
    bool waitLog(const std::string &needle, int timeoutMs = 5000) const;

    int msgPort = 0, filePort = 0, ctlPort = 0;

  private:
    TempDir data_;
    std::string logPath_;
    pid_t pid_ = -1;
};

// A bare TCP client.
class RawClient {
  public:
    explicit RawClient(int port);
    ~RawClient();
    bool connected() const { return fd_ >= 0; }
    bool send(const std::string &bytes);
    // Reads one complete FIX message (empty on timeout or close).
    std::string readMsg(int timeoutMs = 5000);
    // True when the peer closed the connection within the timeout.
    bool waitClosed(int timeoutMs = 5000);

  private:
    int fd_ = -1;
    std::string buf_;
};

// Packs a message from (tag, value) body fields with the given header values.
std::string packFix(const std::string &type, const std::string &sender, const std::string &target,
                    int seq, const std::vector<std::pair<int, std::string>> &body);
// Value of the first field tag in a wire message ("" when absent).
std::string fixField(const std::string &wire, int tag);
// SOH shown as "|".
std::string bar(std::string s);

} // namespace gstest
