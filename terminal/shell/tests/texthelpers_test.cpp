// Fixed-width text helpers, ini selectors and user folders of the shell.
#include "controls/cp950.h"
#include "shell/logsink.h"
#include "shell/texthelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Collects the shell's log lines while alive.
struct LogCapture {
    // Each captured line keeps its text and its level.
    std::vector<std::pair<std::string, int>> lines;
    shelllog::Sink previous;
    // install returns the sink it replaces; the destructor puts that sink back, so a capture lasts
    // only for its scope.
    LogCapture() {
        previous = shelllog::install(
            [this](const std::string &t, int level) { lines.emplace_back(t, level); });
    }
    ~LogCapture() { shelllog::install(previous); }
};

// Gives a path inside the temporary folder in the local 8-bit file name encoding.
std::string path(const QTemporaryDir &dir, const char *name) {
    return QFile::encodeName(dir.filePath(QString::fromLatin1(name))).toStdString();
}
} // namespace

// Widths count bytes and cuts never split a cp950 character: an over-long text keeps its front
// bytes in both directions, and a double-byte character that does not fit whole becomes fill, so
// "A中B" at width 2 gives "A" and a space. A left pad that has to cut puts its fill at the end, so
// 中中 at width 3 gives 中 followed by "0".
TEST(Padding, CutsAndFillsOnCharacterBoundaries) {
    const std::string zhong = cp950::lit("中"); // two bytes
    struct Case {
        const char *name;
        std::string got, want;
    } cases[] = {
        {"text pads right", PadRightTo("AB", 5, ' '), "AB   "},
        {"text cut keeps the front", PadRightTo("ABCDEF", 4, ' '), "ABCD"},
        {"number pads left", PadLeftTo("12", 5, '0'), "00012"},
        {"six digits to four keep the first four", PadLeftTo("123456", 4, '0'), "1234"},
        {"exact width unchanged", PadLeftTo("1234", 4, '0'), "1234"},
        {"zero width", PadRightTo("AB", 0, ' '), ""},
        {"double-byte cut in half becomes fill", PadRightTo("A" + zhong + "B", 2, ' '), "A "},
        {"double-byte kept whole", PadRightTo("A" + zhong + "B", 3, ' '), "A" + zhong},
        {"double-byte with room pads", PadRightTo(zhong, 4, ' '), zhong + "  "},
        {"left cut never halves", PadLeftTo(zhong + zhong, 3, '0'), zhong + "0"},
        {"trail byte that is a backslash stays with its lead",
         PadRightTo(cp950::lit("許功"), 3, ' '), cp950::lit("許") + " "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Padding, RightCharsAndPosFrom) {
    EXPECT_EQ(RightChars("ABCDEF", 2), "EF");
    EXPECT_EQ(RightChars("AB", 5), "AB");
    EXPECT_EQ(RightChars("ABC", 0), "");
    // The last three bytes would start inside the double-byte character: its trail is left out.
    EXPECT_EQ(RightChars("A" + cp950::lit("中") + "BC", 3), "BC");
    // PosFrom searches from a 1-based start and returns a 1-based position, with 0 for no match or
    // a start past the end: from 3 in "ABCABC", "BC" is found at 5.
    EXPECT_EQ(PosFrom(1, "ABCABC", "BC"), 2);
    EXPECT_EQ(PosFrom(3, "ABCABC", "BC"), 5);
    EXPECT_EQ(PosFrom(6, "ABCABC", "BC"), 0);
    EXPECT_EQ(PosFrom(1, "ABC", "X"), 0);
    EXPECT_EQ(PosFrom(9, "ABC", "A"), 0);
}

TEST(FunctionCode, ShortRecordGivesZeroesAndLogs) {
    LogCapture log;
    // The function code is the first four bytes of a record of at least 22 bytes; a shorter record
    // gives "0000" and logs one Error that shows its actual length.
    EXPECT_EQ(GetFunCode("0801000000011230450000"), "0801");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(GetFunCode("080100000001123045000"), "0000"); // 21 bytes
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, "GetFunCode < 22[21]");
    EXPECT_EQ(log.lines[0].second, shelllog::Error);
}

TEST(TextChecks, ClassifyTexts) {
    // Empty text passes both the letter-or-digit check and the digit check; double-byte bytes and
    // a leading space fail them.
    EXPECT_TRUE(IsAlnumText(""));
    EXPECT_TRUE(IsAlnumText("aZ09"));
    EXPECT_FALSE(IsAlnumText("a-b"));
    EXPECT_FALSE(IsAlnumText(cp950::lit("中")));
    EXPECT_TRUE(IsDigitText(""));
    EXPECT_TRUE(IsDigitText("0123"));
    EXPECT_FALSE(IsDigitText("12a"));
    EXPECT_FALSE(IsDigitText(" 12"));

    struct FloatCase {
        const char *text;
        bool ok;
        double value;
    } floats[] = {{"12.5", true, 12.5},     {" -0.25 ", true, -0.25}, {"1e3", true, 1000},
                  {"0018.42", true, 18.42}, {"", false, 0},           {"1.2.3", false, 0},
                  {"abc", false, 0},        {"12,5", false, 0},       {".", false, 0},
                  {"1e", false, 0}};
    // Surrounding spaces, leading zeros and exponents are accepted, while a comma decimal, a lone
    // "." or an exponent with no digits is rejected; on rejection StrToFloatDef returns the
    // default, here -7.
    for (const auto &f : floats) {
        EXPECT_EQ(IsFloatText(f.text), f.ok) << f.text;
        EXPECT_DOUBLE_EQ(StrToFloatDef(f.text, -7), f.ok ? f.value : -7) << f.text;
    }
    // Hex with a 0x prefix and surrounding spaces are accepted; trailing characters or a value out
    // of int range give the default.
    EXPECT_EQ(StrToIntDef("0x3C", 1), 60);
    EXPECT_EQ(StrToIntDef(" 42 ", 1), 42);
    EXPECT_EQ(StrToIntDef("-5", 1), -5);
    EXPECT_EQ(StrToIntDef("4x", 1), 1);
    EXPECT_EQ(StrToIntDef("99999999999", 1), 1);
}

// Counting follows the order 0-9, A-Z, a-z, so "000Z" becomes "000a"; a carry runs left ("0zz" to
// "100"), all z's wrap to zeros of the same width, and empty text stays empty.
TEST(AlnumCounter, CountsInDigitLetterOrder) {
    struct Case {
        const char *from, *to;
    } cases[] = {{"0009", "000A"}, {"00Az", "00B0"}, {"zzzz", "0000"}, {"000Z", "000a"},
                 {"0000", "0001"}, {"9", "A"},       {"0zz", "100"},   {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(NextAlnumCode(c.from), c.to) << c.from;
}

TEST(Files, TodayTextAndFileSize) {
    EXPECT_EQ(TodayText(QDate(2026, 3, 7)), "20260307");
    QTemporaryDir dir;
    std::string f = path(dir, "five");
    QFile out(QString::fromStdString(f));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("12345");
    out.close();
    // FileSizeOf gives the byte count, and 0 both for a missing path and for a folder.
    EXPECT_EQ(FileSizeOf(f), 5);
    EXPECT_EQ(FileSizeOf(path(dir, "missing")), 0);
    EXPECT_EQ(FileSizeOf(QFile::encodeName(dir.path()).toStdString()), 0); // a folder
}

TEST(IniAccess, SelectorsChooseTheFile) {
    QTemporaryDir dir;
    std::string program = QFile::encodeName(dir.path()).toStdString() + "/";
    // The selectors set the program folder and the settings file name: "AppName" means that file,
    // and any other name is used as a file name. "AppDir", "WinDir" and a selector with no slash
    // all resolve to the program folder, while a selector with a slash uses its own folder.
    SetIniSelectors(program, "dealdesk.ini");
    EXPECT_EQ(IniSelectorPath("AppDir", "AppName"), program + "dealdesk.ini");
    EXPECT_EQ(IniSelectorPath("AppDir", "Other.ini"), program + "Other.ini");
    EXPECT_EQ(IniSelectorPath("WinDir", "win.ini"), program + "win.ini");
    EXPECT_EQ(IniSelectorPath("nofolder", "A.ini"), program + "A.ini");
    EXPECT_EQ(IniSelectorPath("/x/y/some.file", "A.ini"), "/x/y/A.ini");

    // Double-byte text, a semicolon and a backslash must come back verbatim; section and key names
    // are then matched in any case.
    const std::string value = cp950::lit("許功蓋") + ";x\\y";
    EXPECT_TRUE(SetIniString("AppDir", "AppName", "COMMON", value, "Note"));
    EXPECT_EQ(GetIniString("AppDir", "AppName", "common", "dflt", "note"), value);
    EXPECT_EQ(GetIniString("AppDir", "AppName", "COMMON", "dflt", "Missing"), "dflt");
    EXPECT_EQ(ReadIniValue("COMMON", "Note", program + "dealdesk.ini"), value);
    EXPECT_EQ(ReadIniValue("COMMON", "Missing", program + "dealdesk.ini"), "");
    EXPECT_EQ(ReadIniValue("COMMON", "Note", program + "none.ini"), "");
    EXPECT_TRUE(WriteIniValue("FIX", "msgPort", program + "dealdesk.ini", "11188"));
    EXPECT_EQ(ReadIniValue("fix", "MSGPORT", program + "dealdesk.ini"), "11188");
    // A write into a folder that does not exist reports failure.
    EXPECT_FALSE(WriteIniValue("A", "B", program + "no/such/dir/x.ini", "1"));
}

TEST(UserFolders, NamesStayInsideTheUsersFolder) {
    const std::string dbcs = cp950::lit("王小明");
    // A non-ASCII name becomes the Base64 of its bytes, with each '/' turned into 'A' so that it
    // stays a single path component; a plain name like DEALER01 is kept as it is.
    std::string expected = QByteArray::fromStdString(dbcs).toBase64().toStdString();
    for (auto &c : expected)
        if (c == '/') c = 'A';
    EXPECT_EQ(UserFolderName("DEALER01"), "DEALER01");
    EXPECT_EQ(UserFolderName(dbcs), expected);
    EXPECT_EQ(UserFolderName(""), "");
    // Characters that could lead out of the folder are encoded the same way.
    for (const char *bad : {"..", ".", "a/b", "..\\x", "a\tb"}) {
        std::string name = UserFolderName(bad);
        EXPECT_EQ(name.find('/'), std::string::npos) << bad;
        EXPECT_NE(name, ".") << bad;
        EXPECT_NE(name, "..") << bad;
        EXPECT_NE(name, bad) << bad;
    }
    // The path gets exactly one slash between the folder and the name and a trailing slash; ".."
    // is encoded and so stays inside the users' folder, while an empty name gives no path.
    EXPECT_EQ(UserFolderPath("/r/Users/", "DEALER01"), "/r/Users/DEALER01/");
    EXPECT_EQ(UserFolderPath("/r/Users", "DEALER01"), "/r/Users/DEALER01/");
    ASSERT_TRUE(UserFolderPath("/r/Users/", "..").has_value());
    EXPECT_EQ(UserFolderPath("/r/Users/", "..")->rfind("/r/Users/", 0), 0u);
    EXPECT_FALSE(UserFolderPath("/r/Users/", "").has_value());
}

TEST(FieldText, OneBasedSlicesAndStrictIntegers) {
    // Mid takes a 1-based start and a count that is cut at the end of the text; a start of 0 or
    // past the end gives empty text.
    EXPECT_EQ(Mid("0524ABCD", 5, 2), "AB");
    EXPECT_EQ(Mid("0524", 3, 9), "24"); // cut at the end
    EXPECT_EQ(Mid("0524", 0, 2), "");
    EXPECT_EQ(Mid("0524", 5, 2), "");
    struct Case {
        const char *text;
        bool ok;
        int value;
    };
    // ParseInt accepts surrounding spaces and a leading '-', but rejects '+', hex, blank text and
    // values beyond int range; the value is checked only when parsing succeeds.
    for (const Case &c : {Case{" 0042 ", true, 42}, Case{"-7", true, -7}, Case{"+7", false, 0},
                          Case{"12a", false, 0}, Case{"   ", false, 0}, Case{"0x10", false, 0},
                          Case{"99999999999", false, 0}}) {
        int v = 0;
        EXPECT_EQ(ParseInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
