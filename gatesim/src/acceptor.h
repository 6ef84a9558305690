// The acceptor side of one FIX 4.3 session on the message service.
//
// Pure logic, no sockets: bytes from the terminal go in through onBytes, bytes for the
// terminal collect in an output buffer the server drains, and time comes in as milliseconds of
// a steady clock, so heartbeats, test requests and logout deadlines can be tested without
// waiting. Application messages (MsgType "U...") are handed up in plain form (deciphered when
// the session runs with EncryptMethod 2) and sent down through sendApp, which stamps the
// sequence number and enciphers.
//
// Logon refusals are answered with a Reject carrying one of the texts the library maps to its
// error numbers, then the connection closes:
//   "Wrong TargetCompID(56)", "Access denied: invalid SenderCompID(49)",
//   "Access denied: invalid EncryptMethod(98)", "Invalid logon message, refTag(108)".
// A Logon whose SenderCompID is not printable ASCII gets a Logout saying so (the CompID is not
// echoed), then the connection closes.
//
// Garbled bytes are logged once per run (then at 2, 4, 8, ... chunks, and by flushLog); a
// message whose header is broken or announces more than the framer's limit is answered, once
// per run of garbage, with a Reject naming the fault when the session is logged on.
#pragma once

#include "fixproto.h"
#include "fixsesscipher.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace gs {

struct AcceptorConfig {
    std::string compId = "mirelMsgSvr";
    int minHeartBtInt = 1;  // a Logon with a smaller HeartBtInt is refused (refTag 108)
    bool allowPlain = true; // EncryptMethod 0 accepted
    bool allowDes = true;   // EncryptMethod 2 accepted
    std::string desKey = "kqv40372";
    std::set<std::string> senders; // accepted SenderCompIDs; empty accepts any non-empty one
    int logoutWaitMs = 5000;       // after our Logout, close when no answer came by then
};

class Acceptor {
  public:
    enum class State { AwaitLogon, LoggedOn, LoggingOut, Closed };

    struct Hooks {
        // A plain application message arrived (whole wire message).
        std::function<void(std::string_view fix)> onApp;
        // One log line about the session.
        std::function<void(const std::string &line)> log;
        // Traffic: dir '<' received, '>' sent; plain form.
        std::function<void(char dir, std::string_view fix)> traffic;
    };

    Acceptor(const AcceptorConfig &cfg, Hooks hooks, std::int64_t nowMs);
    ~Acceptor();

    // Feeds bytes received from the terminal. Messages are handled only while the output
    // holds fewer than pauseAt bytes; the rest waits in the input until pump.
    void onBytes(std::string_view data, std::int64_t nowMs);
    void pump(std::int64_t nowMs) { onBytes({}, nowMs); }
    void setPauseAt(std::size_t bytes) { pauseAt_ = bytes; }
    // The input is not read (the server's own back-pressure): the terminal's silence until
    // now proves nothing.
    void holdSilence(std::int64_t nowMs);
    // Logs what is left of a garbage summary.
    void flushLog();
    // Runs heartbeat, test request and logout deadlines.
    void onTimer(std::int64_t nowMs);

    // Engine context for packing the next application message: CompIDs, version and the next
    // outgoing MsgSeqNum. Pack, then hand the bytes to sendApp.
    gl::fixs_t *packCtx();
    // Sends one packed plain application message (enciphered on the wire when the session
    // uses DES). false when the session is not logged on or the message cannot be enciphered.
    bool sendApp(std::string_view fix, std::int64_t nowMs);

    // Asks the terminal to log out (Logout with text), closing after its answer or a deadline.
    void logout(const std::string &text, std::int64_t nowMs);

    std::string &output() { return out_; }
    // True once the connection should be closed (after the output is written).
    bool closing() const { return state_ == State::Closed; }
    State state() const { return state_; }
    const std::string &peerCompId() const { return peer_; }
    int heartBtInt() const { return hb_; }
    bool encrypted() const { return encrypt_ == '2'; }
    int nextOutSeq() const { return nextOut_; }
    int nextInSeq() const { return nextIn_; }

  private:
    struct Fields;
    void handle(std::string_view wire, std::int64_t nowMs);
    void handleLogon(const Fields &f, std::int64_t nowMs);
    void refuseLogon(const Fields &f, int reason, int refTag, const char *text);
    // Packs and queues a session-level message with body fields (tag, value) pairs.
    void sendSession(const char *type, std::initializer_list<std::pair<int, std::string>> body,
                     std::int64_t nowMs, int seqOverride = 0);
    void queue(std::string_view wire, std::int64_t nowMs);
    void log(const std::string &line);
    void onGarbage(std::size_t bytes, int fault, std::int64_t nowMs);

    AcceptorConfig cfg_;
    Hooks hooks_;
    State state_ = State::AwaitLogon;
    std::unique_ptr<gl::fixs_t> ctx_;
    gl::sessCipher *cipher_ = nullptr;
    std::string in_;
    std::string out_;
    std::string peer_;
    char encrypt_ = '0';
    int hb_ = 0;
    int nextOut_ = 1;
    int nextIn_ = 1;
    std::int64_t lastSent_ = 0;
    std::int64_t lastRecv_ = 0;
    std::int64_t testSent_ = 0; // 0: no TestRequest outstanding
    std::int64_t logoutDeadline_ = 0;
    std::size_t pauseAt_ = SIZE_MAX;
    // The current run of garbled bytes (reset by a whole message).
    std::size_t garbageBytes_ = 0, garbageChunks_ = 0, garbageLogged_ = 0;
    bool garbageAnswered_ = false;
};

} // namespace gs
