/*
 * Support code for the gatesim tests: it prepares the profile gatesim and the library clients
 * load, starts gatesim with tracing on that profile, and gives the tests ways to talk to it.
 * RawClient moves raw bytes over a loopback TCP socket and cuts FIX messages out of them. Terminal
 * builds on RawClient and converts business records to and from FIX through the same profile.
 * MsgClient and FileClient wrap the library's message and file channel handles. packFix, fixField
 * and bar build, read and print single FIX messages.
 */
#include "gstestutil.h"

#include "conv.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "frame.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace gstest {

namespace {

// Sections of the records gatesim speaks, in the profile's notation; only those the build's
// profile lacks are used.
const char *const kGatesimSections[][2] = {
    {"C33", "colName = 81001,81002,81003,81004,81005,8053301,8053302,8053303,8053304\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-29,30-30,31-37,38-45\n"},
    {"C37", "colName = 81001,81002,81003,81004,81005\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23\n"},
    {"C61", "colName = 81001,81002,81003,81004,81005,8056101,8056102,8056103\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-33,34-45,46-53\n"},
    {"C13", "colName = 81001,81002,81003,81004,81005,8051301,8051302\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-29,30-32\n"},
    {"C14", "colName = 81001,81002,81003,81004,81005,8051401\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-26\n"},
    {"T01", "colName = 81001,81002,81003,81004,81005,8040101,8040102,8040103,8040104,8040105\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-24,25-29,30-34,35-41,42-49\n"},
    {"T02", "colName = 81001,81002,81003,81004,81005,8040201,8040202,8040203\n"
            "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-28,29-33,34-40\n"},
};

} // namespace

// Both statics are built once, on the first call, and dir outlives path. A section counts as
// present only when "[name]" starts a line after a newline. For example, a profile holding [C33]
// but not [T01] and [T02] gets just those two appended in the temporary copy.
std::string profilePath() {
    static TempDir dir("gsprofile");
    static const std::string path = [] {
        std::string text = readFile(harness::profilePath()), extra;
        for (const auto &[name, body] : kGatesimSections)
            if (text.find("\n[" + std::string(name) + "]") == std::string::npos)
                extra += "\n[" + std::string(name) + "]\n" + body;
        // Nothing is missing, so no copy is written and the harness's own profile is used as it
        // is.
        if (extra.empty()) return harness::profilePath();
        writeFile(dir.file("fixzel.ini"), text + extra);
        return dir.file("fixzel.ini");
    }();
    return path;
}

// The lambda edits the by-value argument before the base is built: "--trace" goes first and
// "--profile <path>" last, after any arguments the test passed.
Gatesim::Gatesim(std::vector<std::string> extraArgs)
    : harness::Gatesim([&] {
          extraArgs.insert(extraArgs.begin(), "--trace");
          extraArgs.insert(extraArgs.end(), {"--profile", profilePath()});
          return extraArgs;
      }()) {}

RawClient::RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) close(fd_);
}

// MSG_NOSIGNAL makes a send to a peer that has gone away return an error instead of raising
// SIGPIPE in the test process. A partial send counts as failure.
bool RawClient::send(const std::string &bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// Returns one FIX message when the buffer holds one; otherwise (control text) whatever text
// arrived within the timeout.
std::string RawClient::readMsg(int timeoutMs) {
    // Bytes left from an earlier call are checked before any waiting, so a second message already
    // buffered returns at once. A leading '8' is taken as the start of "8=FIX", and incomplete
    // frames keep reading. Any other text is handed back whole. The time left is recomputed on
    // every pass, so the total wait stays within timeoutMs. A timeout, EOF or receive error gives
    // an empty string.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!buf_.empty()) {
            if (buf_[0] == '8') {
                gs::Frame f = gs::frameNext(buf_);
                if (f.kind == gs::FrameKind::Complete) {
                    std::string m = buf_.substr(0, f.size);
                    buf_.erase(0, f.size);
                    return m;
                }
            } else {
                std::string t;
                t.swap(buf_);
                return t;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return {};
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return {};
        char b[8192];
        ssize_t n = recv(fd_, b, sizeof b, 0);
        if (n <= 0) return {};
        buf_.append(b, static_cast<size_t>(n));
    }
}

// Polls in 50 ms slices and throws away whatever data arrives. EOF or a receive error both count
// as closed, and false means the deadline passed first.
bool RawClient::waitClosed(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char b[4096];
            ssize_t n = recv(fd_, b, sizeof b, 0);
            if (n == 0) return true;
            if (n < 0) return true;
        }
    }
    return false;
}

// The converter loads the same profile gatesim uses. Its load error is not checked.
Terminal::Terminal(int port, std::string sender)
    : raw_(port), sender_(std::move(sender)), conv_(std::make_unique<gs::Conv>()),
      ctx_(std::make_unique<gl::fixs_t>()) {
    std::string err;
    conv_->load(profilePath(), &err);
    ctx_->marker = gl::kFixsMarker;
    std::snprintf(ctx_->senderCompId, sizeof ctx_->senderCompId, "%s", sender_.c_str());
    std::snprintf(ctx_->targetCompId, sizeof ctx_->targetCompId, "mirelMsgSvr");
}

Terminal::~Terminal() = default;

bool Terminal::logon() {
    // Tag 108 is the heartbeat interval and 98=0 means no encryption. Success needs the first
    // message read back to be a logon.
    raw_.send(packFix("A", sender_, "mirelMsgSvr", seq_++, {{108, "30"}, {98, "0"}}));
    return fixField(raw_.readMsg(), 35) == "A";
}

bool Terminal::sendRecord(const std::string &rec) {
    std::string wire, err;
    // The sequence number is stored before conversion so the wire message carries it. seq_
    // advances even when toFix fails.
    ctx_->outSeqNum.store(seq_++);
    if (!conv_->toFix(false, rec, {}, ctx_.get(), &wire, &err)) return false;
    return raw_.send(wire);
}

std::string Terminal::recvRecord(int timeoutMs) {
    for (;;) {
        std::string m = raw_.readMsg(timeoutMs);
        if (m.empty()) return {};
        // Session messages such as heartbeats are skipped. A message without tag 35 gives an empty
        // string whose [0] is '\0', so it is skipped too.
        if (fixField(m, 35)[0] != 'U') continue;
        gs::FromFix r;
        std::string err;
        // A failed conversion comes back as "bad: " plus the reason, so an assertion shows it.
        return conv_->fromFix(false, m, &r, &err) ? r.record : "bad: " + err;
    }
}

MsgClient::MsgClient(int port, const std::string &base, bool des, const std::string &sender,
                     const std::string &target, int hb) {
    // des picks the library's encrypted connect.
    auto fn = des ? msgCliFixConnByEnc : msgCliFixConn;
    h_ = fn(sender.c_str(), target.c_str(), base.c_str(), "127.0.0.1", port, hb,
            profilePath().c_str(), &err);
}

MsgClient::~MsgClient() {
    if (h_) msgCliFixDisconn(h_);
}

int MsgClient::send(const char *name, const std::string &rec) {
    return msgCliSend(h_, name, static_cast<int>(rec.size()), rec.data());
}

// Spins on msgCliRecv, where 0 means nothing yet. A negative code is reported through rc when
// given, and a timeout leaves rc untouched.
std::string MsgClient::recv(int timeoutMs, int *rc) {
    char buf[1501];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int n = msgCliRecv(h_, sizeof buf, buf);
        if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
        if (n < 0) {
            if (rc) *rc = n;
            return {};
        }
    }
    return {};
}

FileClient::FileClient(int port, const std::string &base, const std::string &sender) {
    // The target is always "mirelFileSvr" with heartbeat 6.
    h_ = fileCliFixConn(sender.c_str(), "mirelFileSvr", base.c_str(), "127.0.0.1", port, 6,
                        profilePath().c_str());
}

FileClient::~FileClient() {
    if (h_) fileCliFixDisconn(h_);
}

int FileClient::send(const char *name, const std::string &rec) {
    return fileCliSend(h_, name, static_cast<int>(rec.size()), rec.data());
}

std::string FileClient::recv(int timeoutMs) {
    char buf[2048];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int n = 0;
    // Busy-waits while nothing is ready. A negative code becomes the text "rc <n>" so comparisons
    // fail visibly, and a timeout returns an empty string.
    while ((n = fileCliRecv(h_, sizeof buf, buf)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
    }
    if (n < 0) return "rc " + std::to_string(n);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string packFix(const std::string &type, const std::string &sender, const std::string &target,
                    int seq, const std::vector<std::pair<int, std::string>> &body) {
    gl::fixs_t ctx;
    ctx.marker = gl::kFixsMarker;
    std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "%s", sender.c_str());
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "%s", target.c_str());
    ctx.outSeqNum.store(seq);
    gl::fixmsg_t m;
    gl::FixAllocMsg(&m);
    // Tag 35 is the message type. The other header fields come from ctx when the message is
    // packed.
    gl::FixHdrSet(&m, 35, static_cast<int>(type.size()), type.c_str());
    for (auto &[tag, v] : body)
        gl::FixBdyAdd(&m, tag, static_cast<int>(v.size()), v.data());
    char buf[4096];
    int n = gl::FixPackMsg(&ctx, &m, buf, 2048);
    gl::FixFreeMsg(&m);
    // A failed pack gives an empty string. The message is freed first in either case.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string fixField(const std::string &wire, int tag) {
    // The key starts with SOH, so a tag is not matched inside another tag or a value; the first
    // field, 8, is never found. For example, on "8=FIX.4.3|9=5|35=A|" (| standing for SOH), tag 35
    // gives "A". A last field with no trailing SOH gives the rest of the string.
    std::string key = "\x01" + std::to_string(tag) + "=";
    std::size_t p = wire.find(key);
    if (p == std::string::npos) return {};
    p += key.size();
    return wire.substr(p, wire.find('\x01', p) - p);
}

// Turns SOH separators into '|' so failure messages are readable.
std::string bar(std::string s) {
    for (char &c : s)
        if (c == '\x01') c = '|';
    return s;
}

} // namespace gstest
