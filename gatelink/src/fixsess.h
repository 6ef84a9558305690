// Session engine of the message channel: one FIX session (initiator) with the gateway.
//
// FixConnect opens the TCP connection, locks and opens the session's recovery records, logs
// on and starts two session threads: the receiving thread reads the gateway socket and runs
// every message through the incoming handler (fixin.h); the sending thread takes the caller's
// messages from the AP channel, stamps them and writes them to the gateway, and runs the
// heartbeat, test-request, logout and midnight timers (sessTimerStep). The caller's thread
// reaches the session only through the AP channel, a connected pair of local stream sockets
// made when the session starts (no address, so no other process can reach it), carrying frames
// of a 4-byte little-endian length and that many message bytes (at most 2048).
//
// Shared fields: the numbers, times, flags and the state below are atomics; every write to the
// gateway socket (and the advance of the next outgoing MsgSeqNum that goes with it) happens
// under sendMu. One message channel session per process.
#pragma once

#include "fixproto.h"
#include "sessfile.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gl {

struct slStore;
struct sessCipher;
struct sessReader;

// Session states (the character kept in the state field).
inline constexpr char kStUnconnected = 0;
inline constexpr char kStConnected = 'c';
inline constexpr char kStLogon = 'l';
inline constexpr char kStTestRequest = 't';
inline constexpr char kStOutgoResend = 'r';

inline constexpr std::int64_t kSessNever = 2147483000; // "never" for the timer fields
inline constexpr int kSessMsgMax = 2048;               // longest message built or sent
inline constexpr int kApFrameMax = 2048;               // longest AP frame
inline constexpr int kOutBatchMsgs = 256;              // caller's messages written at once
inline constexpr int kMidnightNoSend = 600;            // no connect, no FixSend
inline constexpr int kMidnightLogout = 300;            // the session threads log out
inline constexpr int kMidnightNoIo = 180;              // gateway reads and writes refused
inline constexpr int kStopWaitSec = 12;                // fixStopThread's wait
inline constexpr int kWriteRetryMax = 1000;            // 2 ms retries of a write without progress
// Outgoing MsgSeqNum limits: no message is sent whose next number would pass kSeqNumMax, and
// the session logs out once the next number reaches kSeqLogoutAt, keeping the numbers between
// for the Logout and the session messages that may come before the gateway's answer.
inline constexpr int kSeqNumMax = 2147483647;
inline constexpr int kSeqLogoutAt = kSeqNumMax - 1000;

// Bytes read from one end of the AP channel and not yet taken as frames. Each end has its own
// and only one thread uses it (the caller's thread, or the sending thread).
struct apFrameBuf {
    static constexpr int kSize = 65536;
    char data[kSize];
    int pos = 0; // start of the next frame
    int end = 0; // end of the bytes read
};

struct fixSession {
    fixs_t *fs = nullptr;
    char pfx[kFixCompIdLen + 2] = {}; // log prefix: session name and a blank

    std::atomic<char> state{kStUnconnected};
    std::atomic<int> inSeq{1};  // expected incoming MsgSeqNum (E)
    std::atomic<int> hbtInt{0}; // our HeartBtInt
    std::atomic<std::int64_t> nextHbt{kSessNever};
    std::atomic<int> peerInt{0}; // the gateway's HeartBtInt(108)
    std::atomic<std::int64_t> nextTestReq{kSessNever};
    std::atomic<std::int64_t> testReqDeadline{0};
    std::atomic<char> logoutFlag{0}; // 0, 'M' we asked, 'R' the gateway asked
    std::atomic<std::int64_t> logoutDeadline{0};
    std::atomic<int> resendLow{1}; // lowest MsgSeqNum a later ResendRequest may ask for
    std::atomic<bool> stop{false};
    std::atomic<bool> ending{false}; // the session end has run (or is running)
    std::atomic<int> termRc{0};
    std::atomic<bool> filesOpen{false};
    std::atomic<int> writeRetryMax{kWriteRetryMax}; // retries of a write without progress

    // Received application messages on their way to the caller (receiving thread only): the
    // frames written to the AP channel that FixRecv has not returned yet, then the frames
    // waiting to be written. A frame leaves when the caller has taken it, so that whatever is
    // not delivered can still be named when the caller's end goes away.
    std::deque<std::string> apQueue;
    std::size_t apWritten = 0;             // frames at the front written whole
    int apHeadOff = 0;                     // bytes of the first unwritten frame already written
    std::size_t apWaitBytes = 0;           // bytes of the frames waiting to be written
    std::uint64_t apPopped = 0;            // frames taken off the front since the start
    std::atomic<std::uint64_t> apTaken{0}; // frames FixRecv has returned (caller's thread)
    std::atomic<bool> apGone{false};       // the caller's end has closed
    std::atomic<bool> closing{false};      // the caller is closing: what is not taken is discarded

    char logonTime[18] = {}; // UTC "%Y%m%d-%H:%M:%S" of our Logon; set before the threads run
    bool hasCompList = false;
    std::vector<std::string> compIds;

    int gwFd = -1;
    int apCallerFd = -1;
    int apSessFd = -1;

    char outBatch[65536]; // caller's messages stamped and waiting for one write (sending thread)
    apFrameBuf apIn;      // caller's end: frames from the session (caller's thread only)
    apFrameBuf apOut;     // session end: frames from the caller (sending thread only)
    std::mutex sendMu;    // one gateway write at a time, with its MsgSeqNum advance
    sessRec_t rec;        // recovery records and the session lock
    sessCipher *cipher = nullptr;
    slStore *sl = nullptr;
    sessReader *reader = nullptr;
    std::thread inThr, outThr;
};

// ---- engine (the calls of the message channel client) ----

// Opens and logs on the session; returns after the logon answer was processed. 0 or a
// negative engine code.
int FixConnect(fixs_t *fs, const char *host, int port, int heartBtInt);
// Logs out ("AP FixDisconnect", TestRequest first), stops the threads and closes everything.
// 0 or the first error.
int FixDisconnect(fixs_t *fs);
// Hands one packed message to the sending thread. Returns len or a negative engine code.
int FixSend(fixs_t *fs, int len, const char *msg);
// Reads one AP frame (waits up to 100 ms). Frame length, 0, or a negative engine code.
int FixRecv(fixs_t *fs, char *buf, int bufSize);
// True when a complete frame has already been read from the AP channel, so that FixRecv
// returns it without waiting.
bool FixRecvReady(fixs_t *fs);

// ---- session internals shared with the incoming handler ----

// Allocates the session of a context (fs->sess) or returns the existing one.
fixSession *sessOf(fixs_t *fs);
// Releases fs->sess (threads must have ended; descriptors still open are closed).
void sessFree(fixs_t *fs);

void sessLog(fixs_t *fs, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
const char *sessStateName(char state);
void sessSetState(fixs_t *fs, char state);
// Changes the state from `from` to `to` only when it is `from` (logged). False otherwise.
bool sessMoveState(fixs_t *fs, char from, char to);

// Current UTC time "%Y%m%d-%H:%M:%S" (18 bytes with the NUL).
void sessUtcStamp(char out[18]);
// Seconds to the nearest local midnight at time t.
int sessMidnightDistance(std::int64_t t);

// Wraps "35=..." header and body bytes into a complete message: "8=FIX.v.r" SOH "9=n" SOH in
// front and "10=ccc" SOH behind. Returns the length or kFixErrMsgTooLong.
int sessWrap(const fixs_t *fs, const char *content, int len, char *out, int outSize);
// Builds a session message: 35, 49, 56, 34=seq, [43=Y], 52=now, [122=now when possDup], the
// body fields. Returns the length or a negative code.
int sessBuildMsg(const fixs_t *fs, const char *type, int seq, bool possDup, const char *body,
                 int bodyLen, char *out, int outSize);

// Sends a packed message as the next one: enciphers application messages on an enciphered
// session, advances the next outgoing MsgSeqNum (to NewSeqNo for a SequenceReset), writes it
// and re-arms the heartbeat. The caller holds sendMu. 0 or a negative code.
int fixSendMsgLocked(fixs_t *fs, const char *msg, int len);
// Writes a resent message (no MsgSeqNum advance). Takes sendMu. 0 or a negative code.
int fixResendMsg(fixs_t *fs, const char *msg, int len);
// Builds a session message with the next outgoing MsgSeqNum and sends it. 0 or negative.
int sessSendAdmin(fixs_t *fs, const char *type, const char *body, int bodyLen);
int sessSendReject(fixs_t *fs, int refSeq, int reason, const char *text, int refTag);
int sessSendLogout(fixs_t *fs, const char *text);
int sessSendHeartbeat(fixs_t *fs, const char *testReqId);
int sessSendTestRequest(fixs_t *fs);
int sessSendSeqReset(fixs_t *fs, int newSeq);
// Asks for logout (see the engine's logout rules). 0 or the failure of a send.
int requireLogout(fixs_t *fs, const char *text, bool force, bool testRequest);
// Gives the session its gateway socket: the engine's reader over it and, with a key, the wire
// cipher. 0 or kFixErrInternal (out of memory).
int sessAttachGateway(fixs_t *fs, int gwFd, const unsigned char *desKey);
// The reader's pause after a garbled chunk of gateway bytes (1 ms unless set; for fuzzing).
void sessSetGarbledWaitMs(fixs_t *fs, int ms);
// Reads the next complete gateway message into out (the engine's reader). Length or negative.
int sessReadMsg(fixs_t *fs, char *out, int outSize);
// Hands one received application message to the caller (receiving thread): written to the AP
// channel at once when it has room, otherwise kept in the AP queue (fixSession) until it has.
// Nothing is dropped while the caller's end is open; once it has gone, the message is logged as
// not delivered. 0, or the failure of the Logout that the loss of the caller's end asks for.
int sessForwardAp(fixs_t *fs, const char *msg, int len);
// Writes what the AP queue holds while the channel has room (receiving thread, never waits).
// 0, or kFixErrApGone when the caller's end has closed.
int sessApFlush(fixs_t *fs);
// True when the AP queue's waiting frames have reached the engine's ApQueueSize: the
// receiving thread then stops reading the gateway until the caller takes some.
bool sessApFull(const fixs_t *fs);
// The caller's end of the AP channel has gone (either thread): logs it and logs out with the
// text "AP Channel Lost"; the session then ends with kFixErrApGone. 0 or the Logout's failure.
int sessApLost(fixs_t *fs);
// Ends the session once (either thread): closes the record, the AP session end and the
// gateway socket, sets Unconnected.
void sessEndSession(fixs_t *fs, int rc);

// ---- timers as a pure function ----

struct sessTimerIn {
    char state = kStUnconnected;
    char logoutFlag = 0;
    std::int64_t now = 0;
    int midnightDist = 43200;
    std::int64_t logoutDeadline = 0;
    std::int64_t nextTestReq = kSessNever;
    std::int64_t testReqDeadline = 0;
    std::int64_t nextHbt = kSessNever;
    int nextOut = 1; // next outgoing MsgSeqNum
};

enum sessTimerAction : unsigned {
    TA_MIDNIGHT_LOGOUT = 1u, // ask for logout "FIX Service Stop" (TestRequest first)
    TA_LOGOUT_TIMEOUT = 2u,  // our Logout was not answered in time: end the session
    TA_HBT_TIMEOUT = 4u,     // no Heartbeat answered our TestRequest: Reject + Logout
    TA_SEND_TESTREQ = 8u,    // the gateway has been silent: send a TestRequest
    TA_SEND_HEARTBEAT = 16u, // we have been silent: send a Heartbeat
    TA_SEQ_LIMIT = 32u,      // the next outgoing MsgSeqNum has reached kSeqLogoutAt: log out
};

// What the sending thread must do at time in.now. Send times are due when reached; deadlines
// when passed.
unsigned sessTimerStep(const sessTimerIn &in);

// Deadline set when a TestRequest goes out, and the next test-request time after a received
// message: now + peer interval + max(1, peer interval / 10); never for an interval of 0.
std::int64_t sessPeerDeadline(std::int64_t now, int peerInt);
// Next heartbeat time after a write: now + H - max(1, H / 10); never for H = 0.
std::int64_t sessNextHeartbeat(std::int64_t now, int hbtInt);

} // namespace gl
