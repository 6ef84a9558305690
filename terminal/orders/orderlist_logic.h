// The order list (委託修改,刪除): the firm's open orders of the day, where orders are changed and
// deleted, batch order files are sent and the list's state is exported. Widget-free: it sees
// the terminal through its WindowContext; the view (orderlist_view.h) only draws the rows and
// passes the dealer's actions and the received records on.
//
//   rows          one per order: the grid's 18 columns (OrderRow), the file and line an
//                 imported row came from, and the outcome of its last send
//   query         C05, C06, the order file; change notices held while it runs
//   dealer        修改 (to the order entry strip), 刪除 (O03), the strip's results 502-504
//   notices       C07 keeps rows current; a C24 on a listed order re-queries (after the
//                 sending and the rows waiting to be sent)
//   sending       the queue of imported lines, one record in flight, answers matched by the
//                 sequence number they echo, time-outs, a summary on every stop
//   files         U07 once, U08 as it grows (through an ImportReader on its own thread; rows
//                 and checks here on the UI thread), U09 export, 存成匯入檔
//   log           the day's "OB" file of the log folder
#pragma once

#include "orders/orderfiles.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class WindowContext;

namespace orderlist {

// Columns of the grid.
enum Column {
    ColTime = 0,
    ColStock,
    ColOrderNo,
    ColTarget,
    ColMarketSeq,
    ColAccount,
    ColUnit,
    ColSide,
    ColSettle,
    ColPrice,
    ColQuantity,
    ColConfirmed,
    ColStatus,
    Col13,
    ColCode,
    ColBroker,
    ColUser,
    ColSideCode,
    kColumnCount
};

// The text of a status code: "完成", ..., "錯誤" + the two digits of a rejection.
std::string StatusText(const std::string &code);

enum class Outcome { None, InFlight, Accepted, Refused, TimedOut };

struct OrderRow {
    int id = 0; // stable identity while the row lives
    std::string time = "00:00:00";
    std::string stock;
    std::string orderNo = "XXXXX";     // terminal code + four characters
    std::string marketSeq = "XXXXXXX"; // 7 digits, "XXXXXXX", or "S" + the sequence number
    std::string account;               // 7 digits
    char unit = '1';                   // '1' 張, '2' 股
    long long price = 0;               // hundredths
    long long quantity = 0;            // column 10: shares
    long long confirmed = 0;           // column 11: the open quantity last confirmed
    std::string code = "00";           // column 14
    std::string hint;                  // the status cell's hint (an error's text)
    std::string broker;
    std::string user;     // 8 bytes of an imported line
    char side = '1';      // column 17: '1'-'4'
    bool changed = false; // column 10 holds an imported change (purple, bold italic)
    std::string file;     // the import file of the row's line ("" for the exchange's)
    int line = 0;
    int run = 0; // the import that last gave the row its line (summaries name this run's lines)
    Outcome outcome = Outcome::None;

    bool buy() const { return side == '1' || side == '3'; }
    // The market sequence number is the exchange's own (7 digits).
    bool ownSeq() const;
    std::string text(int column) const; // the grid's text of a column
};

// The choices of the export filter dialog.
struct ExportFilter {
    bool asImportFile = false; // "存成匯入檔"
    bool done = false, error = false, sent = false, unsent = false;
};

class OrderListLogic {
  public:
    explicit OrderListLogic(WindowContext &ctx);
    ~OrderListLogic();
    OrderListLogic(const OrderListLogic &) = delete;
    OrderListLogic &operator=(const OrderListLogic &) = delete;

    // ---- the view's hooks ----
    std::function<void()> onRowsReset;         // rows added, removed or reordered
    std::function<void(int row)> onRowChanged; // one row's cells
    std::function<void()> onStateChanged;      // buttons, info line, captions
    // Runs the query again later (the window posts 900 to itself); by default at once.
    std::function<void()> postRequery;
    // Interval of a continuous reader's passes (tests shorten it).
    int readerIntervalMs = 1000;

    // ---- lifetime ----
    void start(); // creation: reference prices (ONoCheck), the first query
    void close(); // stops both readers; logs the closing with the handle
    void setHandle(unsigned long long handle) { handle_ = handle; }

    // ---- the dealer ----
    void query();
    void modify(int row);
    void remove(int row);
    void send();             // 申報
    bool startBatchImport(); // after the question; false when refused
    bool startContinuousImport();
    void stopContinuousImport(const std::string &why = {});
    bool startAutoExport();
    void stopAutoExport();
    void setRememberImport(bool on);
    void setRememberExport(bool on);
    bool rememberImport() const;
    bool rememberExport() const;
    // The filter dialog's export; path empty for the default file. False with the message
    // shown when nothing was written.
    bool exportRows(const ExportFilter &filter, const std::string &path = {});
    std::string defaultExportPath(bool asImportFile) const;

    // ---- received ----
    void onRecord(const std::string &record);
    void onFileAck(const std::string &text);
    void onDispatch(int code, const std::string &text);
    void onTick(int elapsed);
    void onTimedOut();
    // A pass of a reader (the readers deliver it; tests may call it).
    void applyChunk(orderfiles::ImportMode mode, const orderfiles::ReaderChunk &chunk);

    // ---- state for the view ----
    const std::vector<OrderRow> &rows() const { return rows_; }
    const std::string &info() const { return info_; }
    std::string lblHint() const;
    // "第" + row + "筆錯誤:" + hint for a row with an error code; "" otherwise.
    std::string rowHint(int row) const;
    bool buttonsEnabled() const;
    bool sendVisible() const;
    bool continuousRunning() const { return continuous_; }
    bool autoExportRunning() const { return autoExport_; }
    bool batchRunning() const;
    bool inFlight() const { return flight_.has_value(); }
    bool querying() const { return querying_; }
    std::string caption() const;
    // The last summary of a stop of the imported lines (accepted, refused, timed out, unsent).
    const std::string &summary() const { return summary_; }

  private:
    enum class SendKind { New, Change, Delete };
    struct Flight {
        SendKind kind;
        int rowId;
        std::string seq; // five digits
        bool dealer;     // a deletion chosen in the list
    };

    WindowContext &ctx_;
    std::vector<OrderRow> rows_;
    int nextId_ = 1;
    int importRun_ = 0; // counts the imports started
    std::string info_;
    std::string summary_;
    // Bytes of each U08 read this login (kept in the session services, so that a list opened
    // again still knows them; here while logged out).
    std::map<std::string, std::size_t> &u08Sent();
    std::map<std::string, std::size_t> u08Local_;
    bool querying_ = false;
    bool queriedOnce_ = false;
    bool modifying_ = false; // a row is with the strip
    std::vector<std::string> c07Buffer_;
    std::string orderFileCode_, refFileCode_;
    std::map<std::string, long long> refPrices_;
    std::optional<Flight> flight_;
    std::map<std::string, Flight> late_; // timed-out sends by sequence number
    std::vector<int> queue_;             // row ids, in sending order
    bool c24Waiting_ = false;
    bool continuous_ = false;
    bool autoExport_ = false;
    unsigned long long handle_ = 0;
    QObject anchor_;
    std::unique_ptr<orderfiles::ImportReader> batchReader_, contReader_;
    std::string batchPath_, contPath_;

    // rows
    int indexOf(int id) const;
    int indexOfSeq(const std::string &marketSeq) const;
    void changed(int index);
    void reset();
    void removeAt(int index);
    void setStatus(OrderRow &r, const std::string &code, const std::string &hint = {});
    void setInfo(const std::string &text);
    void log(const std::string &text);
    void state();

    // query
    void loadOrderFile(const std::string &path);
    void applyC07(const std::string &record);
    void loadReferencePrices(const std::string &path);

    // sending
    void buildQueue();
    void sendNext();
    bool sendRow(OrderRow &r, SendKind kind, bool dealer);
    std::string sideToSend(const OrderRow &r);
    void onAnswer(const std::string &record);
    void applyAnswer(const Flight &f, const std::string &record, bool current);
    void stopSending(const std::string &why);
    void summarize(const std::string &why);
    void requeryIfDue();
    void exportAuto(const OrderRow &r, const std::string &code);

    // dealer results
    void onStripAdd(const std::string &text);
    void onStripChange(const std::string &text);
    void onStripAbandon(const std::string &text);

    // import
    std::string checkRecord(std::vector<OrderRow> &rows, const orderfiles::ImportRecord &rec,
                            const std::string &file);
    std::string setupPath() const;
    std::string obPath() const;
};

} // namespace orderlist
