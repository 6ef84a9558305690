// The declaration sheet's files: U06 lines to rows and back, bad lines and lengths, the export
// line and its classes.

#include "controls/cp950.h"
#include "trading/declare_files.h"

#include <gtest/gtest.h>

using namespace declare;

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A 38-byte import line: stock at 0 (6 bytes), lots at 6 (5), odd shares at 11 (3), price at 14
// (6), side at 20, broker at 21 (4), account at 25 (7), carried number at 32 (5) and the
// intermediary flag at 37. With CRLF, each line takes 40 bytes.
const std::string kLine1 = "1234  "
                           "00001"
                           "500"
                           "001235"
                           "B"
                           "1020"
                           "1234566"
                           "01234"
                           "N";
// A sell line with zero lots and price 000001, which the parser reads as 0.01.
const std::string kLine2 = "5678  "
                           "00000"
                           "250"
                           "000001"
                           "S"
                           "585T"
                           "6666667"
                           "00000"
                           "Y";

} // namespace

TEST(DeclareImport, LinesBecomeRowsAndExportRoundTrips) {
    const ImportResult r = ParseImportFile(kLine1 + "\r\n" + kLine2 + "\r\n", "U06");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.rows.size(), 2u);
    const DeclRow &a = r.rows[0];
    EXPECT_EQ(a.stock, "1234");
    EXPECT_EQ(a.lots, "1");
    EXPECT_EQ(a.odd, "500");
    // Six price digits carry two implied decimals and lose their leading zeros, so 001235 becomes
    // 12.35.
    EXPECT_EQ(a.price, "12.35");
    // The side letter becomes a digit: B gives 1 and S gives 2.
    EXPECT_EQ(a.side, "1");
    EXPECT_EQ(a.broker, "1020");
    EXPECT_EQ(a.account, "1234566");
    EXPECT_EQ(a.carried, "01234");
    EXPECT_EQ(a.intermediary, "N");
    EXPECT_EQ(a.status, New);
    EXPECT_EQ(r.rows[1].price, "0.01");
    EXPECT_EQ(r.rows[1].side, "2");

    // ImportLineOf rebuilds the exact 38 bytes, so parsing and writing back are inverse.
    EXPECT_EQ(ImportLineOf(a), kLine1);
    EXPECT_EQ(ImportLineOf(r.rows[1]), kLine2);

    DeclRow declared = a;
    declared.declNo = "8000001";
    declared.status = Accepted;
    declared.statusCode = "0000";
    // An export line is the 7-byte declaration number, the import line and the last two digits of
    // the status code (0000 gives 00), then CRLF: 7 + 38 + 2 + 2 = 49 bytes.
    EXPECT_EQ(ExportLineOf(declared), "8000001" + kLine1 + "00\r\n");
    DeclRow refused = r.rows[1];
    refused.status = Refused;
    refused.statusCode = "0705";
    const std::string line = ExportLineOf(refused);
    // Without a declaration number, the first 7 bytes are blanks, and status 0705 yields 05.
    EXPECT_EQ(line, "       " + kLine2 + "05\r\n");
    EXPECT_EQ(line.size(), kExportLineBytes);
    // A row still New with no status code leaves bytes 45 and 46, right after the import line,
    // blank.
    EXPECT_EQ(ExportLineOf(a).substr(45, 2), "  ");
}

TEST(DeclareImport, BadLinesAndLengths) {
    struct Case {
        const char *name;
        std::size_t at;
        std::string bytes;
    } cases[] = {
        {"blank stock", 0, "      "},
        {"letter in lots", 6, "0000A"},
        {"blank odd", 11, "  5"},
        {"price with a point", 14, "012.35"},
        {"side", 20, "X"},
        {"blank broker", 21, "10 0"},
        {"account", 25, "123456 "},
        {"carried number", 32, "0a234"},
        {"intermediary", 37, "y"},
        {"not code page 950", 0, "\x81\x20"},
    };
    for (const Case &c : cases) {
        std::string bad = kLine1;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        const ImportResult r = ParseImportFile(kLine2 + "\r\n" + bad + "\r\n", "U06");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error.rfind(L("匯入資料錯誤, 請檢查後重新匯入"), 0), 0u) << c.name;
        EXPECT_NE(r.error.find(L("第 2 行")), std::string::npos) << c.name;
    }
    // Without the final CRLF the file is 78 bytes, not a multiple of 40, and the message reports
    // that length against the line size.
    const ImportResult shortFile = ParseImportFile(kLine1 + "\r\n" + kLine2, "U06");
    EXPECT_FALSE(shortFile.ok);
    EXPECT_EQ(shortFile.error, "U06" + L(" 檔案長度不正確 [78/40]"));
    // Forty bytes made of a line and two LF bytes still fail, so the line end itself is checked,
    // not only the length.
    const ImportResult noCrLf = ParseImportFile(kLine1 + "\n\n", "U06");
    EXPECT_FALSE(noCrLf.ok);
    // An empty file is accepted and yields no rows.
    EXPECT_TRUE(ParseImportFile("", "U06").ok);
}

TEST(DeclareExport, Classes) {
    auto row = [](int status, const char *declNo) {
        DeclRow r;
        r.status = status;
        r.declNo = declNo;
        return r;
    };
    const DeclRow fresh = row(New, ""), accepted = row(Accepted, "8000001"),
                  late = row(NoAnswer, ""), refused = row(Refused, ""), empty = row(Empty, "");
    // Class 1 and class 4 take only accepted rows, class 2 takes unanswered and refused rows,
    // class 3 adds new rows to those, and class 5 takes all four. An Empty row is in no class.
    struct Case {
        int cls;
        bool fresh, accepted, late, refused;
    } cases[] = {
        {1, false, true, false, false}, {2, false, false, true, true}, {3, true, false, true, true},
        {4, false, true, false, false}, {5, true, true, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(InExportClass(c.cls, fresh), c.fresh) << c.cls;
        EXPECT_EQ(InExportClass(c.cls, accepted), c.accepted) << c.cls;
        EXPECT_EQ(InExportClass(c.cls, late), c.late) << c.cls;
        EXPECT_EQ(InExportClass(c.cls, refused), c.refused) << c.cls;
        EXPECT_FALSE(InExportClass(c.cls, empty)) << c.cls;
    }
    EXPECT_EQ(ExportClassName(2), L("錯誤狀態之資料"));
}
