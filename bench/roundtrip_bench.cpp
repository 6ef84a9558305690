// One-at-a-time request/answer round trips against gatesim, the way a window that sends a
// record, waits for its answer and sends the next one drives the message channel: after a
// login as dealer DEALER01 of broker 1020, N quotation queries (0515), each sent only when the
// answer (0516) of the one before has arrived.
//
//   roundtrip_bench [--count N]
//
// Two paths are measured, each over its own session:
//   component  the terminal's message channel component: the record is queued on the UI thread,
//              the polling thread sends it and receives the answer, the UI thread gets it by a
//              queued call;
//   library    the library's calls on one thread (msgCliSend, then msgCliRecv until the
//              answer), the floor the component is compared with.
// Prints, per path, the whole time and the median, 99th percentile and maximum round trip.
// The library echoes its traffic on standard output; the bench sends that to /dev/null and
// prints its own lines on the standard output it was started with. The library refuses
// sessions within ten minutes of local midnight: the run is skipped then.
#include "channel/tfixmsg.h"
#include "gatelink.h"
#include "harness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAnswerTimeoutMs = 10000;

// The bench's own report (the standard output it was started with).
FILE *g_out = stdout;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

bool nearMidnight() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    int minutes = t.tm_hour * 60 + t.tm_min;
    return minutes >= 23 * 60 + 49 || minutes < 11;
}

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Login request with the system prefix, as the shell builds it.
std::string loginRecord() {
    return "030201QAX 10"
           "05120005"
           "0512" +
           pad("DEALER01", 8) + pad("demo1234", 8) + "1020" + "00410";
}

const std::string kQuery = "030515"
                           "00000000"
                           "120000"
                           "0000";

void report(const char *path, std::vector<double> trips, double wholeMs) {
    std::sort(trips.begin(), trips.end());
    auto at = [&](double q) {
        std::size_t i = static_cast<std::size_t>(q * static_cast<double>(trips.size() - 1));
        return trips[i];
    };
    std::fprintf(
        g_out, "%-10s %5zu round trips in %9.1f ms: median %7.3f ms, p99 %7.3f ms, max %7.3f ms\n",
        path, trips.size(), wholeMs, at(0.5), at(0.99), trips.back());
}

// Through the component: queue, wait for the answer on the UI thread's event loop.
bool component(const harness::Gatesim &sim, const std::string &base, int count) {
    TFIXMSG m;
    m.setSenderID("TERM01");
    m.setTargetID("mirelMsgSvr");
    m.setHost("127.0.0.1");
    m.setPort(sim.msgPort);
    m.setHeartbeat(10);
    m.setBasePath(base);
    m.setProfile(harness::profilePath());
    m.setMsgName(TFIXMSG::TerminalMsgName());
    if (m.Connect() != 0) {
        std::fprintf(stderr, "component: connect failed: %s\n", m.Description().c_str());
        return false;
    }
    // Sends entry and waits for the first record with the answer's function code.
    std::string answer;
    auto ask = [&](const std::string &entry, const char *answerCode) {
        QEventLoop loop;
        answer.clear();
        auto c = QObject::connect(&m, &TFIXMSG::OnReceiveData, [&](const std::string &r) {
            if (r.compare(2, 4, answerCode) == 0) {
                answer = r;
                loop.quit();
            }
        });
        QTimer::singleShot(kAnswerTimeoutMs, &loop, &QEventLoop::quit);
        m.Send(entry);
        loop.exec();
        QObject::disconnect(c);
        return !answer.empty();
    };
    if (!ask(loginRecord(), "0202") || answer.compare(20, 4, "1000") != 0) {
        std::fprintf(stderr, "component: login failed: %s\n", answer.c_str());
        return false;
    }
    std::vector<double> trips;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const Clock::time_point t0 = Clock::now();
        if (!ask(kQuery, "0516")) {
            std::fprintf(stderr, "component: no answer to query %d\n", i + 1);
            return false;
        }
        trips.push_back(ms(Clock::now() - t0));
    }
    report("component", trips, ms(Clock::now() - start));
    m.Disconnect();
    return true;
}

// Through the library's calls on this thread.
bool library(const harness::Gatesim &sim, const std::string &base, int count) {
    int err = 0;
    std::string profile = harness::profilePath();
    msgCliHdl h = msgCliFixConn("TERM01", "mirelMsgSvr", base.c_str(), "127.0.0.1", sim.msgPort, 10,
                                profile.c_str(), &err);
    if (!h) {
        std::fprintf(stderr, "library: connect failed: %d\n", err);
        return false;
    }
    auto ask = [&](const std::string &rec, const char *name, const char *answerCode) {
        if (msgCliSend(h, name, static_cast<int>(rec.size()), rec.c_str()) != 0) return false;
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        char buf[TFIXMSG::kRecvBufferSize];
        while (Clock::now() < until) {
            int n = msgCliRecv(h, sizeof buf, buf);
            if (n < 0) return false;
            if (n > 0 && std::memcmp(buf + 2, answerCode, 4) == 0) return true;
        }
        return false;
    };
    bool ok = ask(loginRecord(), "L01", "0202");
    std::vector<double> trips;
    const Clock::time_point start = Clock::now();
    for (int i = 0; ok && i < count; ++i) {
        const Clock::time_point t0 = Clock::now();
        ok = ask(kQuery, "C15", "0516");
        trips.push_back(ms(Clock::now() - t0));
    }
    if (ok)
        report("library", trips, ms(Clock::now() - start));
    else
        std::fprintf(stderr, "library: a round trip failed\n");
    msgCliFixDisconn(h);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    int count = 500;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--count N]\n", argv[0]);
            return 2;
        }
    }
    if (count < 1) count = 1;
    // The library's traffic echo goes to /dev/null, the report to the original output.
    int devNull = ::open("/dev/null", O_WRONLY);
    int report = ::dup(STDOUT_FILENO);
    if (devNull >= 0 && report >= 0) {
        std::fflush(stdout);
        if (FILE *f = ::fdopen(report, "w")) {
            g_out = f;
            ::dup2(devNull, STDOUT_FILENO);
        }
        ::close(devNull);
    }
    if (nearMidnight()) {
        std::fprintf(g_out,
                     "roundtrip_bench: skipped, the library refuses sessions around midnight\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    harness::Gatesim sim;
    if (!sim.ok()) {
        std::fprintf(stderr, "gatesim did not start\n");
        return 1;
    }
    harness::TempDir base("roundtrip_bench");
    bool ok = component(sim, base.path(), count);
    // gatesim lets one session of a user at a time: the next one waits for this one to end.
    for (int i = 0; ok && i < 100 && !sim.messageSession().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ok = ok && library(sim, base.path(), count);
    std::fflush(g_out);
    return ok ? 0 : 1;
}
