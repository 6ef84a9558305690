// Record layouts and record/FIX conversion: the conversion tables, building layouts from the
// profile, records to packed FIX messages and back, and the record-specific repeated and
// variable-length parts.
#include "cobconv.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "prof.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using gltest::bar;
using gltest::soh;

namespace {

constexpr std::int64_t k20261212_102030 = 1797070830; // 2026-12-12 10:20:30 UTC

// Layouts of the tests. Column names are FIX field numbers.
const char *const kProfile = R"(; layouts used by the conversion tests
[P01]
colName=9001,9002
cobOffset=0-1,2-5
[P02]
colName = 9001 , 9002  9003
cobOffset = 0-1, 2 5 , 6-9
[C31]
colName=9001,9002,81012
cobOffset=0-1,2-5,6-8
[C67]
colName=9001,9002,81035
cobOffset=0-1,2-5,6-7
[F03]
colName=9001,9002,95
cobOffset=0-1,2-5,6-9
[F13]
colName=9001,9002,95
cobOffset=0-1,2-5,6-9
[F01]
colName=9001,9002,9003
cobOffset=0-1,2-5,6-9
)";

// A parse failure is reported through EXPECT_EQ without stopping the test, so the caller may get
// nullptr back.
gl::pfProfile *loadProfile(const std::string &text) {
    gl::pfProfile *pf = nullptr;
    EXPECT_EQ(gl::pfParse(text.data(), text.size(), &pf), 0);
    return pf;
}

// Both channels share ctx, whose identity A to B and outgoing number 7 appear as 49=A, 56=B and
// 34=7 in packed messages, while the fake clock gives 52=20261212-10:20:30. msgCh uses the parsed
// profile directly; fileCh gets only the path of the same text written to a temporary file.
struct Fixture : testing::Test {
    gltest::FakeClock clock{k20261212_102030};
    gltest::TempDir dir;
    gl::fixs_t ctx;
    gl::pfProfile *pf = nullptr;
    gl::cobChannel msgCh;
    gl::cobChannel fileCh;
    std::string profilePath;

    Fixture() {
        ctx.marker = gl::kFixsMarker;
        std::strcpy(ctx.senderCompId, "A");
        std::strcpy(ctx.targetCompId, "B");
        ctx.outSeqNum = 7;
        pf = loadProfile(kProfile);
        msgCh.profile = pf;
        msgCh.ctx = &ctx;
        dir.write("fixzel.ini", kProfile);
        profilePath = dir.file("fixzel.ini");
        fileCh.fileChannel = true;
        fileCh.profilePath = profilePath.c_str();
        fileCh.ctx = &ctx;
    }
    ~Fixture() override { gl::pfFree(pf); }

    // Finds a row by name in the table of the channel's kind; an unknown name fails the test and
    // yields nullptr.
    static const gl::ZelConvEntry *row(const char *name, bool file = false) {
        int n = 0;
        const gl::ZelConvEntry *tab = file ? gl::cobFileTable(&n) : gl::cobMsgTable(&n);
        for (int i = 0; i < n; ++i)
            if (std::strcmp(tab[i].name, name) == 0) return &tab[i];
        ADD_FAILURE() << name;
        return nullptr;
    }

    // Converts a record; returns the packed message with "|" for SOH, or "rc=<n>".
    std::string toFix(const gl::cobChannel &ch, const char *name, const std::string &rec) {
        char out[2048];
        int n = gl::cob2Fix(&ch, row(name, ch.fileChannel), static_cast<int>(rec.size()),
                            rec.data(), sizeof out, out);
        if (n <= 0) return "rc=" + std::to_string(n);
        return bar(std::string(out, static_cast<std::size_t>(n)));
    }

    // Converts a message (given with "|" for SOH) into a buffer of bufSize bytes; returns the
    // record or "rc=<n>".
    std::string toRec(const gl::cobChannel &ch, const char *name, const std::string &fix,
                      int bufSize = 64, std::string *whole = nullptr) {
        const std::string wire = soh(fix);
        // One extra '#' after the bufSize bytes handed to fix2Cob acts as a guard: if it changes,
        // the converter wrote beyond the size it was told.
        std::vector<char> buf(static_cast<std::size_t>(bufSize) + 1, '#');
        int n = gl::fix2Cob(&ch, row(name, ch.fileChannel), static_cast<int>(wire.size()),
                            wire.data(), bufSize, buf.data());
        EXPECT_EQ(buf.back(), '#') << "wrote past the buffer";
        if (whole) *whole = std::string(buf.data(), static_cast<std::size_t>(bufSize));
        if (n <= 0) return "rc=" + std::to_string(n);
        return std::string(buf.data(), static_cast<std::size_t>(n));
    }
};

// A header as received from B to A with MsgSeqNum 3; each test appends its own body fields and
// trailer.
const std::string kHead = "8=FIX.4.3|9=99|35=U|49=B|56=A|34=3|52=20261212-10:20:30|";

using Conversion = Fixture;

} // namespace

// The file table has 8 rows and the message table 85. Every message row has msgType "U" plus its
// name and the default field conversion in both directions. Each message row is found again by its
// function code or by its msgType.
TEST(ConvTables, rows_map_names_msgtypes_and_function_codes) {
    int nFile = 0, nMsg = 0;
    const gl::ZelConvEntry *file = gl::cobFileTable(&nFile);
    const gl::ZelConvEntry *msg = gl::cobMsgTable(&nMsg);
    ASSERT_EQ(nFile, 8);
    ASSERT_EQ(nMsg, 85);
    EXPECT_STREQ(file[0].name, "F01");
    EXPECT_STREQ(file[7].funcCode, "0114");
    EXPECT_STREQ(msg[0].msgType, "UF05");
    EXPECT_STREQ(msg[84].name, "C52");
    for (int i = 0; i < nMsg; ++i) {
        SCOPED_TRACE(msg[i].name);
        EXPECT_EQ(std::string(msg[i].msgType), "U" + std::string(msg[i].name));
        EXPECT_EQ(msg[i].cob2FixFldConvFunc, &gl::cobDefaultFldConv);
        EXPECT_EQ(msg[i].fix2CobFldConvFunc, &gl::cobDefaultFldConv);
        EXPECT_EQ(gl::getZelConvEntry(false, msg[i].funcCode, nullptr), &msg[i]);
        EXPECT_EQ(gl::getZelConvEntry(false, nullptr, msg[i].msgType), &msg[i]);
    }
    struct Case {
        bool fileTable;
        const char *code;
        const char *type;
        const char *name; // nullptr: not found
    };
    // Lookups are exact and per table. "0105" and "UF05" are absent from the file table, "up01"
    // fails on case, the three-character "080" matches no code, and two null keys find nothing.
    const Case cases[] = {
        {false, "0801", nullptr, "P01"},    {false, "0702", nullptr, "TD02"},
        {false, "1006", nullptr, "Y06"},    {false, "0297", nullptr, "L97"},
        {false, nullptr, "UTD01", "TD01"},  {true, "0113", nullptr, "F13"},
        {true, nullptr, "UF03", "F03"},     {true, "0105", nullptr, nullptr},
        {true, nullptr, "UF05", nullptr},   {false, "0101", nullptr, nullptr},
        {false, nullptr, "up01", nullptr},  {false, "080", nullptr, nullptr},
        {false, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code ? c.code : "-") + "/" + (c.type ? c.type : "-"));
        const gl::ZelConvEntry *r = gl::getZelConvEntry(c.fileTable, c.code, c.type);
        if (!c.name) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r->name, c.name);
        }
    }
}

// out has 4 bytes: "abc" fits with its NUL and returns 3, while "abcd" would need 5 and returns -1
// with a log line.
TEST(ConvTables, default_field_conversion_copies_what_fits) {
    gltest::LogCapture log;
    char out[4];
    EXPECT_EQ(gl::cobDefaultFldConv("1", "abc", 4, out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(gl::cobDefaultFldConv("1", "abcd", 4, out), -1);
    EXPECT_TRUE(log.contains("field value too large. [abcd]"));
}

// Columns are split by commas or blanks, and a blank may stand for the '-' of a pair, so "2 5"
// reads as 2-5. Width is last - first + 1 (5 - 2 + 1 = 4). The record length is the last column's
// end plus one (9 + 1 = 10).
TEST(CobLayout, builds_columns_from_a_section) {
    gl::pfProfile *pf = loadProfile(kProfile);
    gl::cobLayout layout;
    ASSERT_EQ(gl::openCobParser2(pf, "p02", &layout), 0); // section names ignore case
    ASSERT_EQ(layout.nCols, 3);
    EXPECT_STREQ(layout.cols[1].name, "9002");
    EXPECT_EQ(layout.cols[1].first, 2);
    EXPECT_EQ(layout.cols[1].last, 5);
    EXPECT_EQ(layout.cols[1].width, 4);
    EXPECT_EQ(gl::cobRecLen(&layout), 10);
    gl::pfFree(pf);
}

TEST(CobLayout, refuses_broken_sections) {
    const std::string name79(79, '7'), name80(80, '8');
    struct Case {
        const char *name;
        std::string colName, cobOffset; // "-" leaves the key out
        int rc;
        int nCols;
        std::string text;
    };
    // One name more than there are offsets is accepted and the extra name dropped (nCols 2). Two
    // more names, or extra offsets, fail with -7. Names may be 79 characters long but not 80. Each
    // fault has its own code from -3 to -8.
    const std::vector<Case> cases = {
        {"one name more", "1 2 3", "0-1 2-3", 0, 2, ""},
        {"two names more", "1 2 3 4", "0-1 2-3", -7, 0,
         "the pairs of colName & cobOffset do not match"},
        {"offsets more", "1", "0-1 2-3", -7, 0, "the pairs of colName & cobOffset do not match"},
        {"second offset missing", "1 2", "0-1 2", -6, 0,
         "column(2), wrong second cobOffset value()"},
        {"no colName", "-", "0-1", -3, 0, "fail to find colName definition in [X] section"},
        {"no cobOffset", "1", "-", -4, 0, "fail to find cobOffset definition in [X] section"},
        {"first not number", "1,2", "0-1,a-5", -5, 0, "column(2), wrong first cobOffset value(a)"},
        {"second not number", "1,2", "0-1,2-5b", -6, 0,
         "column(2), wrong second cobOffset value(5b)"},
        {"name of 79", name79, "0-1", 0, 1, ""},
        {"name of 80", name80, "0-1", -8, 0, "name longer than 79 characters"},
        {"last before first", "1", "5-2", -8, 0,
         "column(1) in [X] section, wrong cobOffset pair(5-2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "[X]\n";
        // "-" leaves the key out so that the missing-definition codes -3 and -4 can be reached.
        if (c.colName != "-") text += "colName=" + c.colName + "\n";
        if (c.cobOffset != "-") text += "cobOffset=" + c.cobOffset + "\n";
        gl::pfProfile *pf = loadProfile(text);
        gltest::LogCapture log;
        gl::cobLayout layout;
        EXPECT_EQ(gl::openCobParser2(pf, "X", &layout), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(layout.nCols, c.nCols);
        } else {
            EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
        }
        gl::pfFree(pf);
    }
}

// openCobParser reads a file and openCobParser2 an already parsed profile. A missing section gives
// -2 in both, and a null profile counts as a missing section. A missing file gives -1.
TEST(CobLayout, missing_section_or_profile_is_reported) {
    gltest::LogCapture log;
    gltest::TempDir dir;
    dir.write("p.ini", "[P01]\ncolName=1\ncobOffset=0-1\n");
    gl::cobLayout layout;
    EXPECT_EQ(gl::openCobParser(dir.file("p.ini").c_str(), "P01", &layout), 0);
    EXPECT_EQ(gl::openCobParser(dir.file("p.ini").c_str(), "P02", &layout), -2);
    EXPECT_TRUE(log.contains("fail to find [P02] section in " + dir.file("p.ini")));
    EXPECT_EQ(gl::openCobParser2(nullptr, "P02", &layout), -2);
    EXPECT_TRUE(log.contains("fail to find [P02] section in "));
    // The profile reader tries three times, a second apart.
    EXPECT_EQ(gl::openCobParser(dir.file("none.ini").c_str(), "P01", &layout), -1);
    EXPECT_TRUE(log.contains("fail to open " + dir.file("none.ini")));
}

TEST(CobLayout, fields_are_read_and_written_by_column_name) {
    gl::pfProfile *pf = loadProfile(kProfile);
    gl::cobLayout layout;
    ASSERT_EQ(gl::openCobParser2(pf, "P02", &layout), 0);
    char rec[] = "03AB  wxyz";
    gltest::LogCapture log;
    // The layout ends at byte 10, so a 9-byte record is refused, naming the third column.
    EXPECT_EQ(gl::cobParseOneMsg(&layout, 9, rec), -1);
    EXPECT_TRUE(log.contains("3-th col, lastPos+1=10, actual text len(9)"));
    ASSERT_EQ(gl::cobParseOneMsg(&layout, 10, rec), 0);

    char buf[8];
    // cobGetTheField needs room for the width plus a NUL: 4 bytes for the 4-byte column gives -2,
    // and an unknown column gives -1.
    EXPECT_EQ(gl::cobGetTheField(&layout, "9002", sizeof buf, buf, nullptr), 0);
    EXPECT_STREQ(buf, "AB  ");
    EXPECT_EQ(gl::cobGetTheField(&layout, "9002", 4, buf, nullptr), -2);
    EXPECT_EQ(gl::cobGetTheField(&layout, "9009", sizeof buf, buf, nullptr), -1);

    // cobSetTheField pads a short value with blanks to the column width. It refuses a wider value
    // (-2) and a record length shorter than the column's end (-3).
    EXPECT_EQ(gl::cobSetTheField(&layout, "9003", 2, "QR", 10, rec, nullptr), 0);
    EXPECT_STREQ(rec, "03AB  QR  ");
    EXPECT_EQ(gl::cobSetTheField(&layout, "9003", 5, "QRSTU", 10, rec, nullptr), -2);
    EXPECT_EQ(gl::cobSetTheField(&layout, "9009", 1, "Q", 10, rec, nullptr), -1);
    EXPECT_EQ(gl::cobSetTheField(&layout, "9003", 1, "Q", 9, rec, nullptr), -3);

    int num = 0;
    char *after = nullptr;
    // getCobVarColDef reads a column as a blank-padded number and returns the position after it,
    // here rec + 10. A non-number gives -2 when the last argument is false and -1 when it is true;
    // an unknown column gives -1.
    std::memcpy(rec + 6, " 12 ", 4);
    EXPECT_EQ(gl::getCobVarColDef(&layout, "9003", &num, &after, false), 0);
    EXPECT_EQ(num, 12);
    EXPECT_EQ(after, rec + 10);
    EXPECT_EQ(gl::getCobVarColDef(&layout, "9002", &num, &after, false), -2);
    EXPECT_TRUE(log.contains("getCobVarColDef, uAtoi(AB  ) error"));
    EXPECT_EQ(gl::getCobVarColDef(&layout, "9002", &num, &after, true), -1);
    EXPECT_EQ(gl::getCobVarColDef(&layout, "9009", &num, &after, true), -1);
    EXPECT_TRUE(log.contains("getCobVarColDef, cobGetTheField(9009) error"));
    gl::pfFree(pf);
}

// The expected text fixes the whole packed message, body length and checksum included, with the
// columns following the standard header in layout order.
TEST_F(Conversion, record_becomes_one_field_per_column) {
    EXPECT_EQ(toFix(msgCh, "P01", "030801"),
              "8=FIX.4.3|9=62|35=UP01|49=A|56=B|34=7|52=20261212-10:20:30|9001=03|9002=0801|"
              "10=151|");
    // Blanks are kept: every field carries the column's full width.
    EXPECT_NE(toFix(msgCh, "P02", "03AB  wx  ").find("|9002=AB  |9003=wx  |10="),
              std::string::npos);
    // Longer records are fine; the bytes after the layout are not sent.
    EXPECT_NE(toFix(msgCh, "P01", "030801XYZ").find("|9002=0801|10="), std::string::npos);
    // The file channel reads its profile file and numbers nothing: MsgSeqNum is the engine's.
    EXPECT_NE(toFix(fileCh, "F01", "0101015555").find("35=UF01|"), std::string::npos);
}

TEST_F(Conversion, short_record_or_missing_layout_is_refused_before_packing) {
    gltest::LogCapture log;
    // "03080" ends at 5 while P01 needs 6 bytes, so parsing fails with -1. A name whose section is
    // not in the profile fails with -2 on both channels.
    EXPECT_EQ(toFix(msgCh, "P01", "03080"), "rc=-1");
    EXPECT_TRUE(log.contains("2-th col, lastPos+1=6, actual text len(5)"));
    EXPECT_TRUE(log.contains("cob2Fix, cobParseOneMsg error, rc(-1)"));
    EXPECT_EQ(toFix(msgCh, "O01", "030801"), "rc=-2");
    EXPECT_TRUE(log.contains("cob2Fix, openCobParser error, rc(-2)"));
    EXPECT_EQ(toFix(fileCh, "F02", "030801"), "rc=-2");
}

TEST_F(Conversion, conversion_failures_name_the_record) {
    gltest::LogCapture log;
    // P10 names a column x9, which is not a field number, so the conversion fails on that column
    // even though the record itself is long enough.
    std::string text = std::string(kProfile) + "[P10]\ncolName=9001,x9\ncobOffset=0-1,2-3\n";
    gl::pfProfile *other = loadProfile(text);
    gl::cobChannel ch = msgCh;
    ch.profile = other;
    EXPECT_EQ(toFix(ch, "P10", "0308"), "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixConv(UP10), uAtoi(x9) error"));
    EXPECT_TRUE(log.contains("cob2Fix, msg(P10) conversion error, rc(-1)"));
    // A column starting with NUL gives an empty value, which the body refuses.
    EXPECT_EQ(toFix(msgCh, "P01",
                    std::string("03\0"
                                "801",
                                6)),
              "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixConv(UP01), FixBdyAdd(9002) failure, rc(-1)"));
    // Without an engine context, packing fails after the body has been built.
    ch.ctx = nullptr;
    EXPECT_EQ(toFix(ch, "P01", "030801"), "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixConv(UP01), FixPackMsg failure. rc(-1)"));
    gl::pfFree(other);
}

TEST_F(Conversion, message_fills_a_blank_record) {
    // Field order in the message does not matter and the unknown tag 9999 is skipped. The result
    // length is the layout's 10 even with a 12-byte buffer.
    EXPECT_EQ(toRec(msgCh, "P02", kHead + "9002=AB|9001=03|9003=wxyz|9999=zz|10=000|", 12),
              "03AB  wxyz");
    // Later values win; a short value leaves blanks behind it.
    std::string whole;
    EXPECT_EQ(toRec(msgCh, "P02", kHead + "9002=ABCD|9002=E|10=000|", 12, &whole), "  E       ");
    // whole shows the buffer blanked over all 12 bytes, not only over the 10 of the layout.
    EXPECT_EQ(whole, std::string(12, ' ').replace(2, 1, "E"));
}

TEST_F(Conversion, value_wider_than_its_column_fails) {
    gltest::LogCapture log;
    // "08011" is 5 bytes long, but column 9002 is only 4 wide.
    EXPECT_EQ(toRec(msgCh, "P01", kHead + "9001=03|9002=08011|10=000|"), "rc=-2");
    EXPECT_TRUE(log.contains("fix2Cob, cobSetTheField error, rc(-2), tag(9002) [08011]"));
}

TEST_F(Conversion, record_buffer_smaller_than_layout_is_refused_untouched) {
    gltest::LogCapture log;
    std::string whole;
    // A 9-byte buffer is smaller than the 10-byte layout, so nothing is written and every byte
    // stays '#'. The log names cob2Fix in this direction too.
    EXPECT_EQ(toRec(msgCh, "P02", kHead + "9001=03|10=000|", 9, &whole), "rc=-1");
    EXPECT_EQ(whole, std::string(9, '#'));
    EXPECT_TRUE(log.contains("cob2Fix, cobParseOneMsg error, rc(-1)"));
    // A message cut inside its body length cannot be read, giving -2.
    EXPECT_EQ(toRec(msgCh, "P02", "8=FIX.4.3|9", 12), "rc=-2");
    EXPECT_TRUE(log.contains("fix2Cob, FixMsgGet error, rc(-2)."));
}

TEST_F(Conversion, repeated_symbols_follow_the_column_fields) {
    // Column 81012 (bytes 6-8) holds the count. Each item is a 6-byte symbol starting at byte 9
    // and is sent as 55 with its blanks, so 3 items take bytes 9 to 26 of the 27-byte record.
    EXPECT_NE(toFix(msgCh, "C31", "030531003AAAAAABBBB  CCCCCC")
                  .find("|9001=03|9002=0531|81012=003|55=AAAAAA|55=BBBB  |55=CCCCCC|10="),
              std::string::npos);
    // No count, or a negative one, adds nothing.
    EXPECT_NE(toFix(msgCh, "C31", "030531000").find("|81012=000|10="), std::string::npos);
    EXPECT_NE(toFix(msgCh, "C31", "030531-01").find("|81012=-01|10="), std::string::npos);
}

TEST_F(Conversion, repeated_symbols_beyond_the_record_are_refused) {
    gltest::LogCapture log;
    // A count of 4 needs 4 * 6 = 24 bytes, but the record has only 27 - 9 = 18 after the columns.
    // A count of 999 fails the same check, and " x " is not a number at all.
    EXPECT_EQ(toFix(msgCh, "C31", "030531004AAAAAABBBBBBCCCCCC"), "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixAddIterFld(UC31), 4 items need 24 bytes, the record has 18"));
    EXPECT_TRUE(log.contains("cob2FixConv(UC31), cob2FixAddIterFld failure. rc(-1)"));
    EXPECT_EQ(toFix(msgCh, "C31", "030531999"), "rc=-1");
    EXPECT_EQ(toFix(msgCh, "C31", "030531 x "), "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixAddIterFld(UC31), getCobVarColDef error"));
}

TEST_F(Conversion, variable_data_follows_its_length_on_the_file_channel) {
    // On the file channel, F03's length column 95 (bytes 6-9) is followed by that many bytes,
    // which are sent as 96 even when they hold SOH. A length of 0 sends no 96.
    EXPECT_NE(toFix(fileCh, "F03",
                    "0301030005ab\x01"
                    "cd")
                  .find("|9002=0103|95=0005|96=ab|cd|10="),
              std::string::npos);
    EXPECT_NE(toFix(fileCh, "F03", "0301030000").find("|95=0000|10="), std::string::npos);
    // The message channel has no variable data for this name.
    EXPECT_EQ(toFix(msgCh, "F05", "0301050005ab"), "rc=-2");
}

TEST_F(Conversion, variable_data_beyond_the_record_is_refused) {
    gltest::LogCapture log;
    // A length of 6 with only 5 bytes left fails, and " -01" and " abc" are refused as lengths.
    EXPECT_EQ(toFix(fileCh, "F03", "0301030006abcde"), "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixAddVarFld(UF03), varDataLen(6) does not fit the record"));
    EXPECT_TRUE(log.contains("cob2FixConv(UF03), cob2FixAddVarFld failure. rc(-1)"));
    EXPECT_EQ(toFix(fileCh, "F03", "030103 -01abcde"), "rc=-1");
    EXPECT_EQ(toFix(fileCh, "F03", "030103 abc"), "rc=-1");
    EXPECT_TRUE(log.contains("cob2FixAddVarFld(UF03), getCobVarColDef error"));
}

TEST_F(Conversion, received_variable_data_goes_after_the_fixed_part) {
    // The data of 96 is placed right after the 10-byte fixed part, so the result is 10 + 5 = 15
    // bytes. 9002 comes after the data and is not applied, so its column stays blank.
    EXPECT_EQ(toRec(fileCh, "F13", kHead + "9001=03|95=0005|96=ab|cd|9002=0113|10=000|", 20),
              "03    0005ab\x01"
              "cd");
    // A length of "0" is written left-justified as "0   ", and the result is just the fixed part.
    EXPECT_EQ(toRec(fileCh, "F13", kHead + "95=0|10=000|", 20), "      0   ");
}

TEST_F(Conversion, received_variable_data_faults) {
    struct Case {
        const char *name;
        std::string fix;
        int bufSize;
        std::string text;
    };
    // Each case must end with a negative rc and log its own text. The 14-byte buffer leaves 14 -
    // 10 = 4 bytes for data of 5.
    const std::vector<Case> cases = {
        {"length not matching the value", kHead + "95=10|97=123456789|", 64,
         "fix2CobAddVarFld(F13), varDataLen(10) <> fixValLen(9)."},
        {"binary shorter than announced", kHead + "95=10|96=123456789|10=000|", 64,
         "fix2CobAddVarFld, FixMsgGet error, rc(-5)."},
        {"nothing after the length", kHead + "95=5|", 64,
         "fix2CobAddVarFld(F13), lack one variant-length field at the end of FIX msg."},
        {"data larger than the room", kHead + "95=5|96=abcde|10=000|", 14,
         "fix2CobAddVarFld(F13), length of Variant-Length Field in FIX msg (5) is longer than "
         "User Buffer Size (4)."},
        {"negative length", kHead + "95=-5|96=abcde|10=000|", 64,
         "fix2CobAddVarFld(F13), invalid varDataLen(-5)"},
        {"read error after the length", kHead + "95=5|96", 64,
         "fix2CobAddVarFld, FixMsgGet error, rc(-2)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gltest::LogCapture log;
        // Anything written to standard output during the conversion is captured and dropped.
        testing::internal::CaptureStdout();
        std::string rec = toRec(fileCh, "F13", c.fix, c.bufSize);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rec.substr(0, 4), "rc=-");
        EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
    }
}

TEST_F(Conversion, received_symbol_price_pairs_fill_13_character_items) {
    // Count column 81035 (bytes 6-7) is followed by 13-byte items, each a 6-byte symbol and a
    // 7-byte price, left-justified and blank-padded: 8 + 2 * 13 = 34 bytes. A count of 0 writes no
    // item even when pairs follow, giving 8 bytes.
    EXPECT_EQ(toRec(msgCh, "C67",
                    kHead + "9001=03|9002=0567|81035=2|55=AB|44=12.5|55=CDEFGH|44=0012.50|10=000|",
                    40),
              "030567"
              "2 "
              "AB    12.5   "
              "CDEFGH0012.50");
    EXPECT_EQ(toRec(msgCh, "C67", kHead + "81035=0|55=AB|44=1|10=000|", 40), "      0 ");
}

TEST_F(Conversion, received_symbol_price_pair_faults) {
    struct Case {
        const char *name;
        std::string body;
        int bufSize;
        int rc;
        std::string text;
    };
    // A buffer of 33 is one byte short of the 34 that two items need, and a count of 99 fails the
    // same size check.
    const std::vector<Case> cases = {
        {"pair missing", "81035=2|55=AB|44=1|", 40, -3,
         "fix2Cob_C67_AddIter(C67), FIX msg is not complete."},
        {"price missing", "81035=1|55=AB|", 40, -3,
         "fix2Cob_C67_AddIter(C67), FIX msg is not complete."},
        {"symbol too long", "81035=1|55=ABCDEFG|44=1|", 40, -5,
         "fix2Cob_C67_AddIter(C67), value of tag(55) is longer than its max len(6)."},
        {"price too long", "81035=1|55=AB|44=12345678|", 40, -5,
         "fix2Cob_C67_AddIter(C67), value of tag(44) is longer than its max len(7)."},
        {"negative count", "81035=-1|", 40, -2,
         "fix2Cob_C67_AddIter(C67), tag=81035 with wrong value(-1)"},
        {"count not a number", "81035=x|", 40, -1, "getCobVarColDef, uAtoi(x ) error"},
        {"items beyond buffer", "81035=2|55=AB|44=1|55=CD|44=2|", 33, -6,
         "fix2Cob_C67_AddIter(C67), FIX msg is longer than inernal buffer size(33)."},
        {"huge count", "81035=99|", 40, -6, "FIX msg is longer than inernal buffer size(40)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gltest::LogCapture log;
        EXPECT_EQ(toRec(msgCh, "C67", kHead + c.body + "10=000|", c.bufSize),
                  "rc=" + std::to_string(c.rc));
        EXPECT_TRUE(log.contains(c.text)) << (log.lines().empty() ? "" : log.lines().back());
        // Every failure also logs the fix2Cob line carrying the same rc.
        EXPECT_TRUE(log.contains("fix2Cob, fix2CobAddIterFld, msgName(C67), rc(" +
                                 std::to_string(c.rc) + ")"));
    }
}

TEST_F(Conversion, round_trip_through_both_directions) {
    char fix[2048];
    const std::string rec = "030531003AAAAAABBBB  CCCCCC";
    // Only the 10 bytes of P02 are given, so the round trip must rebuild exactly those bytes in a
    // 10-byte buffer.
    int n = gl::cob2Fix(&msgCh, row("P02"), 10, rec.data(), sizeof fix, fix);
    ASSERT_GT(n, 0);
    char back[10];
    EXPECT_EQ(gl::fix2Cob(&msgCh, row("P02"), n, fix, sizeof back, back), 10);
    EXPECT_EQ(std::string(back, 10), rec.substr(0, 10));
}

// The message channel converts from a plan kept with its loaded profile; the file channel reads
// its profile file every time. Both must give the same bytes and results for the same section,
// including the columns that send a conversion back to the general path (Text, empty values,
// names that are not plain field numbers, repeated names).
TEST_F(Conversion, planned_conversion_matches_the_general_path) {
    // L01 adds columns that leave the plan: 58 (Text), "09002" with a leading zero, and 9001 named
    // twice.
    const std::string extra = "[L01]\ncolName=58,9001,09002,9001\ncobOffset=0-3,4-5,6-7,8-9\n";
    gl::pfProfile *pf3 = loadProfile(std::string(kProfile) + extra);
    dir.write("p3.ini", std::string(kProfile) + extra);
    const std::string p3Path = dir.file("p3.ini");
    gl::cobChannel planned = msgCh, general = fileCh;
    planned.profile = pf3;
    general.profilePath = p3Path.c_str();
    // Runs convert on the planned channel and then on the general one, and compares both the
    // results and their log lines.
    auto both = [&](const char *name, auto convert) {
        const gl::ZelConvEntry *r = row(name);
        gltest::LogCapture log;
        // The file channel names its profile file where the message channel has none.
        auto lines = [&] {
            std::vector<std::string> v = log.lines();
            for (auto &l : v)
                if (auto at = l.find(p3Path); at != std::string::npos) l.erase(at);
            log.clear();
            return v;
        };
        std::string viaPlan = convert(planned, r);
        std::vector<std::string> planLog = lines();
        std::string viaGeneral = convert(general, r);
        EXPECT_EQ(viaPlan, viaGeneral) << name;
        EXPECT_EQ(planLog, lines()) << name;
    };
    // The records cover a valid one, a short one, a NUL at the start of a column and one inside a
    // column, blanks, and, for L01, a Text column holding a newline and SOH.
    const std::vector<std::pair<const char *, std::string>> records = {
        {"P01", "030801"},
        {"P01", "03080"},
        {"P01", std::string("03\0"
                            "801",
                            6)},
        {"P01", std::string("0308\0"
                            "1",
                            6)},
        {"P02", "03AB  wx  "},
        {"L01", "a\nb\x01"
                "0312ZZxx"},
        {"L01", "text0312ZZ"},
    };
    for (const auto &[name, rec] : records)
        for (int call = 0; call < 2; ++call) // the second call finds the plan made by the first
            both(name, [&](const gl::cobChannel &ch, const gl::ZelConvEntry *r) {
                char out[2048];
                int n =
                    gl::cob2Fix(&ch, r, static_cast<int>(rec.size()), rec.data(), sizeof out, out);
                return n <= 0 ? "rc=" + std::to_string(n)
                              : bar(std::string(out, static_cast<std::size_t>(n)));
            });
    // The messages cover unknown and repeated tags, a too-wide value, a small buffer, a cut
    // message, a name without a section, NULs inside values, an eleven-digit tag and an empty
    // value.
    const std::vector<std::tuple<const char *, std::string, int>> messages = {
        {"P02", kHead + "9002=AB|9001=03|9003=wxyz|9999=zz|10=000|", 12},
        {"P02", kHead + "9002=ABCD|9002=E|10=000|", 12},
        {"P01", kHead + "9001=03|9002=08011|10=000|", 12},
        {"P02", kHead + "9001=03|10=000|", 9},
        {"P02", "8=FIX.4.3|9", 12},
        {"L01", kHead + "58=hi|9001=07|9002=zz|9001=8|10=000|", 12},
        {"O01", kHead + "9001=03|10=000|", 12},
        {"P02", kHead + std::string("9001=0\0x|9002=\0|", 16) + "10=000|", 12},
        {"P02", kHead + "12345678901=x|9001=03|10=000|", 12},
        {"P02", kHead + "9001=03|9002=|10=000|", 12},
    };
    for (const auto &[name, fix, size] : messages)
        both(name, [&](const gl::cobChannel &ch, const gl::ZelConvEntry *r) {
            const std::string wire = soh(fix);
            std::string buf(static_cast<std::size_t>(size), '#');
            int n =
                gl::fix2Cob(&ch, r, static_cast<int>(wire.size()), wire.data(), size, buf.data());
            // The whole buffer is returned along with rc, so both paths must also leave the same
            // bytes in it.
            return "rc=" + std::to_string(n) + " " + buf;
        });
    gl::pfFree(pf3);
}
