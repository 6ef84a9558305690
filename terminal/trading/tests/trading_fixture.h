// Files the trading windows' tests share: reference data of a small market in which broker
// 1020 recommends 1101 and 6488, broker 9999 recommends 2330, and 5555 is recommended by none;
// trade detail lines; the C29 answer and file acknowledgements.
#pragma once

#include <string>

namespace tradingtest {

// Writes "017" and "008" into the folder (with a trailing "/").
void WriteReferenceFiles(const std::string &folder);
// The stock name of a code in "017" (code page 950).
std::string NameOf(const std::string &code);

// A trade detail line: type, broker, Minguo date "yyyMMdd", stock, side, quantity in shares.
std::string DetailLine(const std::string &type, const std::string &broker, const std::string &date,
                       const std::string &stock, char side, long long shares);
// A C29 answer to the window of origin "0000" + windowId.
std::string Answer(const std::string &windowId, const std::string &status,
                   const std::string &fileCode);
// A file acknowledgement text.
std::string Ack(const std::string &status, const std::string &fileCode);

} // namespace tradingtest
