// The main window against a gatesim started by the test: full login with its downloads and the
// menus of the permissions, first login, wrong password, the same user elsewhere, a dropped
// line, logout, and both editions. Every dialog goes through a recording dialog service.
#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// One gatesim process with a copy of the demo data.
class Gatesim {
  public:
    bool start(const QString &dataDir) {
        proc_.setProgram(QStringLiteral(GATESIM_BIN));
        proc_.setArguments({"--msg-port", "0", "--file-port", "0", "--control-port", "0", "--data",
                            dataDir, "--profile", QStringLiteral(CORVANE_PROFILE)});
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.setStandardErrorFile(dataDir + "/gatesim.log");
        proc_.start();
        if (!proc_.waitForStarted(10000)) return false;
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            proc_.waitForReadyRead(100);
            line += proc_.readAllStandardOutput();
        }
        QRegularExpression re(QStringLiteral("message=(\\d+) file=(\\d+) control=(\\d+)"));
        auto m = re.match(QString::fromLatin1(line));
        if (!m.hasMatch()) return false;
        msgPort = m.captured(1).toInt();
        filePort = m.captured(2).toInt();
        ctlPort = m.captured(3).toInt();
        return true;
    }
    ~Gatesim() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
    }
    // Runs one control command and returns its answer (up to the OK/ERR line).
    std::string control(const std::string &command) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(ctlPort));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return "ERR connect";
        }
        std::string req = command + "\nquit\n";
        ssize_t w = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        (void)w;
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            if (out.find("OK bye") != std::string::npos) break;
        }
        ::close(fd);
        return out;
    }
    // The id of the first logged-on message session.
    std::string messageSession() {
        std::string list = control("list");
        std::istringstream in(list);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(" msg ") != std::string::npos &&
                line.find("logged-on") != std::string::npos)
                return line.substr(0, line.find(' '));
        }
        return std::string();
    }
    int msgPort = 0, filePort = 0, ctlPort = 0;

  private:
    QProcess proc_;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir *root_ = nullptr;
    Gatesim *gs_ = nullptr;
    RecordingDialogs dialogs_;
    TfrmQAXMain *main_ = nullptr;

    void writeFile(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // A program folder with its files, a settings file for the edition and the reference data
    // the login window needs, then the main window (given the frame's place when frame is set).
    void startTerminal(const char *edition, QRect frame = QRect()) {
        std::string root = root_->path().toStdString();
        fs::path bin = fs::path(root) / "bin";
        fs::create_directories(bin);
        fs::copy_file(CORVANE_PROFILE, bin / "fixzel.ini", fs::copy_options::overwrite_existing);
        writeFile(bin / "libgatelink.so", "");
        std::string ini = std::string("[COMMON]\r\nEdition=") + edition +
                          "\r\n[FIX]\r\nHeartBeat=30\r\nmsgSenderID=ZELH1021\r\nmsgHost=127.0.0.1"
                          "\r\nmsgPort=" +
                          std::to_string(gs_->msgPort - 1000) +
                          "\r\nmsgInterval=10\r\nfileSenderID=ZELH1023\r\nFileHost=127.0.0.1"
                          "\r\nFilePort=" +
                          std::to_string(gs_->filePort - 1000) + "\r\n";
        writeFile(bin / "dealdesk.ini", ini);
        for (const char *sys : {"SystemData", "Mirel_SystemData"}) {
            fs::create_directories(fs::path(root) / sys);
            for (const char *f : {"002", "008", "017", "DollarName", "error.tbl"})
                fs::copy_file(fs::path(GATESIM_DATA) / f, fs::path(root) / sys / f,
                              fs::copy_options::overwrite_existing);
        }
        StartOptions options;
        options.programFile = (bin / "dealdesk").string();
        options.arguments = {QStringLiteral("dealdesk")};
        main_ = new TfrmQAXMain(options);
        QVERIFY(main_->started());
        if (frame.isValid()) main_->setGeometry(frame);
        main_->show();
        QTRY_VERIFY_WITH_TIMEOUT(main_->loginWindow() != nullptr, 10000);
    }

    void typeLogin(const QString &broker, const QString &user, const QString &password) {
        TfrmLogin *w = main_->loginWindow();
        QVERIFY(w);
        w->cboBrokerID->setCurrentText(broker);
        w->txtUserID->setText(user);
        w->txtPassword->setText(password);
        w->edtValidCode->setText(QString::fromStdString(w->logic().code()).toUpper());
        w->btnLogin->click();
    }

    void loginFully(const QString &broker, const QString &user, const QString &password) {
        typeLogin(broker, user, password);
        QTRY_VERIFY_WITH_TIMEOUT(
            main_->logic().session.loggedIn && !main_->logic().login().waitingForFile(), 30000);
    }

    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.startsWith(U(utf8))) return true;
        return false;
    }

    bool hasQuestion() const {
        for (const auto &s : dialogs_.shown)
            if (s.kind == DialogService::Kind::Question) return true;
        return false;
    }

  private slots:
    void init() {
        setDialogService(&dialogs_);
        dialogs_.shown.clear();
        dialogs_.answers.clear();
        LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
        root_ = new QTemporaryDir;
        QString data = root_->path() + "/gsdata";
        fs::copy(GATESIM_DATA, data.toStdString(), fs::copy_options::recursive);
        gs_ = new Gatesim;
        QVERIFY(gs_->start(data));
    }

    void cleanup() {
        if (main_) {
            main_->logic().programEnd = true;
            main_->close();
            QTRY_VERIFY_WITH_TIMEOUT(!main_->isVisible(), 30000);
            delete main_;
            main_ = nullptr;
        }
        delete gs_;
        gs_ = nullptr;
        delete root_;
        root_ = nullptr;
        setDialogService(nullptr);
    }

    void start_up_stops_without_the_layout_profile() {
        fs::path bin = fs::path(root_->path().toStdString()) / "bin";
        fs::create_directories(bin);
        writeFile(bin / "libgatelink.so", "");
        StartOptions options;
        options.programFile = (bin / "dealdesk").string();
        options.arguments = {QStringLiteral("dealdesk")};
        TfrmQAXMain w(options);
        QVERIFY(!w.started());
        QVERIFY(shown("fixbond.ini 不存在！"));
    }

    void login_window_opens_centred_over_the_main_frame() {
        // The login opens while the frame is created; the frame gets its place only afterwards.
        startTerminal("trading", QRect(200, 100, 900, 650));
        TfrmLogin *w = main_->loginWindow();
        QVERIFY(w && w->isVisible());
        QPoint offset = w->frameGeometry().center() - main_->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 1,
                 qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    void full_login_downloads_and_opens_the_menus_of_the_permissions() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        MainLogic &l = main_->logic();
        std::string sys = root_->path().toStdString() + "/SystemData/";
        for (const char *f : {"008", "002", "017", "019", "notice.txt"})
            QVERIFY2(fs::exists(sys + f), f);
        QCOMPARE(l.session.permission, 10);
        QCOMPARE(l.session.quoteAlarmMark, 'T');
        QCOMPARE(l.session.firstLoginMark, 'A');
        QVERIFY(main_->action(Menu::Info)->isEnabled());
        QVERIFY(main_->action(Menu::Order)->isVisible());
        QVERIFY(main_->action(Menu::ReportFiles)->isEnabled());
        QVERIFY(!main_->action(Menu::Trade)->isVisible());
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登出"));
        QVERIFY(main_->windowTitle().contains(U("使用者：")));
        QVERIFY(fs::exists(root_->path().toStdString() + "/Users/DEALER01"));
        QVERIFY(main_->loginWindow() == nullptr || !main_->loginWindow()->isVisible());
        // The trader list arrives after the login.
        QTRY_COMPARE_WITH_TIMEOUT(l.session.traderCode.empty(), false, 15000);

        // Logout from the menu, answering Yes.
        dialogs_.answers = {DialogService::Answer::Yes};
        main_->action(Menu::Login)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!l.session.loggedIn && !l.login().loggingOut(), 30000);
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登入"));
        QCOMPARE(main_->windowTitle(), QStringLiteral("Velmora  "));
        QVERIFY(!main_->action(Menu::Info)->isEnabled());
        QVERIFY(!l.messageChannel().connected());
    }

    void first_login_leaves_the_menus_disabled_with_the_warning() {
        startTerminal("trading");
        loginFully("9200", "NEWUSER", "demo7890");
        QCOMPARE(main_->logic().session.firstLoginMark, 'F');
        QVERIFY(shown("請注意：本帳號為首次登入"));
        QVERIFY(!main_->action(Menu::Info)->isEnabled());
        QVERIFY(!main_->action(Menu::Order)->isEnabled());
    }

    void wrong_password_asks_to_retry_and_no_cancels() {
        startTerminal("trading");
        dialogs_.answers = {DialogService::Answer::No};
        typeLogin("1020", "DEALER01", "wrong");
        QTRY_VERIFY_WITH_TIMEOUT(shown("密碼錯誤!,重試?"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(main_->loginWindow() == nullptr, 5000);
        QVERIFY(!main_->logic().session.loggedIn);
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登入"));
        QVERIFY(main_->action(Menu::Login)->isEnabled());
    }

    void wrong_password_retry_then_the_right_one() {
        startTerminal("trading");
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
        std::string id = gs_->messageSession();
        QVERIFY(!id.empty());
        gs_->control("send " + id + " 0204 0001");
        QTRY_VERIFY_WITH_TIMEOUT(shown("相同的使用者登入,您將被切斷連線！"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !main_->logic().session.loggedIn && !main_->logic().login().loggingOut(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(main_->loginWindow() != nullptr, 10000);
        QVERIFY(!hasQuestion());
    }

    void dropped_line_logs_out_without_a_question() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        std::string id = gs_->messageSession();
        QVERIFY(!id.empty());
        gs_->control("drop " + id);
        QTRY_VERIFY_WITH_TIMEOUT(
            !main_->logic().session.loggedIn && !main_->logic().login().loggingOut(), 40000);
        QVERIFY(!hasQuestion());
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登入"));
        QVERIFY(!main_->logic().messageChannel().connected());
    }

    void declaration_edition_logs_in_with_its_menu() {
        startTerminal("declaration");
        QVERIFY(!main_->tradingEdition());
        QVERIFY(main_->action(Menu::AllocationUpload));
        QVERIFY(!main_->action(Menu::AllocationUpload)->isEnabled());
        QVERIFY(!main_->action(Menu::Info));
        loginFully("1160", "DECL01", "demo8901");
        QVERIFY(main_->action(Menu::AllocationUpload)->isEnabled());
        QVERIFY(main_->action(Menu::OrderDetailUpload)->isEnabled());
        QVERIFY(main_->windowTitle().startsWith(QStringLiteral("Velmora[Tessary]")));
        QVERIFY(fs::exists(root_->path().toStdString() + "/Mirel_SystemData/notice.txt"));
    }

    void notices_after_login_reach_the_index_fields_and_the_bulletin() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        gs_->control("send all 0536 0000 00123.4500124.10");
        QTRY_COMPARE_WITH_TIMEOUT(main_->indexValueLabel()->text(), QStringLiteral("124.10"),
                                  15000);
        QCOMPARE(main_->indexChangeLabel()->text(), U("▲0.65"));
        std::string bulletin = root_->path().toStdString() + "/SystemData/Bulletin.dat";
        fs::remove(bulletin);
        gs_->control("send all 0512 0000");
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(bulletin) && fs::file_size(bulletin) > 0, 15000);
    }

    void closing_the_program_asks_and_logs_out_first() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        dialogs_.answers = {DialogService::Answer::No};
        main_->close();
        QVERIFY(main_->isVisible());
        QVERIFY(shown("確定離開系統？"));
        dialogs_.answers = {DialogService::Answer::Yes};
        main_->close();
        QTRY_VERIFY_WITH_TIMEOUT(!main_->isVisible(), 30000);
        QVERIFY(!main_->logic().session.loggedIn);
        QTRY_VERIFY_WITH_TIMEOUT(gs_->messageSession().empty(), 10000);
    }

    void partial_login_downloads_bulletin_and_error_table() {
        startTerminal("trading");
        gs_->control("force 0202 0000");
        loginFully("1020", "DEALER01", "demo1234");
        MainLogic &l = main_->logic();
        QVERIFY(l.session.partial);
        std::string sys = root_->path().toStdString() + "/SystemData/";
        QVERIFY(fs::exists(sys + "Bulletin.dat"));
        QVERIFY(fs::exists(sys + "Error.tbl"));
        QCOMPARE(main_->action(Menu::Login)->text(), U("系統登出"));
        QVERIFY(!main_->action(Menu::Info)->isEnabled());
        QVERIFY(main_->action(Menu::Transaction)->isEnabled());
    }

    void unavailable_items_say_so_and_nothing_crashes() {
        startTerminal("trading");
        loginFully("1020", "DEALER01", "demo1234");
        dialogs_.shown.clear();
        for (Menu id : {Menu::Market, Menu::OrderEntry, Menu::OrderList, Menu::UserMaintain,
                        Menu::ReportDownload, Menu::BroadcastItem}) {
            QAction *a = main_->action(id);
            QVERIFY(a);
            if (a->isEnabled()) a->trigger();
        }
        QVERIFY(shown("此功能尚未提供"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_qtest.moc"
