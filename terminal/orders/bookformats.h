// The records and file lines of the market order book: the three queries and their answers,
// the change notices it follows, the lines of its three files and the entry line it hands to
// the dealing windows. Described once here; built and read only through these tables.
#pragma once

#include "shell/records.h"

namespace book {

// Queries and answers.
extern const RecordLayout OrderQuery;        // 0503 C03: stock (6, "??????" all), rest ("000")
extern const RecordLayout OrderQueryAnswer;  // 0504 C04: fileCode
extern const RecordLayout QuoteQuery;        // 0515 C15: header only
extern const RecordLayout QuoteQueryAnswer;  // 0516 C16: fileCode
extern const RecordLayout MarketQuery;       // 0531 C31: count (2), then count x 6-byte codes
extern const RecordLayout MarketQueryAnswer; // 0532 C32: fileCode

// Change notices.
// 0507 C07: changeKind (A/U/D), stock, orderNo, broker, marketSeq, kind, side, price,
// quantity, time; 68 bytes.
extern const RecordLayout OrderChange;
// 0517 C17: stock, side ("1" bid, "2" ask), price, quantity; 44 bytes.
extern const RecordLayout QuoteChange;
// 0534 C34 (and 0533 C33, the same form): stock, side, price, quantity; 44 bytes.
extern const RecordLayout BestQuoteChange;
// 0535 C35: stock, high, low, average, last, dayVolume, dayAmount, lastVolume, time; 93 bytes.
extern const RecordLayout TradeChange;

// File lines.
// The order file (C04): stock, orderNo, broker, marketSeq, kind, side, price, quantity, time.
extern const LineLayout OrderFileLine;
// The quotation file (C16): stock, bidPrice, bidQuantity, askPrice, askQuantity.
extern const LineLayout QuoteFileLine;
// The market data file (C32, "036"): code, previousAverage, high, low, average, last,
// dayVolume, dayAmount, lastVolume, lastTime, quoteBid, quoteBidQuantity, quoteAsk,
// quoteAskQuantity, orderBid, orderBidQuantity, orderAsk, orderAskQuantity.
extern const LineLayout MarketDataLine;
// A book entry as the dealing windows read it (45): stock (right-aligned), orderNo, broker,
// marketSeq, kind, side, price "0000.00", quantity, time (right-aligned).
extern const LineLayout EntryLine;

} // namespace book
