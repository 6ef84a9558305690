// The report window: the weekday folder cleared, C41 and C42, the list "099" and its rows, safe
// local names, the end of a run (lines without code and failed lists included), the counter,
// and the workbooks opened through the hook.
#include "controls/cp950.h"
#include "maintenance/reports_logic.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Tests that drive ReportsLogic through a recording window context by feeding it answer records
// and file acknowledgements by hand, then check the sent records, requested transfers, row states,
// status text and dialogs. A run starts with open(), download() or chooseWeekday(), each of which
// sends the query. An answer of "0000" requests the "099" list into the weekday folder, and the
// list's acknowledgement turns its fixed-width lines into rows, each requesting its own transfer.
// The run ends, and the controls come back, when no row is left unfinished, on an error answer, on
// a failed or absent list, or on the time-out. The fixture swaps the static openDocument hook for
// one that records paths and returns openResult.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Builds an answer record from the "0542" prefix, an eight-digit field and "163010", followed by
// the four-character status that the cases vary.
std::string Answer(const std::string &status) {
    return "0542" + std::string("00000007") + "163010" + status;
}

// Builds an acknowledgement as status, code, a blank and the code again; for example, Ack("0000",
// "099") gives "0000099 099".
std::string Ack(const std::string &status, const std::string &code) {
    return status + code + " " + code;
}

// 099: code 3, title 30, file name 15.
std::string ListLine(const std::string &code, const std::string &title, const std::string &name) {
    // Each resize pads with blanks or cuts the value, so the code fills columns 0–2, the title
    // 3–32 and the name 33–47. For example, "R01" plus "DAILY QUOTES" is padded to 33 characters
    // before "RPT01.TXT" is added and the line is padded to 48.
    std::string l = code;
    l.resize(3, ' ');
    l += title;
    l.resize(33, ' ');
    l += name;
    l.resize(48, ' ');
    return l;
}

class Reports : public ::testing::Test {
  protected:
    Reports() {
        // The previous hook is kept so that the destructor can put it back; otherwise a later test
        // would call a lambda holding this destroyed fixture.
        saved = ReportsLogic::openDocument;
        ReportsLogic::openDocument = [this](const std::string &path) {
            opened.push_back(path);
            return openResult;
        };
        // The logic is built only after the hook is in place, and ctx is declared before logic so
        // that it exists first.
        logic = std::make_unique<ReportsLogic>(ctx);
    }
    ~Reports() override { ReportsLogic::openDocument = saved; }

    // Answers "0000" and acknowledges the list holding these lines.
    void list(const std::string &lines) {
        // No real transfer happens: the answer only requests one, and the test writes the list
        // file at the requested path before acknowledging it.
        logic->onRecord(Answer("0000"));
        ASSERT_FALSE(ctx.transfers.empty());
        WriteWholeFile(ctx.transfers.back().path, lines);
        logic->onFileAck(Ack("0000", "099"));
    }
    std::string state(int row) const {
        // at() throws for a row that does not exist, so a missing row fails the test instead of
        // reading past the end.
        return logic->rows().at(static_cast<std::size_t>(row)).state;
    }

    FakeWindowContext ctx;
    std::unique_ptr<ReportsLogic> logic;
    std::function<bool(const std::string &)> saved;
    std::vector<std::string> opened;
    bool openResult = true;
};

TEST_F(Reports, OpeningAsksForTodaysListAndDownloadsItIntoTheWeekdayFolder) {
    logic->open();
    // The expected weekday 4 is the value this context yields, and the query record ends with that
    // same digit after the "0000" status.
    EXPECT_EQ(logic->weekday(), 4);
    EXPECT_EQ(logic->weekdayFolder(), ctx.folders().reports + "4/");
    EXPECT_TRUE(fs::is_directory(logic->weekdayFolder()));
    ASSERT_EQ(ctx.sent.size(), 1u);
    EXPECT_EQ(ctx.sent[0], "0541" + ctx.originId() + "163005" + "0000" + "4");
    EXPECT_FALSE(logic->controlsEnabled());
    EXPECT_EQ(logic->status(), L("今日報表查詢中...."));
    // Each tick of the wait counter switches the status to its counting form, with the seconds so
    // far appended; one tick appends "1".
    ctx.wait.tick();
    EXPECT_EQ(logic->status(), L("今日報表查詢中,請稍候....1"));

    logic->onRecord(Answer("0000"));
    ASSERT_EQ(ctx.transfers.size(), 1u);
    EXPECT_EQ(ctx.transfers[0].code, "099");
    EXPECT_EQ(ctx.transfers[0].mode, '4');
    EXPECT_EQ(ctx.transfers[0].path, logic->weekdayFolder() + "099");
}

TEST_F(Reports, ListRowsDownloadUnderSafeLocalNamesAndTheRunEnds) {
    logic->open();
    // The middle row has no code, so it fails without a transfer. That leaves three transfers:
    // index 0 is the list, and 1 and 2 are the two coded rows. Both ".TXT" and ".csv" become
    // ".data" locally.
    list(ListLine("R01", "DAILY QUOTES", "RPT01.TXT") + "\r\n" +
         ListLine("", "NO CODE", "RPT02.TXT") + "\r\n" + ListLine("R03", "TRADES", "RPT03.csv") +
         "\r\n");
    ASSERT_EQ(logic->rows().size(), 3u);
    EXPECT_EQ(state(0), L("未完成"));
    EXPECT_EQ(state(1), L("失敗")); // never downloaded: it counts as ended
    EXPECT_EQ(state(2), L("未完成"));
    ASSERT_EQ(ctx.transfers.size(), 3u);
    EXPECT_EQ(ctx.transfers[1].path, logic->weekdayFolder() + "RPT01.data");
    EXPECT_EQ(ctx.transfers[1].mode, '4');
    EXPECT_EQ(ctx.transfers[2].path, logic->weekdayFolder() + "RPT03.data");
    // The number column counts from 1, so row index 1 shows "2".
    EXPECT_EQ(logic->cell(1, ReportsLogic::ColNumber), "2");

    // R03 is still unfinished after R01 completes, so the controls stay off. Once R03's "0001"
    // acknowledgement fails it and its code is logged, no row is pending and the run ends.
    logic->onFileAck(Ack("0000", "R01"));
    EXPECT_EQ(state(0), L("完成"));
    EXPECT_TRUE(ctx.logged("收到下載檔案R01通知->"));
    EXPECT_FALSE(logic->controlsEnabled());
    logic->onFileAck(Ack("0001", "R03"));
    EXPECT_EQ(state(2), L("失敗"));
    EXPECT_TRUE(ctx.logged("下載檔案R03錯誤[0001]"));
    EXPECT_TRUE(logic->controlsEnabled());
    EXPECT_EQ(logic->status(), L("開啟後，請執行「製作」使用Excel巨集進行轉檔！"));
}

TEST_F(Reports, LocalNames) {
    struct Case {
        std::string field;
        std::optional<std::string> local;
    };
    // Accepted names are trimmed of surrounding blanks, keep their inner dots and have the last
    // extension replaced. Refused names contain a path separator, a drive colon, a leading dot,
    // "..", a control character, an empty stem, or a cp950 lead byte without its trail byte.
    const Case cases[] = {
        {"RPT01.TXT      ", "RPT01.data"},
        {"  A.B.xls ", "A.B.data"},
        {L("報表一.TXT"), L("報表一") + ".data"},
        {"../x.TXT", std::nullopt},
        {"a/b.TXT", std::nullopt},
        {"a\\b.TXT", std::nullopt},
        {"C:abc.TXT", std::nullopt},
        {".hidden.TXT", std::nullopt},
        {"a..b.TXT", std::nullopt},
        {std::string("a\tb.TXT"), std::nullopt},
        {".TXT", std::nullopt},
        {"", std::nullopt},
        {std::string("ab\xa4") + ".TXT", std::nullopt}, // a lead byte cut from its trail
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(ReportsLogic::LocalName(c.field), c.local);
    }
    // Codes must be exactly three characters: "099" is refused as the list's own code, and path
    // characters are refused.
    EXPECT_TRUE(ReportsLogic::ReportCode("R0a"));
    EXPECT_FALSE(ReportsLogic::ReportCode("099"));
    EXPECT_FALSE(ReportsLogic::ReportCode("R0"));
    EXPECT_FALSE(ReportsLogic::ReportCode("../"));
}

TEST_F(Reports, ACraftedListWritesNothingOutsideTheFolder) {
    logic->open();
    // The bad code, the list's own code and a climbing name all fail without a transfer, so the
    // list is the only transfer and the run ends at once.
    list(ListLine("../", "BAD CODE", "x.TXT") + "\r\n" + ListLine("099", "LIST", "y.TXT") + "\r\n" +
         ListLine("R05", "BAD NAME", "../../evil.TXT") + "\r\n");
    EXPECT_EQ(ctx.transfers.size(), 1u); // the list only
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(state(r), L("失敗"));
    EXPECT_TRUE(logic->controlsEnabled());
}

TEST_F(Reports, AnswersAndListFailuresEndTheRunWithTheControlsBack) {
    struct Case {
        const char *name;
        std::string answer;
        std::string ack; // of "099"; empty: none
        std::string status;
        DialogService::Kind dialog;
    };
    // An answer of "0001" warns that there are no reports, and any other failing answer shows
    // "ERR0542" plus its status. A list acknowledgement of "0001" means the list is not there yet,
    // and any other failing code shows the download error.
    const Case cases[] = {
        {"no reports", Answer("0001"), "", L("尚無報表檔案"), DialogService::Kind::Warning},
        {"refused", Answer("0002"), "", L("錯誤:ERR05420002"), DialogService::Kind::Error},
        {"list not there yet", Answer("0000"), Ack("0001", "099"),
         L("目前尚未有檔案，請稍後再執行！"), DialogService::Kind::Error},
        {"list failed", Answer("0000"), Ack("0009", "099"), L("下載檔案099錯誤[0009]"),
         DialogService::Kind::Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same logic is reused for every case, so each download() must start a fresh run after
        // the previous one has ended. The list of shown dialogs is cleared so that exactly one
        // dialog is counted per case.
        ctx.recorded.shown.clear();
        logic->download();
        logic->onRecord(c.answer);
        if (!c.ack.empty()) logic->onFileAck(c.ack);
        EXPECT_EQ(logic->status(), c.status);
        EXPECT_TRUE(logic->controlsEnabled());
        ASSERT_EQ(ctx.recorded.shown.size(), 1u);
        EXPECT_EQ(ctx.recorded.shown[0].kind, c.dialog);
    }
}

TEST_F(Reports, AMissingListIsLoggedAndEndsTheRun) {
    logic->open();
    logic->onRecord(Answer("0000"));
    // A successful acknowledgement with no file at the path is logged with the not-found text, and
    // the run ends.
    logic->onFileAck(Ack("0000", "099")); // acknowledged, but no file was written
    EXPECT_TRUE(ctx.logged("找不到"));
    EXPECT_TRUE(logic->controlsEnabled());
}

TEST_F(Reports, TheQueryTimesOutAfterThirtySeconds) {
    logic->open();
    // kQuerySeconds ticks without any answer reach the time-out.
    for (int i = 0; i < ReportsLogic::kQuerySeconds; ++i)
        ctx.wait.tick();
    EXPECT_EQ(logic->status(), L("訊息傳送QAX未獲任何回應(TimeOut)！"));
    EXPECT_TRUE(logic->controlsEnabled());
}

TEST_F(Reports, ChoosingAWeekdayClearsItsFolderButNotWhatLinksPointTo) {
    // The temporary directory is removed when it goes out of scope; it holds the link targets that
    // must survive.
    QTemporaryDir outside;
    const std::string keep = outside.path().toStdString() + "/keep.txt";
    WriteWholeFile(keep, "x");
    const std::string folder = ctx.folders().reports + "2/";
    fs::create_directories(folder + "sub");
    WriteWholeFile(folder + "old.data", "old");
    WriteWholeFile(folder + "sub/inner.txt", "inner");
    fs::create_symlink(keep, folder + "link");
    fs::create_directory_symlink(outside.path().toStdString(), folder + "dirlink");

    // Choosing a weekday removes the folder's plain files and both kinds of symlink, but leaves
    // subdirectories and the links' targets.
    logic->chooseWeekday(2);
    // The weekday digit follows 22 characters of header and status, laid out as in the opening
    // test's query record.
    EXPECT_EQ(ctx.sent.back().substr(22), "2");
    EXPECT_FALSE(fs::exists(folder + "old.data"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "dirlink")));
    EXPECT_TRUE(fs::exists(folder + "sub/inner.txt"));
    EXPECT_TRUE(fs::exists(keep));
}

TEST_F(Reports, WorkbooksOpenThroughTheHook) {
    logic->open();
    // An empty list yields no rows, so the run ends at once; make() needs the controls back.
    list("");
    ASSERT_TRUE(logic->controlsEnabled());

    // With the workbook missing, the hook is never called and the status quotes the path with
    // ErrorCode=2. A false result from the hook gives ErrorCode=31 instead.
    logic->make();
    EXPECT_TRUE(opened.empty());
    const std::string missing = "\"" + ctx.programFolder() + "ZLBrokerGen.xls\"";
    EXPECT_EQ(logic->status(), L("以Excel開啟檔案[") + missing + L("]失敗(ErrorCode=2)."));

    WriteWholeFile(ctx.programFolder() + "ZLBrokerGen.xls", "wb");
    logic->make();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ctx.programFolder() + "ZLBrokerGen.xls");
    openResult = false;
    logic->make();
    EXPECT_NE(logic->status().find("ErrorCode=31"), std::string::npos);
    openResult = true;

    opened.clear();
    // With no converted workbook in the weekday folder, a dialog is shown instead of opening
    // anything.
    logic->openConverted();
    EXPECT_TRUE(opened.empty());
    ASSERT_FALSE(ctx.recorded.shown.empty());
    EXPECT_EQ(
        ctx.recorded.shown.back().text,
        QString::fromUtf8("請先執行「製作」功能，利用Excel巨集進行轉檔，再利用Excel查詢報表！"));
    WriteWholeFile(logic->weekdayFolder() + "ZL20261201.xls", "older");
    logic->openConverted();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], logic->weekdayFolder() + "ZL20261201.xls");
    // Once a second converted workbook exists (written later and with the greater name), that one
    // is opened.
    WriteWholeFile(logic->weekdayFolder() + "ZL20261210.xls", "today");
    logic->openConverted();
    EXPECT_EQ(opened.back(), logic->weekdayFolder() + "ZL20261210.xls");
}

} // namespace
