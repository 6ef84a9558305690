/*
 * Builds the status bar shared by the dealer's sheets and the look items at the end of their
 * menus. The bar lays out five labels and a countdown label in one row. A 300 ms timer flashes
 * panel 3 by switching its style between a red and a black background, and setBlinking restores
 * the default style when the flashing stops. AddSheetLookItems creates three actions that are
 * children of the window and adds each one to both the window and the menu, so its shortcut works
 * anywhere in the window. It ties them to the grid's style sheet and font, and makes the grid's
 * context menu pop up that same menu.
 */
#include "trading/sheetstatus.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTableView>

SheetStatusBar::SheetStatusBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sbSheet"));
    for (int i = 0; i < 5; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("pnlStatus%1").arg(i));
        panels_[i]->setFrameShape(QFrame::StyledPanel);
    }
    // Panel 4 holds only the one-character error sign, so it is fixed narrow and centred.
    panels_[4]->setFixedWidth(24);
    panels_[4]->setAlignment(Qt::AlignCenter);
    countdown_ = new QLabel(this);
    countdown_->setObjectName(QStringLiteral("dxftmCountDown"));
    countdown_->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    // Panels 0..3 come first with stretch 1, except message panel 3, which gets stretch 3. The
    // countdown and the error sign follow at their natural widths.
    for (int i = 0; i < 4; ++i)
        bar->addWidget(panels_[i], i == 3 ? 3 : 1);
    bar->addWidget(countdown_);
    bar->addWidget(panels_[4]);

    flash_.setInterval(300);
    connect(&flash_, &QTimer::timeout, this, [this] {
        flashOn_ = !flashOn_;
        panels_[3]->setStyleSheet(flashOn_ ? QStringLiteral("color: white; background: red;")
                                           : QStringLiteral("color: white; background: black;"));
    });
}

void SheetStatusBar::setPanel(int i, const QString &text) {
    // Panel 4 is left to setErrorSign. Unchanged text is not set again.
    if (i >= 0 && i < 4 && panels_[i]->text() != text) panels_[i]->setText(text);
}

void SheetStatusBar::setBlinking(bool on) {
    if (on) {
        if (!flash_.isActive()) flash_.start();
    } else if (flash_.isActive() || flashOn_) {
        flash_.stop();
        flashOn_ = false;
        panels_[3]->setStyleSheet(QString());
    }
}

void SheetStatusBar::setErrorSign(bool on) {
    panels_[4]->setText(on ? QString::fromUtf8("●") : QString());
    panels_[4]->setStyleSheet(on ? QStringLiteral("color: red;") : QString());
}

void SheetStatusBar::setCountdown(bool busy, int seconds) {
    countdown_->setVisible(busy);
    countdown_->setText(busy ? QString::number(seconds) : QString());
}

SheetLookItems AddSheetLookItems(QWidget *window, QMenu *menu, QTableView *grid,
                                 std::function<void()> toggleToolbar) {
    auto item = [window, menu](const char *name, const char *text, QKeySequence key) {
        auto *a = new QAction(QString::fromUtf8(text), window);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        window->addAction(a);
        menu->addAction(a);
        return a;
    };
    SheetLookItems items;
    items.tools = item("miTools", "工具列", QKeySequence(Qt::Key_F1));
    QObject::connect(items.tools, &QAction::triggered, window, std::move(toggleToolbar));
    items.gradient = item("miGradient", "漸層模式", QKeySequence(Qt::CTRL | Qt::Key_G));
    items.gradient->setCheckable(true);
    QAction *gradient = items.gradient;
    // The lambda captures the action pointer rather than items, because items is returned by value
    // and is gone once the function ends.
    QObject::connect(gradient, &QAction::triggered, grid, [grid, gradient] {
        grid->setStyleSheet(gradient->isChecked()
                                ? QStringLiteral("QTableView { background: qlineargradient(x1:0, "
                                                 "y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 "
                                                 "#dde6f0); }")
                                : QString());
    });
    items.outline = item("miOutline", "外框字型", QKeySequence(Qt::CTRL | Qt::Key_O));
    items.outline->setCheckable(true);
    QAction *outline = items.outline;
    QObject::connect(outline, &QAction::triggered, grid, [grid, outline] {
        QFont f = grid->font();
        f.setBold(outline->isChecked());
        grid->setFont(f);
    });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as QTableView, customContextMenuRequested gives the position in
    // viewport coordinates, so it is mapped to global from the viewport.
    QObject::connect(
        grid, &QWidget::customContextMenuRequested, menu,
        [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    return items;
}
