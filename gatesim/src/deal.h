// Point-and-click dealing: the trade request T01 ("0401") takes another firm's open order by
// its market sequence number and is answered by T02 ("0402") to the requesting window, with
// the request's order and trade sequence number, trade number and market sequence number.
//
// Checked in this order (refusals trade nothing):
//   1. A trade number the user has sent before: with resend flag "Y" the kept T02 goes out
//      again, byte for byte, and nothing trades; with "N" the request is refused "0416".
//   2. "0002" the user has none of the permission bits 8, 2, 64;
//   3. "0411" the shares are malformed, not 1 .. 99999999, or below what the eligible orders
//      hold down to the clicked one; "0412" no such open order (or a malformed number);
//      "0413" the firm does not recommend the stock; "0414" the order is the firm's own;
//      "0415" the eligible orders hold too few shares (Market::deal).
// A forced status ("force 0402 <status>") other than "0000" refuses the request with it.
// After a "0000" the T02 goes out first, then the market's notices (C07, C24, C35, C33,
// C36). Every T02 is kept per user and trade number; the numbers the user sent carry over to
// the next login's counters.
#pragma once

#include "module.h"

#include <map>
#include <string>

namespace gs {

class Business;
class MarketServer;
class Users;
class Gateway;
struct Peer;

class DealServer : public Module {
  public:
    DealServer(Users &users, MarketServer &market);
    const char *name() const override { return "dealing"; }
    void install(Business &biz, ControlTable &ctl) override;

  private:
    void onRequest(Gateway &gw, Peer &peer, const std::string &rec);

    Users &users_;
    MarketServer &market_;
    Business *biz_ = nullptr;
    // broker/user -> trade number -> the T02 sent (with its prefix)
    std::map<std::string, std::map<int, std::string>> answered_;
};

} // namespace gs
