/*
 * Declares the quotation message records (0801 entry, 0802 deletion, 0810 answer) and the two
 * fixed line forms of quote files. Each set is registered under its own layout group. The line
 * forms are the ones quotefiles reads and writes: FileRecord for query results and full exports,
 * ShortRecord for Batch files and short exports.
 */
#include "trading/quoteformats.h"

namespace quote {

using Kind = FieldSpec::Kind;

namespace {
const LayoutGroup kQuoteGroup{
    450, "---- Message channel: the firm's quotations ----\n"
         "\n"
         "0801 enters or changes one side of a quotation, 0802 deletes one; 0810 answers both\n"
         "with the reference whose first five characters echo the request's sequence number."};
} // namespace

const RecordLayout Entry{"0801",
                         "P01",
                         {{"resend", 1},
                          {"seq", 5, Kind::Number},
                          {"stock", 6},
                          {"side", 1},
                          PriceField("price"),
                          SignedVolumeField("volume")},
                         "quotation entry: resend flag (1, N/Y), sequence number (5), stock (6), "
                         "side (1, \"1\" bid,\n"
                         "\"2\" ask), price (7), volume sign (1) and shares (8)"};
const RecordLayout Deletion{
    "0802",
    "P02",
    {{"resend", 1}, {"seq", 5, Kind::Number}, {"stock", 6}, {"side", 1}},
    "quotation deletion: resend flag (1), sequence number (5), stock (6), side (1)"};
const RecordLayout Answer{
    "0810",
    "P10",
    {{"reference", 6}, {"stock", 6}, {"remaining", 8, Kind::Number}},
    "quotation answer: reference (6; the request's sequence number and side), stock (6),\n"
    "remaining shares after any immediate trade (8)"};

// The field widths add up to the stated length: 6 + 8 + 6 + 1 + 6 + 10 + 2 = 39, which is 41 bytes
// with CR LF.
const LineLayout FileRecord = LineLayout::Line("quoteFile", 39,
                                               {{"reference", 6},
                                                {"reference8", 8},
                                                {"stock", 6},
                                                {"side", 1},
                                                ImpliedField("price", 6, 2),
                                                {"volume", 10, Kind::Number},
                                                {"status", 2}});
// The widths 6 + 1 + 6 + 10 give 23, the Batch record without its CR LF.
const LineLayout ShortRecord = LineLayout::Line(
    "quoteShort", 23,
    {{"stock", 6}, {"side", 1}, ImpliedField("price", 6, 2), {"volume", 10, Kind::Number}});

namespace {
// The registrations are namespace-scope objects set up during static initialization. They refer to
// layouts defined earlier in this same translation unit, so those layouts are constructed first.
const LayoutRegistration quoteRecords{kQuoteGroup, {&Entry, &Deletion, &Answer}};
// The group for the line forms has an empty description.
const LayoutGroup kQuoteLines{900, ""};
const LayoutRegistration quoteLines{kQuoteLines, {&FileRecord, &ShortRecord}};
} // namespace

} // namespace quote
