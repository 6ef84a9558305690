// The simulated market: matching, numbering, limits, who gets which notice, the files at their
// byte positions, the seeded random events, and the server's answers to the market queries.

#include "business.h"
#include "gstestutil.h"
#include "layouts.h"
#include "market.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

using namespace gs;

namespace {

class FixedClock : public Clock {
  public:
    std::int64_t nowMs() const override { return ms; }
    std::string hhmmss() const override { return "101500"; }
    std::string yyyymmdd() const override { return "20270105"; }
    std::int64_t ms = 0;
};

std::string price(const std::string &p) {
    return priceText(parsePrice(p));
}

// A notice as sent: prefix and header in front of its body.
std::string rec(const Notice &n) {
    return "03" + n.code + "00000000" + "101500" + "0000" + n.body;
}

std::vector<Notice> ofCode(const MarketResult &r, const std::string &code) {
    std::vector<Notice> out;
    for (const Notice &n : r.notices)
        if (n.code == code) out.push_back(n);
    return out;
}

// Two stocks: "1111" (reference 10.00, market makers 1020 and 7000) and "2222" (no reference,
// maker 1020); no quotations, orders or trades until a test makes them.
class MarketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gstest::writeFile(dir.file("017"), "1111  \n2222  \n");
        gstest::writeFile(dir.file("008"), "1111  1020\n1111  7000\n2222  1020\n");
        gstest::writeFile(dir.file("mktprice"), "1111  0010.00\n2222         \n");
        std::string err;
        ASSERT_TRUE(m.load(dir.path(), &err)) << err;
    }
    gstest::TempDir dir{"market"};
    FixedClock clock;
    Market m{clock};
};

} // namespace

TEST_F(MarketTest, hard_limits_follow_the_reference_price) {
    struct Case {
        int reference, low, high;
    } cases[] = {
        {1000, 301, 2000},     // 0.3 x 10 + 0.009 = 3.009 -> 3.01; 2 x 10
        {1, 1, 2},             // 0.3 x 0.01 + 0.009 -> 0.01
        {50000, 30000, 70000}, // P - 200, P + 200 bind
        {0, 1, 999999},        // no reference: any price
    };
    for (const Case &c : cases) {
        PriceLimits l = hardLimits(c.reference);
        EXPECT_EQ(l.low, c.low) << c.reference;
        EXPECT_EQ(l.high, c.high) << c.reference;
    }
    EXPECT_FALSE(m.order("5380", "1111", '1', 300, 1000).ok);
    EXPECT_FALSE(m.order("5380", "1111", '1', 2001, 1000).ok);
    EXPECT_FALSE(m.quote("1020", "1111", '2', 2005, 1000).ok);
    EXPECT_TRUE(m.order("5380", "1111", '1', 301, 1000).ok);
    EXPECT_TRUE(m.order("5380", "2222", '2', 999999, 1000).ok);
    EXPECT_FALSE(m.quote("5380", "1111", '1', 1000, 1000).ok) << "not a market maker";
    EXPECT_EQ(m.events().size(), 2u) << "refused operations are no events";
}

TEST_F(MarketTest, order_reaching_quotations_trades_best_price_then_older_quotation) {
    ASSERT_TRUE(m.quote("7000", "1111", '2', 1010, 2000).ok);
    ASSERT_TRUE(m.quote("1020", "1111", '2', 1005, 1000, "DEALER01").ok);
    ASSERT_TRUE(m.quote("1020", "1111", '1', 995, 3000).ok);
    MarketResult r = m.order("5380", "1111", '1', 1010, 4000, "T5380", "0012345");
    ASSERT_TRUE(r.ok);
    // 1000 at 10.05 from 1020, then 2000 at 10.10 from 7000; 1000 rests at 10.10.
    auto c24 = ofCode(r, "0524");
    ASSERT_EQ(c24.size(), 4u);
    ASSERT_EQ(m.trades().size(), 2u);
    EXPECT_EQ(m.trades()[0].price, 1005);
    EXPECT_EQ(m.trades()[0].broker[1], "1020");
    EXPECT_EQ(m.trades()[1].price, 1010);
    EXPECT_EQ(m.trades()[1].broker[1], "7000");
    // Each firm in its own view.
    std::string buyer = rec(c24[0]), seller = rec(c24[1]);
    EXPECT_EQ(c24[0].firm, "5380");
    EXPECT_EQ(c24[1].firm, "1020");
    EXPECT_EQ(get(buyer, lay::tradeNotice::kind), "5");
    EXPECT_EQ(get(buyer, lay::tradeNotice::counterBroker), "1020");
    EXPECT_EQ(get(buyer, lay::tradeNotice::trader), "T5380     ");
    EXPECT_EQ(get(buyer, lay::tradeNotice::orderSeq), "0000004");
    EXPECT_EQ(get(buyer, lay::tradeNotice::account), "0012345");
    EXPECT_EQ(get(buyer, lay::tradeNotice::side), "1");
    EXPECT_EQ(get(seller, lay::tradeNotice::counterBroker), "5380");
    EXPECT_EQ(get(seller, lay::tradeNotice::trader), "DEALER01  ");
    EXPECT_EQ(get(seller, lay::tradeNotice::orderSeq), "0000002");
    EXPECT_EQ(get(seller, lay::tradeNotice::side), "2");
    for (const std::string &x : {buyer, seller}) {
        EXPECT_EQ(get(x, lay::tradeNotice::stock), "1111  ");
        EXPECT_EQ(get(x, lay::tradeNotice::price), "0010.05");
        EXPECT_EQ(get(x, lay::tradeNotice::qty), "00001000");
        EXPECT_EQ(get(x, lay::tradeNotice::time), "10150000");
        EXPECT_EQ(get(x, lay::tradeNotice::tradeSeq), "0000001");
        EXPECT_EQ(x.size(), 97u);
    }
    // The quoting firms learn what is left of their asks.
    auto c17 = ofCode(r, "0517");
    ASSERT_EQ(c17.size(), 2u);
    EXPECT_EQ(c17[0].firm, "1020");
    EXPECT_EQ(rec(c17[0]).substr(24), "1111  2" + price("10.05") + "00000000");
    EXPECT_EQ(c17[1].firm, "7000");
    EXPECT_EQ(rec(c17[1]).substr(24), "1111  2" + price("10.10") + "00000000");
    // Trade prices to all, the day's volume and amount in each.
    auto c35 = ofCode(r, "0535");
    ASSERT_EQ(c35.size(), 2u);
    std::string last = rec(c35[1]);
    EXPECT_EQ(c35[1].firm, "");
    EXPECT_EQ(get(last, lay::tradePrice::high), "0010.10");
    EXPECT_EQ(get(last, lay::tradePrice::low), "0010.05");
    EXPECT_EQ(get(last, lay::tradePrice::average), "0010.08"); // 30250 / 3000 = 10.083
    EXPECT_EQ(get(last, lay::tradePrice::last), "0010.10");
    EXPECT_EQ(get(last, lay::tradePrice::dayVolume), "00003000");
    EXPECT_EQ(get(last, lay::tradePrice::dayAmount), "000000030250");
    EXPECT_EQ(get(last, lay::tradePrice::lastVolume), "000002000");
    EXPECT_EQ(get(last, lay::tradePrice::time), "10150000");
    EXPECT_EQ(last.size(), 95u);
    // The rest joins the book, to all.
    auto c07 = ofCode(r, "0507");
    ASSERT_EQ(c07.size(), 1u);
    std::string a = rec(c07[0]);
    EXPECT_EQ(c07[0].firm, "");
    EXPECT_EQ(a.size(), 70u);
    EXPECT_EQ(get(a, lay::orderChange::change), "A");
    EXPECT_EQ(get(a, lay::orderChange::stock), "1111  ");
    EXPECT_EQ(get(a, lay::orderChange::orderNo), "10001");
    EXPECT_EQ(get(a, lay::orderChange::broker), "5380");
    EXPECT_EQ(get(a, lay::orderChange::seq), "0000004");
    EXPECT_EQ(get(a, lay::orderChange::kind), "1");
    EXPECT_EQ(get(a, lay::orderChange::side), "1");
    EXPECT_EQ(get(a, lay::orderChange::price), "0010.10");
    EXPECT_EQ(get(a, lay::orderChange::qty), "00001000");
    EXPECT_EQ(get(a, lay::orderChange::time), "101500");
    // The best ask is gone: one C34 for the ask side, none for the unchanged bid.
    auto c34 = ofCode(r, "0534");
    ASSERT_EQ(c34.size(), 1u);
    EXPECT_EQ(rec(c34[0]).substr(24), "1111  2" + std::string(7, ' ') + "00000000");
}

TEST_F(MarketTest, quotation_reaching_resting_orders_trades_price_then_time) {
    long a = m.order("5380", "1111", '2', 1010, 1000).seq;
    long b = m.order("2150", "1111", '2', 1010, 2000).seq;
    long c = m.order("6110", "1111", '2', 1005, 1000).seq;
    long d = m.order("8150", "1111", '2', 1020, 1000).seq;
    MarketResult r = m.quote("1020", "1111", '1', 1010, 3000, "DEALER01");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(m.trades().size(), 3u);
    long seqs[3] = {c, a, b};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.trades()[i].kind, '4');
        EXPECT_EQ(m.trades()[i].orderSeq[1], seqs[i]);
        EXPECT_EQ(m.trades()[i].broker[0], "1020");
    }
    EXPECT_EQ(m.trades()[0].price, 1005) << "at the resting order's price";
    auto c07 = ofCode(r, "0507");
    ASSERT_EQ(c07.size(), 3u);
    EXPECT_EQ(get(rec(c07[0]), lay::orderChange::change), "D");
    EXPECT_EQ(get(rec(c07[1]), lay::orderChange::change), "D");
    // b keeps its price and 1000 shares.
    std::string u = rec(c07[2]);
    EXPECT_EQ(get(u, lay::orderChange::change), "U");
    EXPECT_EQ(std::stol(std::string(get(u, lay::orderChange::seq))), b);
    EXPECT_EQ(get(u, lay::orderChange::price), "0010.10");
    EXPECT_EQ(get(u, lay::orderChange::qty), "00001000");
    // The quotation is used up: C17 with its last price and no shares.
    auto c17 = ofCode(r, "0517");
    ASSERT_EQ(c17.size(), 1u);
    EXPECT_EQ(rec(c17[0]).substr(24), "1111  1" + price("10.10") + "00000000");
    const Market::Stock *s = m.stock("1111");
    ASSERT_EQ(s->sells.size(), 2u);
    EXPECT_EQ(s->sells[0].seq, b);
    EXPECT_EQ(s->sells[1].seq, d);
}

TEST_F(MarketTest, quotations_never_trade_with_each_other) {
    ASSERT_TRUE(m.quote("7000", "1111", '2', 1000, 2000).ok);
    MarketResult r = m.quote("1020", "1111", '1', 1010, 2000);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(m.trades().empty());
    EXPECT_TRUE(ofCode(r, "0524").empty());
    // The new best bid is announced; the ask did not change.
    auto c34 = ofCode(r, "0534");
    ASSERT_EQ(c34.size(), 1u);
    EXPECT_EQ(rec(c34[0]).substr(24), "1111  1" + price("10.10") + "00002000");
    // A lower bid of another firm leaves the best as it is.
    EXPECT_TRUE(ofCode(m.quote("7000", "1111", '1', 1000, 1000), "0534").empty());
    // Withdrawing keeps the price in the C17 and drops the best.
    MarketResult w = m.quote("1020", "1111", '1', 0, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(rec(ofCode(w, "0517").at(0)).substr(24), "1111  1" + price("10.10") + "00000000");
    EXPECT_EQ(rec(ofCode(w, "0534").at(0)).substr(24), "1111  1" + price("10.00") + "00001000");
    EXPECT_FALSE(m.quote("1020", "1111", '1', 0, 0).ok) << "nothing left to withdraw";
}

TEST_F(MarketTest, numbers_change_and_delete) {
    long s1 = m.order("5380", "1111", '1', 990, 1000).seq;
    long s2 = m.quote("1020", "1111", '2', 1020, 1000).seq;
    long s3 = m.order("5380", "2222", '1', 500, 300).seq;
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(s3, 3);
    EXPECT_EQ(m.stock("2222")->buys.at(0).kind, '2') << "odd shares";
    EXPECT_EQ(m.stock("2222")->buys.at(0).orderNo, "10002") << "the broker's next order number";
    MarketResult c = m.change(s1, 400);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(get(rec(c.notices.at(0)), lay::orderChange::change), "U");
    EXPECT_EQ(get(rec(c.notices.at(0)), lay::orderChange::qty), "00000400");
    EXPECT_FALSE(m.change(s1, 5000).ok);
    MarketResult d = m.change(s1, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(get(rec(d.notices.at(0)), lay::orderChange::change), "D");
    EXPECT_FALSE(m.remove(s1).ok);
    EXPECT_FALSE(m.remove(s2).ok) << "a quotation is not an order";
}

TEST_F(MarketTest, files_at_their_byte_positions) {
    m.quote("1020", "1111", '1', 995, 3000);
    m.quote("1020", "1111", '2', 1005, 800);
    m.quote("1020", "1111", '2', 0, 0);
    m.order("5380", "1111", '1', 990, 2000, "T1", "0001234");
    m.order("2150", "1111", '2', 1010, 1000);
    m.order("1020", "2222", '1', 500, 1000);
    m.order("6110", "1111", '1', 1005, 500, "T2", "0004321"); // reaches nothing: ask withdrawn
    m.quote("7000", "1111", '2', 1005, 2000);                 // trades 500 with 6110 (kind 4)

    // Orders of every firm but the asker's.
    std::string orders = m.orderFile("1020");
    // stock, order number, broker, market sequence number, kind, side, price, shares, time
    EXPECT_EQ(orders, std::string("1111  ") + "10001" + "5380" + "0000004" + "1" + "1" + "0009.90" +
                          "00002000" + "101500" + "\n" + "1111  " + "10001" + "2150" + "0000005" +
                          "1" + "2" + "0010.10" + "00001000" + "101500" + "\n");
    EXPECT_EQ(m.orderFile("5380", "2222"), std::string("2222  ") + "10001" + "1020" + "0000006" +
                                               "1" + "1" + "0005.00" + "00001000" + "101500\n");
    // The firm's quotations: a withdrawn side keeps its price.
    EXPECT_EQ(m.quotationFile("1020"), "1111  0009.95000030000010.0500000000\n");
    EXPECT_EQ(m.quotationFile("5380"), "");
    // Market data, 138 bytes a stock.
    std::string md = m.marketDataFile();
    ASSERT_EQ(md.size(), 2u * 139u);
    std::string l1 = md.substr(0, 138);
    auto at = [](const std::string &l, std::size_t from, std::size_t to) {
        return l.substr(from - 1, to - from + 1);
    };
    EXPECT_EQ(at(l1, 1, 6), "1111  ");
    EXPECT_EQ(at(l1, 7, 13), "0010.00");
    EXPECT_EQ(at(l1, 14, 20), "0010.05");
    EXPECT_EQ(at(l1, 21, 27), "0010.05");
    EXPECT_EQ(at(l1, 28, 34), "0010.05");
    EXPECT_EQ(at(l1, 35, 41), "0010.05");
    EXPECT_EQ(at(l1, 42, 49), "00000500");
    EXPECT_EQ(at(l1, 50, 61), "000000005025");
    EXPECT_EQ(at(l1, 62, 70), "000000500");
    EXPECT_EQ(at(l1, 71, 78), "10150000");
    EXPECT_EQ(at(l1, 79, 93), "0009.9500003000");
    EXPECT_EQ(at(l1, 94, 108), "0010.0500001500");
    EXPECT_EQ(at(l1, 109, 123), "0009.9000002000");
    EXPECT_EQ(at(l1, 124, 138), "0010.1000001000");
    std::string l2 = md.substr(139, 138);
    EXPECT_EQ(at(l2, 7, 41), std::string(35, ' ')) << "no reference, no trade";
    EXPECT_EQ(at(l2, 71, 78), std::string(8, ' '));
    EXPECT_EQ(at(l2, 79, 85), std::string(7, ' '));
    // Trade details: one line per firm side, Minguo date.
    std::string td = m.tradeDetailFile("20270105");
    ASSERT_EQ(td.size(), 2u * 83u);
    for (int side = 0; side < 2; ++side) {
        std::string l = td.substr(side * 83u, 82);
        EXPECT_EQ(at(l, 1, 1), "4");
        EXPECT_EQ(at(l, 2, 5), side == 0 ? "6110" : "7000");
        EXPECT_EQ(at(l, 6, 9), side == 0 ? "7000" : "6110");
        EXPECT_EQ(at(l, 10, 16), "0000001");
        EXPECT_EQ(at(l, 29, 35), "1160105");
        EXPECT_EQ(at(l, 36, 42), "0010.05");
        EXPECT_EQ(at(l, 44, 49), "1111  ");
        EXPECT_EQ(at(l, 50, 50), side == 0 ? "1" : "2");
        EXPECT_EQ(at(l, 58, 65), "00000500");
        EXPECT_EQ(at(l, 76, 82), side == 0 ? "0004321" : "0000000");
    }
}

TEST(MarketSeeds, equal_seeds_give_equal_events) {
    std::string err;
    auto run = [&](std::uint64_t seed) {
        FixedClock clock;
        Market m(clock);
        EXPECT_TRUE(m.load(gstest::demoDataDir(), &err)) << err;
        m.restart(seed);
        for (int i = 0; i < 200; ++i)
            m.step();
        return std::make_pair(m.events(), m.marketDataFile());
    };
    auto a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.first, c.first);
    EXPECT_EQ(a.first.size(), 200u) << "every step is an event";
}

// ---- the server: routes, answers, files and control verbs on the demo data

namespace {

class FakeGateway : public Gateway {
  public:
    bool sendRecord(int id, const std::string &rec) override {
        sentTo.emplace_back(id, rec);
        return true;
    }
    std::vector<Peer *> peers() override { return list; }
    void log(const std::string &l) override { logs.push_back(l); }
    std::vector<std::pair<int, std::string>> sentTo;
    std::vector<Peer *> list;
    std::vector<std::string> logs;
};

class MarketServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        cfg.businessDate = "20270105";
        biz = std::make_unique<Business>(users, catalog, forces, cfg, clock);
        biz->prepare();
        server = std::make_unique<MarketServer>(users, catalog, clock, MarketConfig{});
        ASSERT_TRUE(server->load(gstest::demoDataDir(), &err)) << err;
        server->attach(gw);
        biz->addModule(*server, ctl);
        for (auto [p, id, broker, user] :
             {std::tuple{&dealer, 1, "1020", "DEALER01"}, std::tuple{&keyin, 2, "5850", "KEYIN01"},
              std::tuple{&host, 3, "5850", "HOST01"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = broker;
            p->userId = user;
            gw.list.push_back(p);
        }
    }
    std::string ask(Peer &p, const std::string &code, const std::string &status = "0000",
                    const std::string &body = {}) {
        gw.sentTo.clear();
        biz->onRecord(gw, p, "03" + code + "00000042" + "101500" + status + body);
        return gw.sentTo.empty() ? "" : gw.sentTo.back().second;
    }
    std::string file(const std::string &code, const std::string &firm) {
        std::string out;
        EXPECT_EQ(catalog.read(code, &out, firm), Catalog::Result::Ok) << code;
        return out;
    }

    FixedClock clock;
    Users users;
    Catalog catalog;
    Forces forces;
    ControlTable ctl;
    std::unique_ptr<Business> biz;
    std::unique_ptr<MarketServer> server;
    FakeGateway gw;
    Peer dealer, keyin, host;
};

} // namespace

TEST_F(MarketServerTest, queries_answer_with_files_of_their_own) {
    // C03: every firm's open orders but the asker's, under a per-request code.
    std::string a = ask(dealer, "0503", "0000", "??????000");
    EXPECT_EQ(a.substr(2, 12) + a.substr(20, 4), "0504000000420000");
    std::string code(get(a, lay::orderAnswer::fileCode));
    EXPECT_EQ(code[0], 'R');
    std::string orders = file(code, "1020");
    EXPECT_EQ(orders, server->market().orderFile("1020"));
    EXPECT_NE(orders.find("6401  "), std::string::npos);
    std::string none;
    EXPECT_EQ(catalog.read(code, &none, "5850"), Catalog::Result::Unknown) << "the asker's file";
    // One stock only.
    a = ask(dealer, "0503", "0000", "6404  000");
    EXPECT_EQ(file(std::string(get(a, lay::orderAnswer::fileCode)), "1020"),
              server->market().orderFile("1020", "6404"));
    a = ask(dealer, "0503", "0000", "6430  000");
    EXPECT_EQ(a.substr(20, 4), "0001") << "no orders in the stock";
    // C15: the firm's quotations; a firm that quotes nothing gets "0001".
    a = ask(dealer, "0515");
    EXPECT_EQ(a.substr(2, 4) + a.substr(20, 4), "05160000");
    EXPECT_EQ(file(std::string(get(a, lay::quoteAnswer::fileCode)), "1020"),
              server->market().quotationFile("1020"));
    EXPECT_EQ(ask(host, "0515").substr(20, 4), "0000");
    Peer other;
    other.id = 9;
    other.loggedIn = true;
    other.broker = "9100";
    other.userId = "X";
    EXPECT_EQ(ask(other, "0515").substr(20, 4), "0001");
    // C31: the market data of every stock.
    a = ask(dealer, "0531", "0000", "00");
    EXPECT_EQ(a.substr(2, 4) + a.substr(20, 4) +
                  std::string(get(a, lay::marketDataAnswer::fileCode)),
              "05320000036");
    std::string md = file("036", "");
    EXPECT_EQ(md.size(), 30u * 139u);
    // C28 with "9999": permissions 8, 2, 1 or 64.
    struct Case {
        Peer *peer;
        const char *status;
    } cases[] = {{&dealer, "0000"}, {&keyin, "0002"}, {&host, "0000"}};
    for (const Case &c : cases) {
        a = ask(*c.peer, "0528", "9999");
        EXPECT_EQ(a.substr(2, 4) + a.substr(20, 4) +
                      std::string(get(a, lay::tradeAnswer::fileCode)),
                  std::string("0529") + c.status + "052")
            << c.peer->userId;
    }
    std::string trades = file("052", "1020");
    EXPECT_EQ(trades.size() % 83, 0u);
    for (std::size_t p = 0; p < trades.size(); p += 83) {
        EXPECT_EQ(trades.substr(p + 1, 4), "1020");
        EXPECT_EQ(trades.substr(p + 28, 7), "1160105") << "the business date";
    }
    std::string kinds;
    for (std::size_t p = 0; p < trades.size(); p += 83)
        kinds += trades[p];
    for (char k : std::string("12456"))
        EXPECT_NE(kinds.find(k), std::string::npos) << "demo trades of 1020 of kind " << k;
    // The daily-trades request keeps its rule and gets the same file.
    a = ask(dealer, "0528");
    EXPECT_EQ(a.substr(2, 4) + a.substr(20, 7), "05290000052");
    // Forced statuses.
    for (auto [query, answer, body] :
         {std::tuple{"0503", "0504", "??????000"}, std::tuple{"0515", "0516", ""},
          std::tuple{"0531", "0532", "00"}}) {
        forces.set(answer, "0009");
        EXPECT_EQ(ask(dealer, query, "0000", body).substr(20, 4), "0009") << answer;
    }
    forces.set("0529", "0001");
    EXPECT_EQ(ask(dealer, "0528", "9999").substr(20, 4), "0001");
}

TEST_F(MarketServerTest, control_verbs_send_notices_to_their_sessions) {
    const ControlVerb *v = ctl.find("market");
    ASSERT_NE(v, nullptr);
    // 1020's ask of 6401 stands at 18.45 for 8000 shares.
    std::string out = v->run("market inject order 5380 6401 B 18.45 1000 T5380A");
    EXPECT_EQ(out.substr(0, 3), "OK ") << out;
    std::map<std::string, std::set<int>> got; // function code -> sessions
    for (auto &[id, rec] : gw.sentTo)
        got[rec.substr(2, 4)].insert(id);
    EXPECT_EQ(got["0507"], std::set<int>{}) << "filled at once: nothing rests";
    EXPECT_EQ(got["0517"], std::set<int>{1});
    EXPECT_EQ(got["0524"], std::set<int>{1}) << "5380 has no session here";
    EXPECT_EQ(got["0535"], (std::set<int>{1, 2, 3}));
    EXPECT_EQ(got["0534"], (std::set<int>{1, 2, 3})) << "the best ask's size changed";
    EXPECT_TRUE(v->run("market inject order 5380 6401 B 99.00 1000").rfind("ERR", 0) == 0);
    EXPECT_TRUE(v->run("market inject quote 5380 6401 B 18.00 1000").rfind("ERR", 0) == 0);
    EXPECT_TRUE(v->run("market inject bogus").rfind("ERR", 0) == 0);
    EXPECT_NE(v->run("market show 6401").find("6401 reference 0018.40"), std::string::npos);
    // Equal seeds, equal events.
    v->run("market seed 5");
    std::string first = v->run("market step 30");
    v->run("market seed 5");
    EXPECT_EQ(v->run("market step 30"), first);
    EXPECT_EQ(server->market().trades().size() >= 10u, true) << "the demo day's trades are back";
}

TEST_F(MarketServerTest, market_tick_steps_one_event_per_period) {
    MarketConfig cfg;
    cfg.tickMs = 100;
    MarketServer ticking(users, catalog, clock, cfg);
    std::string err;
    ASSERT_TRUE(ticking.load(gstest::demoDataDir(), &err)) << err;
    for (std::int64_t ms : {1000, 1050, 1099})
        ticking.tick(gw, ms);
    EXPECT_TRUE(ticking.market().events().empty());
    ticking.tick(gw, 1100);
    ticking.tick(gw, 1150);
    EXPECT_EQ(ticking.market().events().size(), 1u);
    ticking.tick(gw, 1200);
    EXPECT_EQ(ticking.market().events().size(), 2u);
    // The same seed without the tick gives the same events.
    Market again(clock);
    ASSERT_TRUE(again.load(gstest::demoDataDir(), &err));
    again.step();
    again.step();
    EXPECT_EQ(again.events(), ticking.market().events());
}
