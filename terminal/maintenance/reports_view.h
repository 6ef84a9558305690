// TfrmReports (報表查詢, tag 351): a thin view over ReportsLogic: the weekday box, the grid (row
// number, title, file code, state), "下載", "製作", "開啟" and the status line.
#pragma once

#include "maintenance/reports_logic.h"
#include "shell/childwindow.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class RowTableModel;

class TfrmReports : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmReports(MainService &main, QWidget *parent = nullptr);
    ~TfrmReports() override;

    ReportsLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }

    QComboBox *cboWeekday = nullptr;
    QPushButton *btnDownload = nullptr, *btnMake = nullptr, *btnOpen = nullptr;
    QTableView *grdReports = nullptr;
    QLabel *lblStatus = nullptr;

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }
    void onFileAck(const std::string &ack) override { logic_.onFileAck(ack); }

  private:
    void render();

    ReportsLogic logic_;
    RowTableModel *model_ = nullptr;
};
