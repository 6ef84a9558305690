// What the benchmarks of the trading windows against gatesim share: generated market data, the
// event loop run as the terminal runs it, a timer that measures how late the UI thread is,
// percentiles and the peak memory. Header only; the programs need a QApplication.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace marketbench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Writes gatesim's data with `stocks` generated stocks that broker 1020 alone recommends
// (gen_data.py --bench-recommend) into folder; "" or what failed.
inline std::string generateData(const std::string &folder, int stocks) {
    QProcess gen;
    gen.setWorkingDirectory(QStringLiteral(CORVANE_SOURCE_DIR));
    gen.start(QStringLiteral("python3"),
              {QStringLiteral("gatesim/tools/gen_data.py"), QStringLiteral("--bench-recommend"),
               QString::number(stocks), QString::fromStdString(folder)});
    if (!gen.waitForFinished(120000) || gen.exitStatus() != QProcess::NormalExit ||
        gen.exitCode() != 0)
        return "gen_data.py failed: " + gen.readAllStandardError().toStdString();
    return {};
}

// Runs the event loop as the terminal does (waking at once for each event, where the tests'
// pump sleeps between passes) until done() or timeoutMs; done() is looked at every 5 ms.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs) loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// A timer on the UI thread that records how late each tick comes against its schedule.
class TickProbe {
  public:
    explicit TickProbe(int intervalMs = 1000) : interval_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            late_.push_back(ms(now - due_));
            due_ += interval_;
            if (due_ <= now) due_ = now + interval_;
        });
    }
    void start() {
        late_.clear();
        due_ = Clock::now() + interval_;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    // A tick still due when the timer stops counts with its lateness so far: that is the UI
    // thread failing to keep up.
    std::vector<double> lateness() const {
        std::vector<double> out = late_;
        const Clock::time_point now = Clock::now();
        if (now > due_) out.push_back(ms(now - due_));
        return out;
    }

  private:
    std::chrono::milliseconds interval_;
    QTimer timer_;
    Clock::time_point due_;
    std::vector<double> late_;
};

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size()) + 0.999999);
    return v[std::clamp<std::size_t>(i, 1, v.size()) - 1];
}

inline long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Hundredths of a "0012.34" price; -1 when blank or malformed.
inline long long hundredths(const std::string &text) {
    if (text.size() != 7 || text[4] != '.') return -1;
    long long v = 0;
    for (char c : text) {
        if (c == '.') continue;
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The generated stocks' reference prices from the data's "mktprice" (stock 6, price 7).
inline std::map<std::string, long long> referencePrices(const std::string &dataDir) {
    std::map<std::string, long long> out;
    std::ifstream in(dataDir + "/mktprice", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 13 || line[0] != '9') continue;
        out[line.substr(0, 6)] = hundredths(line.substr(6, 7));
    }
    return out;
}

// v in `width` digits, zeros in front.
inline std::string digits(long long v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))),
                       '0') +
           s;
}

} // namespace marketbench
