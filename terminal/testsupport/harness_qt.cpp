/*
 * Qt side of the test harness. pumpUntil and pumpFor run the Qt event loop in short slices until a
 * condition holds or a time has passed. ProgramFolder lays out bin/ and the two reference folders.
 * Terminal uses that folder in its temporary root, opens the main window, types the login and, in
 * close(), tears down in a fixed order. start() must come before typeLogin() or loginFully(), and
 * the destructor calls close(). LoggedInTerminal also installs the dialog service and a clock
 * hook, and logIn() chains ok(), start() and loginFully().
 */
#include "harness_qt.h"

#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/mainwindow_logic.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QThread>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace harness {

void ensureApp() {
    // An application object the test already made is kept. argc, argv and the app are static
    // because QCoreApplication keeps references to argc and argv for its whole life.
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "terminal_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs) {
    ensureApp();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // On timeout done() is asked once more, so a condition that turned true during the last
        // slice still counts as met.
        if (t.elapsed() > timeoutMs) return done();
        // Each slice handles events for at most 10 ms and then sleeps 2 ms, so polling does not
        // spin the CPU; the timeout may overrun by about one slice.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pumpFor(int ms) {
    ensureApp();
    QElapsedTimer t;
    t.start();
    // There is no early exit: this always waits the full time, handling events.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void ProgramFolder::writeBinOnly() const {
    // Only an empty library file is written: no profile and no settings.
    writeFile(bin() + "/libgatelink.so", "");
}

void ProgramFolder::write(const std::string &edition, const Gatesim &gs,
                          const std::string &commonLines) const {
    writeBinOnly();
    // The profile is copied into bin/ and overwrites an earlier run's copy.
    fs::copy_file(profilePath(), bin() + "/fixzel.ini", fs::copy_options::overwrite_existing);
    // The terminal adds 1000 per host index to the ports of its settings.
    writeFile(bin() + "/dealdesk.ini",
              "[COMMON]\r\nEdition=" + edition + "\r\n" + commonLines +
                  "[FIX]\r\nHeartBeat=30\r\nmsgSenderID=ZELH1021\r\nmsgHost=127.0.0.1"
                  "\r\nmsgPort=" +
                  std::to_string(gs.msgPort - 1000) +
                  "\r\nmsgInterval=10\r\nfileSenderID=ZELH1023\r\nFileHost=127.0.0.1"
                  "\r\nFilePort=" +
                  std::to_string(gs.filePort - 1000) + "\r\n");
    // Both reference folders get the same five demo files; create_directories does nothing when a
    // folder exists, and overwrite_existing lets a folder be rewritten without an exception.
    for (const char *sys : {"SystemData", "Mirel_SystemData"}) {
        fs::create_directories(fs::path(root_) / sys);
        for (const char *f : {"002", "008", "017", "DollarName", "error.tbl"})
            fs::copy_file(fs::path(demoDataDir()) / f, fs::path(root_) / sys / f,
                          fs::copy_options::overwrite_existing);
    }
}

StartOptions ProgramFolder::startOptions() const {
    StartOptions options;
    // The argument list holds only the program's name.
    options.programFile = bin() + "/dealdesk";
    options.arguments = {QStringLiteral("dealdesk")};
    return options;
}

// ---- Terminal -------------------------------------------------------------------------------

Terminal::Terminal(std::vector<std::string> gatesimArgs) : gs_(std::move(gatesimArgs)) {}

// Closing here means a test that returns early still frees the main window in order.
Terminal::~Terminal() {
    close();
}

bool Terminal::start(const std::string &edition, const std::string &commonLines, QRect frame) {
    ProgramFolder program(root_.path());
    program.write(edition, gs_, commonLines);
    main_ = new TfrmQAXMain(program.startOptions());
    // A window whose start-up stopped stays in main_, so close() still deletes it.
    if (!main_->started()) return false;
    // A default QRect is invalid, so the window keeps its own geometry.
    if (frame.isValid()) main_->setGeometry(frame);
    main_->show();
    // Waits up to 10 s for the login window to appear.
    return pumpUntil([this] { return main_->loginWindow() != nullptr; }, 10000);
}

bool Terminal::typeLogin(const QString &broker, const QString &user, const QString &password) {
    // Returns false before start() or when the login window is gone.
    TfrmLogin *w = main_ ? main_->loginWindow() : nullptr;
    if (!w) return false;
    w->cboBrokerID->setCurrentText(broker);
    w->txtUserID->setText(user);
    w->txtPassword->setText(password);
    // Copies the code the login logic generated, in upper case, into the verification field so the
    // check passes as if typed.
    w->edtValidCode->setText(QString::fromStdString(w->logic().code()).toUpper());
    w->btnLogin->click();
    return true;
}

bool Terminal::loginFully(const QString &broker, const QString &user, const QString &password,
                          int timeoutMs) {
    if (!typeLogin(broker, user, password)) return false;
    return pumpUntil(
        [this] {
            // Both must hold: the session is logged in and the login no longer waits for a file.
            return main_->logic().state().session.loggedIn &&
                   !main_->logic().login().waitingForFile();
        },
        timeoutMs);
}

void Terminal::close() {
    if (!main_) return;
    main_->logic().markProgramEnd();
    main_->close();
    // Up to 30 s for the window to hide. Even if this wait or the next one times out, the window
    // is still deleted.
    pumpUntil([this] { return !main_->isVisible(); }, 30000);
    // Closed children are freed later (deleteLater): let that happen while the main window's
    // logic still exists.
    pumpUntil([this] { return main_->mdiArea()->findChildren<QMdiSubWindow *>().isEmpty(); },
              10000);
    // Deleted only after the sub-windows are gone, so their deferred deletion ran while the main
    // window's logic existed.
    delete main_;
    main_ = nullptr;
}

LoggedInTerminal::LoggedInTerminal(DialogService &dialogs, std::vector<std::string> gatesimArgs)
    : Terminal(std::move(gatesimArgs)) {
    setDialogService(&dialogs);
    // For any six ints the hook returns false, so no login here sets the machine's clock; the
    // destructor does not restore it.
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
}

LoggedInTerminal::~LoggedInTerminal() {
    close();
    // Taken back only after close(), so dialogs raised while closing still go to the service.
    setDialogService(nullptr);
}

bool LoggedInTerminal::logIn(const std::string &edition, const std::string &commonLines,
                             const char *broker, const char *user, const char *password) {
    // Short-circuits: with no gatesim nothing starts. The char strings are read as Latin-1, and
    // the login waits for the default 30 s.
    return ok() && start(edition, commonLines) &&
           loginFully(QString::fromLatin1(broker), QString::fromLatin1(user),
                      QString::fromLatin1(password));
}

} // namespace harness
