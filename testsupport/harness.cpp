/*
 * Implements the gatesim test harness: build-time paths, a self-removing temporary folder,
 * whole-file helpers and a gatesim child process. The Gatesim constructor copies the demo data
 * into its own TempDir, forks gatesim with port 0 for every listener and reads its single ready
 * line from a pipe to learn the ports and the secret file. ctl connects to the control port, sends
 * the secret before each command and strips the greeting and the closing "OK bye". waitLog,
 * uploads and messageSession read the copy's log, upload folder and session list; the destructor
 * stops the child.
 */
#include "harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

namespace harness {

std::string gatesimBinary() {
    return HARNESS_GATESIM_BIN;
}
std::string demoDataDir() {
    return HARNESS_GATESIM_DATA;
}
std::string profilePath() {
    return HARNESS_PROFILE;
}

TempDir::TempDir(const std::string &prefix) {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must end in exactly those six
    // characters and be writable.
    std::string tmpl = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal leaves the
    // folder behind silently.
    fs::remove_all(path_, ec);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &data) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << data;
}

void copyDemoData(const std::string &dst) {
    // overwrite_existing is needed because the destination TempDir already exists.
    fs::copy(demoDataDir(), dst,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Gatesim::Gatesim(std::vector<std::string> extraArgs) : data_("gatesim") {
    copyDemoData(data_.path());
    std::vector<std::string> args = {
        gatesimBinary(), "--data", data_.path(),     "--profile", profilePath(), "--msg-port", "0",
        "--file-port",   "0",      "--control-port", "0",         "--log",       logPath()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    // On failure pid_ stays -1 and the ports stay 0, so ok() is false and the destructor does
    // nothing.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // dup2 leaves fd 1 without close-on-exec, so only this copy of the pipe survives execv, as
        // gatesim's standard output.
        dup2(out[1], 1);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the parent's destructors (such as removing the data folder) when execv
        // fails.
        _exit(127);
    }
    // Closing the parent's write end lets read see end-of-file if gatesim exits without writing.
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // One byte at a time so nothing past the first newline is consumed; each byte may wait up to
    // 20 s.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
           read(out[0], &c, 1) == 1)
        line.push_back(c);
    close(out[0]);
    // Fields that do not match stay 0, which makes ok() false when the message port is missing.
    std::sscanf(line.c_str(), "gatesim ready message=%d file=%d control=%d", &msgPort, &filePort,
                &ctlPort);
    std::size_t s = line.find(" secret=");
    if (s != std::string::npos) {
        secretPath = line.substr(s + 8);
        while (!secretPath.empty() && (secretPath.back() == '\n' || secretPath.back() == '\r'))
            secretPath.pop_back();
    }
}

std::string Gatesim::secret() const {
    std::string s = secretPath.empty() ? std::string() : readFile(secretPath);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

Gatesim::~Gatesim() {
    if (pid_ <= 0) return;
    // SIGTERM, then up to 100 polls of 50 ms (5 s) before SIGKILL and a blocking reap.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

std::string Gatesim::ctl(const std::string &line) const {
    int fd = connectLoopback(ctlPort);
    if (fd < 0) return "ERR no control connection";
    std::string cmd = secret() + "\n" + line + "\nquit\n";
    (void)!::send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL);
    std::string all;
    // Long: a burst is answered once its last slice is queued, at the terminal's pace.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && all.find("OK bye") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char b[4096];
        ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) break;
        all.append(b, static_cast<std::size_t>(n));
    }
    close(fd);
    // The first line, the greeting, is dropped and the text from "OK bye" on is cut, so
    // "greeting\nOK x\nOK bye\n" returns "OK x\n".
    std::size_t g = all.find('\n'); // the greeting
    std::string body = g == std::string::npos ? all : all.substr(g + 1);
    std::size_t bye = body.find("OK bye");
    return bye == std::string::npos ? body : body.substr(0, bye);
}

bool Gatesim::waitLog(const std::string &needle, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // do-while checks the log once even when timeoutMs is 0.
    do {
        if (log().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::vector<std::string> Gatesim::uploads() const {
    std::vector<std::string> files;
    std::error_code ec;
    // A missing uploads folder yields an empty list instead of an exception.
    for (const auto &e : fs::directory_iterator(data_.path() + "/uploads", ec))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Gatesim::messageSession() const {
    std::istringstream in(ctl("list"));
    std::string line;
    while (std::getline(in, line))
        if (line.find(" msg ") != std::string::npos && line.find("logged-on") != std::string::npos)
            return line.substr(0, line.find(' '));
    return {};
}

} // namespace harness
