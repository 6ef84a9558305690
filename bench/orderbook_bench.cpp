// The market order book under load (Google Benchmark, no screen): 30 recommended stocks with
// 5,000 orders of other brokers on each side.
//
//   BM_OrderChanges     C07 notices applied to the loaded book: an add, an update and a
//                       delete of the same order in turn, at prices spread over the book, so
//                       every kind of change finds its place by binary search
//   BM_OrderFile        a 100,000-line order file downloaded, sorted, indexed and applied
//
// The memory the book holds for 100,000 entries is printed once at start (the heap in use
// before and after the order file, as glibc's mallinfo2 counts it).
#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/marketbook.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStocks = 30;
constexpr int kPerSide = 5000;

std::string code(int i) {
    return std::to_string(6500 + i);
}

std::string orderLine(int stock, int seq, int side, long long cents) {
    const LineLayout &t = book::OrderFileLine;
    std::string l;
    char seqText[16], orderNo[16];
    std::snprintf(seqText, sizeof seqText, "%07d", seq % 10000000);
    std::snprintf(orderNo, sizeof orderNo, "T%04d", seq % 10000);
    t.set(l, "stock", code(stock));
    t.set(l, "orderNo", orderNo);
    t.set(l, "broker", "5850");
    t.set(l, "marketSeq", seqText);
    t.set(l, "kind", "1");
    t.set(l, "side", side == 0 ? "1" : "2");
    t.setScaled(l, "price", cents);
    t.setScaled(l, "quantity", 1000);
    t.set(l, "time", "090000");
    return l;
}

// A book of kStocks stocks loaded from an order file of `perSide` orders a side each; buys
// from 10.00 down, sells from 20.00 up, a cent apart, ten orders at each price.
struct Loaded {
    std::unique_ptr<FakeWindowContext> ctx = std::make_unique<FakeWindowContext>();
    std::unique_ptr<book::MarketBook> book;
    std::string orderFile;

    explicit Loaded(int perSide) {
        std::string stocks, intro;
        for (int i = 0; i < kStocks; ++i) {
            stocks += code(i) + "  01STOCK" + code(i) + "       \r\n";
            intro += code(i) + "  1020TRADER    02 27001000  00100\r\n";
        }
        WriteWholeFile(ctx->folders().systemData + "017", stocks);
        WriteWholeFile(ctx->folders().systemData + "008", intro);
        ctx->tables.setFolder(ctx->folders().systemData);
        ctx->tables.setEdition(Edition::Trading);
        ctx->tables.LoadStocks();
        ctx->tables.LoadIntroBrokers();
        ctx->login();
        int seq = 1;
        for (int s = 0; s < kStocks; ++s)
            for (int i = 0; i < perSide; ++i) {
                orderFile += orderLine(s, seq++, 0, 1000 - i / 10) + "\r\n";
                orderFile += orderLine(s, seq++, 1, 2000 + i / 10) + "\r\n";
            }
        book = std::make_unique<book::MarketBook>(*ctx);
    }
    void deliver(const std::string &fc, const std::string &fileCode, const std::string &bytes) {
        book->onRecord(fc + "00000007" + "163005" + "0000" + fileCode);
        WriteWholeFile(ctx->downloadFolder() + fileCode, bytes);
        std::string ack;
        records::FileAckText.set(ack, "status", "0000");
        records::FileAckText.set(ack, "fileCode", fileCode);
        book->onFileAck(ack);
    }
    void load() {
        book->start();
        deliver("0532", "M01", "");
        deliver("0516", "Q01", "");
        deliver("0504", "O01", orderFile);
    }
};

std::string c07(char change, int stock, int seq, int side, long long cents, long long qty) {
    std::string r = RecordBuilder(book::OrderChange)
                        .time("100000")
                        .set("changeKind", std::string(1, change))
                        .set("stock", code(stock))
                        .set("orderNo", "T9999")
                        .set("broker", "7000")
                        .set("kind", "1")
                        .set("side", side == 0 ? "1" : "2")
                        .set("time", "100000")
                        .str();
    char seqText[16];
    std::snprintf(seqText, sizeof seqText, "%07d", seq);
    book::OrderChange.set(r, "marketSeq", seqText);
    book::OrderChange.setScaled(r, "price", cents);
    book::OrderChange.setScaled(r, "quantity", qty);
    return r;
}

void BM_OrderChanges(benchmark::State &state) {
    Loaded l(kPerSide);
    l.load();
    // Notices prepared beforehand: per order an add, an update and a delete.
    std::vector<std::string> notices;
    for (int i = 0; i < 3000; ++i) {
        const int stock = i % kStocks, side = i % 2, seq = 9000000 + i;
        const long long cents = side == 0 ? 1000 - (i * 7) % 500 : 2000 + (i * 7) % 500;
        notices.push_back(c07('A', stock, seq, side, cents, 2000));
        notices.push_back(c07('U', stock, seq, side, cents, 1000));
        notices.push_back(c07('D', stock, seq, side, cents, 0));
    }
    std::size_t at = 0;
    for (auto _ : state) {
        l.book->onRecord(notices[at]);
        if (++at == notices.size()) at = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrderChanges);

void BM_OrderFile(benchmark::State &state) {
    const int perSide = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto l = std::make_unique<Loaded>(perSide);
        l->book->start();
        l->deliver("0532", "M01", "");
        l->deliver("0516", "Q01", "");
        l->book->onRecord(std::string("0504") + "00000007" + "163005" + "0000" + "O01");
        WriteWholeFile(l->ctx->downloadFolder() + "O01", l->orderFile);
        std::string ack;
        records::FileAckText.set(ack, "status", "0000");
        records::FileAckText.set(ack, "fileCode", "O01");
        state.ResumeTiming();
        l->book->onFileAck(ack);
        state.PauseTiming();
        if (!l->book->done(book::MarketBook::Orders)) state.SkipWithError("not loaded");
        l.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStocks * perSide * 2);
}
// 30 stocks x 1,667 orders a side: 100,020 lines.
BENCHMARK(BM_OrderFile)->Arg(1667)->Unit(benchmark::kMillisecond);

void reportMemory() {
    Loaded l(1667);
    l.book->start();
    l.deliver("0532", "M01", "");
    l.deliver("0516", "Q01", "");
    const std::size_t before = mallinfo2().uordblks;
    l.deliver("0504", "O01", l.orderFile);
    const std::size_t after = mallinfo2().uordblks;
    std::size_t entries = 0;
    for (const book::StockNode &s : l.book->orderList())
        entries += s.orders[0].size() + s.orders[1].size();
    std::printf("order book: %zu entries hold %.1f MB (%.0f bytes an entry with its index)\n",
                entries, static_cast<double>(after - before) / 1e6,
                entries ? static_cast<double>(after - before) / static_cast<double>(entries) : 0.0);
}

} // namespace

int main(int argc, char **argv) {
    reportMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
