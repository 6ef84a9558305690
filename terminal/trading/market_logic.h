// The rules of the market display (行情揭示, tag 341), without widgets: one row per stock with
// the previous-day average, the best quotation and best order of each side, the day's trading
// and the listing progress, loaded from the market data file and kept current by the
// exchange's change notices.
//
//   query      C31 with the dealer's own selection or "00" for all stocks (also for more than
//              99 selected codes); the answer wait shows the seconds and fails after
//              "Time Out"; C32 names the file (a file code of three letters or digits only,
//              saved under the window's own name in the download folder)
//   load       every line of the file becomes a row (all stocks, or only the selected ones);
//              the row index (code -> row) is rebuilt after the load, every sort and every
//              filter removal
//   notices    C33 best order, C34 best quotation, C35 trades: found through the row index;
//              while a load runs they are held and applied after it in arrival order (dropped
//              when the query fails). C36 and C61 replace the status lines. A trade notice
//              (C24) changes nothing: the trade columns come from C35
//   selection  "StockSel.ini" in the user's folder; codes of at most six letters or digits
//   drill-down double-click: own selection, the recommending brokers (Tstock), the best
//              quotations of a side (TBestQuotation), the trade details (P8 or P2 only)
//   filter     the rule as a pure function (FilterKeeps) and the dialog through a hook
//   log        "M" + broker + ".log" in the log folder: button clicks and every notice
//
// Texts are code page 950 bytes.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ReferenceData;
class WindowContext;

namespace market {

enum Column {
    ColSelected = 0,
    ColCode,
    ColName,
    ColCurrency,
    ColPreviousAverage,
    ColQuoteBidPrice,
    ColQuoteBidLots,
    ColQuoteBidOdd,
    ColQuoteAskPrice,
    ColQuoteAskLots,
    ColQuoteAskOdd,
    ColHigh,
    ColLow,
    ColAverage,
    ColLast,
    ColLastLots,
    ColLastOdd,
    ColTime,
    ColOrderBidPrice,
    ColOrderBidLots,
    ColOrderBidOdd,
    ColOrderAskPrice,
    ColOrderAskLots,
    ColOrderAskOdd,
    ColListingDate,
    ColProgress,
    kColumnCount
};

// The two header rows: the group (upper) and the column (lower).
std::string GroupHeader(int column);
std::string ColumnHeader(int column);
// Columns 18-23 (the best orders) are hidden.
bool ColumnShown(int column);
// The column a header click sorts by: an odd-share column sorts by the lots column before it.
int SortKeyColumn(int column);

// ---- cell formats ----
// A "0000.00" price as "0.00" right-aligned in 7; blank, zero or not a price: "   -".
std::string PriceCell(std::string_view raw);
// A quantity in shares as lots (all but the last three digits, right-aligned in lotWidth) and
// odd shares (the last three digits). Blank, all zeros or not a number: "-" right-aligned in
// lotWidth, and " - " (lot width 5) or "   -" (lot width 6) for the odd shares.
std::pair<std::string, std::string> QuantityCells(std::string_view raw, int lotWidth);
// "hhmmss" (the first six characters) as "hh:mm:ss"; otherwise "-".
std::string TimeCell(std::string_view raw);
// A listing date yyyymmdd in the Minguo calendar (minus 19110000), right-aligned in 7; 0,
// blank or not a number: "  -".
std::string ListingDateCell(std::string_view yyyymmdd);
// The listing progress text of a code; blank: "-"; unknown codes show themselves.
std::string ProgressText(std::string_view code);
// A whole number as "#,##0".
std::string Thousands(long long value);
// True when needle occurs in text starting on a character boundary (code page 950).
bool ContainsText(std::string_view text, std::string_view needle);

// ---- the filter (股票篩選) ----
enum class FilterBy { Code, Name, Industry };
enum class CompareOp { GreaterEqual, Greater, LessEqual, Less, Equal };
struct FilterCriteria {
    FilterBy by = FilterBy::Industry;
    CompareOp op = CompareOp::GreaterEqual;
    std::string code; // at most 6 characters; empty compares as "0000"
    std::string name;
    std::set<std::string> industries; // two-digit codes
};
// The industry boxes in their order: (code, name).
const std::vector<std::pair<std::string, std::string>> &IndustryBoxes();
// The operator names of the code comparison, in CompareOp order.
const std::vector<std::string> &CompareOpNames();
// Why the dialog's choice cannot be used (the message it shows; it stays open), or "".
std::string FilterError(const FilterCriteria &c);
// Whether a row stays: codes compare as text, names by containment, industries by the boxes.
bool FilterKeeps(const FilterCriteria &c, const std::string &code, const std::string &name,
                 const std::string &industry);

struct Row {
    std::string code; // trimmed
    std::string industry;
    std::array<std::string, kColumnCount> cell;
};

class MarketLogic {
  public:
    explicit MarketLogic(WindowContext &ctx);
    ~MarketLogic();
    MarketLogic(const MarketLogic &) = delete;
    MarketLogic &operator=(const MarketLogic &) = delete;

    // ---- to the view (set by the view; tests set them too) ----
    std::function<void()> onRowsReset;         // rows loaded, removed or reordered
    std::function<void(int row)> onRowChanged; // one row's cells
    std::function<void()> onStateChanged;      // buttons, status lines
    std::function<void(const std::string &code)> openStockBrokers;             // Tstock
    std::function<void(const std::string &code, char side)> openBestQuotation; // 'B' / 'S'
    std::function<void(const std::string &code, const std::string &trader)> openTradeHistory;
    // The filter dialog: the criteria, or nullopt when it was cancelled.
    std::function<std::optional<FilterCriteria>()> filterDialog;

    // ---- lifetime ----
    // Creation: the log file, the own selection, C31 (the selection, or "00") and C37.
    void start();

    // ---- the dealer ----
    void queryAll();      // 全部
    void querySelected(); // 自選
    void filter();        // 篩選
    void print();         // 列印
    // 搜尋: the row after `current` (wrapping) whose code or name contains the trimmed text;
    // -1 (and the message) when none does.
    int search(const std::string &text, int current);
    void doubleClick(int row, int column);
    // A header click: sorts by the column's text, each click reversing the previous direction.
    void sortBy(int column);

    // ---- from the window ----
    void onRecord(const std::string &record); // dispatch 240
    void onFileAck(const std::string &ack);   // dispatch 600

    // ---- what the view shows ----
    const std::vector<Row> &rows() const { return rows_; }
    std::string cell(int row, int column) const;
    // "代號: " + code + CR + "全名稱: " + name + CR + "淨值: " + net value.
    std::string hint(int row) const;
    int rowOf(const std::string &code) const; // through the row index; -1 none
    bool buttonsEnabled() const { return !busy_; }
    bool loading() const { return busy_; }
    const std::string &status() const { return status_; }
    const std::string &fundStatus() const { return fundStatus_; }
    std::string listLabel() const; // "目前Zel掛牌家數︰" + stocks in the stock table
    const std::vector<std::string> &selection() const { return selection_; }
    bool showingAll() const { return all_; }
    std::size_t heldNotices() const { return held_.size(); }
    std::string logPath() const;
    std::string filePath() const;

  private:
    void query(bool all);
    void readSelection();
    void saveSelection();
    bool selected(const std::string &code) const;
    void onQueryAnswer(const std::string &record);
    void loadFile();
    void endLoad(bool ok);
    void applyNotice(const std::string &record);
    void applyBestChange(const std::string &record, bool order);
    void applyTradeChange(const std::string &record);
    void totals(const std::string &record, bool fund);
    Row makeRow(const std::string &line, std::string *error) const;
    void rebuildIndex();
    void timedOut();
    void setStatus(const std::string &text);
    void writeLog(const std::string &text);
    void state();
    void reset();
    void rowChanged(int row);

    WindowContext &ctx_;
    std::vector<Row> rows_;
    std::map<std::string, int> index_;
    std::vector<std::string> selection_;
    std::vector<std::string> held_;
    bool all_ = true;
    bool busy_ = false;
    std::string fileCode_;
    bool descending_ = true; // the direction of the previous sort (the first click ascends)
    std::string status_, fundStatus_;
    std::FILE *log_ = nullptr;
};

// The lines of 推薦券商查詢 (Tstock) for a stock: the caption label and four lines and a
// separator per recommending broker.
struct StockBrokers {
    std::string caption;
    std::vector<std::string> lines;
};
StockBrokers StockBrokerLines(const ReferenceData &ref, const std::string &code);

} // namespace market
