// The context of a service without a window (the hidden market order book): what a logic class
// sees of the terminal, passed on to the main window's MainService. It is bound to the main
// window of the session that runs the service and unbound when the session ends; while unbound
// (or once a main window that is a QObject has gone) sending, transfers and logging do nothing
// and the lookups answer empty.
#pragma once

#include "shell/childwindow.h"
#include "shell/windowcontext.h"

#include <QObject>
#include <QPointer>
#include <string>

class ServiceContext : public WindowContext {
  public:
    explicit ServiceContext(int tag);

    void bind(MainService &main);
    void unbind();
    // The bound main window's services; nullptr when unbound.
    MainService *main() const;
    // The window id the registry gave the service's receiver ("0000" + id is its origin id).
    void setWindowId(std::string id) { id_ = std::move(id); }

    int windowTag() const override { return tag_; }
    std::string originId() const override { return "0000" + id_; }
    void sendRecord(const std::string &record) override;
    void sendRequest(const std::string &record) override;
    AnswerWait &answerWait() override { return wait_; }
    int timeOutSeconds() const override;
    bool requestDownload(const std::string &fileCode, char mode, const std::string &path) override;
    bool requestUpload(const std::string &fileCode, const std::string &path) override;
    void log(const std::string &line, int level = 0) override;
    std::string errorText(const std::string &fc, const std::string &status) const override;
    ShellFolders folders() const override;
    QDateTime now() const override;
    std::string setting(const std::string &key) const override;
    void setSetting(const std::string &key, const std::string &value) override;
    std::string settingIn(const std::string &section, const std::string &key) const override;
    void setSettingIn(const std::string &section, const std::string &key,
                      const std::string &value) override;
    const ReferenceData &reference() const override;
    SessionServices *session() override;
    DialogService &dialogs() override;
    void printLines(const std::vector<std::string> &lines) override;
    void service(int command, const std::string &text) override;

  private:
    int tag_;
    std::string id_;
    MainService *main_ = nullptr;
    QPointer<QObject> guard_; // the main window when it is a QObject
    bool guarded_ = false;
    AnswerWait wait_;
};
