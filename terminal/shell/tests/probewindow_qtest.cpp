// The machinery every trading window is built from, tried on a small probe window made only of
// a field table with a price, a logic class against the window context, a thin view on the grid
// base and one window-table row (the quotation sheet's tag and menu item, which no window of
// the program takes yet). The probe asks for the trader list (C20, answered by C21 to the
// window) and lists the quotation notices it receives (C17: stock and price), newest first.
//
// Its logic runs against the fake context: the request, the time-out, a notice while waiting.
// The window runs in the main window against gatesim: opened from its menu item, a request
// answered through the gateway, a broadcast notice that leaves a pending wait running.

#include "controls/rowtable.h"
#include "shell/childwindow.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/windowcontext.h"
#include "shell/windowtable.h"
#include "testsupport/fake_context.h"

#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

// A quotation notice as the probe reads it: stock (6) and price ("0000.00").
extern const RecordLayout QuoteNotice;

struct Row {
    std::string stock;
    long long price = 0; // hundredths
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


const RecordLayout QuoteNotice{"0517", "C17", {{"stock", 6}, PriceField("price")}};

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
    } else if (fc == QuoteNotice.functionCode) {
        RecordView v(QuoteNotice, record);
        rows_.insert(rows_.begin(), Row{v.text("stock"), v.scaled("price").value_or(0)});
    }
    if (onChanged) onChanged();
}

std::string ProbeLogic::priceText(long long hundredths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", hundredths / 100, hundredths % 100);
    return buf;
}

TProbeWindow::TProbeWindow(MainService &main, QWidget *parent)
    : TChildWindow(main, svc::tag::quotation, parent), logic_(context()) {
    setObjectName(QStringLiteral("TProbeWindow"));
    model_ = new RowTableModel(
        [this] { return static_cast<int>(logic_.rows().size()); },
        {{"stock", [this](int r) { return logic_.rows()[static_cast<std::size_t>(r)].stock; }},
         {"price",
          [this](int r) {
              return ProbeLogic::priceText(logic_.rows()[static_cast<std::size_t>(r)].price);
          },
          Qt::AlignRight}},
        this);
    logic_.onChanged = [this] { model_->resetBy(); };
    auto *v = new QVBoxLayout(this);
    auto *grid = new QTableView;
    grid->setModel(model_);
    v->addWidget(grid);
}

namespace {
const bool registered = registerWindow({
    .tag = svc::tag::quotation,
    .menu = Menu::Quotation,
    .factory = [](MainService &main, QWidget *parent) -> QWidget * {
        return new TProbeWindow(main, parent);
    },
});
} // namespace

} // namespace probe

using probe::ProbeLogic;

class ProbeWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void logic_requests_times_out_and_keeps_waiting_through_notices() {
        FakeWindowContext ctx;
        ctx.timeOut = 3;
        ProbeLogic logic(ctx);
        logic.ask();
        QCOMPARE(ctx.requests.size(), std::size_t(1));
        QCOMPARE(ctx.requests[0].substr(0, 12), std::string("052000000007"));
        QVERIFY(ctx.answerWait().waiting());
        ctx.answerWait().tick();
        // A notice to every window of the tag: read through the field table, the wait goes on.
        logic.onRecord("0517" "00000000" "120000" "0000" "5501  " "0012.50");
        QCOMPARE(logic.rows().size(), std::size_t(1));
        QCOMPARE(logic.rows()[0].stock, std::string("5501"));
        QCOMPARE(logic.rows()[0].price, 1250LL);
        QCOMPARE(logic.state(), ProbeLogic::State::Waiting);
        ctx.answerWait().tick();
        QCOMPARE(logic.state(), ProbeLogic::State::Waiting);
        ctx.answerWait().tick();
        QCOMPARE(logic.state(), ProbeLogic::State::TimedOut);
        QVERIFY(!ctx.answerWait().waiting());
        // A price that is not one of the form reads as none.
        logic.onRecord("0517" "00000000" "120000" "0000" "5502  " "12.5   ");
        QCOMPARE(logic.rows()[0].price, 0LL);
    }

    void window_row_and_grid() {
        const WindowRow *row = findWindow(svc::tag::quotation);
        QVERIFY(row);
        QCOMPARE(findWindowOfMenu(Menu::Quotation), row);
        FakeMainService main;
        std::unique_ptr<QWidget> w(row->factory(main, nullptr));
        auto *probe = qobject_cast<probe::TProbeWindow *>(w.get());
        QVERIFY(probe);
        probe->ReceiveDispatchData(svc::dispRecord,
                                   "0517" "00000000" "120000" "0000" "5501  " "0012.50");
        QCOMPARE(probe->model()->rowCount(), 1);
        QCOMPARE(probe->model()->data(probe->model()->index(0, 1)).toString(),
                 QStringLiteral("12.50"));
    }
};

QTEST_MAIN(ProbeWindowTest)
#include "probewindow_qtest.moc"
