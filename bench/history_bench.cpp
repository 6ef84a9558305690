// The order and trade history windows at volume against gatesim: DEALER01 (1020) logs in on the
// trading edition; gatesim adds N synthetic trades and N order events of 1020 (`fill trades`,
// `fill orders`). Then, through the windows' logic and views:
//   trades   查詢 for the whole firm in 新台幣: from the click to a usable grid (rows in the
//            model, sorted on the time, the first row selected, the totals on the status bar),
//            split into the answer (C22 out to C23 in, gatesim building the file), the transfer
//            with the parsing, filling and sorting that follow it; the parsing (reading,
//            filtering and sorting the same file again) is also timed on its own;
//   notices  1,000 trade notices of new trades queued by gatesim before the loop runs, until
//            the grid holds every one with its totals;
//   sort     a click on the quantity header (a number column) and on the stock header;
//   orders   the same query for the order events.
// Prints each step, the peak memory above the idle window and the lateness of a one-second UI
// timer during the queries (p99, max). Fails (non-zero) when a step does not finish in 60 s or
// the grid does not hold the expected rows.
//
//   history_bench [--trades N] [--orders N]
#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "orders/history_view.h"
#include "orders/historydata.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "testsupport/harness_qt.h"

#include "marketbench.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace marketbench;
using namespace orders::history;

namespace {

int fail(const std::string &what) {
    std::fprintf(stderr, "history_bench: %s\n", what.c_str());
    return 1;
}

template <class W> W *find(TfrmQAXMain &main) {
    for (QMdiSubWindow *s : main.mdiArea()->subWindowList())
        if (auto *w = qobject_cast<W *>(s->widget())) return w;
    return nullptr;
}

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

void line(const char *what, double value, const char *unit = "ms") {
    std::printf("  %-44s %10.1f %s\n", what, value, unit);
}

// The body of a trade notice of 1020's leg (after the header).
std::string noticeBody(int n) {
    char seq[8];
    std::snprintf(seq, sizeof seq, "%07d", 7000000 + n);
    return std::string("1") + "9600" + "DEALER01  " + "0000001" + "1234567" + "6401  " + "1" +
           "0018.20" + "00001000" + "13000000" + "       " + seq;
}

struct Query {
    double answer = 0, rest = 0, total = 0;
    double toFill = 0, fill = 0; // C23 to the rows read (transfer + parsing), the model's reset
};

// Clicks 查詢 and waits for the answer and then for the filled grid.
template <class W> bool runQuery(W *w, Query &q, int expectAtLeast) {
    HistoryLogic &logic = w->logic();
    Clock::time_point resetAt{}, resetDone{};
    auto reset = logic.onRowsReset;
    logic.onRowsReset = [&] {
        resetAt = Clock::now();
        reset();
        resetDone = Clock::now();
    };
    const auto t0 = Clock::now();
    w->queryButton()->click();
    if (!runUntil([&] { return logic.info() == L("下載明細‥") || !logic.querying(); }, 60000))
        return false;
    const auto t1 = Clock::now();
    if (!runUntil([&] { return !logic.querying(); }, 60000)) return false;
    const auto t2 = Clock::now();
    q.answer = ms(t1 - t0);
    q.rest = ms(t2 - t1);
    q.total = ms(t2 - t0);
    q.toFill = ms(resetAt - t1);
    q.fill = ms(resetDone - resetAt);
    logic.onRowsReset = reset;
    return w->model()->rowCount() >= expectAtLeast && w->grid()->currentIndex().row() == 0;
}

} // namespace

int main(int argc, char **argv) {
    int trades = 50000, orderEvents = 50000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--trades" && i + 1 < argc) trades = std::atoi(argv[++i]);
        if (a == "--orders" && i + 1 < argc) orderEvents = std::atoi(argv[++i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RecordingDialogs dialogs;
    setDialogService(&dialogs);
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };

    harness::Terminal term;
    if (!term.ok()) return fail("gatesim did not start");
    if (!term.start("trading", "Time Out=60\r\n")) return fail("no login window");
    if (!term.loginFully(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                         QStringLiteral("demo1234")))
        return fail("no login");
    TfrmQAXMain &main = term.frame();
    if (!runUntil([&] { return main.action(Menu::TradeHistory)->isEnabled(); }, 30000))
        return fail("the trade query stays disabled");

    // ---- trades ----
    main.action(Menu::TradeHistory)->trigger();
    TfrmTradeH *tw = nullptr;
    if (!runUntil([&] { return (tw = find<TfrmTradeH>(main)) != nullptr; }, 10000))
        return fail("no trade window");
    TradeHistoryLogic &tl = tw->logic();
    if (!runUntil([&] { return tl.controlsEnabled() && !tl.querying(); }, 30000))
        return fail("the trader list did not come");
    tl.chooseBroker(0); // the whole firm
    runUntil([] { return false; }, 200);
    const long idleKiB = peakKiB();

    const std::string filled =
        term.gatesim().ctl("fill trades " + std::to_string(trades) + " 1020");
    if (filled.find("ERR") != std::string::npos) return fail("fill trades: " + filled);

    TickProbe probe;
    probe.start();
    Query q;
    if (!runQuery(tw, q, trades / 2)) return fail("the trade query did not fill the grid");
    const int rows = tw->model()->rowCount();
    const bool totalsShown =
        tw->statusBar()->currentMessage().startsWith(QString::fromUtf8("買總量:"));
    probe.stop();
    std::vector<double> late = probe.lateness();

    // The file once more, read, filtered and sorted without the window.
    std::string file;
    for (const auto &entry : std::filesystem::directory_iterator(tw->context().downloadFolder()))
        if (entry.path().filename().string().ends_with("_" + tw->windowId()) &&
            entry.file_size() > file.size())
            file = entry.path().string();
    double parse = 0;
    if (!file.empty()) {
        const auto p0 = Clock::now();
        std::vector<std::string> lines = SplitLines(*ReadWholeFile(file));
        TradeChoice choice;
        choice.currency = L("新台幣");
        TradeFile read = ReadTradeFile(
            lines, choice, [&](const std::string &s) { return tl.currencyOf(s); }, L("新台幣"));
        (void)SumRows(read.rows);
        parse = ms(Clock::now() - p0);
    }

    std::printf("history_bench: %d synthetic trades of 1020 (+ the demo day's), %d rows shown\n",
                trades, rows);
    line("trade query: C22 out to C23 in (answer built)", q.answer);
    line("trade query: C23 to usable grid (transfer+rest)", q.rest);
    line("  C23 to the rows read (transfer + parsing)", q.toFill);
    line("  of which parsing, filtering, time sort", parse);
    line("  model filled, first row selected", q.fill);
    line("trade query: click to usable grid", q.total);
    line("UI timer lateness p99 during the query", percentile(late, 0.99));
    line("UI timer lateness max during the query", percentile(late, 1.0));
    line("peak memory above the idle window", static_cast<double>(peakKiB() - idleKiB) / 1024.0,
         "MiB");
    if (!totalsShown) return fail("no totals on the status bar");

    // ---- notices ----
    const int before = tw->model()->rowCount();
    for (int n = 0; n < 1000; ++n)
        term.gatesim().ctl("send all 0524 0000 " + noticeBody(n));
    const auto n0 = Clock::now();
    if (!runUntil([&] { return tw->model()->rowCount() >= before + 1000; }, 60000))
        return fail("the notices did not reach the grid (" +
                    std::to_string(tw->model()->rowCount() - before) + " of 1000)");
    line("1,000 trade notices into the grid with totals", ms(Clock::now() - n0));

    // ---- sorting ----
    auto s0 = Clock::now();
    tw->grid()->horizontalHeader()->sectionClicked(11);
    QCoreApplication::processEvents();
    line("header sort on the quantity (numbers)", ms(Clock::now() - s0));
    s0 = Clock::now();
    tw->grid()->horizontalHeader()->sectionClicked(1);
    QCoreApplication::processEvents();
    line("header sort on the stock (texts)", ms(Clock::now() - s0));

    // ---- orders ----
    const std::string filledOrders =
        term.gatesim().ctl("fill orders " + std::to_string(orderEvents) + " 1020");
    if (filledOrders.find("ERR") != std::string::npos) return fail("fill orders: " + filledOrders);
    main.action(Menu::OrderHistory)->trigger();
    TfrmOrderH *ow = nullptr;
    if (!runUntil([&] { return (ow = find<TfrmOrderH>(main)) != nullptr; }, 10000))
        return fail("no order window");
    OrderHistoryLogic &ol = ow->logic();
    if (!runUntil([&] { return ol.controlsEnabled() && !ol.querying(); }, 30000))
        return fail("the order window's trader list did not come");
    ol.chooseBroker(0);
    probe.start();
    Query oq;
    if (!runQuery(ow, oq, orderEvents / 2)) return fail("the order query did not fill the grid");
    probe.stop();
    late = probe.lateness();
    line("order query: C10 out to C11 in (answer built)", oq.answer);
    line("order query: C11 to usable grid (transfer+rest)", oq.rest);
    line("  C11 to the rows read (transfer + parsing)", oq.toFill);
    line("  model filled, first row selected", oq.fill);
    line("order query: click to usable grid", oq.total);
    line("UI timer lateness p99 during the query", percentile(late, 0.99));
    std::printf("  order rows shown: %d\n", ow->model()->rowCount());
    s0 = Clock::now();
    ow->grid()->horizontalHeader()->sectionClicked(10);
    QCoreApplication::processEvents();
    line("order header sort on the quantity", ms(Clock::now() - s0));
    line("peak memory above the idle window", static_cast<double>(peakKiB() - idleKiB) / 1024.0,
         "MiB");

    term.close();
    setDialogService(nullptr);
    return 0;
}
