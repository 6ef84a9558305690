/*
 * Defines the two fixed-width records of point-and-click dealing, the 0401 trade request and the
 * 0402 trade answer, each with its function code, tag, fields and description, and registers both
 * under message group 460 through a file-local registration object.
 */
#include "trading/dealformats.h"

namespace deal {

using Kind = FieldSpec::Kind;

namespace {
const LayoutGroup kDealGroup{
    460, "---- Message channel: point-and-click dealing ----\n"
         "\n"
         "0401 trades against another broker's order, named by its market sequence number, for at\n"
         "least the quantity down to it; 0402 answers with the request's order and trade sequence\n"
         "number and trade number and the order's market sequence number."};
} // namespace

// The body fields add up to 26 bytes (1+5+5+7+8); sequence number, trade number and quantity are
// numeric fields.
const RecordLayout TradeRequest{
    "0401",
    "T01",
    {{"resend", 1},
     {"seq", 5, Kind::Number},
     {"tradeNo", 5, Kind::Number},
     {"marketSeq", 7},
     {"quantity", 8, Kind::Number}},
    "trade request: resend flag (1, N/Y), order and trade sequence number (5), trade number\n"
    "(5), market sequence number of the order (7, padded on the right with \"0\"), quantity in\n"
    "shares (8)"};
const RecordLayout TradeAnswer{
    "0402",
    "T02",
    {{"seq", 5}, {"tradeNo", 5}, {"marketSeq", 7}},
    "trade answer: the request's order and trade sequence number (5), trade number (5), market\n"
    "sequence number (7)"};

namespace {
const LayoutRegistration dealRecords{kDealGroup, {&TradeRequest, &TradeAnswer}};
} // namespace

} // namespace deal
