// The message channel component: message names, connect results, delivery hold and release,
// the failure path that must forget the library handle, and the async forms; first against a
// scripted library, then against gatesim.

#include "channel/tfixmsg.h"
#include "channel_fixture.h"
#include "controls/cp950.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace chantest;

namespace {

// A library whose answers the test scripts. It also checks the rules of the handle: nothing
// may use a handle after it was released, and the release must not overlap a send or receive.
class ScriptedLibrary : public MsgChannelLibrary {
  public:
    // Records the encryption flag and hands back connectErr through errNo. It returns null when
    // connectHandle is false. Otherwise it issues a new handle value counting up from 0x1000 (the
    // first is 0x1001) and adds it to the live set that every later call checks.
    msgCliHdl connect(bool encrypted, const char *, const char *, const char *, const char *, int,
                      int, const char *, int *errNo) override {
        std::lock_guard<std::mutex> lock(mu);
        lastEncrypted = encrypted;
        *errNo = connectErr;
        if (!connectHandle) return nullptr;
        msgCliHdl h = reinterpret_cast<msgCliHdl>(++nextHandle);
        live.insert(h);
        return h;
    }
    // Counts a violation when a send or receive is still running, or when the handle is not live.
    // The handle is still appended to released either way, so tests can count releases even when a
    // release breaks the rules.
    int disconnect(msgCliHdl h) override {
        std::lock_guard<std::mutex> lock(mu);
        if (inCall) ++violations;
        if (!live.count(h)) ++violations; // released twice, or never issued
        live.erase(h);
        released.push_back(h);
        return disconnectResult;
    }
    // Stores the name and exactly len bytes of the record, so a record with embedded blanks or a
    // shorter len is compared byte for byte.
    int send(msgCliHdl h, const char *name, int len, const char *rec) override {
        enter(h);
        int rc;
        {
            std::lock_guard<std::mutex> lock(mu);
            sent.emplace_back(name, std::string(rec, static_cast<std::size_t>(len)));
            rc = sendResult;
        }
        inCall = false;
        return rc;
    }
    // Takes the next scripted entry. An entry with a negative code is returned as a failure. A
    // record is copied into a blank-filled buffer and its length is returned. With nothing queued,
    // it waits for a wake or for recvWaitMs, then returns 0.
    int recv(msgCliHdl h, int size, char *buf) override {
        enter(h);
        std::string next;
        int rc = 0;
        {
            std::lock_guard<std::mutex> lock(mu);
            if (!incoming.empty()) {
                next = incoming.front().first;
                rc = incoming.front().second;
                incoming.erase(incoming.begin());
            }
        }
        if (rc == 0 && next.empty()) {
            // The library's wait, which a wake ends.
            std::unique_lock<std::mutex> lock(mu);
            woken.wait_for(lock, std::chrono::milliseconds(recvWaitMs),
                           [&] { return wakePending; });
            // Clearing the flag means one wake ends only one wait, so each queued send needs its
            // own wake.
            wakePending = false;
            inCall = false;
            return 0;
        }
        if (rc < 0) {
            inCall = false;
            return rc;
        }
        std::memset(buf, ' ', static_cast<std::size_t>(size));
        std::memcpy(buf, next.data(), next.size());
        inCall = false;
        return static_cast<int>(next.size());
    }
    // Only an open handle may be woken. A wake after the release counts as a violation, which is
    // how tests see that Disconnect stops the wakes.
    int wake(msgCliHdl h) override {
        std::lock_guard<std::mutex> lock(mu);
        if (!live.count(h)) ++violations; // only an open handle may be woken
        ++wakes;
        wakePending = true;
        woken.notify_all();
        return 0;
    }
    int wakeCount() {
        std::lock_guard<std::mutex> lock(mu);
        return wakes;
    }
    void push(const std::string &rec) {
        std::lock_guard<std::mutex> lock(mu);
        incoming.emplace_back(rec, 0);
    }
    void pushFailure(int rc) {
        std::lock_guard<std::mutex> lock(mu);
        incoming.emplace_back(std::string(), rc);
    }
    bool drained() {
        std::lock_guard<std::mutex> lock(mu);
        return incoming.empty();
    }
    // Returns a copy under the lock, because the polling thread appends while the test thread
    // reads.
    std::vector<std::pair<std::string, std::string>> sentCopy() {
        std::lock_guard<std::mutex> lock(mu);
        return sent;
    }

    std::mutex mu;
    int connectErr = 0;
    bool connectHandle = true;
    bool lastEncrypted = false;
    int sendResult = 0;
    int disconnectResult = 0;
    // Counts every breach of the handle rules; each test expects zero.
    std::atomic<int> violations{0};
    // Atomic because it is set before the lock and cleared after it, while disconnect reads it
    // under the lock on another thread.
    std::atomic<bool> inCall{false};
    std::vector<msgCliHdl> released;
    std::vector<std::pair<std::string, std::string>> sent;
    // Pairs of record and code: a code of 0 is a record to deliver, a negative code is a receive
    // failure with no record.
    std::vector<std::pair<std::string, int>> incoming;
    int recvWaitMs = 2; // how long a receive waits when nothing arrives and no wake comes
    int wakes = 0;
    bool wakePending = false;
    std::condition_variable woken;

  private:
    // Sets inCall before checking the handle, so a release that races with this call is seen as
    // overlapping.
    void enter(msgCliHdl h) {
        inCall = true;
        std::lock_guard<std::mutex> lock(mu);
        if (!live.count(h)) ++violations;
    }
    std::set<msgCliHdl> live;
    std::uintptr_t nextHandle = 0x1000;
};

// Records what the component fires, and what it read like at that moment.
struct Events {
    // Besides the records and error texts, each error also stores the component's Connected and
    // HasHandle state and the number of records delivered so far. This lets tests check what was
    // already true when the error fired.
    explicit Events(TFIXMSG &m) {
        QObject::connect(&m, &TFIXMSG::OnReceiveData,
                         [this](const std::string &r) { data.push_back(r); });
        QObject::connect(&m, &TFIXMSG::OnReceiveError, [this, &m](const std::string &d) {
            errors.push_back(d);
            connectedAtError = m.Connected();
            handleAtError = m.HasHandle();
            dataBeforeError = data.size();
        });
    }
    std::vector<std::string> data, errors;
    bool connectedAtError = true, handleAtError = true;
    std::size_t dataBeforeError = 0;
};

// Builds a 24-byte header before the tail: "03", the four-digit code, eight zeros, "120000" and
// "0000". For example, record("0801", "x") is "030801000000001200000000x".
std::string record(const std::string &code, const std::string &tail) {
    return "03" + code + "00000000" + "120000" + "0000" + tail;
}

class MsgChannel : public ::testing::Test {
  protected:
    void SetUp() override { ensureApp(); }
    ScriptedLibrary lib;
};

} // namespace

// In each case the first two digits after "03" pick a prefix from the given table and the next two
// follow it. "0801" gives "P01" from the terminal table, while "0301" gives "O01" there and "Q01"
// from the default table. Entries shorter than 16 bytes get "XXX".
TEST(MsgChannelNames, message_names_follow_the_family_table) {
    const auto def = TFIXMSG::DefaultMsgName();
    const auto term = TFIXMSG::TerminalMsgName();
    struct Case {
        const char *entry;
        const std::vector<std::string> *table;
        const char *name;
    } cases[] = {
        {"030201QAX 1005120005", &term, "L01"},
        {"030801000000011200000000", &term, "P01"},
        {"030528000000001200000000", &term, "C28"},
        {"030301000000011200000000", &term, "O01"},
        {"030301000000011200000000", &def, "Q01"},
        {"030712000000011200000000", &term, "TD12"},
        {"033401000000011200000000", &def, "CN01"},
        {"030601000000011200000000", &term, "01"}, // no such family: the library refuses it
        {"030201000000011", &term, "XXX"},         // 15 bytes
        {"0302010000000112", &term, "L01"},        // 16 bytes
    };
    for (const auto &c : cases)
        EXPECT_EQ(TFIXMSG::MessageName(c.entry, *c.table), c.name) << c.entry;
    EXPECT_EQ(def.size(), 18u);
}

// The texts are compared exactly, trailing blank included. Unlisted receive codes become "unKnown
// Error " plus the number, and unlisted send codes give an empty string.
TEST(MsgChannelNames, failure_texts_keep_their_blanks_and_fall_back_by_number) {
    EXPECT_EQ(TFIXMSG::RecvErrorText(-1), "input msgCliHdl is not valid ");
    EXPECT_EQ(TFIXMSG::RecvErrorText(-9), "execute msgCliReceive Error");
    EXPECT_EQ(TFIXMSG::RecvErrorText(-8), "unKnown Error -8");
    EXPECT_EQ(TFIXMSG::SendErrorText(-3), "getBndConvEntry error.");
    EXPECT_EQ(TFIXMSG::SendErrorText(-9), "execute msgCliSend Error");
    EXPECT_EQ(TFIXMSG::SendErrorText(-7), "");
}

// A library error is passed through as the result. A null handle with error 0 becomes 13, and only
// a handle with error 0 gives 0.
TEST_F(MsgChannel, connect_results_set_error_code_description_and_state) {
    struct Case {
        int libErr;
        bool handle;
        int code;
        const char *description;
    } cases[] = {
        {0, true, 0, "Connected"},
        {1, false, 1, "FIX 無法連線：Gateway ip/port 錯誤或 Gateway 未啟動"},
        {11, false, 11, "FIX 無法連線：請檢查 Sender ID 參數"},
        {12, false, 12, "FIX 無法連線：加密方式不符"},
        {0, false, 13, "無法建立 Gateway/Msg 連線 ErrorCode=0"},
        {-2015, false, -2015, "FIX 無法連線: -2015"},
    };
    for (const auto &c : cases) {
        // A fresh component per case, so each case starts disconnected and its session is released
        // when the component is destroyed at the end of the iteration.
        TFIXMSG m(nullptr, &lib);
        lib.connectErr = c.libErr;
        lib.connectHandle = c.handle;
        EXPECT_EQ(m.Connect(), c.code);
        EXPECT_EQ(m.ErrorCode(), c.code);
        EXPECT_EQ(m.Description(), cp950::lit(c.description));
        EXPECT_EQ(m.Connected(), c.code == 0);
        EXPECT_EQ(m.Delivering(), c.code == 0);
    }
    EXPECT_EQ(lib.violations, 0);
    EXPECT_EQ(lib.released.size(), 1u); // the one session was released when its owner went
}

// A record sent before Connect is dropped, not kept for later.
TEST_F(MsgChannel, records_are_sent_under_their_names_and_dropped_while_disconnected) {
    TFIXMSG m(nullptr, &lib);
    m.setMsgName(TFIXMSG::TerminalMsgName());
    m.Send(record("0801", "dropped"));
    ASSERT_EQ(m.Connect(), 0);
    m.Send(record("0801", "first"));
    m.Send(record("0528", "second"));
    // Sends leave from another thread, so the test pumps events until both have reached the
    // library.
    ASSERT_TRUE(pumpUntil([&] { return lib.sentCopy().size() == 2; }));
    auto sent = lib.sentCopy();
    EXPECT_EQ(sent[0], std::make_pair(std::string("P01"), record("0801", "first")));
    EXPECT_EQ(sent[1], std::make_pair(std::string("C28"), record("0528", "second")));
    EXPECT_EQ(m.Disconnect(), 0);
    m.Send(record("0801", "dropped"));
    pumpFor(50);
    EXPECT_EQ(lib.sentCopy().size(), 2u);
    // The second Disconnect finds no session and returns -1 without calling the library again.
    EXPECT_EQ(m.Disconnect(), -1); // nothing left to release
    EXPECT_EQ(lib.released.size(), 1u);
    EXPECT_EQ(lib.violations, 0);
}

// With a receive that never ends on its own, each queued record can only leave if the send wakes
// the polling thread.
TEST_F(MsgChannel, queued_records_leave_without_waiting_out_the_receive) {
    lib.recvWaitMs = 600000; // a receive that no wake ends outlasts every wait of this test
    TFIXMSG m(nullptr, &lib);
    m.setMsgName(TFIXMSG::TerminalMsgName());
    ASSERT_EQ(m.Connect(), 0);
    pumpFor(20); // the polling thread is waiting in its receive step
    m.Send(record("0801", "1"));
    ASSERT_TRUE(pumpUntil([&] { return lib.sentCopy().size() == 1; }, 10000));
    // Several queued at once leave one after another, in order.
    for (const char *tail : {"2", "3", "4"})
        m.Send(record("0801", tail));
    ASSERT_TRUE(pumpUntil([&] { return lib.sentCopy().size() == 4; }, 10000));
    auto sent = lib.sentCopy();
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].second, record("0801", std::to_string(i + 1)));
    // At least one wake per queued record.
    EXPECT_GE(lib.wakeCount(), 4);

    // Disconnect ends the receive wait too; once it has begun nothing wakes the handle.
    EXPECT_EQ(m.Disconnect(), 0);
    // A send made after Disconnect must neither wake the released handle nor reach the library.
    const int wakes = lib.wakeCount();
    m.Send(record("0801", "dropped"));
    pumpFor(50);
    EXPECT_EQ(lib.wakeCount(), wakes);
    EXPECT_EQ(lib.sentCopy().size(), 4u);
    EXPECT_EQ(lib.violations, 0);
}

// Records taken while delivery is held stay with the component and are fired, in order, when
// delivery resumes.
TEST_F(MsgChannel, held_records_are_delivered_in_arrival_order_when_delivery_resumes) {
    TFIXMSG m(nullptr, &lib);
    Events ev(m);
    ASSERT_EQ(m.Connect(), 0);
    m.SetDelivery(false);
    for (int i = 1; i <= 5; ++i)
        lib.push(record("0512", std::to_string(i)));
    // drained only shows that the polling thread took all five. The extra pump lets any queued
    // notifications run, and none may deliver.
    ASSERT_TRUE(pumpUntil([&] { return lib.drained(); }));
    pumpFor(100);
    EXPECT_TRUE(ev.data.empty());

    // A handler that holds delivery again stops the release after its own record.
    int calls = 0;
    // Connected after the Events handler, so Events has already stored the second record when this
    // handler holds delivery again.
    auto c = QObject::connect(&m, &TFIXMSG::OnReceiveData, [&](const std::string &) {
        if (++calls == 2) m.SetDelivery(false);
    });
    // The release runs inside SetDelivery(true): the count is checked right after the call, with
    // no pump.
    m.SetDelivery(true);
    EXPECT_EQ(ev.data.size(), 2u);
    QObject::disconnect(c);
    m.SetDelivery(true);
    ASSERT_EQ(ev.data.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ev.data[static_cast<std::size_t>(i)], record("0512", std::to_string(i + 1)));

    // Once delivery is open, a new record arrives directly; the later pump checks that released
    // records are not fired again.
    lib.push(record("0512", "6"));
    ASSERT_TRUE(pumpUntil([&] { return ev.data.size() == 6; }));
    pumpFor(50);
    EXPECT_EQ(ev.data.size(), 6u); // none twice
}

TEST_F(MsgChannel, a_failure_forgets_the_handle_before_it_is_reported_after_earlier_records) {
    // The release still has to happen exactly once even though the library reports -4 for it.
    lib.disconnectResult = -4; // the session had ended on its own; the handle is gone anyway
    TFIXMSG m(nullptr, &lib);
    Events ev(m);
    int disconnectSignals = 0;
    QObject::connect(&m, &TFIXMSG::DisconnectFinished, [&](int) { ++disconnectSignals; });
    ASSERT_EQ(m.Connect(), 0);
    lib.push(record("0512", "a"));
    lib.push(record("0512", "b"));
    lib.pushFailure(-4);
    // Only the first failure is polled, because the session ends with it.
    lib.pushFailure(-4); // never polled: one report per session
    ASSERT_TRUE(pumpUntil([&] { return !ev.errors.empty(); }));
    EXPECT_EQ(ev.errors[0], "Rcv:network error when try to recevie message. ");
    // Both records that came before the failure were delivered before the error was fired.
    EXPECT_EQ(ev.dataBeforeError, 2u);
    EXPECT_FALSE(ev.connectedAtError);
    EXPECT_FALSE(ev.handleAtError);
    // The release happens on another thread; released is read under the library's lock because it
    // is written under it.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> lock(lib.mu);
        return lib.released.size() == 1;
    }));
    // The forced logout that follows disconnects again: the library is not called.
    EXPECT_EQ(m.Disconnect(), -1);
    pumpFor(100);
    EXPECT_EQ(ev.errors.size(), 1u);
    EXPECT_EQ(lib.released.size(), 1u);
    EXPECT_EQ(lib.violations, 0);
    EXPECT_EQ(disconnectSignals, 0); // nobody asked for a disconnect
    // A new session starts clean.
    ASSERT_EQ(m.Connect(), 0);
    EXPECT_TRUE(m.HasHandle());
}

// A send result of -4 ends the session, and the error quotes the record after passing it through
// the mask.
TEST_F(MsgChannel, a_send_failure_quotes_the_record_through_the_mask) {
    lib.sendResult = -4;
    TFIXMSG m(nullptr, &lib);
    m.SetReportMask([](const std::string &r) { return r.substr(0, 6) + "***"; });
    Events ev(m);
    ASSERT_EQ(m.Connect(), 0);
    // Four bytes is too short for a name, so the library receives it as "XXX". The mask keeps the
    // first six characters, here all four, and appends "***".
    m.Send("0302");
    m.Send(record("0801", "never sent"));
    ASSERT_TRUE(pumpUntil([&] { return !ev.errors.empty(); }));
    EXPECT_EQ(ev.errors[0], "Out:input msgName is not the same msg ..->0302***");
    // The record queued behind the failing one never reaches the library.
    EXPECT_EQ(lib.sentCopy().size(), 1u);
    EXPECT_EQ(lib.sentCopy()[0].first, "XXX");
    EXPECT_FALSE(m.Connected());
}

// A record taken while delivery is held in one session must not be fired after a new session has
// started.
TEST_F(MsgChannel, records_held_in_an_old_session_never_reach_a_new_one) {
    TFIXMSG m(nullptr, &lib);
    Events ev(m);
    ASSERT_EQ(m.Connect(), 0);
    m.SetDelivery(false);
    lib.push(record("0512", "old"));
    ASSERT_TRUE(pumpUntil([&] { return lib.drained(); }));
    // Notifications of the old thread are still queued when the new session starts.
    EXPECT_EQ(m.Disconnect(), 0);
    ASSERT_EQ(m.Connect(), 0);
    lib.push(record("0512", "new"));
    ASSERT_TRUE(pumpUntil([&] { return !ev.data.empty(); }));
    pumpFor(50);
    // Only the new session's record is delivered; the held old one is dropped.
    ASSERT_EQ(ev.data.size(), 1u);
    EXPECT_EQ(ev.data[0], record("0512", "new"));
}

// The connect and disconnect results arrive as signals after pumping. The state flags change as
// soon as each call is made.
TEST_F(MsgChannel, async_forms_report_on_the_ui_thread_and_a_cancelled_connect_is_released) {
    TFIXMSG m(nullptr, &lib);
    std::vector<int> connected, disconnected;
    QObject::connect(&m, &TFIXMSG::ConnectFinished, [&](int rc) { connected.push_back(rc); });
    QObject::connect(&m, &TFIXMSG::DisconnectFinished, [&](int rc) { disconnected.push_back(rc); });
    m.ConnectByEncAsync();
    // Connecting is true straight after the call, before any event is pumped.
    EXPECT_TRUE(m.Connecting());
    ASSERT_TRUE(pumpUntil([&] { return !connected.empty(); }));
    EXPECT_EQ(connected[0], 0);
    EXPECT_TRUE(lib.lastEncrypted);
    EXPECT_TRUE(m.Connected());
    m.DisconnectAsync();
    // Connected is false as soon as DisconnectAsync returns, before its signal arrives.
    EXPECT_FALSE(m.Connected());
    ASSERT_TRUE(pumpUntil([&] { return !disconnected.empty(); }));
    EXPECT_EQ(disconnected[0], 0);

    // A disconnect while connecting: the session that opens afterwards is released unused.
    m.ConnectAsync();
    // A disconnect while a connect is in flight: no second ConnectFinished, and the handle that
    // opened anyway makes the second release.
    m.DisconnectAsync();
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> lock(lib.mu);
        return lib.released.size() == 2;
    }));
    pumpFor(50);
    EXPECT_EQ(connected.size(), 1u);
    EXPECT_FALSE(m.Connected());
    EXPECT_EQ(lib.violations, 0);
}

// ---- Against gatesim --------------------------------------------------------------------------

namespace {

class MsgChannelGatesim : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef GATESIM_BIN
        // Without the simulator binary the whole suite is skipped.
        GTEST_SKIP() << "gatesim is not built";
#endif
        if (nearMidnight()) GTEST_SKIP() << "the library refuses sessions around midnight";
        ensureApp();
        sim = std::make_unique<Gatesim>();
        ASSERT_TRUE(sim->ok());
    }
    void configure(TFIXMSG &m) {
        m.setSenderID("TERM01");
        m.setTargetID("mirelMsgSvr");
        m.setHost("127.0.0.1");
        m.setPort(sim->msgPort);
        m.setHeartbeat(10);
        m.setBasePath(base.path());
        m.setProfile(CORVANE_PROFILE);
        m.setMsgName(TFIXMSG::TerminalMsgName());
    }
    // Reads the simulator's "list" reply line by line and returns the first word of the first line
    // containing " msg ". It returns an empty string when no such session is listed; a last line
    // without a newline is still read.
    std::string sessionId() {
        std::string list = sim->ctl("list");
        for (std::size_t at = 0; at < list.size();) {
            std::size_t eol = list.find('\n', at);
            std::string line = list.substr(at, eol - at);
            if (line.find(" msg ") != std::string::npos) return line.substr(0, line.find(' '));
            if (eol == std::string::npos) break;
            at = eol + 1;
        }
        return {};
    }
    TempDir base;
    std::unique_ptr<Gatesim> sim;
};

} // namespace

TEST_F(MsgChannelGatesim, login_is_answered_and_notices_wait_while_delivery_is_held) {
    TFIXMSG m;
    configure(m);
    Events ev(m);
    ASSERT_EQ(m.Connect(), 0) << m.Description();
    m.Send(loginRecord("1020", "DEALER01", "demo1234"));
    ASSERT_TRUE(pumpUntil([&] { return !ev.data.empty(); }));
    // The answer starts with "030202" and carries "1000" at bytes 20 to 23.
    EXPECT_EQ(ev.data[0].substr(0, 6), "030202");
    EXPECT_EQ(ev.data[0].substr(20, 4), "1000");

    m.SetDelivery(false);
    for (const char *st : {"0000", "0001", "0002"})
        EXPECT_EQ(sim->ctl(std::string("send all 0298 ") + st), "OK sent to 1 session(s)\n");
    pumpFor(500);
    EXPECT_EQ(ev.data.size(), 1u);
    m.SetDelivery(true);
    // Resuming delivery fires the three held notices inside the call.
    ASSERT_EQ(ev.data.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ev.data[i + 1].substr(2, 4) + ev.data[i + 1].substr(20, 4),
                  std::string("0298000") + std::to_string(i));
    EXPECT_EQ(m.Disconnect(), 0);
    EXPECT_FALSE(m.Connected());
}

TEST_F(MsgChannelGatesim, a_dropped_line_ends_the_session_and_a_new_one_can_follow) {
    TFIXMSG m;
    configure(m);
    Events ev(m);
    std::vector<int> connected;
    QObject::connect(&m, &TFIXMSG::ConnectFinished, [&](int rc) { connected.push_back(rc); });
    m.ConnectByEncAsync();
    ASSERT_TRUE(pumpUntil([&] { return !connected.empty(); }));
    ASSERT_EQ(connected[0], 0) << m.Description();
    m.Send(loginRecord("1020", "DEALER01", "demo1234"));
    ASSERT_TRUE(pumpUntil([&] { return !ev.data.empty(); }));

    std::string id = sessionId();
    ASSERT_FALSE(id.empty());
    // Dropping the line on the simulator side is what produces the receive failure.
    EXPECT_EQ(sim->ctl("drop " + id), "OK dropped " + id + "\n");
    ASSERT_TRUE(pumpUntil([&] { return !ev.errors.empty(); }));
    EXPECT_EQ(ev.errors[0].substr(0, 4), "Rcv:");
    EXPECT_FALSE(ev.connectedAtError);
    EXPECT_FALSE(ev.handleAtError);
    // The failure has already released the handle, so Disconnect has nothing to do.
    EXPECT_EQ(m.Disconnect(), -1);

    // The library session was released: the process may open the next one.
    ASSERT_TRUE(pumpUntil([&] { return sessionId().empty(); }));
    ASSERT_EQ(m.Connect(), 0) << m.Description();
    m.Send(loginRecord("1020", "DEALER01", "demo1234"));
    ASSERT_TRUE(pumpUntil([&] { return ev.data.size() == 2; }));
    EXPECT_EQ(ev.data[1].substr(20, 4), "1000");
    // The second session brings one more answer and no second error.
    EXPECT_EQ(ev.errors.size(), 1u);
}

TEST_F(MsgChannelGatesim, a_refused_logon_leaves_the_component_disconnected) {
    TFIXMSG m;
    configure(m);
    m.setTargetID("otherSvr");
    // A wrong target ID is refused with code 3, and the component stays disconnected.
    EXPECT_EQ(m.Connect(), 3);
    EXPECT_EQ(m.Description(), cp950::lit("FIX 無法連線：錯誤的 TargetID"));
    EXPECT_FALSE(m.Connected());
    m.setTargetID("mirelMsgSvr");
    EXPECT_EQ(m.Connect(), 0) << m.Description();
}

TEST_F(MsgChannelGatesim, a_record_the_library_refuses_ends_the_session_through_the_failure_path) {
    TFIXMSG m;
    configure(m);
    Events ev(m);
    std::vector<int> disconnects;
    QObject::connect(&m, &TFIXMSG::DisconnectFinished, [&](int rc) { disconnects.push_back(rc); });
    ASSERT_EQ(m.Connect(), 0) << m.Description();
    // The 15-byte record is refused by the library, ending the session before the login behind it
    // is sent.
    m.Send("030201000000011"); // 15 bytes: offered as "XXX"
    m.Send(loginRecord("1020", "DEALER01", "demo1234"));
    ASSERT_TRUE(pumpUntil([&] { return !ev.errors.empty(); }));
    // No mask is set, so the whole record is quoted.
    EXPECT_EQ(ev.errors[0], "Out:input msgName is not the same msg ..->030201000000011");
    EXPECT_FALSE(ev.handleAtError);
    // The live session is logged out on the job thread; the UI never waited for it.
    ASSERT_TRUE(pumpUntil([&] { return sessionId().empty(); }));
    pumpFor(200);
    EXPECT_TRUE(ev.data.empty()); // the login behind it was never sent
    // The failure path fires no DisconnectFinished, since no disconnect was requested.
    EXPECT_TRUE(disconnects.empty());
    EXPECT_EQ(m.Connect(), 0) << m.Description();
}
