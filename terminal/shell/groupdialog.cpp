/*
 * Builds the window-group name dialog and connects the group rules to the MDI area's sub-windows.
 * TQAXINIFORM lists what the logic reports, passes the typed name to GroupDialogLogic::act, and
 * closes only when the outcome asks it to. TQAXDiaBox::Execute builds that logic over an index of
 * the user's folder, runs the form through the dialog service and returns the chosen path.
 * MdiGroupFrame answers the logic's questions about sub-windows. visibleChildren records the
 * windows it reports so tellChild can reach them by position, and openForGroup hands out handles
 * into opened_ that place, tellOpened and postReload then use. RunWindowGroupMenu runs one save or
 * open action with a frame and index that last only for that call.
 */
#include "shell/groupdialog.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---- TQAXINIFORM -------------------------------------------------------------------------

TQAXINIFORM::TQAXINIFORM(groups::GroupDialogLogic &logic, QWidget *parent)
    : QDialog(parent), logic_(logic) {
    setObjectName(QStringLiteral("TQAXINIFORM"));
    setWindowTitle(cp950::toUnicode(logic.caption()));
    lblPath = new QLabel(cp950::toUnicode(logic.pathLabel()), this);
    lblFolder = new QLabel(this);
    lstFiles = new QTreeWidget(this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setRootIsDecorated(false);
    lstFiles->setColumnCount(2);
    // Column 0 holds the group name and column 1 its saved time; the click handlers below read
    // only column 0.
    lstFiles->setHeaderLabels({QString::fromUtf8("檔名"), QString::fromUtf8("日期")});
    lstFiles->header()->resizeSection(0, 160);
    lblName = new QLabel(QString::fromUtf8("檔案名稱"), this);
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    btnAction = new QPushButton(cp950::toUnicode(logic.actionText()), this);
    btnAction->setObjectName(QStringLiteral("btnAction"));
    // As the default button, Enter in the name box presses the action button.
    btnAction->setDefault(true);
    btnCancel = new QPushButton(QString::fromUtf8("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *top = new QHBoxLayout;
    top->addWidget(lblPath);
    top->addWidget(lblFolder, 1);
    auto *name = new QHBoxLayout;
    name->addWidget(lblName);
    name->addWidget(edtName, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAction);
    buttons->addWidget(btnCancel);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(lstFiles, 1);
    v->addLayout(name);
    v->addLayout(buttons);
    resize(380, 320);

    connect(lstFiles, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { edtName->setText(item->text(0)); });
    // A double click goes through btnAction->click(), so it takes exactly the same path through
    // act() as a real press.
    connect(lstFiles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        edtName->setText(item->text(0));
        btnAction->click();
    });
    connect(btnAction, &QPushButton::clicked, this, &TQAXINIFORM::act);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    fillList();
}

// The list is rebuilt from logic_.list() on every call, so an entry the logic removed during act()
// disappears. Names and dates arrive as code page 950 bytes.
void TQAXINIFORM::fillList() {
    lstFiles->clear();
    for (const groups::GroupEntry &e : logic_.list())
        new QTreeWidgetItem(lstFiles, {cp950::toUnicode(e.name), cp950::toUnicode(e.savedAt)});
}

// The name box is handed over as code page 950 bytes. Only an outcome with close set is stored and
// ends the dialog as Accepted. Otherwise outcome_ keeps its earlier value, so Execute sees close
// as false after a cancel.
void TQAXINIFORM::act() {
    auto out = logic_.act(cp950::fromUnicode(edtName->text()));
    if (out.close) {
        outcome_ = std::move(out);
        accept();
        return;
    }
    fillList(); // a deletion refreshes the list and the dialog stays
}

// ---- TQAXDiaBox --------------------------------------------------------------------------

std::string TQAXDiaBox::Execute(QWidget *parent) {
    // Cleared first so that a cancelled run leaves GroupName empty instead of holding the previous
    // run's name.
    GroupName.clear();
    groups::GroupIndex index(IniFilePath);
    groups::GroupDialogLogic logic(ActionMode, index, dialogs(), parent);
    // When start() refuses, the form is never shown and the result is the empty path.
    if (!logic.start()) return {};
    TQAXINIFORM form(logic, parent);
    form.lblFolder->setText(QFile::decodeName(QByteArray::fromStdString(IniFilePath)));
    // Both the Accepted result and a closing outcome are required. 取消 or Escape rejects, which
    // gives the empty path.
    if (dialogs().exec(form) != QDialog::Accepted || !form.outcome().close) return {};
    GroupName = form.outcome().name;
    return form.outcome().path;
}

// ---- MdiGroupFrame -----------------------------------------------------------------------

namespace {
// Gives null for a null sub-window or for a widget that is not a TChildWindow. Since stored
// sub-windows are QPointers, a window closed in the meantime also ends here as null.
TChildWindow *childOf(QMdiSubWindow *sub) {
    return sub ? qobject_cast<TChildWindow *>(sub->widget()) : nullptr;
}
} // namespace

MdiGroupFrame::MdiGroupFrame(QMdiArea &mdi, std::function<bool(int)> openWindow,
                             std::function<ItemState(Menu)> itemState)
    : mdi_(mdi), openWindow_(std::move(openWindow)), itemState_(std::move(itemState)) {}

// children_ is rebuilt on every call in step with out, so position i in the returned vector is the
// index tellChild expects. Stacking order is walked backwards so index 0 is the top window. Hidden
// sub-windows and sub-windows without a widget are left out of both vectors.
std::vector<groups::GroupWindowState> MdiGroupFrame::visibleChildren() {
    children_.clear();
    std::vector<groups::GroupWindowState> out;
    const QList<QMdiSubWindow *> stack = mdi_.subWindowList(QMdiArea::StackingOrder);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) { // the top one first
        QMdiSubWindow *sub = *it;
        if (!sub->isVisible() || !sub->widget()) continue;
        groups::GroupWindowState s;
        s.tag = sub->property("tag").toInt();
        // The encoding is 2 for minimized, 1 for maximized and 0 for normal, matching the switch
        // in place().
        s.state = sub->isMinimized() ? 2 : sub->isMaximized() ? 1 : 0;
        const QRect g = sub->geometry();
        s.left = g.x();
        s.top = g.y();
        s.width = g.width();
        s.height = g.height();
        s.caption = cp950::fromUnicode(sub->widget()->windowTitle());
        // Only child windows that expose a group scroll area record scroll positions; for the
        // others, the fields keep GroupWindowState's defaults.
        if (TChildWindow *c = childOf(sub); c && c->groupScrollArea()) {
            s.horzScroll = c->groupScrollArea()->horizontalScrollBar()->value();
            s.vertScroll = c->groupScrollArea()->verticalScrollBar()->value();
        }
        children_.emplace_back(sub);
        out.push_back(std::move(s));
    }
    return out;
}

void MdiGroupFrame::tellChild(std::size_t index, int code, const std::string &text) {
    // An index past the last visibleChildren() result is ignored.
    if (index >= children_.size()) return;
    if (TChildWindow *c = childOf(children_[index])) c->ReceiveDispatchData(code, text);
}

bool MdiGroupFrame::mayOpen(const WindowRow &row) {
    // A toolbar button takes precedence and only needs to be enabled. A menu item must be both
    // enabled and visible. A row tied to neither is always allowed.
    if (row.button != Menu::None) return itemState_(row.button).enabled;
    if (row.menu != Menu::None) {
        const ItemState st = itemState_(row.menu);
        return st.enabled && st.visible;
    }
    return true;
}

// Walks creation order from the end, so the most recently created sub-window with that "tag"
// property wins. A sub-window without the property reads as tag 0.
QMdiSubWindow *MdiGroupFrame::newestOfTag(int tag) const {
    const QList<QMdiSubWindow *> all = mdi_.subWindowList(QMdiArea::CreationOrder);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->property("tag").toInt() == tag) return *it;
    return nullptr;
}

// A single-instance row reuses an existing window of its tag. In every other case openWindow_ is
// asked to create one. For a multi-instance row, an unchanged window count means nothing new was
// made, and the row fails. For example, with 3 windows before and 3 after, this returns -1 instead
// of handing back an older window found by newestOfTag.
int MdiGroupFrame::openForGroup(const WindowRow &row) {
    QMdiSubWindow *sub = nullptr;
    if (row.instances == Instances::One) sub = newestOfTag(row.tag);
    if (!sub) {
        const int before = static_cast<int>(mdi_.subWindowList().size());
        if (!openWindow_(row.tag)) return -1;
        if (static_cast<int>(mdi_.subWindowList().size()) == before &&
            row.instances == Instances::Many)
            return -1;
        sub = newestOfTag(row.tag);
    }
    if (!sub) return -1;
    // Handles are positions in opened_: 0, 1, 2 in the order of successful opens, never reused
    // while this frame lives.
    opened_.emplace_back(sub);
    return static_cast<int>(opened_.size()) - 1;
}

void MdiGroupFrame::place(int handle, const groups::GroupWindowState &saved, bool placeValid,
                          bool captionAndScroll) {
    // at() throws for a handle that openForGroup did not give out. The QPointer is null if the
    // window has closed since it was opened.
    QMdiSubWindow *sub = opened_.at(static_cast<std::size_t>(handle));
    if (!sub) return;
    if (sub->widget()) sub->widget()->show();
    if (captionAndScroll) {
        // An empty saved caption keeps the window's own title.
        if (!saved.caption.empty() && sub->widget())
            sub->widget()->setWindowTitle(cp950::toUnicode(saved.caption));
        if (TChildWindow *c = childOf(sub); c && c->groupScrollArea()) {
            c->groupScrollArea()->horizontalScrollBar()->setValue(saved.horzScroll);
            c->groupScrollArea()->verticalScrollBar()->setValue(saved.vertScroll);
        }
    }
    switch (saved.state) {
    case 1:
        sub->showMaximized();
        break;
    case 2:
        sub->showMinimized();
        break;
    default:
        sub->showNormal();
        // The saved rectangle is applied only in the normal state and when placeValid is set. A
        // maximized or minimized window ignores it.
        if (placeValid) sub->setGeometry(saved.left, saved.top, saved.width, saved.height);
        break;
    }
    // Each window comes to the top as it opens: the last one of the file ends on top.
    mdi_.setActiveSubWindow(sub);
    sub->raise();
}

void MdiGroupFrame::tellOpened(int handle, int code, const std::string &text) {
    if (TChildWindow *c = childOf(opened_.at(static_cast<std::size_t>(handle))))
        c->ReceiveDispatchData(code, text);
}

void MdiGroupFrame::postReload(int handle) {
    // The QPointer is captured so that, if the sub-window is destroyed before the queued call
    // runs, childOf sees null and nothing is sent. The queued connection delays the message until
    // control returns to the event loop.
    QPointer<QMdiSubWindow> sub = opened_.at(static_cast<std::size_t>(handle));
    QMetaObject::invokeMethod(
        &mdi_,
        [sub] {
            if (TChildWindow *c = childOf(sub)) c->ReceiveDispatchData(900, "-1");
        },
        Qt::QueuedConnection);
}

// ---- the menu items ----------------------------------------------------------------------

void RunWindowGroupMenu(TQAXDiaBox::Mode mode, const std::string &userFolder, QMdiArea &mdi,
                        std::function<bool(int)> openWindow,
                        std::function<ItemState(Menu)> itemState, const QDateTime &now,
                        QWidget *parent) {
    MdiGroupFrame frame(mdi, std::move(openWindow), std::move(itemState));
    groups::GroupIndex index(userFolder);
    groups::WindowGroups groupsLogic(index, dialogs(), parent);
    // Saving asks canSave before the name dialog appears; a refusal ends the action with no
    // dialog.
    if (mode == TQAXDiaBox::Mode::Save && !groupsLogic.canSave(frame)) return;
    TQAXDiaBox box;
    box.ActionMode = mode;
    box.IniFilePath = userFolder;
    const std::string path = box.Execute(parent);
    // An empty path means the dialog was cancelled or closed without a choice.
    if (path.empty()) return;
    // A mode other than Save or Open takes no further step here once the dialog has closed.
    if (mode == TQAXDiaBox::Mode::Save)
        groupsLogic.save(frame, box.GroupName, path, now);
    else if (mode == TQAXDiaBox::Mode::Open)
        groupsLogic.open(frame, path);
}
