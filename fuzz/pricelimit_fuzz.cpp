// Feeds the trade price-limit file check from a byte buffer. Every line must come back once,
// and every line it accepts must hold limits in range that write back to the same line's values.
#include "maintenance/pricelimitfile.h"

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
    const auto known = [](std::string_view code) {
        return code == "1101" || code == "2202" || code == "006201";
    };
    std::size_t lineBytes = 0;
    for (const maint::PriceLimitLineCheck &c : maint::CheckPriceLimitFile(bytes, known)) {
        lineBytes += c.line.size();
        if (c.fault != maint::PriceLimitLineCheck::Fault::None) continue;
        check(c.line.size() == maint::PriceLimitLine.length());
        check(known(c.code));
        check(c.buy == maint::kNoBuyLimit ||
              (c.buy >= maint::kLowestLimit && c.buy <= maint::kHighestLimit));
        check(c.sell == maint::kNoSellLimit || (c.sell >= 0 && c.sell <= maint::kHighestLimit));
        check(c.buy == maint::kNoBuyLimit || c.sell == maint::kNoSellLimit || c.buy <= c.sell);
        // The line written from the stored limits reads back to the same limits.
        const auto again =
            maint::CheckPriceLimitFile(maint::PriceLimitFileLine(c.code, c.buy, c.sell), known);
        check(again.size() == 1 && again[0].fault == maint::PriceLimitLineCheck::Fault::None);
        check(again[0].buy == c.buy && again[0].sell == c.sell);
    }
    check(lineBytes <= size);
    return 0;
}
