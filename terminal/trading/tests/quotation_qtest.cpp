// The quotation sheet and the quick quotation window against gatesim's market, trading edition
// of a market maker's desk: DEALER01 of 1020 logs in, the sheet opens hidden with the firm's
// quotations; new, changed and deleted sides; the sample batch file with a full trade and a
// refusal; an answer held back past the time-out, resent, confirmed once and its late twin
// dropped; another terminal's quotation reaching the sheet; an export; the quick window on the
// six-character stock with the sheet following through the change notices.
#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/syslog.h"
#include "testsupport/harness_qt.h"
#include "trading/quickquote_view.h"
#include "trading/quotation_view.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace quotation;

class QuotationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    MainLogic &logic() { return term_->frame().logic(); }
    QMdiSubWindow *sub() {
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            if (qobject_cast<TQuotation *>(s->widget())) return s;
        return nullptr;
    }
    TQuotation *sheet() {
        QMdiSubWindow *s = sub();
        return s ? qobject_cast<TQuotation *>(s->widget()) : nullptr;
    }
    QuotationLogic &sheetLogic() { return sheet()->logic(); }
    int row(const char *code) { return sheetLogic().findRow(code); }
    int status(const char *code, int side) {
        int r = row(code);
        return r < 0 ? -1 : sheetLogic().sideStatus(r, side);
    }
    std::string cell(const char *code, int column) {
        int r = row(code);
        return r < 0 ? std::string("(no row)") : sheetLogic().cell(r, column);
    }
    bool logged(const char *utf8) {
        auto *log = dynamic_cast<TSystemLog *>(term_->frame().systemLogWindow());
        if (!log) return false;
        const std::string part = cp950::lit(utf8);
        for (const auto &line : log->model().lines())
            if (line.text.find(part) != std::string::npos) return true;
        return false;
    }
    std::string quotes() { return term_->gatesim().ctl("quotes 1020"); }
    // gatesim's line of a stock's quotation ("1020 6401   bid 0018.30 00005000 ask ...", a
    // withdrawn side keeping its last price with 0 shares); "" when the firm never quoted it.
    std::string quoteOf(const std::string &code) {
        const std::string all = quotes();
        const std::string key = "1020 " + code + std::string(6 - code.size(), ' ') + " ";
        std::size_t at = all.find(key);
        return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
    }
    // Declares and waits for the last answer.
    bool declare() {
        sheetLogic().declare();
        QTest::qWait(50);
        for (int i = 0; i < 300 && sheetLogic().busy(); ++i)
            QTest::qWait(50);
        return !sheetLogic().busy();
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", "MarketMaking=Y\r\n", "1020", "DEALER01", "demo1234"));
    }
    void cleanupTestCase() { term_.reset(); }

    void the_sheet_opens_hidden_with_the_firms_quotations() {
        QTRY_VERIFY_WITH_TIMEOUT(sheet() != nullptr, 30000);
        QVERIFY(!sub()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(sheetLogic().rowCount(), 4, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!sheetLogic().busy(), 30000);
        for (const char *code : {"6410", "6416", "642201", "T6425"})
            for (int side : {0, 1})
                QCOMPARE(status(code, side), 3);
        // 6410's bid of 500 shares: no lots, 500 odd shares.
        QCOMPARE(cell("6410", ColBidPrice), std::string("13.20"));
        QCOMPARE(cell("6410", ColBidOdd), std::string("500"));
        // 報價輸入 shows it.
        term_->frame().action(Menu::Quotation)->trigger();
        QTRY_VERIFY(sub()->isVisible());
        // The dealer's close only minimises it.
        sub()->close();
        QTest::qWait(50);
        QVERIFY(sheet() != nullptr);
        term_->frame().action(Menu::Quotation)->trigger();
        QTRY_VERIFY(sub()->isVisible() && !sub()->isMinimized());
    }

    void the_sample_batch_file_is_imported_and_declared() {
        const QString upload = QString::fromStdString(sheet()->context().uploadFolder());
        QFile::remove(upload + QStringLiteral("U05"));
        QVERIFY(QFile::copy(QStringLiteral(CORVANE_SOURCE_DIR "/gatesim/data/samples/U05"),
                            upload + QStringLiteral("U05")));
        dialogs_.answers = {DialogService::Answer::Yes};
        sheetLogic().importBatch();
        QTRY_VERIFY_WITH_TIMEOUT(!sheetLogic().busy(), 10000);
        // Seven records, all pending: an import never sends.
        QCOMPARE(status("6401", 0), 1);
        QCOMPARE(status("6401", 1), 1);
        QCOMPARE(status("6410", 0), 2);
        QCOMPARE(status("6404", 0), 1);
        QCOMPARE(status("T6425", 1), 2);
        QVERIFY(quoteOf("6401").empty());
        // The last record's price is outside the limits: 強制報價 sends it anyway (the queue
        // answers every question and warning with Yes).
        dialogs_.answers.clear();
        QVERIFY(declare());
        QCOMPARE(status("6401", 0), 3);
        QCOMPARE(status("6401", 1), 3);
        QCOMPARE(status("6410", 0), 3);
        QCOMPARE(cell("6410", ColBidLots), std::string("3"));
        // The bid at 22.25 traded in full with another broker's sell order: the side is gone.
        QCOMPARE(status("642201", 0), 0);
        QCOMPARE(status("642201", 1), 3);
        QCOMPARE(status("T6425", 1), 3);
        // Refused by the exchange: the side keeps the dealer's values and shows the refusal.
        QCOMPARE(status("6404", 0), 6);
        QCOMPARE(cell("6404", ColBidPrice), std::string("29.64"));
        QVERIFY(!sheetLogic().statusHint(row("6404"), 0).empty());
        QVERIFY2(quoteOf("6401").find("bid 0018.30 00005000") != std::string::npos,
                 quoteOf("6401").c_str());
    }

    void sides_are_changed_and_deleted() {
        // 6416's bid from 4,000 to 5,000 shares at the same price.
        const int r = row("6416");
        QVERIFY(sheetLogic().edit(r, ColBidLots, "5"));
        QCOMPARE(status("6416", 0), 2);
        QVERIFY(declare());
        QCOMPARE(status("6416", 0), 3);
        QVERIFY2(quoteOf("6416").find("bid 0016.70 00005000") != std::string::npos,
                 quoteOf("6416").c_str());
        // Both sides of 6401 deleted: the row goes.
        const int d = row("6401");
        sheetLogic().deleteSides({d, d, ColStock, ColStock});
        QTRY_VERIFY_WITH_TIMEOUT(!sheetLogic().busy(), 10000);
        QCOMPARE(row("6401"), -1);
        const std::string gone = quoteOf("6401");
        QVERIFY2(gone.find(" 00000000 ask ") != std::string::npos && gone.ends_with(" 00000000"),
                 gone.c_str());
    }

    void a_held_answer_times_out_is_resent_and_confirmed_once() {
        term_->gatesim().ctl("hold 0810");
        const int r = row("6410");
        QVERIFY(sheetLogic().edit(r, ColBidLots, "4"));
        sheetLogic().declare();
        QTRY_VERIFY(sheetLogic().busy());
        // The time-out: "是否重送?" answered Yes sends the same record with "Y".
        dialogs_.answers = {DialogService::Answer::Yes};
        for (int i = 0; i < 40 && sheetLogic().busy() &&
                        dialogs_.shown.end() ==
                            std::find_if(dialogs_.shown.begin(), dialogs_.shown.end(),
                                         [](const RecordingDialogs::Shown &s) {
                                             return s.text.contains(QString::fromUtf8("是否重送"));
                                         });
             ++i)
            sheet()->answerWait().tick();
        QVERIFY(logged("訊息傳送逾時["));
        QVERIFY(sheetLogic().busy());
        // Both answers come now: the first confirms, its late twin is dropped.
        term_->gatesim().ctl("release 0810");
        QTRY_VERIFY_WITH_TIMEOUT(!sheetLogic().busy(), 10000);
        // The resend's twin answer comes late and matches no outstanding record (the refused
        // 6404 side, still changed, went out after 6410): dropped, nothing shifts.
        QTRY_VERIFY_WITH_TIMEOUT(logged("P10 for another quotation") ||
                                     logged("P10 without an outstanding quotation"),
                                 10000);
        QCOMPARE(status("6410", 0), 3);
        QCOMPARE(cell("6410", ColBidLots), std::string("4"));
        QVERIFY(!sheetLogic().busy());
    }

    void another_terminals_quotation_reaches_the_sheet() {
        term_->gatesim().ctl("quote 1020 6407 B 20.10 3000");
        QTRY_VERIFY_WITH_TIMEOUT(row("6407") >= 0, 10000);
        QTRY_COMPARE(status("6407", 0), 3);
        QCOMPARE(cell("6407", ColBidPrice), std::string("20.10"));
        QCOMPARE(cell("6407", ColBidLots), std::string("3"));
        QCOMPARE(sheetLogic().rows()[static_cast<std::size_t>(row("6407"))].side[0].reference,
                 std::string("000000"));
        term_->gatesim().ctl("quote 1020 6407 B 20.10 0");
        QTRY_COMPARE(status("6407", 0), 0);
    }

    void the_confirmed_sides_are_exported() {
        const std::string path = sheet()->context().downloadFolder() + "U02";
        QFile::remove(QString::fromStdString(path));
        sheetLogic().exportClass(1, false);
        QFile f(QString::fromStdString(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QVERIFY(!all.isEmpty());
        QCOMPARE(all.size() % 41, 0);
        QVERIFY(all.contains("6416  B"));
    }

    void the_quick_window_quotes_the_six_character_stock() {
        sheet()->grid()->setCurrentIndex(sheet()->model()->index(row("642201"), ColStock));
        sheet()->btnQuoteClick();
        auto *quick = qobject_cast<TConQuoteFrm *>(sheet()->quickWindow());
        QVERIFY(quick);
        QCOMPARE(quick->logic().stockCode(), std::string("642201"));
        auto field = [quick](const char *name, const char *text) {
            auto *e = quick->findChild<QLineEdit *>(QString::fromLatin1(name));
            QVERIFY(e);
            e->setText(QString::fromLatin1(text));
        };
        field("cedtBuyPrice", "22.00");
        field("cedtBuyVolume1", "5");
        field("cedtSellPrice", "22.30");
        field("cedtSellVolume1", "4");
        dialogs_.answers.clear();
        quick->btnOKClick();
        auto *lbl = quick->findChild<QLabel *>(QStringLiteral("lblMsg"));
        QVERIFY(lbl);
        QTRY_VERIFY_WITH_TIMEOUT(lbl->text().startsWith(QString::fromUtf8("報價-報賣價完成")),
                                 10000);
        // The sheet follows through the change notices.
        QTRY_COMPARE_WITH_TIMEOUT(cell("642201", ColBidPrice), std::string("22.00"), 10000);
        QTRY_COMPARE(cell("642201", ColAskLots), std::string("4"));
        QCOMPARE(status("642201", 0), 3);
        QVERIFY2(quoteOf("642201").find("bid 0022.00 00005000 ask 0022.30 00004000") !=
                     std::string::npos,
                 quoteOf("642201").c_str());
        quick->close();
        QTRY_VERIFY(sheet()->quickWindow() == nullptr);
    }

    void the_logout_really_closes_the_sheet() {
        dialogs_.answers = {DialogService::Answer::Yes};
        term_->frame().action(Menu::Login)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!logic().state().session.loggedIn && !logic().login().loggingOut(),
                                 30000);
        QTRY_VERIFY(sheet() == nullptr);
        QVERIFY(logged("報價視窗關閉 ["));
    }
};

QTEST_MAIN(QuotationTest)
#include "quotation_qtest.moc"
