/*
 * Runs the market book as a hidden service and gives it a maintenance view. OrderBookService owns
 * one window context and one MarketBook, binds them to the main service each session, registers
 * the book as a dispatch receiver, and drives the book's download wait counters with a one-second
 * timer. TfrmOrderDB first shows the progress lines the book kept, then receives new ones through
 * onMemo, refills its stock list through onReset, and prints stock nodes on request. Static
 * registration ties the window tag to the view factory and the service start, and a session hook
 * ends the service.
 */
#include "orders/orderbook_view.h"

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/session_services.h"
#include "shell/windowtable.h"
#include "trading/quotealarm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The one service: made by the first start() and returned by instance(). While it is null, the
// factory makes no view.
OrderBookService *current = nullptr;

// Formats a price kept in hundredths with two decimal places.
QString price(long long hundredths) {
    return QString::fromStdString(FormatScaled(hundredths, 2));
}
} // namespace

// ---- OrderBookService ------------------------------------------------------------------------

OrderBookService::OrderBookService() : ctx_(svc::tag::orderBook), book_(ctx_) {
    // The quote alarm settings of the login decide which sides the reminder may name; without
    // them (a user who is not a market maker's) every side may be named.
    book_.reminderAllowed = [this](std::string_view stock, char side) {
        SessionServices *session = ctx_.session();
        const TzelQuoteAlarm *alarm = session ? session->get<TzelQuoteAlarm>() : nullptr;
        return !alarm || alarm->ReminderAllowed(stock, side);
    };
    // Each second the book's running download counters advance. The timer stops itself once no
    // download runs, and run() starts it again when a later session begins downloading.
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        book_.tick();
        if (!book_.downloading()) timer_.stop();
    });
}

OrderBookService *OrderBookService::instance() {
    return current;
}

OrderBookService &OrderBookService::start(MainService &main) {
    // Kept for the whole run (the book is never freed before the program ends).
    if (!current) current = new OrderBookService;
    current->run(main);
    return *current;
}

void OrderBookService::run(MainService &main) {
    ctx_.bind(main);
    SessionServices *session = main.sessionServices();
    // Without session services the window id is empty and the book is registered with no receiver.
    ctx_.setWindowId(session ? session->addReceiver(svc::tag::orderBook, &book_) : std::string());
    // A later session rebuilds the existing lists. Only the first run calls start(), which builds
    // the lists and sends the three queries.
    if (started_) {
        book_.Rebuild();
    } else {
        started_ = true;
        book_.start();
    }
    setMarketBook(&book_);
    if (book_.downloading()) timer_.start();
}

// The timer stops first so no tick reaches the book after endSession has stopped the waits.
void OrderBookService::end() {
    timer_.stop();
    book_.endSession();
    ctx_.unbind();
}

// ---- TfrmOrderDB -----------------------------------------------------------------------------

TfrmOrderDB::TfrmOrderDB(book::MarketBook &book, QWidget *parent) : QWidget(parent), book_(book) {
    setObjectName(QStringLiteral("TfrmOrderDB"));
    setWindowTitle(QStringLiteral("委託單維護"));
    cboStockID_ = new QComboBox;
    cboStockID_->setObjectName(QStringLiteral("cboStockID"));
    auto *query = new QPushButton(QStringLiteral("查詢"));
    auto *all = new QPushButton(QStringLiteral("全部"));
    auto *clear = new QPushButton(QStringLiteral("清除"));
    query->setObjectName(QStringLiteral("btnQuery"));
    all->setObjectName(QStringLiteral("btnAll"));
    clear->setObjectName(QStringLiteral("btnClear"));
    memo_ = new QPlainTextEdit;
    memo_->setObjectName(QStringLiteral("memo"));
    memo_->setReadOnly(true);
    auto *bar = new QHBoxLayout;
    bar->addWidget(cboStockID_, 1);
    bar->addWidget(query);
    bar->addWidget(all);
    bar->addWidget(clear);
    auto *v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(memo_);
    resize(640, 420);

    // Lines kept before this view existed are replayed first. onMemo is hooked afterwards, so each
    // later line is appended once, after them.
    for (const std::string &line : book_.memo())
        add(line);
    fillStocks();
    connect(query, &QPushButton::clicked, this, &TfrmOrderDB::dumpSelected);
    connect(all, &QPushButton::clicked, this, &TfrmOrderDB::dumpAll);
    connect(clear, &QPushButton::clicked, memo_, &QPlainTextEdit::clear);
    // activated fires on a user pick even when the same stock is picked again, so the stock is
    // printed again.
    connect(cboStockID_, &QComboBox::activated, this, [this](int) { dumpSelected(); });
    book_.onMemo = [this](const std::string &line) { add(line); };
    book_.onReset = [this] { fillStocks(); };
}

// The book outlives this view, so its callbacks are cleared here to keep it from calling into a
// destroyed widget.
TfrmOrderDB::~TfrmOrderDB() {
    book_.onMemo = nullptr;
    book_.onReset = nullptr;
}

void TfrmOrderDB::showEvent(QShowEvent *event) {
    // Closing only hides the view: the frame it sits in is kept.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget::showEvent(event);
}

// Each item's data holds the stock code bytes, which dumpSelected reads back. The shown text is
// the code and name converted from code page 950.
void TfrmOrderDB::fillStocks() {
    cboStockID_->clear();
    for (const book::StockNode &s : book_.orderList())
        cboStockID_->addItem(cp950::toUnicode(s.code + s.name), QByteArray::fromStdString(s.code));
}

void TfrmOrderDB::add(const std::string &line) {
    memo_->appendPlainText(cp950::toUnicode(line));
}

void TfrmOrderDB::dump(const book::StockNode &s) {
    memo_->appendPlainText(
        QStringLiteral("==== %1 %2").arg(cp950::toUnicode(s.code), cp950::toUnicode(s.name)));
    memo_->appendPlainText(QStringLiteral("報買 %1 x %2 (前 %3) %4   報賣 %5 x %6 (前 %7) %8")
                               .arg(price(s.bid))
                               .arg(s.bidQuantity)
                               .arg(price(s.previousBid))
                               .arg(s.bidTime)
                               .arg(price(s.ask))
                               .arg(s.askQuantity)
                               .arg(price(s.previousAsk))
                               .arg(s.askTime));
    // The market line is printed only when the market list has this code.
    if (const book::MarketNode *m = book_.marketNode(s.code))
        memo_->appendPlainText(QStringLiteral("前日均價 %1 成交 %2 最佳買 %3 最佳賣 %4")
                                   .arg(price(m->previousAverage), price(m->last),
                                        price(m->bestBid), price(m->bestAsk)));
    std::vector<std::string> lines;
    book_.StockOrdersList(s.code, lines);
    for (const std::string &l : lines)
        add(l);
}

void TfrmOrderDB::dumpSelected() {
    // An empty list yields an empty code. When no stock matches, nothing is printed.
    const std::string code = cboStockID_->currentData().toByteArray().toStdString();
    if (const book::StockNode *s = book_.stock(code)) dump(*s);
}

void TfrmOrderDB::dumpAll() {
    for (const book::StockNode &s : book_.orderList())
        dump(s);
}

namespace {
// Registered during static initialisation, as a hidden service window.
const bool registered = registerWindow({
    .tag = svc::tag::orderBook,
    .placement = Placement::HiddenService,
    .factory = [](MainService &, QWidget *parent) -> QWidget * {
        OrderBookService *service = OrderBookService::instance();
        return service ? new TfrmOrderDB(service->book(), parent) : nullptr;
    },
    .start = [](MainService &main) { OrderBookService::start(main); },
});

const bool hooked = registerSessionHook({
    .start = nullptr,
    .end =
        [](MainService &, SessionServices &) {
            // At session end the service stops only if it has ever been started.
            if (OrderBookService *service = OrderBookService::instance()) service->end();
        },
});
} // namespace
