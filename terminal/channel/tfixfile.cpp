/*
 * Runs file transfers over a gateway library: TFIXFILE owns at most one session (a library handle
 * plus a worker thread), and TFixFileThread is that worker's state machine. Each call to step()
 * advances a download (F11, F12, F13 blocks, F14) or an upload (F01, F02, F03 blocks, F04) by one
 * exchange. Requests are queued as fixed-layout strings and taken by the worker through a
 * callback. Each result becomes an acknowledgement line in the session's queue, announced to the
 * object's thread by a queued call tagged with the session's generation, so lines of an ended
 * session are dropped. Connects and releases run on jobs_; tickets let a superseded async connect
 * be recognized, and its handle is released.
 */
#include "channel/tfixfile.h"

#include "channel/chanlog.h"
#include "controls/cp950.h"

#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <sys/stat.h>

namespace {

// Forwards each call unchanged to the library's file client functions.
class GatelinkFileChannel : public FileChannelLibrary {
  public:
    fileCliHdl connect(const char *senderId, const char *targetId, const char *basePath,
                       const char *host, int port, int heartbeat, const char *profile) override {
        return fileCliFixConn(senderId, targetId, basePath, host, port, heartbeat, profile);
    }
    int disconnect(fileCliHdl h) override { return fileCliFixDisconn(h); }
    int send(fileCliHdl h, const char *msgName, int recLen, const char *rec) override {
        return fileCliSend(h, msgName, recLen, rec);
    }
    int recv(fileCliHdl h, int bufSize, char *buf) override { return fileCliRecv(h, bufSize, buf); }
};

// Cuts a connect argument to its first 100 characters.
std::string upTo100(const std::string &s) {
    return s.size() > 100 ? s.substr(0, 100) : s;
}

// Pads on the left to width, or keeps only the leftmost width characters when longer. For example,
// padLeft("12", 3, '0') is "012", and padLeft("12345", 3, '0') is "123".
std::string padLeft(std::string s, std::size_t width, char fill) {
    if (s.size() >= width) return s.substr(0, width);
    return std::string(width - s.size(), fill) + s;
}

std::string localHhmmss() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Six digits plus the terminating nul fit in 8 bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

enum class ReadResult { Ok, Missing, Unreadable };

// Missing means stat failed; Unreadable covers anything that is not a regular file, a failed open
// and a read error. data is cleared only once the file is open.
ReadResult readWholeFile(const std::string &path, std::string *data) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ReadResult::Missing;
    if (!S_ISREG(st.st_mode)) return ReadResult::Unreadable;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return ReadResult::Unreadable;
    data->clear();
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data->append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok ? ReadResult::Ok : ReadResult::Unreadable;
}

// A downloaded file is written under a temporary name and renamed when complete: several
// windows fetch the market data file to one path, and a reader must never see half a file.
bool writeWholeFile(const std::string &path, const std::string &data) {
    const std::string part = path + ".part";
    std::FILE *f = std::fopen(part.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose also writes out buffered data, so its result counts as well as fwrite's.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(part.c_str(), path.c_str()) == 0;
    // Any failure removes the temporary file, leaving the target path as it was.
    if (!ok) std::remove(part.c_str());
    return ok;
}

// The byte count of an F13 record: 8 characters, blank-trimmed decimal. -1 when it is not one.
long long parseCount(const std::string &field) {
    std::size_t b = field.find_first_not_of(' ');
    std::size_t e = field.find_last_not_of(' ');
    // A field of blanks, or an empty one, has no count.
    if (b == std::string::npos) return -1;
    long long v = 0;
    // Any non-digit between the first and last digit fails, so "     120" gives 120 but " 1 2"
    // gives -1. Eight digits cannot overflow a long long.
    for (std::size_t i = b; i <= e; ++i) {
        if (field[i] < '0' || field[i] > '9') return -1;
        v = v * 10 + (field[i] - '0');
    }
    return v;
}

} // namespace

// One library adapter shared by every component that gets no library of its own.
FileChannelLibrary &gatelinkFileChannel() {
    static GatelinkFileChannel lib;
    return lib;
}

// ---- TFixFileThread -----------------------------------------------------------------------

TFixFileThread::TFixFileThread(FileChannelLibrary *lib, fileCliHdl handle, std::string systemId,
                               TakeRequest take, Acknowledge ack)
    : lib_(lib), handle_(handle), systemId_(std::move(systemId)), take_(std::move(take)),
      ack_(std::move(ack)) {}

// The fixed table is tried first. Otherwise a four-character status starting with "002", "012" or
// "013" is shown with its last digit, so "0023" becomes "F02 Response Error[0003]". Anything else
// is shown as "unknown: " plus the status.
std::string TFixFileThread::StatusText(const std::string &status) {
    static const std::pair<const char *, const char *> fixed[] = {
        {"0000", "Successful"},
        {"1001", "Upload File Can not Load"},
        {"1002", "Upload File does not exist"},
        {"1003", "Send F01 error "},
        {"1005", "receive F02 error"},
        {"1006", "fileCliRecv Error！"},
        {"1007", "send F03 error"},
        {"1008", "Wait F04, receive unknown error"},
        {"1009", "Wait F04, fileCliRecv Error！"},
        {"1010", "fileCliSend Error "},
        {"1011", "Send F11 error "},
        {"1012", "Wait F12 , fileCliRecv error "},
        {"1013", "Wait F12 , but not F12 received "},
        {"1014", "Wait F12 , fileCliRecv negative "},
        {"1015", "F13 Status Error"},
        {"1016", "Can not save file "},
        {"1017", "Can not send F14 "},
        {"1018", "Wait F13 , Recv Error "},
    };
    for (const auto &[code, text] : fixed)
        if (status == code) return cp950::lit(text);
    if (status.size() == 4) {
        const std::string digit = status.substr(3, 1);
        if (status.compare(0, 3, "002") == 0) return "F02 Response Error[000" + digit + "]";
        if (status.compare(0, 3, "012") == 0) return "F12 response error [000" + digit + "]";
        if (status.compare(0, 3, "013") == 0) return "F13 response error [000" + digit + "]";
    }
    return "unknown: " + status;
}

// The common record header: system ID, function code, "userdefi", the local time as hhmmss, then
// "0000". sendBlock follows it with an 8-digit count and the block.
std::string TFixFileThread::header(const char *functionCode) const {
    return systemId_ + functionCode + "userdefi" + localHhmmss() + "0000";
}

// A thrown exception becomes -9 with threw set, so callers can pick a different status for a throw
// than for a returned failure.
int TFixFileThread::sendRecord(const char *name, const std::string &record, bool *threw) {
    *threw = false;
    try {
        return lib_->send(handle_, name, static_cast<int>(record.size()), record.data());
    } catch (...) {
        *threw = true;
        return -9;
    }
}

// The record is kept only when n is positive, clipped to the buffer size, then blank-padded to 32
// bytes. n and threw tell the caller about nothing received, a failure or a throw.
TFixFileThread::Received TFixFileThread::receive(int bufSize) {
    Received r;
    std::vector<char> buf(static_cast<std::size_t>(bufSize));
    try {
        r.n = lib_->recv(handle_, bufSize, buf.data());
    } catch (...) {
        r.threw = true;
        return r;
    }
    if (r.n > 0) {
        r.record.assign(buf.data(), static_cast<std::size_t>(std::min(r.n, bufSize)));
        // A record too short for its header still has a function code and a status to read.
        if (r.record.size() < 32) r.record.resize(32, ' ');
    }
    return r;
}

// Reports at once; report then puts the machine back to Idle, so the next step takes the next
// request.
int TFixFileThread::fail(const std::string &status) {
    state_ = Failed;
    report(status);
    return 1;
}

// The description is built from the original status, before "0131" is rewritten, followed by the
// path. The line is formId (8), fileCode (3), status (4) and description, which is the slicing
// onAck expects. The data buffer is freed so an idle worker holds no file in memory.
void TFixFileThread::report(std::string status) {
    std::string description = StatusText(status) + path_;
    if (status == "0131") status = "0001"; // the callers read it as "no data yet"
    state_ = Idle;
    data_.clear();
    data_.shrink_to_fit();
    if (ack_) ack_(formId_ + fileCode_ + status + description);
}

// The return value is the pause before the next step in milliseconds. 0 runs again at once, 1 to 9
// sleep, and 10 or more waits idle until a request or a stop arrives.
int TFixFileThread::step() {
    switch (state_) {
    case Idle: {
        std::string request;
        if (!take_ || !take_(&request)) return 10;
        // Padding to 13 guarantees the fixed fields. [0] is the upload flag, [1..8] formId,
        // [9..11] fileCode, [12] mode, and the rest is the path. For example, "0" "00001234" "013"
        // "A" "/tmp/x" downloads code 013 in mode A to /tmp/x.
        request.resize(std::max<std::size_t>(request.size(), 13), ' ');
        upload_ = request[0] == '1';
        formId_ = request.substr(1, 8);
        fileCode_ = request.substr(9, 3);
        mode_ = request[12];
        path_ = request.substr(13);
        state_ = Start;
        return 1;
    }
    case Start:
        return startTransfer();
    case WaitF02: {
        Received r = receive(2000);
        if (r.threw) return fail("1006");
        if (r.n < 0) return fail("1005");
        // Records other than the F02 answer are skipped while waiting.
        if (r.n == 0 || r.code() != "0102") return 1;
        const std::string st = r.status();
        // Only the last digit of the status is kept: "0003" is reported as "0023", shown as "F02
        // Response Error[0003]".
        if (st != "0000") return fail("002" + st.substr(st.size() - 1));
        return sendBlock();
    }
    case SendF03:
        return sendBlock();
    case WaitF04: {
        Received r = receive(1000);
        if (r.threw) return fail("1009");
        if (r.n < 0) return fail("0009");
        if (r.n == 0) return 1;
        if (r.code() != "0104") return fail("1008");
        // The gateway's end answer says whether it stored the file: only "0000" is success.
        const std::string st = r.status();
        if (st != "0000") return fail(st);
        report("0000");
        return 1;
    }
    case WaitF12: {
        Received r = receive(2048);
        if (r.threw) return fail("1012");
        if (r.n < 0) return fail("1014");
        if (r.n == 0) return 1;
        if (r.code() != "0112") return fail("1013");
        const std::string st = r.status();
        if (st != "0000") return fail("012" + st.substr(st.size() - 1));
        // Returns 0 so the first F13 block is read without a pause.
        state_ = ReceiveF13;
        return 0;
    }
    case ReceiveF13: {
        Received r = receive(2048);
        if (r.threw) return fail("1018");
        if (r.n < 0) return fail("1015");
        if (r.n == 0) return 1;
        const std::string st = r.status();
        // The status is checked before the function code, so a failing status ends the transfer
        // whatever record carries it.
        if (st != "0000") return fail("013" + st.substr(3));
        // Other records with a good status are skipped.
        if (r.code() != "0113") return 1;
        const long long count = parseCount(r.record.substr(24, 8));
        // A count the record cannot hold is a broken block, never a reason to read past it.
        if (count < 0 || count > static_cast<long long>(r.record.size()) - 32) return fail("1018");
        if (count > 0) {
            data_.append(r.record, 32, static_cast<std::size_t>(count));
            return 0; // the next block is most likely already waiting
        }
        // A zero count marks the end: F14 is sent before the file is written, and the success line
        // follows only if both succeed.
        bool threw = false;
        if (sendRecord("F14", header("0114"), &threw) < 0) return fail("1017");
        if (!writeWholeFile(path_, data_)) return fail("1016");
        report("0000");
        return 1;
    }
    case Failed:
        report(status_);
        return 1;
    }
    return 10;
}

// Resets the status, buffer and offset for the new transfer. A download only sends F11 with the
// file code and mode. An upload reads the whole file before sending F01, so a missing or
// unreadable file fails without any exchange.
int TFixFileThread::startTransfer() {
    status_ = "0000";
    data_.clear();
    offset_ = 0;
    bool threw = false;
    if (!upload_) {
        int rc = sendRecord("F11", header("0111") + fileCode_ + mode_, &threw);
        if (threw) return fail("1010");
        if (rc < 0) return fail("1011");
        state_ = WaitF12;
        return 1;
    }
    switch (readWholeFile(path_, &data_)) {
    case ReadResult::Missing:
        return fail("1002");
    case ReadResult::Unreadable:
        return fail("1001");
    case ReadResult::Ok:
        break;
    }
    int rc = sendRecord("F01", header("0101") + fileCode_, &threw);
    if (threw || rc < 0) return fail("1003");
    state_ = WaitF02;
    return 1;
}

// Sends up to kBlockSize bytes from offset_ after a zero-padded 8-digit count, e.g. "00001000" for
// 1000 bytes. A file that is an exact multiple of the block size still ends with an empty block,
// and an empty file sends only that block.
int TFixFileThread::sendBlock() {
    const std::size_t len = std::min(kBlockSize, data_.size() - offset_);
    char count[16];
    std::snprintf(count, sizeof count, "%8.8d", static_cast<int>(len));
    std::string record = header("0103") + count;
    record.append(data_, offset_, len);
    bool threw = false;
    int rc = sendRecord("F03", record, &threw);
    if (threw) return fail("1006");
    if (rc < 0) return fail("1007");
    offset_ += len;
    state_ = len > 0 ? SendF03 : WaitF04; // the empty block ends the upload
    return len > 0 ? 0 : 1;
}

// ---- TFIXFILE ---------------------------------------------------------------------------------

TFIXFILE::TFIXFILE(QObject *parent, FileChannelLibrary *library)
    : QObject(parent), lib_(library ? library : &gatelinkFileChannel()) {}

// Cancels any pending async connect and ends the session synchronously. It waits for every job, so
// no connect job can add a handle later, then releases the handles whose connect finished but
// whose completion never ran on this thread.
TFIXFILE::~TFIXFILE() {
    pendingTicket_ = 0;
    if (session_) endSession(true);
    jobs_.wait();
    std::vector<fileCliHdl> left;
    {
        std::lock_guard<std::mutex> lock(unclaimedMutex_);
        left.swap(unclaimed_);
    }
    for (fileCliHdl h : left)
        lib_->disconnect(h);
}

// The mode of an upload is always a blank. Form ID and file code are zero-padded or cut to 8 and 3
// characters.
std::string TFIXFILE::BuildRequest(bool upload, const std::string &formId,
                                   const std::string &fileCode, char mode,
                                   const std::string &path) {
    return std::string(upload ? "1" : "0") + padLeft(formId, 8, '0') + padLeft(fileCode, 3, '0') +
           (upload ? ' ' : mode) + path;
}

// Copies the settings by value so an async connect never reads members from its job thread.
TFIXFILE::ConnectArgs TFIXFILE::connectArgs() const {
    ConnectArgs a;
    a.senderId = upTo100(senderId_);
    a.targetId = upTo100(targetId_);
    a.basePath = upTo100(basePath_);
    a.host = upTo100(host_);
    a.profile = upTo100(profile_);
    a.port = port_;
    a.heartbeat = heartbeat_;
    return a;
}

// An exception from the library counts as a failed connect, which finishConnect turns into 1.
fileCliHdl TFIXFILE::callConnect(FileChannelLibrary *lib, const ConnectArgs &a) {
    try {
        return lib->connect(a.senderId.c_str(), a.targetId.c_str(), a.basePath.c_str(),
                            a.host.c_str(), a.port, a.heartbeat, a.profile.c_str());
    } catch (...) {
        return nullptr;
    }
}

// Clearing the ticket makes a running async connect's handle stale, so its completion releases it.
// Waiting on jobs_ lets earlier releases and connects finish before the new connect runs on the
// calling thread.
int TFIXFILE::Connect() {
    pendingTicket_ = 0;
    if (session_) endSession(true);
    jobs_.wait();
    return finishConnect(callConnect(lib_, connectArgs()));
}

// The old session is released in the background. The ticket names this attempt, and the handle
// waits in unclaimed_ until onConnectDone claims it on the object's thread.
void TFIXFILE::ConnectAsync() {
    if (session_) endSession(false);
    const std::uint64_t ticket = ++lastTicket_;
    pendingTicket_ = ticket;
    jobs_.start([this, args = connectArgs(), ticket] {
        fileCliHdl h = callConnect(lib_, args);
        if (h) {
            std::lock_guard<std::mutex> lock(unclaimedMutex_);
            unclaimed_.push_back(h);
        }
        QMetaObject::invokeMethod(
            this, [this, ticket, h] { onConnectDone(ticket, h); }, Qt::QueuedConnection);
    });
}

// The handle leaves unclaimed_ first. If a later Connect, Disconnect or ConnectAsync changed the
// ticket, the handle is released in the background and no signal is fired.
void TFIXFILE::onConnectDone(std::uint64_t ticket, fileCliHdl handle) {
    if (handle) {
        std::lock_guard<std::mutex> lock(unclaimedMutex_);
        std::erase(unclaimed_, handle);
    }
    if (ticket != pendingTicket_) {
        if (handle) releaseLater(handle);
        return;
    }
    pendingTicket_ = 0;
    emit ConnectFinished(finishConnect(handle));
}

// Returns 1 for a null handle, 0 after the session is installed. The generation is set before the
// worker starts, so its first acknowledgement already matches.
int TFIXFILE::finishConnect(fileCliHdl handle) {
    if (!handle) return 1;
    auto s = std::make_shared<Session>();
    s->handle = handle;
    s->generation = ++lastGeneration_;
    s->systemId = systemId_;
    generation_ = s->generation;
    session_ = s;
    s->thread = std::thread([this, s] { workerLoop(s); });
    return 0;
}

// -1 when there is no session; otherwise the release's result.
int TFIXFILE::Disconnect() {
    pendingTicket_ = 0;
    if (!session_) return -1;
    return endSession(true);
}

// DisconnectFinished is always fired through the event queue: -1 without a session, otherwise the
// release result from the job.
void TFIXFILE::DisconnectAsync() {
    pendingTicket_ = 0;
    if (!session_) {
        QMetaObject::invokeMethod(
            this, [this] { emit DisconnectFinished(-1); }, Qt::QueuedConnection);
        return;
    }
    endSession(false);
}

// session_ and generation_ are cleared first, so queued acknowledgements of this session are
// ignored and new requests are refused. stop is set under the session mutex, so the worker either
// sees it before waiting or is woken by the notify. The release joins the worker before
// disconnecting, so the handle is never released while a step still uses it.
int TFIXFILE::endSession(bool sync) {
    std::shared_ptr<Session> s = std::move(session_);
    session_.reset();
    generation_ = 0;
    if (!s) return -1;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->stop = true;
        s->requests.clear(); // queued requests are not run
    }
    s->wake.notify_all();
    // The worker ends after its current step, outside the library calls; only then is the
    // handle released.
    auto release = [lib = lib_, s] {
        if (s->thread.joinable()) s->thread.join();
        return lib->disconnect(s->handle) == 0 ? 0 : -1;
    };
    // A synchronous release first waits for queued jobs, keeping earlier releases ahead of this
    // one.
    if (sync) {
        jobs_.wait();
        return release();
    }
    // The asynchronous form returns 0 at once; the real result arrives through DisconnectFinished.
    jobs_.start([this, release] {
        int rc = release();
        QMetaObject::invokeMethod(
            this, [this, rc] { emit DisconnectFinished(rc); }, Qt::QueuedConnection);
    });
    return 0;
}

void TFIXFILE::releaseLater(fileCliHdl handle) {
    jobs_.start([lib = lib_, handle] { lib->disconnect(handle); });
}

// Returns true when there is no session and the request is not queued, false once it is queued.
bool TFIXFILE::queue(const std::string &request) {
    if (!session_) return true;
    {
        std::lock_guard<std::mutex> lock(session_->mutex);
        session_->requests.push_back(request);
    }
    session_->wake.notify_all();
    return false;
}

bool TFIXFILE::RequestDownload(const std::string &formId, const std::string &fileCode, char mode,
                               const std::string &path) {
    return queue(BuildRequest(false, formId, fileCode, mode, path));
}

bool TFIXFILE::RequestUpload(const std::string &formId, const std::string &fileCode,
                             const std::string &path) {
    return queue(BuildRequest(true, formId, fileCode, ' ', path));
}

// Same as RequestDownload with the window ID as the form ID; only the argument order differs.
bool TFIXFILE::DownloadFile(const std::string &windowId, const std::string &fileCode,
                            const std::string &path, char mode) {
    return RequestDownload(windowId, fileCode, mode, path);
}

bool TFIXFILE::UploadFile(const std::string &windowId, const std::string &fileCode,
                          const std::string &path) {
    // The log line is written before queueing, whether or not a session is open.
    if (log_)
        log_->AddLog(" sHwnd [ " + windowId + cp950::lit(" ] 上傳 FileCode [ ") + fileCode +
                         cp950::lit(" ] 檔案 [ ") + path + cp950::lit(" ] 至 Gateway 中.."),
                     ChannelLog::Information);
    return RequestUpload(windowId, fileCode, path);
}

void TFIXFILE::workerLoop(std::shared_ptr<Session> s) {
    auto take = [s](std::string *request) {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->requests.empty()) return false;
        *request = std::move(s->requests.front());
        s->requests.pop_front();
        return true;
    };
    // Acknowledgement lines wait in the session's queue; the notification only says that one
    // is there, and which session it belongs to.
    auto ack = [this, s](const std::string &line) {
        {
            std::lock_guard<std::mutex> lock(s->ackMutex);
            s->acks.push_back(line);
        }
        // Captured per line, so each notification names the session whose queue holds the line.
        const std::uint64_t generation = s->generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { onAck(generation); }, Qt::QueuedConnection);
    };
    // The state machine lives on this thread's stack and is used only here.
    TFixFileThread worker(lib_, s->handle, s->systemId, take, ack);
    while (!s->stop) {
        const int pause = worker.step();
        std::unique_lock<std::mutex> lock(s->mutex);
        // Checked again under the lock, so a stop set during the step ends the loop before any
        // wait.
        if (s->stop) break;
        if (pause >= 10) // idle: a new request or a stop wakes it early
            s->wake.wait_for(lock, std::chrono::milliseconds(pause),
                             [&] { return s->stop.load() || !s->requests.empty(); });
        else if (pause > 0) {
            // Unlocked before sleeping, so queue and endSession are not blocked during the pause.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
}

// Each notification takes one line, so lines are fired in the order queued. Notifications from an
// ended session fail the generation check and are dropped.
void TFIXFILE::onAck(std::uint64_t generation) {
    if (generation != generation_ || !session_) return;
    std::string line;
    {
        std::lock_guard<std::mutex> lock(session_->ackMutex);
        if (session_->acks.empty()) return;
        line = std::move(session_->acks.front());
        session_->acks.pop_front();
    }
    // The split below reads formId (8), fileCode (3) and status (4), then the description. A line
    // too short for these is dropped.
    if (line.size() < 15) return;
    // Exceptions from connected handlers are logged instead of propagating into the event loop.
    try {
        emit OnFileTransferAck(line.substr(0, 8), line.substr(8, 3), line.substr(11, 4),
                               line.substr(15));
    } catch (const std::exception &e) {
        if (log_) log_->AddLog(std::string("OnFileTransferAck: ") + e.what(), ChannelLog::Error);
    } catch (...) {
        if (log_) log_->AddLog("OnFileTransferAck: unknown exception", ChannelLog::Error);
    }
}
