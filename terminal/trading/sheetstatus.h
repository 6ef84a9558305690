// The status bar of the dealer's sheets (quotation, declaration): four text panels (the fourth
// is the message panel, which blinks while a fresh message is shown), the countdown of the
// answer wait shown while a record is outstanding, and the error sign.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QAction;
class QTableView;

class SheetStatusBar : public QWidget {
    Q_OBJECT
  public:
    explicit SheetStatusBar(QWidget *parent = nullptr);

    // Panels 0..3 (code page 950 text already converted).
    void setPanel(int i, const QString &text);
    // Panel 3 starts or stops blinking.
    void setBlinking(bool on);
    bool blinking() const { return flash_.isActive(); }
    void setErrorSign(bool on);
    // Shown with the seconds left while busy, hidden otherwise.
    void setCountdown(bool busy, int seconds);

    QLabel *panel(int i) const { return panels_[i]; }

  private:
    QLabel *panels_[5] = {};
    QLabel *countdown_ = nullptr;
    QTimer flash_;
    bool flashOn_ = false;
};

// The look items every sheet's menu ends with: 工具列 (F1, shows or hides the toolbar), 漸層模式
// (Ctrl+G, a gradient behind the grid) and 外框字型 (Ctrl+O, bold grid text); their keys work
// anywhere in the window. The grid's context menu opens the menu.
struct SheetLookItems {
    QAction *tools = nullptr;
    QAction *gradient = nullptr;
    QAction *outline = nullptr;
};
SheetLookItems AddSheetLookItems(QWidget *window, QMenu *menu, QTableView *grid,
                                 std::function<void()> toggleToolbar);
