// An allocation declaration of 20,000 lines, end to end: the allocation window's logic imports
// and checks the file and writes the upload file; the file channel carries it to gatesim in
// 1,600-byte blocks; F05 has the server judge every line (F06); F21/F15 and a download bring
// the verdict file back and the window's logic reads it into the upload list. Built without
// the terminal's libraries, the import and the verdict steps are left out and the file goes
// to the server as generated.
//
//   declaration_bench [--lines N] [--keep]
//
// gatesim runs on its own copy of the demo data in which the day's original trades are
// replaced by N / 2 trades (five per account, stock and side), each allocated to two
// investors, so that every line is accepted. Prints the time of each step, the peak resident
// memory of this process and of gatesim, and the verdict counts.
//
// What bounds it (see the figures in the closing note of the declaration edition): the import
// and the reading of the verdict are linear in the lines (the window's checks and list rows);
// the transfers are 1,600-byte blocks, one FIX message each, so they are linear in the bytes;
// the server's judging keeps its day's trades in maps (n log n). The memory that grows with
// the file is the window's upload list (one 98-byte line and three short texts a row) and the
// file held once in memory by the file channel and once by gatesim.
#include "gatelink.h"

#ifdef DECL_BENCH_TERMINAL
#include "declaration/dealdispatch_logic.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/refdata.h"

#include <QCoreApplication>
#include <QDateTime>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// "VmHWM" (peak) or "VmRSS" of a process, in KiB.
long memKiB(pid_t pid, const char *key) {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key) + 1, nullptr, 10);
    return -1;
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::string num(long long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    return buf;
}

const char kDay[] = "20270105";
const char kBroker[] = "1160";

struct Trade {
    std::string account, stock, side, tradeNo, orderNo, reBroker;
    long long shares, price; // price with four implied decimals
};

std::vector<Trade> makeTrades(int count) {
    std::vector<Trade> out;
    for (int i = 0; i < count; ++i) {
        int group = i / 5;
        Trade t;
        t.account = num(9800000 + group / 60, 7);
        t.stock = std::to_string(6401 + group % 30);
        t.side = (group / 30) % 2 ? "S" : "B";
        t.tradeNo = num(2000001 + i, 7);
        t.orderNo = num(1000001 + i / 2, 7);
        t.reBroker = "1020";
        t.shares = 1000 * (1 + i % 7);
        t.price = 100000 + (i % 50) * 500; // 10.00 to 34.50
        out.push_back(t);
    }
    return out;
}

std::string tradeFile(const std::vector<Trade> &trades) {
    std::string out;
    for (const Trade &t : trades)
        out += std::string(kDay) + kBroker + t.account + t.stock + "  " + t.side + t.tradeNo +
               t.orderNo + t.reBroker + num(t.shares, 8) + num(t.price, 9) + "\n";
    return out;
}

// Two lines per trade: a third and two thirds of its shares, the amount shares x price.
std::string allocationFile(const std::vector<Trade> &trades, int lines) {
    std::string out;
    out.reserve(static_cast<std::size_t>(lines) * 100);
    int n = 0;
    for (const Trade &t : trades) {
        long long first = t.shares / 1000 / 3 * 1000;
        if (first == 0) first = t.shares / 2;
        for (long long shares : {first, t.shares - first}) {
            if (n++ == lines) return out;
            out += std::string(kDay) + kBroker + t.account + t.stock + "  " + t.side + t.tradeNo +
                   t.orderNo + t.reBroker + num(1100000 + n, 7) + num(shares, 8) +
                   num(shares * t.price, 16) + std::string(23, ' ') + "\r\n";
        }
    }
    return out;
}

// ---- gatesim and the library

struct Sim {
    pid_t pid = -1;
    int msgPort = 0, filePort = 0;
    bool start(const std::string &data) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::string log = data + "/gatesim.log";
            execl(GATESIM_BIN, GATESIM_BIN, "--data", data.c_str(), "--profile", CORVANE_PROFILE,
                  "--msg-port", "0", "--file-port", "0", "--control-port", "-1", "--log",
                  log.c_str(), "--business-date", kDay, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
               read(out[0], &c, 1) == 1)
            line.push_back(c);
        close(out[0]);
        int ctl = 0;
        return std::sscanf(line.c_str(), "gatesim ready message=%d file=%d control=%d", &msgPort,
                           &filePort, &ctl) == 3;
    }
    ~Sim() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string msgName(const std::string &rec) {
    static const std::pair<const char *, const char *> families[] = {
        {"01", "F"}, {"02", "L"},  {"03", "O"}, {"04", "T"},
        {"05", "C"}, {"07", "TD"}, {"08", "P"}, {"10", "Y"}};
    for (auto &[code, letter] : families)
        if (rec.compare(0, 2, code) == 0) return letter + rec.substr(2, 2);
    return "XXX";
}

class Channels {
  public:
    bool open(const Sim &sim, const std::string &base) {
        int err = 0;
        // One terminal id for both channels ("1" and "3" after it), so that gatesim serves the
        // file channel the files of the message session's firm.
        msg_ = msgCliFixConn("BENCH01", "mirelMsgSvr", base.c_str(), "127.0.0.1", sim.msgPort, 30,
                             CORVANE_PROFILE, &err);
        file_ = fileCliFixConn("BENCH03", "mirelFileSvr", base.c_str(), "127.0.0.1", sim.filePort,
                               30, CORVANE_PROFILE);
        return msg_ && file_;
    }
    ~Channels() {
        if (file_) fileCliFixDisconn(file_);
        if (msg_) msgCliFixDisconn(msg_);
    }
    // Sends a record (without prefix); returns the next received record without prefix.
    std::string send(const std::string &rec) {
        std::string full = "03" + rec;
        if (msgCliSend(msg_, msgName(rec).c_str(), static_cast<int>(full.size()), full.data()) != 0)
            return {};
        return recv();
    }
    std::string recv() {
        char buf[1501];
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            int n = msgCliRecv(msg_, sizeof buf, buf);
            if (n > 2) return std::string(buf + 2, static_cast<std::size_t>(n - 2));
            if (n < 0) return {};
        }
        return {};
    }
    // The file channel's upload as the terminal's worker runs it; the F04 status.
    std::string upload(const std::string &code, const std::string &data) {
        std::string f01 = "020101userdefi0000000000" + code;
        fileCliSend(file_, "F01", static_cast<int>(f01.size()), f01.data());
        std::string r = fileRecv();
        if (r.size() < 24 || r.substr(20, 4) != "0000") return "F02 " + r;
        std::string f03;
        for (std::size_t off = 0;; off += 1600) {
            std::size_t n = off < data.size() ? std::min<std::size_t>(1600, data.size() - off) : 0;
            f03.assign("020103userdefi0000000000");
            f03 += num(static_cast<long long>(n), 8);
            f03.append(data, off < data.size() ? off : 0, n);
            if (fileCliSend(file_, "F03", static_cast<int>(f03.size()), f03.data()) != 0)
                return "F03 send";
            if (n == 0) break;
        }
        r = fileRecv();
        return r.size() < 24 ? "F04 " + r : r.substr(20, 4);
    }
    // The file channel's download; the file's bytes (empty on failure).
    std::string download(const std::string &code) {
        std::string f11 = "020111userdefi0000000000" + code + "2";
        fileCliSend(file_, "F11", static_cast<int>(f11.size()), f11.data());
        std::string r = fileRecv();
        if (r.size() < 24 || r.substr(20, 4) != "0000") return {};
        std::string data;
        for (;;) {
            r = fileRecv();
            if (r.size() < 32 || r.substr(20, 4) != "0000") return {};
            int count = std::atoi(r.substr(24, 8).c_str());
            if (count == 0) break;
            data.append(r, 32, static_cast<std::size_t>(count));
        }
        std::string f14 = "020114userdefi0000000000";
        fileCliSend(file_, "F14", static_cast<int>(f14.size()), f14.data());
        return data;
    }

  private:
    std::string fileRecv() {
        char buf[2048];
        auto deadline = Clock::now() + std::chrono::seconds(120);
        int n = 0;
        while ((n = fileCliRecv(file_, sizeof buf, buf)) == 0 && Clock::now() < deadline) {
        }
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    msgCliHdl msg_ = nullptr;
    fileCliHdl file_ = nullptr;
};

struct Step {
    std::string name;
    double ms;
    long rssKiB;
};

#ifdef DECL_BENCH_TERMINAL
// The window's host, doing the main window's work synchronously: records and transfers are
// queued by the logic and run by the bench loop.
class BenchHost : public WindowContext {
  public:
    int windowTag() const override { return 381; }
    std::string originId() const override { return "00000381"; }
    void sendRecord(const std::string &record) override { records.push_back(record); }
    void sendRequest(const std::string &record) override { sendRecord(record); }
    AnswerWait &answerWait() override { return wait; }
    int timeOutSeconds() const override { return 600; }
    bool requestDownload(const std::string &code, char, const std::string &path) override {
        downloads.emplace_back(code, path);
        return true;
    }
    bool requestUpload(const std::string &code, const std::string &path) override {
        uploads.emplace_back(code, path);
        return true;
    }
    void log(const std::string &, int) override {}
    std::string errorText(const std::string &f, const std::string &s) const override {
        return f + s;
    }
    ShellFolders folders() const override {
        ShellFolders f;
        f.program = f.download = f.upload = folder + "/";
        return f;
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::string setting(const std::string &) const override { return {}; }
    void setSetting(const std::string &, const std::string &) override {}
    const ReferenceData &reference() const override { return tables; }
    SessionServices *session() override { return nullptr; }
    DialogService &dialogs() override { return ::dialogs(); }
    void printLines(const std::vector<std::string> &) override {}
    void service(int, const std::string &) override {}

    std::string folder;
    std::deque<std::string> records;
    std::deque<std::pair<std::string, std::string>> downloads, uploads;
    ReferenceData tables;
    AnswerWait wait;
};
#endif

} // namespace

int main(int argc, char **argv) {
    int lines = 20000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--lines" && i + 1 < argc)
            lines = std::max(2, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: declaration_bench [--lines N] [--keep]\n");
            return 2;
        }
    }
#ifdef DECL_BENCH_TERMINAL
    QCoreApplication app(argc, argv);
    RecordingDialogs dialogsFake;
    setDialogService(&dialogsFake);
#endif
    std::signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/declbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    const std::string data = root + "/data";
    fs::copy(GATESIM_DATA, data, fs::copy_options::recursive);
    std::vector<Trade> trades = makeTrades((lines + 1) / 2);
    writeAll(data + "/mireltrdqry", tradeFile(trades));
    writeAll(data + "/mirelalcqry", "");
    const std::string importPath = root + "/alloc_import.txt";
    writeAll(importPath, allocationFile(trades, lines));
    fs::create_directories(root + "/work");
    fs::create_directories(root + "/fix");

    Sim sim;
    if (!sim.start(data)) {
        std::fprintf(stderr, "gatesim did not start\n");
        return 1;
    }
    Channels ch;
    if (!ch.open(sim, root + "/fix")) {
        std::fprintf(stderr, "cannot connect to gatesim\n");
        return 1;
    }
    std::string login = ch.send("0201QAX 1105120005" + std::string("0512") + "DECL01  demo8901" +
                                kBroker + "00410");
    if (login.size() < 22 || login.substr(18, 4) != "1000") {
        std::fprintf(stderr, "login failed: %s\n", login.c_str());
        return 1;
    }

    const long baselineKiB = memKiB(0, "VmRSS"); // libraries, Qt, both channels connected
    std::vector<Step> steps;
    auto mark = [&](const std::string &name, Clock::time_point since) {
        steps.push_back({name, ms(Clock::now() - since), memKiB(0, "VmRSS")});
    };
    std::string verdict;
    int accepted = -1, rejected = -1;
    std::string uploadBytes;

#ifdef DECL_BENCH_TERMINAL
    BenchHost host;
    host.folder = root + "/work";
    DealDispatchLogic logic(host);
    auto t0 = Clock::now();
    std::string bytes = readAll(importPath);
    int imported = logic.importBytes(bytes);
    mark("import and check " + std::to_string(imported) + " lines", t0);
    if (imported != lines) {
        std::fprintf(stderr, "import refused: %d\n", imported);
        for (auto &s : dialogsFake.shown)
            std::fprintf(stderr, "  %s\n", s.text.toUtf8().constData());
        return 1;
    }
    bytes.clear();
    bytes.shrink_to_fit();
    t0 = Clock::now();
    if (!logic.upload() || host.uploads.empty()) {
        std::fprintf(stderr, "upload refused\n");
        return 1;
    }
    mark("write the upload file", t0);
    uploadBytes = readAll(host.uploads.front().second);
#else
    uploadBytes = readAll(importPath);
#endif

    auto t1 = Clock::now();
    std::string f04 = ch.upload("061", uploadBytes);
    mark("file channel upload (" + std::to_string(uploadBytes.size()) + " bytes)", t1);
    if (f04 != "0000") {
        std::fprintf(stderr, "upload failed: %s\n", f04.c_str());
        return 1;
    }

#ifdef DECL_BENCH_TERMINAL
    // The logic takes it from here: acknowledgement -> F05 -> F06 -> F21 -> F22/F15 ->
    // download -> the verdict file read into the upload list.
    host.uploads.clear();
    Clock::time_point stepStart = Clock::now();
    logic.receive(600, "0000061"
                       "0FileName");
    bool judged = false;
    while (!host.records.empty() || !host.downloads.empty()) {
        if (!host.records.empty()) {
            std::string rec = host.records.front();
            host.records.pop_front();
            std::string code = rec.substr(0, 4);
            std::string answer = ch.send(rec);
            if (code == "0105") {
                mark("F05 -> F06: the server judges every line", stepStart);
                accepted = std::atoi(answer.substr(25, 5).c_str());
                rejected = std::atoi(answer.substr(30, 5).c_str());
                judged = true;
                stepStart = Clock::now();
            }
            logic.receive(240, answer);
            if (code == "0121") logic.receive(240, ch.recv()); // F15
        } else {
            auto [code, path] = host.downloads.front();
            host.downloads.pop_front();
            verdict = ch.download(code);
            writeAll(path, verdict);
            mark("F21/F15 and download of the verdict (" + std::to_string(verdict.size()) +
                     " bytes)",
                 stepStart);
            stepStart = Clock::now();
            logic.receive(600, (verdict.empty() ? "1018" : "0000") + code + "0FileName");
            mark("read the verdict into the upload list", stepStart);
        }
    }
    if (!judged) {
        std::fprintf(stderr, "the conversation stopped: %s\n", logic.information().c_str());
        return 1;
    }
    int shown = 0;
    for (const auto &row : logic.uploadRows())
        if (row.newTradeNo != "--") ++shown;
    std::printf("upload list after the verdict: %zu rows, %d with a new trade number\n",
                logic.uploadRows().size(), shown);
#else
    auto t2 = Clock::now();
    std::string f06 = ch.send("0105"
                              "00000381"
                              "000000"
                              "0000"
                              "061");
    mark("F05 -> F06: the server judges every line", t2);
    accepted = std::atoi(f06.substr(25, 5).c_str());
    rejected = std::atoi(f06.substr(30, 5).c_str());
    auto t3 = Clock::now();
    ch.send("0121"
            "00000381"
            "000000"
            "    "
            "062" +
            std::string(100, ' '));
    ch.recv(); // F15
    verdict = ch.download("062");
    mark("F21/F15 and download of the verdict (" + std::to_string(verdict.size()) + " bytes)", t3);
#endif

    std::printf("declaration_bench: %d allocation lines (%zu bytes), %zu trades\n", lines,
                uploadBytes.size(), trades.size());
    double total = 0;
    for (const Step &s : steps) {
        std::printf("  %-58s %10.1f ms   RSS %7ld KiB\n", s.name.c_str(), s.ms, s.rssKiB);
        total += s.ms;
    }
    std::printf("  %-58s %10.1f ms\n", "total", total);
    std::printf("verdict: %d accepted, %d rejected\n", accepted, rejected);
    std::printf("resident memory before the import: %ld KiB; peak: this process %ld KiB, "
                "gatesim %ld KiB\n",
                baselineKiB, memKiB(0, "VmHWM"), memKiB(sim.pid, "VmHWM"));
    if (!keep)
        fs::remove_all(root);
    else
        std::printf("kept %s\n", root.c_str());
    return accepted == lines ? 0 : 1;
}
