// TQuotation (市場報價, tag 321): the thin view over QuotationLogic. A toolbar (申報, 查詢, 刪除,
// 報價, 檔案匯入, 批次匯出), the grid with a pick list in the stock column and edit limits in the
// price and volume columns, the pop-up menu pmFunction, five status panels (the message panel
// blinks while a message is shown, the last is the error sign) and the countdown.
//
// The main window opens the sheet hidden after the login; the dealer's close only minimises it.
// It really closes when the main window closes all its windows: the import workers stop, the
// window unregisters and "報價視窗關閉 [<handle>]" is logged when it goes.
#pragma once

#include "shell/childwindow.h"
#include "trading/quotation_logic.h"

#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QuoteTable;
class QToolBar;
class QToolButton;
class RowTableModel;
class SheetStatusBar;

class TQuotation : public TChildWindow {
    Q_OBJECT
  public:
    explicit TQuotation(MainService &main, QWidget *parent = nullptr);
    ~TQuotation() override;

    quotation::QuotationLogic &logic() { return logic_; }
    QTableView *grid() const;
    RowTableModel *model() const { return model_; }
    QWidget *quickWindow() const { return quick_; }
    QMenu *functionMenu() const { return pmFunction; }

    // The toolbar's buttons.
    void btnSendClick();
    void btnQueryClick();
    void btnDeleteClick();
    void btnQuoteClick();
    void btnImportClick();

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }
    void onDispatch(int code, const std::string &text) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildToolbar();
    void buildMenu();
    void render();
    void renderSoon();
    void post(int step, int a, int b);
    void menuCommand(int which); // the menu's queued 2 declare, 3 query, 4 delete
    bool editing() const;
    void commitEdit();
    std::string currentStock() const;
    void quickSearch(const QString &typed);

    quotation::QuotationLogic logic_;
    RowTableModel *model_ = nullptr;
    QuoteTable *grid_ = nullptr;
    QToolBar *toolbar_ = nullptr;
    QToolButton *btnSend = nullptr, *btnQuery = nullptr, *btnDelete = nullptr, *btnQuote = nullptr,
                *btnImport = nullptr, *btnExport = nullptr;
    QMenu *pmFunction = nullptr, *miExportOnce = nullptr;
    QAction *miSend = nullptr, *miQuery = nullptr, *miDelete = nullptr, *miImportOnce = nullptr,
            *miTools = nullptr, *miGradient = nullptr, *miOutline = nullptr;
    std::vector<QAction *> exportSaveItems_; // the "儲存至 ..." item of each class
    SheetStatusBar *status_ = nullptr;
    QTimer RxTimerSearch, RxTimerSwitchForm;
    QTimer renderTimer_;
    bool renderQueued_ = false;
    bool rowsAdded_ = false; // rows the grid has not been told of yet
    bool closeBoxEnabled_ = true;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    QString search_;
    QString caption_;
    QPointer<QWidget> quick_;
};
