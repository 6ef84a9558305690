/*
 * Runs a scripted declaration session from a one-second QTimer: each tick advances a Step state
 * machine. The machine waits for login, opens both declaration windows, waits for their fetches,
 * imports and uploads a sample file, and then cycles through three window arrangements. Every call
 * to enter resets the tick counter, so every wait and timeout is counted in ticks since the
 * current step began. From the moment the windows open, a DemoDialogs service and the
 * import-prompt hook answer every modal question and echo it to stdout, and the destructor removes
 * both. A failure skips ahead to the display phases rather than stopping the run.
 */
#include "declaration/demoscript.h"

#include "controls/cp950.h"
#include "declaration/dealdispatch_view.h"
#include "declaration/declviews.h"
#include "declaration/orderupload_view.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/service.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>

namespace {

// Seconds each step may take before the run gives up (the conversations end on their own
// "Time Out" well before this).
constexpr int kStepLimit = 120;
// Seconds each screenshot arrangement stays on screen.
constexpr int kShowSeconds = 4;

// Each line is flushed at once, so a process reading stdout sees each phase as soon as it is
// announced.
void say(const QString &line) {
    std::printf("demo: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// CRLF is replaced first so that a "\r\n" pair becomes one separator rather than two.
QString flat(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    text.replace(QLatin1Char('\r'), QLatin1String(" / "));
    text.replace(QLatin1Char('\n'), QLatin1String(" / "));
    return text;
}

// Answers every dialog of the run without showing it: questions Yes, messages Ok, the file
// dialog with the sample file, the save dialog cancelled. Each dialog is written to stdout.
class DemoDialogs : public DialogService {
  public:
    explicit DemoDialogs(QString sample) : sample_(std::move(sample)) {}
    Answer message(QWidget *, Kind kind, const QString &text, const QString &caption) override {
        // Kind's integer value indexes these four names, so their order has to follow the order of
        // the enumeration's values.
        static const char *kinds[] = {"error", "warning", "information", "question"};
        say(QString::fromLatin1(kinds[static_cast<int>(kind)]) + QLatin1String(" [") + caption +
            QLatin1String("] ") + flat(text));
        return kind == Kind::Question ? Answer::Yes : Answer::Ok;
    }
    QString openFileName(QWidget *, const QString &caption, const QString &,
                         const QString &) override {
        say(QLatin1String("open file [") + caption + QLatin1String("] ") + sample_);
        return sample_;
    }
    // An empty name means the save was cancelled; for example, OrderUploadLogic::exportTo writes
    // nothing when it receives one.
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override {
        return QString();
    }

  private:
    QString sample_;
};

} // namespace

DeclarationDemo::DeclarationDemo(TfrmQAXMain &main, QString sampleFile, QObject *parent)
    : QObject(parent), main_(main), sample_(std::move(sampleFile)) {
    // Every count in the state machine is in ticks of this one-second interval, including
    // kStepLimit and kShowSeconds.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &DeclarationDemo::tick);
}

DeclarationDemo::~DeclarationDemo() {
    timer_.stop();
    // The global dialog service and the import hook are reset only when openWindows installed
    // them, so a run that never logged in leaves both untouched.
    if (dialogs_) {
        setDialogService(nullptr);
        TmainFrm_Import::hook() = nullptr;
    }
}

void DeclarationDemo::start() {
    say(QStringLiteral("waiting for the login"));
    enter(Step::WaitLogin);
    timer_.start();
}

void DeclarationDemo::enter(Step step) {
    step_ = step;
    ticks_ = 0;
}

// A failure jumps to the display phases, so the run still arranges the windows, announces each
// phase and reaches Done.
void DeclarationDemo::fail(const char *what) {
    say(QLatin1String("failed: ") + QLatin1String(what));
    enter(Step::ShowWindows);
}

void DeclarationDemo::tick() {
    ++ticks_;
    MainLogic &logic = main_.logic();
    // The QPointers become null when their window is destroyed, so a closed window counts as not
    // busy.
    const bool allocationBusy = deal_ && deal_->logic().conversation().busy();
    const bool ordersBusy = order_ && order_->logic().conversation().busy();
    // During the fetch, import and verdict steps a closed window ends the work early. The display
    // steps carry on without it because tile and showMaximized check for null.
    if (step_ != Step::WaitLogin && step_ < Step::ShowWindows && (!deal_ || !order_)) {
        fail("a declaration window was closed");
        return;
    }
    switch (step_) {
    case Step::WaitLogin:
        // Logged in with the reference files loaded; one more quiet second before starting.
        if (!logic.state().session.loggedIn || logic.state().session.partial ||
            logic.login().waitingForFile()) {
            // Any not-ready condition resets the counter, so ticks_ counts consecutive ready
            // seconds, and the windows open on the second one.
            ticks_ = 0;
            return;
        }
        if (ticks_ < 2) return;
        openWindows();
        return;
    case Step::FetchAllocation:
        if (allocationBusy) {
            // The limit is checked only while the conversation is still busy. With kStepLimit at
            // 120, the step fails on tick 121.
            if (ticks_ > kStepLimit) fail("the allocation lists did not arrive");
            return;
        }
        say(QLatin1String("allocation window: ") + cp950::toUnicode(deal_->logic().information()));
        say(QStringLiteral("order-detail window: query"));
        // The order query starts only after the allocation conversation has gone idle, so the two
        // fetches never overlap.
        order_->btnQueryClick();
        enter(Step::FetchOrders);
        return;
    case Step::FetchOrders:
        if (ordersBusy) {
            if (ticks_ > kStepLimit) fail("the order details did not arrive");
            return;
        }
        say(QLatin1String("order-detail window: ") +
            cp950::toUnicode(order_->logic().information()));
        importAndUpload();
        return;
    case Step::WaitVerdict:
        if (allocationBusy) {
            if (ticks_ > kStepLimit) fail("the verdict did not arrive");
            return;
        }
        reportVerdicts();
        enter(Step::ShowWindows);
        return;
    case Step::ShowWindows:
    case Step::ShowAllocation:
    case Step::ShowOrder:
        // One second to arrange, one to let the layout settle and bring the verdicts into view,
        // then the arrangement stays on screen for the screenshot.
        if (ticks_ == 1) {
            if (step_ == Step::ShowWindows)
                tile();
            else
                showMaximized(step_ == Step::ShowAllocation ? static_cast<QWidget *>(deal_)
                                                            : static_cast<QWidget *>(order_));
        } else if (ticks_ == 2) {
            showVerdicts();
            say(QString::fromLatin1(step_ == Step::ShowWindows      ? "windows"
                                    : step_ == Step::ShowAllocation ? "allocation"
                                                                    : "order"));
        } else if (ticks_ >= 2 + kShowSeconds) {
            // The order phase is the last one: it restores the tiled layout, stops the timer and
            // makes finished() return true.
            if (step_ == Step::ShowOrder) {
                tile();
                enter(Step::Done);
                timer_.stop();
                say(QStringLiteral("done"));
            } else {
                enter(step_ == Step::ShowWindows ? Step::ShowAllocation : Step::ShowOrder);
            }
        }
        return;
    case Step::Done:
        return;
    }
}

void DeclarationDemo::openWindows() {
    // From here on nothing modal may stop the run.
    dialogs_ = std::make_unique<DemoDialogs>(sample_);
    setDialogService(dialogs_.get());
    TmainFrm_Import::hook() = [](const ImportPrompt &p) {
        say(QLatin1String("import prompt ") + cp950::toUnicode(p.dateText) + QLatin1String(": ") +
            cp950::toUnicode(p.line1 + p.line2 + p.line3) + QLatin1String(" -> OK"));
        return true;
    };
    // With no primary screen the main window keeps its current geometry.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        main_.setGeometry(screen->availableGeometry());
    say(QStringLiteral("opening the allocation and order-detail windows"));
    main_.openWindow(svc::tag::allocationUpload);
    main_.openWindow(svc::tag::orderDetailUpload);
    // Windows are found by type among all subwindows, and if several windows have the same type,
    // the last one listed is kept.
    for (QMdiSubWindow *sub : main_.mdiArea()->subWindowList()) {
        if (auto *d = qobject_cast<TmainFrm_ZelUpload_Deal *>(sub->widget())) deal_ = d;
        if (auto *o = qobject_cast<TmainFrm_ZelUpload_Order *>(sub->widget())) order_ = o;
    }
    if (!deal_ || !order_) {
        fail("the declaration windows did not open");
        return;
    }
    tile();
    // The undistributed query fetches the completed declarations and the original trades, which
    // fills every list of the window.
    say(QStringLiteral("allocation window: query undistributed trades"));
    deal_->logic().queryUndistributed();
    enter(Step::FetchAllocation);
}

void DeclarationDemo::importAndUpload() {
    say(QStringLiteral("allocation window: import and upload"));
    // With the dialogs answered automatically, the import runs synchronously: the prompt is
    // accepted and the file dialog returns the sample file. An empty upload list afterwards
    // therefore means the import was rejected.
    deal_->ImportBtnClick();
    if (deal_->logic().uploadRows().empty()) {
        fail("nothing was imported");
        return;
    }
    say(QStringLiteral("allocation window: %1 lines imported")
            .arg(deal_->logic().uploadRows().size()));
    deal_->UploadBtnClick();
    // A successful upload leaves the conversation busy waiting for the answer, so an idle
    // conversation here means the upload was refused.
    if (!deal_->logic().conversation().busy()) {
        fail("the upload did not start");
        return;
    }
    enter(Step::WaitVerdict);
}

void DeclarationDemo::reportVerdicts() {
    const auto &rows = deal_->logic().uploadRows();
    // Verdicts are numbered from 1 in upload-list order.
    for (std::size_t i = 0; i < rows.size(); ++i)
        say(QStringLiteral("verdict %1: %2 %3")
                .arg(i + 1)
                .arg(cp950::toUnicode(rows[i].newTradeNo), cp950::toUnicode(rows[i].status)));
    say(QLatin1String("allocation window: ") + cp950::toUnicode(deal_->logic().information()));
}

void DeclarationDemo::tile() {
    if (!deal_ || !order_) return;
    QMdiArea *mdi = main_.mdiArea();
    // Restoring every subwindow to normal state first lets a window maximized in an earlier phase
    // take the geometry set below.
    for (QMdiSubWindow *sub : mdi->subWindowList())
        sub->showNormal();
    // One above the other, each the full width: the grids are wide.
    const QRect area = mdi->viewport()->rect();
    // The allocation window takes two thirds of the height; for a 900-pixel viewport that gives
    // 600 pixels above and 300 below.
    const int upper = area.height() * 2 / 3;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(deal_->parentWidget()))
        sub->setGeometry(0, 0, area.width(), upper);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(order_->parentWidget()))
        sub->setGeometry(0, upper, area.width(), area.height() - upper);
    // The upload list with its verdict column, the completed declarations with the new trade
    // numbers, and the order grid with its status column.
    if (deal_->logic().rowCount(DealDispatchLogic::List::Completed) > 0)
        deal_->listTabs()->setCurrentIndex(static_cast<int>(DealDispatchLogic::List::Completed));
    for (QTableView *v : {deal_->listView(DealDispatchLogic::List::Upload),
                          deal_->listView(DealDispatchLogic::List::Completed), order_->grid()})
        if (v) v->resizeColumnsToContents();
}

void DeclarationDemo::showVerdicts() {
    if (!deal_) return;
    // The verdict is the upload list's last column.
    if (QTableView *v = deal_->listView(DealDispatchLogic::List::Upload)) {
        // The view scrolls to row 0 of the last column, and the guard skips models that have no
        // rows or no columns.
        const int last = v->model()->columnCount() - 1;
        if (v->model()->rowCount() > 0 && last >= 0) v->scrollTo(v->model()->index(0, last));
    }
}

void DeclarationDemo::showMaximized(QWidget *child) {
    if (!child) return;
    // Nothing happens unless the child sits directly in an MDI subwindow.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget())) {
        sub->showMaximized();
        main_.mdiArea()->setActiveSubWindow(sub);
    }
}
