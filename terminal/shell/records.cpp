/*
 * Reads and writes fixed-width records and the lines of downloaded files. Field forms convert
 * between scaled integers and padded text. A FieldTable finds a body field by adding up the widths
 * before it, starting after the header. RecordBuilder puts together the header and the padded
 * body, and RecordView reads one back. The shell's layouts are defined here and put, with their
 * groups, into a function-local registry by static LayoutRegistration objects. FindLayout,
 * AllLayouts, GroupOf, CheckFieldTables and MaskSecretFields all walk that registry in
 * registration order, so it holds these layouts once static initialization has run.
 */
#include "shell/records.h"

#include "shell/texthelpers.h"

#include <QTime>
#include <algorithm>
#include <cassert>
#include <stdexcept>

using Kind = FieldSpec::Kind;

// Text shorter than the prefix gives an empty string, not an error.
std::string StripSystemPrefix(std::string_view text) {
    return text.size() < kSystemPrefixLength ? std::string()
                                             : std::string(text.substr(kSystemPrefixLength));
}

// ---- field forms ----------------------------------------------------------------------------

namespace {
// 18 digits are at most 10^18 - 1, below the long long maximum of about 9.22 x 10^18, so even
// rounding 18 nines up to 10^18 still fits.
constexpr int kMaxDigits = 18; // every scaled value fits a long long

// No overflow check: n up to 18 keeps the product within long long.
long long pow10(int n) {
    long long p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// Rejects empty text here, whatever IsDigitText does with it.
bool allDigits(std::string_view t) {
    return !t.empty() && IsDigitText(t);
}

// Digits of a non-negative value, padded left with "0" to width; nullopt when wider.
std::optional<std::string> zeroPadded(long long v, int width) {
    // Callers pass only values already checked to be non-negative, so no sign ends up among the
    // digits.
    std::string d = std::to_string(v);
    if (static_cast<int>(d.size()) > width) return std::nullopt;
    return std::string(static_cast<std::size_t>(width) - d.size(), '0') + d;
}
} // namespace

// Works on digit strings, not floating point. For "12.345" with 2 decimals: whole "12", frac
// "345", kept "34", digits "1234", and frac[2] is '5', so the result is 1235. For "-0.5" with 0
// decimals: whole becomes "", digits are empty so v is 0, rounding makes 1, and the result is -1.
std::optional<long long> ScaleDecimal(std::string_view text, int decimals) {
    std::string t = Trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.erase(0, 1);
    }
    std::size_t point = t.find('.');
    std::string whole = t.substr(0, point);
    std::string frac = point == std::string::npos ? std::string() : t.substr(point + 1);
    // "", "+", "-" and "." carry no digits at all and give no value.
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (!IsDigitText(whole) || !IsDigitText(frac)) return std::nullopt;
    // Leading zeros are dropped so they do not count against the 18-digit limit: "000123" counts
    // as 3 digits.
    std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? std::string() : whole.substr(nz);
    if (static_cast<int>(whole.size()) + decimals > kMaxDigits) return std::nullopt;
    std::string kept = frac.substr(0, std::min<std::size_t>(frac.size(), decimals));
    kept.resize(static_cast<std::size_t>(decimals), '0');
    std::string digits = whole + kept;
    long long v = digits.empty() ? 0 : std::stoll(digits);
    // Rounding is applied to the magnitude before the sign, which makes it half away from zero for
    // negatives too.
    if (frac.size() > static_cast<std::size_t>(decimals) &&
        frac[static_cast<std::size_t>(decimals)] >= '5')
        ++v; // half away from zero
    return negative ? -v : v;
}

// For 12345 with 2 decimals: p is 100, giving "123" and "45", so "123.45". For -5 with 2 decimals:
// frac "5" is padded to "05", giving "-0.05".
std::string FormatScaled(long long value, int decimals) {
    if (decimals <= 0) return std::to_string(value);
    const long long p = pow10(decimals);
    const long long mag = value < 0 ? -value : value;
    std::string frac = std::to_string(mag % p);
    frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(mag / p) + "." + frac;
}

// Text fields take no scaled value. Number and Implied fields are plain zero-padded digits, with
// Implied's decimals placed only by position. Price writes a point: with width 7 and 2 decimals,
// 12345 becomes "0123.45". SignedVolume leads with its sign: with width 8, -42 becomes "-0000042".
std::optional<std::string> EncodeScaled(const FieldSpec &f, long long value) {
    switch (f.kind) {
    case Kind::Text:
        return std::nullopt;
    case Kind::Number:
    case Kind::Implied:
        if (value < 0) return std::nullopt;
        return zeroPadded(value, f.width);
    case Kind::Price: {
        if (value < 0) return std::nullopt;
        const long long p = pow10(f.decimals);
        auto whole = zeroPadded(value / p, f.width - f.decimals - (f.decimals > 0 ? 1 : 0));
        if (!whole) return std::nullopt;
        if (f.decimals == 0) return whole;
        // The remainder is below 10^decimals, so zeroPadded cannot fail here and the dereference
        // holds.
        return *whole + "." + *zeroPadded(value % p, f.decimals);
    }
    case Kind::SignedVolume: {
        auto digits = zeroPadded(value < 0 ? -value : value, f.width - 1);
        if (!digits) return std::nullopt;
        return (value < 0 ? "-" : "+") + *digits;
    }
    }
    return std::nullopt;
}

// Reverses EncodeScaled, but a bit more leniently: Number also accepts a sign, and Price accepts
// text without a point or with fewer decimals. Implied gives the raw integer, leaving the decimals
// to the caller. SignedVolume requires an explicit "+" or "-".
std::optional<long long> DecodeScaled(const FieldSpec &f, std::string_view bytes) {
    std::string t = Trim(bytes);
    // A field that a short text cuts is no value, never its first digits.
    if (t.empty() || bytes.size() < static_cast<std::size_t>(f.width)) return std::nullopt;
    switch (f.kind) {
    case Kind::Text:
        return std::nullopt;
    case Kind::Number: {
        std::string_view d = t;
        if (d.front() == '-' || d.front() == '+') d.remove_prefix(1);
        // The length check keeps a value too long for long long away from ScaleDecimal.
        if (!allDigits(d) || d.size() > kMaxDigits) return std::nullopt;
        return ScaleDecimal(t, 0);
    }
    case Kind::Implied:
        if (!allDigits(t) || t.size() > kMaxDigits) return std::nullopt;
        return std::stoll(t);
    case Kind::Price: {
        // Prices are unsigned in this form.
        if (t.front() == '-' || t.front() == '+') return std::nullopt;
        std::size_t point = t.find('.');
        // More fraction digits than the form allows give no value, instead of being rounded by
        // ScaleDecimal.
        if (point != std::string::npos &&
            t.size() - point - 1 > static_cast<std::size_t>(f.decimals))
            return std::nullopt;
        return ScaleDecimal(t, f.decimals);
    }
    case Kind::SignedVolume: {
        if (t.front() != '+' && t.front() != '-') return std::nullopt;
        std::string_view d = std::string_view(t).substr(1);
        if (!allDigits(d) || d.size() > kMaxDigits) return std::nullopt;
        // At most 18 digits, so stoll cannot overflow.
        long long v = std::stoll(std::string(d));
        return t.front() == '-' ? -v : v;
    }
    }
    return std::nullopt;
}

// ---- tables ----------------------------------------------------------------------------------

namespace {
// Lines are named by messageName, records by function code. Throwing means indexOf, offsetOf and
// locate never return for a name the table lacks.
[[noreturn]] void noSuchField(const FieldTable &t, std::string_view name) {
    throw std::invalid_argument(std::string(t.isLine() ? "line " : "record ") +
                                std::string(t.isLine() ? t.messageName : t.functionCode) +
                                " has no field " + std::string(name));
}

// An offset at or past the end gives an empty string, and a record cut inside a field gives only
// the part present; DecodeScaled's width check then rejects such a field.
std::string slice(std::string_view record, std::size_t offset, std::size_t width) {
    if (offset >= record.size()) return {};
    return std::string(record.substr(offset, width));
}

// Text is left-aligned and padded with spaces; every other kind is right-aligned and padded with
// '0'.
std::string padField(const FieldSpec &f, std::string_view value) {
    return f.kind == Kind::Text ? PadRightTo(value, f.width, ' ') : PadLeftTo(value, f.width, '0');
}
} // namespace

// A line has no header and is kept out of the profile; its declared length overrides the sum of
// its widths.
FieldTable FieldTable::Line(std::string_view name, std::size_t length, std::vector<FieldSpec> f) {
    FieldTable t{{}, name, std::move(f)};
    t.inProfile = false;
    t.lineLength = length;
    return t;
}

// With no header, a line's first body field sits at offset 0.
std::size_t FieldTable::headerLength() const {
    return isLine() ? 0 : kHeaderLength;
}

std::size_t FieldTable::length() const {
    // A line with lineLength 0 falls back to the sum of its widths, like a record.
    if (isLine() && lineLength > 0) return lineLength;
    std::size_t n = headerLength();
    for (const auto &f : body)
        n += static_cast<std::size_t>(f.width);
    return n;
}

std::size_t FieldTable::indexOf(std::string_view name) const {
    for (std::size_t i = 0; i < body.size(); ++i)
        if (body[i].name == name) return i;
    noSuchField(*this, name);
}

// Returns the first field of that name; CheckFieldTables reports a name used twice.
std::size_t FieldTable::offsetOf(std::string_view name) const {
    std::size_t at = headerLength();
    for (const auto &f : body) {
        if (f.name == name) return at;
        at += static_cast<std::size_t>(f.width);
    }
    noSuchField(*this, name);
}

FieldTable::Located FieldTable::locate(std::string_view name) const {
    std::size_t at = headerLength();
    for (const auto &f : body) {
        if (f.name == name) return {f, at};
        at += static_cast<std::size_t>(f.width);
    }
    noSuchField(*this, name);
}

const FieldSpec &FieldTable::field(std::string_view name) const {
    return body[indexOf(name)];
}

bool FieldTable::hasField(std::string_view name) const {
    for (const auto &f : body)
        if (f.name == name) return true;
    return false;
}

std::string FieldTable::raw(std::string_view text, std::string_view name) const {
    const Located f = locate(name);
    return slice(text, f.offset, static_cast<std::size_t>(f.spec.width));
}

std::string FieldTable::text(std::string_view text, std::string_view name) const {
    return Trim(raw(text, name));
}

// Short text, even an empty one, is first padded with spaces to the full length, so a record's
// header area gets spaces rather than a header. The second resize covers a field that ends past a
// line's declared length. Exactly w characters are then replaced.
void FieldTable::set(std::string &text, std::string_view name, std::string_view value) const {
    const Located f = locate(name);
    const std::size_t at = f.offset, w = static_cast<std::size_t>(f.spec.width);
    const std::size_t total = length();
    if (text.size() < total) text.resize(total, ' ');
    if (text.size() < at + w) text.resize(at + w, ' ');
    text.replace(at, w, padField(f.spec, value));
}

// Goes through slice, so a text cut short hands DecodeScaled a short string, which it rejects.
std::optional<long long> FieldTable::scaled(std::string_view text, std::string_view name) const {
    const Located f = locate(name);
    return DecodeScaled(f.spec, slice(text, f.offset, static_cast<std::size_t>(f.spec.width)));
}

// A value that does not fit the field's form returns false and leaves the text unchanged.
bool FieldTable::setScaled(std::string &text, std::string_view name, long long value) const {
    auto bytes = EncodeScaled(field(name), value);
    if (!bytes) return false;
    set(text, name, *bytes);
    return true;
}

// ---- header ----------------------------------------------------------------------------------

namespace {
// The header's fields: offset and width within the record.
struct HeaderField {
    std::size_t offset, width;
};
// These offsets count from the function code, without the system prefix; in the profile, which
// counts the 2-byte prefix, the same function code lies at offsets 2-5.
constexpr HeaderField kFunctionCode{0, 4}, kOriginId{4, 8}, kTime{12, 6}, kStatus{18, 4};
} // namespace

// 4 + 8 + 6 + 4 gives a 22-character header, each part left-aligned and padded with spaces.
std::string RecordHeader::text() const {
    return PadRightTo(functionCode, static_cast<int>(kFunctionCode.width)) +
           PadRightTo(originId, static_cast<int>(kOriginId.width)) +
           PadRightTo(time, static_cast<int>(kTime.width)) +
           PadRightTo(status, static_cast<int>(kStatus.width));
}

// A short record yields empty or cut parts instead of an error.
RecordHeader RecordHeader::parse(std::string_view record) {
    RecordHeader h;
    h.functionCode = slice(record, kFunctionCode.offset, kFunctionCode.width);
    h.originId = slice(record, kOriginId.offset, kOriginId.width);
    h.time = slice(record, kTime.offset, kTime.width);
    h.status = slice(record, kStatus.offset, kStatus.width);
    return h;
}

// Window id "12" gives "00000012".
std::string OriginIdOf(std::string_view windowId) {
    return "0000" + PadLeftTo(windowId, 4, '0');
}

std::string NowHhmmss() {
    return QTime::currentTime().toString(QStringLiteral("HHmmss")).toStdString();
}

// ---- builder ---------------------------------------------------------------------------------

RecordBuilder::RecordBuilder(const RecordLayout &layout)
    : layout_(layout), values_(layout.body.size()), set_(layout.body.size(), false) {
    // The function code always comes from the layout; the origin id, time and status are defaults
    // that the chained setters can replace.
    header_.functionCode = std::string(layout.functionCode);
    header_.originId = std::string(kMainOriginId);
    header_.time = NowHhmmss();
    header_.status = "0000";
}

RecordBuilder &RecordBuilder::originId(std::string_view v) {
    header_.originId = std::string(v);
    return *this;
}

RecordBuilder &RecordBuilder::time(std::string_view v) {
    header_.time = std::string(v);
    return *this;
}

RecordBuilder &RecordBuilder::status(std::string_view v) {
    header_.status = std::string(v);
    return *this;
}

// An unknown field name throws through indexOf; setting the same field again overwrites the
// earlier value.
RecordBuilder &RecordBuilder::set(std::string_view field, std::string_view value) {
    std::size_t i = layout_.indexOf(field);
    values_[i] = std::string(value);
    set_[i] = true;
    return *this;
}

// Written as plain decimal digits, without the form checks that setScaled applies.
RecordBuilder &RecordBuilder::set(std::string_view field, long long number) {
    return set(field, std::to_string(number));
}

bool RecordBuilder::setScaled(std::string_view field, long long value) {
    auto bytes = EncodeScaled(layout_.field(field), value);
    if (!bytes) return false;
    set(field, *bytes);
    return true;
}

// Unset fields are padded from empty, so text fields become spaces and the other kinds become
// zeros. The assert checks that header and body together came to the layout's length, and it is
// compiled out under NDEBUG.
std::string RecordBuilder::str() const {
    std::string out = header_.text();
    for (std::size_t i = 0; i < layout_.body.size(); ++i)
        out += padField(layout_.body[i], set_[i] ? std::string_view(values_[i]) : "");
    assert(out.size() == layout_.length());
    return out;
}

std::string
BuildRecord(const RecordLayout &layout, const RecordHeader &header,
            std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    // The record's function code is the layout's; header.functionCode is not used.
    RecordBuilder b(layout);
    b.originId(header.originId).time(header.time).status(header.status);
    for (const auto &[name, value] : fields)
        b.set(name, value);
    return b.str();
}

// ---- view ------------------------------------------------------------------------------------

RecordView::RecordView(const RecordLayout &layout, std::string_view record)
    : layout_(layout), record_(record), header_(RecordHeader::parse(record)) {}

std::string RecordView::raw(std::string_view field) const {
    return layout_.raw(record_, field);
}

std::optional<long long> RecordView::scaled(std::string_view field) const {
    return layout_.scaled(record_, field);
}

std::string RecordView::text(std::string_view field) const {
    return Trim(raw(field));
}

// One leading sign is allowed, otherwise only digits: "12a" or "" gives def.
int RecordView::number(std::string_view field, int def) const {
    std::string t = text(field);
    if (t.empty() || !IsDigitText(t.front() == '-' || t.front() == '+' ? t.substr(1) : t))
        return def;
    return StrToIntDef(t, def);
}

// A record longer than the layout still counts as complete.
bool RecordView::complete() const {
    return record_.size() >= layout_.length();
}

// ---- the shell's layouts ---------------------------------------------------------------------

namespace records {
// The profile sorts groups by this order, so 100 puts these records ahead of the file requests
// (200) and of records with no group.
const LayoutGroup kShellGroup{
    100,
    "---- Message channel: login, session and shell records ----\n"
    "\n"
    "Body field numbers of the message channel: 8000000 + function code x 100 + the column's\n"
    "number within the record body (01, 02, ...), so 0202's first body column is 8020201.\n"
    "Records that are only the common record header (0203, 0204, 0298, 0299, 0508, 0512, 0520,\n"
    "0528) have no body columns.\n"
    "\n"
    "File codes the gateway names in these records and serves on the file channel:\n"
    "  \"051\" daily orders (0509), \"052\" daily trades (0529), \"034\" trader list (0521);\n"
    "  the reference files \"001\" error table, \"002\" brokers, \"008\" recommending brokers,\n"
    "  \"017\" stocks, \"019\" warning stocks, \"030\" bulletin, \"999\" file channel heartbeat, "
    "and\n"
    "  \"018\" the currency names \"DollarName\"."};
const LayoutGroup kFileRequestGroup{
    200, "---- Message channel: file requests and file-ready notices ----"};
// Lines of files and texts: no profile section.
const LayoutGroup kShellLines{900, ""};

// The password field's secret flag makes MaskSecretFields hide it and puts its column into the
// profile's secretCols.
const RecordLayout LoginRequest{
    "0201",
    "L01",
    {{"userId", 8},
     {"password", 8, Kind::Text, true},
     {"brokerId", 4},
     {"version", 5, Kind::Number}},
    "login request: user ID (8), password (8), broker ID (4), program version (5); the password\n"
    "column is secret: logs show it as asterisks"};
// lastOrderNo counts over 0-9, A-Z, a-z (NextAlnumCode): a text, not a number.
const RecordLayout LoginAnswer{
    "0202",
    "L02",
    {{"userName", 10},
     {"brokerName", 16},
     {"userType", 1},
     {"terminalCode", 1},
     {"lastOrderNo", 4},
     {"lastTradeNo", 5, Kind::Number},
     {"lastDeclarationNo", 5, Kind::Number},
     {"lastOrderTradeSeq", 5, Kind::Number},
     {"lastQuoteSeq", 5, Kind::Number},
     {"lastDeclarationSeq", 5, Kind::Number},
     {"businessDate", 8},
     {"permission", 5, Kind::Number}},
    "login answer: user name (10), broker name (16), user type (1), terminal code (1), last order\n"
    "number (4), last trade number (5), last transaction declaration number (5), last order and\n"
    "trade sequence number (5), last quotation sequence number (5), last transaction declaration\n"
    "sequence number (5), business date (8), permission number (5)"};
// An empty body makes the record just the header.
const RecordLayout Logout{"0203", "L03", {}, "logout"};
const RecordLayout SessionNotice{
    "0204", "L04", {}, "session notice (status \"0001\": the same user logged in elsewhere)"};
const RecordLayout InfoServerNotice{
    "0298",
    "L98",
    {},
    "information server connection notice (statuses \"0000\", \"0001\", \"0002\")"};
const RecordLayout HostNotice{
    "0299", "L99", {}, "host connection notice (status \"0201\": partial functions only)"};
const RecordLayout DailyOrdersRequest{
    "0508", "C08", {}, "daily orders request (the broker query key stands in the status field)"};
const RecordLayout DailyOrdersAnswer{
    "0509", "C09", {{"fileCode", 3}}, "daily orders answer: file code (3)"};
const RecordLayout BroadcastNotice{
    "0512", "C12", {}, "broadcast notice: the bulletin \"030\" has changed"};
const RecordLayout TraderListRequest{"0520", "C20", {}, "trader list query"};
const RecordLayout TraderListAnswer{
    "0521", "C21", {{"fileCode", 3}}, "trader list answer: file code (3)"};
const RecordLayout DailyTradesRequest{"0528", "C28", {}, "daily trades request"};
const RecordLayout DailyTradesAnswer{
    "0529", "C29", {{"fileCode", 3}}, "daily trades answer: file code (3)"};
const RecordLayout MarketTotals{
    "0536",
    "C36",
    {PriceField("previousIndex", 8),
     PriceField("currentIndex", 8),
     {"totalShares", 10, Kind::Number},
     {"totalAmount", 12, Kind::Number},
     {"tradeCount", 8, Kind::Number}},
    "market totals (index notice): previous index (8), current index (8), total traded shares\n"
    "(10), total traded amount (12), number of trades (8)"};
// The trade notice: the main window's ticker, the order book's windows and the trade queries
// read it.
const RecordLayout TradeNotice{
    "0524",
    "C24",
    {{"tradeKind", 1},
     {"counterBroker", 4},
     {"trader", 10},
     {"orderSeq", 7},
     {"account", 7},
     {"stock", 6},
     {"side", 1},
     PriceField("price"),
     {"quantity", 8, Kind::Number},
     {"time", 8},
     {"filler", 7},
     {"tradeSeq", 7}},
    "trade notice: trade kind (1), counterparty broker (4), trader (10), "
    "order sequence\n"
    "number (7), investor account (7), stock (6), side (1), price (7), "
    "quantity in shares (8),\n"
    "time (8), filler (7), trade sequence number (7)"};
const RecordLayout FileRequest{"0121",
                               "F21",
                               {{"fileCode", 3}, {"keyArea", 100}},
                               "file request: file code (3), key area (100)"};
const RecordLayout FileRequestAnswer{
    "0122", "F22", {{"fileCode", 3}}, "answer to a file request: file code (3)"};
const RecordLayout FileReadyNotice{
    "0115",
    "F15",
    {{"fileCode", 3}},
    "file-ready notice: the file code (3) to download on the file channel"};
const RecordLayout FileChannelNotice{
    "0116",
    "F16",
    {{"fileCode", 3}},
    "file-ready notice of the file channel's own kind (not used by the terminal's windows):\n"
    "file code (3)"};

// Each line's widths add up to its declared length, for example 4+16+11+5+8+8+10 = 62 here and
// 6+2+16+7+8+1+35+2+3 = 80 for stock.
const LineLayout TraderListLine = LineLayout::Line("traderList", 62,
                                                   {{"broker", 4},
                                                    {"brokerName", 16},
                                                    {"filler1", 11},
                                                    {"traderNo", 5},
                                                    {"userId", 8},
                                                    {"filler2", 8},
                                                    {"traderName", 10}});
const LineLayout BulletinLine = LineLayout::Line("bulletin", 94,
                                                 {{"number", 4},
                                                  {"kind", 2}, // "01": the announcement's title
                                                  {"category", 2},
                                                  {"time", 6},
                                                  {"date", 8},
                                                  {"filler", 8},
                                                  {"reference", 4},
                                                  {"text", 60}});
const LineLayout FileAckText = LineLayout::Line(
    "fileAck", 16, {{"status", 4, Kind::Number}, {"fileCode", 3}, {"marker", 1}, {"fileName", 8}});
const LineLayout StockLine = LineLayout::Line("stock", 80,
                                              {{"code", 6},
                                               {"industry", 2},
                                               {"name", 16},
                                               {"netValue", 7},
                                               {"progressDate", 8},
                                               {"progressCode", 1},
                                               {"filler", 35},
                                               {"foreign", 2},
                                               {"currency", 3}});
const LineLayout BrokerLine = LineLayout::Line("broker", 48,
                                               {{"filler1", 5},
                                                {"code", 4},
                                                {"name", 10},
                                                {"filler2", 1},
                                                {"fieldA", 10},
                                                {"fieldB", 3},
                                                {"fieldC", 10},
                                                {"fieldD", 5}});
const LineLayout IntroBrokerLine = LineLayout::Line("introBroker", 38,
                                                    {{"stock", 6},
                                                     {"broker", 4},
                                                     {"trader", 10},
                                                     {"areaCode", 3},
                                                     {"phone", 10},
                                                     {"extension", 5}});

namespace {
// The order of this list is the registry order, which the profile keeps within the group (stable
// sort); that is why 0524 comes after 0536.
const LayoutRegistration shellRecords{kShellGroup,
                                      {&LoginRequest, &LoginAnswer, &Logout, &SessionNotice,
                                       &InfoServerNotice, &HostNotice, &DailyOrdersRequest,
                                       &DailyOrdersAnswer, &BroadcastNotice, &TraderListRequest,
                                       &TraderListAnswer, &DailyTradesRequest, &DailyTradesAnswer,
                                       &MarketTotals, &TradeNotice}};
const LayoutRegistration fileRequests{
    kFileRequestGroup, {&FileRequest, &FileRequestAnswer, &FileReadyNotice, &FileChannelNotice}};
// Lines are registered so that CheckFieldTables checks them, but AllLayouts leaves them out.
const LayoutRegistration shellLines{
    kShellLines,
    {&TraderListLine, &FileAckText, &StockLine, &BrokerLine, &IntroBrokerLine, &BulletinLine}};
} // namespace
} // namespace records

// ---- registry ------------------------------------------------------------------------------

namespace {
// group stays null for a table added only through RegisterLayout.
struct Registered {
    const FieldTable *table;
    const LayoutGroup *group;
};
// A function-local static is built on first use, so static registrations from any translation unit
// find it ready whatever their initialization order.
std::vector<Registered> &registry() {
    static std::vector<Registered> all;
    return all;
}
std::vector<const FieldRef *> &fieldRefs() {
    static std::vector<const FieldRef *> all;
    return all;
}
// A table is never added twice. A later call fills in the group only when none was set, so the
// first group given wins.
void add(const FieldTable *t, const LayoutGroup *group) {
    for (Registered &r : registry())
        if (r.table == t) {
            if (!r.group) r.group = group;
            return;
        }
    registry().push_back({t, group});
}
} // namespace

LayoutRegistration::LayoutRegistration(const LayoutGroup &group,
                                       std::initializer_list<const FieldTable *> tables) {
    for (const FieldTable *t : tables)
        add(t, &group);
}

// The registry keeps this pointer, so a FieldRef must outlive every call to CheckFieldTables.
FieldRef::FieldRef(const FieldTable &table, std::string_view name) : table_(&table), name_(name) {
    fieldRefs().push_back(this);
}

// A linear scan in registration order; with duplicate codes only the first record is ever found.
const RecordLayout *FindLayout(std::string_view functionCode) {
    if (functionCode.empty()) return nullptr;
    for (const Registered &r : registry())
        if (r.table->functionCode == functionCode) return r.table;
    return nullptr;
}

// With no group, the profile puts such a record among the other records.
void RegisterLayout(const RecordLayout &layout) {
    add(&layout, nullptr);
}

std::vector<const RecordLayout *> AllLayouts() {
    std::vector<const RecordLayout *> out;
    for (const Registered &r : registry())
        if (!r.table->isLine()) out.push_back(r.table);
    return out;
}

const LayoutGroup *GroupOf(const FieldTable &table) {
    for (const Registered &r : registry())
        if (r.table == &table) return r.group;
    return nullptr;
}

// Collects faults as messages instead of throwing. A Price with width 3 and 2 decimals fails,
// because the point and 2 decimals leave no whole digit (2 + 1 >= 3). An Implied field may have as
// many decimals as its width. A SignedVolume field needs a sign and at least one digit.
std::vector<std::string> CheckFieldTables() {
    std::vector<std::string> faults;
    auto nameOf = [](const FieldTable &t) {
        return std::string(t.isLine() ? t.messageName : t.functionCode);
    };
    std::vector<std::string_view> codes;
    for (const Registered &r : registry()) {
        const FieldTable &t = *r.table;
        if (!t.isLine()) {
            if (std::find(codes.begin(), codes.end(), t.functionCode) != codes.end())
                faults.push_back("two records of function code " + nameOf(t));
            codes.push_back(t.functionCode);
        }
        for (std::size_t i = 0; i < t.body.size(); ++i) {
            const FieldSpec &f = t.body[i];
            const std::string where = nameOf(t) + " field " + std::string(f.name);
            for (std::size_t j = 0; j < i; ++j)
                if (t.body[j].name == f.name) faults.push_back(where + " named twice");
            if (f.width < 1) faults.push_back(where + " has no width");
            const bool decimal = f.kind == Kind::Price || f.kind == Kind::Implied;
            if (f.decimals < 0 || (!decimal && f.decimals != 0) ||
                (f.kind == Kind::Price && f.decimals > 0 && f.decimals + 1 >= f.width) ||
                (f.kind == Kind::Implied && f.decimals > f.width) ||
                (f.kind == Kind::SignedVolume && f.width < 2))
                faults.push_back(where + " has a form that does not fit its width");
        }
    }
    // Checks every FieldRef built so far against its table, reporting names the table lacks.
    for (const FieldRef *ref : fieldRefs())
        if (!ref->table().hasField(ref->name()))
            faults.push_back(nameOf(ref->table()) + " has no field " + std::string(ref->name()));
    return faults;
}

// The function code comes from offset 2 when withPrefix is set, else 0. Text with an unknown code
// comes back unchanged. Fields wholly past the text's end are skipped, and a password cut after 3
// of its 8 characters has those 3 replaced by 8 asterisks, so the result can be longer than the
// input.
std::string MaskSecretFields(std::string_view record, bool withPrefix) {
    std::string out(record);
    std::size_t base = withPrefix ? kSystemPrefixLength : 0;
    if (record.size() < base + 4) return out;
    const RecordLayout *layout = FindLayout(record.substr(base, 4));
    if (!layout) return out;
    // Body fields start right after the header, which itself begins at base.
    std::size_t at = base + kHeaderLength;
    for (const auto &f : layout->body) {
        auto w = static_cast<std::size_t>(f.width);
        if (f.secret && at < out.size()) {
            std::size_t n = std::min(w, out.size() - at);
            // A record cut inside the field still shows the full mask, never the cut part.
            out.replace(at, n, std::string(w, '*'));
        }
        at += w;
    }
    return out;
}
