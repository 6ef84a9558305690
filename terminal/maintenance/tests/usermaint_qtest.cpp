// User maintenance in the trading edition against gatesim: DEALER01 lists both offices of the
// firm, adds, changes and deletes a user, changes the own password and logs in with it;
// TRADER02 cannot change another user, and a forged change record sent through the library is
// refused with "0002"; NEWUSER's first login leads into the window and, after the password
// change, ends in a full login ("1000"); no password shows in any file the run leaves.
#include "controls/cp950.h"
#include "maintenance/usermaint_view.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/service.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using Mode = UserMaintLogic::Mode;

namespace {
// Drives the real window against gatesim in one terminal that stays logged in for the whole class.
// initTestCase logs DEALER01 in, and each slot continues from the state the previous one left, so
// the slots depend on QtTest running private slots in declaration order. Helpers open the window
// from the menu, pick a broker and user in the combo boxes by the "code-" prefix of their items,
// send a change and wait for the answer and the requery, and log in again through the login
// window. Dialogs are captured by RecordingDialogs and matched by substring. The final slot scans
// every regular file under the terminal root and the gatesim data folder for the passwords used.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

class UserMaintGatesimTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    // Holds every dialog shown and a queue of answers to give to confirmations, as used by the
    // delete step.
    RecordingDialogs dialogs_;

    MainLogic &logic() { return term_->frame().logic(); }
    // findChild returns null until the window has been opened, so callers test window() before
    // calling um().
    TfrmUserMaintain *window() { return term_->frame().findChild<TfrmUserMaintain *>(); }
    UserMaintLogic &um() { return window()->logic(); }
    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }
    bool open() {
        // The menu action fires only when no window exists yet. The wait then allows up to 20
        // seconds for the window's query to reach the shown state.
        if (!window()) term_->frame().action(Menu::UserMaintain)->trigger();
        return QTest::qWaitFor([this] { return window() && um().mode() == Mode::Shown; }, 20000);
    }
    bool select(const std::string &broker, const std::string &id) {
        for (int b = 0; b < static_cast<int>(um().brokerItems().size()); ++b) {
            // rfind(prefix, 0) == 0 is a starts-with test, and the dash keeps "1020" from also
            // matching an item such as "10201-…".
            if (um().brokerItems()[b].rfind(broker + "-", 0) != 0) continue;
            // Changing the index goes through the window's own selection handling, which refills
            // userItems; the inner loop then reads that refreshed list.
            window()->CboBrokerID->setCurrentIndex(b);
            for (int u = 0; u < static_cast<int>(um().userItems().size()); ++u)
                if (um().userItems()[u].rfind(id + "-", 0) == 0) {
                    window()->CboUserName->setCurrentIndex(u);
                    // Succeeds only if the logic actually shows that ID after the selection, not
                    // merely if a matching item exists.
                    return um().shown() && um().shown()->userId == id;
                }
        }
        return false;
    }
    // Sends and waits for the answer's query to end in the shown state again.
    bool sendAndRequery() {
        window()->btnSend->click();
        // Two waits are needed: first for the status set by a successful answer, then for the mode
        // to return to Shown once the requery that follows has finished.
        return QTest::qWaitFor([this] { return um().statusLine() == L("異動資料已上傳至中心"); },
                               15000) &&
               QTest::qWaitFor([this] { return um().mode() == Mode::Shown; }, 20000);
    }
    bool relogin(const QString &broker, const QString &user, const QString &password) {
        // The relogin command is sent only while logged in, because after the first-login flow the
        // terminal is already at the login window.
        if (logic().state().session.loggedIn) logic().service(svc::cmdRelogin, "");
        if (!QTest::qWaitFor([this] { return term_->frame().loginWindow() != nullptr; }, 20000))
            return false;
        return term_->loginFully(broker, user, password);
    }
    // Typed as a user types (through the box's check): insert() for text beyond Latin-1.
    void typeInto(QLineEdit *e, const QString &text) {
        // Replacing the selection through insert() runs the box's width and code-page check,
        // unlike setText(). Refused text leaves the box empty, as the add step checks.
        e->selectAll();
        e->insert(text);
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", "Time Out=5\r\n", "1020", "DEALER01", "demo1234"));
    }
    void cleanupTestCase() { term_.reset(); }

    void dealer_lists_both_offices_and_adds_changes_deletes() {
        QVERIFY(open());
        QCOMPARE(um().brokerItems().size(), std::size_t(2));
        QVERIFY(um().brokerItems()[0].rfind("1020-", 0) == 0);
        QVERIFY(um().brokerItems()[1].rfind("1021-", 0) == 0);
        QCOMPARE(um().form().userId, std::string("DEALER01"));
        QCOMPARE(window()->edPassword->text(), QStringLiteral("********"));

        // Add: the boxes refuse text beyond their code page 950 width.
        window()->btnAdd->click();
        QCOMPARE(um().mode(), Mode::Adding);
        // A ten-character ID is refused outright, which leaves the box empty before the short ID
        // is typed.
        typeInto(window()->edUserID, QStringLiteral("QA01XXXXXX"));
        QCOMPARE(window()->edUserID->text(), QString());
        typeInto(window()->edUserID, QStringLiteral("QA01"));
        // The seven-character name is too wide and the emoji has no cp950 form, so both leave the
        // box empty; the five-character name fits.
        typeInto(window()->edChineseName, QString::fromUtf8("測試人員一二三"));
        QCOMPARE(window()->edChineseName->text(), QString());
        typeInto(window()->edChineseName, QString::fromUtf8("測試\U0001F600"));
        QCOMPARE(window()->edChineseName->text(), QString());
        typeInto(window()->edChineseName, QString::fromUtf8("測試人員一"));
        QCOMPARE(um().form().chineseName, L("測試人員一"));
        typeInto(window()->edPassword, QStringLiteral("qa1pass"));
        typeInto(window()->edConfirm, QStringLiteral("qa1pass"));
        typeInto(window()->edPhone, QStringLiteral("27001111"));
        // The box sets a next-day permission bit, and the requeried user shows nextPermission 2
        // and a blank current status.
        window()->checks["ckNTrade"]->click();
        QVERIFY(sendAndRequery());
        QVERIFY(select("1020", "QA01"));
        QCOMPARE(um().shown()->nextPermission, 2);
        QCOMPARE(um().shown()->status, ' ');

        // Change the phone.
        window()->btnModify->click();
        QCOMPARE(um().mode(), Mode::Modifying);
        typeInto(window()->edPhone, QStringLiteral("27002222"));
        QVERIFY(sendAndRequery());
        QVERIFY(select("1020", "QA01"));
        QCOMPARE(um().shown()->phone, std::string("27002222"));

        // Delete: gone the next day.
        dialogs_.answers = {DialogService::Answer::Yes};
        window()->btnDelete->click();
        QVERIFY(QTest::qWaitFor([this] { return um().mode() == Mode::Shown; }, 20000));
        QVERIFY(select("1020", "QA01"));
        // Deleting only marks the next-day status with 'D'. The user stays listed until gatesim's
        // "newday" control runs, after which the requery no longer finds them.
        QCOMPARE(um().shown()->nextStatus, 'D');
        QVERIFY(term_->gatesim().ctl("newday").find("OK") != std::string::npos);
        window()->btnQuery->click();
        QVERIFY(QTest::qWaitFor([this] { return um().mode() == Mode::Shown; }, 20000));
        QVERIFY(!select("1020", "QA01"));
    }

    void dealer_changes_the_own_password_and_logs_in_with_it() {
        QVERIFY(select("1020", "DEALER01"));
        window()->btnModify->click();
        typeInto(window()->edPassword, QStringLiteral("dealer99"));
        typeInto(window()->edConfirm, QStringLiteral("dealer99"));
        QVERIFY(sendAndRequery());
        // After the send, the password box is masked again, and the new password must then work
        // for a real login.
        QVERIFY(window()->edPassword->text() == QStringLiteral("********"));
        QVERIFY(relogin(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                        QStringLiteral("dealer99")));
        QVERIFY(term_->gatesim().waitLog("login of 1020/DEALER01 -> 1000"));
    }

    void trader_cannot_change_others_and_a_forged_record_is_refused() {
        QVERIFY(relogin(QStringLiteral("1020"), QStringLiteral("TRADER02"),
                        QStringLiteral("demo2345")));
        QVERIFY(open());
        // TRADER02 is not offered Add, and Modify on another user is refused with a dialog while
        // the mode stays Shown.
        QVERIFY(!window()->btnAdd->isEnabled());
        QVERIFY(select("1020", "BACK03"));
        dialogs_.shown.clear();
        window()->btnModify->click();
        QVERIFY(shown("本功能限 主管/系統管理人員 使用！"));
        QCOMPARE(um().mode(), Mode::Shown);
        // The same change written by hand and sent through the library.
        std::string forged = "1005" + std::string("00000000") + "101500" + "0000" + "00003" +
                             "BACK03  " + "hacked  " + "01020" + std::string(10, ' ') +
                             std::string(8, ' ') + std::string(12, ' ') + std::string(18, ' ') +
                             "00015" + "AA" + std::string(5, ' ') + "M";
        logic().service(svc::cmdSendRecord, forged);
        QVERIFY(term_->gatesim().waitLog("users: change M of BACK03 by TRADER02 -> 0002", 10000));
    }

    void first_login_leads_to_the_password_change_and_a_full_login() {
        dialogs_.shown.clear();
        QVERIFY(
            relogin(QStringLiteral("9200"), QStringLiteral("NEWUSER"), QStringLiteral("demo7890")));
        // The first-login notice appears, and the window then opens by itself in modify mode with
        // the user box locked.
        QVERIFY(shown("請注意：本帳號為首次登入"));
        // The window came by itself, in the modify mode of the own account.
        QVERIFY(
            QTest::qWaitFor([this] { return window() && um().mode() == Mode::Modifying; }, 20000));
        QVERIFY(!window()->CboUserName->isEnabled());
        // Sending without a new password only asks for one; the second send, with the password
        // changed, leads to the relogin message and the login window.
        window()->btnSend->click();
        QVERIFY(shown("請修改密碼！"));
        typeInto(window()->edPassword, QStringLiteral("fresh77"));
        typeInto(window()->edConfirm, QStringLiteral("fresh77"));
        window()->btnSend->click();
        QVERIFY(QTest::qWaitFor([this] { return shown("請使用新密碼重新登入"); }, 20000));
        QVERIFY(QTest::qWaitFor([this] { return term_->frame().loginWindow() != nullptr; }, 20000));
        QVERIFY(term_->loginFully(QStringLiteral("9200"), QStringLiteral("NEWUSER"),
                                  QStringLiteral("fresh77")));
        QVERIFY(term_->gatesim().waitLog("login of 9200/NEWUSER -> 1000"));
    }

    void no_password_in_any_file() {
        // Both trees are read byte for byte and recursively, so a password in any log, settings or
        // data file fails the test. "hacked" is included because it was the forged record's
        // password.
        for (const std::string &root : {term_->root(), term_->gatesim().dataDir()}) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
                if (!e.is_regular_file()) continue;
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                const std::string text = ss.str();
                for (const char *pw : {"qa1pass", "dealer99", "fresh77", "hacked"})
                    QVERIFY2(text.find(pw) == std::string::npos,
                             (e.path().string() + " holds " + pw).c_str());
            }
        }
    }
};

// QTEST_MAIN supplies main() with the application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(UserMaintGatesimTest)
#include "usermaint_qtest.moc"
