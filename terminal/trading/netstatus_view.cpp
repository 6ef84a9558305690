/*
 * Builds the net position window, a thin view over NetStatusLogic: two combo boxes, a query
 * button, three labels, a message panel and a grid whose RowTableModel reads rows and cells from
 * the logic. Every change in the logic calls render, and each new panel text restarts a 60-second
 * timer that empties the panel. Pressing the button or closing either combo box's list reads both
 * boxes into the logic and queries. The window is registered with its tag, menu and factory at
 * static initialization.
 */
#include "trading/netstatus_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}
} // namespace

void CloseUpComboBox::showPopup() {
    QComboBox::showPopup();
    // open_ makes hidePopup report a close-up only after a list was really shown, and only once
    // for each opening.
    open_ = true;
}

void CloseUpComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (!open_) return;
    open_ = false;
    if (onCloseUp) onCloseUp();
}

TfrmNetStatus::TfrmNetStatus(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::netStatus, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmNetStatus"));
    setWindowTitle(QString::fromUtf8("當日買賣超查詢"));

    cboStock = new CloseUpComboBox(this);
    cboStock->setObjectName(QStringLiteral("cboStock"));
    cboStock->setEditable(true);
    // NoInsert keeps typed text out of the item list; readTrades rejects text that matches no
    // item.
    cboStock->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string &item : logic_.stockItems())
        cboStock->addItem(Q(item));
    cbTradeType = new CloseUpComboBox(this);
    cbTradeType->setObjectName(QStringLiteral("cbTradeType"));
    for (const std::string &item : NetStatusLogic::tradeTypeItems())
        cbTradeType->addItem(Q(item));
    cmdQuery = new QPushButton(QString::fromUtf8("查詢"), this);
    cmdQuery->setObjectName(QStringLiteral("cmdQuery"));
    lblBrokerName = new QLabel(Q(logic_.brokerLabel()), this);
    lblBrokerName->setObjectName(QStringLiteral("lblBrokerName"));
    lblQueryTime = new QLabel(this);
    lblQueryTime->setObjectName(QStringLiteral("lblQueryTime"));
    lblDataDate = new QLabel(this);
    lblDataDate->setObjectName(QStringLiteral("lblDataDate"));
    pnlMessage = new QLabel(this);
    pnlMessage->setObjectName(QStringLiteral("pnlMessage"));

    std::vector<GridColumn> columns;
    // The cell lambdas read the logic each time they run, and every column from ColBought on is
    // right-aligned.
    for (int c = 0; c < NetStatusLogic::ColumnCount; ++c)
        columns.push_back({NetStatusLogic::Header(c),
                           [this, c](int r) { return logic_.cell(r, c); },
                           c >= NetStatusLogic::ColBought ? Qt::AlignRight | Qt::AlignVCenter
                                                          : Qt::AlignLeft | Qt::AlignVCenter});
    model_ = new RowTableModel([this] { return static_cast<int>(logic_.rows().size()); },
                               std::move(columns), this);
    grdTrade = new QTableView(this);
    grdTrade->setObjectName(QStringLiteral("grdTrade"));
    setupGridView(grdTrade, model_, {});
    // Sorting in the logic calls changed, which re-renders the grid.
    connect(grdTrade->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { logic_.sortBy(column); });

    auto *inputs = new QHBoxLayout;
    inputs->addWidget(cboStock, 2);
    inputs->addWidget(cbTradeType, 1);
    inputs->addWidget(cmdQuery);
    auto *labels = new QHBoxLayout;
    labels->addWidget(lblBrokerName);
    labels->addWidget(lblQueryTime);
    labels->addWidget(lblDataDate);
    auto *v = new QVBoxLayout(this);
    v->addLayout(inputs);
    v->addLayout(labels);
    v->addWidget(grdTrade, 1);
    v->addWidget(pnlMessage);

    tmrPnl.setSingleShot(true);
    tmrPnl.setInterval(60 * 1000);
    connect(&tmrPnl, &QTimer::timeout, this, [this] { logic_.clearPanel(); });
    // The callbacks are set before open() so the first notice and the first query show on screen.
    logic_.onPanel = [this] { tmrPnl.start(); };
    logic_.onChanged = [this] { render(); };
    connect(cmdQuery, &QPushButton::clicked, this, &TfrmNetStatus::cmdQueryClick);
    cboStock->onCloseUp = [this] { cmdQueryClick(); };
    cbTradeType->onCloseUp = [this] { cmdQueryClick(); };

    // The first query uses the boxes' starting state: the first stock item and trade type index 0.
    takeInputs();
    logic_.open();
}

TfrmNetStatus::~TfrmNetStatus() {
    // The logic is destroyed after this body; clearing the callbacks keeps it from calling back
    // into the window.
    cboStock->onCloseUp = nullptr;
    cbTradeType->onCloseUp = nullptr;
    logic_.onChanged = nullptr;
    logic_.onPanel = nullptr;
}

void TfrmNetStatus::takeInputs() {
    logic_.setStockText(cp950::fromUnicode(cboStock->currentText()));
    logic_.setTradeType(
        static_cast<NetStatusLogic::TradeType>(std::max(0, cbTradeType->currentIndex())));
}

void TfrmNetStatus::cmdQueryClick() {
    takeInputs();
    logic_.query();
}

void TfrmNetStatus::render() {
    cmdQuery->setEnabled(logic_.queryEnabled());
    lblQueryTime->setText(Q(logic_.queryTime()));
    lblDataDate->setText(Q(logic_.dataDate()));
    pnlMessage->setText(Q(logic_.panel()));
    model_->resetBy();
}

namespace {
// The result only forces the registration at static initialization; the factory hands each new
// window its parent.
const bool registered = registerWindow({
    .tag = svc::tag::netStatus,
    .menu = Menu::NetStatus,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmNetStatus(main, parent);
    },
});
} // namespace
