// QuickFIX side of the interoperability tests (compiled as C++14, see CMakeLists.txt).
#include "qfpeer.h"

#include <quickfix/Application.h>
#include <quickfix/FileLog.h>
#include <quickfix/FileStore.h>
#include <quickfix/MessageStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketAcceptor.h>
#include <quickfix/fix43/TestRequest.h>

#include <quickfix/SocketInitiator.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>

namespace qfpeer {

namespace {

// getFieldIfSet leaves t empty when the header has no MsgType, so such a message yields "" and
// matches none of the branches below.
std::string typeOf(const FIX::Message &m) {
    FIX::MsgType t;
    m.getHeader().getFieldIfSet(t);
    return t.getValue();
}

// Counts the peer's traffic by FIX message type and echoes application messages. QuickFIX calls
// these callbacks on its own threads while the test thread reads counts(), so every change to
// counts_ goes through mu_.
class EchoApp : public FIX::Application {
  public:
    void onCreate(const FIX::SessionID &) override {}
    void onLogon(const FIX::SessionID &) override { bump(&Counts::logons); }
    void onLogout(const FIX::SessionID &) override { bump(&Counts::logouts); }
    // Outgoing admin messages: "3" is Reject, "2" ResendRequest and "5" Logout in FIX, and other
    // types are ignored.
    void toAdmin(FIX::Message &m, const FIX::SessionID &) override {
        std::string t = typeOf(m);
        if (t == "3")
            bump(&Counts::rejectsOut);
        else if (t == "2")
            bump(&Counts::resendsOut);
        else if (t == "5") {
            // The string field cannot go through bump(), so the lock is taken here. Each Logout
            // overwrites the text, which becomes empty when the Logout carries no Text.
            FIX::Text text;
            std::lock_guard<std::mutex> lock(mu_);
            counts_.logoutText = m.getFieldIfSet(text) ? text.getValue() : "";
        }
    }
    void toApp(FIX::Message &, const FIX::SessionID &) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message &m, const FIX::SessionID &) throw(FIX::FieldNotFound,
                                                                        FIX::IncorrectDataFormat,
                                                                        FIX::IncorrectTagValue,
                                                                        FIX::RejectLogon) override {
        // Incoming admin messages: every Heartbeat ("0") is counted, and one carrying TestReqID
        // "QF1" (the id sendTestRequest uses) also counts as a test reply. A SequenceReset ("4")
        // with GapFillFlag Y is a gap fill; without the flag, or with N, it counts as a reset.
        std::string t = typeOf(m);
        if (t == "3") {
            bump(&Counts::rejectsIn);
        } else if (t == "0") {
            bump(&Counts::heartbeatsIn);
            FIX::TestReqID id;
            if (m.getFieldIfSet(id) && id.getValue() == "QF1") bump(&Counts::testReplies);
        } else if (t == "4") {
            FIX::GapFillFlag g;
            if (m.getFieldIfSet(g) && g.getValue())
                bump(&Counts::gapFillsIn);
            else
                bump(&Counts::resetsIn);
        }
    }
    // UseDataDictionary=N in the settings lets U-type messages and custom tags through without
    // dictionary checks. A copy of each message is sent back through the session it came in on.
    void fromApp(const FIX::Message &m,
                 const FIX::SessionID &id) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                 FIX::IncorrectTagValue,
                                                 FIX::UnsupportedMessageType) override {
        bump(&Counts::appIn);
        FIX::Message echo(m);
        FIX::Session::sendToTarget(echo, id);
    }

    // Returns a copy taken under the lock, so the caller gets one consistent snapshot of all
    // fields.
    Counts counts() const {
        std::lock_guard<std::mutex> lock(mu_);
        return counts_;
    }

  private:
    // Takes a pointer to member, so this one locked helper raises any int field of Counts, e.g.
    // &Counts::logons.
    void bump(int Counts::*field) {
        std::lock_guard<std::mutex> lock(mu_);
        ++(counts_.*field);
    }
    // mutable so the const counts() can lock it.
    mutable std::mutex mu_;
    Counts counts_;
};

// The acceptor's side of the session (sender GW, target ME). It must match the [SESSION] settings,
// or lookupSession and sendToTarget find nothing.
const FIX::SessionID kSession("FIX.4.3", "GW", "ME");

} // namespace

// Members are destroyed in reverse order, so the acceptor goes before the log, store, settings and
// app it holds references to.
struct Peer::Impl {
    EchoApp app;
    std::unique_ptr<FIX::SessionSettings> settings;
    std::unique_ptr<FIX::MemoryStoreFactory> store;
    std::unique_ptr<FIX::FileLogFactory> log;
    std::unique_ptr<FIX::SocketAcceptor> acceptor;
};

// The settings are built as text in memory. The acceptor's wildcard bind is moved to loopback by
// the bind() override that the test and benchmark binaries define.
Peer::Peer(int port, const std::string &logDir) : impl_(new Impl) {
    std::ostringstream cfg;
    cfg << "[DEFAULT]\n"
        << "ConnectionType=acceptor\n"
        << "StartTime=00:00:00\n"
        << "EndTime=00:00:00\n"
        << "UseDataDictionary=N\n"
        << "SocketReuseAddress=Y\n"
        << "SocketNodelay=Y\n"
        << "TimestampPrecision=0\n"
        << "FileLogPath=" << logDir << "\n"
        << "[SESSION]\n"
        << "BeginString=FIX.4.3\n"
        << "SenderCompID=GW\n"
        << "TargetCompID=ME\n"
        << "SocketAcceptPort=" << port << "\n";
    std::istringstream in(cfg.str());
    // Settings come first because the log factory and the acceptor take them by reference.
    impl_->settings.reset(new FIX::SessionSettings(in));
    impl_->store.reset(new FIX::MemoryStoreFactory());
    impl_->log.reset(new FIX::FileLogFactory(*impl_->settings));
    impl_->acceptor.reset(
        new FIX::SocketAcceptor(impl_->app, *impl_->store, *impl_->settings, *impl_->log));
    // start() returns after launching QuickFIX's own threads, which then accept and drive the
    // session.
    impl_->acceptor->start();
}

Peer::~Peer() {
    // Forced stop before the Impl is deleted, so no callback can reach app after it is gone.
    impl_->acceptor->stop(true);
    delete impl_;
}

Counts Peer::counts() const {
    return impl_->app.counts();
}

void Peer::sendTestRequest() {
    FIX43::TestRequest tr(FIX::TestReqID("QF1"));
    FIX::Session::sendToTarget(tr, kSession);
}

// Example: if 10 is expected and k is 2, 8 becomes expected. The next message still arrives as 10,
// so QuickFIX sees 8–9 missing and sends a ResendRequest.
void Peer::lowerExpected(int k) {
    FIX::Session *s = FIX::Session::lookupSession(kSession);
    if (s) s->setNextTargetMsgSeqNum(s->getExpectedTargetNum() - k);
}

int Peer::expectedIncoming() {
    FIX::Session *s = FIX::Session::lookupSession(kSession);
    // Returns -1 while no session matching kSession exists.
    return s ? s->getExpectedTargetNum() : -1;
}

namespace {

// The same session seen from the initiator: sender ME, target GW.
const FIX::SessionID kClientSession("FIX.4.3", "ME", "GW");

// Members are public because Client's methods lock mu and wait on cv directly. onLogon and fromApp
// notify cv after each change.
class CountingApp : public FIX::Application {
  public:
    void onCreate(const FIX::SessionID &) override {}
    void onLogon(const FIX::SessionID &) override {
        std::lock_guard<std::mutex> lock(mu);
        loggedOn = true;
        cv.notify_all();
    }
    void onLogout(const FIX::SessionID &) override {}
    void toAdmin(FIX::Message &, const FIX::SessionID &) override {}
    void toApp(FIX::Message &, const FIX::SessionID &) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message &, const FIX::SessionID &) throw(FIX::FieldNotFound,
                                                                       FIX::IncorrectDataFormat,
                                                                       FIX::IncorrectTagValue,
                                                                       FIX::RejectLogon) override {}
    void fromApp(const FIX::Message &,
                 const FIX::SessionID &) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                               FIX::IncorrectTagValue,
                                               FIX::UnsupportedMessageType) override {
        std::lock_guard<std::mutex> lock(mu);
        ++echoes;
        cv.notify_all();
    }

    std::mutex mu;
    std::condition_variable cv;
    bool loggedOn = false;
    long echoes = 0;
};

// Carries the same split as the record "030801ABCDEF" under the benchmark's P01 profile (offsets
// 0-1, 2-5, 6-11): "03", "0801", "ABCDEF".
FIX::Message benchMessage() {
    FIX::Message m;
    m.getHeader().setField(FIX::MsgType("UP01"));
    m.setField(9001, "03");
    m.setField(9002, "0801");
    m.setField(9003, "ABCDEF");
    return m;
}

} // namespace

struct Client::Impl {
    CountingApp app;
    std::unique_ptr<FIX::SessionSettings> settings;
    // Held as the base factory type so that either the file store or the memory store fits.
    std::unique_ptr<FIX::MessageStoreFactory> store;
    std::unique_ptr<FIX::FileLogFactory> log;
    std::unique_ptr<FIX::SocketInitiator> initiator;
};

// ReconnectInterval=1 makes the initiator retry each second until the acceptor takes the
// connection. FileStorePath matters only when fileStore selects FileStoreFactory.
Client::Client(int port, const std::string &logDir, bool fileStore) : impl_(new Impl) {
    std::ostringstream cfg;
    cfg << "[DEFAULT]\n"
        << "ConnectionType=initiator\n"
        << "StartTime=00:00:00\n"
        << "EndTime=00:00:00\n"
        << "UseDataDictionary=N\n"
        << "SocketNodelay=Y\n"
        << "TimestampPrecision=0\n"
        << "HeartBtInt=30\n"
        << "ReconnectInterval=1\n"
        << "FileLogPath=" << logDir << "\n"
        << "FileStorePath=" << logDir << "/store\n"
        << "[SESSION]\n"
        << "BeginString=FIX.4.3\n"
        << "SenderCompID=ME\n"
        << "TargetCompID=GW\n"
        << "SocketConnectHost=127.0.0.1\n"
        << "SocketConnectPort=" << port << "\n";
    std::istringstream in(cfg.str());
    impl_->settings.reset(new FIX::SessionSettings(in));
    if (fileStore)
        impl_->store.reset(new FIX::FileStoreFactory(*impl_->settings));
    else
        impl_->store.reset(new FIX::MemoryStoreFactory());
    impl_->log.reset(new FIX::FileLogFactory(*impl_->settings));
    impl_->initiator.reset(
        new FIX::SocketInitiator(impl_->app, *impl_->store, *impl_->settings, *impl_->log));
    impl_->initiator->start();
}

Client::~Client() {
    impl_->initiator->stop(true);
    delete impl_;
}

// The predicate is checked before waiting, so a logon that already happened returns true at once.
// The result is false when timeoutMs passes first.
bool Client::waitLogon(int timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->app.mu);
    return impl_->app.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return impl_->app.loggedOn; });
}

double Client::roundTripUs() {
    long before;
    {
        std::lock_guard<std::mutex> lock(impl_->app.mu);
        // The count is read before sending. With only one message in flight, any rise past this
        // value is its echo.
        before = impl_->app.echoes;
    }
    auto t0 = std::chrono::steady_clock::now();
    FIX::Message m = benchMessage();
    FIX::Session::sendToTarget(m, kClientSession);
    // The lock is taken again after sending. If the echo already arrived, the predicate is true at
    // once and no wakeup is lost.
    std::unique_lock<std::mutex> lock(impl_->app.mu);
    impl_->app.cv.wait(lock, [&] { return impl_->app.echoes > before; });
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

double Client::stream(int n, int window) {
    long start;
    {
        std::lock_guard<std::mutex> lock(impl_->app.mu);
        start = impl_->app.echoes;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> lock(impl_->app.mu);
            // i minus the echoes since start is the number of messages still unanswered. Example
            // with window 100: at i = 100 with no echo yet, 100 is not below 100, so the loop
            // waits for the first echo.
            impl_->app.cv.wait(lock, [&] { return i - (impl_->app.echoes - start) < window; });
        }
        FIX::Message m = benchMessage();
        FIX::Session::sendToTarget(m, kClientSession);
    }
    std::unique_lock<std::mutex> lock(impl_->app.mu);
    // After the last send, waits until all n echoes are in. The time therefore covers the whole
    // exchange.
    impl_->app.cv.wait(lock, [&] { return impl_->app.echoes - start >= n; });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace qfpeer
