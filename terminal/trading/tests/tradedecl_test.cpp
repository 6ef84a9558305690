// The declaration sheet's window logic against a fake window context: the first sequence
// number from the login, declaring through the answer wait, refusals with their text, the
// time-out question (Yes resends with "Y", No marks the row and a late answer updates it), a
// failing row that never reaches the wire, and a trade notice.

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/records.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"
#include "trading/tradedecl_logic.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace declare;

namespace {

// Converts a UTF-8 literal into the sheet's code-page text, so expected messages and cells compare
// byte for byte with what the logic stores.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// One QCoreApplication for the whole process, built on the first call and kept, since Qt allows
// only one; argc and argv are static because the application keeps referring to them after
// construction.
QCoreApplication &app() {
    static int argc = 1;
    static char name[] = "tradedecl_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// The reference data every test runs on: firm 1020, counterparties 1020 and 5850, and one stock,
// 1234, which 1020 recommends; EditRules depends on 5850 being listed.
DeclareTables Tables() {
    DeclareTables t;
    t.firmBroker = "1020";
    t.brokers = {"1020", "5850"};
    t.stocks = {"1234"};
    t.recommending = {{"1020", "1234"}};
    return t;
}

// A row that passes every check against Tables(): for broker 1020 the account 1234566 is accepted
// while 1234567 is refused (FailingRowNeverReachesTheWire), so the account check depends on the
// broker.
DeclRow Good() {
    DeclRow r;
    r.broker = "1020";
    r.account = "1234566";
    r.stockCell = r.stock = "1234";
    r.side = "1";
    r.price = "12.35";
    r.lots = "1";
    r.odd = "0";
    r.intermediary = "N";
    r.status = New;
    return r;
}

// Each test gets a fresh fake context and logic; focused records every (row, column) the logic
// asks the view to put the cursor on.
struct Sheet : ::testing::Test {
    FakeWindowContext ctx;
    std::unique_ptr<TradeDeclLogic> logic;
    std::vector<std::pair<int, int>> focused;

    void SetUp() override {
        app();
        LoginCounters c;
        c.declarationSeq = 41; // the login answer's 42, minus one
        ctx.login(c);
        logic = std::make_unique<TradeDeclLogic>(ctx, Tables());
        logic->focusCell = [this](int r, int col) { focused.push_back({r, col}); };
    }
    // Builds a 0702 answer: the 22-character header (4 + 8 + 6 + 4), with the context's own origin
    // id and the return code, followed by the 5-digit sequence and the 7-digit declaration number
    // it answers.
    std::string answer(const std::string &seq, const std::string &code,
                       const std::string &declNo = "8000001") {
        return RecordHeader{"0702", ctx.originId(), "120000", code}.text() + seq + declNo;
    }
};

} // namespace

// Rows go out one at a time: the second request is sent only when the first answer arrives, and
// the sequence starts at the login's 41 plus one.
TEST_F(Sheet, DeclaresRowByRowFromTheLoginsNumber) {
    logic->rows() = {Good(), Good()};
    logic->declare();
    ASSERT_EQ(ctx.requests.size(), 1u);
    // Offset 22 is just past the header: the 1-character resend flag, then the 5-digit sequence.
    EXPECT_EQ(ctx.requests[0].substr(22, 6), "N00042");
    EXPECT_TRUE(logic->busy());
    EXPECT_FALSE(logic->closeBoxEnabled());
    EXPECT_EQ(logic->message(), L("資料傳輸中..."));

    logic->onRecord(answer("00042", "0000"));
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1].substr(23, 5), "00043");
    // A 0705 answer refuses row 1 and ends the run; the activity log then holds two sends and two
    // answers, four lines in all.
    logic->onRecord(answer("00043", "0705"));
    EXPECT_FALSE(logic->busy());
    EXPECT_FALSE(ctx.wait.waiting());
    EXPECT_EQ(logic->rows()[0].declNo, "8000001");
    EXPECT_EQ(logic->rows()[1].status, Refused);
    EXPECT_EQ(logic->message(), "ERR07020705");
    EXPECT_EQ(logic->rowHint(1), "ERR07020705");
    EXPECT_EQ(logic->activity().size(), 4u);
    EXPECT_EQ(logic->activity()[0].substr(0, 5), "C->S:");
}

// Every row is checked before anything is sent, so the good row 0 stays unsent too, and the cursor
// goes to the failing cell, row 1's account.
TEST_F(Sheet, FailingRowNeverReachesTheWire) {
    logic->rows() = {Good(), Good()};
    logic->rows()[1].account = "1234567";
    logic->declare();
    EXPECT_TRUE(ctx.sent.empty());
    EXPECT_EQ(logic->message(), L("客戶帳號不正確"));
    EXPECT_TRUE(logic->errorSign());
    EXPECT_EQ(focused.back(), std::make_pair(1, int(ColAccount)));
    EXPECT_FALSE(logic->busy());
}

// ctx.timeOut ticks make one time-out. The first is answered Yes and resends sequence 00042 with
// flag Y; the second is answered No, so row 0 becomes NoAnswer and row 1 is never sent.
TEST_F(Sheet, TimeOutYesResendsAndNoLeavesALateAnswerToItsRow) {
    logic->rows() = {Good(), Good()};
    ctx.recorded.answers = {DialogService::Answer::Yes, DialogService::Answer::No};
    logic->declare();
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1].substr(22, 6), "Y00042");
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(logic->rows()[0].status, NoAnswer);
    EXPECT_EQ(logic->message(), L("伺服器遲未回應"));
    EXPECT_FALSE(logic->busy());

    // The late answer updates row 0 and starts nothing.
    logic->onRecord(answer("00042", "0000"));
    EXPECT_EQ(logic->rows()[0].status, Accepted);
    EXPECT_EQ(ctx.requests.size(), 2u);
    EXPECT_FALSE(logic->busy());
}

// The notice is matched to its row by the declaration number at the record's end; its price field
// 0013.00 becomes 13.00 and the row's intermediary turns from N to Y.
TEST_F(Sheet, TradeNoticeRefreshesItsRow) {
    DeclRow r = Good();
    r.status = Accepted;
    r.declNo = "8000001";
    logic->rows() = {r};
    logic->onRecord(RecordHeader{"0524", "00000000", "120000", "0000"}.text() + "6" + "5850" +
                    "DEALER01  " + "0000000" + "1234566" + "1234  " + "1" + "0013.00" + "00003000" +
                    "12000000" + "       " + "8000001");
    EXPECT_EQ(logic->rows()[0].price, "13.00");
    EXPECT_EQ(logic->rows()[0].intermediary, "Y");
    EXPECT_EQ(logic->message(), L("接獲成交通知"));
}

// Fixed-width batch line: stock 6, lots 5, odd 3, price 6, side 1, broker 4, account 7, a 5-digit
// field and the flag, 38 characters; an exported line adds the 7-character number in front and a
// 2-character code, so with CR LF it is 49 bytes.
TEST_F(Sheet, ImportThenExportRoundTrip) {
    const std::string line = "1234  "
                             "00001"
                             "000"
                             "001235"
                             "B"
                             "1020"
                             "1234566"
                             "01234"
                             "N";
    ASSERT_TRUE(WriteWholeFile(ctx.uploadFolder() + "U06", line + "\r\n" + line + "\r\n"));
    // The import asks a question; this Yes lets it go ahead.
    ctx.recorded.answers = {DialogService::Answer::Yes};
    logic->importBatch();
    ASSERT_EQ(logic->rows().size(), 2u);
    EXPECT_EQ(logic->rows()[1].status, New);

    logic->declare();
    logic->onRecord(answer("00042", "0000", "8000001"));
    logic->onRecord(answer("00043", "0705"));
    // Class 5 writes both rows: the accepted one with its number and 00, the refused one with a
    // blank number and 05; class 1 keeps only the accepted one.
    ASSERT_TRUE(logic->exportClass(5));
    EXPECT_EQ(ReadWholeFile(ctx.downloadFolder() + "U04"),
              "8000001" + line + "00\r\n" + "       " + line + "05\r\n");
    ASSERT_TRUE(logic->exportClass(1));
    EXPECT_EQ(ReadWholeFile(ctx.downloadFolder() + "U04"), "8000001" + line + "00\r\n");

    // A bad line imports nothing.
    ASSERT_TRUE(WriteWholeFile(ctx.uploadFolder() + "U06", line + "\r\n" + line.substr(0, 20) +
                                                               "X" + line.substr(21) + "\r\n"));
    ctx.recorded.answers = {DialogService::Answer::Yes};
    logic->importBatch();
    EXPECT_EQ(logic->rows().size(), 2u);
    EXPECT_TRUE(logic->errorSign());
    EXPECT_NE(logic->message().find(L("第 2 行")), std::string::npos);
}

namespace {

// A line of the day's trade file: kind, counterparty, account, stock, side, price, shares,
// declaration number, status code.
std::string TradeLine(const std::string &kind, const std::string &price, const std::string &declNo,
                      const std::string &status = "    ") {
    // Shares 00001500 come out as 1 lot and 500 odd shares on the row (see the opening test), so
    // one lot is 1000 shares here.
    return kind + "5850" + "DEALER01  " + "0000000" + "1234566" + "1234  " + "2" + price +
           "00001500" + declNo + "10300000" + status;
}

// A 0523 answer whose body is the code of the file the logic should fetch next.
std::string QueryAnswer(FakeWindowContext &ctx, const std::string &code,
                        const std::string &file = "Q7A") {
    return RecordHeader{"0523", ctx.originId(), "120000", code}.text() + file;
}

} // namespace

// Opening removes the previous C23 before asking, so a stale file can never be read as today's
// answer.
TEST_F(Sheet, OpeningAsksForTheDaysDeclarationsAndShowsThem) {
    const std::string c23 = ctx.downloadFolder() + "C23";
    ASSERT_TRUE(WriteWholeFile(c23, "stale"));
    logic->rows() = {Good()};
    logic->open();
    ASSERT_EQ(ctx.requests.size(), 1u);
    // All stocks, the firm, the dealer's trader code, every account, time and kind.
    EXPECT_EQ(ctx.requests[0].substr(0, 4), "0522");
    EXPECT_EQ(ctx.requests[0].substr(22), "??????1020"
                                          "00001"
                                          "???????"
                                          "??????"
                                          "??????"
                                          "?");
    EXPECT_FALSE(ReadWholeFile(c23).has_value());
    EXPECT_TRUE(logic->busy());

    // A 0000 answer only starts the transfer of Q7A into C23; the rows are replaced when onFileAck
    // reports 0000.
    logic->onRecord(QueryAnswer(ctx, "0000"));
    ASSERT_EQ(ctx.transfers.size(), 1u);
    EXPECT_EQ(ctx.transfers[0].code, "Q7A");
    EXPECT_EQ(ctx.transfers[0].path, c23);
    // Five lines: an accepted kind 2, a kind 4 that is left out, a kind 6 refused with 0705, a
    // line with an unreadable price and a cut-off line. Two rows remain and the earlier Good row
    // is gone.
    ASSERT_TRUE(WriteWholeFile(
        c23, TradeLine("2", "0012.35", "8000001") + "\r\n" + TradeLine("4", "0012.35", "       ") +
                 "\r\n" + TradeLine("6", "0013.00", "8000002", "0705") + "\r\n" +
                 TradeLine("2", "00X2.00", "8000003") + "\r\n" +
                 TradeLine("2", "0014.00", "8000004").substr(0, 40) + "\r\n"));
    logic->onFileAck("0000Q7A C23     ");
    EXPECT_FALSE(logic->busy());
    ASSERT_EQ(logic->rowCount(), 2); // kind 4 left out, the unreadable lines logged
    EXPECT_EQ(logic->rows()[0].declNo, "8000001");
    EXPECT_EQ(logic->rows()[0].status, Accepted);
    EXPECT_EQ(logic->rows()[0].lots, "1");
    EXPECT_EQ(logic->rows()[0].odd, "500");
    EXPECT_EQ(logic->cell(0, ColIntermediary), L("否"));
    EXPECT_EQ(logic->rows()[1].status, Refused);
    EXPECT_EQ(logic->rows()[1].statusCode, "0705");
    EXPECT_EQ(logic->cell(1, ColIntermediary), L("是"));
    EXPECT_FALSE(logic->editable(0, ColPrice));
    EXPECT_EQ(logic->message(), L("查詢共2筆成功!!"));
    EXPECT_TRUE(ctx.logged("查詢成交申報錯誤"));
    EXPECT_EQ(logic->activity()[1].substr(0, 11), "S->C(Query)");
}

// None of these failures touches the existing row.
TEST_F(Sheet, QueryFailuresKeepTheRows) {
    logic->rows() = {Good()};
    // A failed fetch.
    logic->query();
    logic->onRecord(QueryAnswer(ctx, "0000"));
    logic->onFileAck("0001Q7A C23     ");
    EXPECT_EQ(logic->message(), L("查詢成交申報錯誤！"));
    EXPECT_TRUE(logic->errorSign());
    EXPECT_FALSE(logic->busy());
    EXPECT_EQ(logic->rowCount(), 1);

    // A file with no declaration.
    logic->query();
    logic->onRecord(QueryAnswer(ctx, "0000"));
    ASSERT_TRUE(WriteWholeFile(ctx.downloadFolder() + "C23",
                               TradeLine("1", "0012.35", "       ") + "\r\n"));
    logic->onFileAck("0000Q7A C23     ");
    EXPECT_EQ(logic->message(), L("尚無申報資料"));
    EXPECT_EQ(logic->rowCount(), 1);

    // A file code that could name another file is never fetched.
    const std::size_t transfers = ctx.transfers.size();
    logic->query();
    // A file code such as "../" is refused before any transfer starts.
    logic->onRecord(QueryAnswer(ctx, "0000", "../"));
    EXPECT_EQ(ctx.transfers.size(), transfers);
    EXPECT_EQ(logic->message(), L("查詢成交申報錯誤！"));

    const struct {
        const char *code;
        const char *message;
    } answers[] = {{"0001", "尚無申報資料"},
                   {"0002", "查詢權限不足"},
                   {"0007", "伺服器錯誤, 請通知Velmora系統人員"},
                   {"9996", "請重新登入[0523]"}};
    // Each non-zero return code ends the wait at once and shows its own message.
    for (const auto &a : answers) {
        logic->query();
        logic->onRecord(QueryAnswer(ctx, a.code));
        EXPECT_EQ(logic->message(), L(a.message)) << a.code;
        EXPECT_FALSE(logic->busy()) << a.code;
        EXPECT_FALSE(ctx.wait.waiting()) << a.code;
    }
    EXPECT_EQ(logic->rowCount(), 1);
}

// With an empty trader code, open sends no query and only logs.
TEST_F(Sheet, NoTraderCodeNoQuery) {
    SessionIdentity id = ctx.dealerIdentity();
    id.traderCode.clear();
    ctx.login({}, id);
    logic->open();
    EXPECT_TRUE(ctx.requests.empty());
    EXPECT_TRUE(ctx.logged("交易員代碼有問題,暫不執行查詢功能"));
}

// Two time-outs: Yes resends the identical query, No gives it up; unlike a declaration, the late
// query answer is then ignored.
TEST_F(Sheet, QueryTimeOutAsksAgain) {
    ctx.recorded.answers = {DialogService::Answer::Yes, DialogService::Answer::No};
    logic->query();
    for (int i = 0; i < 2 * ctx.timeOut; ++i)
        ctx.wait.tick();
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1], ctx.requests[0]); // a query carries no resend flag
    EXPECT_FALSE(logic->busy());
    EXPECT_EQ(logic->message(), L("伺服器遲未回應"));
    // The late answer is dropped.
    logic->onRecord(QueryAnswer(ctx, "0000"));
    EXPECT_TRUE(ctx.transfers.empty());
}

// appendRow adds no second row while the last is still empty; the account column stays locked
// until a broker is set, and the broker's code is taken from before " - ".
TEST_F(Sheet, EditRules) {
    logic->appendRow();
    logic->appendRow(); // the last row is still empty: no second one
    ASSERT_EQ(logic->rowCount(), 1);
    EXPECT_FALSE(logic->editable(0, ColAccount)); // the broker comes first
    ASSERT_TRUE(logic->edit(0, ColBroker, "5850 - B5850"));
    EXPECT_EQ(logic->rows()[0].broker, "5850");
    EXPECT_EQ(logic->rows()[0].status, New);
    EXPECT_TRUE(logic->editable(0, ColAccount));
    for (int c : {ColCurrency, ColSide, ColIntermediary, ColStatus})
        EXPECT_FALSE(logic->editable(0, c)) << c;
    ASSERT_TRUE(logic->edit(0, ColStock, "1234  -ABC   "));
    EXPECT_EQ(logic->rows()[0].stock, "1234");
    // NextColumn gives the cursor order after an edit.
    EXPECT_EQ(TradeDeclLogic::NextColumn(ColStock), ColSide);
    EXPECT_EQ(TradeDeclLogic::NextColumn(ColOdd), ColIntermediary);
    EXPECT_TRUE(logic->toggle(0, ColSide));
    EXPECT_EQ(logic->cell(0, ColSide), L("買"));
    EXPECT_TRUE(logic->toggle(0, ColSide));
    EXPECT_EQ(logic->cell(0, ColSide), L("賣"));

    const struct {
        int column;
        const char *text;
        bool ok;
    } limits[] = {{ColPrice, "1234.56", true}, {ColPrice, "12345", false},
                  {ColPrice, "1.234", false},  {ColLots, "99999", true},
                  {ColLots, "100000", false},  {ColOdd, "999", true},
                  {ColOdd, "1a", false},       {ColAccount, "12345678", false}};
    // Price takes at most four integer digits and two decimals, lots at most five digits, odd
    // shares at most three digits only, and the account no more than seven characters.
    for (const auto &l : limits)
        EXPECT_EQ(logic->edit(0, l.column, l.text), l.ok) << l.column << " " << l.text;

    // Leaving a bad account shows it at once; the row is refused only when declared.
    ASSERT_TRUE(logic->edit(0, ColAccount, "1234566")); // 5850 takes 1234567
    // accountLeft reports the bad account at once but keeps the value; refusing the row waits for
    // declare.
    EXPECT_FALSE(logic->accountLeft(0));
    EXPECT_EQ(logic->message(), L("客戶帳號不正確"));
    EXPECT_TRUE(logic->errorSign());
    EXPECT_EQ(logic->rows()[0].account, "1234566");
}

// Asking for a file stores the choice per class under Files/TradeExport<class> and puts its name
// in the caption; only one 49-byte line is written.
TEST_F(Sheet, ExportToAChosenFileIsRemembered) {
    DeclRow r = Good();
    r.status = Accepted;
    r.statusCode = "0000";
    r.declNo = "8000001";
    logic->rows() = {r, Good()};
    const std::string chosen = ctx.downloadFolder() + "mine.txt";
    ctx.recorded.fileNames = {QString::fromStdString(chosen)};
    ASSERT_TRUE(logic->exportClass(4, true));
    EXPECT_EQ(ctx.sectionSettings["Files/TradeExport4"], chosen);
    EXPECT_EQ(logic->exportCaption(4), L("儲存至 mine.txt"));
    const auto bytes = ReadWholeFile(chosen);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 49u);
    EXPECT_EQ(bytes->substr(0, 7), "8000001");
    // Cancelling the dialog writes nothing; the other classes still go to U04.
    ASSERT_FALSE(logic->exportClass(3, true));
    EXPECT_EQ(logic->exportCaption(3), L("儲存至 U04"));
}
