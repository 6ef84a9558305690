#include "declaration/declformats.h"

#include "controls/cp950.h"
#include "shell/texthelpers.h"

#include <cassert>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace decl {

const RecordLayout UploadNotice{"0105", "F05", {{"fileCode", 3}}};
const RecordLayout UploadNoticeAnswer{"0106",
                                      "F06",
                                      {{"fileCode", 3},
                                       {"accepted", 5, FieldSpec::Kind::Number},
                                       {"rejected", 5, FieldSpec::Kind::Number}}};

void RegisterDeclarationLayouts() {
    if (FindLayout(UploadNotice.functionCode) == nullptr) RegisterLayout(UploadNotice);
    if (FindLayout(UploadNoticeAnswer.functionCode) == nullptr) RegisterLayout(UploadNoticeAnswer);
}

const LineField &LineLayout::field(std::string_view n) const {
    for (const LineField &f : fields)
        if (f.name == n) return f;
    assert(false && "unknown line field");
    return fields.front();
}

std::string LineLayout::raw(std::string_view line, std::string_view n) const {
    const LineField &f = field(n);
    if (f.offset >= line.size()) return std::string();
    return std::string(line.substr(f.offset, f.width));
}

std::string LineLayout::text(std::string_view line, std::string_view n) const {
    return Trim(raw(line, n));
}

void LineLayout::set(std::string &line, std::string_view n, std::string_view value) const {
    const LineField &f = field(n);
    if (line.size() < length) line.resize(length, ' ');
    const int w = static_cast<int>(f.width);
    std::string v = f.number ? PadLeftTo(value, w, '0') : PadRightTo(value, w, ' ');
    if (line.size() < f.offset + f.width) line.resize(f.offset + f.width, ' ');
    line.replace(f.offset, f.width, v);
}

const LineLayout OrderLine{"order",
                           118,
                           {{"orderDate", 0, 8},
                            {"broker", 8, 4},
                            {"account", 12, 7},
                            {"stock", 19, 6},
                            {"side", 25, 1},
                            {"orderNo", 26, 7},
                            {"shares", 33, 8},
                            {"orderTime", 41, 8},
                            {"trusteeCode", 49, 10},
                            {"trusteeName", 59, 20},
                            {"filler", 79, 39},
                            {"result", 118, 4}}};

const LineLayout TradeLine{"trade",
                           61,
                           {{"tradeDate", 0, 8},
                            {"broker", 8, 4},
                            {"account", 12, 7},
                            {"stock", 19, 6},
                            {"side", 25, 1},
                            {"tradeNo", 26, 7},
                            {"orderNo", 33, 7},
                            {"reBroker", 40, 4},
                            {"shares", 44, 8},
                            {"price", 52, 9}}};

const LineLayout AllocationLine{"allocation",
                                98,
                                {{"tradeDate", 0, 8},
                                 {"broker", 8, 4},
                                 {"account", 12, 7},
                                 {"stock", 19, 6},
                                 {"side", 25, 1},
                                 {"tradeNo", 26, 7},
                                 {"orderNo", 33, 7},
                                 {"reBroker", 40, 4},
                                 {"investor", 44, 7, true},
                                 {"shares", 51, 8, true},
                                 {"amount", 59, 16, true},
                                 {"retention", 75, 1},
                                 {"filler", 76, 22},
                                 {"result", 98, 4},
                                 {"newTradeNo", 102, 7},
                                 {"unitPrice", 109, 9}}};

const LineLayout CompletedLine{"completed",
                               111,
                               {{"tradeDate", 0, 8},
                                {"broker", 8, 4},
                                {"account", 12, 7},
                                {"stock", 19, 6},
                                {"side", 25, 1},
                                {"tradeNo", 26, 7},
                                {"orderNo", 33, 7},
                                {"reBroker", 40, 4},
                                {"investor", 44, 7, true},
                                {"shares", 51, 8, true},
                                {"amount", 59, 16, true},
                                {"newTradeNo", 75, 7},
                                {"unitPrice", 82, 9},
                                {"retention", 91, 1}}};

std::string OrderKey(std::string_view line) {
    return OrderLine.raw(line, "orderNo");
}

std::string TradeKey(const LineLayout &layout, std::string_view line) {
    return PadRightTo(layout.raw(line, "account"), 7) + PadRightTo(layout.raw(line, "stock"), 6) +
           PadRightTo(layout.raw(line, "side"), 1) + PadRightTo(layout.raw(line, "tradeNo"), 7);
}

OrderFileSet OrderFiles(bool previousDay) {
    if (previousDay)
        return {"06E", "mirelordqry2", "06F", "mirelord2", "06G", "mirelordack2", "120"};
    return {"065", "mirelordqry", "066", "mirelord", "067", "mirelordack", "120"};
}

DealFileSet DealFiles(bool previousDay) {
    if (previousDay)
        return {"06A",          "mireltrdqry2", "06B",          "mirelalc2", "06C",
                "mirelalcack2", "06D",          "mirelalcqry2", "100"};
    return {"060",         "mireltrdqry", "061",         "mirelalc", "062",
            "mirelalcack", "063",         "mirelalcqry", "100"};
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t nl = bytes.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::size_t stop = end;
        if (stop > at && bytes[stop - 1] == '\r') --stop;
        out.emplace_back(bytes.substr(at, stop - at));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

std::optional<std::string> ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

bool WriteWholeFile(const std::string &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}

bool FileHeldOpen(const std::string &path) {
    // Other programs on this platform announce an exclusive hold with a lock; a file that cannot
    // be opened for reading and writing at all counts as held as well.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ::access(path.c_str(), F_OK) == 0;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

std::string Cp950Fault(std::string_view text) {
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
        ++i;
    }
    return std::string();
}

std::string SlashDate(std::string_view d) {
    if (d.size() == 8 && IsDigitText(d))
        return std::string(d.substr(0, 4)) + "/" + std::string(d.substr(4, 2)) + "/" +
               std::string(d.substr(6, 2));
    return std::string(d);
}

std::string PlainNumber(std::string_view digits) {
    std::string t = Trim(digits);
    if (t.empty() || !IsDigitText(t)) return t;
    std::size_t nz = t.find_first_not_of('0');
    return nz == std::string::npos ? std::string("0") : t.substr(nz);
}

std::string ImpliedDecimal4(std::string_view digits) {
    std::string t = Trim(digits);
    if (t.size() < 5 || !IsDigitText(t)) return t;
    return PlainNumber(t.substr(0, t.size() - 4)) + "." + t.substr(t.size() - 4);
}

std::string SideText(std::string_view side) {
    if (side == "B") return cp950::lit("買");
    if (side == "S") return cp950::lit("賣");
    return std::string(side);
}

} // namespace decl
