// Feeds the quotation sheet's import parsing. The first byte chooses the kind (the dealer's
// batch file of short records, or a query result of quote file records); the rest is the file.
// Every delivered record must have passed the record checks, and the counts must agree with
// what was delivered.
#include "trading/quotefiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace quotefiles;
    if (size == 0) return 0;
    static const std::vector<std::string> recommended = {"6500", "6501", "1234"};
    const ImportKind kind = data[0] & 1 ? ImportKind::QueryReload : ImportKind::Batch;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const ParsedFile parsed = ParseImport(bytes, kind, recommended);

    int delivered = 0, lastNumber = 0;
    for (const ImportStep &step : parsed.steps) {
        if (step.number > 0) {
            if (step.number <= lastNumber) std::abort(); // file order
            lastNumber = step.number;
        }
        if (step.counts.total < step.counts.good + step.counts.bad) std::abort();
        if (!step.delivered) continue;
        ++delivered;
        const ImportRecord &r = step.record;
        if (r.number != step.number || !step.logs.empty() || !step.recordError.empty())
            std::abort();
        if (r.side != 'B' && r.side != 'S') std::abort();
        if (std::find(recommended.begin(), recommended.end(), r.stock) == recommended.end())
            std::abort();
        if (r.volume < 0 || r.volume > kMaxImportVolume || r.price < 0) std::abort();
    }
    const ImportCounts &c = parsed.counts;
    if (c.good != delivered || c.total < c.good || c.bad < 0 || c.stopped) std::abort();
    if (!parsed.steps.empty()) {
        const ImportCounts &last = parsed.steps.back().counts;
        if (last.total != c.total || last.good != c.good || last.bad != c.bad) std::abort();
    }
    // A batch file stops at its first failing record; a refused file delivers nothing.
    if (kind == ImportKind::Batch && c.bad > 1 && c.good > 0) std::abort();
    return 0;
}
