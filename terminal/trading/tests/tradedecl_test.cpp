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

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

QCoreApplication &app() {
    static int argc = 1;
    static char name[] = "tradedecl_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

DeclareTables Tables() {
    DeclareTables t;
    t.firmBroker = "1020";
    t.brokers = {"1020", "5850"};
    t.stocks = {"1234"};
    t.recommending = {{"1020", "1234"}};
    return t;
}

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
    std::string answer(const std::string &seq, const std::string &code,
                       const std::string &declNo = "8000001") {
        return RecordHeader{"0702", ctx.originId(), "120000", code}.text() + seq + declNo;
    }
};

} // namespace

TEST_F(Sheet, DeclaresRowByRowFromTheLoginsNumber) {
    logic->rows() = {Good(), Good()};
    logic->declare();
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0].substr(22, 6), "N00042");
    EXPECT_TRUE(logic->busy());
    EXPECT_FALSE(logic->closeBoxEnabled());
    EXPECT_EQ(logic->message(), L("資料傳輸中..."));

    logic->onRecord(answer("00042", "0000"));
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1].substr(23, 5), "00043");
    logic->onRecord(answer("00043", "0705"));
    EXPECT_FALSE(logic->busy());
    EXPECT_FALSE(ctx.wait.waiting());
    EXPECT_EQ(logic->rows()[0].declNo, "8000001");
    EXPECT_EQ(logic->rows()[1].status, Refused);
    EXPECT_EQ(logic->message(), "ERR07020705");
    EXPECT_EQ(logic->rowHint(1), "ERR07020705");
    EXPECT_EQ(logic->activity.size(), 4u);
    EXPECT_EQ(logic->activity[0].substr(0, 5), "C->S:");
}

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
    ctx.recorded.answers = {DialogService::Answer::Yes};
    logic->importBatch();
    ASSERT_EQ(logic->rows().size(), 2u);
    EXPECT_EQ(logic->rows()[1].status, New);

    logic->declare();
    logic->onRecord(answer("00042", "0000", "8000001"));
    logic->onRecord(answer("00043", "0705"));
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
