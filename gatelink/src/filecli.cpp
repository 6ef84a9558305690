/*
 * Implements a client for the file channel that sends fixed-width records as FIX messages over one
 * TCP socket and reads FIX replies back into records. fileConnect sets up the FIX engine context,
 * connects a non-blocking socket and registers the handle. fileSend looks up the function code in
 * the file table, converts the record with cob2Fix and writes every byte. fileRecv polls briefly,
 * then fileScanner assembles one whole message from the handle's persistent receive buffer through
 * fileSocketSource; fix2Cob then turns it back into a record. The registry records which handles
 * are live or released, so a handle cannot be disconnected twice.
 */
#include "filecli.h"

#include "cobconv.h"
#include "codes.h"
#include "fixmsg.h"
#include "log.h"
#include "util.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace gl {

namespace {

constexpr char kSoh = '\x01';
// Counted from the start of the message: once this many bytes are taken without the SOH that ends
// BeginString, the message is treated as garbled.
constexpr int kBeginStringSohMax = 21; // the SOH ending BeginString lies within these bytes
constexpr int kBodyLengthDigitsMax = 10;
constexpr int kCheckSumDigitsMax = 3;
// Bytes skipped past the start of a garbled attempt before searching for the next header, so the
// same "8=FIX" is not found again.
constexpr int kGarbledSkip = 5;
constexpr int kMustReadWouldBlockSec = 5;
constexpr int kMsgTypeBufSize = 32;

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The registry is checked first; marker is read only when the address is still live, so a released
// handle is never dereferenced here.
bool isOpen(const fileCliHandle *h) {
    return h && fileHandles().stateOf(h) == fileHandleRegistry::state::live &&
           h->marker == kFileCliOpen;
}

// Serves both a connect that failed part-way (never registered) and a disconnect; the socket is
// closed only if one was opened.
void releaseHandle(fileCliHandle *h) {
    if (h->sock >= 0) ::close(h->sock);
    h->sock = -1;
    fixRelease(&h->fs);
    delete h;
}

// Marks the channel as a file channel, so each conversion reads the layout profile from
// profilePath again; ctx points at the handle's own engine context.
cobChannel channelOf(fileCliHandle *h) {
    cobChannel ch;
    ch.fileChannel = true;
    ch.profilePath = h->profilePath;
    ch.ctx = &h->fs;
    return ch;
}

// Writes the whole message; a socket that would block or lacks buffer space is retried every
// millisecond. Returns the bytes written (fewer than len after an error).
int writeAll(int fd, const char *msg, int len) {
    int done = 0;
    while (done < len) {
        ssize_t n = ::send(fd, msg + done, static_cast<std::size_t>(len - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            sleepMs(1);
            continue;
        }
        break;
    }
    return done;
}

} // namespace

// ---- Handle registry ---------------------------------------------------------------------

bool fileHandleRegistry::add(const void *h) {
    // insert can throw when out of memory; that is reported as false. Erasing from released_ lets
    // a reused address be tracked as live again.
    std::lock_guard lock(mu_);
    try {
        live_.insert(h);
    } catch (...) {
        return false;
    }
    released_.erase(h);
    return true;
}

fileHandleRegistry::state fileHandleRegistry::stateOf(const void *h) const {
    std::lock_guard lock(mu_);
    if (live_.count(h)) return state::live;
    return released_.count(h) ? state::released : state::unknown;
}

// The move from live to released happens under one lock, so when two disconnects race only one of
// them sees live and frees the handle.
fileHandleRegistry::state fileHandleRegistry::claimForRelease(const void *h) {
    std::lock_guard lock(mu_);
    if (live_.erase(h) == 0) return released_.count(h) ? state::released : state::unknown;
    try {
        released_.insert(h);
    } catch (...) {
        // Without room to remember it, a later disconnect of this address reports -3.
    }
    return state::live;
}

fileHandleRegistry &fileHandles() {
    // The registry is deliberately leaked so handles can still be checked while static objects are
    // being destroyed at exit.
    static auto *r = new fileHandleRegistry; // never destroyed: usable until the process ends
    return *r;
}

// ---- Byte source over the socket ----------------------------------------------------------

int fileSocketSource::readSome(char *buf, int size) {
    // First waits with no time limit until the socket is readable. After that, would-block results
    // are retried every millisecond for up to 5 seconds. A peer close (0 bytes) or a would-block
    // past the deadline is reported as a broken link.
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, -1);
        if (r > 0) break;
        if (r < 0 && errno != EINTR && errno != EINPROGRESS) {
            int err = errno;
            libLog(LOG_ERR, "%s[%d] fileMustReadSome, Failed to recv data because (%d) (%s)", host_,
                   port_, err, uErrText(err));
            return kFixErrReadFail;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMustReadWouldBlockSec);
    for (;;) {
        ssize_t n = ::recv(fd_, buf, static_cast<std::size_t>(size), 0);
        if (n > 0) return static_cast<int>(n);
        int err = errno;
        if (n < 0 && err == EINTR) continue;
        bool wouldBlock = n < 0 && (err == EAGAIN || err == EWOULDBLOCK);
        if (wouldBlock && std::chrono::steady_clock::now() < deadline) {
            sleepMs(1);
            continue;
        }
        if (n == 0 || wouldBlock) {
            libLog(LOG_ERR, "%s[%d] No data received, must be the opposite link broken", host_,
                   port_);
            return kFixErrLinkBroken;
        }
        libLog(LOG_ERR, "%s[%d] Failed to recv data because (%d) (%s)", host_, port_, err,
               uErrText(err));
        return kFixErrReadFail;
    }
}

// ---- Message scanner ----------------------------------------------------------------------

int fileScanner::refill() {
    // Overwrites the whole buffer from offset 0, which is why readMsg resets savedPos after each
    // refill.
    int n = src_.readSome(buf_.data, kFileCliBufSize);
    if (n == 0) n = kFixErrLinkBroken;
    if (n < 0) return n;
    buf_.pos = 0;
    buf_.end = std::min(n, kFileCliBufSize);
    return 0;
}

// Drops the current message and moves the buffer to the next "8=FIX" found at least 5 bytes
// after savedPos. 0, or the byte source's negative code.
int fileScanner::skipGarbled(int savedPos) {
    sleepMs(garbledWaitMs_);
    libLog(LOG_ERR, "%s(%d) ignore garbled message...", host_, port_);
    // Clamped to end, so a garbled attempt near the end of the data starts the search at the end
    // and triggers a new read.
    buf_.pos = std::min(savedPos + kGarbledSkip, buf_.end);
    static constexpr char kHeader[] = "8=FIX";
    constexpr int kHeaderLen = sizeof kHeader - 1;
    for (;;) {
        const char *first = buf_.data + buf_.pos;
        const char *last = buf_.data + buf_.end;
        const char *found = std::search(first, last, kHeader, kHeader + kHeaderLen);
        if (found != last) {
            int from = static_cast<int>(found - buf_.data);
            // Moves the found header to offset 0 so the next attempt and its savedPos start at the
            // header.
            std::memmove(buf_.data, found, static_cast<std::size_t>(buf_.end - from));
            buf_.end -= from;
            buf_.pos = 0;
            libLog(LOG_MSG, "%s(%d) new msg was read.", host_, port_);
            return 0;
        }
        // Not found: what was looked at is dropped; the next read is searched on its own.
        buf_.pos = buf_.end = 0;
        int rc = src_.readSome(buf_.data, kFileCliBufSize);
        if (rc == 0) rc = kFixErrLinkBroken;
        if (rc < 0) {
            libLog(LOG_ERR, "locateHeder, fileMustReadSome failure, rc(%d)", rc);
            libLog(LOG_ERR, "%s(%d) locateHeader failure, rc(%d)", host_, port_, rc);
            return rc;
        }
        buf_.end = std::min(rc, kFileCliBufSize);
    }
}

void fileScanner::logTraffic(const char *msg, int len) {
    if (!traffic_) return;
    // The string is split so the hex escape ends after 01 and does not absorb the following '5';
    // its four bytes are SOH and "52=".
    static constexpr char kSendingTime[] = "\x01"
                                           "52=";
    const char *end = msg + len;
    const char *st = std::search(msg, end, kSendingTime, kSendingTime + 4);
    if (st == end) {
        fixLog(traffic_, LOG_ERR, "msg lack SendingTime(52)");
        return;
    }
    const char *soh = std::find(st + 4, end, kSoh);
    if (soh == end) {
        fixLog(traffic_, LOG_ERR, "SendingTime(52) field lack <SOH> as an ending.");
        return;
    }
    // Only the part up to and including the SOH that ends SendingTime is logged, not the rest of
    // the message.
    fixLogTrafficRaw(traffic_, ">", "recv", msg, static_cast<int>(soh + 1 - msg));
}

// Copies bytes one at a time into out, checking the framing: "8=FIX", then up to an SOH within 21
// bytes, "9=" with 1-10 digits and a positive value, a body of exactly that many bytes beginning
// "35=", then "10=" with up to 3 digits and an SOH. Example: "8=FIX.4.2|9=5|35=0||10=123|" (| is
// SOH) has the 5-byte body "35=0|". The return value is the length, excluding the NUL.
int fileScanner::readMsg(char *out, int outSize) {
    enum class st { start, beginString, bodyLength, body, checkSum };
    assert(out && outSize >= kFileCliBufSize);
    // One byte is reserved so the NUL written after a complete message always fits.
    const int limit = std::min(outSize - 1, kFileCliMsgMax);

    for (;;) { // one pass per message attempt; a garbled message starts the next pass
        st state = st::start;
        int len = 0;
        int sub = 0;    // bytes of the fixed text of the current field taken so far
        int digits = 0; // digits of the current number
        long long bodyLen = 0;
        long long bodyTaken = 0;
        // Where this attempt began; skipGarbled restarts just after it.
        int savedPos = buf_.pos;
        bool garbled = false;

        while (!garbled) {
            if (buf_.pos >= buf_.end) {
                int rc = refill();
                if (rc < 0) {
                    libLog(LOG_ERR, "%s(%d) fileReadMsg, fileMustReadSome failure, rc(%d)", host_,
                           port_, rc);
                    return rc;
                }
                // The refill overwrote the buffer, so the attempt is now counted from offset 0.
                savedPos = 0;
            }
            char c = buf_.data[buf_.pos++];
            out[len++] = c;
            bool isDigit = c >= '0' && c <= '9';
            bool complete = false;
            switch (state) {
            case st::start:
                garbled = c != '8';
                state = st::beginString;
                sub = 0;
                break;
            case st::beginString:
                if (sub < 4)
                    garbled = c != "=FIX"[sub++];
                else if (c == kSoh) {
                    state = st::bodyLength;
                    sub = digits = 0;
                    bodyLen = 0;
                } else
                    garbled = len >= kBeginStringSohMax; // its SOH would come too late
                break;
            case st::bodyLength:
                if (sub < 2)
                    garbled = c != "9="[sub++];
                else if (isDigit) {
                    bodyLen = bodyLen * 10 + (c - '0');
                    // Keeps the length inside int range, because it later sizes an int buffer.
                    garbled = ++digits > kBodyLengthDigitsMax || bodyLen > 2147483647LL;
                } else if (c == kSoh && digits > 0 && bodyLen > 0) {
                    state = st::body;
                    bodyTaken = 0;
                } else
                    garbled = true;
                break;
            case st::body:
                // Only the first three body bytes are checked; the rest are taken without
                // inspection until bodyLen bytes have been counted.
                if (bodyTaken < 3) garbled = c != "35="[bodyTaken];
                if (++bodyTaken == bodyLen) {
                    state = st::checkSum;
                    sub = digits = 0;
                }
                break;
            case st::checkSum:
                if (sub < 3)
                    garbled = c != "10="[sub++];
                else if (isDigit)
                    garbled = ++digits > kCheckSumDigitsMax;
                else if (c == kSoh)
                    complete = true;
                else
                    garbled = true;
                break;
            }
            if (garbled) break;
            if (complete) {
                out[len] = '\0';
                // Leftover bytes mean the next fileRecv skips its poll, because the data is
                // already buffered and the socket may stay silent.
                buf_.more = buf_.pos < buf_.end;
                logTraffic(out, len);
                return len;
            }
            // Returns without resynchronising; the bytes already taken remain consumed from the
            // buffer.
            if (len >= limit) return kFixErrMsgTooLong;
        }
        int rc = skipGarbled(savedPos);
        if (rc < 0) return rc;
    }
}

// A new source and scanner are built for each call, but they work on h->rbuf, so bytes past one
// message carry over to the next call.
int fileReadMsg(fileCliHandle *h, char *out, int outSize) {
    fileSocketSource src(h->sock, h->host, h->port);
    fileScanner scanner(h->rbuf, src, h->host, h->port);
    scanner.setTrafficLog(&h->fs);
    return scanner.readMsg(out, outSize);
}

// ---- Exported calls -----------------------------------------------------------------------

namespace {

// Steps of fileCliFixConn after the allocation; false after logging a failure.
bool connectSteps(fileCliHandle *h, const char *senderCompId, const char *targetCompId,
                  const char *basePath, const char *host, int port, int heartbeat,
                  const char *profilePath) {
    // Starts the handle with an empty receive buffer and more false.
    h->rbuf = fileRecvBuf{};

    // The engine context is initialised before the arguments are checked. releaseHandle releases
    // it after any later failure.
    int rc = FixInitClient(senderCompId, targetCompId, basePath, 43, nullptr, &h->fs);
    if (rc != 0) {
        libLog(LOG_ERR, "filecliFixConn, FixInitClient, rc(%d)", rc);
        return false;
    }
    libLog(LOG_MSG,
           "========== initiate File Client for connecting to %s ==========", targetCompId);

    if (!host || !profilePath) {
        libLog(LOG_ERR, "fileCliFixConn, invalid arguments: host or profile path is NULL");
        return false;
    }
    // Kept whole or refused: a cut host or path would name another host or file.
    if (std::strlen(host) > static_cast<std::size_t>(kFileCliHostMax) ||
        std::strlen(profilePath) > static_cast<std::size_t>(kFileCliProfilePathMax)) {
        libLog(LOG_ERR, "fileCliFixConn, host or profile path too long");
        return false;
    }
    uStrlcpy(h->host, host, sizeof h->host);
    h->port = port;
    h->heartbeat = heartbeat;
    uStrlcpy(h->profilePath, profilePath, sizeof h->profilePath);

    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    int sock = TCPConnect(h->host, portText);
    if (sock < 0) {
        libLog(LOG_ERR, "connect to %s, port %d, failed", h->host, port);
        return false;
    }
    h->sock = sock;
    if (uSetNonBlocking(h->sock) != 0) {
        libLog(LOG_ERR, "fail to set socket to be non-blocking.");
        return false;
    }
    // Registration is the last step, so a handle that failed any step never becomes live and
    // isOpen rejects it.
    if (!fileHandles().add(h)) {
        libLog(LOG_ERR, "fileCliFixConn, malloc, system memory not enough!");
        return false;
    }
    h->marker = kFileCliOpen;
    return true;
}

fileCliHdl fileConnect(const char *senderCompId, const char *targetCompId, const char *basePath,
                       const char *host, int port, int heartbeat, const char *profilePath) {
    // nothrow new reports a failed allocation as nullptr instead of throwing, so it can be logged.
    auto *h = new (std::nothrow) fileCliHandle;
    if (!h) {
        libLog(LOG_ERR, "fileCliFixConn, malloc, system memory not enough!");
        return nullptr;
    }
    bool ok = false;
    // A throw from a step after allocation is caught here, so the handle is still released below.
    try {
        ok = connectSteps(h, senderCompId, targetCompId, basePath, host, port, heartbeat,
                          profilePath);
    } catch (...) {
        libLog(LOG_ERR, "fileCliFixConn, malloc, system memory not enough!");
    }
    if (!ok) {
        releaseHandle(h); // never registered
        return nullptr;
    }
    return h;
}

int fileDisconnect(fileCliHdl h) {
    if (!h) {
        libLog(LOG_ERR, "fileCliFixDisconn, fileCliHdl is NULL.");
        return -1;
    }
    // Returns -2 for an address already released and -3 for one never registered. Either way
    // nothing is freed.
    auto s = fileHandles().claimForRelease(h);
    if (s == fileHandleRegistry::state::released) {
        libLog(LOG_ERR, "fileCliFixDisconn has been called more than once.");
        return -2;
    }
    if (s == fileHandleRegistry::state::unknown) {
        libLog(LOG_ERR, "fileCliFixDisconn, fileCliHdl is not valid.");
        return -3;
    }
    h->marker = kFileCliClosed;
    releaseHandle(h);
    return 0;
}

// A record needs at least 6 bytes because positions 2-5 hold the function code, e.g. "xx0801..."
// gives "0801". The table row found for that code must have the name msgName, or the call returns
// -4.
int fileSend(fileCliHdl h, const char *msgName, int recLen, const char *rec) {
    if (recLen < 6 || !rec) {
        libLog(LOG_ERR, "fileCliSend, msg too short, msgLen(%d)!!!", recLen);
        return -1;
    }
    if (!isOpen(h)) {
        libLog(LOG_ERR, "fileCliSend, fileCliHdl is not valid.");
        return -2;
    }
    char funcCode[5];
    std::memcpy(funcCode, rec + 2, 4);
    funcCode[4] = '\0';
    const ZelConvEntry *row = getZelConvEntry(true, funcCode, nullptr);
    if (!row) {
        libLog(LOG_ERR, "fileCliSend, getZelConvEntry, funcIdMsgType[%.4s]", rec + 2);
        return -3;
    }
    if (!msgName || std::strcmp(msgName, row->name) != 0) {
        libLog(LOG_ERR, "fileCliSend, msgName(%s) is not the msg name", msgName ? msgName : "");
        return -4;
    }
    char fix[kFileCliBufSize];
    cobChannel ch = channelOf(h);
    int fixLen = cob2Fix(&ch, row, recLen, rec, sizeof fix, fix);
    if (fixLen <= 0) {
        libLog(LOG_ERR, "fileCliSend, cob2Fix error. rc(%d)", fixLen);
        return -5;
    }
    // A short write returns -6, but any bytes already sent stay on the wire.
    int nb = writeAll(h->sock, fix, fixLen);
    if (nb != fixLen) {
        libLog(LOG_ERR, "fileCliSend, writen error. nb(%d) <> fixMsgLen(%d)", nb, fixLen);
        return -6;
    }
    return 0;
}

// Returns 0 when nothing arrives within 1 ms. -3 means poll reported only other events such as
// POLLNVAL. POLLHUP and POLLERR go on to the read, and the read reports the failure as -4.
int fileRecv(fileCliHdl h, int bufSize, char *buf) {
    if (!isOpen(h)) {
        libLog(LOG_ERR, "fileCliRecv, fileCliHdl is not valid.");
        return -1;
    }
    // Checked before any byte is taken from the socket, so no message is lost to it.
    if (!buf || bufSize < 1) {
        libLog(LOG_ERR, "fileCliRecv, invalid record buffer, bufSize(%d)", bufSize);
        return -7;
    }
    // When the receive buffer still holds data from the last read, the poll is skipped, because
    // that data may be all there is.
    if (!h->rbuf.more) {
        for (;;) {
            pollfd p{h->sock, POLLIN, 0};
            int r = ::poll(&p, 1, 1);
            if (r == 0) return 0;
            if (r > 0) {
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return -3;
                break;
            }
            if (errno == EINTR || errno == EINPROGRESS) continue;
            int err = errno;
            libLog(LOG_ERR, "fileCliRecv, select, (%d) (%s)", err, uErrText(err));
            return -2;
        }
    }

    char msg[kFileCliBufSize];
    int len = fileReadMsg(h, msg, sizeof msg);
    if (len < 0) {
        libLog(LOG_ERR, "fileCliRecv, fileReadMsg, rc(%d)", len);
        return -4;
    }
    char msgType[kMsgTypeBufSize];
    // The received message is looked up by MsgType in the file table. A missing MsgType gives -5,
    // and an unknown one gives -6.
    if (!getFixMsgTypeFromFixMsg(msg, msgType, sizeof msgType)) {
        libLog(LOG_ERR, "fileCliRecv, getFixMsgTypeFromFixMsg, msg[%.*s]", len, msg);
        return -5;
    }
    const ZelConvEntry *row = getZelConvEntry(true, nullptr, msgType);
    if (!row) {
        libLog(LOG_ERR, "fileCliRecv, getZelConvEntry, msg[%.*s]", len, msg);
        return -6;
    }
    cobChannel ch = channelOf(h);
    // fix2Cob never writes past bufSize. A failed conversion is reported as -7, the same code as
    // an unusable buffer.
    int recLen = fix2Cob(&ch, row, len, msg, bufSize, buf);
    if (recLen <= 0) {
        libLog(LOG_ERR, "fileCliRecv, fix2Cob error. rc(%d)", recLen);
        return -7;
    }
    return recLen;
}

} // namespace

} // namespace gl

extern "C" {

// Each exported call turns any exception into nullptr or an error code that the call already uses:
// -3 matches an invalid handle, -5 a failed conversion, and -4 a failed read.
GATELINK_API fileCliHdl fileCliFixConn(const char *senderCompId, const char *targetCompId,
                                       const char *basePath, const char *host, int port,
                                       int heartbeat, const char *profilePath) {
    try {
        return gl::fileConnect(senderCompId, targetCompId, basePath, host, port, heartbeat,
                               profilePath);
    } catch (...) {
        return nullptr;
    }
}

GATELINK_API int fileCliFixDisconn(fileCliHdl h) {
    try {
        return gl::fileDisconnect(h);
    } catch (...) {
        return -3;
    }
}

GATELINK_API int fileCliSend(fileCliHdl h, const char *msgName, int recLen, const char *rec) {
    try {
        return gl::fileSend(h, msgName, recLen, rec);
    } catch (...) {
        return -5;
    }
}

GATELINK_API int fileCliRecv(fileCliHdl h, int bufSize, char *buf) {
    try {
        return gl::fileRecv(h, bufSize, buf);
    } catch (...) {
        return -4;
    }
}

} // extern "C"
