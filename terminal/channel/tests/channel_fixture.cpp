#include "channel_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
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

namespace chantest {

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "channel_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs) {
    ensureApp();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pumpFor(int ms) {
    ensureApp();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "chantest.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

namespace {

int connectLoopback(int port) {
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

} // namespace

Gatesim::Gatesim(std::vector<std::string> extraArgs) {
#ifdef GATESIM_BIN
    fs::copy(GATESIM_DATA, data_.path(), fs::copy_options::recursive);
    std::vector<std::string> args = {GATESIM_BIN,
                                     "--data",
                                     data_.path(),
                                     "--profile",
                                     CORVANE_PROFILE,
                                     "--msg-port",
                                     "0",
                                     "--file-port",
                                     "0",
                                     "--control-port",
                                     "0",
                                     "--log",
                                     data_.path() + "/gatesim.log"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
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
    std::sscanf(line.c_str(), "gatesim ready message=%d file=%d control=%d", &msgPort, &filePort,
                &ctlPort);
#else
    (void)extraArgs;
#endif
}

Gatesim::~Gatesim() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

std::string Gatesim::ctl(const std::string &line) {
    int fd = connectLoopback(ctlPort);
    if (fd < 0) return "ERR no control connection";
    std::string cmd = line + "\nquit\n";
    (void)!::send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL);
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && all.find("OK bye") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char b[4096];
        ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) break;
        all.append(b, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t g = all.find('\n'); // the greeting
    std::string body = g == std::string::npos ? all : all.substr(g + 1);
    std::size_t bye = body.find("OK bye");
    return bye == std::string::npos ? body : body.substr(0, bye);
}

std::vector<std::string> Gatesim::uploads() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(data_.path() + "/uploads", ec))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

bool nearMidnight() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int s = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return s >= 23 * 3600 + 45 * 60 || s <= 15 * 60; // with a margin for the test's own length
}

std::string loginRecord(const std::string &broker, const std::string &user,
                        const std::string &password) {
    auto pad = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    return "030201QAX " + broker.substr(0, 2) + "05120005" + "0512" + pad(user, 8) +
           pad(password, 8) + broker + "00410";
}

} // namespace chantest
