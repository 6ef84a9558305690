/*
 * Puts the quotation sheet's rules (QuotationLogic) on screen as a child window with a toolbar, a
 * function menu, a grid and a status bar. The constructor hooks the view into the logic's
 * callbacks: onChanged and onRowsInserted queue a render, onRowsRemoved resets the grid at once,
 * and post and focusCell run later through the event loop. render() reads every visible state
 * (busy buttons, countdown, panels, error sign, grid visibility) back from the logic. The model,
 * delegate and grid subclass defined here show cells through logic.cell and statusMark, and send
 * the dealer's edits to logic.edit. Buttons and shortcuts first commit any open editor, then call
 * the logic's commands. The destructor clears the callbacks before the view goes away.
 */
#include "trading/quotation_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowcontext.h"
#include "shell/windowtable.h"
#include "trading/quickquote_access.h"
#include "trading/sheetstatus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>

using namespace quotation;

namespace {

// Every text from the logic is CP950 bytes, so each one passes through this conversion before a
// widget shows it.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

bool isStatusColumn(int c) {
    return c == ColBidStatus || c == ColAskStatus;
}

// The side status as a mark in its cell (the drawing is the view's own choice): pending ○,
// done √, no answer ◎, server error △, refused ×, to delete 刪. An edited confirmed side shows
// its last outcome and the pending mark.
std::string outcomeMark(const std::string &statusText) {
    if (statusText == "00") return cp950::lit("√");
    if (statusText == "??") return cp950::lit("◎");
    // Any other non-blank text, such as the two digits of a code ("51"), counts as refused; an
    // empty or all-space text shows no outcome.
    if (statusText.find_first_not_of(' ') != std::string::npos) return cp950::lit("×");
    return {};
}

// Status 2 joins the last answer's outcome with the pending mark: statusText "00" on a changed
// side draws "√○". Status 0 and values outside 1..7 draw nothing.
std::string statusMark(const Side &s) {
    switch (s.status) {
    case 1:
        return cp950::lit("○");
    case 2:
        return outcomeMark(s.statusText) + cp950::lit("○");
    case 3:
        return cp950::lit("√");
    case 4:
        return cp950::lit("◎");
    case 5:
        return cp950::lit("△");
    case 6:
        return cp950::lit("×");
    case 7:
        return cp950::lit("刪");
    default:
        return {};
    }
}

// The grid's model: the logic's cells, and the looked-up status text as the status cell's hint.
class QuoteGridModel : public RowTableModel {
  public:
    // The row count is read from the logic on every call. The column lambdas built by columns()
    // keep a reference to the logic, so the logic must outlive this model.
    QuoteGridModel(QuotationLogic &logic, QObject *parent)
        : RowTableModel([&logic] { return logic.rowCount(); }, columns(logic), parent),
          logic_(logic) {}

    QVariant data(const QModelIndex &index, int role) const override {
        // Only the two status cells have a tooltip, and an empty hint gives no tooltip at all.
        if (role == Qt::ToolTipRole && index.isValid() && isStatusColumn(index.column())) {
            std::string hint =
                logic_.statusHint(index.row(), index.column() == ColBidStatus ? 0 : 1);
            return hint.empty() ? QVariant() : QVariant(Q(hint));
        }
        if (role == Qt::EditRole && index.isValid()) {
            // An empty cell opens with the text it falls back to.
            std::string t = logic_.cell(index.row(), index.column());
            // An empty or all-space cell hands the editor defaultText instead, for example "0.01"
            // in a price cell.
            if (t.find_first_not_of(' ') == std::string::npos)
                t = logic_.defaultText(index.row(), index.column());
            return Q(t);
        }
        return RowTableModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override {
        Qt::ItemFlags f = RowTableModel::flags(index);
        // Whatever QuotationLogic::editable refuses at this moment loses the editable flag, so the
        // grid opens no editor there.
        if (index.isValid() && !logic_.editable(index.row(), index.column()))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

  private:
    // Describes each of the ColumnCount columns. Status columns draw marks, centered, with no edit
    // hook. Bid price, lots and odd use the buy tone; the ask columns use the sell tone. The stock
    // and the price and volume columns get an edit hook; the currency column does not.
    static std::vector<GridColumn> columns(QuotationLogic &logic) {
        std::vector<GridColumn> out;
        for (int c = 0; c < ColumnCount; ++c) {
            GridColumn g;
            g.header = QuotationLogic::Header(c);
            if (isStatusColumn(c)) {
                const int side = c == ColBidStatus ? 0 : 1;
                g.text = [&logic, side](int r) {
                    // Indexes rows() directly, so r must be below rowCount(); the model's row
                    // count comes from the same logic.
                    return statusMark(logic.rows()[static_cast<std::size_t>(r)].side[side]);
                };
                g.align = Qt::AlignCenter;
                g.tone = [&logic, side](int r) {
                    int s = logic.sideStatus(r, side);
                    // Statuses 4..7 (no answer, rejected, deleted, to delete) are drawn in the
                    // alert tone.
                    return s >= 4 && s <= 7 ? GridTone::Alert : GridTone::Normal;
                };
            } else {
                g.text = [&logic, c](int r) { return logic.cell(r, c); };
                g.align = c == ColStock ? Qt::AlignLeft | Qt::AlignVCenter
                                        : Qt::AlignRight | Qt::AlignVCenter;
                if (c >= ColBidPrice && c <= ColBidOdd)
                    g.tone = [](int) { return GridTone::Buy; };
                else if (c >= ColAskPrice && c <= ColAskOdd)
                    g.tone = [](int) { return GridTone::Sell; };
                if (c != ColCurrency)
                    g.edit = [&logic, c](int r, const std::string &text) {
                        // The hook returns the logic's answer, and false means the logic refused
                        // the text.
                        return logic.edit(r, c, text);
                    };
            }
            out.push_back(std::move(g));
        }
        return out;
    }
    QuotationLogic &logic_;
};

// Editors of the grid: the pick list of the firm's recommended stocks in the stock column, the
// edit limits in the price and volume columns.
class QuoteDelegate : public QStyledItemDelegate {
  public:
    QuoteDelegate(QuotationLogic &logic, QObject *parent)
        : QStyledItemDelegate(parent), logic_(logic) {}

    // The stock column gets a pick list of stockItems(). Every other column opens a right-aligned
    // line edit limited by a pattern.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override {
        // A change notice for the row being edited queries again instead of overwriting it.
        logic_.setEditingRow(index.row());
        if (index.column() == ColStock) {
            auto *box = new QComboBox(parent);
            box->setObjectName(QStringLiteral("cboStockPick"));
            for (const std::string &item : logic_.stockItems())
                box->addItem(Q(item));
            return box;
        }
        auto *edit = new QLineEdit(parent);
        edit->setAlignment(Qt::AlignRight);
        const int c = index.column();
        // Prices allow up to 4 whole digits and 2 decimals ("1234.56" passes, "12345" does not).
        // Lots allow up to 5 digits, and the odd-share columns up to 3.
        const char *pattern = (c == ColBidPrice || c == ColAskPrice) ? "\\d{0,4}(\\.\\d{0,2})?"
                              : (c == ColBidLots || c == ColAskLots) ? "\\d{0,5}"
                                                                     : "\\d{0,3}";
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromLatin1(pattern)), edit));
        return edit;
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override {
        // Clears the editing-row mark set in createEditor, whether the edit was committed or
        // abandoned.
        logic_.setEditingRow(-1);
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        // The stock cell's text is matched against the pick list items. A new, empty row finds no
        // match and starts on the first item.
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            const QString current = index.data(Qt::DisplayRole).toString();
            int i = box->findText(current);
            box->setCurrentIndex(i >= 0 ? i : 0);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override {
        // A pick list commits its chosen text as it stands.
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit) return;
        const std::string text = cp950::fromUnicode(edit->text());
        // The text also has to pass the logic's accepts check, in CP950 form. A refused text is
        // dropped without any message, and the cell keeps its old text.
        if (!logic_.accepts(index.column(), text)) return;
        model->setData(index, edit->text(), Qt::EditRole);
    }

  private:
    QuotationLogic &logic_;
};

} // namespace

// The grid: tells whether an editor is open and ends the edit, writing the editor's text.
class QuoteTable : public QTableView {
  public:
    using QTableView::QTableView;
    // QTableView's EditingState holds only while an editor is open.
    bool isEditing() const { return state() == EditingState; }
    // Finds the open editor, either the current cell's index widget or the focused widget, and
    // only if it lies inside this grid. commitData then writes its text through the delegate's
    // setModelData, and closeEditor destroys the editor.
    void finishEdit() {
        if (!isEditing()) return;
        QWidget *editor = indexWidget(currentIndex());
        if (!editor) editor = QApplication::focusWidget();
        if (!editor || !isAncestorOf(editor)) return;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

TQuotation::TQuotation(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::quotation, parent),
      logic_(context(), QuotePorts::live(context(), this)) {
    setObjectName(QStringLiteral("TQuotation"));
    caption_ = QString::fromUtf8("市場報價");
    setWindowTitle(caption_);
    // The sheet matches each answer to its outstanding record itself.
    setOwnRecordsEndWait(false);

    model_ = new QuoteGridModel(logic_, this);
    grid_ = new QuoteTable(this);
    grid_->setObjectName(QStringLiteral("sgQuote"));
    GridViewOptions options;
    options.selectRows = false;
    options.editable = true;
    setupGridView(grid_, model_, options);
    // The grid owns the delegate, so it is deleted with the grid.
    grid_->setItemDelegate(new QuoteDelegate(logic_, grid_));
    // The currency column stays in the model but is never shown.
    grid_->setColumnHidden(ColCurrency, true);
    grid_->setColumnWidth(ColStock, 150);
    for (int c : {ColBidOdd, ColAskOdd})
        grid_->setColumnWidth(c, 48);
    for (int c : {ColBidStatus, ColAskStatus})
        grid_->setColumnWidth(c, 44);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses reach eventFilter first, for the quick search and for appending rows.
    grid_->installEventFilter(this);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Currency and status columns do not sort. Clicking the same column again flips the order,
        // and a new column starts ascending: price, then price again, gives ascending and then
        // descending.
        if (column == ColCurrency || isStatusColumn(column)) return;
        sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
        sortColumn_ = column;
        logic_.sortBy(column, sortAscending_);
    });

    buildToolbar();
    buildMenu();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(toolbar_);
    v->addWidget(grid_, 1);
    status_ = new SheetStatusBar(this);
    v->addWidget(status_);
    resize(720, 420);

    // Two seconds after the last typed key the search text is dropped and the logic's message is
    // cleared.
    RxTimerSearch.setSingleShot(true);
    RxTimerSearch.setInterval(2000);
    connect(&RxTimerSearch, &QTimer::timeout, this, [this] {
        search_.clear();
        logic_.clearMessage();
    });
    RxTimerSwitchForm.setSingleShot(true);
    // The title shows the typed search for 1.5 s and then returns to the plain caption.
    RxTimerSwitchForm.setInterval(1500);
    connect(&RxTimerSwitchForm, &QTimer::timeout, this, [this] { setWindowTitle(caption_); });

    // A single-shot timer, so each renderSoon ends in exactly one render.
    renderTimer_.setSingleShot(true);
    connect(&renderTimer_, &QTimer::timeout, this, [this] {
        renderQueued_ = false;
        render();
    });
    logic_.onChanged = [this] { renderSoon(); };
    // Rows added in a burst (an import, a reload, notices) reach the grid in one reset at the
    // next render; removed rows at once, so that the grid never shows rows that are gone.
    logic_.onRowsInserted = [this](int, int) {
        rowsAdded_ = true;
        renderSoon();
    };
    logic_.onRowsRemoved = [this](int, int) {
        rowsAdded_ = false;
        model_->resetBy();
    };
    // The logic's steps are queued through this window's post, which decides which steps run here
    // and which go back to runStep.
    logic_.post = [this](int step, int a, int b) { post(step, a, b); };
    logic_.focusCell = [this](int row, int column) {
        // Rows outside the grid are ignored, and the column is clamped into 0..ColumnCount-1.
        if (row < 0 || row >= model_->rowCount()) return;
        if (rowsAdded_) { // the grid learns of the new rows before the cursor moves there
            rowsAdded_ = false;
            model_->resetBy();
        }
        grid_->setCurrentIndex(model_->index(row, std::clamp(column, 0, ColumnCount - 1)));
        grid_->setFocus();
    };
    // No view action is taken when the workers have ended.
    logic_.onClosable = [] {};
    // Draws the empty sheet at once, before the first query posted below.
    render();
    // Step 5: the first query, once the window is up.
    post(5, 0, 0);
}

QTableView *TQuotation::grid() const {
    return grid_;
}

TQuotation::~TQuotation() {
    // Cleared first so that nothing the logic does from here on calls into the view being torn
    // down.
    logic_.onChanged = nullptr;
    logic_.onRowsInserted = nullptr;
    logic_.onRowsRemoved = nullptr;
    logic_.post = nullptr;
    logic_.focusCell = nullptr;
    logic_.onClosable = nullptr;
    // Takes the low 32 bits of the window's address as eight hex digits. An address ending in
    // ...AB34CD56 logs "[AB34CD56]".
    char handle[16];
    std::snprintf(handle, sizeof handle, "%08X",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this) & 0xffffffffu));
    context().log(cp950::lit("報價視窗關閉 [") + handle + "]");
}

void TQuotation::buildToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("tbQuote"));
    toolbar_->setFocusPolicy(Qt::StrongFocus);
    // Each button is named, text-only, added to the toolbar and connected to its slot.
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
    btnDelete = button("btnDelete", "刪除", [this] { btnDeleteClick(); });
    toolbar_->addSeparator();
    btnQuote = button("btnQuote", "報價", [this] { btnQuoteClick(); });
    toolbar_->addSeparator();
    btnImport = button("btnImport", "檔案匯入", [this] { btnImportClick(); });
    btnExport = button("btnExport", "批次匯出", [this] {
        // miExportOnce is created later, in buildMenu, so the null check covers a click before it
        // exists. The menu pops up just below the button.
        if (miExportOnce)
            miExportOnce->popup(btnExport->mapToGlobal(QPoint(0, btnExport->height())));
    });
}

void TQuotation::buildMenu() {
    pmFunction = new QMenu(this);
    pmFunction->setObjectName(QStringLiteral("pmFunction"));
    auto item = [this](const char *name, const char *text, QKeySequence key, auto slot) {
        auto *a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::fromLatin1(name));
        // Keys are added to the window itself with a widget-with-children context, so F12, F11 and
        // Shift+Del work wherever the focus is inside the sheet.
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a); // the keys work anywhere in the window
        }
        connect(a, &QAction::triggered, this, slot);
        pmFunction->addAction(a);
        return a;
    };
    // The menu's commands act after the current event: the edit ends first.
    miSend = item("miSend", "申報", QKeySequence(Qt::Key_F12), [this] { menuCommand(2); });
    miQuery = item("miQuery", "查詢", QKeySequence(Qt::Key_F11), [this] { menuCommand(3); });
    miDelete = item("miDelete", "刪除", QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                    [this] { menuCommand(4); });
    pmFunction->addSeparator();
    miImportOnce = item("miImportOnce", "批次匯入U05", {}, [this] { btnImportClick(); });
    miExportOnce = pmFunction->addMenu(QString::fromUtf8("批次匯出"));
    miExportOnce->setObjectName(QStringLiteral("miExportOnce"));
    // One submenu per export class 1..6. Each has a save item, captioned with the current file,
    // and a "save as" item.
    for (int cls = 1; cls <= 6; ++cls) {
        QMenu *sub = miExportOnce->addMenu(Q(QuotationLogic::ExportClassName(cls)));
        sub->setObjectName(QStringLiteral("miExport%1").arg(cls));
        QAction *save = sub->addAction(Q(logic_.exportCaption(cls)));
        save->setObjectName(QStringLiteral("miExportSave%1").arg(cls));
        connect(save, &QAction::triggered, this, [this, cls] { logic_.exportClass(cls, false); });
        QAction *saveAs = sub->addAction(QString::fromUtf8("另存新檔"));
        saveAs->setObjectName(QStringLiteral("miExportSaveAs%1").arg(cls));
        connect(saveAs, &QAction::triggered, this, [this, cls] {
            // Save-as may pick a new file, so the matching save item's caption is refreshed.
            // exportSaveItems_ is filled in class order, which makes index cls-1 the right item.
            logic_.exportClass(cls, true);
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

void TQuotation::renderSoon() {
    // A render already queued covers this change as well, so bursts of changes draw once.
    if (renderQueued_) return;
    renderQueued_ = true;
    // While records go out one after another the sheet is drawn ten times a second, not once
    // per answer; otherwise at the next pass of the event loop.
    renderTimer_.start(logic_.busy() ? 100 : 0);
}

void TQuotation::render() {
    // While busy, every command button and menu command is disabled together, including the export
    // menu.
    const bool busy = logic_.busy();
    for (QToolButton *b : {btnSend, btnQuery, btnDelete, btnImport, btnExport})
        b->setEnabled(!busy);
    for (QAction *a : {miSend, miQuery, miDelete, miImportOnce})
        a->setEnabled(!busy);
    miExportOnce->setEnabled(!busy);
    closeBoxEnabled_ = logic_.closeBoxEnabled();
    status_->setCountdown(busy, logic_.countdown());
    // Panels 0 to 3 are copied from the logic.
    for (int i = 0; i < 4; ++i)
        status_->setPanel(i, Q(logic_.panel(i)));
    status_->setErrorSign(logic_.errorSign());
    status_->setBlinking(logic_.messageBlinking());
    grid_->setVisible(!logic_.gridHidden());
    // Cell changes: one span over all rows, repainted once.
    const int n = model_->rowCount();
    // If the grid already knows every row, marking the first and last rows changed repaints the
    // span. If rows were added or the counts differ (logic 12 rows, grid 10), the model is reset
    // instead.
    if (!rowsAdded_ && n > 0 && n == grid_->model()->rowCount()) {
        model_->changeRow(0);
        model_->changeRow(n - 1);
    } else {
        rowsAdded_ = false;
        model_->resetBy();
    }
}

void TQuotation::post(int step, int a, int b) {
    // Queued through the event loop, with a guarded pointer so a step posted before the window
    // closed does nothing.
    QPointer<TQuotation> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, step, a, b] {
            if (!self) return;
            switch (step) {
            case 3:
                // Step 3 carries the column in a and the row in b, while focusCell takes (row,
                // column).
                if (self->logic_.focusCell) self->logic_.focusCell(b, a);
                break;
            case 6:
                // Step 6 only records whether the close box may minimize the sheet; render later
                // copies the logic's own value again.
                self->closeBoxEnabled_ = a == 1;
                break;
            default:
                self->logic_.runStep(step, a, b);
                break;
            }
        },
        Qt::QueuedConnection);
}

bool TQuotation::editing() const {
    return grid_->isEditing();
}

void TQuotation::commitEdit() {
    // Clears the editing row even when no editor was open.
    grid_->finishEdit();
    logic_.setEditingRow(-1);
}

void TQuotation::menuCommand(int which) {
    QPointer<TQuotation> self(this);
    // Runs after the shortcut's event has finished. Focus moves to the toolbar and any edit is
    // committed before the button is clicked, and a disabled button ignores click(), so a busy
    // sheet ignores the keys.
    QMetaObject::invokeMethod(
        this,
        [self, which] {
            if (!self) return;
            self->toolbar_->setFocus();
            self->commitEdit();
            switch (which) {
            case 2:
                self->btnSend->click();
                break;
            case 3:
                self->btnQuery->click();
                break;
            case 4:
                self->btnDelete->click();
                break;
            }
        },
        Qt::QueuedConnection);
}

void TQuotation::btnSendClick() {
    // With an editor open, the edit is committed and step 8 is queued instead of declaring now, so
    // the logic continues from its queued step once the edit is applied.
    if (editing()) {
        commitEdit();
        post(8, 0, 0);
        return;
    }
    logic_.declare();
}

void TQuotation::btnQueryClick() {
    commitEdit();
    logic_.query();
}

void TQuotation::btnDeleteClick() {
    commitEdit();
    // Without a selection the current cell alone is deleted, and with neither nothing happens.
    QModelIndexList selected = grid_->selectionModel()->selectedIndexes();
    if (selected.isEmpty() && grid_->currentIndex().isValid())
        selected.push_back(grid_->currentIndex());
    if (selected.isEmpty()) return;
    QuotationLogic::Selection s{INT_MAX, -1, INT_MAX, -1};
    // Reduces the selection to its bounding box: cells (2, bid price) and (4, ask lots) give rows
    // 2..4 and columns 2..7.
    for (const QModelIndex &i : selected) {
        s.top = std::min(s.top, i.row());
        s.bottom = std::max(s.bottom, i.row());
        s.left = std::min(s.left, i.column());
        s.right = std::max(s.right, i.column());
    }
    logic_.deleteSides(s);
}

std::string TQuotation::currentStock() const {
    QModelIndex i = grid_->currentIndex();
    // Empty when no cell is current or the current row lies past the logic's rows.
    if (!i.isValid() || i.row() >= logic_.rowCount()) return {};
    return logic_.rows()[static_cast<std::size_t>(i.row())].stock;
}

void TQuotation::btnQuoteClick() {
    // The quick quote window is opened or reused for the current stock, and its pointer is kept
    // until the close dispatch below.
    quick_ = OpenQuickQuote(*this, quick_.data(), currentStock());
}

void TQuotation::btnImportClick() {
    commitEdit();
    logic_.importBatch();
}

void TQuotation::onDispatch(int code, const std::string &) {
    // Only the quick quote's closing is handled here; its pointer is dropped before the logic is
    // told.
    if (code == svc::dispQuickQuoteClosed) {
        quick_ = nullptr;
        logic_.onQuickClosed();
    }
}

void TQuotation::closeEvent(QCloseEvent *event) {
    // Unless the main window is closing everything, closing only minimizes the sheet. With the
    // close box disabled it does nothing at all. The MDI frame is minimized when there is one.
    if (!mainService().closingAllWindows()) {
        // While the dealer stays logged in the sheet only goes out of the way.
        event->ignore();
        if (!closeBoxEnabled_) return;
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->showMinimized();
        else
            showMinimized();
        return;
    }
    toolbar_->setVisible(true);
    // The logic's closeAll runs before the base close handling.
    logic_.closeAll();
    TChildWindow::closeEvent(event);
}

void TQuotation::quickSearch(const QString &typed) {
    // Keys add up until the 2 s timer clears them. Typing "2" and then "3" looks for the first row
    // whose stock code starts with "23".
    search_ += typed;
    const std::string code = cp950::fromUnicode(search_);
    for (int r = 0; r < logic_.rowCount(); ++r) {
        if (logic_.rows()[static_cast<std::size_t>(r)].stock.rfind(code, 0) == 0) {
            grid_->setCurrentIndex(model_->index(r, ColStock));
            break;
        }
    }
    setWindowTitle(caption_ + QStringLiteral(" [") + search_ + QStringLiteral("]"));
    RxTimerSearch.start();
    RxTimerSwitchForm.start();
}

bool TQuotation::eventFilter(QObject *watched, QEvent *event) {
    // Only key presses while no editor is open are handled here; everything else goes to the base
    // filter.
    if (watched == grid_ && event->type() == QEvent::KeyPress && !editing()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = grid_->currentIndex();
        // Typing a code on a cell that cannot be edited looks the stock up.
        if (!key->text().isEmpty() && key->text().at(0).isLetterOrNumber() &&
            key->modifiers() == Qt::NoModifier &&
            (!current.isValid() || !logic_.editable(current.row(), current.column()))) {
            quickSearch(key->text());
            return true;
        }
        // Enter or Insert on the last row opens a new one for the dealer to fill.
        const bool lastFilled = logic_.rowCount() == 0 || !logic_.rows().back().stock.empty();
        // Insert anywhere, or Down on the last row, appends a row and puts the cursor on its stock
        // cell.
        if (lastFilled &&
            (key->key() == Qt::Key_Insert || (key->key() == Qt::Key_Down && current.isValid() &&
                                              current.row() == logic_.rowCount() - 1))) {
            logic_.appendRow();
            model_->resetBy();
            grid_->setCurrentIndex(model_->index(logic_.rowCount() - 1, ColStock));
            return true;
        }
    }
    return TChildWindow::eventFilter(watched, event);
}

namespace {
// Registers the sheet's factory under its tag with its menu item and button when the program
// starts.
const bool registered = registerWindow({
    .tag = svc::tag::quotation,
    .menu = Menu::Quotation,
    .button = Menu::BtnQuote,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TQuotation(main, parent);
    },
});
} // namespace
