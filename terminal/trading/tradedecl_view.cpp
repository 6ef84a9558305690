/*
 * Puts the trade declaration sheet's widgets over TradeDeclLogic and keeps them in step with it.
 * TradeGridModel reads every cell, tone, hint and edit flag from the logic and passes accepted
 * cell edits back through edit() and then TTrade::cellEdited, while TradeDelegate supplies the
 * pick-list combo boxes and the length-limited line editors. The logic reports changes through
 * onChanged and onRowsReset, which TTrade gathers into one render on a single-shot timer. Render
 * enables the commands by busy state, fills the status bar, and resets the model when rows were
 * replaced or their count changed. Every command first ends an open cell edit so the typed text
 * reaches the rows.
 */
#include "trading/tradedecl_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowcontext.h"
#include "shell/windowtable.h"
#include "trading/declare_files.h"
#include "trading/sheetstatus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace declare;

namespace {

// Every text from the logic is code page 950 bytes and passes through here before Qt shows it.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

// The row status as a mark in its cell: new ○, edited △○, accepted √, no answer ◎, server
// error △, refused ×.
std::string statusMark(int status) {
    // Any status not listed here leaves the cell empty.
    switch (status) {
    case New:
        return cp950::lit("○");
    case Edited:
        return cp950::lit("△○");
    case Accepted:
        return cp950::lit("√");
    case NoAnswer:
        return cp950::lit("◎");
    case ServerError:
        return cp950::lit("△");
    case Refused:
        return cp950::lit("×");
    default:
        return {};
    }
}

// Keeps no copy of the rows: the count and every cell are read from the logic on each call, so a
// change in the number of rows must reach the model through resetBy.
class TradeGridModel : public RowTableModel {
  public:
    TradeGridModel(TradeDeclLogic &logic, TTrade &window, QObject *parent)
        : RowTableModel([&logic] { return logic.rowCount(); }, columns(logic, window), parent),
          logic_(logic) {}

    // The status column's tooltip is the row's hint, and none when the hint is empty. EditRole
    // gives an editor its opening text: an empty price cell opens as "0.01" through DefaultText.
    // Any other role goes to the column functions built below.
    QVariant data(const QModelIndex &index, int role) const override {
        if (role == Qt::ToolTipRole && index.isValid() && index.column() == ColStatus) {
            const std::string &hint = logic_.rowHint(index.row());
            return hint.empty() ? QVariant() : QVariant(Q(hint));
        }
        if (role == Qt::EditRole && index.isValid()) {
            std::string t = logic_.cell(index.row(), index.column());
            if (t.empty()) t = TradeDeclLogic::DefaultText(index.column());
            return Q(t);
        }
        return RowTableModel::data(index, role);
    }
    // The view is set editable as a whole, so this takes the edit flag away cell by cell. A busy
    // sheet or a declared row then opens no editor.
    Qt::ItemFlags flags(const QModelIndex &index) const override {
        Qt::ItemFlags f = RowTableModel::flags(index);
        if (index.isValid() && !logic_.editable(index.row(), index.column()))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

  private:
    // The lambdas hold the logic and the window by reference. Both outlive the model, which the
    // window owns as its child and whose logic is a member of that window.
    static std::vector<GridColumn> columns(TradeDeclLogic &logic, TTrade &window) {
        std::vector<GridColumn> out;
        for (int c = 0; c < ColumnCount; ++c) {
            GridColumn g;
            g.header = TradeDeclLogic::Header(c);
            if (c == ColStatus) {
                g.text = [&logic](int r) {
                    return statusMark(logic.rows()[static_cast<std::size_t>(r)].status);
                };
                g.align = Qt::AlignCenter;
                g.tone = [&logic](int r) {
                    const int s = logic.rows()[static_cast<std::size_t>(r)].status;
                    // Statuses from NoAnswer upward are shown with the alert tone, the rest plain.
                    return s >= NoAnswer ? GridTone::Alert : GridTone::Normal;
                };
            } else {
                g.text = [&logic, c](int r) { return logic.cell(r, c); };
                const bool number = c == ColPrice || c == ColLots || c == ColOdd;
                g.align = number ? Qt::AlignRight | Qt::AlignVCenter
                                 : (c == ColSide || c == ColIntermediary || c == ColCurrency
                                        ? Qt::AlignCenter
                                        : Qt::AlignLeft | Qt::AlignVCenter);
                if (c == ColCurrency)
                    g.tone = [&logic](int r) {
                        return logic.foreignCurrency(r) ? GridTone::Alert : GridTone::Normal;
                    };
                else if (c == ColSide)
                    g.tone = [&logic](int r) {
                        const std::string &s = logic.rows()[static_cast<std::size_t>(r)].side;
                        // The tone follows the stored side code, not the shown text: "1" buy, "2"
                        // sell, and anything else, such as an empty side, plain.
                        return s == "1"   ? GridTone::Buy
                               : s == "2" ? GridTone::Sell
                                          : GridTone::Normal;
                    };
                // Only the broker, account, stock, price, lots and odd columns get an edit
                // function. The side and the intermediary change only through toggle.
                if (c == ColBroker || c == ColAccount || c == ColStock || number)
                    g.edit = [&logic, &window, c](int r, const std::string &text) {
                        // A refused edit returns false and the cursor stays put. Only an accepted
                        // one moves on through cellEdited.
                        if (!logic.edit(r, c, text)) return false;
                        window.cellEdited(r, c);
                        return true;
                    };
            }
            out.push_back(std::move(g));
        }
        return out;
    }
    TradeDeclLogic &logic_;
};

// Editors: the pick lists of brokers and stocks, the edit limits of the other columns.
class TradeDelegate : public QStyledItemDelegate {
  public:
    TradeDelegate(TradeDeclLogic &logic, QObject *parent)
        : QStyledItemDelegate(parent), logic_(logic) {}

    // The line edit's patterns match Accepts: price up to 4 digits with up to 2 decimals (e.g.
    // "1234.56"), lots 5 digits, odd shares 3, and the account up to 7 letters or digits.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override {
        const int c = index.column();
        if (c == ColBroker || c == ColStock) {
            auto *box = new QComboBox(parent);
            box->setObjectName(c == ColBroker ? QStringLiteral("cboBrokerPick")
                                              : QStringLiteral("cboStockPick"));
            for (const std::string &item :
                 c == ColBroker ? logic_.brokerItems() : logic_.stockItems())
                box->addItem(Q(item));
            return box;
        }
        auto *edit = new QLineEdit(parent);
        edit->setAlignment(c == ColAccount ? Qt::AlignLeft : Qt::AlignRight);
        const char *pattern = c == ColPrice  ? "\\d{0,4}(\\.\\d{0,2})?"
                              : c == ColLots ? "\\d{0,5}"
                              : c == ColOdd  ? "\\d{0,3}"
                                             : "[0-9A-Za-z]{0,7}";
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromLatin1(pattern)), edit));
        return edit;
    }
    // The cell shows the pick-list entry when the code is known, so the match finds it again. A
    // cell with no match, such as an empty broker, opens on the first entry.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            const int i = box->findText(index.data(Qt::DisplayRole).toString());
            box->setCurrentIndex(i >= 0 ? i : 0);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    // The combo box writes nothing when no entry is selected, which is what happens with an empty
    // pick list. The line edit writes its text even when that text is empty.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            if (box->currentIndex() >= 0) model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            model->setData(index, edit->text(), Qt::EditRole);
    }

  private:
    TradeDeclLogic &logic_;
};

} // namespace

// The grid: tells whether an editor is open and ends the edit, writing the editor's text.
class TradeTable : public QTableView {
  public:
    using QTableView::QTableView;
    bool isEditing() const { return state() == EditingState; }
    // The editor is looked for at the current cell first, then as the focused widget. A focused
    // widget outside the grid is left alone. commitData sends the text through setModelData before
    // the editor closes.
    void finishEdit() {
        if (!isEditing()) return;
        QWidget *editor = indexWidget(currentIndex());
        if (!editor) editor = QApplication::focusWidget();
        if (!editor || !isAncestorOf(editor)) return;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

TTrade::TTrade(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::tradeDeclaration, parent),
      logic_(context(), TradeDeclLogic::TablesOf(context())) {
    setObjectName(QStringLiteral("TTrade"));
    setWindowTitle(QString::fromUtf8("成交申報"));
    // The sheet matches each answer to its outstanding record itself.
    setOwnRecordsEndWait(false);

    model_ = new TradeGridModel(logic_, *this, this);
    grid_ = new TradeTable(this);
    grid_->setObjectName(QStringLiteral("DataGrid"));
    GridViewOptions options;
    options.selectRows = false;
    options.editable = true;
    setupGridView(grid_, model_, options);
    // The model is set before the delegate, and the view keeps the delegate as its child.
    grid_->setItemDelegate(new TradeDelegate(logic_, grid_));
    grid_->setColumnWidth(ColBroker, 130);
    grid_->setColumnWidth(ColStock, 110);
    for (int c : {ColCurrency, ColSide, ColOdd, ColIntermediary, ColStatus})
        grid_->setColumnWidth(c, c == ColIntermediary ? 64 : 48);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter takes Insert, Down and Space before the grid handles them.
    grid_->installEventFilter(this);
    // A double-click on the side or intermediary flips it, and only that row is repainted.
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        if (logic_.toggle(i.row(), i.column())) model_->changeRow(i.row());
    });

    buildToolbar();
    buildMenu();
    status_ = new SheetStatusBar(this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(toolbar_);
    v->addWidget(grid_, 1);
    v->addWidget(status_);
    resize(760, 420);

    // renderQueued_ is cleared before rendering, so a change made during render queues a fresh
    // render.
    renderTimer_.setSingleShot(true);
    connect(&renderTimer_, &QTimer::timeout, this, [this] {
        renderQueued_ = false;
        render();
    });
    // A message blinks for a few seconds, then stays plain.
    messageTimer_.setSingleShot(true);
    messageTimer_.setInterval(3000);
    connect(&messageTimer_, &QTimer::timeout, this, [this] { logic_.clearMessage(); });
    // A burst of changes yields one render. A rows reset also forces a model reset even when the
    // count is unchanged, because whole rows may have been replaced.
    logic_.onChanged = [this] { renderSoon(); };
    logic_.onRowsReset = [this] {
        resetQueued_ = true;
        renderSoon();
    };
    // The focus is posted, and a pending reset is rendered first, so the model already knows the
    // row before it is selected. A row out of range is ignored. A column out of range is clamped,
    // e.g. -1 becomes 0.
    logic_.focusCell = [this](int row, int column) {
        post([this, row, column] {
            if (resetQueued_ || logic_.rowCount() != shownRows_) render();
            if (row < 0 || row >= model_->rowCount()) return;
            grid_->setCurrentIndex(model_->index(row, std::clamp(column, 0, ColumnCount - 1)));
            grid_->setFocus();
        });
    };
    // The logic's stepped work goes through the guarded post, so steps still queued when the
    // window is deleted never run.
    logic_.post = [this](std::function<void()> step) { post(step); };
    // The sheet always opens with at least one row for the dealer to fill.
    if (logic_.rowCount() == 0) logic_.appendRow();
    render();
    // The first query once the window is up.
    post([this] { logic_.open(); });
}

// The callbacks capture this. Clearing them stops any late call from the logic, which is destroyed
// after this body, from reaching the window's widgets.
TTrade::~TTrade() {
    logic_.onChanged = nullptr;
    logic_.onRowsReset = nullptr;
    logic_.focusCell = nullptr;
    logic_.post = nullptr;
}

QTableView *TTrade::grid() const {
    return grid_;
}

void TTrade::buildToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("tbTrade"));
    toolbar_->setFocusPolicy(Qt::StrongFocus);
    auto button = [this](const char *name, const char *text, auto slot) {
        auto *b = new QToolButton(toolbar_);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(text));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toolbar_->addWidget(b);
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    btnSend = button("btnSend", "申報", [this] { btnSendClick(); });
    btnQuery = button("btnQuery", "查詢", [this] { btnQueryClick(); });
    toolbar_->addSeparator();
    btnImport = button("btnImport", "批次匯入", [this] { btnImportClick(); });
    // Shows the export submenu just below the button.
    btnExport = button("btnExport", "批次匯出", [this] {
        if (miExportOnce)
            miExportOnce->popup(btnExport->mapToGlobal(QPoint(0, btnExport->height())));
    });
}

void TTrade::buildMenu() {
    pmFunction = new QMenu(this);
    pmFunction->setObjectName(QStringLiteral("pmFunction"));
    // A shortcut is added to the window with WidgetWithChildrenShortcut, so F12 and F11 work
    // whenever focus is inside this window and the menu need not be open.
    auto item = [this](const char *name, const char *text, QKeySequence key, auto slot) {
        auto *a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        pmFunction->addAction(a);
        return a;
    };
    // Both are queued through menuCommand, so the menu closes before the command runs.
    miSend = item("miSend", "申報", QKeySequence(Qt::Key_F12), [this] { menuCommand(2); });
    miQuery = item("miQuery", "查詢", QKeySequence(Qt::Key_F11), [this] { menuCommand(3); });
    pmFunction->addSeparator();
    miImportOnce = item("miImportOnce", "批次匯入", {}, [this] { btnImportClick(); });
    miExportOnce = pmFunction->addMenu(QString::fromUtf8("批次匯出"));
    miExportOnce->setObjectName(QStringLiteral("miExportOnce"));
    // One submenu per export class: save to the class's remembered file, or choose a new one.
    for (int cls = 1; cls <= 5; ++cls) {
        QMenu *sub = miExportOnce->addMenu(Q(ExportClassName(cls)));
        sub->setObjectName(QStringLiteral("miExport%1").arg(cls));
        QAction *save = sub->addAction(Q(logic_.exportCaption(cls)));
        save->setObjectName(QStringLiteral("miExportSave%1").arg(cls));
        connect(save, &QAction::triggered, this, [this, cls] {
            commitEdit();
            logic_.exportClass(cls, false);
        });
        QAction *saveAs = sub->addAction(QString::fromUtf8("另存新檔"));
        saveAs->setObjectName(QStringLiteral("miExportSaveAs%1").arg(cls));
        connect(saveAs, &QAction::triggered, this, [this, cls] {
            commitEdit();
            logic_.exportClass(cls, true);
            // exportSaveItems_ is filled in class order, so class cls sits at cls - 1. Its caption
            // is read back after the save-as to show the chosen file.
            exportSaveItems_[static_cast<std::size_t>(cls - 1)]->setText(
                Q(logic_.exportCaption(cls)));
        });
        exportSaveItems_.push_back(save);
    }
    pmFunction->addSeparator();
    const SheetLookItems look = AddSheetLookItems(
        this, pmFunction, grid_, [this] { toolbar_->setVisible(!toolbar_->isVisible()); });
    miTools = look.tools;
    miGradient = look.gradient;
    miOutline = look.outline;
}

// While busy, changes are gathered for 100 ms before one render. Otherwise the render runs once
// the waiting events are done.
void TTrade::renderSoon() {
    if (renderQueued_) return;
    renderQueued_ = true;
    renderTimer_.start(logic_.busy() ? 100 : 0);
}

void TTrade::render() {
    const bool busy = logic_.busy();
    for (QToolButton *b : {btnSend, btnQuery, btnImport, btnExport})
        b->setEnabled(!busy);
    for (QAction *a : {miSend, miQuery, miImportOnce})
        a->setEnabled(!busy);
    miExportOnce->setEnabled(!busy);
    status_->setCountdown(busy, logic_.countdown());
    status_->setPanel(3, Q(logic_.message()));
    status_->setErrorSign(logic_.errorSign());
    status_->setBlinking(logic_.messageBlinking());
    // The blink timer restarts only when a new blinking message appears, so re-rendering the same
    // text does not lengthen its blinking past the 3 seconds.
    if (logic_.messageBlinking() && logic_.message() != shownMessage_) messageTimer_.start();
    shownMessage_ = logic_.message();
    const int n = logic_.rowCount();
    // The grid learns of rows added or removed behind its back in one reset.
    if (resetQueued_ || n != shownRows_) {
        resetQueued_ = false;
        // An open editor is committed and closed first, because a model reset would drop it along
        // with its typed text.
        if (grid_->isEditing()) grid_->finishEdit();
        model_->resetBy();
        shownRows_ = n;
    } else if (n > 0) {
        // With the count unchanged, only the first and last rows are passed to changeRow.
        model_->changeRow(0);
        model_->changeRow(n - 1);
    }
}

void TTrade::post(const std::function<void()> &step) {
    // The QPointer makes a step queued before the window's deletion do nothing.
    QPointer<TTrade> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, step] {
            if (self) step();
        },
        Qt::QueuedConnection);
}

void TTrade::commitEdit() {
    grid_->finishEdit();
}

void TTrade::menuCommand(int which) {
    // Focus moves to the toolbar and the edit is committed before the button's click, which
    // commits once more and calls the logic. Here 2 means declare and 3 means query.
    post([this, which] {
        toolbar_->setFocus();
        commitEdit();
        if (which == 2) btnSend->click();
        if (which == 3) btnQuery->click();
    });
}

void TTrade::btnSendClick() {
    // The logic's declare reads the rows as they stand, so text still in an open editor must be
    // written first.
    commitEdit();
    logic_.declare();
}

void TTrade::btnQueryClick() {
    commitEdit();
    logic_.query();
}

void TTrade::btnImportClick() {
    commitEdit();
    logic_.importBatch();
}

void TTrade::cellEdited(int row, int column) {
    // The account check runs on each accepted account edit, before the cursor moves.
    if (column == ColAccount) logic_.accountLeft(row);
    const int next = TradeDeclLogic::NextColumn(column);
    // Posted so the delegate has closed its editor before the cursor moves. The row may be gone
    // after a reset in between.
    post([this, row, next] {
        if (row >= model_->rowCount()) return;
        grid_->setCurrentIndex(model_->index(row, next));
    });
}

void TTrade::closeEvent(QCloseEvent *event) {
    // The close box is off while a declaration runs.
    if (!logic_.closeBoxEnabled() && !mainService().closingAllWindows()) {
        event->ignore();
        return;
    }
    TChildWindow::closeEvent(event);
}

bool TTrade::eventFilter(QObject *watched, QEvent *event) {
    // Keys go to the open editor untouched while a cell is being edited.
    if (watched == grid_ && event->type() == QEvent::KeyPress && !grid_->isEditing()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = grid_->currentIndex();
        // Insert, or Down on the last row, opens a new row for the dealer to fill.
        if (key->key() == Qt::Key_Insert || (key->key() == Qt::Key_Down && current.isValid() &&
                                             current.row() == logic_.rowCount() - 1)) {
            const int before = logic_.rowCount();
            logic_.appendRow();
            // Rendered at once so the model knows the new row before it is selected. When
            // appendRow adds nothing because the last row is still empty, the cursor just goes to
            // that row's broker cell.
            if (logic_.rowCount() != before) render();
            grid_->setCurrentIndex(model_->index(logic_.rowCount() - 1, ColBroker));
            return true;
        }
        // Space toggles the side and the intermediary, as a double-click does.
        if (key->key() == Qt::Key_Space && current.isValid() &&
            logic_.toggle(current.row(), current.column())) {
            model_->changeRow(current.row());
            return true;
        }
    }
    return TChildWindow::eventFilter(watched, event);
}

namespace {
// Registration runs during static initialization and ties the tag and menu entry to this window's
// factory.
const bool registered = registerWindow({
    .tag = svc::tag::tradeDeclaration,
    .menu = Menu::TradeDeclaration,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TTrade(main, parent);
    },
});
} // namespace
