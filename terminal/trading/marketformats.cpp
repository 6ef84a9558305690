/*
 * Defines the layout tables for the market display's message records and for one line of the best
 * quotation file, each as a function code, a record code, ordered fields with widths and a
 * description text. The definitions are handed at static initialization to two LayoutRegistration
 * objects: the five records in one group, with its explanatory text, and the file line in a second
 * group with an empty text.
 */
#include "trading/marketformats.h"

namespace market {

using Kind = FieldSpec::Kind;

const LayoutGroup kMarketGroup{
    410, "---- Message channel: market display and best quotations ----\n"
         "\n"
         "0533 reports a changed best order of a stock and side, in the form of 0534. 0537 asks\n"
         "for the market totals, answered by 0536 (and 0561 for funds). 0513 asks for the best\n"
         "quotations of a stock; 0514 names the file to download."};

// The fields follow one another in this order with no gaps: stock 6, side 1, the price from
// PriceField (7 by the description text) and quantity 8, which is 22 bytes after the header.
const RecordLayout BestOrderChange{
    "0533",
    "C33",
    {{"stock", 6}, {"side", 1}, PriceField("price"), {"quantity", 8, Kind::Number}},
    "best order change: stock (6), side (1, \"1\" bid, \"2\" ask), price (7), quantity in\n"
    "shares (8)"};
// An empty field list, so the query is the record header alone.
const RecordLayout TotalsQuery{"0537", "C37", {}, "market totals query"};
const RecordLayout FundTotals{"0561",
                              "C61",
                              {{"totalShares", 10, Kind::Number},
                               {"totalAmount", 12, Kind::Number},
                               {"tradeCount", 8, Kind::Number}},
                              "fund totals: total traded shares (10), total traded amount (12), "
                              "number of trades (8)"};
// Only the widths are fixed here; the sender fills "rest" with "000", as the description text
// says.
const RecordLayout BestQuoteQuery{"0513",
                                  "C13",
                                  {{"stock", 6}, {"rest", 3}},
                                  "best quotation query: stock code (6), \"000\" (3)"};
const RecordLayout BestQuoteAnswer{
    "0514", "C14", {{"fileCode", 3}}, "best quotation answer: file code (3)"};

// The bid and ask parts have the same widths, 4 + 1 + 7 + 8 + 6 = 26 each with a 7-byte price, so
// 6 + 26 + 26 = 58, the length passed to Line.
const LineLayout BestQuoteLine = LineLayout::Line("bestQuote", 58,
                                                  {{"stock", 6},
                                                   {"bidBroker", 4},
                                                   {"bidSide", 1},
                                                   PriceField("bidPrice"),
                                                   {"bidQuantity", 8, Kind::Number},
                                                   {"bidTime", 6},
                                                   {"askBroker", 4},
                                                   {"askSide", 1},
                                                   PriceField("askPrice"),
                                                   {"askQuantity", 8, Kind::Number},
                                                   {"askTime", 6}});

namespace {
// Lists the records that go through the message channel, both query/answer pairs among them; the
// file line is registered apart below.
const LayoutRegistration marketRecords{
    kMarketGroup, {&BestOrderChange, &TotalsQuery, &FundTotals, &BestQuoteQuery, &BestQuoteAnswer}};
const LayoutGroup kMarketLines{900, ""};
const LayoutRegistration marketLines{kMarketLines, {&BestQuoteLine}};
} // namespace

} // namespace market
