// The declaration file conversation both declaration windows share: asking the exchange's
// server for a prepared file (F21 -> F22 -> F15 -> file channel download) and handing over a
// file the terminal wrote (file channel upload -> F05 -> F06 -> the answer file is fetched).
// A small state machine on the UI thread: records and file acknowledgements move it on; the
// window's answer wait ticks every 1,050 ms, shows the waiting seconds and ends the wait after
// "Time Out" ticks. No widgets: the window passes its records and acknowledgements in and shows
// what comes out.
#pragma once

#include "shell/windowcontext.h"

#include <QDateTime>
#include <functional>
#include <string>
#include <vector>

class DeclConversation {
  public:
    enum class State {
        Idle,
        WaitF22,  // F21 sent
        WaitF15,  // F22 "0000" received
        Download, // download requested
        Upload,   // upload requested (upload pending)
        WaitF06,  // F05 sent
    };

    struct Texts {
        std::string logPrefix;    // "[Mirel_OrderUpload] "
        std::string downloadDone; // information on a finished download (+ " - [ time ]")
        std::string f06Log;       // log line on F06 "0000"
    };

    DeclConversation(WindowContext &host, Texts texts);
    ~DeclConversation();
    DeclConversation(const DeclConversation &) = delete;
    DeclConversation &operator=(const DeclConversation &) = delete;

    // Fetches a prepared file into the download folder under its gateway name.
    void fetch(const std::string &fileCode, const std::string &gatewayName);
    // Uploads a written file; on success the answer file is fetched.
    void upload(const std::string &uploadCode, const std::string &path,
                const std::string &answerCode, const std::string &answerName);

    // A received record (F22, F15, F06); false when it is none of the conversation's.
    bool onRecord(const std::string &record);
    // A file acknowledgement: status (4) + file code (3) + ...
    void onFileAck(const std::string &ack);
    // One tick of the wait (the window's answer wait calls it; tests may call it directly).
    void tick();

    State state() const { return state_; }
    bool busy() const { return state_ != State::Idle; }
    int elapsed() const { return ticks_; }
    const std::string &awaitedCode() const { return code_; }
    // The current information-line text.
    const std::string &information() const { return info_; }

    // Events: a downloaded file (code, path); F06 "0000" of an upload (accepted, rejected); a
    // message box text; the information line changed; the wait ended (success or not).
    std::function<void(const std::string &, const std::string &)> onFileReady;
    std::function<void(int, int)> onUploadAccepted;
    std::function<void(const std::string &)> onMessage;
    std::function<void(const std::string &)> onInformation;
    std::function<void()> onTimerChanged;

    // "hh:mm:ss" of now.
    std::string timeText() const;
    void setInformation(const std::string &text);

  private:
    void startTimer(State s);
    void stop();
    void fail(const std::string &info, bool box);
    void sendLogged(const std::string &record);

    WindowContext &host_;
    Texts texts_;
    State state_ = State::Idle;
    int ticks_ = 0;
    bool uploading_ = false; // the wait belongs to an upload (time-out text)
    std::string code_, name_, path_;
    std::string uploadCode_, answerCode_, answerName_;
    std::string info_;
};
