// The order side of the simulated market: matching of orders against firm quotations, the
// O20 statuses, resends, the firm's order query, who gets which notice, and the fill verb.

#include "business.h"
#include "declsvc.h"
#include "fakegateway.h"
#include "gstestutil.h"
#include "layouts.h"
#include "market.h"
#include "orders.h"
#include "text.h"

#include <gtest/gtest.h>
#include <set>
#include <tuple>

using namespace gs;

namespace {

using gstest::account;
using gstest::FixedClock;
using gstest::seq7;

} // namespace

// Order numbers count in 62 digits, 0-9 then A-Z then a-z, carrying into the next place, and
// "zzzz" wraps to "0000".
TEST(OrderRules, order_numbers_firms_and_price_ranges) {
    for (auto [from, to] :
         {std::pair{"0009", "000A"}, std::pair{"000Z", "000a"}, std::pair{"00zz", "0100"},
          std::pair{"zzzz", "0000"}, std::pair{"0001", "0002"}})
        EXPECT_EQ(nextOrderText(from), to) << from;
    // By these cases, 1020 covers its branch 1021 but not 1030, 9200 covers 9201 and 9250 but not
    // 9300, and a two-character broker never matches.
    for (auto [firm, broker, same] :
         {std::tuple{"1020", "1020", true}, std::tuple{"1020", "1021", true},
          std::tuple{"1020", "1030", false}, std::tuple{"9200", "9201", true},
          std::tuple{"9200", "9300", false}, std::tuple{"9200", "9250", true},
          std::tuple{"1020", "10", false}})
        EXPECT_EQ(sameFirm(firm, broker), same) << firm << " " << broker;
    // Prices are in hundredths: a reference of 10.00 gives 7.01 - 13.00, and 13.30 gives the 9.32
    // - 17.29 range the demo orders below use.
    PriceLimits l = normalLimits(1000);
    EXPECT_EQ(l.low, 701) << "7.009 rounds to 7.01";
    EXPECT_EQ(l.high, 1300);
    l = normalLimits(1330);
    EXPECT_EQ(l.low, 932);
    EXPECT_EQ(l.high, 1729);
    EXPECT_EQ(normalLimits(0).high, 999999) << "no reference: no range";
    // Only the final check digit differs between the first two accounts; a six-digit account
    // fails, and broker 102T accepts only "0000000".
    EXPECT_TRUE(accountOk("1020", "0123458"));
    EXPECT_FALSE(accountOk("1020", "0123457"));
    EXPECT_FALSE(accountOk("1020", "012345"));
    EXPECT_TRUE(accountOk("102T", "0000000"));
    EXPECT_FALSE(accountOk("102T", "0123458"));
}

// ---- matching at the market

namespace {

// One trade as seen from the placed order: its price, quantity and the other side's broker.
struct Fill {
    int price;
    long qty;
    std::string counter;
    // Needed for EXPECT_EQ on whole vectors of fills.
    bool operator==(const Fill &o) const {
        return price == o.price && qty == o.qty && counter == o.counter;
    }
};

// Lets gtest print a differing fill as "qty@price broker".
std::ostream &operator<<(std::ostream &os, const Fill &f) {
    return os << f.qty << "@" << f.price << " " << f.counter;
}

} // namespace

TEST(OrderMatching, orders_take_other_firms_quotations_by_price_then_time) {
    // The market loads its stocks, brokers and reference price from these three files: stock 1111
    // with brokers 1020, 7000 and 7100, and a price of 0010.00.
    gstest::TempDir dir{"orders"};
    gstest::writeFile(dir.file("017"), "1111  \n");
    gstest::writeFile(dir.file("008"), "1111  1020\n1111  7000\n1111  7100\n");
    gstest::writeFile(dir.file("mktprice"), "1111  0010.00\n");
    struct Quote {
        const char *broker;
        char side;
        int price;
        long qty;
    };
    struct Case {
        const char *name;
        std::vector<Quote> quotes;  // in this order (older first)
        std::vector<Quote> resting; // other brokers' orders, placed first
        const char *broker;         // the order
        char side;
        int price;
        long qty;
        std::vector<Fill> fills;
        // The quantity the order is expected to leave open after matching.
        long open;
    } cases[] = {
        {"best price first",
         {{"7000", '2', 1010, 1000}, {"7100", '2', 1005, 1000}},
         {},
         "1020",
         '1',
         1010,
         1500,
         {{1005, 1000, "7100"}, {1010, 500, "7000"}},
         0},
        {"equal prices: the older quotation first",
         {{"7100", '2', 1005, 1000}, {"7000", '2', 1005, 1000}},
         {},
         "1020",
         '1',
         1005,
         1500,
         {{1005, 1000, "7100"}, {1005, 500, "7000"}},
         0},
        {"partial: the rest rests",
         {{"7000", '1', 995, 1000}},
         {},
         "1020",
         '2',
         990,
         3000,
         {{995, 1000, "7000"}},
         2000},
        {"not reached: nothing trades",
         {{"7000", '2', 1010, 1000}},
         {},
         "1020",
         '1',
         1005,
         1000,
         {},
         1000},
        {"the own firm's quotation is passed over, a branch's too",
         {{"1020", '2', 1000, 5000}, {"7000", '2', 1010, 1000}},
         {},
         "1021",
         '1',
         1010,
         2000,
         {{1010, 1000, "7000"}},
         1000},
        {"orders never trade with orders",
         {},
         {{"5380", '2', 990, 3000}},
         "1020",
         '1',
         1010,
         1000,
         {},
         1000},
    };
    // Each case gets a fresh clock and market, so no quotation or order carries over into the next
    // case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock;
        Market m(clock);
        std::string err;
        ASSERT_TRUE(m.load(dir.path(), &err)) << err;
        // Other brokers' orders go in first, ahead of all quotations.
        for (const Quote &q : c.resting)
            ASSERT_TRUE(m.order(q.broker, "1111", q.side, q.price, q.qty).ok);
        // Quotations are entered in list order, so an earlier entry is the older one when prices
        // tie.
        for (const Quote &q : c.quotes)
            ASSERT_TRUE(m.quote(q.broker, "1111", q.side, q.price, q.qty).ok);
        // Only the trades added after this index belong to the order placed below.
        std::size_t before = m.trades().size();
        Market::Order o;
        o.broker = c.broker;
        o.stock = "1111";
        o.side = c.side;
        o.price = c.price;
        o.qty = c.qty;
        o.account = "0123458";
        o.orderNo = "10123";
        MarketResult r = m.place(o);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<Fill> fills;
        for (std::size_t i = before; i < m.trades().size(); ++i) {
            const Market::Trade &t = m.trades()[i];
            // A trade keeps both sides in two-element arrays, index 0 for the buyer and index 1
            // for the seller; side '1' is the buy, so in "best price first" the buy of 1500 at
            // 10.10 takes 1000 at 10.05 from 7100, then 500 at 10.10 from 7000.
            int mine = c.side == '1' ? 0 : 1;
            EXPECT_EQ(t.kind, '5');
            EXPECT_EQ(t.broker[mine], c.broker);
            EXPECT_EQ(t.orderSeq[mine], r.seq);
            // The counterparty is read from the opposite index.
            fills.push_back({t.price, t.qty, t.broker[1 - mine]});
        }
        EXPECT_EQ(fills, c.fills);
        EXPECT_EQ(r.remaining, c.open);
        // openOrder returns the order only while a quantity rests; a fully filled or
        // unmatched-and-empty order leaves nothing.
        const Market::Order *rest = m.openOrder(r.seq);
        EXPECT_EQ(rest != nullptr, c.open > 0);
        if (rest) {
            EXPECT_EQ(rest->qty, c.open);
        }
        // A 0507 notice is counted only when part of the order joins the book.
        int added = 0;
        for (const Notice &n : r.notices)
            if (n.code == "0507") ++added;
        EXPECT_EQ(added, c.open > 0 ? 1 : 0) << "an \"A\" only for a resting rest";
    }
}

// ---- the server on the demo data

namespace {

using gstest::FakeGateway;

// An O01 as the terminal builds it (the defaults: a buy of 1020 in 6410, reference 13.30,
// price range 9.32 - 17.29, hard limits 4.00 - 26.60).
struct NewOrder {
    std::string resend = "N", seq = "00001", broker = "1020", terminal = "1", no = "0101",
                acct = "0123458", stock = "6410", unit = "1", side = "1", price = "0013.00",
                qty = "00001000";
    // The first 24 characters are the header: "03", the function code, the 8-character window id,
    // a 6-character time and a 4-character status; the fields go in at their lay::newOrder
    // columns.
    std::string rec() const {
        std::string r = "030301" + std::string("00000042") + "101500" + "0000";
        namespace n = lay::newOrder;
        put(r, n::resend, resend);
        put(r, n::seq, seq);
        put(r, n::broker, broker);
        put(r, n::terminal, terminal);
        put(r, n::orderNo, no);
        put(r, n::account, acct);
        put(r, n::stock, stock);
        put(r, n::unit, unit);
        put(r, n::side, side);
        put(r, n::price, price);
        put(r, n::qty, qty);
        return r;
    }
};

// A 0302 request; by the cases below, qty is the amount taken off the open order, not its new
// size.
std::string change(const std::string &seq, const std::string &marketSeq, const std::string &qty,
                   const std::string &resend = "N") {
    std::string r = "030302" + std::string("00000042") + "101500" + "0000";
    put(r, lay::orderReduce::resend, resend);
    put(r, lay::orderReduce::seq, seq);
    put(r, lay::orderReduce::marketSeq, marketSeq);
    put(r, lay::orderReduce::qty, qty);
    return r;
}

// A 0303 request that removes the order with the given 7-digit market sequence number.
std::string deletion(const std::string &seq, const std::string &marketSeq) {
    std::string r = "030303" + std::string("00000042") + "101500" + "0000";
    put(r, lay::orderDelete::resend, "N");
    put(r, lay::orderDelete::seq, seq);
    put(r, lay::orderDelete::marketSeq, marketSeq);
    return r;
}

class OrderServerTest : public ::testing::Test {
  protected:
    // Builds the business layer on the demo data and adds the market and order servers, each
    // attached to the fake gateway and registered with the control table.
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
        orders = std::make_unique<OrderServer>(users, catalog, *market);
        orders->attach(gw);
        biz->addModule(*orders, ctl);
        // Five logged-in peers with ids 1 to 5: 1020 has two sessions, 5850 two and 9200 one, so a
        // notice to every session is five records.
        for (auto [p, id, broker, user] :
             {std::tuple{&dealer, 1, "1020", "DEALER01"}, std::tuple{&keyin, 2, "5850", "KEYIN01"},
              std::tuple{&host, 3, "5850", "HOST01"}, std::tuple{&trader, 4, "1020", "TRADER02"},
              std::tuple{&admin, 5, "9200", "ADMIN01"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = broker;
            p->userId = user;
            gw.list.push_back(p);
        }
    }
    // Sends a record from p; the records sent in turn as "session:function code" in *trail,
    // and the O20 after its function code, origin id and time (status onwards).
    std::string send(Peer &p, const std::string &r, std::vector<std::string> *trail = nullptr) {
        // Cleared first so that sentTo and the later sent() calls see only this record's output.
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        std::string o20;
        for (auto &[id, out] : gw.sentTo) {
            if (trail) trail->push_back(std::to_string(id) + ":" + out.substr(2, 4));
            // The 0320 answer must go to the sender, echo its window id and be 44 characters; from
            // offset 20 it is the status, the request number and the open quantity.
            if (out.substr(2, 4) == "0320") {
                EXPECT_EQ(id, p.id);
                EXPECT_EQ(out.substr(6, 8), "00000042") << "back to the requesting window";
                EXPECT_EQ(out.size(), 44u);
                o20 = out.substr(20);
            }
        }
        // Empty when no 0320 was sent, as when the answer is held.
        return o20;
    }
    // The records of a function code sent by the last send, by session.
    std::vector<std::pair<int, std::string>> sent(const std::string &code) const {
        std::vector<std::pair<int, std::string>> out;
        for (auto &[id, r] : gw.sentTo)
            if (r.substr(2, 4) == code) out.emplace_back(id, r);
        return out;
    }
    // The firm's order file has one line per open order, so its line count is the firm's open
    // order count.
    long openOf(const std::string &firm) const {
        std::string f = market->market().firmOrderFile(firm);
        return static_cast<long>(std::count(f.begin(), f.end(), '\n'));
    }
    // The first order of broker 1020 in the stock's book, buys before sells, or 0 when there is
    // none.
    long loadedSeq(const std::string &stock) const {
        const Market::Stock *s = market->market().stock(stock);
        for (const auto *book : {&s->buys, &s->sells})
            for (const Market::Order &o : *book)
                if (o.broker == "1020") return o.seq;
        return 0;
    }
    // Logs p in again with its own broker and returns the first record sent back, which must carry
    // status "1000".
    std::string loginAnswer(Peer &p, const std::string &user, const std::string &pw) {
        std::string r = "030201" + std::string("00000000") + "101500" + "0000";
        put(r, lay::login::userId, user);
        put(r, lay::login::password, pw);
        put(r, lay::login::broker, p.broker);
        put(r, lay::login::version, "00410");
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        std::string a = gw.sentTo.at(0).second;
        EXPECT_EQ(a.substr(20, 4), "1000") << user;
        return a;
    }

    FixedClock clock;
    Users users;
    Catalog catalog;
    Forces forces;
    ControlTable ctl;
    std::unique_ptr<Business> biz;
    std::unique_ptr<MarketServer> market;
    std::unique_ptr<OrderServer> orders;
    FakeGateway gw;
    Peer dealer, keyin, host, trader, admin;
};

} // namespace

TEST_F(OrderServerTest, new_order_statuses) {
    struct Case {
        const char *name;
        Peer *who;
        // Captureless lambdas convert to this plain function pointer.
        void (*edit)(NewOrder &);
        const char *status;
    } cases[] = {
        {"accepted", &dealer, [](NewOrder &) {}, "0000"},
        {"a branch of the firm", &dealer,
         [](NewOrder &o) {
             o.broker = "1021";
             o.acct = account("1021", "012345");
         },
         "0000"},
        {"unit not held against the shares", &dealer, [](NewOrder &o) { o.qty = "00001500"; },
         "0000"},
        {"no order right (trader only)", &trader, [](NewOrder &) {}, "0002"},
        {"another firm's broker", &dealer,
         [](NewOrder &o) {
             o.broker = "1030";
             o.acct = account("1030", "012345");
         },
         "0031"},
        {"no such stock", &dealer, [](NewOrder &o) { o.stock = "999999"; }, "0032"},
        {"check digit", &dealer, [](NewOrder &o) { o.acct = "0123457"; }, "0033"},
        {"order number used (open at the start)", &dealer, [](NewOrder &o) { o.no = "0001"; },
         "0034"},
        {"order number characters", &dealer, [](NewOrder &o) { o.no = "00-1"; }, "0035"},
        {"unit", &dealer, [](NewOrder &o) { o.unit = "3"; }, "0035"},
        {"side", &dealer, [](NewOrder &o) { o.side = "5"; }, "0035"},
        {"zero price", &dealer, [](NewOrder &o) { o.price = "0000.00"; }, "0035"},
        {"price form", &dealer, [](NewOrder &o) { o.price = "13.00  "; }, "0035"},
        {"zero shares", &dealer, [](NewOrder &o) { o.qty = "00000000"; }, "0035"},
        {"normal at the top of the range", &dealer, [](NewOrder &o) { o.price = "0017.29"; },
         "0000"},
        {"normal above the range", &dealer, [](NewOrder &o) { o.price = "0017.30"; }, "0030"},
        {"normal below the range", &dealer, [](NewOrder &o) { o.price = "0009.31"; }, "0030"},
        {"over-limit inside the range", &dealer, [](NewOrder &o) { o.side = "3"; }, "0030"},
        {"over-limit outside the range", &dealer,
         [](NewOrder &o) {
             o.side = "3";
             o.price = "0020.00";
         },
         "0000"},
        {"over-limit above the hard limit", &dealer,
         [](NewOrder &o) {
             o.side = "3";
             o.price = "0026.61";
         },
         "0030"},
        {"over-limit sell below the hard limit", &dealer,
         [](NewOrder &o) {
             o.side = "4";
             o.price = "0003.99";
         },
         "0030"},
        {"no reference price: no range", &dealer,
         [](NewOrder &o) {
             o.stock = "6430";
             o.side = "3";
             o.price = "0050.00";
         },
         "0000"},
        {"another firm of its own", &admin,
         [](NewOrder &o) {
             o.broker = "9201";
             o.acct = account("9201", "012345");
         },
         "0000"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NewOrder o;
        // Each case takes its own request number and order number, so no case is refused as a
        // repeat of an earlier one.
        o.seq = "000" + std::to_string(10 + n);
        o.no = "02" + std::to_string(10 + n);
        ++n;
        // The edit runs after the numbering, so a case can still set a number that is already
        // used.
        c.edit(o);
        Peer &p = *c.who;
        long before = openOf(p.broker);
        std::size_t trades = market->market().trades().size();
        std::string a = send(p, o.rec());
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.substr(0, 4), c.status);
        // Putting "03" and 22 spaces in front gives a full-width record again, so the
        // lay::orderReply offsets apply to the tail.
        EXPECT_EQ(get("03" + std::string(22, ' ') + a.substr(4), lay::orderReply::seq), o.seq);
        // A refused order leaves the firm's open orders, the trade list and the book notices
        // unchanged.
        if (std::string(c.status) != "0000") {
            EXPECT_EQ(openOf(p.broker), before) << "a refusal changes nothing";
            EXPECT_EQ(market->market().trades().size(), trades);
            EXPECT_TRUE(sent("0507").empty());
        }
    }
}

TEST_F(OrderServerTest, a_crossing_order_answers_first_then_each_firm_hears_its_side) {
    // 6410: 1020's own ask 13.35 x 6000 is passed over; 9200's ask 13.40 x 8000 trades.
    NewOrder o;
    o.price = "0013.40";
    o.qty = "00010000";
    std::vector<std::string> trail;
    std::string a = send(dealer, o.rec(), &trail);
    ASSERT_EQ(a.substr(0, 4), "0000");
    ASSERT_FALSE(trail.empty());
    // trail[0] is the first record the order produced.
    EXPECT_EQ(trail[0], "1:0320") << "the answer goes before the notices";
    // The 20-character prefix restores the record offsets in front of the status.
    std::string full = "03" + std::string(18, ' ') + a;
    // 10000 ordered, 8000 traded against 9200's ask, 2000 left open.
    EXPECT_EQ(get(full, lay::orderReply::open), "00002000");
    std::string mseq(get(full, lay::orderReply::marketSeq));
    const Market::Order *rest = market->market().openOrder(std::stol(mseq));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->qty, 2000);
    // The market order number is the terminal code "1" followed by the order number "0101".
    EXPECT_EQ(rest->orderNo, "10101");
    // C24 to both firms' sessions, each with its own side.
    std::map<int, std::string> c24;
    for (auto &[id, r] : sent("0524"))
        c24[id] = r;
    // Three trade notices: both 1020 sessions (ids 1 and 4) and 9200's only session (id 5); 5850
    // has no side in this trade.
    ASSERT_EQ(c24.size(), 3u);
    for (int id : {1, 4}) {
        const std::string &r = c24[id];
        EXPECT_EQ(get(r, lay::tradeNotice::kind), "5");
        EXPECT_EQ(get(r, lay::tradeNotice::side), "1");
        EXPECT_EQ(get(r, lay::tradeNotice::counterBroker), "9200");
        // The trader column is 10 wide, so the user id is padded with spaces.
        EXPECT_EQ(get(r, lay::tradeNotice::trader), "DEALER01  ");
        EXPECT_EQ(get(r, lay::tradeNotice::orderSeq), mseq);
        EXPECT_EQ(get(r, lay::tradeNotice::account), "0123458");
        EXPECT_EQ(get(r, lay::tradeNotice::price), "0013.40");
        EXPECT_EQ(get(r, lay::tradeNotice::qty), "00008000");
    }
    // The quoting firm hears the same trade as a sell against 1020.
    EXPECT_EQ(get(c24[5], lay::tradeNotice::side), "2");
    EXPECT_EQ(get(c24[5], lay::tradeNotice::counterBroker), "1020");
    // The rest joins the book: C07 "A" to every session, the unit as its kind.
    auto c07 = sent("0507");
    // One "A" notice for each of the five sessions.
    ASSERT_EQ(c07.size(), 5u);
    EXPECT_EQ(get(c07[0].second, lay::orderChange::change), "A");
    EXPECT_EQ(get(c07[0].second, lay::orderChange::seq), mseq);
    EXPECT_EQ(get(c07[0].second, lay::orderChange::kind), "1");
    EXPECT_EQ(get(c07[0].second, lay::orderChange::qty), "00002000");
    // The quoting firm hears of its ask; 1020's own ask is untouched.
    auto c17 = sent("0517");
    // Only 9200's session is told that its ask changed.
    ASSERT_EQ(c17.size(), 1u);
    EXPECT_EQ(c17[0].first, 5);
    for (const Market::Quotation &q : market->market().stock("6410")->quotes)
        if (q.broker == "1020") {
            EXPECT_EQ(q.ask.qty, 6000);
        }
    // In full (a sell into 9200's bid 13.25): open "00000000", no C07.
    NewOrder all;
    all.seq = "00002";
    all.no = "0102";
    all.side = "2";
    all.price = "0013.25";
    all.qty = "00000500";
    // Unit "2" for an order of fewer than 1000 shares.
    all.unit = "2";
    a = send(dealer, all.rec());
    EXPECT_EQ(a.substr(0, 4), "0000");
    EXPECT_EQ(get("03" + std::string(18, ' ') + a, lay::orderReply::open), "00000000");
    EXPECT_TRUE(sent("0507").empty());
    // The sell still produces the same three trade notices.
    EXPECT_EQ(sent("0524").size(), 3u);
}

TEST_F(OrderServerTest, changes_and_deletions_of_the_firms_open_orders) {
    NewOrder o;
    o.stock = "6401";
    o.price = "0018.10";
    o.qty = "00000800";
    o.unit = "2";
    std::string a = send(dealer, o.rec());
    ASSERT_EQ(a.substr(0, 4), "0000");
    // Offsets 0-16 of the answer are the status, the 5-digit request number and the 8-digit open
    // quantity; the 7-digit market sequence number follows.
    std::string mseq = a.substr(17, 7);
    EXPECT_EQ(get(sent("0507").at(0).second, lay::orderChange::kind), "2") << "odd shares";
    struct Case {
        const char *name;
        Peer *who;
        std::string record;
        std::string answer; // status + open
        const char *notice; // C07 change, "" for none
    } cases[] = {
        {"take off 300", &dealer, change("00002", mseq, "00000300"),
         "000000002"
         "00000500",
         "U"},
        {"zero", &dealer, change("00003", mseq, "00000000"),
         "003700003"
         "00000500",
         ""},
        {"more than open", &dealer, change("00004", mseq, "00000501"),
         "003700004"
         "00000500",
         ""},
        {"another firm's session", &host, change("00005", mseq, "00000100"),
         "003600005"
         "        ",
         ""},
        {"no such order", &dealer, change("00006", "9999999", "00000100"),
         "003600006"
         "        ",
         ""},
        {"another firm's order", &dealer,
         change("00007", seq7(market->market().stock("6401")->buys.at(0).seq), "00000100"),
         "003600007"
         "        ",
         ""},
        {"delete", &dealer, deletion("00008", mseq),
         "000000008"
         "00000000",
         "D"},
        {"delete again", &dealer, deletion("00009", mseq),
         "003600009"
         "        ",
         ""},
        {"take off all of a loaded order", &dealer,
         change("00010", seq7(loadedSeq("6401")), "00002000"),
         "000000010"
         "00000000",
         "D"},
    };
    // The cases run in order against the same order: after taking off 300, 500 stay open, so 0 and
    // 501 are refused with "0037" and that open quantity.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> trail;
        std::string ans = send(*c.who, c.record, &trail);
        // Refusals of an order the session may not touch answer "0036" with the open column blank.
        EXPECT_EQ(ans.substr(0, 17), c.answer);
        auto c07 = sent("0507");
        if (*c.notice) {
            // A change that takes effect is announced to all five sessions, after the answer.
            ASSERT_EQ(c07.size(), 5u);
            EXPECT_EQ(trail.at(0).substr(2), "0320") << "the answer first";
            EXPECT_EQ(get(c07[0].second, lay::orderChange::change), c.notice);
            // The notice names the same market order as the answer.
            EXPECT_EQ(get(c07[0].second, lay::orderChange::seq), ans.substr(17, 7));
        } else {
            EXPECT_TRUE(c07.empty());
        }
    }
    // The last deletion took the new order off the book.
    EXPECT_EQ(market->market().openOrder(std::stol(mseq)), nullptr);
}

TEST_F(OrderServerTest, resends_and_used_numbers) {
    NewOrder o;
    o.seq = "00050";
    o.no = "0009";
    o.stock = "6401";
    o.price = "0018.10";
    std::string first = send(dealer, o.rec());
    ASSERT_EQ(first.substr(0, 4), "0000");
    // The whole record is kept so the resend can be compared byte for byte.
    std::string firstRec = sent("0320").at(0).second;
    long open = openOf("1020");
    // Resent after a time-out: the kept answer byte for byte, no second order, no notices.
    o.resend = "Y";
    std::vector<std::string> trail;
    send(dealer, o.rec(), &trail);
    // The resend produces one record in total, the 0320 to the dealer.
    EXPECT_EQ(trail, std::vector<std::string>{"1:0320"});
    EXPECT_EQ(sent("0320").at(0).second, firstRec);
    EXPECT_EQ(openOf("1020"), open);
    // "Y" with a number never answered is a new order.
    o.seq = "00051";
    o.no = "000A";
    EXPECT_EQ(send(dealer, o.rec()).substr(0, 4), "0000");
    EXPECT_EQ(openOf("1020"), open + 1);
    // "N" with a used number: "0038", nothing applied, the kept answer stays.
    o.resend = "N";
    o.no = "000B";
    // Request number 00051 was already answered, so the new order number does not help.
    EXPECT_EQ(send(dealer, o.rec()).substr(0, 4), "0038");
    // A deletion under a used request number is refused the same way and deletes nothing.
    EXPECT_EQ(send(dealer, deletion("00050", first.substr(17, 7))).substr(0, 4), "0038");
    EXPECT_EQ(openOf("1020"), open + 1);
    // The "0038" answers did not replace the answer kept for 00050.
    o.resend = "Y";
    o.seq = "00050";
    send(dealer, o.rec());
    EXPECT_EQ(sent("0320").at(0).second, firstRec);
    // Another user of the firm keeps numbers of its own.
    EXPECT_EQ(send(admin, deletion("00050", "9999999")).substr(0, 4), "0036");
    // The next login: the next unused order number of the terminal code and sequence number.
    std::string login = loginAnswer(dealer, "DEALER01", "demo1234");
    // The login answer carries the terminal code at offset 49, the next order number at 50 and the
    // next request number at 64.
    EXPECT_EQ(login.substr(2 + 50, 4), "000B") << "after 000A";
    EXPECT_EQ(login.substr(2 + 64, 5), "00052");
    login = loginAnswer(trader, "TRADER02", "demo2345");
    EXPECT_EQ(login.substr(2 + 49, 5), "20001") << "terminal code 2: nothing used yet";
    EXPECT_EQ(login.substr(2 + 64, 5), "00001");
}

TEST_F(OrderServerTest, held_and_forced_answers) {
    // Holds back the next 0320 answer.
    biz->hold("0320", 1);
    NewOrder o;
    o.stock = "6401";
    o.price = "0018.10";
    std::vector<std::string> trail;
    // send returns "" because no 0320 went out, yet the order is on the book and announced to
    // every session.
    EXPECT_EQ(send(dealer, o.rec(), &trail), "");
    EXPECT_EQ(trail, (std::vector<std::string>{"1:0507", "2:0507", "3:0507", "4:0507", "5:0507"}))
        << "applied and announced, the answer waits";
    // A resend while the answer is held gets the kept answer right away.
    o.resend = "Y";
    std::string again = send(dealer, o.rec());
    ASSERT_EQ(again.substr(0, 4), "0000");
    // release returns the held record, the same bytes the resend received.
    auto kept = biz->release("0320");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].second, sent("0320").at(0).second) << "the late answer is the same record";
    // The four demo orders of 1020 plus this one; the resend added none.
    EXPECT_EQ(openOf("1020"), 5) << "one order";
    // A forced status replaces the next order answer, and the order is not entered.
    forces.set("0320", "0009");
    NewOrder f;
    f.seq = "00002";
    f.no = "0201";
    EXPECT_EQ(send(dealer, f.rec()).substr(0, 4), "0009");
    EXPECT_EQ(openOf("1020"), 5);
}

TEST_F(OrderServerTest, each_query_gets_a_file_of_the_firms_orders_under_a_code_of_its_own) {
    // A 0505 query is answered with 0506 and the same window id; the lambda returns the status
    // followed by the file code.
    auto query = [&](Peer &p) {
        gw.sentTo.clear();
        biz->onRecord(gw, p, "030505" + std::string("00000042") + "101500" + "0000");
        std::string a = gw.sentTo.at(0).second;
        EXPECT_EQ(a.substr(2, 12), "050600000042");
        return a.substr(20, 4) + std::string(get(a, lay::firmOrderAnswer::fileCode));
    };
    NewOrder over; // an over-limit order of a branch
    over.broker = "1021";
    over.acct = account("1021", "012345");
    over.side = "3";
    over.price = "0008.00";
    over.stock = "6401";
    ASSERT_EQ(send(dealer, over.rec()).substr(0, 4), "0000");
    std::string a = query(dealer), b = query(dealer);
    ASSERT_EQ(a.substr(0, 4), "0000");
    ASSERT_EQ(b.substr(0, 4), "0000");
    EXPECT_NE(a.substr(4), b.substr(4)) << "a fresh code for each query";
    EXPECT_NE(a.substr(4), "036");
    std::string file;
    // The file is readable by 1020 but unknown to 5850.
    ASSERT_EQ(catalog.read(a.substr(4), &file, "1020"), Catalog::Result::Ok);
    std::vector<std::string_view> lines = splitLines(file);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // The four demo orders of 1020 and the branch order placed above, each of the fixed line
    // width.
    ASSERT_EQ(lines.size(), 5u) << file;
    for (std::string_view l : lines)
        EXPECT_EQ(l.size(), lay::firmOrderLine::kLen);
    // A demo order as one fixed-width line of the file.
    std::string loaded = "6401  100011020" + seq7(loadedSeq("6401")) + "0123458" + "1" + "1" +
                         "0018.20" + "00002000" + "00001" + "093100";
    EXPECT_NE(file.find(loaded + "\n"), std::string::npos) << file;
    std::string mine;
    for (std::string_view l : lines)
        if (get(l, lay::firmOrderLine::broker) == "1021") mine = l;
    EXPECT_EQ(get(mine, lay::firmOrderLine::broker), "1021");
    // The side stays "3", not turned into a plain buy.
    EXPECT_EQ(get(mine, lay::firmOrderLine::side), "3") << "the side as entered";
    EXPECT_EQ(get(mine, lay::firmOrderLine::traderNo), "00001");
    // Terminal code and order number, as in the order answer.
    EXPECT_EQ(get(mine, lay::firmOrderLine::orderNo), "10101");
    std::string none;
    EXPECT_EQ(catalog.read(a.substr(4), &none, "5850"), Catalog::Result::Unknown);
    // No open order gives "0001" with a blank code.
    EXPECT_EQ(query(host), "0001   ") << "5850 has no open order";
    EXPECT_EQ(query(trader), "0002   ");
    // A forced status for the 0506 answer replaces the normal one.
    forces.set("0506", "0009");
    EXPECT_EQ(query(dealer), "0009   ");
}

TEST_F(OrderServerTest, fill_trades_an_open_order_as_kind_1) {
    const ControlVerb *fill = ctl.find("fill");
    ASSERT_NE(fill, nullptr);
    long seq = loadedSeq("6404"); // 1020 sells 3000 at 9.93
    gw.sentTo.clear();
    // The verb takes the market sequence number and a quantity, with an optional counter broker.
    std::string out = fill->run("fill " + std::to_string(seq) + " 1000");
    EXPECT_EQ(out.rfind("OK fill", 0), 0u) << out;
    std::map<int, std::string> c24;
    for (auto &[id, r] : sent("0524"))
        c24[id] = r;
    ASSERT_EQ(c24.size(), 2u) << "1020's sessions; 9600 has none";
    // A fill by the verb is kind "1", while a match at the market is kind "5".
    EXPECT_EQ(get(c24[1], lay::tradeNotice::kind), "1");
    EXPECT_EQ(get(c24[1], lay::tradeNotice::side), "2");
    // Without a counter broker the fill is against 9600.
    EXPECT_EQ(get(c24[1], lay::tradeNotice::counterBroker), "9600");
    EXPECT_EQ(get(c24[1], lay::tradeNotice::orderSeq), seq7(seq));
    EXPECT_EQ(get(c24[1], lay::tradeNotice::price), "0009.93");
    // 1000 of 3000 traded leaves 2000, announced as "U".
    EXPECT_EQ(get(sent("0507").at(0).second, lay::orderChange::change), "U");
    EXPECT_EQ(get(sent("0507").at(0).second, lay::orderChange::qty), "00002000");
    // More than the 2000 still open is refused.
    EXPECT_EQ(fill->run("fill " + std::to_string(seq) + " 2001").rfind("ERR", 0), 0u);
    EXPECT_EQ(fill->run("fill " + std::to_string(seq) + " 1000 1021").rfind("ERR", 0), 0u)
        << "not with its own firm";
    gw.sentTo.clear();
    // Filling the rest removes the order, announced as "D".
    EXPECT_EQ(fill->run("fill " + std::to_string(seq) + " 2000 5380").rfind("OK", 0), 0u);
    EXPECT_EQ(get(sent("0507").at(0).second, lay::orderChange::change), "D");
    // The order is gone, so any further fill is refused.
    EXPECT_EQ(fill->run("fill " + std::to_string(seq) + " 1").rfind("ERR", 0), 0u);
    EXPECT_EQ(fill->run("fill x").rfind("ERR usage", 0), 0u);
}

// The batch sample: each line as the terminal sends it (O01 with the line's fields).
TEST_F(OrderServerTest, the_u07_sample_trades_once_rests_and_ends_with_a_limit_refusal) {
    // The sample is fixed 51-character lines, each ending in CR LF.
    std::string text = gstest::readFile(gstest::demoDataDir() + "/samples/U07");
    ASSERT_EQ(text.size() % 51, 0u);
    std::vector<std::string> outcome;
    int n = 0;
    for (std::size_t at = 0; at < text.size(); at += 51) {
        std::string l = text.substr(at, 51);
        ASSERT_EQ(l.substr(49), "\r\n");
        NewOrder o;
        o.seq = "0010" + std::to_string(n);
        o.no = "030" + std::to_string(n++);
        // The account, stock, side, price, quantity and broker are read from fixed columns of the
        // line.
        o.acct = l.substr(8, 7);
        o.stock = l.substr(15, 6);
        o.side = l.substr(21, 1);
        o.price = l.substr(22, 7);
        o.qty = l.substr(29, 8);
        // Below 1000 shares the unit is "2", as a terminal sets it.
        o.unit = std::stol(o.qty) < 1000 ? "2" : "1";
        o.broker = l.substr(37, 4);
        std::string a = send(dealer, o.rec());
        // Each outcome is the status, the open quantity and the number of trade notices.
        outcome.push_back(a.substr(0, 4) + " " + a.substr(9, 8) + " " +
                          std::to_string(sent("0524").size()));
    }
    // Only the first line trades, with three notices; the next three rest, and the last is refused
    // with "0030" and a blank open quantity.
    EXPECT_EQ(outcome,
              (std::vector<std::string>{"0000 00002000 3", "0000 00002000 0", "0000 00001500 0",
                                        "0000 00000500 0", "0030          0"}));
}

TEST_F(OrderServerTest, short_records_read_missing_fields_empty_and_are_refused) {
    // Each request under a number of its own, so that no answer is a "0038".
    auto records = [](int seq) {
        // Five digits from 10000 up, one fresh request number for each record.
        std::string s = std::to_string(10000 + seq);
        NewOrder o;
        o.seq = s;
        return std::vector<std::string>{o.rec(), change(s, "9999999", "00000100"),
                                        deletion(s, "9999999")};
    };
    int seq = 0;
    for (std::size_t kind = 0; kind < 3; ++kind)
        for (std::size_t len = 24; len < records(0)[kind].size(); ++len) {
            std::string r = records(++seq)[kind].substr(0, len);
            SCOPED_TRACE(r);
            std::string a = send(dealer, r);
            // Even a short record gets an answer of full width, never accepted and never taken for
            // a repeat.
            ASSERT_EQ(a.size(), 24u) << "an O20 of full width";
            EXPECT_NE(a.substr(0, 4), "0000");
            EXPECT_NE(a.substr(0, 4), "0038");
        }
    // Only the four demo orders of 1020 remain open.
    EXPECT_EQ(openOf("1020"), 4) << "nothing entered";
}
