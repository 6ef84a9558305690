/*
 * Drives the market display window. It asks the server for a snapshot of all stocks or of the
 * user's own selection, downloads the file the answer names, and turns each line into a row of
 * display cells. After that it keeps rows current from best-quote, best-order and trade change
 * notices. From query() until endLoad(), busy_ is set and notices wait in held_. They are applied
 * only after a successful load, so they land on the new rows. index_ maps a stock code to its row
 * and is rebuilt after every load, sort and filter. The selection is kept in StockSel.ini.
 */
#include "trading/market_logic.h"

#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/reportlines.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/marketformats.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

namespace market {

namespace {

// Every text shown or logged goes through here, so the window works in code page 950 bytes
// throughout.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Pads on the left only; a text longer than the width stays whole. For example, "12.35" at width 7
// becomes "  12.35".
std::string RightIn(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// The same price form the records use, so Hundredths reads "0000.00" fields the way the layouts
// write them.
constexpr FieldSpec kPrice = PriceField("price");

// A "0000.00" field as hundredths; nullopt when blank or not a price.
std::optional<long long> Hundredths(std::string_view raw) {
    return DecodeScaled(kPrice, raw);
}

// For example, 1235 gives "12.35" and 5 gives "0.05". PriceCell passes only positive values here.
std::string PriceText(long long hundredths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", hundredths / 100, hundredths % 100);
    return buf;
}

// A field of digits (blanks around allowed) as a number; nullopt when it is none.
std::optional<long long> Shares(std::string_view raw) {
    const std::string t = Trim(raw);
    // At most 15 digits keeps the value well inside long long, so stoll cannot overflow.
    if (!AllDigits(t) || t.size() > 15) return std::nullopt;
    return std::stoll(t);
}

// Group titles by column index, following the Column order. print() puts a group title before its
// column header, for example "報買" + "價格".
const char *const kGroups[kColumnCount] = {
    "",     "",     "",     "",     "前日", "報買", "報買",       "報買",      "報賣",
    "報賣", "報賣", "成交", "成交", "成交", "成交", "成交",       "成交",      "成交",
    "委買", "委買", "委買", "委賣", "委賣", "委賣", "上市櫃進度", "上市櫃進度"};
const char *const kHeaders[kColumnCount] = {
    "選",   "代號", "名稱", "幣別", "均價", "價格", "數量", "", "價格", "數量", "", "最高", "最低",
    "均價", "最近", "量",   "",     "時間", "價格", "數量", "", "價格", "數量", "", "日期", "進度"};

// Print widths of the shown columns.
const int kPrintWidths[kColumnCount] = {2, 6, 16, 8, 7, 7, 5, 3, 7, 5, 3, 7, 7,
                                        7, 7, 6,  4, 8, 7, 5, 3, 7, 5, 3, 7, 16};

const std::string kSection = "StockSelected";

// A code must have 1 to 6 alphanumeric characters. query() pads each code to 6 bytes, and the ini
// file holds only such codes.
bool UsableCode(const std::string &code) {
    return !code.empty() && code.size() <= 6 && IsAlnumText(code);
}

} // namespace

// ---- columns and formats -------------------------------------------------------------------

std::string GroupHeader(int column) {
    // A column outside the range gets an empty header rather than an out-of-bounds read.
    return column >= 0 && column < kColumnCount ? L(kGroups[column]) : std::string();
}

std::string ColumnHeader(int column) {
    return column >= 0 && column < kColumnCount ? L(kHeaders[column]) : std::string();
}

// The order bid and ask columns (ColOrderBidPrice through ColOrderAskOdd) are left out of print.
// Order notices still fill their cells.
bool ColumnShown(int column) {
    return column < ColOrderBidPrice || column > ColOrderAskOdd;
}

// An odd-share column sorts by the lots column just before it, since the two cells are halves of
// one quantity.
int SortKeyColumn(int column) {
    switch (column) {
    case ColQuoteBidOdd:
    case ColQuoteAskOdd:
    case ColLastOdd:
    case ColOrderBidOdd:
    case ColOrderAskOdd:
        return column - 1;
    default:
        return column;
    }
}

// A blank, unreadable, zero or negative price shows "   -". Otherwise the price is right-aligned
// in 7, so raw "0012.35" becomes 1235 and then "  12.35".
std::string PriceCell(std::string_view raw) {
    const auto v = Hundredths(raw);
    if (!v || *v <= 0) return "   -";
    return RightIn(PriceText(*v), 7);
}

// Splits shares into lots (thousands) and a 3-digit odd part: 12500 at width 5 gives "   12" and
// "500". Zero or unreadable input shows "-", with an odd cell of " - " for width 5 or less and "
// -" for wider lot columns.
std::pair<std::string, std::string> QuantityCells(std::string_view raw, int lotWidth) {
    const auto w = static_cast<std::size_t>(lotWidth);
    const auto v = Shares(raw);
    if (!v || *v == 0) return {RightIn("-", w), lotWidth <= 5 ? " - " : "   -"};
    char odd[8];
    std::snprintf(odd, sizeof odd, "%03lld", *v % 1000);
    return {RightIn(std::to_string(*v / 1000), w), odd};
}

// Only the first 6 characters count, and all must be digits: "093015" becomes "09:30:15". Anything
// else shows "-".
std::string TimeCell(std::string_view raw) {
    const std::string t(raw.substr(0, std::min<std::size_t>(6, raw.size())));
    if (t.size() != 6 || !AllDigits(t)) return "-";
    return t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
}

// Subtracting 19110000 takes 1911 off the year part only, which turns a yyyymmdd date into a
// Minguo-year date with month and day unchanged. A blank or zero date shows "  -".
std::string ListingDateCell(std::string_view yyyymmdd) {
    const auto v = Shares(yyyymmdd);
    if (!v || *v == 0) return "  -";
    return RightIn(std::to_string(*v - 19110000), 7);
}

// The lookup is case-sensitive: upper-case and lower-case letters map to different texts. A code
// not in the table is shown as it stands, and a blank code shows "-".
std::string ProgressText(std::string_view code) {
    static const std::map<std::string, std::string, std::less<>> texts = {
        {"A", "送件申請上櫃"},   {"B", "上櫃審議會通過"},  {"C", "QAX董事會通過"},
        {"D", "證期會核准上櫃"}, {"E", "QAX同意上櫃契約"}, {"a", "送件申請上市"},
        {"b", "上市審議會通過"}, {"c", "TSE董事會通過"},   {"d", "證期會核准上市"},
        {"e", "TSE同意上市契約"}};
    const std::string c = Trim(code);
    if (c.empty()) return "-";
    auto it = texts.find(c);
    return it == texts.end() ? c : L(it->second.c_str());
}

// A comma goes before digit i when the digits left from i number a multiple of 3. So 1234567 gives
// "1,234,567" and -1000 gives "-1,000".
std::string Thousands(long long value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Steps over a two-byte CP950 character as a unit, so a match never starts on a trail byte. An
// empty needle matches any text.
bool ContainsText(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    for (std::size_t i = 0; i + needle.size() <= text.size();) {
        if (text.compare(i, needle.size(), needle) == 0) return true;
        i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    return false;
}

// ---- the filter ------------------------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>> &IndustryBoxes() {
    // Built once on the first call, with the names turned into CP950. The codes are matched
    // against Row::industry in FilterKeeps.
    static const std::vector<std::pair<std::string, std::string>> boxes = [] {
        const std::pair<const char *, const char *> raw[] = {
            {"02", "食品"},     {"03", "塑膠"},       {"04", "紡纖"},       {"05", "電機機械"},
            {"06", "電器電纜"}, {"08", "玻璃陶瓷"},   {"10", "鋼鐵"},       {"11", "橡膠"},
            {"14", "建材營造"}, {"15", "航運"},       {"16", "觀光"},       {"17", "金融"},
            {"18", "貿易百貨"}, {"20", "其他"},       {"21", "化學"},       {"22", "生技醫療"},
            {"23", "油電燃氣"}, {"24", "半導體"},     {"25", "電腦及週邊"}, {"26", "光電"},
            {"27", "通信網路"}, {"28", "電子零組件"}, {"29", "電子通路"},   {"30", "資訊服務"},
            {"31", "其他電子"}, {"32", "文創"}};
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto &[code, name] : raw)
            out.emplace_back(code, L(name));
        return out;
    }();
    return boxes;
}

const std::vector<std::string> &CompareOpNames() {
    static const std::vector<std::string> names = {L("大於等於"), L("大於"), L("小於等於"),
                                                   L("小於"), L("等於")};
    return names;
}

// An empty result means the criteria can be used. An empty code passes here; FilterKeeps then
// compares against "0000".
std::string FilterError(const FilterCriteria &c) {
    switch (c.by) {
    case FilterBy::Code:
        return c.code.size() > 6 ? L("股票代號不正確,請輸入股票代號(6位)!") : std::string();
    case FilterBy::Name:
        return Trim(c.name).empty() ? L("未輸入股票名稱,查詢無效,請重新輸入!") : std::string();
    case FilterBy::Industry:
        return c.industries.empty() ? L("未選取股票類別,查詢無效,請重新輸入!") : std::string();
    }
    return {};
}

bool FilterKeeps(const FilterCriteria &c, const std::string &code, const std::string &name,
                 const std::string &industry) {
    switch (c.by) {
    case FilterBy::Code: {
        // The comparison is byte-wise string order, not numeric. With GreaterEqual and "2330",
        // both "2412" and "9" are kept, and a blank entry compares with "0000".
        const std::string typed = Trim(c.code).empty() ? "0000" : Trim(c.code);
        const int cmp = code.compare(typed);
        switch (c.op) {
        case CompareOp::GreaterEqual:
            return cmp >= 0;
        case CompareOp::Greater:
            return cmp > 0;
        case CompareOp::LessEqual:
            return cmp <= 0;
        case CompareOp::Less:
            return cmp < 0;
        case CompareOp::Equal:
            return cmp == 0;
        }
        return true;
    }
    case FilterBy::Name:
        return ContainsText(name, Trim(c.name));
    case FilterBy::Industry:
        return c.industries.count(industry) > 0;
    }
    return true;
}

// ---- the window ------------------------------------------------------------------------------

MarketLogic::MarketLogic(WindowContext &ctx) : ctx_(ctx) {
    // The elapsed count is shown only while waiting for the query answer. Once a file code is set,
    // the download phase leaves the status text alone.
    ctx_.answerWait().onTick = [this](int elapsed) {
        if (!busy_ || !fileCode_.empty()) return;
        setStatus(L("查詢成交狀況中...") + std::to_string(elapsed));
    };
    ctx_.answerWait().onTimedOut = [this] { timedOut(); };
}

// Both wait callbacks capture this, so they are cleared before the object goes. The log file is
// closed only if start() opened it.
MarketLogic::~MarketLogic() {
    ctx_.answerWait().onTick = nullptr;
    ctx_.answerWait().onTimedOut = nullptr;
    if (log_) std::fclose(log_);
}

// One log per broker, "M" + broker ID + ".log" in the log folder. Without a session the name is
// "M.log".
std::string MarketLogic::logPath() const {
    auto *s = const_cast<WindowContext &>(ctx_).session();
    const std::string broker = s ? s->identity().brokerId : std::string();
    return ctx_.folders().log + "M" + broker + ".log";
}

std::string MarketLogic::filePath() const {
    return ctx_.downloadFolder() + "MarketDisplay.dat";
}

void MarketLogic::writeLog(const std::string &text) {
    if (!log_) return;
    // Each line gets a hh:mm:ss stamp and CR LF. It is flushed at once, so the file already holds
    // every line written.
    const std::string line = ctx_.now().toString("hh:mm:ss").toStdString() + " " + text + "\r\n";
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
}

void MarketLogic::start() {
    // Opened in binary append mode, so CR LF and CP950 bytes are written as they stand and earlier
    // lines stay.
    log_ = std::fopen(logPath().c_str(), "ab");
    readSelection();
    // With no saved selection the first query asks for all stocks. The totals request goes out
    // once, next to the query.
    query(selection_.empty());
    ctx_.sendRecord(RecordBuilder(TotalsQuery)
                        .originId(ctx_.originId())
                        .time(ctx_.now().toString("HHmmss").toStdString())
                        .str());
}

std::string MarketLogic::listLabel() const {
    return L("目前Zel掛牌家數︰") + std::to_string(ctx_.reference().stocks().size());
}

// ---- the own selection -------------------------------------------------------------------------

void MarketLogic::readSelection() {
    // The selection is cleared first, so without a session or user folder it stays empty.
    selection_.clear();
    auto *s = ctx_.session();
    if (!s || s->identity().userFolder.empty()) return;
    const std::string text =
        ReadIniValue(kSection, L("自選股票"), s->identity().userFolder + "StockSel.ini");
    std::size_t from = 0;
    // Using <= lets the loop read the piece after the last comma, or the whole text when there is
    // none. Empty pieces fail UsableCode, as do repeated codes and ones longer than 6.
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string code = Trim(std::string_view(text).substr(from, comma - from));
        if (UsableCode(code) && !selected(code)) selection_.push_back(code);
        from = comma + 1;
    }
}

void MarketLogic::saveSelection() {
    auto *s = ctx_.session();
    if (!s || s->identity().userFolder.empty()) return;
    std::string text;
    // Codes are joined with commas and no trailing comma, which is the form readSelection splits.
    for (const std::string &c : selection_)
        text += (text.empty() ? "" : ",") + c;
    WriteIniValue(kSection, L("自選股票"), s->identity().userFolder + "StockSel.ini", text);
}

bool MarketLogic::selected(const std::string &code) const {
    return std::find(selection_.begin(), selection_.end(), code) != selection_.end();
}

// ---- the query ---------------------------------------------------------------------------------

void MarketLogic::queryAll() {
    // Ignored while a query or download is open, so only one load runs at a time.
    if (busy_) return;
    writeLog(L("行情選擇全部股票 Click"));
    query(true);
}

void MarketLogic::querySelected() {
    if (busy_) return;
    writeLog(L("行情選擇自選股票 Click"));
    query(false);
}

// Rows and held notices from the last load are dropped before the request. busy_ makes the notices
// that follow wait in held_.
void MarketLogic::query(bool all) {
    all_ = all;
    reset();
    held_.clear();
    busy_ = true;
    fileCode_.clear();
    RecordBuilder b(book::MarketQuery);
    b.originId(ctx_.originId()).time(ctx_.now().toString("HHmmss").toStdString());
    std::string codes;
    // Selected codes go after the record as 6-byte fields with a two-digit count. With 100 or more
    // selected codes, or for all stocks, the count is "00" and no codes follow. loadFile then
    // keeps only the selected rows, because all_ is false.
    if (!all && !selection_.empty() && selection_.size() <= 99) {
        b.set("count", static_cast<long long>(selection_.size()));
        for (const std::string &c : selection_)
            codes += PadRightTo(c, 6);
    } else {
        b.set("count", "00");
    }
    ctx_.sendRequest(b.str() + codes);
    setStatus(L("查詢成交狀況中...0"));
}

void MarketLogic::reset() {
    rows_.clear();
    index_.clear();
    if (onRowsReset) onRowsReset();
}

// Only an open query ends. endLoad(false) drops the held notices, since no new rows exist to take
// them.
void MarketLogic::timedOut() {
    if (!busy_) return;
    endLoad(false);
    setStatus(L("查詢失敗！"));
    ctx_.dialogs().information(nullptr, cp950::toUnicode(L("超過查詢時間！")));
}

// busy_ is cleared before the held notices are replayed, so applyNotice updates rows instead of
// holding them again. The swap empties held_ first. The notices are applied in arrival order, and
// only when ok.
void MarketLogic::endLoad(bool ok) {
    busy_ = false;
    fileCode_.clear();
    std::vector<std::string> held;
    held.swap(held_);
    if (ok)
        for (const std::string &r : held)
            applyNotice(r);
    state();
}

// Any function code not listed here is ignored.
void MarketLogic::onRecord(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == book::MarketQueryAnswer.functionCode) return onQueryAnswer(record);
    if (fc == BestOrderChange.functionCode || fc == book::BestQuoteChange.functionCode ||
        fc == book::TradeChange.functionCode) {
        // While a load is open the rows are about to be replaced, so change notices wait until the
        // new rows are in.
        if (busy_) {
            held_.push_back(record);
            return;
        }
        return applyNotice(record);
    }
    if (fc == records::MarketTotals.functionCode) return totals(record, false);
    if (fc == FundTotals.functionCode) return totals(record, true);
}

void MarketLogic::onQueryAnswer(const std::string &record) {
    // An answer while no query waits, or after the file code is already known, is logged and
    // dropped so it cannot start a second download.
    if (!busy_ || !fileCode_.empty()) {
        ctx_.log(L("行情揭示：略過未等待的回應 ") + record, 1);
        return;
    }
    ctx_.answerWait().stop();
    const RecordView v(book::MarketQueryAnswer, record);
    const std::string status = v.header().status;
    if (status == "0000") {
        const std::string code = v.text("fileCode");
        // The file code goes into a download request, so an unsafe code ends the load instead.
        if (!isSafeFileCode(code)) {
            ctx_.log(L("行情揭示：檔案代碼不正確[") + code + "]", 1);
            endLoad(false);
            setStatus(L("查詢行情資料錯誤！"));
            return;
        }
        setStatus(L("下載交易明細‥"));
        // The old snapshot is removed first, so loadFile cannot read a previous day's or query's
        // file after a download that writes nothing.
        QFile::remove(QString::fromStdString(filePath()));
        fileCode_ = code;
        if (!ctx_.requestDownload(code, ' ', filePath())) {
            endLoad(false);
            setStatus(L("查詢行情資料錯誤！"));
        }
        return;
    }
    // Any status other than "0000" ends the load: "0001" means no data yet, "0002" no permission,
    // and others show their code.
    endLoad(false);
    if (status == "0001") {
        setStatus(L("尚無行情資料"));
        ctx_.dialogs().information(nullptr, cp950::toUnicode(L(" 尚無行情資料！")));
    } else if (status == "0002") {
        setStatus(L("查詢失敗,無查詢權限[") + status + L("]！"));
    } else {
        setStatus(L("查詢失敗[") + status + L("]！"));
    }
}

void MarketLogic::onFileAck(const std::string &ack) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    // Only the acknowledgement for the file this query waits for counts; others are ignored.
    if (!busy_ || fileCode_.empty() || codeField.raw(ack) != fileCode_) return;
    if (statusField.raw(ack) != "0000") {
        endLoad(false);
        setStatus(L("查詢行情資料錯誤！"));
        return;
    }
    loadFile();
}

// The first field that has text but cannot be read is reported in *error as name[raw]; later bad
// fields leave it unchanged. The cell still shows "-". A code missing from the reference data gets
// the code in the listing date column and a not-found text in the progress column.
Row MarketLogic::makeRow(const std::string &line, std::string *error) const {
    using book::MarketDataLine;
    Row r;
    r.code = MarketDataLine.text(line, "code");
    r.cell.fill(std::string());
    auto &c = r.cell;
    c[ColSelected] = selected(r.code) ? L("●") : std::string();
    c[ColCode] = r.code;
    auto price = [&](const char *field, int column) {
        const std::string raw = MarketDataLine.raw(line, field);
        if (!Trim(raw).empty() && !Hundredths(raw) && error && error->empty())
            *error = std::string(field) + "[" + raw + "]";
        c[static_cast<std::size_t>(column)] = PriceCell(raw);
    };
    auto quantity = [&](const char *field, int column, int width) {
        const std::string raw = MarketDataLine.raw(line, field);
        if (!Trim(raw).empty() && !Shares(raw) && error && error->empty())
            *error = std::string(field) + "[" + raw + "]";
        auto [lots, odd] = QuantityCells(raw, width);
        c[static_cast<std::size_t>(column)] = lots;
        c[static_cast<std::size_t>(column + 1)] = odd;
    };
    price("previousAverage", ColPreviousAverage);
    price("quoteBid", ColQuoteBidPrice);
    // Quote and order quantities use 5-wide lot cells. The last trade's volume uses 6.
    quantity("quoteBidQuantity", ColQuoteBidLots, 5);
    price("quoteAsk", ColQuoteAskPrice);
    quantity("quoteAskQuantity", ColQuoteAskLots, 5);
    price("high", ColHigh);
    price("low", ColLow);
    price("average", ColAverage);
    price("last", ColLast);
    quantity("lastVolume", ColLastLots, 6);
    c[ColTime] = TimeCell(MarketDataLine.raw(line, "lastTime"));
    price("orderBid", ColOrderBidPrice);
    quantity("orderBidQuantity", ColOrderBidLots, 5);
    price("orderAsk", ColOrderAskPrice);
    quantity("orderAskQuantity", ColOrderAskLots, 5);

    const ReferenceData &ref = ctx_.reference();
    if (const TStockRec *s = ref.FindStock(r.code)) {
        r.industry = s->industry;
        c[ColName] = s->name;
        c[ColCurrency] = ref.StockCurrencyName(r.code);
        c[ColListingDate] = ListingDateCell(s->progressDate);
        c[ColProgress] = ProgressText(s->progressCode);
    } else {
        c[ColCurrency] = ref.StockCurrencyName(r.code);
        c[ColListingDate] = r.code;
        c[ColProgress] = L("股票代號找不到？");
    }
    return r;
}

// A missing file gives zero rows, yet the load still ends as a success. Blank lines are skipped.
// Lines without a code are logged and dropped. When the query was for the own selection, codes not
// selected are dropped.
void MarketLogic::loadFile() {
    const auto bytes = ReadWholeFile(filePath());
    std::vector<Row> rows;
    if (bytes) {
        for (const std::string &line : SplitLines(*bytes)) {
            if (Trim(line).empty()) continue;
            std::string error;
            Row r = makeRow(line, &error);
            if (r.code.empty()) error = L("股票代號空白");
            if (!error.empty()) ctx_.log(L("Display Record String Error：") + error, 1);
            if (r.code.empty()) continue;
            if (!all_ && !selected(r.code)) continue;
            rows.push_back(std::move(r));
        }
    }
    // The index is rebuilt before onRowsReset, so the view and any notice see matching rows and
    // positions.
    rows_ = std::move(rows);
    rebuildIndex();
    if (onRowsReset) onRowsReset();
    setStatus(L("完成下載市場行情[共") + std::to_string(rows_.size()) + L("筆]!"));
    // endLoad(true) comes after the rows are in place, so the held notices update the new rows.
    endLoad(true);
}

// emplace keeps the first row of a repeated code, so notices update only that row.
void MarketLogic::rebuildIndex() {
    index_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        index_.emplace(rows_[i].code, static_cast<int>(i));
}

// An unknown code gives -1, and the notice handlers then ignore the notice.
int MarketLogic::rowOf(const std::string &code) const {
    auto it = index_.find(code);
    return it == index_.end() ? -1 : it->second;
}

// ---- notices -----------------------------------------------------------------------------------

void MarketLogic::applyNotice(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == BestOrderChange.functionCode)
        applyBestChange(record, true);
    else if (fc == book::BestQuoteChange.functionCode)
        applyBestChange(record, false);
    else if (fc == book::TradeChange.functionCode)
        applyTradeChange(record);
}

// Side "1" goes to the bid columns and "2" to the ask columns. Any other side is ignored, and
// logged only for order notices. The price, lots and odd cells are written as first, first+1 and
// first+2, which relies on those three columns being next to each other.
void MarketLogic::applyBestChange(const std::string &record, bool order) {
    const RecordView v(order ? BestOrderChange : book::BestQuoteChange, record);
    const std::string code = v.text("stock");
    const std::string time = TimeCell(v.header().time);
    writeLog(L("收到") + code + (order ? L("委託行情異動通知[") : L("報價行情異動通知[")) + time +
             "]");
    const std::string side = v.raw("side");
    if (side != "1" && side != "2") {
        if (order) ctx_.log(L("<ProcessOrderNotify -- except ") + record, 1);
        return;
    }
    const int row = rowOf(code);
    if (row < 0) return;
    int first = order ? (side == "1" ? ColOrderBidPrice : ColOrderAskPrice)
                      : (side == "1" ? ColQuoteBidPrice : ColQuoteAskPrice);
    auto &c = rows_[static_cast<std::size_t>(row)].cell;
    auto [lots, odd] = QuantityCells(v.raw("quantity"), 5);
    const auto shares = Shares(v.raw("quantity"));
    // For an order notice with zero or unreadable quantity, the price cell shows "-" instead of a
    // price. Quote notices always show the price.
    c[static_cast<std::size_t>(first)] =
        order && (!shares || *shares == 0) ? RightIn("-", 7) : PriceCell(v.raw("price"));
    c[static_cast<std::size_t>(first + 1)] = lots;
    c[static_cast<std::size_t>(first + 2)] = odd;
    rowChanged(row);
}

// High, low, average, last, last volume and time are all overwritten from the notice. An
// unreadable field shows "-".
void MarketLogic::applyTradeChange(const std::string &record) {
    using book::TradeChange;
    const RecordView v(TradeChange, record);
    const std::string code = v.text("stock");
    writeLog(L("收到") + code + L("成交行情異動通知[") + TimeCell(v.header().time) + "]");
    const int row = rowOf(code);
    if (row < 0) return;
    auto &c = rows_[static_cast<std::size_t>(row)].cell;
    c[ColHigh] = PriceCell(v.raw("high"));
    c[ColLow] = PriceCell(v.raw("low"));
    c[ColAverage] = PriceCell(v.raw("average"));
    c[ColLast] = PriceCell(v.raw("last"));
    auto [lots, odd] = QuantityCells(v.raw("lastVolume"), 6);
    c[ColLastLots] = lots;
    c[ColLastOdd] = odd;
    c[ColTime] = TimeCell(v.raw("time"));
    rowChanged(row);
}

// Each number is shown with thousands separators, or "-" when unreadable. Market totals replace
// status_, the same text setStatus writes, so the latest of the two is shown. Fund totals have
// their own line.
void MarketLogic::totals(const std::string &record, bool fund) {
    const RecordView v(fund ? FundTotals : records::MarketTotals, record);
    const std::string time = TimeCell(v.header().time);
    writeLog((fund ? L("收到市場基金成交異動通知[") : L("收到市場成交異動通知[")) + time + "]");
    auto number = [&](const char *field) {
        const auto n = Shares(v.raw(field));
        return n ? Thousands(*n) : std::string("-");
    };
    const std::string text = time + "  " + L("總成交股數︰") + number("totalShares") + "  " +
                             L("總成交金額︰") + number("totalAmount") + "  " + L("成交總筆數︰") +
                             number("tradeCount");
    (fund ? fundStatus_ : status_) = text;
    state();
}

// ---- the dealer --------------------------------------------------------------------------------

void MarketLogic::doubleClick(int row, int column) {
    // A double-click on the selection column toggles the mark and saves at once. Code through
    // previous average opens the recommending brokers. The quote columns open the best quotation
    // with 'B' up to ColQuoteBidOdd and 'S' after it. High through time open the trade history.
    // The order columns do nothing.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    Row &r = rows_[static_cast<std::size_t>(row)];
    if (Trim(r.code).empty()) return;
    if (column == ColSelected) {
        if (selected(r.code)) {
            std::erase(selection_, r.code);
            r.cell[ColSelected].clear();
        } else if (UsableCode(r.code)) {
            selection_.push_back(r.code);
            r.cell[ColSelected] = L("●");
        }
        saveSelection();
        rowChanged(row);
    } else if (column >= ColCode && column <= ColPreviousAverage) {
        if (openStockBrokers) openStockBrokers(r.code);
    } else if (column >= ColQuoteBidPrice && column <= ColQuoteAskOdd) {
        if (openBestQuotation) openBestQuotation(r.code, column <= ColQuoteBidOdd ? 'B' : 'S');
    } else if (column >= ColHigh && column <= ColTime) {
        const SessionServices *s = ctx_.session();
        const int perm = s ? s->identity().permission : 0;
        // The trade history needs either bit P8 or bit P2 in the session's permission. Without a
        // session, perm is 0 and the history stays closed.
        if (!(perm & (P8 | P2))) {
            setStatus(L("須前台或主管權限才可查詢成交明細!"));
            return;
        }
        if (openTradeHistory) openTradeHistory(r.code, s->identity().userId);
    }
}

// Every call flips the direction, also when a different column is clicked. The comparison is
// byte-wise on the cell texts, and the stable sort keeps equal cells in their order. It is ignored
// while loading, since the load would replace the rows.
void MarketLogic::sortBy(int column) {
    if (column < 0 || column >= kColumnCount || busy_) return;
    const auto key = static_cast<std::size_t>(SortKeyColumn(column));
    descending_ = !descending_;
    const bool down = descending_;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row &a, const Row &b) {
        return down ? b.cell[key] < a.cell[key] : a.cell[key] < b.cell[key];
    });
    rebuildIndex();
    if (onRowsReset) onRowsReset();
}

// The search starts after the current row and wraps round, checking the current row last. With 5
// rows and current 3, the order is 4, 0, 1, 2, 3. A negative current starts at row 0. With no rows
// or an empty text the loop does not run, so % n is never reached and the not-found dialog shows.
int MarketLogic::search(const std::string &text, int current) {
    const std::string t = Trim(text);
    const int n = static_cast<int>(rows_.size());
    if (!t.empty())
        for (int i = 1; i <= n; ++i) {
            const int r = ((current < 0 ? -1 : current) + i) % n;
            const Row &row = rows_[static_cast<std::size_t>(r)];
            if (ContainsText(row.code, t) || ContainsText(row.cell[ColName], t)) return r;
        }
    ctx_.dialogs().information(nullptr, cp950::toUnicode(L("股票[") + t + L("] 找不到！")));
    return -1;
}

void MarketLogic::filter() {
    if (busy_) return;
    if (rows_.empty()) {
        ctx_.dialogs().information(nullptr,
                                   cp950::toUnicode(L("目前無股票可供篩選！請先選擇全部股票")));
        return;
    }
    setStatus(L("根據畫面資料進行篩選"));
    if (!filterDialog) return;
    const std::optional<FilterCriteria> c = filterDialog();
    if (!c) return;
    // Rows are removed from the back, so the positions of rows not yet checked stay valid. The
    // filter narrows only the rows on screen.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        const Row &r = rows_[static_cast<std::size_t>(i)];
        if (!FilterKeeps(*c, r.code, r.cell[ColName], r.industry)) rows_.erase(rows_.begin() + i);
    }
    // Notices find their rows through the index: it follows every removal.
    rebuildIndex();
    if (onRowsReset) onRowsReset();
}

// Hidden columns are skipped in the headers, widths and cells alike, so every printed line stays
// aligned with its header. A column with an empty header prints with no group title.
void MarketLogic::print() {
    std::vector<std::string> headers;
    std::vector<int> widths;
    for (int c = 0; c < kColumnCount; ++c) {
        if (!ColumnShown(c)) continue;
        headers.push_back(ColumnHeader(c).empty() ? std::string()
                                                  : GroupHeader(c) + ColumnHeader(c));
        widths.push_back(kPrintWidths[c]);
    }
    std::vector<std::vector<std::string>> lines;
    for (const Row &r : rows_) {
        std::vector<std::string> cells;
        for (int c = 0; c < kColumnCount; ++c)
            if (ColumnShown(c)) cells.push_back(r.cell[static_cast<std::size_t>(c)]);
        lines.push_back(std::move(cells));
    }
    ctx_.printLines(ReportLines(L("Zel系統_行情資訊"), headers, widths, lines,
                                ctx_.now().toString("yyyy/MM/dd").toStdString(), true));
}

// ---- what the view shows ---------------------------------------------------------------------

std::string MarketLogic::cell(int row, int column) const {
    // Out-of-range positions give an empty cell, so a view asking during a reset gets no
    // out-of-bounds read.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= kColumnCount)
        return {};
    return rows_[static_cast<std::size_t>(row)].cell[static_cast<std::size_t>(column)];
}

// The lines are separated by "\r". A stock missing from the reference data shows an empty name and
// net value.
std::string MarketLogic::hint(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const std::string &code = rows_[static_cast<std::size_t>(row)].code;
    const TStockRec *s = ctx_.reference().FindStock(code);
    return L("代號: ") + code + "\r" + L("全名稱: ") + (s ? s->name : std::string()) + "\r" +
           L("淨值: ") + (s ? s->netValue : std::string());
}

// status_ is shared with the market totals line, so the latest of the two is what the view shows.
void MarketLogic::setStatus(const std::string &text) {
    status_ = text;
    state();
}

void MarketLogic::state() {
    if (onStateChanged) onStateChanged();
}

void MarketLogic::rowChanged(int row) {
    if (onRowChanged) onRowChanged(row);
}

// ---- Tstock ------------------------------------------------------------------------------------

StockBrokers StockBrokerLines(const ReferenceData &ref, const std::string &code) {
    // Each recommending broker of the trimmed code adds five lines, the last being the separator.
    // With none, only the caption is set.
    StockBrokers out;
    const std::string c = Trim(code);
    out.caption = c + "   " + ref.StockName(c) + L(" 的推薦券商");
    for (const TIntroBrokerRec &r : ref.introBrokers()) {
        if (r.stockCode != c) continue;
        out.lines.push_back(L("證券商： ") + ref.BrokerName(r.brokerCode) + " " + r.brokerCode);
        out.lines.push_back(L("交易員： ") + r.trader);
        out.lines.push_back(L("電　話： ( ") + r.areaCode + ") " + r.phone);
        out.lines.push_back(L("分　機： ") + r.extension);
        out.lines.push_back("----------------------------------------------");
    }
    return out;
}

} // namespace market
