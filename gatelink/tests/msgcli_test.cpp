// The message channel exports end to end against a scripted gateway on 127.0.0.1: connect
// (plain and enciphered), records both ways, the refusals and their error numbers, line loss,
// disconnect twice, and secret columns kept out of the logs.
#include "codes.h"
#include "fixpeer.h"
#include "fixsesscipher.h"
#include "gatelink.h"
#include "log.h"
#include "msgcli.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <thread>

using fixpeer::field;
using fixpeer::gw;

namespace {

constexpr std::int64_t kNoon = 1797076800; // 2026-12-12 12:00:00 UTC

const char kProfile[] = "[P01]\n"
                        "colName = 9001,9002,9003\n"
                        "cobOffset = 0-1,2-5,6-11\n"
                        "[L01]\n"
                        "colName = 9001 9002 553 554\n"
                        "cobOffset = 0-1 2-5 6-9 10-15\n"
                        "secretCols = 554\n";

class MsgCli : public ::testing::Test {
  protected:
    MsgCli() : clock(kNoon) {
        setenv("TZ", "UTC", 1);
        tzset();
        dir.write("fixzel.ini", kProfile);
    }

    // Tests that already released the handle set h to nullptr so it is not disconnected a second
    // time here; the peer end is closed first, so nothing on the gateway side answers the Logout
    // this disconnect sends.
    void TearDown() override {
        peer.end.close();
        if (h) msgCliFixDisconn(h);
    }

    // Connects (answering the Logon with answer) and returns the Logon seen by the gateway.
    std::string connect(const std::string &answer = gw("A", 1, "98=0|108=30|"), bool enc = false) {
        std::string l;
        // msgCliFixConn does not return until the Logon is answered, so the scripted gateway runs
        // on its own thread: it accepts, keeps the Logon it read and replies with answer. If
        // accept fails, the returned Logon stays empty.
        std::thread g([&] {
            if (!peer.accept()) return;
            l = peer.end.next(5000);
            peer.end.sendRaw(answer);
        });
        std::string profile = dir.file("fixzel.ini");
        // Both connect exports take the same arguments, so enc only chooses which one is called.
        auto fn = enc ? msgCliFixConnByEnc : msgCliFixConn;
        // The 30 passed here is what appears as HeartBtInt (108) in the Logon the gateway reads,
        // as records_flow_both_ways checks.
        h = fn("ME", "GW", dir.path().c_str(), "127.0.0.1", peer.port(), 30, profile.c_str(), &err);
        g.join();
        return l;
    }

    // Calls msgCliRecv until it returns something other than 0 (idle) or the deadline passes, so a
    // negative error code is returned as soon as it appears.
    int recv(std::string *out, int timeoutMs = 3000) {
        char buf[64];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int n = msgCliRecv(h, sizeof buf, buf);
            // The whole 64-byte buffer is copied, not just n bytes, so callers compare against a
            // record padded with spaces to the buffer's size.
            if (n > 0) out->assign(buf, sizeof buf);
            if (n != 0) return n;
        }
        return 0;
    }

    // A wake-up is pending: the next msgCliRecv would return at once.
    bool wakePending() {
        // A zero timeout makes this a pure check: the wake descriptor is readable only while a
        // wake is queued.
        pollfd p{h->wakeFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    std::string engineLog() {
        char path[512];
        // The engine log's current file is looked up through the log rather than built from the
        // folder, so tests read whichever file the session is writing now.
        gl::logCurrentPath(&h->fs.engineLog, path, sizeof path);
        return gltest::readFile(path);
    }

    gltest::TempDir dir;
    gltest::FakeClock clock;
    fixpeer::FixPeer peer;
    msgCliHdl h = nullptr;
    // Starts at a value no call sets, so a failure that leaves the error number untouched can be
    // told apart from one that writes it.
    int err = -99;
};

TEST_F(MsgCli, records_flow_both_ways) {
    std::string l = connect();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, err);
    EXPECT_EQ("30", field(l, 108));

    // A send right after connect is accepted: the session is logged on.
    EXPECT_EQ(0, msgCliSend(h, "P01", 12, "030801ABCDEF"));
    std::string m = peer.end.next();
    EXPECT_EQ("UP01", field(m, 35));
    EXPECT_EQ("2", field(m, 34));
    EXPECT_EQ("03", field(m, 9001));
    EXPECT_EQ("0801", field(m, 9002));
    EXPECT_EQ("ABCDEF", field(m, 9003));

    peer.end.sendRaw(gw("UP01", 2, "9001=03|9002=0801|9003=XY|"));
    std::string rec;
    EXPECT_EQ(12, recv(&rec));
    // Column 9003 arrives as XY, shorter than its six bytes, and the expected value shows it
    // padded with spaces: 8 bytes of data plus 56 spaces fill the 64-byte buffer, while the call
    // still reports the 12-byte layout length.
    EXPECT_EQ("030801XY" + std::string(64 - 8, ' '), rec);

    // Idle: 0 after about 100 ms.
    char buf[64];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, msgCliRecv(h, sizeof buf, buf));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));

    // Two records arriving together: the second is returned without waiting.
    peer.end.sendRaw(gw("UP01", 3, "9001=03|9002=0801|9003=R1|") +
                     gw("UP01", 4, "9001=03|9002=0801|9003=R2|"));
    EXPECT_EQ(12, recv(&rec));
    EXPECT_EQ("030801R1", rec.substr(0, 8));
    // The second record is already read off the line with the first, so this call must return it
    // well under the roughly 100 ms idle wait.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(12, msgCliRecv(h, sizeof buf, buf));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    EXPECT_EQ("030801R2", std::string(buf, 8));

    // A MsgType outside the message table.
    peer.end.sendRaw(gw("UF05X", 5, "9001=03|"));
    EXPECT_EQ(-6, recv(&rec));
}

TEST_F(MsgCli, send_refusals) {
    connect();
    ASSERT_NE(nullptr, h);
    // A five-byte record gets -1 while an eight-byte one below gets -5, so the two short lengths
    // map to different refusal numbers.
    EXPECT_EQ(-1, msgCliSend(h, "P01", 5, "03080"));
    EXPECT_EQ(-3, msgCliSend(h, "F01", 12, "030101ABCDEF")) << "a file channel code";
    EXPECT_EQ(-4, msgCliSend(h, "P02", 12, "030801ABCDEF"));
    EXPECT_EQ(-5, msgCliSend(h, "P01", 8, "030801AB")) << "shorter than its layout";
    // A pointer that was never returned by a connect is refused with -2 rather than used as a
    // session.
    EXPECT_EQ(-2, msgCliSend(reinterpret_cast<msgCliHdl>(&err), "P01", 12, "030801ABCDEF"));
    EXPECT_EQ(-1, msgCliRecv(nullptr, 10, reinterpret_cast<char *>(&err)));

    // Late in the day a send is refused with -6, the same number a send gets after the line is
    // lost in gateway_closing_the_line.
    clock.set(kNoon + 12 * 3600 - 600); // 23:50:00
    EXPECT_EQ(-6, msgCliSend(h, "P01", 12, "030801ABCDEF"));
}

TEST_F(MsgCli, disconnect_twice_and_foreign_handles) {
    connect();
    ASSERT_NE(nullptr, h);
    // The scripted gateway answers the session's Logout so that the disconnect can finish with 0.
    std::thread g([&] {
        peer.end.nextOfType("5");
        peer.end.sendRaw(gw("5", 2));
    });
    EXPECT_EQ(0, msgCliFixDisconn(h));
    g.join();
    // The first disconnect released the handle; later calls with it get -2, a null handle gets -1
    // and a pointer that was never a handle gets -3.
    EXPECT_EQ(-2, msgCliFixDisconn(h)) << "released memory is not read";
    EXPECT_EQ(-2, msgCliSend(h, "P01", 12, "030801ABCDEF"));
    h = nullptr;
    EXPECT_EQ(-1, msgCliFixDisconn(nullptr));
    EXPECT_EQ(-3, msgCliFixDisconn(reinterpret_cast<msgCliHdl>(&err)));
}

TEST_F(MsgCli, gateway_closing_the_line) {
    connect();
    ASSERT_NE(nullptr, h);
    peer.end.close();
    std::string rec;
    EXPECT_EQ(-4, recv(&rec));
    EXPECT_EQ(-6, msgCliSend(h, "P01", 12, "030801ABCDEF"));
    EXPECT_EQ(-4, msgCliFixDisconn(h));
    EXPECT_EQ(-2, msgCliFixDisconn(h));
    h = nullptr;
}

TEST_F(MsgCli, a_wake_ends_the_receive_wait_once) {
    EXPECT_EQ(-1, msgCliRecvWake(nullptr));
    EXPECT_EQ(-1, msgCliRecvWake(reinterpret_cast<msgCliHdl>(&err)));
    connect();
    ASSERT_NE(nullptr, h);
    char buf[64];

    // A receive waiting on another thread is ended by the wake and consumes it. Had it timed
    // out before the wake came, the wake would still be pending.
    auto waiting = std::async(std::launch::async, [&] { return msgCliRecv(h, sizeof buf, buf); });
    EXPECT_EQ(0, msgCliRecvWake(h));
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(0, waiting.get());
    EXPECT_FALSE(wakePending());

    // Wakes before a receive do not add up: one receive takes them all, the next waits again.
    EXPECT_EQ(0, msgCliRecvWake(h));
    EXPECT_EQ(0, msgCliRecvWake(h));
    EXPECT_TRUE(wakePending());
    EXPECT_EQ(0, msgCliRecv(h, sizeof buf, buf));
    EXPECT_FALSE(wakePending());

    // A record that is there with the wake is returned, not dropped.
    peer.end.sendRaw(gw("UP01", 2, "9001=03|9002=0801|9003=XY|"));
    EXPECT_EQ(0, msgCliRecvWake(h));
    std::string rec;
    EXPECT_EQ(12, recv(&rec));
    EXPECT_EQ("030801XY", rec.substr(0, 8));
    EXPECT_EQ(0, msgCliSend(h, "P01", 12, "030801ABCDEF"));
    EXPECT_EQ("UP01", field(peer.end.next(), 35)) << "the session goes on";
}

TEST_F(MsgCli, wakes_from_another_thread_stop_at_the_release) {
    connect();
    ASSERT_NE(nullptr, h);
    std::atomic<bool> started{false};
    std::atomic<int> afterRelease{0};
    // The handle is captured by value so this thread keeps calling with it after the release,
    // which is the case being tested.
    std::thread waker([&, hdl = h] {
        // Until the release the wakes succeed; from then on they fail without reading the
        // released handle.
        for (;;) {
            int rc = msgCliRecvWake(hdl);
            started = true;
            // The thread stops after 100 failures that follow the release, or on any code other
            // than 0 or -1.
            if (rc == -1 && ++afterRelease == 100) return;
            if (rc != 0 && rc != -1) return;
        }
    });
    char buf[64];
    // Receiving until the waker has started makes sure the disconnect below happens while wakes
    // are still being sent.
    while (!started)
        EXPECT_EQ(0, msgCliRecv(h, sizeof buf, buf));
    std::thread g([&] {
        peer.end.nextOfType("5");
        peer.end.sendRaw(gw("5", 2));
    });
    EXPECT_EQ(0, msgCliFixDisconn(h));
    g.join();
    waker.join();
    EXPECT_EQ(100, afterRelease);
    h = nullptr;
}

struct Refusal {
    const char *name;
    std::string answer;
    int err;
};

// Each row pairs the gateway's answer to the Logon with the error number connect must report; the
// reason text in 58 decides the number, and an empty answer means the gateway closes the line
// instead of answering.
const Refusal kRefusals[] = {
    {"wrong_target", gw("3", 1, "45=1|58=Wrong TargetCompID(56)|"), 3},
    {"bad_heartbtint", gw("3", 1, "45=1|58=Invalid logon message, refTag(108)|"), 6},
    {"bad_sender", gw("3", 1, "45=1|58=Access denied: invalid SenderCompID(49)|"), 11},
    {"bad_encryptmethod", gw("3", 1, "45=1|58=Access denied: invalid EncryptMethod(98)|"), 12},
    {"other_reject", gw("3", 1, "45=1|58=no|"), gl::kFixErrUnexpected},
    {"line_closed", "", 9},
};

class MsgCliRefusals : public MsgCli, public ::testing::WithParamInterface<Refusal> {};

// The gateway thread reads the Logon before answering, so every refusal happens after the Logon
// was sent.
TEST_P(MsgCliRefusals, map_to_error_numbers) {
    std::thread g([&] {
        if (!peer.accept()) return;
        peer.end.next(5000);
        if (GetParam().answer.empty())
            peer.end.close();
        else
            peer.end.sendRaw(GetParam().answer);
    });
    std::string profile = dir.file("fixzel.ini");
    h = msgCliFixConn("ME", "GW", dir.path().c_str(), "127.0.0.1", peer.port(), 30, profile.c_str(),
                      &err);
    g.join();
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(GetParam().err, err);
}

INSTANTIATE_TEST_SUITE_P(Table, MsgCliRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &p) { return std::string(p.param.name); });

// Three failures before any Logon: no listener gives 1, a profile that cannot be read leaves err
// untouched, and a folder name with a 65-character component gives 8.
TEST_F(MsgCli, connect_failures_before_the_logon) {
    std::string profile = dir.file("fixzel.ini");
    int port = peer.port();
    peer.stopListening();
    EXPECT_EQ(nullptr, msgCliFixConn("ME", "GW", dir.path().c_str(), "127.0.0.1", port, 30,
                                     profile.c_str(), &err));
    EXPECT_EQ(1, err);

    err = -99;
    std::string missing = dir.file("nope.ini");
    EXPECT_EQ(nullptr, msgCliFixConn("ME", "GW", dir.path().c_str(), "127.0.0.1", port, 30,
                                     missing.c_str(), &err));
    EXPECT_EQ(-99, err) << "an unreadable profile leaves the error number as it was";

    std::string longBase = dir.path() + "/" + std::string(65, 'x');
    EXPECT_EQ(nullptr, msgCliFixConn("ME", "GW", longBase.c_str(), "127.0.0.1", port, 30,
                                     profile.c_str(), &err));
    EXPECT_EQ(8, err);
}

TEST_F(MsgCli, enciphered_session_uses_the_configured_key) {
    // The key file is named after the target passed to connect, GW, and its CLIENT section holds
    // the key.
    dir.write("GW.ini", "[CLIENT]\nDesKey=abcd1234\n");
    std::string l = connect(gw("A", 1, "98=2|108=30|"), true);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("2", field(l, 98));
    EXPECT_EQ(0, msgCliSend(h, "P01", 12, "030801ABCDEF"));
    std::string wire = peer.end.next();
    EXPECT_EQ(std::string::npos, wire.find("ABCDEF"));
    // Deciphering the captured bytes with the same key shows the record's content arrived intact
    // even though the plain value never appears on the wire.
    gl::sessCipher *keys = gl::sessCipherNew(reinterpret_cast<const unsigned char *>("abcd1234"));
    char plain[4096];
    int n = gl::sessDecipher(keys, wire.data(), static_cast<int>(wire.size()), plain, sizeof plain);
    ASSERT_GT(n, 0);
    EXPECT_EQ("ABCDEF", field(std::string(plain, static_cast<std::size_t>(n)), 9003));
    gl::sessCipherFree(keys);
    EXPECT_EQ(std::string::npos, engineLog().find("abcd1234"));
}

TEST_F(MsgCli, enciphered_connect_refuses_a_bad_key_setting) {
    // A key setting that is too short is refused with 8; nothing on the gateway side accepts here,
    // and the call still returns.
    dir.write("GW.ini", "[CLIENT]\nDesKey=short\n");
    std::string profile = dir.file("fixzel.ini");
    EXPECT_EQ(nullptr, msgCliFixConnByEnc("ME", "GW", dir.path().c_str(), "127.0.0.1", peer.port(),
                                          30, profile.c_str(), &err));
    EXPECT_EQ(8, err);
}

TEST_F(MsgCli, secret_columns_never_reach_the_logs) {
    // Captures the library's own log lines as well, so both logs can be searched for the secret
    // values.
    gltest::LogCapture lib;
    connect();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, msgCliSend(h, "L01", 16, "030201USERPASSWD"));
    std::string m = peer.end.next();
    EXPECT_EQ("PASSWD", field(m, 554)) << "the wire carries the value";
    // L02 is not in the profile and is refused with -4, as P02 is in send_refusals; the refused
    // record must not reach the logs either.
    EXPECT_EQ(-4, msgCliSend(h, "L02", 16, "030201USERPASSWD"));
    peer.end.sendRaw(gw("UL01", 2, "9001=03|9002=0201|553=USER|554=SECRET|"));
    std::string rec;
    EXPECT_GT(recv(&rec), 0);
    std::string log = engineLog();
    EXPECT_EQ(std::string::npos, log.find("PASSWD"));
    EXPECT_EQ(std::string::npos, log.find("SECRET"));
    EXPECT_NE(std::string::npos, log.find("554=******"));
    for (const std::string &line : lib.lines()) {
        EXPECT_EQ(std::string::npos, line.find("PASSWD")) << line;
        EXPECT_EQ(std::string::npos, line.find("SECRET")) << line;
    }
    // The library log shows the record with column 554 replaced by six asterisks, the same width
    // as the column's 10-15 range in the profile.
    EXPECT_TRUE(lib.contains("030201USER******"));
}

} // namespace
