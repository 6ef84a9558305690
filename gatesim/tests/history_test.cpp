// The day's order and trade history and negotiated trade declarations: each declaration rule,
// resends, the login's declaration counter, the C24 of each firm's leg, query filters, scope
// and rights, distinct file codes, the trader list of a window and the seed history's day.

#include "business.h"
#include "declsvc.h"
#include "fakegateway.h"
#include "gstestutil.h"
#include "histsvc.h"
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

// Each field is a fixed-width string that td01 joins in order. The defaults make a declaration the
// service accepts (see the resend test), so each refusal case below changes only one or two
// fields.
struct Decl {
    std::string stock = "6410", price = "0013.30", qty = "00005000", side = "1", counter = "9100",
                acct = account("9100", "123456"), inter = "N";
    std::string resend = "N";
};

// A TD01 with its prefix, from window 00000042.
std::string td01(const std::string &seq, const Decl &d) {
    // The 24-byte prefix holds the function code at bytes 2 to 5, the window at 6 to 13 and a time
    // at 14 to 19. Bytes 20 to 23 are the status slot: requests send "0000" there, and send()
    // reads an answer's status from offset 20.
    std::string r = "030701" + std::string("00000042") + "101500" + "0000";
    // Body order: resend flag, the 5-digit declaration number, stock (padded to 6), price,
    // quantity, side, counterparty, account, intermediary flag and a zero trailer.
    r += d.resend + seq + padRight(d.stock, 6) + d.price + d.qty + d.side + d.counter + d.acct +
         d.inter + "00000";
    return r;
}

// A C10 or C22 with its prefix; fields as the window fills them.
std::string query(const char *code, const std::string &stock, const std::string &broker,
                  const std::string &trader, const std::string &acct, const std::string &start,
                  const std::string &end, const std::string &kind = "?") {
    // "?" fills a column for "any". The account is right-aligned in 7 places while the other
    // columns are left-aligned, so the case "  345676" fills its 7 places as given.
    std::string r = std::string("03") + code + "00000042" + "101500" + "0000" + padRight(stock, 6) +
                    padRight(broker, 4) + padRight(trader, 5) + padLeft(acct, 7, ' ') +
                    padRight(start, 6) + padRight(end, 6);
    // Only the trade query (0522) has the trailing kind byte; "?" takes every kind, and "5" keeps
    // only kind-5 lines.
    if (std::string(code) == "0522") r += kind;
    return r;
}

// Copies each view into its own string, so the lines stay valid after the file text they came from
// is gone.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    for (std::string_view l : splitLines(text))
        out.emplace_back(l);
    return out;
}

// Each test gets a fresh business day with the demo data and seven logged-on peers. Output is
// captured in the fake gateway, so answers and notices can be read back without a network.
class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        // A 5850 user added on top of the demo data; deal58 logs in as this user for the
        // "recommending seller" cases.
        User dealer58;
        dealer58.broker = "5850";
        dealer58.userId = "DEAL58";
        dealer58.permission = 2;
        dealer58.userNumber = "00013";
        users.add(dealer58);
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        // A fixed date, so the seed history splits into today and another day; the order query
        // checks that order 10199 of another day never shows.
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
        history = std::make_unique<HistoryServer>(users, catalog, *market);
        biz->addModule(*history, ctl);
        // Ids 1 to 7 identify the peers in gw.sentTo. Each peer's broker decides which firm's
        // files catalog.read gives it in ask(). Only "other" stands for 9600, and it receives
        // 9600's leg of a declaration.
        for (auto [p, id, broker, user] :
             {std::tuple{&dealer, 1, "1020", "DEALER01"}, std::tuple{&keyin, 2, "5850", "KEYIN01"},
              std::tuple{&deal58, 3, "5850", "DEAL58"}, std::tuple{&trader, 4, "1020", "TRADER02"},
              std::tuple{&back, 5, "1020", "BACK03"}, std::tuple{&other, 6, "9600", "NOBODY"},
              std::tuple{&admin, 7, "9200", "ADMIN01"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = broker;
            p->userId = user;
            gw.list.push_back(p);
        }
    }
    // Sends a record from p and returns the answer of code to it: status + body.
    std::string send(Peer &p, const std::string &r, const std::string &code) {
        // Clearing first lets send(), sent() and the tests see only the output of this one record;
        // sent("0524") after a send therefore counts that record's notices alone.
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        // Takes the first output with the wanted code, checks it went to the asker's window, and
        // returns it from the status on. Example: "0000000018000004" reads as status 0000, number
        // 00001 and declaration 8000004. "(none)" means no answer came, as with a delayed one.
        for (auto &[id, out] : gw.sentTo)
            if (out.substr(2, 4) == code) {
                EXPECT_EQ(id, p.id);
                EXPECT_EQ(out.substr(6, 8), r.substr(6, 8)) << "back to the asking window";
                return out.substr(20);
            }
        return "(none)";
    }
    // Every output of the last record with the code, paired with its recipient's id; a
    // declaration's C24 notices fan out to several peers.
    std::vector<std::pair<int, std::string>> sent(const std::string &code) const {
        std::vector<std::pair<int, std::string>> out;
        for (auto &[id, r] : gw.sentTo)
            if (r.substr(2, 4) == code) out.emplace_back(id, r);
        return out;
    }
    // The answer's status, and with "0000" the lines of its file as the firm reads them.
    std::pair<std::string, std::vector<std::string>> ask(Peer &p, const std::string &r) {
        // An order query (0510) is answered with 0511; every other query passed in here is a trade
        // query (0522), answered with 0523.
        std::string code = r.substr(2, 4) == "0510" ? "0511" : "0523";
        std::string a = send(p, r, code);
        std::string st = a.substr(0, 4);
        if (st != "0000") return {st, {}};
        std::string text;
        // After the status, the answer carries a 3-character file code. The file is read as the
        // asking peer's firm, so a file of another firm fails this check.
        EXPECT_EQ(catalog.read(a.substr(4, 3), &text, p.broker), Catalog::Result::Ok);
        return {st, lines(text)};
    }
    std::string loginAnswer(Peer &p, const std::string &user, const std::string &pw) {
        std::string r = "030201" + std::string("00000000") + "101500" + "0000";
        put(r, lay::login::userId, user);
        put(r, lay::login::password, pw);
        put(r, lay::login::broker, p.broker);
        put(r, lay::login::version, "00410");
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        // The first output is the login answer; at() throws when nothing was sent.
        return gw.sentTo.at(0).second;
    }

    // The shared objects come before the servers, which are built from references to them in
    // SetUp.
    FixedClock clock;
    Users users;
    Catalog catalog;
    Forces forces;
    ControlTable ctl;
    std::unique_ptr<Business> biz;
    std::unique_ptr<MarketServer> market;
    std::unique_ptr<OrderServer> orders;
    std::unique_ptr<HistoryServer> history;
    gstest::FakeGateway gw;
    Peer dealer, keyin, deal58, trader, back, other, admin;
};

} // namespace

// Each refusal must leave the declaration number blank, send no C24 notice and add no trade.
TEST_F(HistoryTest, each_declaration_rule_has_its_own_refusal_and_changes_nothing) {
    // A default Decl with one change applied, so each case differs from a valid one only where it
    // names.
    auto with = [](auto change) {
        Decl d;
        change(d);
        return d;
    };
    struct Case {
        const char *name;
        Peer *who;
        Decl d;
        const char *status;
    } cases[] = {
        {"no declaration right", &back, Decl{}, "0709"},
        {"stock of another firm", &dealer, with([](Decl &d) { d.stock = "6403"; }), "0701"},
        {"unknown stock", &dealer, with([](Decl &d) { d.stock = "9999"; }), "0701"},
        {"unknown counterparty", &dealer, with([](Decl &d) { d.counter = "4444"; }), "0702"},
        {"check digit", &dealer, with([](Decl &d) { d.acct[6] = d.acct[6] == '9' ? '0' : '9'; }),
         "0703"},
        {"T broker takes zeros", &dealer, with([](Decl &d) {
             // A T broker with a normally computed account is refused (0703); the same
             // counterparty with "0000000" is accepted later as t102.
             d.counter = "920T";
             d.acct = account("920T", "123456");
         }),
         "0703"},
        {"recommending T broker takes 6666667", &dealer, with([](Decl &d) {
             // Zeros are refused for 585T. The case below with "6666667" gets past the account
             // check and is refused only by the later rule (0708).
             d.counter = "585T";
             d.acct = "0000000";
         }),
         "0703"},
        {"side", &dealer, with([](Decl &d) { d.side = "3"; }), "0704"},
        {"intermediary flag", &dealer, with([](Decl &d) { d.inter = "X"; }), "0704"},
        {"price zero", &dealer, with([](Decl &d) { d.price = "0000.00"; }), "0705"},
        {"price above the limits", &dealer, with([](Decl &d) { d.price = "0030.00"; }), "0705"},
        {"zero quantity", &dealer, with([](Decl &d) { d.qty = "00000000"; }), "0706"},
        {"counterparty recommends other stocks", &dealer, with([](Decl &d) {
             d.counter = "5850";
             d.acct = account("5850", "123456");
         }),
         "0707"},
        {"the recommending seller declares", &deal58, with([](Decl &d) {
             // deal58 is a 5850 user selling 6403 to 585T; turned to side "1" below, the same row
             // is declared.
             d.stock = "6403";
             d.price = "0021.75";
             d.counter = "585T";
             d.acct = "6666667";
             d.side = "2";
         }),
         "0708"},
    };
    // Case i is sent with number i+1, padded to 5 digits: the 12th case goes as "00012".
    int seq = 1;
    std::size_t before = market->market().trades().size();
    for (const Case &c : cases) {
        const std::string n = std::to_string(seq++), s = std::string(5 - n.size(), '0') + n;
        std::string a = send(*c.who, td01(s, c.d), "0702");
        EXPECT_EQ(a.substr(0, 4), c.status) << c.name;
        EXPECT_EQ(a.substr(4, 5), s) << c.name;
        EXPECT_EQ(a.substr(9), std::string(7, ' ')) << c.name << ": no declaration number";
        EXPECT_TRUE(sent("0524").empty()) << c.name;
    }
    EXPECT_EQ(market->market().trades().size(), before);

    // The same rows made right are declared, numbered after the seed's declarations.
    Decl buy58 = cases[13].d;
    buy58.side = "1";
    // deal58 may use 00001, which back used in case 1, since numbers are kept per user. The
    // declaration gets 8000004, the first after the seed's 8000003.
    EXPECT_EQ(send(deal58, td01("00001", buy58), "0702"), "0000000018000004");
    Decl t102 = with([](Decl &d) {
        d.counter = "920T";
        d.acct = "0000000";
    });
    EXPECT_EQ(send(dealer, td01("00100", t102), "0702"), "0000001008000005");
    // Resend flag "N" with a number this user already used is refused with 0710, although the
    // content is the same.
    EXPECT_EQ(send(dealer, td01("00100", t102), "0702").substr(0, 4), "0710")
        << "N with a used number";
    EXPECT_EQ(market->market().trades().size(), before + 2);
}

TEST_F(HistoryTest, an_accepted_declaration_joins_the_trades_and_each_firm_hears_its_leg) {
    const Market::Stock *s = market->market().stock("6410");
    // Saved so the test can check that a declaration moves neither the last price nor the volume.
    int last = s->last;
    long volume = s->volume;
    Decl d;
    d.counter = "9600";
    d.acct = account("9600", "555555");
    d.inter = "Y";
    d.side = "2";
    d.qty = "00002500";
    EXPECT_EQ(send(dealer, td01("00007", d), "0702"), "0000000078000004");
    EXPECT_EQ(s->last, last) << "a declaration sets no price";
    EXPECT_EQ(s->volume, volume);
    // Keyed by recipient id, so each peer counts once: the three 1020 peers and 9600's session
    // make four.
    std::map<int, std::string> c24;
    for (auto &[id, r] : sent("0524"))
        c24[id] = r;
    ASSERT_EQ(c24.size(), 4u) << "DEALER01, TRADER02, BACK03 of 1020 and 9600's session";
    ASSERT_EQ(c24.count(other.id), 1u);
    const std::string &mine = c24[dealer.id], &theirs = c24[other.id];
    EXPECT_EQ(mine.size(), 97u);
    // Every 1020 peer gets the same record; 9600's leg differs.
    EXPECT_EQ(c24[trader.id], mine);
    EXPECT_EQ(get(mine, lay::tradeNotice::kind), "6");
    EXPECT_EQ(get(mine, lay::tradeNotice::counterBroker), "9600");
    EXPECT_EQ(get(mine, lay::tradeNotice::trader), "DEALER01  ");
    EXPECT_EQ(get(mine, lay::tradeNotice::orderSeq), "0000000");
    EXPECT_EQ(get(mine, lay::tradeNotice::account), d.acct);
    EXPECT_EQ(get(mine, lay::tradeNotice::side), "2");
    EXPECT_EQ(get(mine, lay::tradeNotice::price), "0013.30");
    EXPECT_EQ(get(mine, lay::tradeNotice::qty), "00002500");
    EXPECT_EQ(get(mine, lay::tradeNotice::tradeSeq), "8000004");
    // 9600's leg names 1020 as counterparty, flips the side from 2 to 1 and leaves the trader
    // blank.
    EXPECT_EQ(get(theirs, lay::tradeNotice::counterBroker), "1020");
    EXPECT_EQ(get(theirs, lay::tradeNotice::side), "1");
    EXPECT_EQ(get(theirs, lay::tradeNotice::trader), std::string(10, ' '));
    EXPECT_EQ(get(theirs, lay::tradeNotice::tradeSeq), "8000004");
    // The trade file has it, with status "0000", and no "052" line (declarations are no market
    // trade of the net position) is lost: the declaration is in the day's trades.
    auto [st, file] =
        ask(dealer, query("0522", "6410", "????", "?????", "???????", "??????", "??????"));
    ASSERT_EQ(st, "0000");
    bool found = false;
    for (const std::string &l : file)
        if (l.substr(51, 7) == "8000004") {
            found = true;
            EXPECT_EQ(l.size(), 70u);
            EXPECT_EQ(l.substr(0, 1), "6");
            EXPECT_EQ(l.substr(66, 4), "0000");
            EXPECT_EQ(l.substr(58, 8), "10150000");
        }
    EXPECT_TRUE(found);
}

TEST_F(HistoryTest, resent_declarations_get_the_stored_answer_never_a_second_declaration) {
    Decl d;
    ASSERT_EQ(send(dealer, td01("00005", d), "0702"), "0000000058000004");
    std::size_t n = market->market().trades().size();
    Decl again = d;
    again.resend = "Y";
    // The same number again (a time-out's resend): the kept answer, no notice.
    EXPECT_EQ(send(dealer, td01("00005", again), "0702"), "0000000058000004");
    EXPECT_TRUE(sent("0524").empty());
    // A new number with "Y" (declared again after "No") and the content of the accepted one.
    EXPECT_EQ(send(dealer, td01("00006", again), "0702"), "0000000068000004");
    EXPECT_TRUE(sent("0524").empty());
    EXPECT_EQ(market->market().trades().size(), n);
    // "Y" with a new number and new content is a new declaration; so is "N" with the same
    // content under a new number (two equal trades may be agreed).
    Decl changed = again;
    changed.qty = "00001000";
    EXPECT_EQ(send(dealer, td01("00007", changed), "0702"), "0000000078000005");
    // "N" with the first content under a new number is a second declaration, 8000006.
    EXPECT_EQ(send(dealer, td01("00008", d), "0702"), "0000000088000006");
    // A refused number resent gets its refusal again.
    Decl bad = d;
    bad.qty = "00000000";
    EXPECT_EQ(send(dealer, td01("00009", bad), "0702").substr(0, 4), "0706");
    bad.resend = "Y";
    bad.qty = "00001000";
    // The stored answer goes by number: number 00009 comes back 0706 even with a valid quantity.
    EXPECT_EQ(send(dealer, td01("00009", bad), "0702").substr(0, 4), "0706");
    // A forced server error and a delayed answer.
    Decl fresh;
    fresh.qty = "00003000";
    forces.set("0702", "0999");
    // The forced 0999 takes no declaration number: 00011 below gets 8000007, right after 00008's
    // 8000006.
    EXPECT_EQ(send(dealer, td01("00010", fresh), "0702").substr(0, 4), "0999");
    biz->delay("0702", 3000);
    EXPECT_EQ(send(dealer, td01("00011", fresh), "0702"), "(none)");
    // Only the answer is delayed; the declaration is made and its notices go out at once.
    EXPECT_EQ(sent("0524").size(), 3u) << "the notices go out; only the answer waits";
    gw.sentTo.clear();
    // At 2000 the answer still waits; at 3100, past the 3000 delay, it goes out.
    biz->tick(gw, 2000);
    EXPECT_TRUE(sent("0702").empty());
    biz->tick(gw, 3100);
    ASSERT_EQ(sent("0702").size(), 1u);
    EXPECT_EQ(sent("0702")[0].second.substr(20), "0000000118000007");
}

TEST_F(HistoryTest, the_login_answer_carries_each_users_next_declaration_number) {
    // The next declaration number sits at offset 76 of the login answer, 5 digits wide.
    auto counter = [](const std::string &login) { return login.substr(76, 5); };
    EXPECT_EQ(counter(loginAnswer(dealer, "DEALER01", "demo1234")), "00001");
    send(dealer, td01("00041", Decl{}), "0702");
    Decl bad;
    bad.qty = "00000000";
    send(dealer, td01("00042", bad), "0702");
    // 00041 accepted and 00042 refused both move the counter, to 00043.
    EXPECT_EQ(counter(loginAnswer(dealer, "DEALER01", "demo1234")), "00043")
        << "refused numbers are used too";
    EXPECT_EQ(counter(loginAnswer(trader, "TRADER02", "demo2345")), "00001") << "per user";
    send(dealer, td01("99999", Decl{}), "0702");
    // Using 99999 takes the counter back to 00001.
    EXPECT_EQ(counter(loginAnswer(dealer, "DEALER01", "demo1234")), "00001") << "after 99999";
}

TEST_F(HistoryTest, trade_queries_filter_the_firms_legs) {
    const std::string all6 = "??????", all5 = "?????", all7 = "???????";
    // Gives the line count of a "0000" answer, or else the status; statuses are 4 characters, so
    // they never read as a count.
    auto count = [&](Peer &p, const std::string &r) {
        auto [st, file] = ask(p, r);
        return st == "0000" ? std::to_string(file.size()) : st;
    };
    auto [st, firm] = ask(dealer, query("0522", all6, "????", all5, all7, all6, all6));
    ASSERT_EQ(st, "0000");
    std::set<std::string> kinds;
    std::string lastTime;
    for (const std::string &l : firm) {
        EXPECT_EQ(l.size(), 70u) << l;
        kinds.insert(l.substr(0, 1));
        EXPECT_LE(lastTime, l.substr(58, 8)) << "in time order";
        lastTime = l.substr(58, 8);
        // Kinds 2 and 6 are declarations: only they fill the status column, and they carry no
        // order sequence at 15 to 21.
        bool decl = l[0] == '2' || l[0] == '6';
        EXPECT_EQ(l.substr(66, 4), decl ? "0000" : "    ") << l;
        if (decl) {
            EXPECT_EQ(l.substr(15, 7), "0000000") << "no order behind a declaration";
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"1", "2", "4", "5", "6"}));
    // The declaration naming 1020 as counterparty: 1020's leg has no trader.
    bool named = false;
    for (const std::string &l : firm)
        if (l.substr(51, 7) == "8000003") {
            named = true;
            EXPECT_EQ(l.substr(1, 4), "5850");
            EXPECT_EQ(l.substr(5, 10), std::string(10, ' '));
            EXPECT_EQ(l.substr(35, 1), "2");
        }
    EXPECT_TRUE(named);
    std::string total = std::to_string(firm.size());
    struct Case {
        const char *name;
        Peer *who;
        std::string rec, expect;
    } cases[] = {
        {"kind 5", &dealer, query("0522", all6, "????", all5, all7, all6, all6, "5"), "5"},
        {"the branch only", &dealer, query("0522", all6, "1021", all5, all7, all6, all6), "1"},
        {"stock", &dealer, query("0522", "6429", "????", all5, all7, all6, all6), "1"},
        {"trader number of TRADER21", &dealer,
         query("0522", all6, "????", "00004", all7, all6, all6), "1"},
        {"trader number right-aligned", &dealer,
         query("0522", all6, "????", "    4", all7, all6, all6), "1"},
        {"account", &dealer, query("0522", all6, "????", all5, "  345676", all6, all6), "1"},
        {"time range", &dealer, query("0522", all6, "????", all5, all7, "110000", "113000"), "4"},
        {"nothing in that range", &dealer,
         query("0522", all6, "????", all5, all7, "133000", "140000"), "0001"},
        {"the other firm", &keyin, query("0522", all6, "????", "00012", all7, all6, all6), "2"},
        {"another firm's broker", &dealer, query("0522", all6, "5850", all5, all7, all6, all6),
         "0002"},
        {"every trader without right 8 or 1", &trader,
         query("0522", all6, "????", all5, all7, all6, all6), "0002"},
        {"another trader without 8, 1, 16", &trader,
         query("0522", all6, "????", "00001", all7, all6, all6), "0002"},
        {"own number", &trader, query("0522", all6, "????", "00002", all7, all6, all6), "2"},
        {"key-in asks another trader", &keyin,
         query("0522", all6, "????", "00011", all7, all6, all6), "2"},
        {"malformed time", &dealer, query("0522", all6, "????", all5, all7, "11:00", all6), "0003"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(count(*c.who, c.rec), c.expect) << c.name << " (of " << total << ")";
}

TEST_F(HistoryTest, order_queries_list_each_event_oldest_first) {
    Market &m = market->market();
    // Today's live events of a 1020 order: new, reduced, partly and fully traded.
    Market::Order o;
    o.broker = "1020";
    o.stock = "6401";
    o.orderNo = "10201";
    o.side = '2';
    o.price = 2000;
    o.qty = 5000;
    o.account = "0123458";
    o.traderNo = "00001";
    // One order makes four events: placed at 5000, reduced to 4000, filled 1000, then filled 3000.
    MarketResult r = m.place(o);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(m.change(r.seq, 4000).ok);
    ASSERT_TRUE(m.fill(r.seq, 1000, "5380").ok);
    ASSERT_TRUE(m.fill(r.seq, 3000, "5380").ok);
    const std::string all6 = "??????", all5 = "?????", all7 = "???????";
    auto [st, file] = ask(dealer, query("0510", all6, "1020", all5, all7, all6, all6));
    ASSERT_EQ(st, "0000");
    std::string statuses, lastTime;
    std::set<std::string> brokers;
    for (const std::string &l : file) {
        EXPECT_EQ(l.size(), 58u) << l;
        EXPECT_LE(lastTime, l.substr(52, 6)) << "oldest first";
        lastTime = l.substr(52, 6);
        brokers.insert(l.substr(11, 4));
        // Status byte at 51 and quantity at 38 to 45. "300001000" shows that the reduction event
        // carries the 1000 taken off, not the 4000 left.
        if (l.substr(6, 5) == "10201") statuses += l.substr(51, 1) + l.substr(38, 8) + " ";
        EXPECT_NE(l.substr(6, 5), "10199") << "a line of another day";
    }
    // Statuses in time order: 1 new, 3 reduced, 5 partly traded, 6 fully traded.
    EXPECT_EQ(statuses, "100005000 300001000 500001000 600003000 ");
    EXPECT_EQ(brokers, (std::set<std::string>{"1020", "1021"}))
        << "the head office code means the whole firm";
    std::string seen;
    for (const std::string &l : file)
        seen += l.substr(51, 1);
    // Among all of 1020's events, statuses 1, 3, 4, 5 and 6 appear and 2 never does.
    for (char c : std::string("13456"))
        EXPECT_NE(seen.find(c), std::string::npos) << "status " << c;
    EXPECT_EQ(seen.find('2'), std::string::npos);

    struct Case {
        const char *name;
        Peer *who;
        std::string rec, expect;
    } cases[] = {
        {"the branch", &dealer, query("0510", all6, "1021", all5, all7, all6, all6), "2"},
        {"trader 00002", &dealer, query("0510", all6, "1020", "00002", all7, all6, all6), "4"},
        {"stock and time", &dealer, query("0510", "6404", "1020", all5, all7, "094000", "100000"),
         "2"},
        {"account", &keyin, query("0510", all6, "5850", "00011", "0456785", all6, all6), "5"},
        {"another firm", &keyin, query("0510", all6, "1020", all5, all7, all6, all6), "0002"},
        {"9200 as the whole firm", &admin, query("0510", all6, "9200", all5, all7, all6, all6),
         "0001"},
    };
    for (const Case &c : cases) {
        auto [s, f] = ask(*c.who, c.rec);
        EXPECT_EQ(s == "0000" ? std::to_string(f.size()) : s, c.expect) << c.name;
    }
}

TEST_F(HistoryTest, every_answer_gets_a_code_of_its_own_with_content_fixed_when_answered) {
    std::set<std::string> codes;
    std::string first, firstText;
    std::string q = query("0522", "??????", "????", "?????", "???????", "??????", "??????");
    // Five rounds of three queries (trades, orders, trader list) must give fifteen different file
    // codes.
    for (int i = 0; i < 5; ++i) {
        std::string a = send(dealer, q, "0523");
        ASSERT_EQ(a.substr(0, 4), "0000");
        codes.insert(a.substr(4, 3));
        if (i == 0) {
            first = a.substr(4, 3);
            // The text of the first answer, to compare after a declaration made later.
            catalog.read(first, &firstText, "1020");
        }
        codes.insert(send(dealer,
                          query("0510", "??????", "1020", "?????", "???????", "??????", "??????"),
                          "0511")
                         .substr(4, 3));
        std::string r20 = "030520" + std::string("00000042") + "101500" + "0000";
        codes.insert(send(dealer, r20, "0521").substr(4, 3));
    }
    EXPECT_EQ(codes.size(), 15u);
    for (const std::string &c : codes) {
        EXPECT_EQ(c.size(), 3u);
        // None of the new codes may be 034, 052 or 051.
        EXPECT_TRUE(c != "034" && c != "052" && c != "051") << c;
    }
    send(dealer, td01("00001", Decl{}), "0702");
    std::string again;
    catalog.read(first, &again, "1020");
    EXPECT_EQ(again, firstText) << "a later declaration does not change an answered file";
    std::string foreign;
    EXPECT_NE(catalog.read(first, &foreign, "5850"), Catalog::Result::Ok) << "the firm's alone";
}

TEST_F(HistoryTest, a_windows_trader_list_holds_the_firms_users_only) {
    std::string r20 = "030520" + std::string("00000042") + "101500" + "0000";
    std::string a = send(dealer, r20, "0521");
    ASSERT_EQ(a.substr(0, 4), "0000");
    std::string text;
    ASSERT_EQ(catalog.read(a.substr(4, 3), &text, "1020"), Catalog::Result::Ok);
    std::set<std::string> ids;
    for (std::string_view l : splitLines(text)) {
        EXPECT_TRUE(l.substr(0, 4) == "1020" || l.substr(0, 4) == "1021") << l;
        // The user id sits at columns 36 to 43; lines of the branch 1021 count as 1020's.
        ids.insert(std::string(trim(l.substr(36, 8))));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"DEALER01", "TRADER02", "BACK03", "TRADER21"}));
    // The main window's own keeps the catalogue's "034".
    std::string main = "030520" + std::string("00000000") + "101500" + "0000";
    // A query from the main window (00000000) answers with the catalogue's own file "034" instead
    // of a new code.
    EXPECT_EQ(send(dealer, main, "0521"), "0000034");
    forces.set("0521", "0002");
    // A forced status leaves the 3-character file code blank.
    EXPECT_EQ(send(dealer, r20, "0521"), "0002   ");
}

TEST_F(HistoryTest, fill_adds_synthetic_history_for_benchmarks) {
    const ControlVerb *fill = ctl.find("fill");
    ASSERT_NE(fill, nullptr);
    std::string q = query("0522", "??????", "????", "?????", "???????", "??????", "??????");
    std::size_t before = ask(dealer, q).second.size();
    // Adds 1000 trades for 1020, each one a line of the firm's trade query.
    EXPECT_EQ(fill->run("fill trades 1000 1020").substr(0, 2), "OK");
    EXPECT_EQ(ask(dealer, q).second.size(), before + 1000);
    std::string q10 = query("0510", "??????", "1020", "?????", "???????", "??????", "??????");
    before = ask(dealer, q10).second.size();
    EXPECT_EQ(fill->run("fill orders 500 1020").substr(0, 2), "OK");
    EXPECT_EQ(ask(dealer, q10).second.size(), before + 500);
    // A count that is not a number is refused.
    EXPECT_EQ(fill->run("fill trades x 5850").substr(0, 3), "ERR");
    EXPECT_EQ(fill->run("fill 9999999 1000").substr(0, 3), "ERR")
        << "the open order fill still answers";
}
