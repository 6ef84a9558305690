// The order records and lines: the bytes the builders write, the fields the tables read, and
// the numbers that do not fit refused rather than cut.
#include "orders/orderformats.h"

#include <gtest/gtest.h>

using namespace orders;

namespace {
// Fields that every record case starts from; the short order number "A" and account "123" show the
// zero padding, and seq 42, priceCents 1050 and quantityShares 5000 come out as "00042", "0010.50"
// and "00005000".
NewOrderFields order() {
    NewOrderFields f;
    f.originId = "00000331";
    f.time = "101112";
    f.seq = 42;
    f.broker = "1020";
    f.terminalCode = "T";
    f.orderNo = "A";
    f.account = "123";
    f.stock = "6500";
    f.unit = '1';
    f.side = '3';
    f.priceCents = 1050;
    f.quantityShares = 5000;
    return f;
}
} // namespace

// Each case compares a built record byte for byte and also checks that its length equals the
// layout found by its first four bytes, so a builder and its table cannot drift apart unnoticed.
TEST(OrderFormats, RecordBytes) {
    struct Case {
        const char *name;
        std::optional<std::string> got;
        std::string want;
    } cases[] = {
        {"new order pads the order number and the account with zeros", BuildNewOrder(order()),
         "0301"
         "00000331"
         "101112"
         "0000"
         "N"
         "00042"
         "1020"
         "T"
         "000A"
         "0000123"
         "6500  "
         "1"
         "3"
         "0010.50"
         "00005000"},
        {"new order without terminal code puts a blank",
         [] {
             // An empty terminal code is written as one blank, a full seven-digit account goes in
             // as it is, and resend turns the flag after "0000" from "N" to "Y".
             NewOrderFields f = order();
             f.terminalCode.clear();
             f.account = "1234567";
             f.resend = true;
             return BuildNewOrder(f);
         }(),
         "0301"
         "00000331"
         "101112"
         "0000"
         "Y"
         "00042"
         "1020"
         " "
         "000A"
         "1234567"
         "6500  "
         "1"
         "3"
         "0010.50"
         "00005000"},
        {"change", BuildChangeOrder("00000331", "101112", 7, "0000012", 2000),
         "0302"
         "00000331"
         "101112"
         "0000"
         "N"
         "00007"
         "0000012"
         "00002000"},
        {"deletion", BuildDeleteOrder("00000332", "101112", 99999, "0000012"),
         "0303"
         "00000332"
         "101112"
         "0000"
         "N"
         "99999"
         "0000012"},
    };
    // ASSERT_TRUE ends a case whose builder refused its fields before the dereferences below run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.got.has_value());
        EXPECT_EQ(*c.got, c.want);
        EXPECT_EQ(c.got->size(), FindLayout(c.got->substr(0, 4))->length());
    }
    // The widths add up from the cases: 67 = 4+8+6+4+1+5+4+1+4+7+6+1+1+7+8, 43 = 4+8+6+4+1+5+7+8
    // and 35 = 4+8+6+4+1+5+7.
    EXPECT_EQ(NewOrder.length(), 67u);
    EXPECT_EQ(ChangeOrder.length(), 43u);
    EXPECT_EQ(DeleteOrder.length(), 35u);
}

// The sequence field holds five digits, so 100000 and 0 are both refused; 1000000 cents would need
// "10000.00" and 100000000 shares nine digits, one more than the eight of the quantity field.
TEST(OrderFormats, NumbersThatDoNotFitAreRefused) {
    NewOrderFields f = order();
    f.seq = 100000; // never cut to "10000"
    EXPECT_FALSE(BuildNewOrder(f));
    f.seq = 0;
    EXPECT_FALSE(BuildNewOrder(f));
    f = order();
    f.priceCents = 1000000; // 10000.00 does not fit "0000.00"
    EXPECT_FALSE(BuildNewOrder(f));
    f = order();
    f.quantityShares = 100000000;
    EXPECT_FALSE(BuildNewOrder(f));
    EXPECT_FALSE(BuildChangeOrder("00000331", "", 100000, "0000012", 1000));
    EXPECT_FALSE(BuildChangeOrder("00000331", "", 1, "0000012", -1));
    EXPECT_FALSE(BuildDeleteOrder("00000331", "", 100000, "0000012"));
}

// The answer carries no resend flag, so its sequence sits at byte 22, while in the new order it
// follows the flag at byte 23; RequestSeqOf gives "00042" for both.
TEST(OrderFormats, AnswerSequenceAndResend) {
    const std::string answer = "0320"
                               "00000331"
                               "101500"
                               "0000"
                               "00042"
                               "00003000"
                               "0000077";
    RecordView v(OrderAnswer, answer);
    EXPECT_TRUE(v.complete());
    EXPECT_EQ(v.text("marketSeq"), "0000077");
    EXPECT_EQ(v.scaled("openQuantity"), 3000);
    EXPECT_EQ(RequestSeqOf(answer), "00042");
    const std::string sent = *BuildNewOrder(order());
    EXPECT_EQ(RequestSeqOf(sent), "00042");
    // Byte 22 is the resend flag after 4+8+6+4 bytes; everything from byte 23 on must stay as it
    // was.
    EXPECT_EQ(MarkResend(sent).substr(22, 1), "Y");
    EXPECT_EQ(MarkResend(sent).substr(23), sent.substr(23));
    // A record of only its four-byte code gives an empty sequence.
    EXPECT_EQ(RequestSeqOf("0320"), "");
    // A short answer reads its missing fields empty.
    RecordView shortAnswer(OrderAnswer, answer.substr(0, 30));
    EXPECT_EQ(shortAnswer.text("marketSeq"), "");
    EXPECT_FALSE(shortAnswer.complete());
}

TEST(OrderFormats, FileLines) {
    const std::string listLine = "6500  "
                                 "T0001"
                                 "1020"
                                 "0000012"
                                 "0001234"
                                 "1"
                                 "2"
                                 "0010.00"
                                 "00005000"
                                 "DLR01"
                                 "093000";
    // The list line is 6+5+4+7+7+1+1+7+8+5+6 = 57 bytes, and the scaled price "0010.00" reads as
    // 1000 cents.
    EXPECT_EQ(OrderListLine.length(), listLine.size());
    EXPECT_EQ(OrderListLine.text(listLine, "account"), "0001234");
    EXPECT_EQ(OrderListLine.scaled(listLine, "price"), 1000);
    EXPECT_EQ(OrderListLine.text(listLine, "trader"), "DLR01");
    EXPECT_EQ(OrderListLine.text(listLine, "time"), "093000");

    // Seven blanks for the sequence, then 1+7+6+1+7+8+4+8 bytes, makes 49.
    const std::string importLine = "       "
                                   "A"
                                   "0001234"
                                   "6500  "
                                   "1"
                                   "  10.50"
                                   "00002000"
                                   "1020"
                                   "user0001";
    EXPECT_EQ(ImportLine.length(), 49u);
    EXPECT_EQ(importLine.size(), 49u);
    EXPECT_EQ(ImportLine.text(importLine, "operation"), "A");
    // text drops the leading blanks of "  10.50", while raw gives the user field byte for byte.
    EXPECT_EQ(ImportLine.text(importLine, "price"), "10.50");
    EXPECT_EQ(ImportLine.raw(importLine, "user"), "user0001");

    // set pads number fields with zeros on the left ("12" becomes "0000012") and text fields with
    // blanks on the right ("u1" becomes "u1      "); setScaled writes 1050 as "0010.50" and 0 as
    // "00000000" and returns false when a value does not fit.
    std::string out;
    ExportLine.set(out, "marketSeq", "12");
    ExportLine.set(out, "account", "1234");
    ExportLine.set(out, "stock", "6500");
    ExportLine.set(out, "side", "1");
    ASSERT_TRUE(ExportLine.setScaled(out, "price", 1050));
    ASSERT_TRUE(ExportLine.setScaled(out, "quantity", 0));
    ExportLine.set(out, "broker", "1020");
    ExportLine.set(out, "status", "00");
    ExportLine.set(out, "user", "u1");
    EXPECT_EQ(out, "0000012"
                   "0001234"
                   "6500  "
                   "1"
                   "0010.50"
                   "00000000"
                   "1020"
                   "00"
                   "u1      ");
}
