/*
 * Builds fixed-layout printed report lines and converts raw record fields into display text for
 * list cells. Chinese labels are turned into code page 950 bytes, so all widths here count bytes.
 */
#include "shell/reportlines.h"

#include "controls/cp950.h"
#include "shell/texthelpers.h"

namespace {
// Converts a UTF-8 literal to code page 950 bytes.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

std::vector<std::string> ReportLines(const std::string &title,
                                     const std::vector<std::string> &headers,
                                     const std::vector<int> &widths,
                                     const std::vector<std::vector<std::string>> &rows,
                                     const std::string &dateSlashed, bool dashAfterHeader) {
    auto lineOf = [&](const std::vector<std::string> &cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Cells beyond the widths list get width 0, so they are not padded.
            const std::size_t w = i < widths.size() ? static_cast<std::size_t>(widths[i]) : 0;
            std::string cell = cells[i];
            // Right-aligns by padding on the left; longer cells are kept whole. With width 5, "42"
            // becomes "   42".
            if (cell.size() < w) cell.insert(0, w - cell.size(), ' ');
            if (i) out += ' ';
            out += cell;
        }
        return out;
    };
    std::vector<std::string> lines;
    // The title starts after 55 blanks, the date label after 135 blanks, and the frames are 162
    // characters wide.
    lines.push_back(std::string(55, ' ') + title);
    lines.push_back(std::string(121, ' '));
    lines.push_back(std::string(135, ' ') + L("列表日期:") + dateSlashed);
    lines.push_back(std::string(121, ' '));
    lines.push_back(std::string(162, '='));
    lines.push_back(lineOf(headers));
    if (dashAfterHeader) lines.push_back(std::string(162, '-'));
    for (const auto &r : rows)
        lines.push_back(lineOf(r));
    lines.push_back(std::string(162, '='));
    return lines;
}

std::string SlashDate(std::string_view d) {
    // Only exactly eight digits are split; seven characters or any non-digit return the text
    // unchanged.
    if (d.size() == 8 && IsDigitText(d))
        return std::string(d.substr(0, 4)) + "/" + std::string(d.substr(4, 2)) + "/" +
               std::string(d.substr(6, 2));
    return std::string(d);
}

std::string PlainNumber(std::string_view digits) {
    std::string t = Trim(digits);
    if (t.empty() || !IsDigitText(t)) return t;
    std::size_t nz = t.find_first_not_of('0');
    // A text of only zeros, such as "0000", gives "0".
    return nz == std::string::npos ? std::string("0") : t.substr(nz);
}

std::string ImpliedDecimal4(std::string_view digits) {
    std::string t = Trim(digits);
    // At least five digits are needed so the whole-number part is not empty. "000000012345000"
    // splits into "00000001234" (which becomes "1234") and "5000", giving "1234.5000".
    if (t.size() < 5 || !IsDigitText(t)) return t;
    return PlainNumber(t.substr(0, t.size() - 4)) + "." + t.substr(t.size() - 4);
}

std::string SideText(std::string_view side) {
    // The match is exact with no trimming, so " B" comes back unchanged.
    if (side == "B") return cp950::lit("買");
    if (side == "S") return cp950::lit("賣");
    return std::string(side);
}
