// What a business window's logic sees of the terminal: one interface, so that the logic runs in
// tests against a fake (terminal/testsupport/fake_context.h) and in the program against the
// child window it belongs to (ChildWindowContext, childwindow.h).
//
//   identity      the window's tag and origin id ("0000" + its window id)
//   records       send a record; send a request and wait "Time Out" seconds for its answer on
//                 the window's one answer wait (a record carrying the window's own id ends it)
//   files         download and upload on the file channel, acknowledged to the window
//   shell         log, result-code texts, folders, now, settings of section COMMON, reference
//                 data, the login's session services, dialogs and the shared print list
//
// Everything is called on the UI thread; texts are code page 950 bytes.
#pragma once

#include "shell/mainwindow_ports.h"

#include <QDateTime>
#include <string>
#include <vector>

class AnswerWait;
class DialogService;
class ReferenceData;
class SessionServices;

class WindowContext {
  public:
    virtual ~WindowContext() = default;

    // ---- identity ----
    virtual int windowTag() const = 0;
    // "0000" + the window id: the origin id of the window's records.
    virtual std::string originId() const = 0;

    // ---- records ----
    // A record (without the system prefix) through the main window (cmdSendRecord).
    virtual void sendRecord(const std::string &record) = 0;
    // Sends a record and starts the answer wait ("Time Out" seconds).
    virtual void sendRequest(const std::string &record) = 0;
    // The window's answer wait: the one request outstanding, its ticks and its time-out.
    virtual AnswerWait &answerWait() = 0;
    // Seconds a request waits for its answer (COMMON "Time Out").
    virtual int timeOutSeconds() const = 0;

    // ---- file channel ----
    // Transfers for this window; false when the request could not be queued.
    virtual bool requestDownload(const std::string &fileCode, char mode,
                                 const std::string &path) = 0;
    virtual bool requestUpload(const std::string &fileCode, const std::string &path) = 0;

    // ---- shell ----
    // A line of the system message log (level 0 information, 1 warning, 2 error).
    virtual void log(const std::string &line, int level = 0) = 0;
    // The text of a result code (function code + status) from the result-code table.
    virtual std::string errorText(const std::string &functionCode,
                                  const std::string &status) const = 0;
    // The terminal's folders, each with a trailing "/".
    virtual ShellFolders folders() const = 0;
    std::string downloadFolder() const { return folders().download; }
    std::string uploadFolder() const { return folders().upload; }
    std::string programFolder() const { return folders().program; }
    virtual QDateTime now() const = 0;
    // A value of section COMMON of the settings file ("" when missing) and a write.
    virtual std::string setting(const std::string &key) const = 0;
    virtual void setSetting(const std::string &key, const std::string &value) = 0;
    // A value of another section of the settings file ("Files", ...) and a write.
    virtual std::string settingIn(const std::string &, const std::string &) const { return {}; }
    virtual void setSettingIn(const std::string &, const std::string &, const std::string &) {}
    // Stocks, brokers, recommending brokers, currencies.
    virtual const ReferenceData &reference() const = 0;
    // The login's shared counters, flags and services; null while logged out.
    virtual SessionServices *session() = 0;
    // Modal dialogs (tests record them).
    virtual DialogService &dialogs() = 0;
    // Hands report lines to the shared print list and shows them in the print preview.
    virtual void printLines(const std::vector<std::string> &lines) = 0;
    // A service command of the main window that has no operation of its own here.
    virtual void service(int command, const std::string &text) = 0;
};
