// The declaration sheet loading a large day of declarations from gatesim: DEALER01 (1020) logs
// in on the trading edition, gatesim adds N synthetic trades of 1020 (`fill trades`, every
// fifth of kind 2 and 6: declarations), and the sheet's 查詢 asks for the day. Prints
//   answer    C22 out until C23 is back (gatesim builds the file)
//   transfer  C23 until the file has arrived and the sheet has read it and filled its rows
//   parse     reading the same file again without the sheet (read, split, one row a line)
//   show      the grid taking the rows (model reset, one pass of the event loop)
//   total     C22 out until the rows are on screen
// with the rows shown, the peak memory against the idle window and a one-second UI timer's
// lateness meanwhile (p99, max). Exits non-zero when the query does not end within 60 s.
//
//   tradedecl_bench [--trades N]      (default 125000: 50,000 declaration lines)
//
// The answer and transfer figures are bounded by the event loop's 5 ms look at done().
#include "orders/historyformats.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/textfiles.h"
#include "shell/windowcontext.h"
#include "testsupport/harness_qt.h"
#include "trading/declare_logic.h"
#include "trading/tradedecl_view.h"

#include "marketbench.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace marketbench;

namespace {

int fail(const std::string &what) {
    std::fprintf(stderr, "tradedecl_bench: %s\n", what.c_str());
    return 1;
}

TTrade *sheetOf(TfrmQAXMain &main) {
    for (QMdiSubWindow *s : main.mdiArea()->subWindowList())
        if (auto *t = qobject_cast<TTrade *>(s->widget())) return t;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    int trades = 125000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--trades" && i + 1 < argc) trades = std::atoi(argv[++i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RecordingDialogs dialogs;
    setDialogService(&dialogs);
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };

    harness::Terminal term;
    if (!term.ok()) return fail("gatesim did not start");
    if (!term.start("trading", "MarketMaking=Y\r\nTime Out=60\r\n")) return fail("no login window");
    if (!term.loginFully(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                         QStringLiteral("demo1234")))
        return fail("no login");
    TfrmQAXMain &main = term.frame();
    // The sheet asks with the user's trader code, which the trader list after the login brings.
    if (!runUntil([&] { return !main.logic().state().session.traderCode.empty(); }, 30000))
        return fail("no trader code");
    main.action(Menu::TradeDeclaration)->trigger();
    TTrade *sheet = nullptr;
    if (!runUntil([&] { return (sheet = sheetOf(main)) != nullptr; }, 10000))
        return fail("no declaration sheet");
    declare::TradeDeclLogic &logic = sheet->logic();
    if (!runUntil([&] { return !logic.busy() && !logic.message().empty(); }, 30000))
        return fail("the first query did not end");
    term.gatesim().ctl("fill trades " + std::to_string(trades) + " 1020");
    const long idleKiB = peakKiB();

    TickProbe probe;
    probe.start();
    const auto answered = [&] {
        return !logic.activity().empty() && logic.activity().back().rfind("S->C(Query)", 0) == 0;
    };
    const auto t0 = Clock::now();
    logic.query();
    if (!runUntil(answered, 60000)) return fail("no C23");
    const auto t1 = Clock::now();
    if (!runUntil([&] { return !logic.busy(); }, 60000)) return fail("the file did not arrive");
    const auto t2 = Clock::now();
    QCoreApplication::processEvents();
    sheet->grid()->viewport()->repaint();
    const auto t3 = Clock::now();
    probe.stop();

    // The same file read again without the sheet.
    const auto p0 = Clock::now();
    const auto bytes = ReadWholeFile(sheet->context().downloadFolder() + "C23");
    std::size_t lines = 0, rows = 0;
    if (bytes) {
        const auto &line = orders::TradeHistoryLine;
        for (const std::string &l : SplitLines(*bytes)) {
            ++lines;
            if (declare::DeclaredRow(
                    {line.raw(l, "tradeKind"), line.raw(l, "counterBroker"), line.raw(l, "account"),
                     line.raw(l, "stock"), line.raw(l, "side"), line.raw(l, "price"),
                     line.raw(l, "quantity"), line.raw(l, "tradeSeq"), line.raw(l, "status")}))
                ++rows;
        }
    }
    const auto p1 = Clock::now();

    const auto late = probe.lateness();
    std::printf("tradedecl_bench: %zu file lines, %zu declarations, %d rows shown\n", lines, rows,
                logic.rowCount());
    std::printf("  answer   %8.1f ms\n", ms(t1 - t0));
    std::printf("  transfer %8.1f ms (file, parse and fill)\n", ms(t2 - t1));
    std::printf("  parse    %8.1f ms (again, alone)\n", ms(p1 - p0));
    std::printf("  show     %8.1f ms\n", ms(t3 - t2));
    std::printf("  total    %8.1f ms\n", ms(t3 - t0));
    std::printf("  memory   +%ld KiB peak over the idle window\n", peakKiB() - idleKiB);
    std::printf("  UI timer late p99 %.1f ms, max %.1f ms\n", percentile(late, 0.99),
                late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()));
    std::fflush(stdout);
    term.close();
    setDialogService(nullptr);
    return logic.rowCount() > 0 ? 0 : 1;
}
