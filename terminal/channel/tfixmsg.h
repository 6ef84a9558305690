// TFIXMSG, the terminal's message channel: it opens and closes the library's FIX session, queues
// the records the windows send and runs TPollingThread, the only caller of msgCliSend and
// msgCliRecv. Received records and failures come back to the UI thread by queued calls that
// carry copies and the number of the session they belong to; anything of an older session is
// dropped there. All public calls are made on the UI thread.
//
// Every text here (records, properties, descriptions) is code page 950 bytes.
#pragma once

#include "channel/serialjobs.h"
#include "gatelink.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ChannelLog;

// The library's message channel calls. The component uses the library's exports unless a test
// hands it another implementation (which must outlive the component).
class MsgChannelLibrary {
  public:
    virtual ~MsgChannelLibrary() = default;
    virtual msgCliHdl connect(bool encrypted, const char *senderId, const char *targetId,
                              const char *basePath, const char *host, int port, int heartbeat,
                              const char *profile, int *errNo) = 0;
    virtual int disconnect(msgCliHdl h) = 0;
    virtual int send(msgCliHdl h, const char *msgName, int recLen, const char *rec) = 0;
    virtual int recv(msgCliHdl h, int bufSize, char *buf) = 0;
    // Ends a recv waiting on h at once, or makes the next one return at once. Any thread may
    // call it while h is open, also during a send or recv on the polling thread; never after
    // disconnect(h) has begun.
    virtual int wake(msgCliHdl h) = 0;
};
MsgChannelLibrary &gatelinkMsgChannel();

// One pass of the polling loop at a time: the send step (one queued entry handed to
// msgCliSend under its message name) and the receive step (msgCliRecv). It runs on the
// component's polling thread, which is the only caller of those two library calls. When more
// entries wait after the send step, the pass wakes its own receive step (msgCliRecvWake), so
// that queued entries leave one per pass without waiting out the receive.
class TPollingThread {
  public:
    struct Hooks {
        std::function<bool(std::string *entry)> takeSend;     // the oldest queued entry, if any
        std::function<bool()> moreToSend;                     // entries still queued
        std::function<void(std::string record)> received;     // a record arrived
        std::function<std::string(const std::string &)> mask; // applied to a quoted record
    };

    // interval: the component's PInterval when it is not negative, else 10. The loop does not
    // pause on its own; the library's receive wait paces it.
    TPollingThread(MsgChannelLibrary *lib, msgCliHdl handle, std::vector<std::string> msgName,
                   int interval, Hooks hooks);

    // One pass. Returns the failure report ("Out:..." or "Rcv:..."), or an empty text.
    std::string pass();
    int interval() const { return interval_; }

  private:
    MsgChannelLibrary *lib_;
    msgCliHdl handle_;
    std::vector<std::string> msgName_;
    int interval_;
    Hooks hooks_;
};

class TFIXMSG : public QObject {
    Q_OBJECT

  public:
    static constexpr int kRecvBufferSize = 1501;

    explicit TFIXMSG(QObject *parent = nullptr, MsgChannelLibrary *library = nullptr);
    ~TFIXMSG() override;

    // Published properties; the setters only store the value. Texts longer than 100 bytes are
    // cut to 100 when they are handed to the library.
    const std::string &SenderID() const { return senderId_; }
    void setSenderID(const std::string &v) { senderId_ = v; }
    const std::string &TargetID() const { return targetId_; }
    void setTargetID(const std::string &v) { targetId_ = v; }
    const std::string &Host() const { return host_; }
    void setHost(const std::string &v) { host_ = v; }
    int Port() const { return port_; }
    void setPort(int v) { port_ = v; }
    int heartbeat() const { return heartbeat_; }
    void setHeartbeat(int v) { heartbeat_ = v; }
    const std::string &BasePath() const { return basePath_; }
    void setBasePath(const std::string &v) { basePath_ = v; }
    const std::string &Profile() const { return profile_; }
    void setProfile(const std::string &v) { profile_ = v; }
    const std::string &EncodeKey() const { return encodeKey_; }
    void setEncodeKey(const std::string &v) { encodeKey_ = v; }
    int PInterval() const { return pInterval_; }
    void setPInterval(int v) { pInterval_ = v; }
    // Family-to-letter table, lines "key=value" ("08=P").
    const std::vector<std::string> &MsgName() const { return msgName_; }
    void setMsgName(const std::vector<std::string> &table) { msgName_ = table; }

    int ErrorCode() const { return errorCode_; }
    const std::string &Description() const { return description_; }
    // True from a successful connect until a disconnect or a failure.
    bool Connected() const { return session_ != nullptr; }
    // True while the component holds a library handle (the same as Connected: a handle is
    // forgotten the moment the session ends, whatever the library answers).
    bool HasHandle() const { return session_ != nullptr && session_->handle != nullptr; }
    // True while an asynchronous connect runs.
    bool Connecting() const { return pendingTicket_ != 0; }

    // Synchronous forms: block until the library answers (connect: TCP connect and up to 10 s
    // for the logon answer; disconnect: up to about 23 s). Connect returns ErrorCode; Disconnect
    // the library's result (-1 when there was no session).
    int Connect();
    int ConnectByEnc();
    int Disconnect();

    // Asynchronous forms for the UI: the library call runs on a worker thread and the result
    // arrives as ConnectFinished(ErrorCode) / DisconnectFinished(result). The session state
    // (Connected, ErrorCode, Description) is set before the signal fires. DisconnectAsync
    // reads as disconnected at once.
    void ConnectAsync();
    void ConnectByEncAsync();
    void DisconnectAsync();

    // Queues "03" + record for the polling thread; dropped silently when not connected. The
    // polling thread is woken from its receive wait, so the record leaves at once.
    void Send(const std::string &entry);
    // On: delivers every held record, oldest first, then delivers as records arrive.
    // Off: received records are held.
    void SetDelivery(bool on);
    bool Delivering() const { return delivering_; }

    // Where the component reports a handler's exception (may be null).
    void SetLog(ChannelLog *log) { log_ = log; }
    // Applied to a record before a failure report quotes it ("Out:...->record"), so that the
    // shell can blank passwords. Identity by default.
    void SetReportMask(std::function<std::string(const std::string &)> mask) {
        mask_ = std::move(mask);
    }

    // The message name the library checks a queued text against: MsgName[positions 3-4] +
    // positions 5-6; "XXX" for a text of 15 bytes or fewer.
    static std::string MessageName(const std::string &entry, const std::vector<std::string> &table);
    // The component's own 18 families, and the terminal's eight that replace them whenever the
    // terminal resets its session state.
    static std::vector<std::string> DefaultMsgName();
    static std::vector<std::string> TerminalMsgName();
    static std::string ConnectDescription(int errorCode);
    static std::string SendErrorText(int result);
    static std::string RecvErrorText(int result);

  signals:
    void OnReceiveData(const std::string &record);
    void OnReceiveError(const std::string &description);
    void ConnectFinished(int errorCode);
    void DisconnectFinished(int result);

  private:
    struct Session {
        msgCliHdl handle = nullptr;
        std::uint64_t generation = 0;
        std::vector<std::string> msgName;
        std::function<std::string(const std::string &)> mask;
        int interval = 10;
        std::atomic<bool> stop{false};
        std::mutex sendMutex;
        std::deque<std::string> sendQueue;
        std::mutex parkMutex;
        std::condition_variable park;
        std::thread thread;
    };
    struct ConnectArgs {
        bool encrypted = false;
        std::string senderId, targetId, basePath, host, profile;
        int port = 0, heartbeat = 0;
    };

    ConnectArgs connectArgs(bool encrypted) const;
    static msgCliHdl callConnect(MsgChannelLibrary *lib, const ConnectArgs &a, int *err);
    int connectSync(bool encrypted);
    void connectAsync(bool encrypted);
    void onConnectDone(std::uint64_t ticket, msgCliHdl handle, int err);
    int finishConnect(msgCliHdl handle, int err);
    void startSession(msgCliHdl handle);
    // Ends the session: the component reads disconnected and forgets the handle at once. With
    // sync the library is released here and its result returned; else on the job thread, and
    // DisconnectFinished follows when announce is set.
    int endSession(bool sync, bool announce = true);
    void releaseLater(msgCliHdl handle);
    // Ends the polling thread's receive wait (the session's handle must still be open).
    void wakePoller(Session &s);
    void pollLoop(std::shared_ptr<Session> s);
    void postRecord(std::uint64_t generation);
    void postFailure(std::uint64_t generation, const std::string &text);
    void onRecordArrived(std::uint64_t generation);
    void onFailure(std::uint64_t generation, const std::string &text);
    bool takeRecord(std::string *record);
    void deliver(const std::string &record);
    void reportHandlerFault(const char *what);

    MsgChannelLibrary *lib_;
    ChannelLog *log_ = nullptr;
    std::function<std::string(const std::string &)> mask_;

    std::string senderId_ = "SenderID";
    std::string targetId_ = "MsgSvr";
    std::string host_ = "127.0.0.1";
    int port_ = 11188;
    int heartbeat_ = 6;
    std::string basePath_ = "FixMsgLog";
    std::string profile_ = "fixbond.ini";
    std::string encodeKey_ = "00000000";
    int pInterval_ = 5;
    std::vector<std::string> msgName_;
    int errorCode_ = 0;
    std::string description_;

    std::shared_ptr<Session> session_;
    std::uint64_t generation_ = 0; // of the current session; 0 when none
    std::uint64_t lastGeneration_ = 0;
    bool delivering_ = false;
    std::uint64_t deliveryCall_ = 0; // tells a drain that a handler switched delivery
    // Set while a delivery pass is queued for the UI thread, so that a burst of records costs
    // one queued call rather than one per record.
    std::atomic<bool> drainPosted_{false};
    void drainSlice(std::uint64_t generation);

    std::mutex recvMutex_;
    std::deque<std::pair<std::uint64_t, std::string>> recvQueue_;

    std::uint64_t pendingTicket_ = 0, lastTicket_ = 0;
    std::mutex unclaimedMutex_;
    std::vector<msgCliHdl> unclaimed_; // handles of async connects not yet taken over
    SerialJobs jobs_;
};
