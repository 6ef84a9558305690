/*
 * Forwards each WindowContext call to the bound MainService. Every call goes through main(), which
 * gives nullptr once the context is unbound or a QObject main window has been destroyed. In that
 * case, commands are dropped and lookups return empty values or the same defaults MainService
 * gives.
 */
#include "shell/servicecontext.h"

#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/refdata.h"

ServiceContext::ServiceContext(int tag) : tag_(tag) {}

void ServiceContext::bind(MainService &main) {
    main_ = &main;
    // If the main window is a QObject, a QPointer tracks its destruction; otherwise the raw
    // pointer is used until unbind.
    auto *object = dynamic_cast<QObject *>(&main);
    guard_ = object;
    guarded_ = object != nullptr;
}

void ServiceContext::unbind() {
    main_ = nullptr;
    guard_ = nullptr;
    guarded_ = false;
}

MainService *ServiceContext::main() const {
    // guarded_ tells apart a main window that was never a QObject from one that was destroyed,
    // since both leave guard_ null.
    if (guarded_ && guard_.isNull()) return nullptr;
    return main_;
}

void ServiceContext::sendRecord(const std::string &record) {
    if (MainService *m = main()) m->service(svc::cmdSendRecord, record);
}

void ServiceContext::sendRequest(const std::string &record) {
    sendRecord(record);
    // The answer wait starts only after the record has been passed on, using the main window's
    // timeout. While unbound, that timeout is 0.
    wait_.start(timeOutSeconds());
}

int ServiceContext::timeOutSeconds() const {
    MainService *m = main();
    return m ? m->answerTimeoutSeconds() : 0;
}

bool ServiceContext::requestDownload(const std::string &fileCode, char mode,
                                     const std::string &path) {
    MainService *m = main();
    // Gives false while unbound; the request carries originId(), which is "0000" plus the window
    // id.
    return m && m->requestDownload(originId(), fileCode, mode, path);
}

bool ServiceContext::requestUpload(const std::string &fileCode, const std::string &path) {
    MainService *m = main();
    return m && m->requestUpload(originId(), fileCode, path);
}

void ServiceContext::log(const std::string &line, int level) {
    if (MainService *m = main()) m->log(line, level);
}

std::string ServiceContext::errorText(const std::string &fc, const std::string &status) const {
    MainService *m = main();
    // When unbound this gives the bare code, as MainService::errorText does: "0521" and "0001"
    // give "05210001".
    return m ? m->errorText(fc, status) : fc + status;
}

ShellFolders ServiceContext::folders() const {
    MainService *m = main();
    return m ? m->folders() : ShellFolders{};
}

QDateTime ServiceContext::now() const {
    MainService *m = main();
    return m ? m->now() : QDateTime::currentDateTime();
}

std::string ServiceContext::setting(const std::string &key) const {
    MainService *m = main();
    return m ? m->setting(key) : std::string();
}

void ServiceContext::setSetting(const std::string &key, const std::string &value) {
    if (MainService *m = main()) m->setSetting(key, value);
}

std::string ServiceContext::settingIn(const std::string &section, const std::string &key) const {
    MainService *m = main();
    return m ? m->settingIn(section, key) : std::string();
}

void ServiceContext::setSettingIn(const std::string &section, const std::string &key,
                                  const std::string &value) {
    if (MainService *m = main()) m->setSettingIn(section, key, value);
}

const ReferenceData &ServiceContext::reference() const {
    // A static empty table set lets the method return a reference even while unbound.
    static const ReferenceData none;
    MainService *m = main();
    return m ? m->referenceData() : none;
}

SessionServices *ServiceContext::session() {
    MainService *m = main();
    return m ? m->sessionServices() : nullptr;
}

DialogService &ServiceContext::dialogs() {
    // Dialogs come from the global service, so they work even while unbound.
    return ::dialogs();
}

void ServiceContext::printLines(const std::vector<std::string> &lines) {
    MainService *m = main();
    if (!m) return;
    // The lines go into the shared print list first, because the command itself carries an empty
    // text. While unbound, nothing is stored.
    sharedPrintList() = lines;
    m->service(svc::cmdPrintList, std::string());
}

void ServiceContext::service(int command, const std::string &text) {
    if (MainService *m = main()) m->service(command, text);
}
