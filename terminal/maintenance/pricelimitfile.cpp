/*
 * Builds and checks lines of the 20-byte price-limit file against the PriceLimitLine field table.
 * CheckPriceLimitFile splits the bytes into lines and tests each for length, code page 950 bytes,
 * its code through the caller's known() and both limits through checkLimit, keeping only the first
 * fault. A line with no fault gets its limits in hundredths, with blank fields turned into the
 * no-limit values.
 */
#include "maintenance/pricelimitfile.h"

#include <optional>

namespace maint {

const LineLayout PriceLimitLine = LineLayout::Line(
    "tradePriceLimit", 20, {{"code", 6}, PriceField("buyLimit"), PriceField("sellLimit")});

namespace {
const LayoutGroup kMaintenanceLines{900, ""};
const LayoutRegistration maintenanceLines{kMaintenanceLines, {&PriceLimitLine}};

// The file's lines: split at "\n", a "\r" before it dropped; an empty text after the last line
// end is no line.
std::vector<std::string_view> linesOf(std::string_view bytes) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        // Example: "AB\r\nCD" gives "AB" then "CD"; "AB\n\n" gives "AB" and an empty line, which
        // the check then reports as too short.
        const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        at = next;
    }
    return out;
}

using Fault = PriceLimitLineCheck::Fault;

// The checks of one limit: a blank limit is stood in for by blankValue; a limit that is not a
// plain decimal number or lies below `lowest` is a conversion fault.
Fault checkLimit(const std::string &text, long long lowest, long long blankValue, long long &value,
                 Fault notNumber, Fault tooHigh) {
    // A blank field is not a fault: buy passes kHighestLimit and sell 0 as blankValue, and the
    // buy-above-sell comparison that could see them skips blank fields.
    if (text.empty()) {
        value = blankValue;
        return Fault::None;
    }
    const std::optional<long long> v = ScaleDecimal(text, 2);
    // A value below lowest counts as not a number: lowest is 1 for buy, so "0.00" is BuyNotNumber,
    // and 0 for sell, so a sell of "0.00" passes.
    if (!v || *v < lowest) return notNumber;
    if (*v > kHighestLimit) return tooHigh;
    value = *v;
    return Fault::None;
}
} // namespace

bool WellFormedCp950(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) continue;
        // 0x80 and 0xFF are never lead bytes, and a lead byte as the last byte has no trail byte.
        if (c == 0x80 || c == 0xFF || i + 1 == bytes.size()) return false;
        // The trail byte is consumed here, so the loop resumes after the whole two-byte character.
        const auto t = static_cast<unsigned char>(bytes[++i]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return false;
    }
    return true;
}

std::string PriceLimitFileLine(std::string_view code, long long buy, long long sell) {
    // Setting the code grows the line to its length with blanks: a limit left unset stays
    // seven blanks.
    std::string line;
    PriceLimitLine.set(line, "code", code);
    if (buy != kNoBuyLimit) PriceLimitLine.setScaled(line, "buyLimit", buy);
    if (sell != kNoSellLimit) PriceLimitLine.setScaled(line, "sellLimit", sell);
    return line;
}

std::vector<PriceLimitLineCheck>
CheckPriceLimitFile(std::string_view bytes, const std::function<bool(std::string_view)> &known) {
    std::vector<PriceLimitLineCheck> out;
    for (std::string_view text : linesOf(bytes)) {
        PriceLimitLineCheck c;
        c.line = std::string(text);
        const std::size_t length = PriceLimitLine.length();
        // Length is tested before the bytes and the fields, so a line of the wrong size carries no
        // code or limit texts.
        if (text.size() < length) {
            c.fault = Fault::TooShort;
        } else if (text.size() > length) {
            c.fault = Fault::TooLong;
        } else if (!WellFormedCp950(text)) {
            c.fault = Fault::BadBytes;
        } else {
            c.code = PriceLimitLine.text(text, "code");
            c.buyText = PriceLimitLine.text(text, "buyLimit");
            c.sellText = PriceLimitLine.text(text, "sellLimit");
            long long buyChecked = 0, sellChecked = 0;
            // Faults are tried in a fixed order and only the first is kept: code, then buy, then
            // sell, then their comparison.
            if (!known(c.code)) {
                c.fault = Fault::UnknownCode;
            } else if (Fault f = checkLimit(c.buyText, 1, kHighestLimit, buyChecked,
                                            Fault::BuyNotNumber, Fault::BuyTooHigh);
                       f != Fault::None) {
                c.fault = f;
            } else if (Fault g = checkLimit(c.sellText, 0, 0, sellChecked, Fault::SellNotNumber,
                                            Fault::SellTooHigh);
                       g != Fault::None) {
                c.fault = g;
            } else if (!c.buyText.empty() && !c.sellText.empty() && buyChecked > sellChecked) {
                c.fault = Fault::BuyAboveSell;
            } else {
                // Only a line without a fault gets buy and sell set; a faulty line keeps the
                // struct's no-limit defaults.
                c.buy = c.buyText.empty() ? kNoBuyLimit : buyChecked;
                c.sell = c.sellText.empty() ? kNoSellLimit : sellChecked;
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace maint
