/*
 * Defines the wire layouts of the declaration request and answer and of the batch import line, and
 * ties them to layout groups through static LayoutRegistration objects. The two records share
 * group 470, which carries the channel's header text; the import line sits alone in group 900 with
 * an empty text.
 */
#include "trading/declareformats.h"

namespace declare {

using Kind = FieldSpec::Kind;

namespace {
const LayoutGroup kDeclareGroup{
    470, "---- Message channel: transaction declarations ----\n"
         "\n"
         "0701 declares a negotiated trade; 0702 answers with the request's declaration sequence\n"
         "number and the declaration number the exchange gave."};
} // namespace

// The body fields add up to 45 bytes (1+5+6+7+8+1+4+7+1+5). Quantity holds lots in its first 5
// digits and odd shares in its last 3, so 12 lots and 500 odd shares go out as "00012500".
const RecordLayout DeclareRequest{
    "0701",
    "TD01",
    {{"resend", 1},
     {"seq", 5, Kind::Number},
     {"stock", 6},
     PriceField("price"),
     {"quantity", 8, Kind::Number},
     {"side", 1},
     {"broker", 4},
     {"account", 7, Kind::Number},
     {"intermediary", 1},
     {"carried", 5, Kind::Number}},
    "transaction declaration: resend flag (1, N/Y), declaration sequence number (5), stock (6),\n"
    "price (7), quantity in shares (8: lots 5, odd shares 3), side (1), counterparty broker (4),\n"
    "client account (7), intermediary flag (1, Y/N), number carried from the import line (5)"};
// The answer's body is 12 bytes: the 5-digit sequence number, which matches the answer to its
// request, then the 7-byte declaration number.
const RecordLayout DeclareAnswer{
    "0702",
    "TD02",
    {{"seq", 5}, {"declNo", 7}},
    "declaration answer: the request's declaration sequence number (5), declaration number (7)"};

// The field widths add up to 6+5+3+6+1+4+7+5+1 = 38, which equals the declared line length. A
// width change must keep that sum or change the length with it.
const LineLayout DeclareImportLine = LineLayout::Line("declareImport", 38,
                                                      {{"stock", 6},
                                                       {"lots", 5},
                                                       {"odd", 3},
                                                       {"price", 6},
                                                       {"side", 1},
                                                       {"broker", 4},
                                                       {"account", 7},
                                                       {"carried", 5},
                                                       {"intermediary", 1}});

namespace {
const LayoutRegistration declareRecords{kDeclareGroup, {&DeclareRequest, &DeclareAnswer}};
// The import line gets its own group with an empty text, so it stays apart from the message
// channel's records.
const LayoutGroup kDeclareLines{900, ""};
const LayoutRegistration declareLines{kDeclareLines, {&DeclareImportLine}};
} // namespace

} // namespace declare
