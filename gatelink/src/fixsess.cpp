/*
 * Runs one FIX client session to the gateway on behalf of a context. FixConnect resets the
 * session, connects, locks and opens the session record and slide store, sends Logon, and reads
 * until the answer sets state Logon. fixThread then creates the AP channel, a local socket pair:
 * the caller writes it through FixSend and reads it through FixRecv, each message framed by a
 * 4-byte native length word. fixSessOut takes the caller's frames, sends them to the gateway in
 * batches under sendMu, and drives the timers through sessTimerStep; fixSessIn reads the gateway
 * and flushes apQueue to the caller, pausing while that queue is full. Either thread ends the
 * session through sessEndSession, which runs once; fixClose joins both threads and frees
 * everything.
 */
#include "fixsess.h"

#include "clock.h"
#include "codes.h"
#include "filecli.h"
#include "fixin.h"
#include "fixmsg.h"
#include "fixsesscipher.h"
#include "fixslide2.h"
#include "util.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gl {

namespace {

constexpr char kSoh = '\x01';
constexpr const char *kLibVersion =
    "corvane-gatelink 0.1 (ignore check_time and ignore check_seqno)";
// Bounds apWriteAll and FixRecv's wait for the rest of a frame, counted from the last progress.
constexpr int kApIoWaitMs = 10000; // longest wait for the rest of an AP frame

using steady = std::chrono::steady_clock;

// Session deadlines (heartbeat, TestRequest, logout) are all in these whole seconds.
std::int64_t nowSec() {
    return clkNow().sec;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// An event other than the requested ones, POLLHUP or POLLERR (for example POLLNVAL) is reported as
// 0, so callers treat it like a timeout. A negative result leaves errno set for the caller.
int pollOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0 && (p.revents & (events | POLLHUP | POLLERR)) == 0) return 0;
    return r;
}

} // namespace

// Where the engine's reader gets gateway bytes: waits in 100 ms steps (so the stop flag and the
// midnight rule are seen), then receives once.
class sessSource final : public fileByteSource {
  public:
    explicit sessSource(fixs_t *fs) : fs_(fs) {}
    void setDeadline(steady::time_point t) { deadline_ = t; }
    void clearDeadline() { deadline_ = {}; }

    // Each pass checks, in order: the stop flag, the midnight window, the Logon deadline, a
    // non-blocking receive, a flush of the AP queue, and a 100 ms wait. It returns the byte count
    // (> 0) or a negative code that ends the read.
    int readSome(char *buf, int size) override {
        fixSession *s = fs_->sess;
        for (;;) {
            if (s->stop.load()) return kFixErrStopped;
            // No reads happen within kMidnightNoIo seconds of local midnight, before or after it.
            if (sessMidnightDistance(nowSec()) <= kMidnightNoIo) {
                sessLog(fs_, LOG_ERR, "%sfixMustReadSome, FIX Service Stop Communication", s->pfx);
                return kFixErrMidnight;
            }
            // A default time point means no deadline; fixOpenFix sets one only while it waits for
            // the Logon answer.
            if (deadline_ != steady::time_point{} && steady::now() > deadline_) {
                sessLog(fs_, LOG_ERR, "fixOpenFix, select, timeout when waiting for Logon ACK.");
                return kFixErrStartup;
            }
            // The socket is non-blocking: receive first (the receiving thread has usually just
            // seen it readable) and wait only when nothing is there.
            if (!mustWait_) {
                ssize_t n = ::recv(s->gwFd, buf, static_cast<std::size_t>(size), MSG_DONTWAIT);
                if (n > 0) return static_cast<int>(n);
                if (n == 0) {
                    sessLog(fs_, LOG_ERR, "%sNo data received, must be the opposite link broken",
                            s->pfx);
                    return kFixErrLinkBroken;
                }
                int err = errno;
                if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
                    sessLog(fs_, LOG_ERR, "%sFailed to recv data because (%d) (%s)", s->pfx, err,
                            uErrText(err));
                    return kFixErrReadFail;
                }
                // EINTR retries the receive at once; EAGAIN falls through to the wait.
                if (err == EINTR) continue;
            }
            // The caller's messages keep flowing while the rest of this one is awaited.
            if (s->apWaitBytes > 0 && !s->apGone.load() && sessApFlush(fs_) == kFixErrApGone)
                sessApLost(fs_);
            int r = pollOne(s->gwFd, POLLIN, 100);
            if (r < 0) {
                int err = errno;
                if (err == EINTR || err == EINPROGRESS) continue;
                sessLog(fs_, LOG_ERR, "%sFailed to recv data because (%d) (%s)", s->pfx, err,
                        uErrText(err));
                return kFixErrReadFail;
            }
            // A timed-out wait skips the next receive and goes straight back to the checks and
            // another wait. A wait that reports readiness lets the next pass receive.
            mustWait_ = r == 0;
        }
    }

  private:
    fixs_t *fs_;
    steady::time_point deadline_{};
    bool mustWait_ = false; // the last wait timed out: wait again before receiving
};

struct sessReader {
    // Members are built in declaration order, so buf and src exist before scan is given them.
    explicit sessReader(fixs_t *fs) : src(fs), scan(buf, src, fs->sessName, 0) {}
    fileRecvBuf buf;
    sessSource src;
    fileScanner scan;
};

// ---- logging and state ----

void sessLog(fixs_t *fs, int level, const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    logWriteV(fs ? &fs->engineLog : nullptr, level, fmt, ap);
    va_end(ap);
}

// Moves only while the state still equals from. false means another thread changed it first, and
// that state is kept. A move to the same state succeeds without a log line.
bool sessMoveState(fixs_t *fs, char from, char to) {
    fixSession *s = fs->sess;
    char expected = from;
    if (!s->state.compare_exchange_strong(expected, to)) return false;
    if (from != to)
        sessLog(fs, LOG_MSG, "%sTRANSFER %s to %s state", s->pfx, sessStateName(from),
                sessStateName(to));
    return true;
}

const char *sessStateName(char state) {
    switch (state) {
    case kStUnconnected:
        return "Unconnected";
    case kStConnected:
        return "Connected";
    case kStLogon:
        return "Logon";
    case kStTestRequest:
        return "TestRequest";
    case kStOutgoResend:
        return "Outgo_Resend";
    default:
        return "Unknown";
    }
}

// Sets the state whatever it was, logging the change only when it differs.
void sessSetState(fixs_t *fs, char state) {
    fixSession *s = fs->sess;
    char old = s->state.exchange(state);
    if (old != state)
        sessLog(fs, LOG_MSG, "%sTRANSFER %s to %s state", s->pfx, sessStateName(old),
                sessStateName(state));
}

// Writes the 17 characters of "YYYYMMDD-HH:MM:SS". The 64-byte scratch buffer lets snprintf format
// without truncation, and only the first 17 bytes are kept.
void sessUtcStamp(char out[18]) {
    std::tm tm = clkUtc(nowSec());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(out, buf, 17);
    out[17] = '\0';
}

// Seconds to the nearest local midnight, before or after: 23:59:50 gives min(86390, 10) = 10,
// 00:00:30 gives 30, noon gives 43200.
int sessMidnightDistance(std::int64_t t) {
    std::tm tm = clkLocal(t);
    int sod = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return std::min(sod, 86400 - sod);
}

// Created on first use; the back pointer is set every time so it always names this context.
fixSession *sessOf(fixs_t *fs) {
    if (!fs->sess) fs->sess = new fixSession;
    fs->sess->fs = fs;
    return fs->sess;
}

// closing and stop are set before the joins so both thread loops end. The threads are joined
// before their sockets are closed and the reader deleted, so neither thread sees freed state.
void sessFree(fixs_t *fs) {
    fixSession *s = fs ? fs->sess : nullptr;
    if (!s) return;
    s->closing.store(true);
    s->stop.store(true);
    if (s->inThr.joinable()) s->inThr.join();
    if (s->outThr.joinable()) s->outThr.join();
    for (int *fd : {&s->gwFd, &s->apCallerFd, &s->apSessFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    slClose(s->sl);
    sessCipherFree(s->cipher);
    delete s->reader;
    sessRelease(&s->rec);
    delete s;
    fs->sess = nullptr;
}

// ---- building messages ----

int sessWrap(const fixs_t *fs, const char *content, int len, char *out, int outSize) {
    // Puts "8=FIX.x.y<SOH>9=len<SOH>" before the content and "10=nnn<SOH>" after it, with version
    // 43 giving FIX.4.3. With 60 content bytes the head "8=FIX.4.3<SOH>9=60<SOH>" is 15 bytes, so
    // total = 15 + 60 + 7 = 82.
    char head[40];
    int hl = std::snprintf(head, sizeof head, "8=FIX.%d.%d%c9=%d%c", fs->version / 10,
                           fs->version % 10, kSoh, len, kSoh);
    int total = hl + len + 7;
    if (len < 0 || total > kSessMsgMax || total > outSize) return kFixErrMsgTooLong;
    std::memcpy(out, head, static_cast<std::size_t>(hl));
    std::memcpy(out + hl, content, static_cast<std::size_t>(len));
    unsigned sum = fixCheckSum(out, hl + len);
    char tail[8];
    // The sum is printed as three digits, so the trailer is always exactly 7 bytes. The checksum
    // covers head and content.
    std::snprintf(tail, sizeof tail, "10=%03u%c", sum % 256, kSoh);
    std::memcpy(out + hl + len, tail, 7);
    // A terminator is added only when out has room past the message; the returned length never
    // counts it.
    if (total < outSize) out[total] = '\0';
    return total;
}

// Header order is 35, 49, 56, 34, then 43=Y for a possible duplicate, 52, then 122
// (OrigSendingTime, equal to SendingTime). The body follows. A body that does not fit in
// kSessMsgMax with the header gives kFixErrMsgTooLong.
int sessBuildMsg(const fixs_t *fs, const char *type, int seq, bool possDup, const char *body,
                 int bodyLen, char *out, int outSize) {
    char c[kSessMsgMax];
    char now[18];
    sessUtcStamp(now);
    int n = std::snprintf(c, sizeof c, "35=%s%c49=%s%c56=%s%c34=%d%c", type, kSoh, fs->senderCompId,
                          kSoh, fs->targetCompId, kSoh, seq, kSoh);
    if (possDup) n += std::snprintf(c + n, sizeof c - static_cast<std::size_t>(n), "43=Y%c", kSoh);
    n += std::snprintf(c + n, sizeof c - static_cast<std::size_t>(n), "52=%s%c", now, kSoh);
    if (possDup)
        n += std::snprintf(c + n, sizeof c - static_cast<std::size_t>(n), "122=%s%c", now, kSoh);
    if (bodyLen < 0 || n + bodyLen > static_cast<int>(sizeof c)) return kFixErrMsgTooLong;
    if (bodyLen > 0) std::memcpy(c + n, body, static_cast<std::size_t>(bodyLen));
    return sessWrap(fs, c, n + bodyLen, out, outSize);
}

// ---- writing to the gateway ----

namespace {

// While a write waits for the gateway to read, the session's deadlines still count: the stop
// flag, the deadline of our unanswered Logout, and a gateway that has sent nothing for as long
// as an unanswered TestRequest is allowed. The gateway sees nothing different (nothing more can
// be written), only the connection closing when it would have closed had the write gone
// through. 0, or the code that ends the session.
int stalledWriteEnds(fixs_t *fs) {
    // The silence limit is the TestRequest answer deadline in state TestRequest, and otherwise the
    // peer deadline after nextTestReq. With peerInt 30 that is nextTestReq + 33. A peer interval
    // of 0 or less never times out here.
    fixSession *s = fs->sess;
    if (s->stop.load()) return kFixErrStopped;
    std::int64_t now = nowSec();
    if (s->logoutFlag.load() == 'M' && s->logoutDeadline.load() > 0 &&
        now > s->logoutDeadline.load()) {
        sessLog(fs, LOG_ERR, "Timeout before Logout Response");
        return kFixErrStopped;
    }
    int pi = s->peerInt.load();
    if (pi <= 0) return 0;
    std::int64_t silentUntil = s->state.load() == kStTestRequest
                                   ? s->testReqDeadline.load()
                                   : sessPeerDeadline(s->nextTestReq.load(), pi);
    if (now <= silentUntil) return 0;
    sessLog(fs, LOG_ERR, "Wait for HeartBeat message reply, timeout");
    int none = 0;
    // The compare-exchange from 0 keeps a reason recorded earlier by the other thread.
    s->termRc.compare_exchange_strong(none, kFixErrHbtTimeout);
    return kFixErrHbtTimeout;
}

// Writes all bytes, retrying every 2 ms while the socket is full. 0 or a negative code (errno
// kept for the caller's line).
int fixwriten(fixs_t *fs, const char *data, int len, int *err) {
    // The midnight window is checked once, before the first byte. Each full-socket retry waits 2
    // ms, and the retry count resets whenever bytes go out, so writeRetryMax counts consecutive
    // stalls only.
    fixSession *s = fs->sess;
    *err = 0;
    if (sessMidnightDistance(nowSec()) <= kMidnightNoIo) {
        sessLog(fs, LOG_ERR, "fixwriten, FIX Service Stop Communication");
        return kFixErrMidnight;
    }
    int done = 0, retries = 0;
    while (done < len) {
        ssize_t n =
            ::send(s->gwFd, data + done, static_cast<std::size_t>(len - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            retries = 0;
            continue;
        }
        int e = errno;
        if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS || e == EINTR)) {
            if (int rc = stalledWriteEnds(fs); rc != 0) return rc;
            if (++retries > s->writeRetryMax) {
                sessLog(fs, LOG_ERR, "write data to socket over 50 times (5 sec)");
                return kFixErrWriteStalled;
            }
            sleepMs(2);
            continue;
        }
        *err = n < 0 ? e : EPIPE;
        return kFixErrReadFail;
    }
    return 0;
}

// Value of <SOH>tagEq in msg as an int; false when absent.
bool intField(const char *msg, int len, const char *tagEq, int *out) {
    // Only a field preceded and followed by SOH is found, so a field at offset 0 or a last field
    // without SOH counts as absent. "...<SOH>36=120<SOH>" with "36=" gives 120.
    std::string_view m(msg, static_cast<std::size_t>(len));
    std::string needle = std::string(1, kSoh) + tagEq;
    std::size_t at = m.find(needle);
    if (at == std::string_view::npos) return false;
    at += needle.size();
    std::size_t e = m.find(kSoh, at);
    if (e == std::string_view::npos) return false;
    return uAtoiN(msg + at, e - at, out) == 0;
}

bool isSeqReset(const char *msg, int len) {
    std::string_view m(msg, static_cast<std::size_t>(len));
    // Both SOHs are required, so a MsgType such as "4x" is not taken for a SequenceReset.
    return m.find(std::string(1, kSoh) + "35=4" + kSoh) != std::string_view::npos;
}

// The next outgoing MsgSeqNum once msg has gone out as number cur: its NewSeqNo for a
// SequenceReset, cur + 1 otherwise. Wider than int, so that a number past the limit shows.
long long seqAfter(int cur, const char *msg, int len) {
    int newSeq = 0;
    if (isSeqReset(msg, len) && intField(msg, len, "36=", &newSeq)) {
        // The field's own digits: a value past the int range must not pass as the largest int.
        std::string_view m(msg, static_cast<std::size_t>(len));
        // intField has just found this field, so the search succeeds; +4 steps over SOH and "36=".
        std::size_t at = m.find("\x01"
                                "36=") +
                         4;
        long long v = 0;
        // Accumulation stops once the value passes kSeqNumMax, so the long long never overflows
        // however many digits follow.
        for (; at < m.size() && m[at] >= '0' && m[at] <= '9' && v <= kSeqNumMax; ++at)
            v = v * 10 + (m[at] - '0');
        return v > kSeqNumMax ? v : newSeq;
    }
    return static_cast<long long>(cur) + 1;
}

// A message whose next number would pass the largest MsgSeqNum is not sent: the numbering
// never wraps. The session ends with kFixErrSeqLimit.
int seqLimitRefused(fixs_t *fs, int seq) {
    fixSession *s = fs->sess;
    sessLog(fs, LOG_ERR, "%sMsgSeqNum limit: message %d not sent, the next number would pass %d",
            s->pfx, seq, kSeqNumMax);
    int none = 0;
    s->termRc.compare_exchange_strong(none, kFixErrSeqLimit);
    return kFixErrSeqLimit;
}

// The caller holds sendMu. Steps: length check; enciphering into a buffer three times the message
// limit; for a new send only, the number check and advance; the write; then the heartbeat timer
// restart and the traffic line of the plain message. The number advances before the write is
// tried. Resends keep their numbers.
int writeLocked(fixs_t *fs, const char *msg, int len, bool resend) {
    fixSession *s = fs->sess;
    if (len < 1) {
        sessLog(fs, LOG_ERR,
                resend ? "fixResendMsg, wrong len(%d) argument"
                       : "len passed to fixSendMsg is wrong. len(%d)",
                len);
        return kFixErrStartup;
    }
    // The largest accepted length is kSessMsgMax - 1 bytes.
    if (len > kSessMsgMax - 1) {
        if (resend)
            sessLog(fs, LOG_ERR, "fixResendMsg, wrong len(%d) argument", len);
        else
            sessLog(fs, LOG_ERR, "len passed to fixSendMsg is near %d. len(%d)", kSessMsgMax, len);
        return kFixErrStartup;
    }
    const char *wire = msg;
    int wlen = len;
    char enc[kSessMsgMax * 3];
    if (s->cipher) {
        wlen = sessEncipher(s->cipher, msg, len, enc, sizeof enc);
        if (wlen < 0) {
            if (resend)
                sessLog(fs, LOG_ERR, "Fail to encrypt data, rc(%d)", wlen);
            else
                sessLog(fs, LOG_ERR, "fixSendMsg. Fail to encrypt data: [%d].", wlen);
            return kFixErrInternal;
        }
        wire = enc;
    }
    if (!resend) {
        // The next number is taken from the plain message, since a NewSeqNo cannot be read from
        // enciphered bytes.
        long long next = seqAfter(fs->outSeqNum.load(), msg, len);
        if (next > kSeqNumMax) return seqLimitRefused(fs, fs->outSeqNum.load());
        fs->outSeqNum.store(static_cast<int>(next));
    }
    int err = 0;
    std::int64_t sentAt = nowSec();
    int rc = fixwriten(fs, wire, wlen, &err);
    if (rc == kFixErrReadFail) {
        if (resend)
            sessLog(fs, LOG_ERR, "%sFailed to resend message because (%d) (%s)", s->pfx, err,
                    uErrText(err));
        else
            sessLog(fs, LOG_ERR, "%sFailed to send message, because %d %s", s->pfx, err,
                    uErrText(err));
    }
    if (rc < 0) return rc;
    // The next heartbeat counts from when the write began, so a slow write does not push it later.
    s->nextHbt.store(sessNextHeartbeat(sentAt, s->hbtInt.load()));
    if (resend)
        fixLogTraffic(fs, "<R", "resend", msg, len);
    else
        fixLogTraffic(fs, "<", "sent", msg, len);
    return 0;
}

} // namespace

// Caller holds sendMu; the message already carries outSeqNum as its MsgSeqNum.
int fixSendMsgLocked(fixs_t *fs, const char *msg, int len) {
    return writeLocked(fs, msg, len, false);
}

// Takes sendMu itself and never advances outSeqNum.
int fixResendMsg(fixs_t *fs, const char *msg, int len) {
    std::lock_guard lock(fs->sess->sendMu);
    return writeLocked(fs, msg, len, true);
}

// outSeqNum is read under sendMu, so the number stamped here is the one writeLocked advances from;
// no other message can take it between.
int sessSendAdmin(fixs_t *fs, const char *type, const char *body, int bodyLen) {
    fixSession *s = fs->sess;
    char buf[kSessMsgMax + 1];
    std::lock_guard lock(s->sendMu);
    int len = sessBuildMsg(fs, type, fs->outSeqNum.load(), false, body, bodyLen, buf, sizeof buf);
    if (len < 0) return len;
    return fixSendMsgLocked(fs, buf, len);
}

int sessSendReject(fixs_t *fs, int refSeq, int reason, const char *text, int refTag) {
    // RefSeqNum(45) always; SessionRejectReason(373), Text(58, at most 255 characters) and
    // RefTagID(371) only when given. At most about 300 bytes, well inside 512.
    char body[512];
    int n = std::snprintf(body, sizeof body, "45=%d%c", refSeq, kSoh);
    if (reason > 0)
        n += std::snprintf(body + n, sizeof body - static_cast<std::size_t>(n), "373=%d%c", reason,
                           kSoh);
    if (text)
        n += std::snprintf(body + n, sizeof body - static_cast<std::size_t>(n), "58=%.255s%c", text,
                           kSoh);
    if (refTag > 0)
        n += std::snprintf(body + n, sizeof body - static_cast<std::size_t>(n), "371=%d%c", refTag,
                           kSoh);
    return sessSendAdmin(fs, "3", body, n);
}

int sessSendLogout(fixs_t *fs, const char *text) {
    char body[320];
    // A null text sends a Logout with an empty body.
    int n = text ? std::snprintf(body, sizeof body, "58=%.255s%c", text, kSoh) : 0;
    return sessSendAdmin(fs, "5", body, n);
}

int sessSendHeartbeat(fixs_t *fs, const char *testReqId) {
    char body[320];
    // A heartbeat answering a TestRequest echoes its TestReqID; a timer heartbeat has none.
    int n = testReqId ? std::snprintf(body, sizeof body, "112=%.255s%c", testReqId, kSoh) : 0;
    return sessSendAdmin(fs, "0", body, n);
}

// The TestReqID is the request's own MsgSeqNum: sequence 42 sends "112=42".
int sessSendTestRequest(fixs_t *fs) {
    fixSession *s = fs->sess;
    char buf[kSessMsgMax + 1];
    char body[32];
    std::lock_guard lock(s->sendMu);
    int seq = fs->outSeqNum.load();
    int n = std::snprintf(body, sizeof body, "112=%d%c", seq, kSoh);
    int len = sessBuildMsg(fs, "1", seq, false, body, n, buf, sizeof buf);
    if (len < 0) return len;
    return fixSendMsgLocked(fs, buf, len);
}

// newSeq 0 or less means "the next number": with seq 10 the body is 36=11. The sum is long long so
// seq + 1 cannot overflow, and writeLocked refuses a NewSeqNo past kSeqNumMax.
int sessSendSeqReset(fixs_t *fs, int newSeq) {
    fixSession *s = fs->sess;
    char buf[kSessMsgMax + 1];
    char body[32];
    std::lock_guard lock(s->sendMu);
    int seq = fs->outSeqNum.load();
    long long to = newSeq > 0 ? newSeq : seq + 1LL;
    int n = std::snprintf(body, sizeof body, "36=%lld%c", to, kSoh);
    int len = sessBuildMsg(fs, "4", seq, false, body, n, buf, sizeof buf);
    if (len < 0) return len;
    return fixSendMsgLocked(fs, buf, len);
}

// A logoutFlag of 'M' marks a logout asked for locally. Without force, only the first caller goes
// on, and later ones return 0. The deadline is stored before anything is sent, so the timers and
// stalled writes see it even while the sends wait.
int requireLogout(fixs_t *fs, const char *text, bool force, bool testRequest) {
    fixSession *s = fs->sess;
    const char *p = s->pfx;
    if (force) {
        s->logoutFlag.store('M');
    } else {
        char expected = 0;
        if (!s->logoutFlag.compare_exchange_strong(expected, 'M')) return 0;
    }
    sessLog(fs, LOG_MSG, "%slocal site require logout", p);
    std::int64_t now = nowSec();
    int rc = 0;
    if (testRequest) {
        // The TestRequest path (asked for by the caller's side) uses ApLogoutTimeout; the other
        // path uses SessLogoutTimeout.
        s->logoutDeadline.store(now + fs->apLogoutTimeout);
        sessLog(fs, LOG_MSG, "%sBefore Logout, send TestRequest", p);
        rc = sessSendTestRequest(fs);
        if (rc < 0) {
            sessLog(fs, LOG_ERR, "%sFailed to send test request message", p);
            return rc;
        }
    } else {
        s->logoutDeadline.store(now + fs->sessLogoutTimeout);
    }
    sessLog(fs, LOG_MSG, "%ssend Logout...", p);
    rc = sessSendLogout(fs, text);
    if (rc < 0)
        sessLog(fs, LOG_ERR, "%sfail to send Logout", p);
    else
        sessLog(fs, LOG_MSG, "%s...Logout sent OK!", p);
    return rc;
}

// ---- AP channel ----

namespace {

// Writes all bytes to a blocking or non-blocking socket, waiting while it is full. Gives up
// when the session stops (stopFlag) or after kApIoWaitMs without progress.
int apWriteAll(int fd, const char *data, int len, const std::atomic<bool> *stopFlag) {
    // The wait limit counts from the last byte that went out, so a slow but moving reader never
    // trips it. Returns -1 after a partial write too.
    int done = 0;
    auto last = steady::now();
    while (done < len) {
        ssize_t n = ::send(fd, data + done, static_cast<std::size_t>(len - done),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<int>(n);
            last = steady::now();
            continue;
        }
        int e = errno;
        if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK || e == EINTR)) {
            if ((stopFlag && stopFlag->load()) ||
                steady::now() - last > std::chrono::milliseconds(kApIoWaitMs))
                return -1;
            pollOne(fd, POLLOUT, 100);
            continue;
        }
        return -1;
    }
    return 0;
}

// Reads what the socket holds into b without waiting. Bytes read (> 0), 0 when the peer has
// closed, -1 when nothing is there now, -2 on an error (errno in *err).
int apFill(int fd, apFrameBuf *b, int *err) {
    // Unread bytes move to the front first, so kSize - end is all the free space.
    if (b->pos > 0) {
        std::memmove(b->data, b->data + b->pos, static_cast<std::size_t>(b->end - b->pos));
        b->end -= b->pos;
        b->pos = 0;
    }
    *err = 0;
    for (;;) {
        ssize_t n =
            ::recv(fd, b->data + b->end, static_cast<std::size_t>(b->kSize - b->end), MSG_DONTWAIT);
        if (n > 0) {
            b->end += static_cast<int>(n);
            return static_cast<int>(n);
        }
        if (n == 0) return 0;
        int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) return -1;
        *err = e;
        return -2;
    }
}

// Length word of the next frame, or -1 when fewer than 4 bytes are buffered.
bool apHeader(const apFrameBuf *b, std::int32_t *len) {
    // The length word is in native byte order; memcpy reads it because pos may be unaligned.
    if (b->end - b->pos < 4) return false;
    std::memcpy(len, b->data + b->pos, 4);
    return true;
}

// A complete frame of an acceptable length is buffered.
bool apComplete(const apFrameBuf *b) {
    std::int32_t len = 0;
    // A negative length or one above kApFrameMax never counts as complete; callers test for that
    // case separately.
    return apHeader(b, &len) && len >= 0 && len <= kApFrameMax && b->end - b->pos >= 4 + len;
}

} // namespace

namespace {

// Frames at the front that the caller has taken leave the AP queue.
void apTrim(fixSession *s) {
    // apTaken counts frames FixRecv has taken and apPopped counts frames removed here; only the
    // first apWritten frames are in the socket. Example: apPopped 10, apTaken 13, apWritten 5 pops
    // three frames, leaving apWritten 2 and apPopped 13.
    std::uint64_t taken = s->apTaken.load();
    while (s->apWritten > 0 && s->apPopped < taken) {
        s->apQueue.pop_front();
        --s->apWritten;
        ++s->apPopped;
    }
}

// Logs every message of the AP queue as not delivered and empties it.
void apDropAll(fixs_t *fs) {
    // Written frames are already in the socket, and the caller may still take them. They are
    // counted as popped now, and apTaken catches up as FixRecv takes them.
    fixSession *s = fs->sess;
    apTrim(s);
    if (s->apQueue.empty()) return;
    sessLog(fs, LOG_ERR, "%s%zu received message(s) not delivered to the caller", s->pfx,
            s->apQueue.size());
    for (const std::string &f : s->apQueue)
        fixLogTrafficRaw(fs, "AP>", "not delivered", f.data() + 4, static_cast<int>(f.size()) - 4);
    s->apPopped += s->apWritten;
    s->apQueue.clear();
    s->apWritten = 0;
    s->apHeadOff = 0;
    s->apWaitBytes = 0;
}

} // namespace

// Writes from the first unwritten frame and resumes mid-frame at apHeadOff: a 104-byte frame of
// which 60 bytes went out finishes with the next 44. Returns 0 when all is written or the socket
// is full, and kFixErrApGone on any other error.
int sessApFlush(fixs_t *fs) {
    fixSession *s = fs->sess;
    apTrim(s);
    while (s->apWritten < s->apQueue.size()) {
        const std::string &f = s->apQueue[s->apWritten];
        ssize_t n = ::send(s->apSessFd, f.data() + s->apHeadOff, f.size() - s->apHeadOff,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            s->apHeadOff += static_cast<int>(n);
            if (static_cast<std::size_t>(s->apHeadOff) < f.size()) continue;
            s->apHeadOff = 0;
            // apWaitBytes falls only when a frame is whole in the socket, so it counts bytes still
            // held by the session.
            s->apWaitBytes -= f.size();
            ++s->apWritten;
            if (fs->logSendApMsg == 'Y')
                fixLogTrafficRaw(fs, "AP>", "sent", f.data() + 4, static_cast<int>(f.size()) - 4);
            continue;
        }
        int e = errno;
        if (n < 0 && e == EINTR) continue;
        if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK)) return 0;
        sessLog(fs, LOG_ERR, "%sFailed to write AP channel (%d) '%s'", s->pfx, e, uErrText(e));
        return kFixErrApGone;
    }
    return 0;
}

// Compares only the bytes still held in apQueue with ApQueueSize; bytes already in the socket
// buffer are not counted.
bool sessApFull(const fixs_t *fs) {
    const fixSession *s = fs->sess;
    std::size_t limit = fs->apQueueSize > 0 ? static_cast<std::size_t>(fs->apQueueSize)
                                            : static_cast<std::size_t>(kFixApQueueDefault);
    return s->apWaitBytes >= limit;
}

int sessApLost(fixs_t *fs) {
    fixSession *s = fs->sess;
    // The exchange makes this run once per session, so the caller's end is reported and acted on
    // only the first time.
    if (s->apGone.exchange(true)) return 0;
    sessLog(fs, LOG_ERR, "%sAP channel closed by the caller: the session logs out", s->pfx);
    if (s->state.load() == kStUnconnected) return 0;
    // A plain store: losing the caller's end becomes the session's end reason even if another was
    // recorded.
    s->termRc.store(kFixErrApGone);
    int rc = requireLogout(fs, "AP Channel Lost", false, false);
    if (rc < 0) sessLog(fs, LOG_ERR, "Failed to require logout rc = %d", rc);
    return rc;
}

// Queues the message as a frame (native 4-byte length and bytes) and flushes at once. Once the
// caller's end has gone, messages are logged as not delivered and 0 is returned, so the reading of
// the gateway goes on.
int sessForwardAp(fixs_t *fs, const char *msg, int len) {
    fixSession *s = fs->sess;
    if (len < 1 || len > kApFrameMax) return kFixErrApChannel;
    if (s->apGone.load()) {
        apDropAll(fs);
        fixLogTrafficRaw(fs, "AP>", "not delivered", msg, len);
        return 0;
    }
    try {
        std::string f(static_cast<std::size_t>(4 + len), '\0');
        std::int32_t l = len;
        std::memcpy(f.data(), &l, 4);
        std::memcpy(f.data() + 4, msg, static_cast<std::size_t>(len));
        s->apWaitBytes += f.size();
        s->apQueue.push_back(std::move(f));
    } catch (...) {
        sessLog(fs, LOG_ERR, "%sAP queue, memory not enough", s->pfx);
        fixLogTrafficRaw(fs, "AP>", "not delivered", msg, len);
        return kFixErrInternal;
    }
    // When the flush fails, everything queued, this message included, is logged as not delivered.
    if (sessApFlush(fs) == kFixErrApGone) {
        int rc = sessApLost(fs);
        apDropAll(fs);
        return rc;
    }
    return 0;
}

// ---- the session end ----

void sessEndSession(fixs_t *fs, int rc) {
    // The ending flag makes this run once whichever thread gets here first. An end reason recorded
    // in termRc is logged in place of rc.
    fixSession *s = fs->sess;
    if (s->ending.exchange(true)) return;
    s->stop.store(true);
    int shown = s->termRc.load() != 0 ? s->termRc.load() : rc;
    sessLog(fs, LOG_MSG, "Session thread is terminating, rc=%d", shown);
    // Unconnected first, so that no caller's message is taken once the end has begun.
    sessSetState(fs, kStUnconnected);
    // The outgoing and incoming numbers are saved so the next FixConnect resumes from them.
    if (s->filesOpen.load()) {
        s->rec.seq = fs->outSeqNum.load();
        s->rec.rseq = s->inSeq.load();
        sessCloseSess(&s->rec, 0);
    }
    sessLog(fs, LOG_MSG, "fixSess close socket from FIX Server");
    // shutdown rather than close keeps the descriptor number valid for the other thread. The
    // descriptor itself is closed later by closeResources or sessFree.
    if (s->gwFd >= 0) ::shutdown(s->gwFd, SHUT_RDWR);
    s->logoutFlag.store(0);
    s->logoutDeadline.store(0);
    sessLog(fs, LOG_MSG, "Session thread is terminated");
    logFlush(&fs->engineLog);
}

namespace {

// The receiving thread's last step: the messages read from the gateway still reach the caller
// (its FixRecv returns them before it sees the channel closed), unless its end goes or it is
// closing the session; then the session end of the AP channel closes.
void apFinish(fixs_t *fs) {
    // Until the queue is empty, the caller's end goes, or a close begins: it trims what the caller
    // took, flushes, and waits 100 ms. The wait asks for POLLOUT only while unwritten frames
    // remain; with no events it still wakes on POLLHUP or POLLERR. The session end is shut down
    // only afterwards, so FixRecv reads the last frames before seeing the channel closed.
    fixSession *s = fs->sess;
    for (;;) {
        apTrim(s);
        if (s->apQueue.empty() || s->apGone.load() || s->closing.load()) break;
        if (sessApFlush(fs) == kFixErrApGone) {
            sessApLost(fs);
            break;
        }
        bool waiting = s->apWritten < s->apQueue.size();
        pollfd p{s->apSessFd, static_cast<short>(waiting ? POLLOUT : 0), 0};
        if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLHUP | POLLERR))) {
            sessApLost(fs);
            break;
        }
    }
    apDropAll(fs);
    sessLog(fs, LOG_MSG, "fixSess close AP channel");
    if (s->apSessFd >= 0) ::shutdown(s->apSessFd, SHUT_RDWR);
    logFlush(&fs->engineLog);
}

} // namespace

// ---- timers ----

std::int64_t sessPeerDeadline(std::int64_t now, int peerInt) {
    // Allows 10% grace, at least one second: peerInt 30 gives now + 33 and peerInt 5 gives now +
    // 6. 0 or below never expires.
    if (peerInt <= 0) return kSessNever;
    return now + peerInt + std::max(1, peerInt / 10);
}

// Sends 10% early, at least one second: hbtInt 30 gives now + 27 and hbtInt 5 gives now + 4.
std::int64_t sessNextHeartbeat(std::int64_t now, int hbtInt) {
    if (hbtInt <= 0) return kSessNever;
    return now + hbtInt - std::max(1, hbtInt / 10);
}

// Pure function of one snapshot; each TA_ bit set is an action for the caller. Nothing fires while
// Unconnected. The midnight, TestRequest-timeout, sequence-limit and new-TestRequest actions wait
// while a logout is pending. Heartbeats are sent only in state Logon, even while a logout is
// pending.
unsigned sessTimerStep(const sessTimerIn &in) {
    unsigned a = 0;
    if (in.state == kStUnconnected) return 0;
    if (in.midnightDist <= kMidnightLogout && in.logoutFlag == 0) a |= TA_MIDNIGHT_LOGOUT;
    if (in.logoutFlag == 'M' && in.logoutDeadline > 0 && in.now > in.logoutDeadline)
        a |= TA_LOGOUT_TIMEOUT;
    if (in.state == kStTestRequest && in.logoutFlag == 0 && in.now > in.testReqDeadline)
        a |= TA_HBT_TIMEOUT;
    if ((in.state == kStLogon || in.state == kStTestRequest) && in.logoutFlag == 0 &&
        in.nextOut >= kSeqLogoutAt)
        a |= TA_SEQ_LIMIT;
    if (in.state == kStLogon) {
        if (in.logoutFlag == 0 && in.now >= in.nextTestReq) a |= TA_SEND_TESTREQ;
        if (in.now >= in.nextHbt) a |= TA_SEND_HEARTBEAT;
    }
    return a;
}

namespace {

// One snapshot per decision, so sessTimerStep never mixes values read at different moments.
sessTimerIn timerSnapshot(fixSession *s) {
    sessTimerIn in;
    in.now = nowSec();
    in.state = s->state.load();
    in.logoutFlag = s->logoutFlag.load();
    in.midnightDist = sessMidnightDistance(in.now);
    in.logoutDeadline = s->logoutDeadline.load();
    in.nextTestReq = s->nextTestReq.load();
    in.testReqDeadline = s->testReqDeadline.load();
    in.nextHbt = s->nextHbt.load();
    in.nextOut = s->fs->outSeqNum.load();
    return in;
}

// ---- the two session threads ----

// While the AP queue is full the gateway is not read. Bytes waiting on its socket show that it
// is not silent: the TestRequest it would otherwise be sent waits, and an answer to one already
// sent is given the time a received message gives it.
void keepPeerAliveWhileFull(fixs_t *fs) {
    // A zero-timeout poll only looks. The answer deadline is pushed to at least five seconds
    // ahead, never pulled nearer.
    fixSession *s = fs->sess;
    if (pollOne(s->gwFd, POLLIN, 0) <= 0) return;
    std::int64_t now = nowSec();
    int pi = s->peerInt.load();
    if (pi > 0) s->nextTestReq.store(sessPeerDeadline(now, pi));
    if (s->state.load() == kStTestRequest && s->testReqDeadline.load() < now + 5)
        s->testReqDeadline.store(now + 5);
}

// Each pass checks the logout deadline, flushes the AP queue, logs a change of the full state,
// waits up to 100 ms, and then reads one gateway message through incomingRequest. It leaves on the
// stop flag or a negative code, then ends the session and hands the queued messages to the caller.
void fixSessIn(fixs_t *fs) {
    fixSession *s = fs->sess;
    int rc = 0;
    bool wasFull = false;
    while (!s->stop.load()) {
        if (sessTimerStep(timerSnapshot(s)) & TA_LOGOUT_TIMEOUT) {
            sessLog(fs, LOG_ERR, "Timeout before Logout Response");
            rc = kFixErrStopped;
            break;
        }
        // Messages waiting for the caller go first; once its end has gone they are logged.
        if (s->apGone.load()) {
            apDropAll(fs);
        } else if (sessApFlush(fs) == kFixErrApGone) {
            rc = sessApLost(fs);
            apDropAll(fs);
            if (rc < 0) break;
        }
        bool full = !s->apGone.load() && sessApFull(fs);
        // Logged only when the full state changes, not on every pass.
        if (full != wasFull) {
            if (full)
                sessLog(
                    fs, LOG_ERR,
                    "%sAP queue full (%zu bytes waiting): reading from the gateway paused until "
                    "the caller takes its messages",
                    s->pfx, s->apWaitBytes);
            else
                sessLog(fs, LOG_MSG, "%sAP queue below its size again: reading from the gateway",
                        s->pfx);
            wasFull = full;
        }
        if (full) keepPeerAliveWhileFull(fs);
        // Bytes already in the reader's buffer would not wake poll, so they are read without
        // waiting, unless the queue is full.
        bool buffered = s->reader->buf.pos < s->reader->buf.end;
        if (!(buffered && !full)) {
            bool waiting = !s->apGone.load() && s->apWritten < s->apQueue.size();
            // A negative descriptor makes poll skip the entry. The AP entry with no events still
            // reports POLLHUP and POLLERR, so a closed caller end is seen.
            pollfd p[2] = {{full ? -1 : s->gwFd, POLLIN, 0},
                           {s->apGone.load() ? -1 : s->apSessFd,
                            static_cast<short>(waiting ? POLLOUT : 0), 0}};
            int r = ::poll(p, 2, 100);
            if (r < 0) {
                int err = errno;
                if (err == EINTR || err == EINPROGRESS) continue;
                sessLog(fs, LOG_ERR, "Failed to select message %d %s", err, uErrText(err));
                rc = kFixErrStartup;
                break;
            }
            if (r == 0) continue;
            if (p[1].revents & (POLLHUP | POLLERR)) {
                rc = sessApLost(fs);
                apDropAll(fs);
                if (rc < 0) break;
            }
            // While full, only the AP side is served; the gateway socket is left unread.
            if (full || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        }
        rc = incomingRequest(fs);
        if (rc < 0) break;
    }
    // A loop ended by the stop flag reports kFixErrStopped.
    if (rc == 0) rc = kFixErrStopped;
    sessEndSession(fs, rc);
    apFinish(fs);
}

// The caller's messages of one pass of the sending thread, stamped and waiting to go to the
// gateway in one write. sendMu is held from the first stamp to the write, so that no other
// message can take a number in between or overtake them on the wire.
struct outBatch {
    // start holds each message's offset in s->outBatch, so the traffic lines can be split after
    // the write.
    std::unique_lock<std::mutex> lock;
    int len = 0;
    int count = 0;
    int start[kOutBatchMsgs];
};

// Writes the batch (if any) and logs its traffic lines. 0 or the write's negative code.
int batchFlush(fixs_t *fs, outBatch *bt) {
    // Writes every stamped message with one fixwriten call and logs one traffic line per message,
    // but only after success. The batch is always reset and sendMu released, even after a failed
    // write.
    fixSession *s = fs->sess;
    int rc = 0;
    if (bt->count > 0) {
        int err = 0;
        std::int64_t sentAt = nowSec();
        rc = fixwriten(fs, s->outBatch, bt->len, &err);
        if (rc == kFixErrReadFail)
            sessLog(fs, LOG_ERR, "%sFailed to send message, because %d %s", s->pfx, err,
                    uErrText(err));
        if (rc == 0) {
            s->nextHbt.store(sessNextHeartbeat(sentAt, s->hbtInt.load()));
            for (int i = 0; i < bt->count; ++i) {
                int end = i + 1 < bt->count ? bt->start[i + 1] : bt->len;
                fixLogTraffic(fs, "<", "sent", s->outBatch + bt->start[i], end - bt->start[i]);
            }
        }
    }
    bt->len = bt->count = 0;
    if (bt->lock.owns_lock()) bt->lock.unlock();
    return rc;
}

// Stamps a caller's message and adds it to the batch; messages the batch cannot take (an
// enciphered session, a full batch) are flushed and sent on their own. 0 or a negative code.
int batchAdd(fixs_t *fs, outBatch *bt, const char *msg, int len) {
    fixSession *s = fs->sess;
    if (s->cipher) {
        // Each enciphered message goes out on its own.
        if (int rc = batchFlush(fs, bt); rc < 0) return rc;
        char one[kSessMsgMax + 1];
        std::lock_guard lock(s->sendMu);
        int n = FixRepackMsg(fs, one, sizeof one, false, 0, msg, len);
        if (n < 0) return 0; // dropped (logged)
        return fixSendMsgLocked(fs, one, n);
    }
    // Room is checked for the worst case (kSessMsgMax + 1 bytes) before repacking, because the
    // repacked length is only known afterwards.
    if (bt->count == kOutBatchMsgs ||
        bt->len + kSessMsgMax + 1 > static_cast<int>(sizeof s->outBatch)) {
        if (int rc = batchFlush(fs, bt); rc < 0) return rc;
    }
    // sendMu is taken once for the whole batch and held until batchFlush.
    if (!bt->lock.owns_lock()) bt->lock = std::unique_lock(s->sendMu);
    char *out = s->outBatch + bt->len;
    int n = FixRepackMsg(fs, out, kSessMsgMax + 1, false, 0, msg, len);
    if (n < 0) return 0; // dropped (logged)
    if (n > kSessMsgMax - 1) {
        // Too long to send: refused (and logged) by the single-message path.
        char one[kSessMsgMax + 1];
        // The bytes are copied out because batchFlush gives up the batch area and sendMu before
        // the message is refused.
        std::memcpy(one, out, static_cast<std::size_t>(n));
        if (int rc = batchFlush(fs, bt); rc < 0) return rc;
        std::lock_guard lock(s->sendMu);
        return fixSendMsgLocked(fs, one, n);
    }
    // Same limit as writeLocked: a message whose next number would pass kSeqNumMax is refused
    // after the batch so far goes out.
    long long next = seqAfter(fs->outSeqNum.load(), out, n);
    if (next > kSeqNumMax) {
        int seq = fs->outSeqNum.load();
        if (int rc = batchFlush(fs, bt); rc < 0) return rc;
        return seqLimitRefused(fs, seq);
    }
    fs->outSeqNum.store(static_cast<int>(next));
    // The number is taken now, before the write; the batch only records where the message starts.
    bt->start[bt->count++] = bt->len;
    bt->len += n;
    return 0;
}

// Logs each of the caller's messages that was held back and never sent (once the numbers ran
// out): those already read and those still waiting in the channel, up to a bound, so that none
// ends with the session without a trace.
void apLogUnsent(fixs_t *fs, int fd) {
    // Reads at most 65 fills. It stops at a bad length word or when the socket has nothing more
    // (closed, empty or failing). Zero-length frames are stepped over without a line.
    fixSession *s = fs->sess;
    apFrameBuf *b = &s->apOut;
    int count = 0;
    for (int fills = 0; fills <= 64; ++fills) {
        std::int32_t len = 0;
        while (apComplete(b)) {
            apHeader(b, &len);
            if (len > 0) {
                fixLogTrafficRaw(fs, "AP<", "not sent", b->data + b->pos + 4, len);
                ++count;
            }
            b->pos += 4 + len;
        }
        if (apHeader(b, &len) && (len < 0 || len > kApFrameMax)) break;
        int err = 0;
        if (fd < 0 || apFill(fd, b, &err) <= 0) break;
    }
    if (count > 0) sessLog(fs, LOG_ERR, "%s%d message(s) of the caller not sent", s->pfx, count);
}

// One frame from the caller's end. 0 to go on (the frame was sent, queued in bt or dropped), or
// a negative code that ends the session. Frames that make the session send messages of its own
// first write what bt holds.
int apFrame(fixs_t *fs, outBatch *bt) {
    // Called only when b holds a complete frame or a bad length word. A zero-length frame is the
    // caller's logout request, and fixStopThread writes one too.
    fixSession *s = fs->sess;
    apFrameBuf *b = &s->apOut;
    std::int32_t apLen = 0;
    apHeader(b, &apLen);
    if (apLen < 0 || apLen > kApFrameMax) {
        sessLog(fs, LOG_ERR, "aplen(%d) > %d", apLen, kApFrameMax - 1);
        return kFixErrMsgTooLong;
    }
    if (apLen == 0) {
        b->pos += 4;
        if (int rc = batchFlush(fs, bt); rc < 0) return rc;
        sessLog(fs, LOG_MSG, "AP require logout");
        int rc = requireLogout(fs, "AP Channel Closed", false, true);
        if (rc < 0) sessLog(fs, LOG_ERR, "Failed to require logout rc = %d", rc);
        return rc;
    }
    char msg[kApFrameMax + 1];
    std::memcpy(msg, b->data + b->pos + 4, static_cast<std::size_t>(apLen));
    b->pos += 4 + apLen;
    int len = apLen;
    // One trailing NUL counted in the frame is dropped: a 50-byte frame ending in NUL gives a
    // 49-byte message.
    if (msg[len - 1] == '\0') --len;
    msg[len] = '\0';
    std::string_view m(msg, static_cast<std::size_t>(len));
    std::size_t at = m.find(std::string(1, kSoh) + "35=");
    if (at == std::string_view::npos) {
        sessLog(fs, LOG_ERR, "lack MsgType(35)");
        return 0;
    }
    // at points to the SOH, so at + 4 is the first byte of the MsgType value; "!" marks a message
    // for the engine itself.
    if (msg[at + 4] == '!') {
        int reason = 0;
        if (!intField(msg, len, "10009=", &reason)) {
            sessLog(fs, LOG_ERR, "lack InfoReason(10009)");
            return 0;
        }
        sessLog(fs, LOG_MSG, "Received an internal message with reason %d from AP-level", reason);
        // Only reason 11 (a Reject carrying the caller's Text) is handled here; any other reason
        // goes on to batchAdd like an ordinary message.
        if (reason == 11) {
            std::string needle = std::string(1, kSoh) + "58=";
            std::size_t t = m.find(needle);
            std::size_t te = t == std::string_view::npos ? t : m.find(kSoh, t + needle.size());
            if (te == std::string_view::npos) {
                sessLog(fs, LOG_ERR, "lack Text(58)");
                return 0;
            }
            // At most 255 bytes, matching the %.255s of sessSendReject.
            std::string text(
                m.substr(t + needle.size(), std::min<std::size_t>(te - t - needle.size(), 255)));
            int ref = 0;
            // Without MsgSeqNum(34) in the frame, the last incoming number is referred to.
            if (!intField(msg, len, "34=", &ref)) ref = s->inSeq.load();
            if (int rc = batchFlush(fs, bt); rc < 0) return rc;
            return sessSendReject(fs, ref, 0, text.c_str(), 0);
        }
    }
    return batchAdd(fs, bt, msg, len);
}

// Each pass runs the logout-side timers, reads caller frames when none is ready, sends every
// complete frame in one batch, then runs the TestRequest and heartbeat timers on a fresh snapshot.
// fd is kept at start because the pass goes on using it after the channel is marked gone.
void fixSessOut(fixs_t *fs) {
    fixSession *s = fs->sess;
    const int fd = s->apSessFd;
    bool streaming = false; // the last read found frames
    int rc = 0;
    while (!s->stop.load() && rc >= 0) {
        sessTimerIn tin = timerSnapshot(s);
        unsigned act = sessTimerStep(tin);
        if (act & TA_MIDNIGHT_LOGOUT) {
            sessLog(fs, LOG_MSG, "fixSess require Logout because FIX Service stop");
            rc = requireLogout(fs, "FIX Service Stop", false, true);
            if (rc < 0) {
                sessLog(fs, LOG_ERR, "fixSess, Failed to require logout rc = %d", rc);
                break;
            }
        }
        if (act & TA_LOGOUT_TIMEOUT) {
            sessLog(fs, LOG_ERR, "Timeout before Logout Response");
            rc = kFixErrStopped;
            break;
        }
        if (act & TA_SEQ_LIMIT) {
            sessLog(fs, LOG_ERR, "%sOutgoing MsgSeqNum (%d) has reached %d: the session logs out",
                    s->pfx, tin.nextOut, kSeqLogoutAt);
            s->termRc.store(kFixErrSeqLimit);
            rc = requireLogout(fs, "MsgSeqNum limit reached", false, false);
            if (rc < 0) break;
        }
        // During an outgoing resend, only the checks above run; no frame is read or sent, and no
        // heartbeat goes out from here.
        if (tin.state == kStOutgoResend) {
            // The caller's messages wait until the resend has ended.
            sleepMs(10);
            continue;
        }
        // No more of the caller's messages once the numbers run short or its end has gone.
        bool hold = s->apGone.load() || fs->outSeqNum.load() >= kSeqLogoutAt;
        apFrameBuf *b = &s->apOut;
        std::int32_t apLen = 0;
        // A bad length word is never read past. The batch loop passes it to apFrame, which ends
        // the session with kFixErrMsgTooLong.
        bool bad = apHeader(b, &apLen) && (apLen < 0 || apLen > kApFrameMax);
        if (hold) {
            sleepMs(100);
        } else if (!bad && !apComplete(b) && (streaming || pollOne(fd, POLLIN, 100) > 0)) {
            // While frames keep coming, read before waiting: the next ones are usually there.
            int err = 0;
            int n = apFill(fd, b, &err);
            if (n == 0 || n == -2) {
                // The caller's end has closed (or failed): log out, nothing more to read.
                sessLog(fs, LOG_ERR, "Failed to read data from apin %d", err);
                rc = sessApLost(fs);
                if (rc < 0) break;
                continue;
            }
            streaming = n > 0;
        }
        // Every frame already read goes out, in one write, before the timers are looked at again.
        {
            // A fresh batch each pass, so its lock never outlives the pass.
            outBatch bt;
            while (!hold && rc >= 0 && !s->stop.load() && s->state.load() != kStOutgoResend &&
                   fs->outSeqNum.load() < kSeqLogoutAt &&
                   (apComplete(b) || (apHeader(b, &apLen) && (apLen < 0 || apLen > kApFrameMax))))
                rc = apFrame(fs, &bt);
            int wrc = batchFlush(fs, &bt);
            // A frame's error is kept over the write's code.
            if (rc >= 0) rc = wrc;
        }
        if (rc < 0) break;
        tin = timerSnapshot(s);
        act = sessTimerStep(tin);
        if (act & TA_HBT_TIMEOUT) {
            sessLog(fs, LOG_ERR, "Wait for HeartBeat message reply, timeout");
            s->termRc.store(kFixErrHbtTimeout);
            // The Reject with Text "TIMEOUT" refers to the last incoming number, and the Logout
            // follows only if the Reject went out.
            rc = sessSendReject(fs, s->inSeq.load(), 0, "TIMEOUT", 0);
            if (rc >= 0) rc = requireLogout(fs, "HeartBeat Timeout", false, false);
            continue;
        }
        if (act & TA_SEND_TESTREQ) {
            sessLog(fs, LOG_MSG, "remote heartbeat timeout, so send TestRequest");
            // The state changes before the TestRequest leaves, so that a quick answer finds it.
            s->testReqDeadline.store(sessPeerDeadline(tin.now, s->peerInt.load()));
            // Fails when the receiving thread moved the state meanwhile; then no TestRequest is
            // sent.
            if (!sessMoveState(fs, kStLogon, kStTestRequest)) continue;
            rc = sessSendTestRequest(fs);
            if (rc < 0) {
                sessLog(fs, LOG_ERR, "Failed to send TestRequest");
                break;
            }
            continue;
        }
        if (act & TA_SEND_HEARTBEAT) {
            rc = sessSendHeartbeat(fs, nullptr);
            if (rc < 0) sessLog(fs, LOG_ERR, "Failed to send Heartbeat");
        }
    }
    if (rc >= 0) rc = kFixErrStopped;
    // Only a session ended by the numbering limit has held back caller frames to report.
    if (s->termRc.load() == kFixErrSeqLimit) apLogUnsent(fs, fd);
    sessEndSession(fs, rc);
}

// Stops the session threads: forced (a zero-length frame, or the stop flag) or by waiting for
// the logout already asked for.
void fixStopThread(fixs_t *fs, bool force) {
    // A forced stop writes a zero-length frame that fixSessOut treats as a logout request. The
    // stop flag is set directly only when that frame cannot be written. It then waits for
    // Unconnected, checking every 10 ms, for at most kStopWaitSec.
    fixSession *s = fs->sess;
    sessLog(fs, LOG_MSG, "fixStopThread, forceStopFlg(%d). triggered By %s.", force ? 1 : 0,
            force ? "FIX Engine" : "AP FixDisconnect");
    if (force) {
        std::int32_t zero = 0;
        if (s->apCallerFd < 0 ||
            apWriteAll(s->apCallerFd, reinterpret_cast<const char *>(&zero), 4, nullptr) != 0) {
            s->stop.store(true);
            sessLog(fs, LOG_MSG, "force to stop session thread");
        }
    }
    auto start = steady::now();
    while (s->state.load() != kStUnconnected) {
        if (steady::now() - start > std::chrono::seconds(kStopWaitSec)) {
            s->stop.store(true);
            sessLog(fs, LOG_ERR, "Session bruteforcefully stopped. i(%d)", kStopWaitSec);
            return;
        }
        sleepMs(10);
    }
    sessLog(fs, LOG_MSG, "Session graceful stopped, i(%d)",
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::seconds>(steady::now() - start).count()));
}

} // namespace

namespace {

// Sets up the AP channel and starts the two session threads. 0 or kFixErrStartup.
int fixThread(fixs_t *fs) {
    fixSession *s = fs->sess;
    // A connected pair of local stream sockets: no address, nothing another process can reach.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        sessLog(fs, LOG_ERR, "fixThread, socket()");
        return kFixErrStartup;
    }
    // Both ends get the send-buffer size from FIX_OPT_AP_SNDBUF, or 256 KiB when it was never set.
    int sz = fs->apSndBufSize > 0 ? fs->apSndBufSize : kFixApSndBufDefault;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    // Only the caller's end is made non-blocking; the session's own writes on its end use
    // MSG_DONTWAIT.
    if (uSetNonBlocking(sv[0]) != 0) {
        sessLog(fs, LOG_ERR, "fixThread, set ap channel to be non-blocking");
        ::close(sv[0]);
        ::close(sv[1]);
        return kFixErrStartup;
    }
    s->apCallerFd = sv[0];
    s->apSessFd = sv[1];
    try {
        // The sending thread starts first. If the receiving thread cannot start, the sending
        // thread is stopped and joined before failing, so no thread outlives the failed start.
        s->outThr = std::thread(fixSessOut, fs);
    } catch (...) {
        sessLog(fs, LOG_ERR, "fixThread(fixSessOut), _beginthread()");
        return kFixErrStartup;
    }
    try {
        s->inThr = std::thread(fixSessIn, fs);
    } catch (...) {
        sessLog(fs, LOG_ERR, "fixThread(fixSessIn), _beginthread()");
        fixStopThread(fs, true);
        s->stop.store(true);
        s->outThr.join();
        return kFixErrStartup;
    }
    return 0;
}

// ---- opening ----

void loadCompId(fixs_t *fs) {
    // Reads "<base>/<SenderCompID>.comp.txt", or a relative path when there is no base. Each line
    // is cut to 256 bytes, trimmed, cleared of a trailing CR, cut to 16 characters and skipped
    // when empty. A readable file, even an empty one, sets hasCompList.
    fixSession *s = fs->sess;
    s->compIds.clear();
    s->hasCompList = false;
    std::string path = fs->basePath[0]
                           ? std::string(fs->basePath) + "/" + fs->senderCompId + ".comp.txt"
                           : std::string(fs->senderCompId) + ".comp.txt";
    sessLog(fs, LOG_MSG, "You can place company party file at %s", path.c_str());
    std::ifstream in(path);
    if (!in) return;
    try {
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > 256) line.resize(256);
            std::vector<char> b(line.begin(), line.end());
            b.push_back('\0');
            uTrim(b.data());
            std::string id(b.data());
            if (!id.empty() && id.back() == '\r') id.pop_back();
            if (id.size() > static_cast<std::size_t>(kFixCompIdLen)) id.resize(kFixCompIdLen);
            if (!id.empty()) s->compIds.push_back(id);
        }
        s->hasCompList = true;
    } catch (...) {
        sessLog(fs, LOG_ERR, "loadCompId, memory not enough");
        s->compIds.clear();
        s->hasCompList = false;
    }
}

// TCP connection to the gateway, non-blocking. The socket, or a negative code.
int fixConnect(fixs_t *fs, const char *host, int port) {
    // IPv4 only, and only the first resolved address is tried.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    if (!host || ::getaddrinfo(host, portText, &hints, &res) != 0 || !res) {
        sessLog(fs, LOG_ERR, "Could not resolve the destination %s", host ? host : "");
        return kFixErrStartup;
    }
    int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        int err = errno;
        sessLog(fs, LOG_ERR, "Failed to create socket (%d), '%s'", err, uErrText(err));
        ::freeaddrinfo(res);
        return kFixErrStartup;
    }
    int rc;
    // connect runs on a blocking socket and is retried on EINTR; the socket becomes non-blocking
    // only after it is connected.
    do {
        rc = ::connect(fd, res->ai_addr, res->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    ::freeaddrinfo(res);
    if (rc != 0) {
        int err = errno;
        sessLog(fs, LOG_ERR, "Failed to connect server %s:%d, because (%d) '%s'", host, port, err,
                uErrText(err));
        ::close(fd);
        return kFixErrConnect;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (uSetNonBlocking(fd) != 0) {
        sessLog(fs, LOG_ERR, "fixConnect, ioctlsocket FIONBIO");
        ::close(fd);
        return kFixErrStartup;
    }
    return fd;
}

void unlockSession(fixs_t *fs, const char *failText) {
    fixSession *s = fs->sess;
    // Nothing to unlock when the lock was never attached.
    if (s->rec.lock.fd < 0) return;
    sessLog(fs, LOG_MSG, "client tries to unlock session...");
    if (sessUnlock(&s->rec) != 0)
        sessLog(fs, LOG_ERR, "%s", failText);
    else
        sessLog(fs, LOG_MSG, "client unlocked session successfully.");
}

// Closes what a session holds besides its threads: session files, slide store, lock, sockets.
void closeResources(fixs_t *fs, const char *unlockFailText, const char *slText) {
    // The exchange closes the session files once, even when called again. The caller's end of the
    // AP channel is not touched here; fixClose closes it.
    fixSession *s = fs->sess;
    if (s->filesOpen.exchange(false)) sessCloseFiles(&s->rec);
    if (s->sl) {
        sessLog(fs, LOG_MSG, "%s", slText);
        slClose(s->sl);
        s->sl = nullptr;
    }
    s->compIds.clear();
    s->hasCompList = false;
    unlockSession(fs, unlockFailText);
    sessRelease(&s->rec);
    for (int *fd : {&s->gwFd, &s->apSessFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    sessCipherFree(s->cipher);
    s->cipher = nullptr;
    delete s->reader;
    s->reader = nullptr;
}

// Incoming numbers restart at 1 and timers at never, so no value of an earlier session fires in
// the new one.
void resetSession(fixSession *s) {
    s->state.store(kStUnconnected);
    s->inSeq.store(1);
    s->nextHbt.store(kSessNever);
    s->peerInt.store(0);
    s->nextTestReq.store(kSessNever);
    s->testReqDeadline.store(0);
    s->logoutFlag.store(0);
    s->logoutDeadline.store(0);
    s->resendLow.store(1);
    s->stop.store(false);
    s->ending.store(false);
    s->termRc.store(0);
    s->logonTime[0] = '\0';
}

// Steps: connect, lock and open the session record, restore the numbers, open the slide store,
// attach the reader and cipher, send Logon, read until the answer, start the threads. Each failure
// returns its code at once, and FixConnect undoes what was opened.
int fixOpenFix(fixs_t *fs, const char *host, int port, int heartBtInt) {
    fixSession *s = fs->sess;
    sessLog(fs, LOG_MSG, "FIX library version: %s", kLibVersion);
    loadCompId(fs);

    int fd = fixConnect(fs, host, port);
    if (fd < 0) return fd;
    s->gwFd = fd;
    sessSetState(fs, kStConnected);
    s->hbtInt.store(heartBtInt > 0 ? heartBtInt : 0);
    s->logoutFlag.store(0);

    int rc = 0;
    if (sessInit(&s->rec, fs->basePath, fs->senderCompId, fs->targetCompId, &fs->engineLog) != 0 ||
        sessAttachLock(&s->rec) != 0) {
        sessLog(fs, LOG_ERR, "FIX client fail to create or attach semaphore");
        return kFixErrSessLock;
    }
    sessLog(fs, LOG_MSG,
            "This client tries to lock the session... If it hangs here, another identical "
            "client might have already occupied the session.");
    if (sessLock(&s->rec) != 0) {
        sessLog(fs, LOG_ERR, "fixOpenFix, semaLock failure");
        return kFixErrSessLock;
    }
    if (sessOpenFiles(&s->rec) != 0) return kFixErrInternal;
    s->filesOpen.store(true);
    s->rec.encryptMethod = fs->encryptMethod;
    if ((rc = sessOpenSess(&s->rec, 0)) != 0) return rc;
    fs->outSeqNum.store(s->rec.seq);
    s->inSeq.store(s->rec.rseq);
    if ((rc = slOpen(fs, fs->basePath, fs->sessName, &s->sl)) != 0) return rc;
    // The record's next number is compared with the slide store's last sent one. With next 101:
    // last 101 means the record was not saved after that send, so next becomes 102. Last 100 is
    // consistent. Last 95 logs 6 heartbeats assumed. A last above 101 is logged as inconsistent,
    // and the session goes on.
    if (s->rec.seq > 1) {
        int lastSent = 0, lastRecv = 0;
        if ((rc = slLastSeqs(s->sl, &lastSent, &lastRecv)) != 0) return rc;
        sessLog(fs, LOG_MSG, "from sl file, last seq = %d, last rseq = %d", lastSent, lastRecv);
        int seq = s->rec.seq;
        if (lastSent == seq) {
            sessLog(fs, LOG_MSG, "last crash: sl record was saved but sess record was not saved");
            fs->outSeqNum.store(lastSent + 1);
            s->rec.seq = lastSent + 1;
            s->rec.rseq = s->inSeq.load();
            sessSaveSess(&s->rec);
            sessLog(fs, LOG_MSG, "Update next seq to be %d", lastSent + 1);
        } else if (lastSent + 1 == seq) {
            sessLog(fs, LOG_MSG, "seq from both sess and sl are consistent");
        } else if (lastSent < seq - 1) {
            sessLog(fs, LOG_MSG,
                    "seq from both sess and sl are consistent. Assume %d heartBeat sent since "
                    "last AP msg.",
                    seq - lastSent);
        } else {
            sessLog(fs, LOG_ERR,
                    "!!!!!!! serious error!!!!!! seq from both sess and sl are not consistent\n");
        }
    }
    s->resendLow.store(1);

    // A cipher is made only for EncryptMethod '2' with a key present.
    if ((rc = sessAttachGateway(
             fs, s->gwFd, fs->encryptMethod == '2' && fs->hasDesKey ? fs->desKey : nullptr)) != 0)
        return rc;

    char body[64];
    // The Logon body carries HeartBtInt(108) and EncryptMethod(98).
    int n = std::snprintf(body, sizeof body, "108=%d%c98=%c%c", s->hbtInt.load(), kSoh,
                          fs->encryptMethod, kSoh);
    if ((rc = sessSendAdmin(fs, "A", body, n)) != 0) return rc;

    auto deadline = steady::now() + std::chrono::seconds(fs->logonWaitSec);
    int left = fs->logonWaitSec * 1000;
    // The first wait and the reader's deadline end at the same instant, so the whole Logon
    // exchange is bounded by logonWaitSec.
    if (pollOne(s->gwFd, POLLIN, left) <= 0) {
        sessLog(fs, LOG_ERR, "fixOpenFix, select, timeout when waiting for Logon ACK.");
        return kFixErrStartup;
    }
    sessUtcStamp(s->logonTime);
    s->reader->src.setDeadline(deadline);
    // incomingRequest runs until the state leaves Connected. A logout raised in the meantime ends
    // the attempt with kFixErrSession.
    while (rc == 0 && s->state.load() == kStConnected) {
        if (s->logoutFlag.load() != 0) {
            rc = kFixErrSession;
            break;
        }
        rc = incomingRequest(fs);
    }
    s->reader->src.clearDeadline();
    // Any state other than Logon after the loop, Unconnected included, counts as a failed logon.
    if (rc == 0 && s->state.load() != kStLogon) rc = kFixErrSession;
    if (rc != 0) return rc;
    return fixThread(fs);
}

} // namespace

// ---- the engine's calls ----

int FixConnect(fixs_t *fs, const char *host, int port, int heartBtInt) {
    if (!fs) return kFixErrState;
    int rc = 0;
    // Checks in order: the midnight window (kMidnightNoSend), an initialised context with a
    // session name, FIX version 40..44, no session still running.
    if (sessMidnightDistance(nowSec()) <= kMidnightNoSend) {
        rc = kFixErrMidnight;
    } else if (fs->marker != kFixsMarker || fs->sessName[0] == '\0') {
        rc = kFixErrBadOption;
    } else if (fs->version < 40 || fs->version > 44) {
        sessLog(fs, LOG_ERR, "fixOpenFix, FIX version should be between 40 and 43.");
        rc = kFixErrBadOption;
    } else if (fs->sess && fs->sess->state.load() != kStUnconnected) {
        rc = kFixErrState;
    }
    if (rc != 0) {
        sessLog(fs, LOG_ERR, "pid(%d) Fail to open FIX connection, rc = %d", ::getpid(), rc);
        return rc;
    }
    // An ended session's leftovers are freed before a new session is built.
    if (fs->sess) sessFree(fs);
    fixSession *s = sessOf(fs);
    resetSession(s);
    std::snprintf(s->pfx, sizeof s->pfx, "%s ", fs->sessName);

    rc = fixOpenFix(fs, host, port, heartBtInt);
    // A failed open is undone here: state Unconnected, numbers saved, resources closed, session
    // freed.
    if (rc != 0) {
        sessSetState(fs, kStUnconnected);
        if (s->filesOpen.load()) sessCloseSess(&s->rec, 0);
        closeResources(fs, "fixOpenFix, semaUnlock failure", "fixClose, close sl");
        sessLog(fs, LOG_ERR, "pid(%d) Fail to open FIX connection, rc = %d", ::getpid(), rc);
        if (rc == kFixErrSession) sessLog(fs, LOG_ERR, "Session error");
        sessFree(fs);
        return rc;
    }
    sessLog(fs, LOG_MSG, "fixOpen got ap socket(%d)", s->apCallerFd);
    return 0;
}

namespace {

int fixClose(fixs_t *fs) {
    fixSession *s = fs->sess;
    // Set first so the receiving thread's last step discards the queue instead of waiting for the
    // caller.
    s->closing.store(true); // what the caller has not taken is discarded (and logged)
    if (s->state.load() != kStUnconnected) {
        fixStopThread(fs, false);
        // The discard window is 1.1 times ApLogoutTimeout: 10 seconds gives 11000 ms.
        int waitMs = (fs->apLogoutTimeout + fs->apLogoutTimeout / 10) * 1000;
        auto deadline = steady::now() + std::chrono::milliseconds(waitMs);
        char sink[4096];
        // The caller's end is read and discarded so the session's last writes never wait on a full
        // socket. It stops when the session end closes (recv 0), on an error, or at the deadline.
        while (s->apCallerFd >= 0 && steady::now() < deadline) {
            int r = pollOne(s->apCallerFd, POLLIN, 100);
            if (r < 0) {
                sessLog(fs, LOG_ERR, "fixClose, select ap socket(%d)", s->apCallerFd);
                break;
            }
            if (r == 0) continue;
            ssize_t n = ::recv(s->apCallerFd, sink, sizeof sink, MSG_DONTWAIT);
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) break;
        }
        if (s->state.load() != kStUnconnected) sessLog(fs, LOG_ERR, "fixClose, select nreq(%d)", 0);
        s->stop.store(true);
        sessSetState(fs, kStUnconnected);
    }
    s->stop.store(true);
    if (s->inThr.joinable()) s->inThr.join();
    if (s->outThr.joinable()) s->outThr.join();
    if (s->apCallerFd >= 0) {
        sessLog(fs, LOG_MSG, "close AP Channel apfd");
        ::close(s->apCallerFd);
        s->apCallerFd = -1;
    }
    closeResources(fs, "fixClose, semaUnlock failure", "fixClose, close sl");
    sessFree(fs);
    logFlush(&fs->engineLog);
    return 0;
}

} // namespace

// Asks for a logout with a TestRequest first, then always closes. The first non-zero code is
// returned, so a logout failure is reported even when the close succeeds.
int FixDisconnect(fixs_t *fs) {
    if (!fs || !fs->sess) return kFixErrState;
    fixSession *s = fs->sess;
    int rc = 0;
    bool wasUp = s->state.load() != kStUnconnected;
    if (s->gwFd < 0)
        rc = kFixErrNotConnected;
    else
        rc = requireLogout(fs, "AP FixDisconnect", false, true);
    // A session already Unconnected reports kFixErrNotConnected even after a logout call that
    // returned 0.
    if (rc == 0 && !wasUp) rc = kFixErrNotConnected;
    int rc2 = fixClose(fs);
    return rc != 0 ? rc : rc2;
}

int FixSend(fixs_t *fs, int len, const char *msg) {
    if (!fs || fs->marker != kFixsMarker || !fs->sess) return kFixErrState;
    fixSession *s = fs->sess;
    char st = s->state.load();
    if (st == kStUnconnected || s->apCallerFd < 0) return kFixErrNotConnected;
    // Sends wait while an outgoing resend runs, so no new message goes out before the resent ones.
    while (st == kStOutgoResend) {
        sessLog(fs, LOG_MSG, "FixSend, engine is busy in outgoing resend");
        sleepMs(10);
        st = s->state.load();
    }
    if (st != kStLogon && st != kStTestRequest)
        return st == kStUnconnected ? kFixErrNotConnected : kFixErrState;
    if (sessMidnightDistance(nowSec()) <= kMidnightNoSend) return kFixErrMidnight;
    if (!msg || len < 1 || len > kApFrameMax) return kFixErrBadPackedMsg;
    // The wire form is checked before the message enters the channel, so a malformed message never
    // reaches the sending thread.
    if (fixCheckPackedMsg(msg, len) != 0) return kFixErrBadPackedMsg;
    char frame[4 + kApFrameMax];
    std::int32_t l = len;
    std::memcpy(frame, &l, 4);
    std::memcpy(frame + 4, msg, static_cast<std::size_t>(len));
    // Frames are short enough to pass the local socket whole, so giving up (the session has
    // ended, or took nothing for kApIoWaitMs) never leaves part of one behind.
    if (apWriteAll(s->apCallerFd, frame, len + 4, &s->stop) != 0) return kFixErrApChannel;
    return len;
}

// Returns the message length, 0 when nothing arrived within about 100 ms, or a negative code. Once
// a frame has started, its rest is waited for up to kApIoWaitMs since the last byte.
int FixRecv(fixs_t *fs, char *buf, int bufSize) {
    if (!fs || !fs->sess || !buf) return kFixErrState;
    fixSession *s = fs->sess;
    int fd = s->apCallerFd;
    if (fd < 0) return kFixErrApChannel;
    apFrameBuf *b = &s->apIn;
    std::int32_t len = 0;
    int err = 0;
    if (!apComplete(b)) {
        // Read at once (the caller has usually just seen the channel readable); wait only when
        // nothing is there.
        int n = apFill(fd, b, &err);
        // Nothing now and no length word buffered: one 100 ms wait before reading again.
        if (n == -1 && !apHeader(b, &len)) {
            if (pollOne(fd, POLLIN, 100) <= 0) return 0;
            n = apFill(fd, b, &err);
        }
        if (n == -2) {
            sessLog(fs, LOG_ERR, "Failed to invoke fixReadAP(len) %d %s", err, uErrText(err));
            return kFixErrApChannel;
        }
        if (n == 0) {
            sessLog(fs, LOG_ERR, "connection broken by engine");
            return kFixErrApChannel;
        }
        if (!apHeader(b, &len)) {
            // The length word has not arrived whole: look once more after a short pause.
            sleepMs(2);
            n = apFill(fd, b, &err);
            if (!apHeader(b, &len)) return n == 0 ? kFixErrApChannel : 0;
        }
    }
    apHeader(b, &len);
    if (len < 0 || len > bufSize || len > kApFrameMax) {
        sessLog(fs, LOG_ERR, "msg size(%d) from engine cannot be stored to AP buffer size(%d)", len,
                bufSize);
        return kFixErrApChannel;
    }
    // The rest of a frame that has started is waited for (the session writes whole frames).
    auto last = steady::now();
    while (b->end - b->pos < 4 + len) {
        if (steady::now() - last > std::chrono::milliseconds(kApIoWaitMs)) {
            sessLog(fs, LOG_ERR, "Failed to invoke fixReadAP(data) %d %s", ETIMEDOUT,
                    uErrText(ETIMEDOUT));
            return kFixErrApChannel;
        }
        pollOne(fd, POLLIN, 100);
        int n = apFill(fd, b, &err);
        if (n == 0) {
            sessLog(fs, LOG_ERR, "connection broken by engine");
            return kFixErrApChannel;
        }
        if (n == -2) {
            sessLog(fs, LOG_ERR, "Failed to invoke fixReadAP(data) %d %s", err, uErrText(err));
            return kFixErrApChannel;
        }
        if (n > 0) last = steady::now();
    }
    std::memcpy(buf, b->data + b->pos + 4, static_cast<std::size_t>(len));
    b->pos += 4 + len;
    // A terminator is added only when buf has room; a message of exactly bufSize bytes is left
    // unterminated.
    if (len < bufSize) buf[len] = '\0';
    // Counting the frame lets apTrim remove it from the session's queue.
    s->apTaken.fetch_add(1);
    return len;
}

// True only when a whole frame is already buffered here; bytes still in the socket are not
// counted.
bool FixRecvReady(fixs_t *fs) {
    return fs && fs->sess && apComplete(&fs->sess->apIn);
}

// The cipher and reader are replaced for each gateway socket, so no state from an earlier
// connection is kept.
int sessAttachGateway(fixs_t *fs, int gwFd, const unsigned char *desKey) {
    fixSession *s = fs->sess;
    s->gwFd = gwFd;
    sessCipherFree(s->cipher);
    s->cipher = nullptr;
    if (desKey && !(s->cipher = sessCipherNew(desKey))) return kFixErrInternal;
    delete s->reader;
    s->reader = new (std::nothrow) sessReader(fs);
    return s->reader ? 0 : kFixErrInternal;
}

void sessSetGarbledWaitMs(fixs_t *fs, int ms) {
    if (fs && fs->sess && fs->sess->reader) fs->sess->reader->scan.setGarbledWaitMs(ms);
}

int sessReadMsg(fixs_t *fs, char *out, int outSize) {
    return fs->sess->reader->scan.readMsg(out, outSize);
}

} // namespace gl
