// The login window's rules and the login, connection and logout procedures on fake channels.
#include "mainwindow_fakes.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/logsink.h"
#include "shell/session_services.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 literal into code page 950 bytes, so expectations match the strings the logic logs
// and stores.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Creates one QApplication for the whole test binary on first call, since widgets need one and
// gtest provides none. argc and argv are static because QApplication keeps references to them for
// its lifetime.
QApplication &app() {
    static int argc = 1;
    static char name[] = "login_test";
    static char *argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// A scripted random source: each call pops the next value and returns it modulo n, and returns 0
// once the queue is empty. The shared_ptr lets copies of the lambda consume one common queue.
LoginLogic::Random sequence(std::deque<int> values) {
    auto q = std::make_shared<std::deque<int>>(std::move(values));
    return [q](int n) {
        if (q->empty()) return 0;
        int v = q->front();
        q->pop_front();
        return v % n;
    };
}

} // namespace

TEST(LoginLogic, verification_code_replaces_look_alike_characters) {
    // letter 'l' (11) -> a..h pick 2 = 'c'; digit '1' -> 2..4 pick 1 = '3';
    // letter 'o' (14) -> pick 7 = 'h'; digit '0' -> pick 0 = '2'.
    LoginLogic logic(sequence({0, 11, 2, 1, 1, 1, 0, 14, 7, 1, 0, 0}));
    // The expected codes show the values being used in pairs: the first picks letter (0) or digit
    // (1), and the second picks the character. For example, {0,25},{1,9},{0,0},{1,5} gives "z9a5".
    EXPECT_EQ(logic.newCode(), "c3h2");
    LoginLogic plain(sequence({0, 25, 1, 9, 0, 0, 1, 5}));
    EXPECT_EQ(plain.newCode(), "z9a5");
    // A default-constructed LoginLogic uses its own random source. Two hundred draws check the
    // length and that no look-alike character survives.
    LoginLogic random;
    for (int i = 0; i < 200; ++i) {
        std::string c = random.newCode();
        ASSERT_EQ(c.size(), 4u);
        EXPECT_EQ(c.find_first_of("lo01"), std::string::npos) << c;
    }
}

// Creates the QApplication, because codePicture() below renders an image.
TEST(LoginLogic, broker_box_is_checked_before_the_code_and_the_code_ignores_case) {
    app();
    LoginLogic logic(sequence({0, 0, 0, 1, 0, 2, 0, 3}));
    ASSERT_EQ(logic.newCode(), "abcd");
    // "102" fails on the broker box even though the code "xxxx" is also wrong, so the broker box
    // is checked first.
    EXPECT_EQ(logic.check("102", "xxxx"), LoginLogic::Check::BrokerTooShort);
    // The broker box may hold text after the four digits, and "ABCD" matches the drawn "abcd".
    EXPECT_EQ(logic.check("1020 - A", "ABCD"), LoginLogic::Check::Ok);
    EXPECT_EQ(logic.check("1020", "abce"), LoginLogic::Check::CodeWrong);
    EXPECT_EQ(logic.codePicture().size(), QSize(90, 30));
}

TEST(LoginLogic, login_request_layout) {
    // Fixed-width layout of 47 bytes. The user ID "DEALER01X" is cut to 8 bytes, "pw" is padded
    // with spaces to 8, and hour 9, minute 5, second 7 appear as "090507" at offset 12.
    std::string r = LoginLogic::buildRequest("1020", "DEALER01X", "pw", "", 9, 5, 7);
    ASSERT_EQ(r.size(), 47u);
    EXPECT_EQ(r.substr(0, 4), "0201");
    EXPECT_EQ(r.substr(4, 8), "QAX 1007");
    EXPECT_EQ(r.substr(12, 6), "090507");
    EXPECT_EQ(r.substr(18, 4), "0705");
    EXPECT_EQ(r.substr(22, 8), "DEALER01");
    EXPECT_EQ(r.substr(30, 8), "pw      ");
    EXPECT_EQ(r.substr(38, 4), "1020");
    EXPECT_EQ(r.substr(42, 5), "00410");
}

TEST(LoginLogic, answer_statuses) {
    using A = LoginLogic::Answer;
    // Any status not listed, such as "0009" or non-digits like "ABCD", maps to Failed.
    const std::vector<std::pair<std::string, A>> rows = {
        {"0000", A::Close},         {"0001", A::VersionError}, {"0002", A::BrokerInvalid},
        {"0003", A::PasswordWrong}, {"0004", A::Disabled},     {"0009", A::Failed},
        {"ABCD", A::Failed}};
    for (const auto &[status, answer] : rows)
        EXPECT_EQ(LoginLogic::answerFor(status), answer) << status;
}

TEST(LoginHelpers, dotted_addresses_base_paths_and_user_folders) {
    // A leading zero ("01") is accepted. An octet above 255, a wrong number of parts, an empty
    // part, a host name or an empty string is rejected.
    for (const char *good : {"127.0.0.1", "255.255.255.255", "10.0.0.01"})
        EXPECT_TRUE(isDottedIPv4(good)) << good;
    for (const char *bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "gateway.local", "1..2.3", ""})
        EXPECT_FALSE(isDottedIPv4(bad)) << bad;
    EXPECT_EQ(attemptBasePath("/x/Log/FIX", "ZELH1021", 1, "10.1.2.3"),
              "/x/Log/FIX_ZELH1021_110_1_2_3");
    QTemporaryDir dir;
    std::string users = dir.path().toStdString() + "/Users/";
    std::filesystem::create_directories(users);
    EXPECT_EQ(userFolderFor(users, "DEALER01"), users + "DEALER01/");
    // The expectation fits taking the first 8 characters and then trimming: " DEALER01xyz" gives "
    // DEALER0", then "DEALER0".
    EXPECT_EQ(userFolderFor(users, " DEALER01xyz"), users + "DEALER0/");
    // A dotted name must still give a folder inside users that contains no "..".
    std::string escaped = userFolderFor(users, "../..");
    EXPECT_FALSE(escaped.empty());
    EXPECT_EQ(escaped.rfind(users, 0), 0u);
    EXPECT_EQ(escaped.find(".."), std::string::npos);
    EXPECT_EQ(userFolderFor(users, ""), "");
}

namespace {

// Builds a MainLogic on fake channels, settings, reference data and view, and records dialogs, log
// lines and clock changes for the tests to inspect.
class Flow : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        setDialogService(&dialogs_);
        shelllog::install([this](const std::string &t, int) { logs.push_back(t); });
        // Replaces the system clock setter: it records the requested time as hhmmss and returns
        // false, so the flow's failure path is what runs.
        LoginFlow::setClock = [this](int, int, int, int h, int mi, int s) {
            clockSet = h * 10000 + mi * 100 + s;
            return false;
        };
        // edition() is virtual and called here, after construction, so DeclarationFlow's override
        // takes effect.
        logic = std::make_unique<MainLogic>(edition(), msg, file, settings, ref);
        logic->setView(&view);
        // Registers the recording window under the login tag, so notices meant for the login
        // window reach loginWindow.got.
        logic->registry().Register(svc::tag::login, &loginWindow);
    }
    // Destroys the logic while the hooks are still installed, then removes the log lambda and the
    // dialog service, which point into this fixture.
    void TearDown() override {
        logic.reset();
        shelllog::install({});
        setDialogService(nullptr);
    }
    virtual Edition edition() const { return Edition::Trading; }
    bool logged(const std::string &text) const {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }
    // Connects and sends the login request for broker 1020, user DEALER01.
    void connectAndSend() {
        // The leading "1" of the command is the host index, which shows up in the connection's
        // base path as "_1127_0_0_1".
        st().session.userId = "DEALER01";
        st().session.brokerId = "1020";
        logic->service(svc::cmdLoginConnect,
                       "1" + LoginLogic::buildRequest("1020", "DEALER01", "demo1234", "", 9, 0, 0));
    }
    // Builds a login answer: an 18-byte header, the status at offset 18, a 10-byte user name, a
    // 16-byte broker name and the user type at 48. The last order number starts at offset 50, and
    // the permission comes last.
    std::string answer(const std::string &status, int permission = 10, char userType = '2') {
        std::string r = "0202QAX 1000090000" + status;
        r += "Dealer    " + std::string("Broker A        ") + userType + "1";
        r += "0012"
             "00034"
             "00001"
             "00000"
             "00005"
             "00006"
             "20261212";
        // %5d right-aligns the permission in five characters. Six bytes leave room for the
        // terminating NUL.
        char perm[6];
        std::snprintf(perm, sizeof perm, "%5d", permission);
        return r + perm;
    }
    // Adds the same "03" prefix that records sent through msg carry.
    void receive(const std::string &record) { msg.onReceiveData("03" + record); }

    RecordingDialogs dialogs_;
    FakeMsgChannel msg;
    FakeFileChannel file;
    FakeSettings settings;
    FakeReference ref;
    FakeView view;
    RecordingWindow loginWindow;
    std::unique_ptr<MainLogic> logic;
    // The main window's state, as the login flow reaches it (tests set and read it directly).
    MainState &st() { return static_cast<LoginHost &>(*logic).loginState(); }
    std::vector<std::string> logs;
    // -1 marks that the clock setter was never called.
    int clockSet = -1;
};

class DeclarationFlow : public Flow {
    Edition edition() const override { return Edition::Declaration; }
};

} // namespace

TEST_F(Flow, start_loads_reference_data_and_opens_the_login_window) {
    // The first start loads reference data and opens the login window. The second, with a failed
    // load, must end the program with a message box.
    logic->startLoginOrLogout();
    EXPECT_EQ(ref.loads, 1);
    EXPECT_EQ(view.loginWindows, 1);
    EXPECT_FALSE(st().menus.enabled(Menu::Login));
    ref.loadOk = false;
    settings.fixOk = true;
    logic->startLoginOrLogout();
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromUtf8("系統檔案錯誤！程式無法執行！"));
}

TEST_F(Flow, connect_uses_the_host_index_ports_and_tells_the_login_window) {
    connectAndSend();
    ASSERT_EQ(msg.connects.size(), 1u);
    EXPECT_EQ(msg.connects[0].port, 11188);
    EXPECT_EQ(msg.connects[0].targetId, "mirelMsgSvr");
    // The base path is the settings' log folder plus the attempt suffix built from the sender ID,
    // host index 1 and 127.0.0.1.
    EXPECT_EQ(msg.connects[0].basePath, settings.f.log + "FIX_ZELH1021_1127_0_0_1");
    ASSERT_EQ(loginWindow.got.size(), 1u);
    EXPECT_EQ(loginWindow.got[0], std::make_pair(svc::dispConnectOK, std::string("ConnectOK")));
    ASSERT_EQ(msg.sent.size(), 1u);
    EXPECT_EQ(msg.sent[0].substr(0, 6), "030201");
    EXPECT_EQ(st().stripText, L("    ..系統登入中..     "));
    EXPECT_FALSE(st().menus.enabled(Menu::FixSetup));
}

// With the file channel failing to connect, the already connected message channel must be closed
// before the failure is reported.
TEST_F(Flow, file_channel_failure_closes_the_message_channel_and_reports_the_failure) {
    file.connectResult = 1;
    connectAndSend();
    EXPECT_EQ(msg.disconnects, 1);
    EXPECT_FALSE(msg.isConnected);
    ASSERT_EQ(loginWindow.got.size(), 1u);
    EXPECT_EQ(loginWindow.got[0].first, svc::dispConnectFailed);
    EXPECT_TRUE(logged(L("FIX FILE 無法連線：")));
}

// Delivery is held as soon as the answer arrives. The four files are requested one at a time in
// this order, and the session only counts as logged in after the last acknowledgement.
TEST_F(Flow, full_login_holds_delivery_while_it_downloads_and_applies_permissions) {
    connectAndSend();
    receive(answer("1000", 10));
    EXPECT_FALSE(msg.delivery);
    const char *order[] = {"008", "002", "017", "019"};
    for (const char *code : order) {
        // Exactly one download is outstanding at each step, so every acknowledgement starts the
        // next request.
        ASSERT_EQ(file.downloads.size(), 1u) << code;
        EXPECT_EQ(file.downloads[0].code, code);
        EXPECT_FALSE(st().session.loggedIn);
        file.ack("0000");
    }
    EXPECT_TRUE(st().session.loggedIn);
    EXPECT_TRUE(msg.delivery);
    // Delivery changed twice: held during the downloads, then released.
    EXPECT_EQ(msg.deliveryChanges, (std::vector<bool>{false, true}));
    EXPECT_EQ(st().session.userName, "Dealer");
    EXPECT_EQ(st().session.permission, 10);
    EXPECT_EQ(st().session.counters[0], 11);
    EXPECT_EQ(st().session.counters[2], 0);
    EXPECT_EQ(st().session.quoteAlarmMark, 'T');
    EXPECT_EQ(st().session.firstLoginMark, 'A');
    EXPECT_TRUE(st().menus.enabled(Menu::Info));
    EXPECT_TRUE(st().functionBarVisible);
    EXPECT_EQ(st().loginCaption, "系統登出");
    EXPECT_TRUE(std::filesystem::exists(settings.f.systemData + "notice.txt"));
    EXPECT_TRUE(std::filesystem::exists(settings.f.users + "DEALER01"));
    EXPECT_TRUE(logged(L("最大委託及交易序號錯誤[00000]")));
    EXPECT_TRUE(logged(L("登入成功！")));
    // 0000 reached the login window; the trader list was asked for (P8, P2).
    EXPECT_EQ(loginWindow.got.back(), std::make_pair(svc::dispRecord, std::string("0000")));
    EXPECT_EQ(msg.sent.back().substr(0, 6), "030520");
    EXPECT_NE(std::find(view.opened.begin(), view.opened.end(), svc::tag::orderBook),
              view.opened.end());
    EXPECT_TRUE(st().tmrDailyTrade.isActive());
    EXPECT_TRUE(st().tmrFileChanel.isActive());
}

// The answer's four characters at offset 50 become "00Az", so the order number is alphanumeric.
TEST_F(Flow, full_login_hands_its_counters_to_the_session_services_until_the_reset) {
    connectAndSend();
    std::string a = answer("1000");
    a.replace(50, 4, "00Az"); // the last order number holds letters
    receive(a);
    EXPECT_EQ(logic->sessionServices(), nullptr);
    for (int i = 0; i < 4; ++i)
        file.ack("0000");
    SessionServices *s = logic->sessionServices();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(logged(L("最大委託單號=00Az")));
    EXPECT_EQ(s->orderNo(), "00Az");
    // Counting on from "00Az" carries z to 0 and A to B, giving "00B0".
    EXPECT_EQ(s->advanceOrderNo(), "00B0");
    // Each next...() hands out the answer's number first, then counts on.
    EXPECT_EQ(s->nextTradeNo(), 34);
    EXPECT_EQ(s->nextDeclarationNo(), 1);
    EXPECT_EQ(s->nextOrderTradeSeq(), 0); // "00000" was not a positive number
    EXPECT_EQ(s->nextQuoteSeq(), 5);
    EXPECT_EQ(s->nextQuoteSeq(), 6);
    EXPECT_EQ(s->nextDeclarationSeq(), 6);
    // A receiver without a window gets the notices of its tag until the session ends.
    RecordingWindow book;
    // The order book registers without a window. The record received next reaches it as
    // dispRecord, and resetSession() must drop both the services and the receiver.
    EXPECT_EQ(s->addReceiver(svc::tag::orderBook, &book).size(), 4u);
    receive("0517000000001200000000");
    ASSERT_EQ(book.got.size(), 1u);
    EXPECT_EQ(book.got[0].first, svc::dispRecord);
    logic->resetSession();
    EXPECT_EQ(logic->sessionServices(), nullptr);
    EXPECT_FALSE(logic->registry().Contains(&book));
}

TEST_F(Flow, first_login_leaves_the_session_menus_disabled_with_the_warning) {
    connectAndSend();
    // Status "2000" with user type '3' is the first-login case: logged in, yet with session menus
    // disabled and a warning shown.
    receive(answer("2000", 2, '3'));
    for (int i = 0; i < 4; ++i)
        file.ack("0000");
    EXPECT_TRUE(st().session.loggedIn);
    EXPECT_EQ(st().session.firstLoginMark, 'F');
    EXPECT_FALSE(st().menus.enabled(Menu::Info));
    EXPECT_FALSE(st().menus.enabled(Menu::Order));
    EXPECT_EQ(dialogs_.shown.back().kind, DialogService::Kind::Warning);
    EXPECT_TRUE(
        dialogs_.shown.back().text.startsWith(QString::fromUtf8("請注意：本帳號為首次登入")));
}

// The third download (017) failing with status 0003 ends the program, whereas the fourth (019)
// failing is only logged.
TEST_F(Flow, base_file_failure_ends_the_program) {
    connectAndSend();
    receive(answer("1000"));
    file.ack("0000");
    file.ack("0000");
    file.ack("0003"); // 017
    EXPECT_TRUE(view.ended);
    EXPECT_TRUE(logged(L("無法取得股票檔案(017) StatusCode=3")));
    EXPECT_EQ(dialogs_.shown.back().text,
              QString::fromUtf8("無法取得基本資料！請聯絡系統人員！\r\n程式即將關閉！"));
}

TEST_F(Flow, warning_stock_failure_is_only_logged) {
    connectAndSend();
    receive(answer("1000"));
    file.ack("0000");
    file.ack("0000");
    file.ack("0000");
    file.ack("0001"); // 019
    EXPECT_FALSE(view.ended);
    EXPECT_TRUE(st().session.loggedIn);
    EXPECT_TRUE(logged(L("無法取得警示股票檔案 019 StatusCode=1")));
}

TEST_F(Flow, download_wait_ends_after_90_ticks) {
    connectAndSend();
    receive(answer("1000"));
    for (int i = 0; i < 89; ++i)
        QMetaObject::invokeMethod(&logic->login().tmrLogin, "timeout");
    EXPECT_TRUE(logic->login().waitingForFile());
    QMetaObject::invokeMethod(&logic->login().tmrLogin, "timeout");
    EXPECT_FALSE(logic->login().waitingForFile());
    EXPECT_EQ(st().downloadStatus["008"], 99);
    EXPECT_TRUE(view.ended);
}

// Status "0000" takes the partial path. The clock is set from the header's "090000" (9 × 10000 =
// 90000), and the failed set is only logged.
TEST_F(Flow, partial_login_sets_the_clock_downloads_bulletin_and_error_table) {
    connectAndSend();
    receive(answer("0000", 1));
    EXPECT_EQ(clockSet, 90000);
    EXPECT_TRUE(logged(L("無法設定 系統時間")));
    EXPECT_TRUE(st().session.loggedIn);
    EXPECT_FALSE(msg.delivery);
    ASSERT_EQ(file.downloads.size(), 1u);
    EXPECT_EQ(file.downloads[0].code, "030");
    // The bulletin acknowledgement of 0001 still leaves Bulletin.dat in place and moves on to
    // Error.tbl. Delivery is only released after that second acknowledgement.
    file.ack("0001");
    EXPECT_TRUE(std::filesystem::exists(settings.f.systemData + "Bulletin.dat"));
    ASSERT_EQ(file.downloads.size(), 1u);
    EXPECT_EQ(file.downloads[0].path, settings.f.systemData + "Error.tbl");
    file.ack("0000");
    EXPECT_TRUE(msg.delivery);
    EXPECT_EQ(st().session.permission, 1);
    EXPECT_EQ(st().loginCaption, "系統登出");
    EXPECT_FALSE(st().menus.enabled(Menu::Info));
}

TEST_F(Flow, refused_answers_go_to_the_login_window_and_high_statuses_keep_the_session) {
    connectAndSend();
    // A refusal such as "0003" is passed to the login window unchanged and does not log in. A
    // status like "1234" keeps the session with limited functions and shows the full record in the
    // message.
    receive(answer("0003"));
    EXPECT_EQ(loginWindow.got.back(), std::make_pair(svc::dispRecord, std::string("0003")));
    EXPECT_FALSE(st().session.loggedIn);
    receive(answer("1234"));
    EXPECT_EQ(dialogs_.shown.back().text,
              QString::fromUtf8("無法登入交易主機！\r\n[02021234]\r\n您僅能使用部份功能"));
}

TEST_F(Flow, logout_asks_and_no_keeps_the_session) {
    connectAndSend();
    receive(answer("1000"));
    for (int i = 0; i < 4; ++i)
        file.ack("0000");
    // Answering No leaves the session untouched. Yes sends one logout record, closes both
    // channels, restores captions and menus, stops the timers and empties the registry.
    dialogs_.answers = {DialogService::Answer::No};
    logic->startLoginOrLogout();
    EXPECT_TRUE(st().session.loggedIn);
    dialogs_.answers = {DialogService::Answer::Yes};
    size_t sentBefore = msg.sent.size();
    logic->startLoginOrLogout();
    EXPECT_FALSE(st().session.loggedIn);
    ASSERT_EQ(msg.sent.size(), sentBefore + 1);
    EXPECT_EQ(msg.sent.back().substr(0, 14), "03020300000000");
    EXPECT_FALSE(msg.isConnected);
    EXPECT_FALSE(file.isConnected);
    EXPECT_EQ(st().caption, "Velmora  ");
    EXPECT_EQ(st().loginCaption, "系統登入");
    EXPECT_TRUE(st().menus.enabled(Menu::FixSetup));
    EXPECT_FALSE(st().tmrDailyTrade.isActive());
    EXPECT_TRUE(logic->registry().entries().empty());
    EXPECT_TRUE(logged(L("FIX 連線中斷完成")));
}

TEST_F(Flow, a_failure_during_the_downloads_ends_the_wait) {
    connectAndSend();
    receive(answer("1000"));
    EXPECT_TRUE(logic->login().waitingForFile());
    // A receive error during the downloads ends the wait without logging in and without showing
    // any dialog.
    logic->onReceiveError("Rcv:network error when select(). Please read log file.");
    EXPECT_FALSE(logic->login().waitingForFile());
    EXPECT_FALSE(st().session.loggedIn);
    file.isConnected = true; // an acknowledgement arriving late changes nothing
    EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(DeclarationFlow, declaration_edition_enables_its_items) {
    connectAndSend();
    // In the declaration edition the upload items are enabled, the function bar stays hidden and
    // the status panel shows the seven-character sender ID.
    receive(answer("1000", 9));
    for (int i = 0; i < 4; ++i)
        file.ack("0000");
    EXPECT_TRUE(st().menus.enabled(Menu::AllocationUpload));
    EXPECT_TRUE(st().menus.enabled(Menu::OrderDetailUpload));
    EXPECT_FALSE(st().functionBarVisible);
    EXPECT_EQ(st().statusPanels[3], L("終端機：ZELH102"));
}

TEST(ConfirmPassword, compares_the_trimmed_input) {
    app();
    // The stored password is compared with the trimmed input, so surrounding blanks are ignored
    // and a shorter input fails.
    TFrmConfirmPassword dlg("demo12");
    dlg.edtPassword->setText(QStringLiteral(" demo12 "));
    EXPECT_TRUE(dlg.matches());
    dlg.edtPassword->setText(QStringLiteral("demo1"));
    EXPECT_FALSE(dlg.matches());
    EXPECT_EQ(dlg.edtPassword->maxLength(), 8);
    EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
}

TEST_F(Flow, login_window_checks_and_reports_a_failed_connection) {
    // The registry is cleared so the new TfrmLogin is the only window registered under the login
    // tag.
    logic->registry().Clear();
    settings.commonValues["User Password"] = "plain";
    settings.commonValues["User ID"] = "DEALER01";
    msg.connectResult = 1;
    // Opening the window writes a default "0000" broker ID to the settings and fills the user ID
    // from them, but never the password.
    auto *w = new TfrmLogin(*logic);
    EXPECT_EQ(settings.commonValues["Broker ID"], "0000");
    EXPECT_EQ(w->txtUserID->text(), QStringLiteral("DEALER01"));
    EXPECT_TRUE(w->txtPassword->text().isEmpty()); // never read from the settings file
    EXPECT_EQ(logic->registry().FindByTag(svc::tag::login), w);
    w->cboBrokerID->setCurrentText(QStringLiteral("102"));
    w->btnLoginClick();
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromUtf8("券商代號不是4位！"));
    w->cboBrokerID->setCurrentText(QStringLiteral("1020 - Broker A"));
    // A wrong code is refused and the code box is cleared. The retry types the current code in
    // upper case, which passes because the comparison ignores case.
    w->edtValidCode->setText(QStringLiteral("!!!!"));
    std::string before = w->logic().code();
    w->btnLoginClick();
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromUtf8("驗證碼輸入錯誤，請重新輸入。"));
    EXPECT_TRUE(w->edtValidCode->text().isEmpty());
    w->txtPassword->setText(QStringLiteral("demo1234"));
    w->edtValidCode->setText(QString::fromStdString(w->logic().code()).toUpper());
    w->btnLoginClick();
    // The broker ID is saved before the connection is tried. The failed connection then removes
    // the window from the registry, and the typed password never appears in the log.
    EXPECT_EQ(settings.commonValues["Broker ID"], "1020");
    EXPECT_EQ(dialogs_.shown.back().text, QString::fromUtf8("無法與 Gateway 連線[測試主機]"));
    // Cancelled: the main window is told and the window left the registry.
    EXPECT_EQ(logic->registry().FindByTag(svc::tag::login), nullptr);
    EXPECT_EQ(st().bottomText, L("系統未登入！"));
    EXPECT_FALSE(logged("demo1234"));
    delete w;
}
