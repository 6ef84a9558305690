/*
 * Defines the fixed-width records of the market order book's message channel and the line layouts
 * of its downloaded files as constant tables, then registers them in two layout groups during
 * static initialization. Each RecordLayout pairs a four-digit message number and a function code
 * with its ordered fields, their widths and a description text. Each LineLayout gives a line kind,
 * its total width and its fields. EntryLine copies OrderFileLine's fields, so OrderFileLine must
 * stay defined before it in this file, because definitions in one file are initialized in order.
 */
#include "orders/bookformats.h"

namespace book {

using Kind = FieldSpec::Kind;

// Group 400 carries the descriptive text for the record layouts registered below; the line layouts
// go to a separate group.
const LayoutGroup kBookGroup{
    400, "---- Message channel: market order book, market data and change notices ----\n"
         "\n"
         "The answers name the file to download: the order file (0504), the quotation file (0516)\n"
         "and the market data file \"036\" (0532). 0531 carries its count in column 81012 and the\n"
         "stock codes after it as repeated fields 55 (Symbol), six characters each."};

const RecordLayout OrderQuery{"0503",
                              "C03",
                              {{"stock", 6}, {"rest", 3}},
                              "order query: stock code (6, \"??????\" for all), \"000\" (3)"};
// Each of the three answers carries only the three-character code of the file to download.
const RecordLayout OrderQueryAnswer{
    "0504", "C04", {{"fileCode", 3}}, "order query answer: file code (3)"};
// The field list is empty, so the record is its header alone.
const RecordLayout QuoteQuery{"0515", "C15", {}, "quotation query (the firm's quotations)"};
const RecordLayout QuoteQueryAnswer{
    "0516", "C16", {{"fileCode", 3}}, "quotation query answer: file code (3)"};
// Only the two-digit count is a field here, numeric and tied to column 81012; the six-character
// stock codes that follow it are not fields of this layout, and "00" asks for all stocks.
const RecordLayout MarketQuery{
    "0531",
    "C31",
    {{"count", 2, Kind::Number, false, 0, 81012}},
    "market data query: count of stock codes (2, \"00\" for all), then the codes (6 each)"};
const RecordLayout MarketQueryAnswer{
    "0532", "C32", {{"fileCode", 3}}, "market data answer: file code (3)"};

// With a seven-character price, as the description gives, the fields add up to 46 characters. A U
// notice carries the quantity still open, not the original quantity.
const RecordLayout OrderChange{
    "0507",
    "C07",
    {{"changeKind", 1},
     {"stock", 6},
     {"orderNo", 5},
     {"broker", 4},
     {"marketSeq", 7},
     {"kind", 1},
     {"side", 1},
     PriceField("price"),
     {"quantity", 8, Kind::Number},
     {"time", 6}},
    "order change notice: change kind (1, A add, U update, D delete), stock (6), order number\n"
    "(5), broker (4), market sequence number (7), kind (1), side (1), price (7), quantity in\n"
    "shares (8; for U the quantity left), time hhmmss (6)"};
// The quotation change and the best quotation change share the same four fields and 22 characters;
// only the message number, function code and text tell them apart.
const RecordLayout QuoteChange{
    "0517",
    "C17",
    {{"stock", 6}, {"side", 1}, PriceField("price"), {"quantity", 8, Kind::Number}},
    "quotation change notice: stock (6), side (1, \"1\" bid, \"2\" ask), price (7), remaining\n"
    "quantity in shares (8)"};
const RecordLayout BestQuoteChange{
    "0534",
    "C34",
    {{"stock", 6}, {"side", 1}, PriceField("price"), {"quantity", 8, Kind::Number}},
    "best quotation change: stock (6), side (1, \"1\" bid, \"2\" ask), price (7), quantity in\n"
    "shares (8)"};
// The eight-character time starts with hhmmss, so its first six characters read like the time
// fields of the other notices.
const RecordLayout TradeChange{"0535",
                               "C35",
                               {{"stock", 6},
                                PriceField("high"),
                                PriceField("low"),
                                PriceField("average"),
                                PriceField("last"),
                                {"dayVolume", 8, Kind::Number},
                                {"dayAmount", 12, Kind::Number},
                                {"lastVolume", 9, Kind::Number},
                                {"time", 8}},
                               "trade change: stock (6), high (7), low (7), average (7), last "
                               "price (7), day's volume\n"
                               "(8), day's amount (12), last volume (9), time (8, hhmmss first)"};

// The widths add up to the declared 45: 6 + 5 + 4 + 7 + 1 + 1 + 7 for the price + 8 + 6, the order
// change notice without its change kind.
const LineLayout OrderFileLine = LineLayout::Line("bookOrder", 45,
                                                  {{"stock", 6},
                                                   {"orderNo", 5},
                                                   {"broker", 4},
                                                   {"marketSeq", 7},
                                                   {"kind", 1},
                                                   {"side", 1},
                                                   PriceField("price"),
                                                   {"quantity", 8, Kind::Number},
                                                   {"time", 6}});
// 6 + 7 + 8 + 7 + 8 = 36 characters, with a bid and an ask on each line for one stock.
const LineLayout QuoteFileLine = LineLayout::Line("bookQuote", 36,
                                                  {{"stock", 6},
                                                   PriceField("bidPrice"),
                                                   {"bidQuantity", 8, Kind::Number},
                                                   PriceField("askPrice"),
                                                   {"askQuantity", 8, Kind::Number}});
// 6 for the code, five prices of 7 (35), 8 + 12 + 9 + 8 for volumes, amount and time (37), then
// four price and quantity pairs of 15 each (60), which gives 138.
const LineLayout MarketDataLine = LineLayout::Line("marketData", 138,
                                                   {{"code", 6},
                                                    PriceField("previousAverage"),
                                                    PriceField("high"),
                                                    PriceField("low"),
                                                    PriceField("average"),
                                                    PriceField("last"),
                                                    {"dayVolume", 8, Kind::Number},
                                                    {"dayAmount", 12, Kind::Number},
                                                    {"lastVolume", 9, Kind::Number},
                                                    {"lastTime", 8},
                                                    PriceField("quoteBid"),
                                                    {"quoteBidQuantity", 8, Kind::Number},
                                                    PriceField("quoteAsk"),
                                                    {"quoteAskQuantity", 8, Kind::Number},
                                                    PriceField("orderBid"),
                                                    {"orderBidQuantity", 8, Kind::Number},
                                                    PriceField("orderAsk"),
                                                    {"orderAskQuantity", 8, Kind::Number}});
// The same fields as an order file line; only the padding of the stock and the time differs,
// which the book's entry line builder does.
const LineLayout EntryLine = LineLayout::Line("bookEntry", 45, OrderFileLine.body);

namespace {
// The object sits in an unnamed namespace and nothing refers to it by name; it is defined only so
// that its construction registers these ten record layouts under kBookGroup.
const LayoutRegistration bookRecords{kBookGroup,
                                     {&OrderQuery, &OrderQueryAnswer, &QuoteQuery,
                                      &QuoteQueryAnswer, &MarketQuery, &MarketQueryAnswer,
                                      &OrderChange, &QuoteChange, &BestQuoteChange, &TradeChange}};
// The line group has number 900 and an empty text.
const LayoutGroup kBookLines{900, ""};
// All four file line layouts are registered here, including EntryLine, which shares
// OrderFileLine's fields.
const LayoutRegistration bookLines{kBookLines,
                                   {&OrderFileLine, &QuoteFileLine, &MarketDataLine, &EntryLine}};
} // namespace

} // namespace book
