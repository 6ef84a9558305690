/*
 * Child windows that work through the main service: each registers under its tag, sends records
 * through the main service and, for a request, arms a one-second AnswerWait that counts down the
 * answer time-out and ends in onAnswerTimeout. Dispatched data is routed by code to records (after
 * stopping the wait for the window's own answers), file acknowledgements, window-group save and
 * restore against an ini file, or onDispatch. ChildWindowContext forwards each call of a logic
 * class to the window or its main service. Closing, or destruction without closing, removes the
 * window from the registry.
 */
#include "childwindow.h"

#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/registry.h"
#include "shell/windowgroups.h"

#include <QCloseEvent>

AnswerWait::AnswerWait(QObject *parent) : QObject(parent) {
    // Ticks come once a second, so start with a count of seconds waits that long; start(5) times
    // out on the fifth tick with elapsed 5.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &AnswerWait::tick);
}

void AnswerWait::start(int ticks) {
    // A count of zero or less becomes one; at zero, tick would return at once while the timer kept
    // running, and the wait would never time out.
    remaining_ = ticks > 0 ? ticks : 1;
    elapsed_ = 0;
    timer_.start();
}

void AnswerWait::stop() {
    // Zeroing remaining_ makes any tick that still arrives after stop do nothing.
    remaining_ = 0;
    elapsed_ = 0;
    timer_.stop();
}

void AnswerWait::tick() {
    if (remaining_ <= 0) return;
    ++elapsed_;
    // The timer stops before the callbacks and elapsed is copied, so a callback that starts a new
    // wait keeps it running and does not change the value reported for this tick.
    const bool out = --remaining_ == 0;
    if (out) timer_.stop();
    const int elapsed = elapsed_;
    if (onTick) onTick(elapsed);
    emit ticked(elapsed);
    if (out) {
        if (onTimedOut) onTimedOut();
        emit timedOut();
    }
}

// ---- ChildWindowContext ------------------------------------------------------------------

ChildWindowContext::ChildWindowContext(TChildWindow &window) : window_(window) {}

int ChildWindowContext::windowTag() const {
    return window_.windowTag();
}

std::string ChildWindowContext::originId() const {
    return window_.originId();
}

void ChildWindowContext::sendRecord(const std::string &record) {
    window_.sendRecord(record);
}

void ChildWindowContext::sendRequest(const std::string &record) {
    window_.sendRequest(record);
}

AnswerWait &ChildWindowContext::answerWait() {
    return window_.answerWait();
}

// The same time-out that the window's sendRequest waits for.
int ChildWindowContext::timeOutSeconds() const {
    return window_.mainService().answerTimeoutSeconds();
}

bool ChildWindowContext::requestDownload(const std::string &fileCode, char mode,
                                         const std::string &path) {
    return window_.mainService().requestDownload(originId(), fileCode, mode, path);
}

bool ChildWindowContext::requestUpload(const std::string &fileCode, const std::string &path) {
    return window_.mainService().requestUpload(originId(), fileCode, path);
}

void ChildWindowContext::log(const std::string &line, int level) {
    window_.mainService().log(line, level);
}

std::string ChildWindowContext::errorText(const std::string &fc, const std::string &status) const {
    return window_.mainService().errorText(fc, status);
}

ShellFolders ChildWindowContext::folders() const {
    return window_.mainService().folders();
}

QDateTime ChildWindowContext::now() const {
    return window_.mainService().now();
}

std::string ChildWindowContext::setting(const std::string &key) const {
    return window_.mainService().setting(key);
}

void ChildWindowContext::setSetting(const std::string &key, const std::string &value) {
    window_.mainService().setSetting(key, value);
}

std::string ChildWindowContext::settingIn(const std::string &section,
                                          const std::string &key) const {
    return window_.mainService().settingIn(section, key);
}

void ChildWindowContext::setSettingIn(const std::string &section, const std::string &key,
                                      const std::string &value) {
    window_.mainService().setSettingIn(section, key, value);
}

const ReferenceData &ChildWindowContext::reference() const {
    return window_.mainService().referenceData();
}

SessionServices *ChildWindowContext::session() {
    return window_.mainService().sessionServices();
}

DialogService &ChildWindowContext::dialogs() {
    // Every context returns the one global dialog service.
    return ::dialogs();
}

// The lines go into the shared print list before the print command, which is sent with empty text.
void ChildWindowContext::printLines(const std::vector<std::string> &lines) {
    sharedPrintList() = lines;
    window_.mainService().service(svc::cmdPrintList, std::string());
}

void ChildWindowContext::service(int command, const std::string &text) {
    window_.mainService().service(command, text);
}

// ---- TChildWindow ------------------------------------------------------------------------

TChildWindow::TChildWindow(MainService &main, int tag, QWidget *parent)
    : QWidget(parent), main_(main), tag_(tag), context_(*this) {
    // The registry's id is what answers carry in their origin id and what Unregister needs;
    // registered_ lets unregisterWindow run only once.
    id_ = main_.registry().Register(tag_, this);
    registered_ = true;
    // Every time-out of a request ends in the window's onAnswerTimeout.
    connect(&wait_, &AnswerWait::timedOut, this, [this] { onAnswerTimeout(); });
}

TChildWindow::~TChildWindow() {
    // A window destroyed without closing (program end, logout) leaves no entry behind.
    main_.registry().UnregisterAll(this);
}

void TChildWindow::sendRecord(const std::string &record) {
    main_.service(svc::cmdSendRecord, record);
}

// Unlike sendRecord, this starts the answer wait for the main service's time-out, restarting any
// wait already running.
void TChildWindow::sendRequest(const std::string &record) {
    sendRecord(record);
    wait_.start(main_.answerTimeoutSeconds());
}

void TChildWindow::ReceiveDispatchData(int code, const std::string &text) {
    switch (code) {
    case svc::dispRecord:
        // Answers carry the window's id in the origin id; notices to every window of a tag
        // carry another (or none) and leave a pending request waiting.
        if (ownRecordsEndWait_ && RecordHeader::parse(text).windowId() == id_) wait_.stop();
        onRecord(text);
        break;
    case svc::dispFileAck:
        onFileAck(text);
        break;
    case svc::dispGroupSave:
    case svc::dispGroupRestore:
        groupState(code, text);
        break;
    default:
        onDispatch(code, text);
        break;
    }
}

void TChildWindow::groupState(int code, const std::string &text) {
    // The text is the ini path, a comma and the section name; splitting at the last comma keeps
    // any commas in the path, and text without a comma or a file that does not load is ignored.
    const auto comma = text.rfind(',');
    if (comma == std::string::npos) return;
    // The file as it is now: the group logic wrote it before the first 607, and every window
    // before this one has added its keys.
    IniFile file(text.substr(0, comma));
    if (file.status() != IniFile::Status::Loaded) return;
    GroupSection section(file, text.substr(comma + 1));
    if (code == svc::dispGroupRestore) {
        restoreGroupState(section);
        return;
    }
    saveGroupState(section);
    // Restore only reads; a save writes the file only when the section changed, and a failed write
    // is logged at level 1.
    if (section.changed() && !file.save())
        main_.log("Window group file not written: " + file.path(), 1);
}

void TChildWindow::saveGroupState(GroupSection &) {}
void TChildWindow::restoreGroupState(const GroupSection &) {}

// These hooks do nothing by default; windows override the ones they use.
void TChildWindow::onRecord(const std::string &) {}
void TChildWindow::onFileAck(const std::string &) {}
void TChildWindow::onDispatch(int, const std::string &) {}
void TChildWindow::onAnswerTimeout() {}

void TChildWindow::unregisterWindow() {
    // closeEvent may come more than once; registered_ makes the rest run once, and stopping the
    // wait keeps a time-out from reaching a closed window.
    if (!registered_) return;
    registered_ = false;
    wait_.stop();
    main_.registry().Unregister(id_, this);
    // The close notice starts with closeCode_ when it is 0 or more, otherwise with the tag, then
    // the handle text; tag 332 with no close code gives "332," followed by the handle.
    main_.service(svc::cmdChildClose, std::to_string(closeCode_ < 0 ? tag_ : closeCode_) + "," +
                                          WindowRegistry::HandleText(this));
}

void TChildWindow::closeEvent(QCloseEvent *event) {
    unregisterWindow();
    QWidget::closeEvent(event);
}
