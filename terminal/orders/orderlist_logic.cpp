/*
 * Keeps the order list's rows and is the only place they change: the order query with its
 * downloaded order file, change notices (0507), the order-entry strip's results, the dealer's
 * modify and delete, the U07 and U08 imports and the U09 and import-line exports. Each row carries
 * a status code (101-103 waiting, 111-113 in flight, 121-123 timed out, 00 open or done, 200 fully
 * traded, two digits a refusal), and the code alone decides what may be done with the row. send
 * builds a queue of waiting rows by id, and sendRow puts one record at a time into flight_; its
 * O20 answer (onAnswer, applyAnswer) or the wait's timeout (onTimedOut, which moves it into late_)
 * frees the slot for sendNext. query refuses while a record is in flight and send refuses while a
 * query runs, because the single answer wait serves both. Import readers hand chunks to
 * applyChunk, which checks the records against a copy of the rows before taking them, and
 * summarize reports each import run's lines by outcome.
 */
#include "orders/orderlist_logic.h"

#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/orderformats.h"
#include "shell/accountcheck.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

#include <algorithm>
#include <cstdio>

namespace orderlist {

using orderfiles::ImportMode;
using orderfiles::ImportRecord;

namespace {

// Every text the list shows, logs or writes is code page 950, so the UTF-8 literals in this file
// are converted here.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// File codes from the 0506 and 0532 answers must be exactly three letters or digits before a
// download is asked for.
bool IsAlnum3(std::string_view code) {
    return code.size() == 3 && IsAlnumText(code);
}

// A status code that is a rejection's two digits (1-100 in the list's terms).
bool IsErrorCode(const std::string &code) {
    // AllDigits is checked first so that stoi only ever sees digits; then "07" counts as a
    // refusal, while "00", "101" and "200" do not.
    if (!AllDigits(code)) return false;
    const int n = std::stoi(code);
    return code.size() <= 2 && code != "00" && n >= 1 && n <= 100;
}

// A short or empty time shows as 00:00:00; "093015" becomes "09:30:15".
std::string Hms(const std::string &hhmmss) {
    if (hhmmss.size() < 6) return "00:00:00";
    return hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" + hhmmss.substr(4, 2);
}

std::string Price(long long hundredths) {
    return FormatScaled(hundredths, 2);
}

// Gives the five-byte form of the sequence number that onAnswer compares with the O20 echo.
std::string Seq5(int n) {
    return PadLeftTo(std::to_string(n), 5);
}

} // namespace

// Unknown codes are shown as 錯誤 plus their last two characters, so a refusal "12" reads 錯誤12.
std::string StatusText(const std::string &code) {
    static const std::map<std::string, const char *> texts = {
        {"00", "完成"},      {"200", "全部成交"}, {"101", "新增未報"}, {"102", "修改未報"},
        {"103", "刪除未報"}, {"111", "新增中"},   {"112", "修改中"},   {"113", "刪除中"},
        {"121", "新增逾時"}, {"122", "修改逾時"}, {"123", "刪除逾時"}};
    auto it = texts.find(code);
    if (it != texts.end()) return L(it->second);
    return L("錯誤") + RightChars(code, 2);
}

// Only a seven-digit number counts as the exchange's own: the "S" + five digits of a new order in
// flight has six characters and the "XXXXXXX" of a refused one is not digits, so both fail.
bool OrderRow::ownSeq() const {
    return marketSeq.size() == 7 && AllDigits(marketSeq);
}

// The text of one column for the view; unit and side are shown as characters, status through
// StatusText, and ColCode gives the raw code.
std::string OrderRow::text(int column) const {
    switch (column) {
    case ColTime:
        return time;
    case ColStock:
        return stock;
    case ColOrderNo:
        return orderNo;
    case ColMarketSeq:
        return marketSeq;
    case ColAccount:
        return account;
    case ColUnit:
        return unit == '1' ? L("張") : L("股");
    case ColSide:
        return buy() ? L("買") : L("賣");
    case ColPrice:
        return Price(price);
    case ColQuantity:
        return std::to_string(quantity);
    case ColConfirmed:
        return std::to_string(confirmed);
    case ColStatus:
        return StatusText(code);
    case ColCode:
        return code;
    case ColBroker:
        return broker;
    case ColUser:
        return user;
    case ColSideCode:
        return std::string(1, side);
    default:
        return {};
    }
}

// ---- lifetime ---------------------------------------------------------------------------

OrderListLogic::OrderListLogic(WindowContext &ctx) : ctx_(ctx) {
    // The wait's callbacks capture this, which is why the destructor clears them before the object
    // goes.
    ctx_.answerWait().onTick = [this](int elapsed) { onTick(elapsed); };
    ctx_.answerWait().onTimedOut = [this] { onTimedOut(); };
}

OrderListLogic::~OrderListLogic() {
    ctx_.answerWait().onTick = nullptr;
    ctx_.answerWait().onTimedOut = nullptr;
    // The readers are destroyed first, which stops and joins their threads, so no chunk can arrive
    // after the session flag below is cleared.
    batchReader_.reset();
    contReader_.reset();
    if (continuous_ && ctx_.session()) ctx_.session()->continuousImport = false;
}

void OrderListLogic::start() {
    // With ONoCheck set to "Y" a market query with count "00" goes out first; its 0532 answer
    // names the reference price file that sideToSend checks prices against.
    if (ctx_.setting("ONoCheck") == "Y") {
        std::string c31 = RecordBuilder(book::MarketQuery).originId(ctx_.originId()).str();
        book::MarketQuery.set(c31, "count", "00");
        ctx_.sendRecord(c31);
        log("C->S:" + c31);
    }
    query();
}

// Readers stop before the summary, and a summary is written only when a record is in flight or
// lines are still queued, so the log shows what was left unsettled.
void OrderListLogic::close() {
    if (batchReader_) batchReader_->stop();
    if (continuous_) stopContinuousImport();
    if (flight_ || !queue_.empty()) summarize(L("關閉視窗"));
    char hex[32];
    // Only the low 32 bits of the handle are printed, as eight hex digits.
    std::snprintf(hex, sizeof hex, "%08llX", handle_ & 0xFFFFFFFFull);
    log(L("委託視窗關閉 [") + hex + "]");
}

// ---- rows -------------------------------------------------------------------------------

int OrderListLogic::indexOf(int id) const {
    // Looks rows up by id, because erasing rows shifts indices; flight_ and queue_ hold ids for
    // that reason.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

int OrderListLogic::indexOfSeq(const std::string &marketSeq) const {
    // Empty and "XXXXXXX" never match; otherwise every refused new order would match the next one.
    if (marketSeq.empty() || marketSeq == "XXXXXXX") return -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].marketSeq == marketSeq) return static_cast<int>(i);
    return -1;
}

// -1 from indexOf or indexOfSeq is ignored, so callers can pass a lookup result straight through.
void OrderListLogic::changed(int index) {
    if (index >= 0 && onRowChanged) onRowChanged(index);
}

void OrderListLogic::reset() {
    if (onRowsReset) onRowsReset();
}

void OrderListLogic::removeAt(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    rows_.erase(rows_.begin() + index);
    reset();
}

// The hint is the reason text that rowHint shows for a refused row.
void OrderListLogic::setStatus(OrderRow &r, const std::string &code, const std::string &hint) {
    r.code = code;
    r.hint = hint;
}

void OrderListLogic::setInfo(const std::string &text) {
    info_ = text;
    state();
}

void OrderListLogic::state() {
    if (onStateChanged) onStateChanged();
}

std::string OrderListLogic::obPath() const {
    // session() is not const, hence the cast; the log file is dated by the login's business date,
    // or by today when there is none.
    auto *s = const_cast<WindowContext &>(ctx_).session();
    const std::string date = s && !s->identity().businessDate.empty()
                                 ? s->identity().businessDate
                                 : ctx_.now().toString("yyyyMMdd").toStdString();
    return ctx_.folders().log + "OB" + date + ".log";
}

void OrderListLogic::log(const std::string &text) {
    // Each line is "hh:mm:ss text" with CR LF, appended to OB<date>.log in the log folder.
    const std::string line = ctx_.now().toString("hh:mm:ss").toStdString() + " " + text + "\r\n";
    orderfiles::AppendToFile(obPath(), line, nullptr); // a failed log write is not the dealer's
}

std::string OrderListLogic::lblHint() const {
    // The reminder about already-sent U08 lines is shown only while no continuous import runs.
    if (continuous_) return {};
    return L("再次啟動自動匯入功能時,\r\n請記得將U08檔案中已申報過的資料清除!");
}

std::string OrderListLogic::rowHint(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const OrderRow &r = rows_[static_cast<std::size_t>(row)];
    // Only refused rows have a hint to show; rows are numbered from 1 in the text.
    if (!IsErrorCode(r.code)) return {};
    return L("第") + std::to_string(row + 1) + L("筆錯誤:") + r.hint;
}

bool OrderListLogic::buttonsEnabled() const {
    return !querying_ && !modifying_;
}

bool OrderListLogic::sendVisible() const {
    // The send button appears only when nothing is in flight or importing and at least one row
    // waits with 101, 102 or 103.
    if (flight_ || continuous_ || batchRunning()) return false;
    return std::any_of(rows_.begin(), rows_.end(), [](const OrderRow &r) {
        return r.code == "101" || r.code == "102" || r.code == "103";
    });
}

bool OrderListLogic::batchRunning() const {
    return batchReader_ && batchReader_->running();
}

std::string OrderListLogic::caption() const {
    return L("委託修改,刪除");
}

// ---- query ------------------------------------------------------------------------------

void OrderListLogic::query() {
    if (flight_) {
        setInfo(L("委託申報中,請待主機回覆後再查詢"));
        return;
    }
    // Rows without a market sequence number of their own (unsent, refused and timed-out new
    // orders) exist only here: they stay.
    std::vector<OrderRow> kept;
    // Rows with an exchange number are reloaded from the order file, so dropping them here avoids
    // duplicates; the rest would otherwise be lost.
    for (const OrderRow &r : rows_)
        if (!r.ownSeq()) kept.push_back(r);
    rows_ = std::move(kept);
    reset();
    // Notices arriving while the query runs go into c07Buffer_ and are replayed after the file is
    // loaded, so they act on the fresh rows rather than on rows about to be replaced.
    c07Buffer_.clear();
    querying_ = true;
    // This query already covers the trade that asked for a requery.
    c24Waiting_ = false;
    const std::string c05 = RecordBuilder(orders::OrderListQuery).originId(ctx_.originId()).str();
    // sendRequest starts the answer wait, which onTimedOut ends with querying_ still set.
    ctx_.sendRequest(c05);
    log("C->S:" + c05);
    state();
}

void OrderListLogic::loadOrderFile(const std::string &path) {
    const auto bytes = ReadWholeFile(path);
    // A missing file reads as empty: the query ends with zero rows rather than an error.
    const orderfiles::ParsedOrderFile f = orderfiles::ParseOrderFile(bytes.value_or(""));
    for (const std::string &line : f.skipped) {
        log(line);
        ctx_.log(line, 1);
    }
    int added = 0;
    for (const orderfiles::OrderFileEntry &e : f.entries) {
        // A market sequence number already in the list is not added a second time.
        if (indexOfSeq(e.marketSeq) >= 0) continue;
        OrderRow r;
        r.id = nextId_++;
        r.time = Hms(e.time);
        r.stock = e.stock;
        r.orderNo = e.orderNo;
        r.marketSeq = e.marketSeq;
        r.account = PadLeftTo(e.account, 7);
        r.unit = e.unit;
        r.side = e.side;
        r.price = e.price;
        // The file gives the open shares, which become both the shown and the confirmed quantity.
        r.quantity = r.confirmed = e.quantity;
        r.broker = e.broker;
        setStatus(r, "00");
        rows_.push_back(std::move(r));
        ++added;
    }
    reset();
    querying_ = false;
    setInfo(L("目前委託筆數共") + std::to_string(added) + L("筆"));
    // Notices buffered during the query are applied in arrival order after the rows exist.
    if (!c07Buffer_.empty()) {
        log(L("OrderB:C07 Buffer update:") + std::to_string(c07Buffer_.size()) + L("筆"));
        std::vector<std::string> buffered;
        buffered.swap(c07Buffer_);
        for (const std::string &rec : buffered) {
            log(L("OrderB:C07 Buffer:") + rec);
            applyC07(rec);
        }
    }
    // Lines a continuous import took during the query were not sent (applyChunk waits while
    // querying_), so they go out now.
    if (continuous_) send();
    // The remembered auto import and export start only after the first load, so U and D lines of
    // U08 can find the rows they name.
    if (!queriedOnce_) {
        queriedOnce_ = true;
        if (rememberImport()) startContinuousImport();
        if (rememberExport()) startAutoExport();
    }
    state();
}

void OrderListLogic::loadReferencePrices(const std::string &path) {
    const auto bytes = ReadWholeFile(path);
    if (!bytes) return;
    for (const std::string &line : SplitLines(*bytes)) {
        const std::string code = Trim(Mid(line, 1, 6));
        const auto price = ScaleDecimal(Trim(Mid(line, 7, 7)), 2);
        // Lines without a code or with a price that is not above zero are skipped; emplace keeps
        // the first price seen for a stock.
        if (!code.empty() && price && *price > 0) refPrices_.emplace(code, *price);
    }
}

void OrderListLogic::applyC07(const std::string &record) {
    const RecordView v(book::OrderChange, record);
    const std::string kind = v.raw("changeKind");
    // Only "U" and "D" notices change rows; other kinds and numbers not in the list are ignored.
    if (kind != "U" && kind != "D") return;
    const std::string seq = v.raw("marketSeq");
    const int i = indexOfSeq(seq);
    if (i < 0) return;
    OrderRow &r = rows_[static_cast<std::size_t>(i)];
    setInfo(L("接獲主機異動通知[時間:") + Hms(v.raw("time")) + L(" 市場序號:") + seq + "]");
    // A notice whose stock or order number disagrees with the row is reported and not applied.
    if (v.text("stock") != r.stock || v.text("orderNo") != r.orderNo) {
        setInfo(L("收到異動通知有誤[") + record + "]");
        return;
    }
    const long long qty = v.scaled("quantity").value_or(0);
    if (kind == "D" || qty == 0) {
        // A row in flight is left to its own answer, which would otherwise find the row gone.
        if (flight_ && flight_->rowId == r.id) return; // its answer settles the row
        removeAt(i);
        return;
    }
    r.time = Hms(v.raw("time"));
    r.confirmed = qty;
    // A change waiting or in flight keeps its lower quantity; otherwise the row follows.
    const bool pending = r.code == "102" || r.code == "112" || r.code == "103" || r.code == "113";
    if (!pending) {
        r.quantity = qty;
        r.changed = false;
        setStatus(r, "00");
    } else if (qty < r.quantity) {
        r.quantity = qty;
    }
    changed(i);
}

// ---- the dealer -------------------------------------------------------------------------

void OrderListLogic::modify(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    OrderRow &r = rows_[static_cast<std::size_t>(row)];
    if (r.stock.empty()) return;
    const std::string head = L("操作錯誤[市場序號:") + r.marketSeq + "]:" + StatusText(r.code);
    if (continuous_) {
        setInfo(L("自動匯入執行中,無法進行修改!"));
        return;
    }
    // Only an open row (00), a waiting change (102) or a timed-out change (122) may open the
    // strip.
    if (r.code == "00" || r.code == "102" || r.code == "122") {
        if (modifying_ || flight_) {
            setInfo(L("委託申報中,請待主機回覆後再修改"));
            return;
        }
        // The strip takes off from the quantity the exchange last confirmed.
        const LineLayout &t = orders::ChangeText;
        std::string text;
        t.set(text, "terminal", " ");
        // The list's order number is the terminal code plus four characters (see sendRow), so the
        // last four are the order number proper.
        t.set(text, "orderNo", RightChars(r.orderNo, 4));
        t.set(text, "account", r.account);
        t.set(text, "stock", r.stock);
        t.set(text, "sideText", r.buy() ? L("買") : L("賣"));
        t.setScaled(text, "price", r.price);
        t.setScaled(text, "quantity", r.confirmed);
        t.set(text, "unitText", r.unit == '1' ? L("張") : L("股"));
        t.set(text, "marketSeq", r.marketSeq);
        t.set(text, "broker", r.broker);
        // The row is marked 112 and modifying_ disables the buttons until onStripChange or
        // onStripAbandon clears it.
        ctx_.service(svc::cmdOpenOrder, text);
        // Starting from the confirmed quantity discards any lower quantity an imported change had
        // left waiting.
        r.quantity = r.confirmed;
        r.changed = false;
        setStatus(r, "112");
        modifying_ = true;
        changed(row);
        setInfo(L("請於下方委託列進行修改") + text);
        return;
    }
    if (IsErrorCode(r.code) || r.code == "101" || r.code == "111" || r.code == "112" ||
        r.code == "113" || r.code == "121") {
        setInfo(head + L("尚未完成無法進行修改!"));
        return;
    }
    if (r.code == "103" || r.code == "123") {
        setInfo(head + L("狀態為刪除,無法進行修改!"));
        return;
    }
    // Other codes, such as 200, mean the row no longer matches the exchange.
    setInfo(L("收到異動通知,請重新查詢最新狀態"));
}

void OrderListLogic::remove(int row) {
    // No deletions during a query, since the rows are about to be replaced.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || querying_) return;
    OrderRow &r = rows_[static_cast<std::size_t>(row)];
    const std::string head = L("操作錯誤[市場序號:") + r.marketSeq + "]:" + StatusText(r.code);
    // Open rows, waiting or timed-out changes and deletions all still have a live order to delete.
    const bool deletable =
        r.code == "00" || r.code == "102" || r.code == "103" || r.code == "122" || r.code == "123";
    // A rejected change or deletion of a live order keeps its number: it is deleted, not dropped.
    if (deletable || (IsErrorCode(r.code) && r.ownSeq())) {
        if (flight_) {
            // One record in flight: the deletion waits its turn.
            setStatus(r, "103");
            r.outcome = Outcome::None;
            // buildQueue keeps this id in the queue, so the deletion goes out when the slot frees.
            queue_.push_back(r.id);
            changed(row);
            setInfo(L("刪除委託等候申報[市場序號:") + r.marketSeq + "]");
            return;
        }
        // The queue is cleared and only this deletion is sent (dealer true); imported rows still
        // marked 101-103 wait for the next send, because applyAnswer stops once a dealer's record
        // leaves an empty queue.
        queue_.clear();
        sendRow(r, SendKind::Delete, true);
        changed(row);
        return;
    }
    // Rows the exchange never accepted are dropped from the list without sending anything.
    if (IsErrorCode(r.code) || r.code == "101" || r.code == "121") {
        removeAt(row);
        state();
        return;
    }
    if (r.code == "111" || r.code == "112" || r.code == "113") {
        setInfo(head + L("尚未完成無法進行刪除!"));
        return;
    }
    setInfo(L("收到異動通知,請重新查詢最新狀態"));
}

// ---- the strip's results ----------------------------------------------------------------

void OrderListLogic::onDispatch(int code, const std::string &text) {
    // 900 is the requery that requeryIfDue dispatches to itself when no postRequery hook is set.
    switch (code) {
    case svc::dispOrderList503:
        onStripAdd(text);
        break;
    case svc::dispOrderList502:
        onStripChange(text);
        break;
    case svc::dispOrderList504:
        onStripAbandon(text);
        break;
    case 900:
        log(L("收到 C24 但委託查詢視窗仍存在，發動查詢-2"));
        query();
        break;
    default:
        break;
    }
}

void OrderListLogic::onStripAdd(const std::string &text) {
    // The text is the O20 answer, a comma, then the O01 the strip sent; without the comma nothing
    // can be read.
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        log(L("ProcessOrderAddOK Error:[無0301]\r") + text);
        return;
    }
    const std::string answer = text.substr(0, comma), sent = text.substr(comma + 1);
    const RecordView o20(orders::OrderAnswer, answer);
    const RecordView o01(orders::NewOrder, sent);
    const std::string seq = o20.raw("marketSeq");
    const long long open = o20.scaled("openQuantity").value_or(0);
    // A refused order or one traded in full adds no row.
    if (o20.header().status != "0000") {
        setInfo(L("委託失敗！[市場序號:") + seq + "]");
        return;
    }
    if (open == 0) {
        setInfo(L("新增委託成功,且全部成交[市場序號:") + seq + "]");
        return;
    }
    // An existing row with this number is updated; otherwise a new row is appended, and reset
    // signals the new row count.
    int i = indexOfSeq(seq);
    if (i < 0) {
        OrderRow r;
        r.id = nextId_++;
        rows_.push_back(r);
        i = static_cast<int>(rows_.size()) - 1;
        reset();
    }
    OrderRow &r = rows_[static_cast<std::size_t>(i)];
    r.time = Hms(o20.header().time);
    r.stock = o01.text("stock");
    // Built like sendRow's order number: terminal code followed by the four characters.
    r.orderNo = o01.raw("terminal") + o01.raw("orderNo");
    r.marketSeq = seq;
    r.account = o01.raw("account");
    // Any unit other than "2" is lots; an empty side reads as '1', a buy.
    r.unit = o01.raw("unit") == "2" ? '2' : '1';
    const std::string side = o01.raw("side");
    r.side = side.empty() ? '1' : side[0];
    r.price = o01.scaled("price").value_or(0);
    r.quantity = r.confirmed = open;
    r.broker = o01.text("broker");
    setStatus(r, "00");
    changed(i);
    setInfo(L("完成委託新增[市場序號:") + seq + "]");
}

void OrderListLogic::onStripChange(const std::string &text) {
    const auto comma = text.find(',');
    // Without a comma, find gives npos and substr takes the whole text as the answer.
    const std::string answer = text.substr(0, comma);
    const RecordView o20(orders::OrderAnswer, answer);
    const std::string seq = o20.raw("marketSeq");
    // Cleared before the lookup so the buttons come back even when the answer matches no row.
    modifying_ = false;
    const int i = indexOfSeq(seq);
    if (i < 0) {
        log(L("ProcessOrderModifyOK Error:找不到相對應的資料[市場序號:") + seq + "]\r" + text);
        state();
        return;
    }
    OrderRow &r = rows_[static_cast<std::size_t>(i)];
    const std::string status = o20.header().status;
    if (status != "0000") {
        // The order is still open as it was.
        const std::string why = ctx_.errorText("0320", status);
        // A refused change leaves the order as it was, so the shown quantity returns to the
        // confirmed one.
        r.quantity = r.confirmed;
        setStatus(r, "00", why);
        changed(i);
        setInfo(L("委託修改失敗！[市場序號:") + seq + "]" + why);
        log(info_);
        return;
    }
    const long long open = o20.scaled("openQuantity").value_or(0);
    if (open > 0) {
        r.quantity = r.confirmed = open;
        r.changed = false;
        setStatus(r, "00");
        changed(i);
        setInfo(L("修改委託成功[市場序號:") + seq + L(",數量:") + std::to_string(open) + "]");
        return;
    }
    // Nothing left open after the change: the row goes, and the message depends on whether a new
    // order sent from the list is in flight.
    removeAt(i);
    setInfo(flight_ && flight_->kind == SendKind::New
                ? L("新增委託時接獲主機異動通知,請重新查詢！")
                : L("修改委託成功,且全部成交[市場序號:") + seq + "]");
}

void OrderListLogic::onStripAbandon(const std::string &text) {
    const std::string seq = Trim(text);
    modifying_ = false;
    const int i = indexOfSeq(seq);
    if (i >= 0) {
        OrderRow &r = rows_[static_cast<std::size_t>(i)];
        // A change that is in flight is left to its answer; only a strip change still waiting goes
        // back to 00.
        if (r.code == "112" && !(flight_ && flight_->rowId == r.id)) {
            r.quantity = r.confirmed;
            setStatus(r, "00");
            changed(i);
        }
    }
    setInfo(L("使用者取消委託修改[市場序號:") + seq + "]");
}

// ---- records ----------------------------------------------------------------------------

void OrderListLogic::onRecord(const std::string &record) {
    const std::string fc = GetFunCode(record);
    if (fc == "0320") {
        log("S->C:" + record);
        onAnswer(record);
    } else if (fc == "0506") {
        log("S->C:" + record);
        // An 0506 outside a query is logged and ignored.
        if (!querying_) return;
        ctx_.answerWait().stop();
        const RecordView v(orders::OrderListAnswer, record);
        const std::string status = v.header().status;
        const std::string code = v.raw("fileCode");
        // A good status and a three-character code lead to the download; onFileAck finishes the
        // query when it arrives.
        if (status == "0000" && IsAlnum3(code)) {
            setInfo(L("下載委託交易明細‥"));
            orderFileCode_ = code;
            if (!ctx_.requestDownload(code, ' ', ctx_.downloadFolder() + code)) {
                querying_ = false;
                setInfo(L("查詢成交明細資料錯誤！"));
            }
            return;
        }
        querying_ = false;
        if (status == "0001")
            setInfo(L("尚無委託資料"));
        else if (status == "0002")
            setInfo(L("查詢失敗,無查詢權限[") + status + L("]！"));
        else if (status == "0000")
            setInfo(L("查詢失敗[檔案代碼有誤:") + code + L("]！"));
        else
            setInfo(L("查詢失敗[") + status + L("]！"));
        // Notices buffered during a failed query are still applied, to the rows as they now stand.
        if (!c07Buffer_.empty()) {
            std::vector<std::string> buffered;
            buffered.swap(c07Buffer_);
            for (const std::string &rec : buffered)
                applyC07(rec);
        }
    } else if (fc == "0507") {
        // Notices during a query are kept for loadOrderFile to replay.
        if (querying_) {
            c07Buffer_.push_back(record);
            return;
        }
        applyC07(record);
    } else if (fc == "0524") {
        // A trade on a listed order asks for a requery, which waits until nothing is in flight,
        // waiting or importing.
        const RecordView v(records::TradeNotice, record);
        const std::string seq = v.raw("orderSeq");
        if (indexOfSeq(seq) >= 0) {
            log(L("收到 C24 但委託查詢視窗仍存在，發動查詢-1"));
            c24Waiting_ = true;
            requeryIfDue();
        } else {
            log(L("收到 C24 但委託查詢視窗中 該委託單號不存在，一般情況"));
        }
    } else if (fc == "0532") {
        const RecordView v(book::MarketQueryAnswer, record);
        const std::string code = v.raw("fileCode");
        // The reference price file is downloaded; its acknowledgement is recognised by
        // refFileCode_.
        if (v.header().status == "0000" && IsAlnum3(code)) {
            refFileCode_ = code;
            ctx_.requestDownload(code, ' ', ctx_.downloadFolder() + code);
        }
    }
}

void OrderListLogic::onFileAck(const std::string &text) {
    // Acknowledgements of downloads arrive here for both the reference price file and the order
    // file.
    const std::string status = records::FileAckText.raw(text, "status");
    const std::string code = records::FileAckText.raw(text, "fileCode");
    if (!IsAlnum3(code)) return;
    // The code "036" is also taken as the reference file when no code has been recorded.
    if (code == refFileCode_ || (code == "036" && refFileCode_.empty())) {
        refFileCode_.clear();
        if (status == "0000") loadReferencePrices(ctx_.downloadFolder() + code);
        return;
    }
    // An order file is loaded only during a query and only for the code the 0506 gave.
    if (!querying_ || code != orderFileCode_) return;
    orderFileCode_.clear();
    if (status != "0000") {
        querying_ = false;
        setInfo(L("查詢成交明細資料錯誤！"));
        return;
    }
    loadOrderFile(ctx_.downloadFolder() + code);
}

// ---- sending ----------------------------------------------------------------------------

void OrderListLogic::send() {
    // One wait at a time: the query's answer would end a send's wait.
    if (flight_ || querying_) return;
    // The queue is rebuilt from the row codes on every send, so lines marked since the last turn
    // are included.
    buildQueue();
    sendNext();
    state();
}

// Waiting rows in the order new, change, deletion, each in list order: rows A (103), B (101), C
// (102) give B, C, A; the dealer's queued ids not already there are appended behind.
void OrderListLogic::buildQueue() {
    std::vector<int> q;
    for (const char *code : {"101", "102", "103"})
        for (const OrderRow &r : rows_)
            if (r.code == code) q.push_back(r.id);
    // A deletion the dealer chose while a record was in flight keeps its place.
    for (int id : queue_)
        if (std::find(q.begin(), q.end(), id) == q.end()) q.push_back(id);
    queue_ = std::move(q);
}

void OrderListLogic::sendNext() {
    // Ids whose row is gone or whose code no longer waits are dropped; a failed sendRow returns,
    // having cleared the queue itself.
    while (!flight_ && !queue_.empty()) {
        const int id = queue_.front();
        queue_.erase(queue_.begin());
        const int i = indexOf(id);
        if (i < 0) continue;
        OrderRow &r = rows_[static_cast<std::size_t>(i)];
        SendKind kind;
        if (r.code == "101")
            kind = SendKind::New;
        else if (r.code == "102")
            kind = SendKind::Change;
        else if (r.code == "103")
            kind = SendKind::Delete;
        else
            continue;
        if (!sendRow(r, kind, false)) return;
        changed(i);
    }
    // In a continuous import the queue is rebuilt once more, so lines read while it ran go out in
    // the same turn.
    if (!flight_ && continuous_) {
        // Lines read while the queue ran go out on the same turn.
        buildQueue();
        if (!queue_.empty()) {
            sendNext();
            return;
        }
    }
    // With nothing in flight the turn is over: a summary (not during a continuous import, which
    // sums up when it stops) and a pending requery.
    if (!flight_) {
        if (!continuous_) summarize(L("申報結束"));
        requeryIfDue();
    }
    state();
}

// With ONoCheck off or no reference price the file's side goes out; otherwise a price outside the
// range turns '1' into '3' and '2' into '4'.
std::string OrderListLogic::sideToSend(const OrderRow &r) {
    const char buySell = r.buy() ? '1' : '2';
    if (ctx_.setting("ONoCheck") != "Y") return std::string(1, r.side);
    auto it = refPrices_.find(r.stock);
    if (it == refPrices_.end()) return std::string(1, r.side);
    std::string range = ctx_.setting("OPriceRange");
    if (range.empty()) {
        // A missing range is stored as "0.3" so later reads find it; a range that does not parse
        // counts as 3000.
        range = "0.3";
        ctx_.setSetting("OPriceRange", range);
    }
    // r in ten-thousandths; prices in hundredths, rounded half up to the cent.
    const long long ratio = ScaleDecimal(range, 4).value_or(3000);
    const long long p = it->second;
    // Example: reference 1000 (10.00) and range "0.3" give ratio 3000, upper
    // (1000*13000+5000)/10000 = 1300 and lower (1000*7000+14000)/10000 = 701; a buy at 1350 goes
    // out as '3'.
    const long long upper = (p * (10000 + ratio) + 5000) / 10000;
    const long long lower = (p * (10000 - ratio) + 9000 + 5000) / 10000;
    const bool inside = r.price >= lower && r.price <= upper;
    return std::string(1, inside ? buySell : static_cast<char>(buySell + 2));
}

bool OrderListLogic::sendRow(OrderRow &r, SendKind kind, bool dealer) {
    SessionServices *s = ctx_.session();
    if (!s) return false;
    // The session's order and trade sequence number is checked before it is advanced.
    if (s->orderTradeSeq() + 1 > 99999) {
        // Five digits on the wire: a sixth would repeat a number already answered.
        queue_.clear();
        setInfo(L("委託序號已達99999,無法再申報,請重新登入"));
        log(info_);
        summarize(info_);
        return false;
    }
    // The number comes from the session's counter; its five-byte form is what the answer must
    // echo.
    const int number = s->nextOrderTradeSeq();
    const std::string seq = Seq5(number);
    const std::string now = ctx_.now().toString("hhmmss").toStdString();
    std::optional<std::string> record;
    if (kind == SendKind::New) {
        // The session's order number is padded to four and advanced only once the record has been
        // built.
        const std::string orderNo = PadLeftTo(s->orderNo(), 4);
        std::string terminal = s->identity().terminalCode;
        if (terminal.empty()) terminal = " ";
        orders::NewOrderFields f;
        f.originId = ctx_.originId();
        f.time = now;
        f.seq = number;
        f.broker = r.broker;
        f.terminalCode = terminal;
        f.orderNo = orderNo;
        f.account = r.account; // zero-padded as the layout pads
        f.stock = r.stock;
        f.unit = r.unit;
        f.side = sideToSend(r)[0];
        f.priceCents = r.price;
        f.quantityShares = r.quantity;
        record = orders::BuildNewOrder(f);
        if (record) {
            r.orderNo = terminal + orderNo;
            // "S" + five digits marks the row until the answer gives the real number; at six
            // characters it matches no notice and does not count as own.
            r.marketSeq = "S" + seq;
            setStatus(r, "111");
            s->advanceOrderNo();
        }
    } else if (kind == SendKind::Change) {
        // Takes off the difference: confirmed 5000 and a wanted quantity of 3000 send 2000 shares
        // to take off.
        record = orders::BuildChangeOrder(ctx_.originId(), now, number, r.marketSeq,
                                          r.confirmed - r.quantity);
        if (record) {
            setStatus(r, "112");
            setInfo(L("委託修改") + *record);
        }
    } else {
        record = orders::BuildDeleteOrder(ctx_.originId(), now, number, r.marketSeq);
        if (record) {
            setStatus(r, "113");
            setInfo(L("刪除委託:") + *record);
        }
    }
    // The row keeps its waiting code, so a later send tries it again; the rest of the queue is
    // dropped.
    if (!record) {
        queue_.clear();
        setInfo(L("委託資料有誤,無法申報[市場序號:") + r.marketSeq + "]");
        log(info_);
        return false;
    }
    r.outcome = Outcome::InFlight;
    if (!dealer) r.run = importRun_; // sent with this turn: its summary names the line
    // flight_ holds the kind, the row id, the five-byte number and who sent it; it is the only
    // record in flight.
    flight_ = Flight{kind, r.id, seq, dealer};
    ctx_.sendRequest(*record);
    log("C->S:" + *record);
    return true;
}

void OrderListLogic::onAnswer(const std::string &record) {
    const RecordView o20(orders::OrderAnswer, record);
    const std::string seq = o20.raw("seq");
    // Answers are matched by the echoed sequence number, not by row.
    if (flight_ && seq == flight_->seq) {
        const bool accepted = o20.header().status == "0000";
        // An accepted new order must bring a seven-digit market number; otherwise the answer is
        // only logged and the wait runs on to its timeout.
        if (accepted && flight_->kind == SendKind::New && !AllDigits(o20.raw("marketSeq"))) {
            log(L("OrderB:接受的回覆無市場序號,等候逾時[") + record + "]");
            return;
        }
        if (accepted && flight_->kind == SendKind::New && o20.raw("marketSeq").size() != 7) {
            log(L("OrderB:接受的回覆無市場序號,等候逾時[") + record + "]");
            return;
        }
        ctx_.answerWait().stop();
        const Flight f = *flight_;
        flight_.reset();
        applyAnswer(f, record, true);
        return;
    }
    // An answer for a record that already timed out still updates its row but does not drive the
    // queue.
    auto late = late_.find(seq);
    if (late != late_.end()) {
        const Flight f = late->second;
        late_.erase(late);
        log(L("OrderB:逾時後收到回覆[") + record + "]");
        applyAnswer(f, record, false);
        return;
    }
    // An answer matching neither the flight nor a late record is logged to both logs and dropped.
    log(L("OrderB:無法對應的回覆,不處理[") + record + "]");
    ctx_.log(L("OrderB:無法對應的回覆,不處理[") + record + "]", 1);
}

void OrderListLogic::applyAnswer(const Flight &f, const std::string &record, bool current) {
    const RecordView o20(orders::OrderAnswer, record);
    const std::string status = o20.header().status;
    const int i = indexOf(f.rowId);
    // The row was removed meanwhile; a current answer still moves the queue on.
    if (i < 0) {
        if (current) sendNext();
        return;
    }
    OrderRow &r = rows_[static_cast<std::size_t>(i)];
    if (status != "0000") {
        const std::string why = ctx_.errorText("0320", status);
        // The last two digits of the status become the row code: "0012" gives "12", shown as 錯誤12.
        const std::string two = RightChars(status, 2);
        r.outcome = Outcome::Refused;
        if (f.kind == SendKind::New) {
            setStatus(r, two, why);
            // A refused new order never got a number; "XXXXXXX" keeps it out of every sequence
            // lookup.
            r.marketSeq = "XXXXXXX";
        } else {
            // The order is still open at the exchange as it was.
            r.quantity = r.confirmed;
            r.changed = false;
            setStatus(r, "00", why);
        }
        changed(i);
        exportAuto(r, two);
        setInfo(L("委託錯誤:") + why);
        log(L("匯入:") + info_ + "[" + r.marketSeq + "]");
        // A refusal of the current record stops the queue and any continuous import, then sums up.
        if (current) {
            queue_.clear();
            if (continuous_) stopContinuousImport(info_);
            summarize(L("委託錯誤"));
            requeryIfDue();
        }
        state();
        return;
    }
    r.time = Hms(o20.header().time);
    r.outcome = Outcome::Accepted;
    const long long open = o20.scaled("openQuantity").value_or(0);
    std::string text;
    if (f.kind == SendKind::New) {
        r.marketSeq = o20.raw("marketSeq");
        // The open shares in the answer become both quantities; zero means the order traded in
        // full at once.
        r.quantity = r.confirmed = open;
        if (open == 0) {
            setStatus(r, "200");
            text = L("新增委託成功,且全部成交[市場序號:") + r.marketSeq + "]";
        } else {
            setStatus(r, "00");
            text = L("完成委託新增[市場序號:") + r.marketSeq + "]";
        }
        exportAuto(r, "00");
    } else if (f.kind == SendKind::Change) {
        r.quantity = r.confirmed = open;
        r.changed = false;
        if (open == 0) {
            setStatus(r, "200");
            text = L("修改委託成功,且全部成交[市場序號:") + r.marketSeq + "]";
        } else {
            setStatus(r, "00");
            text = L("修改委託成功[市場序號:") + r.marketSeq + L(",數量:") + std::to_string(open) +
                   "]";
        }
        exportAuto(r, "00");
    } else {
        text = L("刪除委託成功[市場序號:") + r.marketSeq + "]";
        exportAuto(r, "00");
        setStatus(r, "00");
    }
    setInfo(text);
    log(L("匯入:") + text);
    // A deletion the dealer made leaves the list; an imported one stays until its notice removes
    // it.
    if (f.kind == SendKind::Delete && r.file.empty()) {
        removeAt(i);
    } else if (f.kind == SendKind::Delete) {
        // An imported deletion stays until its notice removes it, so its line can be followed.
        changed(i);
    } else {
        changed(i);
    }
    // A late answer only updates its row: the queue has moved on since the timeout.
    if (!current) {
        state();
        return;
    }
    // A dealer's record with nothing else queued ends the turn here; otherwise the queue
    // continues.
    if (f.dealer && queue_.empty()) {
        requeryIfDue();
        state();
        return;
    }
    sendNext();
}

void OrderListLogic::onTick(int elapsed) {
    // During a query the tick shows nothing, since the wait then belongs to the query.
    if (querying_) return;
    if (flight_) setInfo(L("等候主機回應中...") + std::to_string(elapsed));
}

void OrderListLogic::onTimedOut() {
    const std::string text =
        L("超過") + std::to_string(ctx_.timeOutSeconds()) + L("秒,未收到主機傳來回覆訊息！");
    // A query's timeout only ends the query.
    if (querying_ && !flight_) {
        querying_ = false;
        setInfo(text);
        return;
    }
    if (!flight_) return;
    const Flight f = *flight_;
    flight_.reset();
    // Kept by its number so an answer arriving after the timeout can still settle the row.
    late_[f.seq] = f;
    const int i = indexOf(f.rowId);
    if (i >= 0) {
        OrderRow &r = rows_[static_cast<std::size_t>(i)];
        // Each kind gets its timed-out code: new 121, change 122, deletion 123.
        setStatus(r, f.kind == SendKind::New ? "121" : f.kind == SendKind::Change ? "122" : "123");
        r.outcome = Outcome::TimedOut;
        changed(i);
    }
    setInfo(text);
    log(text);
    if (continuous_) stopContinuousImport(text);
    // The dealer's waiting deletions stay queued; the imported lines wait for 申報.
    std::vector<int> keep;
    // Only the dealer's deletions (rows without a file) stay queued.
    for (int id : queue_) {
        const int k = indexOf(id);
        if (k >= 0 && rows_[static_cast<std::size_t>(k)].file.empty()) keep.push_back(id);
    }
    queue_ = std::move(keep);
    summarize(L("逾時"));
    state();
}

void OrderListLogic::summarize(const std::string &why) {
    std::map<Outcome, std::vector<int>> lines;
    std::vector<int> unsent;
    bool any = false;
    // The lines of the latest import and the lines sent since it began (an earlier import's
    // unsent lines go with the next 申報), and lines still waiting; lines an earlier run
    // settled were summed up back then.
    for (const OrderRow &r : rows_) {
        // Only imported lines are summed; a row counts when it still waits or was sent in the
        // current run.
        if (r.line <= 0) continue;
        const bool waiting = r.code == "101" || r.code == "102" || r.code == "103";
        if (r.run != importRun_ && !waiting) continue;
        any = true;
        if (waiting)
            unsent.push_back(r.line);
        else
            lines[r.outcome].push_back(r.line);
    }
    if (!any) return;
    auto list = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        std::string s;
        for (std::size_t k = 0; k < v.size() && k < 50; ++k)
            s += (k ? "," : "") + std::to_string(v[k]);
        if (v.size() > 50) s += ",...";
        return std::to_string(v.size()) + L("筆") + (v.empty() ? "" : "[" + s + "]");
    };
    const std::string text = L("匯入申報") + why + L(":成功") + list(lines[Outcome::Accepted]) +
                             L(",拒絕") + list(lines[Outcome::Refused]) + L(",逾時(結果未知)") +
                             list(lines[Outcome::TimedOut]) + L(",未申報") + list(unsent);
    log(text);
    ctx_.log(text, 0);
    summary_ = text;
    // Shown beside what ended it.
    info_ = info_.empty() ? text : info_ + "  " + text;
    state();
}

void OrderListLogic::requeryIfDue() {
    // A requery is due only after a C24 asked for it and when no record is in flight and no query
    // runs.
    if (!c24Waiting_ || flight_ || querying_) return;
    const bool waiting = std::any_of(rows_.begin(), rows_.end(), [](const OrderRow &r) {
        return r.code == "101" || r.code == "102" || r.code == "103";
    });
    // Waiting rows or a continuous import would lose their state to the query's reload.
    if (waiting || continuous_) return;
    c24Waiting_ = false;
    // The hook lets the owner run the query later; without it the query starts at once.
    if (postRequery)
        postRequery();
    else
        onDispatch(900, {});
}

void OrderListLogic::stopSending(const std::string &why) {
    queue_.clear();
    // The summary lists the lines left unsent as 未申報.
    summarize(why);
}

// ---- import -----------------------------------------------------------------------------

std::string OrderListLogic::setupPath() const {
    auto *s = const_cast<WindowContext &>(ctx_).session();
    // The user folder of the login, or the program folder without a session.
    const std::string folder = s ? s->identity().userFolder : ctx_.programFolder();
    return folder + "QAXSETUP.ini";
}

namespace {
// What the order list keeps for the login across its windows.
struct OrderListMemo {
    // Bytes already taken from each U08 path, kept in the session so they outlast the window.
    std::map<std::string, std::size_t> u08Sent;
};
} // namespace

std::map<std::string, std::size_t> &OrderListLogic::u08Sent() {
    SessionServices *s = ctx_.session();
    // Without a session the window's own map is used.
    if (!s) return u08Local_;
    OrderListMemo *memo = s->get<OrderListMemo>();
    // The memo is created on first use and then shared by later windows of the same login.
    if (!memo) memo = &s->put(std::make_shared<OrderListMemo>());
    return memo->u08Sent;
}

bool OrderListLogic::rememberImport() const {
    // Both flags live under [OrderB] in the setup file and start the import or export after the
    // first query.
    return ReadIniValue("OrderB", "AutoImport", setupPath()) == "Y";
}

bool OrderListLogic::rememberExport() const {
    return ReadIniValue("OrderB", "AutoExport", setupPath()) == "Y";
}

void OrderListLogic::setRememberImport(bool on) {
    WriteIniValue("OrderB", "AutoImport", setupPath(), on ? "Y" : "N");
    state();
}

void OrderListLogic::setRememberExport(bool on) {
    WriteIniValue("OrderB", "AutoExport", setupPath(), on ? "Y" : "N");
    state();
}

bool OrderListLogic::startBatchImport() {
    // One import or record at a time: a batch import would queue lines beside them.
    if (continuous_ || batchRunning() || flight_) {
        setInfo(L("匯入或申報執行中,請稍後再試"));
        return false;
    }
    const std::string path = ctx_.uploadFolder() + "U07";
    long long size = 0;
    const std::string fault = orderfiles::PrecheckImport(path, ImportMode::Batch, &size);
    if (!fault.empty()) {
        setInfo(fault);
        log(L("委託視窗:匯入資料有誤") + fault);
        ctx_.log(L("委託視窗:匯入資料有誤") + fault, 2);
        return false;
    }
    // An empty U07 is refused before a reader starts.
    if (size == 0) {
        setInfo(L("無報價資料"));
        return false;
    }
    batchPath_ = path;
    // A new run, so summarize counts only lines this import sends and settles.
    ++importRun_;
    // The reader hands its chunks to anchor_'s thread; deliveries are dropped once the anchor is
    // gone.
    batchReader_ =
        std::make_unique<orderfiles::ImportReader>(ImportMode::Batch, &anchor_, readerIntervalMs);
    batchReader_->onChunk = [this](const orderfiles::ReaderChunk &c) {
        applyChunk(ImportMode::Batch, c);
    };
    if (!batchReader_->start(path, 0)) {
        setInfo(L("檔案 ") + path + L(" 無法開啟"));
        return false;
    }
    setInfo(L("檔案匯入中‥"));
    return true;
}

bool OrderListLogic::startContinuousImport() {
    if (continuous_) return true;
    if (batchRunning()) {
        setInfo(L("批次匯入執行中,請稍後再試"));
        return false;
    }
    const std::string path = ctx_.uploadFolder() + "U08";
    long long size = 0;
    const std::string fault = orderfiles::PrecheckImport(path, ImportMode::Continuous, &size);
    if (!fault.empty()) {
        setInfo(fault);
        log(L("委託視窗:匯入資料有誤") + fault);
        ctx_.log(L("委託視窗:匯入資料有誤") + fault, 2);
        return false;
    }
    std::size_t offset = 0;
    auto &read = u08Sent();
    const auto sent = read.find(path);
    if (sent != read.end() && sent->second > 0 && static_cast<std::size_t>(size) >= sent->second) {
        const std::string question = L("U08檔案中尚有本次已讀取申報過的資料") +
                                     std::to_string(sent->second / orderfiles::kImportRecordSize) +
                                     L("筆,是否再次申報?\r\n(否:由未讀取的資料繼續)");
        if (!ctx_.dialogs().ask(nullptr, cp950::toUnicode(question))) offset = sent->second;
    }
    contPath_ = path;
    ++importRun_;
    contReader_ = std::make_unique<orderfiles::ImportReader>(ImportMode::Continuous, &anchor_,
                                                             readerIntervalMs);
    contReader_->onChunk = [this](const orderfiles::ReaderChunk &c) {
        applyChunk(ImportMode::Continuous, c);
    };
    if (!contReader_->start(path, offset)) {
        setInfo(L("檔案 ") + path + L(" 無法開啟"));
        return false;
    }
    // The memo restarts at the chosen offset; applyChunk adds the bytes of each line it takes.
    u08Sent()[path] = offset;
    continuous_ = true;
    // The session flag and the "T" command tell other windows a continuous import runs.
    if (ctx_.session()) ctx_.session()->continuousImport = true;
    ctx_.service(svc::cmdOrderEntryEnable, "T");
    log(L("委託視窗:開啟自動匯入"));
    ctx_.log(L("委託視窗:開啟自動匯入"), 0);
    state();
    return true;
}

void OrderListLogic::stopContinuousImport(const std::string &why) {
    // Stopping twice does nothing; with a record in flight the summary waits for its answer or
    // timeout.
    if (!continuous_) return;
    continuous_ = false;
    if (contReader_) contReader_->stop();
    if (ctx_.session()) ctx_.session()->continuousImport = false;
    ctx_.service(svc::cmdOrderEntryEnable, "F");
    log(L("委託視窗:取消自動匯入") + (why.empty() ? "" : "[" + why + "]"));
    ctx_.log(L("委託視窗:取消自動匯入"), 0);
    if (!flight_) summarize(why.empty() ? L("取消自動匯入") : why);
    state();
}

// Checks one record against rows (a working copy) and applies it to that copy; the empty string
// means it was taken.
std::string OrderListLogic::checkRecord(std::vector<OrderRow> &rows, const ImportRecord &rec,
                                        const std::string &file) {
    const std::string seq = rec.marketSeq;
    auto find = [&](const std::string &s) -> OrderRow * {
        // Only seven-digit numbers are looked up, so a blank or placeholder never matches.
        if (s.size() != 7 || !AllDigits(s)) return nullptr;
        for (OrderRow &r : rows)
            if (r.marketSeq == s) return &r;
        return nullptr;
    };
    SessionServices *s = ctx_.session();
    const std::string firm = s ? s->identity().brokerId : std::string();
    if (rec.operation == 'A') {
        if (!orderfiles::SameFirm(firm, rec.broker))
            return L("委託視窗:匯入資料有誤[委託券商僅可為自家券商總分公司") + rec.broker + "]";
        if (!ctx_.reference().stockIndex().count(rec.stock))
            return L("委託視窗:匯入資料有誤[無此股票代號") + rec.stock + "]";
        if (!seq.empty()) return L("委託視窗:匯入資料有誤[新增委託市場編號應為空白]");
        const std::string account = PadLeftTo(rec.account, 7);
        // The account must be up to seven digits, padded: "123" becomes "0000123"; a broker code
        // ending in 'T' requires all zeros, any other a valid check digit for that broker.
        const bool accountOk =
            AllDigits(rec.account) && rec.account.size() <= 7 &&
            (rec.broker.size() == 4 && rec.broker[3] == 'T'
                 ? account == "0000000"
                 : rec.broker.size() == 4 && AccountCheckDigitValid(rec.broker, account));
        if (!accountOk) return L("委託視窗:匯入資料有誤[投資人帳號有誤]");
        if (rec.side < '1' || rec.side > '4')
            return L("委託視窗:匯入資料有誤[買賣別有誤,1,3:買 2,4:賣]");
        // Prices are hundredths, so 999999 is 9999.99.
        if (rec.price > 999999) return L("委託視窗:匯入資料有誤[價格超過9999.99]");
        if (rec.quantity > 99999999) return L("委託視窗:匯入資料有誤[數量超過99999999]");
        OrderRow r;
        r.id = nextId_++;
        r.stock = rec.stock;
        r.account = account;
        // The unit follows the quantity: 500 shares go as shares ('2'), 2000 as lots ('1').
        r.unit = rec.quantity < 1000 ? '2' : '1';
        r.side = rec.side;
        r.price = rec.price;
        r.quantity = r.confirmed = rec.quantity;
        r.broker = rec.broker;
        r.user = rec.user;
        r.file = file;
        r.line = rec.line;
        r.run = importRun_;
        setStatus(r, "101");
        rows.push_back(std::move(r));
        return {};
    }
    if (rec.operation != 'U' && rec.operation != 'D')
        return L("委託視窗:匯入刪除資料有誤,操作型態應為A,U,D[您輸入的資料為") +
               std::string(1, rec.operation) + "]";
    OrderRow *r = find(seq);
    if (!r) {
        if (rec.operation == 'D')
            return L("委託視窗:匯入刪除資料有誤[無此筆記錄,市場序號:") + seq + "]";
        return L("委託視窗:匯入修改資料有誤[無此筆記錄,市場序號:") + seq + "]";
    }
    if (r->code == "200") {
        return (rec.operation == 'D'
                    ? L("委託視窗:匯入刪除資料有誤[此筆記錄已全部成交,市場序號:")
                    : L("委託視窗:匯入修改資料有誤[此筆記錄已全部成交,市場序號:")) +
               seq + "]";
    }
    std::string mismatch;
    if (rec.stock != r->stock) mismatch += " + Stock:" + rec.stock;
    if (PadLeftTo(rec.account, 7) != r->account) mismatch += " + InvNo:" + rec.account;
    // Sides are compared by buying or selling, so '3' matches a buy row; a side outside '1'-'4' is
    // a mismatch.
    if ((rec.side == '1' || rec.side == '3') != r->buy() || rec.side < '1' || rec.side > '4')
        mismatch += " + B/S:" + std::string(1, rec.side);
    if (rec.price != r->price) mismatch += " + Price:" + Price(rec.price);
    if (rec.broker != r->broker) mismatch += " + Broker:" + rec.broker;
    if (!mismatch.empty())
        return L("匯入資料有誤[(市場序號:") + seq + mismatch +
               L(")此筆記錄各欄位與視窗相對欄位不符]");
    if (r->code == "111" || r->code == "112" || r->code == "113")
        return L("操作錯誤[市場序號:") + seq + "]:" + StatusText(r->code) +
               L("尚未完成無法進行修改!");
    if (rec.operation == 'U') {
        // A change may only lower the quantity; the same quantity is refused with the row's place
        // in the list, counted from 1.
        if (rec.quantity > r->confirmed)
            return L("委託視窗:[修改委託只允許減少數量，其餘欄位不可異動]");
        if (rec.quantity == r->confirmed) {
            const auto index = static_cast<std::size_t>(r - rows.data());
            return L("委託視窗:匯入修改資料有誤[第") + std::to_string(index + 1) +
                   L("筆記錄與原先相同，市場序號:") + seq + "]";
        }
        // confirmed stays, so sendRow later takes off confirmed minus quantity.
        r->quantity = rec.quantity;
        r->changed = true;
        setStatus(*r, "102");
    } else {
        setStatus(*r, "103");
    }
    r->user = rec.user;
    r->file = file;
    r->line = rec.line;
    r->run = importRun_;
    r->outcome = Outcome::None;
    return {};
}

void OrderListLogic::applyChunk(ImportMode mode, const orderfiles::ReaderChunk &chunk) {
    const bool batch = mode == ImportMode::Batch;
    const std::string &file = batch ? batchPath_ : contPath_;
    // A reader stopped meanwhile may still deliver one pass; it is ignored.
    if (!batch && !continuous_) return; // a pass of a reader that was stopped meanwhile
    int ok = 0, failed = 0;
    std::vector<std::string> faults;
    for (const orderfiles::MalformedRecord &m : chunk.parsed.malformed) {
        ++failed;
        faults.push_back(L("匯入資料錯誤[第") + std::to_string(m.line) + L("行:") + m.reason +
                         "][" + m.bytes + "]");
    }
    // Batch: the whole file or nothing; continuous: up to the first failing line.
    std::vector<OrderRow> work = rows_;
    // Each record is checked against the working copy, so later lines see the rows earlier lines
    // added or changed.
    for (const ImportRecord &rec : chunk.parsed.records) {
        const std::string fault = checkRecord(work, rec, file);
        if (fault.empty()) {
            ++ok;
            continue;
        }
        ++failed;
        faults.push_back(L("匯入資料錯誤[第") + std::to_string(rec.line) + L("行:") + fault + "][" +
                         rec.bytes + "]");
        // A continuous import stops at its first failing line; a batch checks every line so all
        // faults are listed.
        if (!batch) break;
    }
    for (const std::string &f : faults) {
        log(f);
        ctx_.log(f, 2);
    }
    // Lines taken this turn (a growing file stops at its first failing line).
    if (!batch) u08Sent()[file] += static_cast<std::size_t>(ok) * orderfiles::kImportRecordSize;
    // A batch is taken only when no line failed; a continuous pass takes what came before the
    // failure.
    const bool apply = !batch || failed == 0;
    if (apply && ok > 0) {
        if (!batch && failed > 0) {
            // Only the lines before the failing one are taken.
            std::vector<OrderRow> partial = rows_;
            int taken = 0;
            for (const ImportRecord &rec : chunk.parsed.records) {
                if (taken == ok) break;
                checkRecord(partial, rec, file);
                ++taken;
            }
            rows_ = std::move(partial);
        } else {
            rows_ = std::move(work);
        }
        reset();
    }
    // The total counts malformed records too; a batch with any failure reports 0 taken.
    const int total = static_cast<int>(chunk.parsed.records.size() + chunk.parsed.malformed.size());
    std::string text = L("匯入") + std::to_string(total) + L("筆,成功") +
                       std::to_string(batch && failed ? 0 : ok) + L("筆,失敗") +
                       std::to_string(failed) + L("筆");
    if (failed > 0) text += L(" -> 錯誤資料無法進行申報！");
    if (!faults.empty()) text += "\r\n" + faults.front();
    // A batch only marks its rows: they wait for the dealer's 申報.
    if (batch) {
        if (!chunk.stopReason.empty())
            text = chunk.stopReason;
        else if (failed == 0 && total > 0)
            text += L(" 完成檔案匯入");
        setInfo(text);
        log(text);
        if (failed > 0 && faults.size() > 1) ctx_.log(text, 2);
        return;
    }
    if (total > 0) setInfo(text);
    // A failure, a reader stop reason or the reader's end stops the continuous import, naming the
    // first fault when there is one.
    if (failed > 0 || !chunk.stopReason.empty() || chunk.end) {
        const std::string why =
            failed > 0 ? faults.front() : (chunk.stopReason.empty() ? text : chunk.stopReason);
        if (!chunk.stopReason.empty()) setInfo(chunk.stopReason);
        stopContinuousImport(why);
        return;
    }
    // Taken lines go out at once unless a record is in flight or a query runs; sendNext's rebuild
    // or loadOrderFile sends them then.
    if (!flight_ && !querying_ && ok > 0) send();
}

// ---- export -----------------------------------------------------------------------------

std::string OrderListLogic::defaultExportPath(bool asImportFile) const {
    // U07 in the upload folder for import lines, U09 in the download folder for status lines.
    return asImportFile ? ctx_.uploadFolder() + "U07" : ctx_.downloadFolder() + "U09";
}

namespace {
orderfiles::ExportFields FieldsOf(const OrderRow &r, const std::string &status) {
    return {r.marketSeq, r.account, r.stock, std::string(1, r.side), r.price, r.quantity,
            r.broker,    status,    r.user};
}
} // namespace

bool OrderListLogic::startAutoExport() {
    const std::string path = defaultExportPath(false);
    std::string error;
    // Appending nothing checks that the file can be opened or created before auto export is
    // switched on.
    if (!orderfiles::AppendToFile(path, "", &error)) {
        const std::string text = L("檔案 ") + path + L(" 無法開啟");
        ctx_.log(text + ":" + error, 2);
        setInfo(text);
        return false;
    }
    autoExport_ = true;
    log(L("委託視窗:開啟自動匯出"));
    ctx_.log(L("委託視窗:開啟自動匯出"), 0);
    state();
    return true;
}

void OrderListLogic::stopAutoExport() {
    if (!autoExport_) return;
    autoExport_ = false;
    log(L("委託視窗:取消自動匯出"));
    ctx_.log(L("委託視窗:取消自動匯出"), 0);
    state();
}

void OrderListLogic::exportAuto(const OrderRow &r, const std::string &code) {
    if (!autoExport_) return;
    std::string error;
    // A failed write turns auto export off, so the failure is reported once.
    if (!orderfiles::AppendToFile(defaultExportPath(false),
                                  orderfiles::FormatExportLine(FieldsOf(r, code)), &error)) {
        const std::string text = L("無法匯出檔案") + ": " + error;
        ctx_.log(text, 2);
        log(text);
        setInfo(text);
        stopAutoExport();
    }
}

bool OrderListLogic::exportRows(const ExportFilter &filter, const std::string &chosen) {
    // A status export needs at least one kind chosen; the import-line form takes no filter.
    if (!filter.asImportFile && !(filter.done || filter.error || filter.sent || filter.unsent)) {
        ctx_.dialogs().warning(nullptr, cp950::toUnicode(L("未選取存檔型態,請重新輸入!")));
        return false;
    }
    const std::string path = chosen.empty() ? defaultExportPath(filter.asImportFile) : chosen;
    std::string bytes;
    // Rows are written from the newest to the oldest.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        const OrderRow &r = *it;
        if (filter.asImportFile) {
            // Nothing left to order: such a line would not read back.
            if (r.quantity > 0) bytes += orderfiles::FormatImportLine(FieldsOf(r, ""));
            continue;
        }
        const std::string &c = r.code;
        bool take = true;
        std::string status = c;
        // Open and fully traded rows both export as "00".
        if (c == "00" || c == "200") {
            take = filter.done || filter.sent;
            status = "00"; // a fully traded row: its quantity "00000000" tells it apart
        } else if (IsErrorCode(c)) {
            take = filter.error || filter.sent;
        } else if (c == "101" || c == "102" || c == "103") {
            take = filter.unsent;
            status = "";
        } else if (c == "121" || c == "122" || c == "123") {
            take = filter.sent;
            status = "xx";
        } else {
            status = "xx"; // in flight: the outcome is not known yet
        }
        if (take) bytes += orderfiles::FormatExportLine(FieldsOf(r, status));
    }
    std::string error;
    bool ok;
    // The default U09 is appended to, like the auto export; any other path is replaced whole.
    if (!filter.asImportFile && path == defaultExportPath(false))
        ok = orderfiles::AppendToFile(path, bytes, &error);
    else
        ok = orderfiles::ReplaceFile(path, bytes, &error);
    if (!ok) {
        const std::string text =
            L("檔案匯出至") + path + L("有誤，請先關閉檔案後再執行匯出!") + "[" + error + "]";
        ctx_.log(text, 2);
        log(text);
        setInfo(text);
        return false;
    }
    setInfo(L("完成匯出檔案至") + path);
    return true;
}

} // namespace orderlist
