// The rules of the quote alarm settings window (設定零庫存股票, tag 210), without widgets: one
// row per recommended stock from the login's quote alarm settings; a toggle of the 零庫存 cell
// sets the stock's sell switch ("Y" shown: switch "N"), a toggle of the hidden 部位已滿 cell its
// buy switch, each saved at once and followed by the order book's quote reminder; a header
// click sorts by its column, a second click on the same column reverses the order.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TzelQuoteAlarm;
class WindowContext;

class QuoteAlarmWindowLogic {
  public:
    enum Column { ColNoInventory, ColPositionFull, ColStock, ColName, ColumnCount };

    struct Row {
        char sell = 'Y'; // the sell switch: "N" shows 零庫存 "Y"
        char buy = 'Y';  // the buy switch: "N" shows 部位已滿 "Y"
        std::string stock;
        std::string name;
    };

    explicit QuoteAlarmWindowLogic(WindowContext &ctx);

    // Lists the settings again (none while the login has no quote alarm).
    void load();
    // Toggles the 零庫存 or the 部位已滿 cell of a row; false when nothing changed.
    bool toggle(int row, int column);
    void sortBy(int column);

    const std::vector<Row> &rows() const { return rows_; }
    std::string cell(int row, int column) const;
    // True when the cell shows a stock marked as having no inventory (drawn red).
    bool marked(int row, int column) const;
    static std::string Header(int column);
    // The two explanations above the grid.
    static std::string NoInventoryNote();
    static std::string PositionFullNote();

    std::function<void()> onChanged;

  private:
    TzelQuoteAlarm *alarm() const;

    WindowContext &ctx_;
    std::vector<Row> rows_;
    int sortColumn_ = -1;
    bool descending_ = false;
};
