/*
 * Defines the declaration records and fixed-width line layouts, and registers them in their layout
 * groups through static LayoutRegistration objects. It also provides the line keys, the per-window
 * file-code tables and the code page 950 check. The keys read their fields through the layouts.
 * OrderFiles and DealFiles return fixed code and name tables, chosen by whether the previous
 * business day is wanted. Within this file, objects are initialised in definition order, so the
 * layouts exist before the registrations that point to them.
 */
#include "declaration/declformats.h"

#include "controls/cp950.h"
#include "shell/texthelpers.h"

#include <cstdio>

namespace decl {

using Kind = FieldSpec::Kind;

// The records use this group; the lines are registered under a separate group with empty text.
const LayoutGroup kDeclarationGroup{
    300,
    "---- Message channel: declaration uploads ----\n"
    "\n"
    "Declaration file codes (today / previous business day): order query \"065\"/\"06E\", order\n"
    "declaration upload \"066\"/\"06F\", its answer \"067\"/\"06G\"; original trades "
    "\"060\"/\"06A\",\n"
    "allocation upload \"061\"/\"06B\", its answer \"062\"/\"06C\", completed declarations "
    "\"063\"/\"06D\"."};

const RecordLayout UploadNotice{
    "0105",
    "F05",
    {{"fileCode", 3}},
    "upload notice: the file code (3) of the file just uploaded on the file channel, which the\n"
    "server is asked to process"};
const RecordLayout UploadNoticeAnswer{
    "0106",
    "F06",
    {{"fileCode", 3}, {"accepted", 5, Kind::Number}, {"rejected", 5, Kind::Number}},
    "answer to an upload notice: file code (3), accepted lines (5), rejected lines (5)"};

// The widths add up to 122 bytes: the first eleven fields fill the 118-byte line, and result
// starts at offset 118, so it exists only in answer lines and reads as empty in the others.
const LineLayout OrderLine = LineLayout::Line("order", 118,
                                              {{"orderDate", 8},
                                               {"broker", 4},
                                               {"account", 7},
                                               {"stock", 6},
                                               {"side", 1},
                                               {"orderNo", 7},
                                               {"shares", 8},
                                               {"orderTime", 8},
                                               {"trusteeCode", 10},
                                               {"trusteeName", 20},
                                               {"filler", 39},
                                               {"result", 4}});

// The widths add up to exactly 61. The price is 9 bytes with four implied decimals, so "000123500"
// stands for 12.35.
const LineLayout TradeLine = LineLayout::Line("trade", 61,
                                              {{"tradeDate", 8},
                                               {"broker", 4},
                                               {"account", 7},
                                               {"stock", 6},
                                               {"side", 1},
                                               {"tradeNo", 7},
                                               {"orderNo", 7},
                                               {"reBroker", 4},
                                               {"shares", 8},
                                               ImpliedField("price", 9, 4)});

// The fields up to filler fill the 98 uploaded bytes (tradeDate at 0 through filler ending at 98);
// result, newTradeNo and unitPrice take offsets 98 to 117 and appear only in answer lines.
const LineLayout AllocationLine = LineLayout::Line("allocation", 98,
                                                   {{"tradeDate", 8},
                                                    {"broker", 4},
                                                    {"account", 7},
                                                    {"stock", 6},
                                                    {"side", 1},
                                                    {"tradeNo", 7},
                                                    {"orderNo", 7},
                                                    {"reBroker", 4},
                                                    {"investor", 7, Kind::Number},
                                                    {"shares", 8, Kind::Number},
                                                    ImpliedField("amount", 16, 4),
                                                    {"retention", 1},
                                                    {"filler", 22},
                                                    {"result", 4},
                                                    {"newTradeNo", 7},
                                                    ImpliedField("unitPrice", 9, 4)});

const LineLayout CompletedLine = LineLayout::Line("completed", 111,
                                                  {{"tradeDate", 8},
                                                   {"broker", 4},
                                                   {"account", 7},
                                                   {"stock", 6},
                                                   {"side", 1},
                                                   {"tradeNo", 7},
                                                   {"orderNo", 7},
                                                   {"reBroker", 4},
                                                   {"investor", 7, Kind::Number},
                                                   {"shares", 8, Kind::Number},
                                                   ImpliedField("amount", 16, 4),
                                                   {"newTradeNo", 7},
                                                   ImpliedField("unitPrice", 9, 4),
                                                   {"retention", 1}});

namespace {
// Registration happens during static initialisation, after the layouts above, which precede it in
// this file.
const LayoutRegistration declarationRecords{kDeclarationGroup,
                                            {&UploadNotice, &UploadNoticeAnswer}};
const LayoutGroup kDeclarationLines{900, ""};
const LayoutRegistration declarationLines{
    kDeclarationLines, {&OrderLine, &TradeLine, &AllocationLine, &CompletedLine}};
} // namespace

std::string OrderKey(std::string_view line) {
    return OrderLine.raw(line, "orderNo");
}

// The four fields sit at the same offsets (12, 19, 25, 26) in the trade, allocation and completed
// layouts, so matching lines give equal keys across files. Each field is padded to its width, so
// even a short line yields a 21-byte key (7+6+1+7).
std::string TradeKey(const LineLayout &layout, std::string_view line) {
    return PadRightTo(layout.raw(line, "account"), 7) + PadRightTo(layout.raw(line, "stock"), 6) +
           PadRightTo(layout.raw(line, "side"), 1) + PadRightTo(layout.raw(line, "tradeNo"), 7);
}

OrderFileSet OrderFiles(bool previousDay) {
    if (previousDay)
        return {"06E", "mirelordqry2", "06F", "mirelord2", "06G", "mirelordack2", "120"};
    return {"065", "mirelordqry", "066", "mirelord", "067", "mirelordack", "120"};
}

// importLength "100" is the 98-byte allocation line plus a two-byte line end, as "120" is for the
// 118-byte order line.
DealFileSet DealFiles(bool previousDay) {
    if (previousDay)
        return {"06A",          "mireltrdqry2", "06B",          "mirelalc2", "06C",
                "mirelalcack2", "06D",          "mirelalcqry2", "100"};
    return {"060",         "mireltrdqry", "061",         "mirelalc", "062",
            "mirelalcack", "063",         "mirelalcqry", "100"};
}

// Walks the text byte by byte: printable ASCII passes, 0x80 and 0xFF cannot start a character, and
// any other high byte needs a trail byte in 0x40–0x7E or 0xA1–0xFE. Positions in the message are
// 1-based; for example, a tab at index 0 gives "control byte 0x09 at 1".
std::string Cp950Fault(std::string_view text) {
    // 64 bytes holds the longest message; snprintf would truncate rather than overrun.
    char buf[64];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "control byte 0x%02X at %zu", c, i + 1);
            return buf;
        }
        if (c < 0x80) continue;
        if (c == 0x80 || c == 0xFF) {
            std::snprintf(buf, sizeof buf, "byte 0x%02X at %zu", c, i + 1);
            return buf;
        }
        if (i + 1 >= text.size()) {
            std::snprintf(buf, sizeof buf, "lead byte 0x%02X at %zu without trail byte", c, i + 1);
            return buf;
        }
        auto t = static_cast<unsigned char>(text[i + 1]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) {
            std::snprintf(buf, sizeof buf, "byte pair 0x%02X%02X at %zu", c, t, i + 1);
            return buf;
        }
        // Skips the trail byte so it is not taken as the next lead.
        ++i;
    }
    return std::string();
}

} // namespace decl
