/*
 * Masks secret values and implements the exported message-channel client over the session engine.
 * secretColsLoad turns a profile's secretCols lists into FIX tag numbers and record byte spans for
 * each conversion-table row. secretColsMaskMsg masks messages as the engine's traffic mask and,
 * with secretColsMaskRecord, also masks the copies this unit logs. A handle enters a registry of
 * live addresses, guarded by g_regMu, only once connect has connected it, and every export checks
 * that registry and the handle's marker before use. msgCliSend converts a record to FIX and sends
 * it; msgCliRecv waits on the AP channel and the wake eventfd, then converts the received message
 * back.
 */
#include "msgcli.h"

#include "cobconv.h"
#include "codes.h"
#include "fixmsg.h"
#include "fixsess.h"
#include "fixsesscipher.h"
#include "log.h"
#include "prof.h"
#include "util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace gl {

// ---- secret columns ----

struct secretRow {
    // Points into the table secretColsLoad scanned; secretColsMaskRecord matches rows by this
    // address, not by name.
    const ZelConvEntry *row;
    // Only names that parse as positive integers land here, and a row is kept only when this is
    // non-empty.
    std::vector<int> tags;                  // FIX field numbers
    // Inclusive bounds, one pair for every layout column whose name equals a listed name; empty
    // when the layout could not be opened.
    std::vector<std::pair<int, int>> spans; // record offsets (first, last) of the columns
};

// Holds only rows with at least one tag; secretColsLoad never returns an object with no rows.
struct secretCols {
    std::vector<secretRow> rows;
};

namespace {

constexpr char kSoh = '\x01';

// Splits on blanks, commas, tabs, CR and LF; runs of separators yield no empty names, e.g. "554,
// 96" gives "554" and "96".
std::vector<std::string> splitNames(const char *text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Compares the length as well as the bytes, so type "D" does not match a row whose msgType is
// "DE"; the first matching row wins, nullptr when none.
const secretRow *rowOfType(const secretCols *sc, const char *type, int len) {
    for (const secretRow &r : sc->rows)
        if (static_cast<int>(std::strlen(r.row->msgType)) == len &&
            std::memcmp(r.row->msgType, type, static_cast<std::size_t>(len)) == 0)
            return &r;
    return nullptr;
}

} // namespace

// Reads the secretCols key from the section named after each table entry. For "secretCols = 554"
// the row gets tag 554 and, when its layout opens, the spans of any column named "554". Any
// exception, such as a failed allocation, yields nullptr, the same result as no secret columns.
secretCols *secretColsLoad(pfProfile *profile, bool fileTable) {
    if (!profile) return nullptr;
    try {
        auto sc = std::make_unique<secretCols>();
        int count = 0;
        // fileTable picks which conversion table is scanned; count receives its number of entries.
        const ZelConvEntry *table = fileTable ? cobFileTable(&count) : cobMsgTable(&count);
        for (int i = 0; i < count; ++i) {
            const char *v = pfGet(profile, table[i].name, kSecretColsKey);
            if (!v) continue;
            secretRow r{&table[i], {}, {}};
            auto layout = std::make_unique<cobLayout>();
            // A row whose layout cannot be opened still masks FIX fields by tag; only its record
            // spans are lost.
            bool haveLayout = openCobParser2(profile, table[i].name, layout.get()) == 0;
            for (const std::string &name : splitNames(v)) {
                int tag = 0;
                // A non-numeric or non-positive name gives no tag but may still match a layout
                // column below.
                if (uAtoi(name.c_str(), &tag) == 0 && tag > 0) r.tags.push_back(tag);
                if (!haveLayout) continue;
                for (int c = 0; c < layout->nCols; ++c)
                    if (name == layout->cols[c].name)
                        r.spans.emplace_back(layout->cols[c].first, layout->cols[c].last);
            }
            // A row whose names are all non-numeric is dropped even if they matched layout
            // columns.
            if (!r.tags.empty()) sc->rows.push_back(std::move(r));
        }
        // Returning nullptr lets callers skip installing any mask.
        if (sc->rows.empty()) return nullptr;
        return sc.release();
    } catch (...) {
        return nullptr;
    }
}

void secretColsFree(secretCols *sc) {
    delete sc;
}

// Needs at least 4 bytes, the length of the shortest MsgType field "35=X"; the session argument is
// not used.
void secretColsMaskMsg(const fixs_t *, char *msg, int len, void *ctx) {
    const auto *sc = static_cast<const secretCols *>(ctx);
    if (!sc || !msg || len < 4) return;
    // MsgType: a field "35=" at the start or after an SOH.
    const char *type = nullptr;
    int typeLen = 0;
    // Matching only at the start or after an SOH keeps a field such as "135=" from being taken for
    // MsgType; the type runs to the next SOH or the end, e.g. "35=D\x01" gives type "D" with
    // length 1.
    for (int i = 0; i + 3 <= len; ++i) {
        if ((i == 0 || msg[i - 1] == kSoh) && std::memcmp(msg + i, "35=", 3) == 0) {
            type = msg + i + 3;
            const void *e = std::memchr(type, kSoh, static_cast<std::size_t>(len - i - 3));
            typeLen = e ? static_cast<int>(static_cast<const char *>(e) - type) : len - i - 3;
            break;
        }
    }
    const secretRow *r = type ? rowOfType(sc, type, typeLen) : nullptr;
    if (!r) return;
    // Walks field by field: the digits before '=' form the tag and the value runs to the next SOH.
    // Values of listed tags are overwritten with as many asterisks, so "554=abc\x01" becomes
    // "554=***\x01" and the message length is unchanged.
    int pos = 0;
    while (pos < len) {
        long long tag = 0;
        int digits = 0;
        // At most 10 digits are read, which fits in long long; a longer run is followed by a digit
        // rather than '=', so it is not taken as a field.
        while (pos < len && msg[pos] >= '0' && msg[pos] <= '9' && digits < 10) {
            tag = tag * 10 + (msg[pos] - '0');
            ++pos;
            ++digits;
        }
        // Text without digits or without '=' is skipped to the next SOH unchanged.
        bool isField = digits > 0 && pos < len && msg[pos] == '=';
        if (isField) ++pos;
        const void *e = std::memchr(msg + pos, kSoh, static_cast<std::size_t>(len - pos));
        int end = e ? static_cast<int>(static_cast<const char *>(e) - msg) : len;
        if (isField && std::find(r->tags.begin(), r->tags.end(), tag) != r->tags.end())
            std::memset(msg + pos, '*', static_cast<std::size_t>(end - pos));
        // Steps over the SOH; after the last field end equals len and the loop stops.
        pos = end + 1;
    }
}

// Spans are inclusive and clipped to the record, e.g. span (10, 13) masks bytes 10 to 13, and with
// len 12 only bytes 10 and 11; every row with this address contributes.
void secretColsMaskRecord(const secretCols *sc, const ZelConvEntry *row, char *rec, int len) {
    if (!sc || !row || !rec) return;
    for (const secretRow &r : sc->rows) {
        if (r.row != row) continue;
        for (auto [first, last] : r.spans)
            for (int i = first; i <= last && i < len; ++i)
                if (i >= 0) rec[i] = '*';
    }
}

} // namespace gl

namespace {

using namespace gl;

// Handles issued and handles released (addresses only; released memory is never read).
std::mutex g_regMu;
// Handles issued by connect and not yet disconnected.
std::unordered_set<const msgCliHandle *> g_live;
// Lets msgCliFixDisconn tell a second call (-2) from a pointer it never issued (-3).
std::unordered_set<const msgCliHandle *> g_released;

// A new handle may get the address of a released one, so the address leaves the released set when
// it is issued again.
void registerHandle(const msgCliHandle *h) {
    std::lock_guard lock(g_regMu);
    g_released.erase(h);
    g_live.insert(h);
}

// The handle when it is one of ours and open.
msgCliHandle *openHandle(msgCliHdl h) {
    std::lock_guard lock(g_regMu);
    // Requires both registry membership and the open marker, so a handle that msgCliFixDisconn has
    // marked closed is refused.
    if (!h || !g_live.count(h) || h->marker != kMsgCliOpen) return nullptr;
    return h;
}

// Translates engine connect failures into the errNo values of the exports; any other code is
// passed through unchanged.
int mapConnectCode(int rc) {
    switch (rc) {
    case kFixErrConnect:
        return 1;
    case kFixErrLogonTarget:
        return 3;
    case kFixErrLogonHbt:
        return 6;
    case kFixErrLinkBroken:
        return 9;
    case kFixErrLogonSender:
        return 11;
    case kFixErrLogonEncrypt:
        return 12;
    default:
        return rc;
    }
}

// Tears down a handle at any stage of connect, freeing each resource only when present. The
// traffic mask is detached before its secretCols is freed, so the engine context holds no pointer
// to it while fixRelease runs.
void releaseHandle(msgCliHandle *h) {
    if (h->wakeFd >= 0) ::close(h->wakeFd);
    h->wakeFd = -1;
    if (h->profile) pfFree(h->profile);
    h->fs.trafficMask = nullptr;
    h->fs.trafficMaskCtx = nullptr;
    secretColsFree(h->secrets);
    fixRelease(&h->fs);
    delete h;
}

// Copy of a record for a log line, secret columns masked.
std::string shownRecord(const msgCliHandle *h, const ZelConvEntry *row, const char *rec, int len) {
    // A negative length gives an empty copy; without a row no span is known, so nothing is masked.
    std::string r(rec, static_cast<std::size_t>(len > 0 ? len : 0));
    if (row && !r.empty())
        secretColsMaskRecord(h->secrets, row, r.data(), static_cast<int>(r.size()));
    return r;
}

// Copy of a message for a log line, secret fields masked.
std::string shownMsg(const msgCliHandle *h, const char *msg, int len) {
    // Masks only when the handle has secret columns; the caller's buffer is never changed.
    std::string m(msg, static_cast<std::size_t>(len > 0 ? len : 0));
    if (h->secrets && !m.empty())
        secretColsMaskMsg(&h->fs, m.data(), static_cast<int>(m.size()), h->secrets);
    return m;
}

// Steps run in order, and a failure logs and releases what was built: cipher key (errNo 8),
// allocation (7), engine init (8), profile load, eventfd (8), then connect (mapped engine code).
// The handle is registered only after FixConnect succeeds, so a failed connect never enters the
// registry.
msgCliHdl connect(const char *senderCompId, const char *targetCompId, const char *basePath,
                  const char *host, int port, int heartbeat, const char *profilePath, int *errNo,
                  bool encrypted) {
    auto setErr = [&](int v) {
        if (errNo) *errNo = v;
    };
    // Opened first so that every failure below goes to the library log file rather than standard
    // output.
    libLogOpen(basePath ? basePath : "", targetCompId ? targetCompId : "");
    unsigned char key[8] = {};
    if (encrypted) {
        libLog(LOG_MSG, "encryption on ");
        if (sessCipherKey(basePath, targetCompId, key) != 0) {
            libLog(LOG_ERR, "msgCliFixConnByEnc, DesKey of the engine ini must be 8 characters");
            setErr(8);
            return nullptr;
        }
    }
    auto *h = new (std::nothrow) msgCliHandle;
    if (!h) {
        libLog(LOG_ERR, "msgCliFixConn, malloc, system memory not enough!");
        setErr(7);
        return nullptr;
    }
    int rc =
        FixInitClient(senderCompId, targetCompId, basePath, 43, encrypted ? key : nullptr, &h->fs);
    // The key is wiped as soon as the engine has taken it, whether or not init succeeded.
    std::memset(key, 0, sizeof key);
    if (rc != 0) {
        libLog(LOG_ERR, "msgCliFixConn, FixInitClient, rc(%d)", rc);
        setErr(8);
        releaseHandle(h);
        return nullptr;
    }
    if (!profilePath || pfLoad(profilePath, &h->profile) != 0) {
        libLog(LOG_ERR, "fail to open %s", profilePath ? profilePath : "");
        // Cleared so releaseHandle does not free a profile that was never loaded.
        h->profile = nullptr;
        releaseHandle(h);
        return nullptr;
    }
    uStrlcpy(h->host, host ? host : "", sizeof h->host);
    h->port = port;
    h->heartbeat = heartbeat;
    uStrlcpy(h->profilePath, profilePath, sizeof h->profilePath);
    // Only the message table is scanned here; the mask is installed only when some row has secret
    // tags.
    h->secrets = secretColsLoad(h->profile, false);
    if (h->secrets) {
        h->fs.trafficMask = secretColsMaskMsg;
        h->fs.trafficMaskCtx = h->secrets;
    }
    h->fs.echoTraffic = true;
    // Non-blocking, so a write to a full counter returns EAGAIN instead of blocking
    // msgCliRecvWake.
    h->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (h->wakeFd < 0) {
        int e = errno;
        libLog(LOG_ERR, "msgCliFixConn, eventfd, (%d) (%s)", e, uErrText(e));
        setErr(8);
        releaseHandle(h);
        return nullptr;
    }

    rc = FixConnect(&h->fs, h->host, port, heartbeat);
    if (rc != 0) {
        libLog(LOG_ERR, "msgCliFixConn, FixConnect, rc(%d)", rc);
        setErr(mapConnectCode(rc));
        releaseHandle(h);
        return nullptr;
    }
    // Set before registration so openHandle accepts the handle from the moment it is in the
    // registry.
    h->marker = kMsgCliOpen;
    registerHandle(h);
    setErr(0);
    return h;
}

} // namespace

extern "C" {

// Any exception thrown in connect is reported as errNo 7.
GATELINK_API msgCliHdl msgCliFixConn(const char *senderCompId, const char *targetCompId,
                                     const char *basePath, const char *host, int port,
                                     int heartbeat, const char *profilePath, int *errNo) {
    try {
        return connect(senderCompId, targetCompId, basePath, host, port, heartbeat, profilePath,
                       errNo, false);
    } catch (...) {
        libLog(LOG_ERR, "msgCliFixConn, malloc, system memory not enough!");
        if (errNo) *errNo = 7;
        return nullptr;
    }
}

// Same as msgCliFixConn, with the session cipher key read through sessCipherKey.
GATELINK_API msgCliHdl msgCliFixConnByEnc(const char *senderCompId, const char *targetCompId,
                                          const char *basePath, const char *host, int port,
                                          int heartbeat, const char *profilePath, int *errNo) {
    try {
        return connect(senderCompId, targetCompId, basePath, host, port, heartbeat, profilePath,
                       errNo, true);
    } catch (...) {
        libLog(LOG_ERR, "msgCliFixConn, malloc, system memory not enough!");
        if (errNo) *errNo = 7;
        return nullptr;
    }
}

// Returns -1 for null, -2 when already disconnected, -3 for an unknown or invalid handle and -4
// when the engine disconnect fails, in which case the handle has still been released.
GATELINK_API int msgCliFixDisconn(msgCliHdl h) {
    try {
        if (!h) {
            libLog(LOG_ERR, "msgCliFixDisconn, msgCliHdl is NULL.");
            return -1;
        }
        {
            std::lock_guard lock(g_regMu);
            if (!g_live.count(h)) {
                bool released = g_released.count(h) != 0;
                libLog(LOG_ERR, released ? "msgCliFixDisconn has been called more than once."
                                         : "msgCliFixDisconn, msgCliHdl is not valid.");
                return released ? -2 : -3;
            }
            if (h->marker == kMsgCliClosed) {
                libLog(LOG_ERR, "msgCliFixDisconn has been called more than once.");
                return -2;
            }
            if (h->marker != kMsgCliOpen) {
                libLog(LOG_ERR, "msgCliFixDisconn, msgCliHdl is not valid.");
                return -3;
            }
            // Marker and registry change under the lock before the eventfd is closed, so a
            // concurrent msgCliRecvWake either finishes first or finds the handle gone.
            h->marker = kMsgCliClosed;
            g_live.erase(h);
            g_released.insert(h);
        }
        int rc = FixDisconnect(&h->fs);
        // Freed whatever rc is, so the caller must not use the handle after this call.
        releaseHandle(h);
        if (rc != 0) {
            libLog(LOG_ERR, "msgCliFixDisconn, FixDisconnect, rc(%d)", rc);
            return -4;
        }
        return 0;
    } catch (...) {
        return -4;
    }
}

// Returns 0 on success, -1 for a short record, -2 for an invalid handle, -3 for an unknown
// function code, -4 for a name mismatch, -5 when conversion fails and -6 when sending fails or an
// exception is thrown.
GATELINK_API int msgCliSend(msgCliHdl hdl, const char *msgName, int recLen, const char *rec) {
    try {
        if (recLen < 6 || !rec) {
            libLog(LOG_ERR, "msgCliSend, msg too short, msgLen(%d)!!!", recLen);
            return -1;
        }
        msgCliHandle *h = openHandle(hdl);
        if (!h) {
            libLog(LOG_ERR, "msgCliSend, msgCliHdl is not valid.");
            return -2;
        }
        char funcCode[5];
        // Bytes 2 to 5 of the record are its function code, e.g. a record starting "00ABCD"
        // selects the row for "ABCD"; this is why at least 6 bytes are required.
        std::memcpy(funcCode, rec + 2, 4);
        funcCode[4] = '\0';
        const ZelConvEntry *row = getZelConvEntry(false, funcCode, nullptr);
        if (!row) {
            libLog(LOG_ERR, "msgCliSend, getZelConvEntry, msg[%.*s]", recLen, rec);
            return -3;
        }
        // The caller's name must equal the row's name; the record quoted in the log is masked by
        // that row.
        if (!msgName || std::strcmp(row->name, msgName) != 0) {
            std::string shown = shownRecord(h, row, rec, recLen);
            libLog(LOG_ERR, "msgCliSend, msgName(%s) is not the msg name of msg[%.*s]",
                   msgName ? msgName : "", recLen, shown.c_str());
            return -4;
        }
        cobChannel ch;
        ch.fileChannel = false;
        ch.profilePath = h->profilePath;
        ch.profile = h->profile;
        ch.ctx = &h->fs;
        char out[kMsgCliFixBuf];
        // cob2Fix writes at most kMsgCliFixBuf bytes and returns the message length, 0 or less on
        // failure.
        int n = cob2Fix(&ch, row, recLen, rec, sizeof out, out);
        if (n <= 0) {
            libLog(LOG_ERR, "msgCliSend, cob2Fix error. rc(%d)", n);
            return -5;
        }
        int rc = FixSend(&h->fs, n, out);
        if (rc < 0) {
            libLog(LOG_ERR, "msgCliSend, FixSend error. rc(%d)", rc);
            return -6;
        }
        return 0;
    } catch (...) {
        return -6;
    }
}

// Returns the record length, 0 when nothing arrived within 100 ms or only a wake-up came, -1 for
// invalid arguments, -2 when poll fails, -3 for unexpected channel events, -4 with no session or a
// failed read, -5 or -6 for an unknown message type, and -7 when conversion fails or an exception
// is thrown.
GATELINK_API int msgCliRecv(msgCliHdl hdl, int bufSize, char *buf) {
    try {
        msgCliHandle *h = openHandle(hdl);
        if (!h || !buf || bufSize < 1) {
            libLog(LOG_ERR, "msgCliRecv, msgCliHdl is not valid.");
            return -1;
        }
        fixSession *s = h->fs.sess;
        if (!s || s->apCallerFd < 0) return -4;
        pollfd p[2] = {{s->apCallerFd, POLLIN, 0}, {h->wakeFd, POLLIN, 0}};
        int r = 1;
        // A frame the engine already holds may leave the socket unreadable, so poll is skipped and
        // the channel is treated as ready, with r set as if poll had found it.
        if (FixRecvReady(&h->fs))
            p[0].revents = POLLIN; // a frame read earlier is waiting
        else
            do {
                r = ::poll(p, 2, 100);
            } while (r < 0 && (errno == EINTR || errno == EINPROGRESS));
        if (r < 0) {
            int err = errno;
            libLog(LOG_ERR, "msgCliRecv, Failed to recv data because (%d) (%s)", err,
                   uErrText(err));
            return -2;
        }
        if (p[1].revents & POLLIN) {
            // Woken: consume the wake-ups; a record that arrived as well is still read below.
            eventfd_t count = 0;
            eventfd_read(h->wakeFd, &count);
            // Discounts the wake-up, so r is 0 and 0 is returned when nothing else was ready.
            --r;
        }
        if (r == 0) return 0;
        // POLLHUP and POLLERR go on to FixRecv so a closed channel is reported by its negative
        // result; any other event alone gives -3.
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return -3;
        // One spare byte for the terminator, since getFixMsgTypeFromFixMsg receives no length.
        char msg[kMsgCliFixBuf + 1];
        int n = FixRecv(&h->fs, msg, kMsgCliFixBuf);
        if (n < 0) return -4;
        if (n == 0) return 0;
        msg[n] = '\0';
        char type[32];
        if (!getFixMsgTypeFromFixMsg(msg, type, sizeof type)) {
            std::string shown = shownMsg(h, msg, n);
            libLog(LOG_ERR, "msgCliRecv, getFixMsgTypeFromFixMsg, msg[%.*s]", n, shown.c_str());
            return -5;
        }
        // Looks the row up by MsgType rather than function code; fix2Cob then writes at most
        // bufSize bytes into the caller's buffer.
        const ZelConvEntry *row = getZelConvEntry(false, nullptr, type);
        if (!row) {
            std::string shown = shownMsg(h, msg, n);
            libLog(LOG_ERR, "msgCliRecv, getZelConvEntry, msg[%.*s]", n, shown.c_str());
            return -6;
        }
        cobChannel ch;
        ch.fileChannel = false;
        ch.profilePath = h->profilePath;
        ch.profile = h->profile;
        ch.ctx = &h->fs;
        int len = fix2Cob(&ch, row, n, msg, bufSize, buf);
        if (len <= 0) {
            libLog(LOG_ERR, "msgCliRecv, fix2Cob error. rc(%d)", len);
            return -7;
        }
        return len;
    } catch (...) {
        return -7;
    }
}

// Returns 0 when a wake-up was queued or one is already pending, -1 otherwise.
GATELINK_API int msgCliRecvWake(msgCliHdl hdl) {
    try {
        // Under the registry lock: msgCliFixDisconn takes the handle out of the registry under
        // the same lock before it closes the eventfd.
        std::lock_guard lock(g_regMu);
        if (!hdl || !g_live.count(hdl) || hdl->marker != kMsgCliOpen || hdl->wakeFd < 0) {
            libLog(LOG_ERR, "msgCliRecvWake, msgCliHdl is not valid.");
            return -1;
        }
        if (eventfd_write(hdl->wakeFd, 1) != 0 && errno != EAGAIN) {
            // EAGAIN: the counter is full, so a wake-up is pending anyway.
            int err = errno;
            libLog(LOG_ERR, "msgCliRecvWake, eventfd write (%d) (%s)", err, uErrText(err));
            return -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

} // extern "C"
