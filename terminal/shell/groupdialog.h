// The window groups' widgets: the name dialog TQAXINIFORM, the component TQAXDiaBox that shows
// it, and the MDI frame's windows behind groups::GroupFrame. The rules live in windowgroups.h.
//
//   TQAXINIFORM   caption 儲存設定 / 取出設定 / 刪除設定; the folder under 儲存位置: / 取出位置: /
//                 刪除位置:; the list (檔名, 日期); the name box 檔案名稱; the action button
//                 儲存 / 取出 / 刪除 and 取消. A click on a list entry copies its name into the
//                 box; a double click also presses the action button. Modal through the
//                 dialog service, so tests drive it.
#pragma once

#include "shell/mainwindow_menus.h"
#include "shell/windowgroups.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TQAXINIFORM : public QDialog {
    Q_OBJECT
  public:
    TQAXINIFORM(groups::GroupDialogLogic &logic, QWidget *parent = nullptr);

    QLabel *lblPath = nullptr, *lblFolder = nullptr, *lblName = nullptr;
    QTreeWidget *lstFiles = nullptr;
    QLineEdit *edtName = nullptr;
    QPushButton *btnAction = nullptr, *btnCancel = nullptr;

    // The group chosen by the action (empty when cancelled).
    const groups::GroupDialogLogic::Outcome &outcome() const { return outcome_; }

  private:
    void fillList();
    void act();

    groups::GroupDialogLogic &logic_;
    groups::GroupDialogLogic::Outcome outcome_;
};

// The component on the main window that shows the dialog.
class TQAXDiaBox {
  public:
    using Mode = groups::GroupDialogLogic::Mode;
    Mode ActionMode = Mode::Save;
    std::string IniFileName = groups::kIndexFile;
    std::string IniFilePath;                      // the user's folder
    std::string AppName = groups::kKeyPrefix;     // key prefix
    std::string UserName = groups::kIndexSection; // section
    std::string GroupName;                        // after Execute: the chosen name

    // Shows the dialog; the chosen group's file (empty when cancelled).
    std::string Execute(QWidget *parent);
};

// The MDI frame's child windows as the group logic sees them.
class MdiGroupFrame : public groups::GroupFrame {
  public:
    MdiGroupFrame(QMdiArea &mdi, std::function<bool(int)> openWindow,
                  std::function<ItemState(Menu)> itemState);
    std::vector<groups::GroupWindowState> visibleChildren() override;
    void tellChild(std::size_t index, int code, const std::string &text) override;
    bool mayOpen(const WindowRow &row) override;
    int openForGroup(const WindowRow &row) override;
    void place(int handle, const groups::GroupWindowState &saved, bool placeValid,
               bool captionAndScroll) override;
    void tellOpened(int handle, int code, const std::string &text) override;
    void postReload(int handle) override;

  private:
    QMdiSubWindow *newestOfTag(int tag) const;

    QMdiArea &mdi_;
    std::function<bool(int)> openWindow_;
    std::function<ItemState(Menu)> itemState_;
    std::vector<QPointer<QMdiSubWindow>> children_; // visibleChildren(), top first
    std::vector<QPointer<QMdiSubWindow>> opened_;   // by handle
};

// The three menu items: save, open or delete a group of the frame's windows.
void RunWindowGroupMenu(TQAXDiaBox::Mode mode, const std::string &userFolder, QMdiArea &mdi,
                        std::function<bool(int)> openWindow,
                        std::function<ItemState(Menu)> itemState, const QDateTime &now,
                        QWidget *parent);
