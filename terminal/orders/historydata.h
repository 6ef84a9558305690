// The data of the order and trade history windows without a window: the trader list read into
// brokers and traders, the trade history file and trade notices read into rows, the buy and
// sell totals as exact integers with their texts, and what a trade notice does to a filled
// trade grid.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orders::history {

// ---- trader list -----------------------------------------------------------------------------

struct TraderRec {
    std::string number; // 5
    std::string name;   // 10
    std::string userId; // the user ID of the list line
};
struct BrokerRec {
    std::string code; // 4
    std::string name;
    std::vector<TraderRec> traders;
};

class TraderList {
  public:
    // Reads the trader list's lines (sorted as text first); consecutive lines with one broker
    // code form one broker. A line shorter than the list's layout reads its missing fields empty;
    // a line without a broker code is left out.
    static TraderList Read(std::vector<std::string> lines);

    const std::vector<BrokerRec> &brokers() const { return brokers_; }
    // The name of a trader number; the number itself when the list does not know it (the first
    // line of a number wins).
    std::string nameOf(std::string_view number) const;
    // The user ID of a trader number; empty when unknown.
    std::string userIdOf(std::string_view number) const;
    // The trader number of a user ID; empty when unknown.
    std::string numberOfUser(std::string_view userId) const;
    // The broker code of the trader with this user ID; empty when unknown.
    std::string brokerOfUser(std::string_view userId) const;

  private:
    std::vector<BrokerRec> brokers_;
    std::map<std::string, std::string, std::less<>> names_, userIds_;
};

// ---- trade rows ------------------------------------------------------------------------------

struct TradeRow {
    char kind = ' ';           // '1' click, '2' declared, '4' quote-driven, '5' order-driven, '6'
    std::string counterBroker; // 4
    std::string trader;        // user ID, up to 10
    std::string orderSeq;
    std::string account;
    std::string stock;
    char side = ' '; // '1' buy, '2' sell
    long long priceCents = 0;
    long long quantity = 0; // shares
    std::string tradeSeq;
    std::string time;   // eight digits hhmmss + hundredths (may be shorter)
    std::string status; // a declaration's status code (blank on other trades)
};

// The row of one trade history file line; nullopt with the reason when the line cannot be
// summed (price or quantity missing or not a number, text not code page 950).
std::optional<TradeRow> ReadTradeLine(std::string_view line, std::string *why = nullptr);
// The row of a trade notice record; nullopt as for ReadTradeLine.
std::optional<TradeRow> ReadTradeNotice(std::string_view record, std::string *why = nullptr);

// "hhmmsscc" as "hh:mm:ss:cc" (pairs of whatever digits there are).
std::string PairedTime(std::string_view time);

// What the trade query asked for, as the file and the notices are filtered by it.
struct TradeChoice {
    char kind = '?';      // '?' all, '1', '2' (declarations: kinds 2 and 6), '4', '5'
    std::string currency; // the currency name chosen; empty for all
};
// True when a trade of this kind belongs to the chosen kind.
bool KindMatches(char chosen, char kind);

// Looks up a stock's currency name; the home currency's name for a stock not in another.
using CurrencyOf = std::function<std::string(const std::string &stock)>;

struct TradeFile {
    std::vector<TradeRow> rows;   // the rows shown, in time order
    bool otherCurrency = false;   // a usable line of the file is not in the home currency
    std::vector<std::string> log; // one text per line left out as unreadable
};
// Reads the trade history file: unreadable lines logged and left out, declarations only for
// kind '2', the chosen currency only; rows sorted on their time (stable).
TradeFile ReadTradeFile(const std::vector<std::string> &lines, const TradeChoice &choice,
                        const CurrencyOf &currencyOf, const std::string &homeCurrency);

// ---- totals ----------------------------------------------------------------------------------

// A line's amount: quantity x price, computed in hundredths and truncated to whole units.
long long LineAmount(long long priceCents, long long quantity);

struct Totals {
    long long buyQuantity = 0, buyAmount = 0, sellQuantity = 0, sellAmount = 0;
};
Totals SumRows(const std::vector<TradeRow> &rows);

// "#,##0".
std::string Grouped(long long value);
// amount / quantity as "#,##0.0###" (rounded to four decimals); empty when quantity is 0.
std::string Average(long long amount, long long quantity);

struct TotalsText {
    std::string status; // the status bar
    std::string buyAverage, sellAverage, netQuantity, netAmount;
};
// The texts of the totals: with every currency chosen (amounts in different currencies are
// not added up) all empty; with no row the status says so and the figures are empty.
TotalsText FormatTotals(const Totals &t, bool allCurrencies, bool anyRow);

// ---- order rows ------------------------------------------------------------------------------

struct OrderRow {
    std::string stock, orderNo, broker, marketSeq, account;
    char unit = ' '; // '1' lots, '2' shares
    char side = ' '; // '1' buy, '2' sell
    long long priceCents = 0;
    long long quantity = 0; // the event's shares
    std::string trader;     // trader number
    char event = ' ';       // '1' new .. '6' fully traded
    std::string time;       // hhmmss
};

// The row of one order history file line; nullopt with the reason as for ReadTradeLine.
std::optional<OrderRow> ReadOrderLine(std::string_view line, std::string *why = nullptr);

struct OrderFile {
    std::vector<OrderRow> rows;   // newest first
    std::vector<std::string> log; // one text per line left out as unreadable
};
// Reads the order history file from its last line to its first; with a broker code only the
// lines of that broker (empty: the whole firm).
OrderFile ReadOrderFile(const std::vector<std::string> &lines, std::string_view broker);

// ---- broker and trader choices ---------------------------------------------------------------

inline constexpr int kRightBranch = 16; // the own broker only
inline constexpr int kRightSupervisor = 8;
inline constexpr int kRightFrontDesk = 1;

struct Choice {
    std::string code; // broker code or trader number; empty for "全公司" and "全部人員"
    std::string text; // what the choice shows
};
struct BrokerChoices {
    std::string refusal; // not empty: the window shows it and closes
    std::vector<Choice> brokers;
    bool enabled = false; // broker and trader choices
    std::size_t selected = 0;
};
enum class HistoryWindow { Orders, Trades };
// The broker choice by the user's rights: right 8 or 1 every broker of the list (after
// "全公司" when there are several), enabled; right 16 the logged-in broker's own "code-name"
// entry alone, disabled; others the window's refusal. The logged-in broker is preselected.
BrokerChoices ChooseBrokers(HistoryWindow window, int rights, const TraderList &list,
                            std::string_view loggedBroker);
// The trader choice for a broker code (empty: every broker, then the choice is disabled and
// stays on its first entry): "全部人員" first with right 8 or 1, then the traders' names.
std::vector<Choice> ChooseTraders(int rights, const TraderList &list, std::string_view broker);

// ---- grid texts and the printed report -------------------------------------------------------

inline constexpr int kOrderColumns = 14; // 時間 .. 狀態; 3 對象 and 8 交割 stay empty
inline constexpr int kTradeColumns = 13; // 時間 .. 交易員; 9 交割 stays empty
// The grid's column titles.
const std::vector<std::string> &ColumnTitles(HistoryWindow window);
// True for a column shown right-aligned (price and quantity).
bool RightAligned(HistoryWindow window, int column);
// The texts of a trade row's cells; currencyName is the stock's currency name.
std::vector<std::string> TradeCells(const TradeRow &row, const std::string &currencyName);
// The text of one of a trade row's cells (empty for a column the grid does not have).
std::string TradeCell(const TradeRow &row, int column, const std::string &currencyName);
// The texts of an order row's cells (the trader shown by name when the list knows it).
std::vector<std::string> OrderCells(const OrderRow &row, const TraderList &traders);
// The text of a trade kind ("1" 點選成交 .. "6" 中介交易); empty for another.
std::string TradeKindText(char kind);

// Sorts the rows on a grid column (stable): price and quantity as numbers, the others by their
// cell text. currencyOf gives the currency column's text.
void SortTradeRows(std::vector<TradeRow> &rows, int column, bool ascending,
                   const CurrencyOf &currencyOf);
void SortOrderRows(std::vector<OrderRow> &rows, int column, bool ascending,
                   const TraderList &traders);

struct PrintHeading {
    std::string broker, trader, stock, tradeKind, account, startTime, endTime;
    std::string date; // "YYYY/MM/DD"
};
// The report lines of a grid: the title, the date, the query's choices, the column titles and
// one line per row (cells trimmed, "-" when empty, padded to their print widths on the side of
// the column's alignment). The order report leaves out columns 3, 6 and 8.
std::vector<std::string> PrintReport(HistoryWindow window, const PrintHeading &heading,
                                     const std::vector<std::vector<std::string>> &rows);

// ---- the query step --------------------------------------------------------------------------

struct QueryInput {
    HistoryWindow window = HistoryWindow::Trades;
    std::string originId, time; // time empty: now
    std::string loggedBroker;
    std::string broker; // the chosen broker's code; empty for the whole firm
    bool traderChosen = false;
    bool traderEnabled = true;
    std::string trader;  // the chosen trader number; empty for every trader
    std::string stock;   // empty for all
    std::string account; // as typed
    std::string startTime, endTime;
    char kind = '?'; // trade window: '?' all, '1', '2' declarations, '4', '5'
};
struct QueryStep {
    enum Outcome { Send, NoTrader, FieldError } outcome = Send;
    std::string record; // Send: the C10 or C22 to send
    std::string text;   // NoTrader, FieldError: the text to show
};
// The checks before a query and its record: no trader chosen (nothing is sent, whether the
// choice is enabled or not), an account that is not up to seven digits or a time that is not
// empty or six digits (checked here again, not only on leaving the field). The account is sent
// zero-padded to seven; declarations are asked for as every kind and filtered on reading.
QueryStep PrepareQuery(const QueryInput &in);

// ---- trade notices ---------------------------------------------------------------------------

// Where a trade notice goes once the grid is filled.
enum class NoticeAction {
    Ignore,     // not for this grid (not filled, other currency or kind, not the user's)
    LogPending, // a query or the trader list is pending: log it, ask for a new query
    StatusOnly, // another stock, account, broker, trader or time than chosen: status bar
    Requery,    // the whole firm and every trader chosen, a trade inside the firm: run again
    Update      // update the row with its trade sequence number and kind, or add it
};

struct NoticeState {
    bool gridFilled = false;
    bool pending = false;
    TradeChoice choice;
    std::string loggedUser;         // the user ID
    bool seesFirm = false;          // rights 8 or 1
    std::string loggedBroker;       // 4
    std::string stock;              // chosen stock; empty for all
    std::string account;            // entered account (7); empty for all
    std::string broker;             // chosen broker; empty for the whole firm
    std::string trader;             // chosen trader number; empty for every trader
    std::string startTime, endTime; // "hhmmss" or empty
};
NoticeAction ClassifyNotice(const TradeRow &notice, const NoticeState &state,
                            const TraderList &traders, const CurrencyOf &currencyOf);
// The status bar text of a notice kept out of the grid.
std::string NoticeStatusText(const TradeRow &notice);
// Updates the row with the notice's trade sequence number and kind or adds it at the end; the
// index of the row.
std::size_t UpsertRow(std::vector<TradeRow> &rows, const TradeRow &notice);

} // namespace orders::history
