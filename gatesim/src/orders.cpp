/*
 * Turns the firms' order records into Market calls and O20 answers, and serves the order-file
 * query and the fill control verb. install stores Business and registers one handler per record
 * code; the three order codes share onRequest with a kind letter. onRequest first consults
 * answered_ for resends, then checks the request in the order the header lists, applies it to the
 * Market, sends and keeps the answer, and only then publishes the market's notices.
 * noteLoadedOrders runs after biz_ is set, so orders already open count as used order numbers.
 */
#include "orders.h"

#include "business.h"
#include "catalog.h"
#include "declsvc.h"
#include "layouts.h"
#include "market.h"
#include "text.h"
#include "users.h"

#include <cstdio>

namespace gs {
namespace {

// Zero-pads to width: num(1500, 8) is "00001500"; a wider value is printed in full, not cut.
std::string num(long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*ld", width, v);
    return buf;
}

// A number of exactly width digits, else -1.
long digits(std::string_view s, std::size_t width) {
    if (s.size() != width || !isDigits(s)) return -1;
    return std::stol(std::string(s));
}

// Accepts exactly four ASCII letters or digits, so "A1b2" passes and "A1-2" fails.
bool orderNoText(std::string_view s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Outcome of one request: the O20 status, open shares and market sequence number, and the
// market's notices to send after it.
struct Outcome {
    // These blanks in open and marketSeq are what a refused answer carries when no later step
    // fills them.
    std::string status = "0000";
    std::string why;
    std::string open = std::string(8, ' ');
    std::string marketSeq = std::string(7, ' ');
    MarketResult result;
    bool applied = false;
};

} // namespace

// A four-character broker ending in T skips the check digit; for other brokers the digit comes
// from accountCheckDigit over the broker and the first six digits, and a negative result fails
// every account.
bool accountOk(const std::string &broker, const std::string &account) {
    if (account.size() != 7 || !isDigits(account)) return false;
    if (broker.size() == 4 && broker[3] == 'T') return account == "0000000";
    int d = accountCheckDigit(broker, std::string_view(account).substr(0, 6));
    return d >= 0 && account[6] - '0' == d;
}

OrderServer::OrderServer(Users &users, Catalog &catalog, MarketServer &market)
    : users_(users), catalog_(catalog), market_(market) {}

void OrderServer::install(Business &biz, ControlTable &ctl) {
    // biz_ must be set before noteLoadedOrders, which records through it.
    biz_ = &biz;
    noteLoadedOrders();
    for (auto [code, kind] :
         {std::pair{"0301", 'N'}, std::pair{"0302", 'U'}, std::pair{"0303", 'D'}})
        biz.addHandler(code, [this, k = kind](Gateway &gw, Peer &p, const std::string &r) {
            onRequest(gw, p, r, k);
            return true;
        });
    biz.addHandler("0505", [this](Gateway &gw, Peer &p, const std::string &r) {
        onQuery(gw, p, r);
        return true;
    });
    ctl.add("fill", {name(),
                     "  fill <market seq> <shares> [broker]\n"
                     "                                    another firm's broker takes shares of "
                     "an open order (trade kind 1)\n",
                     [this](const std::string &line) { return fillCommand(line); }});
}

void OrderServer::noteLoadedOrders() {
    // Both the buy and the sell book of each stock are walked.
    for (const auto &[code, s] : market_.market().stocks())
        for (const auto *book : {&s.buys, &s.sells})
            for (const Market::Order &o : *book)
                biz_->noteOrderNo(o.broker, o.orderNo);
}

bool OrderServer::permitted(const Peer &peer) const {
    const User *u = users_.find(peer.broker, peer.userId);
    // Any one of the bits 8, 16, 64 is enough; a user not found has no right.
    return u && (u->permission & (8 | 16 | 64)) != 0;
}

void OrderServer::onRequest(Gateway &gw, Peer &peer, const std::string &rec, char kind) {
    namespace n = lay::newOrder;
    namespace c = lay::orderReduce;
    namespace d = lay::orderDelete;
    const char *what = kind == 'N' ? "new order" : kind == 'U' ? "change" : "deletion";
    std::string resend(kind == 'N'   ? get(rec, n::resend)
                       : kind == 'U' ? get(rec, c::resend)
                                     : get(rec, d::resend));
    std::string seqText(kind == 'N'   ? get(rec, n::seq)
                        : kind == 'U' ? get(rec, c::seq)
                                      : get(rec, d::seq));
    // -1 when the field is not five digits; such a request skips the resend check and its answer
    // is sent but never kept.
    int seq = static_cast<int>(digits(seqText, 5));
    std::string user = peer.broker + "/" + peer.userId;
    // Created empty on a user's first request; its keys are the sequence numbers that user has
    // been answered for, refusals included.
    std::map<int, std::string> &kept = answered_[user];
    auto reply = [&](const Outcome &o) {
        return biz_->answer(rec, "0320", o.status, padRight(seqText, 5) + o.open + o.marketSeq);
    };
    if (seq >= 0) {
        auto it = kept.find(seq);
        if (it != kept.end()) {
            if (resend == "Y") {
                gw.sendRecord(peer.id, it->second);
                gw.log("orders: resent " + std::string(what) + " " + seqText + " of " + user +
                       " answered as before");
                return;
            }
            // A plain repeat gets 0038 and returns before the store below, so the first answer
            // stays kept.
            Outcome o;
            o.status = "0038";
            gw.sendRecord(peer.id, reply(o));
            gw.log("orders: " + std::string(what) + " " + seqText + " of " + user +
                   " refused 0038: sequence number used");
            return;
        }
    }

    Outcome o;
    auto refuse = [&o](const char *status, std::string why) {
        o.status = status;
        o.why = std::move(why);
    };
    // A non-empty status other than "0000" from Business overrides every check and applies
    // nothing; its answer is still kept under the sequence number.
    std::string forced = biz_->status("0320", "");
    Market &m = market_.market();
    if (!forced.empty() && forced != "0000") {
        o.status = forced;
        o.why = "status forced";
    } else if (!permitted(peer)) {
        refuse("0002", peer.userId + " has no order right");
    } else if (seq < 0) {
        refuse("0035", "sequence number of 5 digits expected");
    } else if (kind == 'N') {
        std::string broker(get(rec, n::broker)), account(get(rec, n::account));
        std::string stock(trim(get(rec, n::stock))), no4(get(rec, n::orderNo));
        std::string terminal(get(rec, n::terminal)), unit(get(rec, n::unit)),
            side(get(rec, n::side)), priceField(get(rec, n::price));
        long qty = digits(get(rec, n::qty), 8);
        // Parsed only in the form "dddd.dd" with the dot at index 4, e.g. "0012.50"; any other
        // form gives -1 and so 0035.
        int price = priceField.size() == 7 && priceField[4] == '.' ? parsePrice(priceField) : -1;
        const Market::Stock *s = m.stock(stock);
        // Terminal code padded to one character plus the four-character number: terminal "K" and
        // "A1b2" give "KA1b2".
        std::string orderNo = padRight(terminal, 1) + no4;
        if (!sameFirm(peer.broker, broker))
            refuse("0031", "broker " + broker + " is not of the firm " + peer.broker);
        else if (!s || stock.empty())
            refuse("0032", "no stock \"" + stock + "\"");
        else if (!accountOk(broker, account))
            refuse("0033", "account \"" + account + "\" fails its check digit");
        else if (biz_->orderNoUsed(broker, orderNo))
            refuse("0034", "order number " + orderNo + " used today");
        else if (!orderNoText(no4) || (unit != "1" && unit != "2") || side.size() != 1 ||
                 side[0] < '1' || side[0] > '4' || price <= 0 || qty <= 0)
            refuse("0035", "a field out of range");
        else {
            // Sides 3 and 4 are over-limit orders.
            bool overLimit = side[0] >= '3';
            PriceLimits hard = hardLimits(s->reference), normal = normalLimits(s->reference);
            bool inRange = price >= normal.low && price <= normal.high;
            if (price < hard.low || price > hard.high)
                refuse("0030", "price beyond the hard limits");
            else if (s->reference > 0 && overLimit == inRange)
                refuse("0030", overLimit ? "over-limit order inside the price range"
                                         : "price outside the price range");
            else {
                const User *u = users_.find(peer.broker, peer.userId);
                Market::Order ord;
                ord.broker = broker;
                ord.stock = s->code;
                ord.orderNo = orderNo;
                // The market sees only '1' or '2' (sides 1, 3 and 2, 4); entered keeps the side as
                // sent.
                ord.side = side[0] == '1' || side[0] == '3' ? '1' : '2';
                ord.entered = side[0];
                ord.kind = unit[0];
                ord.price = price;
                ord.qty = qty;
                ord.account = account;
                ord.trader = peer.userId;
                // Left blank when the session's user is not found.
                ord.traderNo = u ? u->userNumber : "";
                o.result = m.place(std::move(ord));
                o.applied = o.result.ok;
                if (!o.applied) {
                    // A Market refusal is answered 0032 with the market's own reason.
                    refuse("0032", o.result.error);
                } else {
                    biz_->noteOrderNo(broker, orderNo);
                    o.open = num(o.result.remaining, 8);
                    o.marketSeq = num(o.result.seq, 7);
                }
            }
        }
    } else {
        std::string seqField(kind == 'U' ? get(rec, c::marketSeq) : get(rec, d::marketSeq));
        // The market sequence number is echoed, padded to seven, even in a refusal.
        o.marketSeq = padRight(seqField, 7);
        long mseq = digits(seqField, 7);
        // Zero or a malformed number (digits gives -1) is not looked up and ends in 0036.
        const Market::Order *ord = mseq > 0 ? m.openOrder(mseq) : nullptr;
        if (!ord || !sameFirm(peer.broker, ord->broker)) {
            refuse("0036", "no open order " + seqField + " of the firm");
        } else if (kind == 'U') {
            long off = digits(get(rec, c::qty), 8);
            long open = ord->qty;
            // off must be 1 .. open: with open 500, 500 is allowed and leaves 0 open, 501 is
            // refused.
            if (off <= 0 || off > open) {
                refuse("0037", "shares to take off 1 .. " + std::to_string(open) + " expected");
                o.open = num(open, 8);
            } else {
                // change takes the new open quantity, not the amount taken off.
                o.result = m.change(mseq, open - off);
                o.applied = o.result.ok;
                o.open = num(open - off, 8);
            }
        } else {
            o.result = m.remove(mseq);
            o.applied = o.result.ok;
            o.open = num(0, 8);
        }
    }

    // The answer is sent before it is kept and before publish, so the market's notices follow the
    // O20.
    std::string answer = reply(o);
    gw.sendRecord(peer.id, answer);
    if (seq >= 0) {
        kept[seq] = answer;
        biz_->noteOrderSeq(peer.broker, peer.userId, seq);
    }
    if (o.applied) {
        gw.log("orders: " + std::string(what) + " " + seqText + " of " + user + " -> " + o.status +
               " open " + o.open + " market seq " + o.marketSeq);
        market_.publish(gw, o.result);
    } else {
        gw.log("orders: " + std::string(what) + " " + seqText + " of " + user + " refused " +
               o.status + ": " + o.why);
    }
}

void OrderServer::onQuery(Gateway &gw, Peer &peer, const std::string &rec) {
    std::string content = market_.market().firmOrderFile(peer.broker);
    // The file is built before the permission check; computed is 0002 without permission, 0001
    // when the firm has no open order.
    std::string computed = !permitted(peer) ? "0002" : content.empty() ? "0001" : "0000";
    std::string st = biz_->status("0506", computed);
    std::string code;
    // A file code is prepared only when both the computed and the final status are 0000; a status
    // forced to 0000 over a refusal answers with a blank code.
    if (st == "0000" && computed == "0000") code = catalog_.prepareForRequest(peer.broker, content);
    gw.sendRecord(peer.id, biz_->answer(rec, "0506", st, padRight(code, 3)));
    gw.log("orders: order file for " + peer.broker + " -> " + st +
           (code.empty() ? "" : ", code " + code));
}

std::string OrderServer::fillCommand(const std::string &line) {
    std::string seqWord = wordOf(line, 1), sharesWord = wordOf(line, 2), broker = wordOf(line, 3);
    if (seqWord.empty() || !isDigits(seqWord) || seqWord.size() > 7 || sharesWord.empty() ||
        !isDigits(sharesWord) || sharesWord.size() > 8)
        return "ERR usage: fill <market seq> <shares> [broker]\n";
    long seq = std::stol(seqWord);
    const Market::Order *o = market_.market().openOrder(seq);
    // With no broker given, the taker is "9600" unless the order belongs to the firm of "9600", in
    // which case it is "5380".
    if (broker.empty()) broker = o && sameFirm("9600", o->broker) ? "5380" : "9600";
    MarketResult r = market_.market().fill(seq, std::stol(sharesWord), broker);
    if (!r.ok) return "ERR " + r.error + "\n";
    // Without attach the fill still changes the market, but its notices are not sent.
    if (gw_) market_.publish(*gw_, r);
    return "OK " + r.event + ", open " + std::to_string(r.remaining) + ", " +
           std::to_string(r.notices.size()) + " notice(s)\n";
}

} // namespace gs
