// Feeds the declaration sheet: the batch import file, the day's declaration file and the
// answers and notices the sheet receives. The input, line by line:
//   U<text>   a U06 file ('|' for CR LF) read alone: a file that passes gives rows whose import
//             lines are the file's lines again; one that fails gives a reason
//   I<text>   the same file imported into the sheet (the question answered Yes)
//   C<text>   a query answered "0000" whose file "C23" holds the text ('|' for CR LF)
//   R         a good row added    D   declare    T   the answer wait runs out (Yes, then No)
//   E<digit>  export class 1..5
// Any other line is a received record as it stands ("0523", "0524", "0702"). After every line
// every cell is readable, a row with a declaration number is accepted or refused, and at most
// one declaration is outstanding.
#include "shell/records.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "terminalfuzz.h"
#include "testsupport/fake_context.h"
#include "trading/declare_files.h"
#include "trading/tradedecl_logic.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace declare;
using terminalfuzz::app;
using terminalfuzz::fileText;

DeclareTables Tables() {
    DeclareTables t;
    t.firmBroker = "1020";
    t.brokers = {"1020", "5850", "585T"};
    t.brokerItems = {"1020 - A", "5850 - B", "585T - C"};
    t.stocks = {"1234", "6410"};
    t.recommending = {{"1020", "1234"}, {"585T", "6410"}};
    return t;
}

DeclRow Good() {
    DeclRow r;
    r.broker = "1020";
    r.account = "1234566";
    r.stockCell = r.stock = "1234";
    r.side = "1";
    r.price = "12.35";
    r.lots = "1";
    r.odd = "0";
    r.intermediary = "N";
    r.status = New;
    return r;
}

void checkFile(const std::string &text) {
    const ImportResult r = ParseImportFile(text, "U06");
    if (!r.ok) {
        if (r.error.empty()) std::abort();
        return;
    }
    if (text.size() != r.rows.size() * kImportLineBytes) std::abort();
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        if (r.rows[i].status != New) std::abort();
        if (ImportLineOf(r.rows[i]) != text.substr(i * kImportLineBytes, 38)) std::abort();
    }
}

void check(TradeDeclLogic &logic) {
    for (int r = 0; r < logic.rowCount(); ++r) {
        for (int c = 0; c < ColumnCount; ++c)
            (void)logic.cell(r, c);
        const DeclRow &row = logic.rows()[static_cast<std::size_t>(r)];
        if (!row.declNo.empty() && row.status != Accepted && row.status != Refused &&
            row.status != ServerError)
            std::abort();
    }
    if (!logic.busy() && !logic.closeBoxEnabled()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    app();
    FakeWindowContext ctx;
    LoginCounters counters;
    counters.declarationSeq = 99990; // the numbers wrap past 99999 within a run
    ctx.login(counters);
    TradeDeclLogic logic(ctx, Tables());
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t at = 0;
    int steps = 0;
    while (at <= input.size() && steps++ < 64) {
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const std::string rest = line.substr(1);
        const std::size_t requests = ctx.requests.size();
        switch (line[0]) {
        case 'U':
            checkFile(fileText(rest));
            break;
        case 'I':
            WriteWholeFile(ctx.uploadFolder() + "U06", fileText(rest));
            ctx.recorded.answers = {DialogService::Answer::Yes};
            logic.importBatch();
            break;
        case 'C':
            logic.query();
            logic.onRecord(RecordHeader{"0523", ctx.originId(), "120000", "0000"}.text() + "Q7A");
            WriteWholeFile(ctx.downloadFolder() + "C23", fileText(rest));
            logic.onFileAck("0000Q7A C23     ");
            break;
        case 'R':
            if (!logic.busy()) logic.rows().push_back(Good());
            break;
        case 'D':
            logic.declare();
            if (ctx.requests.size() > requests + 1) std::abort();
            break;
        case 'T':
            ctx.recorded.answers = {DialogService::Answer::Yes, DialogService::Answer::No};
            for (int i = 0; i < 2 * ctx.timeOut + 1; ++i)
                ctx.wait.tick();
            break;
        case 'E':
            logic.exportClass(rest.empty() ? 5 : rest[0] - '0');
            break;
        default:
            logic.onRecord(line);
            // An answer sends at most the next record.
            if (ctx.requests.size() > requests + 1) std::abort();
            break;
        }
        check(logic);
    }
    return 0;
}
