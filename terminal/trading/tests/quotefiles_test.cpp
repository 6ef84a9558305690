// The quotation sheet's files: the checks before an import, the import worker's passes (batch
// U05 and query results: delivered records, refused records, malformed files, stopping,
// destroying the owner), the export classes, writing an export and the remembered files.

#include "controls/cp950.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"
#include "trading/quotefiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace quotefiles;

namespace {

// Expected messages are converted with cp950::lit so they compare byte for byte with what the
// worker logs and reports.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// One QCoreApplication, created on first use, serves every test, and the tests pump its event loop
// to receive a pass's deliveries. argc and argv are static because QCoreApplication keeps
// referring to them for its whole life.
QCoreApplication &app() {
    static int argc = 1;
    static char name[] = "quotefiles_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// A U05 record: stock (6), side, price (6, hundredths), volume (10), CR LF.
std::string Short(const std::string &stock, const std::string &side, const std::string &price,
                  const std::string &volume) {
    // Pads or cuts the stock to six characters. With a six-digit price and a ten-character volume,
    // the record is 6+1+6+10+2 = 25 bytes, which is RecordSize(ImportKind::Batch).
    return (stock + "      ").substr(0, 6) + side + price + volume + "\r\n";
}
// A quote file record: references, then the short record's fields, status, CR LF.
std::string Full(const std::string &stock, const std::string &side, const std::string &price,
                 const std::string &volume, const std::string &status = "00") {
    // Six and eight nines as references, then the short fields and a two-character status:
    // 6+8+6+1+6+10+2+2 = 41 bytes, the RecordSize of both query kinds.
    return "999999" + std::string("99999999") + (stock + "      ").substr(0, 6) + side + price +
           volume + status + "\r\n";
}

// Only these stocks pass the recommendation check; 9999 serves as the stock that fails it.
const std::vector<std::string> kRecommended = {"1234", "5678", "6666", "7777"};

// What one pass delivered, in order.
struct Outcome {
    // Records from every onRecords call, concatenated, while batchSizes keeps the count of each
    // call.
    std::vector<ImportRecord> records;
    std::vector<std::size_t> batchSizes;
    std::vector<std::string> logs, errors;
    bool finished = false;
    ImportCounts counts;
    // True when a log line contains the UTF-8 text.
    bool logged(const char *utf8) const {
        for (const std::string &l : logs)
            if (l.find(L(utf8)) != std::string::npos) return true;
        return false;
    }
};

// The callbacks hold a reference to out, so out must outlive every delivery of the pass. Assigning
// a new Outcome to it keeps the wiring valid. The int passed to onLog is not checked here.
void Wire(TFile2Grid &w, Outcome &out) {
    w.onRecords = [&out](std::vector<ImportRecord> r) {
        out.batchSizes.push_back(r.size());
        out.records.insert(out.records.end(), r.begin(), r.end());
    };
    w.onLog = [&out](const std::string &line, int) { out.logs.push_back(line); };
    w.onRecordError = [&out](const std::string &m) { out.errors.push_back(m); };
    w.onFinished = [&out](ImportCounts c) {
        out.finished = true;
        out.counts = c;
    };
}

// Pumps the event loop until done() or a generous bound.
template <class F> void PumpUntil(F done) {
    // Twenty seconds bounds a hung pass, so the test fails on its expectations instead of hanging.
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from spinning while the pass works.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class QuoteFilesTest : public ::testing::Test {
  protected:
    // The application must exist before any worker is built.
    QuoteFilesTest() { app(); }

    std::string write(const std::string &name, const std::string &bytes) {
        const std::string p = folder + "/" + name;
        // Each write replaces the file, so run can reuse the name "in".
        EXPECT_TRUE(WriteWholeFile(p, bytes));
        return p;
    }

    // One pass of a fresh worker of the kind over the bytes.
    Outcome run(ImportKind kind, const std::string &bytes) {
        Outcome out;
        // owner is declared before worker, so the worker is destroyed first, while its owner still
        // lives.
        QObject owner;
        TFile2Grid worker(kind, &owner);
        Wire(worker, out);
        std::string error;
        // start does not block: the pass is still running right after it returns, and its results
        // come only through the pumped callbacks.
        EXPECT_TRUE(worker.start(write("in", bytes), kRecommended, &error)) << error;
        EXPECT_TRUE(worker.running());
        PumpUntil([&] { return out.finished; });
        EXPECT_TRUE(out.finished);
        EXPECT_FALSE(worker.running());
        return out;
    }

    QTemporaryDir dir;
    // Initialized after dir because it is declared after it.
    std::string folder = dir.path().toStdString();
};

// ---- before a pass -----------------------------------------------------------------------

TEST_F(QuoteFilesTest, PrecheckRefusesMissingFilesAndWrongLengths) {
    // 25 and 41 are the byte lengths of the Short and Full records.
    EXPECT_EQ(RecordSize(ImportKind::Batch), 25u);
    EXPECT_EQ(RecordSize(ImportKind::Query), 41u);
    EXPECT_EQ(RecordSize(ImportKind::QueryReload), 41u);
    struct Case {
        const char *name;
        std::string bytes; // nothing written when "-"
        ImportKind kind;
        std::string expect; // "" or the log line with {p} for the path
        bool empty;
    } cases[] = {
        {"missing", "-", ImportKind::Batch, "檔案 {p} 無法開啟", false},
        {"26 of 25", std::string(26, '1'), ImportKind::Batch, "{p} 檔案長度不正確 [26/25]", false},
        {"25 of 41", std::string(25, '1'), ImportKind::QueryReload, "{p} 檔案長度不正確 [25/41]",
         false},
        {"two batch records", std::string(50, '1'), ImportKind::Batch, "", false},
        {"two quote records", std::string(82, '1'), ImportKind::Query, "", false},
        {"empty", "", ImportKind::Batch, "", true},
    };
    for (const Case &c : cases) {
        const std::string p = folder + "/" + c.name;
        // "-" leaves the file absent.
        if (c.bytes != "-") WriteWholeFile(p, c.bytes);
        std::string expect = L(c.expect.c_str());
        // {p} is plain ASCII, so it survives the conversion and is replaced by the path
        // afterwards.
        if (std::size_t at = expect.find("{p}"); at != std::string::npos) expect.replace(at, 3, p);
        // Preset to the opposite of the expected value, so the check proves that PrecheckFile
        // writes the flag.
        bool empty = !c.empty;
        // An empty string means the file is accepted. 26 bytes is refused as [26/25], while 50 and
        // 82 bytes, two whole records each, pass. An empty file passes with the flag set.
        EXPECT_EQ(PrecheckFile(p, c.kind, &empty), expect) << c.name;
        EXPECT_EQ(empty, c.empty) << c.name;
    }
    // A directory fails as a file that cannot be opened, and a null empty flag is allowed.
    EXPECT_EQ(PrecheckFile(folder, ImportKind::Batch, nullptr),
              L("檔案 ") + folder + L(" 無法開啟"));
}

// ---- batch U05 -----------------------------------------------------------------------------

TEST_F(QuoteFilesTest, BatchDeliversCheckedRecordsInOrder) {
    // Prices are in hundredths: "001250" reads as 1250.
    const Outcome out = run(ImportKind::Batch, Short("1234", "B", "001250", "0000005000") +
                                                   Short("5678", "S", "002000", "      1500") +
                                                   Short("1234", "S", "001300", "0000000000"));
    ASSERT_EQ(out.records.size(), 3u);
    const ImportRecord &a = out.records[0], &b = out.records[1], &c = out.records[2];
    // number is the record's 1-based line in the file.
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.stock, "1234");
    EXPECT_EQ(a.side, 'B');
    EXPECT_EQ(a.price, 1250);
    EXPECT_EQ(a.volume, 5000);
    EXPECT_TRUE(a.volumeAllDigits);
    EXPECT_EQ(b.number, 2);
    EXPECT_EQ(b.stock, "5678");
    EXPECT_EQ(b.side, 'S');
    EXPECT_EQ(b.volume, 1500);
    EXPECT_FALSE(b.volumeAllDigits); // blanks in front: no deletion mark when 0
    EXPECT_EQ(c.volume, 0);          // zero volume, all digits: marks the side for deletion
    EXPECT_TRUE(c.volumeAllDigits);
    EXPECT_TRUE(out.errors.empty());
    // Three records read, three good, none bad, and the pass ran to its end.
    EXPECT_EQ(out.counts.total, 3);
    EXPECT_EQ(out.counts.good, 3);
    EXPECT_EQ(out.counts.bad, 0);
    EXPECT_FALSE(out.counts.stopped);
}

TEST_F(QuoteFilesTest, BatchStopsAtTheFirstFailingRecord) {
    // The volume case "0100000000" is 100,000,000, one past the 99,999,999 limit in the message,
    // and ten blanks count as no volume.
    struct Case {
        const char *name;
        std::string record;
        const char *error;
    } cases[] = {
        {"side", Short("5678", "X", "001000", "0000001000"),
         "報價視窗:匯入資料錯誤[股票5678 買賣別應為B或S]"},
        {"not recommended", Short("9999", "B", "001000", "0000001000"),
         "報價視窗:匯入資料錯誤[股票9999不是本公司推薦股票]"},
        {"blank volume", Short("5678", "B", "001000", "          "),
         "報價視窗:匯入資料錯誤[股票5678數量空白或超過QAX主機所能處理的長度(99,999,999)]"},
        {"volume too large", Short("5678", "B", "001000", "0100000000"),
         "報價視窗:匯入資料錯誤[股票5678數量空白或超過QAX主機所能處理的長度(99,999,999)]"},
    };
    for (const Case &c : cases) {
        const Outcome out =
            run(ImportKind::Batch, Short("1234", "B", "001250", "0000005000") + c.record +
                                       Short("1234", "S", "001300", "0000001000"));
        ASSERT_EQ(out.records.size(), 1u) << c.name; // the record before it, not the one after
        EXPECT_EQ(out.records[0].number, 1) << c.name;
        ASSERT_EQ(out.errors.size(), 1u) << c.name;
        EXPECT_EQ(out.errors[0], L(c.error)) << c.name;
        // The log line carries the line number in front of the same text as the error.
        EXPECT_TRUE(out.logged((std::string("第 2 行 ") + c.error).c_str())) << c.name;
        EXPECT_EQ(out.counts.total, 2) << c.name;
        EXPECT_EQ(out.counts.good, 1) << c.name;
        EXPECT_EQ(out.counts.bad, 1) << c.name;
    }
    // A file whose only record is not recommended also logs the stock-specific line and delivers
    // nothing.
    const Outcome out = run(ImportKind::Batch, Short("9999", "B", "001000", "0000001000"));
    EXPECT_TRUE(out.logged("股票:[9999]不是本公司推薦股票"));
    EXPECT_TRUE(out.records.empty());
}

TEST_F(QuoteFilesTest, MalformedBatchFileIsRefusedWhole) {
    std::string noLineEnd = Short("5678", "B", "001000", "0000001000");
    noLineEnd.replace(23, 2, "  ");
    const Outcome out =
        run(ImportKind::Batch, Short("1234", "B", "001250", "0000005000") + noLineEnd +
                                   Short("5678", "S", "0010A0", "0000001000") +
                                   Short("\x81\x20"
                                         "34",
                                         "B", "001000", "0000001000") +
                                   Short("5678", "S", "001000", "00000-1000") +
                                   Short("1234", "S", "001300", "0000001000"));
    EXPECT_TRUE(out.records.empty()); // not even the sound records before the first bad one
    for (const char *n : {"第 2 行", "第 3 行", "第 4 行", "第 5 行"})
        EXPECT_TRUE(out.logged(n)) << n;
    EXPECT_FALSE(out.logged("第 1 行"));
    EXPECT_FALSE(out.logged("第 6 行"));
    ASSERT_EQ(out.errors.size(), 1u);
    // Format errors are reported as one error carrying their count. A failing check, by contrast,
    // stops at its first record.
    EXPECT_EQ(out.errors[0], MalformedFileText(4));
    EXPECT_EQ(out.errors[0], L("匯入檔案格式錯誤 4 筆"));
    // All six lines are read and counted, even though nothing is delivered.
    EXPECT_EQ(out.counts.total, 6);
    EXPECT_EQ(out.counts.good, 0);
    EXPECT_EQ(out.counts.bad, 4);
}

TEST_F(QuoteFilesTest, LargeFilesArriveInBatchesInFileOrder) {
    std::string bytes;
    const int n = 450;
    for (int i = 0; i < n; ++i)
        bytes += Short(i % 2 ? "1234" : "5678", "B", "001000",
                       std::string("000000") + std::to_string(1000 + i));
    const Outcome out = run(ImportKind::Batch, bytes);
    ASSERT_EQ(out.records.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out.records[i].volume, 1000 + i);
    // More than one onRecords call proves that the pass splits its output, and no call exceeds
    // kBatchSize.
    EXPECT_GT(out.batchSizes.size(), 1u);
    for (std::size_t s : out.batchSizes)
        EXPECT_LE(s, TFile2Grid::kBatchSize);
    EXPECT_EQ(out.counts.good, n);
}

// ---- query results -------------------------------------------------------------------------

TEST_F(QuoteFilesTest, QueryReloadSkipsBadRecordsAndGoesOn) {
    const Outcome out =
        run(ImportKind::QueryReload,
            Full("1234", "B", "001250", "0000005000") + Full("1234", "X", "001250", "0000005000") +
                Full("9999", "S", "001250", "0000005000") + "999999999999\r\n" +
                Full("5678", "S", "00A250", "0000005000") +
                Full("5678", "S", "002000", "0000003000", "00"));
    ASSERT_EQ(out.records.size(), 2u);
    EXPECT_EQ(out.records[0].number, 1);
    // number stays the line in the file, so the good record after four bad ones is 6.
    EXPECT_EQ(out.records[1].number, 6);
    EXPECT_EQ(out.records[1].stock, "5678");
    EXPECT_EQ(out.records[1].side, 'S');
    EXPECT_EQ(out.records[1].price, 2000);
    EXPECT_EQ(out.records[1].volume, 3000);
    // The references are the record's leading six and eight digits.
    EXPECT_EQ(out.records[1].reference, "999999");
    EXPECT_EQ(out.records[1].reference8, "99999999");
    EXPECT_EQ(out.records[1].status, "00");
    for (const char *n : {"第 2 行", "第 3 行", "第 4 行", "第 5 行"})
        EXPECT_TRUE(out.logged(n)) << n;
    EXPECT_TRUE(out.logged("股票:[9999]不是本公司推薦股票"));
    EXPECT_EQ(out.counts.total, 6);
    EXPECT_EQ(out.counts.good, 2);
    EXPECT_EQ(out.counts.bad, 4);
}

TEST_F(QuoteFilesTest, UnreadableFileIsLoggedWithItsStep) {
    Outcome out;
    QObject owner;
    TFile2Grid worker(ImportKind::QueryReload, &owner);
    Wire(worker, out);
    const std::string p = folder + "/gone";
    // start does not check the file, so a missing path is accepted; a null error pointer is
    // allowed too.
    ASSERT_TRUE(worker.start(p, kRecommended, nullptr));
    PumpUntil([&] { return out.finished; });
    ASSERT_EQ(out.logs.size(), 1u);
    // rfind at 0 checks a prefix: the unreadable-file text followed by ":[1]" for the step that
    // failed. Anything after it is not checked.
    EXPECT_EQ(out.logs[0].rfind(L("檔案 ") + p + L(" 無法讀取") + ":[1]", 0), 0u) << out.logs[0];
    // Nothing was read, so total is 0.
    EXPECT_EQ(out.counts.total, 0);
}

// ---- the worker's life ---------------------------------------------------------------------

TEST_F(QuoteFilesTest, WorkerRunsOnePassAtATimeAndStaysForTheNext) {
    Outcome out;
    QObject owner;
    TFile2Grid worker(ImportKind::Batch, &owner);
    EXPECT_EQ(worker.kind(), ImportKind::Batch);
    Wire(worker, out);
    const std::string p = write("u05", Short("1234", "B", "001250", "0000005000"));
    ASSERT_TRUE(worker.start(p, kRecommended, nullptr));
    std::string error;
    // A second start while a pass runs is refused with a message.
    EXPECT_FALSE(worker.start(p, kRecommended, &error));
    EXPECT_FALSE(error.empty());
    PumpUntil([&] { return out.finished; });
    // Assigning to out keeps the callbacks' reference valid, so the same wiring serves the second
    // pass.
    out = Outcome();
    // The same worker accepts a new pass once the first has finished.
    ASSERT_TRUE(worker.start(p, kRecommended, &error));
    PumpUntil([&] { return out.finished; });
    EXPECT_EQ(out.records.size(), 1u);
}

TEST_F(QuoteFilesTest, StopEndsThePassBetweenRecords) {
    // The file is a pipe: the pass waits in its read until the test has asked it to stop.
    const std::string p = folder + "/pipe";
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    Outcome out;
    QObject owner;
    TFile2Grid worker(ImportKind::QueryReload, &owner);
    Wire(worker, out);
    ASSERT_TRUE(worker.start(p, kRecommended, nullptr));
    // stop is asked before any byte exists, so the pass can only see it between records.
    worker.stop();
    // Opening a FIFO for writing blocks until a reader opens it. This returns only once the pass
    // holds the pipe open on another thread.
    const int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string bytes = Full("1234", "B", "001250", "0000005000");
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    PumpUntil([&] { return out.finished; });
    // The record was in the pipe, yet none is delivered and stopped is set.
    EXPECT_TRUE(out.counts.stopped);
    EXPECT_TRUE(out.records.empty());
    EXPECT_FALSE(worker.running());
}

TEST_F(QuoteFilesTest, NothingReachesADestroyedOwner) {
    std::string bytes;
    // 20000 records, 500,000 bytes, keep the pass busy long enough for the owner to be deleted
    // mid-pass.
    for (int i = 0; i < 20000; ++i)
        bytes += Short("1234", "B", "001000", "0000001000");
    const std::string p = write("big", bytes);
    bool ownerGone = false;
    // The lambdas capture locals that live to the end of the test, so any late call is counted
    // here.
    int afterwards = 0;
    auto *owner = new QObject;
    auto *worker = new TFile2Grid(ImportKind::Batch, owner); // goes with its owner
    bool delivered = false;
    worker->onRecords = [&](std::vector<ImportRecord>) {
        delivered = true;
        if (ownerGone) ++afterwards;
    };
    worker->onLog = [&](const std::string &, int) {
        if (ownerGone) ++afterwards;
    };
    worker->onFinished = [&](ImportCounts) {
        if (ownerGone) ++afterwards;
    };
    ASSERT_TRUE(worker->start(p, kRecommended, nullptr));
    // Waits for the first batch, so the pass is known to be delivering.
    PumpUntil([&] { return delivered; });
    delete owner; // while the pass runs (or its deliveries wait)
    ownerGone = true;
    // Fifty pumps give any queued delivery the chance to arrive.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(afterwards, 0);

    // A worker destroyed on its own while its owner lives delivers nothing either.
    QObject keeper;
    // Deleting worker2 through its unique_ptr also removes it from keeper's children, so keeper
    // does not delete it again.
    auto worker2 = std::make_unique<TFile2Grid>(ImportKind::Batch, &keeper);
    int calls = 0;
    worker2->onRecords = [&](std::vector<ImportRecord>) { ++calls; };
    worker2->onFinished = [&](ImportCounts) { ++calls; };
    ASSERT_TRUE(worker2->start(p, kRecommended, nullptr));
    // Reset right after start, while the pass still has most of the big file left.
    worker2.reset();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(calls, 0);
}

// ---- export --------------------------------------------------------------------------------

// The sides of four rows: (stock, side, status, modified, normal, reference, status text,
// confirmed price and volume, shown price and volume).
std::vector<ExportSide> Sides() {
    // Builds one side, with the arguments in the order given by the comment above Sides.
    auto s = [](std::string stock, char side, int status, bool modified, bool normal, bool ref,
                std::string text, long long cp, long long cv, long long sp, long long sv) {
        ExportSide e;
        e.stock = std::move(stock);
        e.side = side;
        e.status = status;
        e.modified = modified;
        e.normal = normal;
        e.hasReference = ref;
        e.statusText = std::move(text);
        e.confirmedPrice = cp;
        e.confirmedVolume = cv;
        e.shownPrice = sp;
        e.shownVolume = sv;
        return e;
    };
    // Each stock has a buy and a sell side. 6666 S and 7777 S are the two with normal false.
    return {
        s("1234", 'B', 3, false, true, true, "00", 1250, 5000, 1250, 5000),  // confirmed
        s("1234", 'S', 2, true, true, true, "00", 1300, 3000, 1350, 4000),   // confirmed, edited
        s("5678", 'B', 6, true, true, false, "12", 0, 0, 2000, 2500),        // rejected
        s("5678", 'S', 1, true, true, false, "", 0, 0, 2100, 1000),          // new
        s("6666", 'B', 4, true, true, true, "??", 3000, 6000, 3100, 7000),   // timed out
        s("6666", 'S', 3, false, false, true, "00", 3200, 1000, 3200, 1000), // side check fails
        s("7777", 'B', 5, true, true, false, "03", 0, 0, 4000, 9000),        // server error
        s("7777", 'S', 0, false, false, false, "", 0, 0, 0, 0),              // empty
    };
}

TEST(QuoteExport, EveryClassWritesItsSides) {
    // Fourteen zeros fill the six- and eight-digit reference fields.
    const std::string Z = "00000000000000"; // both references
    // expected[cls - 1] lists class cls's records in side order. In this data, 6666 B goes out
    // with its shown 3100/7000 in class 2 and its confirmed 3000/6000 in class 4. Classes 3 and 6
    // use the 23-byte short layout with shown values, and class 5 writes an empty status text as
    // two blanks.
    const std::vector<std::vector<std::string>> expected = {
        {Z + "1234  B0012500000005000"
             "00"},
        {Z + "5678  B0020000000002500"
             "12",
         Z + "6666  B0031000000007000"
             "??",
         Z + "7777  B0040000000009000"
             "03"},
        {"1234  S0013500000004000", "5678  S0021000000001000"},
        {Z + "1234  B0012500000005000"
             "00",
         Z + "6666  B0030000000006000"
             "??"},
        {Z + "1234  B0012500000005000"
             "00",
         Z + "1234  S0013000000003000"
             "00",
         Z + "5678  B0020000000002500"
             "12",
         Z + "5678  S0021000000001000"
             "  ",
         Z + "6666  B0030000000006000"
             "??",
         Z + "7777  B0040000000009000"
             "03"},
        {"1234  B0012500000005000", "1234  S0013500000004000", "5678  B0020000000002500",
         "5678  S0021000000001000", "6666  B0031000000007000", "7777  B0040000000009000"},
    };
    // The loop reads expected[cls - 1], so the table needs one entry per class up to
    // kExportClasses.
    for (int cls = 1; cls <= kExportClasses; ++cls) {
        std::vector<std::string> want;
        for (const std::string &l : expected[cls - 1])
            want.push_back(l + "\r\n");
        EXPECT_EQ(ExportRecords(cls, Sides()), want) << ExportFiles::ClassName(cls);
    }
    // Class numbers outside 1 to kExportClasses give no records.
    EXPECT_TRUE(ExportRecords(0, Sides()).empty());
    EXPECT_TRUE(ExportRecords(7, Sides()).empty());
}

TEST_F(QuoteFilesTest, ImportFileExportReadsBackAsTheSameSides) {
    const std::string p = folder + "/U05";
    std::string error;
    // Class 6 writes the batch import layout, so its file must pass the batch precheck and import
    // cleanly.
    ASSERT_TRUE(WriteExport(p, ExportRecords(6, Sides()), &error)) << error;
    ASSERT_EQ(PrecheckFile(p, ImportKind::Batch, nullptr), "");
    Outcome out;
    QObject owner;
    TFile2Grid worker(ImportKind::Batch, &owner);
    Wire(worker, out);
    ASSERT_TRUE(worker.start(p, kRecommended, nullptr));
    PumpUntil([&] { return out.finished; });
    std::vector<std::tuple<std::string, char, long long, long long>> got, want;
    for (const ImportRecord &r : out.records)
        got.emplace_back(r.stock, r.side, r.price, r.volume);
    // Every normal side comes back with its shown price and volume, in the same order. All four
    // stocks are in kRecommended, which the import requires.
    for (const ExportSide &s : Sides())
        if (s.normal) want.emplace_back(s.stock, s.side, s.shownPrice, s.shownVolume);
    EXPECT_EQ(got, want);
    EXPECT_EQ(out.counts.bad, 0);
}

TEST_F(QuoteFilesTest, ExportReplacesTheFileOnlyWhenComplete) {
    namespace fs = std::filesystem;
    const std::string p = folder + "/U02";
    ASSERT_TRUE(WriteWholeFile(p, "previous\r\n"));
    const std::vector<std::string> records = ExportRecords(5, Sides());
    std::string error;

    // The hook makes the writer fail after two writes. -1 turns it off again right away, so no
    // later write in this test or any other is affected.
    hooks::FailExportWritesAfter(2);
    EXPECT_FALSE(WriteExport(p, records, &error));
    hooks::FailExportWritesAfter(-1);
    EXPECT_EQ(error.rfind(L("無法匯出檔案") + ": ", 0), 0u) << error;
    // The failed export leaves the previous file untouched.
    EXPECT_EQ(ReadWholeFile(p), std::string("previous\r\n"));

    const std::string missing = folder + "/no/such";
    // A missing folder is reported by its path, and WriteExport does not create it.
    EXPECT_FALSE(WriteExport(missing + "/U02", records, &error));
    EXPECT_EQ(error, L("檔案路徑 ") + missing + L(" 無法存取"));
    EXPECT_FALSE(fs::exists(missing));

    fs::create_directory(folder + "/adir");
    // A directory as the target cannot be opened as a file.
    EXPECT_FALSE(WriteExport(folder + "/adir", records, &error));
    EXPECT_EQ(error, L("檔案 ") + folder + "/adir" + L(" 無法開啟"));

    // After the failures, a complete write replaces "previous" with the records joined in order.
    ASSERT_TRUE(WriteExport(p, records, &error)) << error;
    std::string all;
    for (const std::string &r : records)
        all += r;
    EXPECT_EQ(ReadWholeFile(p), all);
    int entries = 0; // no temporary file left behind
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++entries;
    // Only U02 and adir remain, which covers the failed writes as well as the successful one.
    EXPECT_EQ(entries, 2); // U02 and adir
}

TEST(QuoteExport, FilesDefaultAndRememberTheChosenOne) {
    FakeWindowContext ctx;
    ExportFiles files(ctx);
    for (int cls = 1; cls <= kExportClasses; ++cls) {
        // Classes 3 and 6, the ones that write the short import layout, default to the upload
        // folder and the rest to the download folder. All are named U02.
        const std::string folder = cls == 3 || cls == 6 ? ctx.uploadFolder() : ctx.downloadFolder();
        EXPECT_EQ(files.file(cls), folder + "U02") << cls;
        // The caption names only the file, not its folder.
        EXPECT_EQ(files.caption(cls), L("儲存至 U02")) << cls;
    }
    EXPECT_EQ(ExportFiles::ClassName(1), L("完成狀態之報價"));
    EXPECT_EQ(ExportFiles::ClassName(6), L("存成匯入檔"));

    const std::string chosen = ctx.folder + "/mine/quotes.txt";
    // Choosing a file stores it under Files/QuotationExport4 in the context's settings.
    files.choose(4, chosen);
    EXPECT_EQ(files.file(4), chosen);
    EXPECT_EQ(files.caption(4), L("儲存至 quotes.txt"));
    EXPECT_EQ(ctx.settingIn("Files", "QuotationExport4"), chosen);

    // A new ExportFiles over the same context reads the chosen file back, while class 5, never
    // chosen, keeps its default.
    ExportFiles again(ctx);
    EXPECT_EQ(again.file(4), chosen);
    EXPECT_EQ(again.file(5), ctx.downloadFolder() + "U02");
}

} // namespace
