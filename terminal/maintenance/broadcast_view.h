// TfrmBroadcast (市場公告, tag 54), a thin view over broadcast::BroadcastLogic: the grid of
// announcements (日期, 編號, 類別, 時間, 代碼, 標題), the read-only content box of the selected
// one, "更新公告" and a status line. It reloads when shown and on code 900, which also brings
// it to the front. Opens at 480 x 555.
#pragma once

#include "maintenance/broadcast_logic.h"
#include "shell/childwindow.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class RowTableModel;

class TfrmBroadcast : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmBroadcast(MainService &main, QWidget *parent = nullptr);
    ~TfrmBroadcast() override;

    broadcast::BroadcastLogic &logic() { return logic_; }

    QTableView *grdBroadcast = nullptr;
    QPlainTextEdit *memContent = nullptr;
    QPushButton *btnRefresh = nullptr;
    QLabel *labStatus = nullptr;

  protected:
    void onDispatch(int code, const std::string &text) override;
    void showEvent(QShowEvent *event) override;
    QAbstractScrollArea *groupScrollArea() override;

  private:
    void render();

    broadcast::BroadcastLogic logic_;
    RowTableModel *model_ = nullptr;
    bool rendering_ = false;
};
