// The trade price-limit and spread ratio windows on the screen, against FakeMainService: a limit
// typed into the grid (bold while edited), a file imported through the button, the ratio changed
// through 修改 and 確認.
#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "maintenance/inisetting_view.h"
#include "maintenance/pricelimits.h"
#include "maintenance/tradeprice_view.h"
#include "orders/bookaccess.h"
#include "shell/dialogs.h"
#include "shell/textfiles.h"
#include "shell/windowtable.h"
#include "testsupport/fake_book.h"
#include "testsupport/fake_context.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {
// U turns a UTF-8 literal into a QString for comparing window titles and widget texts.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class MaintenanceWindowsTest : public QObject {
    Q_OBJECT
    RecordingDialogs dialogs_;

  private slots:
    // Before each test slot, the recorder is reset and installed, the global limit table is filled
    // with two stocks, and opening the error file becomes a no-op so no file is opened on screen.
    // cleanup undoes each of these steps.
    void init() {
        dialogs_ = RecordingDialogs();
        setDialogService(&dialogs_);
        tradePriceLimits().refill({{"1101", "AAA"}, {"2202", "BBB"}});
        TradePriceLogic::openErrorFile = [](const std::string &) {};
    }
    void cleanup() {
        setDialogService(nullptr);
        tradePriceLimits().refill({});
        TradePriceLogic::openErrorFile = nullptr;
    }

    void windowRowsOpenFromTheirMenus() {
        // Both price-limit menus lead to the same window row, tag 369, and the spread ratio menu
        // leads to tag 368.
        const WindowRow *price = findWindowOfMenu(Menu::TradePriceLimit);
        QVERIFY(price && price->tag == 369);
        QCOMPARE(findWindowOfMenu(Menu::BtnPriceLimit), price);
        const WindowRow *ratio = findWindowOfMenu(Menu::SpreadRatio);
        QVERIFY(ratio && ratio->tag == 368);
    }

    void limitTypedIntoTheGridIsStoredAndEditedInBold() {
        FakeMainService main;
        main.login();
        TfrmTradePriceMaintain w(main);
        w.show();
        QCOMPARE(w.windowTitle(), U("推薦股票交易價格設定"));
        QCOMPARE(w.model()->rowCount(), 2);
        // Column 1, the name, cannot be edited.
        QVERIFY(!(w.model()->flags(w.model()->index(0, 1)) & Qt::ItemIsEditable));
        const QModelIndex buy = w.model()->index(0, TradePriceLogic::colBuy);
        w.grid()->setCurrentIndex(buy);
        w.grid()->edit(buy);
        auto *editor = qobject_cast<QLineEdit *>(w.grid()->indexWidget(buy));
        QVERIFY(editor);
        QVERIFY(editor->font().bold());
        QTest::keyClicks(editor, "12.5");
        QTest::keyClick(editor, Qt::Key_Return);
        // Limits are stored in hundredths, so 12.5 is stored as 1250. QTRY_COMPARE waits for the
        // edit to be committed.
        QTRY_COMPARE(tradePriceLimits().find("1101")->buy, 1250LL);
        QCOMPARE(w.model()->data(buy).toString(), U("12.5"));
        // The log line joins its prefix and the typed text with no space between them.
        QCOMPARE(main.logs.back(), std::string("Set Price Limit12.5"));

        // An edit left without Enter is dropped.
        const QModelIndex sell = w.model()->index(0, TradePriceLogic::colSell);
        w.grid()->setCurrentIndex(sell);
        w.grid()->edit(sell);
        editor = qobject_cast<QLineEdit *>(w.grid()->indexWidget(sell));
        QVERIFY(editor);
        QTest::keyClicks(editor, "15");
        // Moving the current cell away closes the editor without committing, so the typed 15 never
        // reaches the table.
        w.grid()->setCurrentIndex(w.model()->index(1, TradePriceLogic::colSell));
        QTRY_VERIFY(!w.grid()->indexWidget(sell));
        QCOMPARE(tradePriceLimits().find("1101")->sell, maint::kNoSellLimit);
        QCOMPARE(w.model()->data(sell).toString(), QString());
        QVERIFY(dialogs_.shown.empty());

        // A refused value leaves the stored one in the cell.
        QVERIFY(!w.model()->setData(sell, U("10"), Qt::EditRole));
        QCOMPARE(dialogs_.shown.back().text, U("買價應 小於或等於 賣價"));
        QCOMPARE(w.model()->data(sell).toString(), QString());
    }

    void fileImportedThroughTheButton() {
        FakeMainService main;
        main.login();
        TfrmTradePriceMaintain w(main);
        const std::string file = main.folder + "/limits.dat";
        // The line is fixed-width: the code padded to six characters, then a seven-character buy
        // limit and a seven-character sell limit. Stock 2202 is row 1.
        QVERIFY(WriteWholeFile(file, "2202  0012.500020.00\r\n"));
        // fileNames answers the open-file dialog that the import button shows.
        dialogs_.fileNames = {QString::fromStdString(file)};
        w.btnImport->click();
        QCOMPARE(w.model()->data(w.model()->index(1, TradePriceLogic::colBuy)).toString(),
                 U("12.5"));
        QCOMPARE(w.model()->data(w.model()->index(1, TradePriceLogic::colSell)).toString(),
                 U("20"));
        QVERIFY(dialogs_.shown.empty());
    }

    void spreadRatioChangedThroughModifyAndConfirm() {
        FakeMarketBook book;
        // The fake book stands in for the market book until the end of this slot.
        MarketBookOps *before = setMarketBook(&book);
        FakeMainService main;
        main.login();
        main.settings["QuotePricePercent"] = "0.05";
        TfrmIniSetting w(main);
        w.show();
        QCOMPARE(w.windowTitle(), U("與前一筆報價價差比例設定"));
        // The stored fraction 0.05 shows as 5, and the field stays read-only until 修改 is clicked.
        QCOMPARE(w.edtPercent->text(), U("5"));
        QVERIFY(w.edtPercent->isReadOnly());
        QCOMPARE(w.labMessage->text(), U("查詢完成"));
        w.btnModify->click();
        QVERIFY(!w.edtPercent->isReadOnly());
        w.edtPercent->clear();
        QTest::keyClicks(w.edtPercent, "7x12");
        QCOMPARE(w.edtPercent->text(), U("712")); // digits only, three at most
        // setText puts 7 into the field directly, without the key filter.
        w.edtPercent->setText(U("7"));
        w.btnConfirm->click();
        QCOMPARE(main.settings["QuotePricePercent"], std::string("0.07"));
        // value_or(0) makes the comparison fail if the book was never told the new ratio.
        QCOMPARE(book.percent.value_or(0), 0.07);
        QCOMPARE(w.labMessage->text(), U("報價價差比例異動為 [ 7 ]% "));
        w.btnQuery->click();
        QCOMPARE(w.edtPercent->text(), U("7"));
        setMarketBook(before);
    }
};

QTEST_MAIN(MaintenanceWindowsTest)
#include "maintenance_qtest.moc"
