// The declaration sheet's window logic without widgets: declaring the rows one record at a time
// through the window's answer wait, the answers and trade notices, the time-out question, the
// message panel, error sign, busy state and close box, and the activity log lines.
//
// Texts are code page 950 bytes.
#pragma once

#include "trading/declare_logic.h"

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
    const DeclareTables &tables() const;

    void declare();                           // 申報 (the view has ended any cell edit)
    void onRecord(const std::string &record); // dispatch 240: "0702", "0524"
    // 批次匯入: asks "請確認是否執行批次匯入U06", then appends the file's rows (status 1); a bad
    // line imports nothing and shows why.
    void importBatch();
    // 批次匯出 of class 1..5 to "U04" in the download folder; false when it cannot be written.
    bool exportClass(int cls);

    bool busy() const;
    bool closeBoxEnabled() const;
    const std::string &message() const; // the message panel
    bool errorSign() const;
    const std::string &rowHint(int row) const; // the status cell's hint
    std::vector<std::string> activity;         // "C->S:" / "S->C:" + record

    std::function<void(int row, int column)> focusCell;
    std::function<void()> onChanged;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace declare
