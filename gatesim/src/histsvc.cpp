/*
 * Serves the day's order and trade history and negotiated trade declarations. install registers
 * Business handlers for four function codes and chains the "fill" control verb. Each query handler
 * reads its filter fields from the record and lets scope check rights and formats and normalise
 * the Filter. It then builds a fixed-width file from the market's order events or trades and hands
 * it to the catalogue for a file code. Declarations are checked against users, the market's stocks
 * and the recommender map loaded from catalogue file "008", then declared to the market; each
 * answer is kept per user and sequence number so resends can be matched. biz_ is set by install,
 * and every handler depends on it.
 */
#include "histsvc.h"

#include "business.h"
#include "catalog.h"
#include "declsvc.h"
#include "layouts.h"
#include "market.h"
#include "text.h"
#include "users.h"

#include <algorithm>
#include <cstdio>

namespace gs {
namespace {

// Fields of the records this server reads (positions with the system prefix).
namespace q { // C10 and C22
// C10 and C22 put their shared fields at the same positions, so one table serves both queries;
// onQuery reads kind only for C22 and uses '?' for C10.
constexpr RecField stock{"", "stock", 24, 6};
constexpr RecField broker{"", "broker", 30, 4};
constexpr RecField trader{"", "trader", 34, 5};
constexpr RecField account{"", "account", 39, 7};
constexpr RecField start{"", "start", 46, 6};
constexpr RecField end{"", "end", 52, 6};
constexpr RecField kind{"", "kind", 58, 1}; // C22 only
} // namespace q
namespace td { // TD01
// Record positions of a TD01 declaration as onDeclaration reads them.
constexpr RecField resend{"", "resend", 24, 1};
constexpr RecField seq{"", "seq", 25, 5};
constexpr RecField stock{"", "stock", 30, 6};
constexpr RecField price{"", "price", 36, 7};
constexpr RecField qty{"", "qty", 43, 8};
constexpr RecField side{"", "side", 51, 1};
constexpr RecField counter{"", "counter", 52, 4};
constexpr RecField account{"", "account", 56, 7};
constexpr RecField intermediary{"", "intermediary", 63, 1};
constexpr RecField importNo{"", "importNo", 64, 5};
} // namespace td

// Zero-pads v to width and keeps only the last width characters when it is longer, so the result
// always fits its column: num(12, 7) gives "0000012" and num(12345678, 7) gives "2345678".
std::string num(long long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    std::string s(buf);
    return s.size() > static_cast<std::size_t>(width) ? s.substr(s.size() - width) : s;
}

// False for an empty view, so an empty field never counts as all zeros or all question marks.
bool all(std::string_view s, char c) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [c](char x) { return x == c; });
}

// A field's text, blank-trimmed; "" for a wildcard ("?" repeated) or an empty field.
std::string wanted(std::string_view v) {
    v = trim(v);
    return all(v, '?') ? std::string() : std::string(v);
}

bool hasBit(int permission, int bit) {
    return (permission & bit) != 0;
}

// Accepts an empty bound (unbounded) or exactly six digits; anything else is a malformed query.
bool timeOk(const std::string &t) {
    return t.empty() || (t.size() == 6 && isDigits(t));
}

// Compares only the first six characters of the time as text, which orders correctly because both
// sides are fixed-width digits; both bounds are inclusive, so start "093000" and end "093000" keep
// only events at 09:30:00.
bool inTime(const std::string &time, const HistoryServer::Filter &f) {
    std::string_view six = std::string_view(time).substr(0, 6);
    return (f.start.empty() || six >= f.start) && (f.end.empty() || six <= f.end);
}

} // namespace

// Worked values: "1234" gives "1230", "9123" gives "9100"; a code shorter than three characters is
// returned unchanged.
std::string headOffice(const std::string &broker) {
    if (broker.size() < 3) return broker;
    return broker[0] == '9' ? broker.substr(0, 2) + "00" : broker.substr(0, 3) + "0";
}

HistoryServer::HistoryServer(Users &users, Catalog &catalog, MarketServer &market)
    : users_(users), catalog_(catalog), market_(market) {}

// The map is cleared first, so a failed read of "008" leaves no recommenders instead of stale
// ones. Each line holds a six-character stock at column 0 and a four-character broker at column 6;
// lines with a blank stock or a broker of another width are skipped.
void HistoryServer::loadRecommenders() {
    recommends_.clear();
    std::string text;
    if (catalog_.read("008", &text) != Catalog::Result::Ok) return;
    for (std::string_view l : splitLines(text)) {
        std::string stock(trim(field(l, 0, 6))), broker(trim(field(l, 6, 4)));
        if (!stock.empty() && broker.size() == 4) recommends_[broker].insert(stock);
    }
}

// biz_ must be stored before the handlers run, because all of them answer through it.
void HistoryServer::install(Business &biz, ControlTable &ctl) {
    biz_ = &biz;
    loadRecommenders();
    // The handler returns the answered flag, so a C20 from the main window (origin all zeros) is
    // reported as not answered here.
    biz.addHandler("0520", [this](Gateway &gw, Peer &p, const std::string &r) {
        bool answered = false;
        onTraderList(gw, p, r, &answered);
        return answered;
    });
    biz.addHandler("0510", [this](Gateway &gw, Peer &p, const std::string &r) {
        onQuery(gw, p, r, false);
        return true;
    });
    biz.addHandler("0522", [this](Gateway &gw, Peer &p, const std::string &r) {
        onQuery(gw, p, r, true);
        return true;
    });
    biz.addHandler("0701", [this](Gateway &gw, Peer &p, const std::string &r) {
        onDeclaration(gw, p, r);
        return true;
    });
    // "fill" also trades an open order (orders.h): the history forms come first.
    const ControlVerb *prev = ctl.find("fill");
    // The earlier verb is copied by value into the lambda, so it stays usable after ctl.add
    // replaces the "fill" entry.
    ControlVerb earlier = prev ? *prev : ControlVerb{};
    ctl.add("fill", {name(),
                     earlier.help +
                         "  fill trades|orders <n> <broker>   n synthetic trades (legs of broker) "
                         "or order events of broker in the day's history\n",
                     [this, earlier](const std::string &line) {
                         std::string what = wordOf(line, 1);
                         // trades and orders are handled here; any other form goes to the earlier
                         // verb. With no earlier verb, fillCommand answers with its usage error.
                         if (what == "trades" || what == "orders" || !earlier.run)
                             return fillCommand(line);
                         return earlier.run(line);
                     }});
}

void HistoryServer::onTraderList(Gateway &gw, Peer &peer, const std::string &rec, bool *answered) {
    // Returns without setting *answered, which leaves the main window's request unanswered by this
    // module.
    if (all(get(rec, lay::hdr::origin), '0')) return; // the main window's: the catalogue's file
    *answered = true;
    std::string all = traderListFile(users_, *biz_), content;
    for (std::string_view l : splitLines(all))
        if (sameFirm(peer.broker, std::string(field(l, 0, 4)))) content += std::string(l) + "\n";
    // biz_->status may replace the computed status, so the file code is asked for only when the
    // final status is "0000"; otherwise the answer carries three blanks.
    std::string st = biz_->status("0521", content.empty() ? "0001" : "0000");
    std::string code;
    if (st == "0000") code = catalog_.prepareForRequest(peer.broker, content);
    gw.sendRecord(peer.id, biz_->answer(rec, "0521", st, padRight(code, 3)));
    gw.log("history: trader list for " + peer.broker + " -> " + st +
           (code.empty() ? "" : ", code " + code));
}

// *status starts as "0002" so every rights refusal reports it; it switches to "0003" before the
// format checks and is cleared only when all checks pass.
std::string HistoryServer::scope(const Peer &peer, const std::string &trader, bool trades,
                                 Filter *f, std::string *status) const {
    *status = "0002";
    const User *u = users_.find(peer.broker, peer.userId);
    int perm = u ? u->permission : 0;
    // An empty broker (wildcard) asks for the whole firm. For order queries the head office code
    // also widens to the whole firm; trade queries must name a broker exactly.
    if (f->broker.empty())
        f->wholeFirm = true; // "????"
    else if (!sameFirm(peer.broker, f->broker))
        return "broker \"" + f->broker + "\" is not of the firm " + peer.broker;
    else if (!trades && f->broker == headOffice(peer.broker))
        f->wholeFirm = true;
    if (trader.empty()) {
        if (!hasBit(perm, 8) && !hasBit(perm, 1)) return peer.userId + " may not ask every trader";
    } else {
        const User *t = nullptr;
        // Looks for a user of the firm whose zero-padded number equals trader. The loop keeps the
        // last match, and t stays null when no user has that number.
        for (const User &x : users_.all())
            if (sameFirm(peer.broker, x.broker) && padLeft(x.userNumber, 5, '0') == trader) t = &x;
        bool own = u && padLeft(u->userNumber, 5, '0') == trader;
        if (!own && !hasBit(perm, 8) && !hasBit(perm, 1) && !hasBit(perm, 16))
            return peer.userId + " may not ask another trader's number";
        f->anyTrader = false;
        f->traderNo = trader;
        // Trade lines are matched by user id, so a number that belongs to no user gets an id that
        // no trade carries and the trade file comes out empty.
        f->traderUser = t ? t->userId : std::string("\x01"); // a number of no user: nothing
    }
    *status = "0003";
    if (!timeOk(f->start) || !timeOk(f->end)) return "time not hhmmss";
    if (!f->account.empty() && (f->account.size() > 7 || !isDigits(f->account)))
        return "account not digits";
    // Pads the account so it compares equal to the padded market values: "123" becomes "0000123".
    if (!f->account.empty()) f->account = padLeft(f->account, 7, '0');
    status->clear();
    return {};
}

std::string HistoryServer::orderFile(const std::string &firm, const Filter &f) const {
    std::vector<const Market::OrderEvent *> events;
    // An event is dropped when it is outside the firm, outside the named broker (unless
    // wholeFirm), of another stock or account, outside the time bounds, or of another trader
    // number.
    for (const Market::OrderEvent &e : market_.market().orderEvents()) {
        if (!sameFirm(firm, e.broker) || (!f.wholeFirm && e.broker != f.broker) ||
            (!f.stock.empty() && e.stock != f.stock) ||
            (!f.account.empty() && padLeft(e.account, 7, '0') != f.account) || !inTime(e.time, f))
            continue;
        if (!f.anyTrader && padLeft(e.traderNo, 5, '0') != f.traderNo) continue;
        events.push_back(&e);
    }
    // Oldest first: the seed's events and today's live ones interleave by time.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto *a, const auto *b) { return a->time < b->time; });
    std::string out;
    // 59 is one line of 58 bytes plus its newline.
    out.reserve(events.size() * 59);
    for (const Market::OrderEvent *ep : events) {
        const Market::OrderEvent &e = *ep;
        out += padRight(e.stock, 6) + padRight(e.orderNo, 5) + padRight(e.broker, 4) +
               num(e.seq, 7) + padLeft(e.account, 7, '0') + e.unit + e.side + priceText(e.price) +
               num(e.qty, 8) + padLeft(e.traderNo, 5, '0') + e.status + padRight(e.time, 6) + "\n";
    }
    return out;
}

std::string HistoryServer::tradeFile(const std::string &firm, const Filter &f) const {
    std::vector<std::pair<std::string, std::string>> lines; // time + number, line
    // Kind and stock filter whole trades; broker, trader and account are checked per leg, so a
    // trade inside the firm can give one line or two.
    for (const Market::Trade &t : market_.market().trades()) {
        if ((!f.stock.empty() && t.stock != f.stock) || (f.kind != '?' && t.kind != f.kind) ||
            !inTime(t.time, f))
            continue;
        // Leg 0 is written with side '1' and leg 1 with side '2'. Each line names the other leg's
        // broker as counterparty, with this leg's trader, order sequence and account.
        for (int me = 0; me < 2; ++me) {
            const std::string &b = t.broker[me];
            if (!sameFirm(firm, b) || (!f.wholeFirm && b != f.broker) ||
                (!f.anyTrader && t.trader[me] != f.traderUser) ||
                (!f.account.empty() && padLeft(t.account[me], 7, '0') != f.account))
                continue;
            // The time key is hhmmss plus two hundredths digits. A blank hundredths field is
            // padded with '0', so the key is always eight characters.
            std::string time = padRight(t.time, 6) + padRight(t.hundredths, 2, '0');
            // The sort key is the eight-character time followed by the seven-digit trade number,
            // so lines with equal times order by trade number. The stable sort then keeps leg 0
            // before leg 1 of the same trade.
            lines.emplace_back(time + num(t.no, 7),
                               std::string(1, t.kind) + padRight(t.broker[1 - me], 4) +
                                   padRight(t.trader[me], 10) + num(t.orderSeq[me], 7) +
                                   padLeft(t.account[me], 7, '0') + padRight(t.stock, 6) +
                                   (me == 0 ? '1' : '2') + priceText(t.price) + num(t.qty, 8) +
                                   num(t.no, 7) + time +
                                   (t.kind == '2' || t.kind == '6' ? "0000" : "    ") + "\n");
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string out;
    // 71 is one line of 70 bytes plus its newline.
    out.reserve(lines.size() * 71);
    for (auto &l : lines)
        out += l.second;
    return out;
}

void HistoryServer::onQuery(Gateway &gw, Peer &peer, const std::string &rec, bool trades) {
    const char *answerCode = trades ? "0523" : "0511";
    Filter f;
    f.stock = wanted(get(rec, q::stock));
    f.broker = wanted(get(rec, q::broker));
    f.account = wanted(get(rec, q::account));
    f.start = wanted(get(rec, q::start));
    f.end = wanted(get(rec, q::end));
    std::string kind = wanted(get(rec, q::kind));
    f.kind = trades && !kind.empty() ? kind[0] : '?';
    std::string trader = wanted(get(rec, q::trader));
    // Only numbers of up to five digits are padded to five, to match the padded user numbers; any
    // other text stays as typed and matches no user number.
    if (!trader.empty() && trader.size() <= 5 && isDigits(trader)) trader = padLeft(trader, 5, '0');
    // On refusal scope has already set computed to "0002" or "0003"; otherwise the content decides
    // "0000" or "0001".
    std::string computed, why = scope(peer, trader, trades, &f, &computed), content, code;
    if (why.empty()) {
        content = trades ? tradeFile(peer.broker, f) : orderFile(peer.broker, f);
        computed = content.empty() ? "0001" : "0000";
    }
    std::string st = biz_->status(answerCode, computed);
    // The content is moved into the catalogue, so it must not be used after this line.
    if (st == "0000") code = catalog_.prepareForRequest(peer.broker, std::move(content));
    gw.sendRecord(peer.id, biz_->answer(rec, answerCode, st, padRight(code, 3)));
    gw.log(std::string("history: ") + (trades ? "trade" : "order") + " query of " + peer.broker +
           "/" + peer.userId + " -> " + st + (code.empty() ? "" : ", code " + code) +
           (why.empty() ? "" : " (" + why + ")"));
}

void HistoryServer::onDeclaration(Gateway &gw, Peer &peer, const std::string &rec) {
    std::string resend(get(rec, td::resend)), seqText(get(rec, td::seq));
    // Any sequence field that is not exactly five digits becomes -1. That value skips the resend
    // logic and is refused with 0711 below.
    int seq = seqText.size() == 5 && isDigits(seqText) ? std::stoi(seqText) : -1;
    std::string stock(trim(get(rec, td::stock))), priceField(get(rec, td::price)),
        qtyField(get(rec, td::qty)), side(get(rec, td::side)), counter(get(rec, td::counter)),
        account(get(rec, td::account)), inter(get(rec, td::intermediary)),
        importNo(get(rec, td::importNo));
    // The raw fields (only the stock trimmed) joined with "|" form the key used to spot a resend
    // of an accepted declaration under a new sequence number.
    std::string content = stock + "|" + priceField + "|" + qtyField + "|" + side + "|" + counter +
                          "|" + account + "|" + inter + "|" + importNo;
    std::string user = peer.broker + "/" + peer.userId;
    // Kept answers are stored per broker/user pair, so the same sequence number from two users
    // never collides.
    std::map<int, Kept> &kept = answered_[user];
    // Body is the sequence field padded to five and the declaration number padded to seven. It is
    // returned so callers can keep exactly what was sent.
    auto send = [&](const std::string &status, const std::string &declNo) {
        std::string body = padRight(seqText, 5) + padRight(declNo, 7);
        gw.sendRecord(peer.id, biz_->answer(rec, "0702", status, body));
        return body;
    };
    if (seq >= 0) {
        auto it = kept.find(seq);
        if (it != kept.end()) {
            // With resend "Y" the kept status and body go out again unchanged. With "N" the reused
            // number is refused with 0710, and that refusal is not kept, so the first answer stays
            // on record.
            if (resend == "Y") {
                gw.sendRecord(peer.id,
                              biz_->answer(rec, "0702", it->second.status, it->second.body));
                gw.log("history: resent declaration " + seqText + " of " + user +
                       " answered as before: " + it->second.status);
                return;
            }
            send("0710", "");
            gw.log("history: declaration " + seqText + " of " + user +
                   " refused 0710: sequence number used");
            return;
        }
        if (resend == "Y")
            for (auto &[n, k] : kept)
                if (k.status == "0000" && k.content == content) {
                    // The kept body starts with the five-character sequence, so the declaration
                    // number is everything after it.
                    std::string declNo = k.body.substr(5);
                    std::string body = send("0000", declNo);
                    kept[seq] = {"0000", body, content};
                    biz_->noteDeclSeq(peer.broker, peer.userId, seq);
                    gw.log("history: resent declaration " + seqText + " of " + user +
                           " is declaration " + declNo + " already");
                    return;
                }
    }

    // A non-empty status from biz_ is forced. refuse never overwrites it, and a forced "0000"
    // skips the refusal branch.
    std::string status = biz_->status("0702", "");
    std::string why = status.empty() ? "" : "status forced";
    const User *u = users_.find(peer.broker, peer.userId);
    Market &m = market_.market();
    const Market::Stock *s = m.stock(stock);
    // The price must be seven characters with a point at index 4 before parsePrice is used;
    // anything else becomes -1 and is refused with 0705.
    int price = priceField.size() == 7 && priceField[4] == '.' ? parsePrice(priceField) : -1;
    long qty = qtyField.size() == 8 && isDigits(qtyField) ? std::stol(qtyField) : -1;
    // With an empty code this asks whether the broker recommends any stock at all; otherwise
    // whether it recommends that code.
    auto recommends = [this](const std::string &broker, const std::string &code) {
        auto it = recommends_.find(broker);
        return it != recommends_.end() && (code.empty() || it->second.count(code) != 0);
    };
    // A counterparty of four characters whose last is 'T' gets the special account and seller
    // rules below.
    bool tBroker = counter.size() == 4 && counter[3] == 'T';
    // Only the first refusal is recorded, so the order of the checks below sets which code wins.
    // For example, a user without the right who also sends a bad price gets 0709.
    auto refuse = [&](const char *code, std::string reason) {
        if (status.empty()) {
            status = code;
            why = std::move(reason);
        }
    };
    if (!u || (!hasBit(u->permission, 8) && !hasBit(u->permission, 2)))
        refuse("0709", peer.userId + " has no declaration right");
    if (seq < 0) refuse("0711", "sequence number of five digits expected");
    if (!s || stock.empty() || !recommends(peer.broker, s->code))
        refuse("0701", "stock \"" + stock + "\" unknown or not recommended by " + peer.broker);
    if (counter.size() != 4 || !biz_->knownBroker(counter))
        refuse("0702", "counterparty \"" + counter + "\" unknown");
    // For a 'T' counterparty the account must be "6666667" when it recommends any stock and
    // "0000000" otherwise. For any other counterparty the seventh digit must equal
    // accountCheckDigit of the counterparty and the first six digits.
    if (account.size() != 7 || !isDigits(account))
        refuse("0703", "account of seven digits expected");
    else if (tBroker && account != (recommends(counter, "") ? "6666667" : "0000000"))
        refuse("0703", "account \"" + account + "\" is not the account of " + counter);
    else if (!tBroker &&
             accountCheckDigit(counter, std::string_view(account).substr(0, 6)) != account[6] - '0')
        refuse("0703", "account \"" + account + "\" fails its check digit");
    if ((side != "1" && side != "2") || (inter != "Y" && inter != "N"))
        refuse("0704", "side 1/2 and intermediary Y/N expected");
    if (price <= 0)
        refuse("0705", "price \"" + priceField + "\" is no price above 0");
    else if (s) {
        PriceLimits l = hardLimits(s->reference);
        if (price < l.low || price > l.high)
            refuse("0705", "price outside the limits of " + s->code);
    }
    if (qty <= 0) refuse("0706", "quantity \"" + qtyField + "\" is no quantity above 0");
    if (s && recommends(counter, "") && !recommends(counter, s->code))
        refuse("0707", counter + " recommends other stocks: both must recommend " + s->code);
    if (s && tBroker && recommends(counter, s->code) && side == "2")
        refuse("0708", "the seller " + counter + " recommends " + s->code + " and declares");
    if (!status.empty() && status != "0000") {
        std::string body = send(status, "");
        // A refusal is kept only under a valid sequence number, so a later "Y" resend gets the
        // same refusal.
        if (seq >= 0) {
            kept[seq] = {status, body, content};
            biz_->noteDeclSeq(peer.broker, peer.userId, seq);
        }
        gw.log("history: declaration " + seqText + " of " + user + " refused " + status + ": " +
               why);
        return;
    }
    Market::Trade t;
    t.kind = inter == "Y" ? '6' : '2';
    t.stock = s->code;
    t.price = price;
    t.qty = qty;
    t.time = biz_->clock().hhmmss();
    // Side "1" puts the declarer on leg 0; side "2" puts the declarer on leg 1. Both legs carry
    // the one declared account, and the counterparty leg's trader stays empty.
    int mine = side == "1" ? 0 : 1;
    t.broker[mine] = peer.broker;
    t.trader[mine] = peer.userId;
    t.broker[1 - mine] = counter;
    t.account[0] = t.account[1] = account;
    MarketResult r = m.declare(std::move(t));
    // The market's sequence number, as seven digits, becomes the declaration number sent and kept.
    std::string body = send("0000", num(r.seq, 7));
    kept[seq] = {"0000", body, content};
    biz_->noteDeclSeq(peer.broker, peer.userId, seq);
    gw.log("history: declaration " + seqText + " of " + user + " accepted as " + num(r.seq, 7));
    // Each firm's sessions hear their own leg.
    for (const Notice &n : r.notices) {
        std::string note = biz_->notice(n.code, "0000", n.body);
        // Each notice goes to every logged-in session of its own firm only.
        for (Peer *p : gw.peers())
            if (p->loggedIn && sameFirm(n.firm, p->broker)) gw.sendRecord(p->id, note);
    }
}

std::string HistoryServer::fillCommand(const std::string &line) {
    std::string what = wordOf(line, 1), n = wordOf(line, 2), broker = wordOf(line, 3);
    // n is limited to seven digits, so stol cannot overflow a long.
    if ((what != "trades" && what != "orders") || n.empty() || !isDigits(n) || n.size() > 7 ||
        broker.size() != 4)
        return "ERR usage: fill trades|orders <n> <broker>\n";
    long count = std::stol(n);
    Market &m = market_.market();
    if (what == "trades") {
        std::string trader;
        // The first user whose broker equals the given code exactly becomes the trader; with no
        // such user the trader stays empty.
        for (const User &u : users_.all())
            if (u.broker == broker && trader.empty()) trader = u.userId;
        m.addSyntheticTrades(count, broker, trader);
    } else {
        m.addSyntheticOrderEvents(count, broker);
    }
    return "OK " + n + " " + what + " of " + broker + " added\n";
}

} // namespace gs
