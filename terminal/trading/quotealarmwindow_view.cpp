/*
 * Shows the quote alarm settings window: two notes above a grid whose columns take their texts and
 * tones from QuoteAlarmWindowLogic. A double-click toggles a switch, a header click sorts, and
 * every change in the logic resets the model. The window registers itself under its tag and menu
 * entry.
 */
#include "trading/quotealarmwindow_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

using Logic = QuoteAlarmWindowLogic;

TfrmQuoteAlarm::TfrmQuoteAlarm(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::quoteAlarm, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmQuoteAlarm"));
    setWindowTitle(QString::fromUtf8("設定零庫存股票"));

    labNoInventory = new QLabel(cp950::toUnicode(Logic::NoInventoryNote()), this);
    labNoInventory->setObjectName(QStringLiteral("labNoInventory"));
    QString full = cp950::toUnicode(Logic::PositionFullNote());
    // QLabel breaks lines at "\n", so the note's CRLF is turned into one.
    full.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    labPositionFull = new QLabel(full, this);
    labPositionFull->setObjectName(QStringLiteral("labPositionFull"));
    labPositionFull->setStyleSheet(QStringLiteral("color: red;"));

    std::vector<GridColumn> columns;
    for (int c = 0; c < Logic::ColumnCount; ++c) {
        // Each getter captures its own column index c.
        GridColumn col{Logic::Header(c), [this, c](int r) { return logic_.cell(r, c); }};
        col.align =
            c <= Logic::ColPositionFull ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
        col.tone = [this, c](int r) {
            return logic_.marked(r, c) ? GridTone::Alert : GridTone::Normal;
        };
        columns.push_back(std::move(col));
    }
    model_ = new RowTableModel([this] { return static_cast<int>(logic_.rows().size()); },
                               std::move(columns), this);
    QuoteGrid = new QTableView(this);
    QuoteGrid->setObjectName(QStringLiteral("QuoteGrid"));
    setupGridView(QuoteGrid, model_, {});
    // Only hidden from view; the logic still accepts toggles of this column.
    QuoteGrid->setColumnHidden(Logic::ColPositionFull, true);
    connect(QuoteGrid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { QuoteGridDblClick(i.row(), i.column()); });
    connect(QuoteGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { logic_.sortBy(column); });

    auto *v = new QVBoxLayout(this);
    v->addWidget(labNoInventory);
    v->addWidget(labPositionFull);
    v->addWidget(QuoteGrid, 1);

    // Set before load, so the first load already refreshes the grid.
    logic_.onChanged = [this] { model_->resetBy(); };
    logic_.load();
}

TfrmQuoteAlarm::~TfrmQuoteAlarm() {
    // Dropped in the destructor body, before members and child widgets go, so the logic no longer
    // calls into the view.
    logic_.onChanged = nullptr;
}

void TfrmQuoteAlarm::QuoteGridDblClick(int row, int column) {
    logic_.toggle(row, column);
}

namespace {
// Registered during static initialisation; the factory makes a new window for the tag and menu
// entry.
const bool registered = registerWindow({
    .tag = svc::tag::quoteAlarm,
    .menu = Menu::QuoteAlarmSettings,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmQuoteAlarm(main, parent);
    },
});
} // namespace
