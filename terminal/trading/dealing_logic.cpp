/*
 * Drives the point-and-click dealing window without widgets. It loads order lines from the market
 * book, either the best orders of all stocks or the orders of one recommended stock, and splits
 * each line into a buy entry and a sell entry held in two parallel lists. Those lists are indexed
 * by market sequence number and patched by order change notices. A double-click checks price
 * limits and the cumulative quantity, then opens a ConfirmLogic. That confirmation is tracked in
 * confirms_ and reports back through dispatch codes (closed, numbers), while 0402 answers are
 * routed to it by market sequence and trade number. The constructor reads the recent-stock list
 * before the first load, and the destructor writes it back.
 */
#include "trading/dealing_logic.h"

#include "controls/cp950.h"
#include "maintenance/pricelimits.h"
#include "orders/bookaccess.h"
#include "orders/bookformats.h"
#include "shell/dialogs.h"
#include "shell/inifile.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/dealformats.h"

#include <algorithm>
#include <cctype>

namespace dealing {

namespace {

// Turns a UTF-8 literal into code page 950 bytes, the encoding every text of this window uses.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Base widths of the eight columns in column order; columnWidth scales them by the FrmRatio
// percentage.
constexpr std::array<int, DealingLogic::ColumnCount> kBaseWidths = {60, 60, 85, 75, 75, 85, 75, 75};
// An order line holds the buy entry in its first 45 bytes and the sell entry in the bytes after
// them.
constexpr std::size_t kEntryWidth = 45;
// Caps the ended confirmations kept for naming late answers; past 200 the oldest is dropped.
constexpr std::size_t kEndedKept = 200;

std::string Upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "####,###,##0".
std::string Grouped(long long n) {
    // Inserts a comma wherever the remaining digit count is a multiple of three, e.g. 1234567 gets
    // commas before index 1 and index 4, giving "1,234,567".
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Column flags are exactly eight characters, each 'T' (shown) or 'F' (hidden), one per column.
bool ValidFlags(const std::string &f) {
    return f.size() == 8 &&
           std::all_of(f.begin(), f.end(), [](char c) { return c == 'T' || c == 'F'; });
}

// A field of an entry; empty when the line ends before the field does.
std::string Whole(std::string_view part, std::string_view name) {
    const LineLayout &t = book::EntryLine;
    std::string v = t.raw(part, name);
    // A field cut short by the end of the line counts as absent, so a short or missing sell half
    // yields empty fields and therefore a blank entry.
    return static_cast<int>(v.size()) == t.field(name).width ? v : std::string();
}

Entry EntryOf(std::string_view part) {
    Entry e;
    // Only the stock code is trimmed; the other fields keep their padding, so callers that compare
    // market sequence numbers must trim them consistently.
    e.stock = Trim(Whole(part, "stock"));
    e.orderNo = Whole(part, "orderNo");
    e.broker = Whole(part, "broker");
    e.marketSeq = Whole(part, "marketSeq");
    e.kind = Whole(part, "kind");
    e.side = Whole(part, "side");
    e.price = Whole(part, "price");
    e.quantity = Whole(part, "quantity");
    e.time = Whole(part, "time");
    return e;
}

// A placeholder that pads the shorter side of a row; it keeps the stock code so the row still
// shows its stock.
Entry BlankEntry(const std::string &stock) {
    Entry e;
    e.stock = stock;
    return e;
}

} // namespace

// ---- entries ----------------------------------------------------------------------------------

bool Entry::blank() const {
    // An entry is blank when its price is empty or only spaces; price, index and cell logic all
    // skip blank entries.
    return Trim(price).empty();
}

std::optional<long long> Entry::priceCents() const {
    if (blank()) return std::nullopt;
    // The price as hundredths, or nothing for a blank entry.
    return ScaleDecimal(Trim(price), 2);
}

long long Entry::shares() const {
    const std::string q = Trim(quantity);
    // Empty or non-digit quantities count as zero shares.
    if (q.empty() || !AllDigits(q)) return 0;
    return std::stoll(q);
}

std::pair<Entry, Entry> ParseOrderLine(const std::string &line) {
    const std::string_view v(line);
    // A line of 45 bytes or fewer has no sell half, so its sell entry comes out blank.
    const std::string_view buy = v.substr(0, std::min(v.size(), kEntryWidth));
    const std::string_view sell =
        v.size() > kEntryWidth ? v.substr(kEntryWidth) : std::string_view();
    return {EntryOf(buy), EntryOf(sell)};
}

// Drops trailing fractional zeros, e.g. 1250 → "12.50" → "12.5", and 1200 → "12.00" → "12".
std::string ShortPrice(long long cents) {
    std::string s = FormatScaled(cents, 2);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string FlagsFromPar1(const std::string &par1) {
    if (par1.size() != 7) return DealingLogic::kDefaultFlags;
    // The seven-flag PAR1 form gets an 'F' inserted as the second flag, e.g. "TTTTTTT" becomes
    // "TFTTTTTT"; any other length or an invalid result gives the default flags.
    std::string f = par1.substr(0, 1) + "F" + par1.substr(1);
    return ValidFlags(f) ? f : DealingLogic::kDefaultFlags;
}

std::string FlagsFromPar2(const std::string &par2) {
    // PAR2 uses its first eight characters; a shorter or invalid value gives the default flags.
    if (par2.size() < 8) return DealingLogic::kDefaultFlags;
    std::string f = par2.substr(0, 8);
    return ValidFlags(f) ? f : DealingLogic::kDefaultFlags;
}

// ---- the window's logic -----------------------------------------------------------------------

DealingLogic::DealingLogic(WindowContext &ctx, Ports ports)
    : ctx_(ctx), ports_(std::move(ports)), alive_(std::make_shared<int>(0)) {
    // Unset ports fall back to the global market book, and to the session's price limits or else
    // the global table.
    if (!ports_.book) ports_.book = [] { return marketBook(); };
    if (!ports_.limits)
        ports_.limits = [this]() -> const TradePriceLimits * {
            if (SessionServices *s = ctx_.session())
                if (const TradePriceLimits *t = s->get<TradePriceLimits>()) return t;
            return &tradePriceLimits();
        };
    const std::string block = ctx_.setting("TradeBlockMode");
    // Block mode is on only when TradeBlockMode is "Y" or "y".
    blockMode_ = block == "Y" || block == "y";
    int ratio = StrToIntDef(Trim(ctx_.setting("FrmRatio")), 100);
    // An unparsable FrmRatio gives 100, and a zero or negative one is replaced by 100.
    ratio_ = ratio > 0 ? ratio : 100;

    // items_ and codes_ run in parallel; index 0 is always the all-stocks entry, followed by the
    // recommended stocks.
    items_.push_back(std::string(kAllStocks) + "  " + L("最佳委託"));
    codes_.push_back(kAllStocks);
    if (SessionServices *s = ctx_.session()) {
        // Without a session there is no Group.ini path, so the recent list is neither loaded nor
        // saved.
        groupIni_ = s->identity().userFolder + "Group.ini";
        for (const auto &[code, name] : RecommendedStocks(ctx_.reference(), s->identity())) {
            items_.push_back(PadRightTo(code, 6) + name);
            codes_.push_back(code);
        }
    }
    // loadRecent must run after codes_ is filled, because it keeps only recommended codes.
    loadRecent();
    load();
}

DealingLogic::~DealingLogic() {
    // The token goes first so no confirmation callback reaches this object while it is being torn
    // down.
    alive_.reset();
    saveRecent();
}

// ---- choosing ---------------------------------------------------------------------------------

bool DealingLogic::safeCode(const std::string &code) const {
    return !code.empty() && code.size() <= 6 && IsAlnumText(code);
}

bool DealingLogic::recommended(const std::string &code) const {
    // The search starts after index 0 so the all-stocks entry never counts as a recommended stock.
    return std::find(codes_.begin() + 1, codes_.end(), code) != codes_.end();
}

bool DealingLogic::choose(const std::string &text) {
    // Only the first six characters matter, so a list item such as a padded code followed by a
    // name yields just the code.
    const std::string code = Trim(text.substr(0, std::min<std::size_t>(text.size(), 6)));
    if (code == kAllStocks) {
        choice_ = kAllStocks;
        // A block-mode snapshot belongs to the previous list and is dropped.
        kept_.reset();
        load();
        changed();
        return true;
    }
    if (!safeCode(code) || !recommended(code)) return false;
    choice_ = code;
    kept_.reset();
    load();
    // Only a specific stock enters the recent list and triggers the flash.
    setRecent(code);
    if (ports_.flash) ports_.flash();
    changed();
    return true;
}

bool DealingLogic::chooseTyped(const std::string &typed) {
    // Matching uses the first four characters, case-insensitively, and the first item in list
    // order wins. A code of four characters or fewer must therefore be typed in full, e.g. "23"
    // does not match "2330".
    const std::string want = Upper(Trim(typed)).substr(0, 4);
    if (!want.empty())
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (Upper(codes_[i]).substr(0, 4) == want) {
                ctx_.log(L("由按鍵啟動 ") + items_[i]);
                return choose(codes_[i]);
            }
    // Reached with empty input or when no code matches.
    message(L("請輸入可電腦議價的股票代號!!"));
    return false;
}

void DealingLogic::showPosition(int position) {
    // A negative position only refreshes the current list; a position matching no recommended
    // stock changes nothing.
    if (position < 0) {
        reload();
        return;
    }
    if (MarketBookOps *b = book())
        for (std::size_t i = 1; i < codes_.size(); ++i)
            if (b->OrderListPosition(codes_[i]) == position) {
                choose(codes_[i]);
                return;
            }
}

void DealingLogic::reload() {
    load();
    changed();
}

std::string DealingLogic::caption() const {
    std::string c = allStocks()
                        ? L("點選成交[最佳委託]")
                        : L("點選成交 [") + choice_ + ctx_.reference().StockName(choice_) + "]";
    if (frozen_) c += L(" 凍結畫面");
    return c;
}

void DealingLogic::setRecent(const std::string &code) {
    // Moves the code to the front without duplicates and keeps at most kRecentCount codes.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), code), recent_.end());
    recent_.insert(recent_.begin(), code);
    if (recent_.size() > kRecentCount) recent_.resize(kRecentCount);
}

void DealingLogic::loadRecent() {
    if (groupIni_.empty()) return;
    const IniFile ini(groupIni_);
    const std::string ids = ini.readString("Trade", "BondIDs", "");
    std::size_t start = 0;
    // Walks the comma-separated BondIDs up to kRecentCount codes. Empty, unsafe, unrecommended and
    // repeated codes are skipped, e.g. "2330,,2330" keeps one 2330.
    while (start <= ids.size() && recent_.size() < kRecentCount) {
        std::size_t comma = ids.find(',', start);
        if (comma == std::string::npos) comma = ids.size();
        const std::string code = Trim(std::string_view(ids).substr(start, comma - start));
        if (safeCode(code) && recommended(code) &&
            std::find(recent_.begin(), recent_.end(), code) == recent_.end())
            recent_.push_back(code);
        start = comma + 1;
    }
}

void DealingLogic::saveRecent() {
    if (groupIni_.empty()) return;
    std::string ids;
    for (const std::string &c : recent_)
        ids += (ids.empty() ? "" : ",") + c;
    IniFile ini(groupIni_);
    // An unreadable file is left unwritten; any failure is only logged.
    if (ini.status() == IniFile::Status::Unreadable || !ini.writeString("Trade", "BondIDs", ids) ||
        !ini.save())
        ctx_.log(L("交易：結束時無法寫入 gsUserProFile [Trade]"), 1);
}

// ---- lists ------------------------------------------------------------------------------------

MarketBookOps *DealingLogic::book() const {
    return ports_.book ? ports_.book() : nullptr;
}

void DealingLogic::load() {
    // Without a book the line list stays empty and both sides end up empty.
    std::vector<std::string> lines;
    if (MarketBookOps *b = book()) {
        if (allStocks())
            b->BestOrdersList(lines);
        else
            b->StockOrdersList(choice_, lines);
    }
    fill(lines);
}

void DealingLogic::fill(const std::vector<std::string> &lines) {
    // The lists keep their storage; only their length follows the lines.
    buy_.resize(lines.size());
    sell_.resize(lines.size());
    // Both lists always have the same length as the lines, which cellText, rebuildIndexes and the
    // notice patching rely on.
    const ReferenceData &ref = ctx_.reference();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto [b, s] = ParseOrderLine(lines[i]);
        if (!b.blank()) b.brokerName = ref.BrokerName(b.broker);
        if (!s.blank()) s.brokerName = ref.BrokerName(s.broker);
        buy_[i] = std::move(b);
        sell_[i] = std::move(s);
    }
    rebuildIndexes();
}

void DealingLogic::rebuildIndexes() {
    buyIndex_.clear();
    sellIndex_.clear();
    for (std::size_t i = 0; i < buy_.size(); ++i) {
        // Maps the trimmed market sequence number to its row; blank entries are not indexed, and a
        // repeated number keeps the later row.
        if (!buy_[i].blank()) buyIndex_[Trim(buy_[i].marketSeq)] = static_cast<int>(i);
        if (!sell_[i].blank()) sellIndex_[Trim(sell_[i].marketSeq)] = static_cast<int>(i);
    }
}

int DealingLogic::rowCount() const {
    // At least one row is reported, so an empty list still shows a single empty row.
    return std::max<int>(1, static_cast<int>(buy_.size()));
}

const Entry *DealingLogic::entryAt(int row, bool buySide) const {
    const auto &list = buySide ? buy_ : sell_;
    if (row < 0 || row >= static_cast<int>(list.size())) return nullptr;
    return &list[row];
}

int DealingLogic::indexOf(const std::string &marketSeq, bool buySide) const {
    const auto &index = buySide ? buyIndex_ : sellIndex_;
    auto it = index.find(Trim(marketSeq));
    return it == index.end() ? -1 : it->second;
}

std::string DealingLogic::cellText(int row, int col) const {
    const Entry *b = entryAt(row, true);
    const Entry *s = entryAt(row, false);
    if (!b || !s) return {};
    // The stock comes from the buy entry unless that entry has none.
    const std::string stock = !b->stock.empty() ? b->stock : s->stock;
    auto side = [](const Entry *e, int part) -> std::string {
        if (e->blank()) return {};
        if (part == 0) return e->brokerName;
        if (part == 1) {
            auto c = e->priceCents();
            // A non-blank entry whose price or quantity does not parse shows "-".
            return c ? FormatScaled(*c, 2) : "-";
        }
        const std::string q = Trim(e->quantity);
        return !q.empty() && AllDigits(q) ? Grouped(std::stoll(q)) : "-";
    };
    switch (col) {
    case StockCol:
        return stock;
    case CurrencyCol:
        return stock.empty() ? std::string() : ctx_.reference().StockCurrencyName(stock);
    case BBroker:
        return side(b, 0);
    case BPrice:
        return side(b, 1);
    case BQty:
        return side(b, 2);
    case SBroker:
        return side(s, 0);
    case SPrice:
        return side(s, 1);
    case SQty:
        return side(s, 2);
    default:
        return {};
    }
}

// ---- columns ----------------------------------------------------------------------------------

void DealingLogic::setColumnVisible(int col, bool on) {
    if (col < 0 || col >= ColumnCount) return;
    // flags_ holds one 'T'/'F' per column, indexed by column number.
    flags_[col] = on ? 'T' : 'F';
    changed();
}

void DealingLogic::setBuyColumnsVisible(bool on) {
    for (int c : {BBroker, BPrice, BQty})
        flags_[c] = on ? 'T' : 'F';
    changed();
}

void DealingLogic::setSellColumnsVisible(bool on) {
    for (int c : {SBroker, SPrice, SQty})
        flags_[c] = on ? 'T' : 'F';
    changed();
}

int DealingLogic::columnWidth(int col) const {
    if (col < 0 || col >= ColumnCount || !columnVisible(col)) return 0;
    // Hidden columns are zero wide; integer division truncates, e.g. 85 at ratio 90 gives 76.
    return kBaseWidths[col] * ratio_ / 100;
}

int DealingLogic::gridWidth() const {
    int w = 0;
    for (int c = 0; c < ColumnCount; ++c)
        w += columnWidth(c);
    return w;
}

// ---- block mode -------------------------------------------------------------------------------

void DealingLogic::pointerEntered() {
    // Entering the grid freezes it, and onOrderChange ignores notices while it is frozen.
    if (!blockMode_ || frozen_) return;
    frozen_ = true;
    changed();
}

void DealingLogic::pointerLeft() {
    if (!blockMode_) return;
    frozen_ = false;
    // Leaving unfreezes the grid, drops any snapshot and reloads.
    kept_.reset();
    load();
    changed();
}

void DealingLogic::click(int row, int) {
    if (!blockMode_) return;
    // In one-stock view a click on a row keeps a copy of the lists before reloading, so a
    // following double-click acts on the rows the dealer saw.
    if (row >= 0 && !allStocks()) kept_.emplace(buy_, sell_);
    load();
    changed();
}

// ---- dealing ----------------------------------------------------------------------------------

bool DealingLogic::rememberPassword() const {
    const SessionServices *s = ctx_.session();
    return s && s->rememberTradePassword;
}

void DealingLogic::setRememberPassword(bool on) {
    if (SessionServices *s = ctx_.session()) {
        s->rememberTradePassword = on;
        // Switching the option off also forgets the remembered password.
        if (!on) s->rememberedTradePassword.clear();
    }
    changed();
}

bool DealingLogic::priceAllowed(const Entry &e, bool sellToBuy) {
    SessionServices *s = ctx_.session();
    // Limits are checked only when the session has price limits on; without a session every price
    // passes.
    if (!s || !s->tradePriceLimitOn) return true;
    const TradePriceLimits *table = ports_.limits ? ports_.limits() : nullptr;
    const PriceLimit *limit = table ? table->find(e.stock) : nullptr;
    const auto refuse = [this](const std::string &text) {
        if (!text.empty()) message(text);
        // In block mode every refusal is also logged.
        if (blockMode_) ctx_.log(L("超過交易價格限制！"), 1);
        return false;
    };
    if (!limit) {
        ctx_.log(L("點選：找不到推薦股票資料？"), 1);
        return refuse({});
    }
    const auto price = e.priceCents();
    if (!price) return refuse({});
    // A buy order the dealer sells to must not be below the sell lower bound, e.g. a bound of 1000
    // refuses 995 with "10".
    if (sellToBuy && limit->hasSellLimit() && *price < limit->sell)
        return refuse(L("點選價格需大於賣價下限( ") + ShortPrice(limit->sell) + L(" 元)"));
    if (!sellToBuy && limit->hasBuyLimit() && *price > limit->buy)
        return refuse(L("點選價格需小於買價上限( ") + ShortPrice(limit->buy) + L(" 元)"));
    return true;
}

void DealingLogic::doubleClick(int row, int col) {
    // Block mode acts on the lines the first click kept.
    if (blockMode_ && kept_) {
        buy_ = std::move(kept_->first);
        sell_ = std::move(kept_->second);
        kept_.reset();
        rebuildIndexes();
        changed();
    }
    // Bounds are checked after the snapshot restore, since that can change the row count.
    if (row < 0 || row >= rowCount() || col < 0 || col >= ColumnCount) return;
    if (col == StockCol) {
        // The stock column opens a stock window only in the all-stocks view.
        if (!allStocks()) return;
        const std::string code = cellText(row, StockCol);
        MarketBookOps *b = book();
        const int position = b && !code.empty() ? b->OrderListPosition(code) : -1;
        if (position < 0)
            ctx_.log(L("點選：找不到股票代號"), 1);
        else if (ports_.openStockWindow)
            ports_.openStockWindow(position);
        return;
    }
    if (col == CurrencyCol) return;
    // Columns up to BQty belong to the buy entry; a buy order yields "FB", where the dealer sells
    // to it.
    const bool buySide = col <= BQty;
    const std::string sideCode = buySide ? "FB" : "FS";
    const Entry *found = entryAt(row, buySide);
    if (!found || found->blank()) {
        if (blockMode_)
            reload();
        else
            ctx_.log(L("點選交易 sIndex 為空白？"));
        return;
    }
    // A copy is kept, because the reload calls below replace the lists the pointer points into.
    const Entry e = *found;
    if (!priceAllowed(e, buySide)) return;
    // One confirmation per order: the open one comes forward.
    for (auto it = confirms_.begin(); it != confirms_.end(); ++it) {
        // Market sequence numbers are compared untrimmed here; an entry whose window is gone is
        // removed, and a new confirmation opens.
        if (it->marketSeq != e.marketSeq) continue;
        if (auto open = it->confirm.lock()) {
            open->bringForward();
            return;
        }
        confirms_.erase(it); // its window is gone
        break;
    }
    MarketBookOps *b = book();
    // The side passed to the book is "1" for buy and "2" for sell; a negative result means the
    // order is no longer in the book.
    const long long cumulative =
        b ? b->QuantityUpTo(e.stock, e.marketSeq, buySide ? "1" : "2") : -1;
    if (cumulative < 0) {
        ctx_.log(L("OrderDB:找不到查詢的股票委託單續號->") + e.marketSeq, 1);
        reload();
        return;
    }
    // The cumulative quantity must fit the eight-digit quantity field of the trade request.
    if (cumulative > kMaxCumulative) {
        ctx_.log(L("委買委賣累計量超出99,999,999 不符合格式"), 1);
        return;
    }
    const auto price = e.priceCents();
    if (!price || !ports_.openConfirm) return;

    ConfirmSetup setup;
    setup.sideCode = sideCode;
    setup.stock = e.stock;
    setup.stockName = ctx_.reference().StockName(e.stock);
    setup.marketSeq = e.marketSeq;
    setup.priceCents = *price;
    setup.cumulative = cumulative;
    setup.dealingOrigin = ctx_.originId();
    if (SessionServices *s = ctx_.session(); s && s->rememberTradePassword) {
        setup.rememberPassword = true;
        setup.password = s->rememberedTradePassword;
    }
    // Popups are disabled while a confirmation is open; they are re-enabled when opening fails or
    // when confirmClosed runs.
    popupEnabled_ = false;
    std::shared_ptr<ConfirmLogic> confirm = ports_.openConfirm(setup);
    if (!confirm) {
        popupEnabled_ = true;
        changed();
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // The weak token keeps a confirmation that outlives this logic from calling into it.
    confirm->tellDealing = [this, alive](int code, const std::string &text) {
        if (alive.lock()) onDispatch(code, text);
    };
    // The confirmation is held weakly; trade number and sequence number stay empty until code 853
    // stores them.
    confirms_.push_back({e.stock, e.marketSeq, sideCode, e.price, confirm, {}, {}});
    ctx_.log(L("點選交易確認視窗") + sideCode + e.marketSeq + " " + e.stock + " " + e.price + " " +
             std::to_string(cumulative));
    changed();
}

// ---- records and codes ------------------------------------------------------------------------

void DealingLogic::onRecord(const std::string &record) {
    // Trade answers and order change notices are told apart by their header's function code.
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == deal::TradeAnswer.functionCode)
        answer(record);
    else if (fc == book::OrderChange.functionCode)
        onOrderChange(record);
    else
        ctx_.log(L("點選視窗收到不明資料[") + fc + "]", 1);
}

// Unknown dispatch codes are ignored.
void DealingLogic::onDispatch(int code, const std::string &text) {
    switch (code) {
    case kDispRecord:
        onRecord(text);
        break;
    case kDispConfirmClosed:
        confirmClosed(text);
        break;
    case kDispNumbers:
        storeNumbers(text);
        break;
    case kDispGroupRestore:
        groupRestore(text);
        break;
    case kDispGroupSave:
        groupSave(text);
        break;
    default:
        break;
    }
}

void DealingLogic::answer(const std::string &record) {
    const RecordView v(deal::TradeAnswer, record);
    const std::string marketSeq = v.raw("marketSeq");
    const std::string tradeNo = v.raw("tradeNo");
    for (const ConfirmEntry &c : confirms_) {
        // An entry without a trade number never matches, so answers before code 853 fall through
        // to the unmatched path.
        if (c.marketSeq != marketSeq || c.tradeNo.empty() || c.tradeNo != tradeNo) continue;
        if (auto open = c.confirm.lock()) {
            open->onRecord(record);
            return;
        }
    }
    ctx_.log(L("收到不存在的委託單號[") + marketSeq + "]T02" + L("回覆"), 1);
    // An unmatched answer that is not "0000" is only logged.
    if (v.header().status != "0000") return;
    // A trade no confirmation waits for (its confirmation was cancelled after a time-out):
    // the dealer still has to see it.
    std::string named = L("委託序號") + marketSeq + L(" 交易編號") + tradeNo;
    for (const ConfirmEntry &c : ended_)
        if (c.marketSeq == marketSeq && c.tradeNo == tradeNo) {
            // An "FS" confirmation is labelled as buying and "FB" as selling, the dealer's side;
            // an unparsable price shows as zero.
            named = c.stock + " " + L(c.sideCode == "FS" ? "買進" : "賣出") + " " +
                    FormatScaled(ScaleDecimal(Trim(c.price), 2).value_or(0), 2) + " " + named;
            break;
        }
    ctx_.log(L("點選成交回覆無等待中的交易確認：") + named, 1);
    ctx_.service(svc::cmdDealNotice, L("點選成交 ") + named);
}

void DealingLogic::confirmClosed(const std::string &text) {
    // Code 311 text is the stock padded to 7, then the market sequence number (7), then the side
    // code (2). Shorter text gives empty parts, and an empty side code matches either side.
    const std::string marketSeq = text.size() >= 14 ? text.substr(7, 7) : std::string();
    const std::string sideCode = text.size() >= 16 ? text.substr(14, 2) : std::string();
    auto it = std::find_if(confirms_.begin(), confirms_.end(), [&](const ConfirmEntry &c) {
        return c.marketSeq == marketSeq && (sideCode.empty() || c.sideCode == sideCode);
    });
    if (it == confirms_.end()) {
        ctx_.log(L("找不到可刪除的 ConfirmTradeList"), 1);
    } else {
        ctx_.log(L("刪除 ConfirmTradeList ") + text);
        // Only confirmations that got a trade number are kept as ended, since late answers are
        // matched by trade number.
        if (!it->tradeNo.empty()) {
            ended_.push_back(*it);
            ended_.back().confirm.reset();
            if (ended_.size() > kEndedKept) ended_.erase(ended_.begin());
        }
        confirms_.erase(it);
    }
    // Popups come back even when no entry was found.
    popupEnabled_ = true;
    changed();
}

void DealingLogic::storeNumbers(const std::string &text) {
    // Code 853 text is the market sequence number (7), the trade number (5) and the sequence
    // number (5), 17 bytes; the first entry with that number gets them.
    if (text.size() < 17) {
        ctx_.log(L("交易：重設 FIX 號碼長度<10 ?[") + text + "]", 1);
        return;
    }
    const std::string marketSeq = text.substr(0, 7);
    for (ConfirmEntry &c : confirms_)
        if (c.marketSeq == marketSeq) {
            c.tradeNo = text.substr(7, 5);
            c.seqNo = text.substr(12, 5);
            return;
        }
    ctx_.log(L("交：重設 FIX TicketNo 但找不到原報價單號[") + text + "]", 1);
}

void DealingLogic::groupRestore(const std::string &text) {
    // The text is "file,section"; the last comma splits it, so the path may itself contain commas.
    const std::size_t comma = text.rfind(',');
    if (comma == std::string::npos) return;
    const IniFile ini(text.substr(0, comma));
    const std::string section = text.substr(comma + 1);
    // PAR2 wins over PAR1; with neither key the flags stay as they are.
    if (ini.hasKey(section, "PAR2"))
        flags_ = FlagsFromPar2(ini.readString(section, "PAR2", ""));
    else if (ini.hasKey(section, "PAR1"))
        flags_ = FlagsFromPar1(ini.readString(section, "PAR1", ""));
    const std::string stock = ini.readString(section, "PAR0", "");
    // choose refuses stocks that are not recommended, so a stale PAR0 leaves the choice unchanged.
    if (!stock.empty()) choose(stock);
    changed();
}

void DealingLogic::groupSave(const std::string &text) {
    const std::size_t comma = text.rfind(',');
    if (comma == std::string::npos) return;
    IniFile ini(text.substr(0, comma));
    const std::string section = text.substr(comma + 1);
    // Saving always writes the eight-flag PAR2 form.
    ini.writeString(section, "PAR0", choice_);
    ini.writeString(section, "PAR2", flags_);
    if (!ini.save()) ctx_.log(L("點選：無法儲存視窗組合設定 ") + text, 1);
}

// ---- order change notices ---------------------------------------------------------------------

Entry DealingLogic::entryOfNotice(const std::string &record) const {
    const RecordView v(book::OrderChange, record);
    Entry e;
    // Unlike parsed lines, the broker name is looked up here straight away.
    e.stock = v.text("stock");
    e.orderNo = v.raw("orderNo");
    e.broker = v.raw("broker");
    e.brokerName = ctx_.reference().BrokerName(e.broker);
    e.marketSeq = v.raw("marketSeq");
    e.kind = v.raw("kind");
    e.side = v.raw("side");
    e.price = v.raw("price");
    e.quantity = v.raw("quantity");
    e.time = v.raw("time");
    return e;
}

void DealingLogic::onOrderChange(const std::string &record) {
    const RecordView v(book::OrderChange, record);
    // Notices for orders of the dealer's own broker are ignored.
    if (SessionServices *s = ctx_.session())
        if (Trim(v.raw("broker")) == Trim(s->identity().brokerId)) return;
    if (frozen_) return;
    if (allStocks()) {
        // The all-stocks view reloads the whole list instead of patching it.
        reload();
        return;
    }
    if (v.text("stock") != choice_) return;
    const std::string side = v.raw("side");
    // Only side "1" (buy) and "2" (sell) are handled.
    if (side != "1" && side != "2") return;
    const bool buySide = side == "1";
    std::string kind = v.raw("changeKind");
    // A "U" that leaves nothing removes the order, as the book does.
    if (kind == "U" && v.scaled("quantity").value_or(-1) == 0) kind = "D";
    Entry e = entryOfNotice(record);
    auto &list = buySide ? buy_ : sell_;
    const int at = indexOf(e.marketSeq, buySide);
    if (kind == "A") {
        // An order already indexed on this side is not added twice.
        if (at >= 0) {
            ctx_.log(L("OrderDB: 重覆新增委託單略過"));
            return;
        }
        addEntry(std::move(e));
    } else if (kind == "U") {
        // A change at the same known price replaces only the quantity and keeps the row; any other
        // change re-adds the order by price.
        if (at >= 0 && list[at].priceCents() == e.priceCents() && e.priceCents()) {
            list[at].quantity = e.quantity;
        } else {
            ctx_.log(L("newTradeDB:找不到修改的委託單 改成新增"));
            if (at >= 0) {
                // The order moved to another price: it leaves its old place first.
                list.erase(list.begin() + at);
                // A blank pushed at the end keeps both lists the same length and blanks last.
                list.push_back(BlankEntry(choice_));
            }
            addEntry(std::move(e));
        }
    } else if (kind == "D") {
        if (at < 0) {
            ctx_.log(L("NewTradeDB:刪除，找不到原委託單") + e.marketSeq);
            return;
        }
        // Removal also leaves a blank at the end, for the same reason.
        list.erase(list.begin() + at);
        list.push_back(BlankEntry(choice_));
    } else {
        return;
    }
    // A last row blank on both sides goes (one row stays).
    while (buy_.size() > 1 && buy_.back().blank() && sell_.back().blank()) {
        buy_.pop_back();
        sell_.pop_back();
    }
    rebuildIndexes();
    changed();
}

void DealingLogic::addEntry(Entry e) {
    const auto price = e.priceCents();
    // An entry whose price does not parse is not added.
    if (!price) return;
    const bool buySide = e.side == "1";
    auto &list = buySide ? buy_ : sell_;
    auto &other = buySide ? sell_ : buy_;
    const std::string seq = Trim(e.marketSeq);
    // Price-time order: the better price first, then the lower market sequence number; blank
    // entries last.
    const auto before = [&](const Entry &x) {
        if (x.blank()) return false;
        const long long p = x.priceCents().value_or(0);
        // Buy prices sort high to low and sell prices low to high; equal prices sort by shorter
        // sequence number first, then by text, so "999" comes before "1000".
        if (p != *price) return buySide ? p > *price : p < *price;
        const std::string xs = Trim(x.marketSeq);
        return xs.size() != seq.size() ? xs.size() < seq.size() : xs < seq;
    };
    // partition_point needs non-blank entries in price-time order followed by blanks, which
    // insertion here and blanks appended at the end keep. For example, buy prices 12.50, 12.40 and
    // a blank place a new 12.45 at index 1.
    const auto pos = std::partition_point(list.begin(), list.end(), before);
    list.insert(pos, std::move(e));
    // The other side grows by a blank so both lists keep the same length.
    other.push_back(BlankEntry(choice_));
}

// ---- closing ----------------------------------------------------------------------------------

bool DealingLogic::mayClose() {
    // Locked pointers keep every confirmation alive through both passes. If any confirmation still
    // waits for an answer, none is cancelled; otherwise all are cancelled.
    std::vector<std::shared_ptr<ConfirmLogic>> open;
    for (const ConfirmEntry &c : confirms_)
        if (auto p = c.confirm.lock()) open.push_back(std::move(p));
    for (const auto &c : open)
        if (!c->mayClose()) return false;
    for (const auto &c : open)
        c->cancel();
    return true;
}

void DealingLogic::message(const std::string &text) {
    // Dialogs take Unicode, so the code page 950 text is converted.
    ctx_.dialogs().information(nullptr, cp950::toUnicode(text));
}

void DealingLogic::changed() {
    if (onChanged) onChanged();
}

} // namespace dealing
