// gatesim_load: start-up time, memory and concurrent sessions of a gatesim process, measured
// from a second process on loopback.
//
//   gatesim_load <gatesim binary> [sessions=50] [records=1000]
//
// Starts gatesim on free ports with a copy of the demo data plus one load user per session,
// then runs every session on its own thread: FIX logon, login (0201/0202), a download of the
// stock file "017" over the file channel with the library's client, and `records` daily-trade
// requests (0528), each answered by 0529, with up to 20 requests outstanding. Prints start-up
// time, resident memory after start and at the peak, and the request rate.

#include "conv.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "frame.h"
#include "gatelink.h"
#include "pwhash.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Most daily-trade requests a session keeps unanswered at once; the send loop stops sending when
// sent minus answered reaches it.
constexpr int kWindow = 20;

// Path of the conversion profile, set in main before any thread starts; every Session and each
// download read it.
std::string gProfile;

// Scans /proc/<pid>/status for the line beginning with key and parses the number after it (stol
// skips the blanks), in kB for VmRSS and VmHWM; returns -1 when no line matches, as when the
// process is gone.
long rssKb(pid_t pid, const char *key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One FIX connection to gatesim's message port; seq_ numbers outgoing messages from 1 and buf_
// holds received bytes not yet framed, with no locking, so each thread below owns its own Session.
class Session {
  public:
    // The connection is made here; a failed connect leaves fd_ at -1, which logon reports as
    // failure. The sender and target comp IDs go into ctx_, which both FixPackMsg and toFix are
    // given.
    Session(int port, const std::string &sender) : sender_(sender) {
        fd_ = connectTo(port);
        std::string err;
        conv_.load(gProfile, &err);
        ctx_.marker = gl::kFixsMarker;
        std::snprintf(ctx_.senderCompId, sizeof ctx_.senderCompId, "%s", sender.c_str());
        std::snprintf(ctx_.targetCompId, sizeof ctx_.targetCompId, "mirelMsgSvr");
    }
    ~Session() {
        if (fd_ >= 0) close(fd_);
    }
    // Sends a logon (MsgType A, heartbeat interval 30, encryption method 0) and succeeds once any
    // logon or application message arrives within next()'s timeout; the reply's content is not
    // checked.
    bool logon() {
        gl::fixmsg_t m;
        gl::FixAllocMsg(&m);
        gl::FixHdrSet(&m, 35, 1, "A");
        gl::FixBdyAdd(&m, 108, 2, "30");
        gl::FixBdyAdd(&m, 98, 1, "0");
        // ctx_ takes the number before packing, so the logon goes out as 1 and each later record
        // as the next number.
        ctx_.outSeqNum.store(seq_++);
        char buf[2048];
        int n = gl::FixPackMsg(&ctx_, &m, buf, sizeof buf);
        gl::FixFreeMsg(&m);
        return fd_ >= 0 && n > 0 && write(std::string(buf, static_cast<size_t>(n))) &&
               !next().empty();
    }
    // Converts a fixed-layout record to a FIX application message with conv_ and sends it; a
    // conversion error or a short send gives false, with seq_ already advanced.
    bool sendRecord(const std::string &rec) {
        std::string wire, err;
        ctx_.outSeqNum.store(seq_++);
        return conv_.toFix(false, rec, {}, &ctx_, &wire, &err) && write(wire);
    }
    // Next application record ("" on failure).
    std::string recvRecord() {
        // Skips logons so that only 35=U messages are converted back into records; an empty result
        // means a timeout, a closed connection or a conversion failure.
        for (;;) {
            std::string m = next();
            if (m.empty()) return {};
            // The literal is split so the escape ends after \x01; written as one, \x0135 would be
            // read as a single hex escape.
            if (m.find("\x01"
                       "35=U") == std::string::npos)
                continue;
            gs::FromFix r;
            std::string err;
            return conv_.fromFix(false, m, &r, &err) ? r.record : std::string();
        }
    }

  private:
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // tool; any short send counts as failure.
    bool write(const std::string &b) {
        return send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // Returns the next complete frame that is a logon or an application message, dropping other
    // complete frames and any garbage the framer reports; an incomplete frame stays in buf_ for
    // the next call.
    std::string next() {
        for (;;) {
            gs::Frame f = gs::frameNext(buf_);
            if (f.kind == gs::FrameKind::Complete) {
                std::string m = buf_.substr(0, f.size);
                buf_.erase(0, f.size);
                if (m.find("\x01"
                           "35=A") != std::string::npos ||
                    m.find("\x01"
                           "35=U") != std::string::npos)
                    return m;
                continue;
            }
            if (f.kind == gs::FrameKind::Garbage) {
                buf_.erase(0, f.size);
                continue;
            }
            // The socket is read only when buf_ holds no full frame: a 10 s poll timeout, an error
            // or a closed connection returns "".
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return {};
            char b[16384];
            ssize_t n = recv(fd_, b, sizeof b, 0);
            if (n <= 0) return {};
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    int fd_ = -1;
    std::string sender_, buf_;
    gs::Conv conv_;
    gl::fixs_t ctx_;
    int seq_ = 1;
};

// Downloads file 017 with the library's file client as sender FLOAD, and reports success plus, in
// *bytes, the sum of the byte counts of the data replies; the data itself is not kept.
bool download017(int port, const std::string &base, std::size_t *bytes) {
    fileCliHdl h = fileCliFixConn("FLOAD", "mirelFileSvr", base.c_str(), "127.0.0.1", port, 6,
                                  gProfile.c_str());
    if (!h) return false;
    std::string f11 = "020111userdefi1200000000017 ";
    bool ok = fileCliSend(h, "F11", static_cast<int>(f11.size()), f11.data()) == 0;
    *bytes = 0;
    // first marks the reply to F11, which is only checked for its status; every later reply is a
    // data block whose count at offset 24 is added up until a count of 0 ends the transfer.
    for (bool first = true; ok;) {
        char buf[2048];
        int n;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        // A return of 0 is retried in a tight loop for up to 10 s per reply; a negative value is
        // an error.
        while ((n = fileCliRecv(h, sizeof buf, buf)) == 0 && Clock::now() < deadline) {
        }
        // A timeout, an error, or four bytes at offset 20 other than "0000" end the loop as a
        // failure.
        if (n <= 0 || std::memcmp(buf + 20, "0000", 4) != 0) {
            ok = false;
            break;
        }
        if (first) {
            first = false;
            continue;
        }
        // Eight digits: "00001600" adds 1600, "00000000" stops.
        int count = std::atoi(std::string(buf + 24, 8).c_str());
        if (count == 0) break;
        *bytes += static_cast<std::size_t>(count);
    }
    // F14 is sent and the handle released whether or not the download succeeded.
    std::string f14 = "020114userdefi1200000000";
    fileCliSend(h, "F14", static_cast<int>(f14.size()), f14.data());
    fileCliFixDisconn(h);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gatesim_load <gatesim binary> [sessions] [records]\n");
        return 2;
    }
    std::string binary = argv[1];
    // atoi gives 0 for text that is not a number, which means no sessions or no requests.
    int sessions = argc > 2 ? std::atoi(argv[2]) : 50;
    int records = argc > 3 ? std::atoi(argv[3]) : 1000;
    gProfile = std::string(CORVANE_SOURCE_DIR) + "/profiles/fixzel.ini";

    // Each run works in a fresh temporary folder, so the load users never touch the source copy of
    // the demo data; the folder is removed at the end.
    char tmpl[] = "/tmp/gatesim_load.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    fs::copy(std::string(CORVANE_SOURCE_DIR) + "/gatesim/data", dir + "/data");
    {
        std::ofstream users(dir + "/data/users.txt", std::ios::app | std::ios::binary);
        // One user line per session, ids LOAD0000, LOAD0001 and so on, with a pwHash of load1234
        // and the id; each thread logs in with the same id and password, and the last field, 90000
        // + i, differs per session.
        for (int i = 0; i < sessions; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "LOAD%04d", i);
            users << "1020|" << id << "|" << gs::pwHash("load1234", id, 16) << "|LOAD|1|1|9|N|N|"
                  << 90000 + i << "\n";
        }
    }

    int out[2];
    if (pipe(out) != 0) return 1;
    auto t0 = Clock::now();
    // t0 is taken just before fork, so the start-up time includes exec and gatesim's own loading
    // up to its ready line.
    pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout goes into the pipe so the parent can read the ready line carrying the
        // ports.
        dup2(out[1], 1);
        close(out[0]);
        std::string data = dir + "/data", log = dir + "/gatesim.log";
        // Port 0 has gatesim pick free message and file ports and report them on the ready line.
        execl(binary.c_str(), binary.c_str(), "--data", data.c_str(), "--profile", gProfile.c_str(),
              "--msg-port", "0", "--file-port", "0", "--control-port", "-1", "--log", log.c_str(),
              static_cast<char *>(nullptr));
        // Reached only if execl fails; the parent then reads end of file and reports that gatesim
        // did not start.
        _exit(127);
    }
    // With its own write end closed, the parent's read sees end of file if the child dies instead
    // of blocking.
    close(out[1]);
    std::string line;
    char c;
    // Reads one byte at a time up to the first newline, so nothing after the ready line is
    // consumed.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    double startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    int msgPort = 0, filePort = 0, ctlPort = 0;
    // At least the message and file ports must parse; the control port may be missing, as it is
    // disabled.
    if (std::sscanf(line.c_str(), "gatesim ready message=%d file=%d control=%d", &msgPort,
                    &filePort, &ctlPort) < 2) {
        std::fprintf(stderr, "gatesim did not start: %s\n", line.c_str());
        return 1;
    }
    long rssStart = rssKb(pid, "VmRSS:");

    std::atomic<int> loggedIn{0}, downloads{0}, answered{0}, failures{0};
    std::atomic<long> rssMid{0};
    auto tLoad = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i) {
        // Each thread shares only the atomic counters and rssMid; thread 7, for example, logs in
        // as LOAD0007 with FIX sender TLOAD0007.
        threads.emplace_back([&, i] {
            char id[16];
            std::snprintf(id, sizeof id, "LOAD%04d", i);
            Session s(msgPort, std::string("T") + id);
            if (!s.logon()) {
                ++failures;
                return;
            }
            std::string rec = std::string("030201QAX 1005120005"
                                          "0512") +
                              id + "load1234" + "102000410";
            // The login counts only if the reply record has "1000" at offset 20.
            if (!s.sendRecord(rec) || s.recvRecord().substr(20, 4) != "1000") {
                ++failures;
                return;
            }
            ++loggedIn;
            std::size_t bytes = 0;
            // A failed download is counted, yet the session still goes on to the requests.
            if (download017(filePort, dir, &bytes) && bytes > 0)
                ++downloads;
            else
                ++failures;
            const std::string req = "030528000000001200000000";
            int sent = 0, got = 0;
            while (got < records) {
                // Sliding window: with records = 1000 the first pass sends 20, each answer then
                // lets one more go out until all 1000 are sent, and after that answers are only
                // read.
                while (sent < records && sent - got < kWindow) {
                    if (!s.sendRecord(req)) {
                        ++failures;
                        return;
                    }
                    ++sent;
                }
                std::string a = s.recvRecord();
                if (a.substr(2, 4) != "0529") {
                    ++failures;
                    return;
                }
                ++got;
                ++answered;
                // Thread 0 samples gatesim's memory halfway through its own requests, after its
                // 500th answer when records is 1000.
                if (i == 0 && got == records / 2) rssMid = rssKb(pid, "VmRSS:");
            }
        });
    }
    for (auto &t : threads)
        t.join();
    double loadS = std::chrono::duration<double>(Clock::now() - tLoad).count();
    // The peak is the larger of the kernel's high-water mark and the mid-load sample.
    long rssPeak = std::max(rssKb(pid, "VmHWM:"), rssMid.load()); // HWM is sampled lazily

    std::printf("gatesim start-up: %.1f ms to the ready line\n", startMs);
    std::printf("resident memory: %ld kB after start, %ld kB under load, peak %ld kB\n", rssStart,
                rssMid.load(), rssPeak);
    std::printf("sessions: %d logged in of %d, %d downloads of 017, %d failures\n", loggedIn.load(),
                sessions, downloads.load(), failures.load());
    std::printf("requests: %d answered in %.2f s (%.0f requests/s, round trips)\n", answered.load(),
                loadS, answered.load() / loadS);

    // gatesim is stopped and reaped before its folder, log included, is deleted.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove_all(dir);
    // Exit status 0 only when no step failed and every session logged in.
    return failures.load() == 0 && loggedIn.load() == sessions ? 0 : 1;
}
