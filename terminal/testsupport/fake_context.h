// Stand-ins for the terminal in window tests.
//
//   FakeWindowContext   a window's context for logic classes: records what they send,
//                       request, log and print, answers file transfers as told, runs on a
//                       fixed clock in a temporary folder, ticks its answer wait by hand
//   FakeMainService     the main window's services for real child windows (TChildWindow)
//                       without a main window: a registry, recorded service commands, folders
//                       in a temporary folder, a fixed clock
#pragma once

#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/refdata.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/windowcontext.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeWindowContext : public WindowContext {
  public:
    FakeWindowContext();

    int windowTag() const override { return tag; }
    std::string originId() const override { return "0000" + windowId; }
    void sendRecord(const std::string &record) override { sent.push_back(record); }
    void sendRequest(const std::string &record) override;
    AnswerWait &answerWait() override { return wait; }
    int timeOutSeconds() const override { return timeOut; }
    bool requestDownload(const std::string &fileCode, char mode, const std::string &path) override;
    bool requestUpload(const std::string &fileCode, const std::string &path) override;
    void log(const std::string &line, int) override { logs.push_back(line); }
    std::string errorText(const std::string &fc, const std::string &status) const override {
        return "ERR" + fc + status;
    }
    ShellFolders folders() const override { return folders_; }
    QDateTime now() const override { return clock; }
    std::string setting(const std::string &key) const override;
    void setSetting(const std::string &key, const std::string &value) override {
        settings[key] = value;
    }
    // Other sections, keyed by section + "/" + key.
    std::string settingIn(const std::string &section, const std::string &key) const override;
    void setSettingIn(const std::string &section, const std::string &key,
                      const std::string &value) override {
        sectionSettings[section + "/" + key] = value;
    }
    const ReferenceData &reference() const override { return tables; }
    SessionServices *session() override { return services.get(); }
    DialogService &dialogs() override { return recorded; }
    void printLines(const std::vector<std::string> &lines) override { printed = lines; }
    void service(int command, const std::string &text) override {
        commands.emplace_back(command, text);
    }

    // True when a log line contains the UTF-8 text (as code page 950).
    bool logged(const std::string &utf8Part) const;
    // Starts the session services with these counters, as DEALER01 of broker 1020 (a market
    // maker's dealer of the trading edition with the quotation right) unless told otherwise.
    SessionServices &login(const LoginCounters &counters = {});
    SessionServices &login(const LoginCounters &counters, SessionIdentity identity);
    // That identity, its user folder in the temporary folder.
    SessionIdentity dealerIdentity() const;

    int tag = 0;
    std::string windowId = "0007";
    int timeOut = 5;
    QTemporaryDir dir;
    std::string folder; // the temporary folder; download "dl/", upload "up/"
    QDateTime clock;    // 2026-12-10 16:30:05, a Thursday
    std::vector<std::string> sent, requests, logs, printed;
    struct Transfer {
        bool upload;
        std::string code;
        char mode;
        std::string path;
    };
    std::vector<Transfer> transfers;
    bool refuseTransfers = false;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> sectionSettings;
    std::vector<std::pair<int, std::string>> commands;
    ReferenceData tables;
    std::unique_ptr<SessionServices> services;
    RecordingDialogs recorded;
    AnswerWait wait;

  private:
    ShellFolders folders_; // made (and created on disk) once, in the temporary folder
};

class FakeMainService : public MainService {
  public:
    FakeMainService();
    // The session's receivers leave the registry before it goes.
    ~FakeMainService() override { services.reset(); }

    int service(int command, const std::string &text) override {
        commands.emplace_back(command, text);
        return 0;
    }
    WindowRegistry &registry() override { return registry_; }
    int answerTimeoutSeconds() const override { return timeOut; }
    bool requestDownload(const std::string &formId, const std::string &fileCode, char mode,
                         const std::string &path) override;
    bool requestUpload(const std::string &formId, const std::string &fileCode,
                       const std::string &path) override;
    void log(const std::string &text, int) override { logs.push_back(text); }
    ShellFolders folders() const override { return folders_; }
    QDateTime now() const override { return clock; }
    std::string setting(const std::string &key) const override;
    void setSetting(const std::string &key, const std::string &value) override {
        settings[key] = value;
    }
    // Other sections, keyed by section + "/" + key.
    std::string settingIn(const std::string &section, const std::string &key) const override;
    void setSettingIn(const std::string &section, const std::string &key,
                      const std::string &value) override {
        sectionSettings[section + "/" + key] = value;
    }
    const ReferenceData &referenceData() const override { return tables; }
    SessionServices *sessionServices() override { return services.get(); }

    // Starts the session services as FakeWindowContext::login does.
    SessionServices &login(const LoginCounters &counters = {});
    SessionServices &login(const LoginCounters &counters, SessionIdentity identity);
    SessionIdentity dealerIdentity() const;

    // True when a service command was asked for.
    bool sent(int command) const;
    // The records sent through cmdSendRecord.
    std::vector<std::string> records() const;

    int timeOut = 2;
    QTemporaryDir dir;
    std::string folder;
    QDateTime clock;
    std::vector<std::pair<int, std::string>> commands;
    std::vector<std::string> logs;
    struct Transfer {
        bool upload;
        std::string formId, code;
        std::string path;
    };
    std::vector<Transfer> transfers;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> sectionSettings;
    ReferenceData tables;
    std::unique_ptr<SessionServices> services;

  private:
    ShellFolders folders_;
    WindowRegistry registry_;
};
