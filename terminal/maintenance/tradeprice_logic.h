// The rules of the trade price-limit window: the grid of the table (code, name, buy upper limit,
// sell lower limit; an empty limit cell is no limit), the edit rules of the two limit columns,
// and the export and import of the price-limit file. Against WindowContext only.
#pragma once

#include "maintenance/pricelimits.h"

#include <QString>
#include <functional>
#include <string>

class QWidget;
class WindowContext;

class TradePriceLogic {
  public:
    enum Column { colCode, colName, colBuy, colSell, columnCount };

    explicit TradePriceLogic(WindowContext &ctx, TradePriceLimits &table = tradePriceLimits());

    // The window the dialogs belong to (may stay null).
    void setParent(QWidget *parent) { parent_ = parent; }

    // ---- the grid ----
    int rowCount() const;
    // A cell's text (code page 950): a limit as its shortest number ("12.5"), "" without one.
    std::string cell(int row, int column) const;
    static bool editable(int column) { return column == colBuy || column == colSell; }
    // A typed limit (code page 950). Accepted (true): stored in the table. Refused: the message
    // is shown and the stored value stays.
    bool edit(int row, int column, const std::string &text);

    // ---- files ----
    // Asks for a file and writes every entry as a line, in table order.
    void exportFile();
    bool exportTo(const std::string &path);
    // Asks for a file and imports it.
    void importFile();
    // Reads a file, stores the limits of its good lines, writes the error lines to path +
    // ".err.txt" and opens it (or deletes an old one when there are none). False when the file
    // could not be read.
    bool importFrom(const std::string &path);

    // The shortest text of a limit in hundredths ("12.5", "12", "0.01").
    static std::string limitText(long long hundredths);
    // The error line of a faulty line (code page 950); empty for a good line.
    static std::string errorLine(const maint::PriceLimitLineCheck &check);

    // Called after the table changed (the grid repaints).
    std::function<void()> onChanged;

    // Opens the import's error file with its associated program. Tests replace it.
    static std::function<void(const std::string &path)> openErrorFile;

  private:
    PriceLimit *entry(int row);
    const PriceLimit *entry(int row) const;
    void changed();

    WindowContext &ctx_;
    TradePriceLimits &table_;
    QWidget *parent_ = nullptr;
};

// The caption of the window (code page 950).
std::string TradePriceCaption();
