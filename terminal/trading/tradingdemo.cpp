/*
 * Drives a timed walk through the trading terminal's windows for screenshots, printing a marker
 * line as each arrangement is ready. A one-second QTimer calls tick, which switches on step_.
 * enter sets the step and resets ticks_, so each step's first tick is 1 and tick counts are
 * seconds. Steps that wait for data poll a condition until it holds or a timeout passes, then jump
 * ticks_ to a marker such as 100 so that their one-shot actions run once, and leave after
 * kShowSeconds more. The run goes from WaitBook to UserMaint in an order the switch's cases do not
 * follow, and finish ends it.
 */
#include "trading/tradingdemo.h"

#include "controls/rowtable.h"
#include "maintenance/contact_view.h"
#include "maintenance/pricelimits.h"
#include "maintenance/reports_view.h"
#include "orders/history_view.h"
#include "orders/orderentry_view.h"
#include "orders/orderlist_view.h"
#include "shell/accountcheck.h"
#include "shell/dialogs.h"
#include "shell/groupdialog.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/service.h"
#include "shell/windowcontext.h"
#include "trading/dealing_view.h"
#include "trading/market_view.h"
#include "trading/quickquote_view.h"
#include "trading/quotation_view.h"
#include "trading/tradedecl_view.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Seconds the book may take to load before the run goes on without it.
constexpr int kLoadLimit = 90;
// Seconds each arrangement stays on screen for its screenshot.
constexpr int kShowSeconds = 4;
// Seconds between the two views of the book: the simulated market moves meanwhile.
constexpr int kMarketSeconds = 6;

// Every marker line carries the "demo:" prefix. The flush makes each line visible at once to
// whatever reads stdout, instead of when the buffer fills.
void say(const QString &line) {
    std::printf("demo: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Answers every dialog without showing it: questions Yes, messages Ok, file dialogs cancelled.
class QuietDialogs : public DialogService {
  public:
    // The kinds array is indexed by the enum's value, so its four names must stay in the enum's
    // order. CR-LF pairs become " / " so each message prints on a single line.
    Answer message(QWidget *, Kind kind, const QString &text, const QString &caption) override {
        static const char *kinds[] = {"error", "warning", "information", "question"};
        QString flat = text;
        flat.replace(QLatin1String("\r\n"), QLatin1String(" / "));
        say(QString::fromLatin1(kinds[static_cast<int>(kind)]) + QLatin1String(" [") + caption +
            QLatin1String("] ") + flat);
        // Answering Yes to every question lets the confirmations behind the scripted actions go
        // ahead without a person.
        return kind == Kind::Question ? Answer::Yes : Answer::Ok;
    }
    // An empty name is the cancelled result, so no file is ever opened or saved through a dialog.
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override {
        return QString();
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override {
        return QString();
    }
};

// Returns the first MDI sub-window whose "tag" property equals tag, or null when none is open. A
// sub-window without the property reads as 0.
QMdiSubWindow *subWindowOf(TfrmQAXMain &main, int tag) {
    for (QMdiSubWindow *sub : main.mdiArea()->subWindowList())
        if (sub->property("tag").toInt() == tag) return sub;
    return nullptr;
}

// Null when the quotation window is not open or holds another widget type.
TQuotation *quotationSheet(TfrmQAXMain &main) {
    QMdiSubWindow *sub = subWindowOf(main, svc::tag::quotation);
    return sub ? qobject_cast<TQuotation *>(sub->widget()) : nullptr;
}

// Matches the exact button text, searching all descendants. A null widget gives null, so callers
// can pass the result of show directly.
QPushButton *buttonOf(QWidget *w, const QString &text) {
    if (!w) return nullptr;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text) return b;
    return nullptr;
}

// Collects every open dealing window, in the MDI area's sub-window order.
std::vector<TfrmNewTrade2 *> dealingWindows(TfrmQAXMain &main) {
    std::vector<TfrmNewTrade2 *> out;
    for (QMdiSubWindow *s : main.mdiArea()->subWindowList())
        if (auto *w = qobject_cast<TfrmNewTrade2 *>(s->widget())) out.push_back(w);
    return out;
}

// Picks the dealing window whose logic shows the given choice, such as "####" or a stock code;
// null when none matches.
TfrmNewTrade2 *dealingWindow(TfrmQAXMain &main, const std::string &choice) {
    for (TfrmNewTrade2 *w : dealingWindows(main))
        if (w->logic().choice() == choice) return w;
    return nullptr;
}

} // namespace

// Each timeout calls tick once, so the 1000 ms interval is what makes tick counts equal seconds.
TradingDemo::TradingDemo(TfrmQAXMain &main, QString quoteSample, QObject *parent)
    : QObject(parent), main_(main), quoteSample_(std::move(quoteSample)) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TradingDemo::tick);
}

// Stopping the timer first ensures no tick runs on a half-destroyed object. The global dialog
// service is cleared only if this object installed its own.
TradingDemo::~TradingDemo() {
    timer_.stop();
    if (dialogs_) setDialogService(nullptr);
}

// Nothing runs until the first timeout, one second after start.
void TradingDemo::start() {
    say(QStringLiteral("waiting for the login and the market order book"));
    enter(Step::WaitBook);
    timer_.start();
}

// Every step change goes through here, so each step starts counting from tick 1.
void TradingDemo::enter(Step step) {
    step_ = step;
    ticks_ = 0;
}

// Opens, or brings forward, the window for tag, maximizes and activates it, and fits its tables'
// columns to their contents. Returns the hosted widget, or null if no sub-window with that tag
// appeared. Several steps call it on a later tick again, only to re-raise a window whose data has
// since arrived.
QWidget *TradingDemo::show(int tag) {
    main_.openWindow(tag);
    QMdiSubWindow *sub = subWindowOf(main_, tag);
    if (!sub) return nullptr;
    sub->showMaximized();
    main_.mdiArea()->setActiveSubWindow(sub);
    if (QWidget *w = sub->widget())
        for (QTableView *v : w->findChildren<QTableView *>())
            v->resizeColumnsToContents();
    return sub->widget();
}

TQuotation *TradingDemo::quotationSheet() {
    return ::quotationSheet(main_);
}

// Clicking the clear button and then the all button on the order book window makes it list the
// whole book again. A missing button is skipped.
void TradingDemo::dumpBook() {
    QWidget *face = show(svc::tag::orderBook);
    if (QPushButton *clear = buttonOf(face, QString::fromUtf8("清除"))) clear->click();
    if (QPushButton *all = buttonOf(face, QString::fromUtf8("全部"))) all->click();
}

// Shared by the trade and order history steps. On tick 1 it opens the window; once its controls
// are enabled and it is idle, it queries the whole firm if the grid is empty, or records the tick
// the filled grid appeared. After kShowSeconds it moves on to next; if nothing has shown by tick
// 40 it reports failure and moves on.
void TradingDemo::historyStep(int tag, const char *phase, Step next) {
    if (ticks_ == 1) {
        historyShown_ = 0;
        show(tag);
    }
    QMdiSubWindow *sub = subWindowOf(main_, tag);
    auto *w = sub ? qobject_cast<THistoryWindow *>(sub->widget()) : nullptr;
    // Done cannot go through enter alone: finish also stops the timer and wipes the password.
    const auto leave = [&] {
        if (next == Step::Done)
            finish();
        else
            enter(next);
    };
    if (!w) {
        say(QStringLiteral("failed: no %1 window").arg(QString::fromLatin1(phase)));
        leave();
        return;
    }
    // The two history window types each carry their logic, so whichever cast succeeds supplies it.
    orders::history::HistoryLogic *logic = nullptr;
    if (auto *t = qobject_cast<TfrmTradeH *>(w)) logic = &t->logic();
    if (auto *o = qobject_cast<TfrmOrderH *>(w)) logic = &o->logic();
    if (!logic) return;
    // historyShown_ stays 0 until the grid is seen filled, so the query is sent only while nothing
    // is shown and the window is idle. The next ticks then wait for the query to finish.
    if (historyShown_ == 0 && logic->controlsEnabled() && !logic->querying()) {
        if (!logic->filled()) {
            logic->chooseBroker(0); // the whole firm
            w->queryButton()->click();
            return;
        }
        w->grid()->resizeColumnsToContents();
        historyShown_ = ticks_;
        say(QString::fromLatin1(phase));
        return;
    }
    if (historyShown_ > 0 && ticks_ >= historyShown_ + kShowSeconds) leave();
    if (historyShown_ == 0 && ticks_ >= 40) {
        say(QStringLiteral("failed: the %1 query did not finish").arg(QString::fromLatin1(phase)));
        leave();
    }
}

// The password's characters are overwritten with zeros before the string is cleared, so the text
// does not stay in the buffer.
void TradingDemo::finish() {
    tradePassword_.assign(tradePassword_.size(), '\0');
    tradePassword_.clear();
    enter(Step::Done);
    timer_.stop();
    say(QStringLiteral("done"));
}

// Puts three windows at fixed places, saves them as a group, closes them and reopens them from the
// saved file. The result counts as right only if all three come back.
void TradingDemo::showRestoredGroup() {
    // Three windows side by side, saved as the group "Demo", closed, and opened from the group.
    const int tags[] = {svc::tag::market, svc::tag::announcement, svc::tag::netStatus};
    const QRect places[] = {{0, 0, 760, 520}, {770, 0, 480, 555}, {0, 530, 760, 300}};
    // The earlier phases' windows step aside: the group holds the visible windows only.
    for (QMdiSubWindow *sub : main_.mdiArea()->subWindowList())
        if (std::find(std::begin(tags), std::end(tags), sub->property("tag").toInt()) ==
            std::end(tags))
            sub->hide();
    // showNormal undoes any earlier maximizing, so setGeometry places each window at its
    // rectangle.
    for (int i = 0; i < 3; ++i) {
        main_.openWindow(tags[i]);
        if (QMdiSubWindow *sub = subWindowOf(main_, tags[i])) {
            sub->showNormal();
            sub->setGeometry(places[i]);
        }
    }
    // The frame gives the group code a way to open windows by tag and to read the menu state.
    MainLogic &logic = main_.logic();
    MdiGroupFrame frame(
        *main_.mdiArea(), [this](int tag) { return main_.openWindow(tag); },
        [&logic](Menu m) { return logic.state().menus.get(m); });
    groups::GroupIndex index(logic.state().session.userFolder);
    groups::WindowGroups windowGroups(index, dialogs());
    // The counter taken from the index names the new group file; a counter of zero or less counts
    // as failure, as does a failed save.
    const long counter = index.takeCounter();
    const std::string path = groups::GroupFilePath(index.folder(), counter);
    if (counter <= 0 || !windowGroups.save(frame, "Demo", path, logic.now())) {
        say(QStringLiteral("failed: the group was not saved"));
        return;
    }
    for (int tag : tags)
        if (QMdiSubWindow *sub = subWindowOf(main_, tag)) sub->close();
    // Letting the closes take effect first means open must recreate each window rather than find
    // it still open.
    QCoreApplication::processEvents();
    const int opened = windowGroups.open(frame, path);
    say(opened == 3 ? QStringLiteral("group")
                    : QStringLiteral("failed: the group opened %1 windows").arg(opened));
}

// Called once a second. Each case acts only on particular tick counts, and it returns at once, so
// one action runs per tick.
void TradingDemo::tick() {
    ++ticks_;
    MainLogic &logic = main_.logic();
    switch (step_) {
    case Step::WaitBook: {
        // While the login is still running or waiting for a file, ticks_ is held at 0, so the
        // kLoadLimit timeout counts only from the end of the login.
        if (!logic.state().session.loggedIn || logic.state().session.partial ||
            logic.login().waitingForFile()) {
            ticks_ = 0;
            return;
        }
        // The book has loaded when the dealing button is enabled again (command 506).
        const bool ready = logic.state().menus.enabled(Menu::BtnDealing);
        // After 90 ticks without the book the run goes on anyway, reporting the failure first.
        if (!ready && ticks_ < kLoadLimit) return;
        if (!ready) say(QStringLiteral("failed: the market order book did not load"));
        // Without a window manager the system log the login showed and hid can stay on the
        // screen unpainted: move it off the screen, so that nothing covers the arrangements.
        if (QWidget *log = main_.systemLogWindow()) {
            log->show();
            log->move(-2 * log->width(), -2 * log->height());
            log->hide();
        }
        // The quiet dialogs are installed only here, so the login's dialogs before this point
        // behave as usual.
        dialogs_ = std::make_unique<QuietDialogs>();
        setDialogService(dialogs_.get());
        if (QScreen *screen = QGuiApplication::primaryScreen())
            main_.setGeometry(screen->availableGeometry());
        say(QStringLiteral("quote reminder: ") +
            QString::fromStdString(logic.state().quoteReminderText.empty() ? "(none)" : "shown"));
        enter(Step::Main);
        return;
    }
    case Step::Main:
        // The marker waits until tick 2 so the window has had a second to lay out before the
        // screenshot.
        if (ticks_ == 2) say(QStringLiteral("main"));
        if (ticks_ >= 2 + kShowSeconds) enter(Step::Book1);
        return;
    case Step::Book1:
        if (ticks_ == 1) dumpBook();
        if (ticks_ == 2) say(QStringLiteral("book1"));
        // Book1 and Book2 show the same book kMarketSeconds apart, so the simulated market has
        // moved between the two views.
        if (ticks_ >= 2 + kMarketSeconds) enter(Step::Book2);
        return;
    case Step::Book2:
        if (ticks_ == 1) dumpBook();
        if (ticks_ == 2) say(QStringLiteral("book2"));
        if (ticks_ >= 2 + kShowSeconds) {
            // The order book window is closed so it does not stand behind the later arrangements.
            if (QMdiSubWindow *face = subWindowOf(main_, svc::tag::orderBook)) face->close();
            enter(Step::NetStatus);
        }
        return;
    case Step::NetStatus: {
        if (ticks_ == 1) show(svc::tag::netStatus);
        // The window queries on opening; its grid fills when the trade file has arrived.
        bool rows = false;
        if (QMdiSubWindow *sub = subWindowOf(main_, svc::tag::netStatus))
            for (QTableView *v : sub->findChildren<QTableView *>())
                rows = rows || (v->model() && v->model()->rowCount() > 0);
        // The step waits for rows or 30 ticks, whichever comes first.
        if (!rows && ticks_ < 30) return;
        // Jumping ticks_ to 100 makes this branch run once. The window is shown again because the
        // earlier show ran before its rows arrived.
        if (ticks_ < 100) {
            show(svc::tag::netStatus);
            say(QStringLiteral("netstatus"));
            ticks_ = 100;
            return;
        }
        if (ticks_ >= 100 + kShowSeconds) enter(Step::QuoteAlarm);
        return;
    }
    case Step::QuoteAlarm:
        if (ticks_ == 1) show(svc::tag::quoteAlarm);
        if (ticks_ == 2) say(QStringLiteral("quotealarm"));
        if (ticks_ >= 2 + kShowSeconds) enter(Step::PriceLimits);
        return;
    case Step::PriceLimits:
        if (ticks_ == 1) {
            // A buying limit of 17.50 and a selling limit of 19.00 for the first stock.
            std::vector<PriceLimit> &limits = tradePriceLimits().entries();
            if (!limits.empty()) {
                limits.front().buy = 1750;
                limits.front().sell = 1900;
            }
            show(svc::tag::tradePriceLimit);
        }
        if (ticks_ == 2) say(QStringLiteral("pricelimits"));
        if (ticks_ >= 2 + kShowSeconds) enter(Step::SpreadRatio);
        return;
    case Step::SpreadRatio:
        if (ticks_ == 1) show(svc::tag::spreadRatio);
        if (ticks_ == 2) say(QStringLiteral("spreadratio"));
        if (ticks_ >= 2 + kShowSeconds) enter(Step::Quotation);
        return;
    case Step::Quotation: {
        TQuotation *sheet = quotationSheet();
        if (ticks_ == 1) {
            // The spread ratio window is closed first so it does not sit behind the quotation
            // sheet.
            if (QMdiSubWindow *face = subWindowOf(main_, svc::tag::spreadRatio)) face->close();
            show(svc::tag::quotation);
        }
        // Counts as loaded only when the sheet exists, is not busy and has at least one row.
        const bool loaded = sheet && !sheet->logic().busy() && sheet->logic().rowCount() > 0;
        if (!loaded && ticks_ < 30) return;
        if (ticks_ < 100) {
            if (!loaded) say(QStringLiteral("failed: the quotation sheet did not load"));
            show(svc::tag::quotation);
            say(QStringLiteral("quotation"));
            ticks_ = 100;
            return;
        }
        if (ticks_ >= 100 + kShowSeconds) enter(Step::QuoteSheet);
        return;
    }
    case Step::QuoteSheet: {
        TQuotation *sheet = quotationSheet();
        // Without the sheet this step and its import are skipped, and the run goes on with the
        // quick quote.
        if (!sheet) {
            say(QStringLiteral("failed: no quotation sheet"));
            enter(Step::QuickQuote);
            return;
        }
        quotation::QuotationLogic &q = sheet->logic();
        if (ticks_ == 1) {
            // The sample batch file into the upload folder, then 批次匯入U05.
            const QString target =
                QString::fromStdString(sheet->context().uploadFolder()) + QStringLiteral("U05");
            // Removing the old target first lets the copy succeed, since QFile::copy does not
            // overwrite an existing file.
            QFile::remove(target);
            if (!QFile::copy(quoteSample_, target))
                say(QStringLiteral("failed: cannot copy the quotation sample ") + quoteSample_);
            q.importBatch();
            return;
        }
        // Waits for the import until tick 60 at most, then declares at once. Jumping to 100 keeps
        // the declaration from being sent twice.
        if (q.busy() && ticks_ < 60) return;
        if (ticks_ < 100) {
            // Imported: declare every pending side.
            q.declare();
            ticks_ = 100;
            return;
        }
        // Waits for the declaration to finish until tick 160 at most.
        if (q.busy() && ticks_ < 160) return;
        if (ticks_ < 200) {
            // One side edited and left pending beside the confirmed and refused ones.
            int r = q.findRow("6416");
            if (r >= 0) q.edit(r, quotation::ColAskLots, "2");
            show(svc::tag::quotation);
            say(QStringLiteral("quotesheet"));
            ticks_ = 200;
            return;
        }
        if (ticks_ >= 200 + kShowSeconds) enter(Step::QuickQuote);
        return;
    }
    case Step::QuickQuote: {
        TQuotation *sheet = quotationSheet();
        if (!sheet) {
            enter(Step::OrderEntry);
            return;
        }
        if (ticks_ == 1) {
            // The quick window on the six-character stock: a bid and an ask in one step.
            sheet->parentWidget()->showNormal();
            sheet->parentWidget()->setGeometry(0, 0, 760, 420);
            int r = sheet->logic().findRow("642201");
            // The row of 642201 is made current so that the quote button acts on that stock. If
            // the row is not found, the current row stays as it was.
            if (r >= 0) sheet->grid()->setCurrentIndex(sheet->model()->index(r, 0));
            sheet->btnQuoteClick();
            if (auto *quick = qobject_cast<TConQuoteFrm *>(sheet->quickWindow())) {
                auto set = [quick](const char *name, const char *text) {
                    if (auto *e = quick->findChild<QLineEdit *>(QString::fromLatin1(name)))
                        e->setText(QString::fromLatin1(text));
                };
                set("cedtBuyPrice", "22.00");
                set("cedtBuyVolume1", "5");
                set("cedtSellPrice", "22.30");
                set("cedtSellVolume1", "5");
                // The bid of 22.00 for 5 and the ask of 22.30 for 5 are sent together by one OK.
                quick->btnOKClick();
            } else {
                say(QStringLiteral("failed: no quick quotation window"));
            }
            return;
        }
        if (ticks_ == 4) {
            // Without a window manager a second top-level window may stay unpainted in a
            // screen capture: the quick window also saves its own picture when asked to.
            const QByteArray shots = qgetenv("DEALDESK_DEMO_SHOTS");
            // The picture is saved only when DEALDESK_DEMO_SHOTS names a folder; unset or empty,
            // no file is written.
            if (QWidget *quick = sheet->quickWindow(); quick && !shots.isEmpty())
                quick->grab().save(QString::fromLocal8Bit(shots) +
                                   QStringLiteral("/trading-quickquote-window.png"));
            say(QStringLiteral("quickquote"));
        }
        if (ticks_ >= 4 + kShowSeconds) {
            // The quick window is closed before moving on, so it does not cover the order entry
            // strip.
            if (QWidget *quick = sheet->quickWindow()) quick->close();
            enter(Step::OrderEntry);
        }
        return;
    }
    case Step::OrderEntry: {
        if (ticks_ == 1) {
            // The order entry strip with an order typed in (not sent).
            main_.openWindow(svc::tag::orderEntry);
            auto *strip = main_.findChild<TfrmOrder *>();
            if (!strip) {
                say(QStringLiteral("failed: no order entry strip"));
                enter(Step::OrderList);
                return;
            }
            using F = orders::OrderEntryLogic::Field;
            orders::OrderEntryLogic &l = strip->logic();
            // The account is the six digits followed by the check digit AccountCheckDigit computes
            // for them under 1020.
            const std::string account =
                "123456" + std::to_string(AccountCheckDigit("1020", "123456"));
            // Each field is entered, filled and left in turn, as focus would move through it, so
            // any handling tied to entering and leaving a field runs as it would when typed.
            for (auto [f, t] : {std::pair{F::Account, account},
                                {F::Stock, std::string("6410")},
                                {F::Price, std::string("13.40")},
                                {F::Volume, std::string("2")}}) {
                l.enter(f);
                l.setText(f, t);
                l.leave(f);
            }
            return;
        }
        if (ticks_ == 3) say(QStringLiteral("orderentry"));
        if (ticks_ >= 3 + kShowSeconds) {
            // The strip is cleared when the step ends, so the typed order is never sent.
            if (auto *strip = main_.findChild<TfrmOrder *>()) strip->logic().clear();
            enter(Step::OrderList);
        }
        return;
    }
    case Step::OrderList: {
        QMdiSubWindow *sub = subWindowOf(main_, svc::tag::orderList);
        // The window does not exist before tick 1 opens it, so the null check waits until after
        // that tick.
        auto *list = sub ? qobject_cast<TfrmOrderB *>(sub->widget()) : nullptr;
        if (ticks_ == 1) {
            // The quotation sheet is minimized so it does not cover the order list.
            if (TQuotation *sheet = quotationSheet()) sheet->parentWidget()->showMinimized();
            show(svc::tag::orderList);
            return;
        }
        if (!list) {
            say(QStringLiteral("failed: no order list"));
            finish();
            return;
        }
        orderlist::OrderListLogic &l = list->logic();
        if (ticks_ < 50) {
            // The first query has ended: the sample batch order file, then 批次匯入U07.
            if (l.querying() && ticks_ < 30) return;
            // The U07 sample is taken from the same folder as the quotation sample file.
            const QString sample = QFileInfo(quoteSample_).dir().filePath(QStringLiteral("U07"));
            const QString target =
                QString::fromStdString(list->context().uploadFolder()) + QStringLiteral("U07");
            QFile::remove(target);
            if (!QFile::copy(sample, target))
                say(QStringLiteral("failed: cannot copy the order sample ") + sample);
            l.startBatchImport();
            ticks_ = 50;
            return;
        }
        if (ticks_ < 100) {
            // Waits for the batch import until tick 80, then sends. Jumping to 100 sends it once.
            if (l.batchRunning() && ticks_ < 80) return;
            l.send(); // 申報
            ticks_ = 100;
            return;
        }
        if (ticks_ < 150) {
            // Waits for the sent orders until tick 130, then shows the list once.
            if (l.inFlight() && ticks_ < 130) return;
            show(svc::tag::orderList);
            say(QStringLiteral("orderlist"));
            ticks_ = 150;
            return;
        }
        if (ticks_ >= 150 + kShowSeconds) enter(Step::Market);
        return;
    }
    case Step::Market: {
        if (ticks_ == 1) {
            // The order list is closed so the market display stands alone.
            if (QMdiSubWindow *list = subWindowOf(main_, svc::tag::orderList)) list->close();
            show(svc::tag::market);
        }
        QMdiSubWindow *sub = subWindowOf(main_, svc::tag::market);
        auto *market = sub ? qobject_cast<TfrmMarket *>(sub->widget()) : nullptr;
        // Counts as loaded only when the display exists, its buttons are enabled and its model has
        // rows.
        const bool loaded =
            market && market->logic().buttonsEnabled() && market->model()->rowCount() > 0;
        if (!loaded && ticks_ < 30) return;
        if (ticks_ < 100) {
            if (!loaded) say(QStringLiteral("failed: the market display did not load"));
            show(svc::tag::market);
            say(QStringLiteral("market"));
            ticks_ = 100;
            return;
        }
        if (ticks_ >= 100 + kShowSeconds) enter(Step::BestQuote);
        return;
    }
    case Step::BestQuote: {
        QMdiSubWindow *sub = subWindowOf(main_, svc::tag::market);
        auto *market = sub ? qobject_cast<TfrmMarket *>(sub->widget()) : nullptr;
        if (!market) {
            say(QStringLiteral("failed: no market display"));
            finish();
            return;
        }
        if (ticks_ == 1) {
            // The bid quotations of 6402, where two market makers quote.
            market->cellDoubleClick(market->logic().rowOf("6402"), market::ColQuoteBidPrice);
            // The best quotation window, if it opened, is maximized inside its MDI frame.
            if (TBestQuotation *q = market->bestQuotation())
                if (auto *frame = qobject_cast<QMdiSubWindow *>(q->parentWidget()))
                    frame->showMaximized();
            return;
        }
        TBestQuotation *q = market->bestQuotation();
        // Waits for the best quotation query until tick 30. If no window opened, it goes straight
        // to the failure message.
        if (q && q->logic().busy() && ticks_ < 30) return;
        if (ticks_ < 100) {
            if (!q) say(QStringLiteral("failed: no best quotation window"));
            say(QStringLiteral("bestquote"));
            ticks_ = 100;
            return;
        }
        if (ticks_ >= 100 + kShowSeconds) enter(Step::StockBrokers);
        return;
    }
    case Step::StockBrokers: {
        QMdiSubWindow *sub = subWindowOf(main_, svc::tag::market);
        auto *market = sub ? qobject_cast<TfrmMarket *>(sub->widget()) : nullptr;
        if (ticks_ == 1) {
            if (!market) {
                finish();
                return;
            }
            // Double-clicking the name cell of 6401 opens the stock's brokers window, which is
            // then maximized in its frame.
            market->cellDoubleClick(market->logic().rowOf("6401"), market::ColName);
            if (Tstock *s = market->stockBrokers())
                if (auto *frame = qobject_cast<QMdiSubWindow *>(s->parentWidget()))
                    frame->showMaximized();
            return;
        }
        if (ticks_ == 2) say(QStringLiteral("stock"));
        if (ticks_ >= 2 + kShowSeconds) enter(Step::Dealing);
        return;
    }
    case Step::Dealing: {
        if (ticks_ == 1) {
            // All stocks above, the whole book of 6401 below.
            for (QMdiSubWindow *s : main_.mdiArea()->subWindowList())
                s->showMinimized();
            main_.openWindow(svc::tag::dealing);
            // The first dealing window opened shows all stocks, the "####" choice.
            TfrmNewTrade2 *all = dealingWindow(main_, "####");
            if (!all) {
                say(QStringLiteral("failed: no dealing window"));
                finish();
                return;
            }
            main_.openWindow(svc::tag::dealing);
            TfrmNewTrade2 *one = nullptr;
            // The second window is whichever dealing window is not the first; if several others
            // exist, the last in the list is taken.
            for (TfrmNewTrade2 *w : dealingWindows(main_))
                if (w != all) one = w;
            if (!one || !one->logic().choose("6401")) {
                say(QStringLiteral("failed: no dealing window for 6401"));
                finish();
                return;
            }
            const QRect area = main_.mdiArea()->viewport()->rect();
            // The viewport height is split so the two windows fill it exactly. For example, a
            // height of 801 gives 400 for the top window and 401 for the bottom one.
            const int half = area.height() / 2;
            all->parentWidget()->setGeometry(0, 0, 720, half);
            one->parentWidget()->setGeometry(0, half, 720, area.height() - half);
            return;
        }
        if (ticks_ == 3) say(QStringLiteral("dealing"));
        if (ticks_ >= 3 + kShowSeconds) enter(Step::Confirm);
        return;
    }
    case Step::Confirm: {
        TfrmNewTrade2 *one = dealingWindow(main_, "6401");
        if (!one) {
            say(QStringLiteral("failed: no dealing window for 6401"));
            finish();
            return;
        }
        const QByteArray shots = qgetenv("DEALDESK_DEMO_SHOTS");
        // Saves a widget's picture under the shots folder only when DEALDESK_DEMO_SHOTS is set and
        // the widget exists.
        const auto grab = [&shots](QWidget *w, const char *name) {
            if (w && !shots.isEmpty())
                w->grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') +
                               QString::fromLatin1(name));
        };
        if (ticks_ == 1) {
            // An ask a few ranks down: the confirmation proposes the shares down to it.
            one->logic().reload();
            int row = -1;
            // Of the first four ask rows, or fewer if there are fewer, the last non-blank one is
            // taken. This picks the deepest of the top ranks, not the best ask.
            for (int r = 0; r < std::min<int>(4, static_cast<int>(one->logic().sells().size()));
                 ++r)
                if (!one->logic().sells()[r].blank()) row = r;
            if (row < 0) {
                say(QStringLiteral("failed: no ask of 6401 to click"));
                finish();
                return;
            }
            one->logic().doubleClick(row, dealing::DealingLogic::SPrice);
            auto open = one->confirmations();
            if (open.empty()) {
                say(QStringLiteral("failed: no confirmation"));
                finish();
                return;
            }
            // The newest confirmation is taken and moved to a fixed place beside the main window.
            TConTrdFrm *c = open.back();
            c->move(main_.mapToGlobal(QPoint(760, 120)));
            // Kept until the trade is done: the market moves on its own, and a click the book
            // no longer covers is refused and clicked again.
            c->txtPassword->setText(QString::fromStdString(tradePassword_));
            return;
        }
        if (ticks_ == 3) {
            auto open = one->confirmations();
            if (!open.empty()) grab(open.back(), "trading-confirm.png");
            say(QStringLiteral("confirm"));
            return;
        }
        // The OK is clicked only on tick 7, once the confirmation has been on screen for
        // kShowSeconds.
        if (ticks_ == 3 + kShowSeconds) {
            auto open = one->confirmations();
            if (!open.empty()) open.back()->btnOKClick();
            return;
        }
        // From tick 8 to tick 29 the step looks for a trade result window each tick.
        if (ticks_ > 3 + kShowSeconds && ticks_ < 30) {
            auto results = main_.findChildren<TfrmTradeResult *>();
            if (results.isEmpty()) {
                // Refused (the book moved since the click): once the refusal is answered,
                // click again, three times at most.
                if (one->confirmations().empty() && ticks_ >= 3 + kShowSeconds + 3 &&
                    ++dealTries_ < 3) {
                    say(QStringLiteral("clicking again"));
                    enter(Step::Confirm);
                }
                return;
            }
            // The password is wiped as soon as a result exists, since no more confirmations will
            // need it.
            tradePassword_.assign(tradePassword_.size(), '\0');
            tradePassword_.clear();
            results.back()->move(main_.mapToGlobal(QPoint(760, 120)));
            grab(results.back(), "trading-result-window.png");
            // Out of the main window's picture, which it would cover.
            results.back()->move(main_.mapToGlobal(QPoint(0, main_.height() + 200)));
            // The market display beside it, its 最近 column showing the trade.
            if (QMdiSubWindow *market = subWindowOf(main_, svc::tag::market)) {
                market->showMaximized();
                main_.mdiArea()->setActiveSubWindow(market);
            }
            say(QStringLiteral("result"));
            // Jumping to 30 returns before the failure check, so the next tick is 31 and the
            // failure message is not printed. Only a count that reaches 30 without a result prints
            // it.
            ticks_ = 30;
            return;
        }
        if (ticks_ == 30) say(QStringLiteral("failed: no trade result"));
        if (ticks_ >= 30 + kShowSeconds) enter(Step::Declaration);
        return;
    }
    case Step::UserMaint: {
        // The firm's users: both offices in the broker box, the dealer's own data shown.
        if (ticks_ == 1) show(svc::tag::userMaintain);
        QMdiSubWindow *sub = subWindowOf(main_, svc::tag::userMaintain);
        // The step counts as loaded once the user-name combo box has at least one entry.
        auto *users = sub ? sub->findChild<QComboBox *>(QStringLiteral("CboUserName")) : nullptr;
        // 1000 marks the loaded phase, so this wait only applies before it. Without users, the
        // step waits until kLoadLimit.
        if (ticks_ < kLoadLimit && ticks_ < 1000 && (!users || users->count() == 0)) return;
        if (ticks_ < 1000) {
            if (!users || users->count() == 0) say(QStringLiteral("failed: no users listed"));
            say(QStringLiteral("usermaint"));
            // After the jump to 1000, finish runs kShowSeconds later and ends the whole run.
            ticks_ = 1000;
        }
        if (ticks_ >= 1000 + kShowSeconds) finish();
        return;
    }
    case Step::Declaration: {
        // The day's declarations, then a row gatesim accepts (9100 recommends nothing; its
        // account carries the check digit) and one outside 6410's price limits.
        auto *sheet = qobject_cast<TTrade *>(show(svc::tag::tradeDeclaration));
        if (!sheet) {
            say(QStringLiteral("failed: no declaration sheet"));
            finish();
            return;
        }
        declare::TradeDeclLogic &decl = sheet->logic();
        if (ticks_ == 3) {
            // Setting ticks_ back to 2 makes the next tick 3 again, so the rows are added only
            // once the first query is done, however long it takes.
            if (decl.busy()) {
                ticks_ = 2; // the first query still runs
                return;
            }
            // Trailing rows with neither broker nor declaration number are removed, so the two new
            // rows follow the real ones directly.
            while (decl.rowCount() > 0 && decl.rows().back().broker.empty() &&
                   decl.rows().back().declNo.empty())
                decl.rows().pop_back();
            // The same row is added twice, differing only in price: 13.30, then 99.00.
            for (const char *price : {"13.30", "99.00"}) {
                declare::DeclRow r;
                r.broker = "9100";
                r.account = "1234569";
                r.stock = r.stockCell = "6410";
                r.side = "1";
                r.price = price;
                r.lots = "2";
                r.odd = "0";
                r.intermediary = "N";
                r.status = declare::New;
                decl.rows().push_back(r);
            }
            decl.declare();
            return;
        }
        // From tick 4 the step waits for the declaration until tick 20. The jump to 20 then shows
        // the result once.
        if (ticks_ > 3 && ticks_ < 20 && decl.busy()) return;
        if (ticks_ > 3 && ticks_ < 20) {
            for (QTableView *v : sheet->findChildren<QTableView *>()) {
                v->resizeColumnsToContents();
                // Scrolling to the bottom brings the two added rows into view.
                v->scrollToBottom();
            }
            say(QStringLiteral("declaration"));
            ticks_ = 20;
            return;
        }
        if (ticks_ >= 20 + kShowSeconds) enter(Step::TradeHistory);
        return;
    }
    case Step::BrokerContact:
    case Step::StockContact: {
        // One case serves both contact windows; firm picks the tag, the marker and the step that
        // follows.
        const bool firm = step_ == Step::BrokerContact;
        const int tag = firm ? svc::tag::brokerContact : svc::tag::stockContact;
        if (ticks_ == 1) {
            if (QMdiSubWindow *market = subWindowOf(main_, svc::tag::market))
                market->showMinimized();
            show(tag);
        }
        QMdiSubWindow *sub = subWindowOf(main_, tag);
        auto *w = sub ? qobject_cast<TContactWindow *>(sub->widget()) : nullptr;
        // Counts as loaded when querying is enabled again and some key is shown.
        const bool loaded = w && w->logic().queryEnabled() && !w->logic().shownKey().empty();
        if (!loaded && ticks_ < 20) return;
        if (ticks_ < 100) {
            if (!loaded) say(QStringLiteral("failed: the contacts did not load"));
            say(firm ? QStringLiteral("brokercontact") : QStringLiteral("stockcontact"));
            ticks_ = 100;
            return;
        }
        if (ticks_ >= 100 + kShowSeconds) {
            if (sub) sub->close();
            // The broker contacts lead to the stock contacts, and those lead to the reports.
            enter(firm ? Step::StockContact : Step::Reports);
        }
        return;
    }
    case Step::Reports: {
        QMdiSubWindow *sub = subWindowOf(main_, svc::tag::reports);
        auto *w = sub ? qobject_cast<TfrmReports *>(sub->widget()) : nullptr;
        if (ticks_ == 1) {
            show(svc::tag::reports);
            return;
        }
        if (!w) {
            say(QStringLiteral("failed: no report window"));
            finish();
            return;
        }
        // A weekday with reports: today, or Friday on a weekend.
        if (ticks_ >= 2 && ticks_ < 50 && w->logic().controlsEnabled() &&
            w->logic().rows().empty()) {
            // Qt numbers the days 1 for Monday to 7 for Sunday, so the remainder turns Sunday into
            // 0. For example, Sunday gives 7 % 7 = 0, and both 0 and Saturday's 6 choose 5,
            // Friday.
            const int today = QDate::currentDate().dayOfWeek() % 7;
            w->logic().chooseWeekday(today == 0 || today == 6 ? 5 : today);
            ticks_ = 50;
            return;
        }
        const bool done = w->logic().controlsEnabled() && !w->logic().rows().empty();
        // The reports show once, as soon as rows arrive or at tick 80 without them.
        if (ticks_ >= 50 && ticks_ < 100 && (done || ticks_ == 80)) {
            if (!done) say(QStringLiteral("failed: the reports did not download"));
            for (QTableView *v : w->findChildren<QTableView *>())
                v->resizeColumnsToContents();
            say(QStringLiteral("reports"));
            ticks_ = 100;
            return;
        }
        if (ticks_ >= 100 + kShowSeconds) enter(Step::Announcements);
        return;
    }
    case Step::TradeHistory:
        // The trade history leads to the order history, and that leads to the broker contacts.
        historyStep(svc::tag::tradeHistory, "tradehistory", Step::OrderHistory);
        return;
    case Step::OrderHistory:
        historyStep(svc::tag::orderHistory, "orderhistory", Step::BrokerContact);
        return;
    case Step::Announcements:
        // A broadcast as the gateway sends it when the bulletin changes: the main window
        // downloads it and the announcements (with the warning stocks' rows) show it; the strip
        // runs the ticker.
        if (ticks_ == 1)
            logic.dispatchRecord("0512" + std::string(8, '0') +
                                 logic.now().toString(QStringLiteral("hhmmss")).toStdString() +
                                 "0000");
        // The record is dispatched on tick 1 and the window shown on tick 3, leaving two seconds
        // for the download. The record is 22 characters: "0512", eight zeros, the current time as
        // hhmmss, and "0000", such as "051200000000090507" plus "0000" at 09:05:07.
        if (ticks_ == 3) {
            if (show(svc::tag::announcement))
                say(QStringLiteral("announcements"));
            else
                say(QStringLiteral("failed: no announcements window"));
        }
        if (ticks_ >= 3 + kShowSeconds) enter(Step::Group);
        return;
    case Step::Group:
        if (ticks_ == 1) showRestoredGroup();
        // After the group, the user maintenance step is the last one.
        if (ticks_ >= 1 + kShowSeconds) enter(Step::UserMaint);
        return;
    case Step::Done:
        return;
    }
}
