// The declaration sheet's rules: the account check, both row-check paths with every verdict,
// the 0701 record, and the send queue's answers (accepted, refused, time-out with Yes and No,
// late, duplicate and unknown answers, the server's special codes).

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "trading/declare_logic.h"

#include <gtest/gtest.h>

using namespace declare;

namespace {

// Passes the UTF-8 literal through cp950::lit so expected cells and messages are in the same
// encoding the declare code stores and returns, and compare byte for byte.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Firm 1020 recommends 1234 and 5678; 585T, another firm's "T" broker, recommends 5678; 102T
// and 920T recommend nothing.
DeclareTables Tables() {
    // 102T is the firm's own T broker, and 920T is in the broker list too, yet neither appears in
    // recommending; that absence is what limits them to the all-zero account in CheckAccount.
    DeclareTables t;
    t.firmBroker = "1020";
    t.brokers = {"1020", "5850", "585T", "102T", "920T"};
    t.stocks = {"1234", "5678"};
    t.recommending = {{"1020", "1234"}, {"1020", "5678"}, {"585T", "5678"}};
    return t;
}

// A complete row that passes.
DeclRow Good() {
    // Lots 1 with odd 500 comes out as quantity 00001500 in the 0701 record, and price 12.35 as
    // 0012.35, so several record tests build on this row unchanged.
    DeclRow r;
    r.broker = "1020";
    r.account = "1234566";
    r.stockCell = L("1234  -台積電");
    r.stock = "1234";
    r.side = "1";
    r.price = "12.35";
    r.lots = "1";
    r.odd = "500";
    r.intermediary = "N";
    r.status = New;
    return r;
}

// Builds a 0702 answer as the 22-byte header (type, origin 00000323, time, status code), then the
// sequence zero-padded to five digits (500 gives "00500"), then the seven-character declaration
// number; seq must fit in five digits.
std::string Answer(int seq, const std::string &code, const std::string &declNo = "0000000") {
    std::string s = std::to_string(seq);
    s = std::string(5 - s.size(), '0') + s;
    return RecordHeader{"0702", OriginIdOf("0323"), "120000", code}.text() + s + declNo;
}

} // namespace

TEST(DeclareAccount, CheckDigitAndTBrokers) {
    const DeclareTables t = Tables();
    struct Case {
        const char *broker, *account;
        std::optional<std::string> want;
    } cases[] = {
        {"1020", "1234566", "1234566"}, // s = 104, check digit 6
        {"1020", "1234567", std::nullopt},
        {"1020", "12345660", std::nullopt}, // longer than 7
        {"1020", "12a4566", std::nullopt},
        {"1020", "", std::nullopt},
        {"102T", "0", "0000000"}, // not a recommender: only 0000000
        {"102T", "6666667", std::nullopt},
        {"585T", "6666667", "6666667"}, // a recommender: only 6666667
        {"585T", "0000000", std::nullopt},
    };
    // A nullopt expectation means the account is rejected; otherwise the result is the stored
    // form, so "0" under 102T comes back padded to "0000000".
    for (const Case &c : cases)
        EXPECT_EQ(CheckAccount(c.broker, c.account, t), c.want) << c.broker << " " << c.account;
}

TEST(DeclareRowCheck, EveryVerdictOnBothPaths) {
    const DeclareTables t = Tables();
    struct Case {
        const char *name;
        void (*change)(DeclRow &);
        Verdict want;
    } cases[] = {
        {"complete, sound", [](DeclRow &) {}, Verdict::Send},
        {"complete, unknown broker", [](DeclRow &r) { r.broker = "9999"; }, Verdict::Broker},
        {"complete, check digit", [](DeclRow &r) { r.account = "1234567"; }, Verdict::Account},
        {"complete, not recommended", [](DeclRow &r) { r.stockCell = r.stock = "9999"; },
         Verdict::Stock},
        // the code before the "-", not the first four characters
        {"complete, longer code", [](DeclRow &r) { r.stockCell = "123456-X"; }, Verdict::Stock},
        {"complete, trimmed code", [](DeclRow &r) { r.stockCell = " 5678 -X", r.stock = ""; },
         Verdict::Send},
        {"complete, side", [](DeclRow &r) { r.side = "3"; }, Verdict::Side},
        {"complete, intermediary", [](DeclRow &r) { r.intermediary = "X"; }, Verdict::Intermediary},
        {"complete, zero quantity", [](DeclRow &r) { r.lots = "0", r.odd = "0"; },
         Verdict::Quantity},
        {"complete, zero price", [](DeclRow &r) { r.price = "0.00"; }, Verdict::Price},
        {"complete, three decimals", [](DeclRow &r) { r.price = "0.001"; }, Verdict::Price},
        {"complete, five digits", [](DeclRow &r) { r.price = "12345"; }, Verdict::Price},
        {"complete, two recommenders", [](DeclRow &r) { r.broker = "585T", r.account = "6666667"; },
         Verdict::TwoRecommenders},
        {"all empty", [](DeclRow &r) { r = DeclRow{}; }, Verdict::Skip},
        {"no quantity", [](DeclRow &r) { r.lots = "", r.odd = ""; }, Verdict::Quantity},
        {"no broker", [](DeclRow &r) { r.broker = ""; }, Verdict::Broker},
        {"no account", [](DeclRow &r) { r.account = ""; }, Verdict::Account},
        {"no account, bad account", [](DeclRow &r) { r.price = "", r.account = "1234567"; },
         Verdict::Account},
        {"no stock", [](DeclRow &r) { r.stockCell = r.stock = ""; }, Verdict::Stock},
        {"no side", [](DeclRow &r) { r.side = ""; }, Verdict::Side},
        {"no intermediary", [](DeclRow &r) { r.intermediary = ""; }, Verdict::Intermediary},
        {"no price", [](DeclRow &r) { r.price = ""; }, Verdict::Price},
        {"lots 0, no odd", [](DeclRow &r) { r.lots = "0", r.odd = ""; }, Verdict::Quantity},
        {"no lots, odd 500", [](DeclRow &r) { r.lots = ""; }, Verdict::Send},
        {"seller declares",
         [](DeclRow &r) {
             // 585T recommends 5678 and 6666667 is its only valid account. With side 2 and those
             // values the verdict is SellerDeclares, while the same row with side 1 below still
             // gives Send.
             r.broker = "585T", r.account = "6666667", r.stockCell = r.stock = "5678";
             r.side = "2", r.odd = "";
         },
         Verdict::SellerDeclares},
        {"buyer with a T broker",
         [](DeclRow &r) {
             r.broker = "585T", r.account = "6666667", r.stockCell = r.stock = "5678";
             r.odd = "";
         },
         Verdict::Send},
    };
    // Each case starts from a fresh Good() row and applies one change, so the verdict reflects
    // that field alone. Rows named "complete" keep every field filled, while the others empty one
    // field and exercise the incomplete-row path.
    for (const Case &c : cases) {
        DeclRow r = Good();
        c.change(r);
        EXPECT_EQ(CheckRow(r, t), c.want) << c.name;
    }

    // The incomplete path fills the empty quantity field.
    DeclRow r = Good();
    // Filling happens on the row itself, even when the verdict is a failure: an empty lots becomes
    // "0" and an empty odd becomes "000".
    r.lots = "";
    ASSERT_EQ(CheckRow(r, t), Verdict::Send);
    EXPECT_EQ(r.lots, "0");
    r = Good();
    r.lots = "0", r.odd = "";
    ASSERT_EQ(CheckRow(r, t), Verdict::Quantity);
    EXPECT_EQ(r.odd, "000");
    // The quantity failure reports on the lots column, so the sheet points the user at lots even
    // when odd is the empty field.
    EXPECT_EQ(VerdictMessage(Verdict::Quantity), L("數量欄位不正確"));
    EXPECT_EQ(VerdictColumn(Verdict::Quantity), ColLots);
}

TEST(DeclareRecord, Bytes) {
    const DeclareTables t = Tables();
    DeclRow r = Good();
    // 102T accepts only the all-zero account, so "0" must appear in the record as 0000000 at the
    // account position.
    r.broker = "102T"; // a short account is padded with "0"
    r.account = "0";
    r.carried = "01234";
    const std::string rec = BuildDeclareRecord(r, 42, false, OriginIdOf("0323"), t);
    // Layout traced from this row: type 0-3, origin 4-11, then from 22 the flag N, sequence 00042,
    // stock "1234  " padded to six, price 0012.35, quantity 00001500, side, broker, account,
    // intermediary and carried, for 67 bytes.
    ASSERT_EQ(rec.size(), 67u);
    EXPECT_EQ(rec.substr(0, 4), "0701");
    EXPECT_EQ(rec.substr(4, 8), "00000323");
    EXPECT_EQ(rec.substr(22), "N00042"
                              "1234  "
                              "0012.35"
                              "00001500"
                              "1"
                              "102T"
                              "0000000"
                              "N"
                              "01234");
    // The resend flag turns N into Y, and 99999 fills all five sequence digits.
    EXPECT_EQ(BuildDeclareRecord(Good(), 99999, true, OriginIdOf("0323"), t).substr(22, 6),
              "Y99999");
}

class DeclareQueueTest : public ::testing::Test {
  protected:
    // The queue holds onto this vector rather than a copy, so tests assign rows after construction
    // and see start() and answer() edit it; rows must be declared before queue so it exists when
    // queue is built.
    std::vector<DeclRow> rows;
    // Every call of the generator hands out the next number, so each record sent or resent
    // consumes one, and the numbers keep rising across tests that restart the queue.
    int nextSeq = 500; // the login answer's first number
    DeclareQueue queue{rows, [this] { return nextSeq++; }, Tables(), OriginIdOf("0323")};
    // The sequence sits at offset 23, right after the one-byte resend flag at 22.
    static std::string Seq(const std::string &record) { return record.substr(23, 5); }
};

TEST_F(DeclareQueueTest, AcceptedRowsGoOneByOneAndSkippedRowsNever) {
    rows = {Good(), DeclRow{}, Good(), DeclRow{}}; // an empty middle row and an empty last row
    rows[2].side = "2";
    // start() checks the rows and drops a trailing empty row before anything is sent; the empty
    // row in the middle stays in place and is later skipped.
    ASSERT_EQ(queue.start().verdict, Verdict::Send);
    EXPECT_EQ(rows.size(), 3u); // the empty last row is removed
    auto first = queue.sendNext();
    ASSERT_TRUE(first);
    EXPECT_EQ(Seq(*first), "00500");
    EXPECT_EQ(queue.outstandingRow(), 0);

    auto a = queue.answer(Answer(500, "0000", "8000001"));
    EXPECT_EQ(a.outcome, DeclareQueue::Outcome::Accepted);
    // outstanding is true because the answer's number matches the record the queue is waiting on,
    // which releases the wait so sendNext can go on.
    EXPECT_TRUE(a.outstanding);
    EXPECT_EQ(a.message, L("申報成功"));
    EXPECT_EQ(rows[0].status, Accepted);
    EXPECT_EQ(rows[0].declNo, "8000001");

    auto second = queue.sendNext();
    ASSERT_TRUE(second);
    EXPECT_EQ(Seq(*second), "00501");
    // Offset 49 is the side: 22 plus flag and sequence (6), stock (6), price (7) and quantity (8)
    // gives 49, so this is row 2's changed side "2".
    EXPECT_EQ(second->substr(49, 1), "2");
    EXPECT_EQ(queue.outstandingRow(), 2); // the empty middle row never goes out
    queue.answer(Answer(501, "0000", "8000002"));
    EXPECT_FALSE(queue.sendNext());
    EXPECT_FALSE(queue.busy());

    // Declared rows are not checked or sent again.
    EXPECT_EQ(queue.start().verdict, Verdict::Skip);
}

TEST_F(DeclareQueueTest, FirstFailingRowStopsBeforeAnythingIsSent) {
    rows = {Good(), Good()};
    rows[1].account = "1234567";
    // Row 0 passes but row 1 fails, and start reports row 1 with the Account verdict; sendNext
    // then yields nothing, not even row 0.
    const auto s = queue.start();
    EXPECT_EQ(s.verdict, Verdict::Account);
    EXPECT_EQ(s.row, 1);
    EXPECT_FALSE(queue.sendNext());
}

TEST_F(DeclareQueueTest, RefusalDropsTheRestOfTheQueue) {
    rows = {Good(), Good()};
    queue.start();
    queue.sendNext();
    // Code 0705 is not one of the server's special codes, so it counts as a refusal of this row
    // only; the rest of the queue is dropped and row 1 stays New.
    auto a = queue.answer(Answer(500, "0705"));
    EXPECT_EQ(a.outcome, DeclareQueue::Outcome::Refused);
    EXPECT_EQ(a.row, 0);
    EXPECT_EQ(rows[0].status, Refused);
    EXPECT_EQ(rows[0].statusCode, "0705");
    EXPECT_FALSE(queue.sendNext());
    EXPECT_EQ(rows[1].status, New);
}

TEST_F(DeclareQueueTest, TimeOutYesResendsTheSameNumberAndADuplicateAnswerChangesNothing) {
    rows = {Good(), Good()};
    queue.start();
    queue.sendNext();
    auto again = queue.resend();
    ASSERT_TRUE(again);
    // resend reuses the outstanding number 500 with the flag set to Y instead of drawing a new
    // number.
    EXPECT_EQ(again->substr(22, 6), "Y00500");
    queue.answer(Answer(500, "0000", "8000001"));
    ASSERT_TRUE(queue.sendNext()); // row 1, number 501

    // The answer to the first copy arrives late: row 1's wait goes on.
    auto dup = queue.answer(Answer(500, "0000", "8000001"));
    // A second answer to 500 is not the number being waited on, so outstanding is false and row
    // 1's wait for 501 goes on.
    EXPECT_FALSE(dup.outstanding);
    EXPECT_EQ(queue.outstandingRow(), 1);
    EXPECT_EQ(rows[0].declNo, "8000001");
}

TEST_F(DeclareQueueTest, TimeOutNoMarksTheRowAndALateAnswerUpdatesOnlyIt) {
    rows = {Good(), Good()};
    queue.start();
    queue.sendNext();
    // giveUp marks the waiting row NoAnswer and drops the queue, so nothing else is sent until
    // start() runs again.
    queue.giveUp();
    EXPECT_EQ(rows[0].status, NoAnswer);
    EXPECT_FALSE(queue.busy());
    EXPECT_FALSE(queue.sendNext()); // the queue is dropped

    // Declaring again carries the resend flag.
    queue.start();
    auto rec = queue.sendNext();
    ASSERT_TRUE(rec);
    // The new record draws number 501, and because the row was left NoAnswer it goes out with the
    // Y flag.
    EXPECT_EQ(rec->substr(22, 6), "Y00501");

    // The late answer to 500 updates row 0 and leaves the wait for 501 alone.
    auto late = queue.answer(Answer(500, "0000", "8000009"));
    EXPECT_EQ(late.outcome, DeclareQueue::Outcome::Accepted);
    // The answer is matched by its number 500 and updates the row that number was sent for, but it
    // does not release the wait on 501.
    EXPECT_FALSE(late.outstanding);
    EXPECT_EQ(rows[0].declNo, "8000009");
    EXPECT_TRUE(queue.busy());

    // 501 is never answered and No is chosen again: the row stays declared under its number.
    queue.giveUp();
    // Giving up on 501 does not downgrade a row that is already Accepted; its number from the late
    // answer stays.
    EXPECT_EQ(rows[0].status, Accepted);
    EXPECT_EQ(rows[0].declNo, "8000009");
    EXPECT_FALSE(queue.busy());
}

TEST_F(DeclareQueueTest, UnknownNumberAndSpecialCodes) {
    rows = {Good(), Good()};
    queue.start();
    queue.sendNext();
    // No record went out under number 777, so the queue reports Unknown, changes no row and stays
    // busy.
    auto unknown = queue.answer(Answer(777, "0705"));
    EXPECT_EQ(unknown.outcome, DeclareQueue::Outcome::Unknown);
    EXPECT_EQ(unknown.message, L("伺服器遲未回應"));
    EXPECT_TRUE(queue.busy());
    auto bad = queue.answer("0702"); // cut short
    EXPECT_EQ(bad.outcome, DeclareQueue::Outcome::Unknown);

    struct Case {
        const char *code;
        DeclareQueue::Outcome outcome;
        const char *message;
    } cases[] = {
        {"0999", DeclareQueue::Outcome::ServerError, "伺服器錯誤, 請通知Velmora系統人員"},
        {"9995", DeclareQueue::Outcome::Ended, "使用者權限已被終止[0702]"},
        {"9996", DeclareQueue::Outcome::Ended, "請重新登入[0702]"},
        {"9999", DeclareQueue::Outcome::Ended, "系統錯誤[0702]"},
    };
    // Each case refills rows and restarts the queue; the number is read back from the record,
    // since the generator keeps counting across cases. Every special code marks the row
    // ServerError, keeps the code and ends the queue.
    for (const Case &c : cases) {
        rows = {Good(), Good()};
        queue.start();
        auto rec = queue.sendNext();
        ASSERT_TRUE(rec);
        auto a = queue.answer(Answer(std::stoi(Seq(*rec)), c.code));
        EXPECT_EQ(a.outcome, c.outcome) << c.code;
        EXPECT_EQ(a.message, L(c.message)) << c.code;
        EXPECT_EQ(rows[0].status, ServerError) << c.code;
        EXPECT_EQ(rows[0].statusCode, c.code);
        EXPECT_FALSE(queue.sendNext()) << c.code;
    }
}

TEST(DeclaredRows, DeclarationFileFieldsAndStatusCodes) {
    DeclaredFields f{"6", "585T", "123", "5678  ", "2", "0012.35", "00001500", "8000001", ""};
    // The stored fields are normalised: account "123" padded to 0000123, stock trimmed of its
    // trailing spaces, price 0012.35 to 12.35, and quantity 00001500 split into lots 1 and odd
    // 500.
    auto r = DeclaredRow(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->account, "0000123");
    EXPECT_EQ(r->stock, "5678");
    EXPECT_EQ(r->price, "12.35");
    EXPECT_EQ(r->lots, "1");
    EXPECT_EQ(r->odd, "500");
    EXPECT_EQ(r->intermediary, "Y");
    EXPECT_EQ(r->status, Accepted); // a blank status code counts as "0000"
    EXPECT_EQ(r->statusCode, "0000");

    f.statusCode = "0705";
    r = DeclaredRow(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, Refused);
    EXPECT_EQ(r->statusCode, "0705");

    for (auto change :
         {+[](DeclaredFields &g) { g.kind = "4"; }, +[](DeclaredFields &g) { g.price = "00A2.35"; },
          +[](DeclaredFields &g) { g.quantity = "0000150x"; },
          +[](DeclaredFields &g) { g.quantity = ""; }}) {
        DeclaredFields g = f;
        change(g);
        // Each change alone makes the fields unusable: kind "4", a letter inside the price, a
        // letter in the quantity, or an empty quantity.
        EXPECT_FALSE(DeclaredRow(g)) << g.kind << g.price << g.quantity;
    }
}

TEST(DeclaredRows, TradeNoticeRefreshesTheAcceptedRowWithItsNumber) {
    // kind, broker, trader (10), order seq (7), account, stock, side, price, quantity, time (8),
    // filler (7), declaration number
    auto notice = [](const std::string &kind, const std::string &declNo) {
        // With the 22-byte header the notice is 95 bytes long; the time field ends at byte 80, so
        // the cut-short notice below loses the filler and the declaration number.
        return RecordHeader{"0524", "00000000", "120000", "0000"}.text() + kind + "5850" +
               "DEALER01  " + "0000000" + "0034566" + "5678  " + "2" + "0020.00" + "00002000" +
               "12000000" + "       " + declNo;
    };
    std::vector<DeclRow> rows(3, Good());
    rows[0].status = Refused;
    rows[0].declNo = "8000001"; // not accepted: skipped
    rows[1].status = Accepted;
    rows[1].declNo = "8000001";
    rows[1].carried = "01234";
    rows[2].status = Accepted;
    rows[2].declNo = "8000002";

    // Row 0 has the same number but is Refused, so only Accepted rows match, and the returned
    // index is row 1. It takes the notice's broker, stock, side, price 20.00 and quantity 2000
    // (lots 2, odd 0), and carried is left as it was.
    EXPECT_EQ(ApplyTradeNotice(rows, notice("2", "8000001")), 1);
    EXPECT_EQ(rows[1].broker, "5850");
    EXPECT_EQ(rows[1].stock, "5678");
    EXPECT_EQ(rows[1].side, "2");
    EXPECT_EQ(rows[1].price, "20.00");
    EXPECT_EQ(rows[1].lots, "2");
    EXPECT_EQ(rows[1].odd, "0");
    EXPECT_EQ(rows[1].intermediary, "N");
    EXPECT_EQ(rows[1].status, Accepted);
    EXPECT_EQ(rows[1].carried, "01234");
    EXPECT_EQ(rows[0].broker, "1020");

    // Kind 1 is not applied even though 8000002 matches row 2, and a number held by no row also
    // gives -1.
    EXPECT_EQ(ApplyTradeNotice(rows, notice("1", "8000002")), -1); // a market trade
    EXPECT_EQ(rows[2].broker, "1020");
    EXPECT_EQ(ApplyTradeNotice(rows, notice("6", "8000009")), -1);
    EXPECT_EQ(ApplyTradeNotice(rows, notice("6", "8000002").substr(0, 80)), -1); // cut short
}

TEST(DeclareTablesFrom, PickListsLeaveOutTheFirmsOwnTBrokers) {
    const std::vector<TBrokerRec> brokers = {{"1020", "Alpha", {}, {}, {}, {}},
                                             {"102T", "AlphaT", {}, {}, {}, {}},
                                             {"5850", "Beta", {}, {}, {}, {}},
                                             {"585T", "BetaT", {}, {}, {}, {}}};
    const std::vector<TIntroBrokerRec> intro = {
        {"1234", "1020", {}, {}}, {"5678", "585T", {}, {}}, {"5678", "1020", {}, {}}};
    // The firm is 1020, so its own T broker 102T is left out of the pick list while another firm's
    // 585T stays. Stocks and recommenders come from the intro records, so 5850, which has no intro
    // entry, is not a recommender.
    const DeclareTables t = TablesFrom(brokers, intro, "1020");
    EXPECT_EQ(t.brokerItems,
              (std::vector<std::string>{"1020 - Alpha", "5850 - Beta", "585T - BetaT"}));
    EXPECT_EQ(t.stocks, (std::set<std::string>{"1234", "5678"}));
    EXPECT_TRUE(t.isRecommender("585T"));
    EXPECT_FALSE(t.isRecommender("5850"));
    EXPECT_TRUE(t.recommends("585T", "5678"));
    EXPECT_FALSE(t.recommends("585T", "1234"));
}
