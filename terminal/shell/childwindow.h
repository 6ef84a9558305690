// The base of every child window that exchanges records with the gateway.
//
// On creation it registers with its window tag and gets its window id (origin id "0000" + id);
// it sends records through the main window's service command cmdSendRecord; it receives
// records and file acknowledgements in ReceiveDispatchData; it waits for an answer with a
// one-second timer against "Time Out"; on close it unregisters and tells the main window
// (cmdChildClose), which frees it. Its logic reaches all of this through context(), the
// window's WindowContext.
#pragma once

#include "shell/service.h"
#include "shell/windowcontext.h"

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

class GroupSection;
class QAbstractScrollArea;

// The answer timer of a window, the one request time-out of the terminal: counts "Time Out"
// ticks (one second each unless set otherwise) after a request, reports every tick and the
// time-out once. Kept apart from the widget so it runs in tests without a screen; tests call
// tick() instead of waiting.
class AnswerWait : public QObject {
    Q_OBJECT
  public:
    explicit AnswerWait(QObject *parent = nullptr);
    // Starts waiting for ticks (at least one); a running wait starts over.
    void start(int ticks);
    void stop();
    bool waiting() const { return remaining_ > 0; }
    int remaining() const { return remaining_; }
    // Ticks since the wait started.
    int elapsed() const { return elapsed_; }
    // The tick's length in milliseconds (1000 by default).
    void setInterval(int ms) { timer_.setInterval(ms); }
    // One tick of the timer (the QTimer calls it; tests may call it directly).
    void tick();

    // Plain callbacks for logic classes that are not QObjects (cleared by their owner).
    std::function<void(int elapsed)> onTick;
    std::function<void()> onTimedOut;

  signals:
    void ticked(int elapsed);
    void timedOut();

  private:
    QTimer timer_;
    int remaining_ = 0;
    int elapsed_ = 0;
};

class TChildWindow;

// The context of a child window: its identity and answer wait, and the main window's services.
class ChildWindowContext : public WindowContext {
  public:
    explicit ChildWindowContext(TChildWindow &window);
    int windowTag() const override;
    std::string originId() const override;
    void sendRecord(const std::string &record) override;
    void sendRequest(const std::string &record) override;
    AnswerWait &answerWait() override;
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
    TChildWindow &window_;
};

class TChildWindow : public QWidget, public DispatchTarget {
    Q_OBJECT
  public:
    TChildWindow(MainService &main, int tag, QWidget *parent = nullptr);
    ~TChildWindow() override;

    int windowTag() const { return tag_; }
    const std::string &windowId() const { return id_; }
    // "0000" + window id: the origin id of this window's requests.
    std::string originId() const { return "0000" + id_; }

    // Sends a record (without the system prefix) through the main window.
    void sendRecord(const std::string &record);
    // Sends a record and starts waiting "Time Out" seconds for its answer.
    void sendRequest(const std::string &record);
    AnswerWait &answerWait() { return wait_; }
    MainService &mainService() { return main_; }
    // What the window's logic sees of the terminal.
    WindowContext &context() { return context_; }

    // The window's activation handler (also run again on cmdReactivate).
    virtual void FormActivate() {}

    // Records (dispRecord), file acknowledgements (dispFileAck) and notices arrive here. Only a
    // record carrying this window's id ends its answer wait: a broadcast notice does not.
    void ReceiveDispatchData(int code, const std::string &text) override;
    // Whether a record carrying this window's id ends its answer wait (the default). A window
    // that matches answers to its request itself turns it off and stops the wait when an
    // answer is its own.
    void setOwnRecordsEndWait(bool on) { ownRecordsEndWait_ = on; }
    // The number cmdChildClose names the window by (its tag unless set; the order history
    // window is known to the main window as 17).
    void setCloseCode(int code) { closeCode_ = code; }

    // Window groups. The group logic keeps the common keys of every window (tag, state, place,
    // caption, scroll positions); a window that keeps more writes its own keys into its section
    // of the group file here (code 607) and reads them back (code 606). Empty by default.
    virtual void saveGroupState(GroupSection &section);
    virtual void restoreGroupState(const GroupSection &section);
    // The scrolled area whose positions a group keeps; none by default.
    virtual QAbstractScrollArea *groupScrollArea() { return nullptr; }

  protected:
    // Hooks of the concrete window. The defaults do nothing.
    virtual void onRecord(const std::string &record);
    virtual void onFileAck(const std::string &ack);
    virtual void onDispatch(int code, const std::string &text);
    virtual void onAnswerTimeout();

    void closeEvent(QCloseEvent *event) override;
    // Unregisters and tells the main window that this window closes (once).
    void unregisterWindow();

  private:
    // 607 and 606: the text is the group file, a comma and the section (split at the last comma).
    void groupState(int code, const std::string &text);

    MainService &main_;
    int tag_;
    std::string id_;
    bool registered_ = false;
    bool ownRecordsEndWait_ = true;
    int closeCode_ = -1;
    AnswerWait wait_;
    ChildWindowContext context_;
};
