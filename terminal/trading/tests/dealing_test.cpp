// Point-and-click dealing without a screen: the lists of the book and their change notices, the
// double-click's steps with the trade price limits, the confirmation (password, quantity, the
// 0401 byte for byte, resends, time-out, answers) and ConfirmTradeList after every ending, the
// texts of codes 311 and 853, window groups and the recent stocks.

#include "controls/cp950.h"
#include "maintenance/pricelimits.h"
#include "orders/bookformats.h"
#include "shell/inifile.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"
#include "testsupport/table_book.h"
#include "trading/confirm_logic.h"
#include "trading/dealformats.h"
#include "trading/dealing_logic.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <memory>

namespace {

using dealing::ConfirmLogic;
using dealing::DealingLogic;

// The dealing logic keeps its texts in code page 950, so expected literals are converted the same
// way.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Broker 1020 recommends 6416 and 5678; 2330 is another firm's.
void WriteReference(const std::string &folder) {
    // Writes file 017 as stock lines: the code padded to 6, "01", the name padded to 16, all
    // padded to 77, then "TWD" and CR LF. It writes file 008 as stock-and-broker lines padded to
    // 38. The 008 lines are what make 6416 and 5678 recommended by 1020.
    const std::pair<const char *, const char *> stocks[] = {
        {"6416", "瑞祺"}, {"5678", "五六"}, {"2330", "台積電"}};
    std::string s;
    for (const auto &[code, name] : stocks)
        s += PadRightTo(PadRightTo(code, 6) + "01" + PadRightTo(cp950::lit(name), 16), 77) +
             "TWD\r\n";
    WriteWholeFile(folder + "017", s);
    std::string intro;
    for (const char *l : {"6416  1020", "5678  1020", "2330  9999"})
        intro += PadRightTo(l, 38) + "\r\n";
    WriteWholeFile(folder + "008", intro);
}

// The confirmation's own window: its records, waits and log, and the dealing window's session
// and dialogs.
class ConfirmContext : public FakeWindowContext {
  public:
    // A context of its own, so the tests can check each confirmation's sent records, waits and
    // logs apart from the dealing window's. It shares the dealing window's session and recorded
    // dialogs, so shown() also sees the confirmations' messages.
    explicit ConfirmContext(FakeWindowContext &dealing) : dealing_(dealing) {
        tag = 103;
        windowId = "0009";
    }
    SessionServices *session() override { return dealing_.session(); }
    DialogService &dialogs() override { return dealing_.recorded; }

  private:
    FakeWindowContext &dealing_;
};

// A confirmation as the window keeps it: its context lives as long as it does; closing it ends
// the logic (as the window's close does).
struct OpenConfirm {
    // Owned here. The logic holds a reference to it, so the context must outlive the logic.
    std::unique_ptr<ConfirmContext> ctx;
    // Shared with the DealingLogic returned by openConfirm. destroy() drops this reference to
    // simulate the window going away.
    std::shared_ptr<ConfirmLogic> logic;
    // Counts calls to onBringForward.
    int broughtForward = 0;
    std::vector<dealing::TradeResult> results;
    bool closed = false;
};

// The confirmations' answer waits run QTimers.
QCoreApplication &App() {
    // One QCoreApplication for the whole test binary, created on the first fixture and kept by the
    // static.
    static int argc = 1;
    static char name[] = "dealing_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class DealingTest : public ::testing::Test {
  protected:
    DealingTest() {
        App();
        WriteReference(ctx.folders().systemData);
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadIntroBrokers();
        LoginCounters counters;
        // The counters stand at 41 and 76, so the first request takes trade number 42 and sequence
        // 77, the values in the expected 0401 record and the answers.
        counters.tradeNo = 41;
        counters.orderTradeSeq = 76;
        // The check trims its input, so "secret " and " secret" are both accepted.
        ctx.login(counters).setPasswordCheck(
            [](std::string_view typed) { return Trim(typed) == "secret"; });
        limits.refill({{"6416", ""}, {"5678", ""}});
        // 6416: buys 19.50 (1000), 19.00 (3000); sells 20.00 #0000005 (2000), 20.00 #0000010
        // (4000), 21.00 (1000). 5678: one buy.
        auto &s = book.stock("6416");
        // Each entry is market sequence, broker, price in hundredths and shares, so 1950 is 19.50.
        s.sides[0] = {{"0000003", "9800", 1950, 1000}, {"0000004", "9801", 1900, 3000}};
        s.sides[1] = {{"0000005", "9800", 2000, 2000},
                      {"0000010", "9802", 2000, 4000},
                      {"0000012", "9800", 2100, 1000}};
        book.stock("5678").sides[0] = {{"0000020", "9800", 990, 5000}};
    }

    DealingLogic &open() {
        DealingLogic::Ports ports;
        ports.book = [this] { return &book; };
        ports.limits = [this] { return &limits; };
        // Each confirmation gets a context that lives as long as it does. The raw pointer stays
        // valid because the OpenConfirm is heap-allocated and only its unique_ptr moves into the
        // vector.
        ports.openConfirm = [this](const dealing::ConfirmSetup &setup) {
            auto c = std::make_unique<OpenConfirm>();
            c->ctx = std::make_unique<ConfirmContext>(ctx);
            c->logic = std::make_shared<ConfirmLogic>(*c->ctx, setup);
            OpenConfirm *raw = c.get();
            c->logic->onBringForward = [raw] { ++raw->broughtForward; };
            c->logic->onResult = [raw](const dealing::TradeResult &r) {
                raw->results.push_back(r);
            };
            // Mirrors the window's close: the flag is set and the logic is told it has closed,
            // which takes it off the dealing window's list.
            c->logic->onRequestClose = [raw] {
                raw->closed = true;
                raw->logic->closed();
            };
            confirms.push_back(std::move(c));
            return confirms.back()->logic;
        };
        ports.openStockWindow = [this](int position) { opened.push_back(position); };
        // Replaces any previous DealingLogic and destroys it, which saves its recent stocks (see
        // the last test).
        logic = std::make_unique<DealingLogic>(ctx, std::move(ports));
        return *logic;
    }
    OpenConfirm &last() { return *confirms.back(); }
    // The confirmation window goes away (its logic with it).
    void destroy(OpenConfirm &c) { c.logic.reset(); }

    std::string notice(const char *kind, const char *seq, const char *side, const char *price,
                       const char *qty, const char *broker = "9800", const char *stock = "6416") {
        // A 0507 order change for 6416 from broker 9800 unless told otherwise. Side "1" is a buy
        // and "2" a sell.
        return BuildRecord(book::OrderChange, {"0507", "00000000", "163005", "0000"},
                           {{"changeKind", kind},
                            {"stock", stock},
                            {"orderNo", "00001"},
                            {"broker", broker},
                            {"marketSeq", seq},
                            {"kind", "1"},
                            {"side", side},
                            {"price", price},
                            {"quantity", qty},
                            {"time", "163005"}});
    }
    std::string answer(const std::string &status, const std::string &seq,
                       const std::string &tradeNo, const std::string &marketSeq) {
        // A 0402 trade answer addressed with the dealing context's origin id and carrying the
        // given status.
        return BuildRecord(deal::TradeAnswer, {"0402", ctx.originId(), "163006", status},
                           {{"seq", seq}, {"tradeNo", tradeNo}, {"marketSeq", marketSeq}});
    }
    // The side's market sequence numbers and quantities as shown.
    static std::string side(const std::vector<dealing::Entry> &list) {
        // A blank padding row prints as "- ". Otherwise it prints sequence@price x shares, with
        // the price as the raw field, for example 0020.00.
        std::string s;
        for (const auto &e : list)
            s += e.blank() ? std::string("- ")
                           : Trim(e.marketSeq) + "@" + Trim(e.price) + "x" +
                                 std::to_string(e.shares()) + " ";
        return s;
    }
    bool shown(const char *utf8Part) const {
        for (const auto &d : ctx.recorded.shown)
            if (d.text.contains(QString::fromUtf8(utf8Part))) return true;
        return false;
    }
    // Clicks the sell 20.00 #0000010 of 6416 and confirms it with the password.
    OpenConfirm &confirmSecondTwenty(long long shares = 6000) {
        // Row 1 of the sells is #0000010. Its cumulative quantity is 2000 + 4000 = 6000, the
        // smallest volume the confirmation accepts.
        open().choose("6416");
        logic->doubleClick(1, DealingLogic::SPrice);
        OpenConfirm &c = last();
        c.logic->setPassword("secret ");
        c.logic->setVolume(shares);
        c.logic->confirm();
        return c;
    }

    FakeWindowContext ctx;
    TableBook book;
    TradePriceLimits limits;
    std::vector<std::unique_ptr<OpenConfirm>> confirms;
    std::vector<int> opened;
    std::unique_ptr<DealingLogic> logic;
};

// ---- lists ------------------------------------------------------------------------------------

TEST_F(DealingTest, AllStocksShowBestOrdersAndOneStockItsWholeBook) {
    DealingLogic &d = open();
    EXPECT_EQ(d.caption(), L("點選成交[最佳委託]"));
    // The first item is the all-stocks choice. 2330 is missing because file 008 names another
    // broker for it.
    EXPECT_EQ(d.items().front(), "####  " + L("最佳委託"));
    EXPECT_EQ(d.items().size(), 3u); // #### and the two recommended stocks
    ASSERT_EQ(d.rowCount(), 2);
    EXPECT_EQ(d.cellText(0, DealingLogic::StockCol), "6416");
    EXPECT_EQ(d.cellText(0, DealingLogic::BPrice), "19.50");
    // The best sell's own 2,000 (#0000005), not the 6,000 of every sell at 20.00.
    EXPECT_EQ(d.cellText(0, DealingLogic::SQty), "2,000");
    EXPECT_EQ(d.cellText(1, DealingLogic::SPrice), ""); // 5678 has no sell order
    EXPECT_EQ(d.cellText(1, DealingLogic::SQty), "");

    ASSERT_TRUE(d.choose("6416  " + L("瑞祺")));
    EXPECT_EQ(d.caption(), L("點選成交 [6416瑞祺]"));
    EXPECT_EQ(side(d.sells()), "0000005@0020.00x2000 0000010@0020.00x4000 0000012@0021.00x1000 ");
    // The buy side is padded with a blank entry to the three rows of the sells.
    EXPECT_EQ(side(d.buys()), "0000003@0019.50x1000 0000004@0019.00x3000 - ");
    EXPECT_EQ(d.indexOf("0000010", false), 1);
    EXPECT_EQ(d.indexOf("0000010", true), -1);
    EXPECT_EQ(d.recent(), std::vector<std::string>{"6416"});
    EXPECT_FALSE(d.choose("2330")); // another firm's stock
    // Only recommended stocks can be chosen. A path-like text is refused like any other unknown
    // code.
    EXPECT_FALSE(d.choose("../x"));
}

TEST_F(DealingTest, ShortOrderLinesReadMissingFieldsAsEmpty) {
    const std::string full = TableBook::line(book.stocks[0], 0);
    ASSERT_EQ(full.size(), 90u);
    for (std::size_t n : {90u, 88u, 80u, 45u, 30u, 0u}) {
        // A short line leaves a side blank when it ends before that side's price field, which ends
        // at 31 for the buy side and at 76 for the sell side.
        auto [b, s] = dealing::ParseOrderLine(full.substr(0, n));
        EXPECT_EQ(b.blank(), n < 31) << n; // the buy price ends at 31
        EXPECT_EQ(s.blank(), n < 76) << n;
    }
}

TEST_F(DealingTest, OneStockFollowsChangeNotices) {
    // The sells start empty here, so the whole sell side is built from notices.
    book.stock("6416").sides[1].clear();
    DealingLogic &d = open();
    d.choose("6416");
    // The equal-price case: #0000005 goes before #0000010 at 20.00 whatever the arrival order.
    d.onRecord(notice("A", "0000010", "2", "0020.00", "00004000"));
    // Arrival order is 10, 12, 5. The side is sorted by price, then by market sequence.
    d.onRecord(notice("A", "0000012", "2", "0021.00", "00001000"));
    d.onRecord(notice("A", "0000005", "2", "0020.00", "00002000"));
    EXPECT_EQ(side(d.sells()), "0000005@0020.00x2000 0000010@0020.00x4000 0000012@0021.00x1000 ");

    struct Case {
        const char *what;
        std::string record;
        const char *sells;
        const char *logged;
    };
    // The cases apply in turn, each to the list the previous one left.
    const Case cases[] = {
        {"repeated add", notice("A", "0000005", "2", "0020.00", "00002000"),
         "0000005@0020.00x2000 0000010@0020.00x4000 0000012@0021.00x1000 ", "重覆新增委託單略過"},
        {"update", notice("U", "0000010", "2", "0020.00", "00001500"),
         "0000005@0020.00x2000 0000010@0020.00x1500 0000012@0021.00x1000 ", nullptr},
        {"unknown update adds", notice("U", "0000011", "2", "0019.00", "00000700"),
         "0000011@0019.00x700 0000005@0020.00x2000 0000010@0020.00x1500 0000012@0021.00x1000 ",
         "改成新增"},
        {"update to 0 deletes", notice("U", "0000005", "2", "0020.00", "00000000"),
         "0000011@0019.00x700 0000010@0020.00x1500 0000012@0021.00x1000 ", nullptr},
        {"update 0 of an unknown order adds nothing", notice("U", "0000099", "2", "0020.00", "0"),
         "0000011@0019.00x700 0000010@0020.00x1500 0000012@0021.00x1000 ", "找不到原委託單"},
        {"delete", notice("D", "0000011", "2", "0019.00", "00000700"),
         "0000010@0020.00x1500 0000012@0021.00x1000 ", nullptr},
        {"own firm ignored", notice("A", "0000030", "2", "0018.00", "00000100", "1020"),
         "0000010@0020.00x1500 0000012@0021.00x1000 ", nullptr},
        {"other stock ignored", notice("A", "0000031", "2", "0018.00", "100", "9800", "5678"),
         "0000010@0020.00x1500 0000012@0021.00x1000 ", nullptr},
    };
    for (const Case &c : cases) {
        ctx.logs.clear();
        d.onRecord(c.record);
        EXPECT_EQ(side(d.sells()), c.sells) << c.what;
        if (c.logged) {
            EXPECT_TRUE(ctx.logged(c.logged)) << c.what;
        }
        // Both sides are always padded to the same row count.
        EXPECT_EQ(d.buys().size(), d.sells().size()) << c.what;
    }
    // Deleting the last orders drops the rows blank on both sides, one row stays.
    for (const char *seq : {"0000010", "0000012"})
        d.onRecord(notice("D", seq, "2", "0020.00", "0"));
    for (const char *seq : {"0000003", "0000004"})
        d.onRecord(notice("D", seq, "1", "0019.50", "0"));
    // After every order is deleted, the blank rows are dropped down to one.
    EXPECT_EQ(d.rowCount(), 1);
    EXPECT_TRUE(d.entryAt(0, true)->blank());
}

TEST_F(DealingTest, AllStocksReloadOnNoticesUnlessFrozen) {
    // Block mode accepts "y" as well as "Y".
    ctx.settings["TradeBlockMode"] = "y";
    DealingLogic &d = open();
    // The book changes before the pointer enters. While the pointer is inside, notices do not
    // reload the all-stocks list, and leaving it reloads from the book.
    book.stock("6416").sides[0].front().cents = 1960;
    d.pointerEntered();
    EXPECT_EQ(d.caption(), L("點選成交[最佳委託] 凍結畫面"));
    d.onRecord(notice("U", "0000003", "1", "0019.60", "00001000"));
    EXPECT_EQ(d.cellText(0, DealingLogic::BPrice), "19.50");
    d.pointerLeft();
    EXPECT_EQ(d.caption(), L("點選成交[最佳委託]"));
    EXPECT_EQ(d.cellText(0, DealingLogic::BPrice), "19.60");
}

// ---- double-click -----------------------------------------------------------------------------

TEST_F(DealingTest, CumulativeQuantityDownToTheClickedOrder) {
    DealingLogic &d = open();
    d.choose("6416");
    // Any column of a side works. Quantity column or price column, row 1 gives cumulative 2000 +
    // 4000 = 6000.
    d.doubleClick(1, DealingLogic::SQty); // the second 20.00
    ASSERT_EQ(confirms.size(), 1u);
    const ConfirmLogic &c = *last().logic;
    EXPECT_EQ(c.setup().cumulative, 6000);
    EXPECT_EQ(c.volumeText(), "6,000");
    EXPECT_EQ(c.caption(), L("點選-委賣交易確認"));
    // Clicking a sell order means the dealer buys, with side code "FS".
    EXPECT_EQ(c.sideLabel(), L("己方買進"));
    EXPECT_EQ(c.bondText(), "6416" + L("瑞祺"));
    EXPECT_EQ(c.rateText(), "20.00");
    EXPECT_EQ(c.middlePanel(), L("使用者確認中"));
    EXPECT_FALSE(d.popupEnabled());
    ASSERT_EQ(d.confirmations().size(), 1u);
    EXPECT_EQ(d.confirmations()[0].sideCode, "FS");
    EXPECT_EQ(d.confirmations()[0].marketSeq, "0000010");

    // A buy order: the dealer sells to it.
    d.doubleClick(1, DealingLogic::BBroker);
    // Row 1 of the buys is #0000004 at 19.00. Its cumulative quantity is 1000 + 3000 = 4000, with
    // side code "FB".
    EXPECT_EQ(last().logic->setup().sideCode, "FB");
    EXPECT_EQ(last().logic->setup().cumulative, 4000);
    EXPECT_EQ(last().logic->caption(), L("點選-委買交易確認"));

    // The same order again brings its confirmation forward: no second one.
    d.doubleClick(1, DealingLogic::SPrice);
    // The repeated sell click only raised the first confirmation, so there are still two.
    EXPECT_EQ(confirms.size(), 2u);
    EXPECT_EQ(confirms[0]->broughtForward, 1);

    // A blank cell, an order the book no longer has, the stock column.
    ctx.logs.clear();
    // Row 2 of the buys is only padding, so the click is logged and nothing opens.
    d.doubleClick(2, DealingLogic::BPrice);
    EXPECT_TRUE(ctx.logged("sIndex 為空白"));
    book.stock("6416").sides[1].pop_back();
    // #0000012 is still shown but no longer in the book. The click logs the missing sequence
    // number and reloads the sells down to two.
    d.doubleClick(2, DealingLogic::SPrice);
    EXPECT_TRUE(ctx.logged("找不到查詢的股票委託單續號->0000012"));
    EXPECT_EQ(d.sells().size(), 2u); // reloaded
    EXPECT_EQ(confirms.size(), 2u);
}

TEST_F(DealingTest, StockColumnOpensANewWindowForTheStock) {
    DealingLogic &d = open();
    // In the all-stocks window, the stock column of row 1 (5678) asks for a new window at position
    // 1. showPosition(1) then chooses that stock.
    d.doubleClick(1, DealingLogic::StockCol);
    EXPECT_EQ(opened, std::vector<int>{1});
    d.showPosition(1);
    EXPECT_EQ(d.choice(), "5678");
    d.doubleClick(0, DealingLogic::StockCol); // one stock shown: nothing
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DealingTest, CumulativeQuantityOverEightDigitsTradesNothing) {
    // 99999999 + 4000 no longer fits the eight digits of the record's quantity. No confirmation
    // opens and the popup stays enabled.
    book.stock("6416").sides[1][0].shares = 99999999;
    DealingLogic &d = open();
    d.choose("6416");
    d.doubleClick(1, DealingLogic::SPrice);
    EXPECT_TRUE(confirms.empty());
    EXPECT_TRUE(ctx.logged("委買委賣累計量超出99,999,999"));
    EXPECT_TRUE(d.popupEnabled());
}

TEST_F(DealingTest, TradePriceLimits) {
    struct Case {
        const char *what;
        bool switchOn;
        bool block;
        const char *stock; // clicked: the 5678 buy at 9.90 or the 6416 sell at 21.00
        long long sellLimit, buyLimit;
        const char *shown; // nullptr: a confirmation opens
    };
    const long long none = -1;
    // 5678's buy at 9.90 is a dealer sale, checked against the sell floor: 1000 (10.00) refuses it
    // and 990 allows it. 6416's sell at 21.00 is a dealer purchase, checked against the buy
    // ceiling: 2050 refuses it and is shown as 20.5. Limits count only while the switch is on.
    const Case cases[] = {
        {"below the lower limit", true, false, "5678", 1000, none,
         "點選價格需大於賣價下限( 10 元)"},
        {"at the lower limit", true, false, "5678", 990, none, nullptr},
        {"unset limits refuse nothing", true, false, "5678", none, none, nullptr},
        {"switch up", false, false, "5678", 1000, none, nullptr},
        {"block mode, switch up", false, true, "5678", 1000, none, nullptr},
        {"above the upper limit", true, false, "6416", none, 2050,
         "點選價格需小於買價上限( 20.5 元)"},
        {"block mode, refused", true, true, "6416", none, 2050, "點選價格需小於買價上限( 20.5 元)"},
    };
    for (const Case &c : cases) {
        confirms.clear();
        ctx.recorded.shown.clear();
        ctx.logs.clear();
        ctx.settings["TradeBlockMode"] = c.block ? "Y" : "N";
        ctx.session()->tradePriceLimitOn = c.switchOn;
        for (const char *code : {"6416", "5678"}) {
            PriceLimit *l = limits.find(code);
            l->sell = c.sellLimit < 0 ? maint::kNoSellLimit : c.sellLimit;
            l->buy = c.buyLimit < 0 ? maint::kNoBuyLimit : c.buyLimit;
        }
        DealingLogic &d = open();
        d.choose(c.stock);
        if (std::string(c.stock) == "5678")
            d.doubleClick(0, DealingLogic::BPrice);
        else
            d.doubleClick(2, DealingLogic::SPrice);
        EXPECT_EQ(confirms.size(), c.shown ? 0u : 1u) << c.what;
        if (c.shown) {
            EXPECT_TRUE(shown(c.shown)) << c.what;
        }
        // The log line comes only with a refusal in block mode.
        EXPECT_EQ(ctx.logged("超過交易價格限制！"), c.shown && c.block) << c.what;
        // Dropped so that the next case opens with its own settings.
        logic.reset();
    }
    // A stock missing from the table is refused.
    ctx.session()->tradePriceLimitOn = true;
    // The table now lacks 5678, so with the switch on its click is refused and logged.
    limits.refill({{"6416", ""}});
    DealingLogic &d = open();
    d.choose("5678");
    d.doubleClick(0, DealingLogic::BPrice);
    EXPECT_TRUE(ctx.logged("找不到推薦股票資料"));
    EXPECT_TRUE(confirms.empty());
}

TEST_F(DealingTest, BlockModeActsOnTheLinesOfTheFirstClick) {
    ctx.settings["TradeBlockMode"] = "Y";
    DealingLogic &d = open();
    d.choose("6416");
    d.pointerEntered();
    // In block mode, the first press keeps the lines it was made on and reloads.
    d.click(0, DealingLogic::SPrice); // keeps the lines, reloads
    // A better order arrives: the double-click's second press shows it.
    auto &sells = book.stock("6416").sides[1];
    sells.insert(sells.begin(), {"0000020", "9803", 1980, 500});
    // The second press shows the reloaded lines, with the new best order in row 0.
    d.click(0, DealingLogic::SPrice);
    EXPECT_EQ(d.sells()[0].marketSeq, "0000020");
    d.doubleClick(0, DealingLogic::SPrice);
    ASSERT_EQ(confirms.size(), 1u);
    // The double-click still acts on the kept row 0, #0000005. Its cumulative quantity is taken
    // from the current book: 500 for the new 19.80 order plus 2000 gives 2500.
    EXPECT_EQ(last().logic->setup().marketSeq, "0000005");
    EXPECT_EQ(last().logic->setup().cumulative, 2500);
    // A cell without an order reloads instead of trading.
    d.doubleClick(2, DealingLogic::BPrice);
    // The blank buy row reloads and opens nothing.
    EXPECT_EQ(confirms.size(), 1u);
}

// ---- confirmation -----------------------------------------------------------------------------

TEST_F(DealingTest, TradeRequestByteForByteAndItsResends) {
    // The 48 bytes are the 0401 code, a field of 8, the time, the status, the resend flag "N",
    // sequence 00077 (76 + 1), trade number 00042 (41 + 1), the market sequence and the quantity
    // in 8 digits.
    OpenConfirm &c = confirmSecondTwenty(7000);
    ASSERT_EQ(c.ctx->sent.size(), 1u);
    const std::string expected = "0401"
                                 "00000007"
                                 "163005"
                                 "0000"
                                 "N"
                                 "00077"
                                 "00042"
                                 "0000010"
                                 "00007000";
    EXPECT_EQ(c.ctx->sent[0], expected);
    EXPECT_EQ(expected.size(), 48u);
    EXPECT_EQ(c.logic->middlePanel(), L("交易中"));
    EXPECT_EQ(c.logic->rightPanel(), "00042");
    EXPECT_FALSE(c.logic->okEnabled());
    EXPECT_FALSE(c.logic->cancelEnabled());
    EXPECT_EQ(logic->confirmations()[0].tradeNo, "00042"); // told by 853
    EXPECT_EQ(logic->confirmations()[0].seqNo, "00077");
    // The activity log names the record; no log line holds the password.
    bool activity = false;
    for (const auto &[cmd, text] : c.ctx->commands)
        activity |= cmd == svc::cmdWriteActivityLog && text == "C->S(CTrad)" + expected;
    EXPECT_TRUE(activity);
    for (const auto *logs : {&c.ctx->logs, &ctx.logs})
        for (const std::string &line : *logs)
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    // Pressing while waiting does nothing; Cancel is refused.
    c.logic->confirm();
    // A press while waiting sends nothing, and Cancel is refused with the waiting message.
    EXPECT_EQ(c.ctx->sent.size(), 1u);
    EXPECT_FALSE(c.logic->cancel());
    EXPECT_TRUE(shown("申報交易待回應中‥"));

    // Two time-outs, two resends of the same bytes with "Y", then the fourth press ends it.
    for (int resend = 1; resend <= 2; ++resend) {
        // Each time-out takes timeOut ticks of the wait. A resend repeats the record with only the
        // flag at offset 22 (4 + 8 + 6 + 4) changed to 'Y'.
        for (int t = 0; t < c.ctx->timeOut; ++t)
            c.ctx->wait.tick();
        EXPECT_EQ(c.logic->middlePanel(), L("狀態:申報未回應"));
        EXPECT_TRUE(c.logic->okEnabled());
        EXPECT_TRUE(c.ctx->logged("送出交易單 5 秒未獲回應[00042]"));
        EXPECT_TRUE(shown("申報超過5秒沒有回應!!"));
        c.logic->confirm();
        ASSERT_EQ(c.ctx->sent.size(), 1u + resend);
        std::string again = expected;
        again[22] = 'Y';
        EXPECT_EQ(c.ctx->sent.back(), again);
        EXPECT_EQ(c.logic->middlePanel(), L("再申報交易中"));
    }
    // The third time-out. The press after it sends nothing and closes the confirmation, so one
    // request never goes out more than three times.
    for (int t = 0; t < c.ctx->timeOut; ++t)
        c.ctx->wait.tick();
    c.logic->confirm();
    EXPECT_EQ(c.ctx->sent.size(), 3u);
    EXPECT_TRUE(shown("重復申報交易單超過三次不成功，結束申報!!"));
    EXPECT_TRUE(c.closed);
    EXPECT_TRUE(logic->confirmations().empty());
    EXPECT_TRUE(logic->popupEnabled());
    // The counters were taken once.
    EXPECT_EQ(ctx.session()->tradeNo(), 42);
}

TEST_F(DealingTest, PasswordAndQuantityRules) {
    open().choose("6416");
    logic->doubleClick(1, DealingLogic::SPrice);
    OpenConfirm &c = last();
    // Three wrong tries keep the confirmation open and send nothing.
    for (int wrong = 1; wrong <= 3; ++wrong) {
        c.logic->setPassword("guess");
        c.logic->confirm();
        EXPECT_FALSE(c.closed) << wrong;
    }
    EXPECT_TRUE(shown("請輸入正確密碼!!"));
    EXPECT_TRUE(c.ctx->sent.empty());

    struct Case {
        long long shares;
        const char *shown; // nullptr: sent
    };
    // The volume must be above zero and at least the cumulative 6,000. 6001 is accepted.
    const Case cases[] = {
        {0, "交易股數 <= 0 錯誤！"},
        {5999, "交易股數錯誤！< 累計量6,000股"},
        {6001, nullptr},
    };
    for (const Case &q : cases) {
        ctx.recorded.shown.clear();
        c.logic->setPassword(" secret");
        c.logic->setVolume(q.shares);
        c.logic->confirm();
        if (q.shown) {
            EXPECT_TRUE(shown(q.shown)) << q.shares;
        }
        EXPECT_EQ(c.ctx->sent.size(), q.shown ? 0u : 1u) << q.shares;
    }
    // The accepted volume fills the final eight bytes.
    EXPECT_TRUE(c.ctx->sent[0].ends_with("00006001"));

    // A fourth wrong password ends the confirmation.
    logic->doubleClick(0, DealingLogic::BPrice);
    OpenConfirm &d = last();
    // The fourth wrong try closes this confirmation and clears its password. The first one,
    // already sent and waiting, stays listed.
    for (int wrong = 1; wrong <= 4; ++wrong) {
        d.logic->setPassword("guess");
        d.logic->confirm();
    }
    EXPECT_TRUE(shown("密碼錯誤超過三次!將結束本視窗!"));
    EXPECT_TRUE(d.closed);
    EXPECT_EQ(d.logic->password(), "");
    EXPECT_EQ(logic->confirmations().size(), 1u);
}

TEST_F(DealingTest, RememberedPasswordFillsTheNextConfirmation) {
    open().choose("6416");
    logic->doubleClick(0, DealingLogic::SPrice);
    OpenConfirm &c = last();
    EXPECT_FALSE(c.logic->remember());
    c.logic->setRemember(true);
    c.logic->setPassword("secret");
    c.logic->confirm();
    // Once a confirmation has been sent, its remember box is disabled. The choice passes to the
    // dealing window.
    EXPECT_FALSE(c.logic->rememberEnabled());
    EXPECT_TRUE(logic->rememberPassword());
    // The next confirmation starts with remember checked and the password filled in.
    logic->doubleClick(0, DealingLogic::BPrice);
    EXPECT_TRUE(last().logic->remember());
    EXPECT_EQ(last().logic->password(), "secret");
    logic->setRememberPassword(false);
    // Turning the choice off clears the session's remembered password.
    EXPECT_EQ(ctx.session()->rememberedTradePassword, "");
}

TEST_F(DealingTest, CounterPastFiveDigitsRefusesTheSend) {
    LoginCounters counters;
    // 99999 + 1 would need six digits in a five-digit field. The send is refused and logged, and
    // the confirmation is not left waiting.
    counters.tradeNo = 99999;
    ctx.login(counters).setPasswordCheck([](std::string_view t) { return Trim(t) == "secret"; });
    OpenConfirm &c = confirmSecondTwenty();
    EXPECT_TRUE(c.ctx->sent.empty());
    EXPECT_TRUE(c.ctx->logged("99999"));
    EXPECT_TRUE(shown("無法送出交易單"));
    EXPECT_FALSE(c.logic->waiting());
}

TEST_F(DealingTest, AnswersAndConfirmTradeListAfterEachEnding) {
    // Accepted: the result, then the confirmation closes and leaves the list.
    OpenConfirm &c = confirmSecondTwenty();
    // Status 0000 with the request's own sequence 00077 and trade number 00042 accepts the
    // request.
    logic->onRecord(answer("0000", "00077", "00042", "0000010"));
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].bond, L("交易股票:") + "6416" + L("瑞祺"));
    EXPECT_EQ(c.results[0].sideLabel, L("己方買進"));
    EXPECT_EQ(c.results[0].rate, L("交易價格:") + "20.00");
    EXPECT_EQ(c.results[0].status, L("狀態:成交"));
    EXPECT_TRUE(c.closed);
    EXPECT_TRUE(c.ctx->logged("交易確認收到："));
    EXPECT_TRUE(logic->confirmations().empty());
    // The answer also stops the confirmation's wait.
    EXPECT_FALSE(c.ctx->wait.waiting());

    // Refused: the status text, closed.
    logic->doubleClick(1, DealingLogic::SPrice);
    // The second request takes 78 and 43. Status 0413 shows the text with ERR, the record code and
    // the status, and closes the confirmation without a result.
    OpenConfirm &r = last();
    r.logic->setPassword("secret");
    r.logic->confirm();
    logic->onRecord(answer("0413", "00078", "00043", "0000010"));
    EXPECT_TRUE(shown("送出交易單錯誤\r\n[ERR04020413]"));
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.results.empty());
    EXPECT_TRUE(logic->confirmations().empty());

    // Cancelled before sending, and closed with the window while idle.
    logic->doubleClick(0, DealingLogic::SPrice);
    // Cancel succeeds before anything has been sent.
    EXPECT_TRUE(last().logic->cancel());
    EXPECT_TRUE(logic->confirmations().empty());
    logic->doubleClick(0, DealingLogic::SPrice);
    logic->doubleClick(0, DealingLogic::BPrice);
    EXPECT_EQ(logic->confirmations().size(), 2u);
    // With only idle confirmations, mayClose says yes and closes them all, which enables the popup
    // again.
    EXPECT_TRUE(logic->mayClose());
    EXPECT_TRUE(logic->confirmations().empty());
    EXPECT_TRUE(logic->popupEnabled());

    // A record of another kind, to the window and to a confirmation.
    ctx.logs.clear();
    // An unknown record code is logged by the window.
    logic->onRecord("0999" + std::string(30, '0'));
    EXPECT_TRUE(ctx.logged("點選視窗收到不明資料[0999]"));
}

TEST_F(DealingTest, ClosingWhileAConfirmationWaits) {
    OpenConfirm &c = confirmSecondTwenty();
    // While a request waits, mayClose refuses, brings the confirmation forward and shows the
    // waiting message.
    EXPECT_FALSE(logic->mayClose());
    EXPECT_EQ(c.broughtForward, 1);
    EXPECT_TRUE(shown("申報交易待回應中‥"));
    EXPECT_FALSE(c.closed);
    // Once it has timed out, the window closes and takes it along.
    for (int t = 0; t < c.ctx->timeOut; ++t)
        c.ctx->wait.tick();
    // After the time-out the confirmation is idle, so the window may close and closes it.
    EXPECT_TRUE(logic->mayClose());
    EXPECT_TRUE(c.closed);
}

TEST_F(DealingTest, LateAnswersReachOnlyTheirOwnRequest) {
    // The first confirmation times out and is cancelled; a second one for the same order waits.
    OpenConfirm &first = confirmSecondTwenty();
    // The first times out and can then be cancelled. The second click on the same order takes new
    // counters, 78 and 43.
    for (int t = 0; t < first.ctx->timeOut; ++t)
        first.ctx->wait.tick();
    EXPECT_TRUE(first.logic->cancel());
    logic->doubleClick(1, DealingLogic::SPrice);
    OpenConfirm &second = last();
    second.logic->setPassword("secret");
    second.logic->confirm();
    EXPECT_EQ(second.logic->tradeNo(), "00043");

    // The first request's late acceptance: not the second's; a warning and a deal notice.
    ctx.logs.clear();
    // The first request's numbers, 77 and 42, do not match the waiting second request. The
    // acceptance is logged and passed on as a deal notice naming the stock, side, price, order and
    // trade number.
    logic->onRecord(answer("0000", "00077", "00042", "0000010"));
    EXPECT_TRUE(second.results.empty());
    EXPECT_TRUE(second.logic->waiting());
    EXPECT_TRUE(ctx.logged("收到不存在的委託單號[0000010]T02"));
    ASSERT_FALSE(ctx.commands.empty());
    EXPECT_EQ(ctx.commands.back().first, svc::cmdDealNotice);
    const std::string notice = ctx.commands.back().second;
    for (const char *part : {"6416", "買進", "20.00", "0000010", "00042"})
        EXPECT_NE(notice.find(L(part)), std::string::npos) << part;

    // A late refusal is only logged.
    ctx.commands.clear();
    // A late refusal sends no command.
    logic->onRecord(answer("0413", "00077", "00042", "0000010"));
    EXPECT_TRUE(ctx.commands.empty());

    // The second's own answer.
    logic->onRecord(answer("0000", "00078", "00043", "0000010"));
    // An answer carrying the second request's own numbers does reach it.
    EXPECT_EQ(second.results.size(), 1u);
}

TEST_F(DealingTest, GoneConfirmationIsNotReached) {
    OpenConfirm &c = confirmSecondTwenty();
    destroy(c); // the window went without telling (it cannot, but the reference is guarded)
    // The gone confirmation's answer is logged as unknown, and its entry no longer blocks a new
    // click on the same order.
    logic->onRecord(answer("0000", "00077", "00042", "0000010"));
    EXPECT_TRUE(ctx.logged("收到不存在的委託單號"));
    logic->doubleClick(1, DealingLogic::SPrice); // a new confirmation, not the dead one
    EXPECT_EQ(confirms.size(), 2u);
    EXPECT_EQ(logic->confirmations().size(), 1u);
}

// ---- texts of codes 311 and 853 ---------------------------------------------------------------

TEST_F(DealingTest, ClosedAndNumbersTexts) {
    // ClosedText pads the stock code to 7, then appends the market sequence and the side code.
    // NumbersText joins market sequence, trade number and sequence into 7 + 5 + 5 = 17 characters.
    EXPECT_EQ(ConfirmLogic::ClosedText("6416", "0000010", "FS"), "6416   0000010FS");
    EXPECT_EQ(ConfirmLogic::ClosedText("123456", "0000010", "FB"), "123456 0000010FB");
    EXPECT_EQ(ConfirmLogic::NumbersText("0000010", "00042", "00077"), "00000100004200077");

    DealingLogic &d = open();
    d.choose("6416");
    d.doubleClick(1, DealingLogic::SPrice);
    struct Case {
        int code;
        std::string text;
        const char *logged;
    };
    const Case cases[] = {
        {853, "0000010000420007", "重設 FIX 號碼長度<10 ?[0000010000420007]"},
        {853, "00000990004200077", "找不到原報價單號[00000990004200077]"},
        {853, "00000100004200077", nullptr},
        {311, "6416   0000099FS", "找不到可刪除的 ConfirmTradeList"},
        {311, "6416   0000010FS", "刪除 ConfirmTradeList 6416   0000010FS"},
    };
    for (const Case &c : cases) {
        ctx.logs.clear();
        d.onDispatch(c.code, c.text);
        if (c.logged) {
            EXPECT_TRUE(ctx.logged(c.logged)) << c.text;
        }
        if (c.code == 853 && !c.logged) {
            EXPECT_EQ(d.confirmations()[0].tradeNo, "00042");
        }
    }
    EXPECT_TRUE(d.confirmations().empty());
    EXPECT_TRUE(d.popupEnabled());
}

// ---- columns, groups, recent stocks -----------------------------------------------------------

TEST_F(DealingTest, ColumnFlagsFromGroupsAndWidths) {
    struct Case {
        const char *par1, *par2, *flags;
    };
    // A seven-letter PAR1 gains an 'F' after its first letter: TTTTTTT becomes TFTTTTTT. An
    // eight-letter PAR2 of T and F overrides it. Anything shorter or with other letters leaves all
    // eight columns visible.
    const Case cases[] = {
        {"TTTTTTT", nullptr, "TFTTTTTT"}, {"TFTTFTT", nullptr, "TFFTTFTT"},
        {"TT", nullptr, "TTTTTTTT"},      {"TTTTTTT", "TTFFTTTF", "TTFFTTTF"},
        {nullptr, "TTF", "TTTTTTTT"},     {nullptr, "TTXTTTTT", "TTTTTTTT"},
    };
    DealingLogic &d = open();
    const std::string file = ctx.folder + "/group.ini";
    for (const Case &c : cases) {
        std::filesystem::remove(file);
        IniFile ini(file);
        if (c.par1) ini.writeString("MDIForm1", "PAR1", c.par1);
        if (c.par2) ini.writeString("MDIForm1", "PAR2", c.par2);
        ini.writeString("MDIForm1", "PAR0", "5678");
        ASSERT_TRUE(ini.save());
        // Code 606 loads the flags and the chosen stock (PAR0) from the file and section given as
        // "file,section".
        d.onDispatch(606, file + ",MDIForm1");
        EXPECT_EQ(d.flags(), c.flags) << (c.par1 ? c.par1 : "") << "/" << (c.par2 ? c.par2 : "");
        EXPECT_EQ(d.choice(), "5678");
    }
    d.setBuyColumnsVisible(false);
    // Hiding the buy columns clears flags 2 to 4. The grid width is then the sum of the visible
    // columns.
    EXPECT_EQ(d.flags(), "TTFFFTTT");
    EXPECT_EQ(d.gridWidth(), 60 + 60 + 85 + 75 + 75);
    // Code 607 writes the flags and the choice to the given section.
    d.onDispatch(607, file + ",MDIForm2");
    const IniFile saved(file);
    EXPECT_EQ(saved.readString("MDIForm2", "PAR2", ""), "TTFFFTTT");
    EXPECT_EQ(saved.readString("MDIForm2", "PAR0", ""), "5678");

    ctx.settings["FrmRatio"] = "150";
    EXPECT_EQ(open().columnWidth(DealingLogic::BBroker), 127);
}

TEST_F(DealingTest, RecentStocksKeptInGroupIni) {
    const std::string file = ctx.session()->identity().userFolder + "Group.ini";
    {
        IniFile ini(file);
        // Only recommended codes are kept from the saved list: 2330, the path and the eight-letter
        // code are dropped, and so is the repeated 5678.
        ini.writeString("Trade", "BondIDs", "2330,../../x,5678,ABCDEFGH,6416,5678");
        ASSERT_TRUE(ini.save());
    }
    DealingLogic &d = open();
    EXPECT_EQ(d.recent(), (std::vector<std::string>{"5678", "6416"}));
    d.choose("6416");
    d.chooseTyped("5678");
    EXPECT_TRUE(ctx.logged("由按鍵啟動 5678"));
    EXPECT_FALSE(d.chooseTyped("9999"));
    EXPECT_TRUE(shown("請輸入可電腦議價的股票代號!!"));
    // The most recently chosen stock comes first. Choosing 6416 and then 5678 gives 5678, 6416,
    // while the refused 9999 adds nothing.
    EXPECT_EQ(d.recent(), (std::vector<std::string>{"5678", "6416"}));
    // Destroying the logic writes the list back to Group.ini.
    logic.reset(); // saved when the window goes
    EXPECT_EQ(IniFile(file).readString("Trade", "BondIDs", ""), "5678,6416");
}

} // namespace
