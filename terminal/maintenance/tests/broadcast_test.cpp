// The market announcements without a screen: the bulletin's rows, the ticker text, the two rows
// of the warning-stock file in their formats, the kept selection and the files' errors.
#include "controls/cp950.h"
#include "maintenance/broadcast_logic.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

using namespace broadcast;

namespace {

// Expectations are built in CP950 bytes, the same encoding the parsers return.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A bulletin line: number, kind, category, time, date, reference, text.
std::string line(const char *number, const char *kind, const char *category, const char *text,
                 const char *reference = "6405") {
    // The fixed layout is number 4, kind 2, category 2, time 6, date 8, eight spaces, reference 4,
    // then the text. With those widths the text starts at byte 4+2+2+6+8+8+4 = 34.
    std::string l = std::string(number) + kind + category + "090000" + "20261210" +
                    std::string(8, ' ') + reference + L(text);
    // Each line is padded to 94 bytes, or cut to 94 bytes if its text is longer.
    l.resize(94, ' ');
    return l;
}

// A warning-stock line.
std::string stock(const char *code, const char *name, char disposition, char attention,
                  const char *raised, char state, const char *single, const char *cumulative,
                  const char *ratio) {
    std::string c = code, n = L(name);
    c.resize(6, ' ');
    n.resize(16, ' ');
    // The layout is code 6, name 16, 14 spaces, disposition 1, attention 1, raised 5, 15 spaces,
    // state 1, single 9, cumulative 9, ratio 3, for 80 bytes. Only code and name are resized, so
    // callers must pass the other fields at their exact widths. A four-character CP950 name is 8
    // bytes and gets 8 spaces of padding.
    return c + n + std::string(14, ' ') + disposition + attention + raised + std::string(15, ' ') +
           state + single + cumulative + ratio;
}

} // namespace

// Kind 01 lines give the title and kind 02 lines add text. Announcement 2 has a 02 line but no 01
// line, so it yields no row and only two rows remain. Rows come newest first.
TEST(Bulletin, ThreeAndOneWhenTwoHasNoTitle) {
    // The last line carries 3; announcement 2 has only a text line.
    const std::string file = line("0001", "01", "01", "開始交易") + "\r\n" +
                             line("0001", "02", "01", "第一行") + "\r\n" +
                             line("0002", "02", "05", "沒有標題") + "\r\n" +
                             line("0003", "01", "99", "緊急公告 ") + "\r\n" +
                             line("0003", "02", "99", "系統暫停") + "\r\n";
    Bulletin b = ParseBulletin(file);
    ASSERT_EQ(b.status, Bulletin::Status::Loaded);
    ASSERT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.rows[0].number, "0003");
    // Category 99 maps to its name. The title's trailing space in "緊急公告 " is trimmed.
    EXPECT_EQ(b.rows[0].category, L("緊急公告"));
    EXPECT_EQ(b.rows[0].title, L("緊急公告"));
    // content is the title, then "\r\n", then each text line.
    EXPECT_EQ(b.rows[0].content, L("緊急公告") + "\r\n" + L("系統暫停"));
    EXPECT_EQ(b.rows[0].date, "20261210");
    EXPECT_EQ(b.rows[0].time, "090000");
    EXPECT_EQ(b.rows[0].reference, "6405");
    EXPECT_EQ(b.rows[1].number, "0001");
    // The ticker joins 〔number:title〕 for each row, in row order.
    EXPECT_EQ(TickerText(b.rows), L("〔0003:緊急公告〕〔0001:開始交易〕"));

    // Numbers above the last line's are not shown; blank lines are nothing.
    Bulletin high =
        ParseBulletin(line("0009", "01", "01", "x") + "\n\n" + line("0002", "01", "02", "y"));
    // The last line carries 0002, so 0009 is over the limit and dropped. The empty line between
    // them is skipped.
    ASSERT_EQ(high.rows.size(), 1u);
    EXPECT_EQ(high.rows[0].number, "0002");

    // An empty file and a file of only blanks and line breaks both count as Empty, not Bad.
    EXPECT_EQ(ParseBulletin("").status, Bulletin::Status::Empty);
    EXPECT_EQ(ParseBulletin("\r\n  \r\n").status, Bulletin::Status::Empty);
    // "AB01" has a non-numeric number, which fails the whole file as Bad. The error names the
    // failing line.
    Bulletin bad = ParseBulletin(line("0001", "01", "01", "x") + "\nAB01");
    EXPECT_EQ(bad.status, Bulletin::Status::Bad);
    EXPECT_NE(bad.error.find("line 2"), std::string::npos);
    // A short line reads its missing fields empty.
    Bulletin shortLine = ParseBulletin("000101");
    ASSERT_EQ(shortLine.rows.size(), 1u);
    EXPECT_EQ(shortLine.rows[0].title, "");
    EXPECT_EQ(shortLine.rows[0].category, L("其他"));
}

// Only 01–05, 11, 12 and 99 have their own names. Every other field, including non-numeric ones,
// maps to "其他".
TEST(Bulletin, CategoryNames) {
    struct {
        const char *field, *name;
    } cases[] = {{"01", "開始交易"}, {"02", "停止交易"}, {"03", "恢復交易"}, {"04", "終止交易"},
                 {"05", "推薦券商"}, {"06", "其他"},     {"07", "其他"},     {"xx", "其他"},
                 {"11", "注意股票"}, {"12", "處置股票"}, {"99", "緊急公告"}};
    // Streaming the field tags a failing case with its input.
    for (auto &c : cases)
        EXPECT_EQ(CategoryName(c.field), L(c.name)) << c.field;
}

// 6404 and 6424 have attention '1' and fill the attention row. 6409 and 6424 have disposition '1'
// and fill the disposition row. Each row takes the date passed in and number 0001.
TEST(WarningStocks, AttentionAndDispositionFormats) {
    const std::string file =
        stock("6404", "雲杉資訊", '0', '1', "05000", '0', "000000000", "000000000", "000") +
        "\r\n" +
        stock("6409", "星河能源", '1', '0', "00000", '1', "000020000", "000050000", "050") +
        "\r\n" +
        stock("6424", "琥珀生醫", '1', '1', "00300", '2', "000000000", "000010000", "000") + "\r\n";
    WarningStocks w = ParseWarningStocks(file);
    ASSERT_TRUE(w.error.empty());
    ASSERT_EQ(w.stocks.size(), 3u);

    Row a = AttentionRow(w.stocks, "20261210");
    EXPECT_EQ(a.date, "20261210");
    EXPECT_EQ(a.number, "0001");
    EXPECT_EQ(a.category, L("注意股票"));
    const std::string n6404 = L("雲杉資訊") + std::string(8, ' ');
    const std::string n6424 = L("琥珀生醫") + std::string(8, ' ');
    // The raised quantity is printed with thousands separators in seven columns, so "05000"
    // becomes "  5,000" and "00300" becomes "    300".
    EXPECT_EQ(a.content, "6404  " + n6404 + L(" 提高報價數量 ") + "  5,000" + L(" 股") + "\r\n" +
                             "6424  " + n6424 + L(" 提高報價數量 ") + "    300" + L(" 股"));

    Row d = DispositionRow(w.stocks, "20261210");
    EXPECT_EQ(d.category, L("處置股票"));
    const std::string pad(12, ' ');
    // Each label and its number fill 27 bytes. For example, "單筆委託限制" is 12 bytes, so 20000 is
    // right-aligned in 15. State '1' and '2' each map to a name. Zero limits are left out, so 6424
    // shows only its cumulative limit.
    EXPECT_EQ(d.content, "6409  " + L("星河能源") + std::string(8, ' ') + L(" 處置狀態：") +
                             L("預收款券") + "\r\n" + pad + L("單筆委託限制") + "          20000" +
                             L("股") + "\r\n" + pad + L("累積多筆委託限制") + "      50000" +
                             L("股") + "\r\n" + pad + L("款券預收成數") + "             50" +
                             L("％") + "\r\n" + "6424  " + n6424 + L(" 處置狀態：") +
                             L("暫停交易") + "\r\n" + pad + L("累積多筆委託限制") + "      10000" +
                             L("股"));

    // Unknown states, short lines (fields missing: empty, numbers 0) and bad numbers.
    WarningStocks odd = ParseWarningStocks(
        stock("6417", "x", '1', '0', "00000", '9', "000000000", "000000000", "000") + "\n6418");
    // State '9' has no name and prints " 不明？". The short "6418" line still yields a stock.
    ASSERT_EQ(odd.stocks.size(), 2u);
    EXPECT_NE(DispositionRow(odd.stocks, "").content.find(L(" 不明？")), std::string::npos);
    // A non-digit inside the raised quantity makes the whole parse fail with an error.
    EXPECT_FALSE(ParseWarningStocks(
                     stock("6417", "x", '1', '1', "0A000", '1', "000000000", "000000000", "000"))
                     .error.empty());
}

// Each reload reads Bulletin.dat and the 019 file from the system data folder.
TEST(BroadcastLogic, ReloadShowsRowsSendsTheTickerAndKeepsTheSelection) {
    FakeWindowContext ctx;
    const std::string sys = ctx.folders().systemData;
    BroadcastLogic logic(ctx);
    int changes = 0;
    logic.onChanged = [&] { ++changes; };

    // A missing file sets failure texts and leaves no rows.
    logic.reload(); // no file at all
    EXPECT_EQ(logic.content(), L("公告檔不存在 !"));
    EXPECT_EQ(logic.status(), L("市場公告資料查詢失敗"));
    EXPECT_TRUE(logic.rows().empty());

    ASSERT_TRUE(WriteWholeFile(sys + "Bulletin.dat", ""));
    logic.reload();
    // An empty bulletin shows its no-data text. No ticker command is sent at all.
    EXPECT_EQ(logic.content(), L("無公告資料"));
    EXPECT_TRUE(ctx.commands.empty()); // no ticker text: the ticker is not switched off either

    ASSERT_TRUE(WriteWholeFile(sys + "Bulletin.dat", line("0001", "01", "01", "甲") + "\r\n" +
                                                         line("0002", "01", "02", "乙") + "\r\n"));
    ASSERT_TRUE(WriteWholeFile(
        sys + "019", stock("6409", "x", '1', '1', "00100", '3', "000000000", "000000000", "000")));
    // Two bulletin rows plus the attention row and the disposition row give four rows. The two
    // warning rows follow the bulletin rows.
    logic.reload();
    ASSERT_EQ(logic.rows().size(), 4u);
    EXPECT_EQ(logic.rows()[2].date, "20261210"); // today, from the window's clock
    EXPECT_EQ(logic.rows()[3].category, L("處置股票"));
    EXPECT_EQ(logic.status(), L("市場公告資料查詢成功"));
    ASSERT_EQ(ctx.commands.size(), 1u);
    // Only bulletin rows go into the ticker, which is sent once through cmdStripText.
    EXPECT_EQ(ctx.commands[0], std::make_pair(svc::cmdStripText, L("〔0002:乙〕〔0001:甲〕")));
    EXPECT_EQ(logic.selected(), 0);
    // The first row is selected. Its announcement has no 02 line, so its content is just its
    // title.
    EXPECT_EQ(logic.content(), L("乙"));

    // A new announcement arrives: the one chosen stays chosen.
    logic.select(3);
    ASSERT_TRUE(WriteWholeFile(sys + "Bulletin.dat", line("0001", "01", "01", "甲") + "\r\n" +
                                                         line("0002", "01", "02", "乙") + "\r\n" +
                                                         line("0003", "01", "99", "丙") + "\r\n"));
    logic.reload();
    ASSERT_EQ(logic.rows().size(), 5u);
    // The new announcement adds one row in front, so the chosen disposition row moves from index 3
    // to 4 and stays selected.
    EXPECT_EQ(logic.selected(), 4);
    EXPECT_EQ(logic.rows()[4].category, L("處置股票"));
    EXPECT_GT(changes, 3);

    // A bulletin with a bad number is an error, not a shorter list.
    ASSERT_TRUE(WriteWholeFile(sys + "Bulletin.dat", line("00x1", "01", "01", "甲")));
    // A bad number clears every row, including the warning rows, and writes a log line.
    logic.reload();
    EXPECT_TRUE(logic.rows().empty());
    EXPECT_EQ(logic.status(), L("市場公告資料查詢失敗"));
    EXPECT_FALSE(ctx.logs.empty());
}
