// The trade price-limit window (tag 369): the grid of the recommended stocks with their two
// limits, typed in place, and the file import and export. The rules are TradePriceLogic's.
#pragma once

#include "maintenance/tradeprice_logic.h"
#include "shell/childwindow.h"

#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class RowTableModel;

class TfrmTradePriceMaintain : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmTradePriceMaintain(MainService &main, QWidget *parent = nullptr);
    ~TfrmTradePriceMaintain() override;

    TradePriceLogic &logic() { return *logic_; }
    QTableView *grid() const { return grdPrice; }
    RowTableModel *model() const { return model_; }

    QPushButton *btnImport = nullptr;
    QPushButton *btnExport = nullptr;
    QLabel *labMessage = nullptr;

  private:
    std::unique_ptr<TradePriceLogic> logic_;
    RowTableModel *model_ = nullptr;
    QTableView *grdPrice = nullptr;
};
