// The order-detail declaration window's logic: the query file into the grid, import of good and
// bad files, the trustee checks before an upload, the upload file, the verdict per line, export
// and print.
#include "decl_fixture.h"
#include "declaration/declformats.h"
#include "declaration/orderupload_logic.h"
#include "shell/reportlines.h"
#include "shell/textfiles.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// Builds one order line: the date, the broker code, two more fixed fields, the side, the given
// order number, the shares and the time, 49 bytes in all. Blanks follow for the trustee code at 49
// (10 bytes), the trustee name at 59 (20 bytes) and the tail from 79 (39 bytes).
std::string orderLine(const std::string &no, const std::string &code = "",
                      const std::string &name = "") {
    std::string l = "20261210"
                    "1160"
                    "9800011"
                    "2330  "
                    "B" +
                    no +
                    "00001000"
                    "09:01:02";
    // The blanks must be there first so that set() writes the code and name over existing bytes at
    // their layout offsets.
    l += std::string(10, ' ') + std::string(20, ' ') + std::string(39, ' ');
    decl::OrderLine.set(l, "trusteeCode", code);
    decl::OrderLine.set(l, "trusteeName", name);
    return l;
}

// Bundles the host, the dialog recorder and the logic. confirmImport counts its prompts and
// answers with promptAnswer, so a case can decline the import.
struct Window {
    FakeDeclHost host;
    DialogsScope dlg;
    OrderUploadLogic logic{host};
    int prompts = 0;
    bool promptAnswer = true;
    Window() {
        logic.confirmImport = [this](const ImportPrompt &) {
            ++prompts;
            return promptAnswer;
        };
    }
    std::string writeFile(const std::string &name, const std::string &bytes) {
        // The file goes into the host's folder; the returned path is what the file dialog will
        // answer.
        std::string p = host.folder + "/" + name;
        WriteWholeFile(p, bytes);
        return p;
    }
};
} // namespace

TEST(OrderUpload, QueryFetchesAndFillsTheGrid) {
    Window w;
    // The query only sends the file request; the grid stays empty until the three records below
    // arrive.
    w.logic.query();
    EXPECT_EQ(w.logic.information(), L("要求委託明細資料中..."));
    EXPECT_TRUE(
        w.host.logged("[Mirel_OrderUpload] Ask File [" + w.host.downloadFolder() + "mirelordqry]"));
    // The server's file: the second line is short (it ends inside the shares).
    WriteWholeFile(w.host.downloadFolder() + "mirelordqry",
                   orderLine("0000002", "T01", L("王小明")) + "\r\n" +
                       orderLine("0000001").substr(0, 36) + "\r\n");
    // The answers 0122 and 0115 and then the 600 record for file code 065 come in this order; the
    // grid is filled from the file written just before.
    w.logic.receive(240, Answer("0122", "0000", "065"));
    w.logic.receive(240, Answer("0115", "0000", "065"));
    w.logic.receive(600, "0000"
                         "065"
                         "0FileName");
    ASSERT_EQ(w.logic.rows().size(), 2u);
    EXPECT_EQ(w.logic.cell(0, OrderUploadLogic::colDate), "2026/12/10");
    EXPECT_EQ(w.logic.cell(0, OrderUploadLogic::colSide), L("買"));
    EXPECT_EQ(w.logic.cell(0, OrderUploadLogic::colTrusteeName), L("王小明"));
    EXPECT_EQ(w.logic.cell(0, OrderUploadLogic::colStatus), L("已申報"));
    // The second line is cut at 36 bytes, inside the 8-byte shares field that starts at 33. The
    // three bytes present are padded with blanks, and the missing time reads as eight blanks
    // instead of rejecting the line.
    EXPECT_EQ(w.logic.cell(1, OrderUploadLogic::colShares), "000     ");
    EXPECT_EQ(w.logic.cell(1, OrderUploadLogic::colTime), "        ");
    EXPECT_EQ(w.logic.cell(1, OrderUploadLogic::colStatus), L("未申報"));
    // rowOf looks rows up by order number, whatever the number's position in the file.
    EXPECT_EQ(w.logic.rowOf("0000001"), 1);
    EXPECT_EQ(w.logic.rowOf("0000002"), 0);
    EXPECT_EQ(w.logic.countText(), L("共2筆"));
    // The time stamp comes from the host's clock.
    EXPECT_EQ(w.logic.information(), L("委託明細資料處理完成 - [ 16:30:05 ]"));
}

TEST(OrderUpload, PreviousDayChangesTextsAndFiles) {
    Window w;
    w.logic.setPreviousDay(true);
    EXPECT_EQ(w.logic.caption(), L("綜合交易帳戶_委託明細申報(前一營業日)"));
    EXPECT_EQ(w.logic.note(), L("**目前畫面為(前一營業日)申報。"));
    w.logic.query();
    // The last request carries its file code at offset 22, and in previous-day mode that code is
    // "06E".
    EXPECT_EQ(w.host.sent.back().substr(22, 3), "06E");
}

TEST(OrderUpload, ImportAcceptsGoodLinesAndBlanksTheirTail) {
    Window w;
    std::string withTail = orderLine("0000003", "X9");
    // Offset 90 lies in the tail that starts at 79, which the import must blank.
    withTail.replace(90, 5, "JUNK!");
    std::string path = w.writeFile("in.txt", orderLine("0000009") + "\r\n" + withTail + "\r\n");
    w.dlg.rec.fileNames = {QString::fromStdString(path)};
    w.logic.importFile();
    // One import asks for confirmation once.
    EXPECT_EQ(w.prompts, 1);
    ASSERT_EQ(w.logic.rows().size(), 2u);
    // The tail is blanked to 39 spaces, while the trustee code before it survives and the imported
    // row's status stays empty.
    EXPECT_EQ(w.logic.rows()[1].line.substr(79), std::string(39, ' '));
    EXPECT_EQ(w.logic.cell(1, OrderUploadLogic::colTrusteeCode), "X9");
    EXPECT_EQ(w.logic.cell(1, OrderUploadLogic::colStatus), "");
    EXPECT_TRUE(w.dlg.rec.shown.empty());
}

TEST(OrderUpload, ImportStopsAtABadLineWithItsNumberAndReason) {
    struct Case {
        const char *name;
        std::string bad;
        std::string expectPart; // UTF-8
    } cases[] = {
        {"119 bytes", orderLine("0000005") + "x",
         "您匯入的資料長度為: 119，匯入資料長度必須為: 120\r\n第 2 行"},
        {"short", orderLine("0000005").substr(0, 40), "您匯入的資料長度為: 40"},
        {"shares not a number",
         [] {
             std::string l = orderLine("0000005");
             // Offset 33 is the 8-byte shares field; a letter makes it fail the number check.
             l.replace(33, 8, "12A45678");
             return l;
         }(),
         "第 2 行: 委託股數不是數字"},
        {"bad code page 950 bytes",
         [] {
             std::string l = orderLine("0000005");
             // Offset 60 lies inside the trustee name; these two bytes must fail the code page 950
             // check.
             l.replace(60, 2, "\xA4\x20");
             return l;
         }(),
         "第 2 行: 含有無效的字元"},
    };
    for (const Case &c : cases) {
        Window w;
        std::string path = w.writeFile("in.txt", orderLine("0000001") + "\r\n" + c.bad + "\r\n" +
                                                     orderLine("0000007") + "\r\n");
        w.dlg.rec.fileNames = {QString::fromStdString(path)};
        w.logic.importFile();
        ASSERT_EQ(w.dlg.rec.shown.size(), 1u) << c.name;
        EXPECT_NE(w.dlg.texts()[0].find(c.expectPart), std::string::npos)
            << c.name << ": " << w.dlg.texts()[0];
        EXPECT_EQ(w.dlg.rec.shown[0].caption, QString::fromUtf8("提示"));
        ASSERT_EQ(w.logic.rows().size(), 1u) << c.name; // the line before stays
        EXPECT_EQ(w.logic.rowOf("0000001"), 0);
    }
}

TEST(OrderUpload, CancellingTheImportKeepsTheLists) {
    Window w;
    w.logic.loadQueryFile(orderLine("0000001") + "\r\n");
    w.promptAnswer = false;
    w.logic.importFile(); // prompt cancelled
    EXPECT_EQ(w.logic.rows().size(), 1u);
    // The information line still begins with the finished text left by loadQueryFile, compared on
    // its first six bytes.
    EXPECT_EQ(w.logic.information().substr(0, 6), L("完成 -[ ").substr(0, 6));
    w.promptAnswer = true;
    // An empty fileNames list acts as a cancelled file dialog: no message and no change.
    w.logic.importFile(); // file dialog cancelled (no name)
    EXPECT_EQ(w.logic.rows().size(), 1u);
    w.dlg.rec.fileNames = {QString::fromStdString(w.host.folder + "/missing.txt")};
    w.logic.importFile();
    EXPECT_EQ(w.logic.rows().size(), 1u);
    // Only the missing file shows a message.
    ASSERT_EQ(w.dlg.rec.shown.size(), 1u);
    EXPECT_NE(w.dlg.texts()[0].find("無此檔案,請確認檔案名稱正確後，再執行檔案匯入功能!"),
              std::string::npos);
}

TEST(OrderUpload, TrusteeLengthsCountBytesBeforeTheUpload) {
    Window w;
    w.logic.loadQueryFile(orderLine("0000001") + "\r\n");
    // The shares column cannot be edited, so setCell refuses it.
    EXPECT_FALSE(w.logic.setCell(0, OrderUploadLogic::colShares, "1"));
    // Limits count code page 950 bytes, not characters: these 11 characters are 22 bytes, over the
    // name's 20. The 10 characters set next are exactly 20 bytes and pass.
    ASSERT_TRUE(w.logic.setCell(0, OrderUploadLogic::colTrusteeName, L("王小明王小明王小明王小")));
    EXPECT_FALSE(w.logic.upload());
    ASSERT_EQ(w.dlg.rec.shown.size(), 1u);
    EXPECT_EQ(w.dlg.texts()[0], "您的\"委託或受任人名稱\"輸入字數超過限制(20)，請檢查謝謝");
    w.logic.setCell(0, OrderUploadLogic::colTrusteeName, L("王小明王小明王小明王"));
    // Eleven ASCII bytes exceed the code's limit of 10.
    w.logic.setCell(0, OrderUploadLogic::colTrusteeCode, "ABCDEFGHIJK");
    EXPECT_FALSE(w.logic.upload());
    EXPECT_EQ(w.dlg.texts()[1], "您的\"委託或受任人代號\"輸入字數超過限制(10)，請檢查謝謝");
    EXPECT_TRUE(w.host.transfers.empty());
}

TEST(OrderUpload, UploadWritesTheFileAndTheAnswerSetsEachVerdict) {
    Window w;
    w.logic.loadQueryFile(orderLine("0000001") + "\r\n" + orderLine("0000002") + "\r\n");
    w.logic.setCell(1, OrderUploadLogic::colTrusteeCode, "T02");
    w.logic.setCell(1, OrderUploadLogic::colTrusteeName, L("林"));
    w.dlg.rec.answers = {DialogService::Answer::No};
    // The first upload's question is answered No; the second, with no queued answer, goes ahead.
    EXPECT_FALSE(w.logic.upload()); // the question answered Cancel
    EXPECT_TRUE(w.host.transfers.empty());

    ASSERT_TRUE(w.logic.upload());
    const std::string path = w.host.uploadFolder() + "mirelord";
    std::string bytes = ReadWholeFile(path).value_or("");
    ASSERT_EQ(bytes.size(), 240u);
    // The file holds one 120-byte line per row; the second line carries the edited code,
    // blank-padded to 10 at offset 49, and the name at offset 59.
    EXPECT_EQ(bytes.substr(120 + 49, 10), "T02       ");
    EXPECT_EQ(bytes.substr(120 + 59, 2), L("林"));
    ASSERT_EQ(w.host.transfers.size(), 1u);
    EXPECT_EQ(w.host.transfers[0].code, "066");
    EXPECT_EQ(w.logic.information(), L("委託申報傳送中..."));

    w.logic.receive(600, "0000"
                         "066"
                         "0FileName");
    // The upload's own answers (600 and 0106 for 066) come before the 0122, 0115 and 600 records
    // for 067, which bring the verdict file.
    w.logic.receive(240, Answer("0106", "0000", "066"));
    w.logic.receive(240, Answer("0122", "0000", "067"));
    w.logic.receive(240, Answer("0115", "0000", "067"));
    // Lines in another order than the grid; one line of no row.
    WriteWholeFile(w.host.downloadFolder() + "mirelordack", orderLine("0000002") + "0000\r\n" +
                                                                orderLine("0000001") + "0105\r\n" +
                                                                orderLine("0000099") + "0000\r\n");
    // Each verdict line is an order line followed by a 4-byte result, matched to its row by order
    // number. "0000" reads as success; any other result shows as ERR9002 plus the result, in red.
    // A line that matches no row is only logged.
    w.logic.receive(600, "0000"
                         "067"
                         "0FileName");
    EXPECT_EQ(w.logic.cell(1, OrderUploadLogic::colStatus), L("委託申報成功"));
    EXPECT_FALSE(w.logic.rows()[1].statusRed);
    EXPECT_EQ(w.logic.cell(0, OrderUploadLogic::colStatus), "ERR90020105");
    EXPECT_TRUE(w.logic.rows()[0].statusRed);
    EXPECT_TRUE(w.host.logged("UploadLV沒有找到該item"));
    EXPECT_EQ(w.logic.information(), L("委託申報回覆資料處理完成 - [ 16:30:05 ]"));
}

TEST(OrderUpload, NothingToUpload) {
    Window w;
    EXPECT_FALSE(w.logic.upload());
    // With an empty grid the upload shows a message, returns false and sends nothing.
    EXPECT_EQ(w.dlg.texts().back(), "無申報資料");
    EXPECT_TRUE(w.host.transfers.empty());
}

TEST(OrderUpload, ExportAndPrint) {
    Window w;
    w.logic.loadQueryFile(orderLine("0000001", "T1") + "\r\n");
    std::string path = w.host.folder + "/out.txt";
    ASSERT_TRUE(w.logic.exportFile(path));
    std::string bytes = ReadWholeFile(path).value_or("");
    EXPECT_EQ(bytes.substr(0, 9), L("委託日期#"));
    // The export writes a '#'-separated header and rows, with the date shown with slashes.
    EXPECT_NE(bytes.find("\r\n2026/12/10#1160#9800011#2330#"), std::string::npos);
    // Overwriting asks; No stops.
    w.dlg.rec.answers = {DialogService::Answer::No};
    // The target file now exists, so the export asks before overwriting, and No makes it fail.
    EXPECT_FALSE(w.logic.exportFile(path));

    w.logic.print();
    const auto &p = w.host.printed;
    // One data line between the title, the list date and the rulers, all within the 162-column
    // width.
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0], std::string(55, ' ') + L("Zel委託申報_委託明細"));
    EXPECT_EQ(p[2], std::string(135, ' ') + L("列表日期:") + "2026/12/10");
    EXPECT_EQ(p[4], std::string(162, '='));
    EXPECT_EQ(p[6], std::string(162, '-'));
    // Cells padded on the left to the byte width of their header (證券商代號: 10).
    EXPECT_EQ(p[7].substr(0, 22), "2026/12/10 " + std::string(6, ' ') + "1160 ");
    EXPECT_EQ(p[8], std::string(162, '='));
}
