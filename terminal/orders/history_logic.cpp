/*
 * Drives the order-history and trade-history windows. start asks for the trader list,
 * onTraderListAnswer downloads it, onFileAck reads it through readTraderList, and the user's
 * choices then feed query, whose answer names a detail file that onFileAck hands to the window's
 * loadFile. The flags listPending_, querying_ and controls_ gate each step, so a late answer or
 * acknowledgement is ignored. second times out the list and clears old status text, while the
 * answer-wait callbacks report query progress and timeouts. OrderHistoryLogic and
 * TradeHistoryLogic supply the rows, cells, sorting, heading and the handling of change notices.
 */
#include "orders/history_logic.h"

#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/historyformats.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/reportlines.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

#include <algorithm>
#include <filesystem>

namespace orders::history {

namespace {
// Literals are written in UTF-8 and converted to code page 950 bytes, the form that status texts,
// logs and records use here.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
// Dialogs take QString, so code page 950 text is converted back to Unicode only when it is shown.
QString U(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
} // namespace

// ---- HistoryLogic ----------------------------------------------------------------------------

HistoryLogic::HistoryLogic(WindowContext &ctx, HistoryWindow window) : ctx_(ctx), window_(window) {
    // Both lambdas capture this, so the destructor has to clear them before the object goes away.
    ctx_.answerWait().onTick = [this](int elapsed) { queryTick(elapsed); };
    ctx_.answerWait().onTimedOut = [this] { queryTimedOut(); };
}

HistoryLogic::~HistoryLogic() {
    // Without this reset, a tick or timeout arriving after the window closes would call into a
    // destroyed object.
    ctx_.answerWait().onTick = nullptr;
    ctx_.answerWait().onTimedOut = nullptr;
}

// session() is not const on WindowContext, hence the cast. Without a session the rights are 0 and
// the broker, user and trader values are empty.
int HistoryLogic::rights() const {
    auto *s = const_cast<WindowContext &>(ctx_).session();
    return s ? s->identity().permission : 0;
}

std::string HistoryLogic::loggedBroker() const {
    auto *s = const_cast<WindowContext &>(ctx_).session();
    return s ? s->identity().brokerId : std::string();
}

std::string HistoryLogic::loggedUser() const {
    auto *s = const_cast<WindowContext &>(ctx_).session();
    return s ? s->identity().userId : std::string();
}

// A blank trader code on the identity falls back to the number that the trader list holds for the
// logged user.
std::string HistoryLogic::ownTraderNumber() const {
    auto *s = const_cast<WindowContext &>(ctx_).session();
    std::string code = s ? Trim(s->identity().traderCode) : std::string();
    return code.empty() ? list_.numberOfUser(loggedUser()) : code;
}

// The download folder is joined as given, with no separator added. For code "123" and origin
// "ABCD0007" the name ends in "123_0007"; an origin of four or fewer characters is used whole.
std::string HistoryLogic::filePath(const std::string &code) const {
    std::string id = ctx_.originId();
    return ctx_.downloadFolder() + code + "_" + (id.size() > 4 ? id.substr(4) : id);
}

// The time stamp lets second() clear the text once infoSeconds() have passed.
void HistoryLogic::setInfo(const std::string &text) {
    info_ = text;
    infoAt_ = ctx_.now();
    changed();
}

void HistoryLogic::changed() {
    if (onStateChanged) onStateChanged();
}

void HistoryLogic::rowsReset() {
    if (onRowsReset) onRowsReset();
}

// Controls stay off until the list is read. The broker and trader choices start enabled only for
// supervisor or front-desk rights, and readTraderList overrides both.
void HistoryLogic::start() {
    ctx_.sendRecord(RecordBuilder(records::TraderListRequest).originId(ctx_.originId()).str());
    listPending_ = true;
    listSeconds_ = 0;
    controls_ = false;
    int r = rights();
    brokerEnabled_ = traderEnabled_ = (r & (kRightSupervisor | kRightFrontDesk)) != 0;
    if (window_ == HistoryWindow::Trades) {
        // The trade window marks the session while it is open, and close() clears the mark.
        if (auto *s = ctx_.session()) s->tradeQueryOpen = true;
        setInfo(L("請執行查詢功能,查詢成交明細!"));
    } else {
        setInfo(L("處理交易員名冊‥"));
    }
}

// Stopping the wait and clearing both flags makes any later answer, tick or file acknowledgement a
// no-op. Files that are already gone are ignored through the error code.
void HistoryLogic::close() {
    ctx_.answerWait().stop();
    listPending_ = querying_ = false;
    if (window_ == HistoryWindow::Trades)
        if (auto *s = ctx_.session()) s->tradeQueryOpen = false;
    std::error_code ec;
    for (const std::string &code : {listCode_, fileCode_})
        if (!code.empty()) std::filesystem::remove(filePath(code), ec);
}

// handle_ is passed as the window to reactivate.
void HistoryLogic::deactivated() {
    ctx_.service(svc::cmdReactivate, handle_);
}

// Each call counts one second while the list is pending. With a 30-second limit, calls 1 to 30
// show the counter and call 31 fails.
void HistoryLogic::second() {
    if (listPending_) {
        ++listSeconds_;
        if (listSeconds_ > ctx_.timeOutSeconds()) {
            fail(L("無法取得交易員名單,查詢失敗！"));
            return;
        }
        setInfo(L("查詢交易員名單中... ") + std::to_string(listSeconds_));
        return;
    }
    // An invalid time stamp means the text was never set through setInfo, so nothing expires.
    if (!info_.empty() && infoAt_.isValid() && infoAt_.secsTo(ctx_.now()) >= infoSeconds()) {
        info_.clear();
        changed();
    }
}

// listPending_ is cleared first so that second() stops counting and a late list answer or
// acknowledgement is dropped. onClose then asks the view to close.
void HistoryLogic::fail(const std::string &message) {
    listPending_ = false;
    ctx_.dialogs().error(nullptr, U(message));
    setInfo(L("查詢失敗！"));
    if (onClose) onClose();
}

// ---- the trader list -------------------------------------------------------------------------

void HistoryLogic::onTraderListAnswer(const std::string &record) {
    // Answers that arrive after a failure, or a repeated answer, are dropped.
    if (!listPending_) return;
    const std::string status = RecordHeader::parse(record).status;
    // Status "0002" gets the permission message; any other non-zero status gets the general one.
    // Both show the status in brackets.
    if (status != "0000") {
        fail(status == "0002" ? L("無權限,查詢失敗！\r\n[") + status + "]"
                              : L("無法取得交易員名單,查詢失敗！\r\n[") + status + "]");
        return;
    }
    // An empty code means the answer's file code could not be used, so the raw field is logged at
    // level 1.
    std::string code = HistoryFileCode(records::TraderListAnswer, record);
    if (code.empty()) {
        ctx_.log(L("交易員名冊檔案代碼不正確[") +
                     records::TraderListAnswer.raw(record, "fileCode") + "]",
                 1);
        fail(L("無法取得交易員名單,查詢失敗！"));
        return;
    }
    listCode_ = code;
    std::error_code ec;
    // The old file is removed first so that a failed download cannot leave a stale list behind to
    // be read.
    std::filesystem::remove(filePath(code), ec);
    setInfo(L("下載交易員名單‥"));
    // When the request cannot be made the window fails at once; otherwise the list is read when
    // onFileAck sees its code.
    if (!ctx_.requestDownload(code, ' ', filePath(code))) fail(L("無法取得交易員名單,查詢失敗！"));
}

// The file is deleted, when asked, even if reading it failed. A missing or unreadable file gives
// no lines.
std::vector<std::string> HistoryLogic::readFile(const std::string &path, bool remove) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (remove) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    if (!bytes) return {};
    return SplitLines(*bytes);
}

// ChooseBrokers decides the broker entries, which one is selected, whether the choices are
// enabled, or a refusal that closes the window.
void HistoryLogic::readTraderList(const std::string &path) {
    // The trade window does not keep the list's file.
    list_ = TraderList::Read(readFile(path, window_ == HistoryWindow::Trades));
    listPending_ = false;
    BrokerChoices c = ChooseBrokers(window_, rights(), list_, loggedBroker());
    if (!c.refusal.empty()) {
        ctx_.dialogs().error(nullptr, U(c.refusal));
        setInfo(L("查詢失敗！"));
        if (onClose) onClose();
        return;
    }
    brokers_ = c.brokers;
    brokerEnabled_ = traderEnabled_ = c.enabled;
    // With no brokers the choice is -1, so chosenBrokerCode() returns an empty code.
    broker_ = brokers_.empty() ? -1 : static_cast<int>(c.selected);
    controls_ = true;
    applyChoices();
    setInfo(L("查詢交易員名單成功！"));
    // controls_ is set and listPending_ cleared just above, so query() passes its guard. A single
    // possible trader is queried without waiting for the user.
    if (traders_.size() == 1) query();
}

// A selected broker whose code is empty stands for the whole firm; the trader choice is then
// disabled. Otherwise the first trader is chosen, or the user's own trader where the broker choice
// holds it. If several entries match, the last one wins.
void HistoryLogic::applyChoices() {
    std::string code = chosenBrokerCode();
    bool wholeFirm = broker_ >= 0 && code.empty();
    traders_ = ChooseTraders(rights(), list_, code);
    trader_ = traders_.empty() ? -1 : 0;
    traderEnabled_ = brokerEnabled_ && !wholeFirm;
    if (brokerChoiceHoldsOwnTrader() && !wholeFirm) {
        std::string own = ownTraderNumber();
        for (std::size_t i = 0; i < traders_.size(); ++i)
            if (!own.empty() && traders_[i].code == own) trader_ = static_cast<int>(i);
    }
    changed();
}

// An out-of-range index, including -1, gives an empty code.
std::string HistoryLogic::chosenBrokerCode() const {
    return broker_ >= 0 && broker_ < static_cast<int>(brokers_.size())
               ? brokers_[static_cast<std::size_t>(broker_)].code
               : std::string();
}

std::string HistoryLogic::chosenTraderCode() const {
    return trader_ >= 0 && trader_ < static_cast<int>(traders_.size())
               ? traders_[static_cast<std::size_t>(trader_)].code
               : std::string();
}

// Choosing the current broker again does nothing, so the trader choice is not reset.
void HistoryLogic::chooseBroker(int index) {
    if (index < 0 || index >= static_cast<int>(brokers_.size()) || index == broker_) return;
    broker_ = index;
    applyChoices();
}

// -1 is accepted and means no trader is chosen.
void HistoryLogic::chooseTrader(int index) {
    if (index < -1 || index >= static_cast<int>(traders_.size())) return;
    trader_ = index;
    changed();
}

// Compares the typed text with the start of each broker's display text, and the first match wins.
// For example, "12" matches "1234 ..." before "1299 ...".
int HistoryLogic::brokerStartingWith(const std::string &typed) const {
    if (typed.empty()) return -1;
    for (std::size_t i = 0; i < brokers_.size(); ++i)
        if (brokers_[i].text.compare(0, typed.size(), typed) == 0) return static_cast<int>(i);
    return -1;
}

// The first entry is the "all" text, followed by the stock codes in reference-data order.
std::vector<std::string> HistoryLogic::stockChoices() const {
    std::vector<std::string> out{L("全部")};
    for (const TStockRec &s : ctx_.reference().stocks())
        out.push_back(s.code);
    return out;
}

// ---- fields ----------------------------------------------------------------------------------

void HistoryLogic::leaveAccount() {
    // An all-digit account shorter than seven characters is zero-padded, so "123" becomes
    // "0000123". Other text is only trimmed, and the view hears of a change only when the value
    // differs.
    std::string a = Trim(account_);
    if (!a.empty() && a.size() < 7 && IsDigitText(a)) a.insert(0, 7 - a.size(), '0');
    if (a != account_) {
        account_ = a;
        changed();
    }
}

// The text is stored without checking; leaveTime and query validate it.
void HistoryLogic::setTime(bool end, const std::string &text) {
    (end ? endTime_ : startTime_) = text;
}

void HistoryLogic::enterTime(bool end) {
    (end ? endInvalid_ : startInvalid_) = false;
    setInfo(L("輸入格式為HHMMSS 或 空白"));
}

// An invalid field is marked and explained on the status bar. A valid one clears its mark.
void HistoryLogic::leaveTime(bool end) {
    bool bad = !IsQueryTime(time(end));
    (end ? endInvalid_ : startInvalid_) = bad;
    if (bad)
        setInfo(end ? L("輸入查詢結束時間錯誤!(格式為HHMMSS)")
                    : L("輸入查詢起始時間錯誤!(格式為HHMMSS)"));
    else
        changed();
}

// ---- the query -------------------------------------------------------------------------------

QueryInput HistoryLogic::queryInput() const {
    // Captures the choices and the current time as HHmmss so that PrepareQuery works from one
    // consistent snapshot.
    QueryInput in;
    in.window = window_;
    in.originId = ctx_.originId();
    in.time = ctx_.now().toString("HHmmss").toStdString();
    in.loggedBroker = loggedBroker();
    in.broker = chosenBrokerCode();
    // Whether a trader is chosen is passed separately from the code, because a chosen entry can
    // have an empty code.
    in.traderChosen = trader_ >= 0 && trader_ < static_cast<int>(traders_.size());
    in.traderEnabled = traderEnabled();
    in.trader = chosenTraderCode();
    in.stock = stock_;
    in.account = account_;
    in.startTime = startTime_;
    in.endTime = endTime_;
    return in;
}

// Runs only with controls on, no query in flight and the list read. PrepareQuery returns the
// outcome, a message and the record to send.
void HistoryLogic::query() {
    if (!controls_ || querying_ || listPending_) return;
    QueryInput in = queryInput();
    QueryStep step = PrepareQuery(in);
    if (step.outcome == QueryStep::NoTrader) {
        showNoTrader(step.text);
        return;
    }
    if (step.outcome == QueryStep::FieldError) {
        // The time fields are checked again here: a field never left is marked as well.
        startInvalid_ = !IsQueryTime(startTime_);
        endInvalid_ = !IsQueryTime(endTime_);
        setInfo(step.text);
        ctx_.dialogs().error(nullptr, U(step.text));
        return;
    }
    startInvalid_ = endInvalid_ = false;
    // Controls stay off until an answer, timeout or acknowledgement arrives. The broker and trader
    // asked for are kept for the row filter and the notice checks.
    controls_ = false;
    querying_ = true;
    queryBroker_ = in.broker;
    queryTrader_ = in.trader;
    // The old rows are cleared before the view resets, so the grid shows empty while the query
    // runs.
    clearRows();
    rowsReset();
    setInfo(L("處理中...") + "0");
    ctx_.sendRequest(step.record);
}

// elapsed is the count supplied by the answer wait and is shown after the processing text.
void HistoryLogic::queryTick(int elapsed) {
    if (querying_) setInfo(L("處理中...") + std::to_string(elapsed));
}

// Clearing fileCode_ makes onFileAck ignore a file that arrives after the timeout.
void HistoryLogic::queryTimedOut() {
    if (!querying_) return;
    querying_ = false;
    controls_ = true;
    fileCode_.clear();
    setInfo(L("超過處理時間！"));
    ctx_.dialogs().error(nullptr, U(L("超過處理時間！")));
}

// The order window only queries again when the logged broker's fourth character is 'T'; the trade
// window always does.
void HistoryLogic::message500() {
    if (window_ == HistoryWindow::Orders) {
        std::string b = loggedBroker();
        if (b.size() < 4 || b[3] != 'T') return;
    }
    query();
}

// The trader list answer is checked before the window's own answer layout. Every other record is
// treated as a possible notice.
void HistoryLogic::onRecord(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == records::TraderListAnswer.functionCode) return onTraderListAnswer(record);
    if (fc == answerLayout().functionCode) return onQueryAnswer(record);
    onNotice(record);
}

void HistoryLogic::onQueryAnswer(const std::string &record) {
    const RecordHeader h = RecordHeader::parse(record);
    // Answers for another window, identified by the origin id from its fifth character on, are
    // dropped.
    if (h.windowId() != ctx_.originId().substr(4)) return;
    if (!querying_) {
        ctx_.log(L("查詢逾時後收到回應[") + h.status + "]");
        return;
    }
    // Controls return as soon as the answer arrives, but querying_ stays set until the detail file
    // is acknowledged.
    ctx_.answerWait().stop();
    controls_ = true;
    const std::string &status = h.status;
    if (status == "0000") {
        std::string code = HistoryFileCode(answerLayout(), record);
        if (code.empty()) {
            querying_ = false;
            ctx_.log(L("明細檔案代碼不正確[") + answerLayout().raw(record, "fileCode") + "]", 1);
            setInfo(L("查詢成交明細資料錯誤！"));
            return;
        }
        fileCode_ = code;
        // An older file of the same name is never shown for a failed download.
        std::error_code ec;
        std::filesystem::remove(filePath(code), ec);
        setInfo(L("下載明細‥"));
        if (!ctx_.requestDownload(code, ' ', filePath(code))) {
            querying_ = false;
            fileCode_.clear();
            setInfo(L("查詢成交明細資料錯誤！"));
        }
        return;
    }
    querying_ = false;
    // "0001" means no data, which each window reports in its own way, and "0002" means no
    // permission. Any other status is shown in brackets.
    if (status == "0001") {
        noData();
        return;
    }
    if (status == "0002")
        setInfo(L("查詢失敗,無查詢權限[") + status + L("]！"));
    else
        setInfo(L("查詢失敗[") + status + L("]！"));
}

// An acknowledgement matches the trader list only while the list is pending and its code is known.
// Otherwise it must match the detail file of the running query.
void HistoryLogic::onFileAck(const std::string &ack) {
    const std::string status = records::FileAckText.raw(ack, "status");
    const std::string code = records::FileAckText.raw(ack, "fileCode");
    if (listPending_ && !listCode_.empty() && code == listCode_) {
        if (status != "0000") {
            setInfo(L("查詢交易員名冊檔失敗"));
            fail(L("無法取得交易員名單,查詢失敗！"));
            return;
        }
        setInfo(L("處理交易員名冊‥"));
        readTraderList(filePath(code));
        return;
    }
    if (!querying_ || fileCode_.empty() || code != fileCode_) return;
    querying_ = false;
    if (status != "0000") {
        setInfo(L("查詢成交明細資料錯誤！"));
        return;
    }
    // The detail file is kept here, and close() deletes it.
    std::vector<std::string> lines = readFile(filePath(code), false);
    // The trade window's loadFile clears this mark again for an empty file.
    filled_ = true;
    loadFile(lines);
}

// The print command prints the grid, and message 0x0500 leads to message500.
void HistoryLogic::onDispatch(int code, const std::string &) {
    if (code == svc::cmdPrintList)
        print();
    else if (code == 0x0500)
        message500();
}

// ---- grid --------------------------------------------------------------------------------------

void HistoryLogic::sortBy(int column) {
    // Clicking the current column again flips the order; any other column sorts ascending.
    // Out-of-range columns are ignored.
    if (column < 0 || column >= static_cast<int>(ColumnTitles(window_).size())) return;
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    sortRows(column, ascending_);
    rowsReset();
}

// Collects every cell through the window's cell(), so the printout matches what the grid shows.
void HistoryLogic::print() {
    std::vector<std::vector<std::string>> rows;
    int columns = static_cast<int>(ColumnTitles(window_).size());
    rows.reserve(static_cast<std::size_t>(rowCount()));
    for (int r = 0; r < rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < columns; ++c)
            cells.push_back(cell(r, c));
        rows.push_back(std::move(cells));
    }
    ctx_.printLines(PrintReport(window_, heading(), rows));
}

// ---- OrderHistoryLogic -----------------------------------------------------------------------

OrderHistoryLogic::OrderHistoryLogic(WindowContext &ctx)
    : HistoryLogic(ctx, HistoryWindow::Orders) {}

// OrderCells formats a whole row on each call, and only the requested column is returned. The
// trader list is passed in for the cell texts.
std::string OrderHistoryLogic::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    auto cells = OrderCells(rows_[static_cast<std::size_t>(row)], list_);
    return column >= 0 && column < static_cast<int>(cells.size())
               ? cells[static_cast<std::size_t>(column)]
               : std::string();
}

// The order window shows the message in an error dialog, unlike the trade window, which only uses
// the status bar.
void OrderHistoryLogic::showNoTrader(const std::string &text) {
    ctx_.dialogs().error(nullptr, U(text));
}

void OrderHistoryLogic::clearRows() {
    rows_.clear();
    // The broker of the query being sent becomes the filter that ReadOrderFile applies; it is
    // empty when no broker was chosen.
    filterBroker_ = queryBroker_.empty() ? std::string() : queryBroker_;
}

void OrderHistoryLogic::noData() {
    setInfo(L("尚無成交資料"));
    ctx_.dialogs().information(nullptr, U(L(" 尚無成交資料！")));
}

// An empty file still resets the view, so it shows the cleared grid. Otherwise the lines skipped
// with reasons are logged at level 1, and -1 marks the rows as unsorted.
void OrderHistoryLogic::loadFile(const std::vector<std::string> &lines) {
    if (lines.empty()) {
        setInfo(L("目前無委託明細資料！"));
        rowsReset();
        return;
    }
    OrderFile file = ReadOrderFile(lines, filterBroker_);
    for (const std::string &why : file.log)
        ctx_.log(why, 1);
    rows_ = std::move(file.rows);
    sortColumn_ = -1;
    rowsReset();
    setInfo(L("完成下載委託明細資料！"));
}

// The grid is not changed here. A matching notice only tells the user to query again.
void OrderHistoryLogic::onNotice(const std::string &record) {
    if (RecordHeader::parse(record).functionCode != book::OrderChange.functionCode) return;
    const RecordView v(book::OrderChange, record);
    std::string broker = v.raw("broker"), own = loggedBroker();
    // A logged broker starting with '9' compares two characters, otherwise three. For own "9123",
    // notice "9145" matches on "91"; for own "1234", "1239" matches on "123".
    std::size_t n = !own.empty() && own[0] == '9' ? 2 : 3;
    if (broker.size() < n || own.size() < n || broker.compare(0, n, own, 0, n) != 0) return;
    // A six-character header time such as "093015" is shown as "09:30:15"; any other length is
    // shown as it came.
    std::string t = v.header().time;
    std::string shown =
        t.size() == 6 ? t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4) : t;
    std::string text = L("主機傳來最新委託異動通知[") + shown + L("],請重新查詢!");
    ctx_.log(text);
    setInfo(text);
}

void OrderHistoryLogic::sortRows(int column, bool ascending) {
    SortOrderRows(rows_, column, ascending, list_);
}

// The heading uses the display texts of the current choices, and an empty stock prints as the
// "all" text.
PrintHeading OrderHistoryLogic::heading() const {
    PrintHeading h;
    h.broker = broker_ >= 0 && broker_ < static_cast<int>(brokers_.size())
                   ? brokers_[static_cast<std::size_t>(broker_)].text
                   : std::string();
    h.trader = trader_ >= 0 && trader_ < static_cast<int>(traders_.size())
                   ? traders_[static_cast<std::size_t>(trader_)].text
                   : std::string();
    h.stock = stock_.empty() ? L("全部") : stock_;
    h.account = account_;
    h.startTime = startTime_;
    h.endTime = endTime_;
    h.date = SlashDate(ctx_.now().toString("yyyyMMdd").toStdString());
    return h;
}

// This choice decides which function code onRecord treats as the query answer.
const RecordLayout &OrderHistoryLogic::answerLayout() const {
    return OrderHistoryAnswer;
}

// ---- TradeHistoryLogic -----------------------------------------------------------------------

TradeHistoryLogic::TradeHistoryLogic(WindowContext &ctx)
    : HistoryLogic(ctx, HistoryWindow::Trades), home_(L("新台幣")) {}

// Defined in the source file, not inline.
TradeHistoryLogic::~TradeHistoryLogic() = default;

// Each stock's currency name is cached on first use. An unknown stock, a blank currency or "TWD"
// gives the home name; otherwise the reference name, or the raw code when that name is empty.
std::string TradeHistoryLogic::currencyOf(const std::string &stock) const {
    auto known = currencies_.find(stock);
    if (known != currencies_.end()) return known->second;
    const TStockRec *s = ctx_.reference().FindStock(stock);
    std::string name = home_;
    if (s && !s->currency.empty() && s->currency != "TWD") {
        name = ctx_.reference().CurrencyName(s->currency);
        if (name.empty()) name = s->currency;
    }
    currencies_.emplace(stock, name);
    return name;
}

// Only column 2 needs the currency name, so other columns do not look it up.
std::string TradeHistoryLogic::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const TradeRow &r = rows_[static_cast<std::size_t>(row)];
    return TradeCell(r, column, column == 2 ? currencyOf(r.stock) : std::string());
}

// The five entries line up with the kind codes in currentChoice, index by index.
std::vector<std::string> TradeHistoryLogic::kindChoices() {
    return {L("全部"), L("點選成交"), L("成交申報"), L("報價驅動"), L("委託驅動")};
}

// The bound 5 matches both kindChoices() and the kinds array in currentChoice.
void TradeHistoryLogic::chooseKind(int index) {
    if (index >= 0 && index < 5) kind_ = index;
}

// The list starts with "all" and the home name, followed by non-empty reference currency names in
// reference order, each kept once.
std::vector<std::string> TradeHistoryLogic::currencyChoices() const {
    std::vector<std::string> out{L("全部"), home_};
    for (const auto &[code, name] : ctx_.reference().currencies())
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    return out;
}

// The choices are rebuilt here only to check the index against their current count.
void TradeHistoryLogic::chooseCurrency(int index) {
    if (index >= 0 && index < static_cast<int>(currencyChoices().size())) currency_ = index;
}

// Index 0 means all: kind '?' and an empty currency. Kind indexes 1 to 4 give '1', '2', '4' and
// '5', and currency index 1 is the home name.
TradeChoice TradeHistoryLogic::currentChoice() const {
    static const char kinds[] = {'?', '1', '2', '4', '5'};
    TradeChoice c;
    c.kind = kinds[kind_];
    auto names = currencyChoices();
    c.currency = currency_ > 0 && currency_ < static_cast<int>(names.size())
                     ? names[static_cast<std::size_t>(currency_)]
                     : std::string();
    return c;
}

// Only the trade window adds the kind to the query input.
QueryInput TradeHistoryLogic::queryInput() const {
    QueryInput in = HistoryLogic::queryInput();
    in.kind = currentChoice().kind;
    return in;
}

void TradeHistoryLogic::showNoTrader(const std::string &text) {
    // Shown on the status bar, whether the trader choice is enabled or not: nothing is sent.
    setInfo(text);
}

// The choices and query conditions are frozen here, so later notices are judged against the query
// that filled the grid, not against later edits. The account is padded without the digit check, so
// "ab" becomes "00000ab".
void TradeHistoryLogic::clearRows() {
    rows_.clear();
    index_.clear();
    sums_ = {};
    totals_ = {};
    dollarNotice_ = false;
    choice_ = currentChoice();
    notice_ = {};
    notice_.choice = choice_;
    notice_.loggedUser = loggedUser();
    notice_.seesFirm = (rights() & (kRightSupervisor | kRightFrontDesk)) != 0;
    notice_.loggedBroker = loggedBroker();
    notice_.stock = stock_;
    std::string a = Trim(account_);
    if (!a.empty() && a.size() < 7) a.insert(0, 7 - a.size(), '0');
    notice_.account = a;
    notice_.broker = queryBroker_;
    notice_.trader = queryTrader_;
    notice_.startTime = startTime_;
    notice_.endTime = endTime_;
}

// Totals and sums are cleared as well, so the totals do not show the figures of the previous grid.
void TradeHistoryLogic::noData() {
    totals_ = {};
    sums_ = {};
    setInfo(L("尚無成交資料"));
    ctx_.dialogs().information(nullptr, U(L(" 尚無成交資料！")));
}

// An empty file leaves the grid marked unfilled, which ClassifyNotice sees through gridFilled.
// ReadTradeFile applies the frozen kind and currency choice, and column 0 ascending is recorded as
// the current sort.
void TradeHistoryLogic::loadFile(const std::vector<std::string> &lines) {
    if (lines.empty()) {
        filled_ = false;
        noData();
        rowsReset();
        return;
    }
    CurrencyOf of = [this](const std::string &stock) { return currencyOf(stock); };
    TradeFile file = ReadTradeFile(lines, choice_, of, home_);
    for (const std::string &why : file.log)
        ctx_.log(why, 1);
    rows_ = std::move(file.rows);
    dollarNotice_ = file.otherCurrency;
    sortColumn_ = 0;
    ascending_ = true;
    sums_ = SumRows(rows_);
    reindex();
    rowsReset();
    showTotals();
}

// The index must be rebuilt whenever row positions change.
void TradeHistoryLogic::reindex() {
    index_.clear();
    index_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        index_.emplace(rows_[i].kind + rows_[i].tradeSeq, i); // the first row of a trade wins
}

// An empty currency choice asks FormatTotals for the all-currencies form, and the status it
// returns becomes the info text.
void TradeHistoryLogic::showTotals() {
    totals_ = FormatTotals(sums_, choice_.currency.empty(), !rows_.empty());
    setInfo(totals_.status);
}

// Notices that cannot be read are logged with the reason. ClassifyNotice works from the snapshot
// taken at the last query, plus whether the grid is filled and whether a list or query is still
// pending.
void TradeHistoryLogic::onNotice(const std::string &record) {
    if (RecordHeader::parse(record).functionCode != records::TradeNotice.functionCode) return;
    std::string why;
    auto notice = ReadTradeNotice(record, &why);
    if (!notice) {
        ctx_.log(L("成交通知無法讀取: ") + why, 1);
        return;
    }
    NoticeState state = notice_;
    state.gridFilled = filled_;
    state.pending = querying_ || listPending_;
    CurrencyOf of = [this](const std::string &stock) { return currencyOf(stock); };
    switch (ClassifyNotice(*notice, state, list_, of)) {
    case NoticeAction::Ignore:
        return;
    case NoticeAction::LogPending:
        ctx_.log(L("成交查詢視窗：查詢時收到新的異動通知，請再重新查詢一次！"));
        return;
    case NoticeAction::StatusOnly:
        setInfo(NoticeStatusText(*notice));
        return;
    case NoticeAction::Requery:
        query();
        return;
    // Replacing a row first takes back its old contribution and then adds the new one, so the sums
    // stay equal to SumRows(rows_). If a buy of 1000 becomes 2000, buyQuantity rises by 1000.
    // Sides other than '1' and '2' are not counted.
    case NoticeAction::Update: {
        const std::string key = notice->kind + notice->tradeSeq;
        auto add = [this](const TradeRow &r, int sign) {
            const long long amount = LineAmount(r.priceCents, r.quantity) * sign;
            if (r.side == '1') {
                sums_.buyQuantity += r.quantity * sign;
                sums_.buyAmount += amount;
            } else if (r.side == '2') {
                sums_.sellQuantity += r.quantity * sign;
                sums_.sellAmount += amount;
            }
        };
        auto same = index_.find(key);
        if (same != index_.end()) {
            TradeRow &row = rows_[same->second];
            add(row, -1);
            row = *notice;
            add(row, 1);
            if (onRowChanged) onRowChanged(static_cast<int>(same->second));
        } else {
            // onRowInsert is given the push so that the view can wrap the insertion in its own
            // notifications. Without that callback the row is added directly.
            const std::size_t at = rows_.size();
            auto apply = [&] { rows_.push_back(*notice); };
            if (onRowInsert)
                onRowInsert(static_cast<int>(at), apply);
            else
                apply();
            index_.emplace(key, at);
            add(*notice, 1);
        }
        // A notice in a non-home currency turns the mark on; only clearRows and loadFile set it
        // again.
        if (currencyOf(notice->stock) != home_) dollarNotice_ = true;
        showTotals();
        return;
    }
    }
}

// The currency names are passed because sorting can compare by them. reindex follows because every
// row may have moved.
void TradeHistoryLogic::sortRows(int column, bool ascending) {
    SortTradeRows(rows_, column, ascending,
                  [this](const std::string &stock) { return currencyOf(stock); });
    reindex();
}

PrintHeading TradeHistoryLogic::heading() const {
    PrintHeading h;
    h.broker = broker_ >= 0 && broker_ < static_cast<int>(brokers_.size())
                   ? brokers_[static_cast<std::size_t>(broker_)].text
                   : std::string();
    h.trader = trader_ >= 0 && trader_ < static_cast<int>(traders_.size())
                   ? traders_[static_cast<std::size_t>(trader_)].text
                   : std::string();
    h.stock = stock_.empty() ? L("全部") : stock_;
    // kind_ is kept within 0 to 4 by chooseKind, so the index is valid for the five entries.
    h.tradeKind = kindChoices()[static_cast<std::size_t>(kind_)];
    h.account = account_;
    h.startTime = startTime_;
    h.endTime = endTime_;
    h.date = SlashDate(ctx_.now().toString("yyyyMMdd").toStdString());
    return h;
}

const RecordLayout &TradeHistoryLogic::answerLayout() const {
    return TradeHistoryAnswer;
}

// The stock is only set, and no query is sent.
void TradeHistoryLogic::preset(const std::string &stock) {
    stock_ = Trim(stock);
    changed();
}

} // namespace orders::history
