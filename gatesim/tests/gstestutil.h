// Fixtures of the simulator's tests: the shared harness (a gatesim process started by the
// test, its data copy and control port), and a bare FIX initiator for the cases the
// library's own client never produces (garbage, a second session in one process).
#pragma once

#include "gatelink.h"
#include "harness.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gl {
struct fixs_t;
}
namespace gs {
class Conv;
}

namespace gstest {

using harness::copyDemoData;
using harness::demoDataDir;
using harness::readFile;
using harness::TempDir;
using harness::writeFile;

// The build's layout profile, with the sections of the records gatesim speaks that the
// terminal has not described yet appended (a copy in a temporary folder when any is missing).
// Every simulator test, and the gatesim processes they start, read this profile.
std::string profilePath();

// A gatesim process on free ports with a private copy of the demo data, tracing every FIX
// message into its log.
class Gatesim : public harness::Gatesim {
  public:
    explicit Gatesim(std::vector<std::string> extraArgs = {});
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

// A bare terminal session on the message service: FIX by hand, records through the
// simulator's own converter (the library allows one message session per process).
class Terminal {
  public:
    Terminal(int port, std::string sender);
    ~Terminal();
    bool logon();
    // false when the record cannot be converted.
    bool sendRecord(const std::string &rec);
    // Next application record (session messages skipped), or "".
    std::string recvRecord(int timeoutMs = 5000);
    RawClient &raw() { return raw_; }

  private:
    RawClient raw_;
    std::string sender_;
    std::unique_ptr<gs::Conv> conv_;
    std::unique_ptr<gl::fixs_t> ctx_;
    int seq_ = 1;
};

// A message channel session through the library's own client (one per process).
class MsgClient {
  public:
    MsgClient(int port, const std::string &base, bool des, const std::string &sender = "TERM01",
              const std::string &target = "mirelMsgSvr", int hb = 6);
    ~MsgClient();
    MsgClient(const MsgClient &) = delete;
    MsgClient &operator=(const MsgClient &) = delete;
    bool ok() const { return h_ != nullptr; }
    // Sends a record of the message table (name e.g. "L01"): 0 or the library's error.
    int send(const char *name, const std::string &rec);
    // Next record or "" after the timeout; *rc gets a negative result.
    std::string recv(int timeoutMs = 5000, int *rc = nullptr);
    int err = -1; // the connect's error number

  private:
    msgCliHdl h_ = nullptr;
};

// A file channel session through the library's own client.
class FileClient {
  public:
    FileClient(int port, const std::string &base, const std::string &sender = "FTERM01");
    ~FileClient();
    FileClient(const FileClient &) = delete;
    FileClient &operator=(const FileClient &) = delete;
    bool ok() const { return h_ != nullptr; }
    // Sends a record of the file table (name e.g. "F11"): 0 or the library's error.
    int send(const char *name, const std::string &rec);
    // Next record; "" after timeoutMs, "rc N" on a receive failure.
    std::string recv(int timeoutMs = 5000);

  private:
    fileCliHdl h_ = nullptr;
};

// Packs a message from (tag, value) body fields with the given header values.
std::string packFix(const std::string &type, const std::string &sender, const std::string &target,
                    int seq, const std::vector<std::pair<int, std::string>> &body);
// Value of the first field tag in a wire message ("" when absent).
std::string fixField(const std::string &wire, int tag);
// SOH shown as "|".
std::string bar(std::string s);

} // namespace gstest
