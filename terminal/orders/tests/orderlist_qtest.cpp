// The order list window: its window-table row, the grid over the logic's rows with the hidden
// columns, the information line and note, the 申報 button only while rows wait, and the
// export filter dialog's choices.
#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "orders/orderformats.h"
#include "orders/orderlist_view.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "shell/windowtable.h"
#include "testsupport/fake_context.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

// One fake main service serves both slots; the first logs it in.
class OrderListViewTest : public QObject {
    Q_OBJECT

    FakeMainService main;

  private slots:
    // The window-table row is found by the list's tag and must open from the OrderList menu entry.
    void the_window_lists_the_answer_and_shows_the_send_button_only_while_rows_wait() {
        const WindowRow *row = findWindow(svc::tag::orderList);
        QVERIFY(row);
        QCOMPARE(row->menu, Menu::OrderList);
        main.login();
        // The one-line stock file is written and loaded before the window is built.
        WriteWholeFile(main.folders().systemData + "017", "6500  01ALPHA           \r\n");
        main.tables.setFolder(main.folders().systemData);
        main.tables.setEdition(Edition::Trading);
        main.tables.LoadStocks();

        TfrmOrderB w(main);
        QCOMPARE(w.windowTitle(), QString::fromUtf8("委託修改,刪除"));
        // Building the window sends a request whose record code is 0505, and that request is the
        // last record sent.
        const std::vector<std::string> sent = main.records();
        QVERIFY(!sent.empty());
        QCOMPARE(QString::fromStdString(sent.back().substr(0, 4)), QString("0505"));
        const std::string origin = w.originId();
        // The answer carries the window's own originId and names R01 as the file to read; the
        // later file acknowledgement for R01 makes the window read that file into rows.
        w.ReceiveDispatchData(
            svc::dispRecord,
            RecordBuilder(orders::OrderListAnswer).originId(origin).set("fileCode", "R01").str());
        std::string line;
        const LineLayout &t = orders::OrderListLine;
        t.set(line, "stock", "6500");
        t.set(line, "orderNo", "T0001");
        t.set(line, "broker", "1020");
        t.set(line, "marketSeq", "0000101");
        t.set(line, "account", "0000016");
        t.set(line, "unit", "1");
        t.set(line, "side", "2");
        t.set(line, "price", "0010.00");
        t.set(line, "quantity", "00005000");
        t.set(line, "time", "090000");
        WriteWholeFile(main.folders().download + "R01", line + "\n");
        w.ReceiveDispatchData(svc::dispFileAck, "0000R01");
        QCOMPARE(w.model()->rowCount(), 1);
        // Side "2" shows as 賣, and the order counts as 完成.
        QCOMPARE(w.model()->data(w.model()->index(0, orderlist::ColSide)).toString(),
                 QString::fromUtf8("賣"));
        QCOMPARE(w.model()->data(w.model()->index(0, orderlist::ColStatus)).toString(),
                 QString::fromUtf8("完成"));
        // The confirmed column stays hidden while the quantity column is shown.
        QVERIFY(w.grid()->isColumnHidden(orderlist::ColConfirmed));
        QVERIFY(!w.grid()->isColumnHidden(orderlist::ColQuantity));
        auto *info = w.findChild<QLabel *>("pnlInfo");
        QVERIFY(info->text().contains(QString::fromUtf8("目前委託筆數共1筆")));
        auto *hint = w.findChild<QLabel *>("lblHint");
        QVERIFY(hint->text().contains(QString::fromUtf8("U08")));
        // The only row came from the list file, so no row waits and 申報 stays hidden.
        auto *send = w.findChild<QPushButton *>("btnSend");
        QVERIFY(send->isHidden());
    }

    // Ticking a status box while the import-file choice is set moves the choice to status, so the
    // filter is no longer an import file and carries only the ticked error status.
    void the_filter_dialog_selects_status_when_a_box_is_ticked() {
        TOfillter d;
        d.rbImport->setChecked(true);
        d.cbError->setChecked(true);
        QVERIFY(d.rbStatus->isChecked());
        const orderlist::ExportFilter f = d.filter();
        QVERIFY(!f.asImportFile);
        QVERIFY(f.error && !f.done);
    }
};

QTEST_MAIN(OrderListViewTest)
#include "orderlist_qtest.moc"
