// Both declaration windows against a gatesim started by the test: log in to the declaration
// edition, fetch, fill in and import, upload and read the verdict per line; the gateway refusing
// a request and the file channel failing in the middle of an upload. Every dialog goes through
// a recording dialog service.
#include "controls/cp950.h"
#include "declaration/dealdispatch_view.h"
#include "declaration/declformats.h"
#include "declaration/declviews.h"
#include "declaration/orderupload_view.h"
#include "shell/dialogs.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "testsupport/harness_qt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Turns a UTF-8 literal into a QString for comparing with label and dialog texts; the tests
// compare cell values as cp950::lit bytes instead.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// Each test starts a fresh terminal and gatesim in init and deletes them in cleanup, so no
// connection or window state carries from one test to the next.
class DeclarationWindowsTest : public QObject {
    Q_OBJECT

  private:
    harness::Terminal *term_ = nullptr;
    harness::Gatesim *gs_ = nullptr;
    // This is installed as the dialog service in init. The tests queue answers and file names in
    // it before a click and then read back every dialog that was shown.
    RecordingDialogs dialogs_;
    TfrmQAXMain *main_ = nullptr;

    // main_ is taken from the terminal's frame between the start and the login, so openWindow can
    // reach the MDI area once the login is done.
    void startAndLogIn() {
        QVERIFY(term_->start("declaration"));
        main_ = &term_->frame();
        QVERIFY(term_->loginFully(QStringLiteral("1160"), QStringLiteral("DECL01"),
                                  QStringLiteral("demo8901")));
    }

    // Asks the main window to open the window with this tag, then returns the first MDI subwindow
    // whose widget is a W. It returns nullptr if opening fails or if no subwindow holds a W.
    template <class W> W *openWindow(int tag) {
        if (!main_->openWindow(tag)) return nullptr;
        for (QMdiSubWindow *s : main_->mdiArea()->subWindowList())
            if (auto *w = qobject_cast<W *>(s->widget())) return w;
        return nullptr;
    }

    // Counts the rows whose status cell equals the given text once converted to code page 950, the
    // encoding in which the logic keeps its cells.
    int countStatus(OrderUploadLogic &l, const char *utf8) {
        int n = 0;
        for (int i = 0; i < static_cast<int>(l.rows().size()); ++i)
            if (l.cell(i, OrderUploadLogic::colStatus) == cp950::lit(utf8)) ++n;
        return n;
    }

  private slots:
    // Runs before every test. It clears the answers and file names left by the previous test,
    // makes every import prompt return true and replaces the login flow's clock setter with one
    // that returns false.
    void init() {
        setDialogService(&dialogs_);
        dialogs_.shown.clear();
        dialogs_.answers.clear();
        dialogs_.fileNames.clear();
        TmainFrm_Import::hook() = [](const ImportPrompt &) { return true; };
        LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
        // The demo day, so that the prepared sample files carry the day's dates.
        term_ = new harness::Terminal({"--business-date", "20270105"});
        // gs_ is borrowed from the terminal and would dangle once term_ is deleted, which is why
        // cleanup resets it together with term_.
        gs_ = &term_->gatesim();
        QVERIFY(term_->ok());
    }

    void cleanup() {
        delete term_; // ends the program and frees the main window while its logic lives
        term_ = nullptr;
        gs_ = nullptr;
        main_ = nullptr;
        // The import hook and the dialog service are globals, so they are reset here to keep later
        // tests from running against this test's fakes.
        TmainFrm_Import::hook() = nullptr;
        setDialogService(nullptr);
    }

    void order_details_fetched_imported_uploaded_and_judged_per_line() {
        startAndLogIn();
        auto *w = openWindow<TmainFrm_ZelUpload_Order>(svc::tag::orderDetailUpload);
        QVERIFY(w);
        OrderUploadLogic &l = w->logic();
        w->btnQueryClick();
        // The fetch runs asynchronously. Waiting for both rows and an idle conversation means the
        // downloaded reply file has already been loaded into the list.
        QTRY_VERIFY_WITH_TIMEOUT(!l.rows().empty() && !l.conversation().busy(), 30000);
        QVERIFY(w->informationLabel()->text().startsWith(U("委託明細資料處理完成 - [ ")));
        const std::size_t fetched = l.rows().size();

        // A trustee typed into a fetched row.
        QCOMPARE(w->grid()->model()->rowCount(), static_cast<int>(fetched));
        // The edit goes through the grid's model and must reach the logic's row data, as the next
        // check shows.
        w->grid()->model()->setData(w->grid()->model()->index(0, OrderUploadLogic::colTrusteeCode),
                                    QStringLiteral("A123456789"));
        QCOMPARE(l.rows()[0].code, std::string("A123456789"));

        // The prepared file: three good lines, five that the server refuses.
        dialogs_.fileNames = {
            QString::fromStdString(fs::path(GATESIM_DATA).string() + "/samples/order_today.txt")};
        w->btnImportClick();
        // After the import the list holds exactly the file's 8 lines. No dialog was shown, so
        // every line passed the import checks.
        QCOMPARE(l.rows().size(), std::size_t(8));
        QVERIFY(dialogs_.shown.empty());

        // A single Yes is queued for the question the upload raises before it sends anything.
        dialogs_.answers = {DialogService::Answer::Yes};
        w->btnUploadClick();
        QTRY_VERIFY_WITH_TIMEOUT(countStatus(l, "委託申報成功") == 3 && !l.conversation().busy(),
                                 30000);
        // The 3 successes plus these 5 red rows account for all 8 imported lines.
        int red = 0;
        for (const auto &r : l.rows())
            red += r.statusRed ? 1 : 0;
        QCOMPARE(red, 5);
        QVERIFY(w->informationLabel()->text().startsWith(U("委託申報回覆資料處理完成")));
        // The refused lines show the texts of the result-code table, not bare codes.
        for (const auto &r : l.rows())
            if (r.statusRed) QVERIFY(!r.status.empty());
    }

    // A 119-character line against the required 120 stops the import with exactly one dialog
    // naming both lengths, and the list is left with a single row.
    void order_import_stops_at_a_line_of_the_wrong_length() {
        startAndLogIn();
        auto *w = openWindow<TmainFrm_ZelUpload_Order>(svc::tag::orderDetailUpload);
        QVERIFY(w);
        dialogs_.fileNames = {QString::fromStdString(fs::path(GATESIM_DATA).string() +
                                                     "/samples/order_bad_length.txt")};
        w->btnImportClick();
        QCOMPARE(dialogs_.shown.size(), std::size_t(1));
        QVERIFY(
            dialogs_.shown[0].text.contains(U("您匯入的資料長度為: 119，匯入資料長度必須為: 120")));
        QCOMPARE(w->logic().rows().size(), std::size_t(1));
    }

    void gateway_refusing_the_request_is_shown() {
        startAndLogIn();
        auto *w = openWindow<TmainFrm_ZelUpload_Order>(svc::tag::orderDetailUpload);
        QVERIFY(w);
        // Makes the gatesim answer the fetch's 0122 record with status 0002. The fetch then ends
        // with one dialog and no rows.
        QVERIFY(gs_->ctl("force 0122 0002").find("OK") != std::string::npos);
        w->btnQueryClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w->logic().conversation().busy(), 30000);
        QCOMPARE(dialogs_.shown.size(), std::size_t(1));
        QVERIFY(w->logic().rows().empty());
    }

    void allocations_fetched_filled_imported_uploaded_and_judged_per_line() {
        startAndLogIn();
        auto *w = openWindow<TmainFrm_ZelUpload_Deal>(svc::tag::allocationUpload);
        QVERIFY(w);
        using List = DealDispatchLogic::List;
        DealDispatchLogic &l = w->logic();
        // The query fills several lists at once. The original list holds at least as many rows as
        // the undistributed one, and the summary list is not empty.
        l.queryUndistributed();
        QTRY_VERIFY_WITH_TIMEOUT(l.rowCount(List::Undistributed) > 0 && !l.conversation().busy(),
                                 30000);
        QVERIFY(l.rowCount(List::Original) >= l.rowCount(List::Undistributed));
        QVERIFY(l.rowCount(List::Summary) > 0);

        // Ticking an undistributed trade fills the form; a typed allocation joins the list.
        l.pickTrade(List::Undistributed, 0);
        QVERIFY(!l.entry.tradeNo.empty());
        auto *qty = w->findChild<QLineEdit *>(QStringLiteral("DealQtyEdt"));
        QVERIFY(qty);
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("OriTradeEdt"))->text(),
                 QString::fromStdString(l.entry.tradeNo));
        w->findChild<QLineEdit *>(QStringLiteral("UserAccountEdit"))->setText("1111111");
        qty->setText("1000");
        w->findChild<QLineEdit *>(QStringLiteral("PriceEdt"))->setText("123.45");
        // With an account, a quantity and a price typed in, the add puts one line in the upload
        // list.
        w->AddBtnClick();
        QCOMPARE(l.uploadRows().size(), std::size_t(1));

        // The prepared file replaces the list: four allocations and one retention the server
        // accepts, five lines it refuses.
        dialogs_.fileNames = {
            QString::fromStdString(fs::path(GATESIM_DATA).string() + "/samples/alloc_today.txt")};
        w->ImportBtnClick();
        // The count is 10 and not 11, so the file's 10 lines replace the one typed allocation.
        QCOMPARE(l.uploadRows().size(), std::size_t(10));
        QVERIFY(dialogs_.shown.empty());
        // This is recorded so the refresh after the verdict can be seen as exactly one more
        // retained row.
        const int retainedBefore = l.rowCount(List::Retained);

        dialogs_.answers = {DialogService::Answer::Yes};
        w->UploadBtnClick();
        // The transfer text comes from the F06 answer and gives 10 lines: 5 accepted and 5
        // refused.
        QTRY_VERIFY_WITH_TIMEOUT(!l.transferText().empty(), 30000);
        QCOMPARE(cp950::toUnicode(l.transferText()), U("傳檔共10筆: 正確5筆 ,錯誤5筆"));
        // Column 14 holds each line's verdict and reads -- until the answer file has been read, so
        // the wait also requires the first row's cell to change.
        QTRY_VERIFY_WITH_TIMEOUT(!l.conversation().busy() && l.cell(List::Upload, 0, 14) != "--",
                                 30000);
        int ok = 0, retained = 0, refused = 0;
        // Each line counts as an allocation success, a retention success, or a refusal when its
        // cell is red. The totals 4 + 1 + 5 cover all 10 lines.
        for (int i = 0; i < l.rowCount(List::Upload); ++i) {
            const std::string s = l.cell(List::Upload, i, 14);
            if (s == cp950::lit("成交分配申報成功"))
                ++ok;
            else if (s == cp950::lit("留存申報成功"))
                ++retained;
            else if (l.cellRed(List::Upload, i, 14))
                ++refused;
        }
        QCOMPARE(ok, 4);
        QCOMPARE(retained, 1);
        QCOMPARE(refused, 5);
        // The undistributed list was filled before: it is refreshed after the verdict.
        QTRY_VERIFY_WITH_TIMEOUT(w->informationLabel()->text().startsWith(U("傳檔共10筆")), 30000);
        QCOMPARE(l.rowCount(List::Retained), retainedBefore + 1);
    }

    void allocation_import_refuses_a_bad_amount() {
        startAndLogIn();
        auto *w = openWindow<TmainFrm_ZelUpload_Deal>(svc::tag::allocationUpload);
        QVERIFY(w);
        dialogs_.fileNames = {QString::fromStdString(fs::path(GATESIM_DATA).string() +
                                                     "/samples/alloc_bad_amount.txt")};
        w->ImportBtnClick();
        QCOMPARE(dialogs_.shown.size(), std::size_t(1));
        QVERIFY(dialogs_.shown[0].text.contains(U("小數點第三第四位需為0")));
        QCOMPARE(w->logic().uploadRows().size(), std::size_t(1));
    }

    // The gatesim cuts the file channel at the upload's first F03 block. The file transfer
    // therefore fails, F05 is never sent and no transfer text is set. The window label and the
    // last dialog both show the failure text for file code 061.
    void upload_cut_mid_transfer_is_never_announced() {
        startAndLogIn();
        auto *w = openWindow<TmainFrm_ZelUpload_Deal>(svc::tag::allocationUpload);
        QVERIFY(w);
        dialogs_.fileNames = {
            QString::fromStdString(fs::path(GATESIM_DATA).string() + "/samples/alloc_today.txt")};
        w->ImportBtnClick();
        QCOMPARE(w->logic().uploadRows().size(), std::size_t(10));
        QVERIFY(gs_->ctl("cut up").find("OK") != std::string::npos);
        dialogs_.answers = {DialogService::Answer::Yes};
        w->UploadBtnClick();
        // The longer 60-second wait leaves room for the broken transfer to fail before the
        // conversation goes idle.
        QTRY_VERIFY_WITH_TIMEOUT(!w->logic().conversation().busy(), 60000);
        QVERIFY(w->logic().transferText().empty()); // no F06: F05 was never sent
        QCOMPARE(w->informationLabel()->text(), U("上傳檔案 : [ 061 ] 失敗!"));
        QCOMPARE(dialogs_.shown.back().text, U("上傳檔案 : [ 061 ] 失敗!"));
        // The gatesim's own log confirms both the cut and that no F05 record ever arrived.
        std::ifstream log(gs_->logPath());
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        QVERIFY(text.find("cut at its first F03 block") != std::string::npos);
        QVERIFY(text.find("recv F05") == std::string::npos);
    }
};

// Generates main, which runs the test slots in declaration order and calls init and cleanup around
// each one.
QTEST_MAIN(DeclarationWindowsTest)
#include "declaration_qtest.moc"
