/*
 * Provides the library's low-level helpers: strict decimal parsing into an int, in-place
 * tokenizing and trimming of NUL-terminated text, bounded copies, creation of a directory chain,
 * and an IPv4 TCP client path that resolves, connects and reads. The functions keep no shared
 * state; uErrText's text lives in a per-thread buffer until that thread's next call. TCPConnect
 * gets its address from setAddress, and readSome's timeout only takes effect on a socket made
 * non-blocking, for example with uSetNonBlocking.
 */
#include "util.h"

#include "log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace gl {

// Blanks are trimmed from both ends. Digits after the one '.' are checked but not added, and once
// v exceeds INT_MAX no more digits are added, so v cannot overflow before the clamp. Example: "
// -12.9 " gives -12, "99999999999" gives INT_MAX, and "-" alone gives 0.
int uAtoiN(const char *text, std::size_t len, int *out) {
    if (!text || !out || len >= 256)
        return -1;
    std::size_t b = 0, e = len;
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    std::size_t i = b;
    bool neg = false;
    if (i < e && text[i] == '-') {
        neg = true;
        ++i;
    }
    bool dot = false;
    long long v = 0;
    bool inFraction = false;
    for (std::size_t k = i; k < e; ++k) {
        char c = text[k];
        if (c == '.') {
            if (dot)
                return -1;
            dot = true;
            inFraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            return -1;
        if (!inFraction && v <= INT_MAX)
            v = v * 10 + (c - '0');
    }
    if (v > INT_MAX)
        v = INT_MAX; // out of range values saturate rather than wrap
    *out = static_cast<int>(neg ? -v : v);
    return 0;
}

int uAtoi(const char *text, int *out) {
    if (!text)
        return -1;
    return uAtoiN(text, std::strlen(text), out);
}

// delims become a 256-bit set, one bit per byte value. The delimiter that ends a token is
// overwritten with NUL and *next points past it. At the end of the text *next points at the NUL,
// so the next call returns nullptr. Example: ",,ab,c" with "," returns "ab" and leaves *next at
// "c".
char *uStrtoken(char *text, const char *delims, char **next) {
    unsigned char set[32] = {};
    for (auto *d = reinterpret_cast<const unsigned char *>(delims); d && *d; ++d)
        set[*d >> 3] |= static_cast<unsigned char>(1u << (*d & 7));
    auto isDelim = [&](unsigned char c) { return (set[c >> 3] >> (c & 7)) & 1; };
    if (!text) {
        if (next)
            *next = nullptr;
        return nullptr;
    }
    auto *p = reinterpret_cast<unsigned char *>(text);
    while (*p && isDelim(*p))
        ++p;
    if (!*p) {
        if (next)
            *next = reinterpret_cast<char *>(p);
        return nullptr;
    }
    unsigned char *tok = p;
    while (*p && !isDelim(*p))
        ++p;
    if (*p)
        *p++ = '\0';
    if (next)
        *next = reinterpret_cast<char *>(p);
    return reinterpret_cast<char *>(tok);
}

// With n == 0 nothing is written, and a null src gives an empty string. Example: "hello" with n 4
// gives "hel" and returns 3.
std::size_t uStrlcpy(char *dst, const char *src, std::size_t n) {
    if (!dst || n == 0)
        return 0;
    std::size_t len = src ? uStrnlen(src, n - 1) : 0;
    if (len)
        std::memcpy(dst, src, len);
    dst[len] = '\0';
    return len;
}

std::size_t uStrnlen(const char *src, std::size_t max) {
    if (!src)
        return 0;
    const void *z = std::memchr(src, 0, max);
    return z ? static_cast<std::size_t>(static_cast<const char *>(z) - src) : max;
}

// Trailing blanks go first so len is the trimmed length; moving len - b + 1 bytes carries the NUL
// along. Only ' ' counts as a blank.
char *uTrim(char *s) {
    if (!s)
        return s;
    std::size_t len = std::strlen(s);
    while (len && s[len - 1] == ' ')
        s[--len] = '\0';
    std::size_t b = 0;
    while (s[b] == ' ')
        ++b;
    if (b)
        std::memmove(s, s + b, len - b + 1);
    return s;
}

const char *uErrText(int err) {
    thread_local char buf[1024];
    // The GNU variant returns a pointer that may or may not be buf.
    const char *t = strerror_r(err, buf, sizeof buf);
    return t ? t : "";
}

// Checks each prefix that ends before a '/': for "/a/b" the empty prefix is skipped, then "/a" and
// "/a/b" are checked. EEXIST is accepted when another process creates a level between the stat and
// the mkdir, but an existing prefix that is not a directory fails.
int uMkdirs(const std::string &path) {
    if (path.empty() || path.back() == ':')
        return 0;
    std::string cur;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        cur = path.substr(0, slash);
        if (!cur.empty()) {
            struct stat st {};
            if (::stat(cur.c_str(), &st) != 0) {
                if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
                    return -1;
            } else if (!S_ISDIR(st.st_mode)) {
                return -1;
            }
        }
        pos = slash + 1;
    }
    return 0;
}

namespace {

// A numeric port goes through htons, while the s_port of a service lookup is already in network
// order. The host is tried as dotted text first and only then resolved, taking the first IPv4
// result.
bool setAddress(const char *host, const char *port, sockaddr_in *sa) {
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    if (!port || !*port) {
        libLog(LOG_ERR,
               "set_address, invalid sname argument for service name or port number.");
        return false;
    }
    char *end = nullptr;
    long p = std::strtol(port, &end, 10);
    if (end && *end == '\0' && p >= 0 && p <= 65535) {
        sa->sin_port = htons(static_cast<std::uint16_t>(p));
    } else {
        servent se {};
        servent *res = nullptr;
        char buf[1024];
        if (getservbyname_r(port, "tcp", &se, buf, sizeof buf, &res) != 0 || !res) {
            libLog(LOG_ERR, "unknown service[%s]", port);
            return false;
        }
        sa->sin_port = static_cast<std::uint16_t>(res->s_port);
    }
    if (inet_pton(AF_INET, host, &sa->sin_addr) == 1)
        return true;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *ai = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &ai) != 0 || !ai) {
        libLog(LOG_ERR, "set_address, unknown host[%s]", host);
        return false;
    }
    sa->sin_addr = reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr;
    freeaddrinfo(ai);
    return true;
}

} // namespace

int TCPConnect(const char *host, const char *port) {
    if (!host)
        return -1;
    sockaddr_in sa {};
    if (!setAddress(host, port, &sa))
        return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "Create socket error\n");
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int uSetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    return 0;
}

// Each would-block result sleeps 1 ms and retries until the steady-clock deadline, so changes to
// the wall clock do not affect it. With timeoutSec 0 it returns at the first would-block. A 0
// result means either a closed peer or a timeout.
int readSome(int fd, char *buf, int size, int timeoutSec) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    for (;;) {
        ssize_t n = ::recv(fd, buf, static_cast<std::size_t>(size), 0);
        if (n >= 0)
            return static_cast<int>(n);
        int err = errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() >= deadline)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        libLog(LOG_ERR, "readSome, (%d) [%s]", err, uErrText(err));
        return -1;
    }
}

} // namespace gl
