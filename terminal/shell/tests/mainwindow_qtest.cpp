// The main window against a gatesim started by the test: full login with its downloads and the
// menus of the permissions, first login, wrong password, the same user elsewhere, a dropped
// line, logout, and both editions. Every dialog goes through a recording dialog service.
#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Turns a UTF-8 literal into a QString, so the non-ASCII captions and messages compare correctly.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Recreated in init for every test function; gs_ and main_ point into it and are cleared with
    // it in cleanup.
    harness::Terminal *term_ = nullptr;
    harness::Gatesim *gs_ = nullptr;
    // Records every dialog the window shows; answers holds the replies each test prepares for its
    // questions.
    RecordingDialogs dialogs_;
    TfrmQAXMain *main_ = nullptr;

    // The program folder for the edition and the main window (at frame when given).
    void startTerminal(const char *edition, QRect frame = QRect()) {
        // QVERIFY inside a helper returns only from the helper, so on a failed start main_ stays
        // unset while the test body goes on.
        QVERIFY(term_->start(edition, std::string(), frame));
        main_ = &term_->frame();
    }

    void typeLogin(const QString &broker, const QString &user, const QString &password) {
        QVERIFY(term_->typeLogin(broker, user, password));
    }

    void loginFully(const QString &broker, const QString &user, const QString &password) {
        QVERIFY(term_->loginFully(broker, user, password));
    }

    // Matches by prefix, so a message with more text after the expected start still counts.
    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.startsWith(U(utf8))) return true;
        return false;
    }

    // True for a question of any text shown since init cleared the record.
    bool hasQuestion() const {
        for (const auto &s : dialogs_.shown)
            if (s.kind == DialogService::Kind::Question) return true;
        return false;
    }

  private slots:
    void init() {
        // Installed before the terminal is created, so dialogs raised during start-up are recorded
        // too.
        setDialogService(&dialogs_);
        dialogs_.shown.clear();
        dialogs_.answers.clear();
        // The clock hook is replaced by a stub that ignores its six arguments and returns false.
        LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
        term_ = new harness::Terminal;
        gs_ = &term_->gatesim();
        // The terminal must be ready before any test uses it or its gatesim.
        QVERIFY(term_->ok());
    }

    void cleanup() {
        delete term_; // ends the program and frees the main window while its logic lives
        term_ = nullptr;
        gs_ = nullptr;
        main_ = nullptr;
        // Removed only after the terminal is deleted, so dialogs raised while it shuts down are
        // still recorded.
        setDialogService(nullptr);
    }

    void start_up_stops_without_the_layout_profile() {
        // A program folder with only its bin part and no layout profile, so the window must refuse
        // to start and say so.
        harness::ProgramFolder program(term_->root());
        program.writeBinOnly();
        TfrmQAXMain w(program.startOptions());
        QVERIFY(!w.started());
        QVERIFY(shown("fixbond.ini 不存在！"));
    }

    void login_window_opens_centred_over_the_main_frame() {
        // The login opens while the frame is created; the frame gets its place only afterwards.
        startTerminal("trading", QRect(200, 100, 900, 650));
        TfrmLogin *w = main_->loginWindow();
        QVERIFY(w && w->isVisible());
        // The two centres may differ by one pixel in all, which allows for rounding when a size is
        // odd.
        QPoint offset = w->frameGeometry().center() - main_->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 1,
                 qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    void full_login_downloads_and_opens_the_menus_of_the_permissions() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        MainLogic &l = main_->logic();
        std::string sys = term_->root() + "/SystemData/";
        // Each of these files must have been downloaded into SystemData during the login.
        for (const char *f : {"008", "002", "017", "019", "notice.txt"})
            QVERIFY2(fs::exists(sys + f), f);
        QCOMPARE(l.state().session.permission, 10);
        QCOMPARE(l.state().session.quoteAlarmMark, 'T');
        QCOMPARE(l.state().session.firstLoginMark, 'A');
        // Info and Order open while Trade stays hidden, as the menu rules give for a set without
        // the market-making desk.
        QVERIFY(main_->action(Menu::Info)->isEnabled());
        QVERIFY(main_->action(Menu::Order)->isVisible());
        QVERIFY(main_->action(Menu::ReportFiles)->isEnabled());
        QVERIFY(!main_->action(Menu::Trade)->isVisible());
        // The login item's caption has switched to logout.
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登出"));
        QVERIFY(main_->windowTitle().contains(U("使用者：")));
        // The login creates a folder for the user under Users.
        QVERIFY(fs::exists(term_->root() + "/Users/DEALER01"));
        QVERIFY(main_->loginWindow() == nullptr || !main_->loginWindow()->isVisible());
        // The trader list arrives after the login.
        QTRY_COMPARE_WITH_TIMEOUT(l.state().session.traderCode.empty(), false, 15000);

        // Logout from the menu, answering Yes.
        dialogs_.answers = {DialogService::Answer::Yes};
        // The login item now logs out, and the prepared Yes answers its confirmation.
        main_->action(Menu::Login)->trigger();
        // Waits until the session is logged out and the logout itself has finished.
        QTRY_VERIFY_WITH_TIMEOUT(!l.state().session.loggedIn && !l.login().loggingOut(), 30000);
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登入"));
        // The title falls back to the bare caption without the user.
        QCOMPARE(main_->windowTitle(), QStringLiteral("Velmora  "));
        QVERIFY(!main_->action(Menu::Info)->isEnabled());
        QVERIFY(!l.messageChannel().connected());
    }

    void first_login_leaves_the_menus_disabled_with_the_warning() {
        startTerminal("trading");
        // The first-login mark 'F' comes from the gatesim's account for this user.
        loginFully("9200", "NEWUSER", "demo7890");
        QCOMPARE(main_->logic().state().session.firstLoginMark, 'F');
        QVERIFY(shown("請注意：本帳號為首次登入"));
        QVERIFY(!main_->action(Menu::Info)->isEnabled());
        QVERIFY(!main_->action(Menu::Order)->isEnabled());
    }

    void wrong_password_asks_to_retry_and_no_cancels() {
        startTerminal("trading");
        // No is prepared before typing, so the retry question is answered at once and the login is
        // cancelled.
        dialogs_.answers = {DialogService::Answer::No};
        typeLogin("1020", "DEALER01", "wrong");
        QTRY_VERIFY_WITH_TIMEOUT(shown("密碼錯誤!,重試?"), 20000);
        // The login window must be gone, not merely hidden.
        QTRY_VERIFY_WITH_TIMEOUT(main_->loginWindow() == nullptr, 5000);
        QVERIFY(!main_->logic().state().session.loggedIn);
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登入"));
        QVERIFY(main_->action(Menu::Login)->isEnabled());
    }

    void wrong_password_retry_then_the_right_one() {
        startTerminal("trading");
        // Yes keeps the login window for another try; its login button must be enabled again
        // before the right password is typed.
        dialogs_.answers = {DialogService::Answer::Yes};
        typeLogin("1020", "DEALER01", "wrong");
        QTRY_VERIFY_WITH_TIMEOUT(shown("密碼錯誤!,重試?"), 20000);
        QVERIFY(main_->loginWindow());
        QVERIFY(main_->loginWindow()->btnLogin->isEnabled());
        loginFully("1020", "DEALER01", "demo1234");
    }

    void same_user_elsewhere_logs_out_and_asks_for_a_new_login() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        // The gatesim's message session id is used to address its control commands.
        std::string id = gs_->messageSession();
        QVERIFY(!id.empty());
        // Sends function 0204 with status 0001 to this session only.
        gs_->ctl("send " + id + " 0204 0001");
        QTRY_VERIFY_WITH_TIMEOUT(shown("相同的使用者登入,您將被切斷連線！"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!main_->logic().state().session.loggedIn &&
                                     !main_->logic().login().loggingOut(),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(main_->loginWindow() != nullptr, 10000);
        // A forced logout asks nothing.
        QVERIFY(!hasQuestion());
    }

    void dropped_line_logs_out_without_a_question() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        std::string id = gs_->messageSession();
        QVERIFY(!id.empty());
        // Cuts the line from the gatesim's side; the longer wait leaves time for the drop to be
        // noticed.
        gs_->ctl("drop " + id);
        QTRY_VERIFY_WITH_TIMEOUT(!main_->logic().state().session.loggedIn &&
                                     !main_->logic().login().loggingOut(),
                                 40000);
        QVERIFY(!hasQuestion());
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登入"));
        QVERIFY(!main_->logic().messageChannel().connected());
    }

    void declaration_edition_logs_in_with_its_menu() {
        startTerminal("declaration");
        // The declaration edition builds its own menu: the allocation upload exists but is
        // disabled before login, and Info has no action at all.
        QVERIFY(!main_->tradingEdition());
        QVERIFY(main_->action(Menu::AllocationUpload));
        QVERIFY(!main_->action(Menu::AllocationUpload)->isEnabled());
        QVERIFY(!main_->action(Menu::Info));
        loginFully("1160", "DECL01", "demo8901");
        QVERIFY(main_->action(Menu::AllocationUpload)->isEnabled());
        QVERIFY(main_->action(Menu::OrderDetailUpload)->isEnabled());
        QVERIFY(main_->windowTitle().startsWith(QStringLiteral("Velmora[Tessary]")));
        // The notice lands in the edition's own system-data folder.
        QVERIFY(fs::exists(term_->root() + "/Mirel_SystemData/notice.txt"));
    }

    void notices_after_login_reach_the_index_fields_and_the_bulletin() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        // The two indexes are 00123.45 and 00124.10, so the label shows 124.10 and the change is
        // 124.10 − 123.45 = 0.65, shown with the rising mark.
        gs_->ctl("send all 0536 0000 00123.4500124.10");
        QTRY_COMPARE_WITH_TIMEOUT(main_->indexValueLabel()->text(), QStringLiteral("124.10"),
                                  15000);
        QCOMPARE(main_->indexChangeLabel()->text(), U("▲0.65"));
        std::string bulletin = term_->root() + "/SystemData/Bulletin.dat";
        // Removed first so the check sees a file written by the 0512 notice.
        fs::remove(bulletin);
        gs_->ctl("send all 0512 0000");
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(bulletin) && fs::file_size(bulletin) > 0, 15000);
    }

    void closing_the_program_asks_and_logs_out_first() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        dialogs_.answers = {DialogService::Answer::No};
        // No cancels the close and the window stays visible.
        main_->close();
        QVERIFY(main_->isVisible());
        QVERIFY(shown("確定離開系統？"));
        dialogs_.answers = {DialogService::Answer::Yes};
        main_->close();
        QTRY_VERIFY_WITH_TIMEOUT(!main_->isVisible(), 30000);
        QVERIFY(!main_->logic().state().session.loggedIn);
        // Closing also ends the gatesim's message session.
        QTRY_VERIFY_WITH_TIMEOUT(gs_->messageSession().empty(), 10000);
    }

    void partial_login_downloads_bulletin_and_error_table() {
        startTerminal("trading");
        // The gatesim is told to force 0202 0000, which this test expects to make the login
        // partial.
        gs_->ctl("force 0202 0000");
        loginFully("1020", "DEALER01", "demo1234");
        MainLogic &l = main_->logic();
        QVERIFY(l.state().session.partial);
        std::string sys = term_->root() + "/SystemData/";
        QVERIFY(fs::exists(sys + "Bulletin.dat"));
        QVERIFY(fs::exists(sys + "Error.tbl"));
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登出"));
        // The partial set closes Info but keeps Transaction, as in the menu rules.
        QVERIFY(!main_->action(Menu::Info)->isEnabled());
        QVERIFY(main_->action(Menu::Transaction)->isEnabled());
    }

    void menu_items_open_their_windows_and_nothing_crashes() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        // Cleared so only dialogs from the triggered items are checked.
        dialogs_.shown.clear();
        for (Menu id : {Menu::Market, Menu::OrderEntry, Menu::OrderList, Menu::UserMaintain,
                        Menu::ReportDownload, Menu::BroadcastItem}) {
            QAction *a = main_->action(id);
            QVERIFY(a);
            // Disabled items are skipped rather than triggered.
            if (a->isEnabled()) a->trigger();
        }
        QVERIFY(!shown("此功能尚未提供"));
        // Triggering the user maintenance item leaves a window registered under its tag.
        QVERIFY(main_->logic().registry().FindByTag(svc::tag::userMaintain));
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_qtest.moc"
