/*
 * Runs the order-entry strip's logic, with no widgets: it holds the field texts and invalid marks,
 * checks them on leaving and before sending, and builds new-order, over-limit and change records.
 * A send sets `inFlight` and moves the state to Waiting. `answer()` then matches the reply by
 * request sequence, passes successes to the order list services and returns to Idle or Change. A
 * time-out either resends the same record or moves it to `givenUp`, so that a late reply can still
 * be listed through `lateAnswer()`. `start()` also asks for the market data file, and `fileAck()`
 * reads it into the reference prices used by the price-range warning and the hard limits.
 */
#include "orders/orderentry_logic.h"

#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/orderformats.h"
#include "shell/accountcheck.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/orderwarning.h"

#include <cmath>
#include <fstream>

namespace orders {

namespace {

// Every literal below goes through `cp950::lit`, and dialogs turn the result back with
// `cp950::toUnicode`, so built texts and record fields can be concatenated in one encoding.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A market data file code is exactly three ASCII letters or digits; any other length or character
// is rejected.
bool isFileCode(const std::string &code) {
    if (code.size() != 3) return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// A price text as x 100: a number with 0 < price < 9999.9901, rounded to two decimals.
std::optional<long long> priceCentsOf(const std::string &text) {
    // With four decimals kept, the bounds are exclusive. For example, "12.345" gives 123450, and
    // adding 50 before the division rounds half up: 123500/100 = 1235, that is 12.35. An input of
    // 0.0001 to 0.0049 passes the first check but rounds to 0 cents and is refused below.
    const std::optional<long long> p4 = ScaleDecimal(Trim(text), 4);
    if (!p4 || *p4 <= 0 || *p4 >= 99999901) return std::nullopt;
    const long long cents = (*p4 + 50) / 100;
    if (cents < 1) return std::nullopt;
    return cents;
}

// Rounds to the nearest whole cent. Callers add 0.009 first where a bound must move up one cent on
// an exact value.
long long round2(double v) {
    return std::llround(v * 100.0);
}

// Each field of these record layouts is read with `raw(record)`. The answer's `seq` is matched
// against the request sequence of the record in flight or given up.
const FieldRef kAnswerSeq(OrderAnswer, "seq"), kAnswerOpen(OrderAnswer, "openQuantity"),
    kAnswerMarketSeq(OrderAnswer, "marketSeq");
const FieldRef kNewOrderNo(NewOrder, "orderNo");
const FieldRef kChangeNoticeSeq(book::OrderChange, "marketSeq");
const FieldRef kMarketAnswerCode(book::MarketQueryAnswer, "fileCode");

} // namespace

// A record sent by the strip.
struct SentRecord {
    // The whole built record, kept so it can be resent after a time-out and appended to the answer
    // for the order list.
    std::string record;
    // Chooses between list service 503 (new) and 502 (change) when the answer arrives.
    bool isNew = true;
    int kind = 1;        // 1 normal, 3 over-limit
    bool hard = false;   // outside the hard limits
    std::string orderNo; // as shown in the strip (for the time-out text)
};

// The fields, the record in flight and the records given up after a time-out.
struct OrderEntryLogic::Private {
    using Sent = SentRecord;
    // Read through `text()`, which inserts an empty entry for a field never set.
    std::map<Field, std::string> texts;
    std::map<Field, bool> marks;
    // Set only between a send and its answer, time-out refusal, abandonment or `close()`. Holds at
    // most one record, since sends are refused while Waiting.
    std::optional<Sent> inFlight;
    // Kept until a late answer with that sequence arrives; entries whose answer never comes stay
    // for the object's life.
    std::map<std::string, Sent> givenUp; // by the sequence number the answer echoes
    // Cleared when the matching file acknowledgement arrives, so a repeated acknowledgement is
    // ignored.
    std::string marketFileCode;          // the market data file being downloaded
};

OrderEntryLogic::OrderEntryLogic(WindowContext &ctx) : d_(std::make_unique<Private>()), ctx_(ctx) {
    // The wait calls back into this object on expiry; the destructor removes the hook so it never
    // fires after destruction.
    ctx_.answerWait().onTimedOut = [this] { timedOut(); };
}

OrderEntryLogic::~OrderEntryLogic() {
    ctx_.answerWait().onTimedOut = nullptr;
}

// ---- helpers --------------------------------------------------------------------------------

static std::string ownBroker(WindowContext &ctx) {
    // Without a session the broker is "0000", so `brokerIsT` is false and the broker comparisons
    // in `send()` use that value.
    SessionServices *s = ctx.session();
    return s ? PadLeftTo(s->identity().brokerId, 4, '0') : std::string("0000");
}

static bool brokerIsT(WindowContext &ctx) {
    const std::string b = ownBroker(ctx);
    // A fourth character 'T' marks a broker whose account is always "0000000"; `start`, `enter`,
    // `leave` and `clear` all force that text.
    return b.size() >= 4 && b[3] == 'T';
}

static std::string nextOrderNo(WindowContext &ctx) {
    SessionServices *s = ctx.session();
    return s ? PadLeftTo(s->orderNo(), 4, '0') : std::string("0000");
}

// Appends one CRLF-terminated line to "OA<date>.log" in the log folder. The date is the session's
// business date, or today when there is none, and each line is prefixed by the time. A file that
// cannot be opened drops the line silently.
static void orderLog(WindowContext &ctx, const std::string &text) {
    SessionServices *s = ctx.session();
    const std::string date = s && !s->identity().businessDate.empty()
                                 ? s->identity().businessDate
                                 : ctx.now().date().toString("yyyyMMdd").toStdString();
    std::ofstream out(ctx.folders().log + "OA" + date + ".log", std::ios::binary | std::ios::app);
    if (out) out << ctx.now().time().toString("hh:mm:ss").toStdString() << ' ' << text << "\r\n";
}

static void changed(OrderEntryLogic &l) {
    if (l.onChanged) l.onChanged();
}

// Non-const access through the pointer: an unknown field is created empty and a reference to it
// returned.
const std::string &OrderEntryLogic::text(Field f) const {
    return d_->texts[f];
}

void OrderEntryLogic::setText(Field f, const std::string &text) {
    d_->texts[f] = text;
}

bool OrderEntryLogic::invalid(Field f) const {
    // A field never marked counts as valid.
    auto it = d_->marks.find(f);
    return it != d_->marks.end() && it->second;
}

bool OrderEntryLogic::enabled(Field f) const {
    // Waiting locks every field. A change allows only the volume, since only a reduction is sent.
    // Idle allows everything except the broker when `brokerEditable_` is false.
    switch (state_) {
    case State::Waiting:
        return false;
    case State::Change:
        return f == Field::Volume;
    case State::Idle:
        return f != Field::Broker || brokerEditable_;
    }
    return false;
}

// ---- creation and activation ----------------------------------------------------------------

void OrderEntryLogic::start() {
    // The market data file gives the reference prices.
    RecordBuilder q(book::MarketQuery);
    // The query carries a count of 0. Its answer comes back as `MarketQueryAnswer` and names the
    // file to download (see `receiveRecord`).
    q.originId(ctx_.originId()).time(ctx_.now().toString("hhmmss").toStdString()).status("0000");
    q.set("count", 0LL);
    const std::string c31 = q.str();
    ctx_.sendRecord(c31);
    orderLog(ctx_, "C->S:" + c31);

    // Each setting is read before its default is written, so an empty value falls back through the
    // `...Def` parser to the same default.
    std::string v = ctx_.setting("OPriceRange");
    if (v.empty()) ctx_.setSetting("OPriceRange", "0.3");
    range_ = StrToFloatDef(v, 0.3);
    // A range outside [0, 10) is reset to 0.3, i.e. ±30% around the reference price.
    if (!(range_ >= 0.0 && range_ < 10.0)) range_ = 0.3;
    v = ctx_.setting("MaxQ");
    if (v.empty()) ctx_.setSetting("MaxQ", "500");
    // The warning fires when the quantity exceeds this value. MaxQ 500 gives 499, so 500 lots or
    // more is warned.
    lotLimit_ = StrToIntDef(v, 500) - 1;
    v = ctx_.setting("MinOrder");
    if (v.empty()) ctx_.setSetting("MinOrder", "100");
    oddLot_ = StrToIntDef(v, 100);
    // Only the exact setting "QP" puts the quantity first; anything else, including empty, keeps
    // price first.
    priceFirst_ = Trim(ctx_.setting("SequencePQ")) != "QP";

    labVolume_.clear();
    labOrderSeq_.clear();
    if (SessionServices *s = ctx_.session()) s->nextOrderCounter();
    d_->texts[Field::OrderNo] = nextOrderNo(ctx_);
    if (brokerIsT(ctx_)) d_->texts[Field::Account] = "0000000";
    const std::string broker = ownBroker(ctx_);
    d_->texts[Field::Broker] = broker;
    // The broker field is editable for a code like "9x00" (first '9', last two "00") or for a
    // non-'9' code ending in '0'. For example, "1230" is editable and "1234" is not.
    brokerEditable_ = (broker[0] == '9' && broker.compare(2, 2, "00") == 0) ||
                      (broker[0] != '9' && broker[3] == '0');
    state_ = State::Idle;
    changed(*this);
}

void OrderEntryLogic::activate() {
    // Outside a change and while not waiting, an order number that is empty, or alphanumeric and
    // below the session's next number, is raised to it. Comparison is on four-character
    // left-padded strings, so "12" becomes "0012" before comparing.
    if (!changeMode_ && state_ != State::Waiting) {
        std::string &no = d_->texts[Field::OrderNo];
        const std::string next = nextOrderNo(ctx_);
        if (Trim(no).empty() || (IsAlnumText(Trim(no)) && PadLeftTo(Trim(no), 4, '0') < next))
            no = next;
        changed(*this);
    }
    if (onFocus) onFocus(Field::OrderNo);
}

// ---- fields ---------------------------------------------------------------------------------

void OrderEntryLogic::toggleSide() {
    if (!enabled(Field::Side)) return;
    buy_ = !buy_;
    changed(*this);
}

void OrderEntryLogic::toggleUnit() {
    // The `enabled()` check makes this a no-op while Waiting or during a change.
    if (!enabled(Field::Unit)) return;
    lots_ = !lots_;
    const std::string v = Trim(d_->texts[Field::Volume]);
    int n = 0;
    // Switching to shares marks 1000 or more as invalid, since in shares the limit is below one
    // lot; switching back to lots clears the mark.
    if (!lots_ && ParseInt(v, n) && n >= 1000)
        d_->marks[Field::Volume] = true;
    else if (lots_)
        d_->marks[Field::Volume] = false;
    changed(*this);
}

void OrderEntryLogic::enter(Field f) {
    d_->marks[f] = false;
    // Entering an empty order number outside a change refills it. Entering the stock clears it so
    // a new choice can be typed, but a change keeps the order's stock.
    if (f == Field::OrderNo && Trim(d_->texts[f]).empty() && !changeMode_)
        d_->texts[f] = nextOrderNo(ctx_);
    if (f == Field::Account && brokerIsT(ctx_)) d_->texts[f] = "0000000";
    if (f == Field::Stock && !changeMode_) d_->texts[f].clear();
    changed(*this);
}

// Returns false to keep focus on the field. Some errors only set a mark and still let focus leave,
// and `send()` then refuses on the mark.
bool OrderEntryLogic::leave(Field f) {
    std::string &t = d_->texts[f];
    bool stay = false;
    switch (f) {
    case Field::OrderNo: {
        const std::string no = Trim(t);
        // An empty order number keeps focus without a message.
        if (no.empty()) {
            stay = true;
        } else if (!IsAlnumText(no) || no.size() > 4) {
            ctx_.dialogs().error(nullptr, cp950::toUnicode(L("委託單號錯誤(不合法字元)，請修正")));
            d_->marks[f] = true;
            stay = true;
        } else if (!changeMode_) {
            const std::string padded = PadLeftTo(no, 4, '0');
            const std::string next = nextOrderNo(ctx_);
            if (padded < next) {
                // For example, with next number "0015", typing "12" pads to "0012" and is refused;
                // typing "20" is stored as "0020".
                ctx_.dialogs().error(nullptr, cp950::toUnicode(L("委託單號錯誤(小於目前的單號") +
                                                               next + L(")，請修正")));
                d_->marks[f] = true;
                stay = true;
            } else {
                t = padded;
            }
        }
        break;
    }
    case Field::Broker:
    case Field::Account: {
        std::string &acc = d_->texts[Field::Account];
        if (brokerIsT(ctx_)) {
            acc = "0000000";
            d_->marks[Field::Account] = false;
            break;
        }
        const std::string a = Trim(acc);
        // Leaving the broker before any account is typed does not mark the account invalid.
        if (a.empty() && f == Field::Broker) break; // nothing typed yet
        const std::string padded = PadLeftTo(a, 7, '0');
        // The account must be all digits, at most seven long. It is padded to seven and must pass
        // the check digit against the broker padded to four.
        if (!a.empty() && IsDigitText(a) && a.size() <= 7 &&
            AccountCheckDigitValid(PadLeftTo(Trim(d_->texts[Field::Broker]), 4, '0'), padded)) {
            acc = padded;
            d_->marks[Field::Account] = false;
        } else {
            d_->marks[Field::Account] = true;
        }
        break;
    }
    case Field::Price:
        if (!Trim(t).empty()) {
            if (std::optional<long long> c = priceCentsOf(t)) {
                // A valid price is rewritten with two decimals, for example "12.3" as "12.30". An
                // invalid one is marked but does not hold focus.
                t = FormatScaled(*c, 2);
            } else {
                d_->marks[f] = true;
            }
        }
        break;
    case Field::Volume: {
        const std::string v = Trim(t);
        if (!v.empty()) {
            int n = 0;
            // Non-digit text holds focus. A zero, or 1000 or more in share units, only marks the
            // field.
            if (!IsDigitText(v) || !ParseInt(v, n)) {
                d_->marks[f] = true;
                stay = true;
            } else if (n == 0 || (!lots_ && n >= 1000)) {
                d_->marks[f] = true;
            }
        }
        break;
    }
    case Field::Stock: {
        const std::string s = t;
        // The search starts at index 1, and the code is the text before " - ". "2330 - name" gives
        // "2330". Text without the separator is used whole as the code, and a found stock is
        // rewritten to "code - name".
        std::size_t dash = s.find(" - ", 1);
        const std::string code = Trim(dash == std::string::npos ? s : s.substr(0, dash));
        const TStockRec *rec = code.empty() ? nullptr : ctx_.reference().FindStock(code);
        if (rec) {
            t = rec->code + " - " + rec->name;
        } else {
            if (!code.empty())
                ctx_.dialogs().error(
                    nullptr, cp950::toUnicode(L("委託下單錯誤:\r\n無此檔股票！【股票代號︰") +
                                              code + L("】")));
            // An unknown code is reported only when something was typed, and the field is emptied
            // either way.
            t.clear();
        }
        break;
    }
    default:
        break;
    }
    changed(*this);
    return !stay;
}

std::string OrderEntryLogic::priceLabel() const {
    // Only the first four characters are taken as the code, unlike `stockCode()`, which splits at
    // " - ".
    const std::string code = Trim(d_->texts[Field::Stock].substr(0, 4));
    if (code.empty() || !ctx_.reference().FindStock(code)) return L("價格");
    return L("價格(") + ctx_.reference().StockCurrencyName(code) + ")";
}

bool OrderEntryLogic::priceLabelForeign() const {
    const std::string code = Trim(d_->texts[Field::Stock].substr(0, 4));
    return !code.empty() && ctx_.reference().IsForeignCurrencyStock(code);
}

std::vector<std::string> OrderEntryLogic::stockItems() const {
    std::vector<std::string> items;
    for (const TStockRec &s : ctx_.reference().stocks())
        items.push_back(s.code + " - " + s.name);
    return items;
}

void OrderEntryLogic::swapOrder() {
    priceFirst_ = !priceFirst_;
    // Stored as "PQ" or "QP", which `start()` reads back on the next creation.
    ctx_.setSetting("SequencePQ", priceFirst_ ? "PQ" : "QP");
    changed(*this);
}

// ---- sending --------------------------------------------------------------------------------

std::pair<long long, long long> OrderEntryLogic::WarningBounds(long long refCents, double range) {
    // Example: a reference of 5000 cents (50.00) and range 0.3 give upper round2(65.0) = 6500 and
    // lower round2(35.0 + 0.009) = round2(35.009) = 3501. The accepted range is therefore 35.01 to
    // 65.00.
    const double p = static_cast<double>(refCents) / 100.0;
    const long long upper = round2((1.0 + range) * p);
    const long long lower = round2((1.0 - range) * p + 0.009);
    return {lower, upper};
}

bool OrderEntryLogic::OutsideHardLimits(long long priceCents, long long refCents) {
    // A price is outside when below 30% or above 200% of the reference, or more than 20000 cents
    // (200.00) away from it. With a reference of 5000: below 1501 or above 10000. With no
    // reference (0), the upper bound is 0, so every positive price counts as outside.
    const double p = static_cast<double>(refCents) / 100.0;
    return priceCents < round2(0.3 * p + 0.009) || priceCents > round2(2.0 * p) ||
           priceCents < refCents - 20000 || priceCents > refCents + 20000;
}

namespace {
// The first check before any send that fails, or None.
OrderEntryLogic::Field firstFailure(OrderEntryLogic &l, WindowContext &ctx) {
    using F = OrderEntryLogic::Field;
    // Only the order number gets a dialog here; the other failures just return the field for the
    // caller to focus.
    const std::string no = Trim(l.text(F::OrderNo));
    if (no.empty() || !IsAlnumText(no)) {
        ctx.dialogs().error(nullptr, cp950::toUnicode(L("委託單編號錯誤")));
        return F::OrderNo;
    }
    if (Trim(l.text(F::Account)).empty() || l.invalid(F::Account)) return F::Account;
    if (Trim(l.text(F::Stock)).empty()) return F::Stock;
    // The price is parsed again rather than trusting the mark alone, so a value set by
    // `changeRequest` without passing `leave()` is still checked.
    if (Trim(l.text(F::Price)).empty() || l.invalid(F::Price) || !priceCentsOf(l.text(F::Price)))
        return F::Price;
    int n = 0;
    if (Trim(l.text(F::Volume)).empty() || l.invalid(F::Volume) ||
        !ParseInt(Trim(l.text(F::Volume)), n) || n <= 0)
        return F::Volume;
    return F::None;
}

std::string stockCode(const std::string &field) {
    // Same split as in `leave()`: the code before " - ", or the whole trimmed text.
    std::size_t dash = field.find(" - ", 1);
    return Trim(dash == std::string::npos ? field : field.substr(0, dash));
}

std::string hhmmss(WindowContext &ctx) {
    return ctx.now().toString("hhmmss").toStdString();
}
} // namespace

static bool seqAvailable(WindowContext &ctx) {
    SessionServices *s = ctx.session();
    // Refuses when there is no session or the next order-trade sequence would pass `kMaxOrderSeq`.
    // The refusal is shown, logged at level 2 and written to the order log.
    if (s && s->orderTradeSeq() + 1 <= kMaxOrderSeq) return true;
    const std::string text = L("委託及交易序號已達上限(99999)，無法再送出委託，請重新登入後再下單");
    ctx.dialogs().error(nullptr, cp950::toUnicode(text));
    ctx.log(text, 2);
    orderLog(ctx, text);
    return false;
}

bool OrderEntryLogic::send() {
    // The checks run in order: field checks, then the warnings collected into one confirmation,
    // then the sequence limit only for a new order. A refused confirmation focuses the price if
    // the price warning was among them, else the volume.
    if (state_ == State::Waiting) return false;
    const Field bad = firstFailure(*this, ctx_);
    if (bad != Field::None) {
        if (onFocus) onFocus(bad);
        return false;
    }
    // Safe to dereference because `firstFailure` already rejected an unparsable price.
    const std::string price = FormatScaled(*priceCentsOf(text(Field::Price)), 2);
    const std::string stock = stockCode(text(Field::Stock));
    const int qty = StrToIntDef(Trim(text(Field::Volume)), 0);
    std::string first, second;
    bool priceWarned = false;
    // Builds two parallel texts: `first` lists the entered values under one heading, and `second`
    // the matching reasons, one per line.
    auto add = [&](const std::string &f, const std::string &s) {
        if (first.empty())
            first = L("提醒您:");
        else
            second += "\r\n";
        first += "\r\n" + f;
        second += s;
    };
    // The price range is checked only for new orders, and only when the stock has a reference
    // price from the downloaded file.
    if (!changeMode_) {
        auto it = refPrices_.find(stock);
        if (it != refPrices_.end()) {
            const auto [lower, upper] = WarningBounds(it->second, range_);
            const long long cents = *priceCentsOf(price);
            if (cents > upper || cents < lower) {
                priceWarned = true;
                add(L("您下單委託價格︰ ") + price,
                    L("與前日均價[") + FormatScaled(it->second, 2) + L("]比較") + "\r\n" +
                        L("超過您設定的價格範圍[") + FormatScaled(lower, 2) + L("～") +
                        FormatScaled(upper, 2) + "]" + "\r\n" + L("[目前您設定價格範圍為±") +
                        std::to_string(std::llround(range_ * 100.0)) + "%]");
            }
        }
    }
    // In lots, more than `lotLimit_` warns; in shares, a quantity at or below `oddLot_` warns.
    // Example: `oddLot_` 100 warns for 100 shares but not for 101.
    if (lots_ && qty > lotLimit_)
        add(L("您下單委託數量︰  ") + std::to_string(qty) + L("張"),
            L("下單數量 [") + std::to_string(qty) + "]" + L("超過 ") + std::to_string(lotLimit_) +
                L("張"));
    if (!lots_ && qty <= oddLot_)
        add(L("您下單委託數量︰  ") + std::to_string(qty) + L("股"),
            L("下單數量 [") + std::to_string(qty) + "]" + L("≦ ") + std::to_string(oddLot_) +
                L("股"));
    const std::string broker = Trim(text(Field::Broker));
    // A typed broker that differs from the session's own broker needs confirming.
    if (broker != ownBroker(ctx_))
        add(L("您下單的委託券商代號︰  ") + broker,
            L("不是您自已的券商代號 [") + ownBroker(ctx_) + "]");
    if (!first.empty()) {
        second +=
            "\r\n\r\n" + L("請再次確認!") + "\r\n" + L("返回︰返回修改；下單︰繼續將資料傳送到QAX");
        if (!ConfirmOrderWarning(ctx_, first, second)) {
            if (onFocus) onFocus(priceWarned ? Field::Price : Field::Volume);
            return false;
        }
    }
    if (!changeMode_) {
        if (!seqAvailable(ctx_)) return false;
        return sendNew(1);
    }
    return sendChange();
}

bool OrderEntryLogic::sendOverLimit() {
    // Only from Idle, so a change can never become an over-limit send. It carries only the
    // quantity warnings, not the price range or broker check.
    if (state_ != State::Idle) return false;
    const Field bad = firstFailure(*this, ctx_);
    if (bad != Field::None) {
        if (onFocus) onFocus(bad);
        return false;
    }
    const int qty = StrToIntDef(Trim(text(Field::Volume)), 0);
    std::string first, second;
    auto add = [&](const std::string &f, const std::string &s) {
        if (first.empty())
            first = L("提醒您:");
        else
            second += "\r\n";
        first += "\r\n" + f;
        second += s;
    };
    if (lots_ && qty > lotLimit_)
        add(L("您下單委託數量︰  ") + std::to_string(qty) + L("張"),
            L("下單數量 [") + std::to_string(qty) + "]" + L("超過 ") + std::to_string(lotLimit_) +
                L("張"));
    if (!lots_ && qty <= oddLot_)
        add(L("您下單委託數量︰  ") + std::to_string(qty) + L("股"),
            L("下單數量 [") + std::to_string(qty) + "]" + L("≦ ") + std::to_string(oddLot_) +
                L("股"));
    if (!first.empty()) {
        second +=
            "\r\n\r\n" + L("請再次確認!") + "\r\n" + L("返回︰返回修改；下單︰繼續將資料傳送到QAX");
        if (!ConfirmOrderWarning(ctx_, first, second)) {
            if (onFocus) onFocus(Field::Volume);
            return false;
        }
    }
    if (!seqAvailable(ctx_)) return false;
    return sendNew(3);
}

bool OrderEntryLogic::sendNew(int kind) {
    SessionServices *s = ctx_.session();
    if (!s) return false;
    const long long cents = *priceCentsOf(text(Field::Price));
    const long long qty = StrToIntDef(Trim(text(Field::Volume)), 0);
    NewOrderFields f;
    f.originId = ctx_.originId();
    f.time = hhmmss(ctx_);
    // The sequence is taken as current plus one, but the session counter is advanced only after
    // the record builds. A failed build leaves it unused.
    f.seq = s->orderTradeSeq() + 1;
    f.broker = PadLeftTo(Trim(text(Field::Broker)), 4, '0');
    f.terminalCode = s->identity().terminalCode.empty() ? " " : s->identity().terminalCode;
    f.orderNo = Trim(text(Field::OrderNo));
    f.account = Trim(text(Field::Account));
    f.stock = stockCode(text(Field::Stock));
    f.unit = lots_ ? '1' : '2';
    // Side '1' buy or '2' sell; an over-limit order (kind 3) adds 2, giving '3' or '4'. Unit '1'
    // is lots and '2' is shares, and the quantity is always sent in shares (lots × 1000).
    f.side = static_cast<char>((buy_ ? '1' : '2') + (kind == 3 ? 2 : 0));
    f.priceCents = cents;
    f.quantityShares = lots_ ? qty * 1000 : qty;
    auto it = refPrices_.find(f.stock);
    // Recorded with the send so that the 0030 rejection text in `answer()` can tell which kind of
    // order to use next.
    const bool hard = OutsideHardLimits(cents, it == refPrices_.end() ? 0 : it->second);
    std::optional<std::string> record = BuildNewOrder(f);
    if (!record) return false;
    s->nextOrderTradeSeq();
    // A new order drops any change context left in the labels.
    labVolume_.clear();
    labOrderSeq_.clear();
    Private::Sent sent;
    sent.record = *record;
    sent.isNew = true;
    sent.kind = kind;
    sent.hard = hard;
    sent.orderNo = PadLeftTo(f.orderNo, 4, '0');
    d_->inFlight = sent;
    return transmit();
}

bool OrderEntryLogic::sendChange() {
    SessionServices *s = ctx_.session();
    if (!s) return false;
    const long long qty = StrToIntDef(Trim(text(Field::Volume)), 0);
    const long long newShares = lots_ ? qty * 1000 : qty;
    // `labVolume_` holds the order's current shares from `changeRequest`, and the record carries
    // the amount taken off. Example: 5000 shares now and 3 lots typed give a reduction of 2000;
    // typing 5 lots gives 0 and is refused.
    const long long before = StrToIntDef(Trim(labVolume_), 0);
    // Nothing to take off is refused like a rise: the exchange only lowers a quantity.
    if (before - newShares <= 0) {
        ctx_.dialogs().error(nullptr,
                             cp950::toUnicode(L("委託修改數量必須小於") + std::to_string(before)));
        if (onFocus) onFocus(Field::Volume);
        return false;
    }
    if (!seqAvailable(ctx_)) return false;
    std::optional<std::string> record = BuildChangeOrder(
        ctx_.originId(), hhmmss(ctx_), s->orderTradeSeq() + 1, labOrderSeq_, before - newShares);
    if (!record) {
        orderLog(ctx_, "SendModifyData - Excpet...");
        return false;
    }
    s->nextOrderTradeSeq();
    Private::Sent sent;
    sent.record = *record;
    sent.isNew = false;
    // A change keeps the typed order number unpadded, and its `kind` and `hard` stay at their
    // defaults.
    sent.orderNo = Trim(text(Field::OrderNo));
    d_->inFlight = sent;
    return transmit();
}

bool OrderEntryLogic::transmit() {
    const std::string &record = d_->inFlight->record;
    // Sent as a request, unlike the market query, and `answer()` accepts the reply only while
    // `ctx_.answerWait()` reports waiting. The state then stays Waiting until the answer, a
    // time-out refusal or a change notice.
    ctx_.sendRequest(record);
    orderLog(ctx_, "C->S:" + record);
    state_ = State::Waiting;
    changed(*this);
    return true;
}

// ---- clear, hide, close ---------------------------------------------------------------------

void OrderEntryLogic::clear() {
    // The state returns to Idle only when no answer is awaited, so clearing during a send keeps
    // the fields locked.
    changeMode_ = false;
    if (!ctx_.answerWait().waiting()) state_ = State::Idle;
    d_->texts[Field::Account] = brokerIsT(ctx_) ? "0000000" : "";
    d_->texts[Field::Price].clear();
    d_->texts[Field::Volume].clear();
    d_->texts[Field::Stock].clear();
    d_->marks.clear();
    lots_ = true;
    buy_ = true;
    // A held order sequence is handed back to the list through service 504 before the labels are
    // emptied.
    if (!labOrderSeq_.empty()) ctx_.service(svc::cmdOrderList504, labOrderSeq_);
    labOrderSeq_.clear();
    labVolume_.clear();
    d_->texts[Field::OrderNo] = nextOrderNo(ctx_);
    d_->texts[Field::Broker] = ownBroker(ctx_);
    changed(*this);
}

void OrderEntryLogic::hide() {
    // Hiding during a change abandons it, so the list gets the order back. Outside a change the
    // fields stay for the next showing.
    if (changeMode_) clear();
    if (onHide) onHide();
}

void OrderEntryLogic::close() {
    // The record in flight is logged at level 1 and dropped, so its later answer finds neither
    // `inFlight` nor a `givenUp` entry and is ignored.
    if (d_->inFlight) {
        // Closing never hides an order whose answer is still awaited.
        const std::string text =
            L("委託視窗關閉時仍等候回覆,請至委託明細查詢確認:") + d_->inFlight->record;
        orderLog(ctx_, text);
        ctx_.log(text, 1);
        d_->inFlight.reset();
    }
    if (changeMode_ && !labOrderSeq_.empty()) ctx_.service(svc::cmdOrderList504, labOrderSeq_);
    changeMode_ = false;
    labOrderSeq_.clear();
    // Stopping the wait also keeps `timedOut()` from firing for the dropped record.
    ctx_.answerWait().stop();
}

// ---- received -------------------------------------------------------------------------------

void OrderEntryLogic::receiveRecord(const std::string &record) {
    // The function code is the first four characters. Only the three codes handled here are
    // written to the order log.
    const std::string fc = record.substr(0, 4);
    if (fc == OrderAnswer.functionCode || fc == book::OrderChange.functionCode ||
        fc == book::MarketQueryAnswer.functionCode)
        orderLog(ctx_, "S->C:" + record);
    if (fc == OrderAnswer.functionCode) {
        answer(record);
    } else if (fc == book::OrderChange.functionCode) {
        const std::string seq = kChangeNoticeSeq.raw(record);
        if (!labOrderSeq_.empty() && seq == labOrderSeq_) {
            // The order being changed changed at the exchange: the change is abandoned. A
            // change in flight keeps its place so that its answer still reaches the list.
            if (d_->inFlight) {
                // The change record moves to `givenUp` keyed by its request sequence, so
                // `answer()` still routes its late reply to `lateAnswer()`.
                d_->givenUp[RequestSeqOf(d_->inFlight->record)] = *d_->inFlight;
                d_->inFlight.reset();
            }
            ctx_.answerWait().stop();
            state_ = State::Idle;
            clear();
        }
    } else if (fc == book::MarketQueryAnswer.functionCode) {
        // Only answers whose window id matches this strip's origin id (after its first four
        // characters) with status "0000" are used.
        if (RecordHeader::parse(record).windowId() != ctx_.originId().substr(4)) return;
        if (RecordHeader::parse(record).status != "0000") return;
        const std::string code = kMarketAnswerCode.raw(record);
        if (!isFileCode(code)) {
            ctx_.log(L("委託：市場資料檔案代碼錯誤[") + record + "]", 1);
            return;
        }
        d_->marketFileCode = code;
        // The download's acknowledgement comes back through `fileAck()`, which requires this same
        // code.
        ctx_.requestDownload(code, ' ', ctx_.downloadFolder() + code);
    }
}

void OrderEntryLogic::answer(const std::string &record) {
    const std::string seq = kAnswerSeq.raw(record);
    // Answers for another window are ignored before any sequence check.
    if (RecordHeader::parse(record).windowId() != ctx_.originId().substr(4)) return;
    // An answer counts as current only if a record is in flight, the wait is still running and the
    // sequences match. Otherwise it is either a given-up record's late answer or ignored.
    const bool inFlight =
        d_->inFlight && ctx_.answerWait().waiting() && RequestSeqOf(d_->inFlight->record) == seq;
    if (!inFlight) {
        auto it = d_->givenUp.find(seq);
        if (it == d_->givenUp.end()) {
            orderLog(ctx_, L("非等候中的回覆,略過:") + record);
            ctx_.log(L("委託：非等候中的回覆,略過[") + record + "]", 1);
            return;
        }
        lateAnswer(record, it->second);
        d_->givenUp.erase(it);
        return;
    }
    const std::string status = RecordHeader::parse(record).status;
    const Private::Sent sent = *d_->inFlight;
    if (status == "0000") {
        const std::string market = kAnswerMarketSeq.raw(record);
        // A success must carry a seven-digit market sequence. Without one, the wait and `inFlight`
        // are left in place, so the time-out path decides.
        if (market.size() != 7 || !IsDigitText(market)) {
            // Without its market sequence number the order cannot be listed: the time-out
            // asks the dealer.
            orderLog(ctx_, L("委託成功回覆缺少市場序號:") + record);
            ctx_.log(L("委託：成功回覆缺少市場序號[") + record + "]", 1);
            return;
        }
    }
    ctx_.answerWait().stop();
    d_->inFlight.reset();
    if (status != "0000") {
        const std::string codeText = ctx_.errorText("0320", status);
        std::string shown;
        // Status 0030 is a price-range rejection. Normal orders and changes are told to use the
        // over-limit send, over-limit orders outside the hard limits another route, and over-limit
        // orders within them the normal send.
        if (status != "0030")
            shown = L("委託錯誤:") + codeText;
        else if (!sent.isNew || sent.kind == 1)
            shown =
                L("委託單價格錯誤:\r\r下單之委託價格超過Velmora規定之價格範圍，\r請檢核委託價格是否"
                  "正確。\r\r若仍須以此價格下單請執行【超限單】！");
        else if (sent.hard)
            shown =
                L("委託單價格錯誤:\r\r下單之委託價格超過Velmora規定之價格範圍，\r請以【放行單】方式"
                  "進行下單作業！\r請與Velmora交易部連繫作業方式");
        else
            shown = L(
                "委託單價格錯誤:\r\r下單之委託價格並未超過Velmora規定之價格範圍，\r請以【下單】鍵來"
                "進行下單作業！");
        ctx_.dialogs().error(nullptr, cp950::toUnicode(shown));
        orderLog(ctx_, L("委託錯誤:") + codeText);
        // On rejection the fields are kept for correction and the state returns to Change or Idle.
        state_ = changeMode_ ? State::Change : State::Idle;
        changed(*this);
        if (onFocusNext) onFocusNext();
        return;
    }
    // The order list gets the answer and the sent record joined by a comma: 503 for new orders,
    // 502 for changes.
    const std::string both = record + "," + sent.record;
    if (sent.isNew) {
        ctx_.service(svc::cmdOrderList503, both);
        const std::string used = kNewOrderNo.raw(sent.record);
        if (SessionServices *s = ctx_.session()) {
            // The session's order number is set to the one just used and then advanced, so
            // `nextOrderNo` gives the following one.
            s->setOrderNo(used);
            s->advanceOrderNo();
        }
        orderLog(ctx_, "ProcessServerResponse:OrderNo=" + used);
        orderLog(ctx_, "SendAddOK2OrderB:" + both);
    } else {
        ctx_.service(svc::cmdOrderList502, both);
        orderLog(ctx_, "SendModifyOK2OrderB:" + both);
    }
    labVolume_.clear();
    state_ = changeMode_ ? State::Change : State::Idle;
    // Declining "next order" hides the strip; either way the fields are cleared. `labOrderSeq_` is
    // emptied first, so `clear()` does not hand the order back through 504.
    if (!ctx_.dialogs().ask(nullptr, cp950::toUnicode(L("委託成功！\r詳細資料已登錄於[委託明細查詢]"
                                                        "視窗。\r是否進行下一筆?")))) {
        if (onHide) onHide();
    }
    labOrderSeq_.clear();
    clear();
    orderLog(ctx_, "MessageDlg:OrderNo=" + nextOrderNo(ctx_));
    if (onFocusNext) onFocusNext();
}

void OrderEntryLogic::lateAnswer(const std::string &record, const SentRecord &sent) {
    const std::string status = RecordHeader::parse(record).status;
    const std::string market = kAnswerMarketSeq.raw(record);
    // A late failure, or a success without a seven-digit market sequence, is only logged.
    if (status != "0000" || market.size() != 7 || !IsDigitText(market)) {
        orderLog(ctx_, L("逾時後收到回覆:") + record);
        ctx_.log(L("委託：逾時後收到回覆[") + record + "]", 1);
        return;
    }
    const std::string both = record + "," + sent.record;
    if (sent.isNew) {
        ctx_.service(svc::cmdOrderList503, both);
        // The order number is used: the next one lies past it.
        const std::string used = kNewOrderNo.raw(sent.record);
        // The session number is moved only forward: a late answer for an older number never lowers
        // it.
        if (SessionServices *s = ctx_.session(); s && used >= PadLeftTo(s->orderNo(), 4, '0')) {
            s->setOrderNo(used);
            s->advanceOrderNo();
        }
        orderLog(ctx_, "SendAddOK2OrderB(late):" + both);
        ctx_.log(L("委託：逾時後委託成功[") + used + "]", 1);
        // An idle strip showing a number now below the next one is raised, so the next send does
        // not reuse it.
        if (state_ == State::Idle && !changeMode_ &&
            PadLeftTo(Trim(d_->texts[Field::OrderNo]), 4, '0') < nextOrderNo(ctx_))
            d_->texts[Field::OrderNo] = nextOrderNo(ctx_);
    } else {
        ctx_.service(svc::cmdOrderList502, both);
        orderLog(ctx_, "SendModifyOK2OrderB(late):" + both);
    }
    changed(*this);
}

void OrderEntryLogic::changeRequest(const std::string &text) {
    const LineLayout &t = ChangeText;
    const std::string seq = t.raw(text, "marketSeq");
    SessionServices *s = ctx_.session();
    // While an answer is awaited or the session is in continuous import, the change is refused.
    // The order goes straight back to the list through 504, but only the waiting case shows a
    // dialog.
    if (ctx_.answerWait().waiting() || (s && s->continuousImport)) {
        if (ctx_.answerWait().waiting())
            ctx_.dialogs().warning(nullptr, cp950::toUnicode(L("委託報價尚未完成無法執行修改!")));
        // The list gets the order back at once rather than keeping it "修改中".
        ctx_.service(svc::cmdOrderList504, seq);
        return;
    }
    // A second change replaces the first, which goes back to the list.
    if (changeMode_ && !labOrderSeq_.empty() && labOrderSeq_ != seq)
        ctx_.service(svc::cmdOrderList504, labOrderSeq_);
    changeMode_ = true;
    state_ = State::Change;
    d_->marks.clear();
    d_->texts[Field::OrderNo] = t.raw(text, "orderNo");
    d_->texts[Field::Account] = t.text(text, "account");
    const std::string stock = t.text(text, "stock");
    const TStockRec *rec = ctx_.reference().FindStock(stock);
    d_->texts[Field::Stock] = stock + " - " + (rec ? rec->name : std::string("?????"));
    buy_ = t.text(text, "sideText") != L("賣");
    // A price that cannot be scaled is shown as its raw text. `firstFailure` then refuses it at
    // send.
    const std::optional<long long> price = t.scaled(text, "price");
    d_->texts[Field::Price] = price ? FormatScaled(*price, 2) : t.text(text, "price");
    const long long shares = t.scaled(text, "quantity").value_or(0);
    // The quantity label stays in shares, while the volume field shows lots (shares / 1000) unless
    // the unit text is shares. Example: 5000 shares in lots shows "5".
    labVolume_ = std::to_string(shares);
    lots_ = t.text(text, "unitText") != L("股");
    d_->texts[Field::Volume] = std::to_string(lots_ ? shares / 1000 : shares);
    labOrderSeq_ = seq;
    d_->texts[Field::Broker] = t.text(text, "broker");
    changed(*this);
    if (onFocus) onFocus(Field::Volume);
}

void OrderEntryLogic::fileAck(const std::string &ack) {
    const std::string status = records::FileAckText.raw(ack, "status");
    const std::string code = records::FileAckText.raw(ack, "fileCode");
    // Only a successful acknowledgement for the file this strip asked for is read. An unreadable
    // file is dropped, since the code is already cleared.
    if (status != "0000" || code.empty() || code != d_->marketFileCode) return;
    d_->marketFileCode.clear();
    std::optional<std::string> bytes = ReadWholeFile(ctx_.downloadFolder() + code);
    if (!bytes) return;
    for (const std::string &line : SplitLines(*bytes)) {
        const std::string stock = Trim(book::MarketDataLine.raw(line, "code"));
        const std::optional<long long> cents =
            ScaleDecimal(Trim(book::MarketDataLine.raw(line, "previousAverage")), 2);
        // Lines without a code or with an unparsable previous average are skipped.
        if (stock.empty() || !cents) continue;
        refPrices_.emplace(stock, *cents); // the first entry of a code stays
    }
}

void OrderEntryLogic::timedOut() {
    // Only a record in flight gives a time-out. The message names the terminal code, the padded
    // order number and the time-out seconds.
    if (!d_->inFlight) return;
    SessionServices *s = ctx_.session();
    const std::string terminal = s ? s->identity().terminalCode : std::string();
    const std::string text = L("委託單") + terminal + d_->inFlight->orderNo + L("訊息傳送逾時[") +
                             std::to_string(ctx_.timeOutSeconds()) + L("秒]！");
    ctx_.answerWait().stop();
    orderLog(ctx_, text);
    if (ctx_.dialogs().ask(nullptr, cp950::toUnicode(text + "\r" + L("是否重送?")))) {
        // A resend marks the same record as resent and keeps it in flight with the same sequence,
        // so the original sequence still matches the answer.
        d_->inFlight->record = MarkResend(d_->inFlight->record);
        ctx_.sendRequest(d_->inFlight->record);
        orderLog(ctx_, "C->S:" + d_->inFlight->record);
        state_ = State::Waiting;
        if (onFocusNext) onFocusNext();
    } else {
        // Refusing a resend keeps the record in `givenUp` for a late answer and unlocks the fields
        // in their previous mode.
        d_->givenUp[RequestSeqOf(d_->inFlight->record)] = *d_->inFlight;
        d_->inFlight.reset();
        state_ = changeMode_ ? State::Change : State::Idle;
    }
    changed(*this);
}

} // namespace orders
