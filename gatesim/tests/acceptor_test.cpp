// The message service's FIX acceptor without sockets: logon and its refusals, session
// messages, heartbeat and test-request deadlines on a clock the test moves, DES framing.

#include "acceptor.h"
#include "fixsesscipher.h"
#include "frame.h"
#include "gstestutil.h"

#include <gtest/gtest.h>

using namespace gs;
using gstest::fixField;
using gstest::packFix;

namespace {

const unsigned char kKey[8] = {'k', 'q', 'v', '4', '0', '3', '7', '2'};

class AcceptorTest : public ::testing::Test {
  protected:
    // Each call replaces the acceptor and shares the fixture's clock value and its apps and logs
    // vectors, which collect every message delivered and every log line.
    void make(AcceptorConfig cfg = {}) {
        Acceptor::Hooks h;
        h.onApp = [this](std::string_view fix) { apps.emplace_back(fix); };
        h.log = [this](const std::string &l) { logs.push_back(l); };
        acc = std::make_unique<Acceptor>(cfg, h, now);
    }
    // Messages written so far, taken out of the output.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        std::string &o = acc->output();
        while (!o.empty()) {
            // Stops at the first frame that is not complete, leaving a partial message in the
            // output for a later call.
            Frame f = frameNext(o);
            if (f.kind != FrameKind::Complete) break;
            out.push_back(o.substr(0, f.size));
            o.erase(0, f.size);
        }
        return out;
    }
    void logon(const std::string &enc = "0", const std::string &hb = "6") {
        // The logon carries sequence number 1, tag 108 the heartbeat interval and tag 98 the
        // encryption method; later feeds start from seq 2.
        acc->onBytes(packFix("A", "TERM01", "mirelMsgSvr", 1, {{108, hb}, {98, enc}}), now);
    }
    void feed(const std::string &type, std::vector<std::pair<int, std::string>> body) {
        acc->onBytes(packFix(type, "TERM01", "mirelMsgSvr", seq++, body), now);
    }

    std::int64_t now = 1000000;
    int seq = 2;
    std::unique_ptr<Acceptor> acc;
    std::vector<std::string> apps, logs;
};

} // namespace

TEST_F(AcceptorTest, logon_is_answered_with_the_terminals_interval_and_encryption) {
    make();
    logon("0", "6");
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(fixField(out[0], 35), "A");
    EXPECT_EQ(fixField(out[0], 49), "mirelMsgSvr");
    EXPECT_EQ(fixField(out[0], 56), "TERM01");
    EXPECT_EQ(fixField(out[0], 34), "1");
    EXPECT_EQ(fixField(out[0], 108), "6");
    EXPECT_EQ(fixField(out[0], 98), "0");
    EXPECT_EQ(acc->state(), Acceptor::State::LoggedOn);
    EXPECT_EQ(acc->peerCompId(), "TERM01");
}

// Each refusal must produce exactly one Reject (35=3) that refers to the logon's sequence 1 in tag
// 45, carry its text in tag 58, and leave the acceptor closing.
TEST_F(AcceptorTest, logon_refusals_carry_the_texts_the_library_maps) {
    struct Case {
        const char *name;
        AcceptorConfig cfg;
        std::string target, sender, enc, hb;
        const char *text;
    };
    AcceptorConfig onlyTerm02;
    onlyTerm02.senders = {"TERM02"};
    AcceptorConfig plainOnly;
    plainOnly.allowDes = false;
    AcceptorConfig minHb5;
    minHb5.minHeartBtInt = 5;
    std::vector<Case> cases = {
        {"wrong target", {}, "otherSvr", "TERM01", "0", "6", "Wrong TargetCompID(56)"},
        {"sender not accepted", onlyTerm02, "mirelMsgSvr", "TERM01", "0", "6",
         "Access denied: invalid SenderCompID(49)"},
        {"DES not offered", plainOnly, "mirelMsgSvr", "TERM01", "2", "6",
         "Access denied: invalid EncryptMethod(98)"},
        {"unknown method",
         {},
         "mirelMsgSvr",
         "TERM01",
         "1",
         "6",
         "Access denied: invalid EncryptMethod(98)"},
        {"interval too small", minHb5, "mirelMsgSvr", "TERM01", "0", "4",
         "Invalid logon message, refTag(108)"},
        {"interval not a number",
         {},
         "mirelMsgSvr",
         "TERM01",
         "0",
         "x",
         "Invalid logon message, refTag(108)"},
    };
    for (const auto &c : cases) {
        make(c.cfg);
        acc->onBytes(packFix("A", c.sender, c.target, 1, {{108, c.hb}, {98, c.enc}}), now);
        auto out = sent();
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(fixField(out[0], 35), "3") << c.name;
        EXPECT_EQ(fixField(out[0], 58), c.text) << c.name;
        EXPECT_EQ(fixField(out[0], 45), "1") << c.name;
        EXPECT_TRUE(acc->closing()) << c.name;
    }
}

// A first message that is not a logon is neither answered nor delivered; the connection is closed.
TEST_F(AcceptorTest, first_message_other_than_logon_closes_the_connection) {
    make();
    feed("UL01", {{81001, "03"}});
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(acc->closing());
    EXPECT_TRUE(apps.empty());
}

TEST_F(AcceptorTest, answers_test_request_resend_request_and_logout) {
    make();
    logon();
    sent();
    feed("1", {{112, "ABC"}});
    // A resend request from 1 with end 0 asks for every message, and since nothing is stored, the
    // acceptor sends one gap fill from 1 whose new sequence 3 follows the logon answer (1) and the
    // heartbeat (2).
    feed("2", {{7, "1"}, {16, "0"}});
    auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(fixField(out[0], 35), "0");
    EXPECT_EQ(fixField(out[0], 112), "ABC");
    EXPECT_EQ(fixField(out[1], 35), "4"); // nothing stored: the whole range is gap-filled
    EXPECT_EQ(fixField(out[1], 34), "1");
    EXPECT_EQ(fixField(out[1], 43), "Y");
    EXPECT_EQ(fixField(out[1], 123), "Y");
    EXPECT_EQ(fixField(out[1], 36), "3");
    EXPECT_FALSE(fixField(out[1], 122).empty());
    feed("UL01", {{81001, "03"}});
    ASSERT_EQ(apps.size(), 1u);
    // The terminal's logout is answered with a logout before the acceptor closes.
    feed("5", {{58, "AP FixDisconnect"}});
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(fixField(out[0], 35), "5");
    EXPECT_TRUE(acc->closing());
}

TEST_F(AcceptorTest, heartbeat_test_request_and_timeout_follow_the_clock) {
    make();
    logon("0", "6");
    sent();
    // The first heartbeat comes 5000 ms after the last message sent: 4999 ms gives nothing, 5000
    // ms gives a heartbeat.
    now += 4999;
    acc->onTimer(now);
    EXPECT_TRUE(sent().empty());
    now += 1; // 6 s - max(1, 6/10) s after the last message sent
    acc->onTimer(now);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(fixField(out[0], 35), "0");
    now += 3001; // terminal silent for 8 s: TestRequest
    acc->onTimer(now);
    out = sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(fixField(out.back(), 35), "1");
    std::string id = fixField(out.back(), 112);
    // Echoing the TestRequest's id in a heartbeat counts as the answer, so 7000 ms later the
    // session is still open.
    feed("0", {{112, id}}); // answered: no timeout
    now += 7000;
    acc->onTimer(now);
    EXPECT_FALSE(acc->closing());
    now += 9000; // silent again, then no answer to the next TestRequest
    acc->onTimer(now);
    // After the second silence a TestRequest goes out unanswered, and 8001 ms later the acceptor
    // logs out with "HeartBeat Timeout" and closes.
    now += 8001;
    acc->onTimer(now);
    out = sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(fixField(out.back(), 35), "5");
    EXPECT_EQ(fixField(out.back(), 58), "HeartBeat Timeout");
    EXPECT_TRUE(acc->closing());
}

TEST_F(AcceptorTest, our_logout_waits_for_the_answer_then_gives_up) {
    make();
    logon();
    sent();
    // A logout the gateway starts does not close at once; the acceptor waits for the terminal's
    // answer and gives up after 5000 ms.
    acc->logout("Logout by the gateway", now);
    auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(fixField(out[0], 58), "Logout by the gateway");
    EXPECT_FALSE(acc->closing());
    now += 5000;
    acc->onTimer(now);
    EXPECT_TRUE(acc->closing());
}

TEST_F(AcceptorTest, enciphered_session_deciphers_input_and_enciphers_output) {
    make();
    logon("2");
    auto out = sent();
    ASSERT_EQ(fixField(out[0], 98), "2");
    // The test enciphers with kKey and expects the acceptor to decipher, so the acceptor's DES key
    // must equal these eight bytes.
    gl::sessCipher *c = gl::sessCipherNew(kKey);
    std::string plain =
        packFix("UL01", "TERM01", "mirelMsgSvr", 2, {{81001, "03"}, {81002, "0201"}});
    char buf[4096];
    int n = gl::sessEncipher(c, plain.data(), static_cast<int>(plain.size()), buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::string wire(buf, static_cast<std::size_t>(n));
    // The plain tag must not show in the wire bytes; the application message is delivered
    // deciphered, byte for byte.
    EXPECT_EQ(fixField(wire, 81002), ""); // the body is inside the cipher
    acc->onBytes(wire, now);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0], plain);

    std::string answer = packFix("UL02", "mirelMsgSvr", "TERM01", acc->nextOutSeq(),
                                 {{81001, "03"}, {81002, "0202"}});
    ASSERT_TRUE(acc->sendApp(answer, now));
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(fixField(out[0], 81002), "");
    n = gl::sessDecipher(c, out[0].data(), static_cast<int>(out[0].size()), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), answer);
    // A corrupted cipher block is dropped; the session goes on.
    std::string bad = wire;
    // Flips one byte inside the cipher block; the acceptor drops that message without delivering
    // it and stays logged on.
    bad[bad.size() - 10] ^= 0x55;
    acc->onBytes(bad, now);
    EXPECT_EQ(apps.size(), 1u);
    EXPECT_EQ(acc->state(), Acceptor::State::LoggedOn);
    gl::sessCipherFree(c);
}

TEST_F(AcceptorTest, garbage_and_bad_checksums_are_skipped) {
    make();
    logon();
    sent();
    std::string good = packFix("UL01", "TERM01", "mirelMsgSvr", 2, {{81001, "03"}});
    std::string badSum = good;
    // Changes the last checksum digit, just before the closing SOH, to a different digit, so the
    // sum is always wrong.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    // Junk bytes, a bare "8=FIX" start and the bad-checksum copy come before the good message;
    // only the good one must be delivered.
    acc->onBytes("\x01\x02junk 8=FIX" + badSum + good, now);
    EXPECT_EQ(apps.size(), 1u);
    EXPECT_EQ(acc->state(), Acceptor::State::LoggedOn);
}

TEST_F(AcceptorTest, random_bytes_and_fragments_never_break_the_session) {
    // Valid messages cut at random places, mixed with noise and corrupted copies.
    make();
    logon();
    std::uint32_t rnd = 12345;
    // A fixed-seed linear congruential generator, so every run feeds the same bytes.
    auto next = [&rnd] { return (rnd = rnd * 1103515245u + 12345u) >> 16; };
    std::string good = packFix("UL01", "TERM01", "mirelMsgSvr", 2, {{81001, "03"}});
    std::size_t fed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string chunk;
        // Each round feeds a whole message, a prefix of one, a copy with one random byte changed,
        // or up to 39 random bytes.
        switch (next() % 4) {
        case 0:
            chunk = good;
            break;
        case 1:
            chunk = good.substr(0, next() % good.size());
            break;
        case 2:
            chunk = good;
            chunk[next() % chunk.size()] = static_cast<char>(next());
            break;
        default:
            for (std::uint32_t n = next() % 40; n > 0; --n)
                chunk.push_back(static_cast<char>(next()));
        }
        fed += chunk.size();
        acc->onBytes(chunk, now);
        sent();
    }
    EXPECT_GT(fed, 0u);
    // Over 3000 rounds about a quarter are whole messages, so more than 100 deliveries shows that
    // the acceptor resynchronises after the noise.
    EXPECT_GT(apps.size(), 100u);
    // Whatever came before, a clean message still gets through.
    acc->onBytes(std::string(8, '\x01') + good, now);
    EXPECT_EQ(acc->state(), Acceptor::State::LoggedOn);
}
