// The machinery every trading window is built from, tried on a small probe window made only of
// a field table with a price, a logic class against the window context, a thin view on the grid
// base and one window-table row (the market display's tag and menu item; the probe's row replaces
// the program's own for the test). The probe asks for the trader list (C20, answered by C21 to the
// window) and lists the index of the market totals notices it receives (C36), newest first.
//
// Its logic runs against the fake context: the request, the time-out, a notice while waiting.
// The window runs in the main window against gatesim: opened from its menu item, a request
// answered through the gateway, a broadcast notice that leaves a pending wait running; beside
// it a service without a window that the login starts and the maintenance item shows.

#include "controls/rowtable.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/windowcontext.h"
#include "shell/windowtable.h"
#include "testsupport/fake_context.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

// The market totals notice as the probe reads it: two indexes of the form "00000.00".
extern const RecordLayout TotalsNotice;

struct Row {
    std::string time;    // "hhmmss" of the notice
    long long index = 0; // hundredths
};

class ProbeLogic {
  public:
    explicit ProbeLogic(WindowContext &ctx);
    ~ProbeLogic();

    // Sends the request and waits for its answer.
    void ask();
    // A record for the window (its answer or a notice to every window of its tag).
    void onRecord(const std::string &record);

    enum class State { Idle, Waiting, Answered, TimedOut };
    State state() const { return state_; }
    const std::vector<Row> &rows() const { return rows_; }
    // "1234.50" for a price in hundredths.
    static std::string priceText(long long hundredths);

    std::function<void()> onChanged;

  private:
    WindowContext &ctx_;
    State state_ = State::Idle;
    std::vector<Row> rows_;
};

class TProbeWindow : public TChildWindow {
    Q_OBJECT
  public:
    explicit TProbeWindow(MainService &main, QWidget *parent = nullptr);
    ProbeLogic &logic() { return logic_; }
    RowTableModel *model() const { return model_; }

  protected:
    void onRecord(const std::string &record) override { logic_.onRecord(record); }

  private:
    ProbeLogic logic_;
    RowTableModel *model_ = nullptr;
};

const RecordLayout TotalsNotice{
    "0536", "C36", {PriceField("previousIndex", 8, 2), PriceField("currentIndex", 8, 2)}};

ProbeLogic::ProbeLogic(WindowContext &ctx) : ctx_(ctx) {
    ctx_.answerWait().onTimedOut = [this] {
        state_ = State::TimedOut;
        if (onChanged) onChanged();
    };
}

ProbeLogic::~ProbeLogic() {
    ctx_.answerWait().onTimedOut = nullptr;
}

void ProbeLogic::ask() {
    ctx_.sendRequest(RecordBuilder(records::TraderListRequest).originId(ctx_.originId()).str());
    state_ = State::Waiting;
}

void ProbeLogic::onRecord(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == records::TraderListAnswer.functionCode) {
        state_ = State::Answered;
    } else if (fc == TotalsNotice.functionCode) {
        RecordView v(TotalsNotice, record);
        rows_.insert(rows_.begin(), Row{v.header().time, v.scaled("currentIndex").value_or(0)});
    }
    if (onChanged) onChanged();
}

std::string ProbeLogic::priceText(long long hundredths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", hundredths / 100, hundredths % 100);
    return buf;
}

TProbeWindow::TProbeWindow(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::market, parent), logic_(context()) {
    setObjectName(QStringLiteral("TProbeWindow"));
    model_ = new RowTableModel(
        [this] { return static_cast<int>(logic_.rows().size()); },
        {{"time", [this](int r) { return logic_.rows()[static_cast<std::size_t>(r)].time; }},
         {"index",
          [this](int r) {
              return ProbeLogic::priceText(logic_.rows()[static_cast<std::size_t>(r)].index);
          },
          Qt::AlignRight}},
        this);
    logic_.onChanged = [this] { model_->resetBy(); };
    auto *v = new QVBoxLayout(this);
    auto *grid = new QTableView;
    grid->setModel(model_);
    v->addWidget(grid);
}

// The probe's rows are registered when the test starts, so that they replace the program's own
// rows of these tags whatever order the static objects ran in.
void registerProbeWindow() {
    registerWindow({
        .tag = svc::tag::market,
        .menu = Menu::Market,
        .button = Menu::BtnMarket,
        .factory = [](MainService &main, QWidget *parent) -> QWidget * {
            return new TProbeWindow(main, parent);
        },
    });
}

// A service without a window under the market order book's tag: the full login starts it (its
// step that creates the hidden order book) into the session services; 顯示維護資料 shows its
// maintenance view.
struct ProbeBook : DispatchTarget {
    std::vector<std::string> records;
    void ReceiveDispatchData(int code, const std::string &text) override {
        if (code == svc::dispRecord) records.push_back(text);
    }
};

void registerProbeBook() {
    registerWindow({
        .tag = svc::tag::orderBook,
        .placement = Placement::HiddenService,
        .factory = [](MainService &, QWidget *parent) -> QWidget * {
            auto *view = new QLabel(QStringLiteral("book"), parent);
            view->setObjectName(QStringLiteral("ProbeBookView"));
            return view;
        },
        .start =
            [](MainService &main) {
                SessionServices *s = main.sessionServices();
                if (!s) return;
                auto book = std::make_shared<ProbeBook>();
                s->put(book);
                s->addReceiver(svc::tag::orderBook, book.get());
            },
    });
}

} // namespace probe

using probe::ProbeLogic;

class ProbeWindowTest : public QObject {
    Q_OBJECT

    static std::string totals(const char *time, const char *previous, const char *current) {
        return std::string("0536") + "00000000" + time + "0000" + previous + current;
    }

  private slots:
    void initTestCase() {
        probe::registerProbeWindow();
        probe::registerProbeBook();
    }

    void logic_requests_times_out_and_keeps_waiting_through_notices() {
        FakeWindowContext ctx;
        ctx.timeOut = 3;
        ProbeLogic logic(ctx);
        logic.ask();
        QCOMPARE(ctx.requests.size(), std::size_t(1));
        QCOMPARE(ctx.requests[0].substr(0, 12), std::string("052000000007"));
        QVERIFY(ctx.answerWait().waiting());
        ctx.answerWait().tick();
        // A notice to every window of the tag, read through the field table: the wait goes on.
        logic.onRecord(totals("120000", "00123.45", "00124.10"));
        QCOMPARE(logic.rows().size(), std::size_t(1));
        QCOMPARE(logic.rows()[0].time, std::string("120000"));
        QCOMPARE(logic.rows()[0].index, 12410LL);
        QCOMPARE(logic.state(), ProbeLogic::State::Waiting);
        ctx.answerWait().tick();
        QCOMPARE(logic.state(), ProbeLogic::State::Waiting);
        ctx.answerWait().tick();
        QCOMPARE(logic.state(), ProbeLogic::State::TimedOut);
        QVERIFY(!ctx.answerWait().waiting());
        // An index that is not a number reads as none.
        logic.onRecord(totals("120001", "00123.45", "0012x.45"));
        QCOMPARE(logic.rows()[0].index, 0LL);
    }

    void window_is_made_from_its_row_and_shows_its_rows_in_the_grid() {
        const WindowRow *row = findWindow(svc::tag::market);
        QVERIFY(row);
        QCOMPARE(findWindowOfMenu(Menu::Market), row);
        QCOMPARE(findWindowOfMenu(Menu::BtnMarket), row);
        FakeMainService main;
        std::unique_ptr<QWidget> w(row->factory(main, nullptr));
        auto *probe = qobject_cast<probe::TProbeWindow *>(w.get());
        QVERIFY(probe);
        probe->ReceiveDispatchData(svc::dispRecord, totals("120000", "00123.45", "00124.10"));
        QCOMPARE(probe->model()->rowCount(), 1);
        QCOMPARE(probe->model()->data(probe->model()->index(0, 1)).toString(),
                 QStringLiteral("124.10"));
    }

    void window_opens_from_its_menu_and_talks_through_the_gateway() {
        RecordingDialogs dialogs;
        setDialogService(&dialogs);
        LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
        {
            harness::Terminal t;
            QVERIFY(t.ok());
            QVERIFY(t.start("trading"));
            QVERIFY(t.loginFully("1020", "DEALER01", "demo1234"));
            QAction *item = t.frame().action(Menu::Market);
            QVERIFY(item && item->isEnabled());
            item->trigger();
            probe::TProbeWindow *w = nullptr;
            for (QMdiSubWindow *s : t.frame().mdiArea()->subWindowList())
                if (auto *p = qobject_cast<probe::TProbeWindow *>(s->widget())) w = p;
            QVERIFY(w);
            // The request goes out with the window's id; the gateway's answer comes back to it.
            w->logic().ask();
            QVERIFY(w->answerWait().waiting());
            QTRY_COMPARE_WITH_TIMEOUT(w->logic().state(), ProbeLogic::State::Answered, 15000);
            QVERIFY(!w->answerWait().waiting());
            // While a request waits, a broadcast notice is listed and the wait goes on.
            w->answerWait().start(60);
            t.gatesim().ctl("send all 0536 0000 00123.4500124.10");
            QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), 1, 15000);
            QCOMPARE(w->logic().rows()[0].index, 12410LL);
            QVERIFY(w->answerWait().waiting());
            QCOMPARE(w->answerWait().remaining(), 60);
            // A second request from the menu brings the open window to the front.
            item->trigger();
            int probes = 0;
            for (QMdiSubWindow *s : t.frame().mdiArea()->subWindowList())
                probes += qobject_cast<probe::TProbeWindow *>(s->widget()) != nullptr;
            QCOMPARE(probes, 1);

            // The login started the service without a window; it receives its tag's notices
            // and shows its view only when asked.
            SessionServices *services = t.frame().logic().sessionServices();
            QVERIFY(services);
            probe::ProbeBook *book = services->get<probe::ProbeBook>();
            QVERIFY(book);
            QCOMPARE(t.frame().logic().registry().FindByTag(svc::tag::orderBook), book);
            QVERIFY(!t.frame().findChild<QLabel *>(QStringLiteral("ProbeBookView")));
            t.frame().action(Menu::ShowMaintenance)->trigger();
            QLabel *view = t.frame().findChild<QLabel *>(QStringLiteral("ProbeBookView"));
            QVERIFY(view);
            int views = 0;
            for (QMdiSubWindow *s : t.frame().mdiArea()->subWindowList())
                views += s->widget() == view;
            QCOMPARE(views, 1);
        }
        setDialogService(nullptr);
    }
};

QTEST_MAIN(ProbeWindowTest)
#include "probewindow_qtest.moc"
