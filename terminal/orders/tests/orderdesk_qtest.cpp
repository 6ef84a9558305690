// The order list against gatesim's market, trading edition: DEALER01 of 1020 logs in and opens
// 委託修改,刪除 from its menu item; the firm's open orders of the day come with the first
// query; the sample batch order file trades, rests and is refused as gatesim's README says; a
// malformed batch file queues nothing; a deletion leaves the market; a fill of another firm
// reaches the list as a trade notice and the list queries again; an answer held back past the
// time-out marks its row timed out, and the late answer still settles it.
#include "controls/cp950.h"
#include "orders/orderlist_view.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_menus.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>
#include <memory>

using namespace orderlist;

namespace {
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
} // namespace

class OrderDeskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    TfrmOrderB *list() {
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<TfrmOrderB *>(s->widget())) return w;
        return nullptr;
    }
    OrderListLogic &logic() { return list()->logic(); }
    // The row of a stock's order (the last one when several), -1 when none.
    int rowOf(const std::string &stock, long long price = -1) {
        const auto &rows = logic().rows();
        for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
            const OrderRow &r = rows[static_cast<std::size_t>(i)];
            if (trim(r.stock) == stock && (price < 0 || r.price == price)) return i;
        }
        return -1;
    }
    const OrderRow &row(int i) { return logic().rows()[static_cast<std::size_t>(i)]; }
    bool settled() { return !logic().inFlight() && !logic().querying() && !logic().batchRunning(); }
    void copySample(const char *name) {
        const QString target =
            QString::fromStdString(list()->context().uploadFolder()) + QStringLiteral("U07");
        QFile::remove(target);
        QVERIFY(QFile::copy(QStringLiteral(GATESIM_DATA "/samples/") + QString::fromLatin1(name),
                            target));
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", std::string(), "1020", "DEALER01", "demo1234"));
    }
    void cleanupTestCase() { term_.reset(); }

    void the_list_opens_with_the_firms_open_orders() {
        term_->frame().action(Menu::OrderList)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(list() != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !logic().rows().empty(), 20000);
        // 1020's four opening orders, TRADER02's included.
        for (const char *stock : {"6401", "6404", "6413", "6416"}) {
            const int r = rowOf(stock);
            QVERIFY2(r >= 0, stock);
            QCOMPARE(row(r).code, std::string("00"));
            QVERIFY(row(r).ownSeq());
        }
        QCOMPARE(row(rowOf("6413")).confirmed, 1500LL);
    }

    void the_sample_batch_trades_rests_and_is_refused() {
        copySample("U07");
        QVERIFY(logic().startBatchImport());
        QTRY_VERIFY_WITH_TIMEOUT(!logic().batchRunning(), 10000);
        QVERIFY(logic().sendVisible());
        logic().send();
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !logic().sendVisible(), 20000);
        // 6410 buys 10000 at 13.40: 8000 trade at once, 2000 rest. (The trade's notice sets off
        // a query once the batch is sent: the accepted rows come back from the order file.)
        const int traded = rowOf("6410");
        QVERIFY(traded >= 0);
        QCOMPARE(row(traded).code, std::string("00"));
        QCOMPARE(row(traded).confirmed, 2000LL);
        QVERIFY(row(traded).ownSeq());
        for (long long price : {1810LL, 1020LL, 1660LL}) {
            const int r = [&] {
                for (const char *s : {"6401", "6413", "6416"})
                    if (int i = rowOf(s, price); i >= 0) return i;
                return -1;
            }();
            QVERIFY2(r >= 0, std::to_string(price).c_str());
            QCOMPARE(row(r).code, std::string("00"));
        }
        // 6404 at 30.00, beyond the hard limits: refused with "0030".
        const int refused = rowOf("6404", 3000);
        QVERIFY(refused >= 0);
        QCOMPARE(row(refused).code, std::string("30"));
        QCOMPARE(cp950::toUnicode(row(refused).text(ColStatus)), QString::fromUtf8("錯誤30"));
        QCOMPARE(row(refused).outcome, Outcome::Refused);
        // gatesim holds the resting ones under the numbers the list shows.
        const std::string book = term_->gatesim().ctl("market show 6401");
        QVERIFY2(book.find(row(rowOf("6401", 1810)).marketSeq) != std::string::npos, book.c_str());
    }

    void a_malformed_batch_file_queues_nothing() {
        const std::size_t before = logic().rows().size();
        copySample("U07_bad");
        logic().startBatchImport();
        QTRY_VERIFY_WITH_TIMEOUT(!logic().batchRunning(), 10000);
        QCOMPARE(logic().rows().size(), before);
        QVERIFY(!logic().sendVisible());
        // The report names the lines.
        const QString info = cp950::toUnicode(logic().info() + logic().summary());
        QVERIFY2(!info.isEmpty(), qPrintable(info));
    }

    void a_deletion_leaves_the_market() {
        const int r = rowOf("6401", 1810);
        QVERIFY(r >= 0);
        const std::string seq = row(r).marketSeq;
        logic().remove(r);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf("6401", 1810) < 0, 10000);
        const std::string book = term_->gatesim().ctl("market show 6401");
        QVERIFY2(book.find(seq) == std::string::npos, book.c_str());
    }

    void a_fill_reaches_the_list_through_a_trade_notice() {
        const int r = rowOf("6413", 990);
        QVERIFY(r >= 0);
        QCOMPARE(row(r).confirmed, 1500LL);
        const std::string reply = term_->gatesim().ctl("fill " + row(r).marketSeq + " 500");
        QVERIFY2(reply.find("rror") == std::string::npos, reply.c_str());
        // The C24 sets off a new query; the row comes back with what is left.
        QTRY_VERIFY_WITH_TIMEOUT(
            rowOf("6413", 990) >= 0 && row(rowOf("6413", 990)).confirmed == 1000LL, 20000);
    }

    void a_held_answer_times_out_and_the_late_answer_settles_its_row() {
        const std::string u07 = std::string(7, ' ') + "A" + "0123458" + "6416  " + "1" + "0016.50" +
                                "00002000" + "1020" + "HELD0001" + "\r\n";
        harness::writeFile(list()->context().uploadFolder() + "U07", u07);
        term_->gatesim().ctl("hold 0320 1");
        QVERIFY(logic().startBatchImport());
        // The fill before this left a query running; a send waits for it to end.
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        logic().send();
        QTRY_VERIFY_WITH_TIMEOUT(logic().inFlight(), 10000);
        // The time-out: the row in flight becomes "新增逾時" and sending stops.
        logic().onTimedOut();
        const int r = rowOf("6416", 1650);
        QVERIFY(r >= 0);
        QCOMPARE(row(r).code, std::string("121"));
        QVERIFY(!logic().inFlight());
        // The late answer still belongs to that row: it is accepted with its market number.
        term_->gatesim().ctl("release 0320");
        QTRY_VERIFY_WITH_TIMEOUT(row(rowOf("6416", 1650)).outcome == Outcome::Accepted, 10000);
        QVERIFY(row(rowOf("6416", 1650)).code == "00" || row(rowOf("6416", 1650)).code == "200");
        QVERIFY(row(rowOf("6416", 1650)).ownSeq());
    }
};

QTEST_MAIN(OrderDeskTest)
#include "orderdesk_qtest.moc"
