// The session engine against a gateway that misbehaves: resend requests that reach past our
// numbers, numbers running out, a burst while the caller does not read, a caller whose end of
// the channel goes away, and a gateway that stops reading. The gateway is a scripted acceptor
// on 127.0.0.1; session timers run on the test clock.
#include "codes.h"
#include "enginesession.h"
#include "fixpeer.h"
#include "fixsess.h"
#include "log.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using fixpeer::field;
using fixpeer::gw;
using fixpeer::hasField;
using fixpeer::wrap;

namespace {

constexpr std::int64_t kNoon = 1797076800; // 2026-12-12 12:00:00 UTC

std::string appMsg(const std::string &fields = "9001=A|") {
    return wrap("35=UP01|49=ME|56=GW|34=0|52=20261212-12:00:00|" + fields);
}

std::size_t count(const std::string &text, const std::string &needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++n;
    return n;
}

// One engine session with its own folder and scripted gateway, prepared for a FIX version.
class Session : public gltest::EngineSession {
  public:
    explicit Session(int version = 43) { EXPECT_EQ(0, open(version)); }

    std::string logon(int heartBtInt = 30, const std::string &answer = "98=0|108=30|") {
        return EngineSession::logon(heartBtInt, answer);
    }

    int send(const std::string &m) {
        return gl::FixSend(&fs, static_cast<int>(m.size()), m.data());
    }
};

class Hostile : public ::testing::Test {
  protected:
    Hostile() : clock(kNoon) {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    gltest::FakeClock clock;
};

// ---- sequence numbers ----

// A ResendRequest whose EndSeqNo lies beyond the last number we sent is answered up to that
// number, on every FIX version: the gap fill ends at our next outgoing number and the numbering
// goes on from there (FIX 4.0 sends no closing Reset).
TEST_F(Hostile, resend_request_beyond_the_last_sent_number_leaves_our_numbering) {
    for (int version : {40, 41, 42, 43, 44}) {
        for (const char *end : {"999999999", "2147483645", "2147483646", "2147483647"}) {
            SCOPED_TRACE(std::to_string(version) + " EndSeqNo " + end);
            Session ss(version);
            ss.logon();
            ASSERT_GT(ss.send(appMsg()), 0);
            ASSERT_EQ("2", field(ss.peer.end.nextOfType("UP01"), 34));

            ss.peer.end.sendRaw(gw("2", 2, std::string("7=1|16=") + end + "|"));
            std::string g = ss.peer.end.next();
            EXPECT_EQ("4|1|3|Y|Y", field(g, 35) + "|" + field(g, 34) + "|" + field(g, 36) + "|" +
                                       field(g, 123) + "|" + field(g, 43));
            int next = 3;
            if (version != 40) {
                std::string r = ss.peer.end.next();
                EXPECT_EQ("4|3|4|<none>", field(r, 35) + "|" + field(r, 34) + "|" + field(r, 36) +
                                              "|" + field(r, 123));
                next = 4;
            }
            ASSERT_GT(ss.send(appMsg()), 0);
            EXPECT_EQ(std::to_string(next), field(ss.peer.end.nextOfType("UP01"), 34));
            EXPECT_EQ(next + 1, ss.fs.outSeqNum.load());
        }
    }
}

// Once the next outgoing number reaches the reserve below the largest MsgSeqNum, the caller's
// messages wait and the session logs out with its own code.
TEST_F(Hostile, numbers_near_the_limit_log_the_session_out) {
    Session ss;
    ss.logon();
    ss.fs.outSeqNum = gl::kSeqLogoutAt - 2;
    for (int i = 0; i < 4; ++i)
        ASSERT_GT(ss.send(appMsg("9001=" + std::to_string(i) + "|")), 0);
    std::vector<std::string> skipped;
    std::string lo = ss.peer.end.nextOfType("5", 5000, &skipped);
    ASSERT_NE("", lo);
    EXPECT_EQ("MsgSeqNum limit reached", field(lo, 58));
    EXPECT_EQ(std::to_string(gl::kSeqLogoutAt), field(lo, 34));
    ASSERT_EQ(2u, skipped.size()) << "the caller's messages past the reserve are held";
    EXPECT_EQ(std::to_string(gl::kSeqLogoutAt - 2) + "|0",
              field(skipped[0], 34) + "|" + field(skipped[0], 9001));
    EXPECT_EQ(std::to_string(gl::kSeqLogoutAt - 1) + "|1",
              field(skipped[1], 34) + "|" + field(skipped[1], 9001));

    ss.peer.end.sendRaw(gw("5", 2));
    EXPECT_TRUE(ss.waitState(gl::kStUnconnected));
    EXPECT_TRUE(ss.waitLog("Session thread is terminating, rc=-2031"));
    // The held messages end with the session, each named in the log.
    EXPECT_TRUE(ss.waitLog("2 message(s) of the caller not sent"));
    const std::string log = ss.engineLog();
    EXPECT_EQ(2u, count(log, "AP< not sent ")) << log;
    for (int i : {2, 3})
        EXPECT_NE(
            std::string::npos,
            log.find("not sent " + fixpeer::withSoh(appMsg("9001=" + std::to_string(i) + "|"))))
            << i;
}

// At the very last numbers nothing goes out whose next number would pass 2147483647: not the
// answer to a TestRequest, not the Reset closing a resend. The session ends with the code.
TEST_F(Hostile, no_outgoing_number_wraps) {
    Session ss;
    ss.logon();
    ss.fs.outSeqNum = gl::kSeqNumMax - 1;
    // The limit's Logout takes the last number that leaves room for the next one.
    std::string lo = ss.peer.end.nextOfType("5");
    EXPECT_EQ("2147483646|MsgSeqNum limit reached", field(lo, 34) + "|" + field(lo, 58));
    ss.peer.end.sendRaw(gw("2", 2, "7=1|16=2147483645|"));
    ss.peer.end.sendRaw(gw("1", 3, "112=LAST|"));
    EXPECT_TRUE(ss.waitState(gl::kStUnconnected));
    for (const std::string &m : ss.peer.end.drain(300)) {
        // The gap fill keeps its old numbers; nothing new is numbered past the limit.
        int seq = std::stoi(field(m, 34));
        EXPECT_GE(seq, 1) << fixpeer::withBar(m);
        EXPECT_FALSE(field(m, 35) == "4" && !hasField(m, 123))
            << "closing Reset sent " << fixpeer::withBar(m);
        EXPECT_FALSE(field(m, 35) == "0")
            << "Heartbeat numbered past the limit " << fixpeer::withBar(m);
    }
    EXPECT_TRUE(ss.waitLog("Session thread is terminating, rc=-2031"));
    EXPECT_NE(std::string::npos,
              ss.engineLog().find("MsgSeqNum limit: message 2147483647 not sent"));
    EXPECT_EQ(gl::kSeqNumMax, ss.fs.outSeqNum.load());
}

// ---- a caller that does not read ----

std::string record(int i, int width = 0) {
    return "9001=" + std::to_string(i) + "|" +
           (width > 0 ? "9002=" + std::string(static_cast<std::size_t>(width), 'r') + "|" : "");
}

// A burst the caller does not read for two minutes of session time: the session keeps reading
// the gateway, answers its TestRequest and its own timers' exchanges go on; then every record
// reaches the caller in order and nobody logged out.
TEST_F(Hostile, slow_reader_gets_the_whole_burst_while_the_session_stays_alive) {
    constexpr int kRecords = 20000;
    Session ss;
    ss.logon();
    std::thread gateway([&] {
        std::string burst;
        for (int i = 0; i < kRecords; ++i) {
            burst += gw("UP02", 2 + i, record(i));
            if (burst.size() > 65536) {
                ss.peer.end.sendRaw(burst);
                burst.clear();
            }
        }
        burst += gw("1", 2 + kRecords, "112=HOLD|");
        ss.peer.end.sendRaw(burst);
    });
    std::vector<std::string> seen;
    std::string hb = ss.peer.end.nextOfType("0", 60000, &seen);
    gateway.join();
    EXPECT_EQ("HOLD", field(hb, 112)) << "TestRequest behind the burst answered, caller idle";

    // Two minutes of the test clock: our heartbeats go out, our TestRequests are answered.
    int gwSeq = 3 + kRecords;
    for (std::int64_t t = 40; t <= 120; t += 40) {
        clock.set(kNoon + t);
        std::string tr = ss.peer.end.nextOfType("1", 10000, &seen);
        ASSERT_NE("", tr) << t;
        ss.peer.end.sendRaw(gw("0", gwSeq++, "112=" + field(tr, 112) + "|"));
        ASSERT_TRUE(ss.waitState(gl::kStLogon)) << t;
    }

    for (int i = 0; i < kRecords; ++i) {
        std::string got;
        ASSERT_GT(ss.recvApp(&got), 0) << i;
        ASSERT_EQ(std::to_string(i), field(got, 9001)) << i;
    }
    for (const std::string &m : seen)
        EXPECT_NE("5", field(m, 35)) << fixpeer::withBar(m);
    EXPECT_EQ(gl::kStLogon, ss.fs.sess->state.load());
    EXPECT_EQ(std::string::npos, ss.engineLog().find("not delivered"));
}

// With a small queue the session stops reading the gateway once the queue is full (TCP then
// holds the gateway back) and reads on when the caller takes its messages: nothing is lost.
TEST_F(Hostile, full_queue_pauses_the_gateway_and_loses_nothing) {
    constexpr int kRecords = 20000;
    Session ss;
    ss.fs.apQueueSize = gl::kFixApQueueMin;
    ss.fs.logSendApMsg = 'N';
    ss.logon();
    std::thread gateway([&] {
        std::string burst;
        for (int i = 0; i < kRecords; ++i) {
            burst += gw("UP02", 2 + i, record(i, 200));
            if (burst.size() > 65536) {
                ss.peer.end.sendRaw(burst);
                burst.clear();
            }
        }
        ss.peer.end.sendRaw(burst);
    });
    EXPECT_TRUE(ss.waitLog("AP queue full"));
    for (int i = 0; i < kRecords; ++i) {
        std::string got;
        ASSERT_GT(ss.recvApp(&got), 0) << i;
        ASSERT_EQ(std::to_string(i), field(got, 9001)) << i;
    }
    gateway.join();
    EXPECT_EQ(gl::kStLogon, ss.fs.sess->state.load());
    std::string log = ss.engineLog();
    EXPECT_NE(std::string::npos, log.find("reading from the gateway paused"));
    EXPECT_NE(std::string::npos, log.find("AP queue below its size again"));
    EXPECT_EQ(std::string::npos, log.find("not delivered"));
    for (const std::string &m : ss.peer.end.drain(200))
        EXPECT_NE("5", field(m, 35));
}

// When the caller's end of the channel goes away the session logs out with the reason and its
// own code, and every received message the caller did not take is logged as not delivered,
// also those that arrive after the Logout.
TEST_F(Hostile, caller_end_gone_logs_out_and_names_what_was_not_delivered) {
    constexpr int kRecords = 50, kTaken = 10, kLate = 2;
    Session ss;
    ss.logon();
    std::string burst;
    for (int i = 0; i < kRecords; ++i)
        burst += gw("UP02", 2 + i, record(i));
    ss.peer.end.sendRaw(burst);
    for (int i = 0; i < kTaken; ++i) {
        std::string got;
        ASSERT_GT(ss.recvApp(&got), 0);
        ASSERT_EQ(std::to_string(i), field(got, 9001));
    }
    ::close(ss.fs.sess->apCallerFd);
    ss.fs.sess->apCallerFd = -1;

    std::string lo = ss.peer.end.nextOfType("5", 10000);
    ASSERT_NE("", lo);
    EXPECT_EQ("AP Channel Lost", field(lo, 58));
    for (int i = 0; i < kLate; ++i)
        ss.peer.end.sendRaw(gw("UP02", 2 + kRecords + i, record(kRecords + i)));
    ss.peer.end.sendRaw(gw("5", 2 + kRecords + kLate));
    EXPECT_TRUE(ss.waitState(gl::kStUnconnected));
    ASSERT_TRUE(ss.waitLog("Session thread is terminating, rc=-2032"));
    ASSERT_TRUE(ss.waitLog("fixSess close AP channel"));

    std::string log = ss.engineLog();
    EXPECT_EQ(static_cast<std::size_t>(kRecords + kLate - kTaken), count(log, "AP> not delivered"));
    for (int i = kTaken; i < kRecords + kLate; ++i)
        EXPECT_NE(std::string::npos,
                  log.find("AP> not delivered " + fixpeer::withSoh(gw("UP02", 2 + i, record(i)))))
            << i;
    for (int i = 0; i < kTaken; ++i)
        EXPECT_EQ(std::string::npos,
                  log.find("AP> not delivered " + fixpeer::withSoh(gw("UP02", 2 + i, record(i)))))
            << i;
}

// A session that ends while the caller is behind still hands over everything it had read: the
// caller's reads return the messages first, then the closed channel.
TEST_F(Hostile, messages_read_before_the_gateway_logs_out_still_reach_the_caller) {
    constexpr int kRecords = 3000;
    Session ss;
    ss.logon();
    std::string burst;
    for (int i = 0; i < kRecords; ++i)
        burst += gw("UP02", 2 + i, record(i, 300));
    burst += gw("5", 2 + kRecords, "58=closing|");
    ss.peer.end.sendRaw(burst);
    EXPECT_TRUE(ss.waitState(gl::kStUnconnected));
    for (int i = 0; i < kRecords; ++i) {
        std::string got;
        ASSERT_GT(ss.recvApp(&got), 0) << i;
        ASSERT_EQ(std::to_string(i), field(got, 9001)) << i;
    }
    EXPECT_EQ(gl::kFixErrApChannel, ss.recvApp(nullptr));
    EXPECT_EQ(std::string::npos, ss.engineLog().find("not delivered"));
}

// ---- a gateway that stops reading ----

// The gateway reads nothing after the logon while the caller keeps sending. The session's writes
// stall once the socket buffers are full; the sending thread gives up after its retries and the
// session ends with the write-stall code. No FixSend call blocks without end, and the
// messages the gateway had sent reach the caller all the same.
TEST_F(Hostile, gateway_that_stops_reading_ends_the_session_and_blocks_no_call_for_ever) {
    constexpr int kRecords = 200;
    Session ss;
    ss.logon();
    std::string burst;
    for (int i = 0; i < kRecords; ++i)
        burst += gw("UP02", 2 + i, record(i));
    ss.peer.end.sendRaw(burst);

    std::string m = appMsg("9001=" + std::string(1000, 'x') + "|");
    int rc = 0, sent = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (rc >= 0 && std::chrono::steady_clock::now() < deadline) {
        rc = ss.send(m);
        if (rc > 0) ++sent;
    }
    EXPECT_LT(rc, 0) << "the session never gave up on a gateway that reads nothing";
    EXPECT_GT(sent, 100);
    EXPECT_TRUE(ss.waitState(gl::kStUnconnected));
    EXPECT_TRUE(ss.waitLog("Session thread is terminating, rc=-999"));
    EXPECT_NE(std::string::npos, ss.engineLog().find("write data to socket over"));
    for (int i = 0; i < kRecords; ++i) {
        std::string got;
        ASSERT_GT(ss.recvApp(&got), 0) << i;
        ASSERT_EQ(std::to_string(i), field(got, 9001)) << i;
    }
    EXPECT_EQ(gl::kFixErrApChannel, ss.recvApp(nullptr));
}

// A gateway that takes a little now and then keeps a stalled write from giving up on its own
// (here: no retry limit at all). The session's clock still counts: once the gateway has been
// silent for as long as an unanswered TestRequest is allowed, the session ends with the
// heartbeat time-out while the write is still waiting.
TEST_F(Hostile, silent_gateway_ends_the_session_while_a_write_waits) {
    Session ss;
    ss.logon();
    ss.fs.sess->writeRetryMax = std::numeric_limits<int>::max();
    std::thread caller([&] {
        std::string m = appMsg("9001=" + std::string(1000, 'x') + "|");
        while (ss.send(m) > 0) {
        }
    });
    // Whether the write has stalled yet or the timers still get their TestRequest out first,
    // the session must end as the test clock moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool ended = false;
    for (int step = 1; step <= 40 && !ended; ++step) {
        clock.set(kNoon + 40 * step);
        ended = ss.waitState(gl::kStUnconnected, 500);
    }
    caller.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ss.waitLog("Session thread is terminating, rc=-2017"));
    EXPECT_NE(std::string::npos, ss.engineLog().find("Wait for HeartBeat message reply, timeout"));
    EXPECT_EQ(std::string::npos, ss.engineLog().find("write data to socket over"));
}

} // namespace
