/*
 * Implements the login window and the password confirmation dialog. LoginLogic owns the
 * four-character check code, drawn with an injectable random function. It checks the broker box
 * and the typed code, builds the login request record and maps an answer status to an outcome.
 * TfrmLogin draws a fresh code on every show, reload and failure. On a valid click it stores the
 * broker and user in the common settings, goes busy and sends the server index plus the request to
 * the main window's service. Dispatch codes then start the answer timer or report a failed
 * connection, and onRecord closes the window or reports the refusal. TFrmConfirmPassword compares
 * a typed password with an expected one.
 */
#include "login.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/texthelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Folds only ASCII letters, so other code page 950 bytes pass through unchanged.
std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
} // namespace

// ---- LoginLogic ---------------------------------------------------------------------------

LoginLogic::LoginLogic(Random random) : random_(std::move(random)) {
    // The default gives 0 to n-1 from Qt's global generator, and 0 for a non-positive n. Tests can
    // pass a deterministic function instead.
    if (!random_)
        random_ = [](int n) {
            return n > 0 ? static_cast<int>(QRandomGenerator::global()->bounded(n)) : 0;
        };
}

// Each character takes two or three random draws. The first draw picks a letter or a digit, and a
// rejected 'l', 'o', '0' or '1' costs one more draw. For example, the draws 0, 11, 3 give 'a'+11 =
// 'l', which is replaced by 'a'+3 = 'd'.
const std::string &LoginLogic::newCode() {
    code_.clear();
    for (int i = 0; i < 4; ++i) {
        char c;
        if (random_(2) == 0) {
            c = static_cast<char>('a' + random_(26));
            if (c == 'l' || c == 'o') c = static_cast<char>('a' + random_(8)); // "a" to "h"
        } else {
            c = static_cast<char>('0' + random_(10));
            if (c == '0' || c == '1') c = static_cast<char>('2' + random_(3)); // "2" to "4"
        }
        code_ += c;
    }
    return code_;
}

// Draws the current code_, so newCode() must run first. It draws 201 grey noise lines, then each
// character with a random pixel size of 14 to 16, random boldness, colour channels of 0 to 199 and
// a top offset of 0 to 2. x advances by a gap of 2 to 5 plus the glyph width, at least 11.
QImage LoginLogic::codePicture() {
    QImage img(90, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QColor(192, 192, 192));
    for (int i = 0; i < 201; ++i)
        p.drawLine(random_(90), random_(30), random_(90), random_(30));
    int x = 2 + random_(4);
    for (char c : code_) {
        QFont f(QStringLiteral("Verdana"));
        f.setPixelSize(14 + random_(3));
        f.setBold(random_(2) == 1);
        p.setFont(f);
        p.setPen(QColor(random_(200), random_(200), random_(200)));
        int y = random_(3);
        QString s(QChar::fromLatin1(c));
        p.drawText(QRect(x, y, 30, 30), Qt::AlignLeft | Qt::AlignTop, s);
        x += 2 + random_(4) + std::max(QFontMetrics(f).horizontalAdvance(s), 11);
    }
    return img;
}

LoginLogic::Check LoginLogic::check(const std::string &brokerBoxText,
                                    const std::string &codeInput) const {
    // Only the length of the box text is checked, so "0000 - name" passes; later only its first
    // four bytes are used. The code comparison ignores ASCII case.
    if (brokerBoxText.size() < 4) return Check::BrokerTooShort;
    if (upper(codeInput) != upper(code_)) return Check::CodeWrong;
    return Check::Ok;
}

std::string LoginLogic::buildRequest(const std::string &brokerId, const std::string &userId,
                                     const std::string &password, const std::string &version,
                                     int hour, int minute, int second) {
    // Reduces any value into 0–99, negatives included: -1 gives "99" and 125 gives "25".
    auto two = [](int v) {
        v = ((v % 100) + 100) % 100;
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    // Example at 09:05:07: ss is "07", hms is "090507" and ssmm is "0705". originId is "QAX ",
    // then the broker padded to two, then "07".
    const std::string ss = two(second);
    const std::string hms = two(hour) + two(minute) + two(second);
    const std::string ssmm = two(second) + two(minute);
    return RecordBuilder(records::LoginRequest)
        .originId("QAX " + PadRightTo(brokerId, 2) + ss)
        .time(hms)
        .status(ssmm)
        .set("userId", userId)
        .set("password", password)
        .set("brokerId", brokerId)
        .set("version", version.empty() ? std::string("00410") : version)
        .str();
}

LoginLogic::Answer LoginLogic::answerFor(const std::string &status) {
    // The exact text "0000" is checked first. Other text is parsed, so "0003" gives 3 and
    // PasswordWrong. Text that is not a number parses as -1, which gives Failed.
    if (status == "0000") return Answer::Close;
    int n = StrToIntDef(status, -1);
    switch (n) {
    case 1:
        return Answer::VersionError;
    case 2:
        return Answer::BrokerInvalid;
    case 3:
        return Answer::PasswordWrong;
    case 4:
        return Answer::Disabled;
    default:
        return Answer::Failed;
    }
}

// ---- TfrmLogin ------------------------------------------------------------------------------

TfrmLogin::TfrmLogin(MainLogic &main, QWidget *parent)
    : TChildWindow(main, svc::tag::login, parent), main_(main) {
    setWindowTitle(QStringLiteral("Velmora [Zel]"));
    // CustomizeWindowHint with only WindowTitleHint leaves a title bar without system buttons, so
    // the buttons in the window are the way to close it.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    // The window is only hidden when closed, so the same object can be shown again; showEvent then
    // draws a new code.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("TfrmLogin"));

    cboServer = new QComboBox(this);
    cboServer->addItems({U("正式主機"), U("測試主機")});
    // The server choice is fixed at index 1 and locked. That index becomes the first character of
    // the text sent to the service.
    cboServer->setCurrentIndex(1);
    cboServer->setEnabled(false);
    cboBrokerID = new QComboBox(this);
    cboBrokerID->setEditable(true);
    txtUserID = new QLineEdit(this);
    txtUserID->setMaxLength(8);
    txtPassword = new QLineEdit(this);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setMaxLength(8);
    imgValidCode = new QLabel(this);
    imgValidCode->setFixedSize(90, 30);
    btnReload = new QPushButton(U("重新產生"), this);
    edtValidCode = new QLineEdit(this);
    edtValidCode->setMaxLength(4);
    btnLogin = new QPushButton(U("上 機[&L]"), this);
    btnLogin->setDefault(true);
    btnLogin->setAutoDefault(true);
    btnCancel = new QPushButton(U("取 消[&C]"), this);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(U("主機："), this), 0, 0);
    grid->addWidget(cboServer, 0, 1, 1, 2);
    grid->addWidget(new QLabel(U("券商代號："), this), 1, 0);
    grid->addWidget(cboBrokerID, 1, 1, 1, 2);
    grid->addWidget(new QLabel(U("使用者代號："), this), 2, 0);
    grid->addWidget(txtUserID, 2, 1, 1, 2);
    grid->addWidget(new QLabel(U("密碼："), this), 3, 0);
    grid->addWidget(txtPassword, 3, 1, 1, 2);
    grid->addWidget(new QLabel(U("請輸入驗證碼(不分大小寫)："), this), 4, 0, 1, 3);
    grid->addWidget(imgValidCode, 5, 0);
    grid->addWidget(btnReload, 5, 1);
    grid->addWidget(edtValidCode, 5, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLogin::btnCancelClick);
    connect(btnReload, &QPushButton::clicked, this, &TfrmLogin::drawCode);
    connect(edtValidCode, &QLineEdit::returnPressed, this, &TfrmLogin::btnLoginClick);

    SettingsPort &settings = main_.settings();
    std::string broker = settings.common("Broker ID");
    // An empty broker becomes "0000" and is written back, so the box and later logins start from
    // it.
    if (broker.empty()) {
        broker = "0000";
        settings.setCommon("Broker ID", broker);
    }
    txtUserID->setText(cp950::toUnicode(settings.common("User ID")));
    if (settings.common("Time Out").empty()) settings.setCommon("Time Out", "60");
    // A password kept in the settings file is never read back into the box.
    for (const auto &[code, name] : main_.reference().brokers())
        cboBrokerID->addItem(cp950::toUnicode(code + " - " + name));
    // A broker starting with 'V' is shown as the bare code; any other gets " - " and its reference
    // name appended.
    std::string boxText = broker;
    if (broker.empty() || broker[0] != 'V')
        boxText = broker + " - " + main_.reference().brokerName(broker);
    cboBrokerID->setCurrentText(cp950::toUnicode(boxText));
    drawCode();
}

TfrmLogin::~TfrmLogin() {
    if (cursorSet_) QApplication::restoreOverrideCursor();
}

void TfrmLogin::drawCode() {
    logic_.newCode();
    imgValidCode->setPixmap(QPixmap::fromImage(logic_.codePicture()));
    edtValidCode->clear();
}

void TfrmLogin::showEvent(QShowEvent *event) {
    TChildWindow::showEvent(event);
    drawCode();
}

// cursorSet_ keeps the override cursor pushed at most once and popped once; the destructor pops it
// if the window goes away while still busy.
void TfrmLogin::setBusy(bool busy) {
    if (busy && !cursorSet_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet_ = true;
    } else if (!busy && cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    btnLogin->setEnabled(!busy);
    txtUserID->setReadOnly(busy);
    txtPassword->setReadOnly(busy);
}

void TfrmLogin::btnLoginClick() {
    // Enter in the code box also calls this, so a busy window ignores it here.
    if (!btnLogin->isEnabled()) return;
    std::string boxText = cp950::fromUnicode(cboBrokerID->currentText());
    std::string codeInput = edtValidCode->text().toStdString();
    switch (logic_.check(boxText, codeInput)) {
    case LoginLogic::Check::BrokerTooShort:
        dialogs().error(this, U("券商代號不是4位！"));
        return;
    case LoginLogic::Check::CodeWrong:
        dialogs().error(this, U("驗證碼輸入錯誤，請重新輸入。"));
        // A wrong code draws a new one, while a short broker keeps the current code.
        drawCode();
        return;
    case LoginLogic::Check::Ok:
        break;
    }
    SettingsPort &settings = main_.settings();
    // The broker ID is the first four bytes of the box text, so "1234 - name" stores "1234".
    std::string brokerId = boxText.substr(0, 4);
    settings.setCommon("Broker ID", brokerId);
    std::string userId = cp950::fromUnicode(txtUserID->text());
    // An empty user ID is not stored, so the setting keeps its previous value.
    if (!userId.empty()) settings.setCommon("User ID", userId);
    setBusy(true);
    std::string password = cp950::fromUnicode(txtPassword->text());
    // The identity gets the user ID cut to 8 bytes and trimmed, while the request below receives
    // userId as typed.
    main_.setLoginIdentity(Trim(userId.substr(0, std::min<size_t>(userId.size(), 8))), brokerId,
                           password);
    std::string version = settings.common("Version");
    QTime now = QTime::currentTime();
    std::string request = LoginLogic::buildRequest(brokerId, userId, password, version, now.hour(),
                                                   now.minute(), now.second());
    // The server index comes first, for example "1" followed by the request record.
    std::string text = std::to_string(cboServer->currentIndex()) + request;
    // The local copies are overwritten with zero bytes once the service has been handed the text.
    std::fill(password.begin(), password.end(), '\0');
    main_.service(svc::cmdLoginConnect, text);
    std::fill(text.begin(), text.end(), '\0');
    std::fill(request.begin(), request.end(), '\0');
}

void TfrmLogin::btnCancelClick() {
    // Stops the answer timer and clears busy before telling the service, then hides the window.
    answerWait().stop();
    setBusy(false);
    main_.service(svc::cmdLoginClosed, std::string());
    close();
}

void TfrmLogin::afterFailure() {
    drawCode();
}

void TfrmLogin::onDispatch(int code, const std::string &) {
    if (code == svc::dispConnectOK) {
        // While the answer is awaited, cancel is locked; the timer runs for
        // answerTimeoutSeconds().
        btnCancel->setEnabled(false);
        answerWait().start(main_.answerTimeoutSeconds());
    } else if (code == svc::dispConnectFailed) {
        setBusy(false);
        dialogs().error(this, U("無法與 Gateway 連線[") + cboServer->currentText() + U("]"));
        // After the message, a failed connection takes the same exit path as pressing 取消.
        btnCancelClick();
    }
}

void TfrmLogin::onAnswerTimeout() {
    // No answer to the login request within "Time Out" seconds.
    setBusy(false);
    btnCancel->setEnabled(true);
    dialogs().error(this, U("登入失敗！"));
    afterFailure();
    btnCancelClick();
}

void TfrmLogin::onRecord(const std::string &status) {
    // The main window hands this window only the answers to its login request (as a status).
    answerWait().stop();
    setBusy(false);
    switch (LoginLogic::answerFor(status)) {
    case LoginLogic::Answer::Close:
        // Only a successful login unregisters the window before closing it.
        unregisterWindow();
        close();
        return;
    case LoginLogic::Answer::VersionError:
        dialogs().error(this, U("此程式版本錯誤"));
        afterFailure();
        btnCancelClick();
        return;
    case LoginLogic::Answer::BrokerInvalid:
        dialogs().warning(this, U("Broker ID 無效"));
        afterFailure();
        btnCancelClick();
        return;
    case LoginLogic::Answer::PasswordWrong:
        if (!dialogs().ask(this, U("密碼錯誤!,重試?"))) {
            afterFailure();
            btnCancelClick();
            return;
        }
        // On retry the window stays open with its fields editable, both buttons enabled and a new
        // code drawn. The answer timer is already stopped.
        txtUserID->setReadOnly(false);
        txtPassword->setReadOnly(false);
        btnLogin->setEnabled(true);
        btnCancel->setEnabled(true);
        afterFailure();
        return;
    case LoginLogic::Answer::Disabled:
        dialogs().error(this, U("帳號已被停用！請檢查帳號"));
        afterFailure();
        btnCancelClick();
        return;
    case LoginLogic::Answer::Failed:
        dialogs().error(this, U("登入失敗！"));
        afterFailure();
        btnCancelClick();
        return;
    }
}

// ---- TFrmConfirmPassword ----------------------------------------------------------------

TFrmConfirmPassword::TFrmConfirmPassword(const std::string &expected, QWidget *parent)
    : QDialog(parent), expected_(expected) {
    setWindowTitle(U("確認密碼"));
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setMaxLength(8);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(U("輸入密碼："), this));
    layout->addWidget(edtPassword);
    layout->addWidget(btnOK);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Enter in the password box clicks OK.
    connect(edtPassword, &QLineEdit::returnPressed, btnOK, &QPushButton::click);
}

bool TFrmConfirmPassword::matches() const {
    return Trim(cp950::fromUnicode(edtPassword->text())) == expected_;
}

// The result of exec() is not used. However the dialog is closed, the text that was typed is
// trimmed and compared exactly with expected.
bool TFrmConfirmPassword::Confirm(const std::string &expected, QWidget *parent) {
    TFrmConfirmPassword dlg(expected, parent);
    dlg.exec();
    return dlg.matches();
}
