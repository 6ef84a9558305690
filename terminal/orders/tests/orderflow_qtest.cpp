// Order flows across the strip, the order list and gatesim's market, trading edition, DEALER01
// of 1020: a change typed in the strip from the list's 修改 lowers the order in the list and in
// the market, a change given up comes back to the list; the strip's over-limit refusals and an
// order of another firm's broker; a growing U08 sent line by line until gatesim refuses one,
// with its summary and the automatic U09; the filter's 存成匯入檔 read back as the same orders.
#include "controls/cp950.h"
#include "orders/orderentry_view.h"
#include "orders/orderfiles.h"
#include "orders/orderformats.h"
#include "orders/orderlist_view.h"
#include "shell/accountcheck.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <tuple>

using namespace orderlist;
using F = orders::OrderEntryLogic::Field;
using S = orders::OrderEntryLogic::State;

namespace {
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string account(const std::string &broker, const std::string &six = "123456") {
    return six + std::to_string(AccountCheckDigit(broker, six));
}

// One import line of broker 1020 (49 bytes and CR LF).
std::string importLine(const std::string &stock, char side, const std::string &price,
                       const std::string &shares, const std::string &user) {
    std::string s;
    const LineLayout &t = orders::ImportLine;
    t.set(s, "marketSeq", "");
    t.set(s, "operation", "A");
    t.set(s, "account", account("1020"));
    t.set(s, "stock", stock);
    t.set(s, "side", std::string(1, side));
    t.set(s, "price", price);
    t.set(s, "quantity", shares);
    t.set(s, "broker", "1020");
    t.set(s, "user", user);
    return s + "\r\n";
}
} // namespace

class OrderFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    TfrmOrderB *list() {
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<TfrmOrderB *>(s->widget())) return w;
        return nullptr;
    }
    OrderListLogic &logic() { return list()->logic(); }
    TfrmOrder *strip() { return term_->frame().findChild<TfrmOrder *>(); }
    orders::OrderEntryLogic &entry() { return strip()->logic(); }
    int rowOf(const std::string &stock, long long price = -1) {
        const auto &rows = logic().rows();
        for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
            const OrderRow &r = rows[static_cast<std::size_t>(i)];
            if (trim(r.stock) == stock && (price < 0 || r.price == price)) return i;
        }
        return -1;
    }
    int rowOfLine(int line) {
        const auto &rows = logic().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].line == line && rows[i].file.ends_with("U08")) return static_cast<int>(i);
        return -1;
    }
    const OrderRow &row(int i) { return logic().rows()[static_cast<std::size_t>(i)]; }
    bool settled() { return !logic().inFlight() && !logic().querying() && !logic().batchRunning(); }
    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }
    bool infoHas(const char *utf8) {
        return cp950::toUnicode(logic().info()).contains(QString::fromUtf8(utf8));
    }
    // Types an order into the strip: broker first, so that the account is checked with it.
    void type(const std::string &stock, const std::string &price, const std::string &lots,
              const std::string &broker = "1020") {
        for (auto [f, t] : {std::pair{F::Broker, broker},
                            {F::Account, account(broker)},
                            {F::Stock, stock},
                            {F::Price, price},
                            {F::Volume, lots}}) {
            entry().enter(f);
            entry().setText(f, t);
            entry().leave(f);
        }
    }
    std::string book(const std::string &stock) {
        return term_->gatesim().ctl("market show " + stock);
    }
    std::string uploadPath(const char *name) { return list()->context().uploadFolder() + name; }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", std::string(), "1020", "DEALER01", "demo1234"));
        QTRY_VERIFY_WITH_TIMEOUT(term_->frame().logic().state().menus.enabled(Menu::BtnOrder),
                                 30000);
        term_->frame().action(Menu::OrderList)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(list() != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(settled() && rowOf("6404") >= 0, 20000);
        term_->frame().action(Menu::OrderEntry)->trigger();
        QTRY_VERIFY(strip());
        QTRY_VERIFY_WITH_TIMEOUT(!entry().referencePrices().empty(), 15000);
    }
    void cleanupTestCase() { term_.reset(); }

    // 10002 sells 6404 3000 at 9.93: the dealer lowers it to one lot in the strip.
    void a_change_typed_in_the_strip_lowers_the_order_in_the_list_and_the_market() {
        const int r = rowOf("6404", 993);
        QVERIFY(r >= 0);
        QCOMPARE(row(r).confirmed, 3000LL);
        const std::string seq = row(r).marketSeq;
        logic().modify(r);
        QCOMPARE(row(r).code, std::string("112"));
        QTRY_VERIFY_WITH_TIMEOUT(entry().changeMode(), 10000);
        QCOMPARE(entry().state(), S::Change);
        QCOMPARE(entry().text(F::Volume), std::string("3"));

        entry().enter(F::Volume);
        entry().setText(F::Volume, "1");
        entry().leave(F::Volume);
        dialogs_.shown.clear();
        dialogs_.answers = {DialogService::Answer::Yes};
        QVERIFY(entry().send());
        QTRY_VERIFY_WITH_TIMEOUT(shown("委託成功！"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(row(rowOf("6404", 993)).confirmed == 1000LL, 10000);
        const OrderRow &after = row(rowOf("6404", 993));
        QCOMPARE(after.marketSeq, seq);
        QCOMPARE(after.quantity, 1000LL);
        QCOMPARE(after.code, std::string("00"));
        QCOMPARE(cp950::toUnicode(after.text(ColStatus)), QString::fromUtf8("完成"));
        QVERIFY(!entry().changeMode());
        // The market holds the lowered order under the same number.
        const std::string held = book("6404");
        const auto at = held.find(seq);
        QVERIFY2(at != std::string::npos, held.c_str());
        const std::string line = held.substr(at, held.find('\n', at) - at);
        QVERIFY2(line.find("1000") != std::string::npos && line.find("3000") == std::string::npos,
                 line.c_str());

        // Taking off nothing is refused in the strip: nothing is sent.
        const int again = rowOf("6404", 993);
        logic().modify(again);
        QTRY_VERIFY_WITH_TIMEOUT(entry().changeMode(), 10000);
        dialogs_.shown.clear();
        QVERIFY(!entry().send());
        QVERIFY(shown("委託修改數量必須小於"));
        entry().clear();
        QTRY_COMPARE(row(rowOf("6404", 993)).code, std::string("00"));
    }

    // A change the strip is cleared or closed on goes back to the list as 504.
    void a_change_given_up_in_the_strip_comes_back_to_the_list() {
        const int r = rowOf("6416", 1710);
        QVERIFY(r >= 0);
        const long long open = row(r).confirmed;
        logic().modify(r);
        QTRY_VERIFY_WITH_TIMEOUT(entry().changeMode(), 10000);
        QCOMPARE(row(r).code, std::string("112"));
        entry().setText(F::Volume, "1"); // typed, never sent
        entry().clear();
        QTRY_VERIFY_WITH_TIMEOUT(infoHas("使用者取消委託修改"), 10000);
        const OrderRow &back = row(rowOf("6416", 1710));
        QCOMPARE(back.code, std::string("00"));
        QCOMPARE(back.quantity, open);
        QVERIFY(logic().buttonsEnabled());

        // Hiding the strip gives the change back too, and 修改 works again afterwards.
        logic().modify(rowOf("6416", 1710));
        QTRY_VERIFY_WITH_TIMEOUT(entry().changeMode(), 10000);
        entry().hide();
        QTRY_COMPARE(row(rowOf("6416", 1710)).code, std::string("00"));
        logic().modify(rowOf("6416", 1710));
        QTRY_VERIFY_WITH_TIMEOUT(entry().changeMode(), 10000);
        QCOMPARE(row(rowOf("6416", 1710)).code, std::string("112"));
        entry().clear();
        QTRY_COMPARE(row(rowOf("6416", 1710)).code, std::string("00"));
    }

    // 超限單 is for prices outside the range: inside it, or beyond the hard limits, gatesim
    // refuses it with "0030", and the strip says which of the two it was.
    void over_limit_orders_refused_with_their_own_texts() {
        struct Case {
            const char *price, *text;
        } cases[] = {
            // 6410's reference is 13.30: 13.00 is inside the range.
            {"13.00", "並未超過Velmora規定之價格範圍"},
            // Beyond twice the reference: only a released order can go.
            {"30.00", "請以【放行單】方式"},
        };
        for (const Case &c : cases) {
            entry().clear();
            const std::string no = entry().text(F::OrderNo);
            type("6410", c.price, "1");
            dialogs_.shown.clear();
            dialogs_.answers = {DialogService::Answer::Yes, DialogService::Answer::Yes};
            QVERIFY2(entry().sendOverLimit(), c.price);
            QTRY_VERIFY2_WITH_TIMEOUT(shown(c.text), c.price, 10000);
            QCOMPARE(entry().state(), S::Idle);
            QCOMPARE(entry().text(F::OrderNo), no); // the number stays for the next try
        }
    }

    void an_order_of_another_firms_broker_is_refused() {
        entry().clear();
        const std::string no = entry().text(F::OrderNo);
        type("6410", "13.00", "1", "1030");
        QVERIFY(!entry().invalid(F::Account));
        dialogs_.shown.clear();
        dialogs_.orderWarnings.clear();
        dialogs_.answers = {DialogService::Answer::Yes, DialogService::Answer::Yes};
        QVERIFY(entry().send());
        // The strip warns about the broker first, then gatesim refuses it.
        QVERIFY(!dialogs_.orderWarnings.empty());
        QTRY_VERIFY_WITH_TIMEOUT(shown("委託錯誤:委託券商非本公司"), 10000);
        QCOMPARE(entry().state(), S::Idle);
        QCOMPARE(entry().text(F::OrderNo), no);
        const int r = rowOf("6410", 1300);
        QVERIFY(r < 0 || row(r).broker != "1030");
        entry().clear();
    }

    // A U08 that grows while the list watches it: lines go out as they come, until gatesim
    // refuses one; the stop names the accepted, refused and unsent lines, and the automatic
    // U09 holds one line per answer with its code.
    void a_growing_u08_is_sent_until_a_refusal_stops_it() {
        const std::string u08 = uploadPath("U08"), u09 = list()->context().downloadFolder() + "U09";
        harness::writeFile(u08, "");
        QFile::remove(QString::fromStdString(u09));
        QVERIFY(logic().startAutoExport());
        logic().readerIntervalMs = 100;
        dialogs_.answers = {DialogService::Answer::Yes};
        QVERIFY(logic().startContinuousImport());
        QVERIFY(logic().continuousRunning());

        std::string err;
        QVERIFY(orderfiles::AppendToFile(
            u08, importLine("6401", '1', "0018.00", "00001000", "FLOW0001"), &err));
        QTRY_VERIFY_WITH_TIMEOUT(
            rowOfLine(1) >= 0 && row(rowOfLine(1)).outcome == Outcome::Accepted, 15000);
        QVERIFY(orderfiles::AppendToFile(
            u08, importLine("6413", '2', "0010.30", "00002000", "FLOW0002"), &err));
        QTRY_VERIFY_WITH_TIMEOUT(
            rowOfLine(2) >= 0 && row(rowOfLine(2)).outcome == Outcome::Accepted, 15000);
        QVERIFY(logic().continuousRunning());
        // Line 3 lies beyond the hard limits (6404's reference 9.88); line 4 comes with it.
        QVERIFY(
            orderfiles::AppendToFile(u08,
                                     importLine("6404", '1', "0030.00", "00001000", "FLOW0003") +
                                         importLine("6401", '1', "0018.01", "00001000", "FLOW0004"),
                                     &err));
        QTRY_VERIFY_WITH_TIMEOUT(!logic().continuousRunning(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!logic().inFlight(), 10000);

        QVERIFY(rowOfLine(3) >= 0);
        QCOMPARE(row(rowOfLine(3)).code, std::string("30"));
        QCOMPARE(row(rowOfLine(3)).outcome, Outcome::Refused);
        const QString summary = cp950::toUnicode(logic().summary());
        QVERIFY2(summary.contains(QString::fromUtf8("成功2筆[1,2]")), qPrintable(summary));
        QVERIFY2(summary.contains(QString::fromUtf8("拒絕1筆[3]")), qPrintable(summary));
        QVERIFY(rowOfLine(4) >= 0);
        QCOMPARE(row(rowOfLine(4)).outcome, Outcome::None);
        QVERIFY2(summary.contains(QString::fromUtf8("未申報1筆[4]")), qPrintable(summary));
        // The market holds what was accepted, under the numbers the list shows.
        const std::string seq1 = row(rowOfLine(1)).marketSeq;
        QVERIFY(row(rowOfLine(1)).ownSeq());
        QVERIFY2(book("6401").find(seq1) != std::string::npos, book("6401").c_str());

        // U09: one line per answer, in answer order, with the status code and the user field.
        const auto bytes = ReadWholeFile(u09);
        QVERIFY(bytes);
        const std::vector<std::string> lines = SplitLines(*bytes);
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0].substr(0, 7), seq1);
        QCOMPARE(lines[0].substr(40, 2), std::string("00"));
        QCOMPARE(lines[0].substr(42, 8), std::string("FLOW0001"));
        QCOMPARE(lines[1].substr(0, 7), row(rowOfLine(2)).marketSeq);
        QCOMPARE(lines[1].substr(40, 2), std::string("00"));
        QCOMPARE(lines[2].substr(40, 2), std::string("30"));
        QCOMPARE(lines[2].substr(42, 8), std::string("FLOW0003"));
        logic().stopAutoExport();
    }

    // 存成匯入檔 writes every row with a quantity (the refused and unsent ones too, so that they
    // can be sent again) as a batch file that reads back as the same orders.
    void saved_as_an_import_file_the_rows_read_back_the_same() {
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        using Key = std::tuple<std::string, char, long long, long long, std::string>;
        std::vector<Key> open;
        int beyond = 0;
        for (const OrderRow &r : logic().rows())
            if (r.quantity > 0) {
                open.emplace_back(trim(r.stock), r.side, r.price, r.quantity, r.account);
                if (r.code == "30") ++beyond;
            }
        QVERIFY(!open.empty());
        QCOMPARE(beyond, 1);
        QFile::remove(QString::fromStdString(uploadPath("U07")));
        ExportFilter asImport;
        asImport.asImportFile = true;
        dialogs_.answers = {DialogService::Answer::Yes};
        QVERIFY2(logic().exportRows(asImport), logic().info().c_str());
        const auto written = ReadWholeFile(uploadPath("U07"));
        QVERIFY(written);
        const orderfiles::ParsedImport parsed =
            orderfiles::ParseImport(*written, orderfiles::ImportMode::Batch);
        QVERIFY(parsed.malformed.empty());
        std::vector<Key> back;
        for (const auto &rec : parsed.records) {
            QCOMPARE(rec.operation, 'A');
            back.emplace_back(rec.stock, rec.side, rec.price, rec.quantity, rec.account);
        }
        std::sort(open.begin(), open.end());
        std::sort(back.begin(), back.end());
        QVERIFY(open == back);

        // Imported again: every line is queued as a new order; gatesim refuses only the one
        // beyond the hard limits again.
        const std::size_t before = logic().rows().size();
        dialogs_.answers = {DialogService::Answer::Yes};
        QVERIFY(logic().startBatchImport());
        QTRY_VERIFY_WITH_TIMEOUT(!logic().batchRunning(), 10000);
        QCOMPARE(logic().rows().size(), before + back.size());
        QVERIFY(logic().sendVisible());
        // The refusal stops the sending; 申報 again sends the rest.
        for (int pass = 0; pass < 3 && logic().sendVisible(); ++pass) {
            logic().send();
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
        }
        QVERIFY(!logic().sendVisible());
        int accepted = 0, refused = 0;
        for (std::size_t i = before; i < before + back.size(); ++i) {
            const OrderRow &r = logic().rows()[i];
            if (r.outcome == Outcome::Accepted && r.ownSeq()) ++accepted;
            if (r.outcome == Outcome::Refused && r.code == "30" && r.price == 3000) ++refused;
        }
        QCOMPARE(accepted, static_cast<int>(back.size()) - 1);
        QCOMPARE(refused, 1);
    }

    // Closing the strip while it holds a change gives the change back as well.
    void closing_the_strip_gives_its_change_back() {
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        const int r = rowOf("6416", 1710);
        QVERIFY(r >= 0);
        logic().modify(r);
        QTRY_VERIFY_WITH_TIMEOUT(entry().changeMode(), 10000);
        QCOMPARE(row(rowOf("6416", 1710)).code, std::string("112"));
        strip()->close();
        QTRY_COMPARE(row(rowOf("6416", 1710)).code, std::string("00"));
        QVERIFY(infoHas("使用者取消委託修改"));
    }
};

QTEST_MAIN(OrderFlowTest)
#include "orderflow_qtest.moc"
