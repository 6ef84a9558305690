// The files of the market announcements: the bulletin "Bulletin.dat" (file "030") grouped
// into one row per announcement, the ticker text, and the warning-stock file "019" with its two
// rows (attention and disposition stocks) in their formats. Plain parsers without widgets.
//
// Gateway files are read leniently where that loses nothing: a short line reads its missing
// fields empty, invalid code page 950 shows replacement characters on the screen. A line whose
// number is not a number is an error: the bulletin is not shown as if it were complete.
#pragma once

#include "shell/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace broadcast {

extern const LineLayout WarningStockLine; // file "019": one stock a line

// The category name of the bulletin's two-character category field.
std::string CategoryName(std::string_view field);

// One row of the window (texts in code page 950).
struct Row {
    std::string date, number, category, time, reference, title;
    std::string content; // lines joined with CR LF
};

struct Bulletin {
    enum class Status { Missing, Empty, Loaded, Bad };
    Status status = Status::Missing;
    std::vector<Row> rows; // from the highest number down
    std::string error;     // Bad: which line
};
// Reads a bulletin file's bytes.
Bulletin ParseBulletin(std::string_view bytes);
// "〔" + number + ":" + title + "〕" for every row, in row order.
std::string TickerText(const std::vector<Row> &rows);

struct WarningStock {
    std::string code, name;
    bool disposition = false, attention = false;
    long long raisedQuantity = 0;
    char state = '0';
    long long singleLimit = 0, cumulativeLimit = 0, ratio = 0;
};
struct WarningStocks {
    std::vector<WarningStock> stocks;
    std::string error; // a field that must be a number is not
};
WarningStocks ParseWarningStocks(std::string_view bytes);
// The two rows of the warning-stock file, dated today (yyyymmdd), number "0001".
Row AttentionRow(const std::vector<WarningStock> &stocks, const std::string &today);
Row DispositionRow(const std::vector<WarningStock> &stocks, const std::string &today);

} // namespace broadcast
