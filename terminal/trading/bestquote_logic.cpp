/*
 * Runs the best-quote window without widgets. show() sets the stock and side and calls query(),
 * which sends the request and sets busy_. onRecord() judges the answer and on success asks for the
 * named file. onFileAck() then lets loadFile() fill rows sorted by price. Every failure goes
 * through fail(), which clears busy_ and shows a dialog. busy_ and fileCode_ decide which incoming
 * records are still accepted, and onChanged tells the view after each change.
 */
#include "trading/bestquote_logic.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/market_logic.h"
#include "trading/marketformats.h"

#include <QFile>
#include <algorithm>

namespace market {

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

std::string RightIn(std::string text, std::size_t width) {
    // Pads on the left only: "12.50" in 8 becomes "   12.50", and longer text is kept whole.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

} // namespace

BestQuoteLogic::BestQuoteLogic(WindowContext &ctx) : ctx_(ctx) {
    // A timeout counts only while a query is open; after loadFile() or fail() it is ignored.
    ctx_.answerWait().onTimedOut = [this] {
        if (!busy_) return;
        fail(L("超過處理時間！"), true);
    };
}

BestQuoteLogic::~BestQuoteLogic() {
    ctx_.answerWait().onTimedOut = nullptr;
}

std::string BestQuoteLogic::Header(int column) {
    static const char *const headers[kColumnCount] = {
        "代號", "證券商", "買賣", "價格", "數量", "", "股數", "時間", "聯絡人", "電話", "分機"};
    // A column outside the range gives an empty string.
    return column >= 0 && column < kColumnCount ? L(headers[column]) : std::string();
}

std::string BestQuoteLogic::filePath() const {
    // The name is appended directly to the download folder string.
    return ctx_.downloadFolder() + "BestQuotation.dat";
}

std::string BestQuoteLogic::captionLabel() const {
    return code_ + " " + ctx_.reference().StockName(code_);
}

std::string BestQuoteLogic::sideLabel() const {
    return bid() ? L("買進報價") : L("賣出報價");
}

void BestQuoteLogic::show(const std::string &code, char side) {
    code_ = Trim(code);
    // Any side other than 'S' becomes 'B'. Resetting sortColumn_ makes the next header click sort
    // ascending.
    side_ = side == 'S' ? 'S' : 'B';
    sortColumn_ = -1;
    query();
}

void BestQuoteLogic::query() {
    // Rows and the file code are cleared before sending, so old rows vanish and an ack for an
    // earlier file no longer matches.
    rows_.clear();
    fileCode_.clear();
    busy_ = true;
    status_.clear();
    ctx_.sendRequest(RecordBuilder(BestQuoteQuery)
                         .originId(ctx_.originId())
                         .time(ctx_.now().toString("HHmmss").toStdString())
                         .set("stock", code_)
                         .set("rest", "000")
                         .str());
    changed();
}

void BestQuoteLogic::fail(const std::string &text, bool dialog) {
    busy_ = false;
    fileCode_.clear();
    status_ = text;
    changed();
    if (dialog) ctx_.dialogs().information(nullptr, cp950::toUnicode(text));
}

void BestQuoteLogic::onRecord(const std::string &record) {
    const RecordView v(BestQuoteAnswer, record);
    // Ignores other function codes, answers that come when no query is open, and a second answer
    // after the file was already named.
    if (v.header().functionCode != BestQuoteAnswer.functionCode) return;
    if (!busy_ || !fileCode_.empty()) return;
    // The answer has arrived, so the timer stops before the status is judged.
    ctx_.answerWait().stop();
    const std::string status = v.header().status;
    if (status == "0000") {
        const std::string code = v.text("fileCode");
        // The code is used in the download only after it passes isSafeFileCode; otherwise the
        // error is logged and the query fails.
        if (!isSafeFileCode(code)) {
            ctx_.log(L("報價資料：檔案代碼不正確[") + code + "]", 1);
            fail(L("查詢資料錯誤！"), true);
            return;
        }
        // The old file is removed first, so a failed download cannot leave earlier data to be
        // read.
        QFile::remove(QString::fromStdString(filePath()));
        fileCode_ = code;
        // A refused request fails at once; otherwise the result comes through onFileAck().
        if (!ctx_.requestDownload(code, ' ', filePath())) fail(L("查詢資料錯誤！"), true);
        return;
    }
    if (status == "0001")
        fail(L(" 尚無資料！"), true);
    else if (status == "0002")
        fail(L("查詢失敗,無查詢權限[") + status + L("]！"), true);
    else
        fail(L("查詢失敗[") + status + L("]！"), true);
}

void BestQuoteLogic::onFileAck(const std::string &ack) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    // Only the ack for this query's file code, while busy, is taken.
    if (!busy_ || fileCode_.empty() || codeField.raw(ack) != fileCode_) return;
    if (statusField.raw(ack) != "0000") {
        fail(L("查詢資料錯誤！"), true);
        return;
    }
    loadFile();
}

void BestQuoteLogic::loadFile() {
    // A missing file gives no lines, so the grid ends empty with no error.
    const auto bytes = ReadWholeFile(filePath());
    const ReferenceData &ref = ctx_.reference();
    const std::string part = bid() ? "bid" : "ask";
    // Field names combine the side's prefix and the name, for example "bid" + "Price" gives
    // "bidPrice".
    auto field = [&](const char *name) { return part + name; };
    std::vector<Row> rows;
    for (const std::string &line : bytes ? SplitLines(*bytes) : std::vector<std::string>()) {
        if (BestQuoteLine.text(line, "stock") != code_) continue;
        if (BestQuoteLine.raw(line, field("Side")) != (bid() ? "B" : "S")) continue;
        const auto price = BestQuoteLine.scaled(line, field("Price"));
        const std::string sharesRaw = BestQuoteLine.raw(line, field("Quantity"));
        const auto shares = BestQuoteLine.scaled(line, field("Quantity"));
        // A line with an unreadable price or quantity is logged and skipped; the others still
        // load.
        if (!price || !shares) {
            ctx_.log(L("報價資料：資料格式錯誤 略過->") + line, 1);
            continue;
        }
        Row r;
        r.price = *price;
        auto &c = r.cell;
        const std::string broker = BestQuoteLine.text(line, field("Broker"));
        c[ColBroker] = broker;
        c[ColBrokerName] = ref.BrokerName(broker);
        c[ColSide] = bid() ? L("買") : L("賣");
        char buf[32];
        // Price is in hundredths: 1250 becomes "12.50".
        std::snprintf(buf, sizeof buf, "%lld.%02lld", *price / 100, *price % 100);
        c[ColPrice] = RightIn(buf, 8);
        // For 12345 shares the lots are "   12" in width 5 and the odd part is "345".
        c[ColLots] = RightIn(std::to_string(*shares / 1000), 5);
        std::snprintf(buf, sizeof buf, "%03lld", *shares % 1000);
        c[ColOdd] = buf;
        c[ColShares] = PadLeftTo(Trim(sharesRaw), 8);
        c[ColTime] = TimeCell(BestQuoteLine.raw(line, field("Time")));
        // The first intro broker entry for this stock and broker supplies the contact; with no
        // match those cells stay empty.
        for (const TIntroBrokerRec &ib : ref.introBrokers()) {
            if (ib.stockCode != code_ || ib.brokerCode != broker) continue;
            c[ColContact] = ib.trader;
            c[ColPhone] = ib.areaCode.empty() ? ib.phone : "(" + ib.areaCode + ")" + ib.phone;
            c[ColExtension] = ib.extension;
            break;
        }
        rows.push_back(std::move(r));
    }
    const bool down = bid();
    // The stable sort keeps file order among equal prices; bids go highest first and asks lowest
    // first.
    std::stable_sort(rows.begin(), rows.end(), [down](const Row &a, const Row &b) {
        return down ? a.price > b.price : a.price < b.price;
    });
    rows_ = std::move(rows);
    busy_ = false;
    fileCode_.clear();
    status_.clear();
    changed();
}

void BestQuoteLogic::sortBy(int column) {
    if (column < 0 || column >= kColumnCount || column == ColSide) return;
    // Lots and odd shares sort by the hidden shares cell, which is padded to 8, so text order
    // follows the number.
    const int key = column == ColLots || column == ColOdd ? ColShares : column;
    // Clicking the same column again reverses the order; a new column starts ascending.
    sortDown_ = column == sortColumn_ ? !sortDown_ : false;
    sortColumn_ = column;
    const bool down = sortDown_;
    const auto k = static_cast<std::size_t>(key);
    // Cells compare as text, and the stable sort keeps earlier order among equal cells.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row &a, const Row &b) {
        return down ? b.cell[k] < a.cell[k] : a.cell[k] < b.cell[k];
    });
    changed();
}

std::string BestQuoteLogic::cell(int row, int column) const {
    // A row or column out of range gives an empty string.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kColumnCount)
        return {};
    return rows_[static_cast<std::size_t>(row)].cell[static_cast<std::size_t>(column)];
}

void BestQuoteLogic::changed() {
    if (onChanged) onChanged();
}

} // namespace market
