// Checks of allocation and retention lines: a good line, then each field broken in turn, the
// amount's decimal rules typed and from a file, and the retention account's check digit.
#include "decl_fixture.h"
#include "declaration/dealchecks.h"
#include "declaration/declformats.h"

#include <gtest/gtest.h>

using namespace decl;

namespace {
// A valid allocation entry in line order: date, broker, account, stock, side, order number, trade
// number, recommending broker, investor, shares and amount. Each case below breaks just one field
// of it.
AllocationEntry good() {
    return {"20261210", "1160", "9800011", "2330", "B",     "0000042",
            "0000007",  "1020", "1234566", "1000", "123.45"};
}

// True when any message of the result equals the expected text exactly, including the trailing
// blank.
bool has(const CheckResult &r, const char *utf8) {
    const std::string m = L(utf8);
    for (const std::string &s : r.messages)
        if (s == m) return true;
    return false;
}
} // namespace

TEST(AllocationChecks, GoodEntryPassesAndBuildsItsLine) {
    CheckResult r = CheckAllocation(good());
    // Streams the message count, so a failure shows how many checks fired.
    EXPECT_TRUE(r.ok()) << r.messages.size();
    std::string line = AllocationLineOf(good());
    // Fixed widths: the shares are padded to 8 digits and the amount to 12 integer plus 4 decimal
    // digits (123.45 gives 0000000001234500). Then comes a blank flag byte, where a retention line
    // has R, and 22 blanks, making 98 bytes.
    EXPECT_EQ(line, "20261210"
                    "1160"
                    "9800011"
                    "2330  "
                    "B"
                    "0000042"
                    "0000007"
                    "1020"
                    "1234566"
                    "00001000"
                    "0000000001234500"
                    " " +
                        std::string(22, ' '));
    // The blank flag byte marks an allocation, not a retention line.
    EXPECT_FALSE(IsRetentionLine(line));
}

TEST(AllocationChecks, EachBrokenFieldGivesItsMessage) {
    struct Case {
        const char *name;
        void (*edit)(AllocationEntry &);
        const char *message;
    } cases[] = {
        {"date blank", [](AllocationEntry &e) { e.date = ""; },
         "成交日期_輸入錯誤:請勿輸入空白或0 "},
        {"account zero", [](AllocationEntry &e) { e.account = "0"; },
         "綜合交易帳戶帳號_輸入錯誤:請勿輸入空白或0 "},
        {"account six digits", [](AllocationEntry &e) { e.account = "980001"; },
         "綜合交易帳戶帳號_輸入錯誤: 請輸入7位數"},
        {"account with blank", [](AllocationEntry &e) { e.account = "98 0011"; },
         "綜合交易帳戶帳號_輸入錯誤:股數無法輸入空白，請檢查輸入格式是否皆為數字"},
        {"account letters", [](AllocationEntry &e) { e.account = "98A0011"; },
         "綜合交易帳戶帳號_輸入錯誤: 請輸入整數"},
        {"stock blank", [](AllocationEntry &e) { e.stock = ""; },
         "證券代碼_輸入錯誤:請勿輸入空白或0 "},
        {"side blank", [](AllocationEntry &e) { e.side = ""; }, "買賣別_輸入錯誤:請勿輸入空白 "},
        {"order number short", [](AllocationEntry &e) { e.orderNo = "7"; },
         "委託序號_輸入錯誤: 請輸入7位數"},
        {"trade number blank", [](AllocationEntry &e) { e.tradeNo = ""; },
         "原始成交序號_輸入錯誤:請勿輸入空白或0 "},
        {"investor letters", [](AllocationEntry &e) { e.investor = "12345x6"; },
         "分配後投資人帳號_輸入錯誤: 請輸入整數"},
        {"shares zero", [](AllocationEntry &e) { e.shares = "0"; },
         "分配後投資人股數_輸入錯誤:請勿輸入空白或0 "},
        {"shares with blank", [](AllocationEntry &e) { e.shares = "10 0"; },
         "分配後投資人股數_輸入錯誤:股數無法輸入空白，請檢查輸入格式是否皆為數字"},
        {"shares decimal", [](AllocationEntry &e) { e.shares = "10.5"; },
         "分配後投資人股數_輸入錯誤: 請輸入整數"},
        {"amount blank", [](AllocationEntry &e) { e.amount = ""; },
         "分配後成交金額_輸入錯誤:請勿輸入空白或0 "},
        {"amount zero decimals", [](AllocationEntry &e) { e.amount = "0.00"; },
         "分配後成交金額_輸入錯誤:請勿輸入空白或0 "},
        {"amount three decimals", [](AllocationEntry &e) { e.amount = "123.456"; },
         "分配後成交金額_輸入錯誤:小數點第三第四位需為0 "},
        {"amount four decimals not 00", [](AllocationEntry &e) { e.amount = "123.4567"; },
         "分配後成交金額_輸入錯誤:小數點第三第四位需為0 "},
        {"amount text", [](AllocationEntry &e) { e.amount = "12a"; },
         "分配後成交金額_輸入錯誤: 請檢查輸入格式是否為9(12)v9(4)"},
        {"amount blank inside", [](AllocationEntry &e) { e.amount = "12 3"; },
         "分配後成交金額_輸入錯誤:金額無法輸入空白，請檢查輸入格式是否皆為數字"},
        {"amount too large", [](AllocationEntry &e) { e.amount = "1000000000000"; },
         "分配後成交金額_輸入錯誤:請勿輸入過大之成交金額 "},
        {"recommending broker blank", [](AllocationEntry &e) { e.reBroker = ""; },
         "推薦證券商_輸入錯誤:請勿輸入空白或0 "},
    };
    // Each case starts from a fresh good entry. A single message therefore shows that the checks
    // of other fields do not fire.
    for (const Case &c : cases) {
        AllocationEntry e = good();
        c.edit(e);
        CheckResult r = CheckAllocation(e);
        EXPECT_TRUE(has(r, c.message)) << c.name;
        EXPECT_EQ(r.messages.size(), 1u) << c.name;
    }
    // An amount with more than twelve integer digits is refused, and clearAmount tells the caller
    // to empty the field.
    AllocationEntry big = good();
    big.amount = "1000000000000";
    EXPECT_TRUE(CheckAllocation(big).clearAmount);
}

TEST(AllocationChecks, AmountDecimalsTypedAndFromFile) {
    struct Case {
        const char *typed;
        const char *digits; // nullptr: refused
    } cases[] = {
        {"123.45", "0000000001234500"},
        {"123.4500", "0000000001234500"},
        {"123", "0000000001230000"},
        {"123.4", "0000000001234000"},
        {"999999999999.99", "9999999999999900"},
    };
    // Typed amounts may carry zero to four decimals. AmountDigits pads them on the right to four,
    // so 123.4 gives 0000000001234000, and twelve nines with .99 still passes.
    for (const Case &c : cases) {
        AllocationEntry e = good();
        e.amount = c.typed;
        EXPECT_TRUE(CheckAllocation(e).ok()) << c.typed;
        EXPECT_EQ(AmountDigits(c.typed).value_or("-"), c.digits) << c.typed;
    }
    // With the file flag the amount is already 16 digits. Its last two digits must be zero, so
    // ...4560 is refused, and letters refuse it too.
    AllocationEntry f = good();
    f.amount = "0000000001234500";
    EXPECT_TRUE(CheckAllocation(f, true).ok());
    f.amount = "0000000001234560";
    EXPECT_TRUE(has(CheckAllocation(f, true), "分配後成交金額_輸入錯誤:小數點第三第四位需為0 "));
    f.amount = "00000000012345AB";
    EXPECT_FALSE(CheckAllocation(f, true).ok());
}

// Every failure is collected, not just the first. They are numbered from 1 under one heading, each
// ended by CRLF.
TEST(AllocationChecks, AllFailuresShownTogetherNumbered) {
    AllocationEntry e = good();
    e.date = "";
    e.reBroker = "0";
    std::string text = CheckMessageText(CheckAllocation(e));
    EXPECT_EQ(text, L("檢查輸入錯誤，錯誤如下所示: \r\n1. 成交日期_輸入錯誤:請勿輸入空白或0 \r\n"
                      "2. 推薦證券商_輸入錯誤:請勿輸入空白或0 \r\n"));
}

TEST(RetentionChecks, OnlyTheBrokersRetentionAccount) {
    // 1020: s = 1 + 9 + 0 + 5 + 3(0 + 9 + 5) + 7(2 + 5 + 5) = 141 -> check digit 9.
    EXPECT_EQ(RetentionAccount("1020"), "9955559");
    EXPECT_TRUE(AccountCheckDigitValid("1020", "1234566"));
    EXPECT_FALSE(AccountCheckDigitValid("1020", "1234567"));
    // A retention entry holds the date, broker, account, stock and side. Only the broker's own
    // retention account with the right check digit passes, and a blank date, stock or side fails.
    struct Case {
        RetentionEntry e;
        bool ok;
    } cases[] = {
        {{"20261210", "1020", "9955559", "2330", "B"}, true},
        {{"20261210", "1020", "9955558", "2330", "B"}, false}, // wrong check digit
        {{"20261210", "1020", "9800011", "2330", "B"}, false}, // not a retention account
        {{"20261210", "1020", "9955559", "", "B"}, false},
        {{"20261210", "1020", "9955559", "2330", ""}, false},
        {{"", "1020", "9955559", "2330", "S"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckRetention(c.e).ok(), c.ok) << c.e.account << "/" << c.e.stock;
    // A retention line keeps the allocation layout, with zeroed numbers, a blank recommending
    // broker and the R flag that sets it apart for IsRetentionLine.
    std::string line = RetentionLineOf(cases[0].e);
    EXPECT_EQ(line, "20261210"
                    "1020"
                    "9955559"
                    "2330  "
                    "B"
                    "0000000"
                    "0000000"
                    "    "
                    "0000000"
                    "00000000"
                    "0000000000000000"
                    "R" +
                        std::string(22, ' '));
    EXPECT_TRUE(IsRetentionLine(line));
}
