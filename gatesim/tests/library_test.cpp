// The library's own exports against a gatesim process: both channels, plain and enciphered,
// the shell's login conversation, every login status, logon refusals and their error numbers,
// notices, a second login of the same user and a dropped line.

#include "clock.h"
#include "conv.h"
#include "fixproto.h"
#include "gatelink.h"
#include "gstestutil.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using gstest::Gatesim;

namespace {

// The engine refuses to connect near local midnight; keep the test clock an hour away from it.
gl::clkTime awayFromMidnight() {
    // Reads the wall clock into whole seconds and milliseconds, then moves it an hour away when
    // local time is within 30 minutes of midnight: at 23:45, sinceMidnight is 85500, which is
    // above 84600, so it goes back to 22:45; at 00:10, sinceMidnight is 600, so it goes forward to
    // 01:10.
    auto now = std::chrono::system_clock::now();
    gl::clkTime t;
    t.sec = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The remainder of the epoch milliseconds modulo 1000 keeps msec in 0..999, the part below the
    // second already counted in sec.
    t.msec = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::time_t tt = static_cast<std::time_t>(t.sec);
    std::tm tm{};
    // Midnight is judged in the local time zone, so the same epoch second can be shifted on one
    // machine and not on another.
    localtime_r(&tt, &tm);
    int sinceMidnight = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    if (sinceMidnight < 1800)
        t.sec += 3600;
    else if (sinceMidnight > 86400 - 1800)
        t.sec -= 3600;
    return t;
}

// Builds the name handed to MsgClient::send from characters 2-5 of a record. Characters 2-3 pick
// the letter and characters 4-5 are appended, so "030521..." gives "C21" and the login record
// "030201..." gives "L01". Any family not in the table yields "XXX". The record must have at least
// two characters or compare throws std::out_of_range.
std::string msgName(const std::string &rec) {
    static const std::pair<const char *, const char *> families[] = {
        {"01", "F"}, {"02", "L"},  {"03", "O"}, {"04", "T"},
        {"05", "C"}, {"07", "TD"}, {"08", "P"}, {"10", "Y"}};
    for (auto &[code, letter] : families)
        if (rec.compare(2, 2, code) == 0) return letter + rec.substr(4, 2);
    return "XXX";
}

// resize cuts longer strings and pads shorter ones with spaces, so the result is always exactly n
// characters: pad("wrong", 8) is "wrong   ".
std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Concatenates a fixed-layout login record: the broker's first two characters, fixed digit groups,
// then user and password padded or cut to 8 characters each, then the full broker code. With a
// four-character broker the record is 49 characters long.
std::string loginRecord(const std::string &broker, const std::string &user, const std::string &pw) {
    return "030201QAX " + broker.substr(0, 2) +
           "05120005"
           "0512" +
           pad(user, 8) + pad(pw, 8) + broker + "00410";
}

// Test message client whose one-argument send and ask derive the record's name through msgName.
class Msg : public gstest::MsgClient {
  public:
    using MsgClient::MsgClient;
    using MsgClient::send;
    // The using-declaration above keeps the base send overloads visible, so this call resolves to
    // the two-argument base send rather than recursing.
    int send(const std::string &rec) { return send(msgName(rec).c_str(), rec); }
    // Sends rec and returns the first answer with the given function code.
    std::string ask(const std::string &rec, const std::string &answerCode) {
        // The "send failed" text cannot match an answer code, so callers' field checks on it fail
        // instead of reading a stale record.
        if (send(rec) != 0) return "send failed";
        // Unrelated records such as notices are skipped for up to ten receives. An empty receive
        // ends the wait at once, and ten non-matching records also yield an empty string.
        for (int i = 0; i < 10; ++i) {
            std::string r = recv();
            if (r.empty() || r.compare(2, 4, answerCode) == 0) return r;
        }
        return {};
    }
};

class Files : public gstest::FileClient {
  public:
    using FileClient::FileClient;
    // Downloads a file the terminal's way; returns its bytes, or "status XXXX".
    std::string download(const std::string &code) {
        // The download opens with an F11 request that carries the three-character file code
        // followed by one space.
        std::string f11 = "020111userdefi1200000000" + code + " ";
        send("F11", f11);
        std::string data;
        bool seenF12 = false;
        for (;;) {
            std::string r = recv();
            // An empty reply, or one starting with "rc", counts as a failed receive; F14 is not
            // sent on this path or on either status path below.
            if (r.empty() || r.compare(0, 2, "rc") == 0) return "recv failed";
            // Every reply carries its four-character status at offset 20.
            std::string st = r.substr(20, 4);
            // Only the first reply is an F12 acknowledgement. It must have function code 0112 and
            // status 0000, and it carries no data.
            if (!seenF12) {
                seenF12 = true;
                if (r.compare(2, 4, "0112") != 0 || st != "0000") return "status F12 " + st;
                continue;
            }
            if (st != "0000") return "status F13 " + st;
            // Each later record gives an eight-digit byte count at offset 24 and the data from
            // offset 32. A count of "00000005" appends five bytes, and a count of zero ends the
            // file.
            int count = std::stoi(r.substr(24, 8));
            if (count == 0) break;
            data += r.substr(32, static_cast<std::size_t>(count));
        }
        // F14 closes the transfer only after the zero-count record.
        std::string f14 = "020114userdefi1200000000";
        send("F14", f14);
        return data;
    }
};

// The clock source is installed once for the whole suite and cleared afterwards. Because gtest
// builds a fresh fixture for each test, every test gets its own base directory.
class Library : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { gl::clkSetSource(&awayFromMidnight); }
    static void TearDownTestSuite() { gl::clkSetSource(nullptr); }
    gstest::TempDir base;
};

} // namespace

TEST_F(Library, serves_the_shells_whole_login_conversation) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path(), false);
    ASSERT_TRUE(msg.ok()) << msg.err;
    Files files(sim.filePort, base.path());
    ASSERT_TRUE(files.ok());

    // The first login to the demo firm must answer with a 94-character 0202 record whose status
    // field at offset 20 is 1000.
    std::string a = msg.ask(loginRecord("1020", "DEALER01", "demo1234"), "0202");
    ASSERT_EQ(a.size(), 94u);
    EXPECT_EQ(a.substr(6, 8), "QAX 1005");
    EXPECT_EQ(a.substr(20, 4), "1000");
    EXPECT_EQ(a.substr(89, 5), "00010");
    // Each downloaded file must match the simulator's data file byte for byte. Codes 001 and 018
    // map to named files, and every other code is its own file name.
    for (const char *code : {"030", "001", "008", "002", "017", "019", "018"}) {
        std::string name = std::string(code) == "001"   ? "error.tbl"
                           : std::string(code) == "018" ? "DollarName"
                                                        : code;
        EXPECT_EQ(files.download(code), gstest::readFile(sim.dataDir() + "/" + name)) << code;
    }
    const std::string hdr = "00000000"
                            "120000"
                            "0000";
    // In these answers, offset 20 holds a four-character status followed by the three-character
    // file code to fetch, so "0000034" means status 0000 and file 034.
    a = msg.ask("030520" + hdr, "0521");
    ASSERT_GE(a.size(), 27u);
    EXPECT_EQ(a.substr(20, 7), "0000034");
    std::string traders = files.download("034");
    EXPECT_NE(traders.find("DEALER01"), std::string::npos);
    a = msg.ask("030528" + hdr, "0529");
    EXPECT_EQ(a.substr(20, 7), "0000052");
    // The market's trade details (this file session has no paired message session: the
    // whole file), a line per firm side of the ten demo trades, eight of them with 1020.
    std::string trades = files.download("052");
    // The file holds twenty 83-byte lines, and characters 1-4 of each line give the firm. Counting
    // the lines where that field is "1020" must give eight.
    ASSERT_EQ(trades.size(), 20u * 83u);
    int mine = 0;
    for (std::size_t p = 0; p < trades.size(); p += 83)
        mine += trades.substr(p + 1, 4) == "1020";
    EXPECT_EQ(mine, 8);
    a = msg.ask("030508000000001200001020", "0509");
    EXPECT_EQ(a.substr(20, 7), "0000051");
    EXPECT_EQ(files.download("999"), "status F13 0001"); // the file channel heartbeat
    // The 0115 answer echoes the request's window number "00000007" at offset 6, then status 0000
    // and file code 008 at offset 20.
    a = msg.ask("030121"
                "00000007"
                "120000"
                "    "
                "008" +
                    std::string(100, ' '),
                "0115");
    EXPECT_EQ(a.substr(6, 8) + a.substr(20, 7), "000000070000008");
    // Logout gets no answer record, so the test waits for the simulator's log line instead.
    EXPECT_EQ(msg.send("030203" + hdr), 0);
    EXPECT_TRUE(sim.waitLog("logout of 1020/DEALER01"));
}

TEST_F(Library, every_login_status_over_plain_and_enciphered_sessions) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    // force makes the simulator answer the next 0202 with the given status, whatever the
    // credentials would give; cases without force rely on the demo accounts.
    struct Case {
        const char *broker, *user, *pw, *force, *status;
    } cases[] = {
        {"1020", "DEALER01", "demo1234", nullptr, "1000"},
        {"9200", "NEWUSER", "demo7890", nullptr, "2000"},
        {"1020", "DEALER01", "demo1234", "0000", "0000"},
        {"1020", "DEALER01", "demo1234", "0001", "0001"},
        {"9999", "DEALER01", "demo1234", nullptr, "0002"},
        {"1020", "DEALER01", "wrong", nullptr, "0003"},
        {"1160", "LOCKED01", "demo9012", nullptr, "0004"},
    };
    // The same cases run first over a plain session, then over an enciphered one, against one
    // simulator. The list check confirms which mode the simulator recorded.
    for (bool des : {false, true}) {
        Msg msg(sim.msgPort, base.path(), des);
        ASSERT_TRUE(msg.ok()) << msg.err;
        for (const auto &c : cases) {
            if (c.force) {
                ASSERT_EQ(sim.ctl(std::string("force 0202 ") + c.force).substr(0, 2), "OK");
            }
            std::string a = msg.ask(loginRecord(c.broker, c.user, c.pw), "0202");
            ASSERT_GE(a.size(), 24u) << c.user << (des ? " des" : " plain");
            EXPECT_EQ(a.substr(20, 4), c.status) << c.user << (des ? " des" : " plain");
        }
        EXPECT_NE(sim.ctl("list").find(des ? " des" : " plain"), std::string::npos);
    }
    // Enciphered application messages never show their body on the wire.
    EXPECT_NE(sim.log().find(" DES"), std::string::npos);
}

TEST_F(Library, logon_refusals_reach_the_caller_as_error_numbers) {
    // The simulator accepts only sender TERM01, offers only plain encryption and requires a
    // heartbeat of at least 10, so each case below breaks exactly one of these rules except the
    // last.
    Gatesim sim({"--senders", "TERM01", "--encryption", "plain", "--min-heartbeat", "10"});
    ASSERT_TRUE(sim.ok());
    struct Case {
        const char *name, *sender, *target;
        bool des;
        int hb, err;
    } cases[] = {
        {"wrong TargetCompID", "TERM01", "otherSvr", false, 10, 3},
        {"unknown SenderCompID", "TERM09", "mirelMsgSvr", false, 10, 11},
        {"encryption not offered", "TERM01", "mirelMsgSvr", true, 10, 12},
        {"heartbeat too small", "TERM01", "mirelMsgSvr", false, 6, 6},
        {"accepted", "TERM01", "mirelMsgSvr", false, 10, 0},
    };
    for (const auto &c : cases) {
        // The refusal surfaces as an error number on msg.err. ok() must be true only when that
        // number is 0.
        Msg msg(sim.msgPort, base.path(), c.des, c.sender, c.target, c.hb);
        EXPECT_EQ(msg.ok(), c.err == 0) << c.name;
        EXPECT_EQ(msg.err, c.err) << c.name;
    }
}

TEST_F(Library, notices_a_second_login_and_a_dropped_line_reach_the_terminal) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path(), true);
    ASSERT_TRUE(msg.ok()) << msg.err;
    ASSERT_EQ(msg.ask(loginRecord("1020", "DEALER01", "demo1234"), "0202").substr(20, 4), "1000");

    // The exact reply proves only this one session receives the broadcast.
    EXPECT_EQ(sim.ctl("send all 0512 0000"), "OK sent to 1 session(s)\n");
    EXPECT_EQ(msg.recv().substr(0, 14), "03051200000000");
    EXPECT_EQ(sim.ctl("send all 0536 0000 00123.4500124.10"), "OK sent to 1 session(s)\n");
    std::string idx = msg.recv();
    EXPECT_EQ(idx.substr(2, 4), "0536");
    EXPECT_EQ(idx.substr(24, 16), "00123.4500124.10");
    // Each 0298 notice must arrive in send order with its status at offset 20.
    for (const char *st : {"0000", "0001", "0002"}) {
        sim.ctl(std::string("send all 0298 ") + st);
        std::string n = msg.recv();
        EXPECT_EQ(n.substr(2, 4) + n.substr(20, 4), std::string("0298") + st);
    }

    EXPECT_EQ(sim.ctl("send all 0115 0000 017"), "OK sent to 1 session(s)\n");
    std::string ready = msg.recv();
    EXPECT_EQ(ready.substr(2, 4) + ready.substr(24, 3), "0115017");

    // The same user logs in from a second terminal: the first gets 0204 "0001".
    {
        gs::Conv conv;
        std::string err;
        ASSERT_TRUE(conv.load(gstest::profilePath(), &err));
        gstest::RawClient raw(sim.msgPort);
        // Raw FIX logon from a second terminal with HeartBtInt (108) 30 and EncryptMethod (98) 0
        // at sequence 1. The reply's MsgType (35) must be A before the login record is sent.
        raw.send(gstest::packFix("A", "TERM02", "mirelMsgSvr", 1, {{108, "30"}, {98, "0"}}));
        ASSERT_EQ(gstest::fixField(raw.readMsg(), 35), "A");
        gl::fixs_t ctx;
        ctx.marker = gl::kFixsMarker;
        std::snprintf(ctx.senderCompId, sizeof ctx.senderCompId, "TERM02");
        std::snprintf(ctx.targetCompId, sizeof ctx.targetCompId, "mirelMsgSvr");
        // The logon used sequence 1, so the login record converted next must carry 2.
        ctx.outSeqNum.store(2);
        std::string wire;
        ASSERT_TRUE(
            conv.toFix(false, loginRecord("1020", "DEALER01", "demo1234"), {}, &ctx, &wire, &err));
        raw.send(wire);
        // The kick goes to the first, enciphered session, not to the raw client.
        std::string kick = msg.recv();
        EXPECT_EQ(kick.substr(0, 14), "03020400000000");
        EXPECT_EQ(kick.substr(20, 4), "0001");
    }

    // The gateway drops the line: the next receive fails.
    std::string list = sim.ctl("list");
    // The session id is the text before the first space of the list output.
    std::string id = list.substr(0, list.find(' '));
    EXPECT_EQ(sim.ctl("drop " + id), "OK dropped " + id + "\n");
    // Up to five one-second receives are tried until one reports a nonzero code. A timeout alone
    // leaves rc at 0, so reaching -4 shows the dropped line rather than silence.
    int rc = 0;
    for (int i = 0; i < 5 && rc == 0; ++i)
        msg.recv(1000, &rc);
    EXPECT_EQ(rc, -4);
}

TEST_F(Library, heartbeats_both_ways_keep_an_idle_session_alive) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    // A two-second heartbeat, so the seven-second idle receive below spans several intervals.
    Msg msg(sim.msgPort, base.path(), true, "TERM01", "mirelMsgSvr", 2);
    ASSERT_TRUE(msg.ok()) << msg.err;
    int rc = 0;
    // Seven seconds with no application record and rc still 0 shows the heartbeats kept the
    // session open.
    EXPECT_EQ(msg.recv(7000, &rc), ""); // idle for several intervals
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(msg.ask(loginRecord("1020", "DEALER01", "demo1234"), "0202").substr(20, 4), "1000");
    std::string log = sim.log();
    EXPECT_NE(log.find("< 8=FIX.4.3|9="), std::string::npos);
    EXPECT_NE(log.find("|35=0|49=TERM01|"), std::string::npos);      // the terminal's heartbeat
    EXPECT_NE(log.find("|35=0|49=mirelMsgSvr|"), std::string::npos); // ours
    EXPECT_EQ(log.find("Reject"), std::string::npos);
}

TEST_F(Library, market_queries_files_and_notices_of_the_demo_firm) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path(), false);
    ASSERT_TRUE(msg.ok()) << msg.err;
    // TERM03 is paired with the TERM01 message session, so file queries here are scoped to firm
    // 1020. The trades file below holds 8 lines instead of the whole market's 20.
    Files files(sim.filePort, base.path(), "TERM03"); // paired with the message session TERM01
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(msg.ask(loginRecord("1020", "DEALER01", "demo1234"), "0202").substr(20, 4), "1000");
    const std::string hdr = "00000000"
                            "120000";

    // C03 -> C04: every other firm's open orders, none of 1020's.
    std::string a = msg.ask("030503" + hdr + "0000??????000", "0504");
    ASSERT_EQ(a.substr(20, 4), "0000") << a;
    std::string orders = files.download(a.substr(24, 3));
    ASSERT_FALSE(orders.empty());
    // Open-order lines are 46 bytes long, with the firm in characters 11-14.
    ASSERT_EQ(orders.size() % 46, 0u) << orders;
    for (std::size_t p = 0; p < orders.size(); p += 46)
        EXPECT_NE(orders.substr(p + 11, 4), "1020");
    // C15 -> C16: 1020's quotations, one line per stock it quotes.
    a = msg.ask("030515" + hdr + "0000", "0516");
    ASSERT_EQ(a.substr(20, 4), "0000") << a;
    std::string quotes = files.download(a.substr(24, 3));
    EXPECT_NE(quotes.find("6416  0016.70000040000016.8500000800\n"), std::string::npos) << quotes;
    EXPECT_NE(quotes.find("642201"), std::string::npos) << "a six-character code";
    EXPECT_EQ(quotes.find("6413  "), std::string::npos) << "no quotation of 1020 in 6413";
    // C31 -> C32 "036": every stock.
    a = msg.ask("030531" + hdr + "000000", "0532");
    EXPECT_EQ(a.substr(20, 7), "0000036") << a;
    // Thirty stock lines of 139 bytes each.
    EXPECT_EQ(files.download("036").size(), 30u * 139u);
    // C28 with "9999" -> C29 "052": the firm's side of its eight demo trades.
    a = msg.ask("030528" + hdr + "9999", "0529");
    EXPECT_EQ(a.substr(20, 7), "0000052") << a;
    std::string trades = files.download("052");
    ASSERT_EQ(trades.size(), 8u * 83u) << trades;

    // An order reaching 1020's ask of T6425 (2000 shares at 29.65): the rest joins the book.
    std::string out = sim.ctl("market inject order 5380 T6425 B 29.65 3000");
    ASSERT_NE(out.find("OK order"), std::string::npos) << out;
    std::map<std::string, std::string> got;
    // Up to 20 receives are read until five distinct function codes are seen. emplace keeps the
    // first record of each code, so a repeated code does not overwrite it.
    for (int i = 0; i < 20 && got.size() < 5; ++i) {
        std::string r = msg.recv(3000);
        if (r.empty()) break;
        got.emplace(r.substr(2, 4), r);
    }
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got["0507"].substr(24, 7), "AT6425 ");
    // Buying 3000 against the 2000 ask leaves 1000, which rests in the book as the 0507 volume.
    EXPECT_EQ(got["0507"].substr(56, 8), "00001000");
    EXPECT_EQ(got["0517"].substr(24), "T6425 20029.6500000000");
    EXPECT_EQ(got["0524"].substr(24, 5), "55380");
    EXPECT_EQ(got["0524"].substr(53, 22), "T6425 20029.6500002000");
    EXPECT_EQ(got["0534"].substr(24, 7), "T6425 2");
    EXPECT_EQ(got["0535"].substr(51, 7), "0029.65");
}

TEST_F(Library, a_firm_quotation_is_noticed_before_its_answer_and_answers_can_be_held) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path(), false);
    ASSERT_TRUE(msg.ok()) << msg.err;
    std::string login = msg.ask(loginRecord("1020", "DEALER01", "demo1234"), "0202");
    ASSERT_EQ(login.substr(20, 4), "1000");
    EXPECT_EQ(login.substr(71, 5), "00001") << "no quotation of the firm yet";
    // P01 from window 0042: 1020 adds 1000 shares to its T6425 bid of 2000 at 29.55.
    auto p01 = [](const std::string &seq, const std::string &volume) {
        return "030801" + std::string("00000042") + "120000" + "0000" + "N" + seq + "T6425 " + "1" +
               "0029.55" + "+" + volume;
    };
    ASSERT_EQ(msg.send(p01("00001", "00001000")), 0);
    std::vector<std::string> codes;
    std::string p10;
    // The order of function codes matters: both notices must arrive before the 0810 answer.
    for (int i = 0; i < 10 && p10.empty(); ++i) {
        std::string r = msg.recv(5000);
        if (r.empty()) break;
        codes.push_back(r.substr(2, 4));
        if (codes.back() == "0810") p10 = r;
    }
    ASSERT_EQ(codes, (std::vector<std::string>{"0517", "0534", "0810"}));
    EXPECT_EQ(p10.substr(6, 8), "00000042");
    // The answered volume is 3000, the 2000 bid plus the 1000 added.
    EXPECT_EQ(p10.substr(20), "0000"
                              "000011"
                              "T6425 "
                              "00003000");

    // Held: the request applies (its C17 arrives), the answer waits for the release.
    EXPECT_NE(sim.ctl("hold 0810").find("OK"), std::string::npos);
    ASSERT_EQ(msg.send(p01("00002", "00000500")), 0);
    std::string c17 = msg.recv(5000);
    ASSERT_EQ(c17.substr(2, 4), "0517") << c17;
    // The held request still applies: 3000 plus 500 gives 3500 in the C17.
    EXPECT_EQ(c17.substr(24), "T6425 10029.5500003500");
    // The queue is drained until a 500 ms gap, and no 0810 may appear while it is held.
    for (std::string r = msg.recv(500); !r.empty(); r = msg.recv(500))
        EXPECT_NE(r.substr(2, 4), "0810") << "held back";
    std::string out = sim.ctl("release 0810");
    EXPECT_NE(out.find("OK released 1 of 1"), std::string::npos) << out;
    std::string held = msg.recv(5000);
    EXPECT_EQ(held.substr(2, 4) + held.substr(20), "0810"
                                                   "0000"
                                                   "000021"
                                                   "T6425 "
                                                   "00003500");
}

TEST_F(Library, orders_trade_rest_resend_and_are_queried_through_the_library) {
    Gatesim sim;
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path(), false);
    ASSERT_TRUE(msg.ok()) << msg.err;
    Files files(sim.filePort, base.path(), "TERM03");
    ASSERT_TRUE(files.ok());
    std::string login = msg.ask(loginRecord("1020", "DEALER01", "demo1234"), "0202");
    ASSERT_EQ(login.substr(20, 4), "1000");
    EXPECT_EQ(login.substr(51, 5), "10005") << "terminal code 1, after the opening 10001-10004";
    EXPECT_EQ(login.substr(66, 5), "00001");
    // Builds an O01 order record for firm 1020 from window 0042, with the resend flag, sequence
    // number, order number, padded stock, side, price and quantity.
    auto o01 = [](char resend, const std::string &seq, const std::string &no,
                  const std::string &stock, char side, const std::string &price,
                  const std::string &qty) {
        return "030301" + std::string("00000042") + "120000" + "0000" + resend + seq + "1020" +
               "1" + no + "0123458" + pad(stock, 6) + "1" + side + price + qty;
    };
    // Reads records until the O20; the function codes before and after it.
    auto until = [&](const std::string &code, std::vector<std::string> *codes) {
        for (int i = 0; i < 20; ++i) {
            std::string r = msg.recv(5000);
            if (r.empty()) return r;
            codes->push_back(r.substr(2, 4));
            if (r.compare(2, 4, code) == 0) return r;
        }
        return std::string();
    };

    // 6410: 8000 trade at once with 9200's ask at 13.40, 2000 rest. The O20 comes first.
    ASSERT_EQ(msg.send(o01('N', "00001", "0005", "6410", '1', "0013.40", "00010000")), 0);
    std::vector<std::string> codes;
    std::string o20 = until("0320", &codes);
    // The O20 is 44 characters long. Its status, sequence 00001 and resting quantity 00002000
    // (10000 ordered minus 8000 traded) sit at offset 20, and a seven-character number follows at
    // 37.
    ASSERT_EQ(o20.size(), 44u) << o20;
    EXPECT_EQ(codes.front(), "0320");
    EXPECT_EQ(o20.substr(6, 8), "00000042");
    EXPECT_EQ(o20.substr(20, 17), "0000"
                                  "00001"
                                  "00002000");
    std::string mseq = o20.substr(37, 7);
    std::map<std::string, std::string> notices;
    // The remaining notices are drained with one-second waits and keyed by function code, keeping
    // the first of each.
    for (int i = 0; i < 10; ++i) {
        std::string r = msg.recv(1000);
        if (r.empty()) break;
        notices.emplace(r.substr(2, 4), r);
    }
    EXPECT_EQ(notices["0524"].substr(24, 5), "59200");
    // The trade and book notices carry the same seven-character number the O20 returned.
    EXPECT_EQ(notices["0524"].substr(39, 7), mseq);
    EXPECT_EQ(notices["0524"].substr(59, 1), "1");
    EXPECT_EQ(notices["0507"].substr(24, 1) + notices["0507"].substr(40, 7), "A" + mseq);

    // Held answer, time-out, resend "Y": the same O20 and one order; the late one matches.
    EXPECT_NE(sim.ctl("hold 0320 1").find("OK"), std::string::npos);
    ASSERT_EQ(msg.send(o01('N', "00002", "0006", "6401", '1', "0018.10", "00001000")), 0);
    // With 0320 held, no answer may arrive before the resend.
    for (std::string r = msg.recv(500); !r.empty(); r = msg.recv(500))
        EXPECT_NE(r.substr(2, 4), "0320") << "held back";
    ASSERT_EQ(msg.send(o01('Y', "00002", "0006", "6401", '1', "0018.10", "00001000")), 0);
    codes.clear();
    std::string resent = until("0320", &codes);
    ASSERT_EQ(resent.substr(20, 4), "0000") << resent;
    // The resend must be answered with only an O20 and no trade or book notices, which would
    // appear if a second order were placed.
    EXPECT_EQ(codes, std::vector<std::string>{"0320"}) << "no second order";
    EXPECT_NE(sim.ctl("release 0320").find("OK released 1 of 1"), std::string::npos);
    std::string late = msg.recv(5000);
    // The released answer must be byte-identical to the one returned for the resend.
    EXPECT_EQ(late, resent);

    // C05 -> C06: the firm's open orders, the two opening ones still there and the new ones.
    std::string c06 = msg.ask("030505" + std::string("00000042") + "120000" + "0000", "0506");
    ASSERT_EQ(c06.substr(20, 4), "0000") << c06;
    EXPECT_NE(c06.substr(24, 3), "036");
    std::string file = files.download(c06.substr(24, 3));
    // Open-order lines are 58 bytes long. Six lines are expected, including the 6410 rest under
    // the 10005 that the login answer reported.
    ASSERT_EQ(file.size() % 58, 0u) << file;
    EXPECT_EQ(file.size() / 58, 6u) << file;
    EXPECT_NE(file.find("6410  10005"), std::string::npos) << file;

    // fill: the resting rest trades as kind "1", C24 to the firm.
    std::string out = sim.ctl("fill " + std::to_string(std::stol(mseq)) + " 2000");
    EXPECT_NE(out.find("OK fill"), std::string::npos) << out;
    codes.clear();
    std::string c24 = until("0524", &codes);
    ASSERT_FALSE(c24.empty());
    EXPECT_EQ(c24.substr(24, 5), "19600");
    EXPECT_EQ(c24.substr(39, 7), mseq);
}
