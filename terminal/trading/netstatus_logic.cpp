/*
 * Computes the net position window's figures without widgets. The constructor builds the stock
 * list from the firm's recommended stocks and hooks the shared answer wait. query sends the daily
 * trades request; onRecord reads the answer and starts the download of the file it names;
 * onFileAck matches that file's acknowledgement and calls readTrades, which sums bought and sold
 * shares per stock into rows_. busy_ stays set from the request until readTrades or fail finishes,
 * and fileCode_ ties an acknowledgement to the current download. Each change reaches the view
 * through onChanged, and each new panel text also through onPanel.
 */
#include "trading/netstatus_logic.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/tradeformats.h"

#include <algorithm>
#include <map>

namespace {

// Turns a UTF-8 literal into code page 950 bytes, the encoding that every text in this class uses.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Stock codes in the grid's order: a shorter code first, equal lengths in text order.
bool CodeBefore(const std::string &a, const std::string &b) {
    // For example "99" comes before "100", and "1101" before "1102".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

NetStatusLogic::NetStatusLogic(WindowContext &ctx) : ctx_(ctx) {
    // The first item is always "全部股票", even without a session, so front() and the begin() + 1
    // searches in readTrades are always valid.
    stockItems_.push_back(L("全部股票"));
    if (const SessionServices *s = ctx_.session()) {
        const SessionIdentity &id = s->identity();
        brokerLabel_ = id.brokerId + " - " + id.brokerName;
        for (const TIntroBrokerRec &r : ctx_.reference().introBrokers()) {
            // Only entries of the session's own broker that have a stock code are kept, and a code
            // that is already in listed_ is skipped, so each stock is listed once.
            if (r.brokerCode != id.brokerId || r.stockCode.empty()) continue;
            if (std::find(listed_.begin(), listed_.end(), r.stockCode) != listed_.end()) continue;
            listed_.push_back(r.stockCode);
            // The code is padded to 6 so that readTrades can take the first 6 bytes of an item
            // back out as the code.
            stockItems_.push_back(PadRightTo(r.stockCode, 6) +
                                  ctx_.reference().StockName(r.stockCode));
        }
    }
    stockText_ = stockItems_.front();
    // These handlers capture this on the context's shared answer wait, so the destructor must
    // clear them.
    ctx_.answerWait().onTick = [this](int elapsed) {
        setPanel(L("處理中...") + std::to_string(elapsed));
        changed();
    };
    ctx_.answerWait().onTimedOut = [this] {
        // Clearing busy_ enables the query again and makes onRecord ignore an answer that arrives
        // late.
        busy_ = false;
        setPanel(L("超過處理時間！"));
        changed();
        ctx_.dialogs().information(nullptr, cp950::toUnicode(L("超過處理時間！")));
    };
}

NetStatusLogic::~NetStatusLogic() {
    ctx_.answerWait().onTick = nullptr;
    ctx_.answerWait().onTimedOut = nullptr;
}

const std::vector<std::string> &NetStatusLogic::tradeTypeItems() {
    // The order must match the TradeType enum, because the view casts the combo box's index to it.
    static const std::vector<std::string> items = {L("全部交易"), L("點選系統"), L("系統外議價")};
    return items;
}

void NetStatusLogic::open() {
    setPanel(L("請執行查詢功能,查詢成交明細!"));
    changed();
    query();
}

void NetStatusLogic::query() {
    if (busy_) return;
    busy_ = true;
    // Clearing the file code makes onFileAck ignore any acknowledgement of an earlier download.
    fileCode_.clear();
    ctx_.sendRequest(RecordBuilder(records::DailyTradesRequest)
                         .originId(ctx_.originId())
                         .time(ctx_.now().toString(QStringLiteral("HHmmss")).toStdString())
                         .status("9999")
                         .str());
    changed();
}

void NetStatusLogic::onRecord(const std::string &record) {
    const RecordView v(records::DailyTradesAnswer, record);
    // Anything other than the daily trades answer is ignored, and so is an answer that arrives
    // while no query is outstanding.
    if (v.header().functionCode != records::DailyTradesAnswer.functionCode || !busy_) return;
    ctx_.answerWait().stop();
    queryTime_ = ctx_.now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    const std::string status = v.header().status;
    if (status == "0000") {
        const std::string code = v.text("fileCode");
        if (!isSafeFileCode(code)) {
            ctx_.log(L("買賣超查詢：檔案代碼不正確[") + code + "]", 1);
            fail(L("查詢成交明細資料錯誤！"));
            return;
        }
        // busy_ stays true through the download; it is cleared only by readTrades or fail.
        rows_.clear();
        setPanel(L("下載明細‥"));
        fileCode_ = code;
        // The name is fixed, so each query overwrites the previous file.
        filePath_ = ctx_.downloadFolder() + "NetStatusTrades.dat";
        if (!ctx_.requestDownload(code, ' ', filePath_)) {
            fileCode_.clear();
            fail(L("查詢成交明細資料錯誤！"));
            return;
        }
        changed();
        return;
    }
    if (status == "0001") {
        fail(L("尚無成交資料"));
        // 0001 is the only status that also shows a dialog besides the panel text.
        ctx_.dialogs().information(nullptr, cp950::toUnicode(L(" 尚無成交資料！")));
        return;
    }
    if (status == "0002")
        fail(L("查詢失敗,無查詢權限[") + status + L("]！"));
    else
        fail(L("查詢失敗[") + status + L("]！"));
}

void NetStatusLogic::onFileAck(const std::string &ack) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    // The file code is cleared before the status is checked, so a repeated acknowledgement is
    // ignored.
    if (fileCode_.empty() || codeField.raw(ack) != fileCode_) return;
    fileCode_.clear();
    if (statusField.raw(ack) != "0000") {
        fail(L("查詢成交明細資料錯誤！"));
        return;
    }
    readTrades();
}

void NetStatusLogic::readTrades() {
    dataDate_.clear();
    // The stock box is read when the file arrives, not when the query was sent; its text is
    // whatever the view set last.
    const bool all = stockText_ == stockItems_.front();
    std::string chosen;
    if (!all) {
        // The box is editable, so typed text counts only if it equals one of the stock items
        // exactly.
        if (std::find(stockItems_.begin() + 1, stockItems_.end(), stockText_) ==
            stockItems_.end()) {
            fail(L("非推薦股票，請重新選擇！"));
            return;
        }
        chosen = Trim(stockText_.substr(0, 6));
    }
    const auto bytes = ReadWholeFile(filePath_);
    const std::vector<std::string> lines = bytes ? SplitLines(*bytes) : std::vector<std::string>();
    // A missing file and an empty file fail the same way.
    if (lines.empty()) {
        fail(L("目前無成交明細資料！"));
        return;
    }

    using trading::TradeDetailLine;
    static const FieldRef type(TradeDetailLine, "tradeType"), broker(TradeDetailLine, "broker"),
        date(TradeDetailLine, "dataDate"), stock(TradeDetailLine, "stock"),
        side(TradeDetailLine, "side"), quantity(TradeDetailLine, "quantity");
    // Without a session the firm is empty, and only lines whose broker field is empty would match.
    const std::string firm = ctx_.session() ? ctx_.session()->identity().brokerId : std::string();
    // The map is ordered by CodeBefore, so rows_ comes out in the grid's stock order.
    std::map<std::string, Row, decltype(&CodeBefore)> sums(&CodeBefore);
    int lineNo = 0;
    for (const std::string &l : lines) {
        ++lineNo;
        if (l.size() < TradeDetailLine.length()) {
            ctx_.log(L("買賣超查詢：成交明細第 ") + std::to_string(lineNo) + L(" 行長度不足，略過"),
                     1);
            continue;
        }
        // The date shown is the last valid one found in the file.
        const std::string shown = MinguoDate(date.raw(l));
        if (!shown.empty()) dataDate_ = shown;
        const std::optional<long long> shares = quantity.scaled(l);
        if (!shares) {
            ctx_.log(L("買賣超查詢：成交明細第 ") + std::to_string(lineNo) + L(" 行股數不正確[") +
                         quantity.raw(l) + L("]，略過"),
                     1);
            continue;
        }
        const std::string t = type.raw(l);
        // Types "2" and "6" count as outside trades: PointAndClick drops them, Outside keeps only
        // them, and All keeps every line.
        const bool outside = t == "2" || t == "6";
        if ((tradeType_ == TradeType::PointAndClick && outside) ||
            (tradeType_ == TradeType::Outside && !outside))
            continue;
        if (broker.raw(l) != firm) continue;
        const std::string code = stock.text(l);
        if (std::find(listed_.begin(), listed_.end(), code) == listed_.end()) continue;
        if (!all && code != chosen) continue;
        Row &r = sums[code];
        r.stock = code;
        (side.raw(l) == "1" ? r.bought : r.sold) += *shares;
    }
    rows_.clear();
    for (auto &[code, r] : sums) {
        r.name = ctx_.reference().StockName(code);
        rows_.push_back(std::move(r));
    }
    busy_ = false;
    setPanel(rows_.empty() ? L("查詢買賣超完成！(無成交資料)") : L("查詢買賣超統計完成！"));
    changed();
}

void NetStatusLogic::fail(const std::string &panelText) {
    // fail also empties rows_, so a failed query never leaves the previous result on screen.
    busy_ = false;
    rows_.clear();
    setPanel(panelText);
    changed();
}

void NetStatusLogic::clearPanel() {
    panel_.clear();
    changed();
}

void NetStatusLogic::sortBy(int column) {
    auto key = [column](const Row &r) -> long long {
        switch (column) {
        case ColBought:
            return r.bought;
        case ColSold:
            return r.sold;
        default:
            return r.net();
        }
    };
    // Each call sorts ascending; there is no toggle. The stable sort keeps the earlier order among
    // equal keys, and ColNet or any unknown column sorts by net.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row &a, const Row &b) {
        if (column == ColStock) return CodeBefore(a.stock, b.stock);
        if (column == ColName) return a.name < b.name;
        return key(a) < key(b);
    });
    changed();
}

std::string NetStatusLogic::cell(int row, int column) const {
    // at() throws for a row outside rows_.
    const Row &r = rows_.at(static_cast<std::size_t>(row));
    switch (column) {
    case ColStock:
        return r.stock;
    case ColName:
        return r.name;
    case ColBought:
        return FormatShares(r.bought);
    case ColSold:
        return FormatShares(r.sold);
    case ColNet:
        return FormatShares(r.net());
    default:
        return {};
    }
}

std::string NetStatusLogic::Header(int column) {
    static const char *headers[] = {"股票代碼", "名稱", "買 進", "賣 出", "買賣超"};
    // A column outside the header table gives an empty text.
    return column >= 0 && column < ColumnCount ? L(headers[column]) : std::string();
}

std::string NetStatusLogic::FormatShares(long long shares) {
    const bool negative = shares < 0;
    // The magnitude as unsigned, so that the smallest value has one too.
    unsigned long long m = negative ? 0ULL - static_cast<unsigned long long>(shares)
                                    : static_cast<unsigned long long>(shares);
    std::string digits = std::to_string(m);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits left, counting
        // itself: "1234567" becomes "1,234,567", which with the two blanks is 11 bytes and gets
        // one leading blank; -1000 gives "-1,000  " and four leading blanks.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (negative) out.insert(out.begin(), '-');
    out += "  ";
    // A text longer than 12 is returned unpadded.
    return out.size() < 12 ? std::string(12 - out.size(), ' ') + out : out;
}

std::string NetStatusLogic::MinguoDate(const std::string &yyyMMdd) {
    if (yyyMMdd.size() != 7 ||
        !std::all_of(yyyMMdd.begin(), yyyMMdd.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    // The first three digits plus 1911 give the year; month and day are copied unchecked, so any
    // seven digits pass.
    const int year = std::stoi(yyyMMdd.substr(0, 3)) + 1911;
    return std::to_string(year) + "/" + yyyMMdd.substr(3, 2) + "/" + yyyMMdd.substr(5, 2);
}

void NetStatusLogic::setPanel(const std::string &text) {
    // setPanel does not call onChanged, so each caller calls changed() itself.
    panel_ = text;
    if (onPanel) onPanel();
}

void NetStatusLogic::changed() {
    if (onChanged) onChanged();
}
