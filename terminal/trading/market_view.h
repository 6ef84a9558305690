// The market display's windows, thin views over their logic (trading/market_logic.h,
// trading/bestquote_logic.h):
//   TfrmMarket      (行情揭示, tag 341): the buttons 全部, 自選, 篩選, 列印 and 搜尋, the stock
//                   count label, the grid grdMarket with its two header rows, the status lines
//                   stBar and Fund_stBar, the search flash tmrFlash
//   TBestQuotation  (報價資料, tag 343) and Tstock (推薦券商查詢, tag 342): one each, opened from
//                   TfrmMarket and reused by the next double-click
//   Tfillter        (股票篩選): the modal filter dialog; TfrmMarket opens it through
//                   Tfillter::hook, which tests replace
#pragma once

#include "shell/childwindow.h"
#include "trading/bestquote_logic.h"
#include "trading/market_logic.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableView;
class RowTableModel;

class Tfillter : public QDialog {
    Q_OBJECT
  public:
    explicit Tfillter(QWidget *parent = nullptr);
    // The criteria the dialog ended with (after "  查詢").
    market::FilterCriteria criteria() const;
    // "  查詢": accepts when the criteria can be used, else shows why and stays open.
    void btnQueryClick();

    // How TfrmMarket runs the dialog: the criteria, or nullopt when cancelled. Tests replace it.
    static std::function<std::optional<market::FilterCriteria>(QWidget *parent)> hook;

    QRadioButton *RadioButton_stockid = nullptr, *RadioButton_stockname = nullptr,
                 *RadioButton_stocktype = nullptr;
    QLineEdit *edtStockId = nullptr, *edtStockName = nullptr;
    QComboBox *ComboBox_compare = nullptr;
    std::vector<QCheckBox *> industryBoxes;
    QPushButton *btnInvert = nullptr, *btnQuery = nullptr, *btnCancel = nullptr;
};

class TBestQuotation : public TChildWindow {
    Q_OBJECT
  public:
    explicit TBestQuotation(MainService &main, QWidget *parent = nullptr);
    ~TBestQuotation() override;
    market::BestQuoteLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }
    // Shows the stock's side ('B' / 'S') and queries it.
    void showStock(const std::string &code, char side);

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }

  private:
    void render();

    market::BestQuoteLogic logic_;
    RowTableModel *model_ = nullptr;
    QLabel *lblCaption = nullptr, *lblSide = nullptr, *lblStatus = nullptr;
    QPushButton *btnQuery = nullptr;
    QTableView *grdQ = nullptr;
};

class Tstock : public TChildWindow {
    Q_OBJECT
  public:
    explicit Tstock(MainService &main, QWidget *parent = nullptr);
    void showStock(const std::string &code);
    QString caption() const;
    QString text() const;

  private:
    QLabel *lblCaption = nullptr;
    QPlainTextEdit *memo = nullptr;
};

class TfrmMarket : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmMarket(MainService &main, QWidget *parent = nullptr);
    ~TfrmMarket() override;

    market::MarketLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }
    QTableView *grid() const { return grdMarket; }
    QString statusText() const;
    QString fundStatusText() const;
    QLabel *listLabel() const { return lblList; }
    // The drill-down windows this window opened and that are still open.
    TBestQuotation *bestQuotation() const;
    Tstock *stockBrokers() const;

    void btnQueryClick();
    void btnSelClick();
    void btnFilterClick();
    void btnPrintClick();
    void btSearchStockNameClick();
    void cellDoubleClick(int row, int column);
    void headerClick(int column);

    QPushButton *btnQuery = nullptr, *btnSel = nullptr, *btnFilter = nullptr, *btnPrint = nullptr,
                *btSearchStockName = nullptr;
    QLineEdit *edtStockName = nullptr;

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }
    // The trade notice (901) is not read: the trade columns come from C35.
    void onDispatch(int, const std::string &) override {}
    // The first showing places the window at the top-left corner of the frame.
    void showEvent(QShowEvent *event) override;

  private:
    void render();
    void openStockBrokers(const std::string &code);
    void openBestQuotation(const std::string &code, char side);
    void openTradeHistory(const std::string &code, const std::string &trader);
    void placeChild(QWidget *child);
    void flashRow(int row);

    market::MarketLogic logic_;
    RowTableModel *model_ = nullptr;
    QTableView *grdMarket = nullptr;
    QLabel *lblList = nullptr;
    QStatusBar *stBar = nullptr, *Fund_stBar = nullptr;
    QTimer tmrFlash;
    int flashRow_ = -1, flashes_ = 0;
    bool placed_ = false;
};
