// Feeds the order list's logic. The input, line by line, is what the list receives and what the
// dealer does. A line starting with a marker is an action:
//   Q query   S 申報   T the answer wait runs out   9 the re-query posted after a trade notice
//   M<row> 修改   D<row> 刪除 (row: one digit; 'L' the last row)
//   A<status><rest>     an answer (O20) echoing the last request's sequence number, then rest
//                       (open quantity 8, market sequence number 7, ...)
//   O<status><lines>    the query's answer C06 naming file "R01", then the order file ('|'
//                       between lines) and its acknowledgement
//   U<kind><seq7><qty8> a change notice (C07) of stock 6500
//   N<seq7>             a trade notice (C24) of that order
//   P<lines>            the market data answer C32 naming "M01", the file and its acknowledgement
//   I<lines>            a batch import pass ('|' between lines: CR LF)
//   2<text> 3<text> 4<text>   the strip's results 502, 503, 504
//   K<flags>            the filter's export: 'i' as import file, 'd' done, 'e' error, 's' sent,
//                       'u' unsent
//   X                   automatic export on or off
//   F<ack>              a file acknowledgement as it stands
// Any other line is a received record (O20, C06, C07, C24, C32 or anything). After every line
// every row must be readable, a record in flight must have its answer wait running, and an
// action of the dealer never puts a second order record on the way while one is in flight.
#include "orders/bookformats.h"
#include "orders/orderfiles.h"
#include "orders/orderformats.h"
#include "orders/orderlist_logic.h"
#include "shell/records.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "terminalfuzz.h"
#include "testsupport/fake_context.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using terminalfuzz::app;
using terminalfuzz::fileText;

using orderlist::OrderListLogic;

bool isOrderRecord(const std::string &r) {
    const std::string fc = r.substr(0, 4);
    return fc == "0301" || fc == "0302" || fc == "0303";
}

int rowArg(const OrderListLogic &l, const std::string &rest) {
    if (rest.empty()) return 0;
    if (rest[0] == 'L') return static_cast<int>(l.rows().size()) - 1;
    return rest[0] - '0';
}

void check(const OrderListLogic &l, FakeWindowContext &ctx) {
    if (l.inFlight() && !ctx.wait.waiting()) std::abort();
    for (std::size_t i = 0; i < l.rows().size(); ++i) {
        const orderlist::OrderRow &r = l.rows()[i];
        for (int c = 0; c < orderlist::kColumnCount; ++c)
            (void)r.text(c);
        (void)l.rowHint(static_cast<int>(i));
        for (std::size_t j = i + 1; j < l.rows().size(); ++j)
            if (l.rows()[j].id == r.id) std::abort();
    }
    (void)l.lblHint(), (void)l.caption(), (void)l.buttonsEnabled(), (void)l.sendVisible();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    app();
    FakeWindowContext ctx;
    WriteWholeFile(ctx.folders().systemData + "017",
                   "6500  01ALPHA           \r\n6501  01BETA            \r\n");
    ctx.tables.setFolder(ctx.folders().systemData);
    ctx.tables.setEdition(Edition::Trading);
    ctx.tables.LoadStocks();
    LoginCounters counters;
    counters.orderNo = "00zz";
    counters.orderTradeSeq = 99990; // near the five-digit end
    ctx.login(counters);
    ctx.tag = 332;
    ctx.settings["ONoCheck"] = "Y";
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    OrderListLogic l(ctx);
    l.postRequery = [] {}; // 9 runs it
    l.start();

    std::size_t pos = 0;
    int lines = 0;
    while (pos <= bytes.size() && lines++ < 200) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const char m = line[0];
        const std::string rest = line.substr(1);
        ctx.recorded.answers = {DialogService::Answer::Yes, DialogService::Answer::Yes};
        const bool flying = l.inFlight();
        std::size_t orderRecords = 0;
        for (const std::string &r : ctx.requests)
            orderRecords += isOrderRecord(r);
        bool dealer = true;
        switch (m) {
        case 'Q':
            l.query();
            break;
        case 'S':
            l.send();
            break;
        case 'T':
            dealer = false;
            if (ctx.wait.waiting()) {
                ctx.wait.stop();
                l.onTimedOut();
            }
            break;
        case '9':
            l.onDispatch(900, {});
            break;
        case 'M':
            l.modify(rowArg(l, rest));
            break;
        case 'D':
            l.remove(rowArg(l, rest));
            break;
        case 'A': {
            dealer = false;
            const std::string last = ctx.requests.empty() ? std::string() : ctx.requests.back();
            l.onRecord(RecordHeader{"0320", ctx.originId(), "101112", rest.substr(0, 4)}.text() +
                       orders::RequestSeqOf(last) + (rest.size() > 4 ? rest.substr(4) : ""));
            break;
        }
        case 'O':
            dealer = false;
            l.onRecord(RecordBuilder(orders::OrderListAnswer)
                           .originId(ctx.originId())
                           .time("101112")
                           .status(rest.substr(0, 4))
                           .set("fileCode", "R01")
                           .str());
            WriteWholeFile(ctx.downloadFolder() + "R01",
                           fileText(rest.size() > 4 ? rest.substr(4) : ""));
            l.onFileAck("0000R01");
            break;
        case 'U':
            dealer = false;
            l.onRecord(RecordBuilder(book::OrderChange)
                           .time("101500")
                           .set("changeKind", rest.substr(0, 1))
                           .set("stock", "6500")
                           .set("orderNo", "T0001")
                           .set("broker", "1020")
                           .set("marketSeq", rest.size() > 1 ? rest.substr(1, 7) : "")
                           .set("kind", "1")
                           .set("side", "1")
                           .set("price", "0010.00")
                           .set("quantity", rest.size() > 8 ? rest.substr(8, 8) : "")
                           .set("time", "101500")
                           .str());
            break;
        case 'N':
            dealer = false;
            l.onRecord(RecordBuilder(records::TradeNotice)
                           .time("101500")
                           .set("tradeKind", "1")
                           .set("orderSeq", rest.substr(0, 7))
                           .set("stock", "6500")
                           .str());
            break;
        case 'P':
            dealer = false;
            l.onRecord(RecordBuilder(book::MarketQueryAnswer)
                           .originId(ctx.originId())
                           .time("101112")
                           .set("fileCode", "M01")
                           .str());
            WriteWholeFile(ctx.downloadFolder() + "M01", fileText(rest));
            l.onFileAck("0000M01");
            break;
        case 'I': {
            orderfiles::ReaderChunk chunk;
            chunk.parsed = orderfiles::ParseImport(fileText(rest), orderfiles::ImportMode::Batch);
            chunk.end = true;
            chunk.fileSize = static_cast<long long>(rest.size());
            l.applyChunk(orderfiles::ImportMode::Batch, chunk);
            break;
        }
        case '2':
        case '3':
        case '4':
            l.onDispatch(500 + (m - '0'), rest);
            break;
        case 'K': {
            orderlist::ExportFilter f;
            f.asImportFile = rest.find('i') != std::string::npos;
            f.done = rest.find('d') != std::string::npos;
            f.error = rest.find('e') != std::string::npos;
            f.sent = rest.find('s') != std::string::npos;
            f.unsent = rest.find('u') != std::string::npos;
            l.exportRows(f);
            break;
        }
        case 'X':
            if (l.autoExportRunning())
                l.stopAutoExport();
            else
                l.startAutoExport();
            break;
        case 'F':
            dealer = false;
            l.onFileAck(rest);
            break;
        default:
            dealer = false;
            l.onRecord(line);
            break;
        }
        check(l, ctx);
        if (dealer && flying) {
            std::size_t now = 0;
            for (const std::string &r : ctx.requests)
                now += isOrderRecord(r);
            if (now != orderRecords) std::abort();
        }
    }
    l.close();
    return 0;
}
