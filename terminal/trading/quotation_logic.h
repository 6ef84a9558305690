// The rules of the quotation sheet (報價單, tag 321), without widgets: the market maker's
// two-sided quotations of the firm's recommended stocks.
//
//   grid      one row per stock, a bid side and an ask side each with a price, board lots and
//             odd shares, and a side status 0..7 (0 none, 1 new, 2 changed, 3 confirmed,
//             4 no answer, 5 rejected, 6 deleted, 7 to delete)
//   declare   every modified side is checked, then sent one by one as P01 (quotation) or P02
//             (deletion); each waits for its P10 answer before the next goes out
//   query     C15 asks for the firm's quotations; C16 names the file, which is fetched, merged
//             with the change notices (C17) that arrived meanwhile and loaded into the grid
//   notices   C17 changes a side's confirmed volume (buffered while a query is under way)
//   files     batch import (U05), the query's reload, and exports by class
//
// Texts are code page 950 bytes.
#pragma once

#include "trading/quoteports.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class WindowContext;

namespace quotation {

enum Column {
    ColStock,
    ColCurrency,
    ColBidPrice,
    ColBidLots,
    ColBidOdd,
    ColBidStatus,
    ColAskPrice,
    ColAskLots,
    ColAskOdd,
    ColAskStatus,
    ColumnCount
};

// The side check's result: nothing to send, a bad quantity, a price the check refused, fine.
enum class Verdict { Empty, Quantity, Price, Normal };

// Kept beside every editable cell.
struct TCellData {
    std::string confirmedText;     // the text the host last confirmed
    long long confirmedVolume = 0; // shares the host holds for this side
    std::string statusText;
    bool modified = false;
};

struct Side {
    std::string price, lots, odd; // cell texts as shown
    TCellData cell[3];            // price, lots, odd
    int status = 0;               // side status 0..7 (the status cell)
    std::string statusText;       // two characters: "00", "??", the last two digits of a code; ""
    std::string hint;             // the status cell's hint (looked-up status text)
    std::string reference, reference8; // "" never confirmed; "000000"/"00000000" from a notice
};

struct Row {
    std::string stock;
    std::string name;
    std::string currency;
    Side side[2]; // [0] bid, [1] ask
};

class QuotationLogic {
  public:
    QuotationLogic(WindowContext &ctx, QuotePorts ports);
    ~QuotationLogic();
    QuotationLogic(const QuotationLogic &) = delete;
    QuotationLogic &operator=(const QuotationLogic &) = delete;

    // ---- the grid ----
    const std::vector<Row> &rows() const;
    int rowCount() const;
    // The shown text (stock: the code left-aligned in 6, "-", the name).
    std::string cell(int row, int column) const;
    // "股票", "幣別", "買價", "買量", "", "狀態", "賣價", "賣量", "", "狀態"
    static std::string Header(int column);
    // Nothing while busy; the stock only while the row has no confirmed quotation; prices and
    // volumes otherwise; currency and status never.
    bool editable(int row, int column) const;
    // What an emptied cell falls back to: "0.01", lots "2"/"3"/"5" by the price, "0".
    std::string defaultText(int row, int column) const;
    // The edit limits while typing.
    bool accepts(int column, const std::string &text) const;
    // The dealer's edit: sets the text, marks the cell modified and the side status 1 or 2;
    // false when refused.
    bool edit(int row, int column, const std::string &text);
    // The stock pick list: recommended stocks "code(6)-name".
    const std::vector<std::string> &stockItems() const;
    void appendRow();                           // an empty row the dealer fills
    int findRow(const std::string &code) const; // -1 none
    void setEditingRow(int row);                // the row with an open editor (-1 none)
    // Prices as numbers, volumes in shares, the stock as text; columns 1, 5 and 9 do not sort.
    void sortBy(int column, bool ascending);

    // ---- commands ----
    void open();    // the first query
    void declare(); // btnSend (the view has finished any edit)
    void query();   // btnQuery
    struct Selection {
        int top, bottom, left, right;
    };
    void deleteSides(const Selection &s); // btnDelete
    // Asks "請確認是否執行批次匯入U05" first.
    void importBatch();
    // Class 1..6; chooseFile asks for the file first ("另存新檔").
    void exportClass(int cls, bool chooseFile);
    std::string exportCaption(int cls) const; // "儲存至 " + file name
    static std::string ExportClassName(int cls);
    // The main window closes all: stops the workers; onClosable() when none is left.
    void closeAll();

    // ---- from the window ----
    void onRecord(const std::string &record); // dispatch 240: "0516", "0517", "0810"
    void onFileAck(const std::string &ack);   // dispatch 600
    void onQuickClosed();                     // dispatch 510
    // A queued step the view posted back (4, 5, 7, 8, 10, 11).
    void runStep(int step, int a = 0, int b = 0);
    void clearMessage(); // the message timer ran out (message panel plain)

    // ---- what the view shows ----
    bool busy() const; // buttons and close box disabled, countdown visible
    bool closeBoxEnabled() const;
    int countdown() const;          // seconds left, shown while busy
    std::string panel(int i) const; // status panels 0..4 (3 the message panel)
    bool messageBlinking() const;   // the flash timer runs while true
    bool errorSign() const;
    bool gridHidden() const; // while an import runs
    int sideStatus(int row, int side) const;
    std::string statusHint(int row, int side) const;

    // ---- the import workers ----
    // A record as an import worker delivers it (price in hundredths, volume in shares).
    struct Imported {
        int number = 0;
        std::string stock;
        char side = ' '; // 'B' or 'S'
        long long price = 0, volume = 0;
        bool volumeAllDigits = true;
        std::string reference, reference8, status;
    };
    enum class ImportKind { Batch = 0, Query = 1, QueryReload = 2 };
    // The workers' deliveries, applied on the UI thread (the reload first removes all rows).
    void applyImported(ImportKind kind, const std::vector<Imported> &records);
    void importRecordError(const std::string &message);
    void importFinished(ImportKind kind, int total, int good, int bad);
    // How an import starts: checks the file (an error is the log line, nothing imported), then
    // starts the kind's worker (failure: the reason). The program's workers unless replaced.
    enum class ImportStart { Started, Empty, Refused, Failed };
    std::function<ImportStart(ImportKind kind, const std::string &path, std::string *error)>
        startImport;

    // ---- to the view (set by the view; tests set them too) ----
    std::function<void()> onChanged; // rows or state changed (coalesce in the view)
    std::function<void(int first, int count)> onRowsInserted, onRowsRemoved;
    // Posts a step to be run later through runStep: 3 focus cell (a column, b row), 4, 5,
    // 6 (a: enable the close box), 7, 8, 10, 11 (a row).
    std::function<void(int step, int a, int b)> post;
    std::function<void(int row, int column)> focusCell; // step 3 (the view moves the cursor)
    std::function<void()> onClosable;                   // all workers ended after closeAll()

  private:
    Verdict checkSide(int row, int side, bool interactive);
    bool confirm(const std::string &message);
    void stopDeclare(int row, int side, Verdict v);
    void sendNext();
    bool beginImport(ImportKind kind, const std::string &path);
    void onAnswer(const std::string &record);
    void onQueryAnswer(const std::string &record);
    void onChange(const std::string &record);
    void applyChange(const std::string &record);
    void setConfirmed(Side &s, const std::string &price, long long volume);
    void timedOut();
    void mergeNotices(const std::string &path);
    std::string convertResult(const std::string &path);
    void endQuery();
    void reminder();
    void setBusy(bool b);
    void idle();
    void showMessage(const std::string &text);
    void clearErrorSign();
    void postStep(int step, int a, int b);
    std::string now() const;
    void changed();
    void rowsInserted(int first, int count);
    void removeRows(int first, int count);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace quotation
