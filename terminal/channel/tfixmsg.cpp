#include "channel/tfixmsg.h"

#include <chrono>

#include <QTimer>

#include "channel/chanlog.h"
#include "controls/cp950.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <exception>

namespace {

class GatelinkMsgChannel : public MsgChannelLibrary {
  public:
    msgCliHdl connect(bool encrypted, const char *senderId, const char *targetId,
                      const char *basePath, const char *host, int port, int heartbeat,
                      const char *profile, int *errNo) override {
        auto fn = encrypted ? msgCliFixConnByEnc : msgCliFixConn;
        return fn(senderId, targetId, basePath, host, port, heartbeat, profile, errNo);
    }
    int disconnect(msgCliHdl h) override { return msgCliFixDisconn(h); }
    int send(msgCliHdl h, const char *msgName, int recLen, const char *rec) override {
        return msgCliSend(h, msgName, recLen, rec);
    }
    int recv(msgCliHdl h, int bufSize, char *buf) override { return msgCliRecv(h, bufSize, buf); }
    int wake(msgCliHdl h) override { return msgCliRecvWake(h); }
};

// The library takes zero-terminated texts of at most 100 bytes (101-byte buffers).
std::string upTo100(const std::string &s) {
    return s.size() > 100 ? s.substr(0, 100) : s;
}

} // namespace

MsgChannelLibrary &gatelinkMsgChannel() {
    static GatelinkMsgChannel lib;
    return lib;
}

TFIXMSG::TFIXMSG(QObject *parent, MsgChannelLibrary *library)
    : QObject(parent), lib_(library ? library : &gatelinkMsgChannel()), msgName_(DefaultMsgName()) {
}

TFIXMSG::~TFIXMSG() {
    pendingTicket_ = 0;
    if (session_) endSession(true);
    jobs_.wait();
    // Connects that finished after their result could no longer be delivered.
    std::vector<msgCliHdl> left;
    {
        std::lock_guard<std::mutex> lock(unclaimedMutex_);
        left.swap(unclaimed_);
    }
    for (msgCliHdl h : left)
        lib_->disconnect(h);
}

std::vector<std::string> TFIXMSG::DefaultMsgName() {
    return {"01=F", "02=L",  "03=Q",  "04=T",  "05=C",  "06=I",  "07=D",  "08=P",  "09=K",
            "10=Y", "11=IQ", "13=CO", "14=CT", "30=BC", "31=BQ", "32=BM", "33=BA", "34=CN"};
}

std::vector<std::string> TFIXMSG::TerminalMsgName() {
    return {"01=F", "02=L", "03=O", "04=T", "05=C", "07=TD", "08=P", "10=Y"};
}

std::string TFIXMSG::MessageName(const std::string &entry, const std::vector<std::string> &table) {
    if (entry.size() <= 15) return "XXX";
    const std::string family = entry.substr(2, 2);
    const std::string number = entry.substr(4, 2);
    for (const std::string &line : table) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, eq, family) == 0)
            return line.substr(eq + 1) + number;
    }
    return number;
}

std::string TFIXMSG::ConnectDescription(int errorCode) {
    switch (errorCode) {
    case 0:
        return "Connected";
    case 1:
        return cp950::lit("FIX 無法連線：Gateway ip/port 錯誤或 Gateway 未啟動");
    case 3:
        return cp950::lit("FIX 無法連線：錯誤的 TargetID");
    case 6:
        return cp950::lit("FIX 無法連線：HeartBeat 值設太小");
    case 7:
        return cp950::lit("FIX 無法連線：系統記憶體不足");
    case 8:
        return cp950::lit("FIX 無法連線：無法初始化FIX");
    case 9:
        return cp950::lit("FIX 無法連線：非法 IP");
    case 10:
    case 11:
        return cp950::lit("FIX 無法連線：請檢查 Sender ID 參數");
    case 12:
        return cp950::lit("FIX 無法連線：加密方式不符");
    case 13:
        return cp950::lit("無法建立 Gateway/Msg 連線 ErrorCode=0");
    default:
        return cp950::lit("FIX 無法連線: ") + std::to_string(errorCode);
    }
}

std::string TFIXMSG::SendErrorText(int result) {
    switch (result) {
    case -1:
        return "input msgLen is too short";
    case -2:
        return "input msgCliHdl is not valid";
    case -3:
        return "getBndConvEntry error.";
    case -4:
        return "input msgName is not the same msg ..";
    case -5:
        return "cob2Fix error";
    case -6:
        return "FixSend error";
    case -9:
        return "execute msgCliSend Error";
    default:
        return {};
    }
}

std::string TFIXMSG::RecvErrorText(int result) {
    switch (result) {
    case -1:
        return "input msgCliHdl is not valid ";
    case -2:
        return "network error when select(). Please read log file.";
    case -3:
        return "a bug in socket library.";
    case -4:
        return "network error when try to recevie message. ";
    case -5:
        return "the received message has no MsgType(35).";
    case -6:
        return "No such MsgType(35) in bndConvMap_t array./The library version may be out of date.";
    case -7:
        return "fix2Cob error, i.e. error occurred when converting the received FIX msg.Please "
               "read "
               "log file.";
    case -9:
        return "execute msgCliReceive Error";
    default:
        return "unKnown Error " + std::to_string(result);
    }
}

// ---- Connect and disconnect ---------------------------------------------------------------

TFIXMSG::ConnectArgs TFIXMSG::connectArgs(bool encrypted) const {
    ConnectArgs a;
    a.encrypted = encrypted;
    a.senderId = upTo100(senderId_);
    a.targetId = upTo100(targetId_);
    a.basePath = upTo100(basePath_);
    a.host = upTo100(host_);
    a.profile = upTo100(profile_);
    a.port = port_;
    a.heartbeat = heartbeat_;
    return a;
}

msgCliHdl TFIXMSG::callConnect(MsgChannelLibrary *lib, const ConnectArgs &a, int *err) {
    // The library leaves the error number alone on some failures (an unreadable profile): start
    // from 0 so that such a failure reads as "no handle and no error" (13), not as the result of
    // an earlier attempt.
    *err = 0;
    try {
        return lib->connect(a.encrypted, a.senderId.c_str(), a.targetId.c_str(), a.basePath.c_str(),
                            a.host.c_str(), a.port, a.heartbeat, a.profile.c_str(), err);
    } catch (...) {
        return nullptr;
    }
}

int TFIXMSG::Connect() {
    return connectSync(false);
}
int TFIXMSG::ConnectByEnc() {
    return connectSync(true);
}
void TFIXMSG::ConnectAsync() {
    connectAsync(false);
}
void TFIXMSG::ConnectByEncAsync() {
    connectAsync(true);
}

int TFIXMSG::connectSync(bool encrypted) {
    pendingTicket_ = 0; // an asynchronous connect still running is superseded
    if (session_) endSession(true);
    jobs_.wait();
    int err = 0;
    msgCliHdl h = callConnect(lib_, connectArgs(encrypted), &err);
    return finishConnect(h, err);
}

void TFIXMSG::connectAsync(bool encrypted) {
    if (session_) endSession(false);
    const std::uint64_t ticket = ++lastTicket_;
    pendingTicket_ = ticket;
    ConnectArgs args = connectArgs(encrypted);
    jobs_.start([this, args, ticket] {
        int err = 0;
        msgCliHdl h = callConnect(lib_, args, &err);
        if (h) {
            std::lock_guard<std::mutex> lock(unclaimedMutex_);
            unclaimed_.push_back(h);
        }
        QMetaObject::invokeMethod(
            this, [this, ticket, h, err] { onConnectDone(ticket, h, err); }, Qt::QueuedConnection);
    });
}

void TFIXMSG::onConnectDone(std::uint64_t ticket, msgCliHdl handle, int err) {
    if (handle) {
        std::lock_guard<std::mutex> lock(unclaimedMutex_);
        std::erase(unclaimed_, handle);
    }
    if (ticket != pendingTicket_) {
        // Cancelled by a disconnect or another connect meanwhile: release what it opened.
        if (handle) releaseLater(handle);
        return;
    }
    pendingTicket_ = 0;
    emit ConnectFinished(finishConnect(handle, err));
}

int TFIXMSG::finishConnect(msgCliHdl handle, int err) {
    if (err == 0 && !handle) err = 13;
    if (err != 0 && handle) { // not expected of the library: do not keep a half-open session
        releaseLater(handle);
        handle = nullptr;
    }
    errorCode_ = err;
    description_ = ConnectDescription(err);
    if (err == 0) startSession(handle);
    return errorCode_;
}

void TFIXMSG::startSession(msgCliHdl handle) {
    auto s = std::make_shared<Session>();
    s->handle = handle;
    s->generation = ++lastGeneration_;
    s->msgName = msgName_;
    s->mask = mask_;
    if (pInterval_ >= 0) s->interval = pInterval_;
    {
        std::lock_guard<std::mutex> lock(recvMutex_);
        recvQueue_.clear();
    }
    generation_ = s->generation;
    session_ = s;
    delivering_ = true;
    s->thread = std::thread([this, s] { pollLoop(s); });
}

int TFIXMSG::Disconnect() {
    pendingTicket_ = 0;
    if (!session_) return -1; // what the library answers for no handle
    return endSession(true);
}

void TFIXMSG::DisconnectAsync() {
    pendingTicket_ = 0;
    if (!session_) {
        QMetaObject::invokeMethod(
            this, [this] { emit DisconnectFinished(-1); }, Qt::QueuedConnection);
        return;
    }
    endSession(false);
}

int TFIXMSG::endSession(bool sync, bool announce) {
    std::shared_ptr<Session> s = std::move(session_);
    session_.reset();
    generation_ = 0;
    {
        std::lock_guard<std::mutex> lock(recvMutex_);
        recvQueue_.clear();
    }
    if (!s) return -1;
    {
        std::lock_guard<std::mutex> lock(s->parkMutex);
        s->stop = true;
    }
    s->park.notify_all();
    // A receive in progress ends at once rather than waiting out its time, so the join below
    // does not wait for it. The handle is still open here: it is released only after the join.
    wakePoller(*s);
    // The library releases the handle whatever msgCliFixDisconn returns; the polling thread
    // has left msgCliSend/msgCliRecv (joined) before the handle goes.
    auto release = [lib = lib_, s] {
        if (s->thread.joinable()) s->thread.join();
        return s->handle ? lib->disconnect(s->handle) : -1;
    };
    if (sync) {
        jobs_.wait();
        return release();
    }
    jobs_.start([this, release, announce] {
        int rc = release();
        if (announce)
            QMetaObject::invokeMethod(
                this, [this, rc] { emit DisconnectFinished(rc); }, Qt::QueuedConnection);
    });
    return 0;
}

void TFIXMSG::releaseLater(msgCliHdl handle) {
    jobs_.start([lib = lib_, handle] { lib->disconnect(handle); });
}

// ---- Sending and delivery (UI thread) -----------------------------------------------------

void TFIXMSG::Send(const std::string &entry) {
    if (!session_) return;
    {
        std::lock_guard<std::mutex> lock(session_->sendMutex);
        session_->sendQueue.push_back(entry);
    }
    // After the push: a pass that the wake ends finds the entry. The session's handle is open
    // while session_ holds it (it is released only after endSession has dropped the session).
    wakePoller(*session_);
}

void TFIXMSG::wakePoller(Session &s) {
    if (!s.handle) return;
    try {
        lib_->wake(s.handle); // a failed wake costs only the rest of the receive wait
    } catch (...) {
    }
}

bool TFIXMSG::takeRecord(std::string *record) {
    std::lock_guard<std::mutex> lock(recvMutex_);
    while (!recvQueue_.empty() && recvQueue_.front().first != generation_)
        recvQueue_.pop_front();
    if (recvQueue_.empty()) return false;
    *record = std::move(recvQueue_.front().second);
    recvQueue_.pop_front();
    return true;
}

void TFIXMSG::SetDelivery(bool on) {
    const std::uint64_t call = ++deliveryCall_;
    delivering_ = false;
    if (!on) return;
    // One record at a time without holding the lock, so that a handler may send, show a dialog
    // or hold delivery again; a handler that switches delivery (off, or on again, which drains
    // the rest itself) ends this drain.
    std::string record;
    while (call == deliveryCall_ && takeRecord(&record))
        deliver(record);
    if (call == deliveryCall_) delivering_ = true;
}

void TFIXMSG::deliver(const std::string &record) {
    try {
        emit OnReceiveData(record);
    } catch (const std::exception &e) {
        reportHandlerFault(e.what());
    } catch (...) {
        reportHandlerFault("unknown exception");
    }
}

void TFIXMSG::reportHandlerFault(const char *what) {
    if (log_) log_->AddLog(std::string("OnReceiveData: ") + what, 2);
}

void TFIXMSG::onRecordArrived(std::uint64_t) {
    // Records that arrive from now on post a new pass if this one does not take them. The
    // pass serves the session in force: records of an older session are dropped on the way.
    drainPosted_ = false;
    drainSlice(generation_);
}

// Delivers queued records for a few milliseconds, then lets the event loop run timers and
// input before the next slice, so that a burst of notices never freezes the window.
void TFIXMSG::drainSlice(std::uint64_t generation) {
    if (generation != generation_ || !delivering_) return;
    if (!isSignalConnected(QMetaMethod::fromSignal(&TFIXMSG::OnReceiveData))) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    const std::uint64_t call = deliveryCall_;
    std::string record;
    while (generation == generation_ && delivering_ && call == deliveryCall_ &&
           takeRecord(&record)) {
        deliver(record);
        if (std::chrono::steady_clock::now() >= until) {
            if (!drainPosted_.exchange(true))
                QTimer::singleShot(0, this, [this, generation] { onRecordArrived(generation); });
            return;
        }
    }
}

void TFIXMSG::onFailure(std::uint64_t generation, const std::string &text) {
    if (generation != generation_) return;
    // Records received before the failure are delivered before it is reported.
    if (delivering_) {
        std::string record;
        const std::uint64_t call = deliveryCall_;
        while (generation == generation_ && delivering_ && call == deliveryCall_ &&
               takeRecord(&record))
            deliver(record);
        if (generation != generation_) return;
    }
    // The handle is forgotten and the component reads as disconnected before anyone hears of
    // the failure, so that nothing can hand the released handle to the library again. The
    // library session is released on the job thread; nobody waits for that release.
    endSession(false, false);
    emit OnReceiveError(text);
}

// ---- Polling thread -----------------------------------------------------------------------

void TFIXMSG::postRecord(std::uint64_t generation) {
    if (drainPosted_.exchange(true)) return; // a pass is queued and will take this record
    QMetaObject::invokeMethod(
        this, [this, generation] { onRecordArrived(generation); }, Qt::QueuedConnection);
}

void TFIXMSG::postFailure(std::uint64_t generation, const std::string &text) {
    QMetaObject::invokeMethod(
        this, [this, generation, text] { onFailure(generation, text); }, Qt::QueuedConnection);
}

TPollingThread::TPollingThread(MsgChannelLibrary *lib, msgCliHdl handle,
                               std::vector<std::string> msgName, int interval, Hooks hooks)
    : lib_(lib), handle_(handle), msgName_(std::move(msgName)), interval_(interval),
      hooks_(std::move(hooks)) {}

std::string TPollingThread::pass() {
    // Send step: one queued entry per pass.
    std::string entry;
    if (hooks_.takeSend && hooks_.takeSend(&entry)) {
        const std::string name = TFIXMSG::MessageName(entry, msgName_);
        int rc;
        try {
            rc = lib_->send(handle_, name.c_str(), static_cast<int>(entry.size()), entry.c_str());
        } catch (...) {
            rc = -9;
        }
        if (rc < 0)
            return "Out:" + TFIXMSG::SendErrorText(rc) + "->" +
                   (hooks_.mask ? hooks_.mask(entry) : entry);
        // More to send: the receive step below returns at once, and the next pass sends.
        if (hooks_.moreToSend && hooks_.moreToSend()) {
            try {
                lib_->wake(handle_);
            } catch (...) {
            }
        }
    }
    // Receive step: the library waits up to about 100 ms for a record, which paces the loop; a
    // wake (a record queued meanwhile) ends the wait.
    char buf[TFIXMSG::kRecvBufferSize];
    int n;
    try {
        n = lib_->recv(handle_, TFIXMSG::kRecvBufferSize, buf);
    } catch (...) {
        n = -9;
    }
    if (n > 0) {
        // The record is text: it ends at the first zero byte, if any.
        std::size_t len = strnlen(buf, static_cast<std::size_t>(n));
        if (hooks_.received) hooks_.received(std::string(buf, len));
    } else if (n < 0) {
        return "Rcv:" + TFIXMSG::RecvErrorText(n);
    }
    return {};
}

void TFIXMSG::pollLoop(std::shared_ptr<Session> s) {
    TPollingThread::Hooks hooks;
    hooks.takeSend = [s](std::string *entry) {
        std::lock_guard<std::mutex> lock(s->sendMutex);
        if (s->sendQueue.empty()) return false;
        *entry = std::move(s->sendQueue.front());
        s->sendQueue.pop_front();
        return true;
    };
    hooks.moreToSend = [s] {
        std::lock_guard<std::mutex> lock(s->sendMutex);
        return !s->sendQueue.empty();
    };
    hooks.received = [this, s](std::string record) {
        {
            std::lock_guard<std::mutex> lock(recvMutex_);
            recvQueue_.emplace_back(s->generation, std::move(record));
        }
        postRecord(s->generation);
    };
    hooks.mask = s->mask;
    TPollingThread thread(lib_, s->handle, s->msgName, s->interval, std::move(hooks));
    std::string failure;
    while (!s->stop && failure.empty())
        failure = thread.pass();
    if (failure.empty()) return;
    // One report per session: the session is over, and the UI thread ends it. Until then the
    // thread waits here rather than polling a dead handle in a tight loop.
    postFailure(s->generation, failure);
    std::unique_lock<std::mutex> lock(s->parkMutex);
    s->park.wait(lock, [&] { return s->stop.load(); });
}
