// TFIXFILE, the terminal's file channel: a queue of transfer requests and one worker thread,
// TFixFileThread, that runs one F01-F04 upload or F11-F14 download conversation at a time over
// the library's file channel. Each finished transfer comes back to the UI thread as
// OnFileTransferAck(FormID, FileCode, Status, Description), carried by value with the number of
// the session it belongs to; acknowledgements of an older session are dropped. All public calls
// are made on the UI thread. Texts are code page 950 bytes.
#pragma once

#include "channel/serialjobs.h"
#include "gatelink.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChannelLog;

// The library's file channel calls. The component uses the library's exports unless a test
// hands it another implementation (which must outlive the component).
class FileChannelLibrary {
  public:
    virtual ~FileChannelLibrary() = default;
    virtual fileCliHdl connect(const char *senderId, const char *targetId, const char *basePath,
                               const char *host, int port, int heartbeat, const char *profile) = 0;
    virtual int disconnect(fileCliHdl h) = 0;
    virtual int send(fileCliHdl h, const char *msgName, int recLen, const char *rec) = 0;
    virtual int recv(fileCliHdl h, int bufSize, char *buf) = 0;
};
FileChannelLibrary &gatelinkFileChannel();

// The transfer conversation of one connection. Runs on the component's worker thread; step()
// is one pass of the loop and returns the pause before the next pass in milliseconds: 0 after
// a block moved (the next one is most likely there already), 1 while waiting for the gateway.
class TFixFileThread {
  public:
    // Takes the oldest request (false when there is none).
    using TakeRequest = std::function<bool(std::string *request)>;
    // Receives the acknowledgement line: FormID (8) + file code (3) + status (4) + description.
    using Acknowledge = std::function<void(const std::string &line)>;

    enum State {
        Idle = 0,
        Start = 1,
        WaitF02 = 2,
        SendF03 = 4,
        WaitF04 = 5,
        WaitF12 = 6,
        ReceiveF13 = 7,
        Failed = 10
    };

    static constexpr std::size_t kBlockSize = 1600;

    TFixFileThread(FileChannelLibrary *lib, fileCliHdl handle, std::string systemId,
                   TakeRequest take, Acknowledge ack);

    int step();
    State state() const { return state_; }

    // Status text of the acknowledgement table ("Successful", "F12 response error [0003]"...).
    static std::string StatusText(const std::string &status);

  private:
    struct Received {
        int n = 0;
        bool threw = false;
        std::string record;
        std::string code() const { return record.substr(2, 4); }
        std::string status() const { return record.substr(20, 4); }
    };

    std::string header(const char *functionCode) const;
    // Sends a record; the library result, or a throw recorded in *threw.
    int sendRecord(const char *name, const std::string &record, bool *threw);
    Received receive(int bufSize);
    int startTransfer();
    int sendBlock();
    int fail(const std::string &status); // reports the failure; returns the pause
    void report(std::string status);

    FileChannelLibrary *lib_;
    fileCliHdl handle_;
    std::string systemId_;
    TakeRequest take_;
    Acknowledge ack_;

    State state_ = Idle;
    bool upload_ = false;
    std::string formId_, fileCode_, path_;
    char mode_ = ' ';
    std::string status_;
    std::string data_;       // the upload file, or the download received so far
    std::size_t offset_ = 0; // next upload byte
};

class TFIXFILE : public QObject {
    Q_OBJECT

  public:
    explicit TFIXFILE(QObject *parent = nullptr, FileChannelLibrary *library = nullptr);
    ~TFIXFILE() override;

    // Published properties; the setters only store the value.
    const std::string &SenderID() const { return senderId_; }
    void setSenderID(const std::string &v) { senderId_ = v; }
    const std::string &TargetID() const { return targetId_; }
    void setTargetID(const std::string &v) { targetId_ = v; }
    const std::string &Host() const { return host_; }
    void setHost(const std::string &v) { host_ = v; }
    int Port() const { return port_; }
    void setPort(int v) { port_ = v; }
    int Heartbeat() const { return heartbeat_; }
    void setHeartbeat(int v) { heartbeat_ = v; }
    const std::string &Profile() const { return profile_; }
    void setProfile(const std::string &v) { profile_ = v; }
    const std::string &BasePath() const { return basePath_; }
    void setBasePath(const std::string &v) { basePath_ = v; }
    const std::string &SystemID() const { return systemId_; }
    void setSystemID(const std::string &v) { systemId_ = v; }

    bool Connected() const { return session_ != nullptr; }

    // Synchronous forms. Connect: 0, or 1 when the library gave no handle. Disconnect: 0, or -1
    // when the library refused or there was no connection; the component reads disconnected
    // afterwards either way. The worker has left the library calls before the handle goes.
    int Connect();
    int Disconnect();
    // Asynchronous forms: the library call runs on a worker thread; ConnectFinished(0|1) and
    // DisconnectFinished(0|-1) arrive on the UI thread. DisconnectAsync reads disconnected at once.
    void ConnectAsync();
    void DisconnectAsync();
    bool Connecting() const { return pendingTicket_ != 0; }

    // Queue a transfer. They return false when the request was queued and true when it was
    // refused because the component is not connected (such a request is never acknowledged).
    bool RequestDownload(const std::string &formId, const std::string &fileCode, char mode,
                         const std::string &path);
    bool RequestUpload(const std::string &formId, const std::string &fileCode,
                       const std::string &path);

    // The shell's wrappers: the caller's window id is the FormID; an upload is logged.
    bool DownloadFile(const std::string &windowId, const std::string &fileCode,
                      const std::string &path, char mode = ' ');
    bool UploadFile(const std::string &windowId, const std::string &fileCode,
                    const std::string &path);

    void SetLog(ChannelLog *log) { log_ = log; }

    // The request entry: direction, FormID (8), file code (3), mode, path.
    static std::string BuildRequest(bool upload, const std::string &formId,
                                    const std::string &fileCode, char mode,
                                    const std::string &path);

  signals:
    void OnFileTransferAck(const std::string &formId, const std::string &fileCode,
                           const std::string &status, const std::string &description);
    void ConnectFinished(int result);
    void DisconnectFinished(int result);

  private:
    struct Session {
        fileCliHdl handle = nullptr;
        std::uint64_t generation = 0;
        std::string systemId;
        std::atomic<bool> stop{false};
        std::mutex mutex; // guards requests and wakes the worker
        std::condition_variable wake;
        std::deque<std::string> requests;
        std::mutex ackMutex; // guards acks: appended by the worker, emptied on the UI thread
        std::deque<std::string> acks;
        std::thread thread;
    };
    struct ConnectArgs {
        std::string senderId, targetId, basePath, host, profile;
        int port = 0, heartbeat = 0;
    };

    ConnectArgs connectArgs() const;
    static fileCliHdl callConnect(FileChannelLibrary *lib, const ConnectArgs &a);
    int finishConnect(fileCliHdl handle);
    void onConnectDone(std::uint64_t ticket, fileCliHdl handle);
    int endSession(bool sync);
    void releaseLater(fileCliHdl handle);
    bool queue(const std::string &request);
    void workerLoop(std::shared_ptr<Session> s);
    void onAck(std::uint64_t generation);

    FileChannelLibrary *lib_;
    ChannelLog *log_ = nullptr;

    std::string senderId_ = "SenderID";
    std::string targetId_ = "FileSvr";
    std::string host_ = "127.0.0.1";
    int port_ = 11288;
    int heartbeat_ = 6;
    std::string profile_ = "Fixbond.ini";
    std::string basePath_ = "FixFileLog";
    std::string systemId_ = "02";

    std::shared_ptr<Session> session_;
    std::uint64_t generation_ = 0, lastGeneration_ = 0;
    std::uint64_t pendingTicket_ = 0, lastTicket_ = 0;
    std::mutex unclaimedMutex_;
    std::vector<fileCliHdl> unclaimed_;
    SerialJobs jobs_;
};
