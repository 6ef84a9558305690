// The trading windows on screen, against FakeMainService: the quote alarm settings window
// (a double click marks a stock red and saves it at once, telling the order book), the net
// position window (its query on opening and the rows of the downloaded details), and the order
// warning dialog (its buttons, and its confirmation through the dialog service). One test runs
// the main window against gatesim: a market maker's full login builds the quote alarm settings
// and a double click on the quote reminder opens them.

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"
#include "testsupport/harness_qt.h"
#include "trading/netstatus_view.h"
#include "trading/orderwarning.h"
#include "trading/quotealarm.h"
#include "trading/quotealarmwindow_view.h"
#include "trading_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <filesystem>

using namespace tradingtest;

// Each test builds its own FakeMainService or terminal, so window state does not carry over
// between tests; the login test installs a recording dialog service and removes it again at its
// end.
class TradingWindowsTest : public QObject {
    Q_OBJECT

    static void prepare(FakeMainService &main) {
        // The files are written before the tables load from the same folder, and the tables are
        // loaded before login.
        WriteReferenceFiles(main.folders().systemData);
        main.tables.setFolder(main.folders().systemData);
        main.tables.setEdition(Edition::Trading);
        main.tables.LoadStocks();
        main.tables.LoadIntroBrokers();
        main.login();
    }

  private slots:
    void quote_alarm_double_click_marks_the_stock_and_saves_at_once() {
        FakeMainService main;
        prepare(main);
        // The quote alarm service is started on main.services before the window is built; the
        // checks below read that service through get<TzelQuoteAlarm>().
        StartQuoteAlarm(main, *main.services);
        TfrmQuoteAlarm w(main);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QString::fromUtf8("設定零庫存股票"));
        QTableView *grid = w.grid();
        QVERIFY(grid->isColumnHidden(QuoteAlarmWindowLogic::ColPositionFull));
        // There are two rows; the sort checks below show they are 1101 and 6488, the two stocks
        // that "008" pairs with broker 1020.
        QCOMPARE(w.model()->rowCount(), 2);
        const QModelIndex cell = w.model()->index(0, QuoteAlarmWindowLogic::ColNoInventory);
        QCOMPARE(w.model()->data(cell).toString(), QStringLiteral("N"));

        // The mouse events land at the middle of row 0's no-inventory cell.
        const QPoint at = grid->visualRect(cell).center();
        // A view takes a double click on the cell its press went to, as a real click does.
        auto doubleClick = [&] {
            QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        };
        // The first double click flips "N" to "Y". In one step it colours the cell with the alert
        // tone, sends cmdMarketNA, writes the 1101 line into QuoteAlarm2.log and blocks the sell
        // reminder for 1101.
        doubleClick();
        QCOMPARE(w.model()->data(cell).toString(), QStringLiteral("Y"));
        QCOMPARE(w.model()->data(cell, Qt::ForegroundRole).value<QBrush>().color(),
                 gridToneColour(GridTone::Alert));
        QVERIFY(main.sent(svc::cmdMarketNA));
        const std::string saved =
            ReadWholeFile(main.services->identity().userFolder + "QuoteAlarm2.log").value_or("");
        // The line is already in the file with no separate save step, which shows that the double
        // click saves at once.
        QVERIFY(saved.find("1101=NY1101  ,") != std::string::npos);
        QVERIFY(!main.services->get<TzelQuoteAlarm>()->ReminderAllowed("1101", 'S'));

        // Back to "N": the sell reminder is allowed again.
        doubleClick();
        // The second double click restores "N" and lets the 'S' reminder through again.
        QCOMPARE(w.model()->data(cell).toString(), QStringLiteral("N"));
        QVERIFY(main.services->get<TzelQuoteAlarm>()->ReminderAllowed("1101", 'S'));

        // A header click sorts, a second click on it reverses.
        const int stock = QuoteAlarmWindowLogic::ColStock;
        // The first sortBy puts 1101 first and the second reverses to 6488 first, with no header
        // click needed.
        w.logic().sortBy(stock);
        QCOMPARE(w.model()->data(w.model()->index(0, stock)).toString(), QStringLiteral("1101"));
        w.logic().sortBy(stock);
        QCOMPARE(w.model()->data(w.model()->index(0, stock)).toString(), QStringLiteral("6488"));
    }

    void net_status_queries_on_opening_and_lists_the_downloaded_details() {
        FakeMainService main;
        prepare(main);
        TfrmNetStatus w(main);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QString::fromUtf8("當日買賣超查詢"));
        // Opening the window sends exactly one record: function code "0528" at offset 0 and "9999"
        // at offsets 18 to 21.
        const std::vector<std::string> sent = main.records();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(sent[0].substr(0, 4)), QStringLiteral("0528"));
        QCOMPARE(QString::fromStdString(sent[0].substr(18, 4)), QStringLiteral("9999"));
        auto *query = w.findChild<QPushButton *>(QStringLiteral("cmdQuery"));
        // The query button stays disabled while the opening query waits for its answer.
        QVERIFY(query && !query->isEnabled());

        // The answer is "05290000" + windowId + "163006" + "0000" + "T07"; it makes the window
        // request exactly one transfer, of file T07.
        w.ReceiveDispatchData(svc::dispRecord, Answer(w.windowId(), "0000", "T07"));
        QCOMPARE(main.transfers.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(main.transfers[0].code), QStringLiteral("T07"));
        // The two details are for the same broker, date and stock: side '1' with 5000 shares and
        // side '2' with 8000. They fold into one row whose net is 5000 − 8000 = −3,000.
        WriteWholeFile(main.transfers[0].path,
                       DetailLine("0", "1020", "1151210", "1101", '1', 5000) + "\r\n" +
                           DetailLine("0", "1020", "1151210", "1101", '2', 8000) + "\r\n");
        // Only an acknowledgement with status "0000" for T07 makes the window read the written
        // file.
        w.ReceiveDispatchData(svc::dispFileAck, Ack("0000", "T07"));
        QCOMPARE(w.model()->rowCount(), 1);
        QCOMPARE(w.model()->data(w.model()->index(0, NetStatusLogic::ColNet)).toString(),
                 QStringLiteral("    -3,000  "));
        QVERIFY(query->isEnabled());
        auto *date = w.findChild<QLabel *>(QStringLiteral("lblDataDate"));
        // The Minguo date "1151210" is year 115 + 1911 = 2026, shown as "2026/12/10".
        QCOMPARE(date->text(), QStringLiteral("2026/12/10"));
        auto *panel = w.findChild<QLabel *>(QStringLiteral("pnlMessage"));
        QCOMPARE(panel->text(), QString::fromUtf8("查詢買賣超統計完成！"));

        // Closing a drop-down queries again; hiding the window does not.
        auto *types = w.findChild<QComboBox *>(QStringLiteral("cbTradeType"));
        // Opening and closing the popup counts as closing the drop-down, which sends a second
        // query record.
        types->showPopup();
        types->hidePopup();
        QCOMPARE(main.records().size(), std::size_t(2));
        w.hide();
        QCOMPARE(main.records().size(), std::size_t(2));
    }

    void a_market_makers_login_builds_the_settings_and_the_reminder_label_opens_them() {
        RecordingDialogs recorded;
        setDialogService(&recorded);
        // Replaces the clock setter with one that does nothing and returns false.
        LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
        {
            harness::Terminal term;
            QVERIFY(term.ok());
            // The "MarketMaking=Y" setting is what makes this login a market maker's, which is why
            // the quote alarm settings get built.
            QVERIFY(term.start("trading", "MarketMaking=Y\r\n"));
            QVERIFY(term.loginFully("1020", "DEALER01", "demo1234"));
            TfrmQAXMain &main = term.frame();
            SessionServices *session = main.logic().sessionServices();
            QVERIFY(session && session->get<TzelQuoteAlarm>());
            QVERIFY(!session->get<TzelQuoteAlarm>()->lines().empty());
            QVERIFY(std::filesystem::exists(session->identity().userFolder + "QuoteAlarm2.log"));

            auto *label = main.findChild<QLabel *>(QStringLiteral("labQuoteReminder"));
            QVERIFY(label);
            QTest::mouseDClick(label, Qt::LeftButton);
            // QTRY_VERIFY keeps polling, because the settings window can appear only after events
            // are processed.
            QTRY_VERIFY(main.findChild<TfrmQuoteAlarm *>() != nullptr);
            QVERIFY(main.findChild<TfrmQuoteAlarm *>()->model()->rowCount() > 0);
            term.close();
        }
        setDialogService(nullptr);
    }

    void order_warning_dialog_goes_on_only_with_its_order_button() {
        // The same dialog is run twice, answered once with each button; only btnContinue may
        // return true.
        for (const char *button : {"btnContinue", "btnBack"}) {
            QString caption;
            bool onTop = false, closeBox = true;
            // Answers the dialog once it is up (polled, so that it does not depend on when
            // the dialog's own event loop starts).
            QTimer answer;
            answer.setInterval(10);
            // button is captured by value, so each pass clicks its own button.
            connect(&answer, &QTimer::timeout, this, [&, button] {
                // The lambda does nothing until a modal QDialog is active. It then stops the timer
                // so the dialog is answered once, records the title and flags, and clicks the
                // button.
                auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (!dlg) return;
                answer.stop();
                caption = dlg->windowTitle();
                onTop = dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                closeBox = dlg->windowFlags().testFlag(Qt::WindowCloseButtonHint);
                dlg->findChild<QPushButton *>(QString::fromLatin1(button))->click();
            });
            answer.start();
            const bool go =
                dialogs().orderWarning(nullptr, QStringLiteral("W"), QStringLiteral("D"));
            QCOMPARE(go, QByteArray(button) == "btnContinue");
            QCOMPARE(caption, QString::fromUtf8("委託警示"));
            // The dialog must stay on top and offer no close box, so a choice can only be made
            // through its buttons.
            QVERIFY(onTop);
            QVERIFY(!closeBox);
        }
    }

    void order_warning_confirmation_is_logged_only_when_going_on() {
        FakeWindowContext ctx;
        // The warning is passed in code page 950, and the recorded dialog text is compared in
        // Unicode, so the call has to convert it.
        const std::string warning = cp950::lit("價格超過漲停"), details = "1101 B 1,000";
        // The answers are used in order: No for the first call, Yes for the second.
        ctx.recorded.answers = {DialogService::Answer::No, DialogService::Answer::Yes};
        QVERIFY(!ConfirmOrderWarning(ctx, warning, details));
        // Refusing shows the dialog but logs nothing.
        QVERIFY(ctx.logs.empty());
        QVERIFY(ConfirmOrderWarning(ctx, warning, details));
        QCOMPARE(ctx.recorded.orderWarnings.size(), std::size_t(2));
        QCOMPARE(ctx.recorded.orderWarnings[0].warning, QString::fromUtf8("價格超過漲停"));
        QCOMPARE(ctx.recorded.orderWarnings[0].details, QStringLiteral("1101 B 1,000"));
        // Only the confirmed call logs, as one line made of a fixed prefix and the details.
        QCOMPARE(ctx.logs, std::vector<std::string>{cp950::lit("委託警示確認下單: ") + details});
    }
};

QTEST_MAIN(TradingWindowsTest)
#include "trading_qtest.moc"
