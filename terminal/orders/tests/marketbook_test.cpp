// The market order book's logic against the fake context: the start, the three downloads with
// their failures, the order book's price-time order under change notices, the notices held back
// during a download, the quotation price check, the quote reminder and the lists the dealing
// windows read.
#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/marketbook.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using book::MarketBook;

namespace {

// Converts a UTF-8 literal with cp950::lit, so expectations can be compared with the book's memo
// entries and reminder texts, which hold converted text.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// An order file line (or the body of a C07 after its change kind).
struct Order {
    // The defaults are a buy (side "1") of 5000 shares at 10.00 on stock 6500 from broker 1030.
    // Tests override only the fields that matter, mostly through order().
    std::string stock = "6500", orderNo = "T0001", broker = "1030", seq = "0000001";
    std::string kind = "1", side = "1", price = "0010.00", quantity = "00005000";
    std::string time = "090000";
};

// Sets each field at the position book::OrderFileLine gives it. The same Order also feeds c07, so
// file lines and change notices carry identical values.
std::string orderLine(const Order &o) {
    const LineLayout &t = book::OrderFileLine;
    std::string l;
    t.set(l, "stock", o.stock);
    t.set(l, "orderNo", o.orderNo);
    t.set(l, "broker", o.broker);
    t.set(l, "marketSeq", o.seq);
    t.set(l, "kind", o.kind);
    t.set(l, "side", o.side);
    t.set(l, "price", o.price);
    t.set(l, "quantity", o.quantity);
    t.set(l, "time", o.time);
    return l;
}

// The change kind comes first ("A", "U" and "D" in the cases below add, update and delete), then
// the order's fields. Every notice is stamped 100000.
std::string c07(const std::string &change, const Order &o) {
    return RecordBuilder(book::OrderChange)
        .time("100000")
        .set("changeKind", change)
        .set("stock", o.stock)
        .set("orderNo", o.orderNo)
        .set("broker", o.broker)
        .set("marketSeq", o.seq)
        .set("kind", o.kind)
        .set("side", o.side)
        .set("price", o.price)
        .set("quantity", o.quantity)
        .set("time", o.time)
        .str();
}

// A record with a field's bytes as given (blanks included).
std::string withField(std::string r, const RecordLayout &layout, const char *field,
                      const std::string &bytes) {
    // Overwrites the field's bytes at the layout's offset, padded on the right to the field's
    // width. This lets a test place a blank or malformed value instead of one set through
    // RecordBuilder.
    const auto f = layout.locate(field);
    r.replace(f.offset, static_cast<std::size_t>(f.spec.width), PadRightTo(bytes, f.spec.width));
    return r;
}

// The price goes in through withField so that a blank price can be sent, which the later tests use
// as a withdrawal without a price.
std::string c17(const std::string &stock, const std::string &side, const std::string &price,
                const std::string &quantity) {
    std::string r = RecordBuilder(book::QuoteChange)
                        .time("100000")
                        .set("stock", stock)
                        .set("side", side)
                        .set("quantity", quantity)
                        .str();
    return withField(r, book::QuoteChange, "price", price);
}

std::string quoteLine(const std::string &stock, const std::string &bid, const std::string &bidQty,
                      const std::string &ask, const std::string &askQty) {
    const LineLayout &t = book::QuoteFileLine;
    std::string l;
    t.set(l, "stock", stock);
    t.set(l, "bidPrice", bid);
    t.set(l, "bidQuantity", bidQty);
    t.set(l, "askPrice", ask);
    t.set(l, "askQuantity", askQty);
    return l;
}

struct Market {
    std::string code = "6500", average, last, bid, ask;
};

// Fields left empty in Market stay blank on the line. The price checks read them as nothing to
// compare, and the market tests read them as zero.
std::string marketLine(const Market &m) {
    const LineLayout &t = book::MarketDataLine;
    std::string l;
    t.set(l, "code", m.code);
    t.set(l, "previousAverage", m.average);
    t.set(l, "last", m.last);
    t.set(l, "quoteBid", m.bid);
    t.set(l, "quoteAsk", m.ask);
    return l;
}

// Mirrors the requests start() sends: the function code, the field "00000007", the time "163005",
// a four-digit status and the file code under which the file will be written.
std::string answer(const std::string &fc, const std::string &status, const std::string &code) {
    return fc + "00000007" + "163005" + status + code;
}

// Status "0000" is what every successful delivery below uses; any other status fails the download.
std::string ack(const std::string &status, const std::string &code) {
    std::string a;
    records::FileAckText.set(a, "status", status);
    records::FileAckText.set(a, "fileCode", code);
    return a;
}

// Each line ends with CR LF, the same ending as the system files the fixture writes.
std::string joinLines(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines)
        s += l + "\r\n";
    return s;
}

// Each test gets a logged-in context with stock file 017 and recommended-stock file 008 loaded
// before the book touches them.
class Book : public ::testing::Test {
  protected:
    FakeWindowContext ctx;
    MarketBook book{ctx};
    std::vector<std::string> reminders;

    Book() {
        // The stock file holds three stocks. File 008 recommends 6500 and 6501 under broker 1020,
        // 6502 under broker 9999, and 7777, which has no stock entry and is logged at start.
        WriteWholeFile(ctx.folders().systemData + "017",
                       "6500  01ALPHA           \r\n6501  01BETA            \r\n"
                       "6502  01GAMMA           \r\n");
        WriteWholeFile(ctx.folders().systemData + "008",
                       "6500  1020TRADER    02 27001000  00100\r\n"
                       "6501  1020TRADER    02 27001000  00100\r\n"
                       "6502  9999TRADER    02 27001000  00100\r\n"
                       "7777  1020TRADER    02 27001000  00100\r\n");
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadIntroBrokers();
        ctx.login();
        ctx.windowId = "0007";
    }

    // The steps run in this order: the answer names the file code, the file is written under that
    // code, and the acknowledgement makes the book read it. An acknowledgement without the file is
    // logged as a missing file.
    void deliver(const std::string &fc, const std::string &status, const std::string &code,
                 const std::string &bytes) {
        book.onRecord(answer(fc, status, code));
        WriteWholeFile(ctx.downloadFolder() + code, bytes);
        book.onFileAck(ack("0000", code));
    }
    // Starts the book and delivers the three files.
    void load(const std::vector<std::string> &market, const std::vector<std::string> &quotes,
              const std::vector<std::string> &orders) {
        // Each answer's function code is its request code plus one: market 0531/0532, quotation
        // 0515/0516 and orders 0503/0504.
        book.start();
        deliver("0532", "0000", "M01", joinLines(market));
        deliver("0516", "0000", "Q01", joinLines(quotes));
        deliver("0504", "0000", "O01", joinLines(orders));
    }
    // Counts the shell commands sent with this number; for example, how often the book reported
    // the order book ready.
    int count(int command) const {
        int n = 0;
        for (const auto &c : ctx.commands)
            n += c.first == command;
        return n;
    }
    std::string lastReminder() const {
        for (auto it = ctx.commands.rbegin(); it != ctx.commands.rend(); ++it)
            if (it->first == svc::cmdQuoteReminder) return it->second;
        return "<none>";
    }
    // The buy and sell market sequence numbers of a stock, top first.
    std::pair<std::string, std::string> sides(const std::string &code) const {
        std::pair<std::string, std::string> r;
        const book::StockNode *s = book.stock(code);
        for (const auto &e : s->orders[0])
            r.first += e.marketSeq.substr(5) + " ";
        for (const auto &e : s->orders[1])
            r.second += e.marketSeq.substr(5) + " ";
        return r;
    }
    // Next to its ordered list, each side keeps a map from market sequence number to price. After
    // every change both must hold the same entries with the same prices.
    void expectIndexesAgree(const std::string &code) const {
        const book::StockNode *s = book.stock(code);
        for (int side = 0; side < 2; ++side) {
            ASSERT_EQ(s->index[side].size(), s->orders[side].size());
            for (const auto &e : s->orders[side])
                EXPECT_EQ(s->index[side].at(e.marketSeq), e.price);
        }
    }
};

Order order(const std::string &seq, const std::string &side, const std::string &price,
            const std::string &quantity = "00005000") {
    Order o;
    o.seq = seq;
    o.side = side;
    o.price = price;
    o.quantity = quantity;
    return o;
}

} // namespace

// Only 6500 and 6501 enter the order list: 6502 belongs to broker 9999 and 7777 has no stock
// entry. Missing settings are written back with the defaults 0.1 and -1.
TEST_F(Book, StartBuildsTheListAndAsksForTheThreeFiles) {
    book.start();
    EXPECT_EQ(book.orderList().size(), 2u);
    EXPECT_EQ(book.OrderListPosition("6501"), 1);
    EXPECT_EQ(book.OrderListPosition("6502"), -1); // another firm's stock
    EXPECT_EQ(book.GetStockName("6500"), "ALPHA");
    EXPECT_EQ(book.GetStockName("9999"), "??????");
    EXPECT_TRUE(ctx.logged("推薦股票檔 008中股票代號 7777在股票檔 017中不存在！請檢查"));
    EXPECT_TRUE(ctx.logged("建立推薦股票共有 2 支"));
    EXPECT_EQ(ctx.settings["TradePricePercent"], "0.1");
    EXPECT_EQ(ctx.settings["QuotePricePercent"], "-1");
    // There is one request per download (market, quotation, orders), and all three report
    // downloading until their files are processed.
    ASSERT_EQ(ctx.sent.size(), 3u);
    EXPECT_EQ(ctx.sent[0], "0531000000071630050000" + std::string("00"));
    EXPECT_EQ(ctx.sent[1], "051500000007163005" + std::string("0000"));
    EXPECT_EQ(ctx.sent[2], "0503000000071630050000??????000");
    EXPECT_TRUE(book.downloading(MarketBook::Market) && book.downloading(MarketBook::Quote) &&
                book.downloading(MarketBook::Orders));

    // Settings already there are used as they are; without the quotation right no C15 goes.
    FakeWindowContext other;
    other.settings = {{"TradePricePercent", "0.2"}, {"QuotePricePercent", "0.05"}};
    SessionIdentity id = other.dealerIdentity();
    id.quotationRight = false;
    other.login({}, id);
    MarketBook b(other);
    b.start();
    // The percentages are held scaled by a million: 0.2 becomes 200000 and 0.05 becomes 50000.
    // Settings already present are not overwritten.
    EXPECT_EQ(b.tradePricePercent(), 200000);
    EXPECT_EQ(b.quotePricePercent(), 50000);
    // Without the quotation right the 0515 request is never sent, and the quotation download
    // counts as done at once.
    ASSERT_EQ(other.sent.size(), 2u);
    EXPECT_EQ(other.sent[1].substr(0, 4), "0503");
    EXPECT_TRUE(b.done(MarketBook::Quote));
}

TEST_F(Book, OrderFileIsSortedInPriceTimeOrderAndBadLinesAreSkipped) {
    Order own = order("0000009", "1", "0011.00");
    own.broker = "1020";
    Order other = order("0000010", "1", "0011.00");
    other.stock = "6502";
    Order badPrice = order("0000011", "1", "00x1.00");
    Order badQty = order("0000012", "1", "0011.00", "0000x000");
    Order dup = order("0000004", "1", "0009.00"); // the same number twice on the buy side
    dup.orderNo = "T0099";
    // Buys sort by price, high first, then by sequence number: 03 at 10.50, then 02 and 04 at
    // 10.00. Sells sort low first: 01 and 06 at 11.50, then 05 at 12.00. The last line is cut to
    // 44 characters, one short of the 45 needed.
    load({marketLine({})}, {},
         {orderLine(order("0000004", "1", "0010.00")), orderLine(order("0000002", "1", "0010.00")),
          orderLine(order("0000003", "1", "0010.50")), orderLine(order("0000005", "2", "0012.00")),
          orderLine(order("0000006", "2", "0011.50")), orderLine(order("0000001", "2", "0011.50")),
          orderLine(own), orderLine(other), orderLine(badPrice), orderLine(badQty), orderLine(dup),
          orderLine(order("0000008", "1", "0010.00")).substr(0, 44)});
    EXPECT_EQ(sides("6500").first, "03 02 04 ");
    EXPECT_EQ(sides("6500").second, "01 06 05 ");
    expectIndexesAgree("6500");
    // Broker 1020 is the firm's own, so its order is skipped. The order for 6502 is skipped as a
    // stock outside the list.
    EXPECT_TRUE(ctx.logged("OrderDB: 委託檔資料長度不足 45 bytes 略過"));
    EXPECT_TRUE(ctx.logged("OrderDB:C04 Gateway 中有本身委託單略過????"));
    EXPECT_TRUE(ctx.logged("OrderDB:委託檔資料 價格欄轉換錯誤 略過->" + orderLine(badPrice)));
    EXPECT_TRUE(ctx.logged("OrderDB:委託檔資料 數量欄轉換錯誤 略過->" + orderLine(badQty)));
    EXPECT_TRUE(ctx.logged("OrderDB:委託檔資料 股票代號錯誤 略過->" + orderLine(other)));
    // The line sorted after its twin is dropped; the file still finishes.
    EXPECT_TRUE(ctx.logged("OrderDB:C04檔案 委託市場序號重複,請檢查 !\r" + orderLine(dup)));
    // The duplicate 0000004 at 9.00 sorts below the first 0000004 at 10.00. So T0001 stays at
    // index 2 and the T0099 line is the one dropped.
    EXPECT_EQ(book.stock("6500")->orders[0][2].orderNo, "T0001");
    EXPECT_TRUE(book.done(MarketBook::Orders));
    EXPECT_EQ(count(svc::cmdOrderDbReady), 1);

    // The lists the dealing windows read: 45-character entries, an empty side as the code.
    std::vector<std::string> best;
    book.BestOrdersList(best);
    ASSERT_EQ(best.size(), 1u); // 6501 has no orders
    // A stock's entry pairs its top buy with its top sell: 03 at 10.50 and 01 at 11.50, each 45
    // characters.
    EXPECT_EQ(best[0], "  6500T000110300000003110010.5000005000090000"
                       "  6500T000110300000001120011.5000005000090000");
    std::vector<std::string> all;
    book.StockOrdersList("6500", all);
    // There is one 90-character row per level, buy half then sell half. 6500 has three buys, so
    // there are three rows, and the third row's sell half is 05 at 12.00.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].size(), 90u);
    EXPECT_EQ(all[2].substr(45), "  6500T000110300000005120012.0000005000090000");
    Order lone = order("0000001", "1", "0001.00");
    lone.stock = "6501";
    // After the order file, a C07 applies at once. It gives 6501 a lone buy, so the sell half of
    // its row is the stock code padded with 41 spaces.
    book.onRecord(c07("A", lone));
    all.clear();
    book.StockOrdersList("6501", all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].substr(45), "6501" + std::string(41, ' '));
}

TEST_F(Book, OrderChangesKeepTheBookInOrder) {
    // The book starts with buys 01 at 10.00 and 02 at 9.00 and sell 03 at 11.00. The cases run in
    // sequence, each starting from the book the previous case left.
    load({marketLine({})}, {},
         {orderLine(order("0000001", "1", "0010.00")), orderLine(order("0000002", "1", "0009.00")),
          orderLine(order("0000003", "2", "0011.00"))});
    struct Case {
        const char *name;
        std::string record;
        std::string buys, sells, log;
    };
    Order own = order("0000020", "1", "0010.00");
    own.broker = "1020";
    Order foreign = order("0000021", "1", "0010.00");
    foreign.stock = "6502";
    // In order: 04 at 10.00 joins behind 01 at the same price; 05 at 10.50 goes above 03 at 11.00;
    // a second add of 05 is refused; 04's quantity changes in place; 02 repriced to 10.20 moves
    // above 01; 01 updated to zero shares is deleted; the unknown 06 is added by an update; 05 is
    // deleted. The remaining records are each logged and leave the book unchanged.
    const Case cases[] = {
        {"add behind an equal price", c07("A", order("0000004", "1", "0010.00")), "01 04 02 ",
         "03 ", ""},
        {"add on top", c07("A", order("0000005", "2", "0010.50")), "01 04 02 ", "05 03 ", ""},
        {"add of a known number", c07("A", order("0000005", "2", "0010.70")), "01 04 02 ", "05 03 ",
         "OrderDB: C07 新增委託單市場序號重複 略過->0000005"},
        {"update in place", c07("U", order("0000004", "1", "0010.00", "00001000")), "01 04 02 ",
         "05 03 ", ""},
        {"update to a new price moves", c07("U", order("0000002", "1", "0010.20")), "02 01 04 ",
         "05 03 ", ""},
        {"update to nothing deletes", c07("U", order("0000001", "1", "0010.00", "00000000")),
         "02 04 ", "05 03 ", ""},
        {"unknown update adds", c07("U", order("0000006", "2", "0012.00")), "02 04 ", "05 03 06 ",
         "OrderDb: 修改 改成 新增委託單"},
        {"delete", c07("D", order("0000005", "2", "0010.50")), "02 04 ", "03 06 ", ""},
        {"unknown delete", c07("D", order("0000009", "2", "0010.50")), "02 04 ", "03 06 ",
         "OrderDB: 刪除委託單不存在 略過"},
        {"own order", c07("A", own), "02 04 ", "03 06 ", "OrderDB:本身委託單略過"},
        {"not recommended", c07("A", foreign), "02 04 ", "03 06 ",
         "OrderDB:C07 略過(非推薦股票)->6502"},
        {"short", c07("A", order("0000010", "1", "0010.00")).substr(0, 67), "02 04 ", "03 06 ",
         "OrderDB: C07 資料長度不足 68 略過->"},
        {"change kind", c07("X", order("0000010", "1", "0010.00")), "02 04 ", "03 06 ",
         "OrderDB: C07 異動資料 異動類別錯誤 略過->X"},
        {"kind",
         c07("A",
             [] {
                 auto o = order("0000010", "1", "0010.00");
                 // A quote kind of "3" is rejected with its own log line, unlike the default kind
                 // "1".
                 o.kind = "3";
                 return o;
             }()),
         "02 04 ", "03 06 ", "OrderDB: C07 異動資料 報價類別錯誤 略過->3"},
        {"side", c07("A", order("0000010", "3", "0010.00")), "02 04 ", "03 06 ",
         "OrderDB: C07 異動資料 買賣類別錯誤 略過->3"},
        {"price", c07("A", order("0000010", "1", "00a0.00")), "02 04 ", "03 06 ",
         "OrderDB: C07 異動資料 報價轉換錯誤 略過->00a0.00"},
        {"quantity", c07("A", order("0000010", "1", "0010.00", "0000500x")), "02 04 ", "03 06 ",
         "OrderDB: C07 異動資料 數量轉換錯誤 略過->0000500x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Logs are cleared per case, so an expected line can only come from that case's record.
        ctx.logs.clear();
        book.onRecord(c.record);
        EXPECT_EQ(sides("6500").first, c.buys);
        EXPECT_EQ(sides("6500").second, c.sells);
        if (!c.log.empty()) {
            EXPECT_TRUE(ctx.logged(c.log));
        }
        expectIndexesAgree("6500");
    }
    // 04 kept the 1000 shares from its in-place update. 02, now on top, holds 10.20 in hundredths.
    EXPECT_EQ(book.stock("6500")->orders[0][1].quantity, 1000);
    EXPECT_EQ(book.stock("6500")->orders[0][0].price, 1020);
    EXPECT_NE(std::find(book.memo().begin(), book.memo().end(), L("委託單修改餘量為0 改刪除處理")),
              book.memo().end());

    // The top-changed flags follow changes at position 0 only.
    book::StockNode &s = *book.stock("6500");
    // The flags are reset here so each check sees only the next record's effect.
    s.topChanged = {};
    // A buy at 1.00 lands at the bottom and leaves the flag at 0. The buy at 99.00 lands on top
    // and sets it. Deleting 03, then the top sell, sets the sell flag.
    book.onRecord(c07("A", order("0000030", "1", "0001.00")));
    EXPECT_EQ(s.topChanged[0], 0);
    book.onRecord(c07("A", order("0000031", "1", "0099.00")));
    EXPECT_EQ(s.topChanged[0], 1);
    book.onRecord(c07("D", order("0000003", "2", "0011.00")));
    EXPECT_EQ(s.topChanged[1], 1);
}

TEST_F(Book, NoticesDuringADownloadAreAppliedAfterItsFileInArrivalOrder) {
    book.start();
    // The market answer has come but not its file, so the downloads are still open. The C07, C17
    // and C34 notices that follow are held rather than applied.
    book.onRecord(answer("0532", "0000", "M01"));
    book.onRecord(c07("A", order("0000002", "1", "0010.00")));
    book.onRecord(c07("U", order("0000002", "1", "0010.00", "00003000")));
    book.onRecord(c07("A", order("0000001", "1", "0010.00")));
    const std::string quote = c17("6500", "1", "0010.00", "00002000");
    book.onRecord(quote);
    std::string c34 = RecordBuilder(book::BestQuoteChange)
                          .set("stock", "6500")
                          .set("side", "2")
                          .set("price", "0012.00")
                          .str();
    book.onRecord(c34);
    EXPECT_TRUE(book.stock("6500")->orders[0].empty());
    EXPECT_EQ(book.stock("6500")->bidQuantity, 0);

    WriteWholeFile(ctx.downloadFolder() + "M01", marketLine({}) + "\r\n");
    book.onFileAck(ack("0000", "M01"));
    // Once the market file is processed, the held C34 sets the best ask to 12.00, which is 1200 in
    // hundredths.
    EXPECT_EQ(book.marketNode("6500")->bestAsk, 1200);

    deliver("0516", "0000", "Q01", "");
    // The held C17 waits for the quotation file, then sets 2000 shares and logs the buffered
    // record.
    EXPECT_EQ(book.stock("6500")->bidQuantity, 2000);
    EXPECT_TRUE(ctx.logged("Price Buffer:" + quote));
    // The ready command waits for the order file, the last of the three.
    EXPECT_EQ(count(svc::cmdOrderDbReady), 0);

    deliver("0504", "0000", "O01", orderLine(order("0000003", "1", "0010.00")) + "\r\n");
    // The file brings 03. The held notices then follow in arrival order: add 02, update 02 to 3000
    // shares, add 01. At one price, order is by sequence number.
    EXPECT_EQ(sides("6500").first, "01 02 03 ");
    EXPECT_EQ(book.stock("6500")->orders[0][1].quantity, 3000);
    EXPECT_EQ(book.memo().back(), L("委託資料處理完成"));
    EXPECT_EQ(count(svc::cmdOrderDbReady), 1);
    // Once processed, notices apply at once.
    book.onRecord(c07("D", order("0000001", "1", "0010.00")));
    EXPECT_EQ(sides("6500").first, "02 03 ");
}

TEST_F(Book, FailedDownloadsLogTheirTextAndDropTheirNotices) {
    ctx.timeOut = 3;
    book.start();
    book.onRecord(c07("A", order("0000002", "1", "0010.00")));
    book.onRecord(answer("0516", "0000", "Q01"));
    // A nonzero status with no file code fails the order download at once with an error log.
    book.onRecord(answer("0504", "0009", ""));
    EXPECT_TRUE(ctx.logged("OrderDB:查詢委託C04錯誤,請查明後重新登入"));
    EXPECT_FALSE(book.downloading(MarketBook::Orders));
    // With timeOut at 3, three ticks pass silently. The fourth reports both downloads still open:
    // the market one never answered, and the quotation one answered without its file.
    for (int i = 0; i < 3; ++i)
        book.tick();
    EXPECT_FALSE(ctx.logged("超過"));
    book.tick();
    EXPECT_TRUE(ctx.logged("OrderDB: 查詢市場資料超過3未獲回應，請查明後重新登入"));
    EXPECT_TRUE(ctx.logged("OrderDB: 查詢報價超過3秒未獲回應，請查明後重新登入"));
    EXPECT_FALSE(book.downloading());

    // Answers and acknowledgements of a download that is no longer running are ignored.
    ctx.logs.clear();
    // The quotation download has already timed out, so this file and its acknowledgement must not
    // reach the book.
    WriteWholeFile(ctx.downloadFolder() + "Q01",
                   quoteLine("6500", "0010.00", "00005000", "0011.00", "00005000"));
    book.onFileAck(ack("0000", "Q01"));
    book.onRecord(answer("0532", "0000", "M01"));
    book.onRecord(answer("0504", "0000", "O01"));
    // Each of the three late acknowledgements and answers logs exactly one line.
    EXPECT_EQ(ctx.logs.size(), 3u);
    EXPECT_TRUE(ctx.logged("OrderDB: 非下載中的檔案回應 略過->"));
    EXPECT_TRUE(ctx.logged("OrderDB: 非查詢中的回應 略過->0532"));
    // The bid quantity still 0 confirms the late quotation file was never read.
    EXPECT_EQ(book.stock("6500")->bidQuantity, 0);
    // The held-back C07 went with the failed order download.
    book.onRecord(c07("D", order("0000002", "1", "0010.00")));
    EXPECT_TRUE(ctx.logged("OrderDB: 刪除委託單不存在 略過"));
    EXPECT_EQ(count(svc::cmdOrderDbReady), 0);

    // Transfer failures, a missing file and a file code that is not three letters or digits.
    struct Case {
        const char *name;
        std::string code, ackStatus;
        bool writeFile;
        std::string log;
    };
    const Case cases[] = {
        {"ack status", "O02", "0003", true, "點選：下載委託檔案失敗[3]請查明後重新登入"},
        {"missing file", "O03", "0000", false, "OrderDB: 下載委託檔案不存在，請查明後重新登入->"},
        {"bad code", "../", "", false, "檔案代碼錯誤"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the book, so the order download is running again when its answer
        // arrives.
        book.start();
        ctx.logs.clear();
        book.onRecord(answer("0504", "0000", c.code));
        if (c.writeFile) WriteWholeFile(ctx.downloadFolder() + c.code, "");
        // The "../" case sends no acknowledgement: its code is rejected on the answer alone.
        if (!c.ackStatus.empty()) book.onFileAck(ack(c.ackStatus, c.code));
        EXPECT_TRUE(ctx.logged(c.log));
        EXPECT_FALSE(book.downloading(MarketBook::Orders));
        EXPECT_FALSE(book.done(MarketBook::Orders));
    }
}

TEST_F(Book, EmptyAnswersCountAsProcessed) {
    book.start();
    book.onRecord(c07("A", order("0000002", "1", "0010.00")));
    // Status 0001 with an empty file code ends a download as done, with no file and no error log.
    book.onRecord(answer("0532", "0001", ""));
    book.onRecord(answer("0516", "0001", ""));
    EXPECT_EQ(count(svc::cmdOrderDbReady), 0);
    book.onRecord(answer("0504", "0001", ""));
    // The ready command goes out only once the third download is done.
    EXPECT_EQ(count(svc::cmdOrderDbReady), 1);
    EXPECT_FALSE(ctx.logged("錯誤"));
    // A notice held during the downloads still applies when no order file comes.
    EXPECT_EQ(sides("6500").first, "02 "); // the held-back notice still applies
    // With no quotation file, 6500 has no buy quantity, so the reminder names its buy side.
    EXPECT_EQ(lastReminder(), "6500" + L(" (買)報價數量不足,請報價"));
}

TEST_F(Book, QuotationFileAndChangesSetTheFirmsQuotesAndTheReminder) {
    // The hook blocks the reminder only for 6500's sell side.
    book.reminderAllowed = [](std::string_view stock, char side) {
        return !(stock == "6500" && side == 'S');
    };
    // Moving the clock back 60 seconds dates the quotation file's shortages one minute before the
    // C17 changes that follow.
    ctx.clock = ctx.clock.addSecs(-60); // 16:29:05 for the file
    // 6500's ask has zero shares and 6502 is not in the order list. The last line is cut to 35
    // characters, below the 36 needed.
    load({marketLine({})},
         {quoteLine("6500", "0010.00", "00005000", "0011.00", "00000000"),
          quoteLine("6501", "0020.00", "00001000", "0021.00", "00002000"),
          quoteLine("6502", "0020.00", "00001000", "0021.00", "00002000"),
          quoteLine("6500", "0010.00", "00005000", "0011.00", "0000500x").substr(0, 35)},
         {});
    const book::StockNode &a = *book.stock("6500");
    EXPECT_EQ(a.bid, 1000);
    EXPECT_EQ(a.bidQuantity, 5000);
    // The zero-quantity ask keeps 11.00 as its previous price, while the current ask becomes
    // kNoAsk.
    EXPECT_EQ(a.previousAsk, 1100);
    EXPECT_EQ(a.ask, book::kNoAsk);
    EXPECT_TRUE(ctx.logged("OrderDB: 報價檔資料 < 36 略過 ->"));
    EXPECT_TRUE(ctx.logged("OrderDB: 更新報價時找不到股票代號->6502 略過"));
    // 6500's ask lacks quantity but its reminder is not asked for; 6501 is fully quoted.
    EXPECT_EQ(lastReminder(), "");

    // C17 changes are now stamped 16:30:05, one minute after the file.
    ctx.clock = ctx.clock.addSecs(60);
    // 500 shares on 6501's sell side draws a reminder, where the file's 2000 did not.
    book.onRecord(c17("6501", "2", "0021.00", "00000500"));
    EXPECT_EQ(lastReminder(), "6501" + L(" (賣)報價數量不足,請報價"));
    // A withdrawal without a price keeps the price last quoted.
    book.onRecord(c17("6500", "1", "", "00000000"));
    EXPECT_EQ(a.previousBid, 1000);
    EXPECT_EQ(a.bid, book::kNoBid);
    EXPECT_EQ(a.bidQuantity, 0);
    // Two sides lack quantity since the same time: the first in the list is named; 509 runs
    // the reminder again.
    EXPECT_EQ(lastReminder(), "6500" + L(" (買)報價數量不足,請報價"));
    // Commands are cleared, so any reminder seen next was sent in answer to the dispatch.
    ctx.commands.clear();
    book.ReceiveDispatchData(svc::dispMarketNA, "N/A");
    EXPECT_EQ(lastReminder(), "6500" + L(" (買)報價數量不足,請報價"));

    const struct {
        std::string record, log;
    } bad[] = {
        {c17("6500", "1", "0010.00", "00001000").substr(0, 43),
         "OrderDB: C17 資料長度不足 44 byets 略過"},
        {c17("6500", "3", "0010.00", "00001000"), "OrderDB: C17 買賣欄位不明略過"},
        {c17("6500", "1", "00x0.00", "00001000"), "OrderDB:C17 價格轉換錯誤 略過"},
        {c17("6500", "1", "0010.00", "0000x000"), "OrderDB:C17 股數轉換錯誤 略過"},
        {c17("6502", "1", "0010.00", "00001000"), "OrderDB:找不到 C17 異動股票 略過"},
    };
    // Each short, malformed or unknown C17 is logged and changes nothing. 6500's bid quantity
    // stays at the 0 its withdrawal set.
    for (const auto &b : bad) {
        book.onRecord(b.record);
        EXPECT_TRUE(ctx.logged(b.log)) << b.log;
    }
    EXPECT_EQ(a.bidQuantity, 0);
}

// The gateway leaves a side the firm never quoted blank: nothing to apply, and no error.
TEST_F(Book, AQuotationFileSideNeverQuotedIsBlank) {
    // 6500's bid fields are blank. 6501's bid price "-001.00" is the one logged as a conversion
    // error.
    load({marketLine({})},
         {quoteLine("6500", "", "", "0011.00", "00002000"),
          quoteLine("6501", "-001.00", "00001000", "0021.00", "00002000")},
         {});
    const book::StockNode &a = *book.stock("6500");
    // The blank side leaves bid at kNoBid and previousBid at -100, and logs nothing for 6500.
    EXPECT_EQ(a.bid, book::kNoBid);
    EXPECT_EQ(a.previousBid, -100);
    EXPECT_EQ(a.ask, 1100);
    EXPECT_FALSE(ctx.logged("OrderDB:報價檔資料: 股票代號->6500"));
    EXPECT_TRUE(ctx.logged("OrderDB:報價檔資料: 股票代號->6501報買價格或股數轉換錯誤 略過"));
}

TEST_F(Book, MarketNoticesAndShortLinesReadMissingFieldsAsZero) {
    // The fields are code, previous average, last, quotation bid and quotation ask, as marketLine
    // sets them.
    Market m{"6500", "0010.00", "0010.50", "0010.40", "0010.60"};
    Market shortLine{"6501", "0020.00", "0020.50", "", ""};
    // The 6501 line is cut to 50 characters, before its bid and ask. Those read as 0, while last
    // still reads 20.50.
    load({marketLine(m), marketLine(shortLine).substr(0, 50)}, {}, {});
    EXPECT_EQ(book.marketNode("6500")->bestAsk, 1060);
    EXPECT_EQ(book.marketNode("6501")->last, 2050);
    EXPECT_EQ(book.marketNode("6501")->bestBid, 0);

    std::string c35 = RecordBuilder(book::TradeChange).set("stock", "6500").str();
    book::TradeChange.set(c35, "last", "0011.00");
    // A C35 cut to 56 characters still holds the last price. One character less is logged as
    // short.
    book.onRecord(c35.substr(0, 56)); // ends with the last price
    EXPECT_EQ(book.marketNode("6500")->last, 1100);
    std::string c34 =
        RecordBuilder(book::BestQuoteChange).set("stock", "6500").set("side", "1").str();
    // A blank best-bid price in a C34 is taken as 0 rather than refused.
    book.onRecord(withField(c34, book::BestQuoteChange, "price", ""));
    EXPECT_EQ(book.marketNode("6500")->bestBid, 0); // blank is 0
    book.onRecord(c35.substr(0, 55));
    EXPECT_TRUE(ctx.logged("OrderDB: 0535 資料長度不足 56 略過->"));
    book.onRecord(withField(c34, book::BestQuoteChange, "price", "0010.x0"));
    EXPECT_TRUE(ctx.logged("OrderDB: 0534 價格轉換錯誤 略過->"));
    book.onRecord(withField(withField(c34, book::BestQuoteChange, "price", "0010.00"),
                            book::BestQuoteChange, "stock", "9999"));
    EXPECT_TRUE(ctx.logged("OrderDB:0534 找不到異動股票代號略過->9999"));
    // A record with an unknown function code is logged whole and otherwise ignored.
    book.onRecord("0599000000001000000000");
    EXPECT_TRUE(ctx.logged("OrderDB:收到不明資料->0599000000001000000000"));
}

TEST_F(Book, QuantityUpToSumsInSixtyFourBits) {
    std::vector<std::string> orders;
    // Thirty sells at one price, 99999999 shares each, sum to 2999999970, which is above 2^31 =
    // 2147483648.
    for (int i = 1; i <= 30; ++i) {
        char seq[8];
        std::snprintf(seq, sizeof seq, "%07d", i);
        orders.push_back(orderLine(order(seq, "2", "0010.00", "99999999")));
    }
    orders.push_back(orderLine(order("0000031", "1", "0010.00", "00001000")));
    load({marketLine({})}, {}, orders);
    // The sum runs from the top of the side down to and including the named order. 0000030 is last
    // among equal prices, so all thirty count; the lone buy 0000031 gives 1000.
    EXPECT_EQ(book.QuantityUpTo("6500", "0000030", "2"), 30LL * 99999999);
    EXPECT_GT(book.QuantityUpTo("6500", "0000030", "2"), (1LL << 31));
    EXPECT_EQ(book.QuantityUpTo("6500", "0000031", "1"), 1000);
    // An unknown sequence number, a stock with no orders and a stock outside the book all return
    // -1.
    EXPECT_EQ(book.QuantityUpTo("6500", "0000099", "2"), -1);
    EXPECT_EQ(book.QuantityUpTo("6501", "0000001", "1"), -1);
    EXPECT_EQ(book.QuantityUpTo("9999", "0000001", "1"), -1);
}

namespace {
// The fields are the market line to load, the quotation price percent (-1 turns its check off),
// the side (0 buy, 1 sell), the typed price, and the expected result and message.
struct PriceCase {
    const char *name;
    Market market;
    double pq;
    int side;
    std::string price;
    bool ok;
    std::string message; // UTF-8
};
} // namespace

TEST_F(Book, CheckQuotePriceDecidesOnExactValues) {
    const std::string head = "6500 ALPHA";
    // Every case's quotation file gives a previous bid of 10.00 and ask of 11.00. A buy fails at
    // or above the best ask, or at 1.1 × the last trade, or at 1.1 × the previous average when
    // there is no last. Sells mirror this with the best bid and 0.9. Boundaries such as 0.9 ×
    // 10.50 = 9.45 and 1.05 × 11 = 11.55 must count as reached.
    const PriceCase cases[] = {
        {"bid at the best ask",
         {"6500", "", "", "", "0010.00"},
         -1,
         0,
         "10.00",
         false,
         head + " 報買價 10.00\r\n >=市場最佳報賣價 10.000000"},
        {"bid below the best ask", {"6500", "", "0001.00", "", "0010.00"}, -1, 0, "9.99", true, ""},
        {"bid at 1.1 x the last trade",
         {"6500", "", "0010.00", "", ""},
         -1,
         0,
         "11.00",
         false,
         head + "報買價 11.00\r\n >=最近成交價 10的 \r\n1.1 倍=11"},
        {"bid just below the limit", {"6500", "", "0010.00", "", ""}, -1, 0, "10.99", true, ""},
        {"bid against the average",
         {"6500", "0010.00", "", "", ""},
         -1,
         0,
         "11.00",
         false,
         head + "報買價 11.00\r\n >=前日均價 10的 \r\n1.1 倍=11"},
        {"bid with nothing to compare",
         {"6500", "", "", "", ""},
         -1,
         0,
         "99.00",
         true,
         "沒有賣價可以比"},
        {"ask at the best bid",
         {"6500", "", "", "0010.00", ""},
         -1,
         1,
         "10.00",
         false,
         head + "報賣價 10.00\r\n<=市場最佳報買價 10.000000"},
        {"ask at 0.9 x the last trade",
         {"6500", "", "0010.00", "", ""},
         -1,
         1,
         "9.00",
         false,
         head + "報賣價 9.00\r\n <= 最近成交價 10的 \r\n0.9 倍=9"},
        {"ask against the average",
         {"6500", "0010.50", "", "", ""},
         -1,
         1,
         "9.45",
         false,
         head + "報賣價 9.45\r\n <=前日均價 10.5的 \r\n0.9 倍=9.45"},
        {"ask above the average limit", {"6500", "0010.50", "", "", ""}, -1, 1, "9.46", true, ""},
        {"ask with nothing to compare",
         {"6500", "", "", "", ""},
         -1,
         1,
         "1.00",
         true,
         "沒有賣價可以比"},
        {"stock not in the market",
         {"6501", "", "", "", ""},
         -1,
         0,
         "1.00",
         false,
         "股票代號不存在 MarketList6500"},
        {"previous bid spread reached",
         {"6500", "", "", "", "0020.00"},
         0.05,
         0,
         "10.50",
         false,
         head + "報買價 10.50\r\n >=前一筆報買價 10的 \r\n1.05 倍=10.5"},
        {"previous bid spread below",
         {"6500", "", "", "", "0020.00"},
         0.05,
         0,
         "9.50",
         false,
         head + "報買價 9.50\r\n <=前一筆報買價 10的 \r\n0.95 倍=9.5"},
        {"previous bid spread inside", {"6500", "", "", "", "0020.00"}, 0.05, 0, "10.49", true, ""},
        {"previous check off", {"6500", "", "", "", "0020.00"}, -1, 0, "15.00", true, ""},
        {"previous ask spread",
         {"6500", "", "", "0001.00", ""},
         0.05,
         1,
         "11.55",
         false,
         head + "報賣價 11.55\r\n >=前一筆報賣價 11的 \r\n1.05 倍=11.55"},
    };
    for (const PriceCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own context with copied tables, so one case's market and quotation
        // files never reach another.
        FakeWindowContext fresh;
        fresh.tables = ctx.tables;
        fresh.login();
        MarketBook b(fresh);
        b.start();
        b.onRecord(answer("0532", "0000", "M01"));
        WriteWholeFile(fresh.downloadFolder() + "M01", marketLine(c.market));
        b.onFileAck(ack("0000", "M01"));
        b.onRecord(answer("0516", "0000", "Q01"));
        WriteWholeFile(fresh.downloadFolder() + "Q01",
                       quoteLine("6500", "0010.00", "00005000", "0011.00", "00005000"));
        b.onFileAck(ack("0000", "Q01"));
        // The percent is set after the downloads. 0.05 bounds the price between 0.95 and 1.05 ×
        // the previous price, and -1 skips that check.
        b.setQuotePricePercent(c.pq);
        const auto r = b.CheckQuotePrice("6500", c.side, c.price);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(cp950::toUnicode(r.message).toStdString(), c.message);
        // With the spread check on, the book logs the previous price it compared against: 10 for
        // buys, 11 for sells.
        if (c.pq > 0 && c.market.code == "6500") {
            EXPECT_TRUE(fresh.logged(c.side == 0 ? "OrderDB-StockNo:6500PreBuyPrice:10"
                                                 : "OrderDB-StockNo:6500PreSellPrice:11"));
        }
    }
}

TEST_F(Book, WithdrawalWithoutPriceKeepsThePreviousBidForTheSpreadCheck) {
    // A best ask of 20.00 keeps the best-ask check from deciding. The quotation file is empty, so
    // the previous bid comes only from the C17 records.
    load({marketLine({"6500", "", "", "", "0020.00"})}, {}, {});
    book.setQuotePricePercent(0.05);
    book.onRecord(c17("6500", "1", "0010.00", "00005000"));
    // After a withdrawal without a price, the previous bid stays 10.00: 10.50 reaches 1.05 × 10
    // and fails, while 10.40 passes.
    book.onRecord(c17("6500", "1", "", "00000000"));
    EXPECT_FALSE(book.CheckQuotePrice("6500", 0, "10.50").ok);
    EXPECT_TRUE(book.CheckQuotePrice("6500", 0, "10.40").ok);
    // A priced withdrawal sets the previous price.
    book.onRecord(c17("6500", "1", "0012.00", "00000000"));
    EXPECT_TRUE(book.CheckQuotePrice("6500", 0, "12.50").ok);
}
