// The message service of a gatesim process, driven by bare FIX sessions: the login
// conversation, a second login of the same user, operator notices and drops, and the input a
// terminal never sends (garbage, unknown records, short records).

#include "conv.h"
#include "fixproto.h"
#include "gstestutil.h"

#include <gtest/gtest.h>

using gstest::fixField;
using gstest::Gatesim;
using gstest::packFix;
using gstest::Terminal;

namespace {

// Pads each credential to an 8-character column with spaces, cutting longer ones, so the broker
// code and the trailing field always start at the same offsets; "DEALER01" fills its column
// exactly, and "HOST01" becomes "HOST01  ".
std::string login(const std::string &broker, const std::string &user, const std::string &pw) {
    auto pad = [](std::string s) {
        s.resize(8, ' ');
        return s;
    };
    return "030201QAX 1005120005"
           "0512" +
           pad(user) + pad(pw) + broker + "00410";
}

class MsgService : public ::testing::Test {
  protected:
    // ASSERT inside SetUp ends the test before its body runs when the simulator did not come up,
    // so no test talks to a dead port.
    void SetUp() override { ASSERT_TRUE(sim.ok()); }
    Gatesim sim;
};

} // namespace

TEST_F(MsgService, login_is_answered_and_the_password_never_logged) {
    // Each Terminal is a FIX session with its own sender id; logon must succeed before any record
    // is sent through it.
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    ASSERT_TRUE(t.sendRecord(login("1020", "DEALER01", "demo1234")));
    std::string a = t.recvRecord();
    // The login answer has a fixed width of 94, its function code at offset 2 and its status at
    // offset 20, the same offsets the later tests read.
    ASSERT_EQ(a.size(), 94u);
    EXPECT_EQ(a.substr(2, 4), "0202");
    EXPECT_EQ(a.substr(20, 4), "1000");
    EXPECT_TRUE(sim.waitLog("login of 1020/DEALER01 -> 1000"));
    // The log keeps the user and broker columns but shows eight stars in place of the password
    // column.
    EXPECT_NE(sim.log().find("DEALER01********1020"), std::string::npos);
    EXPECT_EQ(sim.log().find("demo1234"), std::string::npos);
}

TEST_F(MsgService, survives_garbage_unknown_and_short_records) {
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    std::string bad = packFix("UL01", "TERM01", "mirelMsgSvr", 2, {{81002, "0201"}});
    // Writes 8 or 9, whichever differs from the character already there, so the checksum can never
    // match by chance.
    bad[bad.size() - 3] = bad[bad.size() - 3] == '9' ? '8' : '9'; // wrong checksum
    // Garbage, a cut-off start of a message and the bad message go out in one write, so the
    // service must skip to the next real message rather than lose the session.
    t.raw().send("\x01\x02\xff garbage 8=FI" + bad);
    t.raw().send(packFix("UZ99", "TERM01", "mirelMsgSvr", 3, {{1, "x"}}));
    // A login request carrying only its header: the missing columns stay blank.
    t.raw().send(packFix("UL01", "TERM01", "mirelMsgSvr", 4,
                         {{81001, "03"}, {81002, "0201"}, {81003, "QAX 1005"}}));
    EXPECT_EQ(t.recvRecord().substr(20, 4), "0001"); // blank version: too old
    // A value wider than its column, and a record without a simulated server.
    t.raw().send(packFix("UL01", "TERM01", "mirelMsgSvr", 5, {{8020103, "102030"}}));
    // Function code 0512 has no simulated server, so this record is logged and gets no answer; the
    // next record read is the login answer.
    ASSERT_TRUE(t.sendRecord("030512" + std::string(18, '0')));
    // A normal login still answered "1000" shows that none of the bad input above ended the
    // session.
    ASSERT_TRUE(t.sendRecord(login("1020", "DEALER01", "demo1234")));
    EXPECT_EQ(t.recvRecord().substr(20, 4), "1000");
    std::string log = sim.log();
    EXPECT_NE(log.find("garbled bytes"), std::string::npos);
    EXPECT_NE(log.find("wrong checksum"), std::string::npos);
    EXPECT_NE(log.find("UZ99 is not in the conversion table"), std::string::npos);
    EXPECT_NE(log.find("wider than its column"), std::string::npos);
    EXPECT_NE(log.find("no simulated server for function code 0512"), std::string::npos);
}

TEST_F(MsgService, second_login_of_a_user_sends_0204_to_the_first_session) {
    Terminal first(sim.msgPort, "TERM01"), second(sim.msgPort, "TERM02");
    ASSERT_TRUE(first.logon());
    ASSERT_TRUE(second.logon());
    ASSERT_TRUE(first.sendRecord(login("1020", "DEALER01", "demo1234")));
    EXPECT_EQ(first.recvRecord().substr(20, 4), "1000");
    ASSERT_TRUE(second.sendRecord(login("1020", "DEALER01", "demo1234")));
    EXPECT_EQ(second.recvRecord().substr(20, 4), "1000");
    // The record after the first session's own login answer is the notice that another session
    // took over the user.
    std::string kick = first.recvRecord();
    EXPECT_EQ(kick.substr(0, 14), "03020400000000");
    EXPECT_EQ(kick.substr(20, 4), "0001");
}

TEST_F(MsgService, operator_lists_injects_notices_and_drops_sessions) {
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    ASSERT_TRUE(t.sendRecord(login("5850", "HOST01", "demo5678")));
    EXPECT_EQ(t.recvRecord().substr(20, 4), "1000");
    std::string list = sim.ctl("list");
    EXPECT_NE(list.find(" msg 127.0.0.1:"), std::string::npos) << list;
    EXPECT_NE(list.find("TERM01 logged-on plain user 5850/HOST01"), std::string::npos) << list;
    // std::stoi reads only the leading digits, so this is the id at the start of the only
    // session's line.
    int id = std::stoi(list);

    EXPECT_EQ(sim.ctl("send all 0512 0000"), "OK sent to 1 session(s)\n");
    std::string n = t.recvRecord();
    EXPECT_EQ(n.substr(0, 14), "03051200000000");
    // The data after the status lands at offset 24 of the record the terminal receives.
    EXPECT_EQ(sim.ctl("send " + std::to_string(id) + " 0536 0000 00123.4500124.10"),
              "OK sent to 1 session(s)\n");
    n = t.recvRecord();
    EXPECT_EQ(n.substr(2, 4), "0536");
    EXPECT_EQ(n.substr(24, 16), "00123.4500124.10");
    EXPECT_EQ(sim.ctl("burst 3 all 0536 0000 00123.4500124.10"),
              "OK sent to 1 session(s), 3 times\n");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.recvRecord().substr(2, 4), "0536");
    // inject takes the record from its function code on; the terminal sees that text unchanged
    // from offset 2.
    EXPECT_EQ(sim.ctl("inject all 0298000000001200000002"), "OK sent to 1 session(s)\n");
    EXPECT_EQ(t.recvRecord().substr(2, 22), "0298000000001200000002");
    // The force applies to the answer of the next request; the 0508 request below is answered with
    // 0002 in place of its normal status.
    EXPECT_EQ(sim.ctl("force 0509 0002"), "OK next 0509 answer gets 0002\n");
    ASSERT_TRUE(t.sendRecord("030508000000001200001020"));
    EXPECT_EQ(t.recvRecord().substr(20, 4), "0002");

    // A record of only a function code cannot be sent, and the verb reports ERR rather than
    // counting sessions.
    EXPECT_EQ(sim.ctl("inject all 9999"), "ERR record could not be sent (see the log)\n");
    EXPECT_EQ(sim.ctl("send 999 0512 0000").substr(0, 3), "ERR");
    EXPECT_EQ(sim.ctl("drop " + std::to_string(id)), "OK dropped " + std::to_string(id) + "\n");
    EXPECT_TRUE(t.raw().waitClosed());
}

// The simulator sends a FIX Logout (35=5) carrying the reason as Text (58), and closes the line
// only after the terminal answers with its own Logout.
TEST_F(MsgService, operator_logout_ends_the_session_after_the_answer) {
    Terminal t(sim.msgPort, "TERM01");
    ASSERT_TRUE(t.logon());
    int id = std::stoi(sim.ctl("list"));
    EXPECT_EQ(sim.ctl("logout " + std::to_string(id) + " maintenance"),
              "OK logout sent to " + std::to_string(id) + "\n");
    std::string m = t.raw().readMsg();
    EXPECT_EQ(fixField(m, 35), "5");
    EXPECT_EQ(fixField(m, 58), "maintenance");
    t.raw().send(packFix("5", "TERM01", "mirelMsgSvr", 2, {{58, "ok"}}));
    EXPECT_TRUE(t.raw().waitClosed());
}

TEST_F(MsgService, refused_logon_gets_its_reject_then_the_line_closes) {
    gstest::RawClient raw(sim.msgPort);
    // A Logon to the wrong TargetCompID gets a session-level Reject (35=3) naming the field, and
    // then the connection is closed.
    raw.send(packFix("A", "TERM01", "wrongSvr", 1, {{108, "30"}, {98, "0"}}));
    std::string m = raw.readMsg();
    EXPECT_EQ(fixField(m, 35), "3");
    EXPECT_EQ(fixField(m, 58), "Wrong TargetCompID(56)");
    EXPECT_TRUE(raw.waitClosed());
}
