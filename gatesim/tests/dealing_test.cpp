// Point-and-click dealing on the demo data: which orders a T01 takes and at which prices, the
// refusals, resends, the notices of a trade and who gets them, and the counters of the next
// login; then one trade between two firms' sessions over the wire.
//
// 6401 (recommended by 1020 alone, reference 18.40) holds these other firms' orders:
//   asks  6110 18.55 2000, 9100 18.55 500, 5920 20.00 2000 (#0000005), 7790 20.00 3000
//         (#0000010), 1360 21.00 1000
//   bids  5380 18.25 2000, 2150 18.25 1000, (1020's own 18.20 2000), 8150 18.15 3000,
//         1200 18.00 2000

#include "business.h"
#include "deal.h"
#include "fakegateway.h"
#include "gatelink.h"
#include "gstestutil.h"
#include "layouts.h"
#include "market.h"
#include "text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <tuple>

using namespace gs;

namespace {

using gstest::FixedClock;
using gstest::seq7;

// A T01 from window 0042 as the terminal builds it.
std::string t01(const std::string &resend, const std::string &seq, const std::string &tradeNo,
                const std::string &marketSeq, const std::string &qty) {
    // Head "030401", window 00000042, time 101500 and status 0000, then each request field placed
    // by put at its lay::dealRequest position.
    std::string r = "030401" + std::string("00000042") + "101500" + "0000";
    namespace t = lay::dealRequest;
    put(r, t::resend, resend);
    put(r, t::seq, seq);
    put(r, t::tradeNo, tradeNo);
    put(r, t::marketSeq, marketSeq);
    put(r, t::qty, qty);
    return r;
}

// Function 0201 login with user, password and broker at their lay::login positions and version
// "00410".
std::string loginRecord(const std::string &broker, const std::string &user, const std::string &pw) {
    std::string r = "030201" + std::string("00000042") + "101500" + "0000";
    put(r, lay::login::userId, user);
    put(r, lay::login::password, pw);
    put(r, lay::login::broker, broker);
    put(r, lay::login::version, "00410");
    return r;
}

// One order's part of a trade: its broker, price and shares, and its C07 change and shares left.
struct Fill {
    // Broker, price and qty come from the dealer's C24; change and left are filled afterwards from
    // the matching C07.
    std::string broker;
    int price;
    long qty;
    char change; // 'D' filled, 'U' with the rest
    long left;
    bool operator==(const Fill &) const = default;
};
// Lets gtest print a Fill when a vector comparison fails.
void PrintTo(const Fill &f, std::ostream *os) {
    *os << f.broker << " " << f.price << " " << f.qty << " " << f.change << " " << f.left;
}

class DealTest : public ::testing::Test {
  protected:
    // Same order as the contacts setup: prepare, then load and attach the market before adding it,
    // then the deal server built on the market.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        cfg.businessDate = "20270105";
        biz = std::make_unique<Business>(users, catalog, forces, cfg, clock);
        biz->prepare();
        market = std::make_unique<MarketServer>(users, catalog, clock, MarketConfig{});
        ASSERT_TRUE(market->load(gstest::demoDataDir(), &err)) << err;
        market->attach(gw);
        biz->addModule(*market, ctl);
        deals = std::make_unique<DealServer>(users, *market);
        biz->addModule(*deals, ctl);
        // Unlike the contacts setup, every peer is also put in gw.list; the notice test expects
        // broadcast codes to reach all six ids listed here.
        for (auto [p, id, broker, user] :
             {std::tuple{&dealer, 1, "1020", "DEALER01"},
              std::tuple{&dealer2, 2, "1020", "TRADER02"}, std::tuple{&back, 3, "1020", "BACK03"},
              std::tuple{&admin, 4, "9200", "ADMIN01"}, std::tuple{&host, 5, "5850", "HOST01"},
              std::tuple{&owner, 6, "7790", "T7790A"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = broker;
            p->userId = user;
            gw.list.push_back(p);
        }
    }
    // The market sequence number of broker's open order in 6401 on a side.
    long orderOf(const std::string &broker, char side) {
        // Walks the bids for side '1' and the asks otherwise and returns the first order of
        // broker; with none it records a failure and returns 0.
        const Market::Stock *s = market->market().stock("6401");
        for (const auto &o : side == '1' ? s->buys : s->sells)
            if (o.broker == broker) return o.seq;
        ADD_FAILURE() << "no order of " << broker;
        return 0;
    }
    std::string send(Peer &p, const std::string &rec) {
        gw.sentTo.clear();
        biz->onRecord(gw, p, rec);
        // Returns only the first record sent, the T02 answer in these tests, or "" when nothing
        // went out; gw.sentTo keeps every record for the caller to inspect.
        return gw.sentTo.empty() ? "" : gw.sentTo.front().second;
    }
    // Snapshot of 6401's order file as 1020 sees it, compared before and after to show whether
    // anything traded.
    std::string book() const { return market->market().orderFile("1020", "6401"); }

    FixedClock clock;
    Users users;
    Catalog catalog;
    Forces forces;
    ControlTable ctl;
    std::unique_ptr<Business> biz;
    std::unique_ptr<MarketServer> market;
    std::unique_ptr<DealServer> deals;
    gstest::FakeGateway gw;
    Peer dealer, dealer2, back, admin, host, owner;
};

} // namespace

TEST_F(DealTest, the_demo_book_lists_equal_prices_by_market_sequence_number) {
    const Market::Stock *s = market->market().stock("6401");
    std::string asks;
    for (const auto &o : s->sells)
        asks += o.broker + " " + priceText(o.price) + " " + std::to_string(o.qty) + " " +
                seq7(o.seq) + "\n";
    // The two 20.00 asks are held by sequence number, #0000005 before #0000010, ahead of the 21.00
    // ask.
    EXPECT_NE(asks.find("5920 0020.00 2000 0000005\n7790 0020.00 3000 0000010\n1360 0021.00 1000"),
              std::string::npos)
        << asks;
}

TEST_F(DealTest, a_click_takes_the_eligible_orders_in_price_time_order) {
    struct Case {
        const char *name;
        Peer *peer;
        std::string clicked; // broker of the clicked order ("": a number no order has)
        char side;
        std::string qty;
        std::string status;
        std::vector<Fill> fills;
    };
    // A click must buy at least the cumulative shares down to the clicked order, and any extra may
    // only come from orders at its price or better. For 7790: 2000+500+2000+3000 = 7500, so 7499
    // gives 0411 and 7501 gives 0415 although 1360 offers 21.00. For 5920 the cumulative is 4500,
    // so 6000 takes 1500 of 7790's 3000, leaving 1500.
    const std::vector<Case> cases = {
        {"exactly the cumulative quantity down to #0000010",
         &dealer,
         "7790",
         '2',
         "00007500",
         "0000",
         {{"6110", 1855, 2000, 'D', 0},
          {"9100", 1855, 500, 'D', 0},
          {"5920", 2000, 2000, 'D', 0},
          {"7790", 2000, 3000, 'D', 0}}},
        {"more than down to #0000005 takes the same-price order behind it",
         &dealer,
         "5920",
         '2',
         "00006000",
         "0000",
         {{"6110", 1855, 2000, 'D', 0},
          {"9100", 1855, 500, 'D', 0},
          {"5920", 2000, 2000, 'D', 0},
          {"7790", 2000, 1500, 'U', 1500}}},
        {"the last order filled in part",
         &dealer,
         "6110",
         '2',
         "00002300",
         "0000",
         {{"6110", 1855, 2000, 'D', 0}, {"9100", 1855, 300, 'U', 200}}},
        {"selling to bids passes over the firm's own order",
         &dealer2,
         "8150",
         '1',
         "00006000",
         "0000",
         {{"5380", 1825, 2000, 'D', 0},
          {"2150", 1825, 1000, 'D', 0},
          {"8150", 1815, 3000, 'D', 0}}},
        {"below the cumulative quantity", &dealer, "7790", '2', "00007499", "0411", {}},
        {"zero shares", &dealer, "6110", '2', "00000000", "0411", {}},
        {"shares not digits", &dealer, "6110", '2', "0000 100", "0411", {}},
        {"the book holds too little at 20.00 or better",
         &dealer,
         "7790",
         '2',
         "00007501",
         "0415",
         {}},
        {"the firm's own order", &dealer, "1020", '1', "00002000", "0414", {}},
        {"an order no longer open", &dealer, "", '2', "00002000", "0412", {}},
        {"a stock the firm does not recommend", &admin, "6110", '2', "00002000", "0413", {}},
        {"no dealing right", &back, "6110", '2', "00002000", "0002", {}},
        {"no dealing right either", &owner, "6110", '2', "00002000", "0002", {}},
    };
    int tradeNo = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // restart(1) puts the demo book back before each case, so the cases do not see one
        // another's trades.
        market->market().restart(1);
        std::string before = book();
        // An empty clicked broker sends 9999999, which no order carries, giving 0412.
        std::string mseq = c.clicked.empty() ? "9999999" : seq7(orderOf(c.clicked, c.side));
        // Each case uses a new five-digit trade number, "00101" and up, so none is refused as
        // already used.
        std::string t02 =
            send(*c.peer, t01("N", "00007", "00" + std::to_string(++tradeNo), mseq, c.qty));
        ASSERT_EQ(t02.substr(2, 4), "0402");
        EXPECT_EQ(t02.substr(6, 8), "00000042") << "to the asking window";
        EXPECT_EQ(t02.substr(20, 4), c.status);
        // The T02 echoes sequence, trade number and market sequence after the status: 24 + 5 + 5 +
        // 7 = 41 characters.
        EXPECT_EQ(std::string(get(t02, lay::dealReply::seq)) +
                      std::string(get(t02, lay::dealReply::tradeNo)) +
                      std::string(get(t02, lay::dealReply::marketSeq)),
                  "0000700" + std::to_string(tradeNo) + mseq);
        EXPECT_EQ(t02.size(), 41u);
        // A refused T01 leaves gw.sentTo with only its T02 and the order file unchanged.
        if (c.status != "0000") {
            EXPECT_EQ(gw.sentTo.size(), 1u) << "a refusal sends nothing else";
            EXPECT_EQ(book(), before) << "nothing traded";
            continue;
        }
        // The fills as the dealer's C24 and the C07 of each order tell them.
        std::vector<Fill> fills;
        // C07 (0507) and C24 (0524) records to the dealer are collected separately, and the i-th
        // change is paired with the i-th fill, so this relies on both arriving in fill order.
        std::vector<std::pair<char, long>> changes; // change, shares left (in fill order)
        for (auto &[id, rec] : gw.sentTo) {
            if (id != c.peer->id) continue;
            if (rec.substr(2, 4) == "0507")
                changes.emplace_back(rec[lay::orderChange::change.pos],
                                     std::stol(std::string(get(rec, lay::orderChange::qty))));
            if (rec.substr(2, 4) == "0524")
                fills.push_back({std::string(get(rec, lay::tradeNotice::counterBroker)),
                                 parsePrice(std::string(get(rec, lay::tradeNotice::price))),
                                 std::stol(std::string(get(rec, lay::tradeNotice::qty))), 0, 0});
        }
        ASSERT_EQ(fills.size(), c.fills.size());
        ASSERT_EQ(changes.size(), c.fills.size()) << "one C07 per touched order";
        const Market::Stock *s = market->market().stock("6401");
        for (std::size_t i = 0; i < fills.size(); ++i)
            std::tie(fills[i].change, fills[i].left) = changes[i];
        EXPECT_EQ(fills, c.fills);
        // The expected fills add up to exactly the requested shares, so a deal never trades more
        // or less than asked.
        long traded = 0;
        for (const Fill &f : c.fills)
            traded += f.qty;
        EXPECT_EQ(traded, std::stol(c.qty));
        EXPECT_GT(s->volume, 0);
    }
}

TEST_F(DealTest, a_trade_sends_the_answer_first_then_its_notices_to_both_firms) {
    long seq6110 = orderOf("6110", '2'), seq7790 = orderOf("7790", '2');
    std::string t02 = send(dealer, t01("N", "00042", "00077", seq7(seq7790), "00007500"));
    ASSERT_EQ(t02.substr(20, 4), "0000");
    std::vector<std::string> toDealer;
    std::map<std::string, std::set<int>> who;
    std::vector<std::string> dealerC24, ownerC24;
    for (auto &[id, rec] : gw.sentTo) {
        std::string code = rec.substr(2, 4);
        who[code].insert(id);
        if (id == dealer.id) toDealer.push_back(code);
        if (code == "0524" && id == dealer.id) dealerC24.push_back(rec);
        if (code == "0524" && id == owner.id) ownerC24.push_back(rec);
    }
    // Four orders are touched in the 7500 case, so four C07s, four C24s and four C35s follow the
    // T02, then a single C33 and C36.
    EXPECT_EQ(toDealer, (std::vector<std::string>{"0402", "0507", "0507", "0507", "0507", "0524",
                                                  "0524", "0524", "0524", "0535", "0535", "0535",
                                                  "0535", "0533", "0536"}));
    const std::set<int> all{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(who["0402"], std::set<int>{1});
    for (const char *code : {"0507", "0535", "0533", "0536"})
        EXPECT_EQ(who[code], all) << code;
    EXPECT_EQ(who["0524"], (std::set<int>{1, 2, 3, 6}))
        << "every session of the dealer's firm and of 7790; 6110, 9100 and 5920 have none";
    namespace n = lay::tradeNotice;
    // The dealer's C24 of the first fill: kind 1, 6110 as the counterparty, the dealer as the
    // trader, the order's market sequence number, account zeros, a buy at the order's price.
    ASSERT_EQ(dealerC24.size(), 4u);
    // 24 head characters plus kind, broker, trader (10), market sequence, account, stock (6),
    // side, price, shares, time (8), seven blanks and the trade sequence: 97 in all.
    const std::string &first = dealerC24[0];
    EXPECT_EQ(first.size(), 97u);
    EXPECT_EQ(first.substr(24), std::string("1") + "6110" + "DEALER01  " + seq7(seq6110) +
                                    "0000000" + "6401  " + "1" + "0018.55" + "00002000" +
                                    "10150000" + std::string(7, ' ') +
                                    std::string(get(first, n::tradeSeq)));
    // 7790 sees the same fill from its side, under the same trade sequence number.
    ASSERT_EQ(ownerC24.size(), 1u);
    // Taking 73 - 7 characters leaves out the trailing trade sequence, which starts at offset 90
    // and is compared on its own below.
    EXPECT_EQ(ownerC24[0].substr(24, 73 - 7),
              std::string("1") + "1020" + "T7790A    " + seq7(seq7790) + "0112345" + "6401  " +
                  "2" + "0020.00" + "00003000" + "10150000" + std::string(7, ' '));
    // The owner's only C24 is the fourth fill, 7790's; each fill gets its own trade sequence
    // number.
    EXPECT_EQ(get(ownerC24[0], n::tradeSeq), get(dealerC24[3], n::tradeSeq));
    EXPECT_NE(get(dealerC24[0], n::tradeSeq), get(dealerC24[3], n::tradeSeq));
    // C33: 6401's best ask is now 1360's 21.00 for 1000 shares; C36 counts the new trades.
    for (auto &[id, rec] : gw.sentTo) {
        if (id != dealer.id) continue;
        if (rec.substr(2, 4) == "0533") {
            // After offset 24: stock, side '2', price 0021.00 and 00001000 shares; every ask at
            // 20.00 or better was taken.
            EXPECT_EQ(rec.substr(24), "6401  20021.0000001000");
        }
        if (rec.substr(2, 4) == "0536") {
            // Counts trades that are neither history nor carry a status; the C36 field shows that
            // count as eight digits, "0" plus seq7.
            const auto &trades = market->market().trades();
            const long own =
                static_cast<long>(std::count_if(trades.begin(), trades.end(), [](const auto &t) {
                    return !t.history && t.status.empty();
                }));
            EXPECT_EQ(std::string(get(rec, lay::marketTotals::trades)), "0" + seq7(own));
        }
    }
}

TEST_F(DealTest, resends_get_the_kept_answer_and_counters_carry_to_the_next_login) {
    long mseq = orderOf("6110", '2'), seq9100 = orderOf("9100", '2'),
         seq5920 = orderOf("5920", '2');
    std::string first = send(dealer, t01("N", "00042", "00077", seq7(mseq), "00002000"));
    ASSERT_EQ(first.substr(20, 4), "0000");
    std::string after = book();
    // "Y" with a number already answered: the same T02, nothing trades, nothing else is sent.
    EXPECT_EQ(send(dealer, t01("Y", "00042", "00077", seq7(mseq), "00002000")), first);
    EXPECT_EQ(gw.sentTo.size(), 1u);
    EXPECT_EQ(book(), after);
    // "N" with it: refused, the kept answer stays.
    std::string again = send(dealer, t01("N", "00043", "00077", seq7(seq9100), "00000500"));
    EXPECT_EQ(again.substr(20, 4), "0416");
    EXPECT_EQ(book(), after);
    EXPECT_EQ(send(dealer, t01("Y", "00042", "00077", seq7(mseq), "00002000")), first);
    // The trade numbers are the user's: another user may use 00077.
    EXPECT_EQ(send(dealer2, t01("N", "00001", "00077", seq7(seq9100), "00000500")).substr(20, 4),
              "0000");
    // "Y" with a new number (the first send was lost) trades.
    EXPECT_EQ(send(dealer, t01("Y", "00044", "00078", seq7(seq5920), "00002000")).substr(20, 4),
              "0000");
    // A refusal counts as sent too: the login answer carries one above the highest numbers.
    EXPECT_EQ(send(dealer, t01("N", "00045", "00080", "9999999", "00000500")).substr(20, 4),
              "0412");
    // The dealer's highest trade number was 00080 and highest sequence 00045, refusal included, so
    // the login carries 00081 and 00046; dealer2 used 00077 and 00001, giving 00078 and 00002.
    std::string login = send(dealer, loginRecord("1020", "DEALER01", "demo1234"));
    ASSERT_EQ(login.substr(20, 4), "1000") << login;
    EXPECT_EQ(login.substr(2 + 54, 5), "00081") << "trade number, positions 55-59";
    EXPECT_EQ(login.substr(2 + 64, 5), "00046") << "order and trade sequence, positions 65-69";
    login = send(dealer2, loginRecord("1020", "TRADER02", "demo2345"));
    EXPECT_EQ(login.substr(2 + 54, 5) + login.substr(2 + 64, 5), "0007800002");
}

TEST_F(DealTest, forced_and_held_answers) {
    long mseq = orderOf("6110", '2');
    // Forces the next T02 to status 0009; the second T01 below trades normally, so the force
    // applied only once.
    forces.set("0402", "0009");
    std::string before = book();
    EXPECT_EQ(send(dealer, t01("N", "00001", "00001", seq7(mseq), "00002000")).substr(20, 4),
              "0009");
    EXPECT_EQ(book(), before) << "a forced refusal trades nothing";
    // A held answer: the trade is done and noticed, the T02 waits for its release.
    biz->hold("0402", 1);
    send(dealer, t01("N", "00002", "00002", seq7(mseq), "00002000"));
    ASSERT_FALSE(gw.sentTo.empty());
    for (auto &[id, rec] : gw.sentTo)
        EXPECT_NE(rec.substr(2, 4), "0402");
    EXPECT_NE(book(), before);
    auto kept = biz->release("0402");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, dealer.id);
    EXPECT_EQ(kept[0].second.substr(20, 4), "0000");
}

// ---- over the wire: a library session of the dealer's firm and a session of the order's firm

namespace {

// Records of a session until one of code arrives (inclusive) or nothing more comes.
template <class Recv> std::vector<std::string> until(Recv recv, const std::string &code) {
    // At most 30 records; stops on an empty receive or after the first record whose code at offset
    // 2 matches, keeping that record.
    std::vector<std::string> out;
    for (int i = 0; i < 30; ++i) {
        std::string r = recv();
        if (r.empty()) break;
        out.push_back(r);
        if (r.compare(2, 4, code) == 0) break;
    }
    return out;
}

// Codes joined with a trailing space each, matching the literal expectations like "0402 0507 ".
std::string codes(const std::vector<std::string> &recs) {
    std::string out;
    for (const std::string &r : recs)
        out += r.substr(2, 4) + " ";
    return out;
}

} // namespace

TEST(DealWire, one_trade_reaches_the_sessions_of_both_firms) {
    gstest::Gatesim sim;
    ASSERT_TRUE(sim.ok());
    gstest::TempDir base("dealwire");
    gstest::MsgClient lib(sim.msgPort, base.path(), false);
    ASSERT_TRUE(lib.ok()) << lib.err;
    auto libRecv = [&lib] { return lib.recv(3000); };
    // The library session logs in as 1020's dealer; the terminal below logs in for 5850; both must
    // be answered 0202 with 1000.
    ASSERT_EQ(lib.send("L01", loginRecord("1020", "DEALER01", "demo1234")), 0);
    ASSERT_EQ(until(libRecv, "0202").back().substr(20, 4), "1000");
    gstest::Terminal other(sim.msgPort, "TERM02");
    ASSERT_TRUE(other.logon());
    auto otherRecv = [&other] { return other.recvRecord(3000); };
    ASSERT_TRUE(other.sendRecord(loginRecord("5850", "KEYIN01", "demo4567")));
    ASSERT_EQ(until(otherRecv, "0202").back().substr(20, 4), "1000");

    // The selected codes of a C31 travel as repeated fields and reach the handler.
    const std::string hdr = "00000042101500";
    ASSERT_EQ(lib.send("C31", "030531" + hdr + "0000" + "02" + "6401  642201"), 0);
    EXPECT_EQ(until(libRecv, "0532").back().substr(20, 7), "0000036");
    EXPECT_TRUE(sim.waitLog("(02: 6401 642201)"));
    ASSERT_EQ(lib.send("C13", "030513" + hdr + "0000" + "6416  000"), 0);
    EXPECT_EQ(until(libRecv, "0514").back().substr(20, 4), "0000");

    // 5850 offers 1000 shares of 6401 at 18.50, the best ask; both sessions see it.
    std::string out = sim.ctl("market inject order 5850 6401 S 18.50 1000 T5850A");
    std::size_t at = out.find(" seq ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string mseq = out.substr(at + 5, 7);
    until(libRecv, "0533");
    until(otherRecv, "0533");

    // The dealer takes it: the answer first, then the notices; 5850 sees its side.
    ASSERT_EQ(lib.send("T01", t01("N", "00003", "00009", mseq, "00001000")), 0);
    std::vector<std::string> got = until(libRecv, "0536");
    ASSERT_FALSE(got.empty());
    // A single order is touched, so one of each notice follows the T02; the other session gets the
    // same notices without a T02.
    EXPECT_EQ(codes(got), "0402 0507 0524 0535 0533 0536 ");
    EXPECT_EQ(got[0].substr(20), "0000"
                                 "00003"
                                 "00009" +
                                     mseq);
    // The C07 after the head: change 'D', the order fully taken, then the stock.
    EXPECT_EQ(got[1].substr(24, 7), "D6401  ");
    std::vector<std::string> seen = until(otherRecv, "0536");
    EXPECT_EQ(codes(seen), "0507 0524 0535 0533 0536 ");
    ASSERT_EQ(seen.size(), 5u);
    const std::string &mine = got[2], &theirs = seen[1];
    // Mine: kind 1, counterparty 5850, the dealer as trader; theirs: counterparty 1020 and the
    // trader given at injection.
    EXPECT_EQ(mine.substr(24, 15), "15850DEALER01  ") << "kind 1, 5850, the dealer as trader";
    EXPECT_EQ(theirs.substr(24, 15), "11020T5850A    ");
    EXPECT_EQ(mine.substr(39, 7), mseq);
    EXPECT_EQ(theirs.substr(39, 7), mseq);
    // From offset 53: stock, side '1' (bought), price 0018.50 and 00001000 shares; the time's last
    // two characters at 81 are "00".
    EXPECT_EQ(mine.substr(53, 22), "6401  10018.5000001000");
    EXPECT_EQ(mine.substr(81, 2), "00") << "time hhmmss00";
    EXPECT_EQ(theirs.substr(59, 1), "2") << "5850 sold";
    EXPECT_EQ(mine.substr(90, 7), theirs.substr(90, 7)) << "one trade sequence number";
}
