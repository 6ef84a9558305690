/*
 * Keeps the process-wide price-limit table as a vector sorted by trimmed code and searched with
 * lower_bound. refill rebuilds it through an ordered map, carrying over the limits that the old
 * table's find still returns, and a session hook refills it on each trading-edition login from the
 * firm's recommended stocks.
 */
#include "maintenance/pricelimits.h"

#include "shell/refdata.h"
#include "shell/service.h"
#include "shell/session_services.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    // Only blanks are trimmed; an all-blank code becomes empty.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool byCode(const PriceLimit &e, std::string_view code) {
    return e.code < code;
}
} // namespace

const PriceLimit *TradePriceLimits::find(std::string_view code) const {
    code = trimmed(code);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), code, byCode);
    return it != entries_.end() && it->code == code ? &*it : nullptr;
}

PriceLimit *TradePriceLimits::find(std::string_view code) {
    return const_cast<PriceLimit *>(std::as_const(*this).find(code));
}

void TradePriceLimits::refill(const std::vector<std::pair<std::string, std::string>> &stocks) {
    std::map<std::string, PriceLimit> next;
    for (const auto &[code, name] : stocks) {
        PriceLimit e;
        e.code = std::string(trimmed(code));
        e.name = name;
        // The lookup runs against entries_ before it is cleared below, so only stocks already in
        // the old table keep their limits.
        if (const PriceLimit *old = find(e.code)) {
            e.buy = old->buy;
            e.sell = old->sell;
        }
        // emplace keeps the first of two stocks whose codes match after trimming.
        next.emplace(e.code, std::move(e));
    }
    entries_.clear();
    entries_.reserve(next.size());
    for (auto &[code, e] : next)
        entries_.push_back(std::move(e));
}

TradePriceLimits &tradePriceLimits() {
    static TradePriceLimits table;
    return table;
}

std::vector<std::pair<std::string, std::string>>
RecommendedStocks(const ReferenceData &reference, const SessionIdentity &identity) {
    std::map<std::string, std::string> stocks;
    // Entries with an empty stock code are skipped; the map drops repeated codes, keeping the
    // first name, and yields the rest in code order.
    for (const TIntroBrokerRec &r : reference.introBrokers())
        if (r.brokerCode == identity.brokerId && !r.stockCode.empty())
            stocks.emplace(r.stockCode, reference.StockName(r.stockCode));
    return {stocks.begin(), stocks.end()};
}

namespace {
// Each full login of the trading edition fills the table with the firm's recommended stocks and
// lists it among the session's services (not owned there: it outlives the session).
const bool hooked = registerSessionHook({
    .start =
        [](MainService &main, SessionServices &session) {
            if (!session.identity().tradingEdition) return;
            tradePriceLimits().refill(RecommendedStocks(main.referenceData(), session.identity()));
            // The aliasing constructor with an empty owner gives a pointer that deletes nothing
            // when the session drops it.
            session.put(
                std::shared_ptr<TradePriceLimits>(std::shared_ptr<void>(), &tradePriceLimits()));
        },
    .end = {},
});
} // namespace
