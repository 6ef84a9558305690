// The quotation spread ratio: a whole percentage on screen, its fraction in the settings in the
// shortest form, the order book told at once.
#include "controls/cp950.h"
#include "maintenance/inisetting_logic.h"
#include "orders/bookaccess.h"
#include "testsupport/fake_book.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// L turns a UTF-8 literal into the CP950 bytes that the logic stores and logs.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Each test installs its fake book as the market book, and TearDown puts back the one that was
// there before, even after a test replaced it with nullptr.
class SpreadRatio : public ::testing::Test {
  protected:
    void SetUp() override { before = setMarketBook(&book); }
    void TearDown() override { setMarketBook(before); }

    FakeWindowContext ctx;
    // logic is declared after ctx, so ctx is already built when the logic takes it.
    IniSettingLogic logic{ctx};
    FakeMarketBook book;
    MarketBookOps *before = nullptr;
};

TEST_F(SpreadRatio, ConfirmWritesTheFractionAndShowsThePercentageBack) {
    struct Case {
        const char *typed;
        const char *stored;
        double fraction;
        const char *shown;
        const char *message;
    };
    // Each typed percentage is stored as a fraction in its shortest form, for example 50 as 0.5
    // and 100 as 1. An empty field stores -0.01, which cancels the setting and shows as 0.
    const Case cases[] = {
        {"5", "0.05", 0.05, "5", "報價價差比例異動為 [ 5 ]% "},
        {"7", "0.07", 0.07, "7", "報價價差比例異動為 [ 7 ]% "},
        {"50", "0.5", 0.5, "50", "報價價差比例異動為 [ 50 ]% "},
        {"100", "1", 1.0, "100", "報價價差比例異動為 [ 100 ]% "},
        {"999", "9.99", 9.99, "999", "報價價差比例異動為 [ 999 ]% "},
        {"0", "0", 0.0, "0", "報價價差比例異動為 [ 0 ]% "},
        {"", "-0.01", -0.01, "0", "取消報價價差比例設定 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ctx.logs.clear();
        // confirm is called only after modify has put the logic into editing.
        logic.modify();
        EXPECT_TRUE(logic.editing());
        ASSERT_TRUE(logic.confirm(c.typed));
        EXPECT_FALSE(logic.editing());
        EXPECT_EQ(ctx.settings["QuotePricePercent"], c.stored);
        ASSERT_TRUE(book.percent.has_value());
        EXPECT_DOUBLE_EQ(*book.percent, c.fraction);
        EXPECT_EQ(logic.message(), L(c.message));
        // The logs were cleared before this case, so confirm must write exactly one log line, the
        // same text as the message.
        EXPECT_EQ(ctx.logs, std::vector<std::string>{L(c.message)});
        // query reads the stored fraction back and turns it into the whole percentage shown on
        // screen.
        logic.query();
        EXPECT_EQ(logic.field(), c.shown);
        EXPECT_EQ(logic.message(), L("查詢完成"));
    }
}

TEST_F(SpreadRatio, StoredFractionsShowAsWholePercentages) {
    // PercentText turns a fraction into a whole percentage; a negative fraction or an unreadable
    // text shows as 0.
    EXPECT_EQ(IniSettingLogic::PercentText("0.07"), "7");
    EXPECT_EQ(IniSettingLogic::PercentText("0.29"), "29");
    EXPECT_EQ(IniSettingLogic::PercentText("0.57"), "57");
    EXPECT_EQ(IniSettingLogic::PercentText("-1"), "0");
    EXPECT_EQ(IniSettingLogic::PercentText("-0.01"), "0");
    EXPECT_EQ(IniSettingLogic::PercentText("abc"), "0");
    EXPECT_EQ(IniSettingLogic::FractionText(7), "0.07");
    // FractionText drops trailing zeros: 10 becomes 0.1, not 0.10.
    EXPECT_EQ(IniSettingLogic::FractionText(10), "0.1");
    EXPECT_EQ(IniSettingLogic::FractionText(-1), "-0.01");
}

TEST_F(SpreadRatio, MissingKeyShowsZero) {
    logic.query();
    EXPECT_EQ(logic.field(), "0");
    EXPECT_FALSE(logic.editing());
}

// The stored 0.12 shows as 12. Cancel brings that value back without writing the settings or
// telling the book.
TEST_F(SpreadRatio, CancelRestoresTheStoredValue) {
    ctx.settings["QuotePricePercent"] = "0.12";
    logic.query();
    logic.modify();
    EXPECT_EQ(logic.message(), L("修改狀態"));
    logic.cancel();
    EXPECT_EQ(logic.field(), "12");
    EXPECT_FALSE(logic.editing());
    EXPECT_EQ(logic.message(), L("使用者取消修改,資料還原!"));
    EXPECT_TRUE(ctx.logged("使用者取消修改,資料還原!"));
    EXPECT_EQ(ctx.settings["QuotePricePercent"], "0.12");
    EXPECT_FALSE(book.percent.has_value());
}

TEST_F(SpreadRatio, ConfirmRefusesWhatIsNotAWholeNumberOfThreeDigits) {
    ctx.settings["QuotePricePercent"] = "0.12";
    // Four digits, a decimal, a sign and a letter are each refused, and none of them reaches the
    // settings or the book.
    for (const char *typed : {"1000", "5.5", "-5", "x"}) {
        EXPECT_FALSE(logic.confirm(typed)) << typed;
    }
    EXPECT_EQ(ctx.settings["QuotePricePercent"], "0.12");
    EXPECT_FALSE(book.percent.has_value());
}

TEST_F(SpreadRatio, WithoutABookTheSettingIsStillWritten) {
    // With no book installed, confirm still succeeds and writes the setting. TearDown restores the
    // earlier book.
    setMarketBook(nullptr);
    ASSERT_TRUE(logic.confirm("3"));
    EXPECT_EQ(ctx.settings["QuotePricePercent"], "0.03");
}

} // namespace
