// Declaration records and line layouts: building and reading, short lines, their registration,
// the code page 950 check of outside lines and the number texts of the lists.
#include "decl_fixture.h"
#include "declaration/declformats.h"
#include "shell/reportlines.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace decl;

// The header's 4 + 8 + 6 + 4 characters plus the 3-character file code make 25.
TEST(DeclRecords, UploadNoticeIsHeaderAndFileCode) {
    RecordHeader h{"0105", "00000007", "163005", "0000"};
    std::string rec = BuildRecord(UploadNotice, h, {{"fileCode", "066"}});
    EXPECT_EQ(rec, "010500000007163005"
                   "0000"
                   "066");
    EXPECT_EQ(rec.size(), 25u);
}

TEST(DeclRecords, UploadAnswerCountsAndShortOrderAnswer) {
    // The counts are read as numbers from the 5-character fields after the file code, so 00012
    // gives 12.
    RecordView full(UploadNoticeAnswer, "0106000000071630050000"
                                        "061"
                                        "00012"
                                        "00003");
    EXPECT_EQ(full.header().status, "0000");
    EXPECT_EQ(full.number("accepted"), 12);
    EXPECT_EQ(full.number("rejected"), 3);
    // The order upload's answer is the header alone: the counts read empty, nothing past the end.
    RecordView bare(UploadNoticeAnswer, "0106000000071630050000");
    // A record of only the 22 header characters is incomplete. Its missing fields read as empty
    // text or as the default passed in.
    EXPECT_FALSE(bare.complete());
    EXPECT_EQ(bare.raw("accepted"), "");
    EXPECT_EQ(bare.number("rejected", -1), -1);
}

// The declaration records register themselves at start-up (their profile sections are
// generated, see the profile_current test).
TEST(DeclRecords, RegisteredAtStartUp) {
    // FindLayout maps each function code to the one registered layout object, which the test
    // compares by address.
    EXPECT_EQ(FindLayout("0105"), &UploadNotice);
    EXPECT_EQ(FindLayout("0106"), &UploadNoticeAnswer);
}

// Reading a cut line never fails: fields that start past its end read as empty, even on an empty
// line.
TEST(DeclLines, FieldsBeyondAShortLineAreEmpty) {
    const std::string line = "20261210"
                             "1160"
                             "9800011"
                             "2330  "
                             "B"
                             "0000123"
                             "0000"; // cut
    EXPECT_EQ(OrderLine.raw(line, "orderNo"), "0000123");
    EXPECT_EQ(OrderLine.raw(line, "shares"), "0000");
    EXPECT_EQ(OrderLine.raw(line, "trusteeCode"), "");
    EXPECT_EQ(OrderLine.raw(line, "result"), "");
    // text drops the padding that raw keeps, so the 6-character stock field gives 2330 without its
    // trailing spaces.
    EXPECT_EQ(TradeLine.text(line, "stock"), "2330");
    EXPECT_EQ(OrderLine.raw("", "orderDate"), "");
}

// set pads texts with spaces on the right and numbers with zeros on the left, and it lengthens the
// line as needed. After these fields the line is 98 characters long, and the investor value is cut
// to its 7-character width.
TEST(DeclLines, SetPadsTextsAndNumbersAndGrowsTheLine) {
    std::string line;
    AllocationLine.set(line, "stock", "2330");
    AllocationLine.set(line, "shares", "1500");
    AllocationLine.set(line, "investor", "12345678"); // cut to its width
    EXPECT_EQ(line.size(), 98u);
    EXPECT_EQ(AllocationLine.raw(line, "stock"), "2330  ");
    EXPECT_EQ(AllocationLine.raw(line, "shares"), "00001500");
    EXPECT_EQ(AllocationLine.raw(line, "investor"), "1234567");
    // A double-byte character is never cut in half.
    std::string o(118, ' ');
    OrderLine.set(o, "trusteeName", std::string(17, 'x') + L("王") + L("王"));
    EXPECT_EQ(OrderLine.raw(o, "trusteeName"), std::string(17, 'x') + L("王") + " ");
}

// The trade key is the 7 + 6 + 1 + 7 characters that follow the 8-character date and the
// 4-character code, taken in line order.
TEST(DeclLines, KeysOfOrdersAndTrades) {
    std::string t = "20261210"
                    "1160"
                    "9800011"
                    "2330  "
                    "S"
                    "0000042"
                    "0000007"
                    "1020"
                    "00002000"
                    "000105000";
    EXPECT_EQ(TradeKey(TradeLine, t), "9800011"
                                      "2330  "
                                      "S"
                                      "0000042");
    EXPECT_EQ(TradeLine.raw(t, "price"), "000105000");
}

// Both CRLF and LF end a line, empty lines inside the text are kept, and a final line ending adds
// no empty entry.
TEST(DeclLines, SplitLinesKeepsEveryLineButNoEmptyTail) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitLines(""), V{});
}

TEST(DeclLines, Cp950FaultFindsBadBytes) {
    struct Case {
        std::string text;
        bool fault;
    } cases[] = {
        {"plain 123", false}, {L("王小明"), false}, {"\xFA\x40", false}, // user-defined area
        {"ab\tc", true},                                                 // control byte
        {"\x80", true},                                                  // cannot start a character
        {"x\xA4", true},                                                 // lead byte at the end
        {"\xA4\x20x", true}, // lead byte without a trail byte
        {"\xFF\xA1", true},
    };
    // Cp950Fault returns empty text for a valid string and non-empty text for a faulty one.
    for (const Case &c : cases)
        EXPECT_EQ(!Cp950Fault(c.text).empty(), c.fault) << c.text;
}

TEST(DeclLines, NumberTexts) {
    // Four decimals are implied and the leading zeros of the integer part are stripped, so
    // 000105000 gives 10.5000 and all zeros give 0.0000.
    EXPECT_EQ(ImpliedDecimal4("000105000"), "10.5000");
    EXPECT_EQ(ImpliedDecimal4("0000000001234500"), "123.4500");
    EXPECT_EQ(ImpliedDecimal4("000000000"), "0.0000");
    EXPECT_EQ(PlainNumber("00001000"), "1000");
    EXPECT_EQ(PlainNumber("00000000"), "0");
    EXPECT_EQ(SlashDate("20261210"), "2026/12/10");
    EXPECT_EQ(SideText("B"), L("買"));
    // A side code with no text of its own comes back unchanged.
    EXPECT_EQ(SideText("X"), "X");
}

// The boolean argument chooses between two sets of file names and file codes.
TEST(DeclLines, FileSets) {
    EXPECT_EQ(OrderFiles(false).queryName, "mirelordqry");
    EXPECT_EQ(OrderFiles(true).answerCode, "06G");
    EXPECT_EQ(DealFiles(false).completedCode, "063");
    EXPECT_EQ(DealFiles(true).uploadName, "mirelalc2");
}
