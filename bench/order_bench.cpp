// Batch orders at volume: gatesim runs with N generated stocks that only broker 1020 trades in
// (gen_data.py --bench-recommend N, no quotations, no resting orders), DEALER01 logs in on the
// trading edition and opens the order list (委託修改,刪除); then a U07 of `orders` new orders
// (buys and sells at each stock's reference price, so every one rests) is
//   imported  startBatchImport() until every line is a row waiting to be sent,
//   declared  send() ("申報") until the last answer, one O01 in flight at a time, while a
//             100 ms timer on the UI thread records how late each tick comes.
// Prints orders per second from "申報" to the last answer, the round trip of each order (from
// the row going out to its answer applied) at p50/p99/max, the timer's lateness and the peak
// memory, then checks gatesim's log: exactly `orders` O01 in the file's order with sequence
// numbers rising by one, each answered (0320) before the next came. A failed check or a step
// that does not finish exits non-zero.
//
//   order_bench [--orders N] [--keep]
//
// --keep leaves the generated data and gatesim's log in place (their folder is printed).
#include "orders/orderlist_view.h"
#include "shell/accountcheck.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_menus.h"
#include "testsupport/harness_qt.h"

#include "marketbench.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace marketbench;
using orderlist::OrderListLogic;
using orderlist::OrderRow;
using orderlist::Outcome;

namespace {

int fail(const std::string &what) {
    std::fprintf(stderr, "order_bench: %s\n", what.c_str());
    return 1;
}

struct Order {
    std::string stock;
    char side;
    std::string account;
};

// Checks gatesim's log: the O01 records came in `expected` order, their sequence numbers rise
// by one, and each was answered by an 0320 before the next came. Returns "" or what failed.
std::string checkGateway(const std::string &log, const std::vector<Order> &expected) {
    std::istringstream in(log);
    std::string line;
    std::size_t received = 0;
    bool outstanding = false;
    long lastSeq = -1;
    while (std::getline(in, line)) {
        const std::size_t recv = line.find("] recv O01 ");
        if (recv != std::string::npos) {
            const std::string n = std::to_string(received + 1);
            if (outstanding) return "O01 number " + n + " came before the previous was answered";
            if (received >= expected.size())
                return "more than " + std::to_string(expected.size()) + " O01";
            // The record (67 bytes) ends the line.
            const std::string all = line.substr(recv + 11);
            if (all.size() < 67) return "O01 number " + n + " is short";
            const std::string rec = all.substr(all.size() - 67);
            const Order &want = expected[received];
            if (rec.compare(37, 7, want.account) != 0 || rec.compare(44, 6, want.stock) != 0 ||
                rec[51] != want.side)
                return "O01 number " + n + " is not " + want.stock + " " + want.side + " " +
                       want.account + ": " + rec;
            const long seq = std::strtol(rec.substr(23, 5).c_str(), nullptr, 10);
            if (lastSeq >= 0 && seq != lastSeq + 1)
                return "O01 number " + n + " has sequence number " + rec.substr(23, 5) + " after " +
                       std::to_string(lastSeq);
            lastSeq = seq;
            ++received;
            outstanding = true;
            continue;
        }
        const std::size_t send = line.find("] send ");
        // The record follows its two-character system prefix.
        if (outstanding && send != std::string::npos && line.compare(send + 9, 4, "0320") == 0)
            outstanding = false;
    }
    if (received != expected.size())
        return std::to_string(received) + " O01 of " + std::to_string(expected.size());
    if (outstanding) return "the last O01 was never answered";
    return {};
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int orders = 5000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--orders" && i + 1 < argc)
            orders = std::atoi(argv[++i]);
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: order_bench [--orders N] [--keep]\n");
            return 2;
        }
    }
    if (orders < 1 || orders > 90000) return fail("--orders takes 1 .. 90000");
    const int stocks = 50;

    QTemporaryDir dataRoot;
    dataRoot.setAutoRemove(!keep);
    if (!dataRoot.isValid()) return fail("no temporary folder");
    const std::string data = dataRoot.path().toStdString() + "/data";
    if (const std::string problem = generateData(data, stocks); !problem.empty())
        return fail(problem);

    // The U07: new orders of broker 1020, one share lot each, at the reference price.
    const std::map<std::string, long long> refs = referencePrices(data);
    std::vector<std::pair<std::string, long long>> pool;
    for (const auto &ref : refs)
        if (ref.second > 0) pool.push_back(ref);
    if (pool.size() < static_cast<std::size_t>(stocks)) return fail("too few generated stocks");
    std::vector<Order> expected;
    std::string u07;
    for (int k = 0; k < orders; ++k) {
        const auto &[code, p] = pool[static_cast<std::size_t>(k) % pool.size()];
        const std::string six = digits(100000 + k % 800000, 6);
        const int check = AccountCheckDigit("1020", six);
        if (check < 0) return fail("no check digit");
        const std::string account = six + std::to_string(check);
        const char side = k % 2 ? '2' : '1';
        const std::string user = "B" + digits(k, 7);
        u07 += std::string(7, ' ') + "A" + account + code + side + digits(p / 100, 4) + "." +
               digits(p % 100, 2) + digits(1000, 8) + "1020" + user + "\r\n";
        expected.push_back({code, side, account});
    }

    RecordingDialogs dialogs; // every question answered Yes, no modal dialog
    setDialogService(&dialogs);
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
    auto *term = new harness::Terminal({"--data", data});
    auto finish = [&](int rc) {
        if (keep) {
            harness::writeFile(dataRoot.path().toStdString() + "/gatesim.log",
                               term->gatesim().log());
            std::printf("order_bench: data and gatesim's log kept in %s\n",
                        dataRoot.path().toStdString().c_str());
        }
        term->close();
        delete term;
        setDialogService(nullptr);
        return rc;
    };
    if (!term->ok()) return finish(fail("gatesim did not start"));
    if (!term->start("trading")) return finish(fail("no login window"));
    if (!term->loginFully(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                          QStringLiteral("demo1234"), 60000))
        return finish(fail("login did not finish"));

    QAction *item = term->frame().action(Menu::OrderList);
    if (!item) return finish(fail("no order list menu item"));
    item->trigger();
    TfrmOrderB *list = nullptr;
    auto findList = [&] {
        for (QMdiSubWindow *s : term->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<TfrmOrderB *>(s->widget())) list = w;
        return list != nullptr;
    };
    if (!runUntil(findList, 60000)) return finish(fail("the order list did not open"));
    OrderListLogic &logic = list->logic();
    if (!runUntil([&] { return !logic.querying() && !logic.inFlight(); }, 60000))
        return finish(fail("the first query did not end"));
    const std::size_t firstRows = logic.rows().size();
    std::printf("order_bench: %d orders in %d stocks; the list opened with %zu row(s)\n", orders,
                stocks, firstRows);

    const std::string u07Path = list->context().uploadFolder() + "U07";
    auto imported = [&](const std::string &code) {
        int n = 0;
        for (const OrderRow &r : logic.rows())
            if (r.line > 0 && r.code == code) ++n;
        return n;
    };

    // (1) import
    harness::writeFile(u07Path, u07);
    Clock::time_point t0 = Clock::now();
    if (!logic.startBatchImport()) return finish(fail("the import was refused: " + logic.info()));
    bool ok = runUntil([&] { return !logic.batchRunning() && imported("101") == orders; }, 600000);
    const double importMs = ms(Clock::now() - t0);
    if (!ok)
        return finish(fail("import did not finish: " + std::to_string(imported("101")) +
                           " row(s) waiting; " + logic.info()));
    std::printf("import: %d rows waiting in %.1f ms\n", orders, importMs);

    // Each row's send and answer times, from the view's row hook (chained, so the grid still
    // draws as it does for a dealer).
    std::map<int, Clock::time_point> sentAt;
    std::vector<double> roundTrips;
    roundTrips.reserve(static_cast<std::size_t>(orders));
    const std::function<void(int)> viewHook = logic.onRowChanged;
    logic.onRowChanged = [&](int row) {
        const OrderRow &r = logic.rows()[static_cast<std::size_t>(row)];
        if (r.outcome == Outcome::InFlight) {
            sentAt.emplace(r.id, Clock::now());
        } else if (r.outcome != Outcome::None) {
            const auto it = sentAt.find(r.id);
            if (it != sentAt.end()) {
                roundTrips.push_back(ms(Clock::now() - it->second));
                sentAt.erase(it);
            }
        }
        if (viewHook) viewHook(row);
    };

    // (2) declare
    TickProbe probe(100);
    probe.start();
    t0 = Clock::now();
    logic.send();
    auto settled = [&] {
        int n = 0;
        for (const OrderRow &r : logic.rows())
            if (r.line > 0 && r.outcome != Outcome::None && r.outcome != Outcome::InFlight) ++n;
        return n;
    };
    ok = runUntil([&] { return !logic.inFlight() && settled() >= orders; }, 1800000);
    const double sendMs = ms(Clock::now() - t0);
    const std::vector<double> late = probe.lateness();
    probe.stop();
    logic.onRowChanged = viewHook;
    int accepted = 0;
    for (const OrderRow &r : logic.rows())
        if (r.line > 0 && r.outcome == Outcome::Accepted) ++accepted;
    int rc = 0;
    if (!ok) rc = fail("sending did not finish: " + logic.info());
    std::printf("send: %d of %d orders accepted in %.1f ms, %.0f orders/s\n", accepted, orders,
                sendMs, sendMs > 0 ? 1000.0 * orders / sendMs : 0.0);
    std::printf("round trip per order: p50 %.3f ms, p99 %.3f ms, max %.3f ms (%zu answers)\n",
                percentile(roundTrips, 0.5), percentile(roundTrips, 0.99),
                roundTrips.empty() ? 0.0 : *std::max_element(roundTrips.begin(), roundTrips.end()),
                roundTrips.size());
    std::printf("100 ms timer while sending: %zu tick(s), p50 %.1f ms, p99 %.1f ms late\n",
                late.size(), percentile(late, 0.5), percentile(late, 0.99));
    std::printf("peak memory: %ld KiB\n", peakKiB());
    if (accepted != orders) rc = fail("not every order was accepted: " + logic.summary());

    const std::string problem = checkGateway(term->gatesim().log(), expected);
    if (problem.empty()) {
        std::printf("gateway order ok\n");
    } else {
        std::printf("gateway order FAILED: %s\n", problem.c_str());
        rc = 1;
    }
    return finish(rc);
}
