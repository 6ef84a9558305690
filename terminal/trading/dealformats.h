// The records of point-and-click dealing.
//   TradeRequest  0401 T01: resend flag (1, N/Y), order and trade sequence number (5), trade
//                 number (5), market sequence number of the clicked order (7, left-aligned,
//                 padded on the right with "0"), quantity in shares (8); 48 bytes. Its origin
//                 id is the dealing window's, so the answer reaches that window.
//   TradeAnswer   0402 T02: the request's order and trade sequence number (5), trade number
//                 (5) and market sequence number (7); 39 bytes. Status "0000": traded.
#pragma once

#include "shell/records.h"

namespace deal {

extern const RecordLayout TradeRequest;
extern const RecordLayout TradeAnswer;

} // namespace deal
