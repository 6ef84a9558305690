// The rules of the point-and-click dealing window (點選成交, tag 322), without widgets: other
// brokers' open orders in the firm's recommended stocks as the market order book holds them,
// either the best buy and sell order of every stock or every order of one stock, and the
// double-click that opens a trade confirmation.
//
//   lists      two entry lists, buy and sell, in rank order (row i shows the i-th of each), with
//              an index per side by market sequence number; the grid has a row per rank (at
//              least one)
//   columns    eight flags "T"/"F", default "TTTTTTTT"; widths are the base widths times the
//              size ratio FrmRatio (percent)
//   choice     "####" (best orders of all stocks) or a stock code; up to four recent stocks,
//              newest first, kept as "BondIDs" of [Trade] in the user's "Group.ini" (codes of at
//              most six letters or digits that the firm recommends)
//   notices    0507 of other firms: all stocks reload, one stock adds, updates ("U" with
//              quantity 0 deletes) and deletes in price-time order; ignored while frozen
//   block mode COMMON "TradeBlockMode" = Y: frozen while the pointer is inside; a click keeps
//              the lines on screen and reloads, the double-click acts on the kept lines
//   dealing    the six steps of a double-click: a new window for a stock, the side of the
//              column, the trade price limits (while the session's switch is down), a
//              confirmation already open for the order, the cumulative quantity, and a new
//              confirmation with its entry in ConfirmTradeList
//   answers    0402 goes to the confirmation of its market sequence number and trade number; an
//              accepted answer no confirmation waits for is warned in the system log and shown
//              as a deal notice naming the order
//   codes      311 a confirmation closed, 853 its request's numbers, 606/607 window groups
//   closing    refused while a confirmation waits for its answer; idle ones close with it
//
// Texts are code page 950 bytes; prices compare as hundredths.
#pragma once

#include "trading/confirm_logic.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MarketBookOps;
class TradePriceLimits;
class WindowContext;

namespace dealing {

// One side's order at a rank.
struct Entry {
    std::string stock;      // trimmed
    std::string orderNo;    // 5
    std::string broker;     // 4
    std::string brokerName; // code page 950
    std::string marketSeq;  // 7
    std::string kind;       // 1
    std::string side;       // "1" buy, "2" sell
    std::string price;      // 7 as received; blank: no order at this rank
    std::string quantity;   // 8
    std::string time;       // 6
    bool blank() const;
    std::optional<long long> priceCents() const;
    long long shares() const;
};

// An order line of the book (buy entry 45, sell entry 45) as two entries; a short line reads
// its missing fields as empty.
std::pair<Entry, Entry> ParseOrderLine(const std::string &line);

// A price in hundredths in the shortest general form ("10", "10.5", "9.9").
std::string ShortPrice(long long cents);

// Column flags: a "PAR1" value of seven flags gets "F" after its first; a "PAR2" value shorter
// than eight gives the default.
std::string FlagsFromPar1(const std::string &par1);
std::string FlagsFromPar2(const std::string &par2);

class DealingLogic {
  public:
    enum Column {
        StockCol,
        CurrencyCol,
        BBroker,
        BPrice,
        BQty,
        SBroker,
        SPrice,
        SQty,
        ColumnCount
    };
    static constexpr const char *kAllStocks = "####";
    static constexpr const char *kDefaultFlags = "TTTTTTTT";
    static constexpr int kRecentCount = 4;
    static constexpr long long kMaxCumulative = 99999999;
    // The dispatch codes the window reads.
    static constexpr int kDispRecord = 240;
    static constexpr int kDispConfirmClosed = ConfirmLogic::kDispClosed;
    static constexpr int kDispNumbers = ConfirmLogic::kDispNumbers;
    static constexpr int kDispGroupRestore = 606;
    static constexpr int kDispGroupSave = 607;

    // What the window does for the logic (tests replace each).
    struct Ports {
        // The market order book (default: the process-wide one).
        std::function<MarketBookOps *()> book;
        // The trade price limits (default: the session's table, else the process-wide one).
        std::function<const TradePriceLimits *()> limits;
        // Opens a confirmation beside the window and returns it (nullptr: none opened).
        std::function<std::shared_ptr<ConfirmLogic>(const ConfirmSetup &)> openConfirm;
        // Opens a new dealing window for the stock at this position of the book's list.
        std::function<void(int position)> openStockWindow;
        // The window flashes its caption.
        std::function<void()> flash;
    };

    // One ConfirmTradeList entry. The confirmation is a guarded reference: it expires when the
    // confirmation is gone.
    struct ConfirmEntry {
        std::string stock;
        std::string marketSeq;
        std::string sideCode;
        std::string price;
        std::weak_ptr<ConfirmLogic> confirm;
        std::string tradeNo, seqNo; // once sent
    };

    DealingLogic(WindowContext &ctx, Ports ports);
    ~DealingLogic();

    // ---- choosing ----
    // The chooser's items: "####  最佳委託", then "code(6)name" per recommended stock.
    const std::vector<std::string> &items() const { return items_; }
    const std::string &choice() const { return choice_; }
    bool allStocks() const { return choice_ == kAllStocks; }
    // Shows "####" or a recommended stock (first six characters of an item, trimmed); false
    // when the code is neither.
    bool choose(const std::string &code);
    // Enter in the chooser: the typed code (first four characters, any case).
    bool chooseTyped(const std::string &typed);
    // Message $0384: the stock at this position of the book's list; -1 reloads the choice.
    void showPosition(int position);
    // F1: the shown book again.
    void reload();
    const std::vector<std::string> &recent() const { return recent_; }
    // Saves the recent stocks ("BondIDs" of [Trade] in the user's Group.ini).
    void saveRecent();
    std::string caption() const;

    // ---- lists and grid ----
    const std::vector<Entry> &buys() const { return buy_; }
    const std::vector<Entry> &sells() const { return sell_; }
    int rowCount() const;
    // A cell's text (empty for a blank side).
    std::string cellText(int row, int col) const;
    // The entry a row has on a side (nullptr: none).
    const Entry *entryAt(int row, bool buySide) const;
    // The index of a market sequence number on a side (-1: none).
    int indexOf(const std::string &marketSeq, bool buySide) const;

    // ---- columns ----
    const std::string &flags() const { return flags_; }
    bool columnVisible(int col) const { return flags_[col] == 'T'; }
    void setColumnVisible(int col, bool on);
    void setBuyColumnsVisible(bool on);
    void setSellColumnsVisible(bool on);
    int ratio() const { return ratio_; }
    int columnWidth(int col) const;
    int gridWidth() const;

    // ---- block mode ----
    bool blockMode() const { return blockMode_; }
    bool frozen() const { return frozen_; }
    void pointerEntered();
    void pointerLeft();
    // A single click (row -1: the header row).
    void click(int row, int col);

    // ---- dealing ----
    void doubleClick(int row, int col);
    bool popupEnabled() const { return popupEnabled_; }
    const std::vector<ConfirmEntry> &confirmations() const { return confirms_; }
    bool rememberPassword() const;
    void setRememberPassword(bool on);

    // ---- records and codes ----
    void onRecord(const std::string &record);
    void onDispatch(int code, const std::string &text);

    // ---- closing ----
    // True when the window may close: no confirmation waits for its answer. Idle confirmations
    // are closed; a waiting one comes forward with "申報交易待回應中‥".
    bool mayClose();

    std::function<void()> onChanged;

  private:
    void load();
    void fill(const std::vector<std::string> &lines);
    void rebuildIndexes();
    void setRecent(const std::string &code);
    void loadRecent();
    bool recommended(const std::string &code) const;
    bool safeCode(const std::string &code) const;
    void onOrderChange(const std::string &record);
    void addEntry(Entry e);
    void answer(const std::string &record);
    void confirmClosed(const std::string &text);
    void storeNumbers(const std::string &text);
    void groupRestore(const std::string &text);
    void groupSave(const std::string &text);
    bool priceAllowed(const Entry &e, bool sellToBuy);
    MarketBookOps *book() const;
    Entry entryOfNotice(const std::string &record) const;
    void message(const std::string &text);
    void changed();

    WindowContext &ctx_;
    Ports ports_;
    std::vector<std::string> items_;
    std::vector<std::string> codes_; // beside items_ (from the second)
    std::string choice_ = kAllStocks;
    std::vector<Entry> buy_, sell_;
    std::map<std::string, int> buyIndex_, sellIndex_;
    std::string flags_ = kDefaultFlags;
    int ratio_ = 100;
    std::vector<std::string> recent_;
    bool blockMode_ = false;
    bool frozen_ = false;
    std::optional<std::pair<std::vector<Entry>, std::vector<Entry>>> kept_;
    bool popupEnabled_ = true;
    std::vector<ConfirmEntry> confirms_;
    // Requests sent by confirmations that have closed: a late answer names its order.
    std::vector<ConfirmEntry> ended_;
    std::string groupIni_; // the user's Group.ini
    // Expires with the logic: a confirmation that outlives it tells nobody.
    std::shared_ptr<int> alive_;
};

} // namespace dealing
