/*
 * Turns the raw lines of the trader list, the trade and order history files and trade notices into
 * rows, and turns rows into grid cells, totals, sort orders and a printed report, with no window
 * involved. TraderList::Read groups the sorted list lines into brokers and their traders. It also
 * keeps number-to-name and number-to-user-ID maps, which ChooseTraders, OrderCells and
 * ClassifyNotice look up. ReadTradeFile and ReadOrderFile parse each line through a FieldTable,
 * log the lines they cannot read and filter the rest by the query's choices; SumRows and
 * FormatTotals then derive the figures from the kept trade rows. PrepareQuery checks the typed
 * fields before a query record is built, and ClassifyNotice with UpsertRow decide how a live trade
 * notice changes a filled trade grid.
 */
#include "orders/historydata.h"

#include "controls/cp950.h"
#include "orders/historyformats.h"
#include "shell/records.h"
#include "shell/texthelpers.h"

#include <algorithm>

namespace orders::history {

namespace {
// Each shown literal in this file is written as UTF-8 and passed through cp950::lit before it is
// joined with text read from the files.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Field positions of one trader list line, read by TraderList::Read.
const FieldRef listBroker(records::TraderListLine, "broker"),
    listBrokerName(records::TraderListLine, "brokerName"),
    listTraderNo(records::TraderListLine, "traderNo"), listUser(records::TraderListLine, "userId"),
    listTraderName(records::TraderListLine, "traderName");

// Missing keys give an empty string; the maps use std::less<>, so a string_view key is looked up
// without building a std::string.
template <typename Map> std::string find(const Map &m, std::string_view key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// Reads the fields a trade line and a trade notice share, by one table.
std::optional<TradeRow> readRow(const FieldTable &t, std::string_view text, std::string *why) {
    // Stores the reason only when the caller passed a why pointer, and returns nullopt so each
    // check below can end with a single return.
    auto fail = [why](std::string reason) -> std::optional<TradeRow> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // Price and quantity must parse as scaled numbers, or the row is rejected, because SumRows and
    // the numeric sorts need them as integers.
    if (!IsPrintableCp950(text)) return fail("not code page 950 text");
    auto price = t.scaled(text, "price");
    auto quantity = t.scaled(text, "quantity");
    if (!price) return fail("price \"" + t.raw(text, "price") + "\" is not a number");
    if (!quantity) return fail("quantity \"" + t.raw(text, "quantity") + "\" is not a number");
    TradeRow r;
    std::string kind = t.raw(text, "tradeKind"), side = t.raw(text, "side");
    // An empty one-character field becomes ' ', the TradeRow default, so it matches no kind or
    // side in KindMatches and SumRows.
    r.kind = kind.empty() ? ' ' : kind[0];
    r.side = side.empty() ? ' ' : side[0];
    r.counterBroker = t.text(text, "counterBroker");
    r.trader = t.text(text, "trader");
    r.orderSeq = t.text(text, "orderSeq");
    r.account = t.text(text, "account");
    r.stock = t.text(text, "stock");
    r.priceCents = *price;
    r.quantity = *quantity;
    r.tradeSeq = t.text(text, "tradeSeq");
    r.time = t.text(text, "time");
    // Only a table with a status field fills it; rows read through the other table keep status
    // empty.
    if (t.hasField("status")) r.status = t.text(text, "status");
    return r;
}

// Compares the first six characters (hhmmss) as text, which orders fixed-width digits like
// numbers; an empty bound is open. Example: notice time "09301245" gives "093012"; with start
// "090000" and end "100000" it is neither below nor above, so it is in range.
bool inRange(std::string_view time, const std::string &start, const std::string &end) {
    std::string hhmmss(time.substr(0, std::min<std::size_t>(6, time.size())));
    if (!start.empty() && hhmmss < start) return false;
    if (!end.empty() && hhmmss > end) return false;
    return true;
}
} // namespace

// ---- trader list -----------------------------------------------------------------------------

TraderList TraderList::Read(std::vector<std::string> lines) {
    // A new BrokerRec is opened each time a line's broker code differs from the last entry pushed,
    // so this text sort decides which lines form one broker.
    std::sort(lines.begin(), lines.end());
    TraderList list;
    for (const std::string &line : lines) {
        std::string code = listBroker.text(line);
        // A line with no broker code adds neither a broker nor a trader.
        if (code.empty()) continue;
        if (list.brokers_.empty() || list.brokers_.back().code != code)
            list.brokers_.push_back({code, listBrokerName.text(line), {}});
        TraderRec t{listTraderNo.text(line), listTraderName.text(line), listUser.text(line)};
        // The broker entry is pushed before this check, so a broker line without a trader number
        // still lists the broker, with no trader for that line.
        if (t.number.empty()) continue;
        // emplace does not overwrite, so the first line of a trader number keeps its name and user
        // ID in the maps.
        list.names_.emplace(t.number, t.name);
        list.userIds_.emplace(t.number, t.userId);
        list.brokers_.back().traders.push_back(std::move(t));
    }
    return list;
}

std::string TraderList::nameOf(std::string_view number) const {
    auto it = names_.find(number);
    // Falls back to the number itself when it is unknown or its name is empty: nameOf("12345")
    // with no entry returns "12345".
    return it == names_.end() || it->second.empty() ? std::string(number) : it->second;
}

std::string TraderList::userIdOf(std::string_view number) const {
    return find(userIds_, number);
}

// Walks the brokers in their sorted order and returns the first match; an empty user ID is refused
// first, so list lines with a blank user ID never match.
std::string TraderList::numberOfUser(std::string_view userId) const {
    if (userId.empty()) return {};
    for (const auto &b : brokers_)
        for (const auto &t : b.traders)
            if (t.userId == userId) return t.number;
    return {};
}

// Same walk as numberOfUser, returning the broker code that holds the matching trader.
std::string TraderList::brokerOfUser(std::string_view userId) const {
    if (userId.empty()) return {};
    for (const auto &b : brokers_)
        for (const auto &t : b.traders)
            if (t.userId == userId) return b.code;
    return {};
}

// ---- trade rows ------------------------------------------------------------------------------

std::optional<TradeRow> ReadTradeLine(std::string_view line, std::string *why) {
    // Trailing CR and LF are cut so a line read with CRLF endings parses against the same field
    // positions.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return readRow(TradeHistoryLine, line, why);
}

std::optional<TradeRow> ReadTradeNotice(std::string_view record, std::string *why) {
    return readRow(records::TradeNotice, record, why);
}

// Joins two-character slices with ':'. For example, "09301245" becomes "09:30:12:45", and an odd
// length leaves a short last slice: "093" becomes "09:3".
std::string PairedTime(std::string_view time) {
    std::string out;
    for (std::size_t i = 0; i < time.size(); i += 2) {
        if (i) out += ':';
        out += time.substr(i, 2);
    }
    return out;
}

// '?' accepts any kind, and '2' also accepts '6': KindMatches('2', '6') is true, KindMatches('1',
// '6') is false.
bool KindMatches(char chosen, char kind) {
    if (chosen == '?') return true;
    if (chosen == '2') return kind == '2' || kind == '6';
    return chosen == kind;
}

TradeFile ReadTradeFile(const std::vector<std::string> &lines, const TradeChoice &choice,
                        const CurrencyOf &currencyOf, const std::string &homeCurrency) {
    TradeFile file;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string why;
        auto row = ReadTradeLine(lines[i], &why);
        if (!row) {
            // Log line numbers are 1-based positions in the file.
            file.log.push_back("trade history line " + std::to_string(i + 1) + " left out: " + why);
            continue;
        }
        std::string currency = currencyOf(row->stock);
        // Set before the kind and currency filters, so a row left out below still marks the file
        // as holding another currency.
        if (currency != homeCurrency) file.otherCurrency = true;
        // PrepareQuery sends declarations as '?', so the file holds every kind and kind '2' is
        // narrowed here; other kinds are asked for as chosen and are not filtered again.
        if (choice.kind == '2' && !KindMatches('2', row->kind)) continue;
        if (!choice.currency.empty() && currency != choice.currency) continue;
        file.rows.push_back(std::move(*row));
    }
    // Times compare as text; stable_sort keeps the file's order among equal times, and the
    // is_sorted check skips sorting when the file is already in order.
    auto byTime = [](const TradeRow &a, const TradeRow &b) { return a.time < b.time; };
    // The exchange's file comes in time order: sorted only when it is not.
    if (!std::is_sorted(file.rows.begin(), file.rows.end(), byTime))
        std::stable_sort(file.rows.begin(), file.rows.end(), byTime);
    return file;
}

// ---- totals ----------------------------------------------------------------------------------

long long LineAmount(long long priceCents, long long quantity) {
    // Multiplies in hundredths and truncates once: 12.35 (1235) × 1000 gives 1235000 / 100 =
    // 12350; 12.33 (1233) × 3 gives 3699 / 100 = 36.
    return priceCents * quantity / 100;
}

Totals SumRows(const std::vector<TradeRow> &rows) {
    Totals t;
    for (const TradeRow &r : rows) {
        long long amount = LineAmount(r.priceCents, r.quantity);
        // A side other than '1' or '2' is counted in neither total.
        if (r.side == '1') {
            t.buyQuantity += r.quantity;
            t.buyAmount += amount;
        } else if (r.side == '2') {
            t.sellQuantity += r.quantity;
            t.sellAmount += amount;
        }
    }
    return t;
}

// A comma goes before each digit whose count of remaining digits is a multiple of three: 1234567
// gives "1,234,567". The sign is handled apart from the digits.
std::string Grouped(long long value) {
    bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string Average(long long amount, long long quantity) {
    if (quantity == 0) return {};
    // The sign is worked out once and the division is done on magnitudes, so rounding is half away
    // from zero.
    bool negative = (amount < 0) != (quantity < 0);
    if (amount < 0) amount = -amount;
    if (quantity < 0) quantity = -quantity;
    long long whole = amount / quantity, rest = amount % quantity;
    // Four decimals rounded half up in integers. Example: amount 12350 and quantity 1000 give
    // whole 12, rest 350, frac (3500000 + 500) / 1000 = 3500, shown as "12.35".
    long long frac = (rest * 10000 + quantity / 2) / quantity;
    // Rounding can reach a full unit: amount 59999 and quantity 30000 give whole 1, rest 29999 and
    // frac 10000, which carries to whole 2 and frac 0, shown as "2.0".
    if (frac == 10000) {
        ++whole;
        frac = 0;
    }
    std::string decimals = std::to_string(frac);
    // Left-pads to four digits so frac 35 reads as ".0035", and not as ".35".
    decimals.insert(0, 4 - decimals.size(), '0');
    // Trailing zeros are dropped but one digit always stays.
    while (decimals.size() > 1 && decimals.back() == '0')
        decimals.pop_back();
    return (negative ? "-" : "") + Grouped(whole) + "." + decimals;
}

TotalsText FormatTotals(const Totals &t, bool allCurrencies, bool anyRow) {
    TotalsText x;
    // The no-row check comes before the all-currency check, so an empty grid shows its notice
    // whichever currency is chosen.
    if (!anyRow) {
        x.status = L("目前無成交明細資料！");
        return x;
    }
    if (allCurrencies) return x;
    x.status = L("買總量:") + Grouped(t.buyQuantity) + L("股") + L(",買成交總額:") +
               Grouped(t.buyAmount) + L("元") + L(",賣總量:") + Grouped(t.sellQuantity) + L("股") +
               L(",賣成交總額:") + Grouped(t.sellAmount) + L("元");
    x.buyAverage = Average(t.buyAmount, t.buyQuantity);
    x.sellAverage = Average(t.sellAmount, t.sellQuantity);
    // Buy minus sell; when more is sold, Grouped shows a leading '-'.
    x.netQuantity = Grouped(t.buyQuantity - t.sellQuantity);
    x.netAmount = Grouped(t.buyAmount - t.sellAmount);
    return x;
}

// ---- order rows ------------------------------------------------------------------------------

std::optional<OrderRow> ReadOrderLine(std::string_view line, std::string *why) {
    // Same CR/LF trimming as ReadTradeLine.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const FieldTable &t = OrderHistoryLine;
    auto fail = [why](std::string reason) -> std::optional<OrderRow> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!IsPrintableCp950(line)) return fail("not code page 950 text");
    auto price = t.scaled(line, "price");
    auto quantity = t.scaled(line, "quantity");
    if (!price) return fail("price \"" + t.raw(line, "price") + "\" is not a number");
    if (!quantity) return fail("quantity \"" + t.raw(line, "quantity") + "\" is not a number");
    // First character of a field, or ' ' when it is empty, as in readRow.
    auto first = [&](std::string_view f) {
        std::string v = t.raw(line, f);
        return v.empty() ? ' ' : v[0];
    };
    OrderRow r;
    r.stock = t.text(line, "stock");
    r.orderNo = t.text(line, "orderNo");
    r.broker = t.text(line, "broker");
    r.marketSeq = t.text(line, "marketSeq");
    r.account = t.text(line, "account");
    r.unit = first("unit");
    r.side = first("side");
    r.priceCents = *price;
    r.quantity = *quantity;
    r.trader = t.text(line, "trader");
    r.event = first("event");
    r.time = t.text(line, "time");
    return r;
}

OrderFile ReadOrderFile(const std::vector<std::string> &lines, std::string_view broker) {
    OrderFile file;
    // Walks backwards so the rows come out newest first; the log still names each line by its
    // 1-based position in the file.
    for (std::size_t i = lines.size(); i-- > 0;) {
        std::string why;
        auto row = ReadOrderLine(lines[i], &why);
        if (!row) {
            file.log.push_back("order history line " + std::to_string(i + 1) + " left out: " + why);
            continue;
        }
        // An empty broker keeps the lines of every broker.
        if (!broker.empty() && row->broker != broker) continue;
        file.rows.push_back(std::move(*row));
    }
    return file;
}

// ---- broker and trader choices ---------------------------------------------------------------

namespace {
// rights is a bit mask; either the supervisor or the front-desk bit sees the whole firm.
bool seesFirm(int rights) {
    return (rights & (kRightSupervisor | kRightFrontDesk)) != 0;
}
} // namespace

BrokerChoices ChooseBrokers(HistoryWindow window, int rights, const TraderList &list,
                            std::string_view loggedBroker) {
    BrokerChoices c;
    auto entry = [](const BrokerRec &b) { return Choice{b.code, b.code + "-" + b.name}; };
    if (seesFirm(rights)) {
        c.enabled = true;
        // The empty-code whole-firm entry is added only when the list has more than one broker.
        // selected is taken from the size before each push, so with brokers A and B and logged-in
        // B the entries are ["", A, B] and selected is 2.
        if (list.brokers().size() > 1) c.brokers.push_back({"", L("全公司")});
        for (const auto &b : list.brokers()) {
            // When the logged-in broker is not in the list, selected stays 0.
            if (b.code == loggedBroker) c.selected = c.brokers.size();
            c.brokers.push_back(entry(b));
        }
        return c;
    }
    // Branch rights leave enabled false and offer only the own broker; when the list lacks it, the
    // bare code stands as both code and text.
    if (rights & kRightBranch) {
        for (const auto &b : list.brokers())
            if (b.code == loggedBroker) c.brokers.push_back(entry(b));
        if (c.brokers.empty())
            c.brokers.push_back({std::string(loggedBroker), std::string(loggedBroker)});
        return c;
    }
    // The refusal text depends on the window; a non-empty refusal tells the caller to close.
    c.refusal = window == HistoryWindow::Orders
                    ? L("委託只允許前台及主管權限,您的權限無法查詢委託明細!")
                    : L("委託只允許KeyIn及主管權限,您的權限無法查詢委託明細!");
    return c;
}

std::vector<Choice> ChooseTraders(int rights, const TraderList &list, std::string_view broker) {
    std::vector<Choice> out;
    // Only firm rights get the empty-code entry for every trader; an empty broker lists the
    // traders of each broker in list order.
    if (seesFirm(rights)) out.push_back({"", L("全部人員")});
    for (const auto &b : list.brokers())
        if (broker.empty() || b.code == broker)
            for (const auto &t : b.traders)
                out.push_back({t.number, list.nameOf(t.number)});
    return out;
}

// ---- grid texts and the printed report -------------------------------------------------------

namespace {
std::vector<std::string> lits(std::initializer_list<const char *> texts) {
    std::vector<std::string> out;
    for (const char *t : texts)
        out.push_back(L(t));
    return out;
}

std::string sideText(char side) {
    return side == '1' ? L("買") : side == '2' ? L("賣") : std::string();
}

// Text longer than the width is not cut, so a long cell pushes the later columns of its line to
// the right.
std::string padTo(const std::string &text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Print widths per grid column; for example, order column 7 (side) takes 10 characters and trade
// column 9 takes 11.
std::size_t printWidth(HistoryWindow w, int column) {
    if (w == HistoryWindow::Orders) {
        switch (column) {
        case 4:
        case 5:
        case 10:
        case 11:
        case 12:
            return 14;
        case 7:
            return 10;
        default:
            return 13;
        }
    }
    switch (column) {
    case 0:
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
        return 14;
    case 9:
        return 11;
    default:
        return 13;
    }
}

// The order report skips columns 3 and 8, which OrderCells leaves empty, and column 6 (unit); the
// trade report prints each column.
bool printed(HistoryWindow w, int column) {
    return w == HistoryWindow::Trades || (column != 3 && column != 6 && column != 8);
}

std::string printLine(HistoryWindow w, const std::vector<std::string> &cells) {
    std::string line;
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        if (!printed(w, c)) continue;
        std::string t = Trim(cells[static_cast<std::size_t>(c)]);
        // Trimmed before padding, with an empty cell printed as "-" so its column stays visible in
        // the line.
        line += padTo(t.empty() ? std::string("-") : t, printWidth(w, c), RightAligned(w, c));
    }
    return line;
}
} // namespace

// Built once on first call; the returned reference stays valid for the program's life.
const std::vector<std::string> &ColumnTitles(HistoryWindow window) {
    static const std::vector<std::string> orders =
        lits({"時間", "股票", "委託單號", "對象", "市場序號", "投資人帳號", "類別", "買賣", "交割",
              "價格", "數量(股)", "交易員", "券商", "狀態"});
    static const std::vector<std::string> trades =
        lits({"時間", "股票", "幣別", "委託序號", "對象", "成交序號", "投資人帳號", "類別", "買賣",
              "交割", "價格", "數量(股)", "交易員"});
    return window == HistoryWindow::Orders ? orders : trades;
}

bool RightAligned(HistoryWindow window, int column) {
    // Price and quantity columns: 9 and 10 in the order grid, 10 and 11 in the trade grid.
    return window == HistoryWindow::Orders ? column == 9 || column == 10
                                           : column == 10 || column == 11;
}

std::string TradeKindText(char kind) {
    switch (kind) {
    case '1':
        return L("點選成交");
    case '2':
        return L("成交申報");
    case '4':
        return L("報價驅動");
    case '5':
        return L("委託驅動");
    case '6':
        return L("中介交易");
    default:
        return {};
    }
}

// Column 9 and any column past 12 fall to the default and are empty.
std::string TradeCell(const TradeRow &r, int column, const std::string &currencyName) {
    switch (column) {
    case 0:
        return PairedTime(r.time);
    case 1:
        return r.stock;
    case 2:
        return currencyName;
    case 3:
        return r.orderSeq;
    case 4:
        return r.counterBroker;
    case 5:
        return r.tradeSeq;
    case 6:
        return r.account;
    case 7:
        return TradeKindText(r.kind);
    case 8:
        return sideText(r.side);
    case 10:
        return FormatScaled(r.priceCents, 2);
    case 11:
        return std::to_string(r.quantity);
    case 12:
        return r.trader;
    default:
        return {};
    }
}

std::vector<std::string> TradeCells(const TradeRow &r, const std::string &currencyName) {
    std::vector<std::string> cells;
    cells.reserve(kTradeColumns);
    for (int c = 0; c < kTradeColumns; ++c)
        cells.push_back(TradeCell(r, c, currencyName));
    return cells;
}

std::vector<std::string> OrderCells(const OrderRow &r, const TraderList &traders) {
    static const std::vector<std::string> events =
        lits({"新增", "修改交割", "部分刪除", "全部刪除", "部分成交", "全部成交"});
    // Event '1' to '6' maps to index event - '1', so '5' picks the fifth text; any other value
    // shows empty.
    std::string unit = r.unit == '1' ? L("張") : r.unit == '2' ? L("股") : std::string();
    std::string event =
        r.event >= '1' && r.event <= '6' ? events[static_cast<std::size_t>(r.event - '1')] : "";
    // Only a six-character time is reformatted; any other length is shown as stored.
    std::string time = r.time.size() == 6 ? PairedTime(r.time) : r.time;
    return {time,
            r.stock,
            r.orderNo,
            std::string(),
            r.marketSeq,
            r.account,
            unit,
            sideText(r.side),
            std::string(),
            FormatScaled(r.priceCents, 2),
            std::to_string(r.quantity),
            r.trader.empty() ? std::string() : traders.nameOf(r.trader),
            r.broker,
            event};
}

namespace {
// Each row's key is computed once, not on every comparison, which matters for SortOrderRows, where
// a key means building all of a row's cells. Descending compares keys[b] < keys[a], so stable_sort
// still keeps equal keys in their previous order.
template <typename Row, typename Number, typename Text>
void sortRows(std::vector<Row> &rows, bool numeric, bool ascending, Number number, Text text) {
    // The rows are sorted as indexes over their keys and moved once into their new order.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (numeric) {
        std::vector<long long> keys;
        keys.reserve(rows.size());
        for (const Row &r : rows)
            keys.push_back(number(r));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    } else {
        std::vector<std::string> keys;
        keys.reserve(rows.size());
        for (const Row &r : rows)
            keys.push_back(text(r));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    }
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}
} // namespace

void SortTradeRows(std::vector<TradeRow> &rows, int column, bool ascending,
                   const CurrencyOf &currencyOf) {
    // Used only when column is 10 or 11; any other column sorts by its cell text.
    auto number = [column](const TradeRow &r) { return column == 10 ? r.priceCents : r.quantity; };
    auto text = [&](const TradeRow &r) {
        // Only the currency column needs the name, so currencyOf is called just for column 2.
        return TradeCell(r, column, column == 2 ? currencyOf(r.stock) : std::string());
    };
    sortRows(rows, column == 10 || column == 11, ascending, number, text);
}

void SortOrderRows(std::vector<OrderRow> &rows, int column, bool ascending,
                   const TraderList &traders) {
    auto number = [column](const OrderRow &r) { return column == 9 ? r.priceCents : r.quantity; };
    auto text = [&](const OrderRow &r) {
        // The key is the shown text, so the trader column sorts by trader name, and time sorts by
        // its "hh:mm:ss" form.
        return OrderCells(r, traders)[static_cast<std::size_t>(column)];
    };
    sortRows(rows, column == 9 || column == 10, ascending, number, text);
}

std::vector<std::string> PrintReport(HistoryWindow w, const PrintHeading &h,
                                     const std::vector<std::vector<std::string>> &rows) {
    bool trades = w == HistoryWindow::Trades;
    std::vector<std::string> out;
    // The heading is built from fixed runs of spaces and rules of 150 characters around the title,
    // the date and the query's choices.
    out.push_back(std::string(62, ' ') + L(trades ? "Zel系統_成交查詢" : "Zel系統_委託查詢"));
    out.push_back(std::string(120, ' '));
    out.push_back(std::string(130, ' ') + L("列表日期:") + h.date);
    out.push_back(std::string(150, '='));
    // The broker and trader values are padded so the labels on the two choice lines stand at the
    // same offsets.
    std::string choices = L("證券商: ") + padTo(h.broker, 31, false) + " " + L("交易員: ") +
                          padTo(h.trader, 27, false) + " ";
    choices += trades ? L("股票: ") + h.stock + L("    成交類別 : ") + h.tradeKind
                      : L("股票     : ") + h.stock;
    out.push_back(choices);
    out.push_back(L("投資人帳號 : ") + padTo(h.account, 31, false) + "   " + L("查詢開始時間: ") +
                  padTo(h.startTime, 27, false) + "   " + L("查詢結束時間: ") +
                  padTo(h.endTime, 27, false));
    out.push_back(std::string(150, '-'));
    out.push_back(printLine(w, ColumnTitles(w)));
    out.push_back(std::string(150, '-'));
    for (const auto &row : rows)
        out.push_back(printLine(w, row));
    out.push_back(std::string(150, '='));
    return out;
}

// ---- the query step --------------------------------------------------------------------------

QueryStep PrepareQuery(const QueryInput &in) {
    QueryStep step;
    // Checks run in this order: trader chosen, then the typed fields, then the record build. A
    // missing trader is reported even when the fields are also wrong.
    if (!in.traderChosen) {
        step.outcome = QueryStep::NoTrader;
        step.text = L("未選取交易員！");
        return step;
    }
    std::string account = Trim(in.account);
    // The trimmed account fails when it is longer than seven characters or when IsDigitText
    // refuses it.
    bool accountOk = account.size() <= 7 && IsDigitText(account);
    if (!accountOk || !IsQueryTime(in.startTime) || !IsQueryTime(in.endTime)) {
        step.outcome = QueryStep::FieldError;
        step.text = L("欄位錯誤,請輸入正確數值！");
        return step;
    }
    // A non-empty account is zero-padded to seven: "123" is sent as "0000123".
    if (!account.empty()) account.insert(0, 7 - account.size(), '0');
    HistoryQueryFields f;
    f.originId = in.originId;
    f.time = in.time;
    f.stock = in.stock;
    f.broker = in.broker;
    f.trader = in.trader;
    f.account = account;
    f.startTime = in.startTime;
    f.endTime = in.endTime;
    // Declarations go out as '?' and are narrowed when the file is read.
    f.tradeKind = in.kind == '2' ? '?' : in.kind;
    auto record = in.window == HistoryWindow::Orders ? BuildOrderHistoryQuery(f, in.loggedBroker)
                                                     : BuildTradeHistoryQuery(f);
    // A record the builder refuses is reported with the same field-error text.
    if (!record) {
        step.outcome = QueryStep::FieldError;
        step.text = L("欄位錯誤,請輸入正確數值！");
        return step;
    }
    step.record = *record;
    return step;
}

// ---- trade notices ---------------------------------------------------------------------------

NoticeAction ClassifyNotice(const TradeRow &notice, const NoticeState &s, const TraderList &traders,
                            const CurrencyOf &currencyOf) {
    // Order matters: the Ignore filters run first, then pending, then the StatusOnly filters, then
    // Requery. So a notice for another stock that arrives during a pending query is logged, and it
    // is not shown in the status bar.
    if (!s.gridFilled) return NoticeAction::Ignore;
    if (!s.choice.currency.empty() && currencyOf(notice.stock) != s.choice.currency)
        return NoticeAction::Ignore;
    if (!KindMatches(s.choice.kind, notice.kind)) return NoticeAction::Ignore;
    // Without firm rights, only notices whose trader user ID equals the logged-in user reach the
    // grid.
    if (!s.seesFirm && notice.trader != s.loggedUser) return NoticeAction::Ignore;
    if (s.pending) return NoticeAction::LogPending;
    if (!s.stock.empty() && notice.stock != s.stock) return NoticeAction::StatusOnly;
    if (!s.account.empty() && notice.account != s.account) return NoticeAction::StatusOnly;
    // The notice carries a user ID, so its broker is found through the list; the chosen trader
    // number is turned into a user ID for comparison.
    if (!s.broker.empty() && traders.brokerOfUser(notice.trader) != s.broker)
        return NoticeAction::StatusOnly;
    if (!s.trader.empty() && traders.userIdOf(s.trader) != notice.trader)
        return NoticeAction::StatusOnly;
    if (!inRange(notice.time, s.startTime, s.endTime)) return NoticeAction::StatusOnly;
    // Compares the first two characters of the counter broker and the logged-in broker: counter
    // "1234" with logged "1299" matches on "12" and gives Requery.
    if (s.broker.empty() && s.trader.empty() && notice.counterBroker.size() >= 2 &&
        s.loggedBroker.size() >= 2 && notice.counterBroker.compare(0, 2, s.loggedBroker, 0, 2) == 0)
        return NoticeAction::Requery;
    return NoticeAction::Update;
}

std::string NoticeStatusText(const TradeRow &n) {
    // Example: time "09301245", stock "2330", price 55000 and quantity 1000 give "09:30:12:45"
    // followed by the receipt text with the stock, price "550.00" and quantity "1000". This
    // assumes FormatScaled shows two decimals.
    return PairedTime(n.time) + L(" 收到") + n.stock + L("成交通知[價:") +
           FormatScaled(n.priceCents, 2) + L("量:") + std::to_string(n.quantity) + "]";
}

// A row is identified by trade sequence number and kind together; the first match is replaced in
// place, otherwise the notice is appended.
std::size_t UpsertRow(std::vector<TradeRow> &rows, const TradeRow &notice) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].tradeSeq == notice.tradeSeq && rows[i].kind == notice.kind) {
            rows[i] = notice;
            return i;
        }
    rows.push_back(notice);
    return rows.size() - 1;
}

} // namespace orders::history
