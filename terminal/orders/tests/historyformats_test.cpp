// The history queries: the bytes of C10 and C22 (wildcards, alignment, the whole firm's code),
// the time fields checked before anything is sent, and the answers' file codes.
#include "orders/historyformats.h"

#include <gtest/gtest.h>

using namespace orders;

namespace {
HistoryQueryFields query() {
    HistoryQueryFields f;
    f.originId = "00000333";
    f.time = "101112";
    return f;
}
const std::string kHeader10 = "0510"
                              "00000333"
                              "101112"
                              "0000";
const std::string kHeader22 = "0522"
                              "00000333"
                              "101112"
                              "0000";
} // namespace

TEST(HistoryFormats, HeadOfficeCode) {
    EXPECT_EQ(HeadOfficeCode("9201"), "9200");
    EXPECT_EQ(HeadOfficeCode("116A"), "1160");
    EXPECT_EQ(HeadOfficeCode("1020"), "1020");
    EXPECT_EQ(HeadOfficeCode("1021"), "1020");
    EXPECT_EQ(HeadOfficeCode("92"), "");
}

TEST(HistoryFormats, QueryBytes) {
    HistoryQueryFields all = query();
    HistoryQueryFields some = query();
    some.stock = "6410";
    some.broker = "1021";
    some.trader = "21";
    some.account = "123";
    some.startTime = "090000";
    some.endTime = "113000";
    some.tradeKind = '4';
    HistoryQueryFields longer = some;
    longer.trader = "00021";
    longer.account = "0000123";
    struct Case {
        const char *name;
        std::optional<std::string> got;
        std::string want;
    } cases[] = {
        {"order query for the whole firm of 9201 asks for 9200",
         BuildOrderHistoryQuery(all, "9201"),
         kHeader10 + "??????"
                     "9200"
                     "?????"
                     "???????"
                     "??????"
                     "??????"},
        {"order query for the whole firm of 116A asks for 1160",
         BuildOrderHistoryQuery(all, "116A"),
         kHeader10 + "??????"
                     "1160"
                     "?????"
                     "???????"
                     "??????"
                     "??????"},
        {"order query: stock and trader left, account right", BuildOrderHistoryQuery(some, "1020"),
         kHeader10 + "6410  "
                     "1021"
                     "21   "
                     "    123"
                     "090000"
                     "113000"},
        {"trade query for the whole firm", BuildTradeHistoryQuery(all),
         kHeader22 + "??????"
                     "????"
                     "?????"
                     "???????"
                     "??????"
                     "??????"
                     "?"},
        {"trade query: trader and account right", BuildTradeHistoryQuery(some),
         kHeader22 + "6410  "
                     "1021"
                     "   21"
                     "    123"
                     "090000"
                     "113000"
                     "4"},
        {"trade query: full-width trader and account as they are", BuildTradeHistoryQuery(longer),
         kHeader22 + "6410  "
                     "1021"
                     "00021"
                     "0000123"
                     "090000"
                     "113000"
                     "4"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.got) << c.name;
        EXPECT_EQ(*c.got, c.want) << c.name;
    }
    EXPECT_EQ(BuildOrderHistoryQuery(all, "1020")->size(), OrderHistoryQuery.length());
    EXPECT_EQ(BuildTradeHistoryQuery(all)->size(), TradeHistoryQuery.length());
}

TEST(HistoryFormats, RefusesWhatWouldBeSentWrong) {
    struct Case {
        const char *name;
        void (*change)(HistoryQueryFields &);
    } cases[] = {
        {"four-digit end time", [](HistoryQueryFields &f) { f.endTime = "1130"; }},
        {"start time with a letter", [](HistoryQueryFields &f) { f.startTime = "09a000"; }},
        {"seven-digit start time", [](HistoryQueryFields &f) { f.startTime = "0900000"; }},
        {"account of eight", [](HistoryQueryFields &f) { f.account = "12345678"; }},
        {"trader of six", [](HistoryQueryFields &f) { f.trader = "123456"; }},
        {"stock of seven", [](HistoryQueryFields &f) { f.stock = "1234567"; }},
    };
    for (const auto &c : cases) {
        HistoryQueryFields f = query();
        c.change(f);
        EXPECT_FALSE(BuildOrderHistoryQuery(f, "1020")) << c.name;
        EXPECT_FALSE(BuildTradeHistoryQuery(f)) << c.name;
    }
    HistoryQueryFields declared = query();
    declared.tradeKind = '2';
    EXPECT_FALSE(BuildTradeHistoryQuery(declared)) << "declarations are asked for with \"?\"";
}

TEST(HistoryFormats, FileCodeOnlyLettersAndDigits) {
    auto answer = [](const std::string &code) {
        return std::string("0523"
                           "00000324"
                           "101112"
                           "0000") +
               code;
    };
    EXPECT_EQ(HistoryFileCode(TradeHistoryAnswer, answer("R0A")), "R0A");
    EXPECT_EQ(HistoryFileCode(TradeHistoryAnswer, answer("../")), "");
    EXPECT_EQ(HistoryFileCode(TradeHistoryAnswer, answer("R0")), "");
    EXPECT_EQ(HistoryFileCode(TradeHistoryAnswer, answer("R 1")), "");
}

TEST(HistoryFormats, LinesReadShortLinesEmpty) {
    std::string trade = "2"
                        "9100"
                        "DEALER01  "
                        "0000000"
                        "1234567"
                        "6410  "
                        "1"
                        "0012.35"
                        "00001000"
                        "8000001"
                        "10301250"
                        "0000";
    ASSERT_EQ(trade.size(), TradeHistoryLine.length());
    EXPECT_EQ(TradeHistoryLine.scaled(trade, "price"), 1235);
    EXPECT_EQ(TradeHistoryLine.scaled(trade, "quantity"), 1000);
    EXPECT_EQ(TradeHistoryLine.raw(trade, "status"), "0000");
    EXPECT_EQ(TradeHistoryLine.raw(trade.substr(0, 58), "status"), "");
    EXPECT_EQ(TradeHistoryLine.text(trade.substr(0, 58), "time"), "");
    std::string order = "6410  "
                        "A0001"
                        "1020"
                        "0000123"
                        "1234567"
                        "1"
                        "2"
                        "0012.35"
                        "00001000"
                        "00001"
                        "5"
                        "093015";
    ASSERT_EQ(order.size(), OrderHistoryLine.length());
    EXPECT_EQ(OrderHistoryLine.raw(order, "event"), "5");
    EXPECT_EQ(OrderHistoryLine.raw(order, "time"), "093015");
}
