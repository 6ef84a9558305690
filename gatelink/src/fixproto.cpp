/*
 * Prepares and configures the engine context of one channel, and formats its FIX traffic lines.
 * fixInit clears the context and sets the base path. fixSetOption checks one option and stores it.
 * FixInitClient chains these steps, opens the engine log under the base path and then reads
 * section CLIENT of the engine ini. Traffic lines take one path: viewOf scans the message header,
 * fixFormatTraffic uses LogSendAPMsg, LogBody and LogHBT to decide whether and how much to show,
 * composeLine builds the line and applies the mask hook, and writeTraffic writes it to the engine
 * log and, if asked, to standard output.
 */
#include "fixproto.h"

#include "codes.h"
#include "prof.h"
#include "util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>

namespace gl {

namespace {

constexpr char kSoh = '\x01';
constexpr const char *kIniSection = "CLIENT";

// Integer key in the manner of the platform's ini functions: a missing key gives the default,
// otherwise the number at the start of the value (0 when there is none).
int iniInt(pfProfile *pf, const char *key, int def) {
    // A null profile (missing or unreadable file) makes every key take its default, so
    // readEngineIni needs no separate path for a missing ini.
    const char *v = pf ? pfGet(pf, kIniSection, key) : nullptr;
    if (!v) return def;
    // Leading blanks and one sign are accepted, and parsing stops at the first non-digit: " -7x"
    // gives -7, "abc" gives 0 (not the default, since the key exists).
    while (*v == ' ' || *v == '\t')
        ++v;
    bool neg = false;
    if (*v == '-' || *v == '+') neg = *v++ == '-';
    long long n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
        n = n * 10 + (*v - '0');
        // The magnitude is clamped at 2147483647 so the cast below stays in int range:
        // "99999999999" gives 2147483647 and "-99999999999" gives -2147483647.
        if (n > 2147483647LL) n = 2147483647LL;
    }
    return static_cast<int>(neg ? -n : n);
}

// Switch key: exactly "N" or "n" turns it off; anything else (or nothing) keeps it on.
char iniYesNo(pfProfile *pf, const char *key) {
    const char *v = pf ? pfGet(pf, kIniSection, key) : nullptr;
    // Only the exact one-letter texts count: "No" or " N" keep the switch on.
    if (v && (std::strcmp(v, "N") == 0 || std::strcmp(v, "n") == 0)) return 'N';
    return 'Y';
}

// Indexed by the LogHBT value 0..2; the range check in readEngineIni keeps the index inside the
// table.
constexpr const char *kHbtName[] = {"FIX_LOG_FULL_HBT", "FIX_LOG_SHORT_HBT", "FIX_LOG_NONE_HBT"};

// Reads section CLIENT of the engine ini and logs each effective value. A missing or
// unreadable file leaves every key at its default.
void readEngineIni(fixs_t *fs, const char *iniPath) {
    pfProfile *pf = nullptr;
    // Either check failing leaves pf null, so every key below falls back to its default.
    if (::access(iniPath, R_OK) != 0 || pfLoadWithRetryWait(iniPath, &pf, 0) != 0) pf = nullptr;

    int hbt = iniInt(pf, "LogHBT", FIX_LOG_SHORT_HBT);
    // An out-of-range value such as 5 becomes 1 (short form) before it is stored, so fixSetOption
    // never refuses it here.
    if (hbt < FIX_LOG_FULL_HBT || hbt > FIX_LOG_NONE_HBT) hbt = FIX_LOG_SHORT_HBT;
    fixSetOption(fs, FIX_OPT_LOG_HBT, &hbt, sizeof hbt);
    fixLog(fs, LOG_MSG, "logHBT = %d (%s)", hbt, kHbtName[hbt]);

    fs->resend = iniYesNo(pf, "Resend");
    fixLog(fs, LOG_MSG, "Resend = %c", fs->resend);
    fs->logBody = iniYesNo(pf, "LogBody");
    fixLog(fs, LOG_MSG, "LogBody = %c", fs->logBody);
    fs->logSendApMsg = iniYesNo(pf, "LogSendAPMsg");
    fixLog(fs, LOG_MSG, "LogSendAPMsg = %c", fs->logSendApMsg);

    fs->sessLogoutTimeout = iniInt(pf, "SessLogoutTimeout", kFixLogoutTimeoutDefault);
    // Values below 1 fall back to the default. This includes 0, negatives and text with no leading
    // digits, which parses to 0.
    if (fs->sessLogoutTimeout < 1) fs->sessLogoutTimeout = kFixLogoutTimeoutDefault;
    fixLog(fs, LOG_MSG, "SessLogoutTimeout = %d", fs->sessLogoutTimeout);
    fs->apLogoutTimeout = iniInt(pf, "ApLogoutTimeout", kFixLogoutTimeoutDefault);
    if (fs->apLogoutTimeout < 1) fs->apLogoutTimeout = kFixLogoutTimeoutDefault;
    fixLog(fs, LOG_MSG, "ApLogoutTimeout = %d", fs->apLogoutTimeout);
    fs->connTimeout = iniInt(pf, "ConnTimeout", kFixConnTimeoutDefault);
    if (fs->connTimeout < 1) fs->connTimeout = kFixConnTimeoutDefault;
    fixLog(fs, LOG_MSG, "ConnTimeout = %d", fs->connTimeout);
    fs->apQueueSize = iniInt(pf, "ApQueueSize", kFixApQueueDefault);
    if (fs->apQueueSize < 1) fs->apQueueSize = kFixApQueueDefault;
    // Two steps: a value below 1 takes the default (64 MiB), and any other value below 65536 is
    // raised to the minimum, e.g. 1000 becomes 65536.
    if (fs->apQueueSize < kFixApQueueMin) fs->apQueueSize = kFixApQueueMin;
    fixLog(fs, LOG_MSG, "ApQueueSize = %d", fs->apQueueSize);

    if (pf) pfFree(pf);
}

// An int option must come with size exactly sizeof(int). The value is copied with memcpy, so it
// need not be aligned. On -1, *out is left as it was.
int intValue(const void *value, int size, int *out) {
    if (!value || size != static_cast<int>(sizeof(int))) return -1;
    std::memcpy(out, value, sizeof(int));
    return 0;
}

// Header fields of the traffic line's LogBody N cut: the first field not listed here starts the
// application part of a message.
constexpr long kHeaderTags[] = {8, 9, 35, 49, 56, 115, 128, 34, 43, 97, 52, 57, 122};

// Linear search of the thirteen header tags; a message has only one first non-header field, so
// this runs once per header field.
bool isHeaderTag(long tag) {
    return std::find(std::begin(kHeaderTags), std::end(kHeaderTags), tag) != std::end(kHeaderTags);
}

// What the traffic line needs to know about one message.
struct trafficView {
    // The pointers point into the scanned message and are not NUL-terminated. The text fields
    // start as "" so the short heartbeat line prints an empty value for a missing field. msgType
    // stays null when there is no 35 field.
    const char *msgType = nullptr;
    int msgTypeLen = 0;
    const char *sender = "";
    int senderLen = 0;
    const char *target = "";
    int targetLen = 0;
    const char *seqNum = "";
    int seqNumLen = 0;
    bool hasTestReqId = false;
    int bodyCut = -1; // offset of the first application field, -1 when none
};

// Walks tag=value<SOH> fields from offset 0. It stops at a field that does not start with digits
// followed by '=' (a tag longer than 10 digits also stops it), at a value with no SOH, or after
// the first non-header field unless MsgType is "0". For
// "8=FIX.4.3<SOH>9=12<SOH>35=D<SOH>49=A<SOH>56=B<SOH>34=7<SOH>11=X<SOH>", bodyCut is the offset of
// "11=".
trafficView viewOf(const char *msg, int len) {
    trafficView v;
    int pos = 0;
    while (pos < len) {
        int fieldStart = pos;
        long tag = 0;
        int digits = 0;
        while (pos < len && msg[pos] >= '0' && msg[pos] <= '9' && digits < 10) {
            tag = tag * 10 + (msg[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || pos >= len || msg[pos] != '=') break;
        ++pos;
        const char *val = msg + pos;
        const void *end = std::memchr(val, kSoh, static_cast<std::size_t>(len - pos));
        // A last value without SOH runs to the end of the given bytes.
        int vlen = end ? static_cast<int>(static_cast<const char *>(end) - val) : len - pos;
        // The cut is the start of the field, so a LogBody N line ends with the SOH of the last
        // header field.
        if (v.bodyCut < 0 && !isHeaderTag(tag)) v.bodyCut = fieldStart;
        switch (tag) {
        case 35:
            v.msgType = val;
            v.msgTypeLen = vlen;
            break;
        case 49:
            v.sender = val;
            v.senderLen = vlen;
            break;
        case 56:
            v.target = val;
            v.targetLen = vlen;
            break;
        case 34:
            v.seqNum = val;
            v.seqNumLen = vlen;
            break;
        case 112:
            v.hasTestReqId = true;
            break;
        default:
            break;
        }
        if (!end) break;
        pos += vlen + 1;
        // Beyond the header only the TestReqID of a heartbeat still matters; a binary value
        // later on could not be walked by SOH anyway.
        if (v.bodyCut >= 0 && !(v.msgTypeLen == 1 && v.msgType[0] == '0')) break;
    }
    return v;
}

// "<mark> <verb> " + len bytes of msg into out, the mask applied to the message part.
int composeLine(const fixs_t *fs, const char *mark, const char *verb, const char *msg, int len,
                char *out, int outSize) {
    // With no room at all, nothing is written, not even a terminator.
    if (outSize < 1) return 0;
    int n = std::snprintf(out, static_cast<std::size_t>(outSize), "%s %s ", mark ? mark : "",
                          verb ? verb : "");
    if (n < 0) return 0;
    // The prefix alone filled the buffer: snprintf kept outSize - 1 bytes of it, and the message
    // is left out.
    if (n >= outSize) return outSize - 1;
    // The message bytes fill the rest of the buffer and are not NUL-terminated. With outSize 8192,
    // prefix "< sent " (7 bytes) and len 9000, 8185 bytes are copied and 8192 is returned.
    int copy = std::min(std::max(len, 0), outSize - n);
    if (copy > 0 && msg) std::memcpy(out + n, msg, static_cast<std::size_t>(copy));
    // The mask rewrites only the copy in the line, never the caller's message, and never the
    // prefix.
    if (fs->trafficMask && copy > 0) fs->trafficMask(fs, out + n, copy, fs->trafficMaskCtx);
    return n + copy;
}

void writeTraffic(fixs_t *fs, const char *line, int len) {
    if (len <= 0) return;
    logWriteRaw(&fs->engineLog, LOG_MSG, line, static_cast<std::size_t>(len));
    if (fs->echoTraffic) {
        std::fwrite(line, 1, static_cast<std::size_t>(len), stdout);
        std::fputc('\n', stdout);
    }
}

constexpr int kTrafficLineMax = 8192;

} // namespace

// The marker is cleared first and set again only to let the base-path option run; if that fails,
// the context is left unmarked. The engine log and the session pointer are not touched.
int fixInit(fixs_t *fs, const char *basePath) {
    if (!fs) return -1;
    fs->marker = 0;
    fs->version = 43;
    fs->sessName[0] = fs->senderCompId[0] = fs->targetCompId[0] = fs->basePath[0] = '\0';
    fs->outSeqNum = 0;
    fs->encryptMethod = '0';
    fs->hasDesKey = false;
    std::memset(fs->desKey, 0, sizeof fs->desKey);
    fs->logonWaitSec = kFixLogonWaitDefault;
    fs->logLevel = 0;
    fs->apSndBufSize = 0;
    fs->logHbt = FIX_LOG_SHORT_HBT;
    fs->resend = fs->logBody = fs->logSendApMsg = 'Y';
    fs->sessLogoutTimeout = fs->apLogoutTimeout = kFixLogoutTimeoutDefault;
    fs->connTimeout = kFixConnTimeoutDefault;
    fs->apQueueSize = kFixApQueueDefault;
    fs->echoTraffic = false;
    fs->trafficMask = nullptr;
    fs->trafficMaskCtx = nullptr;

    fs->marker = kFixsMarker;
    // size is ignored for the text option.
    int rc = fixSetOption(fs, FIX_OPT_BASE_PATH, basePath, 0);
    if (rc != 0) fs->marker = 0;
    return rc;
}

int fixSetOption(fixs_t *fs, int option, const void *value, int size) {
    if (!fs) return kFixErrBadOption;
    int num = 0;
    switch (option) {
    case FIX_OPT_LOG_FILE: {
        const char *path = static_cast<const char *>(value);
        if (!path || !*path) {
            libLog(LOG_ERR, "fixSetOption(%d), log file name must be specified.", option);
            return kFixErrBadOption;
        }
        // Split at the last '/': "/a/plog/x.log" gives dir "/a/plog" and name "x.log". A name with
        // no slash gets an empty dir.
        std::string dir, name = path;
        std::size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) {
            dir = name.substr(0, slash);
            name = name.substr(slash + 1);
        }
        // A log that cannot be created only silences the log; it never fails the call.
        logOpen(&fs->engineLog, dir.c_str(), name.c_str(), true);
        return 0;
    }
    case FIX_OPT_LOG_HBT:
        // A refused value breaks out of the switch to the shared "invalid option value" line
        // below.
        if (intValue(value, size, &num) != 0 || num < FIX_LOG_FULL_HBT || num > FIX_LOG_NONE_HBT)
            break;
        fs->logHbt = num;
        return 0;
    case FIX_OPT_LOG_ROTATE:
        // The library log rotates by itself; a hook is accepted for compatibility only.
        return 0;
    case FIX_OPT_BASE_PATH: {
        const char *path = static_cast<const char *>(value);
        if (!path || !*path) {
            libLog(LOG_ERR, "when calling fixInit, profile path must be specified.");
            return kFixErrBadOption;
        }
        // 64 characters still fit: basePath holds 64 plus the terminator.
        if (std::strlen(path) > static_cast<std::size_t>(kFixBasePathMax)) {
            libLog(LOG_ERR, "Profile path too long.");
            return kFixErrBadOption;
        }
        uStrlcpy(fs->basePath, path, sizeof fs->basePath);
        return 0;
    }
    case FIX_OPT_LOG_LEVEL:
        if (intValue(value, size, &num) != 0 || num < 0) break;
        fs->logLevel = num;
        return 0;
    case FIX_OPT_AP_SNDBUF:
        if (intValue(value, size, &num) != 0 || num < kFixApSndBufMin || num > kFixApSndBufMax)
            break;
        fs->apSndBufSize = num;
        return 0;
    case FIX_OPT_DES_KEY:
        // The key must be exactly kFixDesKeyLen bytes; any other size is refused without logging
        // the bytes.
        if (!value || size != kFixDesKeyLen) break;
        std::memcpy(fs->desKey, value, kFixDesKeyLen);
        fs->hasDesKey = true;
        fs->encryptMethod = '2';
        return 0;
    case FIX_OPT_ENCRYPT_OFF:
        // The key bytes are wiped, not just flagged off.
        std::memset(fs->desKey, 0, sizeof fs->desKey);
        fs->hasDesKey = false;
        fs->encryptMethod = '0';
        return 0;
    case FIX_OPT_LOGON_WAIT:
        if (intValue(value, size, &num) != 0 || num < kFixLogonWaitMin) break;
        fs->logonWaitSec = num;
        return 0;
    default:
        libLog(LOG_ERR, "fixSetOption, invalid option(%d), rc(%d)", option, kFixErrBadOption);
        return kFixErrBadOption;
    }
    // The value itself is not logged: option 7 carries the key.
    libLog(LOG_ERR, "fixSetOption(%d), invalid option value, rc(%d)", option, kFixErrBadOption);
    return kFixErrBadOption;
}

// The marker is cleared last; an unmarked context is refused by FixConnect and FixSend.
void fixRelease(fixs_t *fs) {
    if (!fs) return;
    logClose(&fs->engineLog);
    std::memset(fs->desKey, 0, sizeof fs->desKey);
    fs->hasDesKey = false;
    fs->marker = 0;
}

int FixInitClient(const char *senderCompId, const char *targetCompId, const char *basePath,
                  int version, const unsigned char *desKey, fixs_t *fs) {
    if (!senderCompId || !targetCompId || !basePath || !fs) {
        libLog(LOG_ERR, "In FixInitClient, invalid arguments: some argument is NULL");
        return -1;
    }
    // Releasing first lets a used context be prepared again without keeping its old log open.
    fixRelease(fs);

    int rc = fixInit(fs, basePath);
    if (rc != 0) {
        libLog(LOG_ERR, "In FixInitClient, fixInit failure. iniPath[%s]", basePath);
        return rc;
    }

    // "<base>/plog/<TargetCompID>.log"; FIX_OPT_LOG_FILE splits it into the directory
    // "<base>/plog" and the file name.
    std::string logName = std::string(fs->basePath) + "/plog/" + targetCompId + ".log";
    rc = fixSetOption(fs, FIX_OPT_LOG_FILE, logName.c_str(), 0);
    int num = kFixApSndBufDefault;
    // Each option is set only while all earlier steps succeeded, and the first failure releases
    // the context.
    if (rc == 0) rc = fixSetOption(fs, FIX_OPT_AP_SNDBUF, &num, sizeof num);
    num = kFixLogLevelDefault;
    if (rc == 0) rc = fixSetOption(fs, FIX_OPT_LOG_LEVEL, &num, sizeof num);
    if (rc == 0 && desKey) rc = fixSetOption(fs, FIX_OPT_DES_KEY, desKey, kFixDesKeyLen);
    if (rc != 0) {
        libLog(LOG_ERR, "In FixInitClient, fixSetOption failure, rc(%d)", rc);
        fixRelease(fs);
        return rc;
    }

    // Traffic lines of a busy session gather and go out together.
    logSetBuffered(&fs->engineLog, kLogFlushMs);

    uStrlcpy(fs->sessName, targetCompId, sizeof fs->sessName);
    uStrlcpy(fs->senderCompId, senderCompId, sizeof fs->senderCompId);
    uStrlcpy(fs->targetCompId, targetCompId, sizeof fs->targetCompId);
    fs->version = version;
    // Reset before the ini is read, so a value left by an earlier use of the context never stands
    // in for a missing key.
    fs->resend = 'Y';
    fs->logBody = 'Y';

    fixLog(fs, LOG_MSG, "========== initiate FIX for connecting to %s ==========", targetCompId);
    std::string iniPath = std::string(fs->basePath) + "/" + targetCompId + ".ini";
    // The ini is read last so that its "key = value" lines land in the engine log just opened.
    readEngineIni(fs, iniPath.c_str());
    return 0;
}

void fixLog(fixs_t *fs, int level, const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    // A null context passes a null log, which the header describes as standard output.
    logWriteV(fs ? &fs->engineLog : nullptr, level, fmt, ap);
    va_end(ap);
}

int fixFormatTraffic(const fixs_t *fs, const char *mark, const char *verb, const char *msg, int len,
                     char *out, int outSize) {
    // 0 means "no line" to every caller, so bad arguments simply produce nothing.
    if (!fs || !msg || len <= 0 || !out || outSize < 1) return 0;
    trafficView v = viewOf(msg, len);
    bool session = fixIsSessionMsgType(v.msgType, static_cast<std::size_t>(v.msgTypeLen));
    if (!session && fs->logSendApMsg == 'N') return 0;
    // Only a heartbeat without TestReqID(112) can be shortened or hidden; one that answers a
    // TestRequest is always shown whole.
    if (session && v.msgType[0] == '0' && !v.hasTestReqId) {
        if (fs->logHbt == FIX_LOG_NONE_HBT) return 0;
        if (fs->logHbt == FIX_LOG_SHORT_HBT) {
            int n =
                std::snprintf(out, static_cast<std::size_t>(outSize), "%s %s HBT(%.*s, %.*s, %.*s)",
                              mark ? mark : "", verb ? verb : "", v.senderLen, v.sender,
                              v.seqNumLen, v.seqNum, v.targetLen, v.target);
            // snprintf returns the untruncated length, so the result is clamped to what the buffer
            // holds.
            return n < 0 ? 0 : std::min(n, outSize - 1);
        }
    }
    int shown = len;
    // LogBody N cuts only application messages that have an application field; session messages
    // stay whole.
    if (!session && fs->logBody == 'N' && v.bodyCut >= 0) shown = v.bodyCut;
    return composeLine(fs, mark, verb, msg, shown, out, outSize);
}

void fixLogTraffic(fixs_t *fs, const char *mark, const char *verb, const char *msg, int len) {
    if (!fs || logSilent()) return;
    // Lines longer than the 8192-byte stack buffer are cut at that size by composeLine.
    char line[kTrafficLineMax];
    writeTraffic(fs, line, fixFormatTraffic(fs, mark, verb, msg, len, line, sizeof line));
}

// Applies none of the LogSendAPMsg, LogBody or LogHBT rules; used for the AP channel lines, whose
// callers decide themselves whether to log.
void fixLogTrafficRaw(fixs_t *fs, const char *mark, const char *verb, const char *msg, int len) {
    if (!fs || logSilent()) return;
    char line[kTrafficLineMax];
    writeTraffic(fs, line, composeLine(fs, mark, verb, msg, len, line, sizeof line));
}

} // namespace gl
