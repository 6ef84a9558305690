// The records and file lines of the transaction declaration sheet.
//   DeclareRequest  0701 TD01: resend flag (1, N/Y), declaration sequence number (5), stock
//                   (6, left-aligned), price "0000.00", quantity in shares (8; lots in the first
//                   5 digits, odd shares in the last 3), side (1, "1" buy, "2" sell), counterparty
//                   broker (4), client account (7 digits), intermediary flag (1, Y/N), the number
//                   carried from an import line (5, "00000" when none); 67 bytes. Its origin id is
//                   the sheet's, so the answer reaches it.
//   DeclareAnswer   0702 TD02: the request's declaration sequence number (5) and the
//                   declaration number the exchange gave (7); 34 bytes. Status "0000":
//                   accepted.
//   DeclareImportLine  a line of the batch file U06 (38 bytes before CR LF): stock (6),
//                   lots (5), odd shares (3), price in hundredths (6), side "B"/"S", broker (4),
//                   account (7), carried number (5), intermediary flag "Y"/"N"
#pragma once

#include "shell/records.h"

namespace declare {

extern const RecordLayout DeclareRequest;
extern const RecordLayout DeclareAnswer;
extern const LineLayout DeclareImportLine;

} // namespace declare
