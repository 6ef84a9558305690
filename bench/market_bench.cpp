// The market display under a stream of best quotation notices: DEALER01 logs in on the trading
// edition against gatesim's demo market (30 stocks), the market order book loads and 行情揭示
// shows every stock; then gatesim sends N C34 notices (`burst` commands of a hundred, cycling
// over the stocks and both sides, from a thread of their own) through the library, the
// message channel and the main window's dispatch to TfrmMarket and the book, while a
// one-second timer on the UI thread records how late each tick comes.
// Prints the notices per second (from the first burst to the last notice taken by the
// display), the timer's lateness (median, p99, max) and the peak memory, then checks that the
// display and the book show the last notice of every stock and side. A failed check or a
// stream that does not arrive exits non-zero.
// A second run sends the same stream with two dealing windows open (all stocks, and the first
// stock alone) while gatesim also puts, changes and deletes another broker's orders (C07
// notices to the book, the windows and the display) between the bursts; both runs print
// their figures.
//
//   market_bench [--notices N]
#include "orders/bookaccess.h"
#include "orders/marketbook.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/registry.h"
#include "testsupport/harness_qt.h"
#include "trading/dealing_view.h"
#include "trading/market_view.h"

#include "marketbench.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace marketbench;

namespace {

int fail(const std::string &what) {
    std::fprintf(stderr, "market_bench: %s\n", what.c_str());
    return 1;
}

// Counts the best quotation notices the main window passes on to the display's tag; registered
// after the display, it sees each notice once the display has applied it.
struct Counter : DispatchTarget {
    long long seen = 0;
    void ReceiveDispatchData(int code, const std::string &text) override {
        if (code == svc::dispRecord && text.compare(0, 4, "0534") == 0) ++seen;
    }
};

// The notice of burst i: a stock and side in turn, the price moving by a cent per round.
struct Notice {
    std::string stock;
    char side;
    long long price; // hundredths
    std::string body() const {
        return stock + std::string(6 - stock.size(), ' ') + side + digits(price / 100, 4) + "." +
               digits(price % 100, 2) + digits(1000 + price % 7 * 100, 8);
    }
};

std::vector<TfrmNewTrade2 *> dealingWindows(TfrmQAXMain &main) {
    std::vector<TfrmNewTrade2 *> out;
    for (QMdiSubWindow *s : main.mdiArea()->subWindowList())
        if (auto *w = qobject_cast<TfrmNewTrade2 *>(s->widget())) out.push_back(w);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    long long total = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--notices" && i + 1 < argc)
            total = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: market_bench [--notices N]\n");
            return 2;
        }
    }
    if (total < 100 || total > 10000000) return fail("--notices takes 100 .. 10000000");
    const long long perBurst = 100;
    const long long bursts = (total + perBurst - 1) / perBurst;
    total = bursts * perBurst;

    RecordingDialogs dialogs;
    setDialogService(&dialogs);
    LoginFlow::setClock = [](int, int, int, int, int, int) { return false; };
    auto *term = new harness::Terminal();
    auto finish = [&](int rc) {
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
    MainLogic &logic = term->frame().logic();
    if (!runUntil([&] { return logic.state().menus.enabled(Menu::BtnDealing); }, 60000))
        return finish(fail("the market order book did not load"));
    if (!term->frame().openWindow(svc::tag::market)) return finish(fail("no market display"));
    auto *market = dynamic_cast<TfrmMarket *>(logic.registry().FindByTag(svc::tag::market));
    if (!market) return finish(fail("no market display"));
    if (!runUntil(
            [&] { return market->logic().buttonsEnabled() && !market->logic().rows().empty(); },
            60000))
        return finish(fail("the market display did not load"));
    std::vector<std::string> stocks;
    for (const market::Row &r : market->logic().rows())
        stocks.push_back(r.code);
    std::printf("market_bench: %zu stocks shown, %lld notices in %lld bursts of %lld\n",
                stocks.size(), total, bursts, perBurst);

    std::vector<Notice> notices;
    notices.reserve(static_cast<std::size_t>(bursts));
    for (long long i = 0; i < bursts; ++i) {
        const auto combo = static_cast<std::size_t>(i % static_cast<long long>(2 * stocks.size()));
        const long long round = i / static_cast<long long>(2 * stocks.size());
        notices.push_back({stocks[combo / 2], combo % 2 ? '2' : '1', 1000 + round % 5000});
    }

    // One run of the whole stream; with orders, the sender also puts another broker's order
    // on a stock after each burst, then changes it, then deletes it (C07 notices to the book,
    // the dealing windows and the display), at the stock's low limit so that nothing trades.
    auto runStream = [&](const char *label, bool withOrders) -> int {
        std::vector<std::string> lowLimit;
        if (withOrders)
            for (const std::string &s : stocks) {
                const std::string shown = term->gatesim().ctl("market show " + s);
                const std::size_t at = shown.find(" limits ");
                const std::size_t dash = shown.find(" - ", at == std::string::npos ? 0 : at);
                if (at == std::string::npos || dash == std::string::npos) {
                    fail("no limits for " + s + ": " + shown);
                    return 1;
                }
                std::string low = shown.substr(at + 8, dash - at - 8);
                low.erase(0, low.find_first_not_of(" 0"));
                if (low.empty() || low[0] == '.') low.insert(0, "0");
                lowLimit.push_back(low);
            }
        Counter counter;
        logic.registry().Register(svc::tag::market, &counter);
        TickProbe probe;
        probe.start();
        const Clock::time_point t0 = Clock::now();
        std::atomic<bool> sendFailed{false};
        std::atomic<long long> orderVerbs{0};
        std::string failedAnswer;
        std::thread sender([&] {
            std::string open; // the market sequence number of the order standing, if any
            int step = 0;
            for (std::size_t i = 0; i < notices.size(); ++i) {
                const Notice &n = notices[i];
                const std::string answer = term->gatesim().ctl("burst " + std::to_string(perBurst) +
                                                               " all 0534 0000 " + n.body());
                if (answer.find("OK") == std::string::npos) {
                    failedAnswer = answer;
                    sendFailed = true;
                    return;
                }
                if (!withOrders) continue;
                std::string verb;
                if (step == 0) {
                    const std::size_t k = i / 3 % stocks.size();
                    verb = "market inject order 9800 " + stocks[k] + " B " + lowLimit[k] + " 1000";
                } else if (step == 1)
                    verb = "market inject change " + open + " 500";
                else
                    verb = "market inject delete " + open;
                const std::string got = term->gatesim().ctl(verb);
                const std::size_t seq = got.find(" seq ");
                if (got.compare(0, 2, "OK") != 0 || (step == 0 && seq == std::string::npos)) {
                    failedAnswer = verb + ": " + got;
                    sendFailed = true;
                    return;
                }
                if (step == 0) open = got.substr(seq + 5, 7);
                step = (step + 1) % 3;
                ++orderVerbs;
            }
        });
        const bool arrived = runUntil([&] { return counter.seen >= total || sendFailed; }, 600000);
        const Clock::time_point t1 = Clock::now();
        probe.stop();
        sender.join();
        logic.registry().UnregisterAll(&counter);
        if (sendFailed) return fail("a gatesim command failed: " + failedAnswer);
        if (!arrived)
            return fail("only " + std::to_string(counter.seen) + " of " + std::to_string(total) +
                        " notices arrived");

        const double seconds = ms(t1 - t0) / 1000.0;
        const std::vector<double> late = probe.lateness();
        std::printf("market_bench [%s]: %lld notices", label, total);
        if (withOrders) std::printf(" and %lld order notices", orderVerbs.load());
        std::printf(" in %.2f s: %.0f notices/s\n", seconds, static_cast<double>(total) / seconds);
        std::printf("market_bench [%s]: one-second timer late by median %.1f ms, p99 %.1f ms, "
                    "max %.1f ms (%zu ticks)\n",
                    label, percentile(late, 0.5), percentile(late, 0.99), percentile(late, 1.0),
                    late.size());
        std::printf("market_bench [%s]: peak memory %ld KiB\n", label, peakKiB());

        // The last notice of every stock and side is what the display and the book show.
        runUntil([] { return false; }, 200); // the coalesced repaint
        auto *book = dynamic_cast<book::MarketBook *>(marketBook());
        int checked = 0;
        for (auto it = notices.rbegin();
             it != notices.rend() && checked < static_cast<int>(2 * stocks.size());
             ++it, ++checked) {
            const int row = market->logic().rowOf(it->stock);
            const int column =
                it->side == '1' ? market::ColQuoteBidPrice : market::ColQuoteAskPrice;
            const std::string want = market::PriceCell(it->body().substr(7, 7));
            if (row < 0 || market->logic().cell(row, column) != want)
                return fail("the display shows " + market->logic().cell(row, column) + " for " +
                            it->stock + " side " + it->side + ", not " + want);
            if (book) {
                const book::MarketNode *node = book->marketNode(it->stock);
                const long long shown =
                    node ? (it->side == '1' ? node->bestBid : node->bestAsk) : -1;
                if (shown != it->price)
                    return fail("the book has " + std::to_string(shown) + " for " + it->stock +
                                " side " + it->side);
            }
        }
        std::printf("market_bench [%s]: the display%s show the last notice of all %d stock sides\n",
                    label, book ? " and the book" : "", checked);
        return 0;
    };

    if (runStream("display alone", false) != 0) return finish(1);

    // The same stream with two dealing windows open, all stocks and one stock.
    TfrmQAXMain &main = term->frame();
    main.openWindow(svc::tag::dealing);
    TfrmNewTrade2 *all = nullptr, *one = nullptr;
    for (TfrmNewTrade2 *w : dealingWindows(main))
        if (w->logic().choice() == "####") all = w;
    if (!all) return finish(fail("no dealing window"));
    main.openWindow(svc::tag::dealing);
    for (TfrmNewTrade2 *w : dealingWindows(main))
        if (w != all) one = w;
    if (!one || !runUntil(
                    [&] {
                        one->logic().reload();
                        return one->logic().choose(stocks.front()) && !one->logic().sells().empty();
                    },
                    30000))
        return finish(fail("no dealing window for " + stocks.front()));
    return finish(runStream("with dealing windows open", true));
}
