/*
 * Holds the rows of the order-detail declaration and runs its exchange with the gateway. query
 * asks the conversation for a download file, and fileReady sends the downloaded bytes to
 * loadQueryFile or loadAnswerFile according to the file code. upload writes the rows to a file and
 * starts a transfer, and that transfer's answer file later sets each row's status. Each row keeps
 * its fixed-length line plus an editable trustee code and name, which are written back into the
 * line only by upload. index_ maps each line's order key to its row so that answer lines can find
 * it. Text is handled as CP950 bytes and converted to Unicode only for dialogs, and each state
 * change ends with changed() to refresh the view.
 */
#include "declaration/orderupload_logic.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/reportlines.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"

#include <filesystem>

namespace {
// Literals are converted to CP950 bytes here so they can be joined directly with line data and
// host strings.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
const char *kPrefix = "[Mirel_OrderUpload] ";
} // namespace

OrderUploadLogic::OrderUploadLogic(WindowContext &host)
    : host_(host), conv_(host, {kPrefix, L("委託明細資料下載完成"),
                                std::string(kPrefix) + L("Server收到Client傳給GW檔案通知 : F06")}),
      files_(decl::OrderFiles(false)) {
    // The conversation calls fileReady with the file code and local path of each finished
    // download, and forwards its messages as notices.
    conv_.onFileReady = [this](const std::string &c, const std::string &p) { fileReady(c, p); };
    conv_.onMessage = [this](const std::string &t) { Notice(parent_, t); };
}

// Switching days changes only the file names and codes; the rows stay as they are until the next
// query or import.
void OrderUploadLogic::setPreviousDay(bool on) {
    previousDay_ = on;
    files_ = decl::OrderFiles(on);
    changed();
}

std::string OrderUploadLogic::caption() const {
    return previousDay_ ? L("綜合交易帳戶_委託明細申報(前一營業日)")
                        : L("綜合交易帳戶_委託明細申報(當日)");
}

std::string OrderUploadLogic::note() const {
    return previousDay_ ? L("**目前畫面為(前一營業日)申報。") : L("**目前畫面為(當日)申報。");
}

std::vector<std::string> OrderUploadLogic::headers() {
    return {L("委託日期"),         L("證券商代號"),       L("綜合交易帳號"), L("證券代碼"),
            L("買賣別"),           L("委託序號"),         L("委託股數"),     L("委託時間"),
            L("委託或受任人代號"), L("委託或受任人名稱"), L("申報狀態")};
}

// An out-of-range row gives an empty string. The trustee and status columns come from the Row
// fields rather than the line, so edits show before upload writes them into the line.
std::string OrderUploadLogic::cell(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::string();
    const Row &r = rows_[static_cast<std::size_t>(row)];
    const auto &l = decl::OrderLine;
    switch (column) {
    case colDate:
        return SlashDate(l.raw(r.line, "orderDate"));
    case colBroker:
        return l.raw(r.line, "broker");
    case colAccount:
        return l.raw(r.line, "account");
    case colStock:
        return l.text(r.line, "stock");
    case colSide:
        return SideText(l.raw(r.line, "side"));
    case colOrderNo:
        return l.raw(r.line, "orderNo");
    case colShares:
        return l.raw(r.line, "shares");
    case colTime:
        return l.raw(r.line, "orderTime");
    case colTrusteeCode:
        return r.code;
    case colTrusteeName:
        return r.name;
    case colStatus:
        return r.status;
    default:
        return std::string();
    }
}

bool OrderUploadLogic::setCell(int row, int column, const std::string &value) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    Row &r = rows_[static_cast<std::size_t>(row)];
    if (column == colTrusteeCode)
        r.code = value;
    else if (column == colTrusteeName)
        r.name = value;
    else
        return false;
    // Editing either field recalculates the status from the code alone: a blank or all-space code
    // gives 未申報, anything else gives 已申報. The red mark left by an earlier rejection is cleared as
    // well.
    r.status = Trim(r.code).empty() ? L("未申報") : L("已申報");
    r.statusRed = false;
    return true;
}

int OrderUploadLogic::rowOf(const std::string &orderNo) const {
    auto it = index_.find(orderNo);
    return it == index_.end() ? -1 : it->second;
}

std::string OrderUploadLogic::nowText() const {
    return conv_.timeText();
}

void OrderUploadLogic::changed() {
    if (onChanged) onChanged();
}

void OrderUploadLogic::clear() {
    rows_.clear();
    index_.clear();
}

void OrderUploadLogic::addLine(std::string line, const std::string &status) {
    // Offsets 79-117 are blanks whatever the file held; a short line is completed with blanks.
    line.resize(decl::OrderLine.length(), ' ');
    line.replace(79, 39, std::string(39, ' '));
    Row r;
    r.code = decl::OrderLine.text(line, "trusteeCode");
    r.name = decl::OrderLine.text(line, "trusteeName");
    r.status = status;
    if (status == "*") r.status = r.code.empty() ? L("未申報") : L("已申報");
    r.line = std::move(line);
    index_[decl::OrderKey(r.line)] = static_cast<int>(rows_.size());
    rows_.push_back(std::move(r));
}

// Nothing happens while a transfer is running. The rows are cleared before the fetch starts, so
// the view is empty while it waits.
void OrderUploadLogic::query() {
    if (conv_.busy()) return;
    countText_ = "--";
    timeLabel_.clear();
    host_.log(std::string(kPrefix) + "Ask File [" + host_.downloadFolder() + files_.queryName +
              "]");
    conv_.setInformation(L("要求委託明細資料中..."));
    clear();
    changed();
    conv_.fetch(files_.queryCode, files_.queryName);
}

void OrderUploadLogic::loadQueryFile(const std::string &bytes) {
    clear();
    // Blank lines are skipped and longer lines are cut to the record length, and the "*" marker
    // derives each row's status from its trustee code.
    for (const std::string &line : SplitLines(bytes)) {
        if (Trim(line).empty()) continue;
        addLine(line.substr(0, decl::OrderLine.length()), "*");
    }
    const QDateTime now = host_.now();
    countText_ = L("共") + std::to_string(rows_.size()) + L("筆");
    timeLabel_ = L("查詢時間:") + now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    conv_.setInformation(L("委託明細資料處理完成 - [ ") + nowText() + " ]");
    changed();
}

// Answer lines are matched to rows by order key. A result of "0000" marks success, and any other
// result is looked up with the fixed code "9002" and shown in red. Rows that no answer line
// mentions keep their status, and answer lines with no matching row are only logged.
void OrderUploadLogic::loadAnswerFile(const std::string &bytes, const std::string &name) {
    conv_.setInformation(L("委託申報回覆(") + name + L(")資料處理中..."));
    for (const std::string &line : SplitLines(bytes)) {
        if (Trim(line).empty()) continue;
        int row = rowOf(decl::OrderKey(line));
        if (row < 0) {
            host_.log(L("UploadLV沒有找到該item") + line);
            continue;
        }
        Row &r = rows_[static_cast<std::size_t>(row)];
        const std::string result = decl::OrderLine.raw(line, "result");
        if (result == "0000") {
            r.status = L("委託申報成功");
            r.statusRed = false;
        } else {
            r.status = host_.errorText("9002", result);
            r.statusRed = true;
        }
    }
    conv_.setInformation(L("委託申報回覆資料處理完成 - [ ") + nowText() + " ]");
    changed();
}

void OrderUploadLogic::fileReady(const std::string &code, const std::string &path) {
    // A file that cannot be read is logged at level 1 and leaves the rows unchanged. A file code
    // that matches neither the query nor the answer code is ignored.
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        host_.log(std::string(kPrefix) + L("下載檔案 : [ ") + code + L(" ] 失敗!") + " " + path, 1);
        conv_.setInformation(L("下載檔案 : [ ") + code + L(" ] 失敗!"));
        return;
    }
    if (code == files_.queryCode)
        loadQueryFile(*bytes);
    else if (code == files_.answerCode)
        loadAnswerFile(*bytes, files_.answerName);
}

// Lines are added as they pass validation, so when a bad line stops the import, the rows accepted
// before it remain, the count and time labels are not refreshed, and -1 is returned.
int OrderUploadLogic::importBytes(const std::string &bytes) {
    const std::vector<std::string> lines = SplitLines(bytes);
    int added = 0;
    auto stop = [&](const std::string &text) {
        Notice(parent_, text);
        changed();
        return -1;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const std::string where = L("第 ") + std::to_string(i + 1) + L(" 行");
        // Only a final empty line, as left by a trailing line break, is tolerated; an empty line
        // anywhere else fails the length check below.
        if (line.empty() && i + 1 == lines.size()) break;
        // Each line must be exactly the record length in bytes. The message reports the actual
        // length, the required length and the line number counted from 1.
        if (line.size() != decl::OrderLine.length())
            return stop(L("匯入檔案格式有誤，請匯入受託人委託明細資料申報格式之檔案，您匯入的資料"
                          "長度為: ") +
                        std::to_string(line.size()) + L("，匯入資料長度必須為: ") +
                        files_.importLength + "\r\n" + where);
        std::string reason;
        std::string fault = decl::Cp950Fault(line);
        // The checks run in order: invalid CP950 bytes first, then an order number that must be
        // digits and not blank, then a share count that must be digits. Only the first failing
        // reason is reported.
        if (!fault.empty())
            reason = L("含有無效的字元 (") + fault + ")";
        else if (!IsDigitText(decl::OrderLine.raw(line, "orderNo")) ||
                 Trim(decl::OrderLine.raw(line, "orderNo")).empty())
            reason = L("委託序號不是數字");
        else if (!IsDigitText(decl::OrderLine.raw(line, "shares")))
            reason = L("委託股數不是數字");
        if (!reason.empty()) return stop(L("匯入檔案格式有誤，") + where + ": " + reason);
        addLine(line, std::string());
        ++added;
    }
    const QDateTime now = host_.now();
    countText_ = L("共") + std::to_string(rows_.size()) + L("筆");
    timeLabel_ = L("匯入時間:") + now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    changed();
    return added;
}

void OrderUploadLogic::importFile() {
    if (conv_.busy()) return;
    conv_.setInformation(L("委託明細匯入處理中..."));
    ImportPrompt prompt{
        previousDay_ ? L("[前一營業日]") : L("[當日]"), L("匯入資料會覆蓋委託明細欄位中原有資料，"),
        L("註，僅可匯入綜合交易帳戶受託人(或受任"), L("人)委託明細資料申報格式之檔案。")};
    // The completion text is fixed before any dialog opens, so its timestamp is the moment the
    // import began.
    const std::string done = L("完成 -[ ") + nowText() + " ]";
    if (confirmImport && !confirmImport(prompt)) {
        conv_.setInformation(done);
        return;
    }
    // The lists stay as they are until a readable file has been chosen.
    QString chosen = dialogs().openFileName(parent_, cp950::toUnicode(caption()),
                                            cp950::toUnicode(host_.uploadFolder()), QString());
    if (chosen.isEmpty()) {
        conv_.setInformation(done);
        return;
    }
    const std::string path = chosen.toStdString();
    std::optional<std::string> bytes = ReadImportFile(parent_, caption(), path);
    if (!bytes) {
        conv_.setInformation(done);
        return;
    }
    conv_.setInformation(L("委託申報匯入檔案處理中: ") + cp950::fromUnicode(chosen));
    clear();
    importBytes(*bytes);
}

// Each row's line is cut to the record length and ended with CRLF, and about 120 bytes are
// reserved per row.
std::string OrderUploadLogic::uploadBytes() const {
    std::string out;
    out.reserve(rows_.size() * 120);
    for (const Row &r : rows_) {
        out += r.line.substr(0, decl::OrderLine.length());
        out += "\r\n";
    }
    return out;
}

bool OrderUploadLogic::upload() {
    if (conv_.busy()) return false;
    for (const Row &r : rows_) {
        // Both limits count CP950 bytes, so ten two-byte characters (20 bytes) fit the name field
        // but not the code field.
        if (r.code.size() > 10) {
            Notice(parent_, L("您的\"委託或受任人代號\"輸入字數超過限制(10)，請檢查謝謝"));
            return false;
        }
        if (r.name.size() > 20) {
            Notice(parent_, L("您的\"委託或受任人名稱\"輸入字數超過限制(20)，請檢查謝謝"));
            return false;
        }
        if (!decl::Cp950Fault(r.code).empty() || !decl::Cp950Fault(r.name).empty()) {
            Notice(parent_, L("委託序號 ") + decl::OrderKey(r.line) +
                                L(" 的委託或受任人資料含有無效的字元，請檢查謝謝"));
            return false;
        }
    }
    // All validation happens before the confirmation question, and the edited code and name are
    // copied into the lines only after the user confirms.
    if (!Confirm(parent_, L("請問是否要送出委託申報?"))) return false;
    for (Row &r : rows_) {
        decl::OrderLine.set(r.line, "trusteeCode", r.code);
        decl::OrderLine.set(r.line, "trusteeName", r.name);
    }
    if (rows_.empty()) {
        Notice(parent_, L("無申報資料"));
        return false;
    }
    const std::string path = host_.uploadFolder() + files_.uploadName;
    std::error_code ec;
    // Any earlier upload file is removed first, and a failed removal is ignored through ec, so
    // only the write result decides the outcome.
    std::filesystem::remove(path, ec);
    if (!WriteWholeFile(path, uploadBytes())) {
        host_.log(std::string(kPrefix) + "Write File [" + path + "] failed", 1);
        Notice(parent_, L("申報檔案寫入失敗: ") + path);
        return false;
    }
    conv_.setInformation(L("委託申報傳送中..."));
    // The conversation uploads the file and then waits for the answer file, whose arrival reaches
    // loadAnswerFile through fileReady.
    conv_.upload(files_.uploadCode, path, files_.answerCode, files_.answerName);
    return true;
}

// Every field, headers included, is followed by '#', and every line ends with CRLF. The cells are
// the displayed texts from cell(), so dates come out slashed and sides as text.
std::string OrderUploadLogic::exportBytes() const {
    std::string out;
    for (const std::string &h : headers())
        out += h + "#";
    out += "\r\n";
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        for (int c = 0; c < columnCount; ++c)
            out += cell(i, c) + "#";
        out += "\r\n";
    }
    return out;
}

bool OrderUploadLogic::exportFile(const std::string &path) {
    if (rows_.empty()) {
        dialogs().information(parent_,
                              cp950::toUnicode(caption() + "\r\r" + L("無資料可供檔案匯出！")));
        return false;
    }
    return WriteExportFile(parent_, caption(), path, exportBytes());
}

// An empty file name writes nothing, but the information line is updated in either case.
void OrderUploadLogic::exportTo() {
    QString chosen = dialogs().saveFileName(parent_, cp950::toUnicode(caption()),
                                            cp950::toUnicode(host_.programFolder()), QString());
    if (!chosen.isEmpty()) exportFile(chosen.toStdString());
    conv_.setInformation(L("完成 -[ ") + nowText() + " ]");
}

std::vector<std::string> OrderUploadLogic::printLines() const {
    std::vector<std::string> h = headers();
    std::vector<int> widths;
    // A column's width defaults to the byte length of its header, with four columns set to fixed
    // widths. For example, the 8-byte date header is widened to 10.
    for (int c = 0; c < columnCount; ++c) {
        int w = static_cast<int>(h[static_cast<std::size_t>(c)].size());
        if (c == colDate) w = 10;
        if (c == colTime) w = 12;
        if (c == colTrusteeName) w = 20;
        if (c == colStatus) w = 25;
        widths.push_back(w);
    }
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        std::vector<std::string> cells;
        for (int c = 0; c < columnCount; ++c)
            cells.push_back(cell(i, c));
        rows.push_back(std::move(cells));
    }
    const std::string date = host_.now().toString(QStringLiteral("yyyy/MM/dd")).toStdString();
    return ReportLines(L("Zel委託申報_委託明細"), h, widths, rows, date, true);
}

void OrderUploadLogic::print() {
    conv_.setInformation(L("委託明細列印處理中..."));
    host_.printLines(printLines());
    conv_.setInformation(L("完成 -[ ") + nowText() + " ]");
}

// Code 240 carries conversation records and 600 carries file acknowledgements; every other code is
// only logged.
void OrderUploadLogic::receive(int code, const std::string &text) {
    host_.log(std::string(kPrefix) + "ReceiveDispatchData : " + text);
    if (code == 240)
        conv_.onRecord(text);
    else if (code == 600)
        conv_.onFileAck(text);
}
