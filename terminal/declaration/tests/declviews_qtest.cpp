// The two declaration windows on the offscreen screen without a gateway: the trade date switch,
// edit mode of the entry form, closing with lines left, the wait timer's time-out, the grid's
// trustee cells and printing through the main window.
#include "controls/cp950.h"
#include "declaration/dealdispatch_view.h"
#include "declaration/declformats.h"
#include "declaration/orderupload_view.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "testsupport/fake_context.h"

#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

using FakeMain = FakeMainService;
} // namespace

// The windows are built against a fake main service with no gateway, so only the window logic and
// the offscreen widgets run.
class DeclarationViewsTest : public QObject {
    Q_OBJECT
    RecordingDialogs dialogs_;
    QTemporaryDir dir_;

  private slots:
    void init() {
        setDialogService(&dialogs_);
        dialogs_.shown.clear();
        dialogs_.answers.clear();
    }
    void cleanup() { setDialogService(nullptr); }

    // For the current day, list tab 4 and entry tab 1 are visible. Checking the radio button found
    // by its text changes the title and hides both tabs.
    void previous_day_hides_the_retention_tabs() {
        FakeMain main;
        TmainFrm_ZelUpload_Deal w(main);
        w.show();
        QVERIFY(w.listTabs()->isTabVisible(4));
        QVERIFY(w.entryTabs()->isTabVisible(1));
        auto radios = w.findChildren<QRadioButton *>();
        QRadioButton *previous = nullptr;
        for (QRadioButton *r : radios)
            if (r->text() == U("前一營業日")) previous = r;
        QVERIFY(previous);
        previous->setChecked(true);
        QCOMPARE(w.windowTitle(), U("綜合交易帳戶_成交分配明細申報(前一營業日)"));
        QVERIFY(!w.listTabs()->isTabVisible(4));
        QVERIFY(!w.entryTabs()->isTabVisible(1));
    }

    void edit_mode_and_closing_with_lines_left() {
        FakeMain main;
        auto *w = new TmainFrm_ZelUpload_Deal(main);
        // Delete-on-close is turned off so the widget survives both the refused and the accepted
        // close. The test deletes it at the end.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        // The entry is filled directly in the logic, skipping the form, before addAllocation adds
        // it.
        w->logic().entry = {"20270105", "1160", "9800012", "6401", "B",     "0000001",
                            "0000001",  "1020", "1234566", "1000", "123.45"};
        QVERIFY(w->logic().addAllocation());
        // The upload list: the buy side in red, an allocation (not a retention) marked red.
        QAbstractItemModel *upload = w->listView(DealDispatchLogic::List::Upload)->model();
        QCOMPARE(upload->rowCount(), 1);
        QCOMPARE(upload->data(upload->index(0, 4)).toString(), U("買"));
        QCOMPARE(upload->data(upload->index(0, 4), Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::red));
        QCOMPARE(upload->data(upload->index(0, 13), Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::red));
        QVERIFY(!upload->data(upload->index(0, 0), Qt::ForegroundRole).isValid());
        auto *add = w->findChild<QPushButton *>(QStringLiteral("AddBtn"));
        QCOMPARE(add->text(), U("新增"));
        // Picking an upload row enters edit mode. The add button's label changes and the price
        // shows with four decimals, so 123.45 becomes 123.4500.
        w->logic().pickUpload(0);
        QCOMPARE(add->text(), U("修改完成"));
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("PriceEdt"))->text(),
                 QStringLiteral("123.4500"));
        w->findChild<QLineEdit *>(QStringLiteral("DealQtyEdt"))->setText("2000");
        // This second click saves the edit into row 0 and leaves edit mode, so column 9 then holds
        // the new quantity.
        w->AddBtnClick();
        QCOMPARE(add->text(), U("新增"));
        QCOMPARE(w->logic().cell(DealDispatchLogic::List::Upload, 0, 9), std::string("2000"));

        // With a line still in the upload list, closing asks first. No keeps the window open and
        // sends no close command; Yes closes it and sends cmdChildClose.
        dialogs_.answers = {DialogService::Answer::No};
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(!main.sent(svc::cmdChildClose));
        dialogs_.answers = {DialogService::Answer::Yes};
        QVERIFY(w->close());
        QVERIFY(main.sent(svc::cmdChildClose));
        delete w;
    }

    // No gateway answers here, so the fetch runs until the wait timer's time-out. The query button
    // stays disabled until then, and the 20-second limit leaves room for the real timer.
    void wait_timer_counts_and_ends_the_fetch() {
        FakeMain main;
        TmainFrm_ZelUpload_Order w(main);
        w.show();
        w.btnQueryClick();
        QVERIFY(w.logic().conversation().busy());
        QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("btnQuery"))->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w.informationLabel()->text(), U("未在時內回應,請重新查詢...."),
                                  20000);
        QVERIFY(w.findChild<QPushButton *>(QStringLiteral("btnQuery"))->isEnabled());
    }

    void trustee_cells_are_typed_and_the_list_printed() {
        FakeMain main;
        TmainFrm_ZelUpload_Order w(main);
        w.show();
        // A raw query line, padded to the 118 characters of an order line, is loaded as a one-line
        // file with a CRLF ending.
        std::string line = "20270105116098000126401  B0100001000050000901200";
        line.resize(118, ' ');
        w.logic().loadQueryFile(line + "\r\n");
        QAbstractItemModel *m = w.grid()->model();
        QCOMPARE(m->rowCount(), 1);
        // The shares cell is read-only while the trustee name accepts edits, and the edited name
        // reaches the row as code page 950 bytes.
        QVERIFY(!(m->flags(m->index(0, OrderUploadLogic::colShares)) & Qt::ItemIsEditable));
        QVERIFY(m->flags(m->index(0, OrderUploadLogic::colTrusteeName)) & Qt::ItemIsEditable);
        QVERIFY(
            m->setData(m->index(0, OrderUploadLogic::colTrusteeName), U("王小明"), Qt::EditRole));
        QCOMPARE(w.logic().rows()[0].name, cp950::lit("王小明"));
        QCOMPARE(m->data(m->index(0, OrderUploadLogic::colSide)).toString(), U("買"));
        QCOMPARE(m->data(m->index(0, OrderUploadLogic::colSide), Qt::ForegroundRole)
                     .value<QBrush>()
                     .color(),
                 QColor(Qt::red));
        // The first cell's background is white.
        QCOMPARE(m->data(m->index(0, 0), Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(Qt::white));
        // Printing goes through the main service. cmdPrintList is sent, and the shared print list
        // starts with the title line indented by 55 spaces.
        w.btnPrintClick();
        QVERIFY(main.sent(svc::cmdPrintList));
        QCOMPARE(sharedPrintList().front(),
                 std::string(55, ' ') + cp950::lit("Zel委託申報_委託明細"));
    }
};

QTEST_MAIN(DeclarationViewsTest)
#include "declviews_qtest.moc"
