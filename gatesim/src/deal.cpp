/*
 * Handles the trade request "0401". It checks the request, asks the market to trade and answers
 * "0402" to the requesting peer, then publishes the market's result when the trade succeeds.
 * install registers onRequest with Business. onRequest keeps every answer in answered_, per
 * broker/user and trade number, so a repeated number is replayed or refused before any other
 * check.
 */
#include "deal.h"

#include "business.h"
#include "layouts.h"
#include "market.h"
#include "text.h"
#include "users.h"

namespace gs {
namespace {

// A number of exactly width digits, else -1.
long digits(std::string_view s, std::size_t width) {
    // Returns -1 for a wrong width or any non-digit. At width 5, "00042" gives 42, while "42" or
    // "0004x" give -1; callers treat a negative result as malformed.
    if (s.size() != width || !isDigits(s)) return -1;
    return std::stol(std::string(s));
}

} // namespace

DealServer::DealServer(Users &users, MarketServer &market) : users_(users), market_(market) {}

void DealServer::install(Business &biz, ControlTable &) {
    biz_ = &biz;
    biz.addHandler("0401", [this](Gateway &gw, Peer &p, const std::string &r) {
        onRequest(gw, p, r);
        return true;
    });
}

void DealServer::onRequest(Gateway &gw, Peer &peer, const std::string &rec) {
    namespace t = lay::dealRequest;
    std::string resend(get(rec, t::resend)), seqText(get(rec, t::seq)),
        tradeText(get(rec, t::tradeNo)), marketSeqText(get(rec, t::marketSeq));
    // Each number is -1 when malformed; the checks below turn that into "0411" or "0412".
    int seq = static_cast<int>(digits(seqText, 5));
    int tradeNo = static_cast<int>(digits(tradeText, 5));
    long marketSeq = digits(marketSeqText, 7);
    long qty = digits(get(rec, t::qty), 8);
    std::string user = peer.broker + "/" + peer.userId;
    // operator[] creates the user's empty map on the first request.
    std::map<int, std::string> &kept = answered_[user];
    // Every 0402 echoes the request's numbers, padded to 5, 5 and 7 bytes, even when they were
    // malformed.
    auto reply = [&](const std::string &status) {
        return biz_->answer(rec, "0402", status,
                            padRight(seqText, 5) + padRight(tradeText, 5) +
                                padRight(marketSeqText, 7));
    };
    auto noteNumbers = [&] {
        if (seq >= 0) biz_->noteOrderSeq(peer.broker, peer.userId, seq);
        if (tradeNo >= 0) biz_->noteTradeNo(peer.broker, peer.userId, tradeNo);
    };
    // The repeat check comes before the forced status and every other check, so a repeated trade
    // number never reaches the market.
    if (tradeNo >= 0) {
        auto it = kept.find(tradeNo);
        if (it != kept.end()) {
            if (resend == "Y") {
                gw.sendRecord(peer.id, it->second);
                gw.log("dealing: resent trade " + tradeText + " of " + user +
                       " answered as before");
            } else {
                gw.sendRecord(peer.id, reply("0416"));
                gw.log("dealing: trade " + tradeText + " of " + user +
                       " refused 0416: trade number used");
            }
            // The sent numbers are noted on every path, refusals included.
            noteNumbers();
            return;
        }
    }

    std::string status, why;
    MarketResult r;
    const User *u = users_.find(peer.broker, peer.userId);
    std::string forced = biz_->status("0402", "");
    if (!forced.empty() && forced != "0000") {
        status = forced;
        why = "status forced";
    } else if (!u || (u->permission & (8 | 2 | 64)) == 0) {
        status = "0002";
        why = peer.userId + " has no dealing right";
    } else if (seq < 0 || tradeNo < 0) {
        status = "0411";
        why = "sequence and trade numbers of 5 digits expected";
    } else if (qty < 0) {
        status = "0411";
        why = "shares of 8 digits expected";
    } else if (marketSeq < 0) {
        status = "0412";
        why = "market sequence number of 7 digits expected";
    } else {
        r = market_.market().deal(peer.broker, peer.userId, marketSeq, qty);
        status = r.ok ? "0000" : r.status;
        why = r.error;
    }
    std::string answer = reply(status);
    gw.sendRecord(peer.id, answer);
    // Refusals are kept too, so a later resend "Y" of the same number replays the refusal.
    if (tradeNo >= 0) kept[tradeNo] = answer;
    noteNumbers();
    // r.ok stays false unless the market was asked, so no refusal publishes anything; the T02 has
    // already gone out before the market's notices.
    if (status == "0000" && r.ok) {
        gw.log("dealing: trade " + tradeText + " of " + user + " -> 0000, " + std::to_string(qty) +
               " shares of order " + marketSeqText);
        market_.publish(gw, r);
    } else {
        gw.log("dealing: trade " + tradeText + " of " + user + " refused " + status + ": " + why);
    }
}

} // namespace gs
