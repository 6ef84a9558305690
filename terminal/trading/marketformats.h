// The records and file lines of the market display (行情揭示) and its two drill-down windows
// that the market order book does not already describe (orders/bookformats.h holds C31, C32,
// C34, C35 and the market data line; shell/records.h the market totals C36 and the trade
// notice C24). Described once here; built and read only through these tables.
#pragma once

#include "shell/records.h"

namespace market {

// 0533 C33 best order change: stock, side ("1" bid, "2" ask), price, quantity; 44 bytes.
extern const RecordLayout BestOrderChange;
// 0537 C37 market totals query: header only.
extern const RecordLayout TotalsQuery;
// 0561 C61 fund totals: totalShares (10), totalAmount (12), tradeCount (8); 52 bytes.
extern const RecordLayout FundTotals;
// 0513 C13 best quotation query: stock (6, left-aligned), rest ("000").
extern const RecordLayout BestQuoteQuery;
// 0514 C14 its answer: fileCode (3).
extern const RecordLayout BestQuoteAnswer;

// A line of the best quotation file (C14): stock, then a bid part (bidBroker, bidSide "B",
// bidPrice, bidQuantity, bidTime) and an ask part (askBroker, askSide "S", askPrice,
// askQuantity, askTime); 58 bytes.
extern const LineLayout BestQuoteLine;

} // namespace market
