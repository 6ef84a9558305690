// A scripted FIX peer for the session engine's tests: builds gateway messages, reads what the
// library wrote and splits it into messages. FixPeer listens on 127.0.0.1 and plays the
// gateway; PeerEnd wraps any socket end (a socketpair in the incoming-handler tests).
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fixpeer {

inline std::string withSoh(std::string s) {
    for (auto &c : s)
        if (c == '|') c = '\x01';
    return s;
}

inline std::string withBar(std::string s) {
    for (auto &c : s)
        if (c == '\x01') c = '|';
    return s;
}

// "8=<begin>|9=n|" + content + "10=ccc|"; content uses "|" for SOH and ends with "|".
inline std::string wrap(const std::string &content, const std::string &begin = "FIX.4.3") {
    std::string body = withSoh(content);
    std::string m = "8=" + begin + "\x01" + "9=" + std::to_string(body.size()) + "\x01" + body;
    unsigned sum = 0;
    for (unsigned char c : m)
        sum += c;
    char cs[8];
    std::snprintf(cs, sizeof cs, "%03u", sum % 256);
    return m + "10=" + cs + "\x01";
}

// A message from the gateway "GW" to "ME" with the given type, number and further fields.
inline std::string gw(const std::string &type, int seq, const std::string &rest = "",
                      const std::string &sendingTime = "20261212-10:00:00") {
    return wrap("35=" + type + "|49=GW|56=ME|34=" + std::to_string(seq) + "|52=" + sendingTime +
                "|" + rest);
}

// Value of the first field tag in a message ("|" or SOH separated); "<none>" when absent.
inline std::string field(const std::string &msg, int tag) {
    std::string m = withBar(msg);
    std::string key = std::to_string(tag) + "=";
    std::size_t at = 0;
    while (true) {
        if (m.compare(at, key.size(), key) == 0) {
            std::size_t e = m.find('|', at);
            return m.substr(at + key.size(),
                            e == std::string::npos ? std::string::npos : e - at - key.size());
        }
        at = m.find('|', at);
        if (at == std::string::npos) return "<none>";
        ++at;
    }
}

inline bool hasField(const std::string &msg, int tag) {
    return field(msg, tag) != "<none>";
}

// One socket end with a receive buffer that yields whole FIX messages.
class PeerEnd {
  public:
    PeerEnd() = default;
    explicit PeerEnd(int fd) : fd_(fd) {}
    ~PeerEnd() { close(); }
    PeerEnd(const PeerEnd &) = delete;
    PeerEnd &operator=(const PeerEnd &) = delete;

    void reset(int fd) {
        close();
        fd_ = fd;
        buf_.clear();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

    bool sendRaw(const std::string &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Next complete message within timeoutMs ("" on time-out or close), SOH kept.
    std::string next(int timeoutMs = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::string m = take();
            if (!m.empty()) return m;
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !fill(left)) return "";
        }
    }

    // Next message whose MsgType is type, skipping others (they are returned in skipped).
    std::string nextOfType(const std::string &type, int timeoutMs = 3000,
                           std::vector<std::string> *skipped = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return "";
            std::string m = next(left);
            if (m.empty()) return "";
            if (field(m, 35) == type) return m;
            if (skipped) skipped->push_back(m);
        }
    }

    // Every message that arrives within timeoutMs.
    std::vector<std::string> drain(int timeoutMs = 200) {
        std::vector<std::string> out;
        for (std::string m = next(timeoutMs); !m.empty(); m = next(timeoutMs))
            out.push_back(m);
        return out;
    }

    // Reads one 4-byte length frame (AP channel). "" on time-out.
    std::string nextFrame(int timeoutMs = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (buf_.size() >= 4) {
                std::int32_t len = 0;
                std::memcpy(&len, buf_.data(), 4);
                if (len >= 0 && buf_.size() >= 4 + static_cast<std::size_t>(len)) {
                    std::string f = buf_.substr(4, static_cast<std::size_t>(len));
                    buf_.erase(0, 4 + static_cast<std::size_t>(len));
                    return f;
                }
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !fill(left)) return "";
        }
    }

    // True when the other side closed the connection within timeoutMs.
    bool closedWithin(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) return false;
            char tmp[4096];
            ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) return true;
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
    }

  private:
    bool fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char tmp[4096];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    // A complete "8=...|9=n|...10=ccc|" message from the front of the buffer, or "".
    std::string take() {
        std::size_t start = buf_.find("8=FIX");
        if (start == std::string::npos) return "";
        std::size_t s1 = buf_.find('\x01', start);
        if (s1 == std::string::npos || buf_.compare(s1 + 1, 2, "9=") != 0) return "";
        std::size_t s2 = buf_.find('\x01', s1 + 1);
        if (s2 == std::string::npos) return "";
        std::size_t bodyLen = std::stoul(buf_.substr(s1 + 3, s2 - s1 - 3));
        std::size_t end = s2 + 1 + bodyLen + 7;
        if (buf_.size() < end) return "";
        std::string m = buf_.substr(start, end - start);
        buf_.erase(0, end);
        return m;
    }

    int fd_ = -1;
    std::string buf_;
};

// The gateway side of the message channel: listens on 127.0.0.1 and accepts one connection.
class FixPeer {
  public:
    FixPeer() {
        lfd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(lfd_, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        ::listen(lfd_, 4);
    }
    ~FixPeer() {
        if (lfd_ >= 0) ::close(lfd_);
    }
    FixPeer(const FixPeer &) = delete;
    FixPeer &operator=(const FixPeer &) = delete;

    int port() const { return port_; }
    // Waits for the library's connection. False on time-out.
    bool accept(int timeoutMs = 5000) {
        pollfd p{lfd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        int fd = ::accept(lfd_, nullptr, nullptr);
        if (fd < 0) return false;
        end.reset(fd);
        return true;
    }
    // Stops listening (a later connect is refused).
    void stopListening() {
        if (lfd_ >= 0) ::close(lfd_);
        lfd_ = -1;
    }

    PeerEnd end;

  private:
    int lfd_ = -1;
    int port_ = 0;
};

} // namespace fixpeer
