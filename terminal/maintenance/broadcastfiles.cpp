/*
 * Parses the two announcement files from raw code page 950 bytes into Row values for the window,
 * with no widgets involved. ParseBulletin groups the bulletin's lines by announcement number: the
 * title line of kind "01" supplies the columns, and all lines of that number make up the content.
 * ParseWarningStocks reads the fixed 80-byte "019" lines. AttentionRow and DispositionRow format
 * the flagged stocks as aligned text. ParseBulletin and ParseWarningStocks split their input with
 * fileLines and skip blank lines; their line numbers in error texts still count the blank lines.
 */
#include "maintenance/broadcastfiles.h"

#include "controls/cp950.h"
#include "shell/texthelpers.h"

#include <map>

namespace broadcast {

using Kind = FieldSpec::Kind;

// The widths add up to the line's 80 bytes: 6+16+14+1+1+5+15+1+9+9+3.
const LineLayout WarningStockLine = LineLayout::Line("warningStock", 80,
                                                     {{"code", 6},
                                                      {"name", 16},
                                                      {"filler1", 14},
                                                      {"disposition", 1},
                                                      {"attention", 1},
                                                      {"raisedQuantity", 5, Kind::Number},
                                                      {"filler2", 15},
                                                      {"state", 1},
                                                      {"singleLimit", 9, Kind::Number},
                                                      {"cumulativeLimit", 9, Kind::Number},
                                                      {"ratio", 3, Kind::Number}});

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A number field: blank (or cut off) reads 0; anything but digits is an error.
bool numberField(const LineLayout &t, std::string_view line, const char *name, long long &out) {
    // Example: a field "  123" trims to "123" and gives 123, all blanks give 0, and "12A" fails.
    // No field is longer than nine digits, so std::stoll cannot overflow.
    const std::string v = Trim(t.raw(line, name));
    out = 0;
    if (v.empty()) return true;
    if (!AllDigits(v)) return false;
    out = std::stoll(v);
    return true;
}

// Inserts a comma before each digit that starts a group of three counted from the right. Example:
// 1234567 has 7 digits, so commas go before index 1 and index 4, giving "1,234,567". The only
// values passed in come from numberField, so they are never negative.
std::string grouped(long long v) {
    std::string digits = std::to_string(v), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string rightAligned(const std::string &text, std::size_t width) {
    // Longer text is returned whole, never cut to the width.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string stateName(char state) {
    switch (state) {
    case '1':
        return L("預收款券");
    case '2':
        return L("暫停交易");
    case '3':
        return L("其它");
    // Also covers '0', which ParseWarningStocks stores when the state field is missing.
    default:
        return L(" 不明？");
    }
}

// Short name for the bulletin line layout that ParseBulletin reads fields through.
const LineLayout &B = records::BulletinLine;

// Lines split at "\n", a "\r" before it dropped.
std::vector<std::string_view> fileLines(std::string_view bytes) {
    // A final "\n" yields no empty last line, since the loop stops once the input is used up.
    // Empty lines in the middle are kept, and callers skip them.
    std::vector<std::string_view> out;
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        std::string_view l = bytes.substr(0, nl);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.push_back(l);
        if (nl == std::string_view::npos) break;
        bytes.remove_prefix(nl + 1);
    }
    return out;
}

} // namespace

std::string CategoryName(std::string_view field) {
    int n = 0;
    // A field that does not parse is treated as 6, which falls through to "其他".
    if (!ParseInt(field, n)) n = 6;
    switch (n) {
    case 1:
        return L("開始交易");
    case 2:
        return L("停止交易");
    case 3:
        return L("恢復交易");
    case 4:
        return L("終止交易");
    case 5:
        return L("推薦券商");
    case 11:
        return L("注意股票");
    case 12:
        return L("處置股票");
    case 99:
        return L("緊急公告");
    default:
        return L("其他");
    }
}

Bulletin ParseBulletin(std::string_view bytes) {
    Bulletin b;
    std::map<int, std::vector<std::string>> byNumber;
    int last = 0;
    int lineNo = 0;
    for (std::string_view line : fileLines(bytes)) {
        ++lineNo;
        if (Trim(line).empty()) continue;
        int n = 0;
        // One bad or non-positive number makes the whole bulletin Bad. Its line number counts
        // blank lines too, because lineNo is incremented before they are skipped.
        if (!ParseInt(B.raw(line, "number"), n) || n <= 0) {
            b.status = Bulletin::Status::Bad;
            b.error = "Bulletin.dat line " + std::to_string(lineNo) + ": bad announcement number";
            return b;
        }
        // Ends as the number on the file's last non-blank line, which caps the announcements shown
        // below.
        last = n;
        byNumber[n].emplace_back(line);
    }
    if (byNumber.empty()) {
        b.status = Bulletin::Status::Empty;
        return b;
    }
    b.status = Bulletin::Status::Loaded;
    // From the number of the last line down to 1; an announcement without a title line is
    // left out.
    for (auto it = byNumber.rbegin(); it != byNumber.rend(); ++it) {
        // Example: lines numbered 1, 2, 3, 2 give last = 2, so announcement 3 is dropped while 2
        // and 1 are kept.
        if (it->first > last) continue;
        const std::vector<std::string> &lines = it->second;
        const std::string *title = nullptr;
        for (const std::string &l : lines)
            if (B.raw(l, "kind") == "01") {
                title = &l;
                break;
            }
        if (!title) continue;
        Row r;
        r.date = B.text(*title, "date");
        r.number = B.text(*title, "number");
        r.category = CategoryName(B.raw(*title, "category"));
        r.time = B.text(*title, "time");
        r.reference = B.text(*title, "reference");
        r.title = Trim(B.raw(*title, "text"));
        // Content joins the trimmed text of every line of that number, title included, in file
        // order.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) r.content += "\r\n";
            r.content += TrimRight(B.raw(lines[i], "text"));
        }
        b.rows.push_back(std::move(r));
    }
    return b;
}

std::string TickerText(const std::vector<Row> &rows) {
    std::string out;
    for (const Row &r : rows)
        out += L("〔") + r.number + ":" + r.title + L("〕");
    return out;
}

WarningStocks ParseWarningStocks(std::string_view bytes) {
    WarningStocks out;
    const LineLayout &W = WarningStockLine;
    int lineNo = 0;
    for (std::string_view line : fileLines(bytes)) {
        ++lineNo;
        if (Trim(line).empty()) continue;
        WarningStock s;
        // Code and name keep their widths, so that the lists line up.
        s.code = W.raw(line, "code");
        // Padded with blanks or cut to the field width, so a short line still gives codes and
        // names of equal length.
        s.code.resize(6, ' ');
        s.name = W.raw(line, "name");
        s.name.resize(16, ' ');
        s.disposition = W.raw(line, "disposition") == "1";
        s.attention = W.raw(line, "attention") == "1";
        const std::string state = W.raw(line, "state");
        s.state = state.empty() ? '0' : state[0];
        // The first bad number clears any stocks already read, so the caller gets either all
        // stocks or none together with an error.
        if (!numberField(W, line, "raisedQuantity", s.raisedQuantity) ||
            !numberField(W, line, "singleLimit", s.singleLimit) ||
            !numberField(W, line, "cumulativeLimit", s.cumulativeLimit) ||
            !numberField(W, line, "ratio", s.ratio)) {
            out.error = "019 line " + std::to_string(lineNo) + ": a number field is not a number";
            out.stocks.clear();
            return out;
        }
        out.stocks.push_back(std::move(s));
    }
    return out;
}

// One content line per attention stock, in file order. Example: a raised quantity of 12000 is
// grouped to "12,000" and right-aligned in 7 columns as " 12,000".
Row AttentionRow(const std::vector<WarningStock> &stocks, const std::string &today) {
    Row r;
    r.date = today;
    r.number = "0001";
    r.category = L("注意股票");
    r.title = r.category;
    for (const WarningStock &s : stocks) {
        if (!s.attention) continue;
        if (!r.content.empty()) r.content += "\r\n";
        r.content += s.code + s.name + L(" 提高報價數量 ") +
                     rightAligned(grouped(s.raisedQuantity), 7) + L(" 股");
    }
    return r;
}

// Each disposition stock gets a state line. Limits and ratio get their own lines, indented 12
// blanks, only when they are above zero.
Row DispositionRow(const std::vector<WarningStock> &stocks, const std::string &today) {
    Row r;
    r.date = today;
    r.number = "0001";
    r.category = L("處置股票");
    r.title = r.category;
    const std::string indent(12, ' ');
    for (const WarningStock &s : stocks) {
        if (!s.disposition) continue;
        if (!r.content.empty()) r.content += "\r\n";
        r.content += s.code + s.name + L(" 處置狀態：") + stateName(s.state);
        if (s.singleLimit > 0)
            r.content += "\r\n" + indent + L("單筆委託限制") +
                         rightAligned(std::to_string(s.singleLimit), 15) + L("股");
        if (s.cumulativeLimit > 0)
            r.content += "\r\n" + indent + L("累積多筆委託限制") +
                         rightAligned(std::to_string(s.cumulativeLimit), 11) + L("股");
        if (s.ratio > 0)
            r.content += "\r\n" + indent + L("款券預收成數") +
                         rightAligned(std::to_string(s.ratio), 15) + L("％");
    }
    return r;
}

} // namespace broadcast
