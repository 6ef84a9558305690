// The contact and report windows in the trading edition against gatesim: DEALER01's firm
// contact and a recommended stock's contact fetched and changed, a refused file request that
// downloads nothing, and the reports of a weekday, of a weekend and of a crafted list.
#include "controls/cp950.h"
#include "maintenance/contact_view.h"
#include "maintenance/reports_view.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/syslog.h"
#include "testsupport/harness_qt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace {
// Widgets hold Unicode text, so widget checks use UTF-8 here, while checks on logic strings use
// cp950::lit.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// All slots share one logged-in terminal and run in order, so each slot closes its window before
// the next one runs.
class ContactsWindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    // Given to the terminal at start-up, so dialogs the windows show are recorded in shown for the
    // test to read.
    RecordingDialogs dialogs_;

    // Counts system-log lines that contain the CP950 form of utf8. Returns 0 if the log window is
    // not a TSystemLog.
    int logCount(const char *utf8) {
        auto *log = dynamic_cast<TSystemLog *>(term_->frame().systemLogWindow());
        if (!log) return 0;
        const std::string part = cp950::lit(utf8);
        int n = 0;
        for (const auto &line : log->model().lines())
            if (line.text.find(part) != std::string::npos) ++n;
        return n;
    }
    // True only if some message equals the text exactly.
    static bool said(const ContactLogic &logic, const char *utf8) {
        const auto &m = logic.messages();
        return std::find(m.begin(), m.end(), cp950::lit(utf8)) != m.end();
    }
    // Triggers the menu action, then returns the first MDI child of type W. If an older window of
    // that type were still open, it could be the one returned.
    template <class W> W *open(Menu item) {
        term_->frame().action(item)->trigger();
        for (QMdiSubWindow *sub : term_->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<W *>(sub->widget())) return w;
        return nullptr;
    }
    // Processing events after close lets the close take effect before the next step.
    void closeWindow(QWidget *w) {
        for (QMdiSubWindow *sub : term_->frame().mdiArea()->subWindowList())
            if (sub->widget() == w) sub->close();
        QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() {
        // Stubbed to report success for every path for the whole run. cleanupTestCase resets it to
        // nullptr.
        ReportsLogic::openDocument = [](const std::string &) { return true; };
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        // Logs in once in the trading edition with MarketMaking set, as firm 1020. Every slot runs
        // under this session.
        QVERIFY(term_->logIn("trading", "MarketMaking=Y\r\n", "1020", "DEALER01", "demo1234"));
    }
    void cleanupTestCase() {
        term_.reset();
        ReportsLogic::openDocument = nullptr;
    }

    void firmContactFetchedAndChanged() {
        auto *w = open<TfrmBrokerContact>(Menu::BrokerContact);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), U("公司聯絡資料"));
        // The open starts a query, and the key fills in only after the download finishes.
        QTRY_COMPARE_WITH_TIMEOUT(w->edtKey->text(), U("1020"), 10000);
        QVERIFY(w->btnModify->isEnabled());
        QVERIFY(w->edtContact->isReadOnly());

        w->btnModify->click();
        QVERIFY(!w->edtContact->isReadOnly());
        w->edtPhone->clear();
        QTest::keyClicks(w->edtPhone, "2a7-0");
        // keyClicks types "2a7-0", and the box keeps only digits, so the text ends in "270".
        QCOMPARE(w->edtPhone->text().right(3), U("270")); // digits only
        w->edtContact->setText(U("張美玲"));
        w->edtPhone->setText(U("29990000"));
        // Six CJK characters are twelve CP950 bytes, more than the ten-byte contact field, so the
        // box must reject the text.
        w->edtContact->setText(U("張美玲張美玲")); // twelve bytes: refused by the box
        QVERIFY(!w->edtContact->hasAcceptableInput());
        w->edtContact->setText(U("張美玲"));
        w->btnSend->click();
        // A successful change is followed by a fresh query, so the phone is checked against the
        // exchange's answer.
        QTRY_VERIFY_WITH_TIMEOUT(said(w->logic(), "異動成功!"), 10000);
        // The new query shows what the exchange keeps now.
        QTRY_COMPARE_WITH_TIMEOUT(w->edtPhone->text(), U("29990000"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w->btnModify->isEnabled(), 10000);
        QCOMPARE(w->edtContact->text(), U("張美玲"));

        // Sending it again unchanged sends nothing.
        w->btnModify->click();
        w->btnSend->click();
        QCOMPARE(w->lblMessage->text(), U("證券商 : 1020  資料無異動 !"));
        closeWindow(w);
    }

    void stockContactFetchedAndChanged() {
        auto *w = open<TfrmStockContact>(Menu::StockContact);
        QVERIFY(w);
        // Items read "code-name", so the stock code is the part before the first '-'.
        QTRY_VERIFY_WITH_TIMEOUT(w->cboStock->count() > 1, 10000);
        QVERIFY(w->cboStock->itemText(0).startsWith(U("6401-")));
        w->cboStock->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, so the test emits it the way a user's choice
        // would.
        emit w->cboStock->activated(1);
        const QString stock = w->cboStock->itemText(1).section(QLatin1Char('-'), 0, 0);
        w->btnModify->click();
        w->edtExtension->setText(U("777"));
        w->btnSend->click();
        // Waits until gatesim logs the change for that stock and user.
        QTRY_VERIFY_WITH_TIMEOUT(term_->gatesim().waitLog("contacts: stock " + stock.toStdString() +
                                                          " change by 1020/DEALER01 -> 0000"),
                                 10000);
        // Once the re-query ends, item 1 is chosen again to read back the stored extension.
        QTRY_VERIFY_WITH_TIMEOUT(w->btnModify->isEnabled() && w->cboStock->count() > 1, 10000);
        w->cboStock->setCurrentIndex(1);
        emit w->cboStock->activated(1);
        QCOMPARE(w->edtExtension->text(), U("777"));
        closeWindow(w);
    }

    void refusedFileRequestDownloadsNothing() {
        // A baseline count, so the check below looks only for new 070 download lines.
        const int downloads = logCount("送出 FileDownLoad FileCode : [ 070 ]");
        // Asks gatesim to answer 0122 with status 0002, the same refusal the logic tests feed as
        // "F22 refused".
        term_->gatesim().ctl("force 0122 0002");
        auto *w = open<TfrmBrokerContact>(Menu::BrokerContact);
        QVERIFY(w);
        // On time-out, the failure prints the window's message.
        QTRY_VERIFY2_WITH_TIMEOUT(w->btnQuery->isEnabled(), qPrintable(w->lblMessage->text()),
                                  10000);
        QVERIFY(!w->lblMessage->text().isEmpty());
        QCOMPARE(w->edtKey->text(), QString());
        // A refused request must add no download line and leave the key empty.
        QCOMPARE(logCount("送出 FileDownLoad FileCode : [ 070 ]"), downloads);
        closeWindow(w);
    }

    void helpDeskTextFromTheInstalledFile() {
        namespace fs = std::filesystem;
        const std::string bin = term_->root() + "/bin/";
        // Copies the installed text into the terminal's bin folder and overwrites any earlier
        // copy, so the window reads this file.
        fs::copy_file(CORVANE_SOURCE_DIR "/terminal/data/Contact.txt", bin + "Contact.txt",
                      fs::copy_options::overwrite_existing);
        // Searched again after OK, to show the window has closed.
        auto find = [this]() -> TfrmContact * {
            for (QMdiSubWindow *sub : term_->frame().mdiArea()->subWindowList())
                if (auto *c = qobject_cast<TfrmContact *>(sub->widget())) return c;
            return nullptr;
        };
        term_->frame().action(Menu::Contact)->trigger();
        TfrmContact *w = find();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), U("連絡窗口及電話"));
        QVERIFY(w->memo->toPlainText().contains(U("資訊服務組")));
        w->btnOk->click();
        QTRY_VERIFY(!find());
    }

    void reportsOfAWeekdayAWeekendAndACraftedList() {
        auto *w = open<TfrmReports>(Menu::ReportDownload);
        QVERIFY(w);
        // The window downloads as soon as it opens, so the test waits for the buttons to unlock.
        QTRY_VERIFY_WITH_TIMEOUT(w->btnDownload->isEnabled(), 15000);

        dialogs_.shown.clear();
        // Choosing a weekday locks the controls at once and unlocks them when its downloads end.
        w->logic().chooseWeekday(2);
        QVERIFY(!w->btnDownload->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->btnDownload->isEnabled(), 15000);
        const auto &rows = w->logic().rows();
        QCOMPARE(rows.size(), std::size_t(6));
        int done = 0, failed = 0;
        for (const auto &r : rows)
            (r.state == cp950::lit("完成") ? done : failed) += 1;
        QCOMPARE(done, 4);
        QCOMPARE(failed, 2); // the line without code and the report that never has data
        namespace fs = std::filesystem;
        // weekdayFolder ends in a separator, because file names are appended to it directly.
        const std::string folder = w->logic().weekdayFolder();
        QVERIFY(fs::exists(folder + "099"));
        QVERIFY(fs::exists(folder + "RPT1D2.data"));
        QCOMPARE(w->lblStatus->text(), U("開啟後，請執行「製作」使用Excel巨集進行轉檔！"));

        w->logic().chooseWeekday(0);
        QTRY_VERIFY_WITH_TIMEOUT(w->btnDownload->isEnabled(), 15000);
        QCOMPARE(w->lblStatus->text(), U("尚無報表檔案"));
        QVERIFY(w->logic().rows().empty());
        // Two parent_path calls turn "<base>/2/" into "<base>/2" and then "<base>". The check is
        // therefore "<base>/0/099", which a weekend must not create.
        QVERIFY(!fs::exists(fs::path(folder).parent_path().parent_path() / "0" / "099"));

        // With the crafted list on, three of the four entries fail. An entry naming
        // "../../evil.data" must not create that file two levels above the folder.
        QVERIFY(term_->gatesim().ctl("reports crafted on").find("OK") != std::string::npos);
        w->logic().chooseWeekday(2);
        QTRY_VERIFY_WITH_TIMEOUT(w->btnDownload->isEnabled() && !w->logic().rows().empty(), 15000);
        QCOMPARE(w->logic().rows().size(), std::size_t(4));
        for (int r = 0; r < 3; ++r)
            QCOMPARE(w->logic().rows()[r].state, cp950::lit("失敗"));
        QCOMPARE(w->logic().rows()[3].state, cp950::lit("完成"));
        QVERIFY(!fs::exists(fs::path(folder) / ".." / ".." / "evil.data"));
        QVERIFY(!fs::exists(folder + "RPT1D2.data")); // the folder was cleared first
        // Turned off so gatesim returns to its normal list.
        term_->gatesim().ctl("reports crafted off");
        closeWindow(w);
    }
};

QTEST_MAIN(ContactsWindowsTest)
#include "contacts_qtest.moc"
