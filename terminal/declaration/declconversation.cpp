/*
 * Drives the declaration file conversation as a state machine. fetch sends the file request and
 * waits for F22, then F15, then asks the host to download over the file channel. upload asks the
 * host to upload and, when the file acknowledgement arrives, sends F05, waits for F06 and then
 * fetches the answer file. onRecord and onFileAck move on only when the current state expects that
 * record, and each new wait restarts the tick count through startTimer. Results leave through the
 * on-callbacks, each called only when it is set.
 */
#include "declaration/declconversation.h"

#include "shell/childwindow.h"

#include "controls/cp950.h"
#include "declaration/declformats.h"
#include "shell/records.h"
#include "shell/texthelpers.h"

namespace {
// Chinese literals go through cp950::lit before they are joined with the code page 950 texts the
// host logs and shows.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

DeclConversation::DeclConversation(WindowContext &host, Texts texts)
    : host_(host), texts_(std::move(texts)) {
    // The hook captures this, so the destructor must clear it before the object goes away.
    host_.answerWait().onTick = [this](int) { tick(); };
}

DeclConversation::~DeclConversation() {
    // Cleared before stop so that no later tick can call into the destroyed conversation.
    host_.answerWait().onTick = nullptr;
    host_.answerWait().stop();
}

std::string DeclConversation::timeText() const {
    return host_.now().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

void DeclConversation::setInformation(const std::string &text) {
    info_ = text;
    if (onInformation) onInformation(info_);
}

void DeclConversation::startTimer(State s) {
    state_ = s;
    ticks_ = 0;
    AnswerWait &wait = host_.answerWait();
    // tick, not the timer, ends the wait after timeOutSeconds ticks of 1,050 ms each; for example,
    // a time-out of 30 ends after about 31.5 s.
    wait.setInterval(1050);
    wait.start(host_.timeOutSeconds());
    if (onTimerChanged) onTimerChanged();
}

void DeclConversation::stop() {
    state_ = State::Idle;
    ticks_ = 0;
    host_.answerWait().stop();
    if (onTimerChanged) onTimerChanged();
}

void DeclConversation::fail(const std::string &info, bool box) {
    stop();
    setInformation(info);
    if (box && onMessage) onMessage(info);
}

void DeclConversation::sendLogged(const std::string &record) {
    host_.log(texts_.logPrefix + "SendChildTCPData : " + record);
    host_.sendRecord(record);
}

void DeclConversation::fetch(const std::string &fileCode, const std::string &gatewayName) {
    code_ = fileCode;
    name_ = gatewayName;
    path_ = host_.downloadFolder() + gatewayName;
    uploading_ = false;
    // The request header's last field is four blanks, whereas the F05 header below carries "0000".
    RecordHeader h{std::string(records::FileRequest.functionCode), host_.originId(), NowHhmmss(),
                   "    "};
    sendLogged(BuildRecord(records::FileRequest, h, {{"fileCode", fileCode}, {"keyArea", ""}}));
    startTimer(State::WaitF22);
}

void DeclConversation::upload(const std::string &uploadCode, const std::string &path,
                              const std::string &answerCode, const std::string &answerName) {
    uploadCode_ = uploadCode;
    answerCode_ = answerCode;
    answerName_ = answerName;
    uploading_ = true;
    if (!host_.requestUpload(uploadCode, path)) {
        host_.log(texts_.logPrefix + L("上傳檔案 : [ ") + uploadCode + L(" ] 失敗!"), 1);
        fail(L("上傳檔案 : [ ") + uploadCode + L(" ] 失敗!"), true);
        return;
    }
    startTimer(State::Upload);
}

bool DeclConversation::onRecord(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    const std::string status = RecordHeader::parse(record).status;
    if (fc == "0122") {
        // An F22 outside WaitF22 is still claimed as this conversation's (true) but changes
        // nothing.
        if (state_ != State::WaitF22) return true;
        if (status != "0000") {
            fail(host_.errorText("0122", status), true);
            return true;
        }
        host_.log(texts_.logPrefix + L("收到Server要求下載檔案回覆:F22!"));
        host_.log(L("等待Server下載檔案通知FileCode : [ ") + code_ + " ] ");
        startTimer(State::WaitF15);
        return true;
    }
    if (fc == "0115") {
        // F15 is also taken while F22 is still awaited, so a notice that comes first still starts
        // the download.
        if (state_ != State::WaitF15 && state_ != State::WaitF22) return true;
        if (status != "0000") {
            fail(L("查詢失敗 : ") + host_.errorText("0115", status), true);
            return true;
        }
        // The file asked for is downloaded under the name this window chose; a notice of
        // another file is not this conversation's.
        RecordView v(records::FileReadyNotice, record);
        if (v.text("fileCode") != code_) {
            host_.log(texts_.logPrefix + "F15 FileCode [ " + v.text("fileCode") + " ] != [ " +
                          code_ + " ]",
                      1);
            return true;
        }
        host_.log(texts_.logPrefix + L("收到Server檔案傳至GW後下傳檔案通知 : F15"));
        host_.log(L("向GW要求下載檔案 : [ ") + code_ + " ]");
        host_.log(texts_.logPrefix + L("送出 FileDownLoad FileCode : [ ") + code_ +
                  " ] FileName : [ " + path_ + L(" ] 給GateWay"));
        // Qt's dayOfWeek runs from 1 (Monday) to 7 (Sunday), so modulo 7 gives '1' for Monday
        // through '6' for Saturday and '0' for Sunday.
        const char mode = static_cast<char>('0' + host_.now().date().dayOfWeek() % 7);
        if (!host_.requestDownload(code_, mode, path_)) {
            host_.log(texts_.logPrefix + L("下載檔案 : [ ") + code_ + L(" ] 失敗!"), 1);
            fail(L("下載檔案 : [ ") + code_ + L(" ] 失敗!"), true);
            return true;
        }
        startTimer(State::Download);
        return true;
    }
    if (fc == "0106") {
        if (state_ != State::WaitF06) return true;
        if (status != "0000") {
            fail(L("上傳失敗 : ") + host_.errorText("0106", status), true);
            return true;
        }
        RecordView v(decl::UploadNoticeAnswer, record);
        host_.log(texts_.f06Log);
        host_.log(L("傳檔成功"));
        // The upload's wait stops before the callback, and fetch then starts a fresh WaitF22 wait
        // and clears uploading_, so a later time-out shows the query text.
        stop();
        if (onUploadAccepted) onUploadAccepted(v.number("accepted"), v.number("rejected"));
        fetch(answerCode_, answerName_);
        return true;
    }
    // false tells the caller the function code belongs elsewhere.
    return false;
}

void DeclConversation::onFileAck(const std::string &ack) {
    const std::string status = records::FileAckText.raw(ack, "status");
    const std::string code = records::FileAckText.raw(ack, "fileCode");
    if (state_ == State::Upload) {
        // While uploading, only the acknowledgement of the uploaded file's code counts; all others
        // are dropped.
        if (code != uploadCode_) return;
        if (status != "0000") {
            // A failed upload is never announced to the server.
            host_.log(texts_.logPrefix + L("上傳檔案 : [ ") + code + L(" ] 失敗!") + " [" + status +
                          "]",
                      1);
            fail(L("上傳檔案 : [ ") + code + L(" ] 失敗!"), true);
            return;
        }
        RecordHeader h{std::string(decl::UploadNotice.functionCode), host_.originId(), NowHhmmss(),
                       "0000"};
        sendLogged(BuildRecord(decl::UploadNotice, h, {{"fileCode", uploadCode_}}));
        startTimer(State::WaitF06);
        setInformation(texts_.logPrefix + L("送出F05完成_等待F06..."));
        return;
    }
    // Acknowledgements outside Download or for another code are ignored; a matching one ends the
    // wait before its status is checked.
    if (state_ != State::Download || code != code_) return;
    stop();
    if (status != "0000") {
        host_.log(texts_.logPrefix + L("下載檔案 : [ ") + code + L(" ] 失敗!"), 1);
        fail(L("下載檔案 : [ ") + code + L(" ] 失敗!"), true);
        return;
    }
    host_.log(texts_.logPrefix + L("下載檔案 : [ ") + code + L(" ] 完成!"));
    setInformation(texts_.downloadDone + " - [ " + timeText() + " ]");
    if (onFileReady) onFileReady(code, path_);
}

void DeclConversation::tick() {
    if (state_ == State::Idle) return;
    ++ticks_;
    if (ticks_ >= host_.timeOutSeconds()) {
        // Worked out before stop, because stop resets state_ to Idle.
        const bool up = uploading_ && (state_ == State::Upload || state_ == State::WaitF06);
        stop();
        setInformation(up ? L("未在時內回應,申報失敗!") : L("未在時內回應,請重新查詢...."));
        return;
    }
    // Cuts the text at its first '.', dropping earlier dots and counts, and appends the new count;
    // for example, "Waiting..." becomes "Waiting...... 3 秒" on tick 3.
    std::string base = info_;
    std::size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    info_ = base + "...... " + std::to_string(ticks_) + L(" 秒");
    if (onInformation) onInformation(info_);
}
