// The list grid under a burst of notices: 10,000 row updates through RowTable, reported with
// one flush, against the same updates reported one by one; each with and without a shown
// QTableView (offscreen) that repaints after the burst.
//
//   grid_bench [Google Benchmark options]
#include "controls/rowtable.h"

#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
// Each benchmark builds the table and, if asked, the shown view outside the timed loop. Each
// iteration then bumps the volume of every one of the kRows rows through update(), flushing after
// every update or only once at the end. With a view, the events run after that last flush, so the
// repaint counts in the time.
constexpr int kRows = 10000;

// Default Lines all share code and side, so only volume changes from one iteration to the next.
struct Line {
    std::string code = "6098";
    std::string side = "B";
    long long volume = 0;
};

std::vector<RowColumn<Line>> columns() {
    return {
        {"code", [](const Line &l) { return l.code; }},
        {"side",
         [](const Line &l) { return l.side; },
         {},
         [](const Line &l) { return l.side == "B" ? GridTone::Buy : GridTone::Sell; }},
        {"volume", [](const Line &l) { return std::to_string(l.volume); }},
    };
}

void burst(benchmark::State &state, bool coalesced, bool withView) {
    RowTable<Line> table(columns());
    table.assign(std::vector<Line>(kRows));
    QTableView view;
    if (withView) {
        setupGridView(&view, &table, {});
        view.resize(800, 600);
        view.show();
        // Running events here keeps the first show and paint out of the measured loop.
        QApplication::processEvents();
    }
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            table.update(i, [](Line &l) { ++l.volume; });
            if (!coalesced) table.flush();
        }
        table.flush();
        if (withView) QApplication::processEvents();
    }
    // Five iterations, for example, report 50,000 items.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BurstOneFlush(benchmark::State &s) {
    burst(s, true, false);
}
void BM_BurstFlushEachRow(benchmark::State &s) {
    burst(s, false, false);
}
void BM_BurstOneFlushShownView(benchmark::State &s) {
    burst(s, true, true);
}
void BM_BurstFlushEachRowShownView(benchmark::State &s) {
    burst(s, false, true);
}
BENCHMARK(BM_BurstOneFlush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstFlushEachRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOneFlushShownView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstFlushEachRowShownView)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv) {
    // A platform the caller has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes its own options from argc/argv before Google Benchmark parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
