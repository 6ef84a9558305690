// The quotation spread ratio window (tag 368): the percentage field with 查詢, 修改, 確認 and
// 取消. The rules are IniSettingLogic's.
#pragma once

#include "maintenance/inisetting_logic.h"
#include "shell/childwindow.h"

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmIniSetting : public TChildWindow {
    Q_OBJECT
  public:
    explicit TfrmIniSetting(MainService &main, QWidget *parent = nullptr);
    ~TfrmIniSetting() override;

    IniSettingLogic &logic() { return *logic_; }

    QLineEdit *edtPercent = nullptr;
    QPushButton *btnQuery = nullptr;
    QPushButton *btnModify = nullptr;
    QPushButton *btnConfirm = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *labMessage = nullptr;

  private:
    void render();

    std::unique_ptr<IniSettingLogic> logic_;
};
