// The order list's files: import records split and checked by form (batch and growing files),
// the order file, the firm rule, export lines and the import lines written back, and the
// reader thread on a file that grows and shrinks.
#include "controls/cp950.h"
#include "orders/orderfiles.h"
#include "shell/textfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace orderfiles;

namespace {

// Turns a UTF-8 literal into the cp950 bytes the reasons are written in, so find() can match them.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A 49-byte import record.
std::string rec(std::string seq = "", char op = 'A', std::string account = "0000016",
                std::string stock = "6500", char side = '1', std::string price = "0010.00",
                std::string qty = "00005000", std::string broker = "1020",
                std::string user = "USERDATA") {
    // Fields are written through the ImportLine layout; a blank sequence with operation 'A' is a
    // new order.
    std::string s;
    const LineLayout &t = orders::ImportLine;
    t.set(s, "marketSeq", seq);
    t.set(s, "operation", std::string(1, op));
    t.set(s, "account", account);
    t.set(s, "stock", stock);
    t.set(s, "side", std::string(1, side));
    t.set(s, "price", price);
    t.set(s, "quantity", qty);
    t.set(s, "broker", broker);
    t.set(s, "user", user);
    return s;
}

} // namespace

// 49 bytes plus a two-byte line end make 51 per record, so two make 102. "\n\r" is taken as a line
// end as well as "\r\n". Lines count from 1, "0010.00" reads as 1000 hundredths, and consumed
// covers every byte.
TEST(OrderFiles, TwoRecordsOf102BytesAreTwoOrders) {
    const std::string bytes = rec() + "\r\n" + rec("0000123", 'D') + "\n\r";
    ASSERT_EQ(bytes.size(), 102u);
    const ParsedImport p = ParseImport(bytes, ImportMode::Batch);
    ASSERT_TRUE(p.malformed.empty());
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].line, 1);
    EXPECT_EQ(p.records[0].operation, 'A');
    EXPECT_EQ(p.records[0].account, "0000016");
    EXPECT_EQ(p.records[0].stock, "6500");
    EXPECT_EQ(p.records[0].price, 1000);
    EXPECT_EQ(p.records[0].quantity, 5000);
    EXPECT_EQ(p.records[0].broker, "1020");
    EXPECT_EQ(p.records[0].user, "USERDATA");
    EXPECT_EQ(p.records[1].marketSeq, "0000123");
    EXPECT_EQ(p.records[1].line, 2);
    EXPECT_EQ(p.consumed, 102u);
}

TEST(OrderFiles, MalformedKindsAreAllReportedAndQueueNothing) {
    struct Case {
        std::string record; // with its line end
        const char *reason; // a part of the reason
    };
    // Offsets 45 and 46 lie inside the record before its line end, so only the character-code
    // check can catch the pair.
    std::string badCp = rec();
    badCp[45] = static_cast<char>(0xA4); // a lead byte followed by a blank-free ASCII control
    badCp[46] = '\x01';
    // The short-line case is 30+2+17+2 = 51 bytes, read as one record whose line end is misplaced.
    // Each reported bytes value is the first 51 bytes of its case.
    const std::vector<Case> cases = {
        {rec() + "  ", "換行"},                                            // no line end
        {rec("", 'A', "0000016", "6500", '1', "10.5.0") + "\r\n", "價格"}, // not a number
        {rec("", 'A', "0000016", "6500", '1', "10.123") + "\r\n", "價格"}, // three decimals
        {rec("", 'A', "0000016", "6500", '1', "0000.00") + "\r\n", "大於零"},
        {rec("", 'A', "0000016", "6500", '1', "10", "12a") + "\r\n", "數量"},
        {rec("", 'A', "0000016", "6500", '1', "10", "0") + "\r\n", "大於零"},
        {badCp + "\r\n", "字碼"},
        {rec().substr(0, 30) + "\r\n" + rec().substr(0, 17) + "\r\n", "換行"}, // short line
    };
    std::string file = rec() + "\r\n";
    for (const Case &c : cases)
        file += c.record;
    // The 20-byte tail comes after all cases: its line is the case count plus 2, reported as
    // incomplete.
    file += rec().substr(0, 20); // cut short at the end
    // In batch mode one bad line drops every record, and all bad lines are still listed, each with
    // its line number.
    const ParsedImport p = ParseImport(file, ImportMode::Batch);
    EXPECT_TRUE(p.records.empty()) << "a file with a malformed line queues nothing";
    ASSERT_EQ(p.malformed.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(p.malformed[i].line, static_cast<int>(i) + 2);
        EXPECT_NE(p.malformed[i].reason.find(L(cases[i].reason)), std::string::npos)
            << i << ": " << p.malformed[i].reason;
        EXPECT_EQ(p.malformed[i].bytes, cases[i].record.substr(0, 51));
    }
    EXPECT_EQ(p.malformed.back().line, static_cast<int>(cases.size()) + 2);
    EXPECT_NE(p.malformed.back().reason.find(L("不完整")), std::string::npos);
}

TEST(OrderFiles, GrowingFileWaitsForAnIncompleteLastRecordAndStopsAtTheFirstBadOne) {
    const std::string good = rec() + "\r\n";
    // In continuous mode the line count starts at the given 5. A partial last record is not an
    // error but an incomplete tail, and consumed stops at 51 so the next read starts at the tail.
    ParsedImport p = ParseImport(good + good.substr(0, 30), ImportMode::Continuous, 5);
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].line, 5);
    EXPECT_TRUE(p.incompleteTail);
    EXPECT_EQ(p.consumed, 51u);
    EXPECT_TRUE(p.malformed.empty());

    const std::string bad = rec("", 'A', "0000016", "6500", '1', "x") + "\r\n";
    // Parsing stops at the first bad line: the good line before it is handed over, the good one
    // after it is left unread, and consumed is 51.
    p = ParseImport(good + bad + good, ImportMode::Continuous);
    ASSERT_EQ(p.records.size(), 1u) << "the line before the bad one is handed over";
    ASSERT_EQ(p.malformed.size(), 1u);
    EXPECT_EQ(p.malformed[0].line, 2);
    EXPECT_EQ(p.consumed, 51u);
}

TEST(OrderFiles, PrecheckRefusesMissingAndOddLengthBatchFilesAndCreatesAMissingU08) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    long long size = -1;
    // A missing batch file and one whose 100 bytes are not a multiple of 51 are refused with
    // messages. A missing continuous file is created empty, returning "" and size 0.
    EXPECT_EQ(PrecheckImport(base + "U07", ImportMode::Batch, &size),
              L("檔案 ") + base + "U07" + L(" 無法開啟"));
    ASSERT_TRUE(WriteWholeFile(base + "U07", std::string(100, ' ')));
    EXPECT_EQ(PrecheckImport(base + "U07", ImportMode::Batch, &size),
              base + "U07" + L(" 檔案長度不正確 [100/51]"));
    EXPECT_EQ(PrecheckImport(base + "U08", ImportMode::Continuous, &size), "");
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(ReadWholeFile(base + "U08").has_value());
}

TEST(OrderFiles, OrderFileLinesAreReadAndBadOnesSkipped) {
    // 57 characters: stock padded to 6, order number "T0001", broker, market sequence, account,
    // unit, side, price "0010.50" read as 1050, quantity, then text ending in the time "093015".
    const std::string good = "6500  T0001102000001230000016110010.5000005000DLR01093015";
    ASSERT_EQ(good.size(), 57u);
    std::string badSeq = good;
    // Offset 6+5+4 = 15 is the first digit of the market sequence, so this line fails and is
    // skipped along with the 40-byte stub: two skipped.
    badSeq[15] = 'X';
    const ParsedOrderFile f = ParseOrderFile(good + "\r\n" + badSeq + "\r\n" + good.substr(0, 40));
    ASSERT_EQ(f.entries.size(), 1u);
    const OrderFileEntry &e = f.entries[0];
    EXPECT_EQ(e.stock, "6500");
    EXPECT_EQ(e.orderNo, "T0001");
    EXPECT_EQ(e.broker, "1020");
    EXPECT_EQ(e.marketSeq, "0000123");
    EXPECT_EQ(e.account, "0000016");
    EXPECT_EQ(e.unit, '1');
    EXPECT_EQ(e.side, '1');
    EXPECT_EQ(e.price, 1050);
    EXPECT_EQ(e.quantity, 5000);
    EXPECT_EQ(e.time, "093015");
    EXPECT_EQ(f.skipped.size(), 2u);
}

TEST(OrderFiles, FirmRule) {
    // 1025 counts as the same firm as 1020 and 1030 does not; 9210 counts as 9200 and 9310 does
    // not. A two-character broker never matches.
    struct Case {
        const char *firm, *broker;
        bool same;
    } cases[] = {
        {"1020", "1020", true}, {"1020", "1025", true},  {"1020", "1030", false},
        {"9200", "9210", true}, {"9200", "9310", false}, {"1020", "10", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SameFirm(c.firm, c.broker), c.same) << c.firm << " " << c.broker;
}

TEST(OrderFiles, ExportAndImportLines) {
    ExportFields f{"123", "16", "6500", "3", 1050, 5000, "1020", "0", "USER"};
    // 7+7+6+1+7+8+4+2+8+2 = 52 bytes: sequence and account zero-padded to 7, stock padded to 6,
    // side, price 1050 as "0010.50", eight-digit quantity, broker, status right-aligned in two,
    // user padded to 8, CRLF.
    const std::string u09 = FormatExportLine(f);
    EXPECT_EQ(u09, std::string("0000123") + "0000016" + "6500  " + "3" + "0010.50" + "00005000" +
                       "1020" + " 0" + "USER    " + "\r\n");
    EXPECT_EQ(u09.size(), 52u);
    // A non-numeric sequence is written as is, and an empty status leaves offsets 40–41 blank.
    f.marketSeq = "XXXXXXX";
    f.status = "";
    EXPECT_EQ(FormatExportLine(f).substr(0, 7), "XXXXXXX");
    EXPECT_EQ(FormatExportLine(f).substr(40, 2), "  ");
    // A sequence starting with "S" is written as "XXXXXXX".
    f.marketSeq = "S00012"; // in flight: no market number of its own yet
    EXPECT_EQ(FormatExportLine(f).substr(0, 7), "XXXXXXX");

    // An import line written back reads as the same new order.
    const std::string line = FormatImportLine(f);
    ASSERT_EQ(line.size(), 51u);
    const ParsedImport p = ParseImport(line, ImportMode::Batch);
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].operation, 'A');
    EXPECT_EQ(p.records[0].marketSeq, "");
    EXPECT_EQ(p.records[0].account, "0000016");
    EXPECT_EQ(p.records[0].side, '3');
    EXPECT_EQ(p.records[0].price, 1050);
    EXPECT_EQ(p.records[0].quantity, 5000);
    EXPECT_EQ(p.records[0].user, "USER    ");
}

TEST(OrderFiles, WritesReportTheirFailures) {
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString() + "/";
    std::string error;
    // Append adds to the file, Replace overwrites it; both return false and fill the error text
    // when the folder does not exist.
    EXPECT_TRUE(AppendToFile(base + "U09", "a", &error));
    EXPECT_TRUE(AppendToFile(base + "U09", "b", &error));
    EXPECT_EQ(ReadWholeFile(base + "U09"), "ab");
    EXPECT_TRUE(ReplaceFile(base + "U09", "c", &error));
    EXPECT_EQ(ReadWholeFile(base + "U09"), "c");
    EXPECT_FALSE(AppendToFile(base + "no/such/U09", "a", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(ReplaceFile(base + "no/such/U09", "a", &error));
    EXPECT_FALSE(error.empty());
}

namespace {
// Runs the event loop until pred holds (generous bound).
template <class P> bool WaitFor(P pred) {
    // Processes events and sleeps about 5 ms per round for up to 20 seconds. The final pred()
    // result is returned, so a time-out reads as false.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return pred();
}
} // namespace

TEST(OrderFiles, ReaderFollowsAGrowingFileAndStopsWhenItShrinks) {
    int argc = 0;
    // The application object lets processEvents in WaitFor deliver the reader's chunks to onChunk.
    QCoreApplication app(argc, nullptr);
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/U08";
    const std::string good = rec() + "\r\n";
    // One full record and a 20-byte partial: the first chunk carries one record and waits on the
    // tail.
    ASSERT_TRUE(WriteWholeFile(path, good + good.substr(0, 20)));

    QObject owner;
    ImportReader reader(ImportMode::Continuous, &owner, 10);
    std::vector<ReaderChunk> chunks;
    reader.onChunk = [&](const ReaderChunk &c) { chunks.push_back(c); };
    ASSERT_TRUE(reader.start(path, 0));
    ASSERT_TRUE(WaitFor([&] { return chunks.size() == 1; }));
    EXPECT_EQ(chunks[0].parsed.records.size(), 1u);

    ASSERT_TRUE(AppendToFile(path, good.substr(20) + good, nullptr));
    ASSERT_TRUE(WaitFor([&] { return chunks.size() == 2; }));
    ASSERT_EQ(chunks[1].parsed.records.size(), 2u);
    EXPECT_EQ(chunks[1].parsed.records[0].line, 2);
    EXPECT_EQ(chunks[1].parsed.records[1].line, 3);

    // 153 bytes shrink to 51, so the reader sends an end chunk whose reason contains "長度變小" and
    // stops.
    ASSERT_TRUE(WriteWholeFile(path, good));
    ASSERT_TRUE(WaitFor([&] { return !chunks.empty() && chunks.back().end; }));
    EXPECT_NE(chunks.back().stopReason.find(L("長度變小")), std::string::npos);
    EXPECT_FALSE(reader.running());

    // A batch reader makes one pass and ends.
    ImportReader batch(ImportMode::Batch, &owner, 10);
    std::vector<ReaderChunk> once;
    batch.onChunk = [&](const ReaderChunk &c) { once.push_back(c); };
    ASSERT_TRUE(batch.start(path, 0));
    ASSERT_TRUE(WaitFor([&] { return !once.empty(); }));
    EXPECT_TRUE(once[0].end);
    EXPECT_EQ(once[0].parsed.records.size(), 1u);
}
