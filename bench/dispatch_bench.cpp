// The terminal's dispatch path under load: gatesim sends a burst of index notices (0536) to a
// logged-in main window; each one travels through the library, the message channel's polling
// thread, the queued hand-off to the UI thread and the main window's dispatch to a registered
// market window (tag 341), which counts them. Meanwhile a one-second timer on the UI thread
// records how late each of its ticks comes.
//
//   dispatch_bench [--count N] [--rounds R] [--keep]
//   dispatch_bench --market [--count N] [--rounds R] [--keep]
//
// With --market the burst is N random events of gatesim's simulated market (`market step N`):
// their change notices (0507, 0517, 0534, 0535) go through the same path to the market order
// book, which the trading login has loaded, and to a counting window under the book's tag; a
// round ends when gatesim has answered and no notice has come for half a second.
//
// Prints, per round and over all rounds: records per second from the burst command to the last
// record in the window, the time to deliver them all, and the median, 99th percentile and
// maximum delay of the timer ticks that were due while records were arriving (and, for
// comparison, of three idle ticks before the first round). --keep leaves the temporary folder
// (gatesim's log, the terminal's logs) in place.
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the event loop for about `step` milliseconds at a time until done() or the time-out.
bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One gatesim process on free ports with a copy of the demo data.
class Gatesim {
  public:
    bool start(const QString &dataDir) {
        proc_.setProgram(QStringLiteral(GATESIM_BIN));
        proc_.setArguments({"--msg-port", "0", "--file-port", "0", "--control-port", "0", "--data",
                            dataDir, "--profile", QStringLiteral(CORVANE_PROFILE),
                            "--control-secret", dataDir + "/gatesim.secret"});
        secretPath_ = (dataDir + "/gatesim.secret").toStdString();
        proc_.setStandardErrorFile(dataDir + "/gatesim.log");
        proc_.start();
        if (!proc_.waitForStarted(10000)) return false;
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            proc_.waitForReadyRead(100);
            line += proc_.readAllStandardOutput();
        }
        auto m = QRegularExpression(QStringLiteral("message=(\\d+) file=(\\d+) control=(\\d+)"))
                     .match(QString::fromLatin1(line));
        if (!m.hasMatch()) return false;
        msgPort = m.captured(1).toInt();
        filePort = m.captured(2).toInt();
        ctlPort = m.captured(3).toInt();
        return true;
    }
    ~Gatesim() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
    }
    // One control command; returns the answer up to the closing line. Blocks: call it off the
    // UI thread while the terminal is measured.
    std::string control(const std::string &command) const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(ctlPort));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            if (fd >= 0) ::close(fd);
            return "ERR connect";
        }
        // The control port obeys a client that presents gatesim's secret first.
        std::string secret;
        if (std::FILE *f = std::fopen(secretPath_.c_str(), "r")) {
            char line[128] = {};
            if (std::fgets(line, sizeof line, f)) secret = line;
            std::fclose(f);
        }
        std::string req = secret + (secret.ends_with('\n') ? "" : "\n") + command + "\nquit\n";
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) < 0) {
            ::close(fd);
            return "ERR send";
        }
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            if (out.find("OK bye") != std::string::npos) break;
        }
        ::close(fd);
        return out;
    }
    int msgPort = 0, filePort = 0, ctlPort = 0;

  private:
    std::string secretPath_;
    QProcess proc_;
};

// The registered window at the end of the path: counts the notices it receives.
class CountingWindow : public TChildWindow {
  public:
    CountingWindow(MainService &main, int tag) : TChildWindow(main, tag) {}
    int received = 0;
    int target = 0;
    Clock::time_point first, last;
    std::function<void()> onAll;

    std::string code = "0536"; // empty: every record counts

  protected:
    void onRecord(const std::string &record) override {
        if (!code.empty() && record.compare(0, 4, code) != 0) return;
        last = Clock::now();
        if (received++ == 0) first = last;
        if (received == target && onAll) onAll();
    }
};

// A one-second timer on the UI thread that records each tick's delay against its schedule.
class TickProbe {
  public:
    TickProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1000);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        due_ = Clock::now() + std::chrono::seconds(1);
        timer_.start();
    }
    // Delays (ms) of the ticks that came after `from` and were due by `to`. A tick held up
    // until after `to` counts: that is the UI thread failing to keep up.
    std::vector<double> delays(Clock::time_point from, Clock::time_point to) const {
        std::vector<double> out;
        for (const Tick &t : ticks_)
            if (t.at >= from && t.due <= to) out.push_back(ms(t.at - t.due));
        return out;
    }

  private:
    void tick() {
        Clock::time_point now = Clock::now();
        ticks_.push_back({due_, now});
        // The timer keeps its schedule; after a tick later than a whole period it starts over.
        due_ += std::chrono::seconds(1);
        if (due_ <= now) due_ = now + std::chrono::seconds(1);
    }
    QTimer timer_;
    Clock::time_point due_;
    struct Tick {
        Clock::time_point due, at;
    };
    std::vector<Tick> ticks_;
};

struct Summary {
    double median = 0, p99 = 0, max = 0;
    size_t n = 0;
};

Summary summarize(std::vector<double> v) {
    Summary s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto rank = [&](double p) {
        size_t i = static_cast<size_t>(p * static_cast<double>(v.size()) + 0.999999);
        return v[std::clamp<size_t>(i, 1, v.size()) - 1];
    };
    s.median = rank(0.5);
    s.p99 = rank(0.99);
    s.max = v.back();
    return s;
}

void writeFile(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A program folder (profile, placeholder library file, settings file pointing at gatesim; the
// configured ports are 1000 below the ones the channels use) and the reference data the login
// window reads.
void prepareRoot(const std::string &root, const Gatesim &gs, bool marketMaking) {
    fs::path bin = fs::path(root) / "bin";
    fs::create_directories(bin);
    fs::copy_file(CORVANE_PROFILE, bin / "fixzel.ini", fs::copy_options::overwrite_existing);
    writeFile(bin / "libgatelink.so", "");
    writeFile(bin / "dealdesk.ini",
              "[COMMON]\r\nEdition=trading\r\n" +
                  std::string(marketMaking ? "MarketMaking=Y\r\n" : "") +
                  "[FIX]\r\nHeartBeat=30\r\nmsgSenderID=ZELH1021\r\n"
                  "msgHost=127.0.0.1\r\nmsgPort=" +
                  std::to_string(gs.msgPort - 1000) +
                  "\r\nmsgInterval=10\r\nfileSenderID=ZELH1023\r\nFileHost=127.0.0.1\r\n"
                  "FilePort=" +
                  std::to_string(gs.filePort - 1000) + "\r\n");
    for (const char *sys : {"SystemData", "Mirel_SystemData"}) {
        fs::create_directories(fs::path(root) / sys);
        for (const char *f : {"002", "008", "017", "DollarName", "error.tbl"})
            fs::copy_file(fs::path(GATESIM_DATA) / f, fs::path(root) / sys / f,
                          fs::copy_options::overwrite_existing);
    }
}

int fail(const char *what) {
    std::fprintf(stderr, "dispatch_bench: %s\n", what);
    return 1;
}

// Rounds of `market step count`: the notices the book's tag receives, how fast, and the
// one-second timer's lateness meanwhile.
int runMarket(Gatesim &gs, MainLogic &logic, int count, int rounds) {
    CountingWindow window(logic, svc::tag::orderBook);
    window.code.clear();
    TickProbe probe;
    probe.start();
    waitFor([] { return false; }, 1100);
    std::vector<double> allDelays;
    double totalMs = 0;
    long long totalRecords = 0;
    std::printf("dispatch_bench: %d market events per round, %d round(s), to the order book (tag "
                "%d)\n",
                count, rounds, svc::tag::orderBook);
    for (int r = 1; r <= rounds; ++r) {
        window.received = 0;
        window.target = -1;
        std::atomic<bool> answered{false};
        std::string answer;
        const Clock::time_point start = Clock::now();
        std::thread control([&] {
            answer = gs.control("market step " + std::to_string(count));
            answered = true;
        });
        // Done when gatesim has answered and the notices have stopped for half a second.
        waitFor(
            [&] {
                return answered && window.received > 0 &&
                       Clock::now() - window.last > std::chrono::milliseconds(500);
            },
            300000);
        control.join();
        if (answer.find("OK") == std::string::npos || window.received == 0) {
            std::fprintf(stderr, "dispatch_bench: gatesim answered: %s\n",
                         answer.substr(0, 200).c_str());
            return 1;
        }
        waitFor([] { return false; }, 1300);
        const double deliverMs = ms(window.last - start);
        const std::vector<double> d = probe.delays(start, window.last);
        const Summary s = summarize(d);
        allDelays.insert(allDelays.end(), d.begin(), d.end());
        totalMs += deliverMs;
        totalRecords += window.received;
        std::printf("round %d: %d notices in %.1f ms (%.0f notices/s); %zu tick(s): median %.1f "
                    "ms, p99 %.1f ms, max %.1f ms\n",
                    r, window.received, deliverMs, window.received / (deliverMs / 1000.0), s.n,
                    s.median, s.p99, s.max);
    }
    const Summary busy = summarize(allDelays);
    std::printf("total: %lld notices in %.1f ms (%.0f notices/s end to end)\n", totalRecords,
                totalMs, static_cast<double>(totalRecords) / (totalMs / 1000.0));
    std::printf("one-second timer while notices arrive: %zu tick(s), median %.1f ms, p99 %.1f ms, "
                "max %.1f ms late\n",
                busy.n, busy.median, busy.p99, busy.max);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 10000, rounds = 10;
    bool keep = false, market = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--market")
            market = true;
        else if (a == "--count" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr,
                         "usage: dispatch_bench [--market] [--count N] [--rounds R] [--keep]\n");
            return 2;
        }
    }
    if (count < 1 || count > 999999 || rounds < 1) return fail("bad --count or --rounds");

    RecordingDialogs dialogs; // no modal dialog may stop the run
    setDialogService(&dialogs);
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };

    QTemporaryDir root;
    root.setAutoRemove(!keep);
    if (!root.isValid()) return fail("no temporary folder");
    const QString data = root.path() + "/gsdata";
    fs::copy(GATESIM_DATA, data.toStdString(), fs::copy_options::recursive);
    Gatesim gs;
    if (!gs.start(data)) return fail("gatesim did not start");
    prepareRoot(root.path().toStdString(), gs, market);

    StartOptions options;
    options.programFile = root.path().toStdString() + "/bin/dealdesk";
    options.arguments = {QStringLiteral("dealdesk")};
    auto *main = new TfrmQAXMain(options);
    std::unique_ptr<CountingWindow> owned;
    // Logs out and closes as the program does (gatesim stops when `gs` goes).
    auto finish = [&](int rc) {
        owned.reset();
        main->logic().markProgramEnd();
        main->close();
        waitFor([&] { return !main->isVisible(); }, 30000);
        delete main;
        setDialogService(nullptr);
        return rc;
    };
    if (!main->started()) return finish(fail("the main window did not start"));
    main->show();
    if (!waitFor([&] { return main->loginWindow() != nullptr; }, 10000))
        return finish(fail("no login window"));

    // Log in as the demo dealer and let the start-up downloads and the trader list finish.
    TfrmLogin *login = main->loginWindow();
    login->cboBrokerID->setCurrentText(QStringLiteral("1020"));
    login->txtUserID->setText(QStringLiteral("DEALER01"));
    login->txtPassword->setText(QStringLiteral("demo1234"));
    login->edtValidCode->setText(QString::fromStdString(login->logic().code()).toUpper());
    login->btnLogin->click();
    MainLogic &logic = main->logic();
    if (!waitFor([&] { return logic.state().session.loggedIn && !logic.login().waitingForFile(); },
                 60000))
        return finish(fail("login did not finish"));
    waitFor([&] { return !logic.state().session.traderCode.empty(); }, 15000);

    if (market) {
        // The market order book has loaded its three files when the dealing button comes back.
        if (!waitFor([&] { return logic.state().menus.enabled(Menu::BtnDealing); }, 60000))
            return finish(fail("the market order book did not load"));
        return finish(runMarket(gs, logic, count, rounds));
    }
    owned = std::make_unique<CountingWindow>(logic, svc::tag::market);
    CountingWindow &window = *owned;
    TickProbe probe;
    probe.start();
    const Clock::time_point idleFrom = Clock::now();
    waitFor([] { return false; }, 3100); // three idle ticks for comparison
    const Clock::time_point idleTo = Clock::now();

    const std::string burst = "burst " + std::to_string(count) + " all 0536 0000 00123.4500124.10";
    std::vector<double> allDelays;
    double totalMs = 0;
    long long totalRecords = 0;
    std::printf("dispatch_bench: %d notices (0536) per round, %d round(s), window tag %d\n", count,
                rounds, svc::tag::market);
    for (int r = 1; r <= rounds; ++r) {
        window.received = 0;
        window.target = count;
        QEventLoop loop;
        window.onAll = [&loop] { loop.quit(); };
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(300000);

        Clock::time_point answeredAt;
        std::string answer;
        const Clock::time_point start = Clock::now();
        // The control connection blocks until gatesim has sent the whole burst: keep it off
        // the UI thread, which is the thread being measured.
        std::thread control([&] {
            answer = gs.control(burst);
            answeredAt = Clock::now();
        });
        loop.exec();
        control.join();
        window.onAll = nullptr;

        if (answer.find("OK sent to 1 session") == std::string::npos) {
            std::fprintf(stderr, "dispatch_bench: gatesim answered: %s\n", answer.c_str());
            return finish(1);
        }
        if (window.received != count) {
            std::fprintf(stderr, "dispatch_bench: round %d: %d of %d records arrived\n", r,
                         window.received, count);
            return finish(1);
        }
        // A tick that was due during the burst may only come once the burst is through: give
        // it time (and let the next burst meet the timer at another phase).
        waitFor([] { return false; }, 1300);
        const double deliverMs = ms(window.last - start);
        const std::vector<double> d = probe.delays(start, window.last);
        const Summary s = summarize(d);
        allDelays.insert(allDelays.end(), d.begin(), d.end());
        totalMs += deliverMs;
        totalRecords += count;
        std::printf("round %d: %.0f records/s end to end, all %d delivered in %.1f ms "
                    "(first after %.1f ms; gatesim sent the burst in %.1f ms); "
                    "%zu tick(s): median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    r, count / (deliverMs / 1000.0), count, deliverMs, ms(window.first - start),
                    ms(answeredAt - start), s.n, s.median, s.p99, s.max);
    }

    const Summary idle = summarize(probe.delays(idleFrom, idleTo));
    const Summary busy = summarize(allDelays);
    std::printf("total: %.0f records/s end to end (%lld records in %.1f ms), "
                "%.1f ms per %d records\n",
                static_cast<double>(totalRecords) / (totalMs / 1000.0), totalRecords, totalMs,
                totalMs / rounds, count);
    std::printf("one-second timer while records arrive: %zu tick(s), median %.1f ms, "
                "p99 %.1f ms, max %.1f ms late\n",
                busy.n, busy.median, busy.p99, busy.max);
    std::printf("one-second timer when idle: %zu tick(s), median %.1f ms, p99 %.1f ms, "
                "max %.1f ms late\n",
                idle.n, idle.median, idle.p99, idle.max);
    return finish(0);
}
