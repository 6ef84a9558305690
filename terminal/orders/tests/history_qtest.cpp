// The order and trade history windows in the trading edition against gatesim: DEALER01 of 1020
// queries the whole firm's trades with totals, sees a live trade notice join the grid and prints
// the list; KEYIN01 of 5850 gets its own firm with its own number chosen; TRADER02 is refused
// and the window closes; the order window for the firm and for the branch 1021, a C07 line and
// a refused answer.
#include "controls/cp950.h"
#include "controls/printpreview.h"
#include "controls/rowtable.h"
#include "orders/history_view.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>
#include <sstream>

using namespace orders::history;

namespace {
// Returns the first MDI child whose widget is a W, or null. The tests poll it to wait for a window
// to open or close.
template <class W> W *find(harness::Terminal &t) {
    for (QMdiSubWindow *s : t.frame().mdiArea()->subWindowList())
        if (auto *w = qobject_cast<W *>(s->widget())) return w;
    return nullptr;
}

// Logic strings are CP950 while widgets hold QString, so comparisons go through this conversion.
QString U(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

// The market sequence number of broker's open order in a stock, from gatesim's book.
std::string openOrderOf(harness::Terminal &t, const std::string &stock, const std::string &broker) {
    // Reads gatesim's book listing word by word: side, sequence, broker. Returns the first buy or
    // sell line of that broker, or empty when there is none.
    std::istringstream in(t.gatesim().ctl("market show " + stock));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string side, seq, who;
        words >> side >> seq >> who;
        if ((side == "buy" || side == "sell") && who == broker) return seq;
    }
    return {};
}
} // namespace

class HistoryWindowsTest : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs_;

    // A substring match against every recorded dialog, not only the last one.
    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }

    // Returns null when the harness cannot start the trading edition or the login fails, so the
    // caller's QVERIFY(t) stops the test.
    std::unique_ptr<harness::Terminal> login(const char *broker, const char *user,
                                             const char *password) {
        auto t = std::make_unique<harness::Terminal>();
        if (!t->ok() || !t->start("trading")) return nullptr;
        if (!t->loginFully(QString::fromLatin1(broker), QString::fromLatin1(user),
                           QString::fromLatin1(password)))
            return nullptr;
        return t;
    }

  private slots:
    void initTestCase() {
        // Dialogs are recorded instead of shown. setClock is replaced by a stub that only returns
        // false.
        setDialogService(&dialogs_);
        LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
    }
    void cleanupTestCase() { setDialogService(nullptr); }

    void dealer_queries_the_firm_sees_a_live_notice_and_prints() {
        auto t = login("1020", "DEALER01", "demo1234");
        QVERIFY(t);
        // The menu action becomes enabled only when the login has finished, so the test waits up
        // to 30 seconds for it.
        QTRY_VERIFY_WITH_TIMEOUT(t->frame().action(Menu::TradeHistory)->isEnabled(), 30000);
        t->frame().action(Menu::TradeHistory)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(find<TfrmTradeH>(*t), 10000);
        TfrmTradeH *w = find<TfrmTradeH>(*t);
        TradeHistoryLogic &logic = w->logic();
        QTRY_VERIFY_WITH_TIMEOUT(logic.controlsEnabled() && !logic.querying(), 15000);
        QVERIFY(w->context().session()->tradeQueryOpen);
        QCOMPARE(w->brokerBox()->itemText(0), QString::fromUtf8("全公司"));
        QCOMPARE(w->traderBox()->currentText(), U(logic.traders()[logic.trader()].text));

        logic.chooseBroker(0);
        w->queryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!logic.querying() && w->model()->rowCount() > 0, 15000);
        QVERIFY(w->statusBar()->currentMessage().startsWith(QString::fromUtf8("買總量:")));
        QVERIFY(!w->buyAverage()->text().isEmpty());
        QVERIFY2(w->dollarNotice()->isVisibleTo(w), "the seed has a trade in USD");
        QCOMPARE(w->grid()->currentIndex().row(), 0);
        const int before = w->model()->rowCount();

        // Filling 500 of an open 1020 order in 6401 produces a live trade notice. It must add
        // exactly one row and rewrite the totals line.
        const std::string seq = openOrderOf(*t, "6401", "1020");
        QVERIFY(!seq.empty());
        QVERIFY(t->gatesim().ctl("fill " + seq + " 500").find("ERR") == std::string::npos);
        QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), before + 1, 10000);
        QVERIFY(w->statusBar()->currentMessage().startsWith(QString::fromUtf8("買總量:")));

        int pages = 0;
        // The hook captures the pages instead of opening a preview. It is reset afterwards so
        // later tests print normally.
        printpreview::hook = [&](const std::vector<QString> &p, bool) {
            pages = static_cast<int>(p.size());
        };
        w->printButton()->click();
        QTRY_VERIFY(pages > 0);
        printpreview::hook = nullptr;
        const std::vector<std::string> printed = sharedPrintList();
        // All rows plus 10 fixed lines, matching the unit test's two rows giving 12 lines.
        QCOMPARE(static_cast<int>(printed.size()), before + 1 + 10);
        QVERIFY(U(printed[0]).contains(QString::fromUtf8("Zel系統_成交查詢")));

        w->close();
        QTRY_VERIFY(!find<TfrmTradeH>(*t));
        t->close();
    }

    void keyin_sees_its_own_firm_with_its_own_number() {
        auto t = login("5850", "KEYIN01", "demo4567");
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(t->frame().action(Menu::TradeHistory)->isEnabled(), 30000);
        t->frame().action(Menu::TradeHistory)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(find<TfrmTradeH>(*t), 10000);
        TfrmTradeH *w = find<TfrmTradeH>(*t);
        TradeHistoryLogic &logic = w->logic();
        // With a single trader, the query may already be running when the list arrives, so either
        // state is accepted. The button is clicked only if no rows arrived.
        QTRY_VERIFY_WITH_TIMEOUT(logic.controlsEnabled() || logic.querying(), 15000);
        QCOMPARE(w->brokerBox()->count(), 1);
        QVERIFY(w->brokerBox()->currentText().startsWith("5850-"));
        QVERIFY(!w->brokerBox()->isEnabled());
        QVERIFY(!w->traderBox()->isEnabled());
        QVERIFY(logic.trader() >= 0);
        const std::string own = logic.traders()[logic.trader()].code;
        QVERIFY(!own.empty());
        QTRY_VERIFY_WITH_TIMEOUT(!logic.querying(), 15000);
        if (!logic.filled()) w->queryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!logic.querying() && logic.controlsEnabled(), 15000);
        QVERIFY(!shown("無查詢權限"));
        // Every row belongs to the logged-in KEYIN01.
        for (const TradeRow &r : logic.rows())
            QCOMPARE(QString::fromStdString(r.trader), QStringLiteral("KEYIN01"));
        t->close();
    }

    void trader_without_the_rights_is_refused() {
        auto t = login("1020", "TRADER02", "demo2345");
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(t->frame().action(Menu::TradeHistory)->isEnabled(), 30000);
        // Cleared so that shown() matches only dialogs from this window.
        dialogs_.shown.clear();
        t->frame().action(Menu::TradeHistory)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(shown("委託只允許KeyIn及主管權限,您的權限無法查詢委託明細!"),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!find<TfrmTradeH>(*t), 10000);
        t->close();
    }

    void order_window_for_the_firm_and_the_branch() {
        auto t = login("1020", "DEALER01", "demo1234");
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(t->frame().action(Menu::OrderHistory)->isEnabled(), 30000);
        t->frame().action(Menu::OrderHistory)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(find<TfrmOrderH>(*t), 10000);
        TfrmOrderH *w = find<TfrmOrderH>(*t);
        OrderHistoryLogic &logic = w->logic();
        QTRY_VERIFY_WITH_TIMEOUT(logic.controlsEnabled(), 15000);

        logic.chooseBroker(0); // 全公司
        w->queryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!logic.querying() && w->model()->rowCount() > 0, 15000);
        const int firm = w->model()->rowCount();
        bool branch = false;
        for (const OrderRow &r : logic.rows())
            branch = branch || r.broker == "1021";
        QVERIFY(branch);
        QCOMPARE(w->infoLine()->text(), QString::fromUtf8("完成下載委託明細資料！"));
        // The order window hides column 3 of the grid.
        QVERIFY(w->grid()->isColumnHidden(3));

        int at1021 = -1;
        for (int i = 0; i < static_cast<int>(logic.brokers().size()); ++i)
            if (logic.brokers()[static_cast<std::size_t>(i)].code == "1021") at1021 = i;
        // Index 0 is 全公司, so a found 1021 entry is always above 0.
        QVERIFY(at1021 > 0);
        logic.chooseBroker(at1021);
        w->queryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!logic.querying() && logic.controlsEnabled(), 15000);
        QVERIFY(w->model()->rowCount() > 0 && w->model()->rowCount() < firm);
        for (const OrderRow &r : logic.rows())
            QCOMPARE(QString::fromStdString(r.broker), QStringLiteral("1021"));

        const std::string seq = openOrderOf(*t, "6404", "1020");
        QVERIFY(!seq.empty());
        // This fill changes a 1020 order, which produces the order change line instead of a grid
        // update.
        t->gatesim().ctl("fill " + seq + " 1000");
        QTRY_VERIFY_WITH_TIMEOUT(
            w->infoLine()->text().startsWith(QString::fromUtf8("主機傳來最新委託異動通知[")),
            10000);

        // Forces the next 0511 answer to status 0002. The refusal shows on the information line
        // and the controls come back.
        t->gatesim().ctl("force 0511 0002");
        w->queryButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->infoLine()->text(),
                                  QString::fromUtf8("查詢失敗,無查詢權限[0002]！"), 15000);
        QVERIFY(logic.controlsEnabled());
        t->close();
    }
};

QTEST_MAIN(HistoryWindowsTest)
#include "history_qtest.moc"
