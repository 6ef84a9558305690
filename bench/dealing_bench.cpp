// Point-and-click dealing at volume on loopback: gatesim runs the demo market, DEALER01 (1020)
// logs in on the trading edition and opens a dealing window on 6401. Each round injects
// another broker's ask below the book (gatesim's `market inject order`), waits until the
// window shows it on top, then
//   click    double-clicks it: from the double-click until the confirmation window is shown
//            with the cumulative quantity (and the event loop has run once more),
//   confirm  types the password and presses 確定交易: from the press until TfrmTradeResult is
//            on screen (the T01 out, gatesim's match, the T02 back through the dispatch).
// Prints both at p50/p99/max, the rounds per second and the peak memory. A round that does not
// finish within 10 s exits non-zero; a request the gateway refuses is counted and reported.
//
//   dealing_bench [--trades N]
//
// The figures are bounded by the event loop's 5 ms look at done() (marketbench::runUntil)
// for the confirmation, and include the loopback FIX round trip and gatesim's matching.
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "testsupport/harness_qt.h"
#include "trading/dealing_view.h"

#include "marketbench.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace marketbench;
using dealing::DealingLogic;

namespace {

int fail(const std::string &what) {
    std::fprintf(stderr, "dealing_bench: %s\n", what.c_str());
    return 1;
}

TfrmNewTrade2 *windowOf(TfrmQAXMain &main, const std::string &choice) {
    for (QMdiSubWindow *s : main.mdiArea()->subWindowList())
        if (auto *w = qobject_cast<TfrmNewTrade2 *>(s->widget()))
            if (w->logic().choice() == choice) return w;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    int trades = 1000;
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
    if (!term.start("trading", "MarketMaking=Y\r\nTime Out=10\r\n")) return fail("no login window");
    if (!term.loginFully(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                         QStringLiteral("demo1234")))
        return fail("no login");
    TfrmQAXMain &main = term.frame();
    if (!runUntil([&] { return main.logic().state().menus.enabled(Menu::BtnDealing); }, 30000))
        return fail("dealing stays disabled");
    main.action(Menu::Dealing)->trigger();
    TfrmNewTrade2 *w = nullptr;
    if (!runUntil([&] { return (w = windowOf(main, "####")) != nullptr; }, 10000))
        return fail("no dealing window");
    if (!runUntil(
            [&] {
                w->logic().reload();
                return w->logic().choose("6401") && !w->logic().sells().empty();
            },
            30000))
        return fail("the book of 6401 did not load");

    std::vector<double> click, confirm;
    int refused = 0;
    std::string traded; // the order of the round before: its deletion may still be on its way
    const auto began = Clock::now();
    for (int round = 0; round < trades; ++round) {
        term.gatesim().ctl("market inject order 9800 6401 S 18.50 1000");
        if (!runUntil(
                [&] {
                    const auto &s = w->logic().sells();
                    return !s.empty() && !s.front().blank() && s.front().price == "0018.50" &&
                           s.front().broker == "9800";
                },
                10000))
            return fail("the injected ask did not reach the window in round " +
                        std::to_string(round));
        const qsizetype results = main.findChildren<TfrmTradeResult *>().size();

        traded = w->logic().sells().front().marketSeq;
        auto t0 = Clock::now();
        w->logic().doubleClick(0, DealingLogic::SPrice);
        TConTrdFrm *c = nullptr;
        if (!runUntil(
                [&] {
                    auto open = w->confirmations();
                    c = open.empty() ? nullptr : open.back();
                    return c && c->isVisible();
                },
                10000))
            return fail("no confirmation in round " + std::to_string(round));
        click.push_back(ms(Clock::now() - t0));

        c->txtPassword->setText(QStringLiteral("demo1234"));
        t0 = Clock::now();
        c->btnOKClick();
        dialogs.shown.clear();
        const auto refusedNow = [&] {
            for (const auto &d : dialogs.shown)
                if (d.text.startsWith(QString::fromUtf8("送出交易單錯誤"))) return true;
            return false;
        };
        if (!runUntil(
                [&] {
                    return main.findChildren<TfrmTradeResult *>().size() > results || refusedNow();
                },
                10000))
            return fail("no answer in round " + std::to_string(round));
        if (refusedNow()) {
            // A refusal (the order was gone at the gateway): counted, and the round is over.
            std::fprintf(stderr, "dealing_bench: round %d, order %s: %s\n", round, traded.c_str(),
                         dialogs.shown.back().text.toStdString().c_str());
            ++refused;
            runUntil([&] { return w->confirmations().empty(); }, 10000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            continue;
        }
        confirm.push_back(ms(Clock::now() - t0));
        for (TfrmTradeResult *r : main.findChildren<TfrmTradeResult *>())
            r->close();
        runUntil([&] { return w->confirmations().empty(); }, 10000);
        // The closed windows go now: the bench runs no outer event loop, whose return would
        // delete them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double seconds = ms(Clock::now() - began) / 1000.0;
    // Every confirmation and result window has gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runUntil(
        [&] {
            return main.findChildren<TConTrdFrm *>().isEmpty() &&
                   main.findChildren<TfrmTradeResult *>().isEmpty();
        },
        5000);
    if (!main.findChildren<TConTrdFrm *>().isEmpty() ||
        !main.findChildren<TfrmTradeResult *>().isEmpty())
        return fail("confirmation or result windows left over");
    std::printf("dealing_bench: %d trades in %.1f s (%.1f/s)\n", trades, seconds, trades / seconds);
    std::printf("  refused by the gateway: %d\n", refused);
    std::printf("  double-click -> confirmation  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
                percentile(click, 0.5), percentile(click, 0.99), percentile(click, 1.0));
    std::printf("  confirm -> TfrmTradeResult    p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
                percentile(confirm, 0.5), percentile(confirm, 0.99), percentile(confirm, 1.0));
    std::printf("  peak memory %ld KiB\n", peakKiB());
    term.close();
    setDialogService(nullptr);
    return 0;
}
