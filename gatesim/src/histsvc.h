// The exchange's side of the day's order and trade history and of negotiated trade
// declarations, over the market of market.h.
//
// Queries (answers to the requesting window, file codes from the catalogue's per-request pool,
// so no two answers share a code and each file holds what was true when it was answered):
//   C20 "0520" from a window (origin id other than zeros) -> C21 "0521": the trader list lines
//     ("034" layout) of the session's firm only; "0001" the firm has no users. The main
//     window's C20 (origin zeros) keeps the catalogue's "034" (Business).
//   C10 "0510" -> C11 "0511": the firm's order events, oldest first, 58 bytes a line.
//   C22 "0522" -> C23 "0523": one line per leg of the asking firm, 70 bytes a line.
//   Statuses "0000" + file code, "0001" nothing matches, "0002" not allowed, "0003" a field of
//   the query is malformed.
// Scope and rights, checked before anything is read: a broker outside the session's firm
// (C10: the firm's head office code means the whole firm; C22: "????" means the firm), "?????"
// as trader from a user with neither permission 8 nor 1, another trader's number from a user
// with none of 8, 1, 16: "0002".
//
// Declarations TD01 "0701" -> TD02 "0702" (status, the request's sequence number, the
// declaration number), then a C24 (kind "2", or "6" with an intermediary) to every session of
// each firm with its own leg. Refusal codes (texts in error.tbl under "0702" + code):
//   0709 the user has neither permission 8 nor 2          0711 a malformed sequence number
//   0710 resend flag "N" with a sequence number the user used
//   0701 stock unknown or not recommended by the session's broker
//   0702 counterparty broker unknown
//   0703 account: not seven digits, or a counterparty ending in "T" with another account than
//        "6666667" (it recommends some stock) or "0000000" (it does not), or a wrong check digit
//   0704 side not "1"/"2" or intermediary flag not "Y"/"N"
//   0705 price 0, malformed or outside the stock's hard limits
//   0706 zero or malformed quantity
//   0707 the counterparty recommends stocks but not this one (both must recommend)
//   0708 the counterparty ends in "T", recommends the stock and the declarer sells
// "Y" with a number the user used gets the kept answer again; "Y" with a new number whose
// content equals an accepted declaration of the user gets that declaration's answer under the
// new number. Neither declares again nor sends a C24.
#pragma once

#include "module.h"

#include <map>
#include <set>
#include <string>

namespace gs {

class Business;
class Catalog;
class Gateway;
class MarketServer;
class Users;
struct Peer;

// The firm's head office code: the broker's first three characters + "0", or the first two +
// "00" when it starts with "9".
std::string headOffice(const std::string &broker);

class HistoryServer : public Module {
  public:
    HistoryServer(Users &users, Catalog &catalog, MarketServer &market);
    const char *name() const override { return "history"; }
    void install(Business &biz, ControlTable &ctl) override;

    // Query filters as the records carry them (blank-trimmed; "?" repeated: all).
    struct Filter {
        std::string stock, broker, traderNo, traderUser, account, start, end;
        char kind = '?';
        bool wholeFirm = false;
        bool anyTrader = true;
    };
    // The order file and the trade file of firm under f.
    std::string orderFile(const std::string &firm, const Filter &f) const;
    std::string tradeFile(const std::string &firm, const Filter &f) const;
    // "fill trades|orders <n> <broker>".
    std::string fillCommand(const std::string &line);

  private:
    void onTraderList(Gateway &gw, Peer &peer, const std::string &rec, bool *answered);
    void onQuery(Gateway &gw, Peer &peer, const std::string &rec, bool trades);
    void onDeclaration(Gateway &gw, Peer &peer, const std::string &rec);
    // Why peer may not ask f ("" when allowed); *status gets "0002" or "0003".
    std::string scope(const Peer &peer, const std::string &trader, bool trades, Filter *f,
                      std::string *status) const;
    void loadRecommenders();

    struct Kept {
        std::string status, body, content;
    };
    Users &users_;
    Catalog &catalog_;
    MarketServer &market_;
    Business *biz_ = nullptr;
    std::map<std::string, std::map<int, Kept>> answered_;     // broker/user -> seq -> TD02
    std::map<std::string, std::set<std::string>> recommends_; // broker -> stocks (from "008")
};

} // namespace gs
