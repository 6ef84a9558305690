// The market display's rules without a screen: cell formats, the filter rule, the query with
// its answers, file and time-out, notices held during a load, the row index after sorts and
// filter removals, the own selection, the drill-down double-clicks, search and print; the best
// quotations of a side and the recommending brokers of a stock.
#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"
#include "trading/bestquote_logic.h"
#include "trading/market_logic.h"
#include "trading/marketformats.h"

#include <gtest/gtest.h>

using namespace market;

namespace {

// Passes a UTF-8 literal through cp950::lit, so expected text has the same byte form as the output
// of the code under test.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Stocks: 1101 (industry 01, listed 2013), 6488 (24, 2009), 800 (02), 10000 (24); the market
// file also names 9999, which the stock table lacks. Broker 1020 recommends 1101 and 6488,
// 5380 recommends 1101.
void WriteReference(FakeWindowContext &ctx) {
    struct S {
        const char *code, *industry, *name, *net, *date, *progress;
    };
    // 800 and 10000 are in the stock table but not in the market file, so they count toward the
    // listing label yet never become rows.
    const S stocks[] = {{"1101", "01", "台泥", "0012.34", "20130512", "A"},
                        {"6488", "24", "環球晶", "0099.00", "20090115", "e"},
                        {"800", "02", "食品甲", "", "0", " "},
                        {"10000", "24", "晶片乙", "", "", ""}};
    std::string lines;
    // Each entry is a fixed line: code in 6, industry in 2, name in 16, net value in 7, date in 8
    // and one progress byte, padded to 77 bytes and followed by the currency code. The currency
    // column later shows its own text for TWD.
    for (const S &s : stocks)
        lines += PadRightTo(PadRightTo(s.code, 6) + s.industry + PadRightTo(L(s.name), 16) +
                                PadRightTo(s.net, 7) + PadRightTo(s.date, 8) + s.progress,
                            77) +
                 "TWD\r\n";
    // The stock table, the recommending brokers and the broker names go into three files in the
    // system data folder, and the tables read them from there.
    const std::string sys = ctx.folders().systemData;
    WriteWholeFile(sys + "017", lines);
    // Each recommending broker line holds the stock in 6, the broker in 4 and the contact in 10,
    // then the area code, phone and extension that the contact cells and broker lines show later.
    WriteWholeFile(sys + "008",
                   "1101  1020" + PadRightTo(L("王小明"), 10) + "02 23456789  123  \r\n" +
                       "1101  5380" + PadRightTo(L("李大華"), 10) + "04 7654321   9    \r\n" +
                       "6488  1020" + PadRightTo("CHEN", 10) + "02 11112222  1    \r\n");
    WriteWholeFile(sys + "002", "     1020" + PadRightTo(L("元大"), 10) + " \r\n" + "     5380" +
                                    PadRightTo(L("群益"), 10) + " \r\n");
    // Folder and edition are set before the three loads, which read from that folder.
    ctx.tables.setFolder(sys);
    ctx.tables.setEdition(Edition::Trading);
    ctx.tables.LoadStocks();
    ctx.tables.LoadIntroBrokers();
    ctx.tables.LoadBrokers();
}

// Fields hold raw feed text. An empty field stays blank in the line, and previous defaults to
// 0010.00, so every row has a previous average of 10.00.
struct Line {
    std::string code, previous = "0010.00", high, low, average, last, lastVolume, lastTime;
    std::string quoteBid, quoteBidQ, quoteAsk, quoteAskQ, orderBid, orderBidQ, orderAsk, orderAskQ;
};

// Fills a book::MarketDataLine record by field name, skipping empty values, then pads it with
// blanks to the layout's length, so unset fields read as blank.
std::string MarketLine(const Line &l) {
    using book::MarketDataLine;
    std::string s;
    auto set = [&](const char *f, const std::string &v) {
        if (!v.empty()) MarketDataLine.set(s, f, v);
    };
    set("code", l.code);
    set("previousAverage", l.previous);
    set("high", l.high);
    set("low", l.low);
    set("average", l.average);
    set("last", l.last);
    set("lastVolume", l.lastVolume);
    set("lastTime", l.lastTime);
    set("quoteBid", l.quoteBid);
    set("quoteBidQuantity", l.quoteBidQ);
    set("quoteAsk", l.quoteAsk);
    set("quoteAskQuantity", l.quoteAskQ);
    set("orderBid", l.orderBid);
    set("orderBidQuantity", l.orderBidQ);
    set("orderAsk", l.orderAsk);
    set("orderAskQuantity", l.orderAskQ);
    s.resize(MarketDataLine.length(), ' ');
    return s;
}

// Record header: the 4-byte function code, 0000, the 4-byte id, a 6-byte time and a 4-byte status,
// 22 bytes in all, so a payload starts at offset 22.
std::string Header(const char *fc, const std::string &time = "093015",
                   const std::string &status = "0000", const std::string &id = "0007") {
    return std::string(fc) + "0000" + id + time + status;
}

// A best-order or best-quote notice: the stock padded to 6, a side byte, then the price and
// quantity as given.
std::string Best(const char *fc, const std::string &stock, char side, const std::string &price,
                 const std::string &qty, const std::string &time = "093015") {
    return Header(fc, time) + PadRightTo(stock, 6) + side + price + qty;
}

// A trade notice: stock, high, low, average and last price, twenty zero bytes, the volume, the
// time and two more zero bytes.
std::string Trade(const std::string &stock, const std::string &high, const std::string &low,
                  const std::string &avg, const std::string &last, const std::string &volume,
                  const std::string &time) {
    return Header("0535") + PadRightTo(stock, 6) + high + low + avg + last + std::string(20, '0') +
           volume + time + "00";
}

// A file transfer answer: the status, the file code and a fixed tail.
std::string Ack(const std::string &status, const std::string &code) {
    return status + code + " MARKET  ";
}

// SetUp logs in and writes the reference tables before each test calls make(). Calling make()
// again starts a fresh logic on the same context.
struct MarketFixture : ::testing::Test {
    FakeWindowContext ctx;
    std::unique_ptr<MarketLogic> logic;
    std::vector<std::optional<FilterCriteria>> filterAnswers;
    std::vector<std::string> opened;

    void SetUp() override {
        ctx.tag = 341;
        ctx.login();
        WriteReference(ctx);
    }
    // Replaces the dialog and window-opening callbacks. The filter callback returns the oldest
    // queued answer, and each opening is recorded as text in opened.
    void make() {
        logic = std::make_unique<MarketLogic>(ctx);
        logic->filterDialog = [this]() -> std::optional<FilterCriteria> {
            // front() needs a queued answer, so a test queues one answer for each dialog it
            // expects filter() to open.
            auto a = filterAnswers.front();
            filterAnswers.erase(filterAnswers.begin());
            return a;
        };
        logic->openStockBrokers = [this](const std::string &c) { opened.push_back("stock " + c); };
        logic->openBestQuotation = [this](const std::string &c, char side) {
            opened.push_back("best " + c + " " + side);
        };
        logic->openTradeHistory = [this](const std::string &c, const std::string &trader) {
            opened.push_back("trades " + c + " " + trader);
        };
    }
    void writeSelection(const std::string &codes) {
        WriteIniValue("StockSelected", L("自選股票"),
                      ctx.session()->identity().userFolder + "StockSel.ini", codes);
    }
    // Answers the query with a file of these lines.
    void load(const std::vector<std::string> &lines) {
        // The 0532 answer names file code M01 and must make the logic request a transfer. The file
        // is written at the requested path before the acknowledgement, and rows come from it only
        // after onFileAck.
        logic->onRecord(Header("0532") + "M01");
        ASSERT_FALSE(ctx.transfers.empty());
        std::string file;
        for (const auto &l : lines)
            file += l + "\r\n";
        WriteWholeFile(ctx.transfers.back().path, file);
        logic->onFileAck(Ack("0000", "M01"));
    }
    // 1101 fills every feed field, 6488 has a zero best quote, and 9999 is missing from the stock
    // table.
    std::vector<std::string> standardLines() {
        return {MarketLine({.code = "1101",
                            .high = "0012.00",
                            .low = "0011.00",
                            .average = "0011.50",
                            .last = "0011.80",
                            .lastVolume = "000012345",
                            .lastTime = "10150300",
                            .quoteBid = "0011.70",
                            .quoteBidQ = "00012345",
                            .quoteAsk = "0011.90",
                            .quoteAskQ = "00000999"}),
                MarketLine({.code = "6488", .quoteBid = "0000.00", .quoteBidQ = "00000000"}),
                MarketLine({.code = "9999"})};
    }
    // Reads the logic's log, or an empty string when the file cannot be read.
    std::string log() const { return ReadWholeFile(logic->logPath()).value_or(""); }
};

} // namespace

// ---- formats -------------------------------------------------------------------------------

TEST(MarketFormats, CellsOfPricesQuantitiesDatesAndTimes) {
    // Each case gives a raw quantity, the lots width and the expected cells. 00012345 splits into
    // 12 lots and 345 shares, while zero, blank, empty or non-digit text shows dashes.
    struct Q {
        const char *raw;
        int width;
        const char *lots, *odd;
    } quantities[] = {{"00012345", 5, "   12", "345"},    {"00000999", 5, "    0", "999"},
                      {"00000000", 5, "    -", " - "},    {"        ", 5, "    -", " - "},
                      {"000000000", 6, "     -", "   -"}, {"123456789", 6, "123456", "789"},
                      {"0001x000", 5, "    -", " - "},    {"", 5, "    -", " - "}};
    for (const Q &q : quantities) {
        auto [lots, odd] = QuantityCells(q.raw, q.width);
        EXPECT_EQ(lots, q.lots) << q.raw;
        EXPECT_EQ(odd, q.odd) << q.raw;
    }
    // Prices are seven-byte dddd.dd text. Leading zeros turn into blanks, and zero, blanks, a
    // non-digit or a wrong length show a dash.
    struct P {
        const char *raw, *shown;
    } prices[] = {{"0012.50", "  12.50"}, {"1234.00", "1234.00"}, {"0000.00", "   -"},
                  {"       ", "   -"},    {"12x4.00", "   -"},    {"001", "   -"}};
    for (const P &p : prices)
        EXPECT_EQ(PriceCell(p.raw), p.shown) << p.raw;
    // 2013 gives a three-digit Minguo year, 2009 a two-digit one behind a blank.
    EXPECT_EQ(ListingDateCell("20130512"), "1020512");
    EXPECT_EQ(ListingDateCell("20090115"), " 980115");
    // A date of 0 or an empty date shows a dash.
    EXPECT_EQ(ListingDateCell("0"), "  -");
    EXPECT_EQ(ListingDateCell(""), "  -");
    EXPECT_EQ(TimeCell("10150300"), "10:15:03");
    // Eight digits give hh:mm:ss from the first six, and a shorter time shows a dash.
    EXPECT_EQ(TimeCell("1015"), "-");
    EXPECT_EQ(ProgressText("A"), L("送件申請上櫃"));
    EXPECT_EQ(ProgressText("e"), L("TSE同意上市契約"));
    // A blank progress code shows a dash.
    EXPECT_EQ(ProgressText(" "), "-");
    EXPECT_EQ(Thousands(0), "0");
    EXPECT_EQ(Thousands(999), "999");
    // Thousands puts a comma every three digits from the right.
    EXPECT_EQ(Thousands(1234567), "1,234,567");
    // A double-byte character's trail byte never starts a match.
    EXPECT_FALSE(ContainsText("\xA5\x78", "x"));
    EXPECT_TRUE(ContainsText(L("環球晶"), L("球")));
}

// An odd-share column sorts by its lots column, and other columns sort by themselves. Columns 18
// to 23 (the best-order price, lots and odd columns of both sides) are hidden.
TEST(MarketFormats, SortKeysOfTheOddShareColumns) {
    EXPECT_EQ(SortKeyColumn(ColQuoteBidOdd), ColQuoteBidLots);
    EXPECT_EQ(SortKeyColumn(ColQuoteAskOdd), ColQuoteAskLots);
    EXPECT_EQ(SortKeyColumn(ColLastOdd), ColLastLots);
    EXPECT_EQ(SortKeyColumn(ColOrderBidOdd), ColOrderBidLots);
    EXPECT_EQ(SortKeyColumn(ColOrderAskOdd), ColOrderAskLots);
    EXPECT_EQ(SortKeyColumn(ColName), ColName);
    for (int c = 0; c < kColumnCount; ++c)
        EXPECT_EQ(ColumnShown(c), c < 18 || c > 23) << c;
}

TEST(MarketFilter, RuleAndDialogErrors) {
    FilterCriteria code{.by = FilterBy::Code, .op = CompareOp::GreaterEqual, .code = "7000"};
    // Codes compare as text.
    EXPECT_TRUE(FilterKeeps(code, "800", "", ""));
    EXPECT_FALSE(FilterKeeps(code, "10000", "", ""));
    EXPECT_TRUE(FilterKeeps(code, "7000", "", ""));
    // Each operator is checked just below 7000, at it and just above it.
    struct {
        CompareOp op;
        bool keeps6999, keeps7000, keeps7001;
    } ops[] = {{CompareOp::Greater, false, false, true},
               {CompareOp::LessEqual, true, true, false},
               {CompareOp::Less, true, false, false},
               {CompareOp::Equal, false, true, false}};
    for (auto &o : ops) {
        code.op = o.op;
        EXPECT_EQ(FilterKeeps(code, "6999", "", ""), o.keeps6999);
        EXPECT_EQ(FilterKeeps(code, "7000", "", ""), o.keeps7000);
        EXPECT_EQ(FilterKeeps(code, "7001", "", ""), o.keeps7001);
    }
    // An empty code compares as "0000".
    FilterCriteria empty{.by = FilterBy::Code, .op = CompareOp::Equal};
    EXPECT_TRUE(FilterKeeps(empty, "0000", "", ""));
    // A name rule keeps rows whose name contains the text.
    FilterCriteria name{.by = FilterBy::Name, .name = L("球")};
    EXPECT_TRUE(FilterKeeps(name, "6488", L("環球晶"), ""));
    EXPECT_FALSE(FilterKeeps(name, "1101", L("台泥"), ""));
    // An industry rule keeps rows whose industry is in the ticked list.
    FilterCriteria industry{.by = FilterBy::Industry, .industries = {"24", "02"}};
    EXPECT_TRUE(FilterKeeps(industry, "6488", "", "24"));
    EXPECT_FALSE(FilterKeeps(industry, "1101", "", "01"));

    // FilterError returns an empty string for usable criteria and the dialog's message otherwise.
    // Seven code characters, a blank name or no ticked industry are refused.
    EXPECT_EQ(FilterError({.by = FilterBy::Code, .code = "1234567"}),
              L("股票代號不正確,請輸入股票代號(6位)!"));
    EXPECT_EQ(FilterError({.by = FilterBy::Code, .code = "123456"}), "");
    EXPECT_EQ(FilterError({.by = FilterBy::Name, .name = " "}),
              L("未輸入股票名稱,查詢無效,請重新輸入!"));
    EXPECT_EQ(FilterError({.by = FilterBy::Industry}), L("未選取股票類別,查詢無效,請重新輸入!"));
    EXPECT_EQ(IndustryBoxes().size(), 26u);
}

// ---- the query -------------------------------------------------------------------------------

TEST_F(MarketFixture, StartQueriesAllStocksAndLoadsTheFileIntoRows) {
    make();
    // start sends the market query with payload 00 for all stocks, then a second record with no
    // payload, and registers one awaited answer.
    logic->start();
    ASSERT_EQ(ctx.sent.size(), 2u);
    EXPECT_EQ(ctx.sent[0], "0531"
                           "00000007"
                           "163005"
                           "0000"
                           "00");
    EXPECT_EQ(ctx.sent[1], "0537"
                           "00000007"
                           "163005"
                           "0000");
    EXPECT_EQ(ctx.requests.size(), 1u);
    // The buttons stay disabled until the query ends.
    EXPECT_FALSE(logic->buttonsEnabled());
    // After one tick, the status ends with the tick count, 1.
    ctx.wait.tick();
    EXPECT_EQ(logic->status(), L("查詢成交狀況中...1"));

    // The answer names file code M01; it ends the wait and requests a transfer into the download
    // folder.
    logic->onRecord(Header("0532") + "M01");
    EXPECT_FALSE(ctx.wait.waiting());
    EXPECT_EQ(logic->status(), L("下載交易明細‥"));
    ASSERT_EQ(ctx.transfers.size(), 1u);
    EXPECT_EQ(ctx.transfers[0].code, "M01");
    EXPECT_EQ(ctx.transfers[0].path, ctx.folders().download + "MarketDisplay.dat");
    std::string file;
    for (const auto &l : standardLines())
        file += l + "\r\n";
    WriteWholeFile(ctx.transfers[0].path, file);
    logic->onFileAck(Ack("0000", "M01"));

    EXPECT_TRUE(logic->buttonsEnabled());
    // The completion text carries the row count, three for the three file lines.
    EXPECT_EQ(logic->status(), L("完成下載市場行情[共3筆]!"));
    ASSERT_EQ(logic->rows().size(), 3u);
    // All 26 columns of 1101. 12345 quote-bid shares give 12 and 345, and 999 ask shares give 0
    // and 999. The last trade uses the six-wide lots cell, and the hidden best-order columns show
    // dashes.
    const std::vector<std::string> row0 = {
        "",        "1101",    L("台泥"), L("新台幣"), "  10.00",        "  11.70", "   12",
        "345",     "  11.90", "    0",   "999",       "  12.00",        "  11.00", "  11.50",
        "  11.80", "    12",  "345",     "10:15:03",  "   -",           "    -",   " - ",
        "   -",    "    -",   " - ",     "1020512",   L("送件申請上櫃")};
    for (int c = 0; c < kColumnCount; ++c)
        EXPECT_EQ(logic->cell(0, c), row0[static_cast<std::size_t>(c)]) << "column " << c;
    EXPECT_EQ(logic->cell(1, ColQuoteBidPrice), "   -");
    EXPECT_EQ(logic->cell(1, ColQuoteBidLots), "    -");
    EXPECT_EQ(logic->cell(1, ColListingDate), " 980115");
    EXPECT_EQ(logic->cell(1, ColProgress), L("TSE同意上市契約"));
    // A stock the stock table lacks.
    EXPECT_EQ(logic->cell(2, ColListingDate), "9999");
    EXPECT_EQ(logic->cell(2, ColProgress), L("股票代號找不到？"));
    EXPECT_EQ(logic->rowOf("6488"), 1);
    // The hint joins the code, full name and net value with carriage returns, and the net value
    // stays raw.
    EXPECT_EQ(logic->hint(0),
              L("代號: ") + "1101\r" + L("全名稱: 台泥") + "\r" + L("淨值: ") + "0012.34");
    // The listing count is the stock table's four entries, not the three rows.
    EXPECT_EQ(logic->listLabel(), L("目前Zel掛牌家數︰") + "4");
}

TEST_F(MarketFixture, QueryFailuresLeaveTheGridEmptyAndDropHeldNotices) {
    // Status 0001 raises a dialog, while 0002 and other codes only set the status line. Each case
    // starts from a fresh logic.
    struct Case {
        const char *status;
        const char *shown;
        bool dialog;
    } cases[] = {{"0001", "尚無行情資料", true},
                 {"0002", "查詢失敗,無查詢權限[0002]！", false},
                 {"0099", "查詢失敗[0099]！", false}};
    for (const Case &c : cases) {
        make();
        ctx.recorded.shown.clear();
        logic->start();
        // A notice that arrives before the answer is held, and any failure drops it together with
        // the rows.
        logic->onRecord(Best("0534", "1101", '1', "0011.00", "00005000"));
        EXPECT_EQ(logic->heldNotices(), 1u);
        logic->onRecord(Header("0532", "093016", c.status));
        EXPECT_EQ(logic->status(), L(c.shown));
        EXPECT_EQ(logic->heldNotices(), 0u);
        EXPECT_TRUE(logic->rows().empty());
        EXPECT_TRUE(logic->buttonsEnabled());
        EXPECT_EQ(ctx.recorded.shown.size(), c.dialog ? 1u : 0u) << c.status;
    }
    // An unsafe file code fetches nothing; a failed file transfer shows the error.
    make();
    ctx.transfers.clear();
    logic->start();
    // A file code holding a path part requests no transfer and ends the query.
    logic->onRecord(Header("0532") + "../");
    EXPECT_TRUE(ctx.transfers.empty());
    EXPECT_TRUE(logic->buttonsEnabled());
    // A new query whose transfer answers with status 0003 ends with the query error text and the
    // buttons enabled again.
    logic->queryAll();
    logic->onRecord(Header("0532") + "M02");
    logic->onFileAck(Ack("0003", "M02"));
    EXPECT_EQ(logic->status(), L("查詢行情資料錯誤！"));
    EXPECT_TRUE(logic->buttonsEnabled());
}

TEST_F(MarketFixture, TimeOutFailsTheQueryAndALateAnswerIsIgnored) {
    // Three ticks of the fake wait reach the time-out.
    ctx.timeOut = 3;
    make();
    logic->start();
    // An order notice held during the query is dropped when the query times out.
    logic->onRecord(Best("0533", "1101", '1', "0011.00", "00005000"));
    for (int i = 0; i < 3; ++i)
        ctx.wait.tick();
    EXPECT_EQ(logic->status(), L("查詢失敗！"));
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    EXPECT_TRUE(logic->buttonsEnabled());
    EXPECT_EQ(logic->heldNotices(), 0u);
    // A 0532 answer after the time-out requests no file.
    logic->onRecord(Header("0532") + "M01");
    EXPECT_TRUE(ctx.transfers.empty());
}

TEST_F(MarketFixture, NoticesDuringTheLoadApplyAfterItInArrivalOrder) {
    make();
    logic->start();
    // Held notices are applied after the file in arrival order, so the second quote for 1101
    // overwrites the first: 11.20, and 4000 shares as 4 lots.
    logic->onRecord(Best("0534", "1101", '1', "0011.10", "00003000"));
    logic->onRecord(Best("0534", "1101", '1', "0011.20", "00004000")); // the later one wins
    // A 0533 notice with side 2 lands in the best-order ask columns, where 1500 shares give 1 lot
    // and 500.
    logic->onRecord(Best("0533", "6488", '2', "0099.50", "00001500"));
    // The trade notice sets the last price, volume 2000 as 2 lots, and time 101500 as 10:15:00.
    logic->onRecord(
        Trade("6488", "0100.00", "0099.00", "0099.50", "0099.80", "000002000", "101500"));
    logic->onRecord(Best("0534", "5555", '1', "0001.00", "00001000")); // not shown
    load(standardLines());
    EXPECT_EQ(logic->heldNotices(), 0u);
    EXPECT_EQ(logic->cell(0, ColQuoteBidPrice), "  11.20");
    EXPECT_EQ(logic->cell(0, ColQuoteBidLots), "    4");
    EXPECT_EQ(logic->cell(1, ColOrderAskPrice), "  99.50");
    EXPECT_EQ(logic->cell(1, ColOrderAskLots), "    1");
    EXPECT_EQ(logic->cell(1, ColOrderAskOdd), "500");
    EXPECT_EQ(logic->cell(1, ColLast), "  99.80");
    EXPECT_EQ(logic->cell(1, ColLastLots), "     2");
    EXPECT_EQ(logic->cell(1, ColTime), "10:15:00");
}

TEST_F(MarketFixture, LiveNoticesTotalsAndTheirLogLines) {
    make();
    logic->start();
    load(standardLines());
    std::vector<int> changed;
    // Records the row index of each change the logic reports.
    logic->onRowChanged = [&](int r) { changed.push_back(r); };
    // A best order emptied: "-" for price and quantity.
    logic->onRecord(Best("0533", "6488", '1', "0000.00", "00000000", "101112"));
    // An emptied best order shows its price dash in the full seven-wide cell, unlike the dash of a
    // loaded row.
    EXPECT_EQ(logic->cell(1, ColOrderBidPrice), "      -");
    EXPECT_EQ(logic->cell(1, ColOrderBidLots), "    -");
    EXPECT_EQ(logic->cell(1, ColOrderBidOdd), " - ");
    logic->onRecord(Best("0534", "1101", '2', "0012.00", "00002000"));
    EXPECT_EQ(logic->cell(0, ColQuoteAskPrice), "  12.00");
    // A short notice reads its missing fields as empty; a bad side is dropped.
    logic->onRecord(Header("0534") + "1101  1");
    EXPECT_EQ(logic->cell(0, ColQuoteBidPrice), "   -");
    // Side 9 is neither 1 nor 2, so the notice is logged as an exception and changes no row.
    logic->onRecord(Best("0533", "1101", '9', "0012.00", "00002000"));
    EXPECT_TRUE(ctx.logged("<ProcessOrderNotify -- except"));
    // The changed rows are 1, 0 and 0: the emptied 6488 order, the 1101 ask and the short 1101
    // notice. The bad-side notice added none.
    EXPECT_EQ((std::vector<int>{1, 0, 0}), changed);
    // A stock not on screen changes nothing.
    const auto before = logic->rows();
    logic->onRecord(Best("0534", "5555", '1', "0011.00", "00005000"));
    // A trade notice (C24) changes nothing in the display either.
    logic->onRecord(Header("0524") + "15380DEALER99  0000123000000011015" + std::string(60, '0'));
    for (std::size_t r = 0; r < before.size(); ++r)
        EXPECT_EQ(logic->rows()[r].cell, before[r].cell);

    // Market totals are two 8-byte prices, then 10 bytes of shares, 12 of amount and 8 of count.
    // The status shows the header time and the three totals with thousands commas.
    logic->onRecord(Header("0536", "101500") + "00123.4500124.10" + "0001234567" + "000098765432" +
                    "00000042");
    EXPECT_EQ(logic->status(), "10:15:00  " + L("總成交股數︰") + "1,234,567  " +
                                   L("總成交金額︰") + "98,765,432  " + L("成交總筆數︰") + "42");
    // Fund totals end in the same three fields, and a non-digit amount shows a dash.
    logic->onRecord(Header("0561", "101501") + "0000001000" + "00000001x000" + "00000001");
    EXPECT_EQ(logic->fundStatus(), "10:15:01  " + L("總成交股數︰") + "1,000  " +
                                       L("總成交金額︰") + "-  " + L("成交總筆數︰") + "1");

    // Each notice also writes a log line with its kind and its header time as hh:mm:ss.
    const std::string text = log();
    EXPECT_NE(text.find(L("收到6488委託行情異動通知[10:11:12]")), std::string::npos);
    EXPECT_NE(text.find(L("收到1101報價行情異動通知[09:30:15]")), std::string::npos);
    EXPECT_NE(text.find(L("收到市場成交異動通知[10:15:00]")), std::string::npos);
    EXPECT_NE(text.find(L("收到市場基金成交異動通知[10:15:01]")), std::string::npos);
    EXPECT_EQ(logic->logPath(), ctx.folders().log + "M1020.log");
}

TEST_F(MarketFixture, OwnSelectionQueriesItsUsableCodesAndShowsOnlyThem) {
    // The saved list is trimmed and cleaned. TOOLONG7 is too long, ../x is not a usable code, and
    // the empty entry and the second 1101 are dropped, which leaves 1101 and 6488.
    writeSelection("1101, 6488 ,TOOLONG7,../x,,1101");
    make();
    logic->start();
    EXPECT_EQ(logic->selection(), (std::vector<std::string>{"1101", "6488"}));
    // Past the 22-byte header, the payload is a two-digit count, 02, followed by each code padded
    // to 6.
    EXPECT_EQ(ctx.sent[0].substr(22), "02"
                                      "1101  "
                                      "6488  ");
    // The file holds three lines, but only the selected codes become rows.
    load(standardLines());
    ASSERT_EQ(logic->rows().size(), 2u);
    EXPECT_EQ(logic->cell(0, ColSelected), L("●"));
    // 全部 lists every stock and marks the selected ones.
    logic->queryAll();
    // Querying all stocks sends the count 00.
    EXPECT_EQ(ctx.sent.back().substr(22), "00");
    load(standardLines());
    ASSERT_EQ(logic->rows().size(), 3u);
    EXPECT_EQ(logic->cell(2, ColSelected), "");
    // Double-click on column 0 toggles the mark and saves the selection.
    logic->doubleClick(2, ColSelected);
    logic->doubleClick(0, ColSelected);
    EXPECT_EQ(logic->cell(2, ColSelected), L("●"));
    EXPECT_EQ(logic->cell(0, ColSelected), "");
    // The saved list now holds 6488 and 9999 and no longer 1101.
    EXPECT_EQ(ReadIniValue("StockSelected", L("自選股票"),
                           ctx.session()->identity().userFolder + "StockSel.ini"),
              "6488,9999");
    // Clicks on the query buttons are written to the log.
    EXPECT_NE(log().find(L("行情選擇全部股票 Click")), std::string::npos);
    logic->querySelected();
    EXPECT_NE(log().find(L("行情選擇自選股票 Click")), std::string::npos);
}

TEST_F(MarketFixture, MoreThan99SelectedCodesSendAllStocks) {
    std::string codes;
    // 100 codes exceed the two-digit count, so the query falls back to 00 for all stocks while the
    // selection still holds all 100.
    for (int i = 0; i < 100; ++i)
        codes += std::to_string(2000 + i) + ",";
    writeSelection(codes);
    make();
    logic->start();
    EXPECT_EQ(logic->selection().size(), 100u);
    EXPECT_EQ(ctx.sent[0].substr(22), "00");
}

TEST_F(MarketFixture, RowIndexFollowsSortsAndFilterRemovals) {
    make();
    logic->start();
    load(standardLines());
    // The odd-share column sorts by its lots; each click reverses the previous direction.
    logic->sortBy(ColQuoteBidOdd);
    EXPECT_EQ(logic->rows()[0].code, "6488"); // by the lots: "    -" before "   12"
    // The code sort reverses the previous ascending direction, so it starts descending with 9999,
    // and the next click turns it ascending.
    logic->sortBy(ColCode);
    EXPECT_EQ(logic->rows()[0].code, "9999");
    logic->sortBy(ColCode);
    EXPECT_EQ(logic->rows()[0].code, "1101");
    // rowOf follows the sorted order, not the file order.
    EXPECT_EQ(logic->rowOf("9999"), 2);

    // The filter removes 1101; a notice for 9999 then reaches its new row, not past the end.
    filterAnswers.push_back(
        FilterCriteria{.by = FilterBy::Code, .op = CompareOp::Greater, .code = "2"});
    // Codes above "2" as text drop only 1101, so 9999 moves from row 2 to row 1.
    logic->filter();
    EXPECT_EQ(logic->status(), L("根據畫面資料進行篩選"));
    ASSERT_EQ(logic->rows().size(), 2u);
    EXPECT_EQ(logic->rowOf("1101"), -1);
    EXPECT_EQ(logic->rowOf("9999"), 1);
    logic->onRecord(Best("0534", "9999", '1', "0001.00", "00001000"));
    EXPECT_EQ(logic->cell(1, ColQuoteBidPrice), "   1.00");
    // A notice for the removed 1101 finds no row and adds none.
    logic->onRecord(Best("0534", "1101", '1', "0001.00", "00001000"));
    EXPECT_EQ(logic->rows().size(), 2u);
    // A cancelled dialog keeps the rows; no rows: the message.
    filterAnswers.push_back(std::nullopt);
    logic->filter();
    EXPECT_EQ(logic->rows().size(), 2u);
    // Industry 99 matches no stock, which empties the grid.
    filterAnswers.push_back(FilterCriteria{.by = FilterBy::Industry, .industries = {"99"}});
    logic->filter();
    EXPECT_TRUE(logic->rows().empty());
    ctx.recorded.shown.clear();
    // No answer is queued for this call; with no rows left, it shows one message.
    logic->filter();
    EXPECT_EQ(ctx.recorded.shown.size(), 1u);
}

TEST_F(MarketFixture, DoubleClicksOpenTheDrillDownWindows) {
    make();
    logic->start();
    load(standardLines());
    // Code and previous average open the recommending brokers, a quote bid column opens best
    // quotations of side B, and a quote ask column opens side S. The time column opens the trade
    // history with the session's trader.
    logic->doubleClick(0, ColCode);
    logic->doubleClick(0, ColPreviousAverage);
    logic->doubleClick(0, ColQuoteBidOdd);
    logic->doubleClick(1, ColQuoteAskPrice);
    logic->doubleClick(1, ColTime);
    logic->doubleClick(7, ColCode); // no such row
    EXPECT_EQ(opened, (std::vector<std::string>{"stock 1101", "stock 1101", "best 1101 B",
                                                "best 6488 S", "trades 6488 DEALER01"}));
    // Without P8 or P2 the trade details are refused on the status line.
    SessionIdentity id = ctx.dealerIdentity();
    id.permission = 4;
    ctx.login({}, id);
    logic->doubleClick(1, ColHigh);
    EXPECT_EQ(opened.size(), 5u);
    EXPECT_EQ(logic->status(), L("須前台或主管權限才可查詢成交明細!"));
}

TEST_F(MarketFixture, SearchWrapsFromTheRowAfterTheCurrentOne) {
    make();
    logic->start();
    load(standardLines());
    // The search text is trimmed before matching, and a current row of -1 starts the search at row
    // 0.
    EXPECT_EQ(logic->search(L(" 泥 "), -1), 0);
    EXPECT_EQ(logic->search("1", 0), 0); // only 1101 holds it: the search wraps to it
    // Starting after row 0, 9 is first found in 9999 at row 2.
    EXPECT_EQ(logic->search("9", 0), 2);
    // Only 6488 holds 64, so the search wraps all the way back to the current row 1.
    EXPECT_EQ(logic->search("64", 1), 1);
    // No match returns -1 and shows one message.
    EXPECT_EQ(logic->search("7777", 0), -1);
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
}

TEST_F(MarketFixture, PrintHandsTheShownColumnsToThePrintList) {
    make();
    logic->start();
    load(standardLines());
    // print hands text lines to the print list: a title first, a date line at index 2, and the
    // rows' text.
    logic->print();
    ASSERT_GT(ctx.printed.size(), 6u);
    EXPECT_NE(ctx.printed[0].find(L("Zel系統_行情資訊")), std::string::npos);
    EXPECT_NE(ctx.printed[2].find(L("列表日期:") + "2026/12/10"), std::string::npos);
    bool found = false;
    for (const auto &l : ctx.printed)
        found = found || l.find(L("台泥")) != std::string::npos;
    EXPECT_TRUE(found);
}

// ---- best quotations and recommending brokers -------------------------------------------------

namespace {
// A quotation file line: the stock in 6, then a 26-byte bid field and a 26-byte ask field. Each
// field holds broker 4, side 1, price 7, quantity 8 and time 6.
std::string QuoteLine(const std::string &stock, const std::string &bid, const std::string &ask) {
    return PadRightTo(stock, 6) + PadRightTo(bid, 26) + PadRightTo(ask, 26);
}
} // namespace

TEST_F(MarketFixture, BestQuotationsOfASideBestFirstWithTheirContacts) {
    ctx.tag = 343;
    BestQuoteLogic q(ctx);
    // show sends one request with the stock padded to 6 followed by 000.
    q.show("1101", 'B');
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0], "0513"
                               "00000007"
                               "163005"
                               "0000"
                               "1101  000");
    EXPECT_EQ(q.sideLabel(), L("買進報價"));
    EXPECT_EQ(q.captionLabel(), "1101 " + L("台泥"));
    q.onRecord(Header("0514") + "B01");
    ASSERT_EQ(ctx.transfers.size(), 1u);
    EXPECT_EQ(ctx.transfers[0].path, ctx.folders().download + "BestQuotation.dat");
    // For side B, only 1101 lines with a bid field count. The 6488 line, the ask-only line and the
    // bare trailing 1101 are skipped, which leaves two rows.
    WriteWholeFile(ctx.transfers[0].path,
                   QuoteLine("1101", "1020B0011.5000012345093000", "1020S0012.0000001000093000") +
                       "\r\n" + QuoteLine("1101", "5380B0011.8000000500093100", "") + "\r\n" +
                       QuoteLine("6488", "1020B0099.0000001000093000", "") + "\r\n" +
                       QuoteLine("1101", "", "5380S0011.9000002000093200") + "\r\n" + "1101");
    q.onFileAck(Ack("0000", "B01"));
    ASSERT_EQ(q.rows().size(), 2u);
    // The highest bid comes first: 5380 at 11.80, with 500 shares as 0 lots and 500, the raw
    // quantity, and time 093100 as 09:31:00. The contact, phone and extension come from the
    // recommending brokers table.
    const std::vector<std::string> first = {"5380",      L("群益"),     L("買"),    "   11.80",
                                            "    0",     "500",         "00000500", "09:31:00",
                                            L("李大華"), "(04)7654321", "9"};
    for (int c = 0; c < BestQuoteLogic::kColumnCount; ++c)
        EXPECT_EQ(q.cell(0, c), first[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(q.cell(1, BestQuoteLogic::ColPrice), "   11.50");
    EXPECT_EQ(q.cell(1, BestQuoteLogic::ColLots), "   12");
    EXPECT_EQ(q.cell(1, BestQuoteLogic::ColContact), L("王小明"));
    // The quantity columns sort by the shares; a second click reverses.
    q.sortBy(BestQuoteLogic::ColOdd);
    EXPECT_EQ(q.cell(0, 0), "5380");
    q.sortBy(BestQuoteLogic::ColOdd);
    EXPECT_EQ(q.cell(0, 0), "1020");
    q.sortBy(BestQuoteLogic::ColSide); // does not sort
    EXPECT_EQ(q.cell(0, 0), "1020");

    // The ask side, lowest first.
    q.show("1101", 'S');
    q.onRecord(Header("0514") + "B02");
    WriteWholeFile(ctx.transfers.back().path,
                   QuoteLine("1101", "", "1020S0012.0000001000093000") + "\r\n" +
                       QuoteLine("1101", "", "5380S0011.9000002000093200") + "\r\n");
    q.onFileAck(Ack("0000", "B02"));
    ASSERT_EQ(q.rows().size(), 2u);
    EXPECT_EQ(q.cell(0, BestQuoteLogic::ColPrice), "   11.90");
    EXPECT_EQ(q.cell(1, BestQuoteLogic::ColPrice), "   12.00");
    EXPECT_EQ(q.sideLabel(), L("賣出報價"));
}

TEST_F(MarketFixture, BestQuotationAnswersAndTimeOut) {
    ctx.tag = 343;
    ctx.timeOut = 2;
    BestQuoteLogic q(ctx);
    // Status 0001 and 0002 have their own texts, and other codes show the code. Each status raises
    // one dialog and ends the busy state.
    struct Case {
        const char *status, *text;
    } cases[] = {{"0001", " 尚無資料！"},
                 {"0002", "查詢失敗,無查詢權限[0002]！"},
                 {"0404", "查詢失敗[0404]！"}};
    for (const Case &c : cases) {
        ctx.recorded.shown.clear();
        q.show("1101", 'B');
        q.onRecord(Header("0514", "093015", c.status));
        EXPECT_EQ(q.status(), L(c.text));
        EXPECT_EQ(ctx.recorded.shown.size(), 1u);
        EXPECT_FALSE(q.busy());
    }
    q.show("1101", 'B');
    // A file code with dots is refused without a transfer.
    q.onRecord(Header("0514") + "..x");
    EXPECT_TRUE(ctx.transfers.empty());
    EXPECT_EQ(q.status(), L("查詢資料錯誤！"));
    q.show("1101", 'B');
    // Two ticks reach the time-out set above.
    ctx.wait.tick();
    ctx.wait.tick();
    EXPECT_EQ(q.status(), L("超過處理時間！"));
    EXPECT_FALSE(q.busy());
}

TEST_F(MarketFixture, RecommendingBrokersOfAStock) {
    // Builds the text of the stock's recommending brokers from the loaded tables. 1101 has two
    // brokers, each given as five lines ending in a 46-dash rule.
    const StockBrokers b = StockBrokerLines(ctx.tables, "1101");
    EXPECT_EQ(b.caption, "1101   " + L("台泥 的推薦券商"));
    ASSERT_EQ(b.lines.size(), 10u);
    EXPECT_EQ(b.lines[0], L("證券商： 元大 1020"));
    EXPECT_EQ(b.lines[1], L("交易員： 王小明"));
    // The area code sits right-aligned in three places inside the brackets.
    EXPECT_EQ(b.lines[2], L("電　話： ( 02) 23456789"));
    EXPECT_EQ(b.lines[3], L("分　機： 123"));
    EXPECT_EQ(b.lines[4], std::string(46, '-'));
    EXPECT_EQ(b.lines[5], L("證券商： 群益 5380"));
}
