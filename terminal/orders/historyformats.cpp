/*
 * Describes the order and trade history query records, their answers and the two downloaded
 * history file lines, and registers them in two layout groups. It also builds query records from a
 * HistoryQueryFields. BuildOrderHistoryQuery and BuildTradeHistoryQuery each choose the broker
 * code used when the broker field is blank, then pass it to one shared builder. The builder checks
 * both times, pads each field to its width and writes '?' wildcards into blank fields.
 * HistoryFileCode reads the file code from an answer and accepts it only if it is three ASCII
 * letters or digits.
 */
#include "orders/historyformats.h"

#include "shell/texthelpers.h"

#include <algorithm>
#include <cctype>

namespace orders {

using Kind = FieldSpec::Kind;

namespace {
// Carries the shared description for the four query and answer records registered with it below.
const LayoutGroup kHistoryGroup{
    430, "---- Message channel: order and trade history ----\n"
         "\n"
         "0510 asks for the day's order events, 0522 for the day's trades of the firm; \"?\"\n"
         "repeated means all. 0511 and 0523 name the file to download with status \"0000\";\n"
         "\"0001\" nothing matches, \"0002\" not allowed."};
} // namespace

// These widths must match the padding done in build: stock 6, broker 4, trader 5, account 7 and
// both times 6.
const RecordLayout OrderHistoryQuery{
    "0510",
    "C10",
    {{"stock", 6}, {"broker", 4}, {"trader", 5}, {"account", 7}, {"startTime", 6}, {"endTime", 6}},
    "order history query: stock (6), broker (4, the head office code for the whole firm),\n"
    "trader number (5), investor account (7), start time (6), end time (6)"};
const RecordLayout OrderHistoryAnswer{
    "0511", "C11", {{"fileCode", 3}}, "order history answer: file code (3)"};
// This layout has the same fields as C10 plus a one-byte tradeKind, which build writes only when
// the layout has that field.
const RecordLayout TradeHistoryQuery{
    "0522",
    "C22",
    {{"stock", 6},
     {"broker", 4},
     {"trader", 5},
     {"account", 7},
     {"startTime", 6},
     {"endTime", 6},
     {"tradeKind", 1}},
    "trade history query: stock (6), broker (4, \"????\" for the whole firm), trader number\n"
    "(5), investor account (7), start time (6), end time (6), trade kind (1, \"?\" all)"};
const RecordLayout TradeHistoryAnswer{
    "0523", "C23", {{"fileCode", 3}}, "trade history answer: file code (3)"};

// Fields are listed in byte order across the 58-byte line; only quantity is marked as a number.
const LineLayout OrderHistoryLine = LineLayout::Line("orderHistory", 58,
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
                                                      {"event", 1},
                                                      {"time", 6}});
const LineLayout TradeHistoryLine = LineLayout::Line("tradeHistory", 70,
                                                     {{"tradeKind", 1},
                                                      {"counterBroker", 4},
                                                      {"trader", 10},
                                                      {"orderSeq", 7},
                                                      {"account", 7},
                                                      {"stock", 6},
                                                      {"side", 1},
                                                      PriceField("price"),
                                                      {"quantity", 8, Kind::Number},
                                                      {"tradeSeq", 7},
                                                      {"time", 8},
                                                      {"status", 4}});

namespace {
const LayoutRegistration historyRecords{
    kHistoryGroup,
    {&OrderHistoryQuery, &OrderHistoryAnswer, &TradeHistoryQuery, &TradeHistoryAnswer}};
// A second group with an empty description, used only for the two file line layouts.
const LayoutGroup kHistoryLines{900, ""};
const LayoutRegistration historyLines{kHistoryLines, {&OrderHistoryLine, &TradeHistoryLine}};

// Returns true for an empty view, since all_of over an empty range is true. The cast to unsigned
// char keeps isdigit defined for bytes above 0x7f.
bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// text left-aligned in width, or the wildcard when empty; nullopt when too long.
std::optional<std::string> left(const std::string &text, std::size_t width) {
    // Trimming comes first, so a field holding only spaces becomes the wildcard, the same as an
    // empty one.
    std::string t = Trim(text);
    if (t.empty()) return std::string(width, '?');
    if (t.size() > width) return std::nullopt;
    return t + std::string(width - t.size(), ' ');
}
// Used for numeric fields; for example, account "123" at width 7 becomes four spaces then "123".
std::optional<std::string> right(const std::string &text, std::size_t width) {
    std::string t = Trim(text);
    if (t.empty()) return std::string(width, '?');
    if (t.size() > width) return std::nullopt;
    return std::string(width - t.size(), ' ') + t;
}

// traderRight picks the trader alignment: the order query left-aligns it and the trade query
// right-aligns it. The two times skip the optional check because IsQueryTime has already limited
// them to empty or six characters, and left never fails on those. The broker must be exactly 4
// characters, so an empty head office code fails here. A blank time field is filled with
// NowHhmmss.
std::optional<std::string> build(const RecordLayout &layout, const HistoryQueryFields &f,
                                 const std::string &broker, bool traderRight) {
    if (!IsQueryTime(f.startTime) || !IsQueryTime(f.endTime)) return std::nullopt;
    auto stock = left(f.stock, 6);
    auto trader = traderRight ? right(f.trader, 5) : left(f.trader, 5);
    auto account = right(f.account, 7);
    auto start = left(f.startTime, 6), end = left(f.endTime, 6);
    if (!stock || !trader || !account || broker.size() != 4) return std::nullopt;
    RecordBuilder b(layout);
    b.originId(f.originId).time(f.time.empty() ? NowHhmmss() : f.time);
    b.set("stock", *stock);
    b.set("broker", broker);
    b.set("trader", *trader);
    b.set("account", *account);
    b.set("startTime", *start);
    b.set("endTime", *end);
    // Only the C22 layout has this field, so C10 records never carry a trade kind.
    if (layout.hasField("tradeKind")) b.set("tradeKind", std::string(1, f.tradeKind));
    return b.str();
}
} // namespace

// Characters after the fourth are ignored; for example, "92015" still gives "9200".
std::string HeadOfficeCode(std::string_view brokerCode) {
    if (brokerCode.size() < 4) return {};
    if (brokerCode[0] == '9') return std::string(brokerCode.substr(0, 2)) + "00";
    return std::string(brokerCode.substr(0, 3)) + "0";
}

bool IsQueryTime(std::string_view text) {
    return text.empty() || (text.size() == 6 && allDigits(text));
}

std::optional<std::string> BuildOrderHistoryQuery(const HistoryQueryFields &f,
                                                  std::string_view loggedBroker) {
    // A broker typed in the field wins over the head office code. If the typed broker is not
    // exactly four characters after trimming, build rejects it.
    std::string broker = Trim(f.broker).empty() ? HeadOfficeCode(loggedBroker) : Trim(f.broker);
    return build(OrderHistoryQuery, f, broker, false);
}

// The trade kind is checked before any field. The default '?' passes the check.
std::optional<std::string> BuildTradeHistoryQuery(const HistoryQueryFields &f) {
    if (f.tradeKind != '1' && f.tradeKind != '4' && f.tradeKind != '5' && f.tradeKind != '?')
        return std::nullopt;
    // An empty broker becomes the same four-'?' wildcard that left and right use for other empty
    // fields.
    std::string broker = Trim(f.broker).empty() ? std::string("????") : Trim(f.broker);
    return build(TradeHistoryQuery, f, broker, true);
}

std::string HistoryFileCode(const RecordLayout &answer, std::string_view record) {
    // The size check below rejects any code that is not exactly three characters, including an
    // empty one.
    std::string code = answer.raw(record, "fileCode");
    if (code.size() != 3) return {};
    // The c > 0x7f test rejects bytes that isalnum might accept under a locale other than "C".
    for (unsigned char c : code)
        if (!std::isalnum(c) || c > 0x7f) return {};
    return code;
}

} // namespace orders
