// TTrade (成交申報, tag 323): the thin view over TradeDeclLogic. A toolbar (申報, 查詢, 批次匯入,
// 批次匯出), the grid with the broker and stock pick lists and the edit limits of the price and
// quantity columns, the pop-up menu pmFunction (F12 申報, F11 查詢, 工具列, 漸層模式, 外框字型)
// and the sheets' status bar. The menu's commands run after the current event, so that an
// open cell edit ends first; the close box does nothing while a declaration runs.
#pragma once

#include "shell/childwindow.h"
#include "trading/tradedecl_logic.h"

class QAction;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;
class RowTableModel;
class SheetStatusBar;
class TradeTable;

class TTrade : public TChildWindow {
    Q_OBJECT
  public:
    explicit TTrade(MainService &main, QWidget *parent = nullptr);
    ~TTrade() override;

    declare::TradeDeclLogic &logic() { return logic_; }
    QTableView *grid() const;
    RowTableModel *model() const { return model_; }
    QMenu *functionMenu() const { return pmFunction; }

    void btnSendClick();
    void btnQueryClick();
    void btnImportClick();
    // Moves the cursor after an edit of the cell (the next column, a new row at the end).
    void cellEdited(int row, int column);

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildToolbar();
    void buildMenu();
    void render();
    void renderSoon();
    void post(const std::function<void()> &step);
    void menuCommand(int which); // the menu's queued 2 declare, 3 query
    void commitEdit();

    declare::TradeDeclLogic logic_;
    RowTableModel *model_ = nullptr;
    TradeTable *grid_ = nullptr;
    QToolBar *toolbar_ = nullptr;
    QToolButton *btnSend = nullptr, *btnQuery = nullptr, *btnImport = nullptr, *btnExport = nullptr;
    QMenu *pmFunction = nullptr, *miExportOnce = nullptr;
    QAction *miSend = nullptr, *miQuery = nullptr, *miImportOnce = nullptr, *miTools = nullptr,
            *miGradient = nullptr, *miOutline = nullptr;
    std::vector<QAction *> exportSaveItems_;
    SheetStatusBar *status_ = nullptr;
    QTimer renderTimer_, messageTimer_;
    bool renderQueued_ = false;
    bool resetQueued_ = false;
    int shownRows_ = 0; // the rows the grid was last told of
    std::string shownMessage_;
};
