// The records and file lines of the firm's quotations: entry and deletion with their answer,
// the lines of the quotation files the sheet imports and exports. The query (0515), its answer
// (0516), the change notice (0517) and the query's result line are the market order book's
// (orders/bookformats.h): one description of each.
#pragma once

#include "orders/bookformats.h"
#include "shell/records.h"

namespace quote {

// 0801 P01, 51 bytes: resend ("N"/"Y"), seq (5), stock (6, left-aligned), side ("1" bid,
// "2" ask), price "0000.00", volume ("+"/"-" and 8 digits of shares).
extern const RecordLayout Entry;
// 0802 P02, 35 bytes: resend, seq, stock, side.
extern const RecordLayout Deletion;
// 0810 P10: the status in the header; reference (6: the request's seq, then its side), stock
// (6, an echo the terminal does not read), remaining shares (8).
extern const RecordLayout Answer;

// The query (C15), its answer (C16), the notice (C17) and the query result line.
inline const RecordLayout &Query = book::QuoteQuery;
inline const RecordLayout &QueryAnswer = book::QuoteQueryAnswer;
inline const RecordLayout &Change = book::QuoteChange;
// 36 bytes: stock, bidPrice, bidQuantity, askPrice, askQuantity (prices "0000.00").
inline const LineLayout &ResultLine = book::QuoteFileLine;

// The quote file record, 41 bytes with CR LF: reference (6), reference8 (8), stock (6), side
// ("B"/"S"), price (6, hundredths), volume (10, shares), status (2).
extern const LineLayout FileRecord;
// The short record of U05 and the unsent exports, 25 bytes with CR LF: stock, side, price,
// volume as in the quote file record.
extern const LineLayout ShortRecord;

} // namespace quote
