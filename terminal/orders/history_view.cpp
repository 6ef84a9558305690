/*
 * Widget side of the order and trade history windows. THistoryWindow builds the grid and the
 * shared choice controls, forwards every user edit to the HistoryLogic, and redraws from the
 * logic's state through the hooks it installs. A one-second timer drives the logic's own timers.
 * TfrmOrderH and TfrmTradeH lay the controls out, add their cell colours and information line, and
 * call render() and then logic_.start() only after everything is built. Each subclass destructor
 * calls shutdown() while its logic_ member still exists, so the logic never reaches a
 * half-destroyed view.
 */
#include "orders/history_view.h"

#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "controls/validatededit.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "shell/windowtable.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace orders::history;

namespace {
// The logic keeps CP950 bytes; every text shown in a widget passes through here.
QString Q(const std::string &cp950Text) {
    return cp950::toUnicode(cp950Text);
}

// The grid's model: the logic's rows, with the windows' own text colours on top of the shared
// buy and sell tones.
class HistoryModel : public RowTableModel {
  public:
    // The row count is asked of the logic on each call, so the model follows the logic's rows
    // without holding them. The lambda captures the logic by reference, so the logic must outlive
    // the model.
    HistoryModel(const HistoryLogic &logic, std::vector<GridColumn> columns,
                 std::function<QColor(int, int)> colour, QObject *parent)
        : RowTableModel([&logic] { return logic.rowCount(); }, std::move(columns), parent),
          colour_(std::move(colour)) {}

    // Only the text colour is overridden. An invalid QColor from the window's cellColour falls
    // back to RowTableModel::data, so the shared buy and sell tones still apply there.
    QVariant data(const QModelIndex &index, int role) const override {
        if (role == Qt::ForegroundRole && index.isValid()) {
            QColor c = colour_(index.row(), index.column());
            if (c.isValid()) return c;
        }
        return RowTableModel::data(index, role);
    }

  private:
    std::function<QColor(int, int)> colour_;
};

// Tones used by both windows' cellColour alongside Qt's named colours.
const QColor kMaroon(128, 0, 0), kPurple(128, 0, 128), kGreen(0, 128, 0);
} // namespace

// ---- THistoryWindow ------------------------------------------------------------------------

THistoryWindow::THistoryWindow(MainService &main, int tag, HistoryLogic &logic, QWidget *parent)
    : TChildWindow(main, tag, parent), logic_(logic) {
    // The query's answer ends the wait through the logic, which also times the trader list.
    setOwnRecordsEndWait(false);
}

THistoryWindow::~THistoryWindow() = default;

// Stops the timer so second() no longer reaches the logic, and detaches the event filters and
// signal connections. Child widgets destroyed later by QWidget then cannot call into a logic_ that
// is already gone, for example through currentIndexChanged. Clearing the hooks stops the logic
// from calling back into this window.
void THistoryWindow::shutdown() {
    seconds_.stop();
    for (QObject *o : findChildren<QObject *>()) {
        o->removeEventFilter(this);
        o->disconnect(this);
    }
    logic_.onRowsReset = nullptr;
    logic_.onRowChanged = nullptr;
    logic_.onRowInsert = nullptr;
    logic_.onStateChanged = nullptr;
    logic_.onClose = nullptr;
}

// hiddenColumns stay in the model and keep their column numbers; they are only hidden in the view.
// This must run before render() and logic_.start(), because both use the widgets and hooks created
// here.
void THistoryWindow::build(const std::vector<int> &hiddenColumns) {
    const HistoryWindow w = logic_.window();
    const auto &titles = ColumnTitles(w);
    std::vector<GridColumn> columns;
    for (int c = 0; c < static_cast<int>(titles.size()); ++c) {
        GridColumn col;
        col.header = titles[static_cast<std::size_t>(c)];
        // c is captured by value, so each column asks the logic for its own cell text at draw
        // time.
        col.text = [this, c](int r) { return logic_.cell(r, c); };
        if (RightAligned(w, c)) col.align = Qt::AlignRight | Qt::AlignVCenter;
        columns.push_back(std::move(col));
    }
    // The colour callback resolves to the subclass's cellColour. It is only called once painting
    // starts, after construction has finished.
    model_ = new HistoryModel(
        logic_, std::move(columns), [this](int r, int c) { return cellColour(r, c); }, this);
    grid_ = new QTableView(this);
    grid_->setObjectName(w == HistoryWindow::Orders ? QStringLiteral("grdOrder")
                                                    : QStringLiteral("grdTrade"));
    setupGridView(grid_, model_, {});
    for (int c : hiddenColumns)
        grid_->setColumnHidden(c, true);
    grid_->horizontalHeader()->setSectionsClickable(true);
    // sortBy reverses the direction on that column and resets the rows, and onRowsReset then
    // selects the first row.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { logic_.sortBy(column); });

    cboBrokerName = new QComboBox(this);
    cboBrokerName->setObjectName(QStringLiteral("cboBrokerName"));
    // Editable without insertion: typed text only selects an existing broker (see textEdited
    // below) and never adds an entry.
    cboBrokerName->setEditable(true);
    cboBrokerName->setInsertPolicy(QComboBox::NoInsert);
    cboTraderName = new QComboBox(this);
    cboTraderName->setObjectName(QStringLiteral("cboTraderName"));
    cboStock = new QComboBox(this);
    cboStock->setObjectName(QStringLiteral("cboStock"));
    cboStock->setEditable(true);
    cboStock->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string &s : logic_.stockChoices())
        cboStock->addItem(Q(s));
    txtInvNo = new ValidatedLineEdit(this);
    txtInvNo->setObjectName(QStringLiteral("txtInvNo"));
    txtInvNo->setMaxLength(7);
    txtStartTime = new ValidatedLineEdit(this);
    txtStartTime->setObjectName(QStringLiteral("txtStartTime"));
    txtStartTime->setMaxLength(6);
    txtStartTime->setToolTip(QString::fromUtf8("(HHMMSS)如090000表示09:00:00"));
    txtEndTime = new ValidatedLineEdit(this);
    txtEndTime->setObjectName(QStringLiteral("txtEndTime"));
    txtEndTime->setMaxLength(6);
    txtEndTime->setToolTip(QString::fromUtf8("(HHMMSS)如113033表示11:30:33"));
    for (QLineEdit *e : {static_cast<QLineEdit *>(txtInvNo), static_cast<QLineEdit *>(txtStartTime),
                         static_cast<QLineEdit *>(txtEndTime)})
        e->installEventFilter(this);
    cmdQuery = new QPushButton(QString::fromUtf8("查詢"), this);
    cmdQuery->setObjectName(QStringLiteral("cmdQuery"));
    btnPrint = new QPushButton(QString::fromUtf8("列印"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));

    // activated fires only on a user choice. The rendering_ check also skips any choice made while
    // render() is filling the box.
    connect(cboBrokerName, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (!rendering_) logic_.chooseBroker(i);
    });
    // Each keystroke selects the first broker whose text starts with what was typed. When nothing
    // matches, the current choice stays.
    connect(cboBrokerName->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) {
        int i = logic_.brokerStartingWith(cp950::fromUnicode(t));
        if (i >= 0) logic_.chooseBroker(i);
    });
    // currentIndexChanged also fires on programmatic changes. For example, clear() in render()'s
    // fill emits -1. rendering_ keeps those from reaching chooseTrader.
    connect(cboTraderName, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!rendering_) logic_.chooseTrader(i);
    });
    // "全部" means every stock and is stored as the empty code. Any other text, trimmed, is the
    // stock code.
    connect(cboStock, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        std::string code = cp950::fromUnicode(t.trimmed());
        logic_.setStock(code == cp950::lit("全部") ? std::string() : code);
    });
    connect(txtInvNo, &QLineEdit::textChanged, this,
            [this](const QString &t) { logic_.setAccount(cp950::fromUnicode(t)); });
    connect(txtStartTime, &QLineEdit::textChanged, this,
            [this](const QString &t) { logic_.setTime(false, cp950::fromUnicode(t)); });
    connect(txtEndTime, &QLineEdit::textChanged, this,
            [this](const QString &t) { logic_.setTime(true, cp950::fromUnicode(t)); });
    // The times are taken from the fields again here, so a time still being typed (focus never
    // left) is the one queried.
    connect(cmdQuery, &QPushButton::clicked, this, [this] {
        logic_.setTime(false, txtStartTime->value());
        logic_.setTime(true, txtEndTime->value());
        logic_.query();
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] { logic_.print(); });

    // Reset the model, then select row 0 so the grid always starts on the first row.
    logic_.onRowsReset = [this] {
        model_->resetBy();
        selectFirst();
    };
    logic_.onRowChanged = [this](int row) { model_->changeRow(row); };
    // apply performs the logic's insertion. The model runs it between its insert notifications, so
    // the view never sees the row count change unannounced.
    logic_.onRowInsert = [this](int row, const std::function<void()> &apply) {
        model_->insertRowsBy(row, 1, apply);
    };
    logic_.onStateChanged = [this] { render(); };
    // Deferred to the next event-loop turn, so the window does not close while the logic is still
    // inside the call that asked for it.
    logic_.onClose = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
    // deactivated() sends this handle with cmdReactivate.
    logic_.setHandleText(WindowRegistry::HandleText(this));

    // One tick a second drives tmrIniz and tmrPnl inside the logic.
    seconds_.setInterval(1000);
    connect(&seconds_, &QTimer::timeout, this, [this] { logic_.second(); });
    seconds_.start();
}

void THistoryWindow::selectFirst() {
    // With no rows there is nothing to select, and the current selection is left alone.
    if (model_->rowCount() > 0) {
        grid_->setCurrentIndex(model_->index(0, 0));
        grid_->selectRow(0);
    }
}

// rendering_ is raised for the whole redraw, so signals caused by setting widgets here are not
// sent back to the logic as user choices.
void THistoryWindow::render() {
    rendering_ = true;
    const bool on = logic_.controlsEnabled();
    auto fill = [](QComboBox *box, const std::vector<Choice> &choices, int current) {
        // The box is rebuilt only when its texts differ from the choices. For example, 3 items
        // against 3 equal choices keeps the box and only moves the index.
        bool same = box->count() == static_cast<int>(choices.size());
        for (int i = 0; same && i < box->count(); ++i)
            same = box->itemText(i) == Q(choices[static_cast<std::size_t>(i)].text);
        if (!same) {
            box->clear();
            for (const Choice &c : choices)
                box->addItem(Q(c.text));
        }
        // current may be -1, which leaves the box with no selection.
        if (box->currentIndex() != current) box->setCurrentIndex(current);
    };
    fill(cboBrokerName, logic_.brokers(), logic_.broker());
    fill(cboTraderName, logic_.traders(), logic_.trader());
    cboBrokerName->setEnabled(logic_.brokerEnabled());
    cboTraderName->setEnabled(logic_.traderEnabled());
    for (QWidget *w : std::initializer_list<QWidget *>{cboStock, txtInvNo, txtStartTime, txtEndTime,
                                                       cmdQuery, btnPrint})
        w->setEnabled(on);
    // Written back only when different, e.g. "123" after leaveAccount becomes "0000123". The
    // resulting textChanged then stores the same value again, which is harmless.
    if (txtInvNo->value() != logic_.account()) txtInvNo->setValue(logic_.account());
    txtStartTime->setInvalid(logic_.timeInvalid(false));
    txtEndTime->setInvalid(logic_.timeInvalid(true));
    showInfo(Q(logic_.info()));
    rendering_ = false;
}

// Posted to this window's own dispatch entry as code 0x0500 on the next event-loop turn rather
// than handled inside the key event.
void THistoryWindow::post500() {
    QTimer::singleShot(0, this, [this] { ReceiveDispatchData(0x0500, {}); });
}

void THistoryWindow::onDispatch(int code, const std::string &text) {
    logic_.onDispatch(code, text);
}

bool THistoryWindow::eventFilter(QObject *watched, QEvent *event) {
    const bool in = event->type() == QEvent::FocusIn, out = event->type() == QEvent::FocusOut;
    if (in || out) {
        // Leaving the account stores its latest text first, so leaveAccount pads what is actually
        // in the field.
        if (watched == txtInvNo && out) {
            logic_.setAccount(txtInvNo->value());
            logic_.leaveAccount();
        } else if (watched == txtStartTime || watched == txtEndTime) {
            const bool end = watched == txtEndTime;
            // Entering a time only notifies the logic. Leaving stores the text before leaveTime,
            // so the six-digit check and the invalid mark apply to the current text.
            if (in) {
                logic_.enterTime(end);
            } else {
                logic_.setTime(end, (end ? txtEndTime : txtStartTime)->value());
                logic_.leaveTime(end);
            }
        }
    }
    // Focus events are observed, never consumed; the base filter decides.
    return TChildWindow::eventFilter(watched, event);
}

void THistoryWindow::changeEvent(QEvent *event) {
    // Only losing activation matters; the logic then sends cmdReactivate with the window handle.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) logic_.deactivated();
    TChildWindow::changeEvent(event);
}

void THistoryWindow::closeEvent(QCloseEvent *event) {
    // The timer stops before the logic closes, so no tick reaches a logic whose files are being
    // removed.
    seconds_.stop();
    logic_.close();
    TChildWindow::closeEvent(event);
}

// ---- TfrmOrderH ----------------------------------------------------------------------------

TfrmOrderH::TfrmOrderH(MainService &main, QWidget *parent)
    : THistoryWindow(main, svc::tag::orderHistory, logic_, parent), logic_(context()) {
    // The base received logic_ before it was constructed and only stores the reference. logic_ is
    // built from the base's context(), so the logic is first used in this body.
    setObjectName(QStringLiteral("TfrmOrderH"));
    setWindowTitle(QString::fromUtf8("委託明細查詢"));
    // The main window knows the order history window as 17 when it closes.
    setCloseCode(17);
    // Order window columns 3 and 8 are hidden.
    build({3, 8});
    // Created after build(), so showInfo checks for null in case a redraw comes earlier.
    pnlInfo = new QLabel(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFrameShape(QFrame::StyledPanel);

    auto *g = new QGridLayout;
    g->addWidget(new QLabel(QString::fromUtf8("券商"), this), 0, 0);
    g->addWidget(cboBrokerName, 0, 1);
    g->addWidget(new QLabel(QString::fromUtf8("交易員"), this), 0, 2);
    g->addWidget(cboTraderName, 0, 3);
    g->addWidget(new QLabel(QString::fromUtf8("股票"), this), 0, 4);
    g->addWidget(cboStock, 0, 5);
    g->addWidget(new QLabel(QString::fromUtf8("投資人帳號"), this), 1, 0);
    g->addWidget(txtInvNo, 1, 1);
    g->addWidget(new QLabel(QString::fromUtf8("起始時間"), this), 1, 2);
    g->addWidget(txtStartTime, 1, 3);
    g->addWidget(new QLabel(QString::fromUtf8("結束時間"), this), 1, 4);
    g->addWidget(txtEndTime, 1, 5);
    g->addWidget(cmdQuery, 0, 6);
    g->addWidget(btnPrint, 1, 6);
    auto *v = new QVBoxLayout(this);
    v->addLayout(g);
    v->addWidget(grid_, 1);
    v->addWidget(pnlInfo);
    resize(980, 520);
    // The first render shows the logic's initial, disabled controls. start() then sends C20 and
    // sets the first information text through the hooks.
    render();
    logic_.start();
}

TfrmOrderH::~TfrmOrderH() {
    shutdown();
}

QColor TfrmOrderH::cellColour(int row, int column) const {
    // Out-of-range rows get no colour of their own; the model may ask while rows are being
    // replaced.
    if (row < 0 || row >= logic_.rowCount()) return {};
    const OrderRow &r = logic_.rows()[static_cast<std::size_t>(row)];
    // Column 6 is coloured by unit ('1' blue, '2' maroon) and column 7 by side ('1' red, '2'
    // green). Any other value falls back to the model's colour.
    if (column == 6) return r.unit == '1' ? QColor(Qt::blue) : r.unit == '2' ? kMaroon : QColor();
    if (column == 7) return r.side == '1' ? QColor(Qt::red) : r.side == '2' ? kGreen : QColor();
    return {};
}

void TfrmOrderH::showInfo(const QString &text) {
    if (pnlInfo) pnlInfo->setText(text);
}

// ---- TfrmTradeH ----------------------------------------------------------------------------

TfrmTradeH::TfrmTradeH(MainService &main, QWidget *parent)
    : THistoryWindow(main, svc::tag::tradeHistory, logic_, parent), logic_(context()) {
    setObjectName(QStringLiteral("TfrmTradeH"));
    setWindowTitle(QString::fromUtf8("成交明細查詢"));
    // The trade window shows every column.
    build({});
    cboTradetype = new QComboBox(this);
    cboTradetype->setObjectName(QStringLiteral("cboTradetype"));
    for (const std::string &k : TradeHistoryLogic::kindChoices())
        cboTradetype->addItem(Q(k));
    cboDollar = new QComboBox(this);
    cboDollar->setObjectName(QStringLiteral("cboDollar"));
    for (const std::string &c : logic_.currencyChoices())
        cboDollar->addItem(Q(c));
    // The preset currency index is set before the signal is connected, so it does not call
    // chooseCurrency.
    cboDollar->setCurrentIndex(logic_.currency());
    connect(cboTradetype, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { logic_.chooseKind(i); });
    connect(cboDollar, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { logic_.chooseCurrency(i); });
    // Return in the stock field posts $0500, which the trade window's logic answers with a query.
    connect(cboStock->lineEdit(), &QLineEdit::returnPressed, this, [this] { post500(); });

    auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setMinimumWidth(90);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    lblBuyAverage = label("lblBuyAverage");
    lblSellAverage = label("lblSellAverage");
    lblNetStockVol = label("lblNetStockVol");
    lblNetCost = label("lblNetCost");
    lblDollarNotice = new QLabel(QString::fromUtf8("注意：成交資料的幣別多於一種"), this);
    lblDollarNotice->setObjectName(QStringLiteral("lblDollarNotice"));
    // The notice is shown in red and only while the logic reports more than one currency in the
    // data.
    QPalette red = lblDollarNotice->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblDollarNotice->setPalette(red);
    lblDollarNotice->hide();
    // The status bar is this window's information line; see showInfo.
    status_ = new QStatusBar(this);
    status_->setObjectName(QStringLiteral("StatusBar"));
    status_->setSizeGripEnabled(false);

    auto *g = new QGridLayout;
    g->addWidget(new QLabel(QString::fromUtf8("券商"), this), 0, 0);
    g->addWidget(cboBrokerName, 0, 1);
    g->addWidget(new QLabel(QString::fromUtf8("交易員"), this), 0, 2);
    g->addWidget(cboTraderName, 0, 3);
    g->addWidget(new QLabel(QString::fromUtf8("股票"), this), 0, 4);
    g->addWidget(cboStock, 0, 5);
    g->addWidget(new QLabel(QString::fromUtf8("成交類別"), this), 0, 6);
    g->addWidget(cboTradetype, 0, 7);
    g->addWidget(new QLabel(QString::fromUtf8("投資人帳號"), this), 1, 0);
    g->addWidget(txtInvNo, 1, 1);
    g->addWidget(new QLabel(QString::fromUtf8("起始時間"), this), 1, 2);
    g->addWidget(txtStartTime, 1, 3);
    g->addWidget(new QLabel(QString::fromUtf8("結束時間"), this), 1, 4);
    g->addWidget(txtEndTime, 1, 5);
    g->addWidget(new QLabel(QString::fromUtf8("幣別"), this), 1, 6);
    g->addWidget(cboDollar, 1, 7);
    g->addWidget(cmdQuery, 0, 8);
    g->addWidget(btnPrint, 1, 8);
    auto *figures = new QHBoxLayout;
    figures->addWidget(new QLabel(QString::fromUtf8("買進均價"), this));
    figures->addWidget(lblBuyAverage);
    figures->addWidget(new QLabel(QString::fromUtf8("賣出均價"), this));
    figures->addWidget(lblSellAverage);
    figures->addWidget(new QLabel(QString::fromUtf8("淨股數"), this));
    figures->addWidget(lblNetStockVol);
    figures->addWidget(new QLabel(QString::fromUtf8("淨金額"), this));
    figures->addWidget(lblNetCost);
    figures->addStretch();
    figures->addWidget(lblDollarNotice);
    auto *v = new QVBoxLayout(this);
    v->addLayout(g);
    v->addWidget(grid_, 1);
    v->addLayout(figures);
    v->addWidget(status_);
    resize(1040, 560);
    render();
    logic_.start();
}

TfrmTradeH::~TfrmTradeH() {
    shutdown();
}

void TfrmTradeH::onDispatch(int code, const std::string &text) {
    if (code == svc::dispTradeHistoryStock) {
        // The stock is the text up to the first comma, or the whole text if there is none;
        // "2330,x" gives "2330". Setting the combo text afterwards triggers setStock with the same
        // code.
        std::string stock = text.substr(0, text.find(','));
        logic_.preset(stock);
        cboStock->setCurrentText(Q(stock));
        return;
    }
    THistoryWindow::onDispatch(code, text);
}

void TfrmTradeH::render() {
    THistoryWindow::render();
    // The figures labels are created after build(), so a redraw before then does only the shared
    // part.
    if (!lblBuyAverage) return;
    const TotalsText &t = logic_.totals();
    lblBuyAverage->setText(Q(t.buyAverage));
    lblSellAverage->setText(Q(t.sellAverage));
    lblNetStockVol->setText(Q(t.netQuantity));
    lblNetCost->setText(Q(t.netAmount));
    lblDollarNotice->setVisible(logic_.dollarNotice());
    // Kind and currency follow the same enabled state as the shared controls.
    cboTradetype->setEnabled(logic_.controlsEnabled());
    cboDollar->setEnabled(logic_.controlsEnabled());
}

QColor TfrmTradeH::cellColour(int row, int column) const {
    // Rows outside the logic's rows get the model's own colour.
    if (row < 0 || row >= logic_.rowCount()) return {};
    const TradeRow &r = logic_.rows()[static_cast<std::size_t>(row)];
    switch (column) {
    case 2:
        // Column 2 turns red for a stock whose currency is not "新台幣", using the logic's per-stock
        // currency lookup.
        return logic_.currencyOf(r.stock) != cp950::lit("新台幣") ? QColor(Qt::red) : QColor();
    case 7:
        // Column 7 is coloured by trade kind. Kinds without a case keep the model's colour.
        switch (r.kind) {
        case '1':
            return QColor(Qt::blue);
        case '2':
            return kMaroon;
        case '4':
            return kGreen;
        case '5':
            return QColor(Qt::red);
        case '6':
            return kPurple;
        default:
            return {};
        }
    case 8:
        // Column 8 is coloured by side: '1' red, '2' green.
        return r.side == '1' ? QColor(Qt::red) : r.side == '2' ? kGreen : QColor();
    default:
        return {};
    }
}

void TfrmTradeH::showInfo(const QString &text) {
    // Null until the constructor creates the status bar.
    if (status_) status_->showMessage(text);
}

namespace {
// Both windows register during static initialisation, by tag and menu entry. The trade window also
// registers a button entry.
const bool registeredOrders = registerWindow({
    .tag = svc::tag::orderHistory,
    .menu = Menu::OrderHistory,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmOrderH(main, parent);
    },
});
const bool registeredTrades = registerWindow({
    .tag = svc::tag::tradeHistory,
    .menu = Menu::TradeHistory,
    .button = Menu::BtnTradeQuery,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TfrmTradeH(main, parent);
    },
});
} // namespace
