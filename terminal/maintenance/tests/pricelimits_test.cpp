// The trade price-limit table and its window's rules: the edits of the two limit columns, the
// file line, the import with its error lines and error file, and the filling at each login.
#include "controls/cp950.h"
#include "maintenance/pricelimitfile.h"
#include "maintenance/pricelimits.h"
#include "maintenance/tradeprice_logic.h"
#include "shell/dialogs.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// L turns a UTF-8 literal into the CP950 bytes used in the logs and files.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Short names for the values that mean no buy limit and no sell limit.
constexpr long long kNoBuy = maint::kNoBuyLimit;
constexpr long long kNoSell = maint::kNoSellLimit;

// This fixture works on its own three-stock table rather than the global one. Messages are
// recorded in ctx.recorded, and every error file the logic asks to open is kept in opened.
class PriceLimitWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setDialogService(&ctx.recorded);
        TradePriceLogic::openErrorFile = [this](const std::string &p) { opened.push_back(p); };
        table.refill({{"1101", "AAA"}, {"2202", "BBB"}, {"3303", "CCC"}});
    }
    void TearDown() override {
        setDialogService(nullptr);
        TradePriceLogic::openErrorFile = nullptr;
    }
    // The code must be in the table, because find returns nullptr for an unknown code and that
    // pointer is used at once.
    void setLimits(const std::string &code, long long buy, long long sell) {
        PriceLimit *e = table.find(code);
        e->buy = buy;
        e->sell = sell;
    }
    std::string path(const std::string &name) const { return ctx.folder + "/" + name; }
    std::vector<QString> shownTexts() const {
        std::vector<QString> out;
        for (const auto &s : ctx.recorded.shown)
            out.push_back(s.text);
        return out;
    }

    FakeWindowContext ctx;
    TradePriceLimits table;
    TradePriceLogic logic{ctx, table};
    std::vector<std::string> opened;
};

// A stored 1250 shows as 12.5, a missing limit as an empty cell, 2000 as 20 and 1 as 0.01.
TEST_F(PriceLimitWindow, GridShowsLimitsAsShortestNumbersAndEmptyForNone) {
    setLimits("2202", 1250, kNoSell);
    ASSERT_EQ(logic.rowCount(), 3);
    EXPECT_EQ(logic.cell(1, TradePriceLogic::colCode), "2202");
    EXPECT_EQ(logic.cell(1, TradePriceLogic::colName), "BBB");
    EXPECT_EQ(logic.cell(1, TradePriceLogic::colBuy), "12.5");
    EXPECT_EQ(logic.cell(1, TradePriceLogic::colSell), "");
    EXPECT_EQ(TradePriceLogic::limitText(2000), "20");
    EXPECT_EQ(TradePriceLogic::limitText(1), "0.01");
    EXPECT_FALSE(TradePriceLogic::editable(TradePriceLogic::colCode));
    EXPECT_FALSE(TradePriceLogic::editable(TradePriceLogic::colName));
}

// Each edit of a limit cell: the limits before, the column and text typed, and what follows.
TEST_F(PriceLimitWindow, EditRules) {
    struct Case {
        const char *name;
        long long buy, sell; // before
        int column;
        const char *typed;
        bool accepted;
        long long buyAfter, sellAfter;
        const char *shownOrLogged; // the dialog text when refused, the log line when accepted
    };
    const int B = TradePriceLogic::colBuy, S = TradePriceLogic::colSell;
    // A typed limit must lie between 0.01 and 9999.99. When the opposite limit is set, buy must be
    // at most sell. A blank or all-space entry clears the limit.
    const Case cases[] = {
        // An empty opposite cell bounds nothing: buy against no sell, sell against no buy.
        {"buy without sell limit", kNoBuy, kNoSell, B, "12.5", true, 1250, kNoSell,
         "Set Price Limit12.5"},
        {"sell without buy limit", kNoBuy, kNoSell, S, "20", true, kNoBuy, 2000,
         "Set Price Limit20"},
        {"buy equal to sell", kNoBuy, 2000, B, "20", true, 2000, 2000, "Set Price Limit20"},
        {"buy above sell", kNoBuy, 2000, B, "30", false, kNoBuy, 2000, "買價應 小於或等於 賣價"},
        {"sell below buy", 1250, kNoSell, S, "10", false, 1250, kNoSell, "買價應 小於或等於 賣價"},
        {"not a number", 1250, 2000, B, "12a", false, 1250, 2000, "無法轉成數字！"},
        {"zero", kNoBuy, kNoSell, S, "0", false, kNoBuy, kNoSell,
         "數字範圍應介於 9999.99-0.01 之間！"},
        {"above 9999.99", kNoBuy, kNoSell, B, "10000", false, kNoBuy, kNoSell,
         "數字範圍應介於 9999.99-0.01 之間！"},
        {"lowest and highest", kNoBuy, kNoSell, B, "0.01", true, 1, kNoSell, "Set Price Limit0.01"},
        {"highest sell", 1, kNoSell, S, "9999.99", true, 1, 999999, "Set Price Limit9999.99"},
        {"blank buy clears it", 1250, 2000, B, "", true, kNoBuy, 2000, "Blank Price Limit"},
        {"blank sell clears it", 1250, 2000, S, "  ", true, 1250, kNoSell, "Blank Price Limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own limits on stock 1101, with no earlier messages or logs.
        setLimits("1101", c.buy, c.sell);
        ctx.recorded.shown.clear();
        ctx.logs.clear();
        EXPECT_EQ(logic.edit(0, c.column, c.typed), c.accepted);
        EXPECT_EQ(table.find("1101")->buy, c.buyAfter);
        EXPECT_EQ(table.find("1101")->sell, c.sellAfter);
        // An accepted edit shows no dialog and logs exactly one line. A refused edit shows exactly
        // one dialog, logs nothing and leaves both limits as they were.
        if (c.accepted) {
            EXPECT_TRUE(ctx.recorded.shown.empty());
            ASSERT_EQ(ctx.logs.size(), 1u);
            EXPECT_EQ(ctx.logs[0], c.shownOrLogged);
        } else {
            ASSERT_EQ(ctx.recorded.shown.size(), 1u);
            EXPECT_EQ(ctx.recorded.shown[0].text, QString::fromUtf8(c.shownOrLogged));
            EXPECT_TRUE(ctx.logs.empty());
        }
    }
}

// Each line holds the code padded to six characters, then buy and sell as seven zero-padded
// characters with two decimals, or spaces when there is no limit. For example, 99999 is written as
// 0999.99. Lines follow the table order, whatever order the limits were set in.
TEST_F(PriceLimitWindow, ExportWritesALineAStockInTableOrder) {
    setLimits("1101", 1250, kNoSell);
    setLimits("3303", kNoBuy, 100);
    setLimits("2202", 500, 99999);
    ctx.recorded.fileNames = {QString::fromStdString(path("out.dat"))};
    logic.exportFile();
    EXPECT_EQ(ReadWholeFile(path("out.dat")).value_or(""), "1101  0012.50       \r\n"
                                                           "2202  0005.000999.99\r\n"
                                                           "3303         0001.00\r\n");
}

// Each imported line: its error line, or the limits it stores.
TEST_F(PriceLimitWindow, ImportChecksEveryLine) {
    // buy and sell matter only for good lines; error cases leave them at their defaults.
    struct Case {
        const char *line;
        const char *error; // "" for a good line
        long long buy = 0, sell = 0;
    };
    // A line must be exactly 20 characters long. An unknown code, a zero or negative price and
    // text that is not a number are each an error, as is any value over 9999.99.
    const Case cases[] = {
        {"1101  0012.500020.00", "", 1250, 2000},
        {"1101         0020.00", "", kNoBuy, 2000},
        {"1101  0012.50       ", "", 1250, kNoSell},
        {"1101                ", "", kNoBuy, kNoSell},
        {"1101  0012.500000.00", "  買價(0012.50) > 賣價(0000.00)"},
        {"1101  0030.000020.00", "  買價(0030.00) > 賣價(0020.00)"},
        {"1101  0012.5", "  資料長度不足"},
        {"", "  資料長度不足"},
        {"1101  0012.500020.00X", "  資料長度超過20"},
        {"9999  0012.500020.00", "  股票代號(9999)非推薦股票或錯誤"},
        {"1101  0000.000020.00", "  買價上限(0000.00)轉換錯誤"},
        {"1101  -001.000020.00", "  買價上限(-001.00)轉換錯誤"},
        {"1101  012a.500020.00", "  買價上限(012a.50)轉換錯誤"},
        {"1101  10000.00020.00", "  買價上限(10000.0)超過9999.99"},
        {"1101  0012.50-001.00", "  賣價下限(-001.00)轉換錯誤"},
        {"1101  0012.50abcdefg", "  賣價下限(abcdefg)轉換錯誤"},
        {"1101  0012.5010000.0", "  賣價下限(10000.0)超過9999.99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Limits of 100 and 200 show whether a bad line changed anything, and removing the old
        // error file makes its absence reflect this import only.
        setLimits("1101", 100, 200);
        std::filesystem::remove(path("in.dat.err.txt"));
        ASSERT_TRUE(WriteWholeFile(path("in.dat"), std::string(c.line) + "\r\n"));
        // importFrom returns true once the file has been read, even when some of its lines are
        // errors.
        ASSERT_TRUE(logic.importFrom(path("in.dat")));
        const std::string error = L(c.error);
        if (error.empty()) {
            EXPECT_EQ(table.find("1101")->buy, c.buy);
            EXPECT_EQ(table.find("1101")->sell, c.sell);
            EXPECT_FALSE(std::filesystem::exists(path("in.dat.err.txt")));
        } else {
            EXPECT_EQ(table.find("1101")->buy, 100);
            EXPECT_EQ(table.find("1101")->sell, 200);
            // The error file repeats the bad line, adds the error text after it and ends the line
            // with CRLF.
            EXPECT_EQ(ReadWholeFile(path("in.dat.err.txt")).value_or(""),
                      std::string(c.line) + error + "\r\n");
        }
    }
}

TEST_F(PriceLimitWindow, BadBytesAreAnErrorLine) {
    // The line is still 20 bytes long, so the length check passes and the error comes from the
    // byte check.
    const std::string broken = std::string("11\xA4") + "   0012.500020.00"; // lone lead byte
    ASSERT_EQ(broken.size(), 20u);
    ASSERT_TRUE(WriteWholeFile(path("in.dat"), broken));
    ASSERT_TRUE(logic.importFrom(path("in.dat")));
    EXPECT_EQ(ReadWholeFile(path("in.dat.err.txt")).value_or(""),
              broken + L("  資料含無法辨識的字元") + "\r\n");
    EXPECT_FALSE(maint::WellFormedCp950("\xA4"));
    // A space after the lead byte is not accepted as its second byte.
    EXPECT_FALSE(maint::WellFormedCp950("\xA4\x20"));
    EXPECT_TRUE(maint::WellFormedCp950(L("台積電")));
}

TEST_F(PriceLimitWindow, ErrorFileWrittenAndOpenedThenDeletedByACleanImport) {
    ctx.recorded.fileNames = {QString::fromStdString(path("in.dat"))};
    ASSERT_TRUE(WriteWholeFile(path("in.dat"), "2202  0001.000002.00\r\n"
                                               "9999  0012.500020.00\r\n"
                                               "3303         0003.00\r\n"));
    // importFile takes its path from the recorded file dialog answer.
    logic.importFile();
    // The good lines are stored beside the bad one.
    EXPECT_EQ(table.find("2202")->buy, 100);
    EXPECT_EQ(table.find("3303")->sell, 300);
    // The error file is named after the input file with .err.txt appended. It is opened once, and
    // one message names its path.
    const std::string errorFile = path("in.dat") + ".err.txt";
    ASSERT_TRUE(std::filesystem::exists(errorFile));
    EXPECT_EQ(opened, std::vector<std::string>{errorFile});
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    EXPECT_EQ(ctx.recorded.shown[0].text, QString::fromUtf8("匯入資料有錯誤！請檢查 錯誤檔案->") +
                                              QString::fromStdString(errorFile));

    ASSERT_TRUE(WriteWholeFile(path("in.dat"), "2202  0001.000002.00\r\n"));
    // A clean import deletes the old error file and opens nothing more, so opened still holds one
    // entry.
    ASSERT_TRUE(logic.importFrom(path("in.dat")));
    EXPECT_FALSE(std::filesystem::exists(errorFile));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PriceLimitWindow, ErrorFileThatCannotBeWrittenIsReported) {
    const std::string in = path("in.dat");
    ASSERT_TRUE(WriteWholeFile(in, "9999  0012.500020.00\r\n"));
    // A folder at the error file's path makes writing that file fail.
    std::filesystem::create_directory(in + ".err.txt"); // a folder where the file should go
    // The import still returns true. Nothing is opened, and a single message of kind Error is
    // shown.
    ASSERT_TRUE(logic.importFrom(in));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    EXPECT_EQ(ctx.recorded.shown[0].kind, DialogService::Kind::Error);
    EXPECT_TRUE(ctx.recorded.shown[0].text.startsWith(
        QString::fromUtf8("匯入資料有錯誤！無法寫入錯誤檔案->")));
}

TEST_F(PriceLimitWindow, ImportOfAMissingFileChangesNothing) {
    setLimits("1101", 100, 200);
    // A file that cannot be read makes importFrom return false, with the table unchanged and no
    // error file written.
    EXPECT_FALSE(logic.importFrom(path("missing.dat")));
    EXPECT_EQ(table.find("1101")->buy, 100);
    EXPECT_FALSE(std::filesystem::exists(path("missing.dat.err.txt")));
}

// ---- the table at login ------------------------------------------------------------------------

class PriceLimitLogin : public ::testing::Test {
  protected:
    // These tests use the global table and clear it before and after each test. The reference
    // files are placed in a sys folder under the fake service's folder.
    void SetUp() override {
        tradePriceLimits().refill({});
        sys = main.folder + "/sys/";
        std::filesystem::create_directories(sys);
        main.tables.setFolder(sys);
    }
    void TearDown() override { tradePriceLimits().refill({}); }
    // The stock table and the recommending brokers (stock, broker) the login loads.
    void reference(const std::vector<std::pair<std::string, std::string>> &recommended) {
        // Each stock line is the code, "  01NAME" and the code again, 16 characters, padded with
        // 80-12-4 = 64 spaces to 80 characters. Each broker line is the stock, two spaces and the
        // broker, 10 characters, padded with 28 spaces to 38 characters.
        std::string stocks, brokers;
        for (const char *code : {"1101", "2202", "3303", "4404"})
            stocks += (std::string(code) + "  01NAME" + code).append(80 - 12 - 4, ' ') + "\r\n";
        for (const auto &[stock, broker] : recommended)
            brokers += (stock + "  " + broker).append(38 - 10, ' ') + "\r\n";
        ASSERT_TRUE(WriteWholeFile(sys + "017", stocks));
        ASSERT_TRUE(WriteWholeFile(sys + "008", brokers));
        ASSERT_TRUE(main.tables.LoadStocks());
        ASSERT_TRUE(main.tables.LoadIntroBrokers());
    }
    // Logs in as the fake dealer in the chosen edition and runs the session start hooks, which are
    // what fill the table.
    void login(bool tradingEdition = true) {
        SessionIdentity id = main.dealerIdentity();
        id.tradingEdition = tradingEdition;
        runSessionStartHooks(main, main.login({}, id));
    }
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (const PriceLimit &e : tradePriceLimits().entries())
            out.push_back(e.code);
        return out;
    }

    FakeMainService main;
    std::string sys;
};

TEST_F(PriceLimitLogin, FilledWithTheFirmsRecommendedStocksWithoutLimits) {
    // Only stocks that broker 1020 recommends are kept. 2202, recommended only under 9999, is left
    // out, and 1101, listed twice, appears once. The entries are ordered by code, not by their
    // order in the file.
    reference({{"3303", "1020"}, {"1101", "1020"}, {"2202", "9999"}, {"1101", "9999"}});
    login();
    EXPECT_EQ(codes(), (std::vector<std::string>{"1101", "3303"}));
    const PriceLimit *e = tradePriceLimits().find("3303");
    ASSERT_NE(e, nullptr);
    // The name comes from the stock file without the 01 that precedes it.
    EXPECT_EQ(e->name, "NAME3303");
    EXPECT_FALSE(e->hasBuyLimit());
    EXPECT_FALSE(e->hasSellLimit());
    EXPECT_EQ(tradePriceLimits().find("2202"), nullptr);
    // find ignores trailing spaces in the code.
    EXPECT_EQ(tradePriceLimits().find("1101  "), tradePriceLimits().find("1101"));
    EXPECT_EQ(main.services->get<TradePriceLimits>(), &tradePriceLimits());
}

TEST_F(PriceLimitLogin, ReloginKeepsLimitsOfStocksStillRecommended) {
    reference({{"1101", "1020"}, {"3303", "1020"}});
    login();
    // Limits set by hand after the first login, to see which ones survive the next one.
    tradePriceLimits().find("1101")->buy = 1250;
    tradePriceLimits().find("3303")->sell = 700;
    reference({{"1101", "1020"}, {"4404", "1020"}});
    login();
    // After the relogin, 1101 keeps its buy limit, 3303 is gone and 4404 is added with no limits.
    EXPECT_EQ(codes(), (std::vector<std::string>{"1101", "4404"}));
    EXPECT_EQ(tradePriceLimits().find("1101")->buy, 1250);
    EXPECT_FALSE(tradePriceLimits().find("4404")->hasSellLimit());
    // A stock recommended again starts without the limits it had before.
    reference({{"3303", "1020"}});
    login();
    EXPECT_FALSE(tradePriceLimits().find("3303")->hasSellLimit());
}

TEST_F(PriceLimitLogin, DeclarationEditionLeavesTheTableAlone) {
    reference({{"1101", "1020"}});
    // With tradingEdition false, the login leaves the table empty and registers no
    // TradePriceLimits service.
    login(false);
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(main.services->get<TradePriceLimits>(), nullptr);
}

} // namespace
