/*
 * Byte-level helpers for code page 950 records and log lines. A byte in 0x81-0xFE is a lead that
 * owns the next byte, and padRight and splitCp950 use that rule so they do not cut a double-byte
 * character; the other helpers work on plain bytes. readPlainFile reads a whole file through raw
 * descriptors.
 */
#include "text.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace gs {
namespace {

// Lead-byte test shared by padRight and splitCp950; it does not look at the following byte.
bool isLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

std::tm localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm, so concurrent callers do not share the static buffer that
    // localtime uses.
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

std::string padRight(std::string_view text, std::size_t width, char fill) {
    if (text.size() <= width) return std::string(text) + std::string(width - text.size(), fill);
    // Find the longest prefix of whole characters that fits.
    std::size_t i = 0;
    while (i < width) {
        std::size_t step = isLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
        // Example: width 5 over "ab" plus two double-byte characters (6 bytes) stops at i = 4,
        // because the next character would end at 6; the result is those 4 bytes and one fill.
        if (i + step > width) break;
        i += step;
    }
    return std::string(text.substr(0, i)) + std::string(width - i, fill);
}

std::string padLeft(std::string_view text, std::size_t width, char fill) {
    // Keeps the tail: "12345" at width 3 gives "345", while "7" gives "007" with the default fill.
    if (text.size() >= width) return std::string(text.substr(text.size() - width));
    return std::string(width - text.size(), fill) + std::string(text);
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> splitCp950(std::string_view line, char sep) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // A lead byte in last place has no partner and is kept alone; the byte after a lead is
        // kept even if it equals sep.
        if (isLead(c) && i + 1 < line.size()) {
            out.back().push_back(line[i]);
            out.back().push_back(line[++i]);
        } else if (line[i] == sep) {
            out.emplace_back();
        } else {
            out.back().push_back(line[i]);
        }
    }
    // Never empty: an empty line gives one empty field, and "a||b" gives "a", "", "b".
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        // A trailing newline ends the loop without adding an empty last line: "a\r\nb\n" gives "a"
        // and "b", and empty text gives none.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isAlnum(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

std::string_view field(std::string_view rec, std::size_t pos, std::size_t n) {
    if (pos >= rec.size()) return {};
    return rec.substr(pos, n);
}

std::string nowHhmmss() {
    std::tm tm = localNow();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string todayYyyymmdd() {
    std::tm tm = localNow();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

bool readPlainFile(const std::string &path, std::string *out) {
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            // close may change errno, so the read error is put back for the caller.
            errno = saved;
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    *out = std::move(data);
    return true;
}

bool isPrintableAscii(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

std::string escapeForLog(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        // 0x80 and 0xFF lie outside the lead range isLead accepts, so they are escaped along with
        // control bytes and DEL.
        if (c < 0x20 || c == 0x7f || c == 0x80 || c == 0xff) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace gs
