// Feeds gatesim's market, order and dealing servers on the demo data with records as terminals
// send them. Each input line is one record: its first character picks the session (DEALER01,
// TRADER02, BACK03 of 1020, KEYIN01 of 5850, ADMIN01 of 9200), the next four the function code,
// and the rest is the record's body after the header; a C31's body beyond its count is also
// handed over as six-character items. After every record: a T01 got exactly one T02, first,
// to the sender, echoing its numbers (on a resend of a kept answer: its trade number),
// the books stay in price-time order with positive quantities, no trade is between two brokers of
// one firm on a click, and the files keep their line lengths.
#include "business.h"
#include "catalog.h"
#include "deal.h"
#include "forces.h"
#include "layouts.h"
#include "market.h"
#include "module.h"
#include "orders.h"
#include "simclock.h"
#include "users.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

class FixedClock : public gs::Clock {
  public:
    std::int64_t nowMs() const override { return 0; }
    std::string hhmmss() const override { return "101500"; }
    std::string yyyymmdd() const override { return "20270105"; }
};

class Gateway : public gs::Gateway {
  public:
    bool sendRecord(int id, const std::string &rec) override {
        sent.emplace_back(id, rec);
        return true;
    }
    std::vector<gs::Peer *> peers() override { return list; }
    void log(const std::string &) override {}
    std::vector<std::pair<int, std::string>> sent;
    std::vector<gs::Peer *> list;
};

void check(bool ok) {
    if (!ok) std::abort();
}

void checkLines(const std::string &text, std::size_t len) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        check(end != std::string::npos && end - at == len);
        at = end + 1;
    }
}

// The demo data read once: every input starts from copies of it (reading and parsing the files
// for each input took most of the run).
struct Loaded {
    FixedClock clock;
    gs::Users users;
    gs::Catalog catalog;
    gs::Market market{clock};

    Loaded() {
        std::string err;
        check(users.load(GATESIM_DATA, &err) && catalog.load(GATESIM_DATA, &err));
        check(market.load(GATESIM_DATA, &err));
        market.restart(gs::MarketConfig{}.seed);
    }
};

const Loaded &loaded() {
    static const Loaded data;
    return data;
}

struct Sim {
    FixedClock clock;
    gs::Users users;
    gs::Catalog catalog;
    gs::Forces forces;
    gs::ControlTable ctl;
    std::unique_ptr<gs::Business> biz;
    std::unique_ptr<gs::MarketServer> market;
    std::unique_ptr<gs::OrderServer> orders;
    std::unique_ptr<gs::DealServer> deals;
    Gateway gw;
    gs::Peer peers[5];

    Sim() : users(loaded().users), catalog(loaded().catalog) {
        gs::BusinessConfig cfg;
        cfg.businessDate = "20270105";
        biz = std::make_unique<gs::Business>(users, catalog, forces, cfg, clock);
        biz->prepare();
        market = std::make_unique<gs::MarketServer>(users, catalog, clock, gs::MarketConfig{});
        // As MarketServer::load leaves it (the copy reads the loaded data's clock, which tells
        // the same time).
        market->market() = loaded().market;
        market->attach(gw);
        biz->addModule(*market, ctl);
        orders = std::make_unique<gs::OrderServer>(users, catalog, *market);
        biz->addModule(*orders, ctl);
        deals = std::make_unique<gs::DealServer>(users, *market);
        biz->addModule(*deals, ctl);
        const char *who[5][2] = {{"1020", "DEALER01"},
                                 {"1020", "TRADER02"},
                                 {"1020", "BACK03"},
                                 {"5850", "KEYIN01"},
                                 {"9200", "ADMIN01"}};
        for (int i = 0; i < 5; ++i) {
            peers[i].id = i + 1;
            peers[i].loggedIn = true;
            peers[i].broker = who[i][0];
            peers[i].userId = who[i][1];
            gw.list.push_back(&peers[i]);
        }
    }
};

void checkBooks(const gs::Market &m) {
    for (const auto &[code, s] : m.stocks())
        for (const auto *book : {&s.buys, &s.sells})
            for (std::size_t i = 0; i < book->size(); ++i) {
                const gs::Market::Order &o = (*book)[i];
                check(o.qty > 0 && o.price > 0);
                if (i == 0) continue;
                const gs::Market::Order &p = (*book)[i - 1];
                bool buy = book == &s.buys;
                check(p.price != o.price ? (buy ? p.price > o.price : p.price < o.price)
                                         : p.seq < o.seq);
            }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Sim sim;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    std::size_t tradesBefore = sim.market->market().trades().size();
    while (!in.empty()) {
        std::size_t nl = in.find('\n');
        std::string_view line = in.substr(0, nl);
        in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
        if (line.size() < 5) continue;
        gs::Peer &peer = sim.peers[static_cast<unsigned char>(line[0]) % 5];
        std::string code(line.substr(1, 4));
        // The sessions stay logged in (logins verify password hashes: slow, covered elsewhere).
        if (code == "0201" || code == "0203") continue;
        std::string body(line.substr(5));
        std::string rec = "03" + code + "00000042" + "101500" + "0000" + body;
        std::vector<std::string> items;
        if (code == "0531")
            for (std::size_t p = 2; p + 6 <= body.size() && items.size() < 120; p += 6)
                items.push_back(body.substr(p, 6));
        sim.gw.sent.clear();
        sim.biz->onRecord(sim.gw, peer, rec, items);
        if (code == "0401") {
            int answers = 0;
            for (auto &[id, r] : sim.gw.sent)
                if (r.compare(2, 4, "0402") == 0) {
                    ++answers;
                    check(id == peer.id && r.size() == 41);
                    std::string echo = r.substr(24, 17),
                                asked = rec.size() > 25 ? rec.substr(25, 17) : "";
                    asked.resize(17, ' ');
                    // A resend of a trade number gets the answer kept for it, which echoes the
                    // first request's numbers; the trade number is the same.
                    bool resend = rec.size() > 24 && rec[24] == 'Y';
                    check(resend ? echo.substr(5, 5) == asked.substr(5, 5) : echo == asked);
                }
            check(answers == 1);
            check(sim.gw.sent.front().second.compare(2, 4, "0402") == 0);
        }
        const auto &trades = sim.market->market().trades();
        for (std::size_t i = tradesBefore; i < trades.size(); ++i)
            if (trades[i].kind == '1')
                check(!gs::sameFirm(trades[i].broker[0], trades[i].broker[1]));
        tradesBefore = trades.size();
        checkBooks(sim.market->market());
    }
    checkLines(sim.market->market().bestQuotationFile(), gs::lay::bestQuoteLine::kLen);
    checkLines(sim.market->market().marketDataFile(), 138);
    return 0;
}
