/*
 * Drives a deal dispatch window. It fetches the trade file and the completed file through conv_,
 * splits completed lines into completed and retained lists by their retention flag, and derives a
 * summary and an undistributed list from them. An upload list of allocation and retention lines is
 * edited through the entry and retention forms, checked, written to a file and uploaded; the
 * answer file then replaces the list with per-row status. Views read everything through headers,
 * rowCount, cell and cellRed, and changed() tells them to redraw. next_ chains fetches across
 * fileReady calls: an undistributed query loads the completed file first, then the trade file,
 * then computes.
 */
#include "declaration/dealdispatch_logic.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/reportlines.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
// This prefix starts log lines and is also passed to conv_.
const char *kPrefix = "[Mirel_DealDispatch] ";

// v is an amount scaled by 10000: 1234500 gives "123.4500" and 5 gives "0.0005".
std::string amountText(long long v) {
    std::string frac = std::to_string(v % 10000);
    return std::to_string(v / 10000) + "." + std::string(4 - frac.size(), '0') + frac;
}

// Yields 0 for a blank, non-digit or over-18-digit field, so std::stoll never sees a value beyond
// the long long range.
long long digitsValue(const std::string &t) {
    std::string s = Trim(t);
    if (s.empty() || !IsDigitText(s) || s.size() > 18) return 0;
    return std::stoll(s);
}

// Turns a List into its index into times_ and the print names.
std::size_t li(DealDispatchLogic::List l) {
    return static_cast<std::size_t>(l);
}
} // namespace

// conv_ gets the log prefix, a completion text and a waiting text. Its callbacks route files to
// fileReady and messages to notice. The accepted/rejected counts become transferText_, which
// fileReady shows once post-answer refreshes end.
DealDispatchLogic::DealDispatchLogic(WindowContext &host)
    : host_(host),
      conv_(host, {kPrefix, L("成交分配明細資料下載完成"),
                   std::string(kPrefix) + L("Server收到Client傳給GW檔案通知 : F06 等待062File")}),
      files_(decl::DealFiles(false)) {
    conv_.onFileReady = [this](const std::string &c, const std::string &p) { fileReady(c, p); };
    conv_.onMessage = [this](const std::string &t) { notice(t); };
    conv_.onUploadAccepted = [this](int a, int r) {
        transferText_ = L("傳檔共") + std::to_string(a + r) + L("筆: 正確") + std::to_string(a) +
                        L("筆 ,錯誤") + std::to_string(r) + L("筆");
    };
}

void DealDispatchLogic::notice(const std::string &t) {
    Notice(parent_, t);
}

void DealDispatchLogic::changed() {
    if (onChanged) onChanged();
}

std::string DealDispatchLogic::stamp() const {
    return " - [ " + conv_.timeText() + " ]";
}

// Switching the day selects the other file set and clears every fetched list, its query time and
// the fill flags. The upload list and the edited row are kept.
void DealDispatchLogic::setPreviousDay(bool on) {
    previousDay_ = on;
    files_ = decl::DealFiles(on);
    trades_.clear();
    completed_.clear();
    retained_.clear();
    undistributed_.clear();
    summary_.clear();
    for (int i = 0; i < 5; ++i)
        times_[i].clear();
    completedFilled_ = undistributedFilled_ = false;
    next_ = Next::None;
    changed();
}

std::string DealDispatchLogic::caption() const {
    return previousDay_ ? L("綜合交易帳戶_成交分配明細申報(前一營業日)")
                        : L("綜合交易帳戶_成交分配明細申報(當日)");
}

std::string DealDispatchLogic::note() const {
    return previousDay_ ? L("**目前畫面為(前一營業日)申報。") : L("**目前畫面為(當日)申報。");
}

// The Completed list reuses the first 8 trade headers and appends its 5 own; Retained keeps only
// the first 5.
std::vector<std::string> DealDispatchLogic::headers(List list) {
    std::vector<std::string> trade{
        L("成交日期"),     L("證券商代號"), L("綜合交易帳戶帳號"), L("證券代號"), L("買賣別"),
        L("原始成交序號"), L("委託序號"),   L("推薦證券商"),       L("成交股數"), L("成交價格")};
    switch (list) {
    case List::Original:
    case List::Undistributed:
        return trade;
    case List::Summary:
        return {L("綜合交易帳戶帳號"), L("證券代號"),     L("買賣別"),
                L("推薦券商"),         L("累計成交數量"), L("累計成交金額")};
    case List::Completed:
        trade.resize(8);
        for (const char *h :
             {"分配投資人帳號", "分配成交股數", "分配成交金額", "新成交序號", "單價"})
            trade.push_back(L(h));
        return trade;
    case List::Retained:
        trade.resize(5);
        return trade;
    case List::Upload:
        return {L("成交日期"),       L("證券商代號"),   L("綜合交易帳戶帳號"), L("證券代碼"),
                L("買賣別"),         L("原始成交序號"), L("委託序號"),         L("推薦證券商"),
                L("分配投資人帳號"), L("分配成交股數"), L("分配成交總金額"),   L("新成交序號"),
                L("單價"),           L("留存"),         L("申報狀態")};
    }
    return {};
}

int DealDispatchLogic::rowCount(List list) const {
    switch (list) {
    case List::Original:
        return static_cast<int>(trades_.size());
    case List::Summary:
        return static_cast<int>(summary_.size());
    case List::Undistributed:
        return static_cast<int>(undistributed_.size());
    case List::Completed:
        return static_cast<int>(completed_.size());
    case List::Retained:
        return static_cast<int>(retained_.size());
    case List::Upload:
        return static_cast<int>(upload_.size());
    }
    return 0;
}

// Rows outside the list give an empty cell. The common lambda renders columns 0 to 7, which every
// line layout shares by field name.
std::string DealDispatchLogic::cell(List list, int row, int c) const {
    if (row < 0 || row >= rowCount(list)) return std::string();
    const auto r = static_cast<std::size_t>(row);
    auto common = [](const LineLayout &l, const std::string &line, int col) -> std::string {
        switch (col) {
        case 0:
            return SlashDate(l.raw(line, "tradeDate"));
        case 1:
            return l.raw(line, "broker");
        case 2:
            return l.raw(line, "account");
        case 3:
            return l.text(line, "stock");
        case 4:
            return SideText(l.raw(line, "side"));
        case 5:
            return l.raw(line, "tradeNo");
        case 6:
            return l.raw(line, "orderNo");
        case 7:
            return l.text(line, "reBroker");
        default:
            return std::string();
        }
    };
    switch (list) {
    case List::Original:
    case List::Undistributed: {
        // Original and Undistributed hold lines of the same TradeLine layout, so one branch
        // renders both.
        const std::string &line = list == List::Original ? trades_[r] : undistributed_[r];
        if (c < 8) return common(decl::TradeLine, line, c);
        if (c == 8) return PlainNumber(decl::TradeLine.raw(line, "shares"));
        if (c == 9) return ImpliedDecimal4(decl::TradeLine.raw(line, "price"));
        return std::string();
    }
    case List::Summary: {
        const SummaryRow &s = summary_[r];
        switch (c) {
        case 0:
            return s.account;
        case 1:
            return s.stock;
        case 2:
            return SideText(s.side);
        case 3:
            return s.reBroker;
        case 4:
            return std::to_string(s.shares);
        case 5:
            return amountText(s.amount);
        default:
            return std::string();
        }
    }
    case List::Completed: {
        const std::string &line = completed_[r];
        const auto &l = decl::CompletedLine;
        if (c < 8) return common(l, line, c);
        switch (c) {
        case 8:
            return l.raw(line, "investor");
        case 9:
            return PlainNumber(l.raw(line, "shares"));
        case 10:
            return ImpliedDecimal4(l.raw(line, "amount"));
        case 11:
            return l.raw(line, "newTradeNo");
        case 12:
            return ImpliedDecimal4(l.raw(line, "unitPrice"));
        default:
            return std::string();
        }
    }
    case List::Retained:
        return c < 5 ? common(decl::CompletedLine, retained_[r], c) : "";
    case List::Upload: {
        const UploadRow &u = upload_[r];
        const auto &l = decl::AllocationLine;
        const bool ret = decl::IsRetentionLine(u.line);
        // Retention lines hold only zeros in columns 5 to 10, so "--" is shown instead.
        if (ret && c >= 5 && c <= 10) return "--";
        if (c < 8) return common(l, u.line, c);
        switch (c) {
        case 8:
            return l.raw(u.line, "investor");
        case 9:
            return PlainNumber(l.raw(u.line, "shares"));
        case 10:
            return ImpliedDecimal4(l.raw(u.line, "amount"));
        case 11:
            return u.newTradeNo;
        case 12:
            return u.unitPrice;
        case 13:
            return ret ? L("是") : L("否");
        case 14:
            return u.status;
        default:
            return std::string();
        }
    }
    }
    return std::string();
}

// Only upload rows are colored: column 13 is red for allocation (non-retention) rows, and column
// 14 is red for a failed answer.
bool DealDispatchLogic::cellRed(List list, int row, int column) const {
    if (list != List::Upload || row < 0 || row >= rowCount(list)) return false;
    const UploadRow &u = upload_[static_cast<std::size_t>(row)];
    if (column == 13) return !decl::IsRetentionLine(u.line);
    if (column == 14) return u.statusRed;
    return false;
}

std::string DealDispatchLogic::countText(List list) const {
    return L("共") + std::to_string(rowCount(list)) + L("筆");
}

std::string DealDispatchLogic::timeLabel(List list) const {
    return L("查詢時間:") + times_[li(list)];
}

// ---- fetched lists ----------------------------------------------------------------------

void DealDispatchLogic::queryOriginal() {
    // Ignored while conv_ is busy. Setting next_ to None makes fileReady stop after loading the
    // trades.
    if (conv_.busy()) return;
    next_ = Next::None;
    refreshAfterAnswer_ = false;
    conv_.setInformation(L("原始成交資料查詢中..."));
    conv_.fetch(files_.tradesCode, files_.tradesName);
}

void DealDispatchLogic::queryCompleted() {
    if (conv_.busy()) return;
    next_ = Next::None;
    refreshAfterAnswer_ = false;
    conv_.setInformation(L("已完成申報資料查詢中..."));
    conv_.fetch(files_.completedCode, files_.completedName);
}

void DealDispatchLogic::queryUndistributed() {
    if (conv_.busy()) return;
    // Fetches the completed file first; next_ tells fileReady to fetch the trades next and then
    // compute the undistributed list.
    next_ = Next::UndistributedTrades;
    conv_.setInformation(L("尚未分配明細資料查詢中(要求原始成交明細)..."));
    conv_.fetch(files_.completedCode, files_.completedName);
}

void DealDispatchLogic::loadTradesFile(const std::string &bytes) {
    conv_.setInformation(L("原始成交明細(") + files_.tradesCode + L(")資料處理中..."));
    trades_.clear();
    for (const std::string &line : SplitLines(bytes))
        if (!Trim(line).empty()) trades_.push_back(line.substr(0, decl::TradeLine.length()));
    // stable_sort keeps the file order of lines with equal keys.
    std::stable_sort(trades_.begin(), trades_.end(), [](const auto &a, const auto &b) {
        return decl::TradeKey(decl::TradeLine, a) < decl::TradeKey(decl::TradeLine, b);
    });
    const std::string when =
        host_.now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    times_[li(List::Original)] = when;
    // The summary depends only on trades_, so it is rebuilt here and stamped with the same time.
    rebuildSummary();
    times_[li(List::Summary)] = when;
    conv_.setInformation(L("原始成交明細(") + files_.tradesCode + L(")資料查詢完成") + stamp());
    changed();
}

void DealDispatchLogic::loadCompletedFile(const std::string &bytes) {
    conv_.setInformation(L("已完成申報(063)資料處理中"));
    completed_.clear();
    retained_.clear();
    std::vector<std::string> all;
    for (const std::string &line : SplitLines(bytes))
        if (!Trim(line).empty()) all.push_back(line.substr(0, decl::CompletedLine.length()));
    // Sorting before the split leaves both completed_ and retained_ sorted by TradeKey.
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return decl::TradeKey(decl::CompletedLine, a) < decl::TradeKey(decl::CompletedLine, b);
    });
    for (std::string &line : all)
        (decl::CompletedLine.raw(line, "retention") == "R" ? retained_ : completed_)
            .push_back(std::move(line));
    const std::string when =
        host_.now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    times_[li(List::Completed)] = times_[li(List::Retained)] = when;
    completedFilled_ = true;
    changed();
}

void DealDispatchLogic::rebuildSummary() {
    using Key = std::tuple<std::string, std::string, std::string, std::string>; // acct stock side
    // Groups by date, account, stock and side, then by reBroker; each pair holds total shares and
    // total shares × price.
    std::map<Key, std::map<std::string, std::pair<long long, long long>>> groups;
    for (const std::string &t : trades_) {
        const auto &l = decl::TradeLine;
        Key k{l.raw(t, "tradeDate"), l.raw(t, "account"), l.text(t, "stock"), l.raw(t, "side")};
        long long shares = digitsValue(l.raw(t, "shares"));
        long long price = digitsValue(l.raw(t, "price"));
        auto &g = groups[k][l.text(t, "reBroker")];
        g.first += shares;
        // Price has four implied decimals, so amount is scaled by 10000 as amountText expects:
        // 1000 shares at "105000" gives 105000000, shown as "10500.0000".
        g.second += shares * price;
    }
    summary_.clear();
    for (const auto &[k, brokers] : groups) {
        // Each group gets a total row with reBroker "--", followed by one row per reBroker in key
        // order. The date is in the key but not shown, so the same account on two dates yields two
        // total rows.
        SummaryRow total{std::get<1>(k), std::get<2>(k), std::get<3>(k), "--", 0, 0};
        for (const auto &[b, v] : brokers) {
            total.shares += v.first;
            total.amount += v.second;
        }
        summary_.push_back(total);
        for (const auto &[b, v] : brokers)
            summary_.push_back(
                {std::get<1>(k), std::get<2>(k), std::get<3>(k), b, v.first, v.second});
    }
}

// Needs trades_, completed_ and retained_ loaded; fileReady calls this only after the right files
// arrived.
void DealDispatchLogic::computeUndistributed() {
    std::set<std::string> done;
    for (const std::string &c : completed_)
        done.insert(decl::TradeKey(decl::CompletedLine, c));
    std::set<std::string> kept; // account + stock + side of retentions
    for (const std::string &r : retained_)
        kept.insert(decl::TradeKey(decl::CompletedLine, r).substr(0, 14));
    undistributed_.clear();
    for (const std::string &t : trades_) {
        const std::string key = decl::TradeKey(decl::TradeLine, t);
        // A trade is left out when its full key is completed, or when any retention shares its
        // first 14 key characters, whatever its trade number.
        if (done.count(key) || kept.count(key.substr(0, 14))) continue;
        undistributed_.push_back(t);
    }
    times_[li(List::Undistributed)] =
        host_.now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    undistributedFilled_ = true;
    changed();
}

void DealDispatchLogic::fileReady(const std::string &code, const std::string &path) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    // A failed read logs at level 1, shows the failure and drops any pending chain.
    if (!bytes) {
        host_.log(std::string(kPrefix) + L("下載檔案 : [ ") + code + L(" ] 失敗!") + " " + path, 1);
        conv_.setInformation(L("下載檔案 : [ ") + code + L(" ] 失敗!"));
        next_ = Next::None;
        return;
    }
    if (code == files_.tradesCode) {
        loadTradesFile(*bytes);
        // Undistributed is set only after the completed file loaded, so both inputs are now
        // present.
        if (next_ == Next::Undistributed) {
            conv_.setInformation(L("已完成申報明細資料查詢中"));
            computeUndistributed();
        }
        next_ = Next::None;
    } else if (code == files_.completedCode) {
        loadCompletedFile(*bytes);
        if (next_ == Next::UndistributedTrades) {
            conv_.setInformation(L("已完成申報(063)資料查詢完成") + stamp());
            next_ = Next::Undistributed;
            // Returns early so the refresh text waits until the trade file closes the chain.
            conv_.fetch(files_.tradesCode, files_.tradesName);
            return;
        }
        // After an answer with both lists shown, the trades already loaded are reused for the
        // recompute.
        if (next_ == Next::RecomputeAfterCompleted) computeUndistributed();
        next_ = Next::None;
    } else if (code == files_.answerCode) {
        loadAnswerFile(*bytes);
        return;
    } else {
        return;
    }
    // After post-answer refreshes, the upload count text replaces the load text.
    if (refreshAfterAnswer_) {
        refreshAfterAnswer_ = false;
        conv_.setInformation(transferText_ + stamp());
    }
}

// ---- entry form and upload list ----------------------------------------------------------

bool DealDispatchLogic::editingRetention() const {
    // True only when a valid row is edited and that row is a retention line.
    return editing_ >= 0 && editing_ < static_cast<int>(upload_.size()) &&
           decl::IsRetentionLine(upload_[static_cast<std::size_t>(editing_)].line);
}

// Fills the allocation form from a trade row, leaving investor, shares and amount empty. editing_
// is reset so adding appends a new row.
void DealDispatchLogic::pickTrade(List list, int row) {
    if (row < 0 || row >= rowCount(list)) return;
    const std::string &t =
        (list == List::Original ? trades_ : undistributed_)[static_cast<std::size_t>(row)];
    const auto &l = decl::TradeLine;
    entry = {l.text(t, "tradeDate"),
             l.text(t, "broker"),
             l.raw(t, "account"),
             l.text(t, "stock"),
             l.text(t, "side"),
             l.raw(t, "tradeNo"),
             l.raw(t, "orderNo"),
             l.text(t, "reBroker"),
             "",
             "",
             ""};
    editing_ = -1;
    changed();
}

void DealDispatchLogic::pickUpload(int row) {
    if (row < 0 || row >= static_cast<int>(upload_.size())) return;
    // Picking the edited row again leaves edit mode.
    if (row == editing_) {
        endEdit();
        return;
    }
    editing_ = row;
    const std::string &line = upload_[static_cast<std::size_t>(row)].line;
    if (decl::IsRetentionLine(line)) {
        retention = decl::RetentionEntryOf(line);
    } else {
        entry = decl::AllocationEntryOf(line);
        // Shares and amount are turned back into display text so that re-adding goes through the
        // typed checks and AmountDigits.
        entry.shares = PlainNumber(entry.shares);
        entry.amount = ImpliedDecimal4(entry.amount);
    }
    changed();
}

void DealDispatchLogic::endEdit() {
    editing_ = -1;
    changed();
}

// On success, the edited row is replaced, unless that row is a retention line; then the new
// allocation is appended instead.
bool DealDispatchLogic::addAllocation() {
    decl::CheckResult r = decl::CheckAllocation(entry);
    if (!r.ok()) {
        // An amount with too many integer digits is emptied before the message is shown.
        if (r.clearAmount) entry.amount.clear();
        notice(decl::CheckMessageText(r));
        changed();
        return false;
    }
    UploadRow row;
    row.line = decl::AllocationLineOf(entry);
    if (editing_ >= 0 && !editingRetention())
        upload_[static_cast<std::size_t>(editing_)] = row;
    else
        upload_.push_back(row);
    endEdit();
    return true;
}

bool DealDispatchLogic::addRetention() {
    decl::CheckResult r = decl::CheckRetention(retention);
    if (!r.ok()) {
        notice(decl::CheckMessageText(r));
        return false;
    }
    UploadRow row;
    row.line = decl::RetentionLineOf(retention);
    // Only an edited retention row is replaced; otherwise the retention line is appended.
    if (editingRetention())
        upload_[static_cast<std::size_t>(editing_)] = row;
    else
        upload_.push_back(row);
    endEdit();
    return true;
}

void DealDispatchLogic::deleteEdited() {
    if (editing_ >= 0 && editing_ < static_cast<int>(upload_.size()))
        upload_.erase(upload_.begin() + editing_);
    endEdit();
}

void DealDispatchLogic::clearAllocation() {
    // While a row is edited, clearing only leaves edit mode and keeps the form contents.
    if (editing_ >= 0) {
        endEdit();
        return;
    }
    entry = {};
    changed();
}

void DealDispatchLogic::clearRetention() {
    if (editing_ >= 0) {
        endEdit();
        return;
    }
    if (!Confirm(parent_, L("請問確定清除所有設定嗎?"))) return;
    retention = {};
    changed();
}

// ---- upload, answer, import, export, print ------------------------------------------------

std::string DealDispatchLogic::uploadBytes() const {
    std::string out;
    out.reserve(upload_.size() * 100);
    for (const UploadRow &u : upload_) {
        // Each line is cut to the layout length and ends with CRLF.
        out += u.line.substr(0, decl::AllocationLine.length());
        out += "\r\n";
    }
    return out;
}

bool DealDispatchLogic::upload() {
    // The old upload file is deleted after confirmation, before the empty check, so an empty list
    // still removes it.
    if (conv_.busy()) return false;
    if (!Confirm(parent_, L("請問是否要送出成交分配申報?"))) return false;
    const std::string path = host_.uploadFolder() + files_.uploadName;
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing.
    std::filesystem::remove(path, ec);
    if (upload_.empty()) {
        notice(L("無申報資料"));
        return false;
    }
    // Lines rebuilt from an answer file did not pass this window's checks: every line is checked
    // again, and nothing is uploaded while one of them fails.
    for (std::size_t i = 0; i < upload_.size(); ++i) {
        const std::string &line = upload_[i].line;
        decl::CheckResult r = decl::IsRetentionLine(line)
                                  ? decl::CheckRetention(decl::RetentionEntryOf(line))
                                  : decl::CheckAllocation(decl::AllocationEntryOf(line), true);
        if (!decl::Cp950Fault(line).empty())
            r.messages.push_back(L("含有無效的字元 (") + decl::Cp950Fault(line) + ")");
        // The first failing line stops the upload and shows its 1-based number.
        if (!r.ok()) {
            notice(L("第 ") + std::to_string(i + 1) + L(" 筆") + "\r\n" +
                   decl::CheckMessageText(r));
            return false;
        }
    }
    if (!WriteWholeFile(path, uploadBytes())) {
        host_.log(std::string(kPrefix) + "Write File [" + path + "] failed", 1);
        notice(L("申報檔案寫入失敗: ") + path);
        return false;
    }
    // Cleared so that onUploadAccepted fills it for this upload only.
    transferText_.clear();
    conv_.setInformation(L("成交申報傳送中..."));
    conv_.upload(files_.uploadCode, path, files_.answerCode, files_.answerName);
    return true;
}

// Replaces the upload list with the answer lines and drops any edit. Each line is cut or padded to
// the layout length.
void DealDispatchLogic::loadAnswerFile(const std::string &bytes) {
    conv_.setInformation(L("成交申報回覆(") + files_.answerCode + L(")資料處理中..."));
    upload_.clear();
    editing_ = -1;
    const auto &l = decl::AllocationLine;
    for (const std::string &line : SplitLines(bytes)) {
        if (Trim(line).empty()) continue;
        UploadRow u;
        u.line = line.substr(0, l.length());
        u.line.resize(l.length(), ' ');
        const std::string result = l.raw(line, "result");
        // Result "0000" means accepted, with a new trade number and unit price. Any other result
        // is shown as error text from the host and marked red.
        if (result == "0000") {
            u.newTradeNo = l.raw(line, "newTradeNo");
            u.unitPrice = ImpliedDecimal4(l.raw(line, "unitPrice"));
            u.status = decl::IsRetentionLine(u.line) ? L("留存申報成功") : L("成交分配申報成功");
        } else {
            u.status = host_.errorText("9001", result);
            u.statusRed = true;
        }
        upload_.push_back(std::move(u));
    }
    changed();
    // Refreshes only the lists shown before. Both lists reload the completed file and recompute;
    // completed alone only reloads; undistributed alone runs the full completed-then-trades chain.
    if (completedFilled_ || undistributedFilled_) {
        refreshAfterAnswer_ = true;
        if (completedFilled_ && undistributedFilled_) {
            next_ = Next::RecomputeAfterCompleted;
            conv_.fetch(files_.completedCode, files_.completedName);
        } else if (completedFilled_) {
            next_ = Next::None;
            conv_.fetch(files_.completedCode, files_.completedName);
        } else {
            next_ = Next::UndistributedTrades;
            conv_.fetch(files_.completedCode, files_.completedName);
        }
        return;
    }
    conv_.setInformation(L("成交分配申報回覆資料處理完成") + stamp());
}

// Replaces the upload list. On the first bad line, it shows the line's 1-based number and returns
// -1, keeping the rows added before that line. Otherwise it returns the number of rows added.
int DealDispatchLogic::importBytes(const std::string &bytes) {
    const std::vector<std::string> lines = SplitLines(bytes);
    upload_.clear();
    editing_ = -1;
    int added = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // Only truly empty lines are skipped; a line of blanks fails the length check.
        if (line.empty()) continue;
        const std::string where = L("第 ") + std::to_string(i + 1) + L(" 行");
        if (line.size() != decl::AllocationLine.length()) {
            notice(L("匯入檔案格式有誤，請匯入受託人委託明細資料申報格式之檔案，您匯入的資料長度"
                     "為: ") +
                   std::to_string(line.size()) + L("，匯入資料長度必須為: ") + files_.importLength +
                   "\r\n" + where);
            changed();
            return -1;
        }
        std::string fault = decl::Cp950Fault(line);
        if (!fault.empty()) {
            notice(L("匯入檔案格式有誤，") + where + L(": 含有無效的字元 (") + fault + ")");
            changed();
            return -1;
        }
        UploadRow u;
        decl::CheckResult r;
        if (decl::IsRetentionLine(line)) {
            decl::RetentionEntry e = decl::RetentionEntryOf(line);
            r = decl::CheckRetention(e);
            // Lines are rebuilt from their entries, so only the fields the entries carry survive
            // the import.
            u.line = decl::RetentionLineOf(e);
        } else {
            decl::AllocationEntry e = decl::AllocationEntryOf(line);
            r = decl::CheckAllocation(e, true);
            u.line = decl::AllocationLineOf(e, true);
        }
        if (!r.ok()) {
            notice(where + "\r\n" + decl::CheckMessageText(r));
            changed();
            return -1;
        }
        upload_.push_back(std::move(u));
        ++added;
    }
    changed();
    return added;
}

void DealDispatchLogic::importFile() {
    if (conv_.busy()) return;
    conv_.setInformation(L("成交分配匯入處理中..."));
    ImportPrompt prompt{previousDay_ ? L("[前一營業日]") : L("[當日]"),
                        L("匯入資料會覆蓋成交分配欄位中原有資料，"),
                        L("註：僅可匯入綜合交易帳戶成交分配明細"), L("資料申報格式之檔案。")};
    const std::string done = L("完成 -[ ") + conv_.timeText() + " ]";
    // Declining the prompt, cancelling the dialog or a failed read each leaves the upload list
    // unchanged.
    if (confirmImport && !confirmImport(prompt)) {
        conv_.setInformation(done);
        return;
    }
    QString chosen = dialogs().openFileName(parent_, cp950::toUnicode(caption()),
                                            cp950::toUnicode(host_.uploadFolder()), QString());
    if (chosen.isEmpty()) {
        conv_.setInformation(done); // the upload list stays as it was
        return;
    }
    std::optional<std::string> bytes = ReadImportFile(parent_, caption(), chosen.toStdString());
    if (!bytes) {
        conv_.setInformation(done);
        return;
    }
    importBytes(*bytes);
    conv_.setInformation(done);
}

bool DealDispatchLogic::exportFile(const std::string &path) {
    if (upload_.empty()) {
        dialogs().information(parent_,
                              cp950::toUnicode(caption() + "\r\r" + L("無資料可供檔案匯出！")));
        return false;
    }
    const std::string bytes = uploadBytes();
    // The upload-folder copy is written too, and its result is not checked.
    WriteWholeFile(host_.uploadFolder() + files_.uploadName, bytes);
    return WriteExportFile(parent_, caption(), path, bytes);
}

void DealDispatchLogic::exportTo() {
    QString chosen = dialogs().saveFileName(parent_, cp950::toUnicode(caption()),
                                            cp950::toUnicode(host_.programFolder()), QString());
    if (!chosen.isEmpty()) exportFile(chosen.toStdString());
    conv_.setInformation(L("完成 -[ ") + conv_.timeText() + " ]");
}

std::vector<std::string> DealDispatchLogic::printLines(List list) const {
    // names is indexed by li(list), so its order must follow the List enum.
    static const char *names[] = {"原始明細",       "彙總明細",       "尚未分配明細",
                                  "已完成申報明細", "已完成留存明細", "成交分配申報明細"};
    // Print order of the lists: original, summary, undistributed, completed, retained, upload.
    std::vector<std::string> h = headers(list);
    std::vector<int> widths;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t c = 0; c < h.size(); ++c)
        widths.push_back(static_cast<int>(h[c].size()));
    for (int i = 0; i < rowCount(list); ++i) {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < h.size(); ++c) {
            cells.push_back(cell(list, i, static_cast<int>(c)));
            // Widths are the byte length of the widest header or cell in code page 950.
            widths[c] = std::max(widths[c], static_cast<int>(cells.back().size()));
        }
        rows.push_back(std::move(cells));
    }
    const std::string date = host_.now().toString(QStringLiteral("yyyy/MM/dd")).toStdString();
    return ReportLines(L("Zel成交分配_") + L(names[li(list)]), h, widths, rows, date, false);
}

void DealDispatchLogic::print(List list) {
    host_.printLines(printLines(list));
    conv_.setInformation(L("完成 -[ ") + conv_.timeText() + " ]");
}

bool DealDispatchLogic::canClose() {
    if (upload_.empty()) return true;
    return Confirm(parent_, L("申報畫面中仍有資料，是否關閉成交分配明細申報視窗?"));
}

void DealDispatchLogic::receive(int code, const std::string &text) {
    host_.log(std::string(kPrefix) + "ReceiveDispatchData : " + text);
    // Code 240 carries records and 600 file acknowledgements; other codes are only logged.
    if (code == 240)
        conv_.onRecord(text);
    else if (code == 600)
        conv_.onFileAck(text);
}
