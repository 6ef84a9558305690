// TfrmQuoteAlarm (設定零庫存股票, tag 210): a thin view over QuoteAlarmWindowLogic: the two
// explanations and the grid QuoteGrid (零庫存 shown, "Y" in red; 部位已滿 hidden); a double
// click on a switch cell toggles it, a header click sorts.
#pragma once

#include "shell/childwindow.h"
#include "trading/quotealarmwindow_logic.h"

class QLabel;
class QTableView;
class RowTableModel;

class TfrmQuoteAlarm : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmQuoteAlarm(MainService &main, QWidget *parent = nullptr);
    ~TfrmQuoteAlarm() override;

    QuoteAlarmWindowLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }
    QTableView *grid() const { return QuoteGrid; }

    // A double click on a cell of QuoteGrid.
    void QuoteGridDblClick(int row, int column);

  private:
    QuoteAlarmWindowLogic logic_;
    RowTableModel *model_ = nullptr;
    QTableView *QuoteGrid = nullptr;
    QLabel *labNoInventory = nullptr, *labPositionFull = nullptr;
};
