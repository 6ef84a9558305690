// The simulated market: matching, numbering, limits, who gets which notice, the files at their
// byte positions, the seeded random events, and the server's answers to the market queries.

#include "business.h"
#include "fakegateway.h"
#include "gstestutil.h"
#include "layouts.h"
#include "market.h"
#include "text.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

using namespace gs;

namespace {

using gstest::FixedClock;

// Runs a price through parsePrice and then priceText, so expected bodies use the market's own
// price text whatever its width or padding.
std::string price(const std::string &p) {
    return priceText(parsePrice(p));
}

// A notice as sent: prefix and header in front of its body.
std::string rec(const Notice &n) {
    // The header is "03", the four-character function code, eight zeros, "101500" and "0000",
    // which is 2+4+8+6+4 = 24 bytes. That is why the tests compare substr(24) against the body
    // alone.
    return "03" + n.code + "00000000" + "101500" + "0000" + n.body;
}

// Keeps the notices in the order the market produced them. Indexes such as c24[0] or c17[1]
// therefore depend on the market's emission order, not on any sorting here.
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
    // Six-character stock codes, maker pairs of stock and broker, and reference prices. The blank
    // price of "2222" gives it reference 0, which the limit test treats as unlimited. An ASSERT
    // failure here stops the test before its body runs.
    void SetUp() override {
        gstest::writeFile(dir.file("017"), "1111  \n2222  \n");
        gstest::writeFile(dir.file("008"), "1111  1020\n1111  7000\n2222  1020\n");
        gstest::writeFile(dir.file("mktprice"), "1111  0010.00\n2222         \n");
        std::string err;
        ASSERT_TRUE(m.load(dir.path(), &err)) << err;
    }
    // Members are built in declaration order, so dir and clock exist before m is built from clock,
    // and m is destroyed first.
    gstest::TempDir dir{"market"};
    FixedClock clock;
    Market m{clock};
};

} // namespace

// The table checks hardLimits by itself; the calls below check that order and quote entry apply
// the same bounds.
TEST_F(MarketTest, hard_limits_follow_the_reference_price) {
    struct Case {
        int reference, low, high;
    } cases[] = {
        {1000, 301, 2000},     // 0.3 x 10 + 0.009 = 3.009 -> 3.01; 2 x 10
        {1, 1, 2},             // 0.3 x 0.01 + 0.009 -> 0.01
        {50000, 30000, 70000}, // P - 200, P + 200 bind
        {0, 1, 999999},        // no reference: any price
    };
    // The reference is streamed with each failure so a broken case can be told apart from the
    // others.
    for (const Case &c : cases) {
        PriceLimits l = hardLimits(c.reference);
        EXPECT_EQ(l.low, c.low) << c.reference;
        EXPECT_EQ(l.high, c.high) << c.reference;
    }
    // 300 is one cent below the low of 301 for reference 1000, and 2001 is one cent above the high
    // of 2000.
    EXPECT_FALSE(m.order("5380", "1111", '1', 300, 1000).ok);
    EXPECT_FALSE(m.order("5380", "1111", '1', 2001, 1000).ok);
    // Quotations are bounded as well: 20.05 is above 2 x 10.00.
    EXPECT_FALSE(m.quote("1020", "1111", '2', 2005, 1000).ok);
    // Both bounds are inclusive: 301 itself is accepted.
    EXPECT_TRUE(m.order("5380", "1111", '1', 301, 1000).ok);
    // A stock with reference 0 accepts 999999, the top of its range.
    EXPECT_TRUE(m.order("5380", "2222", '2', 999999, 1000).ok);
    // The price is valid, but 5380 is not among the makers listed for "1111", so the quote is
    // refused.
    EXPECT_FALSE(m.quote("5380", "1111", '1', 1000, 1000).ok) << "not a market maker";
    // Only the two accepted orders on the lines above count, so each refusal must leave the event
    // list untouched.
    EXPECT_EQ(m.events().size(), 2u) << "refused operations are no events";
}

TEST_F(MarketTest, order_reaching_quotations_trades_best_price_then_older_quotation) {
    // Book before the order: asks of 7000 at 10.10 x 2000 (seq 1) and 1020 at 10.05 x 1000 (seq
    // 2), plus 1020's bid at 9.95 x 3000 (seq 3).
    ASSERT_TRUE(m.quote("7000", "1111", '2', 1010, 2000).ok);
    ASSERT_TRUE(m.quote("1020", "1111", '2', 1005, 1000, "DEALER01").ok);
    ASSERT_TRUE(m.quote("1020", "1111", '1', 995, 3000).ok);
    // The buy of 4000 gets seq 4, the first number after the three quotations, and order number
    // 10001 as 5380's first order.
    MarketResult r = m.order("5380", "1111", '1', 1010, 4000, "T5380", "0012345");
    ASSERT_TRUE(r.ok);
    // 1000 at 10.05 from 1020, then 2000 at 10.10 from 7000; 1000 rests at 10.10.
    auto c24 = ofCode(r, "0524");
    // Two trades with one trade notice per side gives four; c24[0] and c24[1] are the buyer's and
    // seller's views of the first trade.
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
    // Trader ids are padded with spaces to ten characters.
    EXPECT_EQ(get(buyer, lay::tradeNotice::trader), "T5380     ");
    EXPECT_EQ(get(buyer, lay::tradeNotice::orderSeq), "0000004");
    EXPECT_EQ(get(buyer, lay::tradeNotice::account), "0012345");
    EXPECT_EQ(get(buyer, lay::tradeNotice::side), "1");
    EXPECT_EQ(get(seller, lay::tradeNotice::counterBroker), "5380");
    EXPECT_EQ(get(seller, lay::tradeNotice::trader), "DEALER01  ");
    // The seller's sequence is the quotation's own (seq 2), not the incoming order's.
    EXPECT_EQ(get(seller, lay::tradeNotice::orderSeq), "0000002");
    EXPECT_EQ(get(seller, lay::tradeNotice::side), "2");
    for (const std::string &x : {buyer, seller}) {
        EXPECT_EQ(get(x, lay::tradeNotice::stock), "1111  ");
        EXPECT_EQ(get(x, lay::tradeNotice::price), "0010.05");
        EXPECT_EQ(get(x, lay::tradeNotice::qty), "00001000");
        EXPECT_EQ(get(x, lay::tradeNotice::time), "10150000");
        EXPECT_EQ(get(x, lay::tradeNotice::tradeSeq), "0000001");
        // 97 bytes is the 24-byte header plus the trade notice body.
        EXPECT_EQ(x.size(), 97u);
    }
    // The quoting firms learn what is left of their asks.
    auto c17 = ofCode(r, "0517");
    ASSERT_EQ(c17.size(), 2u);
    EXPECT_EQ(c17[0].firm, "1020");
    // Each C17 keeps the price of the used-up ask and shows zero shares, one per quoting firm, in
    // the order the asks traded.
    EXPECT_EQ(rec(c17[0]).substr(24), "1111  2" + price("10.05") + "00000000");
    EXPECT_EQ(c17[1].firm, "7000");
    EXPECT_EQ(rec(c17[1]).substr(24), "1111  2" + price("10.10") + "00000000");
    // Trade prices to all, the day's volume and amount in each.
    auto c35 = ofCode(r, "0535");
    ASSERT_EQ(c35.size(), 2u);
    // The second C35 carries the totals after both trades, so it shows the whole day so far.
    std::string last = rec(c35[1]);
    // An empty firm marks a notice meant for every session.
    EXPECT_EQ(c35[1].firm, "");
    EXPECT_EQ(get(last, lay::tradePrice::high), "0010.10");
    EXPECT_EQ(get(last, lay::tradePrice::low), "0010.05");
    // Amount 1000 x 10.05 + 2000 x 10.10 = 10050 + 20200 = 30250; 30250 / 3000 = 10.083, written
    // as 10.08.
    EXPECT_EQ(get(last, lay::tradePrice::average), "0010.08"); // 30250 / 3000 = 10.083
    EXPECT_EQ(get(last, lay::tradePrice::last), "0010.10");
    EXPECT_EQ(get(last, lay::tradePrice::dayVolume), "00003000");
    EXPECT_EQ(get(last, lay::tradePrice::dayAmount), "000000030250");
    // The last trade alone: the 2000 shares from 7000.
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
    // The 1000 unfilled shares rest at the order's own limit of 10.10, not at a traded price.
    EXPECT_EQ(get(a, lay::orderChange::orderNo), "10001");
    EXPECT_EQ(get(a, lay::orderChange::broker), "5380");
    EXPECT_EQ(get(a, lay::orderChange::seq), "0000004");
    EXPECT_EQ(get(a, lay::orderChange::kind), "1");
    EXPECT_EQ(get(a, lay::orderChange::side), "1");
    EXPECT_EQ(get(a, lay::orderChange::price), "0010.10");
    EXPECT_EQ(get(a, lay::orderChange::qty), "00001000");
    EXPECT_EQ(get(a, lay::orderChange::time), "101500");
    // The best ask is gone: one C34 for the ask side ("0000.00", no shares), none for the
    // unchanged bid.
    auto c34 = ofCode(r, "0534");
    ASSERT_EQ(c34.size(), 1u);
    // Body: stock "1111  ", side "2", price "0000.00", shares "00000000". Both asks were used up,
    // so the ask side is empty.
    EXPECT_EQ(rec(c34[0]).substr(24), "1111  20000.0000000000");
}

TEST_F(MarketTest, quotation_reaching_resting_orders_trades_price_then_time) {
    // Four sells: a at 10.10 x 1000, b at 10.10 x 2000, c at 10.05 x 1000, d at 10.20 x 1000, with
    // seqs 1 to 4.
    long a = m.order("5380", "1111", '2', 1010, 1000).seq;
    long b = m.order("2150", "1111", '2', 1010, 2000).seq;
    long c = m.order("6110", "1111", '2', 1005, 1000).seq;
    long d = m.order("8150", "1111", '2', 1020, 1000).seq;
    // A 3000-share bid at 10.10 takes c first (better price), then a (older at 10.10), then 1000
    // of b. d is above the bid and stays.
    MarketResult r = m.quote("1020", "1111", '1', 1010, 3000, "DEALER01");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(m.trades().size(), 3u);
    long seqs[3] = {c, a, b};
    for (int i = 0; i < 3; ++i) {
        // '4' is the kind each quotation-against-order trade gets here; broker[0] is the buying
        // side, the quoting firm.
        EXPECT_EQ(m.trades()[i].kind, '4');
        EXPECT_EQ(m.trades()[i].orderSeq[1], seqs[i]);
        EXPECT_EQ(m.trades()[i].broker[0], "1020");
    }
    EXPECT_EQ(m.trades()[0].price, 1005) << "at the resting order's price";
    auto c07 = ofCode(r, "0507");
    ASSERT_EQ(c07.size(), 3u);
    // c and a are filled, so both leave the book with a "D".
    EXPECT_EQ(get(rec(c07[0]), lay::orderChange::change), "D");
    EXPECT_EQ(get(rec(c07[1]), lay::orderChange::change), "D");
    // b keeps its price and 1000 shares.
    std::string u = rec(c07[2]);
    EXPECT_EQ(get(u, lay::orderChange::change), "U");
    // The sequence field is parsed back to a number to compare it with the seq returned when b was
    // placed.
    EXPECT_EQ(std::stol(std::string(get(u, lay::orderChange::seq))), b);
    EXPECT_EQ(get(u, lay::orderChange::price), "0010.10");
    EXPECT_EQ(get(u, lay::orderChange::qty), "00001000");
    // The quotation is used up: C17 with its last price and no shares.
    auto c17 = ofCode(r, "0517");
    ASSERT_EQ(c17.size(), 1u);
    EXPECT_EQ(rec(c17[0]).substr(24), "1111  1" + price("10.10") + "00000000");
    const Market::Stock *s = m.stock("1111");
    // The sells stay sorted by price: b at 10.10 ahead of d at 10.20.
    ASSERT_EQ(s->sells.size(), 2u);
    EXPECT_EQ(s->sells[0].seq, b);
    EXPECT_EQ(s->sells[1].seq, d);
}

TEST_F(MarketTest, quotations_never_trade_with_each_other) {
    // 7000's ask at 10.00 is below the 10.10 bid placed next, yet the two never match.
    ASSERT_TRUE(m.quote("7000", "1111", '2', 1000, 2000).ok);
    MarketResult r = m.quote("1020", "1111", '1', 1010, 2000);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(m.trades().empty());
    EXPECT_TRUE(ofCode(r, "0524").empty());
    // The new best bid is announced; the ask did not change.
    auto c34 = ofCode(r, "0534");
    ASSERT_EQ(c34.size(), 1u);
    // Body: stock, side "1", 10.10, 2000 shares: the new best bid.
    EXPECT_EQ(rec(c34[0]).substr(24), "1111  1" + price("10.10") + "00002000");
    // A lower bid of another firm leaves the best as it is.
    EXPECT_TRUE(ofCode(m.quote("7000", "1111", '1', 1000, 1000), "0534").empty());
    // Withdrawing keeps the price in the C17 and drops the best.
    MarketResult w = m.quote("1020", "1111", '1', 0, 0);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(rec(ofCode(w, "0517").at(0)).substr(24), "1111  1" + price("10.10") + "00000000");
    // With 1020's bid gone, 7000's 10.00 x 1000 becomes the best bid.
    EXPECT_EQ(rec(ofCode(w, "0534").at(0)).substr(24), "1111  1" + price("10.00") + "00001000");
    // The side already holds nothing, so a second withdrawal is refused.
    EXPECT_FALSE(m.quote("1020", "1111", '1', 0, 0).ok) << "nothing left to withdraw";
}

TEST_F(MarketTest, numbers_change_and_delete) {
    // One sequence counter serves orders and quotations across all stocks, giving 1, 2 and 3 in
    // turn.
    long s1 = m.order("5380", "1111", '1', 990, 1000).seq;
    long s2 = m.quote("1020", "1111", '2', 1020, 1000).seq;
    long s3 = m.order("5380", "2222", '1', 500, 300).seq;
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    EXPECT_EQ(s3, 3);
    // 300 shares gives kind '2', while the 1000-share entries elsewhere give kind '1'.
    EXPECT_EQ(m.stock("2222")->buys.at(0).kind, '2') << "odd shares";
    // 5380's first order got 10001, so its second gets 10002. The stock does not matter.
    EXPECT_EQ(m.stock("2222")->buys.at(0).orderNo, "10002") << "the broker's next order number";
    // The first notice of a change is the "U" order change with the new shares.
    MarketResult c = m.change(s1, 400);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(get(rec(c.notices.at(0)), lay::orderChange::change), "U");
    EXPECT_EQ(get(rec(c.notices.at(0)), lay::orderChange::qty), "00000400");
    // 5000 is more than the 400 now standing, so the change is refused.
    EXPECT_FALSE(m.change(s1, 5000).ok);
    // Changing to zero shares deletes the order and sends a "D".
    MarketResult d = m.change(s1, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(get(rec(d.notices.at(0)), lay::orderChange::change), "D");
    // The order is already gone, so removing it fails.
    EXPECT_FALSE(m.remove(s1).ok);
    // remove works only on orders, even though quotations share the sequence numbers.
    EXPECT_FALSE(m.remove(s2).ok) << "a quotation is not an order";
}

TEST_F(MarketTest, files_at_their_byte_positions) {
    // Seqs: 1020 bid 1, ask 2, and the withdrawal 3. The withdrawal uses up a number, which is why
    // 5380's order below is 0000004.
    m.quote("1020", "1111", '1', 995, 3000);
    m.quote("1020", "1111", '2', 1005, 800);
    m.quote("1020", "1111", '2', 0, 0);
    m.order("5380", "1111", '1', 990, 2000, "T1", "0001234");
    m.order("2150", "1111", '2', 1010, 1000);
    m.order("1020", "2222", '1', 500, 1000);
    m.order("6110", "1111", '1', 1005, 500, "T2", "0004321"); // reaches nothing: ask withdrawn
    // 7000's ask takes 500 from 6110's resting bid, so 6110's order leaves the book and 1500 of
    // the ask stand.
    m.quote("7000", "1111", '2', 1005, 2000);                 // trades 500 with 6110 (kind 4)

    // Orders of every firm but the asker's.
    std::string orders = m.orderFile("1020");
    // stock, order number, broker, market sequence number, kind, side, price, shares, time
    EXPECT_EQ(orders, std::string("1111  ") + "10001" + "5380" + "0000004" + "1" + "1" + "0009.90" +
                          "00002000" + "101500" + "\n" + "1111  " + "10001" + "2150" + "0000005" +
                          "1" + "2" + "0010.10" + "00001000" + "101500" + "\n");
    // The stock filter combines with the firm filter: 5380's own order is left out, 1020's order
    // in "2222" is kept.
    EXPECT_EQ(m.orderFile("5380", "2222"), std::string("2222  ") + "10001" + "1020" + "0000006" +
                                               "1" + "1" + "0005.00" + "00001000" + "101500\n");
    // The firm's quotations: a withdrawn side keeps its price.
    EXPECT_EQ(m.quotationFile("1020"), "1111  0009.95000030000010.0500000000\n");
    // A firm with no quotations gets an empty file.
    EXPECT_EQ(m.quotationFile("5380"), "");
    // Market data, 138 bytes a stock.
    std::string md = m.marketDataFile();
    // 138 bytes of data plus a newline make 139 bytes per stock, for the two stocks.
    ASSERT_EQ(md.size(), 2u * 139u);
    std::string l1 = md.substr(0, 138);
    // at takes 1-based inclusive columns, so at(l, 7, 13) is the seven bytes starting at index 6.
    auto at = [](const std::string &l, std::size_t from, std::size_t to) {
        return l.substr(from - 1, to - from + 1);
    };
    EXPECT_EQ(at(l1, 1, 6), "1111  ");
    // Reference 10.00, then all four trade price fields at 10.05, the only trade.
    EXPECT_EQ(at(l1, 7, 13), "0010.00");
    EXPECT_EQ(at(l1, 14, 20), "0010.05");
    EXPECT_EQ(at(l1, 21, 27), "0010.05");
    EXPECT_EQ(at(l1, 28, 34), "0010.05");
    EXPECT_EQ(at(l1, 35, 41), "0010.05");
    EXPECT_EQ(at(l1, 42, 49), "00000500");
    // 500 x 10.05 = 5025.
    EXPECT_EQ(at(l1, 50, 61), "000000005025");
    EXPECT_EQ(at(l1, 62, 70), "000000500");
    EXPECT_EQ(at(l1, 71, 78), "10150000");
    // The best quotations come first: 1020's bid 9.95 x 3000 and 7000's remaining ask 10.05 x
    // 1500. They are followed by the best orders: 5380's 9.90 x 2000 and 2150's 10.10 x 1000.
    EXPECT_EQ(at(l1, 79, 93), "0009.9500003000");
    EXPECT_EQ(at(l1, 94, 108), "0010.0500001500");
    EXPECT_EQ(at(l1, 109, 123), "0009.9000002000");
    EXPECT_EQ(at(l1, 124, 138), "0010.1000001000");
    std::string l2 = md.substr(139, 138);
    // With no reference and no trade, columns 7 to 41 are all spaces.
    EXPECT_EQ(at(l2, 7, 41), std::string(35, ' ')) << "no reference, no trade";
    EXPECT_EQ(at(l2, 71, 78), std::string(8, ' '));
    EXPECT_EQ(at(l2, 79, 85), std::string(7, ' '));
    // Trade details: one line per firm side, Minguo date.
    std::string td = m.tradeDetailFile("20270105");
    // One trade, one line per side; each is 82 bytes plus a newline.
    ASSERT_EQ(td.size(), 2u * 83u);
    for (int side = 0; side < 2; ++side) {
        std::string l = td.substr(side * 83u, 82);
        EXPECT_EQ(at(l, 1, 1), "4");
        EXPECT_EQ(at(l, 2, 5), side == 0 ? "6110" : "7000");
        EXPECT_EQ(at(l, 6, 9), side == 0 ? "7000" : "6110");
        EXPECT_EQ(at(l, 10, 16), "0000001");
        // The date 20270105 becomes 116-01-05 in the Minguo calendar, since 2027 - 1911 = 116.
        EXPECT_EQ(at(l, 29, 35), "1160105");
        EXPECT_EQ(at(l, 36, 42), "0010.05");
        EXPECT_EQ(at(l, 44, 49), "1111  ");
        EXPECT_EQ(at(l, 50, 50), side == 0 ? "1" : "2");
        EXPECT_EQ(at(l, 58, 65), "00000500");
        // 6110's order carried account 0004321. 7000's quotation had none, so its line shows
        // zeros.
        EXPECT_EQ(at(l, 76, 82), side == 0 ? "0004321" : "0000000");
    }
}

TEST_F(MarketTest, firm_entries_change_and_refusals_leave_the_side_alone) {
    // Applied one after the other to 1020's quotation of 1111 (limits 3.01 - 20.00).
    struct Case {
        const char *broker, *stock;
        char side;
        const char *price;
        char sign;
        const char *volume, *status;
        long remaining;
    } cases[] = {
        {"1020", "1111", '1', "0009.90", '+', "00005000", "0000", 5000}, // a new side
        {"1020", "1111", '1', "0009.90", '+', "00001000", "0000", 6000}, // same price: change
        {"1020", "1111", '1', "0009.90", '-', "00002000", "0000", 4000},
        {"1020", "1111", '1', "0009.95", '+', "00003000", "0000", 3000}, // new price: total
        {"1020", "1111", '1', "0009.80", '-', "00001000", "0202", 0},    // "-" with a new price
        {"1020", "1111", '1', "0009.95", '-', "00004000", "0204", 0},    // more than stands
        {"1020", "1111", '2', "0010.10", '-', "00001000", "0204", 0},    // nothing stands
        {"1020", "1111", '1', "0000.00", '+', "00001000", "0202", 0},
        {"1020", "1111", '1', "9.95   ", '+', "00001000", "0202", 0},
        {"1020", "1111", '1', "0009.95", '*', "00001000", "0202", 0},
        {"1020", "1111", '1', "0009.95", '+', "0000x000", "0202", 0},
        {"1020", "1111", '3', "0009.95", '+', "00001000", "0202", 0},
        {"7000", "2222", '1', "0009.95", '+', "00001000", "0201", 0},    // not its stock
        {"1020", "9999", '1', "0009.95", '+', "00001000", "0201", 0},    // no such stock
        {"1020", "1111", '1', "0020.05", '+', "00001000", "0203", 0},    // above 2 x P
        {"1020", "1111", '1', "0003.00", '+', "00001000", "0203", 0},    // below 0.3 x P + 0.009
        {"1020", "1111", '2', "0009.90", '+', "00002000", "0000", 2000}, // bid >= ask stands
    };
    // The cases share one quotation, so each one's expected remaining depends on every accepted
    // case before it.
    for (const Case &c : cases) {
        MarketResult r = m.firmEntry(c.broker, c.stock, c.side, c.price, c.sign, c.volume);
        EXPECT_EQ(r.status, c.status) << c.price << c.sign << c.volume << " " << r.error;
        // ok is true exactly when the status is "0000".
        EXPECT_EQ(r.ok, std::string(c.status) == "0000");
        EXPECT_EQ(r.remaining, c.remaining) << c.price << c.sign << c.volume;
        if (!r.ok) {
            // A refused entry sends nothing, so no notice of any kind is allowed.
            EXPECT_TRUE(r.notices.empty());
        }
    }
    const Market::Quotation &q = m.stock("1111")->quotes.at(0);
    // After the refusals the bid is still 9.95 x 3000, as the fourth case set it. The final ask at
    // 9.90 sits below it without trading.
    EXPECT_EQ(q.bid.price, 995);
    EXPECT_EQ(q.bid.qty, 3000);
    EXPECT_TRUE(m.trades().empty()) << "quotations never trade with each other";
    // Deletion: a side not held answers "0000" with nothing, a held one is withdrawn.
    MarketResult none = m.firmDelete("1020", "2222", '2');
    // status and remaining are joined, so "00000" means status "0000" with 0 shares remaining.
    EXPECT_EQ(none.status + std::to_string(none.remaining), "00000");
    EXPECT_TRUE(none.notices.empty());
    // A stock code padded to six characters is accepted the same as the bare one.
    MarketResult del = m.firmDelete("1020", "1111  ", '1');
    ASSERT_TRUE(del.ok);
    // The withdrawn bid keeps its 9.95 in the C17, with zero shares.
    EXPECT_EQ(rec(ofCode(del, "0517").at(0)).substr(24), "1111  1" + price("9.95") + "00000000");
    EXPECT_EQ(m.stock("1111")->quotes.at(0).bid.qty, 0);
    EXPECT_EQ(m.firmDelete("7000", "2222", '1').status, "0201");
    EXPECT_EQ(m.firmDelete("1020", "1111", 'x').status, "0202");
}

TEST_F(MarketTest, firm_entry_trades_with_other_brokers_orders_by_price_then_time) {
    // Sells: a at 10.05 x 1000 (seq 1), 1020's own at 10.00 x 2000 (seq 2), b at 10.05 x 1000 (seq
    // 3), c at 10.02 x 500 (seq 4), and 7000's ask quotation at 10.00 x 1000.
    long a = m.order("5380", "1111", '2', 1005, 1000).seq;
    long own = m.order("1020", "1111", '2', 1000, 2000).seq; // the firm's own order: left alone
    long b = m.order("2150", "1111", '2', 1005, 1000).seq;
    long c = m.order("6110", "1111", '2', 1002, 500).seq;
    ASSERT_TRUE(m.quote("7000", "1111", '2', 1000, 1000).ok); // a quotation: left alone
    // 2000 shares at 10.05: c (10.02), a, then 500 of b; nothing stands.
    MarketResult r = m.firmEntry("1020", "1111", '1', "0010.05", '+', "00002000", "DEALER01");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.remaining, 0);
    ASSERT_EQ(m.trades().size(), 3u);
    long seqs[3] = {c, a, b};
    int prices[3] = {1002, 1005, 1005};
    long qtys[3] = {500, 1000, 500};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.trades()[i].orderSeq[1], seqs[i]);
        EXPECT_EQ(m.trades()[i].price, prices[i]) << "at the order's price";
        EXPECT_EQ(m.trades()[i].qty, qtys[i]);
        EXPECT_EQ(m.trades()[i].broker[0], "1020");
        EXPECT_EQ(m.trades()[i].trader[0], "DEALER01");
    }
    EXPECT_EQ(rec(ofCode(r, "0517").at(0)).substr(24), "1111  1" + price("10.05") + "00000000");
    // Three trades, one trade notice per side, gives six.
    EXPECT_EQ(ofCode(r, "0524").size(), 6u);
    EXPECT_EQ(ofCode(r, "0535").size(), 3u);
    const Market::Stock *s = m.stock("1111");
    ASSERT_EQ(s->sells.size(), 2u);
    EXPECT_EQ(s->sells[0].seq, own);
    EXPECT_EQ(s->sells[1].seq, b);
    EXPECT_EQ(s->sells[1].qty, 500);
    // 7000's ask quotation keeps all 1000 shares.
    EXPECT_EQ(s->quotes.at(1).ask.qty, 1000);
    // Partly: b's 500 trade, 1500 stand; the C17 carries them.
    MarketResult p = m.firmEntry("1020", "1111", '1', "0010.05", '+', "00002000");
    EXPECT_EQ(p.remaining, 1500);
    EXPECT_EQ(rec(ofCode(p, "0517").at(0)).substr(24), "1111  1" + price("10.05") + "00001500");
    // Only 1020's own order is left among the sells.
    EXPECT_EQ(m.stock("1111")->sells.size(), 1u);
}

TEST(MarketSeeds, equal_seeds_give_equal_events) {
    std::string err;
    // Each run builds its own clock and market, so the runs share nothing but the data directory
    // and err.
    auto run = [&](std::uint64_t seed) {
        FixedClock clock;
        Market m(clock);
        EXPECT_TRUE(m.load(gstest::demoDataDir(), &err)) << err;
        // restart seeds the market's random events, so the 200 steps depend only on the seed and
        // the loaded data.
        m.restart(seed);
        for (int i = 0; i < 200; ++i)
            m.step();
        return std::make_pair(m.events(), m.marketDataFile());
    };
    auto a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);
    // Only the events are required to differ for another seed; the market data may happen to
    // match.
    EXPECT_NE(a.first, c.first);
    EXPECT_EQ(a.first.size(), 200u) << "every step is an event";
}

// ---- the server: routes, answers, files and control verbs on the demo data

namespace {

using gstest::FakeGateway;

class MarketServerTest : public ::testing::Test {
  protected:
    // Loads users and catalog, fixes the business date, and builds Business and MarketServer from
    // the same users, catalog and clock. It then attaches the server to the fake gateway,
    // registers it with the business and control table, and logs in three sessions.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        cfg.businessDate = "20270105";
        // Business keeps references to the fixture members, which are declared before biz and so
        // outlive it.
        biz = std::make_unique<Business>(users, catalog, forces, cfg, clock);
        biz->prepare();
        server = std::make_unique<MarketServer>(users, catalog, clock, MarketConfig{});
        ASSERT_TRUE(server->load(gstest::demoDataDir(), &err)) << err;
        server->attach(gw);
        biz->addModule(*server, ctl);
        // Session 1 is 1020's dealer; sessions 2 and 3 both belong to 5850.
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
    // Sends a record from window 00000042 at 101500 and returns only the last record sent. An
    // empty string means no answer.
    std::string ask(Peer &p, const std::string &code, const std::string &status = "0000",
                    const std::string &body = {}) {
        // Cleared first so the returned record is this request's answer and not an earlier one.
        gw.sentTo.clear();
        biz->onRecord(gw, p, "03" + code + "00000042" + "101500" + status + body);
        return gw.sentTo.empty() ? "" : gw.sentTo.back().second;
    }
    // Reads a catalog file as the given firm; anything other than Ok fails the test and names the
    // code.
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
    // Bytes 2 to 13 are the function code and window, and 20 to 23 the status: answer 0504 to
    // window 42 with "0000".
    EXPECT_EQ(a.substr(2, 12) + a.substr(20, 4), "0504000000420000");
    std::string code(get(a, lay::orderAnswer::fileCode));
    // The per-request code starts with 'R', unlike fixed codes such as "036".
    EXPECT_EQ(code[0], 'R');
    std::string orders = file(code, "1020");
    EXPECT_EQ(orders, server->market().orderFile("1020"));
    EXPECT_NE(orders.find("6401  "), std::string::npos);
    std::string none;
    // The file is registered for the asking firm only; 5850 gets Unknown.
    EXPECT_EQ(catalog.read(code, &none, "5850"), Catalog::Result::Unknown) << "the asker's file";
    // One stock only.
    a = ask(dealer, "0503", "0000", "6404  000");
    EXPECT_EQ(file(std::string(get(a, lay::orderAnswer::fileCode)), "1020"),
              server->market().orderFile("1020", "6404"));
    a = ask(dealer, "0503", "0000", "6430  000");
    // The status is "0001" when the chosen stock has no orders.
    EXPECT_EQ(a.substr(20, 4), "0001") << "no orders in the stock";
    // C15: the firm's quotations; a firm that quotes nothing gets "0001".
    a = ask(dealer, "0515");
    EXPECT_EQ(a.substr(2, 4) + a.substr(20, 4), "05160000");
    EXPECT_EQ(file(std::string(get(a, lay::quoteAnswer::fileCode)), "1020"),
              server->market().quotationFile("1020"));
    // 5850 quotes something in the demo data, so host gets "0000".
    EXPECT_EQ(ask(host, "0515").substr(20, 4), "0000");
    Peer other;
    other.id = 9;
    other.loggedIn = true;
    other.broker = "9100";
    other.userId = "X";
    // A logged-in session of a firm with no quotations gets "0001".
    EXPECT_EQ(ask(other, "0515").substr(20, 4), "0001");
    // C31: the market data of every stock.
    a = ask(dealer, "0531", "0000", "00");
    EXPECT_EQ(a.substr(2, 4) + a.substr(20, 4) +
                  std::string(get(a, lay::marketDataAnswer::fileCode)),
              "05320000036");
    std::string md = file("036", "");
    // 30 demo stocks of 139 bytes each.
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
    // Each 83-byte line has its first broker at bytes 1 to 4 and the Minguo business date at bytes
    // 28 to 34.
    for (std::size_t p = 0; p < trades.size(); p += 83) {
        EXPECT_EQ(trades.substr(p + 1, 4), "1020");
        EXPECT_EQ(trades.substr(p + 28, 7), "1160105") << "the business date";
    }
    std::string kinds;
    for (std::size_t p = 0; p < trades.size(); p += 83)
        kinds += trades[p];
    // The demo trades of 1020 must include every kind in "12456".
    for (char k : std::string("12456"))
        EXPECT_NE(kinds.find(k), std::string::npos) << "demo trades of 1020 of kind " << k;
    // The daily-trades request keeps its rule and gets the same file.
    a = ask(dealer, "0528");
    EXPECT_EQ(a.substr(2, 4) + a.substr(20, 7), "05290000052");
    // Forced statuses.
    for (auto [query, answer, body] :
         {std::tuple{"0503", "0504", "??????000"}, std::tuple{"0515", "0516", ""},
          std::tuple{"0531", "0532", "00"}}) {
        // Each forced status is read by the next answer with that code. Every answer carries
        // "0009", even when the request would otherwise pass.
        forces.set(answer, "0009");
        EXPECT_EQ(ask(dealer, query, "0000", body).substr(20, 4), "0009") << answer;
    }
    forces.set("0529", "0001");
    EXPECT_EQ(ask(dealer, "0528", "9999").substr(20, 4), "0001");
}

TEST_F(MarketServerTest, market_display_queries_check_rights_and_answer_the_asking_window) {
    // C31 with the selected codes beside the record: the handler sees them, the file holds
    // every stock; a user with none of the rights 8, 4, 2, 1, 16 gets "0002".
    struct Case {
        Peer *peer;
        const char *status;
    } cases[] = {{&dealer, "0000"}, {&keyin, "0000"}, {&host, "0002"}};
    for (const Case &c : cases) {
        gw.sentTo.clear();
        gw.logs.clear();
        // The second argument carries the selected codes next to the record. The record itself
        // only says "02", as the log line checked below shows.
        biz->onRecord(gw, *c.peer, "030531000000421015000000" + std::string("02"),
                      {"6401  ", "642201"});
        ASSERT_EQ(gw.sentTo.size(), 1u);
        const std::string &a = gw.sentTo[0].second;
        // The file code "036" is written even when the status is "0002".
        EXPECT_EQ(a.substr(2, 12) + a.substr(20), std::string("053200000042") + c.status + "036")
            << c.peer->userId;
        ASSERT_FALSE(gw.logs.empty());
        EXPECT_NE(gw.logs.back().find("(02: 6401 642201)"), std::string::npos) << gw.logs.back();
    }
    // Once onRecord returns, the business no longer holds the request's items.
    EXPECT_TRUE(biz->requestItems().empty()) << "the items live as long as their record";
    forces.set("0532", "0001");
    EXPECT_EQ(ask(dealer, "0531", "0000", "00").substr(20, 4), "0001");

    // C13 -> C14: the best quotations of every stock under a code of the request, a line
    // per rank, best first on each side; an emptied side leaves its part blank.
    ASSERT_TRUE(server->market().quote("9200", "6416", '1', 0, 0).ok);
    std::string a = ask(dealer, "0513", "0000", "6416  000");
    EXPECT_EQ(a.substr(2, 12) + a.substr(20, 4), "051400000042"
                                                 "0000");
    std::string code(get(a, lay::bestQuoteAnswer::fileCode));
    ASSERT_EQ(code.size(), 3u);
    std::string best = file(code, "1020");
    EXPECT_EQ(best, server->market().bestQuotationFile());
    // Each line is the stock and then a rank on each side: broker, B or S, price and shares, then
    // six more digits. Rank 1 is 1020 on both sides; rank 2 has 26 blank bid bytes and 9200's ask.
    EXPECT_NE(best.find("6416  1020B0016.7000004000094500"
                        "1020S0016.8500000800094500\n"
                        "6416  " +
                        std::string(26, ' ') + "9200S0016.9000004000084500\n"),
              std::string::npos)
        << best;
    EXPECT_NE(best.find("642201"), std::string::npos) << "every stock";
    // Every line, blank parts included, has the fixed length kLen.
    for (std::string_view line : splitLines(best))
        EXPECT_EQ(line.size(), lay::bestQuoteLine::kLen);
    // A refusal leaves the file code blank: status then three spaces.
    EXPECT_EQ(ask(dealer, "0513", "0000", "6430  000").substr(20, 7), "0001   ")
        << "no quotation in the stock";
    EXPECT_EQ(ask(dealer, "0513", "0000", "ZZZZZZ000").substr(20, 4), "0001") << "no stock";
    EXPECT_EQ(ask(host, "0513", "0000", "6416  000").substr(20, 4), "0002");
    forces.set("0514", "0009");
    EXPECT_EQ(ask(dealer, "0513", "0000", "6416  000").substr(20, 7), "0009   ");

    // C37 -> C36 with the totals and C61 with zeros, both to the asking window only.
    server->market().restart(1);
    gw.sentTo.clear();
    biz->onRecord(gw, keyin, "030537000000421015000000");
    // Exactly two records come back, C36 then C61, and the loop checks both go to keyin's window.
    ASSERT_EQ(gw.sentTo.size(), 2u);
    for (auto &[id, rec] : gw.sentTo) {
        EXPECT_EQ(id, keyin.id);
        EXPECT_EQ(rec.substr(6, 8), "00000042");
    }
    const std::string &c36 = gw.sentTo[0].second, &c61 = gw.sentTo[1].second;
    EXPECT_EQ(c36.substr(2, 4) + c36.substr(20, 4), "05360000");
    EXPECT_EQ(c36.substr(24), server->market().totals());
    // The expected shares sum only trades that are neither history nor carry a status, and are
    // padded with zeros to ten digits.
    long shares = 0;
    for (const auto &t : server->market().trades())
        if (!t.history && t.status.empty()) shares += t.qty;
    EXPECT_EQ(get(c36, lay::marketTotals::previousIndex), "00123.45");
    EXPECT_EQ(get(c36, lay::marketTotals::shares),
              std::string(10 - std::to_string(shares).size(), '0') + std::to_string(shares));
    EXPECT_EQ(get(c36, lay::marketTotals::trades), "00000010") << "the ten demo trades";
    // C61 is the four-digit status followed by 30 zeros.
    EXPECT_EQ(c61.substr(2, 4) + c61.substr(20), "05610000" + std::string(30, '0'));
}

TEST_F(MarketServerTest, control_verbs_send_notices_to_their_sessions) {
    const ControlVerb *v = ctl.find("market");
    ASSERT_NE(v, nullptr);
    // 1020's ask of 6416 stands at 16.85 for 800 shares.
    std::string out = v->run("market inject order 5380 6416 B 16.85 800 T5380A");
    EXPECT_EQ(out.substr(0, 3), "OK ") << out;
    // Maps each function code to the sessions that got it, so the checks below do not depend on
    // send order.
    std::map<std::string, std::set<int>> got; // function code -> sessions
    for (auto &[id, rec] : gw.sentTo)
        got[rec.substr(2, 4)].insert(id);
    EXPECT_EQ(got["0507"], std::set<int>{}) << "filled at once: nothing rests";
    EXPECT_EQ(got["0517"], std::set<int>{1});
    // The trade notices reach 1020's session 1 only; no session of 5380 is logged in.
    EXPECT_EQ(got["0524"], std::set<int>{1}) << "5380 has no session here";
    EXPECT_EQ(got["0535"], (std::set<int>{1, 2, 3}));
    // The filled ask changes the best ask, so the C34 goes to every session.
    EXPECT_EQ(got["0534"], (std::set<int>{1, 2, 3})) << "the best ask's size changed";
    // 99.00 is above twice 6401's reference of 18.40, so the order is refused.
    EXPECT_TRUE(v->run("market inject order 5380 6401 B 99.00 1000").rfind("ERR", 0) == 0);
    EXPECT_TRUE(v->run("market inject quote 5380 6401 B 18.00 1000").rfind("ERR", 0) == 0);
    EXPECT_TRUE(v->run("market inject bogus").rfind("ERR", 0) == 0);
    EXPECT_NE(v->run("market show 6401").find("6401 reference 0018.40"), std::string::npos);
    // Equal seeds, equal events.
    v->run("market seed 5");
    std::string first = v->run("market step 30");
    v->run("market seed 5");
    EXPECT_EQ(v->run("market step 30"), first);
    // The restart brings back the demo day's trades.
    EXPECT_EQ(server->market().trades().size() >= 10u, true) << "the demo day's trades are back";
}

TEST_F(MarketServerTest, market_tick_steps_one_event_per_period) {
    MarketConfig cfg;
    cfg.tickMs = 100;
    // A second server with a 100 ms period, loaded from the demo data, shares the fixture's
    // gateway.
    MarketServer ticking(users, catalog, clock, cfg);
    std::string err;
    ASSERT_TRUE(ticking.load(gstest::demoDataDir(), &err)) << err;
    // The first tick at 1000 starts the period; 1050 and 1099 fall inside it, so no step happens.
    for (std::int64_t ms : {1000, 1050, 1099})
        ticking.tick(gw, ms);
    EXPECT_TRUE(ticking.market().events().empty());
    // 1100 completes one period and steps once; 1150 is inside the next period.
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

namespace {

// A P01 or P02 of a window ("0000" + window id 0042) with the resend flag and sequence number.
std::string entry(char resend, const std::string &seq, const std::string &stock, char side,
                  const std::string &price, char sign, const std::string &volume) {
    // Header of a 0801 record from window 00000042; each put then writes one field at its layout
    // position.
    std::string r = "030801" + std::string("00000042") + "101500" + "0000";
    put(r, lay::quoteEntry::resend, std::string(1, resend));
    put(r, lay::quoteEntry::seq, seq);
    put(r, lay::quoteEntry::stock, stock);
    put(r, lay::quoteEntry::side, std::string(1, side));
    put(r, lay::quoteEntry::price, price);
    put(r, lay::quoteEntry::sign, std::string(1, sign));
    put(r, lay::quoteEntry::volume, volume);
    return r;
}

std::string deletion(const std::string &seq, const std::string &stock, char side) {
    // The 0802 deletion is built the same way, always with resend "N".
    std::string r = "030802" + std::string("00000042") + "101500" + "0000";
    put(r, lay::quoteDeletion::resend, "N");
    put(r, lay::quoteDeletion::seq, seq);
    put(r, lay::quoteDeletion::stock, stock);
    put(r, lay::quoteDeletion::side, std::string(1, side));
    return r;
}

} // namespace

// On the demo data: 1020 alone makes T6425 (bid 29.55 x 2000, ask 29.65 x 2000); in 6416,
// 9200's bid 16.75 is above 1020's bid 16.70 x 4000.
class QuotationServerTest : public MarketServerTest {
  protected:
    // Adds sessions 4 and 5 for 1020, so 1020 now has sessions 1, 4 and 5, and 5850 has 2 and 3.
    void SetUp() override {
        MarketServerTest::SetUp();
        for (auto [p, id, user] :
             {std::tuple{&trader, 4, "TRADER02"}, std::tuple{&back, 5, "BACK03"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = "1020";
            p->userId = user;
            gw.list.push_back(p);
        }
    }
    // Sends a record from p; the records sent in turn as (session, function code) and the last
    // P10's status + body.
    std::string send(Peer &p, const std::string &r, std::vector<std::string> *trail = nullptr) {
        // Clears the sent records so the trail and the answer belong only to this request.
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        std::string p10;
        for (auto &[id, out] : gw.sentTo) {
            if (trail) trail->push_back(std::to_string(id) + ":" + out.substr(2, 4));
            // Any 0810 must go to the sender's session and window 42. The last one's status and
            // body are returned, or "" when none is sent.
            if (out.substr(2, 4) == "0810") {
                EXPECT_EQ(id, p.id);
                EXPECT_EQ(out.substr(6, 8), "00000042") << "back to the requesting window";
                p10 = out.substr(20);
            }
        }
        return p10;
    }
    // Returns a reference into the server's live quotation, so later calls see the updated shares.
    // It throws when the firm has no quotation there.
    const Market::QuoteSide &side(const std::string &stock, const std::string &broker, char s) {
        for (const Market::Quotation &q : server->market().stock(stock)->quotes)
            if (q.broker == broker) return s == '1' ? q.bid : q.ask;
        // Reached only when no quotation of the broker exists in the stock.
        throw std::runtime_error("no quotation");
    }
    Peer trader, back;
};

TEST_F(QuotationServerTest, entry_notices_go_before_the_answer_to_the_right_sessions) {
    // A new best bid: C17 to 1020's sessions, C34 to all, then the P10.
    std::vector<std::string> trail;
    // The P10 body is the status, the five-digit request number, the side, the stock and the
    // shares now standing. 29.50 is a new price, so '+' 3000 sets the total to 3000.
    EXPECT_EQ(send(dealer, entry('N', "00007", "T6425", '1', "0029.50", '+', "00003000"), &trail),
              "0000"
              "000071"
              "T6425 "
              "00003000");
    // The C17 goes to 1020's sessions 1, 4 and 5, then the C34 to all five, and the answer comes
    // last.
    EXPECT_EQ(trail, (std::vector<std::string>{"1:0517", "4:0517", "5:0517", "1:0534", "2:0534",
                                               "3:0534", "4:0534", "5:0534", "1:0810"}));
    // Below another firm's best bid: C17 only.
    trail.clear();
    // Same price 16.70, so '+' 1000 adds to the 4000 standing to make 5000.
    EXPECT_EQ(send(trader, entry('N', "00008", "6416", '1', "0016.70", '+', "00001000"), &trail),
              "0000"
              "000081"
              "6416  "
              "00005000");
    // 9200's 16.75 bid stays best, so no C34 is sent, and the answer goes to trader's session 4.
    EXPECT_EQ(trail, (std::vector<std::string>{"1:0517", "4:0517", "5:0517", "4:0810"}));
    // No quotation right (permission 1), a side not held, a forced status.
    trail.clear();
    // back lacks the quotation right and gets "0400" with zero shares. Only its own answer is
    // sent.
    EXPECT_EQ(send(back, entry('N', "00009", "T6425", '2', "0029.65", '+', "00001000"), &trail),
              "0400"
              "000092"
              "T6425 "
              "00000000");
    EXPECT_EQ(trail, std::vector<std::string>{"5:0810"});
    EXPECT_EQ(side("T6425", "1020", '2').qty, 2000);
    // Deleting a side that is not held answers "0000" with zero shares.
    EXPECT_EQ(send(dealer, deletion("00010", "6419  ", '1')), "0000"
                                                              "000101"
                                                              "6419  "
                                                              "00000000");
    forces.set("0810", "0009");
    // The forced status is used by this one answer; the next deletion gets "0000" again.
    EXPECT_EQ(send(dealer, deletion("00011", "T6425 ", '2')).substr(0, 4), "0009");
    EXPECT_EQ(side("T6425", "1020", '2').qty, 2000) << "a forced refusal changes nothing";
    EXPECT_EQ(send(dealer, deletion("00012", "T6425 ", '2')), "0000"
                                                              "000122"
                                                              "T6425 "
                                                              "00000000");
    EXPECT_EQ(side("T6425", "1020", '2').qty, 0);
}

TEST_F(QuotationServerTest, a_resend_gets_the_kept_answer_and_the_login_counter_follows_the_firm) {
    // 1020's T6425 bid stands at 29.55 x 2000, so '+' 1000 at the same price gives 3000.
    std::string first = send(dealer, entry('N', "00041", "T6425", '1', "0029.55", '+', "00001000"));
    EXPECT_EQ(first, "0000"
                     "000411"
                     "T6425 "
                     "00003000");
    // Resent after a time-out: the same answer, nothing applied, no notices.
    std::vector<std::string> trail;
    // A 'Y' with a number already processed returns the kept answer. The entry is not applied
    // again and no notices go out.
    EXPECT_EQ(send(dealer, entry('Y', "00041", "T6425", '1', "0029.55", '+', "00001000"), &trail),
              first);
    EXPECT_EQ(trail, std::vector<std::string>{"1:0810"});
    EXPECT_EQ(side("T6425", "1020", '1').qty, 3000);
    // A resend of a number never processed is applied; "N" always is.
    EXPECT_EQ(send(dealer, entry('Y', "00042", "T6425", '1', "0029.55", '+', "00001000")),
              "0000"
              "000421"
              "T6425 "
              "00004000");
    // The number is 41 again, but with 'N' the entry is applied, taking 3000 + ... no: 4000 - 1000
    // = 3000.
    EXPECT_EQ(send(trader, entry('N', "00041", "T6425", '1', "0029.55", '-', "00001000")),
              "0000"
              "000411"
              "T6425 "
              "00003000");
    // The next login of any user of the firm goes on after the firm's highest number.
    auto loginCounter = [&](Peer &p, const std::string &user, const std::string &pw) {
        std::string r = "030201" + std::string("00000000") + "101500" + "0000";
        put(r, lay::login::userId, user);
        put(r, lay::login::password, pw);
        put(r, lay::login::broker, p.broker);
        put(r, lay::login::version, "00410");
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        std::string a = gw.sentTo.at(0).second;
        EXPECT_EQ(a.substr(20, 4), "1000") << user;
        return a.substr(2 + 69, 5); // positions 70-74 of the record
    };
    // 1020's highest number so far is 42, so the next login of any of its users gets 43.
    EXPECT_EQ(loginCounter(trader, "TRADER02", "demo2345"), "00043");
    // 5850 has processed no numbers, so its counter starts at 00001.
    EXPECT_EQ(loginCounter(keyin, "KEYIN01", "demo4567"), "00001") << "another firm's own";
    biz->noteQuoteSeq("1020", 99999);
    // After noting 99999 as the firm's highest, the counter goes back to 1.
    EXPECT_EQ(loginCounter(dealer, "DEALER01", "demo1234"), "00001") << "after 99999: 1";
}

TEST_F(QuotationServerTest, each_firm_queries_its_own_quotations_under_its_own_code) {
    // Both firms ask the same query; each must get its own file code.
    std::string a = ask(dealer, "0515"), b = ask(host, "0515");
    ASSERT_EQ(a.substr(20, 4) + b.substr(20, 4), "00000000");
    std::string codeA(get(a, lay::quoteAnswer::fileCode)),
        codeB(get(b, lay::quoteAnswer::fileCode));
    EXPECT_NE(codeA, codeB);
    std::string fileA = file(codeA, "1020"), fileB = file(codeB, "5850");
    EXPECT_NE(fileA, fileB);
    // The line is the stock, the bid at 29.55 x 2000, and the ask at 29.65 x 2000.
    EXPECT_NE(fileA.find("T6425 0029.55000020000029.6500002000\n"), std::string::npos) << fileA;
    EXPECT_EQ(fileB.find("T6425"), std::string::npos);
    std::string none;
    // One firm's code cannot be read by another.
    EXPECT_EQ(catalog.read(codeA, &none, "5850"), Catalog::Result::Unknown);
    // A change shows in the next query.
    send(dealer, entry('N', "00001", "T6425", '2', "0029.70", '+', "00005000"));
    std::string again =
        file(std::string(get(ask(dealer, "0515"), lay::quoteAnswer::fileCode)), "1020");
    EXPECT_NE(again.find("T6425 0029.55000020000029.7000005000\n"), std::string::npos) << again;
}

TEST_F(QuotationServerTest, control_verbs_quote_like_a_terminal_of_the_firm) {
    const ControlVerb *quote = ctl.find("quote"), *quotes = ctl.find("quotes");
    ASSERT_TRUE(quote && quotes);
    // As another terminal of 1020: the firm's sessions hear of it.
    std::string out = quote->run("quote 1020 T6425 B 29.55 5000");
    EXPECT_EQ(out.rfind("OK quote 1020 T6425 B 29.55 5000", 0), 0u) << out;
    EXPECT_EQ(side("T6425", "1020", '1').qty, 5000);
    std::set<int> c17;
    for (auto &[id, r] : gw.sentTo)
        if (r.substr(2, 4) == "0517") c17.insert(id);
    // The verb has no session of its own, so the C17 reaches all three 1020 sessions.
    EXPECT_EQ(c17, (std::set<int>{1, 4, 5}));
    EXPECT_EQ(quote->run("quote 1020 T6425 B 29.55 0").substr(0, 3), "OK ");
    EXPECT_EQ(side("T6425", "1020", '1').qty, 0);
    // The refusal is "ERR" followed by the status the market gave, here "0203".
    EXPECT_EQ(quote->run("quote 1020 T6425 B 99.00 1000").substr(0, 9), "ERR 0203 ");
    EXPECT_EQ(quote->run("quote 1020 T6425").substr(0, 10), "ERR usage:");
    out = quotes->run("quotes 1020");
    EXPECT_NE(out.find("1020 T6425  bid 0029.55 00000000 ask 0029.65 00002000\n"),
              std::string::npos)
        << out;
    // The count reports every quotation of 1020, withdrawn sides included.
    EXPECT_NE(out.find("OK 4 quotation(s)"), std::string::npos) << out;
}

TEST_F(QuotationServerTest, held_answers_wait_for_their_release_while_the_request_applies) {
    // Holds one 0810 answer.
    biz->hold("0810", 1);
    std::vector<std::string> trail;
    // The answer is held, so send finds no P10 and returns "".
    EXPECT_EQ(send(dealer, entry('N', "00001", "T6425", '1', "0029.55", '+', "00001000"), &trail),
              "");
    EXPECT_EQ(trail, (std::vector<std::string>{"1:0517", "4:0517", "5:0517", "1:0534", "2:0534",
                                               "3:0534", "4:0534", "5:0534"}))
        << "the notices go out, the answer waits";
    // Holding delays only the answer; the entry is applied and its notices go out at once.
    EXPECT_EQ(side("T6425", "1020", '1').qty, 3000) << "applied";
    // Only one was held: the next answer goes out.
    EXPECT_EQ(
        send(dealer, entry('N', "00002", "T6425", '1', "0029.55", '+', "00001000")).substr(0, 4),
        "0000");
    // release hands back each held answer with its session id and clears them, so a second release
    // returns nothing.
    auto kept = biz->release("0810");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, 1);
    EXPECT_EQ(kept[0].second.substr(20), "0000"
                                         "000011"
                                         "T6425 "
                                         "00003000");
    EXPECT_TRUE(biz->release("0810").empty());
}

TEST(MarketDemo, the_u05_sample_ends_with_one_full_trade_and_a_limit_refusal) {
    FixedClock clock;
    Market m(clock);
    std::string err;
    ASSERT_TRUE(m.load(gstest::demoDataDir(), &err)) << err;
    std::string text = gstest::readFile(gstest::demoDataDir() + "/samples/U05");
    // Seven lines of 25 bytes each: a six-character stock, B or another side character, six digits
    // of cents, ten digits of shares, and CR LF.
    ASSERT_EQ(text.size(), 7u * 25u);
    std::vector<std::string> outcome;
    for (std::size_t at = 0; at + 25 <= text.size(); at += 25) {
        std::string l = text.substr(at, 25);
        ASSERT_EQ(l.substr(23), "\r\n");
        std::string stock = l.substr(0, 6);
        // Any character other than 'B' is taken as the sell side.
        char side = l[6] == 'B' ? '1' : '2';
        int cents = std::stoi(l.substr(7, 6));
        long shares = std::stol(l.substr(13, 10));
        // What the sheet sends: the total at a new price, else the change.
        long standing = 0;
        int standingPrice = 0;
        for (const Market::Quotation &q : m.stock(stock)->quotes)
            if (q.broker == "1020") {
                standing = side == '1' ? q.bid.qty : q.ask.qty;
                standingPrice = side == '1' ? q.bid.price : q.ask.price;
            }
        // When nothing stands or the price is unchanged, the entry sends the difference with its
        // sign. A new price sends the full shares with '+', because base is then 0.
        bool relative = standing == 0 || standingPrice == cents;
        long base = relative ? standing : 0;
        char sign = shares >= base ? '+' : '-';
        // For example, 3000 shares wanted over 5000 standing at the same price gives '-' and 2000.
        std::string volume = std::to_string(sign == '+' ? shares - base : base - shares);
        MarketResult r = m.firmEntry("1020", stock, side, priceText(cents), sign,
                                     std::string(8 - volume.size(), '0') + volume);
        outcome.push_back(r.status + " " + std::to_string(r.remaining));
    }
    EXPECT_EQ(outcome, (std::vector<std::string>{"0000 5000", "0000 5000", "0000 3000", "0000 0",
                                                 "0000 7000", "0000 2500", "0203 0"}));
    // 10 demo day trades, 11 history trades and one more from the sample make 22.
    ASSERT_EQ(m.trades().size(), 22u)
        << "the demo day's ten, the eleven of its history (mkthist) and one more";
    // The last trade is 5380 on the second side for 3000 shares.
    EXPECT_EQ(m.trades().back().broker[1], "5380");
    EXPECT_EQ(m.trades().back().qty, 3000);
}
