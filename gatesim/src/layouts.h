// Named fields of the records gatesim reads and builds. The simulator keeps its own tables
// (it is the terminal's oracle, so it shares none of the terminal's code); each field names
// the layout profile's record section and column it stands for, and a unit test holds the
// tables to the profile's offsets.
//
// Positions are byte positions of the record with its two-character system prefix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

struct RecField {
    const char *section; // layout profile section ("" for a file line outside the profile)
    const char *column;  // its column name (FIX field number)
    std::size_t pos, len;
};

// The field's bytes of rec (shorter or empty when rec ends early).
std::string_view get(std::string_view rec, const RecField &f);
// rec with the field set to value, blank-padded or cut to the field's width; rec grows with
// blanks when it is shorter than the field's end.
void put(std::string &rec, const RecField &f, std::string_view value);

namespace lay {

// The common header of every record on both channels.
namespace hdr {
inline constexpr RecField prefix{"F11", "81001", 0, 2};
inline constexpr RecField funcCode{"F11", "81002", 2, 4};
inline constexpr RecField origin{"F11", "81003", 6, 8};
inline constexpr RecField time{"F11", "81004", 14, 6};
inline constexpr RecField status{"F11", "81005", 20, 4};
// Where an answer's body begins.
inline constexpr std::size_t kBody = 24;
} // namespace hdr

// 0201 login request.
namespace login {
inline constexpr RecField userId{"L01", "8020101", 24, 8};
inline constexpr RecField password{"L01", "8020102", 32, 8};
inline constexpr RecField broker{"L01", "8020103", 40, 4};
inline constexpr RecField version{"L01", "8020104", 44, 5};
} // namespace login

// 0121 (F21) file request and 0105 (F05) declaration upload notice.
namespace fileRequest {
inline constexpr RecField code{"F21", "8012101", 24, 3};
}
namespace uploadNotice {
inline constexpr RecField code{"F05", "8010501", 24, 3};
}
// Y01 (1001) firm contact change, Y03 (1003) stock contact change, C41 (0541) report list.
namespace firmContact {
inline constexpr RecField broker{"Y01", "8100101", 24, 4};
inline constexpr RecField contact{"Y01", "8100102", 28, 10};
inline constexpr RecField area{"Y01", "8100103", 38, 3};
inline constexpr RecField phone{"Y01", "8100104", 41, 10};
inline constexpr RecField ext{"Y01", "8100105", 51, 5};
} // namespace firmContact
namespace stockContact {
inline constexpr RecField stock{"Y03", "8100301", 24, 6};
inline constexpr RecField contact{"Y03", "8100302", 30, 10};
inline constexpr RecField area{"Y03", "8100303", 40, 3};
inline constexpr RecField phone{"Y03", "8100304", 43, 10};
inline constexpr RecField ext{"Y03", "8100305", 53, 5};
} // namespace stockContact
namespace reportList {
inline constexpr RecField weekday{"C41", "8054101", 24, 1};
}

// File channel: F11 download request, F01 upload request, F03 data block.
namespace download {
inline constexpr RecField code{"F11", "81006", 24, 3};
inline constexpr RecField mode{"F11", "81007", 27, 1};
} // namespace download
namespace upload {
inline constexpr RecField code{"F01", "81006", 24, 3};
}
namespace dataBlock {
inline constexpr RecField count{"F03", "95", 24, 8};
}

// Market records (market.h). Queries: C03 order query, C15 quotation query (header only),
// C31 market data query, C28 trade query; answers C04, C16, C32, C29 name a file code.
namespace orderQuery {
inline constexpr RecField stock{"C03", "8050301", 24, 6}; // "??????": every stock
inline constexpr RecField rest{"C03", "8050302", 30, 3};
} // namespace orderQuery
namespace orderAnswer {
inline constexpr RecField fileCode{"C04", "8050401", 24, 3};
}
namespace quoteAnswer {
inline constexpr RecField fileCode{"C16", "8051601", 24, 3};
}
namespace marketDataQuery {
inline constexpr RecField count{"C31", "81012", 24, 2}; // then count stock codes of 6
}
namespace marketDataAnswer {
inline constexpr RecField fileCode{"C32", "8053201", 24, 3};
}
namespace tradeAnswer {
inline constexpr RecField fileCode{"C29", "8052901", 24, 3};
}
namespace orderChange { // C07
inline constexpr RecField change{"C07", "8050701", 24, 1};
inline constexpr RecField stock{"C07", "8050702", 25, 6};
inline constexpr RecField orderNo{"C07", "8050703", 31, 5};
inline constexpr RecField broker{"C07", "8050704", 36, 4};
inline constexpr RecField seq{"C07", "8050705", 40, 7};
inline constexpr RecField kind{"C07", "8050706", 47, 1};
inline constexpr RecField side{"C07", "8050707", 48, 1};
inline constexpr RecField price{"C07", "8050708", 49, 7};
inline constexpr RecField qty{"C07", "8050709", 56, 8};
inline constexpr RecField time{"C07", "8050710", 64, 6};
} // namespace orderChange
namespace quoteChange { // C17
inline constexpr RecField stock{"C17", "8051701", 24, 6};
inline constexpr RecField side{"C17", "8051702", 30, 1};
inline constexpr RecField price{"C17", "8051703", 31, 7};
inline constexpr RecField qty{"C17", "8051704", 38, 8};
} // namespace quoteChange
namespace bestQuote { // C34
inline constexpr RecField stock{"C34", "8053401", 24, 6};
inline constexpr RecField side{"C34", "8053402", 30, 1};
inline constexpr RecField price{"C34", "8053403", 31, 7};
inline constexpr RecField qty{"C34", "8053404", 38, 8};
} // namespace bestQuote
namespace tradePrice { // C35
inline constexpr RecField stock{"C35", "8053501", 24, 6};
inline constexpr RecField high{"C35", "8053502", 30, 7};
inline constexpr RecField low{"C35", "8053503", 37, 7};
inline constexpr RecField average{"C35", "8053504", 44, 7};
inline constexpr RecField last{"C35", "8053505", 51, 7};
inline constexpr RecField dayVolume{"C35", "8053506", 58, 8};
inline constexpr RecField dayAmount{"C35", "8053507", 66, 12};
inline constexpr RecField lastVolume{"C35", "8053508", 78, 9};
inline constexpr RecField time{"C35", "8053509", 87, 8};
} // namespace tradePrice
namespace bestOrder { // C33, the layout of C34
inline constexpr RecField stock{"C33", "8053301", 24, 6};
inline constexpr RecField side{"C33", "8053302", 30, 1};
inline constexpr RecField price{"C33", "8053303", 31, 7};
inline constexpr RecField qty{"C33", "8053304", 38, 8};
} // namespace bestOrder
namespace marketTotals { // C36 (C37 asks for it with the header only)
inline constexpr RecField previousIndex{"C36", "8053601", 24, 8};
inline constexpr RecField currentIndex{"C36", "8053602", 32, 8};
inline constexpr RecField shares{"C36", "8053603", 40, 10};
inline constexpr RecField amount{"C36", "8053604", 50, 12};
inline constexpr RecField trades{"C36", "8053605", 62, 8};
} // namespace marketTotals
namespace fundTotals { // C61
inline constexpr RecField shares{"C61", "8056101", 24, 10};
inline constexpr RecField amount{"C61", "8056102", 34, 12};
inline constexpr RecField trades{"C61", "8056103", 46, 8};
} // namespace fundTotals
namespace bestQuoteQuery { // C13: stock, then "000"
inline constexpr RecField stock{"C13", "8051301", 24, 6};
inline constexpr RecField rest{"C13", "8051302", 30, 3};
} // namespace bestQuoteQuery
namespace bestQuoteAnswer { // C14
inline constexpr RecField fileCode{"C14", "8051401", 24, 3};
}
// Point-and-click dealing: T01 names the clicked order and the shares, T02 answers it.
namespace dealRequest { // T01
inline constexpr RecField resend{"T01", "8040101", 24, 1};
inline constexpr RecField seq{"T01", "8040102", 25, 5};
inline constexpr RecField tradeNo{"T01", "8040103", 30, 5};
inline constexpr RecField marketSeq{"T01", "8040104", 35, 7};
inline constexpr RecField qty{"T01", "8040105", 42, 8};
} // namespace dealRequest
namespace dealReply { // T02: the request's numbers echoed
inline constexpr RecField seq{"T02", "8040201", 24, 5};
inline constexpr RecField tradeNo{"T02", "8040202", 29, 5};
inline constexpr RecField marketSeq{"T02", "8040203", 34, 7};
} // namespace dealReply
namespace tradeNotice { // C24
inline constexpr RecField kind{"C24", "8052401", 24, 1};
inline constexpr RecField counterBroker{"C24", "8052402", 25, 4};
inline constexpr RecField trader{"C24", "8052403", 29, 10};
inline constexpr RecField orderSeq{"C24", "8052404", 39, 7};
inline constexpr RecField account{"C24", "8052405", 46, 7};
inline constexpr RecField stock{"C24", "8052406", 53, 6};
inline constexpr RecField side{"C24", "8052407", 59, 1};
inline constexpr RecField price{"C24", "8052408", 60, 7};
inline constexpr RecField qty{"C24", "8052409", 67, 8};
inline constexpr RecField time{"C24", "8052410", 75, 8};
inline constexpr RecField filler{"C24", "8052411", 83, 7};
inline constexpr RecField tradeSeq{"C24", "8052412", 90, 7};
} // namespace tradeNotice

// The firm's quotations: P01 entry and P02 deletion (resend flag "N"/"Y", the terminal's
// quotation sequence number, stock, side "1" bid / "2" ask), answered by P10.
namespace quoteEntry { // P01
inline constexpr RecField resend{"P01", "8080101", 24, 1};
inline constexpr RecField seq{"P01", "8080102", 25, 5};
inline constexpr RecField stock{"P01", "8080103", 30, 6};
inline constexpr RecField side{"P01", "8080104", 36, 1};
inline constexpr RecField price{"P01", "8080105", 37, 7};
inline constexpr RecField sign{"P01", "8080106", 44, 1};
inline constexpr RecField volume{"P01", "8080107", 45, 8};
} // namespace quoteEntry
namespace quoteDeletion { // P02
inline constexpr RecField resend{"P02", "8080201", 24, 1};
inline constexpr RecField seq{"P02", "8080202", 25, 5};
inline constexpr RecField stock{"P02", "8080203", 30, 6};
inline constexpr RecField side{"P02", "8080204", 36, 1};
} // namespace quoteDeletion
namespace quoteReply { // P10: reference = sequence number + side
inline constexpr RecField reference{"P10", "8081001", 24, 6};
inline constexpr RecField stock{"P10", "8081002", 30, 6};
inline constexpr RecField remaining{"P10", "8081003", 36, 8};
} // namespace quoteReply

// Orders (orders.h): O01 new order, O02 quantity change, O03 deletion (resend flag "N"/"Y",
// the terminal's order and trade sequence number), answered by O20; C05 order query (header
// only) answered by C06 with a file code.
namespace newOrder { // O01
inline constexpr RecField resend{"O01", "8030101", 24, 1};
inline constexpr RecField seq{"O01", "8030102", 25, 5};
inline constexpr RecField broker{"O01", "8030103", 30, 4};
inline constexpr RecField terminal{"O01", "8030104", 34, 1};
inline constexpr RecField orderNo{"O01", "8030105", 35, 4};
inline constexpr RecField account{"O01", "8030106", 39, 7};
inline constexpr RecField stock{"O01", "8030107", 46, 6};
inline constexpr RecField unit{"O01", "8030108", 52, 1};
inline constexpr RecField side{"O01", "8030109", 53, 1};
inline constexpr RecField price{"O01", "8030110", 54, 7};
inline constexpr RecField qty{"O01", "8030111", 61, 8};
} // namespace newOrder
namespace orderReduce { // O02
inline constexpr RecField resend{"O02", "8030201", 24, 1};
inline constexpr RecField seq{"O02", "8030202", 25, 5};
inline constexpr RecField marketSeq{"O02", "8030203", 30, 7};
inline constexpr RecField qty{"O02", "8030204", 37, 8};
} // namespace orderReduce
namespace orderDelete { // O03
inline constexpr RecField resend{"O03", "8030301", 24, 1};
inline constexpr RecField seq{"O03", "8030302", 25, 5};
inline constexpr RecField marketSeq{"O03", "8030303", 30, 7};
} // namespace orderDelete
namespace orderReply { // O20
inline constexpr RecField seq{"O20", "8032001", 24, 5};
inline constexpr RecField open{"O20", "8032002", 29, 8};
inline constexpr RecField marketSeq{"O20", "8032003", 37, 7};
} // namespace orderReply
namespace firmOrderAnswer { // C06
inline constexpr RecField fileCode{"C06", "8050601", 24, 3};
}

// Lines of reference and daily files (not records of the profile).
namespace brokerLine { // file "002"
inline constexpr RecField code{"", "broker code", 5, 4};
inline constexpr RecField name{"", "broker name", 9, 10};
inline constexpr std::size_t kMinLen = 20;
} // namespace brokerLine
namespace dailyLine { // file "051": trade date, then the broker
inline constexpr RecField broker{"", "broker", 8, 4};
}
namespace tradeDetailLine { // file "052": trade kind, then the broker of the line's side
inline constexpr RecField broker{"", "broker", 1, 4};
}
namespace firmOrderLine { // the C06 order file, 57 bytes
inline constexpr RecField stock{"", "stock", 0, 6};
inline constexpr RecField orderNo{"", "order number", 6, 5};
inline constexpr RecField broker{"", "broker", 11, 4};
inline constexpr RecField seq{"", "market sequence number", 15, 7};
inline constexpr RecField account{"", "account", 22, 7};
inline constexpr RecField unit{"", "unit", 29, 1};
inline constexpr RecField side{"", "side 1-4", 30, 1};
inline constexpr RecField price{"", "price", 31, 7};
inline constexpr RecField qty{"", "open shares", 38, 8};
inline constexpr RecField traderNo{"", "trader number", 46, 5};
inline constexpr RecField time{"", "time", 51, 6};
inline constexpr std::size_t kLen = 57;
} // namespace firmOrderLine
// 1005 (Y05) user change; 1006 (Y06) answers with the header only.
namespace userChange {
inline constexpr RecField userNo{"Y05", "8100501", 24, 5};
inline constexpr RecField userId{"Y05", "8100502", 29, 8};
inline constexpr RecField password{"Y05", "8100503", 37, 8};
inline constexpr RecField brokerNo{"Y05", "8100504", 45, 5};
inline constexpr RecField chineseName{"Y05", "8100505", 50, 10};
inline constexpr RecField lastName{"Y05", "8100506", 60, 8};
inline constexpr RecField firstName{"Y05", "8100507", 68, 12};
inline constexpr RecField area{"Y05", "8100508", 80, 3};
inline constexpr RecField phone{"Y05", "8100509", 83, 10};
inline constexpr RecField ext{"Y05", "8100510", 93, 5};
inline constexpr RecField nextPermission{"Y05", "8100511", 98, 5};
inline constexpr RecField status{"Y05", "8100512", 103, 1};
inline constexpr RecField nextStatus{"Y05", "8100513", 104, 1};
inline constexpr RecField action{"Y05", "8100515", 110, 1};
} // namespace userChange

namespace traderLine { // file "034": the broker first
inline constexpr RecField broker{"", "broker", 0, 4};
}

// Lines of the declaration server's files (fixed width, see declsvc.h).
namespace declLine { // every kind: trade date and broker, then account + stock + side
inline constexpr RecField date{"", "trade date", 0, 8};
inline constexpr RecField broker{"", "broker", 8, 4};
inline constexpr RecField group{"", "account, stock, side", 12, 14};
inline constexpr RecField tradeKey{"", "account, stock, side, original trade number", 12, 21};
} // namespace declLine
namespace orderLine { // 118 bytes
inline constexpr RecField orderNo{"", "order number", 26, 7};
inline constexpr RecField orderData{"", "account .. time", 12, 37};
inline constexpr RecField trusteeCode{"", "trustee code", 49, 10};
inline constexpr RecField trusteeName{"", "trustee name", 59, 20};
inline constexpr RecField trustee{"", "trustee code and name", 49, 30};
} // namespace orderLine
namespace tradeLine { // 61 bytes
inline constexpr RecField orderAndRecommending{"", "order number, recommending broker", 33, 11};
inline constexpr RecField shares{"", "shares", 44, 8};
inline constexpr RecField price{"", "price 9(5)v9(4)", 52, 9};
} // namespace tradeLine
namespace allocLine { // 98 bytes; a retention carries zeros from the trade number on
inline constexpr RecField account{"", "account", 12, 7};
inline constexpr RecField stock{"", "stock", 19, 6};
inline constexpr RecField side{"", "side", 25, 1};
inline constexpr RecField tradeNo{"", "original trade number", 26, 7};
inline constexpr RecField orderNo{"", "order number", 33, 7};
inline constexpr RecField recommending{"", "recommending broker", 40, 4};
inline constexpr RecField investor{"", "investor account", 44, 7};
inline constexpr RecField shares{"", "shares", 51, 8};
inline constexpr RecField amount{"", "amount 9(12)v9(4)", 59, 16};
inline constexpr RecField amountCents{"", "amount's last two digits", 73, 2};
inline constexpr RecField mark{"", "retention mark", 75, 1};
inline constexpr RecField retentionZeros1{"", "trade and order numbers", 26, 14};
inline constexpr RecField retentionZeros2{"", "investor, shares, amount", 44, 31};
inline constexpr std::size_t kJudged = 75; // bytes a completed declaration keeps
} // namespace allocLine
namespace completedLine { // 111 bytes: the allocation line's first 75, then these
inline constexpr RecField newTradeNo{"", "new trade number", 75, 7};
inline constexpr RecField mark{"", "retention mark", 91, 1};
} // namespace completedLine

// Every field of the profile's records, for the test that holds them to the profile.
std::vector<RecField> profileFields();

// The best quotation file (C14): a line per rank of a stock, the bid part and the ask part
// (an empty part is blank), 58 bytes.
namespace bestQuoteLine {
inline constexpr RecField stock{"", "stock", 0, 6};
inline constexpr std::size_t kBidPart = 6, kAskPart = 32, kPartLen = 26;
inline constexpr RecField broker{"", "market maker (in a part)", 0, 4};
inline constexpr RecField side{"", "B or S (in a part)", 4, 1};
inline constexpr RecField price{"", "price (in a part)", 5, 7};
inline constexpr RecField qty{"", "shares (in a part)", 12, 8};
inline constexpr RecField time{"", "hhmmss (in a part)", 20, 6};
inline constexpr std::size_t kLen = 58;
} // namespace bestQuoteLine

} // namespace lay
} // namespace gs
