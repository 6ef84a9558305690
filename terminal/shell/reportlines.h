// Printed report lines and the texts of list cells: dates with slashes, plain numbers, implied
// decimals, side names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The report lines of a list: title line (55 blanks + title), the date line, frames of 162 "=",
// the header, a "-" frame, one line per row (each cell padded left with blanks to its width,
// never cut, cells joined by one blank) and the closing frame. dashAfterHeader adds the "-"
// line after the header.
std::vector<std::string> ReportLines(const std::string &title,
                                     const std::vector<std::string> &headers,
                                     const std::vector<int> &widths,
                                     const std::vector<std::vector<std::string>> &rows,
                                     const std::string &dateSlashed, bool dashAfterHeader);

// "yyyymmdd" as "yyyy/mm/dd" (other texts unchanged).
std::string SlashDate(std::string_view yyyymmdd);
// A number with four implied decimals ("000000012345000") as "1234.5000"; text that is not
// digits unchanged (trimmed).
std::string ImpliedDecimal4(std::string_view digits);
// A whole number without leading zeros ("00001000" -> "1000", "0" stays); other texts trimmed.
std::string PlainNumber(std::string_view digits);
// "B" -> "買", "S" -> "賣" (code page 950); any other value unchanged.
std::string SideText(std::string_view side);
