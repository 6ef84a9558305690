#include "gstestutil.h"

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

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "gatesim.XXXXXX").string();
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

std::string demoDataDir() {
    return std::string(GATESIM_SOURCE_DIR) + "/data";
}
std::string profilePath() {
    return std::string(CORVANE_SOURCE_DIR) + "/profiles/fixzel.ini";
}

void copyDemoData(const std::string &dst) {
    fs::copy(demoDataDir(), dst,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

Gatesim::Gatesim(std::vector<std::string> extraArgs) {
    copyDemoData(data_.path());
    logPath_ = data_.path() + "/gatesim.log";
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args = {GATESIM_BINARY,
                                     "--data",
                                     data_.path(),
                                     "--profile",
                                     profilePath(),
                                     "--msg-port",
                                     "0",
                                     "--file-port",
                                     "0",
                                     "--control-port",
                                     "0",
                                     "--log",
                                     logPath_,
                                     "--trace"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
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
}

Gatesim::~Gatesim() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

std::string Gatesim::ctl(const std::string &line) {
    RawClient c(ctlPort);
    if (!c.connected()) return "ERR no control connection";
    c.send(line + "\nquit\n");
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && all.find("OK bye") == std::string::npos)
        all += c.readMsg(100); // readMsg returns raw text when no FIX frame: see below
    // Drop the greeting and the quit answer.
    std::size_t g = all.find('\n');
    std::string body = g == std::string::npos ? all : all.substr(g + 1);
    std::size_t bye = body.find("OK bye");
    return bye == std::string::npos ? body : body.substr(0, bye);
}

bool Gatesim::waitLog(const std::string &needle, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (log().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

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

bool RawClient::send(const std::string &bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// Returns one FIX message when the buffer holds one; otherwise (control text) whatever text
// arrived within the timeout.
std::string RawClient::readMsg(int timeoutMs) {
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

std::string packFix(const std::string &type, const std::string &sender, const std::string &target,
                    int seq, const std::vector<std::pair<int, std::string>> &body) {
    gl::fixs_t ctx;
    ctx.marker = gl::kFixsMarker;
    std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "%s", sender.c_str());
    std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "%s", target.c_str());
    ctx.outSeqNum.store(seq);
    gl::fixmsg_t m;
    gl::FixAllocMsg(&m);
    gl::FixHdrSet(&m, 35, static_cast<int>(type.size()), type.c_str());
    for (auto &[tag, v] : body)
        gl::FixBdyAdd(&m, tag, static_cast<int>(v.size()), v.data());
    char buf[4096];
    int n = gl::FixPackMsg(&ctx, &m, buf, 2048);
    gl::FixFreeMsg(&m);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string fixField(const std::string &wire, int tag) {
    std::string key = "\x01" + std::to_string(tag) + "=";
    std::size_t p = wire.find(key);
    if (p == std::string::npos) return {};
    p += key.size();
    return wire.substr(p, wire.find('\x01', p) - p);
}

std::string bar(std::string s) {
    for (char &c : s)
        if (c == '\x01') c = '|';
    return s;
}

} // namespace gstest
