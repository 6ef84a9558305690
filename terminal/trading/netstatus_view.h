// TfrmNetStatus (當日買賣超查詢, tag 325): a thin view over NetStatusLogic: the stock and trade
// type boxes (closing either drop-down queries again), "查詢", the broker, query time and data
// date labels, the message panel (emptied 60 s after its last text) and the grid grdTrade.
#pragma once

#include "shell/childwindow.h"
#include "trading/netstatus_logic.h"

#include <QComboBox>
#include <QTimer>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class RowTableModel;

// A combo box that reports when its open drop-down closes (hiding the box, which also hides
// the drop-down, reports nothing when none was open).
class CloseUpComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
    std::function<void()> onCloseUp;

  private:
    bool open_ = false;
};

class TfrmNetStatus : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmNetStatus(MainService &main, QWidget *parent = nullptr);
    ~TfrmNetStatus() override;

    NetStatusLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }
    QTableView *grid() const { return grdTrade; }

    void cmdQueryClick();

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }

  private:
    void render();
    void takeInputs();

    NetStatusLogic logic_;
    RowTableModel *model_ = nullptr;
    CloseUpComboBox *cboStock = nullptr, *cbTradeType = nullptr;
    QPushButton *cmdQuery = nullptr;
    QLabel *lblBrokerName = nullptr, *lblQueryTime = nullptr, *lblDataDate = nullptr;
    QLabel *pnlMessage = nullptr;
    QTableView *grdTrade = nullptr;
    QTimer tmrPnl;
};
