// The allocation declaration window's logic: fetched lists with the summary and the
// undistributed trades, the entry form into the upload list, import and export round trip, the
// upload with its counts and the verdict per line.
#include "decl_fixture.h"
#include "declaration/dealdispatch_logic.h"
#include "declaration/declformats.h"
#include "shell/reportlines.h"
#include "shell/textfiles.h"

#include <gtest/gtest.h>

using List = DealDispatchLogic::List;

namespace {
// Stock codes take six bytes, padded with blanks on the right, as in the trade line.
std::string PadStock(const char *s) {
    std::string t(s);
    t.resize(6, ' ');
    return t;
}

// Builds a 61-byte trade line: date, 1160, account, stock, side and order number. Then a trade
// number of five zeros plus the order number's last two digits, the recommending broker, 8-digit
// shares and a 9-digit price with four decimals.
std::string trade(const char *acct, const char *stock, const char *side, const char *no,
                  const char *broker, const char *shares, const char *price) {
    std::string l = std::string("20261210") + "1160" + acct + PadStock(stock) + side + no +
                    "00000" + std::string(no).substr(5) + broker + shares + price;
    return l;
}

// The day's trades: two buys and a sell of one account and stock, a buy of another.
std::string tradesFile() {
    return trade("9800011", "2330", "B", "0000001", "1020", "00002000", "000105000") + "\r\n" +
           trade("9800011", "2330", "B", "0000002", "5850", "00001000", "000106000") + "\r\n" +
           trade("9800011", "2330", "S", "0000003", "1020", "00003000", "000107000") + "\r\n" +
           trade("9800022", "1101", "B", "0000004", "1020", "00001000", "000050000") + "\r\n";
}

// Turns a 98-byte upload line into a completed-list line. It keeps the first 75 bytes (through the
// amount), adds the new number, a price and the retention flag, and pads to 111.
std::string completedLine(const std::string &allocation, const char *newNo, const char *price) {
    std::string l =
        allocation.substr(0, 75) + newNo + price + (decl::IsRetentionLine(allocation) ? "R" : " ");
    l.resize(111, ' ');
    return l;
}

// An allocation of stock 2330, buy side, recommending broker 1020, with the trade number derived
// from the order number as in trade().
decl::AllocationEntry entryOf(const char *acct, const char *no, const char *investor,
                              const char *shares, const char *amount) {
    return {"20261210", "1160",   acct,   "2330", "B", no, "00000" + std::string(no).substr(5),
            "1020",     investor, shares, amount};
}

struct Window {
    FakeDeclHost host;
    DialogsScope dlg;
    DealDispatchLogic logic{host};
    // Import prompts are always accepted, so the tests reach the file itself.
    Window() {
        logic.confirmImport = [](const ImportPrompt &) { return true; };
    }
    // Runs one fetch of the conversation against a prepared file.
    void serve(const std::string &code, const std::string &name, const std::string &bytes) {
        // These asserts fail the test unless the logic's last request is a 0121 message naming
        // this code at offset 22, so serve also checks what was asked.
        ASSERT_EQ(host.sent.back().substr(0, 4), "0121");
        ASSERT_EQ(host.sent.back().substr(22, 3), code);
        WriteWholeFile(host.downloadFolder() + name, bytes);
        logic.receive(240, Answer("0122", "0000", code));
        logic.receive(240, Answer("0115", "0000", code));
        logic.receive(600, "0000" + code + "0FileName");
    }
};
} // namespace

TEST(DealDispatch, OriginalTradesAndTheirSummary) {
    Window w;
    w.logic.queryOriginal();
    EXPECT_EQ(w.logic.information(), L("原始成交資料查詢中..."));
    w.serve("060", "mireltrdqry", tradesFile());
    ASSERT_EQ(w.logic.rowCount(List::Original), 4);
    // The price 000105000 shows as 10.5000, and the shares 00002000 as 2000.
    EXPECT_EQ(w.logic.cell(List::Original, 0, 9), "10.5000");
    EXPECT_EQ(w.logic.cell(List::Original, 0, 8), "2000");
    EXPECT_EQ(w.logic.countText(List::Original), L("共4筆"));
    // Summary: per account, stock and side a total row, then one row per recommending broker.
    ASSERT_EQ(w.logic.rowCount(List::Summary), 7);
    std::vector<std::string> first;
    for (int c = 0; c < 6; ++c)
        first.push_back(w.logic.cell(List::Summary, 0, c));
    // The total row sums 2000 + 1000 shares, and the amount 2000 × 10.5 + 1000 × 10.6 = 31600; the
    // broker shows as --.
    EXPECT_EQ(first,
              (std::vector<std::string>{"9800011", "2330", L("買"), "--", "3000", "31600.0000"}));
    EXPECT_EQ(w.logic.cell(List::Summary, 1, 3), "1020");
    EXPECT_EQ(w.logic.cell(List::Summary, 1, 5), "21000.0000");
    EXPECT_EQ(w.logic.cell(List::Summary, 2, 3), "5850");
    EXPECT_EQ(w.logic.information(), L("原始成交明細(060)資料查詢完成 - [ 16:30:05 ]"));
}

TEST(DealDispatch, UndistributedLeavesOutAllocatedAndRetainedTrades) {
    Window w;
    w.logic.queryUndistributed();
    // Completed: trade 4 allocated; a retention of account 9800011, stock 2330, buy side.
    std::string alloc =
        decl::AllocationLineOf(entryOf("9800022", "0000004", "1234566", "1000", "50000"));
    decl::AllocationLine.set(alloc, "stock", "1101");
    std::string ret = decl::RetentionLineOf({"20261210", "1160", "9800011", "2330", "B"});
    w.serve("063", "mirelalcqry",
            completedLine(alloc, "0100001", "000050000") + "\r\n" +
                completedLine(ret, "0000000", "000000000") + "\r\n");
    // The retention line goes to the Retained list, and the allocation to Completed, with its new
    // number 0100001 in column 11.
    EXPECT_EQ(w.logic.rowCount(List::Completed), 1);
    EXPECT_EQ(w.logic.rowCount(List::Retained), 1);
    EXPECT_EQ(w.logic.cell(List::Completed, 0, 11), "0100001");
    // The completed list is served before the trades. The buy retention covers trades 1 and 2 and
    // the allocation covers trade 4, which leaves only sell trade 0000003.
    w.serve("060", "mireltrdqry", tradesFile());
    ASSERT_EQ(w.logic.rowCount(List::Undistributed), 1);
    EXPECT_EQ(w.logic.cell(List::Undistributed, 0, 5), "0000003");
}

TEST(DealDispatch, EntryFormFillsAddsEditsAndDeletes) {
    Window w;
    w.logic.loadTradesFile(tradesFile());
    // Picking a trade copies its fields into the entry form but leaves the investor empty.
    w.logic.pickTrade(List::Original, 0);
    EXPECT_EQ(w.logic.entry.tradeNo, "0000001");
    EXPECT_EQ(w.logic.entry.reBroker, "1020");
    EXPECT_EQ(w.logic.entry.investor, "");
    w.logic.entry.investor = "1234566";
    w.logic.entry.shares = "1000";
    w.logic.entry.amount = "123.45";
    ASSERT_TRUE(w.logic.addAllocation());
    ASSERT_EQ(w.logic.uploadRows().size(), 1u);
    // 123.45 is stored as 16 amount digits. Column 13 shows in red that the line is not a
    // retention, and column 11 has no new number yet.
    EXPECT_EQ(decl::AllocationLine.raw(w.logic.uploadRows()[0].line, "amount"), "0000000001234500");
    EXPECT_EQ(w.logic.cell(List::Upload, 0, 13), L("否"));
    EXPECT_TRUE(w.logic.cellRed(List::Upload, 0, 13));
    EXPECT_EQ(w.logic.cell(List::Upload, 0, 11), "--");

    // A refused entry never reaches the list; a too large amount is emptied.
    w.logic.entry.amount = "123.456";
    EXPECT_FALSE(w.logic.addAllocation());
    w.logic.entry.amount = "1000000000000";
    EXPECT_FALSE(w.logic.addAllocation());
    EXPECT_EQ(w.logic.entry.amount, "");
    EXPECT_EQ(w.logic.uploadRows().size(), 1u);
    // Both refusals showed a dialog, and neither reached the list.
    EXPECT_EQ(w.dlg.rec.shown.size(), 2u);

    // Retention: only the broker's 995555 account.
    w.logic.retention = {"20261210", "1160", "9800011", "2330", "S"};
    // 9800011 is not the broker's retention account, so it is refused; RetentionAccount("1160")
    // gives the account that is accepted.
    EXPECT_FALSE(w.logic.addRetention());
    w.logic.retention.account = decl::RetentionAccount("1160");
    ASSERT_TRUE(w.logic.addRetention());
    EXPECT_EQ(w.logic.cell(List::Upload, 1, 5), "--");
    EXPECT_EQ(w.logic.cell(List::Upload, 1, 13), L("是"));

    // Edit the first row in place, then delete it.
    w.logic.pickUpload(0);
    EXPECT_EQ(w.logic.editing(), 0);
    EXPECT_EQ(w.logic.entry.amount, "123.4500");
    w.logic.entry.shares = "2000";
    ASSERT_TRUE(w.logic.addAllocation());
    EXPECT_EQ(w.logic.editing(), -1);
    EXPECT_EQ(w.logic.cell(List::Upload, 0, 9), "2000");
    EXPECT_EQ(w.logic.uploadRows().size(), 2u);
    w.logic.pickUpload(0);
    w.logic.pickUpload(0); // clicking again ends edit mode
    EXPECT_EQ(w.logic.editing(), -1);
    // Deleting works on the edited row and leaves the retention line.
    w.logic.pickUpload(0);
    w.logic.deleteEdited();
    ASSERT_EQ(w.logic.uploadRows().size(), 1u);
    EXPECT_TRUE(decl::IsRetentionLine(w.logic.uploadRows()[0].line));
}

TEST(DealDispatch, ExportThenImportGivesTheSameList) {
    Window w;
    w.logic.entry = entryOf("9800011", "0000001", "1234566", "1000", "123.45");
    ASSERT_TRUE(w.logic.addAllocation());
    w.logic.entry = entryOf("9800011", "0000002", "7654321", "500", "99");
    ASSERT_TRUE(w.logic.addAllocation());
    w.logic.retention = {"20261210", "1160", decl::RetentionAccount("1160"), "2330", "S"};
    ASSERT_TRUE(w.logic.addRetention());
    // Three lines, two allocations and a retention, are exported, then imported into a new window
    // through a faked file dialog; the bytes must match.
    const std::string before = w.logic.uploadBytes();
    std::string path = w.host.folder + "/alloc.txt";
    ASSERT_TRUE(w.logic.exportFile(path));

    Window other;
    other.dlg.rec.fileNames = {QString::fromStdString(path)};
    other.logic.importFile();
    EXPECT_EQ(other.logic.uploadBytes(), before);
    EXPECT_EQ(other.logic.uploadRows().size(), 3u);
}

TEST(DealDispatch, ImportRefusesBadLinesWithLineNumbers) {
    const std::string good =
        decl::AllocationLineOf(entryOf("9800011", "0000001", "1234566", "1000", "123.45"));
    std::string badAmount = good;
    decl::AllocationLine.set(badAmount, "amount", "0000000001234567");
    std::string badRetention = decl::RetentionLineOf({"20261210", "1160", "9800011", "2330", "S"});
    std::string badShares = good;
    // Offset 51 is the 8-byte shares field, after date, broker, account, stock, side, order and
    // trade numbers, recommending broker and investor.
    badShares.replace(51, 8, "00A01000");
    struct Case {
        const char *name;
        std::string bad;
        std::string part;
    } cases[] = {
        {"97 bytes", good.substr(0, 97), "您匯入的資料長度為: 97，匯入資料長度必須為: 100"},
        {"amount decimals", badAmount, "分配後成交金額_輸入錯誤:小數點第三第四位需為0"},
        {"retention account", badRetention, "僅[995555-檢查碼]可申報留存"},
        {"shares not a number", badShares, "分配後投資人股數_輸入錯誤: 請輸入整數"},
        {"code page 950", good.substr(0, 97) + "\xFF", "含有無效的字元"},
    };
    for (const Case &c : cases) {
        Window w;
        int n = w.logic.importBytes(good + "\r\n\r\n" + c.bad + "\r\n" + good + "\r\n");
        EXPECT_EQ(n, -1) << c.name;
        ASSERT_EQ(w.dlg.rec.shown.size(), 1u) << c.name;
        EXPECT_NE(w.dlg.texts()[0].find(c.part), std::string::npos) << w.dlg.texts()[0];
        EXPECT_NE(w.dlg.texts()[0].find("第 3 行"), std::string::npos) << c.name;
        EXPECT_EQ(w.logic.uploadRows().size(), 1u) << c.name;
    }
}

TEST(DealDispatch, UploadCountsAndVerdictPerLine) {
    Window w;
    w.logic.queryCompleted();
    // An empty completed list is fetched first so the list counts as filled, which makes the
    // upload fetch it again later.
    w.serve("063", "mirelalcqry", "");
    w.logic.entry = entryOf("9800011", "0000001", "1234566", "1000", "123.45");
    ASSERT_TRUE(w.logic.addAllocation());
    w.logic.entry = entryOf("9800011", "0000009", "1234566", "1000", "10");
    ASSERT_TRUE(w.logic.addAllocation());
    w.logic.retention = {"20261210", "1160", decl::RetentionAccount("1160"), "2330", "S"};
    ASSERT_TRUE(w.logic.addRetention());
    std::vector<std::string> lines;
    for (const auto &u : w.logic.uploadRows())
        lines.push_back(u.line);

    ASSERT_TRUE(w.logic.upload());
    EXPECT_EQ(w.logic.information(), L("成交申報傳送中..."));
    // Three lines of 98 bytes plus CRLF each make the 300-byte upload file.
    EXPECT_EQ(ReadWholeFile(w.host.uploadFolder() + "mirelalc").value_or("").size(), 300u);
    w.logic.receive(600, "0000"
                         "061"
                         "0FileName");
    // The 0106 answer carries code 061 followed by 5-digit counts, here 2 correct and 1 wrong,
    // which gives the transfer text.
    w.logic.receive(240, Answer("0106", "0000",
                                "061"
                                "00002"
                                "00001"));
    EXPECT_EQ(w.logic.transferText(), L("傳檔共3筆: 正確2筆 ,錯誤1筆"));
    EXPECT_TRUE(
        w.host.logged("[Mirel_DealDispatch] Server收到Client傳給GW檔案通知 : F06 等待062File"));
    // Each answer line is the sent line plus a 4-byte status. A 0000 status adds a 7-digit new
    // number and a 9-digit price (000123450 gives 12.3450); other statuses stand alone.
    w.serve("062", "mirelalcack",
            lines[0] +
                "0000"
                "0100077"
                "000123450"
                "\r\n" +
                lines[1] + "0211" + "\r\n" + lines[2] +
                "0000"
                "0000000"
                "000000000"
                "\r\n");
    ASSERT_EQ(w.logic.uploadRows().size(), 3u);
    EXPECT_EQ(w.logic.cell(List::Upload, 0, 14), L("成交分配申報成功"));
    EXPECT_EQ(w.logic.cell(List::Upload, 0, 11), "0100077");
    EXPECT_EQ(w.logic.cell(List::Upload, 0, 12), "12.3450");
    // A non-zero status shows in red as ERR9001 followed by the status, with no new number.
    EXPECT_EQ(w.logic.cell(List::Upload, 1, 14), "ERR90010211");
    EXPECT_TRUE(w.logic.cellRed(List::Upload, 1, 14));
    EXPECT_EQ(w.logic.cell(List::Upload, 1, 11), "--");
    EXPECT_EQ(w.logic.cell(List::Upload, 2, 14), L("留存申報成功"));
    // The completed list had been filled: it is fetched again.
    w.serve("063", "mirelalcqry", "");
    EXPECT_EQ(w.logic.information(), L("傳檔共3筆: 正確2筆 ,錯誤1筆 - [ 16:30:05 ]"));
}

TEST(DealDispatch, NothingToUploadAndClosingWithLines) {
    Window w;
    // With no lines, the upload stops at a message and starts no transfer.
    EXPECT_FALSE(w.logic.upload());
    EXPECT_EQ(w.dlg.texts().back(), "無申報資料");
    EXPECT_TRUE(w.host.transfers.empty());
    EXPECT_TRUE(w.logic.canClose());
    w.logic.entry = entryOf("9800011", "0000001", "1234566", "1000", "123.45");
    ASSERT_TRUE(w.logic.addAllocation());
    // Closing with lines in the list asks first, and answering No keeps the window open.
    w.dlg.rec.answers = {DialogService::Answer::No};
    EXPECT_FALSE(w.logic.canClose());
    EXPECT_EQ(w.dlg.texts().back(), "申報畫面中仍有資料，是否關閉成交分配明細申報視窗?");
}

TEST(DealDispatch, PreviousDayEmptiesTheFetchedLists) {
    Window w;
    w.logic.loadTradesFile(tradesFile());
    // Switching to the previous business day empties the fetched lists, adds the suffix to the
    // caption and asks for 06A instead of 060.
    w.logic.setPreviousDay(true);
    EXPECT_EQ(w.logic.rowCount(List::Original), 0);
    EXPECT_EQ(w.logic.rowCount(List::Summary), 0);
    EXPECT_EQ(w.logic.caption(), L("綜合交易帳戶_成交分配明細申報(前一營業日)"));
    w.logic.queryOriginal();
    EXPECT_EQ(w.host.sent.back().substr(22, 3), "06A");
}

TEST(DealDispatch, PrintedListFrame) {
    Window w;
    w.logic.loadTradesFile(tradesFile());
    w.logic.print(List::Summary);
    const auto &p = w.host.printed;
    ASSERT_EQ(p.size(), 7u + 7u); // frame lines and header, seven summary rows
    // The title is indented by 55 blanks, and the frame is ruled with 162 '='.
    EXPECT_EQ(p[0], std::string(55, ' ') + L("Zel成交分配_彙總明細"));
    EXPECT_EQ(p[4], std::string(162, '='));
    EXPECT_EQ(p.back(), std::string(162, '='));
}

TEST(DealDispatch, LinesOfAnAnswerAreCheckedAgainBeforeTheirUpload) {
    Window w;
    std::string bad = decl::AllocationLineOf(entryOf("9800011", "0000001", "1234566", "1000", "1"));
    // Amount digits ending in 50 break the rule that decimal places three and four are zero.
    decl::AllocationLine.set(bad, "amount", "0000000001234550");
    // Lines from an answer file enter the list unchecked, but the upload checks every line again,
    // names the bad line by its count and sends nothing.
    w.logic.loadAnswerFile(bad + "4202"
                                 "\r\n");
    ASSERT_EQ(w.logic.uploadRows().size(), 1u);
    EXPECT_FALSE(w.logic.upload());
    EXPECT_NE(w.dlg.texts().back().find("第 1 筆"), std::string::npos);
    EXPECT_NE(w.dlg.texts().back().find("小數點第三第四位需為0"), std::string::npos);
    EXPECT_TRUE(w.host.transfers.empty());
}
