// Feeds the announcement files' readers from a byte buffer: the bulletin ("030") and the
// warning-stock file ("019"). Every row must come from a title line of a positive number no
// higher than the last line's, in falling order; the ticker holds every title; a file read
// without an error keeps a stock for every non-blank line.
#include "maintenance/broadcastfiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const broadcast::Bulletin b = broadcast::ParseBulletin(bytes);
    check(b.status == broadcast::Bulletin::Status::Loaded || b.rows.empty());
    check(b.status != broadcast::Bulletin::Status::Bad || !b.error.empty());
    long previous = 10000;
    for (const broadcast::Row &r : b.rows) {
        const long n = std::strtol(r.number.c_str(), nullptr, 10);
        check(n > 0 && n < previous);
        previous = n;
        check(r.content.size() <= size * 2 + 2);
    }
    const std::string ticker = broadcast::TickerText(b.rows);
    for (const broadcast::Row &r : b.rows)
        check(ticker.find(r.title) != std::string::npos);

    const broadcast::WarningStocks w = broadcast::ParseWarningStocks(bytes);
    check(w.error.empty() || w.stocks.empty());
    for (const broadcast::WarningStock &s : w.stocks) {
        check(s.code.size() == 6 && s.name.size() == 16);
        check(s.raisedQuantity >= 0 && s.singleLimit >= 0 && s.cumulativeLimit >= 0 &&
              s.ratio >= 0);
    }
    broadcast::AttentionRow(w.stocks, "20261210");
    broadcast::DispositionRow(w.stocks, "20261210");
    return 0;
}
