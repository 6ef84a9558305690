#include "shell/records.h"

#include "shell/texthelpers.h"

#include <QTime>
#include <algorithm>
#include <cassert>
#include <stdexcept>

using Kind = FieldSpec::Kind;

std::string StripSystemPrefix(std::string_view text) {
    return text.size() < kSystemPrefixLength ? std::string()
                                             : std::string(text.substr(kSystemPrefixLength));
}

// ---- layouts ---------------------------------------------------------------------------------

std::size_t RecordLayout::length() const {
    std::size_t n = kHeaderLength;
    for (const auto &f : body)
        n += static_cast<std::size_t>(f.width);
    return n;
}

std::size_t RecordLayout::offsetOf(std::string_view name) const {
    std::size_t at = kHeaderLength;
    for (const auto &f : body) {
        if (f.name == name) return at;
        at += static_cast<std::size_t>(f.width);
    }
    throw std::invalid_argument("record " + std::string(functionCode) + " has no field " +
                                std::string(name));
}

const FieldSpec &RecordLayout::field(std::string_view name) const {
    for (const auto &f : body)
        if (f.name == name) return f;
    throw std::invalid_argument("record " + std::string(functionCode) + " has no field " +
                                std::string(name));
}

bool RecordLayout::hasField(std::string_view name) const {
    for (const auto &f : body)
        if (f.name == name) return true;
    return false;
}

// ---- header ----------------------------------------------------------------------------------

namespace {
// The header's fields: offset and width within the record.
struct HeaderField {
    std::size_t offset, width;
};
constexpr HeaderField kFunctionCode{0, 4}, kOriginId{4, 8}, kTime{12, 6}, kStatus{18, 4};

std::string slice(std::string_view record, std::size_t offset, std::size_t width) {
    if (offset >= record.size()) return {};
    return std::string(record.substr(offset, width));
}
} // namespace

std::string RecordHeader::text() const {
    return PadRightTo(functionCode, static_cast<int>(kFunctionCode.width)) +
           PadRightTo(originId, static_cast<int>(kOriginId.width)) +
           PadRightTo(time, static_cast<int>(kTime.width)) +
           PadRightTo(status, static_cast<int>(kStatus.width));
}

RecordHeader RecordHeader::parse(std::string_view record) {
    RecordHeader h;
    h.functionCode = slice(record, kFunctionCode.offset, kFunctionCode.width);
    h.originId = slice(record, kOriginId.offset, kOriginId.width);
    h.time = slice(record, kTime.offset, kTime.width);
    h.status = slice(record, kStatus.offset, kStatus.width);
    return h;
}

std::string OriginIdOf(std::string_view windowId) {
    return "0000" + PadLeftTo(windowId, 4, '0');
}

std::string NowHhmmss() {
    return QTime::currentTime().toString(QStringLiteral("HHmmss")).toStdString();
}

// ---- builder ---------------------------------------------------------------------------------

namespace {
std::string padField(const FieldSpec &f, std::string_view value) {
    return f.kind == Kind::Number ? PadLeftTo(value, f.width, '0')
                                  : PadRightTo(value, f.width, ' ');
}

std::size_t indexOf(const RecordLayout &layout, std::string_view name) {
    for (std::size_t i = 0; i < layout.body.size(); ++i)
        if (layout.body[i].name == name) return i;
    throw std::invalid_argument("record " + std::string(layout.functionCode) + " has no field " +
                                std::string(name));
}
} // namespace

RecordBuilder::RecordBuilder(const RecordLayout &layout)
    : layout_(layout), values_(layout.body.size()), set_(layout.body.size(), false) {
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

RecordBuilder &RecordBuilder::set(std::string_view field, std::string_view value) {
    std::size_t i = indexOf(layout_, field);
    values_[i] = std::string(value);
    set_[i] = true;
    return *this;
}

RecordBuilder &RecordBuilder::set(std::string_view field, long long number) {
    return set(field, std::to_string(number));
}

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
    const FieldSpec &f = layout_.field(field);
    return slice(record_, layout_.offsetOf(field), static_cast<std::size_t>(f.width));
}

std::string RecordView::text(std::string_view field) const {
    return Trim(raw(field));
}

int RecordView::number(std::string_view field, int def) const {
    std::string t = text(field);
    if (t.empty() || !IsDigitText(t.front() == '-' || t.front() == '+' ? t.substr(1) : t))
        return def;
    return StrToIntDef(t, def);
}

bool RecordView::complete() const {
    return record_.size() >= layout_.length();
}

// ---- the shell's layouts ---------------------------------------------------------------------

namespace records {
const RecordLayout LoginRequest{"0201",
                                "L01",
                                {{"userId", 8},
                                 {"password", 8, Kind::Text, true},
                                 {"brokerId", 4},
                                 {"version", 5, Kind::Number}}};
const RecordLayout LoginAnswer{"0202",
                               "L02",
                               {{"userName", 10},
                                {"brokerName", 16},
                                {"userType", 1},
                                {"terminalCode", 1},
                                {"lastOrderNo", 4, Kind::Number},
                                {"lastTradeNo", 5, Kind::Number},
                                {"lastDeclarationNo", 5, Kind::Number},
                                {"lastOrderTradeSeq", 5, Kind::Number},
                                {"lastQuoteSeq", 5, Kind::Number},
                                {"lastDeclarationSeq", 5, Kind::Number},
                                {"businessDate", 8},
                                {"permission", 5, Kind::Number}}};
const RecordLayout Logout{"0203", "L03", {}};
const RecordLayout SessionNotice{"0204", "L04", {}};
const RecordLayout InfoServerNotice{"0298", "L98", {}};
const RecordLayout HostNotice{"0299", "L99", {}};
const RecordLayout DailyOrdersRequest{"0508", "C08", {}};
const RecordLayout DailyOrdersAnswer{"0509", "C09", {{"fileCode", 3}}};
const RecordLayout BroadcastNotice{"0512", "C12", {}};
const RecordLayout TraderListRequest{"0520", "C20", {}};
const RecordLayout TraderListAnswer{"0521", "C21", {{"fileCode", 3}}};
const RecordLayout DailyTradesRequest{"0528", "C28", {}};
const RecordLayout DailyTradesAnswer{"0529", "C29", {{"fileCode", 3}}};
const RecordLayout MarketTotals{"0536",
                                "C36",
                                {{"previousIndex", 8},
                                 {"currentIndex", 8},
                                 {"totalShares", 10, Kind::Number},
                                 {"totalAmount", 12, Kind::Number},
                                 {"tradeCount", 8, Kind::Number}}};
const RecordLayout FileRequest{"0121", "F21", {{"fileCode", 3}, {"keyArea", 100}}};
const RecordLayout FileRequestAnswer{"0122", "F22", {{"fileCode", 3}}};
const RecordLayout FileReadyNotice{"0115", "F15", {{"fileCode", 3}}};
} // namespace records

namespace {
std::vector<const RecordLayout *> &registry() {
    static std::vector<const RecordLayout *> all{
        &records::LoginRequest,       &records::LoginAnswer,       &records::Logout,
        &records::SessionNotice,      &records::InfoServerNotice,  &records::HostNotice,
        &records::DailyOrdersRequest, &records::DailyOrdersAnswer, &records::BroadcastNotice,
        &records::TraderListRequest,  &records::TraderListAnswer,  &records::DailyTradesRequest,
        &records::DailyTradesAnswer,  &records::MarketTotals,      &records::FileRequest,
        &records::FileRequestAnswer,  &records::FileReadyNotice};
    return all;
}
} // namespace

const RecordLayout *FindLayout(std::string_view functionCode) {
    for (const RecordLayout *l : registry())
        if (l->functionCode == functionCode) return l;
    return nullptr;
}

void RegisterLayout(const RecordLayout &layout) {
    for (const RecordLayout *l : registry())
        if (l == &layout) return;
    registry().push_back(&layout);
}

std::vector<const RecordLayout *> AllLayouts() {
    return registry();
}

std::string MaskSecretFields(std::string_view record, bool withPrefix) {
    std::string out(record);
    std::size_t base = withPrefix ? kSystemPrefixLength : 0;
    if (record.size() < base + 4) return out;
    const RecordLayout *layout = FindLayout(record.substr(base, 4));
    if (!layout) return out;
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
