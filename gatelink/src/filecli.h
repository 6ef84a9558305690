// File channel client: one plain TCP connection carrying FIX-framed file transfer records, no
// session. Each record sent becomes one packed FIX message written straight to the socket; each
// complete FIX message read becomes one record. The exports are declared in gatelink.h.
#pragma once

#include "fixproto.h"
#include "gatelink.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace gl {

inline constexpr std::uint32_t kFileCliOpen = 32695679;
inline constexpr std::uint32_t kFileCliClosed = 99986303;
inline constexpr int kFileCliBufSize = 2048; // receive buffer, read area, packed message
inline constexpr int kFileCliMsgMax = 2047;  // longest message the scanner returns
inline constexpr int kFileCliHostMax = 255;  // host name kept in the handle
inline constexpr int kFileCliProfilePathMax = 255;

// Bytes read from the socket and not yet consumed.
struct fileRecvBuf {
    char data[kFileCliBufSize] = {};
    int pos = 0;       // next unread byte
    int end = 0;       // one past the last unread byte
    bool more = false; // unread bytes remained after the last complete message
};

// Where the scanner gets more bytes: one read of at most size bytes into buf. Returns the
// count (> 0) or a negative engine code (-2011 link broken, -2004 read failed). It may wait.
class fileByteSource {
  public:
    virtual ~fileByteSource() = default;
    virtual int readSome(char *buf, int size) = 0;
};

// The socket source: waits without a time limit until the socket is readable, then receives
// once (logged failures: "%s[%d] ..." with host and port).
class fileSocketSource final : public fileByteSource {
  public:
    fileSocketSource(int fd, const char *host, int port) : fd_(fd), host_(host), port_(port) {}
    int readSome(char *buf, int size) override;

  private:
    int fd_;
    const char *host_;
    int port_;
};

// Reads one complete FIX message at a time out of a receive buffer, refilling it from a byte
// source. It checks the framing byte by byte (8=FIX...<SOH>, 9=<1-10 digits><SOH>, BodyLength
// bytes starting "35=", 10=<0-3 digits><SOH>); the checksum value is not verified. A garbled
// message is skipped: the scan resumes at the first "8=FIX" found at least 5 bytes after the
// start of the dropped data (or of the buffer, when it was refilled during that message).
class fileScanner {
  public:
    fileScanner(fileRecvBuf &buf, fileByteSource &src, const char *host, int port)
        : buf_(buf), src_(src), host_(host ? host : ""), port_(port) {}

    // Engine context whose log receives the "> recv" traffic line (none: no traffic line).
    void setTrafficLog(fixs_t *fs) { traffic_ = fs; }
    // Pause before a garbled message is skipped, in milliseconds (1 unless changed).
    void setGarbledWaitMs(int ms) { garbledWaitMs_ = ms; }

    // Reads one message into out (outSize >= kFileCliBufSize), NUL-terminated. Returns its
    // length, -2005 when it exceeds kFileCliMsgMax bytes, or the byte source's negative code.
    int readMsg(char *out, int outSize);

  private:
    int refill();
    int skipGarbled(int savedPos);
    void logTraffic(const char *msg, int len);

    fileRecvBuf &buf_;
    fileByteSource &src_;
    const char *host_;
    int port_;
    fixs_t *traffic_ = nullptr;
    int garbledWaitMs_ = 1;
};

// Handles issued by fileCliFixConn. A handle is dereferenced only while it is live, so a stale
// or foreign pointer is recognised without reading its memory. A released handle is remembered
// until the allocator hands the same address out again as a new handle.
class fileHandleRegistry {
  public:
    enum class state { live, released, unknown };
    // Records a new handle as live; false when out of memory.
    bool add(const void *h);
    state stateOf(const void *h) const;
    // Takes a live handle out for releasing it and returns live; otherwise only reports the
    // state (released or unknown) and changes nothing.
    state claimForRelease(const void *h);

  private:
    mutable std::mutex mu_;
    std::unordered_set<const void *> live_;
    std::unordered_set<const void *> released_;
};

// The registry of this process's file channel handles.
fileHandleRegistry &fileHandles();

} // namespace gl

// The handle behind fileCliHdl. Only the file channel unit reads it.
struct fileCliHandle {
    std::uint32_t marker = 0; // kFileCliOpen while open, kFileCliClosed once disconnected
    char host[gl::kFileCliHostMax + 1] = {};
    int port = 0;
    int heartbeat = 0; // kept, not used by this channel
    char profilePath[gl::kFileCliProfilePathMax + 1] = {};
    gl::fixs_t fs; // fills the header when packing; its engine log has the traffic
    int sock = -1; // connected, non-blocking
    gl::fileRecvBuf rbuf;
};

namespace gl {
// Reads one complete message from the handle's socket (see fileScanner).
int fileReadMsg(fileCliHandle *h, char *out, int outSize);
} // namespace gl
