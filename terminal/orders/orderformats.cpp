/*
 * Defines the field tables of the order records and file lines declared in orders/orderformats.h,
 * registers them in two layout groups and builds the outgoing O01, O02 and O03 records from those
 * tables. Each builder checks the sequence number against 1..kMaxOrderSeq first, then fills the
 * layout's fields by name through a RecordBuilder, and gives nullopt when the number or a scaled
 * price or quantity does not fit. MarkResend and RequestSeqOf patch or read built records at the
 * offsets the same tables give, so a change to a field list moves them too.
 */
#include "orders/orderformats.h"

#include "shell/texthelpers.h"

namespace orders {

using Kind = FieldSpec::Kind;

namespace {
// The channel text that goes with the six order records when orderRecords registers them below.
const LayoutGroup kOrderGroup{
    420, "---- Message channel: orders ----\n"
         "\n"
         "0301 enters an order, 0302 lowers its quantity, 0303 deletes it; 0320 answers each of\n"
         "them and echoes the request's sequence number. 0505 asks for the firm's open orders,\n"
         "0506 names the order file to download."};
} // namespace

// Body widths 1+5+4+1+4+7+6+1+1+7+8 make 45 bytes; with the 67 bytes the header declares for O01,
// the record header is 22 bytes, which is why the resend flag sits at offset 22.
const RecordLayout NewOrder{
    "0301",
    "O01",
    {{"resend", 1},
     {"seq", 5, Kind::Number},
     {"broker", 4},
     {"terminal", 1},
     {"orderNo", 4},
     {"account", 7, Kind::Number},
     {"stock", 6},
     {"unit", 1},
     {"side", 1},
     PriceField("price"),
     {"quantity", 8, Kind::Number}},
    "new order: resend flag (1, N/Y), sequence number (5), broker (4), terminal code (1), order\n"
    "number (4), investor account (7), stock (6), unit (1, \"1\" lots, \"2\" shares), side (1,\n"
    "\"1\" buy, \"2\" sell, \"3\"/\"4\" over-limit), price (7), quantity in shares (8)"};
// The quantity here is the number of shares to take off, not the new quantity; 22 + 1+5+7+8 gives
// the 43 bytes.
const RecordLayout ChangeOrder{
    "0302",
    "O02",
    {{"resend", 1}, {"seq", 5, Kind::Number}, {"marketSeq", 7}, {"quantity", 8, Kind::Number}},
    "order change: resend flag (1), sequence number (5), market sequence number (7), shares to\n"
    "take off (8)"};
// A deletion names its order only by the market sequence number; 22 + 1+5+7 gives 35 bytes.
const RecordLayout DeleteOrder{
    "0303",
    "O03",
    {{"resend", 1}, {"seq", 5, Kind::Number}, {"marketSeq", 7}},
    "order deletion: resend flag (1), sequence number (5), market sequence number (7)"};
// seq is plain text, so the five echoed bytes come back exactly as sent and can be compared byte
// for byte; 22 + 5+8+7 gives 42 bytes.
const RecordLayout OrderAnswer{
    "0320",
    "O20",
    {{"seq", 5}, {"openQuantity", 8, Kind::Number}, {"marketSeq", 7}},
    "order answer: the request's sequence number (5), open quantity in shares (8), market\n"
    "sequence number (7)"};
// No body fields: the query is the record header alone.
const RecordLayout OrderListQuery{"0505", "C05", {}, "open orders query (the firm's orders)"};
const RecordLayout OrderListAnswer{
    "0506", "C06", {{"fileCode", 3}}, "open orders answer: file code (3)"};

// 6+5+4+7+7+1+1+7+8+5+6 adds up to the 57 bytes given to the line.
const LineLayout OrderListLine = LineLayout::Line("orderList", 57,
                                                  {{"stock", 6},
                                                   {"orderNo", 5},
                                                   {"broker", 4},
                                                   {"marketSeq", 7},
                                                   {"account", 7},
                                                   {"unit", 1},
                                                   {"side", 1},
                                                   PriceField("price"),
                                                   {"quantity", 8, Kind::Number},
                                                   {"trader", 5},
                                                   {"time", 6}});
// Every field is plain text (no Number kind), so these tables do not check the digits;
// 7+1+7+6+1+7+8+4+8 makes 49 bytes, and the two-byte line end brings a record to
// kImportRecordLength.
const LineLayout ImportLine = LineLayout::Line("orderImport", 49,
                                               {{"marketSeq", 7},
                                                {"operation", 1},
                                                {"account", 7},
                                                {"stock", 6},
                                                {"side", 1},
                                                {"price", 7},
                                                {"quantity", 8},
                                                {"broker", 4},
                                                {"user", 8}});
// 7+7+6+1+7+8+4+2+8 makes the 50 bytes before the CR LF; status is two bytes wide.
const LineLayout ExportLine = LineLayout::Line("orderExport", 50,
                                               {{"marketSeq", 7, Kind::Number},
                                                {"account", 7, Kind::Number},
                                                {"stock", 6},
                                                {"side", 1},
                                                PriceField("price"),
                                                {"quantity", 8, Kind::Number},
                                                {"broker", 4},
                                                {"status", 2},
                                                {"user", 8}});
// 1+4+7+6+8+7+8+8+7+8 makes 64 bytes; sideText and unitText get eight bytes each for a single code
// page 950 character.
const LineLayout ChangeText = LineLayout::Line("orderChangeText", 64,
                                               {{"terminal", 1},
                                                {"orderNo", 4},
                                                {"account", 7},
                                                {"stock", 6},
                                                {"sideText", 8},
                                                PriceField("price"),
                                                {"quantity", 8, Kind::Number},
                                                {"unitText", 8},
                                                {"marketSeq", 7},
                                                {"broker", 8}});

namespace {
// All six order records go into one registration with their channel text.
const LayoutRegistration orderRecords{
    kOrderGroup,
    {&NewOrder, &ChangeOrder, &DeleteOrder, &OrderAnswer, &OrderListQuery, &OrderListAnswer}};
const LayoutGroup kOrderLines{900, ""};
const LayoutRegistration orderLines{kOrderLines,
                                    {&OrderListLine, &ImportLine, &ExportLine, &ChangeText}};

// Zero, negatives and anything above 99999 are refused, since the seq field is five digits: 100000
// would need a sixth.
bool seqFits(int seq) {
    return seq >= 1 && seq <= kMaxOrderSeq;
}

// Pads only: "12" at width 7 becomes "0000012", and text already at or beyond the width passes
// through unchanged for the layout to handle.
std::string leftZeros(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}
} // namespace

// The sequence check runs before any field is set, so an out-of-range number yields nullopt
// without building anything.
std::optional<std::string> BuildNewOrder(const NewOrderFields &f) {
    if (!seqFits(f.seq)) return std::nullopt;
    RecordBuilder b(NewOrder);
    // An empty time means the record is stamped with the current hhmmss.
    b.originId(f.originId).time(f.time.empty() ? NowHhmmss() : f.time);
    b.set("resend", f.resend ? "Y" : "N");
    b.set("seq", f.seq);
    b.set("broker", f.broker);
    // A login without a terminal code still fills the one-byte field with a blank.
    b.set("terminal", f.terminalCode.empty() ? std::string(" ") : f.terminalCode);
    // orderNo and account are trimmed before the zero padding, so " 12" becomes "0012" and not "0
    // 12".
    b.set("orderNo", leftZeros(Trim(f.orderNo), 4));
    b.set("account", leftZeros(Trim(f.account), 7));
    b.set("stock", f.stock);
    b.set("unit", std::string(1, f.unit));
    b.set("side", std::string(1, f.side));
    // A price or quantity that does not fit its field discards the whole record rather than
    // sending a cut-off number.
    if (!b.setScaled("price", f.priceCents)) return std::nullopt;
    if (!b.setScaled("quantity", f.quantityShares)) return std::nullopt;
    return b.str();
}

std::optional<std::string> BuildChangeOrder(const std::string &originId, const std::string &time,
                                            int seq, const std::string &marketSeq,
                                            long long takeOffShares) {
    if (!seqFits(seq)) return std::nullopt;
    RecordBuilder b(ChangeOrder);
    b.originId(originId).time(time.empty() ? NowHhmmss() : time);
    b.set("resend", "N").set("seq", seq).set("marketSeq", marketSeq);
    if (!b.setScaled("quantity", takeOffShares)) return std::nullopt;
    return b.str();
}

std::optional<std::string> BuildDeleteOrder(const std::string &originId, const std::string &time,
                                            int seq, const std::string &marketSeq) {
    if (!seqFits(seq)) return std::nullopt;
    RecordBuilder b(DeleteOrder);
    b.originId(originId).time(time.empty() ? NowHhmmss() : time);
    b.set("resend", "N").set("seq", seq).set("marketSeq", marketSeq);
    return b.str();
}

// Offset kHeaderLength is the first body byte, the resend flag of O01, O02 and O03; a record no
// longer than the header comes back unchanged.
std::string MarkResend(std::string record) {
    if (record.size() > kHeaderLength) record[kHeaderLength] = 'Y';
    return record;
}

std::string RequestSeqOf(const std::string &record) {
    const bool answer = record.compare(0, 4, OrderAnswer.functionCode) == 0;
    // In O20 seq is the first body field, while in the requests it follows the one-byte resend
    // flag; NewOrder's offset serves O02 and O03 as well because all three begin with resend then
    // seq.
    const std::size_t at = answer ? OrderAnswer.offsetOf("seq") : NewOrder.offsetOf("seq");
    // Too short for the five bytes at that offset: the empty result matches no sequence number.
    if (record.size() < at + 5) return {};
    return record.substr(at, 5);
}

} // namespace orders
