// The declaration sheet's window logic without widgets: the grid's cells and edit rules, the
// day's declarations (C22, its answer and the file "C23"), declaring the rows one record at a
// time through the window's answer wait, the answers and trade notices, the time-out question,
// the batch import and the export classes, the message panel, error sign, busy state and close
// box, and the activity log lines.
//
//   query     C22 for all stocks of the firm and the user's trader code; the answer's file is
//             fetched into the download folder as "C23" (removed first, so a failed fetch never
//             shows an older file); its declarations replace the rows only when there are some
//   declare   the rows that pass their checks go out one by one as 0701 (see DeclareQueue)
//   waits     one request at a time; the time-out asks whether to send it again
//
// Texts are code page 950 bytes.
#pragma once

#include "trading/declare_logic.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class WindowContext;

namespace declare {

class TradeDeclLogic {
  public:
    // tables: the firm's brokers and recommended stocks (TablesOf for the program's).
    TradeDeclLogic(WindowContext &ctx, DeclareTables tables);
    ~TradeDeclLogic();
    TradeDeclLogic(const TradeDeclLogic &) = delete;
    TradeDeclLogic &operator=(const TradeDeclLogic &) = delete;

    // The tables of the logged-in firm from the terminal's reference data.
    static DeclareTables TablesOf(WindowContext &ctx);

    std::vector<DeclRow> &rows();
    int rowCount() const;
    const DeclareTables &tables() const;

    // ---- the grid ----
    // "對方券商", "客戶帳號", "股票代號", "幣別", "買賣", "價格", "數量", "", "中介交易", "狀態"
    static std::string Header(int column);
    // The shown text: the broker as its pick list entry when known, the stock as picked or by
    // its name when recommended (else the code), the currency name, "買"/"賣", "是"/"否"; the
    // status column's text is the status code.
    std::string cell(int row, int column) const;
    // The stock's currency is not the home currency (the cell shows red).
    bool foreignCurrency(int row) const;
    // Nothing while busy or on a row with a declaration number; the broker always; columns
    // 1, 2, 5-7 once the broker is filled; currency, side, intermediary and status never
    // (side and intermediary toggle).
    bool editable(int row, int column) const;
    // What an emptied cell opens with: price "0.01", lots "1", odd shares "0".
    static std::string DefaultText(int column);
    // The edit limits while typing: account at most 7, price 4.2 digits, lots 5, odd 3.
    static bool Accepts(int column, const std::string &text);
    // The dealer's edit (broker and stock as pick list entries); the row becomes new (1), or
    // edited (2) after a send. False when refused.
    bool edit(int row, int column, const std::string &text);
    // Double-click on side or intermediary: 1 <-> 2, Y <-> N (an empty one becomes 1 / N).
    bool toggle(int row, int column);
    // Leaving the account cell: the account check; a failure shows "客戶帳號不正確" and lights
    // the error sign (the row is only refused when declared).
    bool accountLeft(int row);
    // The column the cursor goes to after an edit of this one.
    static int NextColumn(int column);
    // An empty row for the dealer to fill at the end (none when the last is still empty).
    void appendRow();
    // The pick lists: the brokers (code + " - " + name) and the recommended stocks
    // (code(6) + "-" + name(6)).
    const std::vector<std::string> &brokerItems() const;
    const std::vector<std::string> &stockItems() const;

    // ---- commands ----
    void open();    // the first query, unless the user has no trader code
    void query();   // 查詢
    void declare(); // 申報 (the view has ended any cell edit)
    // 批次匯入: asks "請確認是否執行批次匯入U06", then appends the file's rows (status 1); a bad
    // line imports nothing and shows why.
    void importBatch();
    // 批次匯出 of class 1..5 to its file ("U04" in the download folder until another is chosen);
    // chooseFile asks for the file first ("另存新檔") and remembers it. False when nothing was
    // written.
    bool exportClass(int cls, bool chooseFile = false);
    std::string exportCaption(int cls) const; // "儲存至 " + file name
    std::string exportFile(int cls) const;

    // ---- from the window ----
    void onRecord(const std::string &record); // dispatch 240: "0523", "0524", "0702"
    void onFileAck(const std::string &ack);   // dispatch 600

    // ---- what the view shows ----
    bool busy() const;
    bool closeBoxEnabled() const;
    int countdown() const;              // seconds left of the answer wait
    const std::string &message() const; // the message panel
    bool messageBlinking() const;
    void clearMessage(); // the message shown long enough (the panel stops blinking)
    bool errorSign() const;
    const std::string &rowHint(int row) const; // the status cell's hint
    // "C->S:" / "S->C:" / "S->C(Query)" + record; the latest lines only.
    const std::deque<std::string> &activity() const;

    std::function<void(int row, int column)> focusCell;
    std::function<void()> onChanged;
    std::function<void()> onRowsReset; // rows replaced, added or removed
    // Runs a step later, after the events waiting (unset: at once); a large file is read in
    // such steps.
    std::function<void(std::function<void()> step)> post;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    void changed();
    void rowsReset();
    void show(const std::string &text, bool error = false);
    void idle();
    void timedOut();
    void onQueryAnswer(const std::string &record);
    void onDeclareAnswer(const std::string &record);
    void loadQueryFile();
    void loadSome();
    void resetQueue();
    void sendRecord(const std::string &record);
};

} // namespace declare
