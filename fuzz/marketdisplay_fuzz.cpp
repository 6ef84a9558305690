// Feeds the market display's parsers: the market data file, the change notices and totals, and
// the best quotation file. The input, line by line, is what the windows receive and what the
// dealer does. A line starting with a marker is an action:
//   Q 全部   S 自選   T the query's answer wait runs out   O<column> a header click
//   F<code> the filter keeps codes greater than or equal to the text
//   M<lines>            the market data answer C32 naming "M01", the file ('|' between lines)
//                       and its acknowledgement
//   B<side><lines>      the best quotations of 1101 on side 'B' or 'S': C14 naming "B01", the
//                       file and its acknowledgement
// Any other line is a received record (C33, C34, C35, C36, C61, C32, C14 or anything), given
// to both windows. After every line every cell must be readable, the row index must name every
// row at its place, nothing may stay held while no query runs, and freshly loaded best
// quotations must stand best first.
#include "shell/records.h"
#include "shell/textfiles.h"
#include "terminalfuzz.h"
#include "testsupport/fake_context.h"
#include "trading/bestquote_logic.h"
#include "trading/market_logic.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using terminalfuzz::app;
using terminalfuzz::fileText;

void check(const market::MarketLogic &m, const market::BestQuoteLogic &q) {
    const auto &rows = m.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < market::kColumnCount; ++c)
            (void)m.cell(static_cast<int>(i), c);
        (void)m.hint(static_cast<int>(i));
        const int at = m.rowOf(rows[i].code);
        if (at < 0 || static_cast<std::size_t>(at) >= rows.size() || rows[at].code != rows[i].code)
            std::abort();
    }
    if (!m.loading() && m.heldNotices() != 0) std::abort();
    for (std::size_t i = 0; i < q.rows().size(); ++i) {
        for (int c = 0; c < market::BestQuoteLogic::kColumnCount; ++c)
            (void)q.cell(static_cast<int>(i), c);
        if (q.rows()[i].price < 0) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    app();
    FakeWindowContext ctx;
    WriteWholeFile(ctx.folders().systemData + "017",
                   "1101  01ALPHA           0010.002013051A\r\n6488  24BETA\r\n");
    ctx.tables.setFolder(ctx.folders().systemData);
    ctx.tables.setEdition(Edition::Trading);
    ctx.tables.LoadStocks();
    ctx.login();
    ctx.tag = 341;
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    market::MarketLogic m(ctx);
    m.filterDialog = [] { return std::optional<market::FilterCriteria>(); };
    m.start();
    FakeWindowContext qctx;
    qctx.tag = 343;
    market::BestQuoteLogic q(qctx);

    std::size_t pos = 0;
    int lines = 0;
    while (pos <= bytes.size() && lines++ < 200) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const std::string rest = line.substr(1);
        switch (line[0]) {
        case 'Q':
            m.queryAll();
            break;
        case 'S':
            m.querySelected();
            break;
        case 'T':
            while (ctx.wait.waiting())
                ctx.wait.tick();
            break;
        case 'O':
            m.sortBy(rest.empty() ? 0 : (rest[0] - '0') * 10 % 26 + rest.size() % 10);
            break;
        case 'F':
            m.filterDialog = [&] {
                return std::optional<market::FilterCriteria>(market::FilterCriteria{
                    .by = market::FilterBy::Code, .code = rest.substr(0, 6)});
            };
            m.filter();
            break;
        case 'M':
            m.onRecord(RecordHeader{"0532", ctx.originId(), "101112", "0000"}.text() + "M01");
            if (!ctx.transfers.empty()) WriteWholeFile(ctx.transfers.back().path, fileText(rest));
            m.onFileAck("0000M01 MARKET  ");
            break;
        case 'B': {
            q.show("1101", rest.empty() ? 'B' : rest[0]);
            q.onRecord(RecordHeader{"0514", qctx.originId(), "101112", "0000"}.text() + "B01");
            if (!qctx.transfers.empty())
                WriteWholeFile(qctx.transfers.back().path,
                               fileText(rest.empty() ? rest : rest.substr(1)));
            q.onFileAck("0000B01 BEST    ");
            for (std::size_t i = 1; i < q.rows().size(); ++i)
                if (q.bid() ? q.rows()[i - 1].price < q.rows()[i].price
                            : q.rows()[i - 1].price > q.rows()[i].price)
                    std::abort();
            break;
        }
        default:
            m.onRecord(line);
            q.onRecord(line);
            break;
        }
        check(m, q);
    }
    return 0;
}
