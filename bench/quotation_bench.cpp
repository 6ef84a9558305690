// The quotation sheet of a market maker's desk under a large batch: gatesim runs with N extra
// stocks that broker 1020 alone recommends (gen_data.py --bench-recommend N), DEALER01 logs in
// on the trading edition and the sheet loads; then a U05 with a bid and an ask for every one of
// those stocks (2 x N sides) is
//   imported  importBatch() until every side is pending,
//   declared  declare() until every side is confirmed, one P01 at a time, while a one-second
//             timer on the UI thread records how late each tick comes,
//   queried   query() until the firm's quotations are back in the grid.
// Prints each time, the timer's lateness and the peak memory, then checks gatesim's log: exactly
// 2 x N P01 in the file's order, each answered (0810) before the next came. A failed check or a
// step that does not finish exits non-zero.
//
//   quotation_bench [--stocks N] [--keep]
//
// --keep leaves the generated data and gatesim's log in place (their folder is printed).
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "testsupport/harness_qt.h"
#include "trading/quotation_view.h"

#include "marketbench.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace marketbench;
using quotation::QuotationLogic;

namespace {

int fail(const std::string &what) {
    std::fprintf(stderr, "quotation_bench: %s\n", what.c_str());
    return 1;
}

// Stocks with a resting order of another broker in the data's "mktorder" (broker 4, stock 6).
std::set<std::string> stocksWithOrders(const std::string &dataDir) {
    std::set<std::string> out;
    std::ifstream in(dataDir + "/mktorder", std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.size() >= 10) out.insert(line.substr(4, 6));
    return out;
}

// The hard limits of a stock with reference price p (hundredths): at least 0.3 p + 0.009 and
// at most 2 p, within p +- 200.00.
bool withinLimits(long long price, long long p) {
    const long long low = std::max((3 * p + 9) / 10 + 1, p - 20000);
    const long long high = std::min(2 * p, p + 20000);
    return price >= low && price <= high;
}

struct Side {
    std::string stock;
    char side;
};

// Checks gatesim's log: the P01 records came in `expected` order, and each was answered by an
// 0810 before the next one came. Returns "" or what failed.
std::string checkGateway(const std::string &log, const std::vector<Side> &expected) {
    std::istringstream in(log);
    std::string line;
    std::size_t received = 0;
    bool outstanding = false;
    while (std::getline(in, line)) {
        const std::size_t recv = line.find("] recv P01 ");
        if (recv != std::string::npos) {
            if (outstanding)
                return "P01 number " + std::to_string(received + 1) +
                       " came before the previous one was answered";
            if (received >= expected.size())
                return "more than " + std::to_string(expected.size()) + " P01";
            const Side &want = expected[received];
            const std::string rec = line.substr(recv + 11);
            const std::string sideCode = want.side == 'B' ? "1" : "2";
            // The record (51 bytes) ends the line; its stock is at 28, its side at 34 (a search
            // for the code could match the header's time).
            const std::size_t at = rec.size() >= 51 ? rec.size() - 51 + 28 : std::string::npos;
            if (at == std::string::npos || rec.compare(at, 6, want.stock) != 0 ||
                rec.compare(at + 6, 1, sideCode) != 0)
                return "P01 number " + std::to_string(received + 1) + " is not " + want.stock +
                       " " + want.side + ": " + rec.substr(0, 120);
            ++received;
            outstanding = true;
            continue;
        }
        if (outstanding && line.find("] send ") != std::string::npos &&
            line.find("0810", line.find("] send ")) != std::string::npos &&
            line.find("0810", line.find("] send ")) < line.find("] send ") + 16)
            outstanding = false;
    }
    if (received != expected.size())
        return std::to_string(received) + " P01 of " + std::to_string(expected.size());
    if (outstanding) return "the last P01 was never answered";
    return {};
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int stocks = 2500;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stocks" && i + 1 < argc)
            stocks = std::atoi(argv[++i]);
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: quotation_bench [--stocks N] [--keep]\n");
            return 2;
        }
    }
    if (stocks < 1 || stocks > 99999) return fail("--stocks takes 1 .. 99999");
    const int sides = 2 * stocks;

    QTemporaryDir dataRoot;
    dataRoot.setAutoRemove(!keep);
    if (!dataRoot.isValid()) return fail("no temporary folder");
    const std::string data = dataRoot.path().toStdString() + "/data";
    if (const std::string problem = generateData(data, stocks); !problem.empty())
        return fail(problem);

    // The U05: a bid a few cents below and an ask a few cents above each reference price.
    const std::map<std::string, long long> refs = referencePrices(data);
    const std::set<std::string> ordered = stocksWithOrders(data);
    std::vector<Side> expected;
    std::string u05;
    for (int k = 1; k <= stocks; ++k) {
        const std::string code = "9" + digits(k, 5);
        const auto it = refs.find(code);
        if (it == refs.end() || it->second <= 0) return fail("no reference price of " + code);
        if (ordered.count(code)) return fail(code + " has resting orders");
        const long long p = it->second;
        const long long bid = p - 5 - k % 7, ask = p + 5 + k % 11;
        if (!withinLimits(bid, p) || !withinLimits(ask, p)) return fail(code + ": out of limits");
        const long long bidShares = 1000LL * (1 + k % 5), askShares = 1000LL * (1 + k % 3);
        u05 += code + "B" + digits(bid, 6) + digits(bidShares, 10) + "\r\n";
        u05 += code + "S" + digits(ask, 6) + digits(askShares, 10) + "\r\n";
        expected.push_back({code, 'B'});
        expected.push_back({code, 'S'});
    }

    RecordingDialogs dialogs; // every question answered Yes, no modal dialog
    setDialogService(&dialogs);
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
    auto *term = new harness::Terminal({"--data", data});
    auto finish = [&](int rc) {
        if (keep) {
            harness::writeFile(dataRoot.path().toStdString() + "/gatesim.log",
                               term->gatesim().log());
            std::printf("quotation_bench: data and gatesim's log kept in %s\n",
                        dataRoot.path().toStdString().c_str());
        }
        term->close();
        delete term;
        setDialogService(nullptr);
        return rc;
    };
    if (!term->ok()) return finish(fail("gatesim did not start"));
    if (!term->start("trading", "MarketMaking=Y\r\n")) return finish(fail("no login window"));
    if (!term->loginFully(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                          QStringLiteral("demo1234"), 60000))
        return finish(fail("login did not finish"));

    TQuotation *sheet = nullptr;
    auto findSheet = [&] {
        for (QMdiSubWindow *s : term->frame().mdiArea()->subWindowList())
            if (auto *q = qobject_cast<TQuotation *>(s->widget())) sheet = q;
        return sheet != nullptr;
    };
    if (!runUntil(findSheet, 60000)) return finish(fail("the sheet did not open"));
    QuotationLogic &logic = sheet->logic();
    if (!runUntil([&] { return logic.rowCount() > 0 && !logic.busy(); }, 60000))
        return finish(fail("the sheet did not load"));
    const int firstRows = logic.rowCount();
    std::printf("quotation_bench: %d stocks, %d sides; the sheet loaded %d row(s), %zu "
                "recommended stocks\n",
                stocks, sides, firstRows, logic.stockItems().size());

    // Sides of the generated stocks ("9xxxxx") with the given status, straight from the rows.
    auto pendingSides = [&](int status) {
        int n = 0;
        for (const quotation::Row &r : logic.rows())
            if (r.stock.size() == 6 && r.stock[0] == '9')
                n += (r.side[0].status == status) + (r.side[1].status == status);
        return n;
    };

    // (1) import
    harness::writeFile(sheet->context().uploadFolder() + "U05", u05);
    dialogs.answers = {DialogService::Answer::Yes};
    Clock::time_point t0 = Clock::now();
    logic.importBatch();
    bool ok = runUntil([&] { return !logic.busy() && pendingSides(1) == sides; }, 600000);
    const double importMs = ms(Clock::now() - t0);
    if (!ok)
        return finish(
            fail("import did not finish: " + std::to_string(pendingSides(1)) + " side(s) pending"));
    std::printf("import: %d sides pending in %.1f ms\n", sides, importMs);

    // (2) declare, with the one-second timer
    dialogs.answers.clear();
    TickProbe probe;
    probe.start();
    t0 = Clock::now();
    logic.declare();
    ok = runUntil([&] { return !logic.busy(); }, 1800000);
    const double declareMs = ms(Clock::now() - t0);
    const std::vector<double> late = probe.lateness();
    probe.stop();
    const int confirmed = pendingSides(3);
    if (!ok) return finish(fail("declare did not finish"));
    std::printf("declare: %d of %d sides confirmed in %.1f ms\n", confirmed, sides, declareMs);
    std::printf("one-second timer while declaring: %zu tick(s), p99 %.1f ms, max %.1f ms late\n",
                late.size(), percentile(late, 0.99),
                late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()));
    if (!dialogs.quoteWarnings.empty())
        std::printf("quotation warnings: %zu, the first: %s\n", dialogs.quoteWarnings.size(),
                    dialogs.quoteWarnings.front().toStdString().c_str());
    int rc = 0;
    if (confirmed != sides) rc = fail("not every side was confirmed");

    // (3) query
    t0 = Clock::now();
    logic.query();
    ok = runUntil([&] { return !logic.busy() && pendingSides(3) == sides; }, 600000);
    const double queryMs = ms(Clock::now() - t0);
    if (!ok) {
        rc = fail("query did not finish: " + std::to_string(pendingSides(3)) + " side(s) back");
    } else {
        std::printf("query: %d rows back in %.1f ms\n", logic.rowCount(), queryMs);
    }
    std::printf("peak memory: %ld KiB\n", peakKiB());

    const std::string problem = checkGateway(term->gatesim().log(), expected);
    if (problem.empty()) {
        std::printf("gateway order ok\n");
    } else {
        std::printf("gateway order FAILED: %s\n", problem.c_str());
        rc = 1;
    }
    return finish(rc);
}
