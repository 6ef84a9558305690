/*
 * Runs one report download at a time for a chosen weekday: download() clears the weekday folder
 * and sends the list request, onRecord() answers success by asking for the list file, onFileAck()
 * takes that file and then each report file, and checkEnd() ends the run once no row is pending.
 * running_ and waitingList_ carry the stage between these calls; download, a weekday change, make
 * and open are ignored while a run is going. Results reach the window only through status_, rows_
 * and the onChanged callback.
 */
#include "maintenance/reports_logic.h"

#include "controls/cp950.h"
#include "maintenance/contactformats.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Turns a UTF-8 literal into the code page 950 bytes that the status and rows hold.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

const char kListCode[] = "099";

// These texts also serve as row states: a row is waiting exactly while its state equals Pending().
std::string Pending() {
    return L("未完成");
}
std::string Done() {
    return L("完成");
}
std::string Failed() {
    return L("失敗");
}

} // namespace

std::function<bool(const std::string &path)> ReportsLogic::openDocument =
    [](const std::string &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };

ReportsLogic::ReportsLogic(WindowContext &ctx) : ctx_(ctx) {
    // Qt numbers Monday 1 to Sunday 7, so % 7 makes Sunday 0 and leaves Monday to Saturday as 1 to
    // 6, the order of weekdayItems().
    weekday_ = ctx_.now().date().dayOfWeek() % 7;
    ctx_.answerWait().onTick = [this](int elapsed) {
        // The wait's callbacks act only during a run; the destructor clears them because they
        // capture this.
        if (!running_) return;
        setStatus(L("今日報表查詢中,請稍候....") + std::to_string(elapsed));
        changed();
    };
    ctx_.answerWait().onTimedOut = [this] {
        if (!running_) return;
        const std::string text = L("訊息傳送QAX未獲任何回應(TimeOut)！");
        setStatus(text);
        finish();
        ctx_.dialogs().error(nullptr, cp950::toUnicode(text));
    };
}

ReportsLogic::~ReportsLogic() {
    ctx_.answerWait().onTick = nullptr;
    ctx_.answerWait().onTimedOut = nullptr;
}

const std::vector<std::string> &ReportsLogic::weekdayItems() {
    static const std::vector<std::string> items = {
        L("星期日"), L("星期一"), L("星期二"), L("星期三"), L("星期四"), L("星期五"), L("星期六")};
    return items;
}

std::string ReportsLogic::weekdayFolder() const {
    return ctx_.folders().reports + std::to_string(weekday_) + "/";
}

void ReportsLogic::open() {
    std::error_code ec;
    fs::create_directories(weekdayFolder(), ec);
    download();
}

void ReportsLogic::chooseWeekday(int weekday) {
    // Ignored while a run is going, so the weekday and its folder never change under pending
    // downloads.
    if (weekday < 0 || weekday > 6 || running_) return;
    weekday_ = weekday;
    std::error_code ec;
    fs::create_directories(weekdayFolder(), ec);
    download();
}

void ReportsLogic::ClearFolder(const std::string &folder) {
    std::error_code ec;
    // An iteration error ends the loop quietly; an entry whose status cannot be read is skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (sec) continue;
        // symlink_status makes a link count as a link, so the link is removed and never its
        // target; subfolders stay.
        if (fs::is_regular_file(st) || fs::is_symlink(st)) fs::remove(it->path(), sec);
    }
}

void ReportsLogic::download() {
    if (running_) return;
    std::error_code ec;
    fs::create_directories(weekdayFolder(), ec);
    ClearFolder(weekdayFolder());
    rows_.clear();
    // running_ is set before the request is sent, since onRecord ignores answers that arrive
    // outside a run.
    running_ = true;
    waitingList_ = false;
    setStatus(L("今日報表查詢中...."));
    ctx_.sendRecord(RecordBuilder(maint::ReportListRequest)
                        .originId(ctx_.originId())
                        .time(ctx_.now().toString(QStringLiteral("HHmmss")).toStdString())
                        .set("weekday", std::to_string(weekday_))
                        .str());
    ctx_.answerWait().start(kQuerySeconds);
    changed();
}

void ReportsLogic::onRecord(const std::string &record) {
    const RecordHeader h = RecordHeader::parse(record);
    // Besides other records, a list answer arriving outside a run or after the list file has been
    // asked for is dropped.
    if (h.functionCode != maint::ReportListAnswer.functionCode || !running_ || waitingList_) return;
    ctx_.answerWait().stop();
    if (h.status == "0000") {
        const std::string path = weekdayFolder() + kListCode;
        // The mode is the weekday digit: weekday 3 gives '3'.
        if (!ctx_.requestDownload(kListCode, static_cast<char>('0' + weekday_), path)) {
            setStatus(L("處理檔案清單錯誤!"));
            finish();
            return;
        }
        // The answer wait is already stopped, so from here the run ends through onFileAck rather
        // than the timer.
        waitingList_ = true;
        changed();
        return;
    }
    if (h.status == "0001") {
        const std::string text = L("尚無報表檔案");
        setStatus(text);
        finish();
        ctx_.dialogs().warning(nullptr, cp950::toUnicode(text));
        return;
    }
    // Any status other than 0000 and 0001 is shown with the error text looked up for 0542.
    const std::string text = L("錯誤:") + ctx_.errorText("0542", h.status);
    setStatus(text);
    finish();
    ctx_.dialogs().error(nullptr, cp950::toUnicode(text));
}

void ReportsLogic::onFileAck(const std::string &ack) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    if (!running_) return;
    const std::string code = codeField.raw(ack);
    const std::string status = statusField.raw(ack);
    // While the list is awaited, an ack with its code is taken as the list's before any row is
    // matched.
    if (waitingList_ && code == kListCode) {
        waitingList_ = false;
        if (status != "0000") {
            const std::string text = status == "0001"
                                         ? L("目前尚未有檔案，請稍後再執行！")
                                         : L("下載檔案") + code + L("錯誤[") + status + "]";
            ctx_.log(text, 1);
            setStatus(text);
            finish();
            ctx_.dialogs().error(nullptr, cp950::toUnicode(text));
            return;
        }
        readList();
        return;
    }
    // The first still-pending row with the code takes the ack, so rows sharing a code are settled
    // one per ack in list order.
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row &r) {
        return r.code == code && r.state == Pending();
    });
    // An ack for no pending row, such as a repeat, is only logged.
    if (row == rows_.end()) {
        ctx_.log(L("報表下載：收到非等待中的檔案通知[") + code + "]", 1);
        return;
    }
    if (status == "0000") {
        ctx_.log(L("收到下載檔案") + code + L("通知->") + ack);
        setStatus(L("收到檔案[") + code + L("]處理中..."));
        row->state = Done();
    } else {
        const std::string text = L("下載檔案") + code + L("錯誤[") + status + "]";
        ctx_.log(text, 1);
        setStatus(text);
        row->state = Failed();
    }
    checkEnd();
}

void ReportsLogic::readList() {
    const std::string folder = weekdayFolder();
    const std::string path = folder + kListCode;
    std::error_code ec;
    // symlink_status tests the entry itself, so a link whose target is gone still passes here and
    // fails at the read below.
    if (!fs::exists(fs::symlink_status(path, ec))) {
        ctx_.log(L("找不到") + folder + kListCode + L("檔，系統無法執行"), 2);
        // This path ends the run without changing the status text.
        finish();
        return;
    }
    const auto bytes = ReadWholeFile(path);
    if (!bytes) {
        setStatus(L("處理檔案清單錯誤!"));
        finish();
        return;
    }
    using maint::ReportListLine;
    const char mode = static_cast<char>('0' + weekday_);
    for (const std::string &l : SplitLines(*bytes)) {
        if (Trim(l).empty()) continue;
        rows_.push_back(
            {ReportListLine.text(l, "title"), ReportListLine.text(l, "fileCode"), {}, Pending()});
        Row &r = rows_.back();
        if (r.code.empty()) {
            // Never downloaded: it fails at once, so the end of the run is reached.
            setStatus(L("下載檔案有誤:該檔[") + r.title + L("]無代碼,無法下載"));
            r.state = Failed();
            continue;
        }
        const std::string nameField = ReportListLine.raw(l, "fileName");
        const std::optional<std::string> local = LocalName(nameField);
        if (!ReportCode(r.code) || !local) {
            const std::string text =
                L("下載檔案有誤:該檔[") + r.title + L("]代碼或檔名不正確,無法下載");
            ctx_.log(text + " [" + r.code + "] [" + nameField + "]", 1);
            setStatus(text);
            r.state = Failed();
            continue;
        }
        r.localName = *local;
        const std::string target = folder + *local;
        if (!ctx_.requestDownload(r.code, mode, target)) {
            r.state = Failed();
            continue;
        }
        setStatus(L("下載檔案[") + target + L("]處理中..."));
    }
    // If every row failed or the list held no lines, this ends the run at once.
    checkEnd();
}

void ReportsLogic::checkEnd() {
    if (std::any_of(rows_.begin(), rows_.end(),
                    [](const Row &r) { return r.state == Pending(); })) {
        changed();
        return;
    }
    // Reached only with no row pending, whether the rows are done or failed.
    setStatus(L("開啟後，請執行「製作」使用Excel巨集進行轉檔！"));
    finish();
}

void ReportsLogic::finish() {
    // Ends a run from any stage: stops the wait, clears both flags and lets the window enable its
    // controls again.
    ctx_.answerWait().stop();
    running_ = false;
    waitingList_ = false;
    changed();
}

std::optional<std::string> ReportsLogic::LocalName(const std::string &fileNameField) {
    const std::string name = Trim(fileNameField);
    // Four characters or fewer leave no base name: "A.TX" is rejected, while "REPORT01.TXT" gives
    // "REPORT01.data".
    if (name.size() <= 4) return std::nullopt;
    const std::string base = name.substr(0, name.size() - 4);
    // The cut must fall on a character boundary and leave printable text.
    if (Cp950CutLength(name, base.size()) != base.size() || !IsPrintableCp950(base))
        return std::nullopt;
    if (base.front() == '.' || base.find("..") != std::string::npos) return std::nullopt;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(base[i]);
        // Trail bytes can lie between 0x40 and 0x7E and so equal '\\' or other tested characters;
        // they are skipped so that only single-byte characters are tested. A lead byte at the very
        // end is tested as a single byte.
        if (IsLeadByte(c) && i + 1 < base.size()) {
            ++i; // a double-byte character: its trail byte is no path character
            continue;
        }
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return std::nullopt;
    }
    return base + ".data";
}

bool ReportsLogic::ReportCode(const std::string &code) {
    // Excluding 099 keeps a row from sharing the code that onFileAck reads as the list's.
    return code.size() == 3 && IsAlnumText(code) && code != kListCode;
}

void ReportsLogic::make() {
    if (running_) return;
    openWorkbook(ctx_.programFolder() + "ZLBrokerGen.xls");
}

void ReportsLogic::rowDoubleClicked(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // Rows without a code were never downloaded, so a double click on them opens nothing.
    if (rows_[static_cast<std::size_t>(row)].code.empty()) return;
    make();
}

void ReportsLogic::openConverted() {
    if (running_) return;
    const std::string folder = weekdayFolder();
    const std::string today =
        "ZL" + ctx_.now().date().toString(QStringLiteral("yyyyMMdd")).toStdString() + ".xls";
    std::error_code ec;
    if (fs::is_regular_file(folder + today, ec)) {
        openWorkbook(folder + today);
        return;
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::error_code sec;
        // A length above 6 requires at least one character between "ZL" and ".xls"; only regular
        // files count.
        if (n.size() > 6 && n.compare(0, 2, "ZL") == 0 && n.compare(n.size() - 4, 4, ".xls") == 0 &&
            it->is_regular_file(sec))
            found.push_back(n);
    }
    if (found.empty()) {
        ctx_.dialogs().warning(
            nullptr, cp950::toUnicode(
                         L("請先執行「製作」功能，利用Excel巨集進行轉檔，再利用Excel查詢報表！")));
        return;
    }
    // Names are sorted in byte order and the smallest is opened; for names of the form ZL plus
    // yyyyMMdd that is the earliest day.
    std::sort(found.begin(), found.end());
    openWorkbook(folder + found.front());
}

void ReportsLogic::openWorkbook(const std::string &path) {
    // 42 means the start succeeded; only 2 (not found) and 31 (no program) are at or below 32, and
    // only they lead to the warning that shows the code.
    int result = 42;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        result = 2; // the file was not found
    else if (!openDocument || !openDocument(path))
        result = 31; // no program to open it
    if (result > 32) return;
    const std::string text = L("以Excel開啟檔案[") + "\"" + path + "\"" + L("]失敗(ErrorCode=") +
                             std::to_string(result) + ").";
    setStatus(text);
    changed();
    ctx_.dialogs().warning(nullptr, cp950::toUnicode(text));
}

std::string ReportsLogic::cell(int row, int column) const {
    // at() throws for a row outside rows_; the number column counts from 1.
    const Row &r = rows_.at(static_cast<std::size_t>(row));
    switch (column) {
    case ColNumber:
        return std::to_string(row + 1);
    case ColTitle:
        return r.title;
    case ColCode:
        return r.code;
    case ColState:
        return r.state;
    default:
        return {};
    }
}

std::string ReportsLogic::Header(int column) {
    static const char *headers[] = {"序號", "報表名稱", "檔案代碼", "狀態"};
    return column >= 0 && column < ColumnCount ? L(headers[column]) : std::string();
}

void ReportsLogic::setStatus(const std::string &text) {
    // Only stores the text; callers call changed() themselves to show it.
    status_ = text;
}

void ReportsLogic::changed() {
    if (onChanged) onChanged();
}
