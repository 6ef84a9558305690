// The user maintenance window (tag 361, "使用者資料維護"): the broker and user boxes, the
// buttons, the data fields with their code page 950 widths, the status boxes, the permission
// boxes of today and next day, the notes and the status line. The rules are UserMaintLogic's.
#pragma once

#include "maintenance/usermaint_logic.h"
#include "shell/childwindow.h"

#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmUserMaintain : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmUserMaintain(MainService &main, QWidget *parent = nullptr);
    ~TfrmUserMaintain() override;

    UserMaintLogic &logic() { return *logic_; }
    // Shows the logic's boxes and states.
    void refresh();

    QComboBox *CboBrokerID = nullptr, *CboUserName = nullptr, *cboUserBrokerID = nullptr;
    QPushButton *btnQuery = nullptr, *btnAdd = nullptr, *btnModify = nullptr, *btnDelete = nullptr,
                *btnSend = nullptr, *btnCancel = nullptr;
    QLineEdit *edUserID = nullptr, *edPassword = nullptr, *edConfirm = nullptr,
              *edChineseName = nullptr, *edAreaCode = nullptr, *edPhone = nullptr,
              *edExtension = nullptr, *edLastName = nullptr, *edFirstName = nullptr;
    QLabel *labConfirm = nullptr, *labStatus = nullptr;
    QComboBox *cboStatus = nullptr, *cboNextStatus = nullptr;
    // The permission boxes by object name (ckManager ... ckNHostTrader).
    std::map<QString, QCheckBox *> checks;

  protected:
    void onRecord(const std::string &record) override;
    void onFileAck(const std::string &ack) override;
    void onDispatch(int code, const std::string &text) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void post(void (UserMaintLogic::*action)());

    std::unique_ptr<UserMaintLogic> logic_;
    bool refreshing_ = false;
};
