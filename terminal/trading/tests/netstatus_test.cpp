// The net position query: the request, the answer's statuses, the download of the file it
// names, the filters and 64-bit sums of the trade details, the time-out and the panel texts.

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"
#include "trading/netstatus_logic.h"
#include "trading_fixture.h"

#include <gtest/gtest.h>

using namespace tradingtest;
using TradeType = NetStatusLogic::TradeType;

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Each test gets a fresh fake context whose stock and broker tables are loaded from reference
// files written into the system data folder, and a logged-in session before the logic under test
// is built on it.
class NetStatusTest : public ::testing::Test {
  protected:
    NetStatusTest() {
        // The tables read from this folder, so the files must be written before the two Load calls
        // below.
        WriteReferenceFiles(ctx.folders().systemData);
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadIntroBrokers();
        ctx.login();
        logic = std::make_unique<NetStatusLogic>(ctx);
    }

    // Queries, answers "0000" with file "T01" and acknowledges the file holding these lines.
    void run(const std::string &lines, const std::string &ackStatus = "0000") {
        logic->query();
        logic->onRecord(Answer(ctx.windowId, "0000", "T01"));
        ASSERT_FALSE(ctx.transfers.empty());
        WriteWholeFile(ctx.transfers.back().path, lines);
        logic->onFileAck(Ack(ackStatus, "T01"));
    }
    // Panel texts come back in the logic's own encoding, so tests compare them against L()
    // literals.
    std::string panel() const { return logic->panel(); }

    FakeWindowContext ctx;
    std::unique_ptr<NetStatusLogic> logic;
};

// Every line, including the last, ends in CRLF, as in the downloaded detail files.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace

TEST_F(NetStatusTest, the_query_is_a_bare_c28_with_9999_and_one_at_a_time) {
    // The stock list begins with the all-stocks item, then each listed stock as its code, two
    // spaces and its name.
    EXPECT_EQ(logic->stockItems(),
              (std::vector<std::string>{L("全部股票"), "1101  " + NameOf("1101"),
                                        "6488  " + NameOf("6488")}));
    EXPECT_EQ(logic->brokerLabel(), "1020 - BROKER1020");
    logic->open();
    ASSERT_EQ(ctx.requests.size(), 1u);
    // Opening the window sends the one query request on its own, with the session's origin id
    // inside it.
    EXPECT_EQ(ctx.requests[0], "0528" + ctx.originId() + "163005" + "9999");
    // While an answer is awaited, querying is off and a second query() sends nothing more.
    EXPECT_FALSE(logic->queryEnabled());
    logic->query();
    EXPECT_EQ(ctx.requests.size(), 1u);
}

TEST_F(NetStatusTest, one_stock_bought_and_sold_gives_the_net_difference) {
    run(Lines({DetailLine("0", "1020", "1020315", "1101", '1', 5000),
               DetailLine("0", "1020", "1020315", "1101", '2', 8000)}));
    ASSERT_EQ(logic->rows().size(), 1u);
    const auto &r = logic->rows()[0];
    EXPECT_EQ(r.stock, "1101");
    EXPECT_EQ(r.name, NameOf("1101"));
    EXPECT_EQ(r.bought, 5000);
    EXPECT_EQ(r.sold, 8000);
    // Net is bought minus sold, 5,000 − 8,000 = −3,000, padded right-aligned to ten characters
    // plus two trailing spaces.
    EXPECT_EQ(logic->cell(0, NetStatusLogic::ColNet), "    -3,000  ");
    EXPECT_EQ(logic->cell(0, NetStatusLogic::ColBought), "     5,000  ");
    // The detail lines' date 1020315 shows as 2013/03/15.
    EXPECT_EQ(logic->dataDate(), "2013/03/15");
    EXPECT_EQ(logic->queryTime(), "2026/12/10 16:30:05");
    EXPECT_EQ(panel(), L("查詢買賣超統計完成！"));
    EXPECT_TRUE(logic->queryEnabled());
    EXPECT_EQ(ctx.transfers.back().code, "T01");
    // rfind with position 0 succeeds only when the path begins with the download folder.
    EXPECT_EQ(ctx.transfers.back().path.rfind(ctx.downloadFolder(), 0), 0u);
}

TEST_F(NetStatusTest, lines_are_kept_by_trade_type_firm_and_listed_stock) {
    const std::string file = Lines({
        DetailLine("0", "1020", "1151210", "1101", '1', 1000), // point and click
        DetailLine("2", "1020", "1151210", "1101", '1', 2000), // outside
        DetailLine("6", "1020", "1151210", "1101", '1', 4000), // outside
        DetailLine("0", "1020", "1151210", "6488", '1', 100),  // the other listed stock
        DetailLine("0", "9999", "1151210", "1101", '1', 8000), // another firm
        DetailLine("0", "1020", "1151210", "2330", '1', 8000), // not the firm's stock
    });
    struct Case {
        TradeType type;
        const char *stock; // "" all
        long long bought1101;
        std::size_t rows;
    };
    // Expected sums for 1101: All keeps types 0, 2 and 6 (1000+2000+4000 = 7000) with 6488 as a
    // second row. PointAndClick keeps only type 0 (1000). Outside keeps 2 and 6 (6000) and drops
    // 6488, which is type 0. Firm 9999 and stock 2330 are never counted.
    const Case cases[] = {{TradeType::All, "", 7000, 2},
                          {TradeType::PointAndClick, "", 1000, 2},
                          {TradeType::Outside, "", 6000, 1},
                          {TradeType::All, "1101", 7000, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        logic->setTradeType(c.type);
        // An empty stock in the case means the all-stocks item, otherwise the 1101 entry as the
        // list shows it.
        logic->setStockText(*c.stock ? "1101  " + NameOf("1101") : L("全部股票"));
        run(file);
        ASSERT_EQ(logic->rows().size(), c.rows);
        EXPECT_EQ(logic->rows()[0].stock, "1101"); // codes of equal length in text order
        EXPECT_EQ(logic->rows()[0].bought, c.bought1101);
    }
}

TEST_F(NetStatusTest, answer_statuses_other_than_a_file_fail_without_rows) {
    struct Case {
        const char *status;
        std::string panel;
    };
    const Case cases[] = {{"0001", L("尚無成交資料")},
                          {"0002", L("查詢失敗,無查詢權限[0002]！")},
                          {"0099", L("查詢失敗[0099]！")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // The context lives across the loop, so shown messages are cleared to count only this
        // case's.
        ctx.recorded.shown.clear();
        logic->query();
        logic->onRecord(Answer(ctx.windowId, c.status, "   "));
        EXPECT_EQ(panel(), c.panel);
        EXPECT_EQ(logic->queryTime(), "2026/12/10 16:30:05");
        EXPECT_TRUE(logic->rows().empty());
        EXPECT_TRUE(logic->queryEnabled());
        EXPECT_TRUE(ctx.transfers.empty());
        // Only the no-trades status also pops a message; the other failures change the panel
        // alone.
        EXPECT_EQ(ctx.recorded.shown.size(), std::string(c.status) == "0001" ? 1u : 0u);
    }
}

TEST_F(NetStatusTest, the_no_trades_answer_also_says_so_in_a_message) {
    logic->query();
    logic->onRecord(Answer(ctx.windowId, "0001", "   "));
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    // Shown messages are held as QString, so they are compared with a UTF-8 literal rather than
    // the cp950 form.
    EXPECT_EQ(ctx.recorded.shown[0].text, QString::fromUtf8(" 尚無成交資料！"));
}

TEST_F(NetStatusTest, a_file_code_that_could_leave_the_folder_fails_the_query) {
    // Each code holds a dot-dot, a slash or a space, and is refused before any transfer starts,
    // with one log entry.
    for (const char *code : {"../", "A/B", "T 1"}) {
        SCOPED_TRACE(code);
        ctx.logs.clear();
        logic->query();
        logic->onRecord(Answer(ctx.windowId, "0000", code));
        EXPECT_TRUE(ctx.transfers.empty());
        EXPECT_EQ(ctx.logs.size(), 1u);
        EXPECT_EQ(panel(), L("查詢成交明細資料錯誤！"));
        EXPECT_TRUE(logic->queryEnabled());
    }
}

TEST_F(NetStatusTest, the_wait_counts_seconds_and_gives_up_after_time_out) {
    logic->query();
    ctx.wait.tick();
    EXPECT_EQ(panel(), L("處理中...1"));
    // One tick was taken above, so this loop brings the total to exactly timeOut ticks.
    for (int i = 1; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_EQ(panel(), L("超過處理時間！"));
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    EXPECT_EQ(ctx.recorded.shown[0].text, QString::fromUtf8("超過處理時間！"));
    EXPECT_TRUE(logic->queryEnabled());
    // A late answer after the time-out is not taken.
    logic->onRecord(Answer(ctx.windowId, "0000", "T01"));
    EXPECT_TRUE(ctx.transfers.empty());
}

TEST_F(NetStatusTest, file_outcomes_and_their_panel_texts) {
    struct Case {
        const char *what;
        std::string file, ackStatus, stockText, panel;
    };
    const std::string good = Lines({DetailLine("0", "1020", "1151210", "1101", '1', 1000)});
    // A failed acknowledgement, a stock text that is not a listed stock, an empty file and a file
    // with no kept lines each end with their own panel text and no rows.
    const Case cases[] = {
        {"transfer failed", good, "0003", L("全部股票"), L("查詢成交明細資料錯誤！")},
        {"not a listed stock", good, "0000", "2330", L("非推薦股票，請重新選擇！")},
        {"empty file", "", "0000", L("全部股票"), L("目前無成交明細資料！")},
        {"nothing kept", Lines({DetailLine("0", "9999", "1151210", "1101", '1', 1000)}), "0000",
         L("全部股票"), L("查詢買賣超完成！(無成交資料)")},
        {"rows", good, "0000", L("全部股票"), L("查詢買賣超統計完成！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logic->setStockText(c.stockText);
        run(c.file, c.ackStatus);
        EXPECT_EQ(panel(), c.panel);
        // Only the "rows" case may leave rows behind.
        EXPECT_EQ(logic->rows().empty(), std::string(c.what) != "rows");
        EXPECT_TRUE(logic->queryEnabled());
    }
}

TEST_F(NetStatusTest, short_lines_and_bad_quantities_are_skipped_and_logged) {
    std::string bad = DetailLine("0", "1020", "1151210", "1101", '1', 0);
    // The eight characters at offset 57, where this test puts the quantity, become non-digits.
    bad.replace(57, 8, "12A45678");
    run(Lines({DetailLine("0", "1020", "1151210", "1101", '1', 3000), bad,
               DetailLine("0", "1020", "1151210", "1101", '1', 7000).substr(0, 60)}));
    ASSERT_EQ(logic->rows().size(), 1u);
    EXPECT_EQ(logic->rows()[0].bought, 3000);
    EXPECT_EQ(ctx.logs.size(), 2u);
}

TEST_F(NetStatusTest, sums_beyond_32_bits_are_exact) {
    std::string file;
    for (int i = 0; i < 30; ++i)
        file += DetailLine("0", "1020", "1151210", "6488", '2', 99'999'999) + "\r\n";
    run(file);
    ASSERT_EQ(logic->rows().size(), 1u);
    EXPECT_EQ(logic->rows()[0].sold, 2'999'999'970LL);
    // The fourteen-character number overflows the ten-character field and is kept whole, not cut.
    EXPECT_EQ(logic->cell(0, NetStatusLogic::ColNet), "-2,999,999,970  ");
}

TEST_F(NetStatusTest, header_clicks_sort_rows_by_their_column) {
    run(Lines({DetailLine("0", "1020", "1151210", "1101", '1', 9000),
               DetailLine("0", "1020", "1151210", "6488", '1', 100)}));
    ASSERT_EQ(logic->rows().size(), 2u);
    // Before any click, rows come in stock code order.
    EXPECT_EQ(logic->rows()[0].stock, "1101");
    logic->sortBy(NetStatusLogic::ColBought);
    // Sorting by bought is ascending, so 6488 with 100 comes before 1101 with 9000.
    EXPECT_EQ(logic->rows()[0].stock, "6488");
    logic->sortBy(NetStatusLogic::ColStock);
    EXPECT_EQ(logic->rows()[0].stock, "1101");
    logic->sortBy(NetStatusLogic::ColName);
    EXPECT_EQ(logic->rows()[0].name, std::min(NameOf("1101"), NameOf("6488")));
}

TEST(NetStatusFormats, minguo_dates_and_share_numbers) {
    // The Minguo year adds 1911: 102 gives 2013 and 099 gives 2010.
    EXPECT_EQ(NetStatusLogic::MinguoDate("1020315"), "2013/03/15");
    EXPECT_EQ(NetStatusLogic::MinguoDate("0991231"), "2010/12/31");
    // A non-digit in the date gives an empty string.
    EXPECT_EQ(NetStatusLogic::MinguoDate("10203 5"), "");
    EXPECT_EQ(NetStatusLogic::FormatShares(0), "         0  ");
    EXPECT_EQ(NetStatusLogic::FormatShares(999), "       999  ");
    EXPECT_EQ(NetStatusLogic::FormatShares(1000), "     1,000  ");
    EXPECT_EQ(NetStatusLogic::FormatShares(-1234567), "-1,234,567  ");
}
