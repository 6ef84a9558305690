// The session engine against a scripted gateway on 127.0.0.1: logon, the AP channel, heartbeats
// and test requests (on the test clock), logout both ways, line loss, midnight rules, the
// enciphered session; and the timer rules as a pure function.
#include "codes.h"
#include "enginesession.h"
#include "fixpeer.h"
#include "fixsess.h"
#include "fixsesscipher.h"
#include "log.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

using fixpeer::field;
using fixpeer::gw;
using fixpeer::hasField;
using fixpeer::wrap;

namespace {

// A fixed start for the test clock that drives every timer in these tests.
constexpr std::int64_t kNoon = 1797076800; // 2026-12-12 12:00:00 UTC
// The next midnight after kNoon. It is local midnight only because the fixture sets TZ to UTC.
constexpr std::int64_t kMidnight = kNoon + 12 * 3600;

// A caller-side application message with 34=0. The engine numbers it on sending (34=2 right after
// the Logon), and 9 and 10 change to match.
std::string appMsg(const std::string &fields = "9001=A|") {
    return wrap("35=UP01|49=ME|56=GW|34=0|52=20261212-12:00:00|" + fields);
}

// Inherits the session helpers used below: fs, peer, open, logon, recvApp, waitState, engineLog
// and end.
class Engine : public ::testing::Test, protected gltest::EngineSession {
  protected:
    Engine() : clock(kNoon) {
        // UTC makes local midnight equal kMidnight and makes the engine's sending time read
        // 12:00:00.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Opens without a key. EncryptedEngine overrides this to open with one.
    void SetUp() override { init(nullptr); }

    void init(const unsigned char *key) { ASSERT_EQ(0, open(43, key)); }

    void TearDown() override {
        // On failure, dumps the engine log before end() runs, so the session's own account shows
        // in the output.
        if (HasFailure()) std::fprintf(stderr, "---- engine log ----\n%s\n", engineLog().c_str());
        end();
    }

    // Connects, answers the Logon and returns the Logon the engine sent.
    std::string logon(int heartBtInt = 6, const std::string &answer = "98=0|108=6|") {
        // Defaults: HeartBtInt 6, and a gateway answer with 98=0 and 108=6.
        return EngineSession::logon(heartBtInt, answer);
    }

    // The engine's timers read this clock. Tests move time only through set(), never by sleeping.
    gltest::FakeClock clock;
};

TEST_F(Engine, logon_then_messages_flow_both_ways) {
    std::string l = logon();
    EXPECT_EQ("A", field(l, 35));
    EXPECT_EQ("ME", field(l, 49));
    EXPECT_EQ("GW", field(l, 56));
    // The Logon is always number 1 of the session and carries no 141 field.
    EXPECT_EQ("1", field(l, 34));
    EXPECT_EQ("20261212-12:00:00", field(l, 52));
    EXPECT_EQ("6", field(l, 108));
    EXPECT_EQ("0", field(l, 98));
    EXPECT_FALSE(hasField(l, 141));
    ASSERT_NE(nullptr, fs.sess);
    EXPECT_EQ(gl::kStLogon, fs.sess->state.load());

    std::string m = appMsg("9001=A|9002=B|");
    // FixSend returns the byte count of the caller's message on success.
    EXPECT_EQ(static_cast<int>(m.size()), gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    std::string out = peer.end.next();
    // The engine renumbers 34 from 0 to 2 and recomputes 9 and 10. wrap() builds the same fields
    // so the bytes can be compared whole.
    EXPECT_EQ(wrap("35=UP01|49=ME|56=GW|34=2|52=20261212-12:00:00|9001=A|9002=B|"), out);

    std::string in = gw("UP02", 2, "9001=Z|");
    peer.end.sendRaw(in);
    std::string got;
    EXPECT_EQ(static_cast<int>(in.size()), recvApp(&got));
    EXPECT_EQ(in, got);

    // Session-level messages never reach the caller.
    peer.end.sendRaw(gw("0", 3));
    // A heartbeat is handled inside the engine. recvApp waits 300 ms and returns 0.
    EXPECT_EQ(0, recvApp(&got, 300));

    std::string log = engineLog();
    EXPECT_NE(std::string::npos, log.find("fixOpen got ap socket("));
    EXPECT_NE(std::string::npos, log.find("GW TRANSFER Connected to Logon state"));
    EXPECT_NE(std::string::npos, log.find("(ignore check_time and ignore check_seqno)"));
}

TEST_F(Engine, refused_packed_message_and_idle_recv) {
    logon();
    std::string bad = appMsg();
    // Changes the middle checksum digit, at size - 3 (the last character is SOH). Any digit other
    // than '0' becomes '0' and '0' becomes '1', so the checksum never matches.
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    EXPECT_EQ(gl::kFixErrBadPackedMsg, gl::FixSend(&fs, static_cast<int>(bad.size()), bad.data()));
    char buf[2048];
    auto t0 = std::chrono::steady_clock::now();
    // With nothing waiting, FixRecv returns 0, but only after waiting at least about 90 ms rather
    // than returning at once.
    EXPECT_EQ(0, gl::FixRecv(&fs, buf, sizeof buf));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
}

TEST_F(Engine, heartbeat_then_test_request_then_timeout_logout) {
    logon(6);
    clock.set(kNoon + 5); // HeartBtInt 6: 6 - max(1, 0) seconds after the Logon
    std::string hb = peer.end.next();
    EXPECT_EQ("0", field(hb, 35));
    EXPECT_EQ("2", field(hb, 34));
    // A plain heartbeat answers no TestRequest, so it carries no 112.
    EXPECT_FALSE(hasField(hb, 112));

    clock.set(kNoon + 7); // peer interval 6 + max(1, 0) without a message
    std::string tr = peer.end.nextOfType("1");
    // The TestReqID is expected to be "3", which is also the number the request goes out with
    // after heartbeat 2.
    EXPECT_EQ("3", field(tr, 112));
    EXPECT_TRUE(waitState(gl::kStTestRequest));

    // The TestRequest went out at +7 with a 7-second wait, so +15 is past its deadline.
    clock.set(kNoon + 7 + 7 + 1); // the deadline has passed
    std::string rj = peer.end.nextOfType("3");
    EXPECT_EQ("TIMEOUT", field(rj, 58));
    EXPECT_EQ("2", field(rj, 45));
    EXPECT_FALSE(hasField(rj, 373));
    std::string lo = peer.end.nextOfType("5");
    EXPECT_EQ("HeartBeat Timeout", field(lo, 58));

    // The gateway's Logout completes the exchange. The AP channel then closes, and recvApp reports
    // kFixErrApChannel.
    peer.end.sendRaw(gw("5", 2));
    EXPECT_TRUE(waitState(gl::kStUnconnected));
    std::string got;
    EXPECT_EQ(gl::kFixErrApChannel, recvApp(&got));
    EXPECT_NE(std::string::npos, engineLog().find("Session thread is terminating, rc=-2017"));
    EXPECT_NE(std::string::npos, engineLog().find("Wait for HeartBeat message reply, timeout"));
}

TEST_F(Engine, answered_test_request_returns_to_logon_and_messages_postpone_it) {
    logon(0); // no heartbeats of ours
    clock.set(kNoon + 6);
    peer.end.sendRaw(gw("UP01", 2, "9001=A|")); // postpones the TestRequest to +13
    std::string got;
    EXPECT_GT(recvApp(&got), 0);
    // +8 is past the original +7 point, so silence here shows the incoming message moved the
    // deadline.
    clock.set(kNoon + 8);
    EXPECT_EQ("", peer.end.next(300)) << "no heartbeat with HeartBtInt 0, no early TestRequest";
    clock.set(kNoon + 13);
    std::string tr = peer.end.nextOfType("1");
    ASSERT_NE("", tr);
    EXPECT_TRUE(waitState(gl::kStTestRequest));
    // A heartbeat echoing the request's TestReqID brings the session back to Logon.
    peer.end.sendRaw(gw("0", 3, "112=" + field(tr, 112) + "|"));
    EXPECT_TRUE(waitState(gl::kStLogon));
}

TEST_F(Engine, disconnect_logs_out_with_test_request_first) {
    logon();
    int rc = 1;
    // FixDisconnect blocks until the gateway confirms, so it runs on its own thread while the peer
    // plays the gateway.
    std::thread t([&] { rc = gl::FixDisconnect(&fs); });
    std::string tr = peer.end.next();
    EXPECT_EQ("1", field(tr, 35));
    std::string lo = peer.end.next();
    EXPECT_EQ("5", field(lo, 35));
    EXPECT_EQ("AP FixDisconnect", field(lo, 58));
    // The gateway's Logout releases the waiting FixDisconnect.
    peer.end.sendRaw(gw("5", 2));
    t.join();
    EXPECT_EQ(0, rc);
    // A completed disconnect frees the session.
    EXPECT_EQ(nullptr, fs.sess);
    // Whether the caller still saw the threads running ("Session graceful stopped") depends on
    // how fast the gateway's Logout was handled; the confirmed logout is what matters.
    EXPECT_NE(std::string::npos, engineLog().find("GW Opposite confirm logout"));
}

TEST_F(Engine, gateway_logout_is_confirmed_and_ends_the_session) {
    logon();
    peer.end.sendRaw(gw("5", 2, "58=end of day|"));
    std::string lo = peer.end.next();
    EXPECT_EQ("5", field(lo, 35));
    // The engine's confirming Logout carries no text of its own.
    EXPECT_FALSE(hasField(lo, 58));
    std::string got;
    EXPECT_EQ(gl::kFixErrApChannel, recvApp(&got));
    std::string m = appMsg();
    // Once the session has ended, FixSend refuses with kFixErrNotConnected instead of queueing.
    EXPECT_EQ(gl::kFixErrNotConnected, gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    EXPECT_NE(0, gl::FixDisconnect(&fs)) << "the logout cannot be sent any more";
    EXPECT_EQ(nullptr, fs.sess);
}

TEST_F(Engine, line_loss_ends_the_session) {
    logon();
    // Closing the gateway's end simulates a lost line. The session thread stops with -2011.
    peer.end.close();
    std::string got;
    EXPECT_EQ(gl::kFixErrApChannel, recvApp(&got));
    EXPECT_NE(std::string::npos, engineLog().find("Session thread is terminating, rc=-2011"));
}

TEST_F(Engine, zero_length_frame_asks_for_logout) {
    logon();
    std::int32_t zero = 0;
    // Writes a 4-byte zero length, in host order, straight onto the caller's end of the AP
    // channel. A frame of length 0 means the caller wants the session to end.
    ASSERT_EQ(4, ::send(fs.sess->apCallerFd, &zero, 4, MSG_NOSIGNAL));
    std::string tr = peer.end.next();
    EXPECT_EQ("1", field(tr, 35));
    std::string lo = peer.end.next();
    EXPECT_EQ("AP Channel Closed", field(lo, 58));
    EXPECT_NE(std::string::npos, engineLog().find("AP require logout"));
}

TEST_F(Engine, logon_failures) {
    // Nobody listening.
    {
        // Reserves a port, then stops listening, so a connect to it is refused.
        fixpeer::FixPeer gone;
        int port = gone.port();
        gone.stopListening();
        EXPECT_EQ(gl::kFixErrConnect, gl::FixConnect(&fs, "127.0.0.1", port, 6));
    }
    // The line closes before the answer.
    {
        int rc = 1;
        // FixConnect blocks until the Logon is answered, so it runs on its own thread.
        std::thread t([&] { rc = gl::FixConnect(&fs, "127.0.0.1", peer.port(), 6); });
        ASSERT_TRUE(peer.accept());
        // Reads the engine's Logon, then closes the line before answering it.
        peer.end.next();
        peer.end.close();
        t.join();
        EXPECT_EQ(gl::kFixErrLinkBroken, rc);
    }
    // No answer within the logon wait.
    {
        // A 1-second logon wait. The peer accepts but never answers, so FixConnect gives up with
        // kFixErrStartup.
        fs.logonWaitSec = 1;
        int rc = 1;
        std::thread t([&] { rc = gl::FixConnect(&fs, "127.0.0.1", peer.port(), 6); });
        ASSERT_TRUE(peer.accept());
        t.join();
        EXPECT_EQ(gl::kFixErrStartup, rc);
    }
    EXPECT_EQ(nullptr, fs.sess) << "a failed open leaves nothing behind";
    EXPECT_NE(std::string::npos, engineLog().find("Fail to open FIX connection, rc = -2009"));
}

TEST_F(Engine, midnight_rules) {
    clock.set(kMidnight - 9 * 60); // 23:51
    EXPECT_EQ(gl::kFixErrMidnight, gl::FixConnect(&fs, "127.0.0.1", peer.port(), 6));
    EXPECT_FALSE(peer.accept(200)) << "no connection was made";

    clock.set(kMidnight - 3600);
    logon(0, "98=0|108=0|"); // no heartbeat timers: the clock jumps below
    std::string m = appMsg();
    clock.set(kMidnight - 600); // 23:50:00
    // Sends are refused from 23:50:00 through 00:10:00 inclusive. One second later, at 00:10:01,
    // they pass again.
    EXPECT_EQ(gl::kFixErrMidnight, gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    clock.set(kMidnight + 600); // 00:10:00
    EXPECT_EQ(gl::kFixErrMidnight, gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    clock.set(kMidnight + 601); // 00:10:01
    EXPECT_EQ(static_cast<int>(m.size()), gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    EXPECT_EQ("UP01", field(peer.end.nextOfType("UP01"), 35));

    // Five minutes before the next midnight, the engine sends a TestRequest and then Logout "FIX
    // Service Stop".
    clock.set(kMidnight + 86400 - 300); // 23:55:00 the next day
    std::string tr = peer.end.nextOfType("1");
    EXPECT_NE("", tr);
    std::string lo = peer.end.nextOfType("5");
    EXPECT_EQ("FIX Service Stop", field(lo, 58));
}

TEST_F(Engine, send_waits_while_resending) {
    logon();
    // Forces the resend state. FixSend must wait rather than fail, and the other thread returns
    // the state to Logon after 100 ms.
    fs.sess->state = gl::kStOutgoResend;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fs.sess->state = gl::kStLogon;
    });
    std::string m = appMsg();
    EXPECT_EQ(static_cast<int>(m.size()), gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    later.join();
    EXPECT_NE(std::string::npos, engineLog().find("FixSend, engine is busy in outgoing resend"));
}

// Frames the caller writes faster than they go out leave in the caller's order with
// consecutive numbers, each logged as sent; an internal request among them is answered in its
// place.
TEST_F(Engine, frames_written_back_to_back_keep_order_numbers_and_traffic_lines) {
    logon();
    // Sixty frames, with an internal request at index 30.
    constexpr int kMsgs = 60, kInternal = 30;
    for (int i = 0; i < kMsgs; ++i) {
        // Frame 30 is of type "!1". In its place and number, the engine is expected to put out a
        // type 3 message carrying the same 58 text.
        std::string m = i == kInternal
                            ? wrap("35=!1|49=ME|56=GW|34=0|52=20261212-12:00:00|10009=11|58=here|")
                            : appMsg("9001=" + std::to_string(i) + "|");
        ASSERT_EQ(static_cast<int>(m.size()),
                  gl::FixSend(&fs, static_cast<int>(m.size()), m.data()));
    }
    for (int i = 0; i < kMsgs; ++i) {
        std::string out = peer.end.next(3000);
        ASSERT_FALSE(out.empty()) << i;
        // Numbers start at 2, right after the Logon, and rise by one per frame, including the
        // internal answer.
        EXPECT_EQ(std::to_string(2 + i), field(out, 34));
        if (i == kInternal)
            EXPECT_EQ("3|here", field(out, 35) + "|" + field(out, 58));
        else
            EXPECT_EQ(std::to_string(i), field(out, 9001));
    }
    // Traffic lines follow the write: wait for the last one.
    std::string log = engineLog();
    // The trailing SOH keeps "9001=5" from matching "9001=59".
    const std::string last = "9001=" + std::to_string(kMsgs - 1) + "\x01";
    // Polls up to 500 times at 10 ms, about 5 seconds, because the lines are written after the
    // send.
    for (int tries = 0; tries < 500 && log.find(last) == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = engineLog();
    }
    // Each search starts where the last match ended, so the loop checks order as well as presence.
    // The internal answer is not looked for.
    std::size_t at = 0;
    for (int i = 0; i < kMsgs; ++i) {
        if (i == kInternal) continue;
        at = log.find("< sent 8=FIX.4.3", at);
        ASSERT_NE(std::string::npos, at) << i;
        at = log.find("9001=" + std::to_string(i) + "\x01", at);
        ASSERT_NE(std::string::npos, at) << i;
    }
}

// Messages the gateway sends in one burst reach the caller whole and in order, each logged as
// passed on to the caller.
TEST_F(Engine, gateway_burst_reaches_the_caller_in_order) {
    logon();
    constexpr int kMsgs = 40;
    std::string burst;
    // Forty messages with numbers 2 through 41, sent as a single write so the engine must split
    // them.
    for (int i = 0; i < kMsgs; ++i)
        burst += gw("UP02", 2 + i, "9001=" + std::to_string(i) + "|");
    peer.end.sendRaw(burst);
    for (int i = 0; i < kMsgs; ++i) {
        std::string got;
        ASSERT_GT(recvApp(&got), 0) << i;
        EXPECT_EQ(gw("UP02", 2 + i, "9001=" + std::to_string(i) + "|"), got);
    }
    // The lines follow the write to the caller: wait for the last one.
    std::string log = engineLog();
    // The last message has number 1 + 40 = 41, the same as 2 + 39.
    const std::string last =
        "AP> sent " + gw("UP02", 1 + kMsgs, "9001=" + std::to_string(kMsgs - 1) + "|");
    for (int tries = 0; tries < 500 && log.find(last) == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = engineLog();
    }
    std::size_t at = 0;
    for (int i = 0; i < kMsgs; ++i) {
        at = log.find("AP> sent 8=FIX.4.3", at);
        ASSERT_NE(std::string::npos, at) << i;
        at = log.find("9001=" + std::to_string(i) + "\x01", at);
        ASSERT_NE(std::string::npos, at) << i;
    }
}

TEST_F(Engine, second_connect_of_the_day_starts_from_the_record) {
    logon();
    peer.end.close();
    // The line is already gone, so the return value is not checked.
    gl::FixDisconnect(&fs);
    // The second Logon of the day starts again from 1.
    std::string l = logon();
    EXPECT_EQ("1", field(l, 34)) << "the day's record keeps the numbers it was created with";
    std::string log = engineLog();
    EXPECT_NE(std::string::npos, log.find("client unlocked session successfully."));
}

TEST_F(Engine, resend_request_is_answered_with_gap_fill_and_reset) {
    logon();
    std::string m = appMsg();
    ASSERT_GT(gl::FixSend(&fs, static_cast<int>(m.size()), m.data()), 0);
    ASSERT_EQ("2", field(peer.end.nextOfType("UP01"), 34));
    // A ResendRequest from 1 (7=1) with 16=0.
    peer.end.sendRaw(gw("2", 2, "7=1|16=0|"));
    std::string g = peer.end.next();
    // The answer is a gap fill at number 1 with NewSeqNo 3, carrying 123=Y and 43=Y. It is
    // followed by a plain reset at 3 to 4, so the next application message is number 4.
    EXPECT_EQ("4|1|3|Y|Y", field(g, 35) + "|" + field(g, 34) + "|" + field(g, 36) + "|" +
                               field(g, 123) + "|" + field(g, 43));
    std::string r = peer.end.next();
    EXPECT_EQ("4|3|4|<none>",
              field(r, 35) + "|" + field(r, 34) + "|" + field(r, 36) + "|" + field(r, 123));
    ASSERT_GT(gl::FixSend(&fs, static_cast<int>(m.size()), m.data()), 0);
    EXPECT_EQ("4", field(peer.end.nextOfType("UP01"), 34));
}

// The caller's messages, the answers of the receiving thread and the timers all write to the
// gateway: the numbers stay contiguous and every message arrives whole.
TEST_F(Engine, concurrent_traffic_keeps_numbers_contiguous) {
    logon(1, "98=0|108=0|");
    constexpr int kEach = 300;
    // The gateway interleaves application messages with TestRequests, numbered 2 + 2i and 3 + 2i,
    // each with its own TestReqID.
    std::thread gateway([&] {
        for (int i = 0; i < kEach; ++i) {
            peer.end.sendRaw(gw("UP02", 2 + 2 * i, "9001=" + std::to_string(i) + "|"));
            peer.end.sendRaw(gw("1", 3 + 2 * i, "112=T" + std::to_string(i) + "|"));
        }
    });
    std::string m = appMsg();
    for (int i = 0; i < kEach; ++i)
        ASSERT_GT(gl::FixSend(&fs, static_cast<int>(m.size()), m.data()), 0);
    gateway.join();
    std::string got;
    int received = 0;
    while (received < kEach && recvApp(&got, 2000) > 0)
        ++received;
    EXPECT_EQ(kEach, received);

    // Every outgoing message, whatever its type, must carry the next number after the one before
    // it, starting at 2. Heartbeats carrying 112 count as answers.
    int expected = 2, apps = 0, answers = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((apps < kEach || answers < kEach) && std::chrono::steady_clock::now() < deadline) {
        std::string out = peer.end.next(2000);
        // Stops at the first silence instead of waiting out the 10-second deadline.
        if (out.empty()) break;
        EXPECT_EQ(std::to_string(expected), field(out, 34)) << fixpeer::withBar(out);
        ++expected;
        if (field(out, 35) == "UP01")
            ++apps;
        else if (field(out, 35) == "0" && hasField(out, 112))
            ++answers;
    }
    EXPECT_EQ(kEach, apps);
    EXPECT_EQ(kEach, answers);
}

// The AP channel is a connected pair of local sockets with no address another process could
// reach; the caller's end does not block, and both ends carry the configured send buffer.
TEST_F(Engine, ap_channel_is_a_private_socket_pair) {
    logon();
    ASSERT_NE(nullptr, fs.sess);
    auto opt = [](int fd, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(0, ::getsockopt(fd, SOL_SOCKET, name, &v, &len));
        return v;
    };
    for (int fd : {fs.sess->apCallerFd, fs.sess->apSessFd}) {
        EXPECT_EQ(AF_UNIX, opt(fd, SO_DOMAIN));
        EXPECT_EQ(SOCK_STREAM, opt(fd, SO_TYPE));
        EXPECT_EQ(0, opt(fd, SO_ACCEPTCONN));
        // The send buffer is at least the configured 262144 bytes, since the kernel may report
        // more.
        EXPECT_GE(opt(fd, SO_SNDBUF), 262144);
        sockaddr_un peerAddr{};
        socklen_t len = sizeof peerAddr;
        ASSERT_EQ(0, ::getpeername(fd, reinterpret_cast<sockaddr *>(&peerAddr), &len));
        // A returned length of only the family field means the peer end is unnamed.
        EXPECT_EQ(sizeof(sa_family_t), len) << "the peer end has an address";
    }
    // The caller's end is non-blocking.
    EXPECT_NE(0, ::fcntl(fs.sess->apCallerFd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(std::string::npos, engineLog().find("fixThread"));
}

class EncryptedEngine : public Engine {
  protected:
    // Opens with an 8-byte key, which turns on encryption for the session.
    void SetUp() override { init(reinterpret_cast<const unsigned char *>("kqv40372")); }
};

TEST_F(EncryptedEngine, application_messages_travel_enciphered) {
    // The test builds its own cipher with the same key, to read what the engine sends and to
    // encipher what the gateway sends.
    gl::sessCipher *keys = gl::sessCipherNew(reinterpret_cast<const unsigned char *>("kqv40372"));
    ASSERT_NE(nullptr, keys);
    std::string l = logon(6, "98=2|108=6|");
    EXPECT_EQ("2", field(l, 98)) << "the Logon is in clear";

    std::string m = appMsg("9001=SECRET|");
    ASSERT_GT(gl::FixSend(&fs, static_cast<int>(m.size()), m.data()), 0);
    std::string wire = peer.end.next();
    EXPECT_EQ("UP01", field(wire, 35));
    // On the wire, 35 stays readable, but 49 and the body do not.
    EXPECT_FALSE(hasField(wire, 49));
    EXPECT_EQ(std::string::npos, wire.find("SECRET"));
    char plain[4096];
    int n = gl::sessDecipher(keys, wire.data(), static_cast<int>(wire.size()), plain, sizeof plain);
    ASSERT_GT(n, 0);
    // Deciphering gives back the fully numbered plain message.
    EXPECT_EQ(wrap("35=UP01|49=ME|56=GW|34=2|52=20261212-12:00:00|9001=SECRET|"),
              std::string(plain, static_cast<std::size_t>(n)));

    clock.set(kNoon + 5);
    std::string hb = peer.end.next();
    EXPECT_EQ("ME", field(hb, 49)) << "a Heartbeat travels in clear";

    std::string in = gw("UP02", 2, "9001=Z|");
    char enc[4096];
    n = gl::sessEncipher(keys, in.data(), static_cast<int>(in.size()), enc, sizeof enc);
    ASSERT_GT(n, 0);
    // A gateway message sent enciphered reaches the caller in plain text, byte for byte.
    peer.end.sendRaw(std::string(enc, static_cast<std::size_t>(n)));
    std::string got;
    EXPECT_EQ(static_cast<int>(in.size()), recvApp(&got));
    EXPECT_EQ(in, got);

    // A flipped cipher byte ends the session.
    std::string in2 = gw("UP02", 3, "9001=Y|");
    n = gl::sessEncipher(keys, in2.data(), static_cast<int>(in2.size()), enc, sizeof enc);
    ASSERT_GT(n, 0);
    // Flips the low bit of the eighth byte from the end. Deciphering then fails and the session
    // ends.
    enc[n - 8] ^= 0x01;
    peer.end.sendRaw(std::string(enc, static_cast<std::size_t>(n)));
    EXPECT_EQ(gl::kFixErrApChannel, recvApp(&got));
    EXPECT_NE(std::string::npos, engineLog().find("Fail to decrypt data"));
    gl::sessCipherFree(keys);
}

// ---- the timer rules ----

TEST(SessTimers, step_table) {
    using gl::sessTimerIn;
    // Base input: heartbeat due at 1005, TestRequest due at 1007, and the TestRequest's deadline
    // at 1014.
    auto at = [](char st, std::int64_t now) {
        sessTimerIn in;
        in.state = st;
        in.now = now;
        in.nextHbt = 1005;
        in.nextTestReq = 1007;
        in.testReqDeadline = 1014;
        return in;
    };
    struct Case {
        const char *name;
        sessTimerIn in;
        unsigned want;
    };
    sessTimerIn logoutPending = at(gl::kStLogon, 1006);
    // 'M' marks a logout already in progress, with its own deadline.
    logoutPending.logoutFlag = 'M';
    logoutPending.logoutDeadline = 1010;
    sessTimerIn logoutLate = logoutPending;
    logoutLate.now = 1011;
    sessTimerIn night = at(gl::kStLogon, 1000);
    night.midnightDist = 300;
    sessTimerIn nightPending = night;
    nightPending.logoutFlag = 'M';
    nightPending.logoutDeadline = 2000;
    sessTimerIn seqLimit = at(gl::kStTestRequest, 1000);
    seqLimit.nextOut = gl::kSeqLogoutAt;
    sessTimerIn seqShort = seqLimit;
    seqShort.nextOut = gl::kSeqLogoutAt - 1;
    sessTimerIn seqLimitPending = seqLimit;
    seqLimitPending.logoutFlag = 'M';
    seqLimitPending.logoutDeadline = 2000;
    // A due TestRequest also raises the heartbeat flag. In the TestRequest state there are no
    // heartbeats, and the deadline fires only once now is past it (1015, not 1014). Resend and
    // unconnected states raise nothing. Midnight and the number limit raise their flags only when
    // no logout is pending.
    const Case cases[] = {
        {"quiet", at(gl::kStLogon, 1004), 0},
        {"heartbeat_due", at(gl::kStLogon, 1005), gl::TA_SEND_HEARTBEAT},
        {"test_request_due", at(gl::kStLogon, 1007), gl::TA_SEND_TESTREQ | gl::TA_SEND_HEARTBEAT},
        {"heartbeat_with_logout_pending", logoutPending, gl::TA_SEND_HEARTBEAT},
        {"logout_deadline_passed", logoutLate, gl::TA_LOGOUT_TIMEOUT | gl::TA_SEND_HEARTBEAT},
        {"no_heartbeat_in_test_request", at(gl::kStTestRequest, 1014), 0},
        {"test_request_deadline_passed", at(gl::kStTestRequest, 1015), gl::TA_HBT_TIMEOUT},
        {"nothing_while_resending", at(gl::kStOutgoResend, 1020), 0},
        {"midnight", night, gl::TA_MIDNIGHT_LOGOUT},
        {"midnight_logout_pending", nightPending, 0},
        {"unconnected", at(gl::kStUnconnected, 5000), 0},
        {"seq_limit_reached", seqLimit, gl::TA_SEQ_LIMIT},
        {"seq_below_limit", seqShort, 0},
        {"seq_limit_logout_pending", seqLimitPending, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, gl::sessTimerStep(c.in)) << c.name;

    // The heartbeat comes early by max(1, interval/10): 30 gives 27 and 6 gives 5. An interval of
    // 0 means never.
    EXPECT_EQ(100 + 27, gl::sessNextHeartbeat(100, 30));
    EXPECT_EQ(100 + 5, gl::sessNextHeartbeat(100, 6));
    EXPECT_EQ(gl::kSessNever, gl::sessNextHeartbeat(100, 0));
    // The peer deadline is late by the same margin: 6 + 1 gives 7 and 30 + 3 gives 33.
    EXPECT_EQ(100 + 6 + 1, gl::sessPeerDeadline(100, 6));
    EXPECT_EQ(100 + 30 + 3, gl::sessPeerDeadline(100, 30));
    EXPECT_EQ(gl::kSessNever, gl::sessPeerDeadline(100, 0));
}

TEST(SessTimers, midnight_distance) {
    setenv("TZ", "UTC", 1);
    tzset();
    // The distance is to the nearest midnight, counted either before or after it.
    EXPECT_EQ(600, gl::sessMidnightDistance(kMidnight - 600));
    EXPECT_EQ(600, gl::sessMidnightDistance(kMidnight + 600));
    EXPECT_EQ(0, gl::sessMidnightDistance(kMidnight));
    EXPECT_EQ(43200, gl::sessMidnightDistance(kNoon));
}

} // namespace
