// The base of every child window that exchanges records with the gateway.
//
// On creation it registers with its window tag and gets its window id (origin id "0000" + id);
// it sends records through the main window's service command cmdSendRecord; it receives
// records and file acknowledgements in ReceiveDispatchData; it waits for an answer with a
// one-second timer against "Time Out"; on close it unregisters and tells the main window
// (cmdChildClose), which frees it.
#pragma once

#include "shell/service.h"

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

// The one-second answer timer of a window: counts "Time Out" seconds down after a request and
// reports the time-out once. Kept apart from the widget so it runs in tests without a screen.
class AnswerWait : public QObject {
    Q_OBJECT
  public:
    explicit AnswerWait(QObject *parent = nullptr);
    // Starts waiting for seconds (at least one tick); a running wait starts over.
    void start(int seconds);
    void stop();
    bool waiting() const { return remaining_ > 0; }
    int remaining() const { return remaining_; }
    // One tick of the timer (the QTimer calls it; tests may call it directly).
    void tick();

  signals:
    void timedOut();

  private:
    QTimer timer_;
    int remaining_ = 0;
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

    // The window's activation handler (also run again on cmdReactivate).
    virtual void FormActivate() {}

    // Records (dispRecord), file acknowledgements (dispFileAck) and notices arrive here.
    void ReceiveDispatchData(int code, const std::string &text) override;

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
    MainService &main_;
    int tag_;
    std::string id_;
    bool registered_ = false;
    AnswerWait wait_;
};
