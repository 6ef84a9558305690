// TmainFrm_ZelUpload_Order (tag 382): the order-detail declaration window. A thin view over
// OrderUploadLogic: the trade date choice, the buttons, the information line and a grid whose
// model reads the logic's rows (trustee code and name editable).
#pragma once

#include "declaration/declviews.h"
#include "declaration/orderupload_logic.h"
#include "shell/childwindow.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;

class OrderUploadModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit OrderUploadModel(OrderUploadLogic &logic, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    void reload();

  private:
    OrderUploadLogic &logic_;
};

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
    OrderUploadModel *model_ = nullptr;
    QRadioButton *rdoToday = nullptr, *rdoPrevious = nullptr;
    QLabel *labNote = nullptr, *labInfo = nullptr, *labCount = nullptr, *labTime = nullptr;
    QPushButton *btnQuery = nullptr, *btnImport = nullptr, *btnUpload = nullptr,
                *btnPrint = nullptr, *btnExport = nullptr;
    QTableView *grdOrder = nullptr;
};
