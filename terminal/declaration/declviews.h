// The thin Qt side shared by the declaration windows: the import prompt TmainFrm_Import and the
// export/print choice TmainFrm_Export. Each window registers its own window-table row.
#pragma once

#include "declaration/declconversation.h"
#include "declaration/orderupload_logic.h"
#include "shell/childwindow.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QComboBox;
class QRadioButton;

// 成交分配_匯入檔案提示視窗: the import prompt of both windows.
class TmainFrm_Import : public QDialog {
    Q_OBJECT
  public:
    explicit TmainFrm_Import(const ImportPrompt &prompt, QWidget *parent = nullptr);
    // Shows the prompt modally; true for 確認. Tests replace it through hook().
    static bool ask(const ImportPrompt &prompt, QWidget *parent);
    static std::function<bool(const ImportPrompt &)> &hook();
};

// 成交分配_匯出檔案/列印視窗: 匯出 (the upload list) or 列印 (one of six lists).
class TmainFrm_Export : public QDialog {
    Q_OBJECT
  public:
    explicit TmainFrm_Export(QWidget *parent = nullptr);
    bool exportChosen() const;
    int itemIndex() const; // 列印: 0..5 in the order of the items
    // Result of ask: -1 cancelled, 100 export, 0..5 print that list. Tests replace it by hook().
    static int ask(QWidget *parent);
    static std::function<int()> &hook();

  private:
    QRadioButton *rdoExport_ = nullptr;
    QComboBox *cboItems_ = nullptr;
};
