// The order side of the simulated market: the firms' new orders (O01 "0301"), quantity
// changes (O02 "0302") and deletions (O03 "0303"), each answered by O20 ("0320") to the
// requesting window, and the order query (C05 "0505" -> C06 "0506" with a file of the firm's
// open orders under a code of its own).
//
// O01 statuses, checked in this order (refusals change nothing):
//   "0002" the user has none of the permission bits 8, 16, 64;
//   "0031" the order's broker is not of the session's firm (sameFirm);
//   "0032" no such stock;
//   "0033" the account's check digit is wrong (a broker ending in "T" takes only zeros);
//   "0034" the order number (terminal code + 4) was used today by the broker;
//   "0035" a field out of range or malformed: price not 0.01 .. 9999.99 in "0000.00", quantity
//          not 1 .. 99999999, unit not "1"/"2", side not "1"-"4", an order number outside
//          0-9, A-Z, a-z;
//   "0030" a normal order (side "1"/"2") outside the stock's price range (normalLimits), an
//          over-limit order ("3"/"4") inside it, or any order outside the hard limits around
//          the reference price. A stock without a reference price takes both kinds.
// The unit is not held against the quantity (batch lines mark 1500 shares as lots).
// An accepted order trades at once with other firms' firm quotations it reaches (trade kind
// "5"); the O20 carries the open quantity ("00000000" when it traded in full) and the market
// sequence number. Notices (C24 to each firm of a trade, C17, C34, C35, C07 "A" for the rest)
// go out after the O20.
//
// O02 takes 1 .. the open quantity off an open order of the firm ("0036" no such open order
// of the firm, "0037" zero, more than open or malformed); O03 deletes one ("0036"). Both need
// the permission of O01 ("0002"). The O20 of a change carries the quantity left.
//
// Resends: every O20 is kept per user and order and trade sequence number. A request with
// resend flag "Y" whose number the user already used gets the kept O20 again, byte for byte,
// and changes nothing; "Y" with a new number is applied; "N" with a used number is refused
// with "0038" (nothing applied, the kept answer stays).
//
// C06: "0002" permission as for O01, "0001" the firm has no open order, "0000" with a file
// code prepared for this query alone (Market::firmOrderFile).
#pragma once

#include "module.h"

#include <map>
#include <string>

namespace gs {

class Business;
class Catalog;
class Gateway;
class MarketServer;
class Users;
struct Peer;

class OrderServer : public Module {
  public:
    OrderServer(Users &users, Catalog &catalog, MarketServer &market);
    const char *name() const override { return "orders"; }
    void install(Business &biz, ControlTable &ctl) override;
    // The gateway that the control verb "fill" sends its notices through.
    void attach(Gateway &gw) { gw_ = &gw; }
    // "fill <market seq> <shares> [broker]".
    std::string fillCommand(const std::string &line);

  private:
    bool permitted(const Peer &peer) const;
    void onRequest(Gateway &gw, Peer &peer, const std::string &rec, char kind);
    void onQuery(Gateway &gw, Peer &peer, const std::string &rec);
    // Notes the order numbers of the orders open at the start of the day as used.
    void noteLoadedOrders();

    Users &users_;
    Catalog &catalog_;
    MarketServer &market_;
    Business *biz_ = nullptr;
    Gateway *gw_ = nullptr;
    // broker/user -> order and trade sequence number -> the O20 sent (with its prefix)
    std::map<std::string, std::map<int, std::string>> answered_;
};

// Whether a seven-digit account passes the check digit rule with the broker code (a broker
// ending in "T" takes only "0000000").
bool accountOk(const std::string &broker, const std::string &account);

} // namespace gs
