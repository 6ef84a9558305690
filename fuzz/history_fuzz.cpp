// Feeds the order and trade history windows' readers and logic. Every line of the input is read
// as a trader list line, a trade file line, an order file line and a trade notice; then, line by
// line, it drives both windows' logic. A line starting with a marker is an action:
//   L<lines>   the trader list: C21 naming "T01", the file ('|' between lines) and its ack
//   T<lines>   a trade query: C23 naming "A01", the file and its ack
//   O<lines>   an order query: C11 naming "B01", the file and its ack
//   N<body>    a trade notice (C24) with this body after the header
//   C<body>    an order change notice (C07) with this body after the header
//   S<digit>   a click on that column's header     P print     W the wait runs out
//   B<digit>   the broker choice    R<digit> the trader choice    K<digit> the trade kind
//   Y<digit>   the currency         A<text> the account (then left)  E<text> the end time
// Any other line is a received record. After every line every cell must be readable, and a
// query must be waiting while the logic says one is running.
#include "orders/bookformats.h"
#include "orders/history_logic.h"
#include "orders/historydata.h"
#include "orders/historyformats.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "terminalfuzz.h"
#include "testsupport/fake_context.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace orders::history;
using terminalfuzz::app;
using terminalfuzz::fileText;

void check(const HistoryLogic &l, FakeWindowContext &ctx) {
    if (l.querying() && !l.downloading() && !ctx.wait.waiting()) std::abort();
    const int columns = static_cast<int>(ColumnTitles(l.window()).size());
    for (int r = 0; r < l.rowCount(); ++r)
        for (int c = 0; c < columns; ++c)
            (void)l.cell(r, c);
}

std::string answer(const RecordLayout &layout, FakeWindowContext &ctx, const std::string &code) {
    return RecordBuilder(layout).originId(ctx.originId()).set("fileCode", code).str();
}

void drive(HistoryLogic &l, FakeWindowContext &ctx, const std::string &line) {
    const char m = line.empty() ? ' ' : line[0];
    const std::string rest = line.size() > 1 ? line.substr(1) : std::string();
    const int digit = rest.empty() ? 0 : rest[0] - '0';
    auto fileAnswer = [&](const RecordLayout &layout, const std::string &code) {
        l.onRecord(answer(layout, ctx, code));
        WriteWholeFile(l.filePath(code), fileText(rest));
        l.onFileAck("0000" + code);
    };
    switch (m) {
    case 'L':
        fileAnswer(records::TraderListAnswer, "T01");
        break;
    case 'T':
        l.query();
        fileAnswer(orders::TradeHistoryAnswer, "A01");
        break;
    case 'O':
        l.query();
        fileAnswer(orders::OrderHistoryAnswer, "B01");
        break;
    case 'N':
        l.onRecord(RecordBuilder(records::TradeNotice).str().substr(0, 22) + rest);
        break;
    case 'C':
        l.onRecord(RecordBuilder(book::OrderChange).str().substr(0, 22) + rest);
        break;
    case 'S':
        l.sortBy(digit);
        break;
    case 'P':
        l.print();
        break;
    case 'W':
        for (int i = 0; i < ctx.timeOut; ++i)
            ctx.wait.tick();
        l.second();
        break;
    case 'B':
        l.chooseBroker(digit);
        break;
    case 'R':
        l.chooseTrader(digit - 1);
        break;
    case 'K':
        if (auto *t = dynamic_cast<TradeHistoryLogic *>(&l)) t->chooseKind(digit);
        break;
    case 'Y':
        if (auto *t = dynamic_cast<TradeHistoryLogic *>(&l)) t->chooseCurrency(digit);
        break;
    case 'A':
        l.setAccount(rest);
        l.leaveAccount();
        break;
    case 'E':
        l.setTime(true, rest);
        l.leaveTime(true);
        break;
    default:
        l.onRecord(line);
        break;
    }
    check(l, ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    app();
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> lines = SplitLines(input);

    // The readers alone.
    TraderList list = TraderList::Read(lines);
    for (const BrokerRec &b : list.brokers())
        for (const TraderRec &t : b.traders)
            (void)list.nameOf(t.number);
    for (const std::string &line : lines) {
        if (auto row = ReadTradeLine(line)) {
            (void)TradeCells(*row, "x");
            (void)LineAmount(row->priceCents, row->quantity);
        }
        if (auto row = ReadOrderLine(line)) (void)OrderCells(*row, list);
        if (auto row = ReadTradeNotice(line)) (void)NoticeStatusText(*row);
    }
    Totals totals = SumRows(ReadTradeFile(
                                lines, {}, [](const std::string &) { return "x"; }, "x")
                                .rows);
    (void)FormatTotals(totals, false, true);

    // Both windows.
    static FakeWindowContext *tradeCtx = nullptr, *orderCtx = nullptr;
    if (!tradeCtx) {
        tradeCtx = new FakeWindowContext;
        orderCtx = new FakeWindowContext;
        orderCtx->windowId = "0008";
        tradeCtx->login();
        orderCtx->login();
    }
    tradeCtx->recorded.shown.clear();
    orderCtx->recorded.shown.clear();
    tradeCtx->logs.clear();
    orderCtx->logs.clear();
    tradeCtx->sent.clear();
    orderCtx->sent.clear();
    tradeCtx->requests.clear();
    orderCtx->requests.clear();
    tradeCtx->transfers.clear();
    orderCtx->transfers.clear();
    {
        TradeHistoryLogic trades(*tradeCtx);
        OrderHistoryLogic orders(*orderCtx);
        trades.start();
        orders.start();
        for (const std::string &line : lines) {
            drive(trades, *tradeCtx, line);
            drive(orders, *orderCtx, line);
        }
        trades.close();
        orders.close();
    }
    tradeCtx->wait.stop();
    orderCtx->wait.stop();
    return 0;
}
