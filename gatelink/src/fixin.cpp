/*
 * Handles each message that arrives on the gateway session. incomingRequest reads one wire
 * message, deciphers it when the session has a cipher, logs the plain form and hands it to
 * fixInProcess. fixInProcess indexes the fields once into an inView, runs the header checks and,
 * while still Connected, the Logon-answer checks. It then adopts the peer's MsgSeqNum as the
 * expected inbound number and either confirms the logon or dispatches the message by state,
 * forwarding application messages. Shared state lives in fixSession atomics (state, inSeq,
 * peerInt, nextTestReq, logoutFlag, resendLow). A ResendRequest runs CLIperformResend, which
 * rebuilds stored messages with FixRepackMsg or gap-fills them.
 */
#include "fixin.h"

#include "clock.h"
#include "codes.h"
#include "fixsess.h"
#include "fixsesscipher.h"
#include "fixslide2.h"
#include "util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace gl {

namespace {

constexpr char kSoh = '\x01';
constexpr int kShowMax = 2200; // a logged message (the longest message fits)
constexpr int kTextMax = 256;  // Text(58) we send

// Non-owning view of one field value inside the received buffer: v points just past the '=' and
// len runs up to the SOH. A null v means the tag was absent. Values are not NUL-terminated, so
// every comparison goes by len.
struct fld {
    const char *v = nullptr;
    int len = 0;
    bool has() const { return v != nullptr; }
    bool is(const char *text) const {
        int n = static_cast<int>(std::strlen(text));
        return v && len == n && std::memcmp(v, text, static_cast<std::size_t>(n)) == 0;
    }
    bool startsWith(const char *text) const {
        int n = static_cast<int>(std::strlen(text));
        return v && len >= n && std::memcmp(v, text, static_cast<std::size_t>(n)) == 0;
    }
    // Only a one-byte "Y" or "y" counts; "Yes", "N" or an empty value give false.
    bool yes() const { return v && len >= 1 && (v[0] == 'Y' || v[0] == 'y') && len == 1; }
    // Decimal value; false when it is not a plain number.
    bool num(int *out) const {
        // Signs are refused ("-5", "+5" fail the digit test) and leading zeros pass ("007" gives
        // 7). Ten digits at most keeps n within long long. "2147483647" passes the loop but is
        // refused below, so S + 1 cannot overflow int.
        if (!v || len < 1 || len > 10) return false;
        long long n = 0;
        for (int i = 0; i < len; ++i) {
            if (v[i] < '0' || v[i] > '9') return false;
            n = n * 10 + (v[i] - '0');
        }
        if (n > 2147483646LL) // room for the next number
            return false;
        *out = static_cast<int>(n);
        return true;
    }
    // Copies at most max bytes (192 by default), so texts built from peer values with snprintf
    // stay well inside kTextMax. An absent field gives an empty string.
    std::string str(int max = kTextMax - 64) const {
        return v ? std::string(v, static_cast<std::size_t>(std::min(len, max))) : std::string();
    }
};

// The fields the handler looks at (first occurrence of each; CheckSum: the last one).
struct inView {
    fld f7, f8, f10, f16, f34, f35, f36, f43, f49, f52, f56, f58, f98, f108, f112, f115, f122, f123,
        f128, f141, f371;
    int csPos = -1; // offset of the CheckSum field
};

// One pass over tag=value pairs separated by SOH, filling only the slots of tags listed below; the
// buffer is never modified.
void scanFields(const char *msg, int len, inView *v) {
    int pos = 0;
    while (pos < len) {
        int start = pos;
        long long tag = 0;
        int digits = 0;
        // At most ten tag digits are read, so tag fits in long long. A longer digit run stops at
        // the tenth digit and then fails the '=' test.
        while (pos < len && msg[pos] >= '0' && msg[pos] <= '9' && digits < 10) {
            tag = tag * 10 + (msg[pos] - '0');
            ++pos;
            ++digits;
        }
        const std::size_t rest = pos < len ? static_cast<std::size_t>(len - pos) : 0;
        const char *soh = static_cast<const char *>(std::memchr(msg + pos, kSoh, rest));
        // A segment without a numeric tag directly followed by '=' is skipped to the next SOH.
        // When no SOH follows, scanning ends there.
        if (digits == 0 || pos >= len || msg[pos] != '=') {
            if (!soh) break;
            pos = static_cast<int>(soh - msg) + 1;
            continue;
        }
        const char *val = msg + pos + 1;
        // pos < len holds here, so rest is at least 1, and rest - 1 leaves out the '=' itself.
        soh = static_cast<const char *>(std::memchr(val, kSoh, rest - 1));
        // A last field with no closing SOH runs to the end of the message.
        int vlen = soh ? static_cast<int>(soh - val) : len - pos - 1;
        fld f{val, vlen};
        fld *slot = nullptr;
        switch (tag) {
        case 7:
            slot = &v->f7;
            break;
        case 8:
            slot = &v->f8;
            break;
        case 16:
            slot = &v->f16;
            break;
        case 34:
            slot = &v->f34;
            break;
        case 35:
            slot = &v->f35;
            break;
        case 36:
            slot = &v->f36;
            break;
        case 43:
            slot = &v->f43;
            break;
        case 49:
            slot = &v->f49;
            break;
        case 52:
            slot = &v->f52;
            break;
        case 56:
            slot = &v->f56;
            break;
        case 58:
            slot = &v->f58;
            break;
        case 98:
            slot = &v->f98;
            break;
        case 108:
            slot = &v->f108;
            break;
        case 112:
            slot = &v->f112;
            break;
        case 115:
            slot = &v->f115;
            break;
        case 122:
            slot = &v->f122;
            break;
        case 123:
            slot = &v->f123;
            break;
        case 128:
            slot = &v->f128;
            break;
        case 141:
            slot = &v->f141;
            break;
        case 371:
            slot = &v->f371;
            break;
        // CheckSum is overwritten by every occurrence, so the last one wins. csPos is where its
        // tag starts, which is where checksumOk stops summing.
        case 10:
            v->f10 = f;
            v->csPos = start;
            break;
        default:
            break;
        }
        // Every other tag keeps its first occurrence: with two 35= fields, the first one is used.
        if (slot && !slot->has()) *slot = f;
        if (!soh) break;
        pos = static_cast<int>(soh - msg) + 1;
    }
}

// Tags that showMsg treats as standard header when LogBody is N.
bool isHeaderTag(long long tag) {
    switch (tag) {
    case 8:
    case 9:
    case 35:
    case 49:
    case 56:
    case 115:
    case 128:
    case 34:
    case 43:
    case 97:
    case 52:
    case 57:
    case 122:
        return true;
    default:
        return false;
    }
}

// The message as check lines show it: cut after the standard header with LogBody N, secret
// values masked, NUL-terminated.
const char *showMsg(fixs_t *fs, const char *msg, int len, char *buf, int size) {
    // One byte is kept for the terminating NUL: with kShowMax 2200, at most 2199 message bytes are
    // shown.
    int shown = std::min(len, size - 1);
    // Leading fields are kept while their tags are header tags; the cut falls just before the
    // first body tag. Example: "8=…|9=…|35=D|49=…|11=X|…" is shown up to the start of "11=".
    if (fs->logBody == 'N') {
        int pos = 0;
        while (pos < shown) {
            long long tag = 0;
            int digits = 0, start = pos;
            while (pos < shown && msg[pos] >= '0' && msg[pos] <= '9' && digits < 10) {
                tag = tag * 10 + (msg[pos] - '0');
                ++pos;
                ++digits;
            }
            if (digits == 0 || !isHeaderTag(tag)) {
                shown = start;
                break;
            }
            const void *e = std::memchr(msg + pos, kSoh, static_cast<std::size_t>(shown - pos));
            // When no SOH follows within the shown span, the partial field is left as it is.
            if (!e) break;
            pos = static_cast<int>(static_cast<const char *>(e) - msg) + 1;
        }
    }
    std::memcpy(buf, msg, static_cast<std::size_t>(shown));
    // Masking is applied to the copy after the cut, so msg itself stays untouched and the callback
    // only sees the bytes that will be logged.
    if (fs->trafficMask && shown > 0) fs->trafficMask(fs, buf, shown, fs->trafficMaskCtx);
    buf[shown] = '\0';
    return buf;
}

// Accepts only a first field of exactly "8=FIX.4.2", "8=FIX.4.3" or "8=FIX.4.4" followed by SOH;
// shorter input is refused before any byte is compared.
bool validBeginString(const char *msg, int len) {
    if (len < 10 || std::memcmp(msg, "8=FIX.4.", 8) != 0 || msg[9] != kSoh) return false;
    return msg[8] == '2' || msg[8] == '3' || msg[8] == '4';
}

// The sum covers every byte before the CheckSum tag, including the SOH in front of it, modulo 256.
// Example: bytes summing to 1000 give 232, so "10=232" passes. "7" and "007" both parse to 7. A
// missing or non-numeric field fails.
bool checksumOk(const char *msg, const inView &v) {
    int want = 0;
    if (v.csPos < 0 || !v.f10.num(&want)) return false;
    unsigned sum = 0;
    for (int i = 0; i < v.csPos; ++i)
        sum += static_cast<unsigned char>(msg[i]);
    return static_cast<int>(sum % 256) == want;
}

// Texts of a gateway Reject that refuse our Logon, with the engine code of each.
struct logonRefusal {
    const char *text;
    int code;
};
// Compared by prefix against Text(58) of a Reject that arrives instead of the Logon answer; the
// first matching entry decides the returned code.
constexpr logonRefusal kLogonRefusals[] = {
    {"Invalid logon message, refTag(108)", kFixErrLogonHbt},
    {"Wrong TargetCompID(56)", kFixErrLogonTarget},
    {"Access denied: invalid SenderCompID(49)", kFixErrLogonSender},
    {"Access denied: invalid EncryptMethod(98)", kFixErrLogonEncrypt},
};

// One message being handled.
struct inCtx {
    fixs_t *fs;
    fixSession *s;
    const char *msg;
    int len;
    inView v;
    // hasS is true whenever tag 34 is present, even when unparsable; S is then 0 and the message
    // fails later at the S < 1 test.
    bool hasS = false;
    int S = 0;
    // Filled once by showMsg before any check runs, so each log line reuses it.
    char shown[kShowMax];

    // Reject; E advances when the message carried the expected number.
    int reject(int reason, const char *text, int refTag) {
        int rc = sessSendReject(fs, hasS ? S : 0, reason, text, refTag);
        // Example: with 7 expected, rejecting a message with S = 7 makes the expected number 8,
        // while a rejected S = 9 leaves it at 7.
        if (hasS && S == s->inSeq.load()) s->inSeq.store(S + 1);
        return rc;
    }
    int logout(const char *text) { return requireLogout(fs, text, false, false); }
    // Reject and Logout; 0 unless a send failed.
    int rejectLogout(int reason, const char *rejText, int refTag, const char *logoutText) {
        // The Logout is sent only after the Reject went out; a failed Reject returns its negative
        // code and no Logout is attempted.
        int rc = reject(reason, rejText, refTag);
        if (rc < 0) return rc;
        return logout(logoutText);
    }
};

// Runs the header checks in a fixed order, so the first failure decides the answer. *drop starts
// true and is cleared only when every check passes. An early return therefore tells the caller to
// discard the message, and a negative return carries a send failure.
int checkHeader(inCtx &c, bool *drop) {
    fixs_t *fs = c.fs;
    fixSession *s = c.s;
    const char *p = s->pfx;
    const inView &v = c.v;
    char text[kTextMax];
    *drop = true;
    // SenderCompID(49) is checked only while Connected, before the Logon is confirmed.
    bool connected = s->state.load() == kStConnected;

    if (!c.hasS) {
        sessLog(fs, LOG_ERR, "%sLose MsgSeqNum(34) in [%s]", p, c.shown);
        return c.rejectLogout(1, "missing MsgSeqNum(34) tag", 34, "missing MsgSeqNum(34) tag");
    }
    if (!validBeginString(c.msg, c.len)) {
        sessLog(fs, LOG_ERR, "%sincorrect BeginString(8) [%s]", p, c.shown);
        std::snprintf(text, sizeof text, "incorrect BeginString(8) [%s]", v.f8.str().c_str());
        return c.logout(text);
    }
    // A bad checksum only logs and returns 0 with *drop still set: no Reject is sent and the
    // expected inbound number does not move.
    if (!checksumOk(c.msg, v)) {
        sessLog(fs, LOG_ERR, "%sWarning: Invalid checksum [%s]", p, c.shown);
        return 0;
    }
    if (!v.f56.has()) {
        sessLog(fs, LOG_ERR, "%sLose TargetCompID(56) in [%s]", p, c.shown);
        return c.rejectLogout(1, "missing TargetCompID tag", 56, "missing TargetCompID(56) tag");
    }
    // The gateway's TargetCompID must be our own SenderCompID.
    if (!v.f56.is(fs->senderCompId)) {
        sessLog(fs, LOG_ERR, "%sInvalid TargetCompID(56) [%s]", p, c.shown);
        std::snprintf(text, sizeof text, "Wrong TargetCompID(56) [%s]", v.f56.str().c_str());
        return c.rejectLogout(9, nullptr, 56, text);
    }
    if (!connected && !v.f49.has()) {
        sessLog(fs, LOG_ERR, "%sLose SenderCompID(49) in [%s]", p, c.shown);
        return c.rejectLogout(1, nullptr, 49, "missing SenderCompID(49) tag");
    }
    // Likewise the gateway's SenderCompID must match our TargetCompID.
    if (!connected && !v.f49.is(fs->targetCompId)) {
        sessLog(fs, LOG_ERR, "%sInvalid SenderCompID(49) [%s]", p, c.shown);
        std::snprintf(text, sizeof text, "Invalid SenderCompID(49) [%s]", v.f49.str().c_str());
        return c.rejectLogout(9, nullptr, 49, text);
    }
    if (!v.f52.has()) {
        sessLog(fs, LOG_ERR, "%sLose SendingTime(52) in [%s]", p, c.shown);
        return c.rejectLogout(1, nullptr, 52, "SendingTime(52) is missing");
    }
    // avail is the byte count from the value to the end of the message, so the time check cannot
    // read past msg and can see the SOH after the 17 characters.
    if (fixValidDateTime(v.f52.v, static_cast<int>(c.msg + c.len - v.f52.v)) != 0) {
        sessLog(fs, LOG_ERR, "%sWrong SendingTime(52) [%s]", p, c.shown);
        std::snprintf(text, sizeof text, "Wrong SendingTime(52) [%s]", v.f52.str().c_str());
        return c.rejectLogout(10, nullptr, 52, text);
    }
    if (!v.f35.has()) {
        sessLog(fs, LOG_ERR, "%sLose MsgType(35) in [%s]", p, c.shown);
        return c.rejectLogout(1, nullptr, 35, "MsgType(35) is missing");
    }
    // An unknown MsgType gets a Reject only; the session stays up.
    if (!fixValidMsgType(v.f35.v, v.f35.len, fs->version)) {
        sessLog(fs, LOG_ERR, "%sWarning: Invalid MsgType(35) in [%s]", p, c.shown);
        return c.reject(11, "Invalid MsgType", 35);
    }
    // With a CompID list, each OnBehalfOfCompID(115) and DeliverToCompID(128) present on an
    // application message must be in the list, compared after truncation to kFixCompIdLen. The
    // first one not found is referenced in the Reject.
    if (s->hasCompList && !fixIsSessionMsgType(v.f35.v, static_cast<std::size_t>(v.f35.len))) {
        const fld *ids[2] = {&v.f115, &v.f128};
        const int tags[2] = {115, 128};
        for (int i = 0; i < 2; ++i) {
            if (!ids[i]->has()) continue;
            std::string id = ids[i]->str(kFixCompIdLen);
            if (std::find(s->compIds.begin(), s->compIds.end(), id) == s->compIds.end()) {
                sessLog(fs, LOG_ERR, "%sCompID problem in [%s]", p, c.shown);
                return c.reject(9, "CompID problem", tags[i]);
            }
        }
    }
    *drop = false;
    return 0;
}

// Checks of the gateway's Logon answer. 0, or the code that ends the open.
int checkLogon(inCtx &c) {
    fixs_t *fs = c.fs;
    fixSession *s = c.s;
    const inView &v = c.v;
    const char *p = s->pfx;
    sessLog(fs, LOG_MSG, "%scheck Logon", p);
    // refTag records the first failing tag; the order of the else-if chain decides which one is
    // reported.
    int refTag = 0;
    int hb = 0;
    // A missing SenderCompID falls into the refTag path (kFixErrSession), while a mismatched one
    // returns kFixErrBadSeqReset at once.
    if (!v.f49.has()) {
        refTag = 49;
    } else if (!v.f49.is(fs->targetCompId)) {
        sessLog(fs, LOG_ERR, "%sInvalid SenderCompID(49) [%s]", p, c.shown);
        return kFixErrBadSeqReset;
    } else if (!validBeginString(c.msg, c.len)) {
        refTag = 8;
    } else if (v.f98.has() && !(v.f98.len == 1 && v.f98.v[0] == fs->encryptMethod)) {
        refTag = 98;
    } else if (!v.f108.has() || !v.f108.num(&hb)) {
        refTag = 108;
    } else if (v.f141.has()) {
        if (v.f141.yes()) {
            if (!c.hasS) {
                sessLog(fs, LOG_ERR, "%sCOMacceptLogon, Missing MsgSeqNum(34) tag in [%s]", p,
                        c.shown);
                refTag = 34;
            } else if (c.S != 1) {
                sessLog(fs, LOG_ERR, "%sCOMacceptLogon, got NewSeqNo(%d) from [%s]", p, c.S,
                        c.shown);
                refTag = 34;
            }
        } else if (!(v.f141.len == 1 && (v.f141.v[0] == 'N' || v.f141.v[0] == 'n'))) {
            refTag = 141;
        }
    }
    if (refTag != 0) {
        sessLog(fs, LOG_ERR, "Invalid logon message, refTag = %d", refTag);
        return kFixErrSession;
    }
    // The peer's interval is kept; the deadline for our next TestRequest is computed from now.
    s->peerInt.store(hb);
    s->nextTestReq.store(sessPeerDeadline(clkNow().sec, hb));
    // On a reset both numbering directions restart at 1. fixInProcess then finds S = 1 as expected
    // and stores 2 as the next inbound number.
    if (v.f141.yes()) {
        sessLog(fs, LOG_MSG, "%sRequire to reset sequence number", p);
        fs->outSeqNum.store(1);
        s->inSeq.store(1);
    }
    sessLog(fs, LOG_MSG, "%sLogon checked", p);
    return 0;
}

// By the time this runs, fixInProcess has already stored S + 1 as expected. NewSeqNo must be a
// positive number not below that value, and it then replaces it. Example: 34=10, 36=15 gives an
// expected 11, which becomes 15. 36=10 is below 11, so the answer is kFixErrBadSeqReset. 36=11
// leaves it unchanged.
int processSeqReset(inCtx &c) {
    fixs_t *fs = c.fs;
    fixSession *s = c.s;
    const char *p = s->pfx;
    int e = s->inSeq.load();
    int newSeq = 0;
    int rc = 0;
    char text[kTextMax];
    if (!c.v.f36.has()) {
        sessLog(fs, LOG_ERR, "%sLose NewSeqNo(36) in SequenceReset message [%s]", p, c.shown);
        rc = kFixErrSession;
    } else if (!c.v.f36.num(&newSeq) || newSeq < 1) {
        sessLog(fs, LOG_ERR, "%sInvalid NewSeqNo(36) in SequenceReset message [%s]", p, c.shown);
        rc = kFixErrSession;
    } else if (newSeq < e) {
        sessLog(fs, LOG_ERR, "%sTry to reset seq number (%d) that is less than monitored (%d)", p,
                newSeq, e);
        rc = kFixErrBadSeqReset;
    }
    if (rc == 0) {
        s->inSeq.store(newSeq);
        return 0;
    }
    sessLog(fs, LOG_ERR, "%sFailed to reset incomming SeqNo, rc = %d", p, rc);
    if (rc == kFixErrBadSeqReset)
        std::snprintf(text, sizeof text,
                      "attempt to lower sequnce number, invalid value NewSeqNum=<%d>", newSeq);
    else
        std::snprintf(text, sizeof text, "invalid msg. may have no valid NewSeqNum(36) field.");
    // On failure a Reject with reason 5 referencing tag 36 is sent, and its result, not rc, is
    // what this returns.
    return sessSendReject(fs, c.S, 5, text, 36);
}

int processLogout(inCtx &c) {
    fixs_t *fs = c.fs;
    fixSession *s = c.s;
    const char *p = s->pfx;
    // With logoutFlag 'M' the incoming Logout is taken as the confirmation and no reply is sent.
    // Otherwise the flag becomes 'R' and a Logout is sent back. Both paths return kFixLogoutDone
    // unless the send fails.
    if (s->logoutFlag.load() == 'M') {
        sessLog(fs, LOG_MSG, "%sOpposite confirm logout", p);
        return kFixLogoutDone;
    }
    if (s->logoutFlag.load() == 'R')
        sessLog(fs, LOG_MSG, "%sReceive more than one Logout message", p);
    s->logoutFlag.store('R');
    sessLog(fs, LOG_MSG, "%sconfirm logout", p);
    int rc = sessSendLogout(fs, nullptr);
    if (rc < 0) {
        sessLog(fs, LOG_ERR, "%sFailed to confim logout, rc = %d", p, rc);
        return rc;
    }
    return kFixLogoutDone;
}

// Dispatch in state Logon or TestRequest.
int dispatch(inCtx &c) {
    fixs_t *fs = c.fs;
    fixSession *s = c.s;
    const inView &v = c.v;
    const char *p = s->pfx;
    int rc = 0;
    // Anything that is not a single session-level character, multi-character types included, is
    // forwarded as an application message.
    if (v.f35.len != 1 || !fixIsSessionMsgType(v.f35.v, 1)) {
        rc = sessForwardAp(fs, c.msg, c.len);
        if (rc < 0) {
            sessLog(fs, LOG_ERR, "%sFailed to forward AP message, rc = %d [%s]", p, rc, c.shown);
            return rc;
        }
        return 0;
    }
    switch (v.f35.v[0]) {
    // A Logon after the session is up is answered with a Reject with reason 0.
    case 'A':
        return sessSendReject(fs, c.S, 0, "Garbled Logon", 0);
    case '0':
        // A Heartbeat carrying TestReqID is taken as the answer to our TestRequest, and the state
        // goes from TestRequest back to Logon.
        if (v.f112.has()) sessMoveState(fs, kStTestRequest, kStLogon);
        return 0;
    case '1':
        if (!v.f112.has())
            return sessSendReject(fs, c.S, 1, "TestReqID is missing on TestRequest message", 112);
        // The TestReqID is echoed, cut to 255 bytes.
        rc = sessSendHeartbeat(fs, v.f112.str(kTextMax - 1).c_str());
        if (rc < 0) sessLog(fs, LOG_ERR, "%sFailed to reply Heartbeat message, rc = %d", p, rc);
        return rc;
    case '2': {
        int b = 0, e = 0;
        if (!v.f7.has()) return c.rejectLogout(1, nullptr, 7, "missing BeginSeqNo(7) tag");
        if (!v.f16.has()) return c.rejectLogout(1, nullptr, 16, "missing EndSeqNo(16) tag");
        // A value that is not a plain number leaves 0. CLIperformResend treats an EndSeqNo of 0 as
        // "up to the last sent number".
        v.f7.num(&b);
        v.f16.num(&e);
        rc = CLIperformResend(fs, b, e);
        if (rc < 0) sessLog(fs, LOG_ERR, "%sFailed to perform resend procedure, rc = %d", p, rc);
        return rc;
    }
    case '3': {
        sessLog(fs, LOG_MSG, "%sReceive a Reject message [%s]", p, c.shown);
        int ref = 0;
        // Only a Reject whose RefTagID(371) is 34 ends processing with kFixErrBadSeqReset; any
        // other Reject is just logged.
        if (v.f371.num(&ref) && ref == 34) return kFixErrBadSeqReset;
        return 0;
    }
    case '4':
        if (v.f123.yes())
            sessLog(fs, LOG_MSG, "%sReceive a SeqReset-GapFill message [eq seq]", p);
        else
            sessLog(fs, LOG_MSG, "%sReceive a SeqReset-Reset message [eq seq]", p);
        // GapFill and Reset both go through the same NewSeqNo handling.
        return processSeqReset(c);
    case '5':
        return processLogout(c);
    default:
        return 0;
    }
}

} // namespace

// Accepts exactly "YYYYMMDD-HH:MM:SS": 17 characters ended by SOH, NUL or the end of the available
// bytes. Any fraction such as ".123" makes the 18th byte fail the end test. 0 when valid, -1
// otherwise.
int fixValidDateTime(const char *v, int avail) {
    if (!v || avail < 17) {
        libLog(LOG_ERR, "fixValidDateTime, szDateTime wrong length(%d)", v ? avail : 0);
        return -1;
    }
    int len = 0;
    while (len < avail && len < 17 && v[len] != kSoh && v[len] != '\0')
        ++len;
    if (len < 17) {
        libLog(LOG_ERR, "fixValidDateTime, szDateTime wrong length(%d)", len);
        return -1;
    }
    if (avail > 17 && v[17] != kSoh && v[17] != '\0') {
        libLog(LOG_ERR, "fixValidDateTime, szDateTime end with %02X",
               static_cast<unsigned>(static_cast<unsigned char>(v[17])));
        return -1;
    }
    auto digits = [&](int from, int n) {
        for (int i = from; i < from + n; ++i)
            if (v[i] < '0' || v[i] > '9') return false;
        return true;
    };
    if (v[8] != '-' || v[11] != ':' || v[14] != ':' || !digits(0, 8) || !digits(9, 2) ||
        !digits(12, 2) || !digits(15, 2)) {
        libLog(LOG_ERR, "fixValidDateTime, szDateTime wrong format");
        return -1;
    }
    auto num = [&](int from, int n) {
        int x = 0;
        for (int i = from; i < from + n; ++i)
            x = x * 10 + (v[i] - '0');
        return x;
    };
    int y = num(0, 4), mo = num(4, 2), d = num(6, 2);
    int h = num(9, 2), mi = num(12, 2), sec = num(15, 2);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: February 29 passes only in leap years, and seconds may reach 60 for a
    // leap second.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    bool ok = y >= 1 && mo >= 1 && mo <= 12 && d >= 1 &&
              d <= kDays[mo - 1] + ((mo == 2 && leap) ? 1 : 0) && h <= 23 && mi <= 59 && sec <= 60;
    if (!ok) {
        char buf[18];
        std::memcpy(buf, v, 17);
        buf[17] = '\0';
        libLog(LOG_ERR, "fixValidDateTime, uCheckFullDateStr szMyDateTime(%s) failure", buf);
        return -1;
    }
    return 0;
}

// Any type starting with 'U' passes at any length. Single characters 0-9, A-Z and a-m pass.
// Version 43 additionally accepts n-z and two-character AA through AI.
bool fixValidMsgType(const char *t, int len, int version) {
    if (!t || len < 1) return false;
    if (t[0] == 'U') return true;
    if (len == 1) {
        char ch = t[0];
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'm'))
            return true;
        return version == 43 && ch >= 'a' && ch <= 'z';
    }
    if (len == 2 && version == 43) return t[0] == 'A' && t[1] >= 'A' && t[1] <= 'I';
    return false;
}

int fixInProcess(fixs_t *fs, const char *msg, int len) {
    fixSession *s = fs ? fs->sess : nullptr;
    if (!s || !msg || len < 1) return kFixErrInternal;
    const char *p = s->pfx;
    char st = s->state.load();
    if (st == kStUnconnected) {
        sessLog(fs, LOG_ERR, "%sINTERNAL ERROR: Receive a incoming message, but wrong state", p);
        return kFixErrInternal;
    }
    std::int64_t now = clkNow().sec;
    // While a TestRequest is outstanding, each incoming message moves its deadline 5 seconds from
    // now.
    if (st == kStTestRequest) s->testReqDeadline.store(now + 5);

    inCtx c{fs, s, msg, len, {}, false, 0, {}};
    scanFields(msg, len, &c.v);
    showMsg(fs, msg, len, c.shown, sizeof c.shown);
    if (c.v.f34.has()) {
        c.hasS = true;
        // An unparsable MsgSeqNum becomes 0, which passes the header checks and is refused at the
        // S < 1 test.
        if (!c.v.f34.num(&c.S)) c.S = 0;
    }

    bool drop = true;
    int rc = checkHeader(c, &drop);
    // A dropped message without a send failure returns 0.
    if (rc < 0 || drop) return rc < 0 ? rc : 0;

    const inView &v = c.v;
    bool isLogon = v.f35.is("A");
    // The Logon answer is checked only while Connected; a later Logon reaches dispatch, which
    // rejects it.
    if (st == kStConnected && isLogon) {
        rc = checkLogon(c);
        if (rc < 0) return rc;
    }

    // Sequence steps: postpone the TestRequest, adopt the gateway's number.
    int pi = s->peerInt.load();
    // Every accepted message postpones our next TestRequest by the peer's interval.
    if (pi > 0) s->nextTestReq.store(sessPeerDeadline(now, pi));
    int e = s->inSeq.load();
    // A gap or a duplicate does not ask for a resend: the expected number simply becomes the
    // incoming one. Example: with 5 expected and S = 8, expected becomes 8 and then 9 below.
    if (c.S != e) {
        if (c.S > e)
            sessLog(fs, LOG_MSG,
                    "%sIncoming MsgSeqNum (%d) is greater than expected (%d) [Msg Lost]", p, c.S,
                    e);
        else
            sessLog(fs, LOG_MSG, "%sIncoming SeqNum (%d) is less than expected (%d) [Msg Dup]", p,
                    c.S, e);
        sessLog(fs, LOG_MSG, "%sconfirmLogon and Reset expected seqNum as incoming", p);
        s->inSeq.store(c.S);
        sessLog(fs, LOG_MSG, "%sReset seqNum sucessed ! Incoming MsgSeqNum (%d) = expected (%d)", p,
                c.S, c.S);
    }
    if (c.S < 1) {
        sessLog(fs, LOG_ERR, "%sInvalid MsgSeqNum(34) in [%s]", p, c.shown);
        return kFixErrSession;
    }
    // A PossDup message needs a valid OrigSendingTime(122) that is not later than SendingTime(52).
    // Both were checked as fixed 17-character stamps, so comparing the bytes orders them in time.
    if (v.f43.yes()) {
        char text[kTextMax];
        if (!v.f122.has()) {
            sessLog(fs, LOG_ERR, "%sLose OrigSendingTime(122) [%s]", p, c.shown);
            return c.reject(1, "missing OrigSendingTime tag", 122);
        }
        if (fixValidDateTime(v.f122.v, static_cast<int>(msg + len - v.f122.v)) != 0) {
            sessLog(fs, LOG_ERR, "%sInvalid OrigSendingTime(122) [%s]", p, c.shown);
            std::snprintf(text, sizeof text, "Wrong OrigSendingTime(122) [%s]",
                          v.f122.str().c_str());
            return c.rejectLogout(5, nullptr, 122, text);
        }
        if (std::memcmp(v.f122.v, v.f52.v, 17) > 0) {
            sessLog(fs, LOG_ERR, "%sInaccurate SendingTime(52) [%s]", p, c.shown);
            std::snprintf(text, sizeof text, "Inaccurate SendingTime(52) [%s]",
                          v.f52.str().c_str());
            return c.rejectLogout(10, nullptr, 52, text);
        }
        // A PossDup session message other than SequenceReset is consumed here after advancing the
        // expected number, without reaching dispatch.
        bool session = fixIsSessionMsgType(v.f35.v, static_cast<std::size_t>(v.f35.len));
        if (session && !v.f35.is("4")) {
            s->inSeq.store(c.S + 1);
            return 0;
        }
    }
    s->inSeq.store(c.S + 1);

    // The state is reloaded rather than reusing the value read on entry.
    st = s->state.load();
    if (st == kStConnected) {
        if (isLogon) {
            sessLog(fs, LOG_MSG, "%sconfirmLogon", p);
            sessSetState(fs, kStLogon);
            sessLog(fs, LOG_MSG, "%sconfirmLogon OK", p);
            return 0;
        }
        sessLog(fs, LOG_ERR, "%sExpected a logon message, but [%s]", p, c.shown);
        // A non-Logon while Connected ends the open. A Reject whose Text matches a known refusal
        // maps to that refusal's code.
        if (v.f35.is("3"))
            for (const auto &r : kLogonRefusals)
                if (v.f58.startsWith(r.text)) return r.code;
        return kFixErrUnexpected;
    }
    if (st == kStLogon || st == kStTestRequest) return dispatch(c);
    if (st == kStOutgoResend) {
        sessLog(fs, LOG_ERR, "%sINTERNAL ERROR: Unexpected Outgo_Resend State [%s %d]", p,
                v.f35.str(kFixCompIdLen).c_str(), c.S);
        return kFixErrInternal;
    }
    if (st == kStUnconnected)
        sessLog(fs, LOG_ERR, "%sincomingRequest, session was closed", p);
    else
        sessLog(fs, LOG_ERR, "%sincomingRequest, Wrong state(%c)", p, st);
    return kFixErrInternal;
}

// Reads one message from the gateway socket, deciphers it if needed and processes it; returns
// fixInProcess's result or a negative error.
int incomingRequest(fixs_t *fs) {
    fixSession *s = fs->sess;
    const char *p = s->pfx;
    if (s->state.load() == kStUnconnected) {
        sessLog(fs, LOG_ERR, "%sINTERNAL ERROR: Receive a incoming message, but wrong state", p);
        return kFixErrInternal;
    }
    if (s->gwFd <= 0) {
        sessLog(fs, LOG_ERR, "%sINTERNAL ERROR: Wrong socket handle", p);
        return kFixErrInternal;
    }
    // Three times the plain limit leaves room for the enciphered form, which is longer than the
    // plain message.
    char wire[kSessMsgMax * 3];
    int n = sessReadMsg(fs, wire, sizeof wire);
    if (n < 0) {
        if (n == kFixErrMsgTooLong)
            sessLog(fs, LOG_ERR, "%sSystem limitation, buffer is not enough to receive data", p);
        else
            sessLog(fs, LOG_ERR, "%sincomingRequest, fixReadMsg error(%d)", p, n);
        return n;
    }
    // Without a cipher the plain limit applies at once; an enciphered message is measured again
    // after deciphering.
    if (n > kSessMsgMax - 1 && !s->cipher) {
        sessLog(fs, LOG_ERR,
                "%s internal error. incomingRequest, fixReadMsg return too large value(%d)", p, n);
        return kFixErrInternal;
    }
    const char *msg = wire;
    char plain[kSessMsgMax * 3];
    if (s->cipher) {
        int m = sessDecipher(s->cipher, wire, n, plain, sizeof plain);
        if (m < 0) {
            sessLog(fs, LOG_ERR, "%sFail to decrypt data, rc(%d)", p, m);
            return kFixErrInternal;
        }
        if (m > kSessMsgMax - 1) {
            sessLog(fs, LOG_ERR,
                    "%s internal error. incomingRequest, fixReadMsg return too large value(%d)", p,
                    m);
            return kFixErrInternal;
        }
        msg = plain;
        n = m;
    }
    // Logging comes after deciphering, so the traffic log shows the plain message.
    fixLogTraffic(fs, ">", "recv", msg, n);
    return fixInProcess(fs, msg, n);
}

// Answers a ResendRequest. It moves the session to OutgoResend, walks the stored-message log from
// b up to n, and resends or gap-fills each number. It then sends a closing SequenceReset and
// returns the state to Logon. 0 or a negative code.
int CLIperformResend(fixs_t *fs, int beginSeq, int endSeq) {
    fixSession *s = fs->sess;
    const char *p = s->pfx;
    // Numbers below resendLow were already covered by an earlier resend, which sets resendLow at
    // its end, so the start is raised to it.
    int b = std::max(beginSeq, s->resendLow.load());
    char before = s->state.load();
    if ((before != kStLogon && before != kStTestRequest) ||
        !sessMoveState(fs, before, kStOutgoResend))
        return kFixErrState; // the session has ended meanwhile
    // The end bound (exclusive) is EndSeqNo + 1, 0 meaning the last sent number. A request
    // beyond the last sent number is answered up to it: the gap fill and the closing Reset stop
    // at the next outgoing number, so that no request moves our numbering forward.
    int nextOut = fs->outSeqNum.load();
    // Example with 20 as the next outgoing number: a request for 7 to 0 gives n = 20, 7 to 50 also
    // gives 20, and 7 to 9 gives 10.
    long long x = endSeq == 0 ? nextOut - 1LL : endSeq;
    int n = static_cast<int>(std::min<long long>(x + 1, nextOut));

    char buf[kSessMsgMax + 1];
    // Sends a SequenceReset-GapFill carrying MsgSeqNum seq and NewSeqNo newSeq through the resend
    // path.
    auto gapFill = [&](int seq, int newSeq) {
        char body[64];
        int bl = std::snprintf(body, sizeof body, "36=%d%c123=Y%c", newSeq, kSoh, kSoh);
        int len = sessBuildMsg(fs, "4", seq, true, body, bl, buf, sizeof buf);
        return len < 0 ? len : fixResendMsg(fs, buf, len);
    };

    int rc = 0;
    bool abandoned = false;
    // The log is rewound before searching, and slRestore below runs even after a failure.
    if (s->sl && slRewind(s->sl) != 0) {
        sessLog(fs, LOG_ERR, "%sFailed to slRewind", p);
        rc = kFixErrStartup;
    }
    while (rc == 0 && b < n) {
        int m = 0;
        std::string stored;
        int found = s->sl ? slFindSeq(s->sl, b, &m, &stored) : 0;
        if (found < 0) {
            sessLog(fs, LOG_ERR, "%sFailed to slFindSeq", p);
            rc = kFixErrStartup;
            break;
        }
        // When nothing more is stored, or only numbers at or beyond n, one gap fill from b to n
        // covers the rest.
        if (found == 0 || m >= n) {
            rc = gapFill(b, n);
            break;
        }
        // The code takes m as the stored number found for b, which can be above b. Example: b = 7,
        // m = 12 gives a gap fill 7 to 12, then message 12 is resent, and b becomes 13.
        if (m > b && (rc = gapFill(b, m)) < 0) break;
        // With resend 'N', a stored message whose SendingTime sorts before this session's
        // logonTime is gap-filled instead of resent. The 17-character stamps compare as strings.
        if (fs->resend == 'N') {
            std::string needle = std::string(1, kSoh) + "52=";
            std::size_t at = stored.find(needle);
            char shown[kShowMax];
            showMsg(fs, stored.data(), static_cast<int>(stored.size()), shown, sizeof shown);
            if (at == std::string::npos) {
                sessLog(fs, LOG_ERR, "%sCLIperformResend, lack tag(52) in [%s]", p, shown);
                // A stored message without SendingTime stops the walk; no closing Reset is sent
                // and resendLow keeps its value.
                abandoned = true;
                break;
            }
            std::string sent = stored.substr(at + needle.size(), 17);
            if (sent < std::string(s->logonTime)) {
                sessLog(fs, LOG_MSG, "not resend [%s]", shown);
                if ((rc = gapFill(m, m + 1)) < 0) break;
                b = m + 1;
                continue;
            }
        }
        int len = FixRepackMsg(fs, buf, sizeof buf, true, m, stored.data(),
                               static_cast<int>(stored.size()));
        if (len < 0) {
            // A stored message that cannot be rebuilt is gap-filled so that the gateway's
            // numbers stay complete.
            sessLog(fs, LOG_ERR, "CLIperformResend, FixRepackMsg error(%d)", len);
            rc = gapFill(m, m + 1);
        } else {
            rc = fixResendMsg(fs, buf, len);
        }
        if (rc < 0) break;
        b = m + 1;
    }
    if (s->sl && slRestore(s->sl) != 0) {
        sessLog(fs, LOG_ERR, "%sFailed to slRestore", p);
        if (rc == 0) rc = kFixErrStartup;
    }
    if (rc == 0 && !abandoned) {
        // The closing Reset goes out at the number the session is at (n or, for an older
        // range, above it), NewSeqNo its own MsgSeqNum + 1.
        if (fs->version != 40) rc = sessSendSeqReset(fs, 0);
        // From here on, requests for numbers below the current outgoing one are not answered
        // again.
        s->resendLow.store(fs->outSeqNum.load());
    }
    // Every path after the move to OutgoResend returns to Logon here, including failures.
    sessMoveState(fs, kStOutgoResend, kStLogon);
    // A logout marked 'M' is carried out only after a successful resend.
    if (rc == 0 && s->logoutFlag.load() == 'M')
        rc = requireLogout(fs, "cli logout after resend", true, false);
    return rc;
}

// Rebuilds a stored message for sending. The new message has 35, 49 and 56 from the session, the
// fields between 56 and 34, and a new 34. Then come the fields between 34 and 52, 43=Y when
// resending, a fresh 52, and on resend a 122 when absent. The body follows. Anything before 56
// besides 35, and the old trailer, are dropped. The result is passed to sessWrap.
int FixRepackMsg(fixs_t *fs, char *out, int outSize, bool resend, int resendSeq, const char *in,
                 int inLen) {
    auto fail = [&](const char *text) {
        sessLog(fs, LOG_ERR, "%s", text);
        return kFixErrBadPackedMsg;
    };
    if (!in || inLen < 1 || inLen >= kSessMsgMax) return fail("FixRepackMsg, imsgLen too large");
    std::string m(in, static_cast<std::size_t>(inLen));
    auto find = [&](const char *tagEq) -> long {
        // Each tag is searched with its preceding SOH, so "34=" does not match inside "134="; the
        // first occurrence is used.
        std::size_t at = m.find(std::string(1, kSoh) + tagEq);
        return at == std::string::npos ? -1 : static_cast<long>(at);
    };
    auto endOf = [&](long at) -> long { // SOH ending the field that starts at at + 1
        std::size_t e = m.find(kSoh, static_cast<std::size_t>(at) + 1);
        return e == std::string::npos ? -1 : static_cast<long>(e);
    };
    long p34 = find("34=");
    if (p34 < 0) return fail("No MsgSeqNum(34)");
    long p52 = find("52=");
    if (p52 < 0) return fail("No SendingTime(52)");
    long p35 = find("35=");
    if (p35 < 0) return fail("lack MsgType(35)");
    long p56 = find("56=");
    if (p56 < 0) return fail("lack TargetCompID(56)");
    long e56 = endOf(p56);
    if (e56 < 0) return fail("TargetCompID(56) is not ended with <SOH>");
    long p43 = find("43=");
    // The value must be exactly one 'Y' or 'N': for "|43=Y|" the closing SOH sits 5 bytes after
    // the leading one.
    if (p43 >= 0 && !(endOf(p43) == p43 + 5 && (m[p43 + 4] == 'Y' || m[p43 + 4] == 'N')))
        return fail("invalid PossDupFlag(43) field");
    long p97 = find("97=");
    if (p97 >= 0 && !(endOf(p97) == p97 + 5 && (m[p97 + 4] == 'Y' || m[p97 + 4] == 'N')))
        return fail("invalid PossResend(97) field");
    long p122 = find("122=");
    // The 17 stamp bytes after "|122=" must lie within the message, since they are overwritten
    // below.
    if (p122 >= 0 && p122 + 5 + 17 > inLen) return fail("invalid OrigSendingTime(122) field");
    long e34 = endOf(p34);
    if (e34 < 0) return fail("MsgSeqNum(34) is not ended with <SOH>");
    long e52 = endOf(p52);
    if (e52 < 0) return fail("SendingTime(52) is not ended with <SOH>");
    // Required order: TargetCompID ends before MsgSeqNum starts, and SendingTime comes after
    // MsgSeqNum.
    if (p52 < p34) return fail("No SendingTime(52) after MsgSeqNum(34)");
    if (e56 > p34) return fail("lack MsgSeqNum(34)");
    // The message must end with SOH, "10=", three digits and SOH; that is, the last 8 bytes are
    // the whole CheckSum field.
    if (inLen < 8 || m[inLen - 8] != kSoh ||
        m.compare(static_cast<std::size_t>(inLen - 7), 3, "10=") != 0 || m[inLen - 1] != kSoh ||
        !std::isdigit(static_cast<unsigned char>(m[inLen - 4])) ||
        !std::isdigit(static_cast<unsigned char>(m[inLen - 3])) ||
        !std::isdigit(static_cast<unsigned char>(m[inLen - 2]))) {
        int tail = std::min(inLen, 8);
        sessLog(fs, LOG_ERR, "lack CheckSum(10); or, has garbage data after CheckSum(10). [%.*s]",
                tail, in + inLen - tail);
        return kFixErrBadPackedMsg;
    }

    char now[18];
    sessUtcStamp(now);
    std::string oldSent =
        m.substr(static_cast<std::size_t>(p52 + 4), static_cast<std::size_t>(e52 - p52 - 4));
    // On resend an existing PossDupFlag is set to Y in place, keeping the message length.
    if (resend && p43 >= 0) m[static_cast<std::size_t>(p43 + 4)] = 'Y';
    // An existing OrigSendingTime is overwritten with the current time.
    if (p122 >= 0) m.replace(static_cast<std::size_t>(p122 + 5), 17, now, 17);

    long e35 = endOf(p35);
    std::string type = m.substr(static_cast<std::size_t>(p35 + 4),
                                static_cast<std::size_t>((e35 < 0 ? inLen : e35) - p35 - 4));
    if (type.size() > static_cast<std::size_t>(kFixCompIdLen)) type.resize(kFixCompIdLen);

    std::string c;
    c.reserve(static_cast<std::size_t>(inLen) + 64);
    c += "35=" + type + kSoh + "49=" + fs->senderCompId + kSoh + "56=" + fs->targetCompId + kSoh;
    // p34 is the SOH before "34=", so this copies every byte after 56's SOH through that SOH.
    c.append(m, static_cast<std::size_t>(e56 + 1), static_cast<std::size_t>(p34 - e56));
    // A resend keeps the number being resent; otherwise the current outgoing number is used.
    c += "34=" + std::to_string(resend ? resendSeq : fs->outSeqNum.load()) + kSoh;
    c.append(m, static_cast<std::size_t>(e34 + 1), static_cast<std::size_t>(p52 - e34));
    if (resend && p43 < 0) c += std::string("43=Y") + kSoh;
    c += std::string("52=") + now + kSoh;
    // The added OrigSendingTime is the earlier, by string order, of the stored SendingTime and
    // now.
    if (resend && p122 < 0) c += "122=" + std::min(oldSent, std::string(now)) + kSoh;
    // inLen - 7 is the '1' of the final "10=", so the copy stops just before the old CheckSum.
    c.append(m, static_cast<std::size_t>(e52 + 1), static_cast<std::size_t>(inLen - 7 - e52 - 1));

    int len = sessWrap(fs, c.data(), static_cast<int>(c.size()), out, outSize);
    // A result filling out completely is refused, so that out[len] always has room for the NUL.
    if (len < 0 || len >= outSize) {
        sessLog(fs, LOG_ERR, "FixRepackMsg, message too long for the output (%d)", outSize);
        return kFixErrMsgTooLong;
    }
    out[len] = '\0';
    return len;
}

} // namespace gl
