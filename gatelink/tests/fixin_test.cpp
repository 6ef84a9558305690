// Incoming message checks, sequence control, session messages, resend and repacking, driven
// through socket pairs: one end is the engine's gateway socket (or AP session end), the other
// is read by the test.
#include "codes.h"
#include "fixin.h"
#include "fixpeer.h"
#include "fixproto.h"
#include "fixsess.h"
#include "fixslide2.h"
#include "log.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>

using fixpeer::field;
using fixpeer::gw;
using fixpeer::hasField;
using fixpeer::wrap;

namespace {

constexpr std::int64_t kNoon = 1797076800; // 2026-12-12 12:00:00 UTC

class InFixture : public ::testing::Test {
  protected:
    // TZ is set to UTC so times taken from the fake clock format as UTC. kNoon + 61 prints as
    // "20261212-12:01:01".
    InFixture() : clock(kNoon) {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void SetUp() override {
        // Our CompID is "ME" and the gateway's is "GW". The "GW " prefix goes in front of engine
        // log lines, which is why every expected log line starts with it.
        ASSERT_EQ(0, gl::FixInitClient("ME", "GW", dir.path().c_str(), 43, nullptr, &fs));
        s = gl::sessOf(&fs);
        std::snprintf(s->pfx, sizeof s->pfx, "GW ");
        // In each socket pair, index 0 goes to the engine and index 1 is read by the test. peer
        // sees what goes to the gateway and ap sees frames forwarded to the caller.
        int g[2], a[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, g));
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, a));
        s->gwFd = g[0];
        peer.reset(g[1]);
        s->apSessFd = a[0];
        ap.reset(a[1]);
        // These starting numbers are assumed throughout. Incoming 5 is expected, so accepted
        // messages leave 6, and the next outgoing message carries 34=10.
        s->state = gl::kStLogon;
        s->inSeq = 5;
        fs.outSeqNum = 10;
    }

    // The session is freed before the fixs_t is released.
    void TearDown() override {
        gl::sessFree(&fs);
        gl::fixRelease(&fs);
    }

    int in(const std::string &m) {
        return gl::fixInProcess(&fs, m.data(), static_cast<int>(m.size()));
    }

    // The engine writes its log to a file, so checks read the file at its current path.
    std::string engineLog() {
        char path[512];
        gl::logCurrentPath(&fs.engineLog, path, sizeof path);
        return gltest::readFile(path);
    }

    gltest::TempDir dir;
    gltest::FakeClock clock;
    gl::fixs_t fs;
    gl::fixSession *s = nullptr;
    fixpeer::PeerEnd peer; // what the engine writes to the gateway
    fixpeer::PeerEnd ap;   // frames the engine forwards to the caller
};

// ---- header checks, in the order of the table ----

struct HeaderCase {
    const char *name;
    std::string msg;
    // The numbers match the Reject's tags: reason is 373, refTag 371, refSeq 45. expectedAfter is
    // inSeq after processing, and logLine must appear in the engine log.
    int reason;             // 373 of the Reject, -1: no Reject, 0: Reject without 373
    int refTag;             // 371, 0 none
    const char *rejectText; // 58 of the Reject, nullptr none
    const char *logoutText; // nullptr: no Logout
    const char *logLine;
    int refSeq; // 45
    int expectedAfter;
};

// Only the framing is added. The name marks rows whose content leaves a header field out on
// purpose.
std::string noField(const std::string &content) {
    return wrap(content);
}

std::string badChecksum() {
    // The second-to-last byte is the last CheckSum digit before SOH. Swapping '0' with '1', or any
    // other digit with '0', always makes it wrong.
    std::string m = gw("0", 5);
    m[m.size() - 2] = m[m.size() - 2] == '0' ? '1' : '0';
    return m;
}

// The first three rows are refused before the message counts, so inSeq stays 5. The rest advance
// it to 6. A bad CheckSum sends nothing and is only logged. An old BeginString gets a Logout
// without a Reject. An invalid MsgType gets a Reject without a Logout.
const HeaderCase kHeaderCases[] = {
    {"no_msgseqnum", noField("35=0|49=GW|56=ME|52=20261212-10:00:00|"), 1, 34,
     "missing MsgSeqNum(34) tag", "missing MsgSeqNum(34) tag", "GW Lose MsgSeqNum(34) in [", 0, 5},
    {"old_beginstring", wrap("35=0|49=GW|56=ME|34=5|52=20261212-10:00:00|", "FIX.4.1"), -1, 0,
     nullptr, "incorrect BeginString(8) [FIX.4.1]", "GW incorrect BeginString(8) [", 0, 5},
    {"bad_checksum", badChecksum(), -1, 0, nullptr, nullptr, "GW Warning: Invalid checksum [", 0,
     5},
    {"no_target", noField("35=0|49=GW|34=5|52=20261212-10:00:00|"), 1, 56,
     "missing TargetCompID tag", "missing TargetCompID(56) tag", "GW Lose TargetCompID(56) in [", 5,
     6},
    {"wrong_target", noField("35=0|49=GW|56=XX|34=5|52=20261212-10:00:00|"), 9, 56, nullptr,
     "Wrong TargetCompID(56) [XX]", "GW Invalid TargetCompID(56) [", 5, 6},
    {"no_sender", noField("35=0|56=ME|34=5|52=20261212-10:00:00|"), 1, 49, nullptr,
     "missing SenderCompID(49) tag", "GW Lose SenderCompID(49) in [", 5, 6},
    {"wrong_sender", noField("35=0|49=ZZ|56=ME|34=5|52=20261212-10:00:00|"), 9, 49, nullptr,
     "Invalid SenderCompID(49) [ZZ]", "GW Invalid SenderCompID(49) [", 5, 6},
    {"no_sendingtime", noField("35=0|49=GW|56=ME|34=5|"), 1, 52, nullptr,
     "SendingTime(52) is missing", "GW Lose SendingTime(52) in [", 5, 6},
    {"sendingtime_millis", gw("0", 5, "", "20261212-10:00:00.123"), 10, 52, nullptr,
     "Wrong SendingTime(52) [20261212-10:00:00.123]", "GW Wrong SendingTime(52) [", 5, 6},
    {"sendingtime_bad_date", gw("0", 5, "", "20260230-10:00:00"), 10, 52, nullptr,
     "Wrong SendingTime(52) [20260230-10:00:00]", "GW Wrong SendingTime(52) [", 5, 6},
    {"no_msgtype", noField("49=GW|56=ME|34=5|52=20261212-10:00:00|"), 1, 35, nullptr,
     "MsgType(35) is missing", "GW Lose MsgType(35) in [", 5, 6},
    {"invalid_msgtype", gw("zz", 5), 11, 35, "Invalid MsgType", nullptr,
     "GW Warning: Invalid MsgType(35) in [", 5, 6},
};

class HeaderChecks : public InFixture, public ::testing::WithParamInterface<HeaderCase> {};

// When present, the Reject is always first and the Logout second, and nothing else may follow. Our
// Logout sets logoutFlag to 'M'.
TEST_P(HeaderChecks, answers_with_reject_and_logout_as_listed) {
    const HeaderCase &c = GetParam();
    EXPECT_EQ(0, in(c.msg));
    std::vector<std::string> sent = peer.drain(100);
    std::size_t i = 0;
    if (c.reason >= 0) {
        ASSERT_GT(sent.size(), i);
        const std::string &r = sent[i++];
        EXPECT_EQ("3", field(r, 35));
        EXPECT_EQ(std::to_string(c.refSeq), field(r, 45));
        EXPECT_EQ(c.reason > 0 ? std::to_string(c.reason) : "<none>", field(r, 373));
        EXPECT_EQ(c.refTag > 0 ? std::to_string(c.refTag) : "<none>", field(r, 371));
        EXPECT_EQ(c.rejectText ? c.rejectText : "<none>", field(r, 58));
    }
    if (c.logoutText) {
        ASSERT_GT(sent.size(), i);
        EXPECT_EQ("5", field(sent[i], 35));
        EXPECT_EQ(c.logoutText, field(sent[i], 58));
        ++i;
        EXPECT_EQ('M', s->logoutFlag.load());
    }
    EXPECT_EQ(i, sent.size()) << "unexpected extra message";
    EXPECT_EQ(c.expectedAfter, s->inSeq.load());
    EXPECT_NE(std::string::npos, engineLog().find(c.logLine));
    EXPECT_EQ("", ap.nextFrame(50)) << "a refused message reached the caller";
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderChecks, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &p) { return std::string(p.param.name); });

// With a company list set, an OnBehalfOfCompID (115) on the list is forwarded. One not on the list
// gets a Reject with 373=9 and 371=115 and is not forwarded.
TEST_F(InFixture, company_party_list_refuses_unknown_on_behalf_of) {
    s->hasCompList = true;
    s->compIds = {"BRK1"};
    EXPECT_EQ(0, in(gw("UP01", 5, "115=BRK1|9001=A|")));
    EXPECT_NE("", ap.nextFrame(500));
    EXPECT_EQ(0, in(gw("UP01", 6, "115=BRK9|9001=A|")));
    std::string r = peer.next(500);
    EXPECT_EQ("3", field(r, 35));
    EXPECT_EQ("9", field(r, 373));
    EXPECT_EQ("115", field(r, 371));
    EXPECT_EQ("CompID problem", field(r, 58));
    EXPECT_EQ("", ap.nextFrame(50));
}

// ---- sequence control ----

TEST_F(InFixture, gateway_numbers_are_adopted_and_messages_forwarded) {
    // 34=8 while 5 is expected is forwarded and adopted, so inSeq becomes 9. Then 34=7 is still
    // forwarded, and inSeq is reset to 7 and then moves past it to 8.
    std::string lost = gw("UP01", 8, "9001=A|");
    EXPECT_EQ(0, in(lost));
    EXPECT_EQ(lost, ap.nextFrame(500));
    EXPECT_EQ(9, s->inSeq.load());
    std::string dup = gw("UP01", 7, "9001=B|");
    EXPECT_EQ(0, in(dup));
    EXPECT_EQ(dup, ap.nextFrame(500));
    EXPECT_EQ(8, s->inSeq.load());
    std::string log = engineLog();
    EXPECT_NE(std::string::npos,
              log.find("GW Incoming MsgSeqNum (8) is greater than expected (5) [Msg Lost]"));
    EXPECT_NE(std::string::npos,
              log.find("GW Incoming SeqNum (7) is less than expected (9) [Msg Dup]"));
    EXPECT_NE(std::string::npos,
              log.find("GW Reset seqNum sucessed ! Incoming MsgSeqNum (7) = expected (7)"));
    EXPECT_TRUE(peer.drain(50).empty()) << "no ResendRequest or Reject for a gap";
}

TEST_F(InFixture, msgseqnum_below_one_ends_the_session) {
    // A MsgSeqNum of 0 ends the session with kFixErrSession.
    EXPECT_EQ(gl::kFixErrSession, in(gw("0", 0)));
}

// Message 5 is accepted first, so 6 is then expected and NewSeqNo 5 would lower it. That gets a
// Reject with 373=5 and 371=36, while inSeq still becomes 6.
TEST_F(InFixture, sequence_reset_moves_expected_number_or_is_refused) {
    // NewSeqNo equal to the message's own number is below the next expected one.
    EXPECT_EQ(0, in(gw("4", 5, "36=5|123=Y|")));
    std::string r = peer.next(500);
    EXPECT_EQ("3", field(r, 35));
    EXPECT_EQ("5", field(r, 45));
    EXPECT_EQ("5", field(r, 373));
    EXPECT_EQ("36", field(r, 371));
    EXPECT_EQ("attempt to lower sequnce number, invalid value NewSeqNum=<5>", field(r, 58));
    EXPECT_EQ(6, s->inSeq.load());

    // A valid GapFill moves inSeq straight to NewSeqNo and sends nothing.
    EXPECT_EQ(0, in(gw("4", 6, "36=9|123=Y|")));
    EXPECT_EQ(9, s->inSeq.load());
    EXPECT_TRUE(peer.drain(50).empty());

    EXPECT_EQ(0, in(gw("4", 9, "")));
    r = peer.next(500);
    EXPECT_EQ("invalid msg. may have no valid NewSeqNum(36) field.", field(r, 58));

    // Without 123 this is the Reset form, which also moves inSeq, here to 20.
    EXPECT_EQ(0, in(gw("4", 10, "36=20|")));
    EXPECT_EQ(20, s->inSeq.load());
    std::string log = engineLog();
    EXPECT_NE(std::string::npos, log.find("GW Receive a SeqReset-GapFill message [eq seq]"));
    EXPECT_NE(std::string::npos, log.find("GW Receive a SeqReset-Reset message [eq seq]"));
}

// Each of the three steps uses the next sequence number, 5, then 6, then 7. This shows the
// refusals still consumed their numbers.
TEST_F(InFixture, possdup_checks_orig_sending_time) {
    // Missing OrigSendingTime: Reject, E advances, no Logout.
    EXPECT_EQ(0, in(gw("UP01", 5, "43=Y|9001=A|")));
    std::string r = peer.next(500);
    EXPECT_EQ("1", field(r, 373));
    EXPECT_EQ("122", field(r, 371));
    EXPECT_EQ("missing OrigSendingTime tag", field(r, 58));
    EXPECT_EQ(6, s->inSeq.load());
    EXPECT_EQ("", ap.nextFrame(50));

    // OrigSendingTime later than SendingTime: Reject (10, 52) and Logout.
    EXPECT_EQ(0, in(wrap("35=UP01|49=GW|56=ME|34=6|43=Y|52=20261212-10:00:00|"
                         "122=20261212-10:00:05|9001=A|")));
    std::vector<std::string> sent = peer.drain(100);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("10", field(sent[0], 373));
    EXPECT_EQ("52", field(sent[0], 371));
    EXPECT_EQ("Inaccurate SendingTime(52) [20261212-10:00:00]", field(sent[1], 58));

    // A valid PossDup application message is forwarded.
    s->logoutFlag = 0;
    std::string ok = wrap("35=UP01|49=GW|56=ME|34=7|43=Y|52=20261212-10:00:00|"
                          "122=20261212-09:59:00|9001=A|");
    EXPECT_EQ(0, in(ok));
    EXPECT_EQ(ok, ap.nextFrame(500));
}

// ---- session messages ----

TEST_F(InFixture, test_request_is_answered_with_its_id) {
    // The Heartbeat echoes 112 and uses the next outgoing number 10, so outSeqNum moves to 11.
    EXPECT_EQ(0, in(gw("1", 5, "112=ABC|")));
    std::string h = peer.next(500);
    EXPECT_EQ("0", field(h, 35));
    EXPECT_EQ("ABC", field(h, 112));
    EXPECT_EQ("10", field(h, 34));
    EXPECT_EQ(11, fs.outSeqNum.load());

    EXPECT_EQ(0, in(gw("1", 6)));
    std::string r = peer.next(500);
    EXPECT_EQ("3", field(r, 35));
    EXPECT_EQ("112", field(r, 371));
    EXPECT_EQ("TestReqID is missing on TestRequest message", field(r, 58));
}

// A Heartbeat without 112 leaves the TestRequest state as it is. One carrying 112 returns the
// session to logon.
TEST_F(InFixture, heartbeat_with_test_req_id_ends_test_request_state) {
    s->state = gl::kStTestRequest;
    EXPECT_EQ(0, in(gw("0", 5)));
    EXPECT_EQ(gl::kStTestRequest, s->state.load());
    EXPECT_EQ(0, in(gw("0", 6, "112=10|")));
    EXPECT_EQ(gl::kStLogon, s->state.load());
}

// The confirming Logout carries no text, logoutFlag becomes 'R', and processing returns
// kFixLogoutDone.
TEST_F(InFixture, logout_from_gateway_is_confirmed_and_ends_session) {
    EXPECT_EQ(gl::kFixLogoutDone, in(gw("5", 5, "58=bye|")));
    std::string l = peer.next(500);
    EXPECT_EQ("5", field(l, 35));
    EXPECT_FALSE(hasField(l, 58));
    EXPECT_EQ('R', s->logoutFlag.load());
}

// A Logout that answers ours (flag 'M') ends the session with no reply.
TEST_F(InFixture, logout_answering_ours_ends_session_silently) {
    s->logoutFlag = 'M';
    EXPECT_EQ(gl::kFixLogoutDone, in(gw("5", 5)));
    EXPECT_TRUE(peer.drain(50).empty());
    EXPECT_NE(std::string::npos, engineLog().find("GW Opposite confirm logout"));
}

TEST_F(InFixture, reject_naming_msgseqnum_ends_session) {
    // A Reject naming tag 58 is accepted. One naming MsgSeqNum (34) returns kFixErrBadSeqReset.
    EXPECT_EQ(0, in(gw("3", 5, "45=3|371=58|")));
    EXPECT_EQ(gl::kFixErrBadSeqReset, in(gw("3", 6, "45=3|371=34|")));
}

TEST_F(InFixture, second_logon_is_garbled) {
    EXPECT_EQ(0, in(gw("A", 5, "108=6|98=0|")));
    std::string r = peer.next(500);
    EXPECT_EQ("3", field(r, 35));
    EXPECT_EQ("Garbled Logon", field(r, 58));
}

// ---- the Logon answer ----

TEST_F(InFixture, logon_answer_is_checked_and_confirmed) {
    // In the Logon answer, 34=40 is adopted, so 41 is expected next. HeartBtInt 6 schedules the
    // next TestRequest at now + 6 + 1.
    s->state = gl::kStConnected;
    s->inSeq = 1;
    EXPECT_EQ(0, in(gw("A", 40, "98=0|108=6|")));
    EXPECT_EQ(gl::kStLogon, s->state.load());
    EXPECT_EQ(41, s->inSeq.load()) << "a far higher number is adopted at logon";
    EXPECT_EQ(6, s->peerInt.load());
    EXPECT_EQ(kNoon + 6 + 1, s->nextTestReq.load());
    EXPECT_TRUE(peer.drain(50).empty()) << "no ResendRequest";
}

TEST_F(InFixture, logon_reset_flag_restarts_both_numbers) {
    s->state = gl::kStConnected;
    // ResetSeqNumFlag at 34=1 restarts outgoing numbering at 1, and incoming becomes 2 after the
    // Logon itself.
    EXPECT_EQ(0, in(gw("A", 1, "98=0|108=30|141=Y|")));
    EXPECT_EQ(1, fs.outSeqNum.load());
    EXPECT_EQ(2, s->inSeq.load());
}

struct LogonRefusal {
    const char *name;
    std::string msg;
    int rc;
};

// A malformed Logon answer gives kFixErrSession, and a wrong sender gives kFixErrBadSeqReset. A
// gateway Reject is mapped by its text to a specific logon code. Any other message type gives
// kFixErrUnexpected.
const LogonRefusal kLogonRefusals[] = {
    {"no_heartbtint", gw("A", 1, "98=0|"), gl::kFixErrSession},
    {"negative_heartbtint", gw("A", 1, "98=0|108=-1|"), gl::kFixErrSession},
    {"other_encryptmethod", gw("A", 1, "98=2|108=6|"), gl::kFixErrSession},
    {"reset_not_at_one", gw("A", 3, "98=0|108=6|141=Y|"), gl::kFixErrSession},
    {"bad_reset_flag", gw("A", 1, "98=0|108=6|141=X|"), gl::kFixErrSession},
    {"wrong_sender", wrap("35=A|49=XX|56=ME|34=1|52=20261212-10:00:00|108=6|"),
     gl::kFixErrBadSeqReset},
    {"refused_heartbtint", gw("3", 1, "45=1|58=Invalid logon message, refTag(108)|"),
     gl::kFixErrLogonHbt},
    {"refused_target", gw("3", 1, "45=1|58=Wrong TargetCompID(56) [ME]|"), gl::kFixErrLogonTarget},
    {"refused_sender", gw("3", 1, "45=1|58=Access denied: invalid SenderCompID(49)|"),
     gl::kFixErrLogonSender},
    {"refused_encryptmethod", gw("3", 1, "45=1|58=Access denied: invalid EncryptMethod(98)|"),
     gl::kFixErrLogonEncrypt},
    {"other_message", gw("0", 1), gl::kFixErrUnexpected},
};

class LogonRefusals : public InFixture, public ::testing::WithParamInterface<LogonRefusal> {};

// Every refusal leaves the session in the connected state.
TEST_P(LogonRefusals, end_the_open_with_their_code) {
    s->state = gl::kStConnected;
    s->inSeq = 1;
    EXPECT_EQ(GetParam().rc, in(GetParam().msg));
    EXPECT_EQ(gl::kStConnected, s->state.load());
}

INSTANTIATE_TEST_SUITE_P(Table, LogonRefusals, ::testing::ValuesIn(kLogonRefusals),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- resend ----

TEST_F(InFixture, resend_request_with_empty_store_is_one_gap_fill_and_a_reset) {
    // EndSeqNo 0 means up to the latest. With nothing stored, one GapFill runs from 1 to the next
    // outgoing number 10, with PossDup, OrigSendingTime equal to SendingTime and 43 placed right
    // after 34. A SequenceReset-Reset from 10 to 11 follows it.
    EXPECT_EQ(0, in(gw("2", 5, "7=1|16=0|")));
    std::vector<std::string> sent = peer.drain(100);
    ASSERT_EQ(2u, sent.size());
    const std::string &g = sent[0];
    EXPECT_EQ("4", field(g, 35));
    EXPECT_EQ("1", field(g, 34));
    EXPECT_EQ("10", field(g, 36));
    EXPECT_EQ("Y", field(g, 123));
    EXPECT_EQ("Y", field(g, 43));
    EXPECT_EQ(field(g, 52), field(g, 122));
    EXPECT_NE(std::string::npos, fixpeer::withBar(g).find("|34=1|43=Y|52="));
    const std::string &r = sent[1];
    EXPECT_EQ("4", field(r, 35));
    EXPECT_EQ("10", field(r, 34));
    EXPECT_EQ("11", field(r, 36));
    EXPECT_FALSE(hasField(r, 123));
    EXPECT_FALSE(hasField(r, 43));
    EXPECT_EQ(11, fs.outSeqNum.load());
    EXPECT_EQ(11, s->resendLow.load());
    EXPECT_EQ(gl::kStLogon, s->state.load());
}

TEST_F(InFixture, resend_request_for_an_old_range_never_lowers_the_next_number) {
    // The GapFill covers 2 to 4, so NewSeqNo is 5. The closing reset still runs from 10 to 11, and
    // outSeqNum is not lowered to 5.
    EXPECT_EQ(0, in(gw("2", 5, "7=2|16=4|")));
    std::vector<std::string> sent = peer.drain(100);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("2", field(sent[0], 34));
    EXPECT_EQ("5", field(sent[0], 36));
    EXPECT_EQ("10", field(sent[1], 34));
    EXPECT_EQ("11", field(sent[1], 36));
    EXPECT_EQ(11, fs.outSeqNum.load());
}

TEST_F(InFixture, resend_request_without_bounds_is_refused) {
    // A missing BeginSeqNo gets a Reject naming tag 7 and then a Logout giving the reason.
    EXPECT_EQ(0, in(gw("2", 5, "16=0|")));
    std::vector<std::string> sent = peer.drain(100);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("7", field(sent[0], 371));
    EXPECT_EQ("missing BeginSeqNo(7) tag", field(sent[1], 58));
}

// Stored records are resent with PossDup and their old SendingTime; gaps become gap fills.
TEST_F(InFixture, stored_messages_are_resent_between_gap_fills) {
    std::string sl = dir.path() + "/slide/2026-12-12";
    std::filesystem::create_directories(sl);
    // Each stored record is a direction character, SOH, the message and a newline. '<' marks
    // messages we sent and '>' marks ones we received.
    auto rec = [](char dirCh, const std::string &m) {
        return std::string(1, dirCh) + "\x01" + m + "\n";
    };
    std::string m3 = wrap("35=UP01|49=ME|56=GW|34=3|52=20261212-11:00:00|9001=A|");
    std::string m5 = wrap("35=UP02|49=ME|56=GW|34=5|52=20261212-11:00:01|9001=B|");
    std::string hb4 = wrap("35=0|49=ME|56=GW|34=4|52=20261212-11:00:00|");
    // The stored records are sent messages 3 and 5, a sent Heartbeat at 4, one cut-off record and
    // one received message. Only the sent application messages are resent.
    std::ofstream(sl + "/GW.sl", std::ios::binary) << rec('<', m3) << rec('<', hb4)
                                                   << "<\x01"
                                                      "8=FIX.4.3\x01"
                                                      "9=5\x01"
                                                      "35=U\n"
                                                   << rec('>', gw("UP09", 4)) << rec('<', m5);
    ASSERT_EQ(0, gl::slOpen(&fs, dir.path().c_str(), "GW", &s->sl));
    fs.outSeqNum = 7;
    EXPECT_EQ(0, in(gw("2", 5, "7=1|16=0|")));
    std::vector<std::string> sent = peer.drain(100);
    // The six messages are a GapFill 1 to 3, message 3, a GapFill 4 to 5 over the Heartbeat,
    // message 5, a GapFill 6 to 7, and a closing message from 7 to 8.
    ASSERT_EQ(6u, sent.size());
    EXPECT_EQ("4|1|3", field(sent[0], 35) + "|" + field(sent[0], 34) + "|" + field(sent[0], 36));
    EXPECT_EQ("UP01", field(sent[1], 35));
    EXPECT_EQ("3", field(sent[1], 34));
    EXPECT_EQ("Y", field(sent[1], 43));
    // A resent message keeps its stored SendingTime as OrigSendingTime (122).
    EXPECT_EQ("20261212-11:00:00", field(sent[1], 122));
    EXPECT_EQ("A", field(sent[1], 9001));
    EXPECT_EQ("4|4|5", field(sent[2], 35) + "|" + field(sent[2], 34) + "|" + field(sent[2], 36));
    EXPECT_EQ("UP02", field(sent[3], 35));
    EXPECT_EQ("5", field(sent[3], 34));
    EXPECT_EQ("4|6|7", field(sent[4], 35) + "|" + field(sent[4], 34) + "|" + field(sent[4], 36));
    EXPECT_EQ("4|7|8", field(sent[5], 35) + "|" + field(sent[5], 34) + "|" + field(sent[5], 36));
    EXPECT_NE(std::string::npos, engineLog().find("written sl msg might be not complete"));

    // The cut-off record is skipped, so last sent is 5 and last received is 4.
    int lastSent = 0, lastRecv = 0;
    EXPECT_EQ(0, gl::slLastSeqs(s->sl, &lastSent, &lastRecv));
    EXPECT_EQ(5, lastSent);
    EXPECT_EQ(4, lastRecv);
}

TEST_F(InFixture, resend_off_gap_fills_messages_older_than_the_logon) {
    std::string sl = dir.path() + "/slide/2026-12-12";
    std::filesystem::create_directories(sl);
    std::string m3 = wrap("35=UP01|49=ME|56=GW|34=3|52=20261212-09:00:00|9001=A|");
    std::ofstream(sl + "/GW.sl", std::ios::binary) << "<\x01" << m3 << "\n";
    ASSERT_EQ(0, gl::slOpen(&fs, dir.path().c_str(), "GW", &s->sl));
    // With resend set to 'N', a stored message sent before logonTime is gap-filled instead of
    // resent. Here 09:00 is before 10:00, so 3 to 4 is a GapFill.
    fs.resend = 'N';
    std::snprintf(s->logonTime, sizeof s->logonTime, "20261212-10:00:00");
    fs.outSeqNum = 4;
    EXPECT_EQ(0, in(gw("2", 5, "7=3|16=0|")));
    std::vector<std::string> sent = peer.drain(100);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("4|3|4", field(sent[0], 35) + "|" + field(sent[0], 34) + "|" + field(sent[0], 36));
    EXPECT_EQ("Y", field(sent[0], 123));
    EXPECT_EQ("4|4|5", field(sent[1], 35) + "|" + field(sent[1], 34) + "|" + field(sent[1], 36));
}

// ---- repacking ----

TEST_F(InFixture, repack_restamps_number_and_time) {
    // At kNoon + 61, SendingTime becomes 12:01:01. Sender and target are replaced by ME and GW,
    // and 34 takes outSeqNum 10.
    clock.set(kNoon + 61);
    std::string inMsg = wrap("35=UP01|49=X|56=Y|34=0|52=20261212-11:00:00|9001=A|9002=B|");
    char out[2048];
    int n = gl::FixRepackMsg(&fs, out, sizeof out, false, 0, inMsg.data(),
                             static_cast<int>(inMsg.size()));
    ASSERT_GT(n, 0);
    EXPECT_EQ(wrap("35=UP01|49=ME|56=GW|34=10|52=20261212-12:01:01|9001=A|9002=B|"),
              std::string(out, static_cast<std::size_t>(n)));

    // With the flag set, 34 is the given 4, 43=Y is inserted after it, and the old SendingTime
    // becomes 122.
    n = gl::FixRepackMsg(&fs, out, sizeof out, true, 4, inMsg.data(),
                         static_cast<int>(inMsg.size()));
    ASSERT_GT(n, 0);
    EXPECT_EQ(wrap("35=UP01|49=ME|56=GW|34=4|43=Y|52=20261212-12:01:01|122=20261212-11:00:00|"
                   "9001=A|9002=B|"),
              std::string(out, static_cast<std::size_t>(n)));

    // An existing 43=N becomes Y, 115 is kept, and the existing 122 is replaced by the new
    // SendingTime.
    std::string withDup = wrap("35=UP01|49=X|56=Y|115=C|34=0|43=N|52=20261212-11:00:00|"
                               "122=20261212-10:00:00|9001=A|");
    n = gl::FixRepackMsg(&fs, out, sizeof out, true, 4, withDup.data(),
                         static_cast<int>(withDup.size()));
    ASSERT_GT(n, 0);
    EXPECT_EQ(wrap("35=UP01|49=ME|56=GW|115=C|34=4|43=Y|52=20261212-12:01:01|"
                   "122=20261212-12:01:01|9001=A|"),
              std::string(out, static_cast<std::size_t>(n)));
}

TEST_F(InFixture, repack_refuses_malformed_input) {
    struct Case {
        std::string msg;
        const char *line;
    };
    std::string ok = wrap("35=UP01|49=X|56=Y|34=0|52=20261212-11:00:00|9001=A|");
    // Each malformed input must return kFixErrBadPackedMsg and log its own line. SendingTime
    // placed before MsgSeqNum is refused. The last case replaces the final SOH, so CheckSum is not
    // terminated.
    const Case cases[] = {
        {wrap("35=UP01|49=X|56=Y|52=20261212-11:00:00|9001=A|"), "No MsgSeqNum(34)"},
        {wrap("35=UP01|49=X|56=Y|34=0|9001=A|"), "No SendingTime(52)"},
        {wrap("49=X|56=Y|34=0|52=20261212-11:00:00|9001=A|"), "lack MsgType(35)"},
        {wrap("35=UP01|49=X|34=0|52=20261212-11:00:00|9001=A|"), "lack TargetCompID(56)"},
        {wrap("35=UP01|49=X|56=Y|34=0|43=X|52=20261212-11:00:00|"),
         "invalid PossDupFlag(43) field"},
        {wrap("35=UP01|49=X|56=Y|34=0|97=YY|52=20261212-11:00:00|"),
         "invalid PossResend(97) field"},
        {wrap("35=UP01|49=X|56=Y|52=20261212-11:00:00|34=0|9001=A|"),
         "No SendingTime(52) after MsgSeqNum(34)"},
        {ok.substr(0, ok.size() - 1) + "X", "lack CheckSum(10)"},
    };
    char out[2048];
    for (const Case &c : cases) {
        EXPECT_EQ(gl::kFixErrBadPackedMsg,
                  gl::FixRepackMsg(&fs, out, sizeof out, false, 0, c.msg.data(),
                                   static_cast<int>(c.msg.size())))
            << c.line;
        EXPECT_NE(std::string::npos, engineLog().find(c.line)) << c.line;
    }
    // A 40-byte area is too small for the repacked message, which gives kFixErrMsgTooLong.
    EXPECT_EQ(gl::kFixErrMsgTooLong,
              gl::FixRepackMsg(&fs, out, 40, false, 0, ok.data(), static_cast<int>(ok.size())));
}

// ---- pure checks ----

TEST(FixInChecks, sending_time_format) {
    gltest::LogCapture log;
    struct Case {
        const char *v;
        bool ok;
    };
    // The accepted form is YYYYMMDD-HH:MM:SS, with or without a trailing SOH. Calendar checks
    // refuse 29 February 2023, hour 24 and month 13. A space separator, a 16-character value,
    // milliseconds and a letter are also refused.
    const Case cases[] = {
        {"20261212-10:00:00\x01", true},  {"20261212-10:00:00", true},
        {"20240229-23:59:59\x01", true},  {"20230229-10:00:00\x01", false},
        {"20261212-24:00:00\x01", false}, {"20261212 10:00:00\x01", false},
        {"20261212-10:00:0", false},      {"20261212-10:00:00.123\x01", false},
        {"2026121a-10:00:00\x01", false}, {"20261312-10:00:00\x01", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ok ? 0 : -1, gl::fixValidDateTime(c.v, static_cast<int>(std::strlen(c.v))))
            << c.v;
    // The millisecond case is logged by the byte that follows the seconds, and the 16-character
    // case by its length.
    EXPECT_TRUE(log.contains("fixValidDateTime, szDateTime end with 2E"));
    EXPECT_TRUE(log.contains("fixValidDateTime, szDateTime wrong length(16)"));
}

TEST(FixInChecks, msg_types) {
    // The same type can be accepted or refused depending on the third argument, as the pairs with
    // 42, 43 and 44 show. Multi-character custom types such as "UTD02" are accepted with 44.
    EXPECT_TRUE(gl::fixValidMsgType("0", 1, 43));
    EXPECT_TRUE(gl::fixValidMsgType("m", 1, 42));
    EXPECT_FALSE(gl::fixValidMsgType("n", 1, 42));
    EXPECT_TRUE(gl::fixValidMsgType("z", 1, 43));
    EXPECT_TRUE(gl::fixValidMsgType("AI", 2, 43));
    EXPECT_FALSE(gl::fixValidMsgType("AJ", 2, 43));
    EXPECT_FALSE(gl::fixValidMsgType("AA", 2, 44));
    EXPECT_TRUE(gl::fixValidMsgType("UTD02", 5, 44));
    EXPECT_FALSE(gl::fixValidMsgType("XX", 2, 43));
}

} // namespace
