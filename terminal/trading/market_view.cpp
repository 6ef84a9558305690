/*
 * Qt views for the market display and its drill-downs, all drawing from logic objects and
 * converting their CP950 text on the way out. TfrmMarket builds a grid whose column callbacks read
 * MarketLogic::cell, forwards buttons, header clicks, double-clicks and searches to the logic, and
 * wires the logic's hooks back so row resets, single-row changes and state changes repaint it. A
 * drill-down hook first looks up an open Tstock or TBestQuotation by tag, or creates one and
 * places it beside the market window, then fills it and brings it forward. Tfillter collects
 * FilterCriteria and stays open until FilterError has no objection; the market window is
 * registered for its menu entry when the program loads.
 */
#include "trading/market_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/dialogs.h"
#include "shell/refdata.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace market;

namespace {
// Converts the CP950 bytes produced by the logic layer; U below is for the UTF-8 literals written
// in this source.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The MDI area a window lives in (through its sub-window), or none.
QMdiArea *mdiAreaOf(QWidget *w) {
    // Climbs every ancestor rather than one parent, because the area sits further up than the
    // window's own sub-window.
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QMdiArea *>(p)) return area;
    return nullptr;
}

QMdiSubWindow *subWindowOf(QWidget *w) {
    // A window shown inside an MDI area has its QMdiSubWindow as direct parent; a top-level window
    // or null yields nullptr.
    return w ? qobject_cast<QMdiSubWindow *>(w->parentWidget()) : nullptr;
}

// Brings a window forward in its MDI area or on its own.
void bringForward(QWidget *w) {
    if (QMdiSubWindow *sub = subWindowOf(w)) {
        // Restores a minimized or maximized sub-window first, so activating it actually shows it.
        sub->showNormal();
        w->show();
        if (QMdiArea *area = sub->mdiArea()) area->setActiveSubWindow(sub);
        return;
    }
    // Top-level path: raising and activating make it the foreground window.
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

// ---- Tfillter --------------------------------------------------------------------------------

std::function<std::optional<FilterCriteria>(QWidget *)> Tfillter::hook =
    [](QWidget *parent) -> std::optional<FilterCriteria> {
    // The default hook runs the dialog modally; being a static std::function it can be reassigned,
    // and any result other than Accepted gives nullopt, which means cancelled.
    Tfillter dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.criteria();
};

Tfillter::Tfillter(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tfillter"));
    setWindowTitle(U("股票篩選"));
    RadioButton_stockid = new QRadioButton(U("股票代號"), this);
    RadioButton_stockid->setObjectName(QStringLiteral("RadioButton_stockid"));
    RadioButton_stockname = new QRadioButton(U("股票名稱"), this);
    RadioButton_stockname->setObjectName(QStringLiteral("RadioButton_stockname"));
    RadioButton_stocktype = new QRadioButton(U("股票類別"), this);
    RadioButton_stocktype->setObjectName(QStringLiteral("RadioButton_stocktype"));
    // Industry starts checked, matching FilterCriteria's default; the button group below makes the
    // three choices exclusive.
    RadioButton_stocktype->setChecked(true);
    auto *group = new QButtonGroup(this);
    for (QRadioButton *b : {RadioButton_stockid, RadioButton_stockname, RadioButton_stocktype})
        group->addButton(b);
    ComboBox_compare = new QComboBox(this);
    ComboBox_compare->setObjectName(QStringLiteral("ComboBox_compare"));
    // Items are added in CompareOpNames order, so the combo index converts straight to CompareOp
    // in criteria().
    for (const std::string &op : CompareOpNames())
        ComboBox_compare->addItem(Q(op));
    edtStockId = new QLineEdit(this);
    edtStockId->setObjectName(QStringLiteral("edtStockId"));
    edtStockId->setMaxLength(10);
    edtStockName = new QLineEdit(this);
    edtStockName->setObjectName(QStringLiteral("edtStockName"));

    auto *boxes = new QGridLayout;
    int i = 0;
    for (const auto &[code, name] : IndustryBoxes()) {
        auto *box = new QCheckBox(Q(name), this);
        // The "industry" property holds the two-digit code that criteria() reads back for each
        // checked box.
        box->setObjectName(QString::fromStdString("chk" + code));
        box->setProperty("industry", QString::fromStdString(code));
        industryBoxes.push_back(box);
        // Six boxes per grid row: box i goes to row i / 6, column i % 6, so the eighth box (i = 7)
        // lands at row 1, column 1.
        boxes->addWidget(box, i / 6, i % 6);
        ++i;
    }
    btnInvert = new QPushButton(U("反向選擇"), this);
    btnQuery = new QPushButton(U("  查詢"), this);
    btnQuery->setObjectName(QStringLiteral("btnQuery"));
    btnCancel = new QPushButton(U("取消"), this);
    // Reverses every box individually, so checked ones become unchecked and the rest checked.
    connect(btnInvert, &QPushButton::clicked, this, [this] {
        for (QCheckBox *b : industryBoxes)
            b->setChecked(!b->isChecked());
    });
    // Query validates first instead of accepting directly; see btnQueryClick.
    connect(btnQuery, &QPushButton::clicked, this, &Tfillter::btnQueryClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *v = new QVBoxLayout(this);
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(RadioButton_stockid);
    codeRow->addWidget(ComboBox_compare);
    codeRow->addWidget(edtStockId);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(RadioButton_stockname);
    nameRow->addWidget(edtStockName);
    v->addLayout(codeRow);
    v->addLayout(nameRow);
    v->addWidget(RadioButton_stocktype);
    v->addLayout(boxes);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnInvert);
    buttons->addStretch(1);
    buttons->addWidget(btnQuery);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
}

FilterCriteria Tfillter::criteria() const {
    FilterCriteria c;
    c.by = RadioButton_stockid->isChecked()     ? FilterBy::Code
           : RadioButton_stockname->isChecked() ? FilterBy::Name
                                                : FilterBy::Industry;
    // An empty combo reports index -1; clamping to 0 turns that into GreaterEqual.
    c.op = static_cast<CompareOp>(std::max(0, ComboBox_compare->currentIndex()));
    // Only the code is trimmed; the name keeps its spaces, so they take part in the containment
    // match.
    c.code = cp950::fromUnicode(edtStockId->text().trimmed());
    c.name = cp950::fromUnicode(edtStockName->text());
    for (QCheckBox *b : industryBoxes)
        if (b->isChecked()) c.industries.insert(b->property("industry").toString().toStdString());
    return c;
}

void Tfillter::btnQueryClick() {
    // A non-empty message is shown and the dialog stays open; only an empty one accepts it and
    // lets the hook return the criteria.
    const std::string error = FilterError(criteria());
    if (!error.empty()) {
        dialogs().information(this, Q(error));
        return;
    }
    accept();
}

// ---- TBestQuotation ----------------------------------------------------------------------------

TBestQuotation::TBestQuotation(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::bestQuotation, parent), logic_(context()) {
    // A child window showing the best quotations of one side: the grid reads BestQuoteLogic cells,
    // header clicks and 重新查詢 go to the logic, and any logic change re-renders everything.
    setObjectName(QStringLiteral("TBestQuotation"));
    setWindowTitle(U("報價資料"));
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblSide = new QLabel(this);
    lblSide->setObjectName(QStringLiteral("lblSide"));
    lblSide->setAutoFillBackground(true);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    btnQuery = new QPushButton(U("重新查詢"), this);
    btnQuery->setObjectName(QStringLiteral("btnQuery"));

    std::vector<GridColumn> columns;
    for (int c = 0; c < BestQuoteLogic::kColumnCount; ++c) {
        // Columns ColPrice through ColShares are right-aligned numbers; every cell takes the same
        // tone, Buy or Sell, from the side the logic currently shows.
        const bool right = c >= BestQuoteLogic::ColPrice && c <= BestQuoteLogic::ColShares;
        columns.push_back({BestQuoteLogic::Header(c),
                           [this, c](int r) { return logic_.cell(r, c); },
                           (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                           [this](int) { return logic_.bid() ? GridTone::Buy : GridTone::Sell; }});
    }
    model_ = new RowTableModel([this] { return static_cast<int>(logic_.rows().size()); },
                               std::move(columns), this);
    grdQ = new QTableView(this);
    grdQ->setObjectName(QStringLiteral("grdQ"));
    setupGridView(grdQ, model_, {});
    // The shares column keeps its cells in the model but is never shown.
    grdQ->setColumnHidden(BestQuoteLogic::ColShares, true);
    connect(grdQ->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { logic_.sortBy(column); });
    connect(btnQuery, &QPushButton::clicked, this, [this] { logic_.query(); });
    logic_.onChanged = [this] { render(); };

    auto *top = new QHBoxLayout;
    top->addWidget(lblCaption, 1);
    top->addWidget(lblSide);
    top->addWidget(btnQuery);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(grdQ, 1);
    v->addWidget(lblStatus);
    resize(760, 320);
}

TBestQuotation::~TBestQuotation() {
    // Dropping the hook keeps a later notification from the member logic from reaching render on a
    // window that is being destroyed.
    logic_.onChanged = nullptr;
}

void TBestQuotation::showStock(const std::string &code, char side) {
    logic_.show(code, side);
}

void TBestQuotation::render() {
    lblCaption->setText(Q(logic_.captionLabel()));
    lblSide->setText(Q(logic_.sideLabel()));
    QPalette p = lblSide->palette();
    // Bid side: red text on pink; ask side: green text on light green.
    p.setColor(QPalette::WindowText, logic_.bid() ? QColor(Qt::red) : QColor(0, 128, 0));
    p.setColor(QPalette::Window, logic_.bid() ? QColor(255, 192, 203) : QColor(200, 255, 200));
    lblSide->setPalette(p);
    lblStatus->setText(Q(logic_.status()));
    // Re-query is disabled while the logic is busy, and the model is fully reset because any
    // change may reorder or replace rows.
    btnQuery->setEnabled(!logic_.busy());
    model_->resetBy();
}

// ---- Tstock --------------------------------------------------------------------------------

Tstock::Tstock(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::stockBrokers, parent) {
    setObjectName(QStringLiteral("Tstock"));
    setWindowTitle(U("推薦券商查詢"));
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    auto *v = new QVBoxLayout(this);
    v->addWidget(lblCaption);
    v->addWidget(memo, 1);
    resize(420, 360);
}

void Tstock::showStock(const std::string &code) {
    // Each call replaces the caption and the whole memo, so reusing one window for another stock
    // leaves nothing of the previous one.
    const StockBrokers b = StockBrokerLines(context().reference(), code);
    lblCaption->setText(Q(b.caption));
    QStringList lines;
    for (const std::string &l : b.lines)
        lines << Q(l);
    memo->setPlainText(lines.join(QLatin1Char('\n')));
}

QString Tstock::caption() const {
    // Caption and text read back exactly what the widgets show.
    return lblCaption->text();
}

QString Tstock::text() const {
    return memo->toPlainText();
}

// ---- TfrmMarket --------------------------------------------------------------------------------

TfrmMarket::TfrmMarket(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::market, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmMarket"));
    setWindowTitle(U("行情揭示"));
    // The market totals answer (C36) carries this window's id: only the query's own answer
    // ends its wait.
    setOwnRecordsEndWait(false);

    // Builds a push button with its UTF-8 caption and object name.
    auto button = [this](const char *text, const char *name) {
        auto *b = new QPushButton(U(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnQuery = button("全部", "btnQuery");
    btnSel = button("自選", "btnSel");
    btnFilter = button("篩選", "btnFilter");
    btnPrint = button("列印", "btnPrint");
    btSearchStockName = button("搜尋", "btSearchStockName");
    edtStockName = new QLineEdit(this);
    edtStockName->setObjectName(QStringLiteral("edtStockName"));
    lblList = new QLabel(this);
    lblList->setObjectName(QStringLiteral("lblList"));
    lblList->setText(Q(logic_.listLabel()));

    std::vector<GridColumn> columns;
    for (int c = 0; c < kColumnCount; ++c) {
        const std::string group = GroupHeader(c), name = ColumnHeader(c);
        GridColumn g;
        // Columns with a group get a two-line header, group over column name; the rest show the
        // name alone.
        g.header = group.empty() ? name : group + "\n" + name;
        g.text = [this, c](int r) { return logic_.cell(r, c); };
        // Numeric columns from the previous average through the listing date are right-aligned,
        // the selection mark is centred, and code, name, currency and progress are left-aligned.
        g.align = (c >= ColPreviousAverage && c <= ColListingDate ? Qt::AlignRight
                   : c == ColSelected                             ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft) |
                  Qt::AlignVCenter;
        if (c == ColCurrency)
            g.tone = [this](int r) {
                // Evaluated at paint time per row, so a foreign-currency stock's currency cell is
                // marked Alert wherever sorting has moved it.
                return context().reference().IsForeignCurrencyStock(
                           logic_.rows()[std::size_t(r)].code)
                           ? GridTone::Alert
                           : GridTone::Normal;
            };
        else if ((c >= ColQuoteBidPrice && c <= ColQuoteBidOdd) ||
                 (c >= ColOrderBidPrice && c <= ColOrderBidOdd))
            g.tone = [](int) { return GridTone::Buy; };
        else if ((c >= ColQuoteAskPrice && c <= ColQuoteAskOdd) ||
                 (c >= ColOrderAskPrice && c <= ColOrderAskOdd))
            g.tone = [](int) { return GridTone::Sell; };
        columns.push_back(std::move(g));
    }
    model_ = new RowTableModel([this] { return static_cast<int>(logic_.rows().size()); },
                               std::move(columns), this);
    grdMarket = new QTableView(this);
    grdMarket->setObjectName(QStringLiteral("grdMarket"));
    setupGridView(grdMarket, model_, {});
    // Clickable sections are what make header clicks reach headerClick for sorting.
    grdMarket->horizontalHeader()->setSectionsClickable(true);
    grdMarket->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Without mouse tracking the entered signal fires only while a button is pressed, so the hover
    // hint would not follow the pointer.
    grdMarket->setMouseTracking(true);
    for (int c = 0; c < kColumnCount; ++c)
        if (!ColumnShown(c)) grdMarket->setColumnHidden(c, true);
    grdMarket->resizeColumnsToContents();
    connect(grdMarket->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmMarket::headerClick);
    connect(grdMarket, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { cellDoubleClick(i.row(), i.column()); });
    connect(grdMarket, &QTableView::entered, this, [this](const QModelIndex &i) {
        QString hint = Q(logic_.hint(i.row()));
        // The logic separates hint lines with CR; the tooltip needs LF to break lines.
        hint.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        grdMarket->viewport()->setToolTip(hint);
    });

    stBar = new QStatusBar(this);
    stBar->setObjectName(QStringLiteral("stBar"));
    stBar->setSizeGripEnabled(false);
    // The second status bar shows fundStatus, the first status.
    Fund_stBar = new QStatusBar(this);
    Fund_stBar->setObjectName(QStringLiteral("Fund_stBar"));
    Fund_stBar->setSizeGripEnabled(false);

    auto *top = new QHBoxLayout;
    for (QPushButton *b : {btnQuery, btnSel, btnFilter, btnPrint})
        top->addWidget(b);
    top->addSpacing(12);
    top->addWidget(edtStockName);
    top->addWidget(btSearchStockName);
    top->addStretch(1);
    top->addWidget(lblList);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(grdMarket, 1);
    v->addWidget(stBar);
    v->addWidget(Fund_stBar);

    connect(btnQuery, &QPushButton::clicked, this, &TfrmMarket::btnQueryClick);
    connect(btnSel, &QPushButton::clicked, this, &TfrmMarket::btnSelClick);
    connect(btnFilter, &QPushButton::clicked, this, &TfrmMarket::btnFilterClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmMarket::btnPrintClick);
    connect(btSearchStockName, &QPushButton::clicked, this, &TfrmMarket::btSearchStockNameClick);
    connect(edtStockName, &QLineEdit::returnPressed, this, &TfrmMarket::btSearchStockNameClick);

    tmrFlash.setInterval(500);
    connect(&tmrFlash, &QTimer::timeout, this, [this] {
        // Stops when the row is gone (the table was reloaded or shrank) or after ten toggles,
        // leaving the row selected if it still exists.
        if (flashRow_ < 0 || flashRow_ >= model_->rowCount() || ++flashes_ > 10) {
            tmrFlash.stop();
            if (flashRow_ >= 0 && flashRow_ < model_->rowCount()) grdMarket->selectRow(flashRow_);
            return;
        }
        // Each 500 ms tick alternates: odd counts clear the selection and even counts select, so
        // ticks 1 to 10 blink five times and the 11th tick stops the timer about 5.5 seconds after
        // the start.
        if (flashes_ % 2)
            grdMarket->clearSelection();
        else
            grdMarket->selectRow(flashRow_);
    });

    // All hooks are wired before start() so the first load, its status and buttons already reach
    // the view.
    logic_.onRowsReset = [this] { model_->resetBy(); };
    logic_.onRowChanged = [this](int row) { model_->changeRow(row); };
    logic_.onStateChanged = [this] { render(); };
    logic_.openStockBrokers = [this](const std::string &code) { openStockBrokers(code); };
    logic_.openBestQuotation = [this](const std::string &code, char side) {
        openBestQuotation(code, side);
    };
    logic_.openTradeHistory = [this](const std::string &code, const std::string &trader) {
        openTradeHistory(code, trader);
    };
    // Goes through the static hook so the dialog can be swapped without touching the logic.
    logic_.filterDialog = [this] { return Tfillter::hook(this); };

    // Wide enough for the shown columns, a scroll bar and the frame; 1008 pixels on screens
    // narrower than 1280.
    int width = grdMarket->verticalHeader()->width() + 40;
    // Only shown columns count, measured after resizeColumnsToContents sized them.
    for (int c = 0; c < kColumnCount; ++c)
        if (ColumnShown(c)) width += grdMarket->columnWidth(c);
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen && screen->geometry().width() < 1280) width = 1008;
    resize(width, 520);
    // start() comes last: it sends the queries, and render then shows the initial status and
    // button state.
    move(0, 0);
    logic_.start();
    render();
}

TfrmMarket::~TfrmMarket() {
    // Clears every hook so nothing the logic does while it is torn down calls back into this
    // half-destroyed window.
    logic_.onRowsReset = nullptr;
    logic_.onRowChanged = nullptr;
    logic_.onStateChanged = nullptr;
    logic_.openStockBrokers = nullptr;
    logic_.openBestQuotation = nullptr;
    logic_.openTradeHistory = nullptr;
    logic_.filterDialog = nullptr;
}

void TfrmMarket::showEvent(QShowEvent *event) {
    TChildWindow::showEvent(event);
    // Only the first show moves the sub-window to the corner; later shows keep wherever the dealer
    // moved it.
    if (placed_) return;
    placed_ = true;
    if (QMdiSubWindow *sub = subWindowOf(this)) sub->move(0, 0);
}

QString TfrmMarket::statusText() const {
    // Status texts are read back from the bars, i.e. what is currently displayed.
    return stBar->currentMessage();
}

QString TfrmMarket::fundStatusText() const {
    return Fund_stBar->currentMessage();
}

void TfrmMarket::render() {
    // Search and its edit box stay usable; only the four query buttons follow the logic's busy
    // state.
    const bool enabled = logic_.buttonsEnabled();
    for (QPushButton *b : {btnQuery, btnSel, btnFilter, btnPrint})
        b->setEnabled(enabled);
    stBar->showMessage(Q(logic_.status()));
    Fund_stBar->showMessage(Q(logic_.fundStatus()));
}

void TfrmMarket::btnQueryClick() {
    logic_.queryAll();
}

void TfrmMarket::btnSelClick() {
    logic_.querySelected();
}

void TfrmMarket::btnFilterClick() {
    logic_.filter();
}

void TfrmMarket::btnPrintClick() {
    logic_.print();
}

void TfrmMarket::btSearchStockNameClick() {
    // No current cell gives -1; the untrimmed text goes to the logic, which does the trimming and
    // shows the message when nothing matches.
    const int current = grdMarket->currentIndex().isValid() ? grdMarket->currentIndex().row() : -1;
    const int row = logic_.search(cp950::fromUnicode(edtStockName->text()), current);
    if (row >= 0) flashRow(row);
}

void TfrmMarket::flashRow(int row) {
    // Makes the found row current on the code column and scrolls to it before flashing.
    grdMarket->setCurrentIndex(model_->index(row, ColCode));
    grdMarket->scrollTo(model_->index(row, ColCode));
    flashRow_ = row;
    flashes_ = 0;
    tmrFlash.start();
}

void TfrmMarket::cellDoubleClick(int row, int column) {
    logic_.doubleClick(row, column);
}

void TfrmMarket::headerClick(int column) {
    logic_.sortBy(column);
    // After a sort the first row becomes current, and a maximized sub-window is pinned back at the
    // corner.
    if (model_->rowCount() > 0) grdMarket->setCurrentIndex(model_->index(0, ColCode));
    if (QMdiSubWindow *sub = subWindowOf(this); sub && sub->isMaximized()) sub->move(0, 0);
}

TBestQuotation *TfrmMarket::bestQuotation() const {
    // mainService() is reached through const_cast for the registry lookup; the dynamic_cast yields
    // null when no window with that tag is open or it is of another type.
    return dynamic_cast<TBestQuotation *>(
        const_cast<TfrmMarket *>(this)->mainService().registry().FindByTag(
            svc::tag::bestQuotation));
}

Tstock *TfrmMarket::stockBrokers() const {
    return dynamic_cast<Tstock *>(
        const_cast<TfrmMarket *>(this)->mainService().registry().FindByTag(svc::tag::stockBrokers));
}

// Inside an MDI area the child becomes a sub-window carrying the same "tag" property; either way
// it is deleted when closed, so a later lookup creates a fresh one.
void TfrmMarket::placeChild(QWidget *child) {
    if (QMdiArea *area = mdiAreaOf(this)) {
        QMdiSubWindow *sub = area->addSubWindow(child);
        sub->setProperty("tag", child->property("tag"));
        sub->setAttribute(Qt::WA_DeleteOnClose);
        child->show();
        area->setActiveSubWindow(sub);
        return;
    }
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->show();
}

void TfrmMarket::openStockBrokers(const std::string &code) {
    // At most one broker window is reused; its tag is set before placeChild so the sub-window
    // copies it.
    Tstock *w = stockBrokers();
    if (!w) {
        w = new Tstock(mainService());
        w->setProperty("tag", svc::tag::stockBrokers);
        placeChild(w);
    }
    w->showStock(code);
    bringForward(w);
}

void TfrmMarket::openBestQuotation(const std::string &code, char side) {
    // Same reuse as the broker window: an open best-quotation window is refilled with the new
    // stock and side.
    TBestQuotation *w = bestQuotation();
    if (!w) {
        w = new TBestQuotation(mainService());
        w->setProperty("tag", svc::tag::bestQuotation);
        placeChild(w);
    }
    w->showStock(code, side);
    bringForward(w);
}

void TfrmMarket::openTradeHistory(const std::string &code, const std::string &trader) {
    // The trade query preselects the user's own trader itself; the stock is handed over.
    if (!mainService().openWindow(svc::tag::tradeHistory)) {
        dialogs().information(this, U("此功能尚未提供 (not yet available)"));
        return;
    }
    if (DispatchTarget *w = mainService().registry().FindByTag(svc::tag::tradeHistory))
        w->ReceiveDispatchData(svc::dispTradeHistoryStock, code + "," + trader);
}

namespace {
// Registering in a namespace-scope initializer makes the menu entry exist once the program loads;
// the factory builds the market window for the given parent.
const bool registered = registerWindow({
    .tag = svc::tag::market,
    .menu = Menu::Market,
    .button = Menu::BtnMarket,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmMarket(main, parent);
    },
});
} // namespace
