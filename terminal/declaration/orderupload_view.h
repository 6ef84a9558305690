// TmainFrm_ZelUpload_Order (tag 382): the order-detail declaration window. A thin view over
// OrderUploadLogic: the trade date choice, the buttons, the information line and a grid whose
// model reads the logic's rows (trustee code and name editable).
#pragma once

#include "declaration/declviews.h"
#include "declaration/orderupload_logic.h"
#include "shell/childwindow.h"

#include <QTimer>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class RowTableModel;
class QTableView;

class TmainFrm_ZelUpload_Order : public TChildWindow {
    Q_OBJECT
  public:
    explicit TmainFrm_ZelUpload_Order(MainService &main, QWidget *parent = nullptr);
    ~TmainFrm_ZelUpload_Order() override;

    OrderUploadLogic &logic() { return *logic_; }
    QTableView *grid() const { return grdOrder; }
    QLabel *informationLabel() const { return labInfo; }

    void btnQueryClick();
    void btnImportClick();
    void btnUploadClick();
    void btnPrintClick();
    void ExportBtnClick();

  protected:
    void onRecord(const std::string &record) override;
    void onFileAck(const std::string &ack) override;

  private:
    void render();

    std::unique_ptr<OrderUploadLogic> logic_;
    RowTableModel *model_ = nullptr;
    QRadioButton *rdoToday = nullptr, *rdoPrevious = nullptr;
    QLabel *labNote = nullptr, *labInfo = nullptr, *labCount = nullptr, *labTime = nullptr;
    QPushButton *btnQuery = nullptr, *btnImport = nullptr, *btnUpload = nullptr,
                *btnPrint = nullptr, *btnExport = nullptr;
    QTableView *grdOrder = nullptr;
};
