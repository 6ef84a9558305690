/*
 * Keeps the state behind a trade declaration window: a grid of DeclRow rows the dealer edits, a
 * query whose answer names a C23 file that is downloaded and parsed back into rows, and a
 * DeclareQueue that sends the edited rows one record at a time. Records from the server enter
 * through onRecord, which routes them by their four-character function code, and file
 * acknowledgements enter through onFileAck. The busy flag refuses a new query, declaration, import
 * or export while an exchange is pending, and idle() ends the exchange and stops the answer
 * countdown. The view hears of changes through onChanged and onRowsReset and is told where to put
 * focus through focusCell.
 */
#include "trading/tradedecl_logic.h"

#include "controls/cp950.h"
#include "orders/historyformats.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/declare_files.h"
#include "trading/quotefiles.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace declare {

namespace {

// Converts a UTF-8 literal to code page 950 so that messages match the byte strings the rest of
// the window handles.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Export classes are numbered 1 to 5 and stored at exportFiles[0] to exportFiles[4].
constexpr int kExportClasses = 5;
// Caps the activity log; after the 2000th line, the oldest lines are dropped from the front.
constexpr std::size_t kActivityLines = 2000;

bool Blank(const std::string &s) {
    // An empty string also counts as blank.
    return s.find_first_not_of(' ') == std::string::npos;
}

// The status fields are ignored, so a row that has only a status still counts as the empty
// trailing row.
bool EveryFieldEmpty(const DeclRow &r) {
    return r.broker.empty() && r.account.empty() && r.stock.empty() && r.stockCell.empty() &&
           r.side.empty() && r.price.empty() && r.lots.empty() && r.odd.empty() &&
           r.intermediary.empty() && r.declNo.empty();
}

bool DigitsUpTo(const std::string &t, std::size_t n) {
    // The length is checked before the digits, so "12345" fails a limit of 4 even though it is all
    // digits.
    return t.size() <= n && AllDigits(t);
}

// The answer codes that end whatever the window was doing, with their message.
std::optional<std::string> SessionEnd(const std::string &code, const std::string &fc) {
    // fc is appended in brackets, so the query path shows the message followed by "[0523]".
    if (code == "9995") return L("使用者權限已被終止[") + fc + "]";
    if (code == "9996") return L("請重新登入[") + fc + "]";
    if (code == "9999") return L("系統錯誤[") + fc + "]";
    return std::nullopt;
}

} // namespace

// Holds all of the window's mutable state, so the header exposes none of it.
struct TradeDeclLogic::Impl {
    WindowContext &ctx;
    DeclareTables tables;
    std::vector<DeclRow> rows;
    // Kept in an optional so that resetQueue can rebuild it in place whenever the rows are
    // replaced.
    std::optional<DeclareQueue> queue;
    int localSeq = 1; // without a session (never in the program)
    bool busy = false;
    bool querying = false; // a C22 waits for its answer
    // Kept so that a timed-out query can be sent again unchanged.
    std::string queryRecord;
    std::string fileCode; // the C23 file being fetched
    std::string message;
    bool blinking = false;
    // Set by any error message and cleared only when a new query or declaration starts.
    bool errorSign = false;
    // Maps a row to its refusal message; the entry is erased when the row is later accepted and
    // all entries are cleared when the rows are replaced.
    std::map<int, std::string> hints;
    std::deque<std::string> activity;
    std::vector<std::string> stockItems;
    std::map<std::string, std::string> brokerItemOf; // code -> pick list entry
    std::string exportFiles[kExportClasses];
    std::vector<std::string> loadLines; // the C23 file being read
    // loadLines, loadAt and loadFound carry one C23 read across the deferred slices of loadSome.
    std::size_t loadAt = 0;
    std::vector<DeclRow> loadFound;

    Impl(WindowContext &c, DeclareTables t) : ctx(c), tables(std::move(t)) {}
};

TradeDeclLogic::TradeDeclLogic(WindowContext &ctx, DeclareTables tables)
    : d_(std::make_unique<Impl>(ctx, std::move(tables))) {
    // The tables must already be moved into Impl, because the queue is built from d_->tables.
    resetQueue();
    for (const std::string &item : d_->tables.brokerItems)
        d_->brokerItemOf.emplace(Trim(item.substr(0, item.find(" - "))), item);
    for (const std::string &code : d_->tables.stocks)
        d_->stockItems.push_back(PadRightTo(code, 6) + "-" +
                                 PadRightTo(Trim(ctx.reference().StockName(code)), 6));
    for (int n = 1; n <= kExportClasses; ++n) {
        std::string f = ctx.settingIn("Files", "TradeExport" + std::to_string(n));
        // An empty setting falls back to the download folder's "U04".
        d_->exportFiles[n - 1] = f.empty() ? ctx.downloadFolder() + "U04" : f;
    }
    // These callbacks capture this; the destructor clears them, so the countdown never calls into
    // a destroyed window.
    ctx.answerWait().onTimedOut = [this] { timedOut(); };
    ctx.answerWait().onTick = [this](int) { changed(); };
}

TradeDeclLogic::~TradeDeclLogic() {
    d_->ctx.answerWait().onTimedOut = nullptr;
    d_->ctx.answerWait().onTick = nullptr;
}

void TradeDeclLogic::resetQueue() {
    d_->queue.emplace(
        d_->rows,
        [this] {
            // Sequence numbers come from the session when there is one, and otherwise from the
            // local counter starting at 1.
            if (SessionServices *s = d_->ctx.session()) return s->nextDeclarationSeq();
            return d_->localSeq++;
        },
        d_->tables, d_->ctx.originId());
}

DeclareTables TradeDeclLogic::TablesOf(WindowContext &ctx) {
    // Without a session, the tables are built with an empty broker id.
    const SessionServices *s = ctx.session();
    return TablesFrom(ctx.reference().brokers(), ctx.reference().introBrokers(),
                      s ? s->identity().brokerId : std::string());
}

std::vector<DeclRow> &TradeDeclLogic::rows() {
    return d_->rows;
}
int TradeDeclLogic::rowCount() const {
    return static_cast<int>(d_->rows.size());
}
const DeclareTables &TradeDeclLogic::tables() const {
    return d_->tables;
}
bool TradeDeclLogic::busy() const {
    return d_->busy;
}
bool TradeDeclLogic::closeBoxEnabled() const {
    return !d_->busy;
}
int TradeDeclLogic::countdown() const {
    return d_->ctx.answerWait().remaining();
}
const std::string &TradeDeclLogic::message() const {
    return d_->message;
}
bool TradeDeclLogic::messageBlinking() const {
    return d_->blinking;
}
void TradeDeclLogic::clearMessage() {
    d_->blinking = false;
    changed();
}
bool TradeDeclLogic::errorSign() const {
    return d_->errorSign;
}
const std::string &TradeDeclLogic::rowHint(int row) const {
    // Rows without a hint get a reference to one shared empty string.
    static const std::string none;
    auto it = d_->hints.find(row);
    return it == d_->hints.end() ? none : it->second;
}
const std::deque<std::string> &TradeDeclLogic::activity() const {
    return d_->activity;
}
const std::vector<std::string> &TradeDeclLogic::brokerItems() const {
    return d_->tables.brokerItems;
}
const std::vector<std::string> &TradeDeclLogic::stockItems() const {
    return d_->stockItems;
}

void TradeDeclLogic::changed() {
    if (onChanged) onChanged();
}

void TradeDeclLogic::rowsReset() {
    if (onRowsReset) onRowsReset();
    changed();
}

// show() does not notify the view, so its callers call changed() or rowsReset() afterwards. An
// empty text stops the blinking, and error=false leaves an earlier error sign in place.
void TradeDeclLogic::show(const std::string &text, bool error) {
    d_->message = text;
    d_->blinking = !text.empty();
    if (error) d_->errorSign = true;
}

void TradeDeclLogic::idle() {
    d_->busy = false;
    d_->querying = false;
    d_->ctx.answerWait().stop();
}

void TradeDeclLogic::sendRecord(const std::string &record) {
    // Trimmed right after each push, so the log never holds more than 2000 lines.
    d_->activity.push_back("C->S:" + record);
    while (d_->activity.size() > kActivityLines)
        d_->activity.pop_front();
    d_->ctx.sendRequest(record);
}

// ---- the grid --------------------------------------------------------------------------------

std::string TradeDeclLogic::Header(int column) {
    static const char *const kHeaders[ColumnCount] = {
        "對方券商", "客戶帳號", "股票代號", "幣別", "買賣", "價格", "數量", "", "中介交易", "狀態"};
    // A column outside 0 to ColumnCount−1 gets an empty header.
    return column >= 0 && column < ColumnCount ? L(kHeaders[column]) : std::string();
}

std::string TradeDeclLogic::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const DeclRow &r = d_->rows[static_cast<std::size_t>(row)];
    switch (column) {
    case ColBroker: {
        // A known broker code is shown as its full pick-list entry; an unknown code is shown as it
        // stands.
        auto it = d_->brokerItemOf.find(r.broker);
        return it != d_->brokerItemOf.end() ? it->second : r.broker;
    }
    case ColAccount:
        return r.account;
    case ColStock: {
        // A cell chosen from the pick list (it contains '-') is shown as chosen. Otherwise a stock
        // in the tables shows its trimmed name, and any other stock shows its code, or the raw
        // cell text if there is no code.
        if (r.stockCell.find('-') != std::string::npos) return r.stockCell;
        if (d_->tables.stocks.count(r.stock)) {
            const std::string name = Trim(d_->ctx.reference().StockName(r.stock));
            if (!name.empty()) return name;
        }
        return r.stock.empty() ? r.stockCell : r.stock;
    }
    case ColCurrency:
        return r.stock.empty() ? std::string() : d_->ctx.reference().StockCurrencyName(r.stock);
    case ColSide:
        // Side "1" and side "2" map to their two labels; any other value, including empty, shows
        // nothing.
        return r.side == "1" ? L("買") : r.side == "2" ? L("賣") : std::string();
    case ColPrice:
        return r.price;
    case ColLots:
        return r.lots;
    case ColOdd:
        return r.odd;
    case ColIntermediary:
        return r.intermediary == "Y" ? L("是") : r.intermediary == "N" ? L("否") : std::string();
    case ColStatus:
        return r.statusCode;
    default:
        return {};
    }
}

bool TradeDeclLogic::foreignCurrency(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    return d_->ctx.reference().IsForeignCurrencyStock(
        d_->rows[static_cast<std::size_t>(row)].stock);
}

bool TradeDeclLogic::editable(int row, int column) const {
    // Nothing is editable while busy, and a row that already has a declaration number is locked.
    if (d_->busy || row < 0 || row >= rowCount()) return false;
    const DeclRow &r = d_->rows[static_cast<std::size_t>(row)];
    if (!r.declNo.empty()) return false;
    switch (column) {
    case ColBroker:
        return true;
    case ColAccount:
    case ColStock:
    case ColPrice:
    case ColLots:
    case ColOdd:
        // These fields open only once the row has a broker, so the broker is always chosen first.
        return !r.broker.empty();
    default:
        return false;
    }
}

std::string TradeDeclLogic::DefaultText(int column) {
    switch (column) {
    case ColPrice:
        return "0.01";
    case ColLots:
        return "1";
    case ColOdd:
        return "0";
    default:
        return {};
    }
}

bool TradeDeclLogic::Accepts(int column, const std::string &text) {
    switch (column) {
    case ColAccount:
        return text.size() <= 7 && IsPrintableCp950(text);
    case ColPrice: {
        // An empty price is accepted. Otherwise up to 4 integer digits and at most 2 decimals are
        // allowed: "1234.56" passes, while "12345" and "1.234" fail.
        if (text.empty()) return true;
        const std::size_t dot = text.find('.');
        if (dot == std::string::npos) return DigitsUpTo(text, 4);
        return DigitsUpTo(text.substr(0, dot), 4) && DigitsUpTo(text.substr(dot + 1), 2);
    }
    case ColLots:
        return DigitsUpTo(text, 5);
    case ColOdd:
        return DigitsUpTo(text, 3);
    default:
        return IsPrintableCp950(text);
    }
}

bool TradeDeclLogic::edit(int row, int column, const std::string &text) {
    if (!editable(row, column) || !Accepts(column, text)) return false;
    DeclRow &r = d_->rows[static_cast<std::size_t>(row)];
    switch (column) {
    case ColBroker: {
        // The pick-list text "code - name" is reduced to its code, and choosing the same broker
        // again succeeds without marking the row.
        const std::string code = Trim(text.substr(0, text.find(" - ")));
        if (code == r.broker) return true;
        r.broker = code;
        break;
    }
    case ColAccount:
        r.account = Trim(text);
        break;
    case ColStock: {
        const std::size_t dash = text.find('-');
        // stockCell keeps the full typed or picked text, while stock keeps only the trimmed part
        // before the dash.
        r.stockCell = text;
        r.stock = Trim(dash == std::string::npos ? text : text.substr(0, dash));
        break;
    }
    case ColPrice:
        r.price = text;
        break;
    case ColLots:
        r.lots = text;
        break;
    case ColOdd:
        r.odd = text;
        break;
    default:
        return false;
    }
    // A row never declared stays New; a row that already had another status becomes Edited.
    r.status = r.status == Empty || r.status == New ? New : Edited;
    changed();
    return true;
}

bool TradeDeclLogic::toggle(int row, int column) {
    if (d_->busy || row < 0 || row >= rowCount()) return false;
    DeclRow &r = d_->rows[static_cast<std::size_t>(row)];
    if (!r.declNo.empty() || r.broker.empty()) return false;
    if (column == ColSide)
        r.side = r.side == "1" ? "2" : "1";
    else if (column == ColIntermediary)
        r.intermediary = r.intermediary == "N" ? "Y" : "N";
    else
        return false;
    r.status = r.status == Empty || r.status == New ? New : Edited;
    changed();
    return true;
}

// Returns whether focus may leave the account cell. It returns true for a bad row, an empty
// account or a declared row, and false only after showing the error for an account that
// CheckAccount rejects.
bool TradeDeclLogic::accountLeft(int row) {
    if (row < 0 || row >= rowCount()) return true;
    const DeclRow &r = d_->rows[static_cast<std::size_t>(row)];
    if (r.account.empty() || !r.declNo.empty()) return true;
    if (CheckAccount(r.broker, r.account, d_->tables)) return true;
    show(L("客戶帳號不正確"), true);
    changed();
    return false;
}

int TradeDeclLogic::NextColumn(int column) {
    // The currency column is skipped after the stock, and the next step after odd lands on
    // intermediary. A column whose next one would be the status column stays where it is.
    if (column == ColStock) return ColSide;
    if (column == ColOdd) return ColIntermediary;
    return column + 1 < ColStatus ? column + 1 : column;
}

void TradeDeclLogic::appendRow() {
    // Adds nothing when the last row is still empty, so the grid never gains a second blank row.
    if (!d_->rows.empty() && EveryFieldEmpty(d_->rows.back())) return;
    d_->rows.emplace_back();
    rowsReset();
}

// ---- query -----------------------------------------------------------------------------------

void TradeDeclLogic::open() {
    const SessionServices *s = d_->ctx.session();
    // Without a trader code this only writes to the log; query() shows the same text on screen.
    if (!s || Trim(s->identity().traderCode).empty()) {
        d_->ctx.log(L("交易員代碼有問題,暫不執行查詢功能"), 1);
        return;
    }
    query();
}

void TradeDeclLogic::query() {
    if (d_->busy) return;
    const SessionServices *s = d_->ctx.session();
    orders::HistoryQueryFields f;
    f.originId = d_->ctx.originId();
    f.time = d_->ctx.now().toString(QStringLiteral("HHmmss")).toStdString();
    f.broker = d_->tables.firmBroker;
    f.trader = s ? Trim(s->identity().traderCode) : std::string();
    // '?' is the trade kind written into the record; the trades wanted are chosen later in
    // loadSome, by kinds "2" and "6".
    f.tradeKind = '?';
    // An empty trader code sends nothing and reports the error on screen instead.
    const auto record = f.trader.empty() ? std::nullopt : orders::BuildTradeHistoryQuery(f);
    if (!record) {
        show(L("交易員代碼有問題,暫不執行查詢功能"), true);
        d_->ctx.log(d_->message, 1);
        changed();
        return;
    }
    // An older file must never stand in for the answer's.
    std::remove((d_->ctx.downloadFolder() + "C23").c_str());
    d_->errorSign = false;
    d_->busy = true;
    d_->querying = true;
    d_->queryRecord = *record;
    show(L("資料傳輸中..."));
    sendRecord(*record);
    changed();
}

void TradeDeclLogic::onQueryAnswer(const std::string &record) {
    // The answer is logged even when no query waits for it.
    d_->activity.push_back("S->C(Query)" + record);
    if (!d_->querying) {
        d_->ctx.log("C23 without an outstanding query, dropped: " + record, 1);
        return;
    }
    d_->querying = false;
    d_->ctx.answerWait().stop();
    const std::string code = RecordView(orders::TradeHistoryAnswer, record).header().status;
    if (code == "0000") {
        const std::string file = orders::HistoryFileCode(orders::TradeHistoryAnswer, record);
        // On success the window stays busy and waits for onFileAck; a missing file code or a
        // refused download falls through to the error below.
        if (!file.empty() && d_->ctx.requestDownload(file, ' ', d_->ctx.downloadFolder() + "C23")) {
            d_->fileCode = file;
            changed();
            return;
        }
        show(L("查詢成交申報錯誤！"), true);
        d_->ctx.log(d_->message + " [" + orders::TradeHistoryAnswer.raw(record, "fileCode") + "]",
                    2);
    } else if (code == "0001") {
        show(L("尚無申報資料"));
    } else if (code == "0002") {
        show(L("查詢權限不足"), true);
    } else if (auto end = SessionEnd(code, "0523")) {
        show(*end, true);
        d_->ctx.log(*end, 2);
    } else if (code.size() == 4 && AllDigits(code)) {
        show(L("伺服器錯誤, 請通知Velmora系統人員"), true);
        d_->ctx.log(d_->message + " [0523" + code + "]", 2);
    } else {
        d_->ctx.log(L("伺服器回傳不明錯誤 ") + "0523" + code, 2);
    }
    // Every answer except a started download ends the exchange here.
    idle();
    changed();
}

void TradeDeclLogic::onFileAck(const std::string &ack) {
    // An acknowledgement for another file, or one that arrives when no file is pending, is
    // ignored.
    if (d_->fileCode.empty() || records::FileAckText.raw(ack, "fileCode") != d_->fileCode) return;
    // The code is cleared before the status is read, so a repeated acknowledgement is ignored
    // whatever the status.
    d_->fileCode.clear();
    if (records::FileAckText.raw(ack, "status") != "0000") {
        show(L("查詢成交申報錯誤！"), true);
        d_->ctx.log(d_->message + " " + ack, 2);
        idle();
        changed();
        return;
    }
    loadQueryFile();
}

void TradeDeclLogic::loadQueryFile() {
    const std::string path = d_->ctx.downloadFolder() + "C23";
    const auto bytes = ReadWholeFile(path);
    if (!bytes) {
        show(L("找不到") + d_->ctx.downloadFolder() + "C23" + L("檔，系統無法執行"), true);
        idle();
        changed();
        return;
    }
    d_->loadLines = SplitLines(*bytes);
    d_->loadAt = 0;
    d_->loadFound.clear();
    loadSome();
}

// Reads the file's lines a slice at a time, each slice a deferred step of its own, so that the
// window stays responsive while a large day loads; the rows change once, at the end.
void TradeDeclLogic::loadSome() {
    // A file of 10000 lines is read as 4000, 4000 and 2000 lines, the last two as posted steps.
    // Without a post hook, the do-while loop reads every slice in this one call.
    constexpr std::size_t kSlice = 4000;
    const auto &line = orders::TradeHistoryLine;
    do {
        const std::size_t end = std::min(d_->loadLines.size(), d_->loadAt + kSlice);
        for (; d_->loadAt < end; ++d_->loadAt) {
            const std::string &l = d_->loadLines[d_->loadAt];
            if (Blank(l)) continue;
            const std::string kind = line.raw(l, "tradeKind");
            // Only trade kinds "2" and "6" become rows; other kinds are skipped silently.
            if (kind != "2" && kind != "6") continue;
            std::optional<DeclRow> row;
            // A line with non-printable bytes yields no row and is logged with its 1-based line
            // number, as is a row without a declaration number.
            if (IsPrintableCp950(l))
                row = DeclaredRow({kind, line.raw(l, "counterBroker"), line.raw(l, "account"),
                                   line.raw(l, "stock"), line.raw(l, "side"), line.raw(l, "price"),
                                   line.raw(l, "quantity"), line.raw(l, "tradeSeq"),
                                   line.raw(l, "status")});
            if (!row || row->declNo.empty()) {
                d_->ctx.log(L("查詢成交申報錯誤！") + " C23 " + std::to_string(d_->loadAt + 1) +
                                ": " + l,
                            1);
                continue;
            }
            d_->loadFound.push_back(std::move(*row));
        }
        if (d_->loadAt < d_->loadLines.size() && post) {
            post([this] { loadSome(); });
            return;
        }
    } while (d_->loadAt < d_->loadLines.size());
    // Frees the line buffer once it is read, since a large day can hold many lines.
    d_->loadLines.clear();
    d_->loadLines.shrink_to_fit();
    if (d_->loadFound.empty()) {
        show(L("尚無申報資料"));
        idle();
        changed();
        return;
    }
    // The rows are replaced: numbers handed out for the old rows no longer name a row.
    d_->rows = std::move(d_->loadFound);
    d_->loadFound.clear();
    d_->hints.clear();
    // The queue is rebuilt after the rows are replaced, and before the view is told to reset.
    resetQueue();
    show(L("查詢共") + std::to_string(d_->rows.size()) + L("筆成功!!"));
    idle();
    rowsReset();
    if (focusCell) focusCell(0, ColBroker);
}

// ---- declare ---------------------------------------------------------------------------------

void TradeDeclLogic::declare() {
    if (d_->busy) return;
    d_->errorSign = false;
    const std::size_t before = d_->rows.size();
    // start() may add or remove rows, so the size is compared to decide whether the view must
    // reset.
    const DeclareQueue::Start s = d_->queue->start();
    if (d_->rows.size() != before) rowsReset();
    if (s.verdict != Verdict::Send) {
        if (s.verdict == Verdict::Skip) {
            show(L("無資料可供上傳"));
        } else {
            show(VerdictMessage(s.verdict), true);
            if (focusCell) focusCell(s.row, VerdictColumn(s.verdict));
        }
        changed();
        return;
    }
    // If sendNext() yields no record, the window never becomes busy.
    if (auto rec = d_->queue->sendNext()) {
        d_->busy = true;
        show(L("資料傳輸中..."));
        sendRecord(*rec);
    }
    changed();
}

void TradeDeclLogic::timedOut() {
    const std::string text = L("訊息傳送逾時[") + std::to_string(d_->ctx.timeOutSeconds()) +
                             L("秒]！") + "\r" + L("是否重送?");
    // The question is asked first and the answer is then used for whichever exchange is pending,
    // query or declaration.
    const bool again = d_->ctx.dialogs().ask(nullptr, cp950::toUnicode(text));
    if (d_->querying) {
        if (again) {
            // A resent query stays busy and querying, and waits again.
            sendRecord(d_->queryRecord);
            return;
        }
        show(L("伺服器遲未回應"), true);
        idle();
        changed();
        return;
    }
    if (again) {
        // If the queue has nothing to resend, this falls through to giving up, just as a refusal
        // does.
        if (auto rec = d_->queue->resend()) {
            sendRecord(*rec);
            return;
        }
    }
    d_->queue->giveUp();
    show(L("伺服器遲未回應"), true);
    idle();
    changed();
}

void TradeDeclLogic::onRecord(const std::string &record) {
    // Records are routed by their first four characters: "0523" is the query answer, "0524" a
    // trade notice and "0702" a declaration answer; any other code is ignored.
    const std::string fc = record.substr(0, 4);
    if (fc == "0523") {
        onQueryAnswer(record);
        return;
    }
    if (fc != "0524" && fc != "0702") return;
    d_->activity.push_back("S->C:" + record);
    while (d_->activity.size() > kActivityLines)
        d_->activity.pop_front();
    if (fc == "0524") {
        // A trade notice moves focus only when it matches a row, when the returned index is 0 or
        // more.
        const int row = ApplyTradeNotice(d_->rows, record);
        if (row >= 0) {
            show(L("接獲成交通知"));
            if (focusCell) focusCell(row, ColBroker);
        }
        changed();
        return;
    }
    onDeclareAnswer(record);
}

void TradeDeclLogic::onDeclareAnswer(const std::string &record) {
    const DeclareQueue::Answer a = d_->queue->answer(record);
    // outstanding means the answer is for the record the window is waiting on; an answer that
    // comes late leaves the countdown running.
    if (a.outstanding) d_->ctx.answerWait().stop();
    switch (a.outcome) {
    case DeclareQueue::Outcome::Accepted:
        show(a.message);
        d_->hints.erase(a.row);
        if (a.outstanding) {
            if (focusCell) focusCell(a.row, ColBroker);
            // Each accepted record sends the next one; idle() is reached only when the queue runs
            // out.
            if (auto rec = d_->queue->sendNext())
                sendRecord(*rec);
            else
                idle();
        }
        break;
    case DeclareQueue::Outcome::Refused:
        show(d_->ctx.errorText("0702", a.code), true);
        // The refusal stays on the row as its hint, and the queue does not go on to the next row.
        d_->hints[a.row] = d_->message;
        if (a.outstanding) idle();
        break;
    case DeclareQueue::Outcome::Unknown:
        show(a.message, true);
        d_->ctx.log(a.message, 1);
        if (a.outstanding) idle();
        break;
    case DeclareQueue::Outcome::ServerError:
    case DeclareQueue::Outcome::Ended:
        show(a.message, true);
        d_->ctx.log(a.message, 2);
        // The queue is dropped; a late answer leaves the record now waiting alone.
        if (a.outstanding || a.outcome == DeclareQueue::Outcome::Ended) idle();
        break;
    }
    changed();
}

// ---- files -----------------------------------------------------------------------------------

void TradeDeclLogic::importBatch() {
    if (d_->busy) return;
    // Nothing is read until the dealer confirms the import.
    if (!d_->ctx.dialogs().ask(nullptr, cp950::toUnicode(L("請確認是否執行批次匯入U06")))) return;
    const std::string path = d_->ctx.uploadFolder() + "U06";
    const auto bytes = ReadWholeFile(path);
    if (!bytes) {
        show(L("檔案 ") + path + L(" 無法開啟"), true);
        changed();
        return;
    }
    ImportResult r = ParseImportFile(*bytes, path);
    // Parsing is all or nothing: one bad line rejects the whole file, which is why the success
    // message always reports 0 errors.
    if (!r.ok) {
        show(r.error, true);
        d_->ctx.log(r.error, 1);
        changed();
        return;
    }
    // The empty last row the dealer had open gives way to the imported rows.
    while (!d_->rows.empty() && EveryFieldEmpty(d_->rows.back()))
        d_->rows.pop_back();
    const std::size_t count = r.rows.size();
    for (DeclRow &row : r.rows)
        d_->rows.push_back(std::move(row));
    show(L("匯入") + std::to_string(count) + L("筆資料") + ", " + std::to_string(count) +
         L("筆正確") + ", 0" + L("筆錯誤") + ", " + L("完成檔案匯入"));
    rowsReset();
}

std::string TradeDeclLogic::exportFile(int cls) const {
    // A class outside 1 to 5 has no file and gets an empty path.
    return cls >= 1 && cls <= kExportClasses ? d_->exportFiles[cls - 1] : std::string();
}

std::string TradeDeclLogic::exportCaption(int cls) const {
    const std::string f = exportFile(cls);
    // Only the part after the last '/' is shown, so a path ending in "/U04" is captioned with
    // "U04".
    const std::size_t slash = f.find_last_of('/');
    return L("儲存至 ") + (slash == std::string::npos ? f : f.substr(slash + 1));
}

bool TradeDeclLogic::exportClass(int cls, bool chooseFile) {
    if (d_->busy || cls < 1 || cls > kExportClasses) return false;
    if (chooseFile) {
        const QString name = d_->ctx.dialogs().saveFileName(
            nullptr, cp950::toUnicode(L("另存新檔")), cp950::toUnicode(d_->ctx.downloadFolder()),
            cp950::toUnicode(L("申報資料檔 | *.*")));
        // Cancelling the file dialog writes nothing and returns false.
        if (name.isEmpty()) return false;
        const std::string path = cp950::fromUnicode(name);
        d_->exportFiles[cls - 1] = path;
        // The chosen file is remembered in the settings and becomes the default for this class
        // next time.
        d_->ctx.setSettingIn("Files", "TradeExport" + std::to_string(cls), path);
    }
    std::vector<std::string> lines;
    // Only rows that InExportClass assigns to this class are written, in grid order.
    for (const DeclRow &row : d_->rows)
        if (InExportClass(cls, row)) lines.push_back(ExportLineOf(row));
    const std::string path = exportFile(cls);
    std::string error;
    const bool ok = quotefiles::WriteExport(path, lines, &error);
    if (ok) {
        show(exportCaption(cls));
    } else {
        show(error, true);
        d_->ctx.log(error, 2);
    }
    changed();
    return ok;
}

} // namespace declare
