// gatesim_attack: gatesim's peak memory under hostile clients, measured from a second process
// (a program run by hand, not a test).
//
//   gatesim_attack [gatesim binary]
//
// Each attack runs against a fresh gatesim (default limits, a copy of the demo data) and
// reports its peak resident memory (VmHWM of /proc/<pid>/status) before and after, and what
// gatesim did about it:
//   1. a file client sends 50,000 F11 requests (file "017") and never reads;
//   2. "burst 200000" to a logged-on session that never reads, with the time a second control
//      client waits for "list" meanwhile;
//   3. ten connections each start an upload and send 20 MB of F03 blocks without ending it;
//   4. 500 connections (message and file service) that never log on or send a request.

#include "conv.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "frame.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts a fresh gatesim child for each scenario, using ephemeral ports and a temporary copy of
// the demo data, and drives it over loopback with clients that misbehave. It prints the child's
// peak and current resident memory, read from /proc, with a count of what gatesim did. Gatesim
// forks and execs the binary, reads the ports and the secret file path from the first line the
// child writes to stdout, and runs control commands by sending the secret, the command and "quit".
// Its destructor stops the child with SIGTERM, waits for it and removes the directory. Requests
// are packed through the profile-driven conversion or by hand, and main runs the four scenarios in
// order.
long statusKb(pid_t pid, const char *key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A socket that could not be created is returned as -1 without a connect attempt; a failed
    // connect closes the socket and also returns -1.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes as much of b as the peer takes within ms milliseconds; the bytes written.
std::size_t sendFor(int fd, const std::string &b, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::size_t done = 0;
    while (done < b.size() && Clock::now() < end) {
        pollfd p{fd, POLLOUT, 0};
        // Polls in 100 ms slices, so the deadline is checked again even while the peer has stopped
        // reading.
        if (::poll(&p, 1, 100) <= 0) continue;
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE. MSG_DONTWAIT returns a
        // short count instead of blocking once the socket buffer fills.
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return done;
}

bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A zero timeout means nothing readable right now returns false at once.
    if (::poll(&p, 1, 0) <= 0) return false;
    char b[4096];
    ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
    // A read of 0 is an orderly close, and an error other than EAGAIN, such as a reset, also
    // counts as closed. Data that arrives is discarded and counts as still open.
    return n == 0 || (n < 0 && errno != EAGAIN);
}

class Gatesim {
  public:
    explicit Gatesim(const std::string &binary) {
        // The pid in the name keeps runs started at the same time apart, and the removal clears
        // anything left behind by an earlier process with the same pid.
        dir_ = fs::temp_directory_path() / ("gatesim_attack_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(GATESIM_DATA, dir_ / "data", fs::copy_options::recursive);
        int out[2];
        // If the pipe cannot be made, pid_ stays -1 and ok() reports false.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::string data = (dir_ / "data").string(), log = (dir_ / "gatesim.log").string();
            ::execl(binary.c_str(), binary.c_str(), "--data", data.c_str(), "--profile",
                    CORVANE_PROFILE, "--msg-port", "0", "--file-port", "0", "--control-port", "0",
                    "--log", log.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        // Reads one byte at a time up to the first newline, so nothing beyond the ready line is
        // taken from the pipe. If exec failed, the pipe just ends and the ports stay 0.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        // Fields that do not match keep their 0, which makes ok() false when the message port is
        // missing.
        std::sscanf(line.c_str(), "gatesim ready message=%d file=%d control=%d", &msgPort,
                    &filePort, &ctlPort);
        std::size_t s = line.find(" secret=");
        if (s != std::string::npos) {
            // The text after " secret=" (8 characters) is a file path, and the first line of that
            // file is the secret.
            std::ifstream in(line.substr(s + 8));
            std::getline(in, secret_);
        }
    }
    ~Gatesim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        std::error_code ec;
        // Setting GATESIM_ATTACK_KEEP keeps the directory and log. The error_code form keeps
        // remove_all from throwing out of a destructor.
        if (!std::getenv("GATESIM_ATTACK_KEEP")) fs::remove_all(dir_, ec);
    }
    bool ok() const { return pid_ > 0 && msgPort > 0 && !secret_.empty(); }
    long hwmKb() const { return statusKb(pid_, "VmHWM:"); }
    long rssKb() const { return statusKb(pid_, "VmRSS:"); }
    // One control command; the answer.
    std::string ctl(const std::string &cmd) const {
        int fd = connectTo(ctlPort);
        if (fd < 0) return "ERR connect";
        // The secret must come first. "quit" makes gatesim end with "OK bye", and reading stops
        // there or when the connection closes.
        std::string req = secret_ + "\n" + cmd + "\nquit\n";
        (void)!::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        std::string all;
        char b[4096];
        ssize_t n;
        while (all.find("OK bye") == std::string::npos && (n = ::recv(fd, b, sizeof b, 0)) > 0)
            all.append(b, static_cast<std::size_t>(n));
        ::close(fd);
        return all;
    }
    std::size_t logLines(const std::string &needle) const {
        std::ifstream in(dir_ / "gatesim.log");
        std::string line;
        std::size_t n = 0;
        while (std::getline(in, line))
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }
    int msgPort = 0, filePort = 0, ctlPort = 0;

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::string secret_;
};

gs::Conv &conv() {
    static gs::Conv c;
    // The lambda runs once, on the first call, so the profile is loaded a single time; its result
    // is kept only in loaded and not checked.
    static bool loaded = [] {
        std::string err;
        return c.load(CORVANE_PROFILE, &err);
    }();
    (void)loaded;
    return c;
}

std::string pack(bool file, const std::string &rec, const std::string &data, int seq,
                 const char *target) {
    // A fresh context per call, so every packed message carries the sequence number passed in.
    gl::fixs_t ctx;
    ctx.marker = gl::kFixsMarker;
    std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "ATTACK01");
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "%s", target);
    ctx.outSeqNum.store(seq);
    std::string wire, err;
    conv().toFix(file, rec, data, &ctx, &wire, &err);
    return wire;
}

// An F03 upload block: the record's fields, then the data as the binary field 96.
std::string uploadBlock(const std::string &data) {
    char count[16];
    // The data length as eight zero-padded digits, so 1600 becomes "00001600", appended to the
    // record.
    std::snprintf(count, sizeof count, "%08zu", data.size());
    std::string wire =
        pack(true, "020103userdefi1200000000" + std::string(count), {}, 0, "mirelFileSvr");
    // The literal is split because a hex escape takes every hex digit after it: "\x019=" would
    // read the 9 into the escape.
    std::size_t b = wire.find("\x01"
                              "9=");
    // The body starts after the SOH that ends the BodyLength (9) field.
    std::size_t bodyStart = wire.find('\x01', b + 1) + 1;
    std::size_t sum = wire.rfind("\x01"
                                 "10=");
    // The old body runs up to and including the SOH before the CheckSum (10) field, and the data
    // is appended after it as RawData (96).
    std::string body = wire.substr(bodyStart, sum + 1 - bodyStart) + "96=" + data + "\x01";
    // The header before BodyLength is kept, and BodyLength is rewritten with the new body size.
    std::string head = wire.substr(0, b + 1) + "9=" + std::to_string(body.size()) + "\x01" + body;
    char tail[16];
    // The checksum covers every byte before "10=" and is printed as three digits, as FIX requires.
    std::snprintf(tail, sizeof tail, "10=%03u\x01",
                  gl::fixCheckSum(head.data(), static_cast<int>(head.size())));
    return head + tail;
}

std::string logon() {
    gl::fixs_t ctx;
    ctx.marker = gl::kFixsMarker;
    std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "ATTACK01");
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "mirelMsgSvr");
    ctx.outSeqNum.store(1);
    gl::fixmsg_t m;
    gl::FixAllocMsg(&m);
    // A FIX Logon (35=A) with HeartBtInt (108) 30 and EncryptMethod (98) 0.
    gl::FixHdrSet(&m, 35, 1, "A");
    gl::FixBdyAdd(&m, 108, 2, "30");
    gl::FixBdyAdd(&m, 98, 1, "0");
    char buf[2048];
    int n = gl::FixPackMsg(&ctx, &m, buf, sizeof buf);
    gl::FixFreeMsg(&m);
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

void report(const char *name, const Gatesim &g, long before, const std::string &what) {
    // "peak" is VmHWM now and "at start" is VmHWM before the scenario, so the difference is the
    // growth the scenario caused.
    std::printf("%-44s peak %7ld kB (at start %6ld kB), now %7ld kB; %s\n", name, g.hwmKb(), before,
                g.rssKb(), what.c_str());
    std::fflush(stdout);
}

void nonReadingClient(const std::string &bin) {
    Gatesim g(bin);
    if (!g.ok()) return;
    long before = g.hwmKb();
    int fd = connectTo(g.filePort);
    // One request, repeated 50,000 times in a single buffer that is sent on one connection.
    std::string req = pack(true, "020111userdefi1200000000017 ", {}, 0, "mirelFileSvr"), all;
    for (int i = 0; i < 50000; ++i)
        all += req;
    std::size_t sent = sendFor(fd, all, 10000);
    // Whole requests taken are the bytes sent divided by the request size, so a partly sent last
    // request is not counted.
    report("50,000 F11 requests, never read", g, before,
           std::to_string(sent / req.size()) + " requests taken by the socket in 10 s");
    ::close(fd);
}

void burstToNonReader(const std::string &bin) {
    Gatesim g(bin);
    if (!g.ok()) return;
    long before = g.hwmKb();
    int fd = connectTo(g.msgPort);
    std::string l = logon();
    (void)!::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
    std::string id;
    // Polls "list" up to 50 times, 100 ms apart, for a logged-on message session; its id is the
    // first word of that line. If none appears, the burst is still sent with an empty id.
    for (int i = 0; i < 50 && id.empty(); ++i) {
        std::string list = g.ctl("list");
        for (std::size_t at = 0; at < list.size();) {
            std::size_t eol = list.find('\n', at);
            std::string line = list.substr(at, eol - at);
            if (line.find(" msg ") != std::string::npos &&
                line.find("logged-on") != std::string::npos)
                id = line.substr(0, line.find(' '));
            // A last line with no newline ends the scan instead of looping.
            at = eol == std::string::npos ? list.size() : eol + 1;
        }
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::atomic<bool> done{false};
    // The burst command waits in its own thread until gatesim answers, so the main thread can time
    // other control requests meanwhile.
    std::thread burst([&] {
        g.ctl("burst 200000 " + id + " 0512 0000");
        done = true;
    });
    // Waits 2 s so the burst is under way before timing.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double worstMs = 0;
    // Ten "list" requests, 200 ms apart; only the slowest time is kept.
    for (int i = 0; i < 10; ++i) {
        auto t0 = Clock::now();
        g.ctl("list");
        worstMs =
            std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    char what[160];
    std::snprintf(what, sizeof what, "\"list\" answered within %.1f ms during the burst", worstMs);
    report("burst 200000 to a session that never reads", g, before, what);
    ::close(fd); // the burst ends with the session
    // Joined only after the session is closed, since the burst command does not return before
    // then.
    burst.join();
}

void unfinishedUploads(const std::string &bin) {
    Gatesim g(bin);
    if (!g.ok()) return;
    long before = g.hwmKb();
    std::string block = uploadBlock(std::string(1600, 'u'));
    std::string f01 = pack(true, "020101userdefi1200000000066", {}, 0, "mirelFileSvr");
    std::string blocks;
    // 20u << 20 is 20,971,520 bytes; whole blocks are appended until at least that many are in the
    // buffer.
    while (blocks.size() < (20u << 20))
        blocks += block;
    std::vector<int> fds;
    std::vector<std::thread> senders;
    std::atomic<std::size_t> total{0};
    for (int i = 0; i < 10; ++i) {
        int fd = connectTo(g.filePort);
        fds.push_back(fd);
        // Each connection starts with the F01 request and then sends the blocks for up to 20 s. fd
        // is captured by value, and total is atomic because ten threads add to it.
        senders.emplace_back([&, fd] { total += sendFor(fd, f01 + blocks, 20000); });
    }
    for (auto &t : senders)
        t.join();
    // total >> 20 reports mebibytes, and the refusals are counted from gatesim's log lines.
    report("10 unfinished uploads of 20 MB each", g, before,
           std::to_string(total.load() >> 20) + " MB sent; " +
               std::to_string(g.logLines("-> F02 0009")) + " refused (too many at once), " +
               std::to_string(g.logLines("refused: larger than")) + " over the size limit");
    for (int fd : fds)
        ::close(fd);
}

void idleConnections(const std::string &bin) {
    Gatesim g(bin);
    if (!g.ok()) return;
    long before = g.hwmKb();
    std::vector<int> fds;
    for (int i = 0; i < 500; ++i)
        fds.push_back(connectTo(i % 2 ? g.filePort : g.msgPort));
    std::this_thread::sleep_for(std::chrono::seconds(12)); // past the idle time (10 s)
    int closed = 0;
    for (int fd : fds)
        if (fd >= 0 && closedByPeer(fd)) ++closed;
    report("500 idle connections", g, before,
           std::to_string(closed) + " of 500 closed by gatesim after 12 s");
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

} // namespace

int main(int argc, char **argv) {
    // Ignoring SIGPIPE means a write to a socket gatesim has closed returns an error instead of
    // ending this process.
    std::signal(SIGPIPE, SIG_IGN);
    // Without an argument, the binary path built into GATESIM_BIN is used.
    std::string bin = argc > 1 ? argv[1] : GATESIM_BIN;
    nonReadingClient(bin);
    burstToNonReader(bin);
    unfinishedUploads(bin);
    idleConnections(bin);
    return 0;
}
