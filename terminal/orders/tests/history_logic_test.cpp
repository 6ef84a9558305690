// The order and trade history windows' logic against the fake context: the trader list and its
// failures, the choices by rights, the field checks, the query with its answers, files and
// time-out, totals, trade notices, the order change line, sorting, printing and the timers.
#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/history_logic.h"
#include "orders/historyformats.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <QCoreApplication>
#include <filesystem>
#include <gtest/gtest.h>

using namespace orders::history;

namespace {

// Passes the UTF-8 literal through cp950::lit, so expected texts can be written readably and still
// compare with the CP950 strings the logic produces.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// One QCoreApplication is built on the first call and shared by every fixture, because Qt allows
// only one per process; argc is static because the application keeps referring to it.
QCoreApplication &App() {
    static int argc = 0;
    static QCoreApplication app(argc, nullptr);
    return app;
}

// Right-pads with blanks up to width w. A string already w long or longer is returned unchanged,
// never cut; for example, pad("1020", 6) gives "1020  ".
std::string pad(std::string s, std::size_t w) {
    return s.append(w > s.size() ? w - s.size() : 0, ' ');
}

// One fixed-width trader-list line: the broker code, a name field padded to 16 ("Name" plus the
// code), 11 blanks, the trader number padded to 5, the user padded to 8, 8 blanks and the display
// name padded to 10. The name field is what later appears as the "1021-Name1021" broker entry.
std::string listLine(const std::string &broker, const std::string &number, const std::string &user,
                     const std::string &name) {
    return broker + pad("Name" + broker, 16) + std::string(11, ' ') + pad(number, 5) +
           pad(user, 8) + std::string(8, ' ') + pad(name, 10);
}

// Three traders under two brokers: DEALER01 (number 00001, the logged-in user) and TRADER02 under
// 1020, and KEYIN21 under 1021. Every line ends in CRLF.
std::string firmList() {
    return listLine("1020", "00001", "DEALER01", "Dealer01") + "\r\n" +
           listLine("1020", "00002", "TRADER02", "Trader02") + "\r\n" +
           listLine("1021", "00021", "KEYIN21", "Keyin21") + "\r\n";
}

// A trade-file line in this field order: kind, counter broker, trader padded to 10, a fixed order
// sequence and account, stock padded to 6, side, price, quantity, trade sequence, time and four
// trailing blanks. Price, quantity, sequence and time are copied as given, so callers must pass
// them at full width.
std::string tradeLine(char kind, const std::string &stock, char side, const std::string &price,
                      const std::string &quantity, const std::string &seq, const std::string &time,
                      const std::string &trader = "DEALER01", const std::string &counter = "9100") {
    return std::string(1, kind) + counter + pad(trader, 10) + "0000123" + "1234567" +
           pad(stock, 6) + side + price + quantity + seq + time + "    ";
}

// An order-file line for stock 6500 with a fixed account, side, price and quantity. Only the
// broker, order number, trader number, event character and time vary between lines.
std::string orderLine(const std::string &broker, const std::string &orderNo, char event,
                      const std::string &time, const std::string &trader = "00001") {
    return "6500  " + orderNo + broker + "0000101" + "1234567" + "1" + "1" + "0012.35" +
           "00001000" + trader + event + time;
}

// Every notice carries price 10.00 and quantity 2000, so the expected totals in the notice tests
// add 2000 × 10.00 = 20,000 per accepted notice.
std::string tradeNotice(char kind, const std::string &stock, const std::string &seq,
                        const std::string &trader = "DEALER01", const std::string &counter = "9100",
                        const std::string &time = "10300000") {
    RecordBuilder b(records::TradeNotice);
    b.set("tradeKind", std::string(1, kind));
    b.set("counterBroker", counter);
    b.set("trader", trader);
    b.set("orderSeq", "0000123");
    b.set("account", "1234567");
    b.set("stock", stock);
    b.set("side", "1");
    b.set("price", "0010.00");
    b.set("quantity", "00002000");
    b.set("time", time);
    b.set("tradeSeq", seq);
    return b.str();
}

// A window of either kind against the fake context, logged in as DEALER01 of 1020 (rights 8).
template <class Logic> class Window : public ::testing::Test {
  public:
    FakeWindowContext ctx;
    std::unique_ptr<Logic> logic;
    // Counts onClose calls, so a test can check that a failure asked the window to close exactly
    // once.
    int closes = 0;

    Window() {
        App();
        // The stock file lists 6500 with no currency and 6429 with USD. The USD code sits at a
        // fixed column, reached by padding the line to 75 and adding two blanks. DollarName maps
        // USD to 美元, which makes 6429 the foreign-currency stock in the trade tests.
        std::string usd = pad("6429  01FOREIGN", 75) + "  " + "USD";
        WriteWholeFile(ctx.folders().systemData + "017",
                       "6500  01ALPHA           \r\n" + usd + "\r\n");
        WriteWholeFile(ctx.folders().systemData + "DollarName", "USD=" + L("美元") + "\r\n");
        // The stock and currency tables are loaded before the login, so the logic built later
        // finds them.
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadCurrencyNames();
        ctx.login();
    }

    // Any earlier logic is dropped first, then the session logs in again with the given rights and
    // broker. The new logic reads that identity when it is built, and start() sends the
    // trader-list request.
    void open(int rights = 8, const std::string &broker = "1020") {
        SessionIdentity id = ctx.dealerIdentity();
        id.permission = rights;
        id.brokerId = broker;
        logic.reset();
        ctx.login({}, id);
        logic = std::make_unique<Logic>(ctx);
        logic->onClose = [this] { ++closes; };
        logic->start();
    }

    // Hands an answer record to the logic as if from the host, stamped with this context's origin
    // id. The file code is set only when given, so the plain status answers carry none.
    void deliver(const RecordLayout &layout, const std::string &status,
                 const std::string &code = "") {
        RecordBuilder b(layout);
        b.originId(ctx.originId()).status(status);
        if (!code.empty()) b.set("fileCode", code);
        logic->onRecord(b.str());
    }

    // An acknowledgement is the status, the code, a blank and the code again; status "0000" is a
    // finished download.
    void ack(const std::string &code, const std::string &status = "0000") {
        logic->onFileAck(status + code + " " + code);
    }

    // The trader list answered and downloaded.
    void listIn(const std::string &list = firmList()) {
        // The order matters. The answer starts the transfer, the file must be on disk before the
        // acknowledgement, and the acknowledgement makes the logic read it.
        deliver(records::TraderListAnswer, "0000", "T01");
        WriteWholeFile(logic->filePath("T01"), list);
        ack("T01");
    }

    // Converts the last recorded dialog back to CP950 so it compares with L(...). An empty result
    // means no dialog was shown.
    std::string lastDialog() const {
        return ctx.recorded.shown.empty() ? std::string()
                                          : cp950::fromUnicode(ctx.recorded.shown.back().text);
    }
};

using TradeWindow = Window<TradeHistoryLogic>;
using OrderWindow = Window<OrderHistoryLogic>;

} // namespace

TEST_F(TradeWindow, TraderListFillsChoicesAndPreselectsTheUser) {
    open();
    // Opening sends exactly one request, the 0520 trader-list query, and disables the controls
    // until the list arrives.
    ASSERT_EQ(ctx.sent.size(), 1u);
    EXPECT_EQ(ctx.sent[0].substr(0, 4), "0520");
    EXPECT_EQ(ctx.sent[0].substr(4, 8), "00000007");
    EXPECT_TRUE(ctx.services->tradeQueryOpen);
    EXPECT_EQ(logic->info(), L("請執行查詢功能,查詢成交明細!"));
    EXPECT_FALSE(logic->controlsEnabled());

    deliver(records::TraderListAnswer, "0000", "T01");
    ASSERT_EQ(ctx.transfers.size(), 1u);
    EXPECT_EQ(ctx.transfers[0].code, "T01");
    // The download path carries a per-window suffix after the file code. This keeps windows from
    // sharing a file, as the last test checks.
    EXPECT_EQ(ctx.transfers[0].path, ctx.downloadFolder() + "T01_0007");
    EXPECT_EQ(logic->info(), L("下載交易員名單‥"));
    WriteWholeFile(logic->filePath("T01"), firmList());
    ack("T01");

    EXPECT_TRUE(logic->controlsEnabled());
    EXPECT_EQ(logic->info(), L("查詢交易員名單成功！"));
    // The broker choices are 全公司 plus the two brokers in the list. The logged-in broker and the
    // user's own trader number are preselected.
    ASSERT_EQ(logic->brokers().size(), 3u);
    EXPECT_EQ(logic->brokers()[0].text, L("全公司"));
    EXPECT_EQ(logic->brokers()[logic->broker()].code, "1020");
    EXPECT_EQ(logic->traders()[0].text, L("全部人員"));
    EXPECT_EQ(logic->traders()[logic->trader()].code, "00001") << "own trader preselected";
    EXPECT_FALSE(std::filesystem::exists(logic->filePath("T01")))
        << "the trade window deletes the list";

    // Choosing the whole firm locks the trader box on 全部人員. The trader choices then number 4: 全部人員
    // plus all three traders.
    logic->chooseBroker(0); // 全公司
    EXPECT_FALSE(logic->traderEnabled());
    EXPECT_EQ(logic->trader(), 0);
    EXPECT_EQ(logic->traders().size(), 4u) << "every broker's traders";
    // brokerStartingWith gives the index of the first broker matching the prefix, or -1 when none
    // matches.
    EXPECT_EQ(logic->brokerStartingWith("1021"), 2);
    EXPECT_EQ(logic->brokerStartingWith("x"), -1);

    logic->close();
    EXPECT_FALSE(ctx.services->tradeQueryOpen);
}

TEST_F(TradeWindow, TraderListFailuresCloseTheWindow) {
    struct Case {
        const char *name;
        std::function<void(TradeWindow &)> step;
        const char *dialog;
    };
    const std::vector<Case> cases = {
        {"no right", [](TradeWindow &t) { t.deliver(records::TraderListAnswer, "0002"); },
         "無權限,查詢失敗！\r\n[0002]"},
        {"other status", [](TradeWindow &t) { t.deliver(records::TraderListAnswer, "0009"); },
         "無法取得交易員名單,查詢失敗！\r\n[0009]"},
        {"unsafe file code",
         [](TradeWindow &t) { t.deliver(records::TraderListAnswer, "0000", "../"); },
         "無法取得交易員名單,查詢失敗！"},
        {"download failed",
         [](TradeWindow &t) {
             t.deliver(records::TraderListAnswer, "0000", "T01");
             t.ack("T01", "0003");
         },
         "無法取得交易員名單,查詢失敗！"},
        {"tmrIniz beyond the time-out",
         [](TradeWindow &t) {
             // timeOut + 1 ticks of the one-second timer pass the time-out by one second while the
             // list is still awaited.
             for (int i = 0; i < t.ctx.timeOut + 1; ++i)
                 t.logic->second();
         },
         "無法取得交易員名單,查詢失敗！"},
        {"rights without 16, 8 or 1", [](TradeWindow &t) { t.listIn(); },
         "委託只允許KeyIn及主管權限,您的權限無法查詢委託明細!"},
    };
    for (const Case &c : cases) {
        closes = 0;
        ctx.recorded.shown.clear();
        // Cases named "rights…" open with rights 2, so the list itself succeeds and only the
        // rights check fails after it. Every other case opens with rights 8.
        open(std::string(c.name).rfind("rights", 0) == 0 ? 2 : 8);
        c.step(*this);
        EXPECT_EQ(closes, 1) << c.name;
        EXPECT_EQ(lastDialog(), L(c.dialog)) << c.name;
        EXPECT_EQ(logic->info(), L("查詢失敗！")) << c.name;
    }
}

TEST_F(TradeWindow, TraderListWaitShowsTheSeconds) {
    open();
    // After two ticks the waiting text ends in the elapsed count, 2.
    logic->second();
    logic->second();
    EXPECT_EQ(logic->info(), L("查詢交易員名單中... ") + "2");
}

TEST_F(TradeWindow, OwnBrokerOnlyWithRight16AndTheQueryRunsForASingleTrader) {
    // With right 16 the broker box holds only the logged-in broker and is locked. With a single
    // trader left, the query goes out without query() being called.
    open(16, "1021");
    listIn();
    ASSERT_EQ(logic->brokers().size(), 1u);
    EXPECT_EQ(logic->brokers()[0].text, "1021-Name1021") << "the broker's own code-name entry";
    EXPECT_FALSE(logic->brokerEnabled());
    EXPECT_FALSE(logic->traderEnabled());
    ASSERT_EQ(logic->traders().size(), 1u);
    ASSERT_EQ(ctx.requests.size(), 1u) << "one trader: the query runs at once";
    // In the 0522 request, offset 28 holds the broker code (4 characters) and offset 32 the trader
    // number (5 characters).
    const std::string &c22 = ctx.requests[0];
    EXPECT_EQ(c22.substr(0, 4), "0522");
    EXPECT_EQ(c22.substr(28, 4), "1021");
    EXPECT_EQ(c22.substr(32, 5), "00021");
}

TEST_F(TradeWindow, QueryChecksFieldsAgainAndNamesTheTrader) {
    open();
    listIn();
    logic->setTime(true, "1130"); // never left: checked again at the query
    // The four-digit "1130" is not HHMMSS. query() checks the fields again, sends nothing and
    // shows the field-error dialog.
    logic->query();
    EXPECT_TRUE(ctx.requests.empty());
    EXPECT_EQ(lastDialog(), L("欄位錯誤,請輸入正確數值！"));
    EXPECT_TRUE(logic->timeInvalid(true));

    // An empty time is allowed. "09" fails when the field is left, and entering the field again
    // shows the format hint.
    logic->setTime(true, "");
    logic->setTime(false, "09");
    logic->leaveTime(false);
    EXPECT_EQ(logic->info(), L("輸入查詢起始時間錯誤!(格式為HHMMSS)"));
    logic->enterTime(false);
    EXPECT_EQ(logic->info(), L("輸入格式為HHMMSS 或 空白"));
    logic->setTime(false, "090000");
    logic->leaveTime(false);
    EXPECT_FALSE(logic->timeInvalid(false));

    logic->setAccount("123");
    // Leaving the account field zero-pads it to 7 digits: "123" becomes "0000123".
    logic->leaveAccount();
    EXPECT_EQ(logic->account(), "0000123");

    // Index -1 means no trader chosen. The trade window reports this on the status bar only.
    logic->chooseTrader(-1);
    logic->query();
    EXPECT_TRUE(ctx.requests.empty());
    EXPECT_EQ(logic->info(), L("未選取交易員！")) << "on the status bar, no dialog";

    logic->chooseTrader(2); // TRADER02
    logic->setStock("6500");
    logic->chooseKind(2); // 成交申報: asked as every kind
    logic->query();
    ASSERT_EQ(ctx.requests.size(), 1u);
    // From offset 22 the request holds the stock padded to 6, broker, trader number, account,
    // start time, the empty end time as six question marks, and the kind as "?".
    EXPECT_EQ(ctx.requests[0].substr(22),
              std::string("6500  ") + "1020" + "00002" + "0000123" + "090000" + "??????" + "?");
    EXPECT_FALSE(logic->controlsEnabled());
    // While a query is pending, a second query() is ignored.
    logic->query();
    EXPECT_EQ(ctx.requests.size(), 1u) << "one query at a time";
}

TEST_F(TradeWindow, QueryTimesOutAndALateAnswerIsOnlyLogged) {
    open();
    listIn();
    logic->query();
    // The query wait counts on ctx.wait rather than the one-second timer. After timeOut ticks the
    // dialog appears and the controls come back.
    ctx.wait.tick();
    EXPECT_EQ(logic->info(), L("處理中...") + "1");
    for (int i = 1; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_EQ(lastDialog(), L("超過處理時間！"));
    EXPECT_TRUE(logic->controlsEnabled());
    deliver(orders::TradeHistoryAnswer, "0000", "A01");
    // The answer that arrives after the time-out starts no transfer, so only the trader list's
    // transfer is recorded.
    EXPECT_TRUE(ctx.transfers.size() == 1u) << "no download after the time-out";
}

TEST_F(TradeWindow, AnswersOtherThanAFile) {
    struct Case {
        const char *status, *info, *dialog;
    };
    // 0001 means no data, with a dialog; 0002 and any other status only set the information line.
    // The controls return in every case.
    const Case cases[] = {
        {"0001", "尚無成交資料", " 尚無成交資料！"},
        {"0002", "查詢失敗,無查詢權限[0002]！", ""},
        {"0099", "查詢失敗[0099]！", ""},
    };
    open();
    listIn();
    for (const Case &c : cases) {
        ctx.recorded.shown.clear();
        logic->query();
        deliver(orders::TradeHistoryAnswer, c.status);
        EXPECT_EQ(logic->info(), L(c.info)) << c.status;
        EXPECT_EQ(lastDialog(), c.dialog[0] ? L(c.dialog) : std::string()) << c.status;
        EXPECT_TRUE(logic->controlsEnabled());
    }
    logic->query();
    deliver(orders::TradeHistoryAnswer, "0000", "A02");
    WriteWholeFile(logic->filePath("A02"), "old");
    // A failed acknowledgement reports an error even though a file with that code exists.
    ack("A02", "0005");
    EXPECT_EQ(logic->info(), L("查詢成交明細資料錯誤！"));
}

TEST_F(TradeWindow, TradeFileTotalsAndCurrencies) {
    open();
    listIn();
    logic->query();
    deliver(orders::TradeHistoryAnswer, "0000", "A01");
    EXPECT_EQ(logic->info(), L("下載明細‥"));
    WriteWholeFile(
        logic->filePath("A01"),
        tradeLine('1', "6500", '1', "0012.35", "00001000", "0000002", "10000000") + "\r\n" +
            tradeLine('4', "6500", '2', "0010.00", "00000500", "0000003", "09300000") + "\r\n" +
            tradeLine('1', "6429", '1', "0001.00", "00000100", "0000004", "09000000") + "\r\n" +
            "bad line\r\n");
    // With 新台幣 preset, the 6429 line is dropped and the malformed fourth line is left out and
    // logged. Totals: buy 1000 × 12.35 = 12,350; sell 500 × 10.00 = 5,000; net quantity 1000 − 500
    // = 500; net amount 12,350 − 5,000 = 7,350. The USD trade still sets dollarNotice.
    ack("A01");
    ASSERT_EQ(logic->rowCount(), 2) << "新台幣 only, the bad line left out";
    EXPECT_EQ(logic->cell(0, 0), "09:30:00:00") << "sorted on the time";
    EXPECT_EQ(logic->cell(0, 2), L("新台幣"));
    EXPECT_EQ(logic->info(),
              L("買總量:1,000股,買成交總額:12,350元,賣總量:500股,賣成交總額:5,000元"));
    EXPECT_EQ(logic->totals().buyAverage, "12.35");
    EXPECT_EQ(logic->totals().netQuantity, "500");
    EXPECT_EQ(logic->totals().netAmount, "7,350");
    EXPECT_TRUE(logic->dollarNotice());
    EXPECT_TRUE(ctx.logged("trade history line 4 left out"));

    logic->chooseCurrency(0); // 全部
    // A new query leaves the earlier trade file on disk.
    logic->query();
    deliver(orders::TradeHistoryAnswer, "0000", "A03");
    EXPECT_TRUE(std::filesystem::exists(logic->filePath("A01")));
    WriteWholeFile(logic->filePath("A03"),
                   tradeLine('1', "6500", '1', "0012.35", "00001000", "0000002", "10000000") +
                       "\r\n" +
                       tradeLine('1', "6429", '1', "0001.00", "00000100", "0000004", "09000000"));
    ack("A03");
    EXPECT_EQ(logic->rowCount(), 2);
    // With 全部 the 09:00 USD trade sorts first. Totals are blank because the two currencies cannot
    // be summed.
    EXPECT_EQ(logic->cell(0, 2), L("美元"));
    EXPECT_EQ(logic->info(), "") << "amounts of two currencies are not added up";
    EXPECT_EQ(logic->totals().buyAverage, "");

    logic->query();
    deliver(orders::TradeHistoryAnswer, "0000", "A04");
    // An empty trade file is treated like status 0001.
    WriteWholeFile(logic->filePath("A04"), "");
    ack("A04");
    EXPECT_EQ(logic->info(), L("尚無成交資料"));
    EXPECT_EQ(lastDialog(), L(" 尚無成交資料！"));
}

TEST_F(TradeWindow, CurrencyAndKindChoices) {
    open();
    // The choices are 全部, 新台幣, then the names from DollarName.
    auto names = logic->currencyChoices();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], L("全部"));
    EXPECT_EQ(names[1], L("新台幣"));
    EXPECT_EQ(names[2], L("美元"));
    EXPECT_EQ(logic->currency(), 1) << "preset to 新台幣";
    EXPECT_EQ(TradeHistoryLogic::kindChoices()[2], L("成交申報"));
}

class TradeNotices : public TradeWindow {
  protected:
    // Runs a full query that leaves one row, so notices have a grid to join. The defaults pick
    // broker index 1 (1020) and trader index 0 (全部人員).
    void filled(int brokerIndex = 1, int traderIndex = 0) {
        open();
        listIn();
        logic->chooseBroker(brokerIndex);
        logic->chooseTrader(traderIndex);
        logic->query();
        deliver(orders::TradeHistoryAnswer, "0000", "A01");
        WriteWholeFile(logic->filePath("A01"),
                       tradeLine('1', "6500", '1', "0012.35", "00001000", "0000002", "10000000"));
        ack("A01");
        ASSERT_EQ(logic->rowCount(), 1);
    }
};

TEST_F(TradeNotices, UpdateAddsOrReplacesAndRecomputes) {
    filled();
    int added = -1, changedRow = -1;
    // The test applies the insert at once, the way the view does around its model insert. New
    // totals: 1000 + 2000 = 3,000 shares and 12,350 + 20,000 = 32,350.
    logic->onRowInsert = [&](int r, const std::function<void()> &apply) {
        added = r;
        apply();
    };
    logic->onRowChanged = [&](int r) { changedRow = r; };
    logic->onRecord(tradeNotice('1', "6500", "0000009"));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(logic->rowCount(), 2);
    EXPECT_EQ(logic->info(), L("買總量:3,000股,買成交總額:32,350元,賣總量:0股,賣成交總額:0元"));
    logic->onRecord(tradeNotice('1', "6500", "0000009"));
    EXPECT_EQ(changedRow, 1) << "same trade sequence number and kind";
    EXPECT_EQ(logic->rowCount(), 2);
    logic->onRecord(tradeNotice('4', "6500", "0000009"));
    EXPECT_EQ(logic->rowCount(), 3) << "another kind is another trade";
}

TEST_F(TradeNotices, KeptOutOrLoggedOrRequeried) {
    filled();
    logic->setStock("6500");
    // The stock chosen at the query counts, not the box's later text.
    logic->onRecord(tradeNotice('1', "6429", "0000010"));
    EXPECT_EQ(logic->rowCount(), 1) << "another currency than chosen";
    logic->onRecord(tradeNotice('1', "6500", "0000011", "KEYIN21"));
    EXPECT_EQ(logic->rowCount(), 1) << "another broker than chosen";
    EXPECT_EQ(logic->info(), "10:30:00:00" + L(" 收到") + "6500" + L("成交通知[價:") + "10.00" +
                                 L("量:") + "2000]");

    // A notice that arrives while a query is pending is not applied; it is logged with a request
    // to query again.
    logic->query();
    logic->onRecord(tradeNotice('1', "6500", "0000012"));
    EXPECT_TRUE(ctx.logged("成交查詢視窗：查詢時收到新的異動通知，請再重新查詢一次！"));
}

TEST_F(TradeNotices, WholeFirmTradeInsideTheFirmQueriesAgain) {
    filled(0, 0); // 全公司, 全部人員
    std::size_t before = ctx.requests.size();
    // The notice is for the chosen firm and comes from counter broker 1021. With the whole firm
    // chosen, the logic sends a new query instead of adding a row.
    logic->onRecord(tradeNotice('1', "6500", "0000013", "DEALER01", "1021"));
    EXPECT_EQ(ctx.requests.size(), before + 1);
}

TEST_F(TradeWindow, PrintSortReactivateAndTheInformationTimer) {
    open();
    listIn();
    logic->query();
    deliver(orders::TradeHistoryAnswer, "0000", "A01");
    WriteWholeFile(logic->filePath("A01"),
                   tradeLine('1', "6500", '1', "0100.00", "00000900", "0000002", "10000000") +
                       "\r\n" +
                       tradeLine('1', "6500", '1', "0020.00", "00010000", "0000003", "11000000"));
    ack("A01");
    // Sorting the same column twice reverses the order. Quantity compares as a number, so 900
    // comes before 10000.
    logic->sortBy(11);
    EXPECT_EQ(logic->cell(0, 11), "900") << "quantity as a number";
    logic->sortBy(11);
    EXPECT_EQ(logic->cell(0, 11), "10000");
    logic->sortBy(10);
    EXPECT_EQ(logic->cell(0, 10), "20.00");

    logic->onDispatch(svc::cmdPrintList, {});
    // Two rows plus 10 fixed title and heading lines; the date line comes from ctx.clock.
    ASSERT_EQ(ctx.printed.size(), 12u);
    EXPECT_EQ(ctx.printed[0], std::string(62, ' ') + L("Zel系統_成交查詢"));
    EXPECT_EQ(ctx.printed[2], std::string(130, ' ') + L("列表日期:") + "2026/12/10");

    // Deactivating sends the reactivate command carrying the handle text.
    logic->setHandleText("12345");
    logic->deactivated();
    ASSERT_FALSE(ctx.commands.empty());
    EXPECT_EQ(ctx.commands.back(), std::make_pair(svc::cmdReactivate, std::string("12345")));

    ASSERT_FALSE(logic->info().empty());
    // The information line clears once 60 seconds have passed since it was set: 59 seconds keep
    // it, 60 clear it.
    ctx.clock = ctx.clock.addSecs(59);
    logic->second();
    EXPECT_FALSE(logic->info().empty());
    ctx.clock = ctx.clock.addSecs(1);
    logic->second();
    EXPECT_TRUE(logic->info().empty()) << "cleared after 60 s";
}

TEST_F(OrderWindow, QueryForTheFirmAndABranchAndTheFile) {
    // Broker 9201 is sent as 9200 in the request. The order window keeps the trader-list file and
    // preselects no trader.
    open(8, "9201");
    EXPECT_EQ(logic->info(), L("處理交易員名冊‥"));
    listIn();
    EXPECT_TRUE(std::filesystem::exists(logic->filePath("T01")));
    EXPECT_EQ(logic->traders()[logic->trader()].text, L("全部人員")) << "no preselection";
    logic->chooseBroker(0);
    logic->query();
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0].substr(0, 4), "0510");
    // With 全部人員, the trader field is five question marks.
    EXPECT_EQ(ctx.requests[0].substr(28, 4), "9200") << "the head office code";
    EXPECT_EQ(ctx.requests[0].substr(32, 5), "?????");

    deliver(orders::OrderHistoryAnswer, "0000", "B01");
    WriteWholeFile(logic->filePath("B01"), orderLine("1020", "T0001", '1', "090000") + "\r\n" +
                                               orderLine("1021", "T0002", '1', "091000") + "\r\n" +
                                               orderLine("1020", "T0001", '6', "093000"));
    ack("B01");
    ASSERT_EQ(logic->rowCount(), 3);
    // Rows are shown newest first. Event '6' reads as 全部成交, and trader number 00001 is named from
    // the list.
    EXPECT_EQ(logic->cell(0, 0), "09:30:00") << "newest first";
    EXPECT_EQ(logic->cell(0, 13), L("全部成交"));
    EXPECT_EQ(logic->cell(0, 11), "Dealer01");
    EXPECT_EQ(logic->info(), L("完成下載委託明細資料！"));

    logic->chooseBroker(2); // 1021
    logic->query();
    EXPECT_EQ(ctx.requests.back().substr(28, 4), "1021");
    deliver(orders::OrderHistoryAnswer, "0000", "B02");
    WriteWholeFile(logic->filePath("B02"), orderLine("1020", "T0001", '1', "090000") + "\r\n" +
                                               orderLine("1021", "T0002", '1', "091000"));
    ack("B02");
    // The file also holds a 1020 line; the window drops it because 1021 is chosen.
    ASSERT_EQ(logic->rowCount(), 1) << "the window filters the broker";
    EXPECT_EQ(logic->cell(0, 12), "1021");

    logic->query();
    deliver(orders::OrderHistoryAnswer, "0000", "B03");
    WriteWholeFile(logic->filePath("B03"), "");
    ack("B03");
    EXPECT_EQ(logic->info(), L("目前無委託明細資料！"));

    logic->chooseTrader(-1);
    logic->query();
    // Unlike the trade window, the order window shows a dialog when no trader is chosen.
    EXPECT_EQ(lastDialog(), L("未選取交易員！")) << "the order window's dialog";

    logic->onDispatch(svc::cmdPrintList, {});
    ASSERT_FALSE(ctx.printed.empty());
    EXPECT_EQ(ctx.printed[0], std::string(62, ' ') + L("Zel系統_委託查詢"));
}

TEST_F(OrderWindow, OrderChangeLineForTheFirmOnly) {
    open(8, "9201");
    listIn();
    auto c07 = [](const std::string &broker) {
        RecordBuilder b(book::OrderChange);
        b.time("101530").set("broker", broker).set("stock", "6500");
        return b.str();
    };
    // 9255 shares its first two characters, 92, with the logged-in 9201, so the change is
    // announced and logged. A 1020 change adds no log.
    logic->onRecord(c07("9255"));
    EXPECT_EQ(logic->info(), L("主機傳來最新委託異動通知[10:15:30],請重新查詢!"))
        << "a firm starting with 9: two characters";
    EXPECT_TRUE(ctx.logged("主機傳來最新委託異動通知"));
    logic->onRecord(c07("9455"));
    ctx.logs.clear();
    logic->onRecord(c07("1020"));
    EXPECT_TRUE(ctx.logs.empty());
    EXPECT_EQ(logic->rowCount(), 0) << "the grid is not changed";

    // The change line clears after 6 seconds.
    ctx.clock = ctx.clock.addSecs(6);
    logic->second();
    EXPECT_TRUE(logic->info().empty()) << "cleared after 6 s";
}

TEST_F(OrderWindow, Message500RunsOnlyForATBroker) {
    open(8, "1020");
    listIn();
    // Broker 1020 sends nothing. After reopening as 102T, the same call sends one request.
    logic->message500();
    EXPECT_TRUE(ctx.requests.empty());
    open(8, "102T");
    listIn();
    logic->message500();
    EXPECT_EQ(ctx.requests.size(), 1u);
}

TEST_F(OrderWindow, RefusedWithoutRights) {
    // Rights 4 pass the list but fail the order window's rights check, which closes the window.
    open(4);
    listIn();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(lastDialog(), L("委託只允許前台及主管權限,您的權限無法查詢委託明細!"));
}

TEST(HistoryWindows, TwoWindowsNeverShareAFile) {
    App();
    FakeWindowContext a, b;
    // The second context gets its own windowId, so the same file code yields two different paths.
    b.windowId = "0008";
    a.login();
    b.login();
    TradeHistoryLogic one(a);
    OrderHistoryLogic two(b);
    EXPECT_NE(one.filePath("A01"), two.filePath("A01"));
}
