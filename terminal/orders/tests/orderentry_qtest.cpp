// The order entry strip on screen against FakeMainService: typing an order with the keys sends
// its record, the side and unit toggle by key, Esc hides it, a rejected order stays in the
// fields, a change passed by the order list shows the strip in change mode, and closing gives
// a change back and tells the main window.

#include "controls/cp950.h"
#include "orders/orderentry_view.h"
#include "orders/orderformats.h"
#include "shell/accountcheck.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowtable.h"
#include "testsupport/fake_context.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

using F = orders::OrderEntryLogic::Field;

namespace {

// Writes a one-stock table, 6500 named 甲 padded to 77 characters and followed by "TWD", plus a
// broker row for 1020 padded to 38. It then logs in with order number "0009" and trade sequence
// 40; the record expected below carries "00041".
void Prepare(FakeMainService &main) {
    const std::string folder = main.folders().systemData;
    WriteWholeFile(folder + "017",
                   PadRightTo(PadRightTo("6500", 6) + "01" + PadRightTo(cp950::lit("甲"), 16), 77) +
                       "TWD\r\n");
    WriteWholeFile(folder + "008", PadRightTo("6500  1020", 38) + "\r\n");
    main.tables.setFolder(folder);
    main.tables.setEdition(Edition::Trading);
    main.tables.LoadStocks();
    main.tables.LoadIntroBrokers();
    LoginCounters counters;
    counters.orderNo = "0009";
    counters.orderTradeSeq = 40;
    main.login(counters);
}

// A missing or renamed widget aborts the whole run through `qFatal` instead of returning null and
// crashing later on a dereference.
template <class T> T *child(QWidget *w, const char *name) {
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// Keeps only the order records, function codes 0301 and 0302, in the order they were sent. The
// 0531 record the strip sends when opened is dropped.
std::vector<std::string> ordersSent(FakeMainService &main) {
    std::vector<std::string> out;
    for (const std::string &r : main.records())
        if (r.compare(0, 4, "0301") == 0 || r.compare(0, 4, "0302") == 0) out.push_back(r);
    return out;
}

} // namespace

class OrderEntryWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test gets a fresh recorder installed as the dialog service, so messages are captured
    // instead of shown. `cleanup` uninstalls it so no later code reaches it.
    void init() {
        recorded_ = RecordingDialogs{};
        setDialogService(&recorded_);
    }
    void cleanup() { setDialogService(nullptr); }

    void the_row_docks_it_at_the_bottom_and_esc_toggles_it() {
        const WindowRow *row = findWindow(svc::tag::orderEntry);
        QVERIFY(row);
        QCOMPARE(int(row->placement), int(Placement::DockedBottomStrip));
        QVERIFY(row->escToggles);
        QCOMPARE(int(row->menu), int(Menu::OrderEntry));
        QCOMPARE(int(row->button), int(Menu::BtnOrder));
        // Not created while the order list's continuous import runs.
        FakeMainService main;
        Prepare(main);
        // While the order list's continuous import runs, the factory refuses to build the strip
        // and returns null.
        main.services->continuousImport = true;
        QCOMPARE(row->factory(main, nullptr), nullptr);
    }

    void typing_an_order_sends_it_and_esc_hides_the_dock() {
        FakeMainService main;
        Prepare(main);
        QMainWindow frame;
        auto *dock = new QDockWidget(&frame);
        auto *w = new TfrmOrder(main);
        dock->setWidget(w);
        frame.addDockWidget(Qt::BottomDockWidgetArea, dock);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();
        QTRY_VERIFY(w->control(F::OrderNo)->hasFocus());
        QCOMPARE(child<QLineEdit>(w, "txtOrderNo")->text(), QStringLiteral("0009"));
        // Creating the strip sends exactly one record, a 0531, before any order.
        QVERIFY(main.records().size() == 1 && main.records()[0].compare(0, 4, "0531") == 0);

        // Order number, account, stock, side (a key turns it to 賣), price, quantity, unit.
        const std::string account = "123456" + std::to_string(AccountCheckDigit("1020", "123456"));
        QTest::keyClick(w->control(F::OrderNo), Qt::Key_Return);
        QTRY_VERIFY(w->control(F::Account)->hasFocus());
        QTest::keyClicks(w->control(F::Account), QString::fromStdString(account));
        QTest::keyClick(w->control(F::Account), Qt::Key_Return);
        QTRY_VERIFY(w->control(F::Stock)->hasFocus());
        auto *stock = child<QComboBox>(w, "cboStock");
        QTest::keyClicks(stock->lineEdit(), QStringLiteral("6500"));
        QTest::keyClick(stock->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(w->control(F::Side)->hasFocus());
        // Space toggles the side to 賣. Right arrow, not Return, then moves on to the price.
        QTest::keyClick(w->control(F::Side), Qt::Key_Space);
        QCOMPARE(child<QLineEdit>(w, "txtBorS")->text(), QString::fromUtf8("賣"));
        QTest::keyClick(w->control(F::Side), Qt::Key_Right);
        QTRY_VERIFY(w->control(F::Price)->hasFocus());
        QTest::keyClicks(w->control(F::Price), QStringLiteral("10.5"));
        QTest::keyClick(w->control(F::Price), Qt::Key_Return);
        QTRY_VERIFY(w->control(F::Volume)->hasFocus());
        // The price is formatted once the field is left, so "10.5" becomes "10.50".
        QCOMPARE(child<QLineEdit>(w, "txtPrice")->text(), QStringLiteral("10.50"));
        QTest::keyClicks(w->control(F::Volume), QStringLiteral("3"));
        QTest::keyClick(w->control(F::Volume), Qt::Key_F12);

        std::vector<std::string> sent = ordersSent(main);
        QCOMPARE(sent.size(), std::size_t(1));
        // `substr(22)` skips the header: 4-character function code, 8-character origin,
        // 6-character time, 4-character code. The typed quantity 3 travels as "00003000" and the
        // price as "0010.50".
        QCOMPARE(sent[0].substr(22), "N"
                                     "00041"
                                     "1020"
                                     "T"
                                     "0009" +
                                         account +
                                         "6500  "
                                         "1"
                                         "2"
                                         "0010.50"
                                         "00003000");
        // While the order waits for its answer, the price field and the send button stay disabled.
        QVERIFY(!w->control(F::Price)->isEnabled());
        QVERIFY(!w->sendButton()->isEnabled());

        // Rejected: the order stays for correction.
        const std::string answer = RecordHeader{"0320", w->originId(), "090001", "0035"}.text() +
                                   orders::RequestSeqOf(sent[0]) + "00000000" + "       ";
        w->ReceiveDispatchData(svc::dispRecord, answer);
        QVERIFY(w->control(F::Price)->isEnabled());
        QCOMPARE(child<QLineEdit>(w, "txtPrice")->text(), QStringLiteral("10.50"));
        QVERIFY(!recorded_.shown.empty());

        // Esc hides the dock, never destroys the strip.
        QTest::keyClick(w->control(F::Volume), Qt::Key_Escape);
        QTRY_VERIFY(!dock->isVisible());
        QVERIFY(main.registry().FindByTag(svc::tag::orderEntry));

        // The order list passes an order: the strip shows it in change mode.
        std::string text;
        const LineLayout &t = orders::ChangeText;
        t.set(text, "orderNo", "0003");
        t.set(text, "account", "0000005");
        t.set(text, "stock", "6500");
        t.set(text, "sideText", cp950::lit("買"));
        t.set(text, "price", "0010.00");
        t.set(text, "quantity", "00005000");
        t.set(text, "unitText", cp950::lit("張"));
        t.set(text, "marketSeq", "0000077");
        t.set(text, "broker", "1020");
        w->ReceiveDispatchData(svc::dispOpenOrder, text);
        QTRY_VERIFY(dock->isVisible());
        QCOMPARE(child<QLineEdit>(w, "txtVolume")->text(), QStringLiteral("5"));
        QVERIFY(w->control(F::Volume)->isEnabled());
        QVERIFY(!w->control(F::Price)->isEnabled());

        // Closing gives the change back and tells the main window.
        w->close();
        QVERIFY(main.sent(svc::cmdOrderList504));
        QVERIFY(main.sent(svc::cmdChildClose));
        QVERIFY(!main.registry().FindByTag(svc::tag::orderEntry));
    }

    void an_unknown_stock_is_reported_once_and_cleared() {
        FakeMainService main;
        Prepare(main);
        TfrmOrder w(main);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        auto *stock = child<QComboBox>(&w, "cboStock");
        stock->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stock->hasFocus());
        QTest::keyClicks(stock->lineEdit(), QStringLiteral("9999"));
        QTest::keyClick(stock->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(!stock->hasFocus());
        // Counts the messages so that a stock reported twice fails, not just a missing report.
        // After the report the combo text must be empty.
        int errors = 0;
        for (const auto &s : recorded_.shown)
            if (s.text.contains(QString::fromUtf8("無此檔股票"))) ++errors;
        QCOMPARE(errors, 1);
        QCOMPARE(stock->currentText(), QString());
    }

  private:
    // Kept as a member so it outlives each test's widgets; `init` replaces it with a fresh
    // recorder before every test.
    RecordingDialogs recorded_;
};

QTEST_MAIN(OrderEntryWindowTest)
#include "orderentry_qtest.moc"
