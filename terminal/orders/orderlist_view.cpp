/*
 * The Qt face of the order list: it builds the grid, the six buttons, the import and export menus
 * and the export filter dialog, and hands each dealer action and each dispatched record to
 * OrderListLogic. The logic answers through its four hooks, which the window points at model
 * refreshes, render() and a posted 900 dispatch, and which the destructor clears again. The grid's
 * model reads the logic's row vector directly, so a row index means the same row in the view and
 * in the logic. render() rebuilds every button state and caption from the logic, so any state
 * change redraws the whole strip.
 */
#include "orders/orderlist_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/dialogs.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdint>

using namespace orderlist;

namespace {
// Every text the logic hands over is CP950 bytes; this turns it into a QString for the widgets.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

// The grid's model: the unit in blue (張) or maroon (股), and an imported change's quantity in
// purple, bold italic, until it is sent and answered.
class OrderListModel : public RowTableModel {
  public:
    // The row count is a lambda over the logic's vector, so the model reports the current size
    // each time it is asked rather than a copy taken at construction.
    OrderListModel(const OrderListLogic &logic, std::vector<GridColumn> columns, QObject *parent)
        : RowTableModel([&logic] { return static_cast<int>(logic.rows().size()); },
                        std::move(columns), parent),
          logic_(logic) {}

    // Only two cells are changed here (the unit's colour and a changed quantity's colour and
    // font); every other cell and role comes from the base model's column lambdas.
    QVariant data(const QModelIndex &index, int role) const override {
        // The bounds check keeps a view that still holds an older row count from indexing past the
        // logic's vector before onRowsReset arrives.
        if (index.isValid() && index.row() < static_cast<int>(logic_.rows().size())) {
            const OrderRow &r = logic_.rows()[static_cast<std::size_t>(index.row())];
            if (index.column() == ColUnit && role == Qt::ForegroundRole)
                return r.unit == '1' ? QColor(Qt::blue) : QColor(128, 0, 0);
            if (index.column() == ColQuantity && r.changed) {
                if (role == Qt::ForegroundRole) return QColor(128, 0, 128);
                if (role == Qt::FontRole) {
                    // Starting from the base model's font keeps its family and size and only adds
                    // bold and italic.
                    QFont f = RowTableModel::data(index, role).value<QFont>();
                    f.setBold(true);
                    f.setItalic(true);
                    return f;
                }
            }
        }
        return RowTableModel::data(index, role);
    }

  private:
    const OrderListLogic &logic_;
};
} // namespace

// ---- TOfillter ----------------------------------------------------------------------------

TOfillter::TOfillter(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TOfillter"));
    setProperty("windowTag", svc::tag::orderFilter);
    setWindowTitle(QString::fromUtf8("檔案匯出篩選"));
    rbStatus = new QRadioButton(QString::fromUtf8("狀態"), this);
    rbImport = new QRadioButton(QString::fromUtf8("存成匯入檔"), this);
    rbStatus->setChecked(true);
    cbDone = new QCheckBox(QString::fromUtf8("完成"), this);
    cbError = new QCheckBox(QString::fromUtf8("錯誤"), this);
    cbSent = new QCheckBox(QString::fromUtf8("已申報"), this);
    cbUnsent = new QCheckBox(QString::fromUtf8("未申報"), this);
    // Ticking any status box also selects the 狀態 radio button, so boxes ticked while 存成匯入檔 is
    // chosen switch the export back to a status export.
    for (QCheckBox *b : {cbDone, cbError, cbSent, cbUnsent})
        connect(b, &QCheckBox::toggled, this, [this](bool on) {
            if (on) rbStatus->setChecked(true);
        });
    btnSave = new QPushButton(QString::fromUtf8("存檔"), this);
    btnSaveAs = new QPushButton(QString::fromUtf8("另存它檔"), this);
    btnSave->setDefault(true);
    // defaultFile_ is set before accept(), and batchExportClick reads it after exec() to decide
    // whether to ask for a file name.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        defaultFile_ = true;
        accept();
    });
    connect(btnSaveAs, &QPushButton::clicked, this, [this] {
        defaultFile_ = false;
        accept();
    });
    auto *boxes = new QHBoxLayout;
    for (QCheckBox *b : {cbDone, cbError, cbSent, cbUnsent})
        boxes->addWidget(b);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnSaveAs);
    auto *v = new QVBoxLayout(this);
    v->addWidget(rbStatus);
    v->addLayout(boxes);
    v->addWidget(new QLabel(QString::fromUtf8("(Default :  ..\\DownLoad\\U09)"), this));
    v->addWidget(rbImport);
    v->addWidget(new QLabel(QString::fromUtf8("(Default :  ..\\UpLoad\\U07)"), this));
    v->addWidget(new QLabel(QString::fromUtf8("註:匯入檔U07的Operation欄位='A'(新增)"), this));
    v->addLayout(buttons);
}

// All four boxes are copied even when 存成匯入檔 is chosen; what they mean in that case is left to
// OrderListLogic::exportRows.
ExportFilter TOfillter::filter() const {
    ExportFilter f;
    f.asImportFile = rbImport->isChecked();
    f.done = cbDone->isChecked();
    f.error = cbError->isChecked();
    f.sent = cbSent->isChecked();
    f.unsent = cbUnsent->isChecked();
    return f;
}

// ---- TfrmOrderB ---------------------------------------------------------------------------

TfrmOrderB::TfrmOrderB(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::orderList, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmOrderB"));
    setWindowTitle(QString::fromUtf8("委託修改,刪除"));
    // Answers are matched by their sequence number: the logic ends the wait itself.
    setOwnRecordsEndWait(false);

    // The 18 headers follow the Column enum's order; the blank ones belong to the columns hidden
    // below.
    static const char *headers[kColumnCount] = {
        "時間", "股票", "委託單號", "對象",     "市場序號", "投資人帳號",
        "類別", "買賣", "交割",     "價格",     "數量(股)", "",
        "狀態", "",     "",         "委託券商", "",         ""};
    std::vector<GridColumn> columns;
    for (int c = 0; c < kColumnCount; ++c) {
        GridColumn col;
        col.header = cp950::lit(headers[c]);
        col.text = [this, c](int r) {
            return logic_.rows().at(static_cast<std::size_t>(r)).text(c);
        };
        if (c == ColPrice || c == ColQuantity) col.align = Qt::AlignRight | Qt::AlignVCenter;
        // The side column is toned buy or sell from OrderRow::buy(). The status column is an alert
        // when the code is "113" or the cell text starts with 錯誤; rfind at position 0 is a prefix
        // test. For example, a row with code "113" shows as an alert whatever its status text
        // reads.
        col.tone = [this, c](int r) {
            const OrderRow &row = logic_.rows().at(static_cast<std::size_t>(r));
            if (c == ColSide) return row.buy() ? GridTone::Buy : GridTone::Sell;
            if (c == ColStatus &&
                (row.code == "113" || row.text(ColStatus).rfind(cp950::lit("錯誤"), 0) == 0))
                return GridTone::Alert;
            return GridTone::Normal;
        };
        columns.push_back(std::move(col));
    }
    model_ = new OrderListModel(logic_, std::move(columns), this);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("grdOrder"));
    setupGridView(grid_, model_, {});
    // Hidden columns stay in the model, so OrderRow::text still serves them; they are only kept
    // off the screen.
    for (int c : {ColTarget, ColSettle, ColConfirmed, Col13, ColCode, ColUser, ColSideCode})
        grid_->setColumnHidden(c, true);
    grid_->setToolTip(QString::fromUtf8("Double Click 執行修改該筆委託"));

    cmdQuery = new QPushButton(QString::fromUtf8("查詢"), this);
    cmdQuery->setObjectName(QStringLiteral("cmdQuery"));
    btnModify = new QPushButton(QString::fromUtf8("修改"), this);
    btnModify->setObjectName(QStringLiteral("btnModify"));
    btnDel = new QPushButton(QString::fromUtf8("刪除"), this);
    btnDel->setObjectName(QStringLiteral("btnDel"));
    btnImport = new QPushButton(QString::fromUtf8("檔案匯入"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnExport = new QPushButton(QString::fromUtf8("檔案匯出"), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnSend = new QPushButton(QString::fromUtf8("申報"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));

    auto *importMenu = new QMenu(this);
    actBatchImport = importMenu->addAction(QString::fromUtf8("批次匯入U07"));
    actAutoImport = importMenu->addAction(QString::fromUtf8("自動匯入U08"));
    actRememberImport = importMenu->addAction(QString::fromUtf8("記憶自動匯入"));
    actRememberImport->setCheckable(true);
    // The checked states come from the logic before the toggled signals are connected, so setting
    // them here does not call setRememberImport or setRememberExport back.
    actRememberImport->setChecked(logic_.rememberImport());
    btnImport->setMenu(importMenu);
    auto *exportMenu = new QMenu(this);
    actBatchExport = exportMenu->addAction(QString::fromUtf8("批次匯出"));
    actAutoExport = exportMenu->addAction(QString::fromUtf8("自動匯出"));
    actRememberExport = exportMenu->addAction(QString::fromUtf8("記憶自動匯出"));
    actRememberExport->setCheckable(true);
    actRememberExport->setChecked(logic_.rememberExport());
    btnExport->setMenu(exportMenu);

    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    QPalette red = lblHint->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblHint->setPalette(red);
    pnlInfo = new QLabel(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFrameShape(QFrame::StyledPanel);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdQuery, btnModify, btnDel, btnImport, btnExport, btnSend})
        buttons->addWidget(b);
    buttons->addWidget(lblHint, 1);
    auto *v = new QVBoxLayout(this);
    v->addLayout(buttons);
    v->addWidget(grid_, 1);
    v->addWidget(pnlInfo);

    connect(cmdQuery, &QPushButton::clicked, this, [this] { logic_.query(); });
    connect(btnModify, &QPushButton::clicked, this, &TfrmOrderB::btnModifyClick);
    connect(btnDel, &QPushButton::clicked, this, &TfrmOrderB::btnDelClick);
    connect(btnSend, &QPushButton::clicked, this, [this] { logic_.send(); });
    // A double click only opens a change while 修改 is enabled, so it does nothing while continuous
    // import runs or while the buttons are disabled.
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex &) {
        if (btnModify->isEnabled()) btnModifyClick();
    });
    connect(actBatchImport, &QAction::triggered, this, &TfrmOrderB::batchImportClick);
    connect(actAutoImport, &QAction::triggered, this, &TfrmOrderB::autoImportClick);
    connect(actRememberImport, &QAction::toggled, this,
            [this](bool on) { logic_.setRememberImport(on); });
    connect(actBatchExport, &QAction::triggered, this, &TfrmOrderB::batchExportClick);
    connect(actAutoExport, &QAction::triggered, this, &TfrmOrderB::autoExportClick);
    connect(actRememberExport, &QAction::toggled, this,
            [this](bool on) { logic_.setRememberExport(on); });
    // Moving to a row whose code is an error shows its hint in the info panel; other rows leave
    // whatever the panel already shows.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                const std::string hint = logic_.rowHint(current.row());
                if (!hint.empty()) pnlInfo->setText(Q(hint));
            });

    logic_.onRowsReset = [this] { model_->resetBy(); };
    logic_.onRowChanged = [this](int row) { model_->changeRow(row); };
    logic_.onStateChanged = [this] { render(); };
    // The re-query goes back through the window's own dispatch as code 900 on a later pass of the
    // event loop, so it runs only after the logic's current call has returned.
    logic_.postRequery = [this] {
        QTimer::singleShot(0, this, [this] { ReceiveDispatchData(900, {}); });
    };
    // The window's address serves as the handle that close() writes to the log.
    logic_.setHandle(reinterpret_cast<std::uintptr_t>(this));
    // render() runs before start(), so the buttons already show the logic's initial state before
    // the first query's callbacks begin.
    render();
    logic_.start();
}

// The hooks are cleared because logic_ is destroyed after this body has run; anything it triggers
// while being torn down then no longer reaches the window's widgets.
TfrmOrderB::~TfrmOrderB() {
    logic_.onRowsReset = nullptr;
    logic_.onRowChanged = nullptr;
    logic_.onStateChanged = nullptr;
    logic_.postRequery = nullptr;
}

void TfrmOrderB::onDispatch(int code, const std::string &text) {
    logic_.onDispatch(code, text);
}

void TfrmOrderB::closeEvent(QCloseEvent *event) {
    // The logic stops both readers and logs the closing before the base class handles the close.
    logic_.close();
    TChildWindow::closeEvent(event);
}

// The result is -1 when the grid has no current cell; modify and remove receive it as it is.
int TfrmOrderB::currentRow() const {
    const QModelIndex i = grid_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TfrmOrderB::btnModifyClick() {
    logic_.modify(currentRow());
}

void TfrmOrderB::btnDelClick() {
    logic_.remove(currentRow());
}

void TfrmOrderB::batchImportClick() {
    // The confirmation is asked here, so startBatchImport only runs once the dealer has agreed.
    if (!context().dialogs().ask(this, QString::fromUtf8("請確認是否執行批次匯入U07"))) return;
    logic_.startBatchImport();
}

void TfrmOrderB::autoImportClick() {
    if (logic_.continuousRunning())
        logic_.stopContinuousImport();
    else
        logic_.startContinuousImport();
}

// Cancelling the dialog, or cancelling the file chooser after 另存它檔, exports nothing. With 存檔 the
// path stays empty and the logic writes to its default file. The chosen name is converted with
// toLocal8Bit for the logic's std::string paths.
void TfrmOrderB::batchExportClick() {
    TOfillter dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    const ExportFilter f = dialog.filter();
    std::string path;
    if (!dialog.defaultFile()) {
        const QString chosen = context().dialogs().saveFileName(
            this, QString::fromUtf8("檔案匯出篩選"), Q(logic_.defaultExportPath(f.asImportFile)),
            QString());
        if (chosen.isEmpty()) return;
        path = chosen.toLocal8Bit().toStdString();
    }
    logic_.exportRows(f, path);
}

void TfrmOrderB::autoExportClick() {
    if (logic_.autoExportRunning())
        logic_.stopAutoExport();
    else
        logic_.startAutoExport();
}

// Both steps are deferred with a zero-delay timer so they run after the current handler returns.
// Step 1 sends only if continuous import is still running by then. Step 2 focuses the grid and
// moves to the given cell only when that row still exists.
void TfrmOrderB::postStep(int step, int column, int row) {
    QTimer::singleShot(0, this, [this, step, column, row] {
        if (step == 1) {
            if (logic_.continuousRunning()) logic_.send();
        } else if (step == 2) {
            grid_->setFocus();
            if (row >= 0 && row < model_->rowCount())
                grid_->setCurrentIndex(model_->index(row, column));
        }
    });
}

// 查詢 is disabled while a record is in flight, and 修改 is disabled while continuous import runs.
// Batch import is disabled while either import runs. The two auto menu entries change to their
// cancel texts while they are running.
void TfrmOrderB::render() {
    const bool enabled = logic_.buttonsEnabled();
    const bool busy = logic_.continuousRunning();
    cmdQuery->setEnabled(enabled && !logic_.inFlight());
    btnModify->setEnabled(enabled && !busy);
    btnDel->setEnabled(enabled);
    btnImport->setEnabled(enabled);
    btnExport->setEnabled(enabled);
    btnSend->setVisible(logic_.sendVisible());
    actBatchImport->setEnabled(!busy && !logic_.batchRunning());
    actAutoImport->setText(busy ? QString::fromUtf8("取消匯入") : QString::fromUtf8("自動匯入U08"));
    actAutoExport->setText(logic_.autoExportRunning() ? QString::fromUtf8("取消匯出")
                                                      : QString::fromUtf8("自動匯出"));
    lblHint->setText(Q(logic_.lblHint()));
    pnlInfo->setText(Q(logic_.info()));
}

namespace {
// The static initializer adds the window to the window table under the order list tag and menu
// entry at program load; its factory creates a new TfrmOrderB each time it is called.
const bool registered = registerWindow({
    .tag = svc::tag::orderList,
    .menu = Menu::OrderList,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmOrderB(main, parent);
    },
});
} // namespace
