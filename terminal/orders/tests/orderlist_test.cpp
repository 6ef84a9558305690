// The order list's logic against the fake context: the query with its held notices, imported
// lines and their checks, the send queue and its answers matched by sequence number, time-outs
// and late answers, the dealer's change and deletion by status, the strip's results, the trade
// notice's re-query, and the exports.
#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/orderfiles.h"
#include "orders/orderformats.h"
#include "orders/orderlist_logic.h"
#include "shell/accountcheck.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orderlist;
using orderfiles::ImportMode;

namespace {

// Converts a UTF-8 literal to cp950 so it can be compared with the list's info text, summaries,
// statuses and logs, which the tests search in that encoding.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Creates the one QCoreApplication on first use; the timers and processEvents in the import loops
// need it, and argc is static because the application keeps referring to it.
QCoreApplication &App() {
    static int argc = 0;
    static QCoreApplication app(argc, nullptr);
    return app;
}

// A valid account of broker 1020 ending in n.
std::string Account(const std::string &six = "000001") {
    // The check digit is appended to the six digits: for "000001" at broker 1020 the sum is 1 +
    // 7·(2 + 1) = 22, so Account() is "0000018".
    return six + std::to_string(AccountCheckDigit("1020", six));
}

// One import line; the defaults form an accepted new order (operation A, blank market sequence)
// for 5000 shares of 6500 at 10.00 through broker 1020, and each test changes only the fields it
// checks.
struct Line {
    std::string seq;
    char op = 'A';
    std::string account = Account();
    std::string stock = "6500";
    char side = '1';
    std::string price = "0010.00";
    std::string qty = "00005000";
    std::string broker = "1020";
    std::string user = "USER0001";
};

// Writes each Line into the import layout by field name and ends it with CRLF, giving the bytes of
// a U07 or U08 file.
std::string ImportBytes(const std::vector<Line> &lines) {
    std::string out;
    for (const Line &l : lines) {
        std::string s;
        const LineLayout &t = orders::ImportLine;
        t.set(s, "marketSeq", l.seq);
        t.set(s, "operation", std::string(1, l.op));
        t.set(s, "account", l.account);
        t.set(s, "stock", l.stock);
        t.set(s, "side", std::string(1, l.side));
        t.set(s, "price", l.price);
        t.set(s, "quantity", l.qty);
        t.set(s, "broker", l.broker);
        t.set(s, "user", l.user);
        out += s + "\r\n";
    }
    return out;
}

// One row of the query's answer file; the defaults match the default Line, so a Line with seq
// "0000101" refers to this order.
struct Order {
    std::string stock = "6500", orderNo = "T0001", broker = "1020", seq = "0000101";
    std::string account = Account(), unit = "1", side = "1", price = "0010.00";
    std::string qty = "00005000", time = "090000";
};

// Builds one line of the order list file that the query downloads; the trader field is fixed
// because no test reads it.
std::string OrderLine(const Order &o) {
    const LineLayout &t = orders::OrderListLine;
    std::string l;
    t.set(l, "stock", o.stock);
    t.set(l, "orderNo", o.orderNo);
    t.set(l, "broker", o.broker);
    t.set(l, "marketSeq", o.seq);
    t.set(l, "account", o.account);
    t.set(l, "unit", o.unit);
    t.set(l, "side", o.side);
    t.set(l, "price", o.price);
    t.set(l, "quantity", o.qty);
    t.set(l, "trader", "00001");
    t.set(l, "time", o.time);
    return l;
}

// Each test gets a fresh context whose stock table, login counters and window tag are set before
// the list is built on it.
class OrderList : public ::testing::Test {
  protected:
    FakeWindowContext ctx;
    std::unique_ptr<OrderListLogic> list;

    OrderList() {
        App();
        // A stock table with 6500 and 6501 only, so imported lines for those stocks pass and a
        // line for 9999 is refused.
        WriteWholeFile(ctx.folders().systemData + "017",
                       "6500  01ALPHA           \r\n6501  01BETA            \r\n");
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        LoginCounters c;
        // The first order number handed out; new orders are expected to carry 0005, then 0006, and
        // their rows show it after the terminal code as T0005.
        c.orderNo = "0005";
        c.orderTradeSeq = 10; // the first sequence number handed out is 11
        ctx.login(c);
        ctx.tag = 332;
        list = std::make_unique<OrderListLogic>(ctx);
        // A short reader interval lets batch and continuous imports finish within the event loops
        // that the tests pump.
        list->readerIntervalMs = 10;
    }

    // An order answer for this window's origin id; the list matches it by seq to a record it sent,
    // and open is the open quantity left after it.
    std::string o20(const std::string &seq, const std::string &status, const std::string &open,
                    const std::string &marketSeq) {
        return RecordBuilder(orders::OrderAnswer)
            .originId(ctx.originId())
            .time("101112")
            .status(status)
            .set("seq", seq)
            .set("openQuantity", open)
            .set("marketSeq", marketSeq)
            .str();
    }
    // A dealer change notice for order o; kind "U" sets the open quantity to qty and "D" removes
    // the order, as the first test shows.
    std::string c07(const std::string &kind, const Order &o, const std::string &qty) {
        return RecordBuilder(book::OrderChange)
            .set("changeKind", kind)
            .set("stock", o.stock)
            .set("orderNo", o.orderNo)
            .set("broker", o.broker)
            .set("marketSeq", o.seq)
            .set("kind", "1")
            .set("side", "1")
            .set("price", o.price)
            .set("quantity", qty)
            .set("time", "101500")
            .str();
    }
    // A trade notice naming an order by its market sequence number.
    std::string c24(const std::string &orderSeq) {
        return RecordBuilder(records::TradeNotice)
            .set("tradeKind", "1")
            .set("orderSeq", orderSeq)
            .set("stock", "6500")
            .str();
    }

    // Opens the list and answers its query with these orders.
    void open(const std::vector<Order> &orders, const std::vector<std::string> &during = {}) {
        list->start();
        answerQuery(orders, during);
    }
    // Checks that the last request is the query 0505, feeds the notices in during while that query
    // is still open, then answers it with file R01, writing the file before its acknowledgement.
    void answerQuery(const std::vector<Order> &orders,
                     const std::vector<std::string> &during = {}) {
        ASSERT_FALSE(ctx.requests.empty());
        ASSERT_EQ(GetFunCode(ctx.requests.back()), "0505");
        for (const std::string &r : during)
            list->onRecord(r);
        list->onRecord(RecordBuilder(orders::OrderListAnswer)
                           .originId(ctx.originId())
                           .set("fileCode", "R01")
                           .str());
        std::string bytes;
        for (const Order &o : orders)
            bytes += OrderLine(o) + "\n";
        WriteWholeFile(ctx.downloadFolder() + "R01", bytes);
        list->onFileAck("0000R01");
    }

    // Runs a U07 import to its end.
    void importU07(const std::vector<Line> &lines) { importBytes(ImportBytes(lines)); }
    // The batch import runs on timers, so the loop pumps events for up to 20 seconds and then
    // asserts that the import ended; a refusal at start fails with the list's info text.
    void importBytes(const std::string &bytes) {
        WriteWholeFile(ctx.uploadFolder() + "U07", bytes);
        ASSERT_TRUE(list->startBatchImport()) << list->info();
        QElapsedTimer t;
        t.start();
        while (list->batchRunning() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(list->batchRunning());
    }

    // at() makes a wrong row count fail the test instead of reading past the rows.
    const OrderRow &row(int i) { return list->rows().at(static_cast<std::size_t>(i)); }
    const std::string &lastSent() { return ctx.sent.back(); }
    std::string field(const RecordLayout &l, const std::string &rec, const char *name) {
        return l.raw(rec, name);
    }
    bool infoHas(const char *utf8) { return list->info().find(L(utf8)) != std::string::npos; }
};

} // namespace

TEST_F(OrderList, QueryFillsRowsAndAppliesTheNoticesHeldMeanwhile) {
    // Both notices arrive while the query is open and are applied after its file: a drops from
    // 5000 to 3000 shares with the notice time 101500 shown as 10:15:00, and b is deleted, leaving
    // one row.
    Order a, b;
    b.seq = "0000102";
    b.orderNo = "T0002";
    Order changed = a;
    open({a, b}, {c07("U", changed, "00003000"), c07("D", b, "00000000")});
    ASSERT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(row(0).marketSeq, "0000101");
    EXPECT_EQ(row(0).quantity, 3000);
    EXPECT_EQ(row(0).confirmed, 3000);
    EXPECT_EQ(row(0).code, "00");
    EXPECT_EQ(row(0).text(ColStatus), L("完成"));
    EXPECT_EQ(row(0).text(ColTime), "10:15:00");
    EXPECT_TRUE(ctx.transfers.size() == 1 && ctx.transfers[0].code == "R01");

    // Answers without data.
    struct Case {
        // Each answer below ends the query without a file: three non-zero statuses and a file code
        // that is a path fragment; each must leave a message and querying() false.
        const char *status, *code, *info;
    } cases[] = {{"0001", "R02", "尚無委託資料"},
                 {"0002", "R02", "查詢失敗,無查詢權限[0002]！"},
                 {"0099", "R02", "查詢失敗[0099]！"},
                 {"0000", "../", "查詢失敗[檔案代碼有誤"}};
    for (const Case &c : cases) {
        list->query();
        list->onRecord(RecordBuilder(orders::OrderListAnswer)
                           .originId(ctx.originId())
                           .status(c.status)
                           .set("fileCode", c.code)
                           .str());
        EXPECT_TRUE(infoHas(c.info)) << c.status;
        EXPECT_FALSE(list->querying());
    }
}

TEST_F(OrderList, ImportedLinesAreSentOneAtATimeNewThenChangesThenDeletions) {
    // The file lists the deletion, the change and two new lines, yet the queried orders stay first
    // and the new lines are appended; sending goes new orders, then the change, then the deletion.
    Order a, b;
    b.seq = "0000102";
    b.orderNo = "T0002";
    open({a, b});
    Line change;
    change.seq = "0000101";
    change.op = 'U';
    change.qty = "00002000";
    Line del;
    del.seq = "0000102";
    del.op = 'D';
    Line n1, n2;
    n2.stock = "6501";
    n2.qty = "00000500"; // below a lot: shares
    importU07({del, change, n1, n2});
    // The change shows 2000 in row 0 while confirmed stays 5000 until it is answered; new rows
    // have no market number yet, shown as XXXXXXX, and 500 shares gives unit 2.
    ASSERT_EQ(list->rows().size(), 4u);
    EXPECT_EQ(row(0).code, "102");
    EXPECT_EQ(row(0).quantity, 2000);
    EXPECT_EQ(row(0).confirmed, 5000);
    EXPECT_EQ(row(1).code, "103");
    EXPECT_EQ(row(2).code, "101");
    EXPECT_EQ(row(2).marketSeq, "XXXXXXX");
    EXPECT_EQ(row(3).unit, '2');
    EXPECT_TRUE(list->sendVisible());
    EXPECT_TRUE(infoHas("完成檔案匯入"));

    // Only the first record goes out; its seq 00011 is orderTradeSeq 10 plus one, padded to five
    // digits, and the row shows S00011 until an answer gives its market number.
    const std::size_t before = ctx.requests.size();
    list->send();
    ASSERT_EQ(ctx.requests.size(), before + 1) << "one record in flight";
    std::string rec = ctx.requests.back();
    EXPECT_EQ(GetFunCode(rec), "0301");
    EXPECT_EQ(field(orders::NewOrder, rec, "seq"), "00011");
    EXPECT_EQ(field(orders::NewOrder, rec, "terminal"), "T");
    EXPECT_EQ(field(orders::NewOrder, rec, "orderNo"), "0005");
    EXPECT_EQ(field(orders::NewOrder, rec, "account"), Account());
    EXPECT_EQ(field(orders::NewOrder, rec, "unit"), "1");
    EXPECT_EQ(field(orders::NewOrder, rec, "price"), "0010.00");
    EXPECT_EQ(field(orders::NewOrder, rec, "quantity"), "00005000");
    EXPECT_EQ(row(2).code, "111");
    EXPECT_EQ(row(2).marketSeq, "S00011");
    EXPECT_EQ(row(2).orderNo, "T0005");

    // An answer for another sequence number moves nothing.
    list->onRecord(o20("00099", "0000", "00005000", "0000200"));
    EXPECT_EQ(ctx.requests.size(), before + 1);
    EXPECT_TRUE(ctx.logged("無法對應"));

    // The matching answer gives the row market number 0000201 and sends the next queued record,
    // the second new order with seq 00012 and order number 0006.
    list->onRecord(o20("00011", "0000", "00005000", "0000201"));
    EXPECT_EQ(row(2).code, "00");
    EXPECT_EQ(row(2).marketSeq, "0000201");
    ASSERT_EQ(ctx.requests.size(), before + 2);
    rec = ctx.requests.back();
    EXPECT_EQ(field(orders::NewOrder, rec, "orderNo"), "0006");
    EXPECT_EQ(field(orders::NewOrder, rec, "unit"), "2");
    list->onRecord(o20("00012", "0000", "00000000", "0000202"));
    EXPECT_EQ(row(3).code, "200");
    EXPECT_EQ(row(3).text(ColStatus), L("全部成交"));

    // The change asks that 2000 of the 5000 shares remain, so the change record carries the
    // reduction, 3000; the answer's open quantity of 2000 becomes the confirmed quantity.
    rec = ctx.requests.back();
    ASSERT_EQ(GetFunCode(rec), "0302");
    EXPECT_EQ(field(orders::ChangeOrder, rec, "marketSeq"), "0000101");
    EXPECT_EQ(field(orders::ChangeOrder, rec, "quantity"), "00003000");
    list->onRecord(o20("00013", "0000", "00002000", "0000101"));
    EXPECT_EQ(row(0).code, "00");
    EXPECT_EQ(row(0).confirmed, 2000);

    // The deletion is the last record; after its answer nothing is in flight, the send button
    // hides and the summary counts four successes.
    rec = ctx.requests.back();
    ASSERT_EQ(GetFunCode(rec), "0303");
    EXPECT_EQ(field(orders::DeleteOrder, rec, "marketSeq"), "0000102");
    list->onRecord(o20("00014", "0000", "00000000", "0000102"));
    EXPECT_EQ(ctx.requests.size(), before + 4);
    EXPECT_FALSE(list->inFlight());
    EXPECT_FALSE(list->sendVisible());
    EXPECT_NE(list->summary().find(L("成功4筆")), std::string::npos) << list->summary();
}

TEST_F(OrderList, SideFollowsTheReferencePriceWhenChecksAreLeftToTheList) {
    // With ONoCheck set the list checks prices itself, so start first asks for the market file M01
    // of reference prices and only afterwards for the order list.
    ctx.settings["ONoCheck"] = "Y";
    list->start();
    ASSERT_EQ(GetFunCode(ctx.sent.front()), "0531");
    list->onRecord(RecordBuilder(book::MarketQueryAnswer)
                       .originId(ctx.originId())
                       .set("fileCode", "M01")
                       .str());
    WriteWholeFile(ctx.downloadFolder() + "M01", "6500  0010.00\r\n");
    list->onFileAck("0000M01");
    answerQuery({});
    // With reference 10.00 and range 0.3 the bounds are 13.00 and 7.00: a buy above 13.00 is sent
    // as side 3 and a sell at or below 7.00 as side 4; prices inside keep their side, and side 4
    // stays 4.
    struct Case {
        const char *price;
        char side, sent;
    } cases[] = {{"0013.01", '1', '3'},
                 {"0013.00", '1', '1'},
                 {"0007.01", '2', '2'},
                 {"0007.00", '2', '4'},
                 {"0007.00", '4', '4'}};
    std::vector<Line> lines;
    for (const Case &c : cases) {
        Line l;
        l.price = c.price;
        l.side = c.side;
        lines.push_back(l);
    }
    importU07(lines);
    list->send();
    // Each record is answered in turn so that the next one is sent; the answers use seq 00011
    // onward and market numbers built from the same count.
    int seq = 11;
    for (const Case &c : cases) {
        const std::string rec = ctx.requests.back();
        EXPECT_EQ(field(orders::NewOrder, rec, "side"), std::string(1, c.sent)) << c.price;
        list->onRecord(o20(PadLeftTo(std::to_string(seq), 5), "0000", "00005000",
                           "00003" + PadLeftTo(std::to_string(seq), 2)));
        ++seq;
    }
    EXPECT_EQ(ctx.settings["OPriceRange"], "0.3") << "a missing range is written and used";
}

TEST_F(OrderList, AFileWithBadLinesQueuesNothingAndNamesEveryLine) {
    // Nine of these ten lines are refused for different reasons; one refusal keeps the whole file,
    // the good line included, out of the queue, and each reason is logged along with its line
    // number.
    Order a;
    open({a});
    Line other;
    other.broker = "1030";
    Line noStock;
    noStock.stock = "9999";
    // higher raises the 5000-share order to 6000 and same repeats its 5000; both changes are
    // refused.
    Line higher;
    higher.seq = "0000101";
    higher.op = 'U';
    higher.qty = "00006000";
    Line same = higher;
    same.qty = "00005000";
    Line gone;
    gone.seq = "0000999";
    gone.op = 'D';
    Line badAccount;
    // 0000010 fails the check digit, because the digit for 000001 at broker 1020 is 8.
    badAccount.account = "0000010";
    Line sideFive;
    sideFive.side = '5';
    Line opX;
    opX.op = 'X';
    Line seqOnNew;
    seqOnNew.seq = "0000123";
    Line good;
    importU07({good, other, noStock, higher, same, gone, badAccount, sideFive, opX, seqOnNew});
    EXPECT_EQ(list->rows().size(), 1u) << "nothing of the file is queued";
    EXPECT_EQ(row(0).code, "00");
    EXPECT_FALSE(list->sendVisible());
    EXPECT_TRUE(infoHas("失敗9筆"));
    const char *reasons[] = {"委託券商僅可為自家券商總分公司1030",
                             "無此股票代號9999",
                             "修改委託只允許減少數量",
                             "與原先相同",
                             "無此筆記錄,市場序號:0000999",
                             "投資人帳號有誤",
                             "買賣別有誤",
                             "操作型態應為A,U,D",
                             "新增委託市場編號應為空白"};
    for (const char *r : reasons)
        EXPECT_TRUE(ctx.logged(r)) << r;
    EXPECT_TRUE(ctx.logged("第10行"));

    // A broker of the own firm (1021) passes; a file of 100 bytes is refused by its length.
    Line own;
    own.broker = "1021";
    // Broker 1021 gives 000001 another check digit (7), so the account is rebuilt for it.
    own.account = "000001" + std::to_string(AccountCheckDigit("1021", "000001"));
    importU07({own});
    EXPECT_EQ(list->rows().size(), 2u);
    // A file of 100 bytes is refused by its length before any line is checked, so startBatchImport
    // returns false.
    WriteWholeFile(ctx.uploadFolder() + "U07", std::string(100, 'x'));
    EXPECT_FALSE(list->startBatchImport());
    EXPECT_TRUE(infoHas("檔案長度不正確 [100/51]"));
}

TEST_F(OrderList, RejectionsKeepTheLiveOrderAndStopTheQueue) {
    Order a;
    open({a});
    Line change;
    change.seq = "0000101";
    change.op = 'U';
    change.qty = "00002000";
    Line n1, n2;
    importU07({n1, n2, change});
    list->send();
    list->onRecord(o20("00011", "0030", "", ""));
    EXPECT_EQ(row(1).code, "30");
    EXPECT_EQ(row(1).text(ColStatus), L("錯誤30"));
    EXPECT_EQ(row(1).marketSeq, "XXXXXXX");
    EXPECT_EQ(row(1).hint, "ERR03200030");
    EXPECT_EQ(list->rowHint(1), L("第2筆錯誤:") + "ERR03200030");
    EXPECT_FALSE(list->inFlight()) << "the queue is dropped";
    EXPECT_TRUE(list->sendVisible());
    EXPECT_NE(list->summary().find(L("拒絕1筆[1]")), std::string::npos) << list->summary();
    EXPECT_NE(list->summary().find(L("未申報2筆[2,3]")), std::string::npos);

    // Sent again: the change is refused; the order stays open under its number.
    list->send();
    list->onRecord(o20("00012", "0000", "00005000", "0000301"));
    ASSERT_EQ(GetFunCode(ctx.requests.back()), "0302");
    list->onRecord(o20("00013", "0037", "", ""));
    EXPECT_EQ(row(0).marketSeq, "0000101");
    EXPECT_EQ(row(0).code, "00");
    EXPECT_EQ(row(0).quantity, 5000);
    // A refused change leaves the queried order as it was: the same market number, code 00 and
    // 5000 shares.
    EXPECT_TRUE(infoHas("委託錯誤:"));

    // Deleting a rejected new order only removes it.
    const std::size_t sent = ctx.sent.size();
    // The refused row never got a market number, so removing it sends no record and only drops the
    // row.
    list->remove(1);
    EXPECT_EQ(ctx.sent.size(), sent);
    EXPECT_EQ(list->rows().size(), 2u);
}

TEST_F(OrderList, ASummaryNamesTheLinesOfItsOwnImportAndOfTheLinesItSent) {
    open({});
    // Answers each record in flight by its own seq, at most ten, with a market number built from
    // the seq's last two digits, as 00011 gives 0000211.
    auto answerEach = [&] {
        for (int n = 0; n < 10 && list->inFlight(); ++n) {
            const std::string seq = field(orders::NewOrder, ctx.requests.back(), "seq");
            list->onRecord(o20(seq, "0000", "00001000", "00002" + seq.substr(3)));
        }
    };
    Line n1, n2;
    importU07({n1, n2});
    list->send();
    answerEach();
    EXPECT_NE(list->summary().find(L("成功2筆[1,2]")), std::string::npos) << list->summary();
    // A second file: its summary names its own line, not the first file's again.
    importU07({n1});
    list->send();
    answerEach();
    EXPECT_NE(list->summary().find(L("成功1筆[1],")), std::string::npos) << list->summary();

    // Lines a refusal left unsent go with the next 申報 and are named by its summary.
    importU07({n1, n2, n1});
    list->send();
    list->onRecord(o20(field(orders::NewOrder, ctx.requests.back(), "seq"), "0030", "", ""));
    EXPECT_NE(list->summary().find(L("未申報2筆[2,3]")), std::string::npos) << list->summary();
    list->send();
    answerEach();
    EXPECT_NE(list->summary().find(L("成功2筆[2,3],拒絕1筆[1]")), std::string::npos)
        << list->summary();
}

TEST_F(OrderList, TimeOutsMarkTheRowAndALateAnswerUpdatesOnlyItsOwnRow) {
    // An accepted answer with a blank market number does not end the wait; after timeOut ticks the
    // first row shows code 121, the queue stops and the second row stays unsent at 101.
    open({});
    Line n1, n2;
    importU07({n1, n2});
    list->send();
    // An accepted answer without a market sequence number is left to the time-out.
    list->onRecord(o20("00011", "0000", "00005000", "       "));
    EXPECT_TRUE(list->inFlight());
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_FALSE(list->inFlight());
    EXPECT_EQ(row(0).code, "121");
    EXPECT_EQ(row(0).text(ColStatus), L("新增逾時"));
    EXPECT_EQ(row(1).code, "101");
    EXPECT_TRUE(infoHas("超過5秒,未收到主機傳來回覆訊息！"));
    EXPECT_NE(list->summary().find(L("逾時(結果未知)1筆[1]")), std::string::npos);

    // Sending on: the late answer of the first order arrives while the second is in flight.
    list->send();
    EXPECT_EQ(field(orders::NewOrder, ctx.requests.back(), "seq"), "00012");
    // The late answer for 00011 is matched by its seq to the first row while 00012 is in flight,
    // and that record keeps waiting for its own answer.
    list->onRecord(o20("00011", "0000", "00005000", "0000401"));
    EXPECT_EQ(row(0).code, "00");
    EXPECT_EQ(row(0).marketSeq, "0000401");
    EXPECT_TRUE(list->inFlight()) << "the late answer does not end the wait of the next";
    EXPECT_EQ(row(1).code, "111");
    list->onRecord(o20("00012", "0000", "00005000", "0000402"));
    EXPECT_EQ(row(1).code, "00");
}

TEST_F(OrderList, DealerChangeAndDeletionFollowTheStatus) {
    Order a;
    open({a});
    // 修改 passes the confirmed quantity to the strip.
    list->modify(0);
    ASSERT_FALSE(ctx.commands.empty());
    EXPECT_EQ(ctx.commands.back().first, svc::cmdOpenOrder);
    const std::string text = ctx.commands.back().second;
    // The change text is 64 bytes and carries the confirmed quantity, the market number and the
    // order number without its terminal code; the row shows 112 and the buttons stay off until the
    // strip answers.
    ASSERT_EQ(text.size(), 64u);
    EXPECT_EQ(orders::ChangeText.raw(text, "quantity"), "00005000");
    EXPECT_EQ(orders::ChangeText.raw(text, "marketSeq"), "0000101");
    EXPECT_EQ(orders::ChangeText.raw(text, "orderNo"), "0001");
    EXPECT_EQ(row(0).code, "112");
    EXPECT_FALSE(list->buttonsEnabled());
    // The strip gives it up: the row is as before.
    list->onDispatch(svc::dispOrderList504, "0000101");
    EXPECT_EQ(row(0).code, "00");
    EXPECT_TRUE(list->buttonsEnabled());
    EXPECT_TRUE(infoHas("使用者取消委託修改[市場序號:0000101]"));

    // The strip's accepted change lowers the row.
    list->modify(0);
    // The strip's result is its order answer, a comma, then the change record it sent; the
    // answer's open quantity of 3000 sets both quantity and confirmed.
    std::string o02 = *orders::BuildChangeOrder(ctx.originId(), "", 50, "0000101", 2000);
    list->onDispatch(svc::dispOrderList502,
                     o20("00050", "0000", "00003000", "0000101") + "," + o02);
    EXPECT_EQ(row(0).quantity, 3000);
    EXPECT_EQ(row(0).confirmed, 3000);
    EXPECT_EQ(row(0).code, "00");

    // Rules by status: an unsent new order cannot be changed.
    Line n;
    importU07({n});
    ASSERT_EQ(row(1).code, "101");
    list->modify(1);
    EXPECT_TRUE(infoHas("新增未報尚未完成無法進行修改!"));

    // Deleting a live order sends O03; a second deletion while it is in flight waits as "103".
    Order b;
    b.seq = "0000102";
    b.orderNo = "T0002";
    // Re-querying keeps the unsent imported row, so the two orders may sit at other positions;
    // their indexes are found by market number.
    list->query();
    answerQuery({a, b});
    ASSERT_EQ(list->rows().size(), 3u); // the unsent imported row stays
    int ia = -1, ib = -1;
    for (int i = 0; i < 3; ++i) {
        if (row(i).marketSeq == "0000101") ia = i;
        if (row(i).marketSeq == "0000102") ib = i;
    }
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    // The first deletion is sent at once (113); the second waits as 103 without sending a record,
    // and both rows then refuse the actions below.
    list->remove(ia);
    ASSERT_EQ(GetFunCode(ctx.requests.back()), "0303");
    EXPECT_EQ(row(ia).code, "113");
    const std::size_t sent = ctx.requests.size();
    list->remove(ib);
    EXPECT_EQ(ctx.requests.size(), sent) << "one record in flight";
    EXPECT_EQ(row(ib).code, "103");
    list->modify(ib);
    EXPECT_TRUE(infoHas("刪除未報狀態為刪除,無法進行修改!"));
    list->remove(ia);
    EXPECT_TRUE(infoHas("尚未完成無法進行刪除!"));
    const std::string seq = field(orders::DeleteOrder, ctx.requests.back(), "seq");
    // The answer to the first deletion releases the waiting one, whose record deletes 0000102.
    list->onRecord(o20(seq, "0000", "00000000", "0000101"));
    ASSERT_EQ(ctx.requests.size(), sent + 1);
    EXPECT_EQ(field(orders::DeleteOrder, ctx.requests.back(), "marketSeq"), "0000102");
}

TEST_F(OrderList, ChangeRequestsAreRefusedWhileContinuousImportRuns) {
    Order a;
    open({a});
    // Continuous import sets the session flag and enables order entry with T; while it runs,
    // modify is refused and the row keeps 00; stopping clears the flag and sends F.
    ASSERT_TRUE(list->startContinuousImport());
    EXPECT_TRUE(ctx.session()->continuousImport);
    EXPECT_EQ(ctx.commands.back(), std::make_pair(svc::cmdOrderEntryEnable, std::string("T")));
    list->modify(0);
    EXPECT_EQ(row(0).code, "00");
    EXPECT_TRUE(infoHas("自動匯入執行中"));
    list->stopContinuousImport();
    EXPECT_FALSE(ctx.session()->continuousImport);
    EXPECT_EQ(ctx.commands.back(), std::make_pair(svc::cmdOrderEntryEnable, std::string("F")));
}

TEST_F(OrderList, StripResultsAddRowsAndReportFailures) {
    open({});
    // A new order as the strip builds it: seq 20, order number 0007, a sell of 3000 shares at
    // 10.50.
    orders::NewOrderFields f;
    f.originId = "00000009";
    f.seq = 20;
    f.broker = "1020";
    f.terminalCode = "T";
    f.orderNo = "0007";
    f.account = Account();
    f.stock = "6500";
    f.unit = '1';
    f.side = '2';
    f.priceCents = 1050;
    f.quantityShares = 3000;
    const std::string o01 = *orders::BuildNewOrder(f);
    // Dispatch 503 carries the order answer and the new-order record: the row takes order number
    // T0007, the answer's market number and the record's price and side.
    list->onDispatch(svc::dispOrderList503,
                     o20("00020", "0000", "00003000", "0000555") + "," + o01);
    ASSERT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(row(0).orderNo, "T0007");
    EXPECT_EQ(row(0).marketSeq, "0000555");
    EXPECT_EQ(row(0).price, 1050);
    EXPECT_FALSE(row(0).buy());
    EXPECT_EQ(row(0).code, "00");
    // An answer with nothing left open adds no row and only reports the full trade; a text without
    // a comma is logged as an error, as is a change result for an unknown market number.
    list->onDispatch(svc::dispOrderList503,
                     o20("00021", "0000", "00000000", "0000556") + "," + o01);
    EXPECT_EQ(list->rows().size(), 1u);
    EXPECT_TRUE(infoHas("新增委託成功,且全部成交[市場序號:0000556]"));
    list->onDispatch(svc::dispOrderList503, "no comma");
    // The error may reach the context's log or the log file in the log folder; either one
    // satisfies the test.
    EXPECT_TRUE(ctx.logged("ProcessOrderAddOK Error:[無0301]") ||
                ReadWholeFile(ctx.folders().log + "OB20261210.log")
                        ->find(L("ProcessOrderAddOK Error:[無0301]")) != std::string::npos);
    list->onDispatch(svc::dispOrderList502, o20("00022", "0000", "00001000", "0009999") + ",x");
    EXPECT_NE(ReadWholeFile(ctx.folders().log + "OB20261210.log")
                  ->find(L("ProcessOrderModifyOK Error:找不到相對應的資料[市場序號:0009999]")),
              std::string::npos);
}

TEST_F(OrderList, TradeNoticeRequeriesAfterSendingAndKeepsRowsWithoutANumberOfTheirOwn) {
    Order a;
    // After a refusal one line still waits to be sent, so a trade notice for a listed order
    // queries nothing yet; the answer to the last send then brings a single query 0505.
    open({a});
    Line n1, n2;
    importU07({n1, n2});
    list->send();
    list->onRecord(o20("00011", "0030", "", "")); // refused: stays as "錯誤30" without a number
    const std::size_t queries = ctx.requests.size();
    list->onRecord(c24("0000101"));
    EXPECT_EQ(ctx.requests.size(), queries) << "a row still waits to be sent";
    list->send();
    list->onRecord(o20("00012", "0000", "00005000", "0000500"));
    ASSERT_EQ(ctx.requests.size(), queries + 2);
    EXPECT_EQ(GetFunCode(ctx.requests.back()), "0505") << "re-queried once nothing waits";
    // The re-query keeps the refused row, which has no market number, and adds the queried order
    // after it; a notice for an unknown order queries nothing.
    answerQuery({a});
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(row(0).code, "30") << "the refused line is kept";
    EXPECT_EQ(row(1).marketSeq, "0000101");

    list->onRecord(c24("0000999"));
    EXPECT_EQ(ctx.requests.size(), queries + 2);
}

TEST_F(OrderList, SequenceNumbersBeyondFiveDigitsAreRefused) {
    // The counter already stands at 99999, so the next seq would need six digits: send sends
    // nothing, the row stays unsent and the info names 99999.
    LoginCounters c;
    c.orderNo = "0005";
    c.orderTradeSeq = 99999;
    ctx.login(c);
    open({});
    Line n;
    importU07({n});
    const std::size_t sent = ctx.requests.size();
    list->send();
    EXPECT_EQ(ctx.requests.size(), sent);
    EXPECT_EQ(row(0).code, "101");
    EXPECT_TRUE(infoHas("99999"));
}

TEST_F(OrderList, ExportsWriteTheFilteredRowsAndReportFailures) {
    // b has no open quantity; with the unsent import the list holds three rows.
    Order a, b;
    b.seq = "0000102";
    b.qty = "00000000";
    open({a, b});
    Line n;
    importU07({n});
    ExportFilter none;
    // With no filter ticked the export fails and a dialog is shown.
    ctx.recorded.answers.clear();
    EXPECT_FALSE(list->exportRows(none));
    ASSERT_FALSE(ctx.recorded.shown.empty());

    ExportFilter done;
    done.done = true;
    done.unsent = true;
    // U09 holds the rows from last to first; the first 7 columns hold the market number and
    // columns 40-41 the answer code, blank for the unsent row.
    ASSERT_TRUE(list->exportRows(done));
    const auto u09 = ReadWholeFile(ctx.downloadFolder() + "U09");
    ASSERT_TRUE(u09);
    const std::vector<std::string> lines = SplitLines(*u09);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 7), "XXXXXXX") << "rows from the last to the first";
    EXPECT_EQ(lines[0].substr(40, 2), "  ");
    EXPECT_EQ(lines[2].substr(0, 7), "0000101");
    EXPECT_EQ(lines[2].substr(40, 2), "00");
    EXPECT_TRUE(infoHas("完成匯出檔案至"));

    // 存成匯入檔 writes import lines that read back as the same new orders.
    ExportFilter asImport;
    // Saving as an import file writes the open rows as A lines in U07; parsing them back gives two
    // records, since b has nothing open, and price 1000 is 10.00 in cents.
    asImport.asImportFile = true;
    ASSERT_TRUE(list->exportRows(asImport));
    const auto u07 = ReadWholeFile(ctx.uploadFolder() + "U07");
    const orderfiles::ParsedImport p = orderfiles::ParseImport(*u07, ImportMode::Batch);
    ASSERT_EQ(p.records.size(), 2u) << "a row with nothing open is left out";
    EXPECT_EQ(p.records[1].account, Account());
    EXPECT_EQ(p.records[1].price, 1000);
    EXPECT_EQ(p.records[1].quantity, 5000);
    EXPECT_EQ(p.records[1].operation, 'A');

    // A target that cannot be written is reported, not announced as done.
    EXPECT_FALSE(list->exportRows(done, ctx.folder + "/no/such/U09"));
    EXPECT_TRUE(infoHas("有誤，請先關閉檔案後再執行匯出!"));
    EXPECT_FALSE(infoHas("完成匯出檔案至"));
}

TEST_F(OrderList, AutomaticExportAppendsTheAnswersCode) {
    // Auto export appends one U09 line per answer as it arrives: the accepted order with its
    // market number and 00, the refused one with status 31 and the user in columns 42-49.
    open({});
    ASSERT_TRUE(list->startAutoExport());
    Line n1, n2;
    importU07({n1, n2});
    list->send();
    list->onRecord(o20("00011", "0000", "00005000", "0000601"));
    list->onRecord(o20("00012", "0031", "", ""));
    const std::vector<std::string> lines = SplitLines(*ReadWholeFile(ctx.downloadFolder() + "U09"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 7), "0000601");
    EXPECT_EQ(lines[0].substr(40, 2), "00");
    EXPECT_EQ(lines[1].substr(40, 2), "31");
    EXPECT_EQ(lines[1].substr(42, 8), "USER0001");
}

TEST_F(OrderList, ContinuousImportStopsAtTheFirstBadLineAndAsksBeforeResending) {
    open({});
    // The first U08 pass holds one good line, which is sent at once; its answer ends that send
    // before more lines are appended.
    WriteWholeFile(ctx.uploadFolder() + "U08", ImportBytes({Line{}}));
    ASSERT_TRUE(list->startContinuousImport());
    QElapsedTimer t;
    t.start();
    while (!list->inFlight() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(list->inFlight()) << "a pass without failure is sent at once";
    list->onRecord(o20("00011", "0000", "00005000", "0000701"));
    Line bad;
    bad.broker = "1030";
    orderfiles::AppendToFile(ctx.uploadFolder() + "U08", ImportBytes({Line{}, bad, Line{}}),
                             nullptr);
    t.restart();
    while (list->continuousRunning() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(list->continuousRunning());
    ASSERT_EQ(list->rows().size(), 2u) << "the line before the bad one is taken";
    EXPECT_TRUE(ctx.logged("第3行"));
    EXPECT_TRUE(ctx.logged("委託券商僅可為自家券商總分公司1030"));

    // Starting again on the same file, even from a list opened again, asks before its lines go
    // out again; "No" reads on after them.
    auto line3 = [&] {
        return std::count_if(ctx.logs.begin(), ctx.logs.end(), [](const std::string &l) {
            return l.find(L("第3行")) != std::string::npos;
        });
    };
    const auto before = line3();
    list.reset();
    list = std::make_unique<OrderListLogic>(ctx);
    list->readerIntervalMs = 10;
    ctx.recorded.answers = {DialogService::Answer::No};
    const std::size_t asked = ctx.recorded.shown.size();
    ASSERT_TRUE(list->startContinuousImport());
    EXPECT_EQ(ctx.recorded.shown.size(), asked + 1);
    t.restart();
    while (list->continuousRunning() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(list->rows().empty()) << "the lines taken before are not read again";
    EXPECT_EQ(line3(), before + 1) << "reading goes on at the line that stopped it";
    list->stopContinuousImport();
}

TEST_F(OrderList, RememberedTicksArePerUserAndStartAfterTheFirstQuery) {
    // The export tick is saved in the user's QAXSETUP.ini at once, but auto export starts only
    // after the first query; the import tick stays off, so continuous import does not start.
    list->setRememberExport(true);
    EXPECT_TRUE(list->rememberExport());
    EXPECT_FALSE(list->rememberImport());
    const auto ini = ReadWholeFile(ctx.session()->identity().userFolder + "QAXSETUP.ini");
    ASSERT_TRUE(ini);
    open({});
    EXPECT_TRUE(list->autoExportRunning());
    EXPECT_FALSE(list->continuousRunning());
}
