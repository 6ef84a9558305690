// Arena, hash table, profile reader, number and text helpers, date helpers, logs.
#include "gatelink.h"
#include "heap.h"
#include "log.h"
#include "prof.h"
#include "testutil.h"
#include "util.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace gl;
using gltest::TempDir;

namespace {

// Key and insertion position, so walk order and duplicate keys can be checked.
struct Entry {
    int key;
    int order;
};
// Hashes an int key to its own value; with 127 buckets, keys 1, 128 and 255 share bucket 1 and 5
// is alone.
unsigned intHash(const void *k) {
    return static_cast<unsigned>(*static_cast<const int *>(k));
}
// Returns zero on a match, comparing a bare key with an entry's key.
int intCmp(const void *k, const void *p) {
    return *static_cast<const int *>(k) - static_cast<const Entry *>(p)->key;
}
// Walk callback that copies each entry into the vector passed as context.
int collect(void *p, void *ctx) {
    static_cast<std::vector<Entry> *>(ctx)->push_back(*static_cast<Entry *>(p));
    return 0;
}

} // namespace

TEST(Arena, LargeRequestGetsOwnBlockAndStandardBlockIsReused) {
    hpArena *a = hpMakeArena();
    // 4080 bytes of data plus 16 bytes of block overhead make exactly one 4096-byte block.
    ASSERT_NE(hpAlloc(a, 4080, false), nullptr); // exactly fills a standard block
    EXPECT_EQ(hpBlockCount(a), 1);
    EXPECT_EQ(hpBlockSizeAt(a, 0), 4096u);
    EXPECT_EQ(hpBlockFreeAt(a, 0), 0u);
    // Too large for a standard block, the request gets a block of its own sized 4084 + 16 = 4100,
    // and index 0 then refers to this newest block.
    ASSERT_NE(hpAlloc(a, 4081, false), nullptr); // rounded to 4084: a block of 4100 of its own
    EXPECT_EQ(hpBlockCount(a), 2);
    EXPECT_EQ(hpBlockSizeAt(a, 0), 4100u);
    EXPECT_EQ(hpBlockFreeAt(a, 0), 0u);
    // Requests round up to 4 and come from the first block with room.
    char *p = static_cast<char *>(hpAlloc(a, 5, true));
    char *q = static_cast<char *>(hpAlloc(a, 1, true));
    EXPECT_EQ(q - p, 8);
    EXPECT_EQ(hpBlockCount(a), 3);
    hpFreeArena(a);
}

TEST(HashTable, WalkIsBucketOrderNewestFirstOrSorted) {
    hpArena *a = hpMakeArena();
    // A bucket count of 0 gives the default of 127.
    hsTab *t = hsMakeTab(a, 0, intHash, intCmp);
    ASSERT_EQ(t->nBuckets, 127);
    int keys[] = {128, 5, 1, 255, 1};
    for (int i = 0; i < 5; ++i) {
        auto *e = static_cast<Entry *>(hsNewSym(t, &keys[i], sizeof(Entry)));
        *e = {keys[i], i};
    }
    std::vector<Entry> seen;
    hsPtab(t, collect, &seen);
    // buckets: 1 holds 128 (i0), 1 (i2), 255 (i3), 1 (i4); 5 holds 5 (i1)
    std::vector<int> order;
    for (auto &e : seen)
        order.push_back(e.order);
    // The walk goes bucket by bucket and, inside bucket 1, newest first: orders 4, 3, 2 and 0,
    // then bucket 5 with order 1.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 0, 1}));
    int one = 1;
    // With duplicate keys a lookup finds the newest entry.
    EXPECT_EQ(static_cast<Entry *>(hsLookup(t, &one))->order, 4);

    seen.clear();
    // With a comparator the walk visits entries in its order, here ascending keys.
    hsPtab(t, collect, &seen, [](const void *x, const void *y) {
        return static_cast<const Entry *>(x)->key - static_cast<const Entry *>(y)->key;
    });
    std::vector<int> sorted;
    for (auto &e : seen)
        sorted.push_back(e.key);
    EXPECT_EQ(sorted, (std::vector<int>{1, 1, 5, 128, 255}));

    // Removing the found entry uncovers the older duplicate with order 2 and lowers the count to
    // 4.
    EXPECT_EQ(hsRemove(t, &one, hsLookup(t, &one)), 0);
    EXPECT_EQ(static_cast<Entry *>(hsLookup(t, &one))->order, 2);
    EXPECT_EQ(t->nEntries, 4);
    hpFreeArena(a);
}

TEST(Profile, ReadsSectionsKeysAndValuesByTheirRules) {
    const std::string text = "ignored=before any section\r\n"
                             "[P01]\r\n"
                             "  ; a comment\r\n"
                             "k  =  a b  c   \r\n"
                             "'x = y'=quoted\r\n"
                             "k=second is ignored\r\n"
                             "empty\r\n"
                             "[p01]\r\n"
                             "k=duplicate section ignored\r\n"
                             "[Other\r\n"
                             "v=\xa4\xa4\xa4\xe5\r\n";
    pfProfile *pf = nullptr;
    // Lines before the first section are ignored. Section names match in any case, and only the
    // first of two same-named sections counts. The first of two equal keys wins. Keys and values
    // lose outer spaces but keep inner ones. A quoted key may hold '=' and spaces, a key with no
    // '=' has an empty value, and a header missing its ']' still opens the section.
    ASSERT_EQ(pfParse(text.data(), text.size(), &pf), 0);
    EXPECT_STREQ(pfGet(pf, "p01", "k"), "a b  c");
    // pfGetValue looks in the section last chosen, here P01 from the pfGet above.
    EXPECT_STREQ(pfGetValue(pf, "x = y"), "quoted");
    EXPECT_STREQ(pfGetValue(pf, "empty"), "");
    EXPECT_EQ(pfGetValue(pf, "ignored"), nullptr);
    EXPECT_STREQ(pfGet(pf, "OTHER", "v"), "\xa4\xa4\xa4\xe5"); // code page 950 bytes kept
    EXPECT_EQ(pfSetSection(pf, "none"), kPfNotFound);
    pfFree(pf);
}

TEST(Profile, LongLineContinuesAsNextLine) {
    // "a=" plus 508 x's fill 510 bytes with no newline before "b=2"; the reader ends the line
    // there and parses "b=2" as a line of its own.
    std::string text = "[S]\n" + std::string("a=") + std::string(508, 'x') + "b=2\n";
    pfProfile *pf = nullptr;
    ASSERT_EQ(pfParse(text.data(), text.size(), &pf), 0);
    EXPECT_EQ(std::string(pfGet(pf, "S", "a")), std::string(508, 'x'));
    EXPECT_STREQ(pfGetValue(pf, "b"), "2");
    pfFree(pf);
}

TEST(Profile, FileErrors) {
    gltest::LogCapture log;
    pfProfile *pf = nullptr;
    // A path over 1024 characters is refused with -8.
    EXPECT_EQ(pfLoad(std::string(1025, 'a').c_str(), &pf), -8);
    EXPECT_TRUE(log.contains("strlen(pffile) > 1024"));
    // A file that cannot be opened gives -4; with a wait of 0 the logged errno is 2, ENOENT.
    EXPECT_EQ(pfLoadWithRetryWait("/nonexistent/x.ini", &pf, 0), -4);
    EXPECT_TRUE(log.contains("file(/nonexistent/x.ini)can't open, try 3 sec., errno(2)"));
    TempDir dir;
    dir.write("a.ini", "[A]\nk=v\n");
    ASSERT_EQ(pfLoad(dir.file("a.ini").c_str(), &pf), 0);
    // The section written as [A] is found as "a".
    EXPECT_STREQ(pfGet(pf, "a", "k"), "v");
    pfFree(pf);
}

TEST(Numbers, UAtoiTable) {
    struct Case {
        const char *text;
        int rc;
        int value;
    } cases[] = {
        {" 12 ", 0, 12},  {"-3.5", 0, -3},
        {"1a", -1, 0},    {"", 0, 0},
        {"   ", 0, 0},    {"1.2.3", -1, 0},
        {"00012", 0, 12}, {"- 1", -1, 0},
        {"+1", -1, 0},    {"2147483647", 0, 2147483647},
    };
    // Read from the table: spaces around the digits are allowed, and a fraction is cut off toward
    // zero. Leading zeros do not change the value, and an empty or blank text gives 0. A '+' sign,
    // a space after '-', a second dot or a stray letter is an error.
    for (const auto &c : cases) {
        // -99 marks the output; it is compared only when the call succeeds.
        int v = -99;
        EXPECT_EQ(uAtoi(c.text, &v), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int v;
    // A null text and a 256-digit text are both errors.
    EXPECT_EQ(uAtoi(nullptr, &v), -1);
    EXPECT_EQ(uAtoi(std::string(256, '1').c_str(), &v), -1);
}

TEST(Text, StrtokenSkipsDelimitersAndReportsRest) {
    char text[] = ",,ab, c-d";
    char *next = nullptr;
    // Leading delimiters are skipped; each call returns the next token and sets next to where the
    // following call starts.
    EXPECT_STREQ(strtoken(text, ", -", &next), "ab");
    EXPECT_STREQ(strtoken(next, ", -", &next), "c");
    EXPECT_STREQ(strtoken(next, ", -", &next), "d");
    // Once only delimiters or nothing remain, the result is null.
    EXPECT_EQ(strtoken(next, ", -", &next), nullptr);
}

TEST(Dates, CalendarHelpers) {
    // The year is reduced by 1911: 2020 gives 109 and 1999 gives 88, with no leading zero.
    EXPECT_STREQ(dcRocDate("20200315"), "1090315");
    EXPECT_STREQ(dcRocDate("19990101"), "880101");
    struct {
        const char *date;
        int legal;
    } legal[] = {{"20240229", 1}, {"20230229", 0}, {"19000229", 0}, {"20000229", 1},
                 {"17991231", 0}, {"20241301", 0}, {"2024011", 0},  {"2024a101", 0}};
    // The Gregorian leap rules hold (1900 no, 2000 yes), and a date in 1799 is refused. A bad
    // month, a 7-character text or a letter makes the date illegal.
    for (auto &c : legal)
        EXPECT_EQ(dcIsLegalDate(c.date), c.legal) << c.date;
    char buf[9];
    // Shifts cross month and year ends, counting 29 February in 2024.
    EXPECT_STREQ(dcShiftDay("20240228", 2, buf), "20240301");
    EXPECT_STREQ(dcShiftDay("20250101", -1, buf), "20241231");
    // The first date minus the second: 2024 is a leap year, so 366.
    EXPECT_EQ(dcDiffDay("20250101", "20240101"), 366);
    // 1 January 1800 was a Wednesday, so weekdays count from Sunday as 0.
    EXPECT_EQ(dcDate2Weekday("18000101"), 3);
    EXPECT_EQ(dcDate2Weekday("20261212"), 6); // a Saturday
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(uUSHoliday(1, 1, 0), 1);
}

TEST(Dates, TextsUseLocalTimeOfTheClock) {
    setenv("TZ", "UTC", 1);
    tzset();
    gltest::FakeClock clock(1781222400 + 13 * 3600 + 5 * 60 + 9); // 2026-06-12 13:05:09 UTC
    gl_time_t t = Now();
    // Date texts put the month first, and TimeStr2 uses a 12-hour clock with AM or PM.
    EXPECT_STREQ(DateStr(t), "06-12-2026");
    EXPECT_STREQ(DateStr2(t), "06-12-26");
    EXPECT_STREQ(TimeStr(t), "13:05:09");
    EXPECT_STREQ(TimeStr2(t), "01:05:09 PM");
    EXPECT_STREQ(dtStr(t), "06-12-2026 13:05:09");
    char b[9];
    EXPECT_STREQ(DateStr4Y(t, b), "20260612");
    EXPECT_STREQ(DateStr2Y(t, b), "260612");
    EXPECT_STREQ(TimeStr3(t, b), "130509");
    EXPECT_EQ(localTZ(), 0);
    EXPECT_EQ(SetTime(2026, 6, 12, 13, 5, 9), t);
    // A date that does not exist gives -1.
    EXPECT_EQ(SetTime(2026, 2, 30, 0, 0, 0), -1);
    // In 2026 these are the first Sunday of April and the last Sunday of October.
    EXPECT_STREQ(DateStr(DSTBegin()), "04-05-2026");
    EXPECT_STREQ(DateStr(DSTEnd()), "10-25-2026");
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The rotation limit is shared by every log, so it is reset after each test.
    void TearDown() override { logSetRotateLimit(0); }
    TempDir dir;
};

TEST_F(LogTest, LineFormatAndIndexContinuesHighestFile) {
    // The second argument sets the milliseconds, shown as .120.
    gltest::FakeClock clock(1781222400 + 9 * 3600 + 30 * 60 + 5, 120);
    std::filesystem::create_directories(dir.file("plog"));
    // Of the suffixes 3 and x, the numeric maximum is taken and x is ignored; writing continues in
    // T.dll.3 rather than starting a new file.
    dir.write("plog/T.dll.3", "");
    dir.write("plog/T.dll.x", "");
    logFile lf;
    ASSERT_EQ(logOpen(&lf, dir.file("plog").c_str(), "T.dll", false), 0);
    logWrite(&lf, LOG_MSG, "hello %d", 7);
    logWrite(&lf, LOG_ERR, "bad");
    logClose(&lf);
    EXPECT_EQ(gltest::readFile(dir.file("plog/T.dll.3")),
              "09:30:05.120 [MSG] hello 7\n09:30:05.120 [ERR] bad\n");
}

TEST_F(LogTest, RotatesAtLimitAndMovesToNewDayDirectory) {
    gltest::FakeClock clock(1781222400 + 23 * 3600 + 59 * 60 + 59); // 2026-06-12 23:59:59
    // A file is rotated after a line takes it to the limit, and passing true to logOpen gives each
    // day its own directory.
    logSetRotateLimit(40);
    logFile lf;
    ASSERT_EQ(logOpen(&lf, dir.path().c_str(), "T.log", true), 0);
    logWrite(&lf, LOG_MSG, "first line is long enough"); // 45 bytes: the limit is reached
    logWrite(&lf, LOG_MSG, "second");
    // At midnight the log moves to the 2026-06-13 directory, and numbering starts again at 1.
    clock.advance(1); // midnight
    logWrite(&lf, LOG_MSG, "next day");
    logClose(&lf);
    EXPECT_NE(gltest::readFile(dir.file("2026-06-12/T.log.1")).find("first line"),
              std::string::npos);
    EXPECT_NE(gltest::readFile(dir.file("2026-06-12/T.log.2")).find("second"), std::string::npos);
    EXPECT_NE(gltest::readFile(dir.file("2026-06-13/T.log.1")).find("next day"), std::string::npos);
}

// A buffered log writes the same bytes to the same files as an unbuffered one (rotation and
// day change included); its lines reach the file without a flush call, and an error line takes
// every line before it to the file at once.
TEST_F(LogTest, BufferedLogWritesTheSameFilesAndFlushesByItself) {
    gltest::FakeClock clock(1781222400 + 23 * 3600 + 59 * 60 + 59); // 2026-06-12 23:59:59
    logSetRotateLimit(60);
    // Runs the same sequence with the given flush interval, 0 for the plain run. It steps the
    // clock back afterwards so both runs start at the same instant.
    auto run = [&](const std::string &sub, int flushMs) {
        logFile lf;
        EXPECT_EQ(logOpen(&lf, dir.file(sub).c_str(), "T.log", true), 0);
        logSetBuffered(&lf, flushMs);
        for (int i = 0; i < 5; ++i)
            logWrite(&lf, i == 3 ? LOG_ERR : LOG_MSG, "line %d of the day", i);
        clock.advance(1);
        logWrite(&lf, LOG_MSG, "next day");
        logClose(&lf);
        clock.advance(-1);
    };
    run("plain", 0);
    run("buffered", 5);
    for (const char *f :
         {"2026-06-12/T.log.1", "2026-06-12/T.log.2", "2026-06-12/T.log.3", "2026-06-13/T.log.1"})
        EXPECT_EQ(gltest::readFile(dir.file(std::string("plain/") + f)),
                  gltest::readFile(dir.file(std::string("buffered/") + f)))
            << f;
    logSetRotateLimit(0);

    logFile lf;
    ASSERT_EQ(logOpen(&lf, dir.path().c_str(), "B.log", false), 0);
    logSetBuffered(&lf, 5);
    const std::string path = dir.file("B.log.1");
    logWrite(&lf, LOG_MSG, "quiet");
    // The write must come from the buffer's own timer; the loop only waits up to 10 s for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gltest::readFile(path).find("quiet") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(gltest::readFile(path).find("quiet"), std::string::npos);
    logSetBuffered(&lf, 60000); // now only an error line or a flush writes
    logWrite(&lf, LOG_MSG, "before the error");
    logWrite(&lf, LOG_ERR, "the error");
    // Read at once, without waiting: the error line has already written the line before it.
    EXPECT_NE(gltest::readFile(path).find("before the error\n"), std::string::npos);
    EXPECT_NE(gltest::readFile(path).find("the error\n"), std::string::npos);
    logClose(&lf);
}

TEST_F(LogTest, UncreatableFileSilencesTheLog) {
    dir.write("blocker", "a file where a directory should be");
    logFile lf;
    // A regular file where the directory should be makes logOpen fail with -1.
    EXPECT_EQ(logOpen(&lf, dir.file("blocker/sub").c_str(), "T.log", false), -1);
    logWrite(&lf, LOG_MSG, "dropped"); // must neither crash nor write anywhere
    logClose(&lf);
}

TEST_F(LogTest, LibraryLogGoesToItsFileAndToTheTestSink) {
    gltest::LogCapture cap;
    // The library log goes under plog/ as <name>.dll.1, and each line also reaches the capture
    // sink.
    ASSERT_EQ(libLogOpen(dir.path().c_str(), "mirelMsgSvr"), 0);
    libLog(LOG_ERR, "cob2Fix, openCobParser error, rc(%d)", -2);
    // Closing writes the lines out before the file is read.
    logClose(libLogFile());
    EXPECT_TRUE(cap.contains("cob2Fix, openCobParser error, rc(-2)"));
    EXPECT_NE(gltest::readFile(dir.file("plog/mirelMsgSvr.dll.1"))
                  .find("[ERR] cob2Fix, openCobParser error, rc(-2)"),
              std::string::npos);
}
