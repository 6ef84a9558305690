// Loopback comparison, one run: the message channel (msgCliSend -> session threads -> gateway
// -> echo -> msgCliRecv) against a QuickFIX initiator with its memory store and with its file
// store, all talking to the same kind of echoing QuickFIX acceptor. Prints the median and 99th
// percentile round trip of one record and the sustained echo throughput of each side, the
// ratios, and the round trip of a bare ping-pong between two threads over a local socket pair
// and over a loopback TCP connection (what one local hop costs on this machine).
//
// Usage: interop_roundtrip_bench [gatelink|quickfix] [--count N] (N round trips, N * 20/3
// streamed; 3000 by default).
#include "gatelink.h"
#include "qfpeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Keeps QuickFIX's acceptor on the loopback interface (it binds every interface otherwise).
extern "C" int bind(int fd, const struct sockaddr *addr, socklen_t len) {
    using bindFn = int (*)(int, const struct sockaddr *, socklen_t);
    // Looks up the next bind in symbol order (the C library's) once, on the first call. Static
    // local initialisation is thread-safe.
    static bindFn real = reinterpret_cast<bindFn>(dlsym(RTLD_NEXT, "bind"));
    if (addr && addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        // The address is copied because addr is const; only the copy is changed.
        sockaddr_in a;
        std::memcpy(&a, addr, sizeof a);
        // Only the wildcard address is rewritten. Explicit addresses, such as the loopback ones
        // used below, pass through unchanged.
        if (a.sin_addr.s_addr == htonl(INADDR_ANY)) a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return real(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    return real(fd, addr, len);
}

namespace {

// Not const, because --count overrides both. The default 3000 * 20 / 3 gives exactly the 20000 of
// kStream.
int kRoundTrips = 3000;
int kStream = 20000;
constexpr int kWindow = 100;
// The first kWarmUp round trips of every run are timed but left out of the figures.
constexpr int kWarmUp = 200;
constexpr int kPingBytes = 120; // about the size of the benchmark's echoed message
constexpr char kRecord[] = "030801ABCDEF";

// Binding port 0 lets the kernel pick a free port, which getsockname reads back before the socket
// is closed for Peer to use.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

struct Figures {
    double medianUs, p99Us, perSec;
};

void report(const char *name, const Figures &f) {
    std::printf("%-24s round trip median %8.1f us   p99 %8.1f us   throughput %9.0f msg/s\n", name,
                f.medianUs, f.p99Us, f.perSec);
}

// Sorts rt in place and picks indexes size/2 and size*99/100; e.g. 3000 samples give rt[1500] and
// rt[2970]. rt is never empty because kRoundTrips is at least 100. Throughput divides kStream by
// the time, and a streamSec of 0 yields 0.
Figures summarize(std::vector<double> &rt, double streamSec) {
    std::sort(rt.begin(), rt.end());
    return {rt[rt.size() / 2], rt[rt.size() * 99 / 100], streamSec > 0 ? kStream / streamSec : 0};
}

// Loops because send and recv may move fewer bytes than asked. A return of 0 (peer closed) or an
// error gives false. MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
bool fullIo(int fd, char *buf, std::size_t n, bool write) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = write ? ::send(fd, buf + done, n - done, MSG_NOSIGNAL)
                          : ::recv(fd, buf + done, n - done, 0);
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// Two threads bouncing kPingBytes back and forth over a connected pair of sockets (blocking
// reads and writes, nothing else): the floor of one round trip across two local hops.
Figures pingPong(int a, int b) {
    // The echo thread returns each block of kPingBytes as it arrives and ends on the first failed
    // read or write.
    std::thread echo([b] {
        char buf[kPingBytes];
        while (fullIo(b, buf, sizeof buf, false) && fullIo(b, buf, sizeof buf, true)) {
        }
    });
    std::vector<double> rt;
    rt.reserve(static_cast<std::size_t>(kRoundTrips));
    char buf[kPingBytes] = {};
    for (int i = 0; i < kRoundTrips + kWarmUp; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!fullIo(a, buf, sizeof buf, true) || !fullIo(a, buf, sizeof buf, false)) std::exit(1);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                        .count();
        if (i >= kWarmUp) rt.push_back(us);
    }
    ::shutdown(a, SHUT_RDWR);
    // The shutdown above makes the echo thread's recv return 0, so join returns before the sockets
    // are closed.
    echo.join();
    ::close(a);
    ::close(b);
    return summarize(rt, 0);
}

Figures pingPongPair() {
    int sv[2];
    // A Unix-domain pair, so no network stack is involved.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(1);
    return pingPong(sv[0], sv[1]);
}

Figures pingPongTcp() {
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // This bind also passes through the override but is already loopback. Port 0 gets a free port,
    // which getsockname writes into sa for the connect below.
    if (::bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(lfd, 1) != 0 ||
        ::getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        std::exit(1);
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) std::exit(1);
    // connect completes against the listen backlog, so the accept after it does not block.
    int s = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
    // TCP_NODELAY on both ends keeps 120-byte writes from being held back, as SocketNodelay=Y does
    // for QuickFIX.
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return pingPong(c, s);
}

// Polls without sleeping: 0 means nothing yet, a positive count is one record, and a negative
// value is a failure. The 16-byte buffer holds a 12-byte record.
bool recvOne(msgCliHdl h) {
    char buf[16];
    for (;;) {
        int n = msgCliRecv(h, sizeof buf, buf);
        if (n > 0) return true;
        if (n < 0) return false;
    }
}

Figures ours(const std::string &dir) {
    int port = freePort();
    qfpeer::Peer qf(port, dir);
    // main writes fixzel.ini only into the gatelink directory, which is the dir passed here.
    std::string profile = dir + "/fixzel.ini";
    int err = 0;
    msgCliHdl h =
        msgCliFixConn("ME", "GW", dir.c_str(), "127.0.0.1", port, 30, profile.c_str(), &err);
    if (!h) {
        std::fprintf(stderr, "msgCliFixConn failed, error number %d\n", err);
        std::exit(1);
    }
    std::vector<double> rt;
    rt.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips + kWarmUp; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (msgCliSend(h, "P01", 12, kRecord) != 0 || !recvOne(h)) std::exit(1);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                        .count();
        if (i >= kWarmUp) rt.push_back(us);
    }
    auto t0 = std::chrono::steady_clock::now();
    // outstanding is sends minus received echoes. Echoes are drained before a send whenever
    // kWindow are unanswered, then the rest after the loop. The timing covers the final drain.
    int outstanding = 0;
    for (int i = 0; i < kStream; ++i) {
        while (outstanding >= kWindow) {
            if (!recvOne(h)) std::exit(1);
            --outstanding;
        }
        if (msgCliSend(h, "P01", 12, kRecord) != 0) std::exit(1);
        ++outstanding;
    }
    while (outstanding-- > 0)
        if (!recvOne(h)) std::exit(1);
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    msgCliFixDisconn(h);
    return summarize(rt, sec);
}

Figures quickfix(const std::string &dir, bool fileStore) {
    int port = freePort();
    qfpeer::Peer qf(port, dir);
    qfpeer::Client client(port, dir, fileStore);
    // Ten seconds leaves room for several of the client's one-second reconnect attempts.
    if (!client.waitLogon(10000)) {
        std::fprintf(stderr, "QuickFIX initiator did not log on\n");
        std::exit(1);
    }
    std::vector<double> rt;
    rt.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips + kWarmUp; ++i) {
        double us = client.roundTripUs();
        if (i >= kWarmUp) rt.push_back(us);
    }
    // At return, client is destroyed before qf, the reverse of their declaration order.
    double sec = client.stream(kStream, kWindow);
    return summarize(rt, sec);
}

void ratio(const char *name, const Figures &a, const Figures &q) {
    // A side that was not run keeps an all-zero Figures, so no ratio is printed for it. Below 1
    // means gatelink is faster on latency; above 1 means more throughput.
    if (a.medianUs <= 0 || q.medianUs <= 0) return;
    std::printf("gatelink vs %-21s median %5.2fx (goal <= 0.80)   p99 %5.2fx (goal <= 1.00)   "
                "throughput %5.2fx (goal >= 1.50)\n",
                name, a.medianUs / q.medianUs, a.p99Us / q.p99Us, a.perSec / q.perSec);
}

} // namespace

int main(int argc, char **argv) {
    // "gatelink" or "quickfix" runs one side only (for profiling).
    std::string only;
    // "--count N" sets N round trips (at least 100) and N * 20 / 3 streamed, e.g. 600 gives 4000.
    // Any other argument becomes the side to run, and the last one wins.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--count" && i + 1 < argc) {
            // atoi returns 0 for non-numeric text, which max raises to 100.
            kRoundTrips = std::max(100, std::atoi(argv[++i]));
            kStream = kRoundTrips * 20 / 3;
        } else {
            only = a;
        }
    }
    std::string base = (std::filesystem::temp_directory_path() / "roundtrip_bench.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's own buffer.
    if (!mkdtemp(base.data())) return 1;
    std::string oursDir = base + "/gatelink", qfDir = base + "/quickfix",
                qfFileDir = base + "/quickfix-file";
    // Separate directories keep each run's logs and the file store apart.
    for (const auto &d : {oursDir, qfDir, qfFileDir})
        std::filesystem::create_directories(d);
    std::FILE *f = std::fopen((oursDir + "/fixzel.ini").c_str(), "w");
    std::fputs("[P01]\ncolName = 9001,9002,9003\ncobOffset = 0-1,2-5,6-11\n", f);
    std::fclose(f);
    // Traffic lines are also printed on standard output; keep the figures readable.
    std::fflush(stdout);
    // stdout is pointed at /dev/null for the runs and restored from the saved descriptor
    // afterwards. The fflush before each switch sends buffered text to the right place.
    int saved = ::dup(1);
    int nul = ::open("/dev/null", O_WRONLY);
    ::dup2(nul, 1);
    ::close(nul);
    // Zero-initialised, so sides that are skipped report zeros, which ratio() ignores.
    Figures a{}, b{}, c{}, pair{}, tcp{};
    if (only != "quickfix") a = ours(oursDir);
    if (only != "gatelink") {
        b = quickfix(qfDir, false);
        c = quickfix(qfFileDir, true);
    }
    // The ping-pong floors and ratios come only from a full run with no side selected.
    if (only.empty()) {
        pair = pingPongPair();
        tcp = pingPongTcp();
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::printf("%d round trips, %d streamed with %d in flight\n", kRoundTrips, kStream, kWindow);
    if (only != "quickfix") report("gatelink message channel", a);
    if (only != "gatelink") {
        report("QuickFIX, memory store", b);
        report("QuickFIX, file store", c);
    }
    if (only.empty()) {
        std::printf("%-24s round trip median %8.1f us   p99 %8.1f us\n", "ping-pong, socket pair",
                    pair.medianUs, pair.p99Us);
        std::printf("%-24s round trip median %8.1f us   p99 %8.1f us\n", "ping-pong, TCP loopback",
                    tcp.medianUs, tcp.p99Us);
        ratio("QuickFIX, memory store", a, b);
        ratio("QuickFIX, file store", a, c);
    }
    // Removes the whole temporary tree, logs and file store included. The exit(1) paths above
    // leave it in place.
    std::filesystem::remove_all(base);
    return 0;
}
