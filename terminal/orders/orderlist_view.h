// TfrmOrderB (委託修改,刪除, tag 332): a thin view over OrderListLogic: the buttons 查詢, 修改,
// 刪除, 檔案匯入 (U07, U08, the remembered tick), 檔案匯出 (the filter dialog, automatic export,
// the remembered tick) and 申報, the note lblHint, the information line pnlInfo and the grid.
// TOfillter (檔案匯出篩選, tag 335) is the export filter dialog.
#pragma once

#include "orders/orderlist_logic.h"
#include "shell/childwindow.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class RowTableModel;

class TOfillter : public QDialog {
    Q_OBJECT
  public:
    explicit TOfillter(QWidget *parent = nullptr);
    orderlist::ExportFilter filter() const;
    // "存檔" (true) or "另存它檔" (false) after exec() accepted.
    bool defaultFile() const { return defaultFile_; }

    QRadioButton *rbStatus = nullptr, *rbImport = nullptr;
    QCheckBox *cbDone = nullptr, *cbError = nullptr, *cbSent = nullptr, *cbUnsent = nullptr;
    QPushButton *btnSave = nullptr, *btnSaveAs = nullptr;

  private:
    bool defaultFile_ = true;
};

class TfrmOrderB : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmOrderB(MainService &main, QWidget *parent = nullptr);
    ~TfrmOrderB() override;

    orderlist::OrderListLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }
    QTableView *grid() const { return grid_; }

    void btnModifyClick();
    void btnDelClick();
    void batchImportClick();
    void autoImportClick();
    void batchExportClick();
    void autoExportClick();
    // The posted steps ($0480): 1 continues the send queue, 2 focuses the grid at a cell.
    void postStep(int step, int column = 0, int row = 0);

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }
    void onDispatch(int code, const std::string &text) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void render();
    int currentRow() const;

    orderlist::OrderListLogic logic_;
    RowTableModel *model_ = nullptr;
    QTableView *grid_ = nullptr;
    QPushButton *cmdQuery = nullptr, *btnModify = nullptr, *btnDel = nullptr;
    QPushButton *btnImport = nullptr, *btnExport = nullptr, *btnSend = nullptr;
    QAction *actBatchImport = nullptr, *actAutoImport = nullptr, *actRememberImport = nullptr;
    QAction *actBatchExport = nullptr, *actAutoExport = nullptr, *actRememberExport = nullptr;
    QLabel *lblHint = nullptr, *pnlInfo = nullptr;
};
