// Engine context of one channel handle: identity, FIX version, options and the engine log.
//
// FixInitClient prepares a context from the caller's arguments and the engine ini
// "<base>/<TargetCompID>.ini" (section CLIENT), opens the context's engine log
// "<base>/plog/<YYYY-MM-DD>/<TargetCompID>.log.<n>" and logs every effective setting there.
// The engine log also carries the FIX traffic lines (fixLogTraffic).
#pragma once

#include "fixdes.h"
#include "log.h"

#include <atomic>
#include <cstdint>

namespace gl {

inline constexpr std::uint32_t kFixsMarker = 4507;
inline constexpr int kFixCompIdLen = 16;
inline constexpr int kFixBasePathMax = 64;

// Engine option numbers of fixSetOption.
enum fixOption {
    FIX_OPT_LOG_FILE = 1,    // text: engine log file name "<dir>/<name>"; opened with dated dirs
    FIX_OPT_LOG_HBT = 2,     // int 0-2 (fixLogHbt)
    FIX_OPT_LOG_ROTATE = 3,  // rotation hook of the library log: accepted, has no effect
    FIX_OPT_BASE_PATH = 4,   // text: base path, at most 64 characters
    FIX_OPT_LOG_LEVEL = 5,   // int >= 0
    FIX_OPT_AP_SNDBUF = 6,   // int 4096-1048576: AP channel socket send-buffer size
    FIX_OPT_DES_KEY = 7,     // 8 key bytes; sets EncryptMethod '2'
    FIX_OPT_ENCRYPT_OFF = 8, // no value; EncryptMethod '0'
    FIX_OPT_LOGON_WAIT = 9,  // int >= 5: seconds to wait for the logon answer
};

// How heartbeats that do not answer a TestRequest appear in the traffic lines.
enum fixLogHbt {
    FIX_LOG_FULL_HBT = 0,
    FIX_LOG_SHORT_HBT = 1, // "HBT(sender, seqnum, target)"
    FIX_LOG_NONE_HBT = 2,
};

inline constexpr int kFixApSndBufMin = 4096;
inline constexpr int kFixApSndBufMax = 1048576;
inline constexpr int kFixApSndBufDefault = 262144;
inline constexpr int kFixLogLevelDefault = 100;
inline constexpr int kFixLogonWaitDefault = 10;
inline constexpr int kFixLogonWaitMin = 5;
inline constexpr int kFixLogoutTimeoutDefault = 10;
inline constexpr int kFixConnTimeoutDefault = 5;
inline constexpr int kFixApQueueDefault = 64 * 1024 * 1024;
inline constexpr int kFixApQueueMin = 65536;

struct fixs_t;

// Rewrites the message bytes of a traffic line in place before the line is written (the length
// stays), e.g. to hide the values of secret columns. msg is a copy owned by the logger.
using fixTrafficMaskFn = void (*)(const fixs_t *fs, char *msg, int len, void *ctx);

struct fixs_t {
    std::uint32_t marker = 0; // kFixsMarker while initialised
    int version = 43;         // FIX version as two digits: 43 is 4.3
    char sessName[kFixCompIdLen + 1] = {};
    char senderCompId[kFixCompIdLen + 1] = {};
    char targetCompId[kFixCompIdLen + 1] = {};
    char basePath[kFixBasePathMax + 1] = {};
    std::atomic<int> outSeqNum{0}; // next outgoing MsgSeqNum (the packer reads, never advances)

    // ---- engine options and ini keys (filled by FixInitClient) ----
    char encryptMethod = '0'; // '0' none, '2' DES
    bool hasDesKey = false;
    unsigned char desKey[kFixDesKeyLen] = {}; // never written to any log
    int logonWaitSec = kFixLogonWaitDefault;
    int logLevel = 0;
    int apSndBufSize = 0;
    int logHbt = FIX_LOG_SHORT_HBT; // LogHBT
    char resend = 'Y';              // Resend: 'N' gap-fills old application messages
    char logBody = 'Y';             // LogBody: 'N' logs application headers only
    char logSendApMsg = 'Y';        // LogSendAPMsg: 'N' no application traffic lines
    int sessLogoutTimeout = kFixLogoutTimeoutDefault; // SessLogoutTimeout, seconds
    int apLogoutTimeout = kFixLogoutTimeoutDefault;   // ApLogoutTimeout, seconds
    int connTimeout = kFixConnTimeoutDefault;         // ConnTimeout, seconds (kept, unused)
    // ApQueueSize, bytes: received application messages the session keeps for a caller that
    // is slow to take them; when they reach it, the session stops reading the gateway until
    // the caller takes some (the gateway is then slowed by TCP). Nothing is dropped for it.
    // Below 1: the default; below kFixApQueueMin: the minimum.
    int apQueueSize = kFixApQueueDefault;
    logFile engineLog;                      // "<base>/plog/<date>/<TargetCompID>.log.<n>"
    bool echoTraffic = false;               // also print traffic lines to standard output
    fixTrafficMaskFn trafficMask = nullptr; // applied to every traffic line's message
    void *trafficMaskCtx = nullptr;

    // ---- session engine state (added with the session engine) ----
    struct fixSession *sess = nullptr; // message channel session (fixsess.h)
};

// Clears the context and sets the base path: marker 4507, EncryptMethod '0', logon answer wait
// 10. 0, or -2008 for a missing base path ("when calling fixInit, profile path must be
// specified.") or one longer than 64 characters ("Profile path too long."). Releases nothing:
// call fixRelease first on a context that holds resources.
int fixInit(fixs_t *fs, const char *basePath);

// Sets one engine option (fixOption). value points to the option's value: a NUL-terminated text
// for 1 and 4, an int for 2, 5, 6 and 9, kFixDesKeyLen key bytes for 7, nothing for 3 and 8;
// size is the number of bytes value points to (ignored for texts). 0, or -2008 for an unknown
// option number or a refused value (logged in the library log; a key is never logged).
int fixSetOption(fixs_t *fs, int option, const void *value, int size);

// Prepares a client context (see the file comment). desKey is null or kFixDesKeyLen bytes. A
// context initialised before is released first, so a context may be initialised again.
// 0; -1 when an argument is missing; -2008 for a refused base path.
int FixInitClient(const char *senderCompId, const char *targetCompId, const char *basePath,
                  int version, const unsigned char *desKey, fixs_t *fs);

// Releases what an initialised context holds (the engine log) and clears its marker and key.
// Every resource a context gains (the session engine's too) is given back here, so that
// FixInitClient can prepare a used context again.
void fixRelease(fixs_t *fs);

// Writes one line to the context's engine log (standard output when none is open).
void fixLog(fixs_t *fs, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// ---- Traffic lines ------------------------------------------------------------------------

// Builds the traffic line "<mark> <verb> <message>" for one wire message by the context's
// settings: application messages are left out with LogSendAPMsg N and cut before their first
// application field with LogBody N; heartbeats that do not answer a TestRequest are written
// "HBT(sender, seqnum, target)" with LogHBT 1 and left out with LogHBT 2; session messages are
// otherwise whole. The mask hook runs over the message part. Returns the line length in out
// (not NUL-terminated), 0 when the message produces no line.
int fixFormatTraffic(const fixs_t *fs, const char *mark, const char *verb, const char *msg, int len,
                     char *out, int outSize);
// Formats as above and writes the line to the engine log (level MSG).
void fixLogTraffic(fixs_t *fs, const char *mark, const char *verb, const char *msg, int len);
// Writes "<mark> <verb> <len bytes of msg>" as given, through the mask hook only.
void fixLogTrafficRaw(fixs_t *fs, const char *mark, const char *verb, const char *msg, int len);

} // namespace gl
