// TfrmOrderH (委託明細查詢, tag 333) and TfrmTradeH (成交明細查詢, tag 324): thin views over
// OrderHistoryLogic and TradeHistoryLogic (history_logic.h). The choices, the fields, 查詢 and
// 列印, the grid (a model over the logic's rows), the information line (pnlInfo in the order
// window, the status bar in the trade window) and, in the trade window, kind, currency and the
// figures.
#pragma once

#include "orders/history_logic.h"
#include "shell/childwindow.h"

#include <QTimer>

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableView;
class RowTableModel;
class ValidatedLineEdit;

// What the two windows share.
class THistoryWindow : public TChildWindow {
    Q_OBJECT
  public:
    THistoryWindow(MainService &main, int tag, orders::history::HistoryLogic &logic,
                   QWidget *parent);
    ~THistoryWindow() override;

    QTableView *grid() const { return grid_; }
    RowTableModel *model() const { return model_; }
    QComboBox *brokerBox() const { return cboBrokerName; }
    QComboBox *traderBox() const { return cboTraderName; }
    QComboBox *stockBox() const { return cboStock; }
    QPushButton *queryButton() const { return cmdQuery; }
    QPushButton *printButton() const { return btnPrint; }
    ValidatedLineEdit *accountEdit() const { return txtInvNo; }
    ValidatedLineEdit *timeEdit(bool end) const { return end ? txtEndTime : txtStartTime; }
    // $0500 posted to the window.
    void post500();

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }
    void onDispatch(int code, const std::string &text) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Builds the grid and the common controls; the windows add theirs around them.
    void build(const std::vector<int> &hiddenColumns);
    virtual void render();
    virtual QColor cellColour(int row, int column) const = 0;
    virtual void showInfo(const QString &text) = 0;
    // Before the logic goes: no signal, filter or hook reaches it any more.
    void shutdown();

    orders::history::HistoryLogic &logic_;
    RowTableModel *model_ = nullptr;
    QTableView *grid_ = nullptr;
    QComboBox *cboBrokerName = nullptr, *cboTraderName = nullptr, *cboStock = nullptr;
    ValidatedLineEdit *txtInvNo = nullptr, *txtStartTime = nullptr, *txtEndTime = nullptr;
    QPushButton *cmdQuery = nullptr, *btnPrint = nullptr;
    QTimer seconds_;
    bool rendering_ = false;

  private:
    void selectFirst();
};

class TfrmOrderH : public THistoryWindow {
    Q_OBJECT
  public:
    explicit TfrmOrderH(MainService &main, QWidget *parent = nullptr);
    ~TfrmOrderH() override;
    orders::history::OrderHistoryLogic &logic() { return logic_; }
    QLabel *infoLine() const { return pnlInfo; }

  protected:
    QColor cellColour(int row, int column) const override;
    void showInfo(const QString &text) override;

  private:
    orders::history::OrderHistoryLogic logic_;
    QLabel *pnlInfo = nullptr;
};

class TfrmTradeH : public THistoryWindow {
    Q_OBJECT
  public:
    explicit TfrmTradeH(MainService &main, QWidget *parent = nullptr);
    ~TfrmTradeH() override;
    orders::history::TradeHistoryLogic &logic() { return logic_; }
    QStatusBar *statusBar() const { return status_; }
    QLabel *buyAverage() const { return lblBuyAverage; }
    QLabel *sellAverage() const { return lblSellAverage; }
    QLabel *netVolume() const { return lblNetStockVol; }
    QLabel *netCost() const { return lblNetCost; }
    QLabel *dollarNotice() const { return lblDollarNotice; }
    QComboBox *kindBox() const { return cboTradetype; }
    QComboBox *currencyBox() const { return cboDollar; }

  protected:
    void onDispatch(int code, const std::string &text) override;
    void render() override;
    QColor cellColour(int row, int column) const override;
    void showInfo(const QString &text) override;

  private:
    orders::history::TradeHistoryLogic logic_;
    QComboBox *cboTradetype = nullptr, *cboDollar = nullptr;
    QLabel *lblBuyAverage = nullptr, *lblSellAverage = nullptr, *lblNetStockVol = nullptr,
           *lblNetCost = nullptr, *lblDollarNotice = nullptr;
    QStatusBar *status_ = nullptr;
};
