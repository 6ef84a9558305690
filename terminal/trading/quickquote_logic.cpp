/*
 * Holds the quick quotation window's state and rules apart from its widgets: the firm's stock
 * list, the bid and ask fields as cents, lots and odd shares, and the sequence numbers of the
 * records last sent. The view hands typed text to setText, calls leavePrice when a price field is
 * left, and calls send or deleteQuote from its buttons. Changes that should be shown go out
 * through onChanged. Sending checks volumes and prices first, then emits deletions and entries
 * through the window context at once, and incoming answers are matched against the kept sequence
 * numbers to set the message.
 */
#include "trading/quickquote_logic.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/quoteformats.h"

#include <algorithm>

namespace {

// Literals are written in UTF-8 here but must reach records, logs and messages as code page 950
// bytes.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Digits only, at most maxDigits of them; "" is 0.
bool ParseCount(const std::string &text, int maxDigits, int &out) {
    const std::string t = Trim(text);
    if (t.empty()) {
        out = 0;
        return true;
    }
    // The length check runs before stoi, so the value is at most 99999 and can never overflow an
    // int.
    if (static_cast<int>(t.size()) > maxDigits || !IsDigitText(t)) return false;
    out = std::stoi(t);
    return true;
}

// "1234.56", "12.5", "12", ".5"; "" is 0. At most 4 integer digits and 2 decimals.
bool ParsePrice(const std::string &text, long long &cents) {
    const std::string t = Trim(text);
    if (t.empty()) {
        cents = 0;
        return true;
    }
    const std::size_t point = t.find('.');
    const std::string whole = t.substr(0, point);
    const std::string frac = point == std::string::npos ? std::string() : t.substr(point + 1);
    // A lone "." is refused, while "12." passes with an empty fraction.
    if (whole.empty() && frac.empty()) return false;
    if (!IsDigitText(whole) || !IsDigitText(frac) || frac.size() > 2) return false;
    const std::optional<long long> v = ScaleDecimal(t, 2);
    // The 999999 cap enforces the four integer digits, for example "10000" scales to 1000000 and
    // is refused; out is written only on success, so a refused text leaves the old value.
    if (!v || *v < 0 || *v > QuickQuoteLogic::kMaxPriceCents) return false;
    cents = *v;
    return true;
}

// Zero shows as empty, which parses back to zero, so a cleared field round-trips.
std::string PriceText(long long cents) {
    return cents > 0 ? FormatScaled(cents, 2) : std::string();
}

std::string CountText(int n) {
    return n > 0 ? std::to_string(n) : std::string();
}

} // namespace

// Collects the distinct stock codes of the introducing-broker records that belong to the session's
// firm, in reference-data order, each with its name; with no session the list stays empty.
QuickQuoteLogic::QuickQuoteLogic(WindowContext &ctx, QuotePorts ports)
    : ctx_(ctx), ports_(std::move(ports)) {
    if (const SessionServices *s = ctx_.session()) {
        const std::string &firm = s->identity().brokerId;
        for (const TIntroBrokerRec &r : ctx_.reference().introBrokers()) {
            if (r.brokerCode != firm || r.stockCode.empty()) continue;
            if (std::find(codes_.begin(), codes_.end(), r.stockCode) != codes_.end()) continue;
            codes_.push_back(r.stockCode);
            items_.push_back(PadRightTo(r.stockCode, 6) + "-" +
                             ctx_.reference().StockName(r.stockCode));
        }
    }
}

// ---- stocks ------------------------------------------------------------------------------

std::string QuickQuoteLogic::stockText() const {
    return stockIndex_ >= 0 ? items_[static_cast<std::size_t>(stockIndex_)] : std::string();
}

std::string QuickQuoteLogic::stockCode() const {
    const std::string t = stockText();
    // The text before the first "-", trimmed, so "2330  -name" gives "2330"; with no "-" the whole
    // text is used.
    return Trim(std::string_view(t).substr(0, t.find('-')));
}

void QuickQuoteLogic::selectStock(int index) {
    // An index outside the list, including -1, means no stock.
    stockIndex_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    clearFields();
    // Each selection, even of the same stock, empties the fields and resets the message.
    setMessage(L("報價-無價格時將刪除現有報價"));
    changed();
}

bool QuickQuoteLogic::showStock(const std::string &code) {
    const std::string wanted = Trim(code);
    const auto it = std::find(codes_.begin(), codes_.end(), wanted);
    selectStock(it == codes_.end() ? -1 : static_cast<int>(it - codes_.begin()));
    return stockIndex_ >= 0;
}

// ---- fields ------------------------------------------------------------------------------

bool QuickQuoteLogic::setText(Field field, const std::string &text) {
    // The side follows from enum order: every bid field comes before AskPrice.
    const Side side = field < AskPrice ? Bid : Ask;
    switch (field) {
    case BidPrice:
    case AskPrice:
        return ParsePrice(text, price_[side]);
    case BidLots:
    case AskLots:
        return ParseCount(text, 5, lots_[side]);
    case BidOdd:
    case AskOdd:
        return ParseCount(text, 3, odd_[side]);
    default:
        return false;
    }
}

std::string QuickQuoteLogic::text(Field field) const {
    const Side side = field < AskPrice ? Bid : Ask;
    switch (field) {
    case BidPrice:
    case AskPrice:
        return PriceText(price_[side]);
    case BidLots:
    case AskLots:
        return CountText(lots_[side]);
    case BidOdd:
    case AskOdd:
        return CountText(odd_[side]);
    default:
        return {};
    }
}

void QuickQuoteLogic::clearFields() {
    price_ = {};
    lots_ = {};
    odd_ = {};
}

long long QuickQuoteLogic::AskFromBid(long long bidCents) {
    // Integer division truncates: a bid of 1000 cents (10.00) gives 100000 / 95 = 1052 cents
    // (10.52).
    return bidCents * 100 / 95;
}

long long QuickQuoteLogic::BidFromAsk(long long askCents) {
    // Adding 99 rounds up: 1052 x 95 = 99940, plus 99 is 100039, divided by 100 is 1000, so a
    // filled pair returns to its starting bid.
    return (askCents * 95 + 99) / 100;
}

int QuickQuoteLogic::DefaultLots(long long priceCents) {
    // Bands in cents: 1999 gives 5 lots, 2000 gives 3, and 10000 or more gives 2.
    return priceCents < 2000 ? 5 : priceCents < 10000 ? 3 : 2;
}

void QuickQuoteLogic::setDefaultLots(Side side) {
    lots_[side] = DefaultLots(price_[side]);
}

void QuickQuoteLogic::leavePrice(Side side) {
    // An empty price neither fills nor notifies, and a side keeps any volume already typed.
    if (price_[side] <= 0) return;
    const Side other = side == Bid ? Ask : Bid;
    if (lots_[side] == 0 && odd_[side] == 0) setDefaultLots(side);
    // A filled price only ever goes into an empty opposite side; a bid of 9999.99 would give an
    // ask of 1052630 cents, past the cap, so nothing is filled.
    if (price_[other] <= 0) {
        const long long filled = side == Bid ? AskFromBid(price_[side]) : BidFromAsk(price_[side]);
        // An ask past the largest price the field holds is left for the dealer to enter.
        if (filled > 0 && filled <= kMaxPriceCents) {
            price_[other] = filled;
            setDefaultLots(other);
        }
    }
    changed();
}

// ---- sending -----------------------------------------------------------------------------

std::string QuickQuoteLogic::volumeProblem() const {
    // Codes starting with 'T' need 2000 shares on both sides whatever the prices, even on a side
    // with no price.
    if (stockCode().rfind('T', 0) == 0) {
        if (shares(Bid) < 2000) return L("報買量<2000股？請修正");
        if (shares(Ask) < 2000) return L("報賣量<2000股？請修正");
        return {};
    }
    static const char *const kBid[] = {"有報買價，但報買量<5000股？請修正",
                                       "有報買價，但報買量<3000股？請修正",
                                       "有報買價，但報買量<2000股？請修正"};
    static const char *const kAsk[] = {"有報賣價，但報賣量<5000股？請修正",
                                       "有報賣價，但報賣量<3000股？請修正",
                                       "有報賣價，但報賣量<2000股？請修正"};
    for (Side side : {Bid, Ask}) {
        const long long p = price_[side];
        if (p <= 0) continue;
        // The band picks both the minimum and the message: a price of 15.00 is band 0 and needs
        // 5000 shares, so 4 lots and 999 odd shares (4999) are refused.
        const int band = p < 2000 ? 0 : p < 10000 ? 1 : 2;
        const long long needed = band == 0 ? 5000 : band == 1 ? 3000 : 2000;
        if (shares(side) < needed) return L(side == Bid ? kBid[band] : kAsk[band]);
    }
    return {};
}

bool QuickQuoteLogic::confirmPrices() {
    // Equal prices warn as well; declining any confirmation cancels the whole send.
    if (price_[Bid] > 0 && price_[Ask] > 0 && price_[Bid] >= price_[Ask]) {
        const std::string warning = L("股票「") + stockText() + L("」") + "\r\n" + L("的報買價 ") +
                                    PriceText(price_[Bid]) + L(" >= 報賣價 ") +
                                    PriceText(price_[Ask]);
        if (!ports_.confirmPrice(warning)) return false;
    }
    const std::string code = stockCode();
    for (Side side : {Bid, Ask}) {
        if (price_[side] <= 0) continue;
        const QuotePriceCheck c = ports_.checkPrice(code, side, PriceText(price_[side]));
        if (!c.ok && !ports_.confirmPrice(c.message)) return false;
    }
    return true;
}

RecordBuilder QuickQuoteLogic::record(const RecordLayout &layout, Side side, int seq) const {
    // Every record carries the origin id, the local time as HHmmss and status "0000"; side "1" is
    // bid and "2" is ask.
    RecordBuilder b(layout);
    b.originId(ctx_.originId())
        .time(ctx_.now().toString(QStringLiteral("HHmmss")).toStdString())
        .status("0000");
    b.set("resend", "N").set("seq", seq).set("stock", stockCode());
    b.set("side", side == Bid ? "1" : "2");
    return b;
}

std::string QuickQuoteLogic::deletion(Side side, int seq) const {
    return record(quote::Deletion, side, seq).str();
}

std::string QuickQuoteLogic::entry(Side side, int seq) const {
    RecordBuilder b = record(quote::Entry, side, seq);
    // Both fit: prices are at most 9999.99, volumes at most 99,999 lots and 999 shares.
    b.setScaled("price", price_[side]);
    b.setScaled("volume", shares(side));
    return b.str();
}

bool QuickQuoteLogic::send() {
    SessionServices *session = ctx_.session();
    if (!session || stockCode().empty()) return false;
    const std::string problem = volumeProblem();
    if (!problem.empty()) {
        ctx_.dialogs().warning(nullptr, cp950::toUnicode(problem));
        return false;
    }
    if (!confirmPrices()) return false;

    // Clearing the kept numbers first means answers to earlier records no longer match and are
    // only logged.
    kept_ = {};
    auto keep = [&](Slot slot) {
        const int seq = session->nextQuoteSeq();
        // Each number is taken from the session counter as the record is built, and padded to five
        // characters so it can be compared with the first five characters of an answer's
        // reference.
        kept_[slot] = PadLeftTo(std::to_string(seq), 5);
        return seq;
    };
    // Both deletions always go first, so the old quotation is removed before any new price is
    // entered; a side without a price is simply left deleted.
    ctx_.sendRecord(deletion(Bid, keep(DeleteBid)));
    ctx_.sendRecord(deletion(Ask, keep(DeleteAsk)));
    if (price_[Bid] > 0) ctx_.sendRecord(entry(Bid, keep(EnterBid)));
    if (price_[Ask] > 0) ctx_.sendRecord(entry(Ask, keep(EnterAsk)));
    return true;
}

void QuickQuoteLogic::deleteQuote() {
    SessionServices *session = ctx_.session();
    // Unlike send, this runs no volume or price checks and keeps the other kept numbers, so
    // answers to the entries sent earlier still match.
    if (!session || stockCode().empty()) return;
    for (Side side : {Bid, Ask}) {
        if (price_[side] <= 0) continue;
        const Slot slot = side == Bid ? DeleteBid : DeleteAsk;
        const int seq = session->nextQuoteSeq();
        kept_[slot] = PadLeftTo(std::to_string(seq), 5);
        ctx_.sendRecord(deletion(side, seq));
    }
}

void QuickQuoteLogic::onRecord(const std::string &record) {
    static const FieldRef reference(quote::Answer, "reference");
    const RecordHeader h = RecordHeader::parse(record);
    if (h.functionCode == quote::Answer.functionCode) {
        // A reference shorter than five characters never matches; empty kept slots cannot match a
        // five-character number.
        const std::string seq = reference.raw(record).substr(0, 5);
        const auto it = seq.size() == 5 ? std::find(kept_.begin(), kept_.end(), seq) : kept_.end();
        if (it != kept_.end()) {
            static const char *const kLabels[] = {"報價-刪除報買價", "報價-刪除報賣價",
                                                  "報價-報買價", "報價-報賣價"};
            const std::string outcome =
                h.status == "0000" ? L("完成 ") : ctx_.errorText("0810", h.status);
            // The label follows the slot order DeleteBid, DeleteAsk, EnterBid, EnterAsk, so the
            // found position indexes kLabels directly.
            setMessage(L(kLabels[it - kept_.begin()]) + outcome);
            changed();
            return;
        }
    }
    // Anything else, including an answer whose number is not kept, is only logged.
    ctx_.log(L("報價確認視窗收到不明訊息[") + record + "]");
}

void QuickQuoteLogic::setMessage(const std::string &text) {
    message_ = text;
}

void QuickQuoteLogic::changed() {
    // The guard lets the logic run with no view attached.
    if (onChanged) onChanged();
}
