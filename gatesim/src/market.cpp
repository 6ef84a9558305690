/*
 * Simulates one trading day of a stock market: per-stock buy and sell order books, market makers'
 * two-sided quotations, trades and the day's figures, and serves them to the gateway. Market::load
 * reads the data files into loaded_ copies, and restart copies those into live state, so a seed
 * can replay the same day. Each operation (order, fill, deal, change, remove, quote, firmEntry,
 * firmDelete, step) changes the live books, records trades and order events, and returns a
 * MarketResult with an event text and notice records. MarketServer connects this to Business
 * handlers and control commands. Its publish sends each notice to logged-in peers, either all of
 * them or one firm's, and keeps the catalogue generators reading the live market.
 */
#include "market.h"

#include "business.h"
#include "catalog.h"
#include "layouts.h"
#include "text.h"
#include "users.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace gs {
namespace {

// Zero-pads to width and keeps only the last width characters when the number is longer: num(5, 2)
// gives "05" and num(12345678, 7) gives "2345678".
std::string num(std::int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    std::string s(buf);
    return s.size() > static_cast<std::size_t>(width) ? s.substr(s.size() - width) : s;
}

// Takes the fixed-width field at pos and trims it; the data file columns below are read this way.
std::string str(std::string_view line, std::size_t pos, std::size_t len) {
    return std::string(trim(field(line, pos, len)));
}

// Returns -1 for a blank value, a value that is not all digits, or one longer than 12 digits, so
// callers can treat any negative result as absent.
long toLong(std::string_view s) {
    s = trim(s);
    if (s.empty() || !isDigits(s) || s.size() > 12) return -1;
    return std::stol(std::string(s));
}

// Every side other than '1' prints as "S".
const char *sideName(char side) {
    return side == '1' ? "B" : "S";
}

// A price as an operator types it: "18.50".
std::string plainPrice(int cents) {
    // Example: 1850 cents gives "18.50", and 5 cents gives "0.05".
    return std::to_string(cents / 100) + "." + num(cents % 100, 2);
}

// Buy is index 0 and sell is index 1. This matches the two slots of Trade's broker, trader,
// account and orderSeq arrays and of the Bests pairs.
int sideIndex(char side) {
    return side == '1' ? 0 : 1;
}

// Buy orders: higher price first; sell orders: lower price first; then the older number.
bool before(const Market::Order &a, const Market::Order &b) {
    // Example: two buys at 1855 and 1850 put 1855 first, while two sells at those prices put 1850
    // first.
    if (a.price != b.price) return a.side == '1' ? a.price > b.price : a.price < b.price;
    return a.seq < b.seq;
}

void insertSorted(std::vector<Market::Order> &book, Market::Order o) {
    // upper_bound places the order after every order that does not rank behind it. Loaded orders
    // with their own smaller sequence numbers therefore land in sequence order, whatever their
    // order in the file.
    auto at = std::upper_bound(book.begin(), book.end(), o, before);
    book.insert(at, std::move(o));
}

} // namespace

// Examples: P=1000 gives low max(301, -19000)=301 and high min(2000, 21000)=2000. P=50000 gives
// low max(15001, 30000)=30000 and high min(100000, 70000)=70000. The clamps keep both ends within
// 1..999999, the widest value priceText shows.
PriceLimits hardLimits(int p) {
    if (p <= 0) return {};
    PriceLimits l;
    l.low = std::max((3 * p + 14) / 10, p - 20000); // 0.3 x P + 0.009, rounded to the cent
    l.high = std::min(2 * p, p + 20000);
    l.low = std::max(l.low, 1);
    l.high = std::min(l.high, 999999);
    return l;
}

// Example: P=1000 gives low (7000+14)/10=701 and high (13000+5)/10=1300.
PriceLimits normalLimits(int p) {
    if (p <= 0) return {};
    PriceLimits l;
    l.low = (7 * p + 14) / 10;  // (1 - 0.3) x P + 0.009, rounded to the cent
    l.high = (13 * p + 5) / 10; // (1 + 0.3) x P, rounded to the cent
    l.low = std::max(l.low, 1);
    l.high = std::min(l.high, 999999);
    return l;
}

// Compares the first three characters, or the first two when firm starts with '9'. So "1020" and
// "1025" are one firm, and so are "9600" and "9610". A code shorter than that count never matches,
// and an empty firm never matches.
bool sameFirm(const std::string &firm, const std::string &broker) {
    std::size_t n = !firm.empty() && firm[0] == '9' ? 2 : 3;
    return firm.size() >= n && broker.size() >= n && firm.compare(0, n, broker, 0, n) == 0;
}

// Always seven characters, "dddd.cc": 1850 gives "0018.50". Zero or a negative value gives seven
// blanks, and the whole part is taken modulo 10000.
std::string priceText(int cents) {
    if (cents <= 0) return std::string(7, ' ');
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d.%02d", cents / 100 % 10000, cents % 100);
    return buf;
}

// Accepts one to four whole digits and up to two decimals: "18.5" gives 1850, "18.05" gives 1805,
// and "18" and "18." both give 1800. Anything else gives -1; "0" gives 0, which callers refuse
// separately.
int parsePrice(const std::string &text) {
    std::string_view t = trim(text);
    std::size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot),
                     frac = dot == std::string_view::npos ? "" : t.substr(dot + 1);
    if (whole.empty() || whole.size() > 4 || !isDigits(whole) || frac.size() > 2 ||
        (!frac.empty() && !isDigits(frac)))
        return -1;
    int cents = std::stoi(std::string(whole)) * 100;
    if (!frac.empty()) cents += std::stoi(std::string(frac)) * (frac.size() == 1 ? 10 : 1);
    return cents;
}

// Keeps a pointer to the clock, which must outlive the Market; every timestamp below comes from
// it.
Market::Market(const Clock &clock) : clock_(&clock) {}

// Rebuilds only the loaded_ copies; live state changes through restart(seed_) at the end. Only
// file 017 is required. Missing optional files are skipped, a missing mktprice is also reported in
// *errors, and the result stays true despite those reports.
bool Market::load(const std::string &dataDir, std::string *errors) {
    auto problem = [&](const std::string &s) {
        if (errors) *errors += s + "\n";
    };
    loaded_.clear();
    loadedTrades_.clear();
    loadedOrderEvents_.clear();
    loadedHistory_.clear();
    loadedNextDeclNo_ = kFirstDeclNo;
    std::string text;
    if (!readPlainFile(dataDir + "/017", &text)) {
        problem("market: stock file 017 missing");
        return false;
    }
    // The first six characters of each line are the stock code; a repeated code adds no second
    // stock.
    for (std::string_view l : splitLines(text)) {
        std::string code = str(l, 0, 6);
        if (!code.empty()) loaded_[code].code = code;
    }
    if (readPlainFile(dataDir + "/008", &text))
        for (std::string_view l : splitLines(text)) {
            auto it = loaded_.find(str(l, 0, 6));
            std::string broker = str(l, 6, 4);
            // A dealing broker ("T") recommends for declarations but never quotes.
            if (it != loaded_.end() && broker.size() == 4 && broker[3] != 'T') {
                // Each quoting broker also gets an empty quotation. mktquote lines can fill only
                // these, so a quotation for a broker not listed in 008 is ignored.
                it->second.makers.push_back(broker);
                it->second.quotes.push_back({broker, {}, {}, {}});
            }
        }
    // A stock's market data: previous day's average (blank: none).
    if (readPlainFile(dataDir + "/mktprice", &text))
        for (std::string_view l : splitLines(text)) {
            auto it = loaded_.find(str(l, 0, 6));
            int p = parsePrice(str(l, 6, 7));
            // Unknown codes and prices that are not above zero are ignored; a later line for the
            // same stock overwrites an earlier one.
            if (it != loaded_.end() && p > 0) it->second.reference = p;
        }
    else
        problem("market: mktprice missing (no reference prices)");
    // Orders may keep a market sequence number of their own; everything else is numbered in
    // file order (quotations, then orders) around those.
    std::string orderText;
    bool haveOrders = readPlainFile(dataDir + "/mktorder", &orderText);
    // Every number claimed by an order line is collected before anything else is numbered, so
    // nextSeq never hands out a number that a later order keeps. A duplicate is reported but
    // loading goes on.
    std::set<long> reserved;
    if (haveOrders)
        for (std::string_view l : splitLines(orderText))
            if (long r = toLong(field(l, 54, 7)); r > 0 && !reserved.insert(r).second)
                problem("market: mktorder: market sequence number " + num(r, 7) + " twice");
    long seq = 1;
    // Skips reserved numbers: with {2, 3} reserved, the calls give 1, 4 and 5.
    auto nextSeq = [&] {
        while (reserved.count(seq))
            ++seq;
        return seq++;
    };
    // Quotations: broker, stock, bid price and shares, ask price and shares, time, trader.
    if (readPlainFile(dataDir + "/mktquote", &text))
        for (std::string_view l : splitLines(text)) {
            auto it = loaded_.find(str(l, 4, 6));
            if (it == loaded_.end()) continue;
            for (Quotation &q : it->second.quotes) {
                if (q.broker != str(l, 0, 4)) continue;
                q.trader = str(l, 46, 10);
                // Pass 0 reads the bid (price at 10, shares at 17) and pass 1 reads the ask (price
                // at 25, shares at 32). A side without a price stays empty, and blank shares
                // become 0.
                for (int s = 0; s < 2; ++s) {
                    QuoteSide &side = s == 0 ? q.bid : q.ask;
                    int p = parsePrice(str(l, 10 + s * 15, 7));
                    long qty = toLong(field(l, 17 + s * 15, 8));
                    if (p <= 0) continue;
                    side.price = p;
                    side.qty = std::max(0L, qty);
                    side.seq = nextSeq();
                    side.time = str(l, 40, 6);
                }
            }
        }
    // Orders: broker, stock, side, price, shares, time, trader, account (in time order), for
    // the demo firm's own orders the trader's user number, and optionally the market sequence
    // number (positions 55-61).
    std::map<std::string, int> orderNos;
    if (haveOrders)
        for (std::string_view l : splitLines(orderText)) {
            auto it = loaded_.find(str(l, 4, 6));
            int p = parsePrice(str(l, 11, 7));
            long qty = toLong(field(l, 18, 8));
            if (it == loaded_.end() || p <= 0 || qty <= 0) continue;
            Order o;
            o.broker = str(l, 0, 4);
            o.stock = it->first;
            o.side = field(l, 10, 1) == "1" ? '1' : '2';
            // Whole thousands give kind '1' and anything else gives '2': 5000 gives '1' and 1500
            // gives '2'.
            o.kind = qty % 1000 == 0 ? '1' : '2';
            o.price = p;
            o.qty = qty;
            o.time = str(l, 26, 6);
            o.trader = str(l, 32, 10);
            o.account = str(l, 42, 7);
            o.traderNo = str(l, 49, 5);
            long own = toLong(field(l, 54, 7));
            // A positive number from the line is kept; otherwise the next free one is assigned.
            o.seq = own > 0 ? own : nextSeq();
            // Order numbers count per broker in file order, so a broker's first order is "10001".
            o.orderNo = "1" + num(++orderNos[o.broker], 4);
            OrderEvent e;
            e.stock = o.stock;
            e.orderNo = o.orderNo;
            e.broker = o.broker;
            e.account = o.account;
            e.traderNo = o.traderNo;
            e.time = o.time;
            e.seq = o.seq;
            e.unit = o.kind;
            e.side = o.side;
            e.price = o.price;
            e.qty = o.qty;
            loadedOrderEvents_.push_back(std::move(e));
            insertSorted(o.side == '1' ? it->second.buys : it->second.sells, std::move(o));
        }
    // Live numbering starts past both the counter and the highest reserved number. For example,
    // with seq at 6 and 40 reserved, it starts at 41.
    loadedNextSeq_ = reserved.empty() ? seq : std::max(seq, *reserved.rbegin() + 1);
    // Trades: kind, stock, price, shares, time, buying and selling broker and trader.
    if (readPlainFile(dataDir + "/mkttrade", &text))
        for (std::string_view l : splitLines(text)) {
            Trade t;
            t.kind = l.empty() ? ' ' : l[0];
            t.stock = str(l, 1, 6);
            t.price = parsePrice(str(l, 7, 7));
            t.qty = toLong(field(l, 14, 8));
            t.time = str(l, 22, 6);
            t.broker[0] = str(l, 28, 4);
            t.broker[1] = str(l, 32, 4);
            t.trader[0] = str(l, 36, 10);
            t.trader[1] = str(l, 46, 10);
            // Trades for unknown stocks, or with a bad price or share count, are skipped. The
            // number given here is replaced when restart replays the trade through addTrade.
            if (!loaded_.count(t.stock) || t.price <= 0 || t.qty <= 0) continue;
            t.no = static_cast<long>(loadedTrades_.size()) + 1;
            loadedTrades_.push_back(t);
        }
    // History is read after the day's files so its declaration numbers can raise loadedNextDeclNo_
    // before restart copies it.
    loadHistory(dataDir);
    restart(seed_);
    return true;
}

// Resets the live market to the loaded day. The same seed then gives the same random() sequence,
// so step repeats the same events as long as no other call uses random() in between.
void Market::restart(std::uint64_t seed) {
    seed_ = seed;
    rng_ = seed;
    stocks_ = loaded_;
    trades_.clear();
    events_.clear();
    nextSeq_ = loadedNextSeq_;
    nextTradeNo_ = 1;
    nextDeclNo_ = loadedNextDeclNo_;
    orderEvents_ = loadedOrderEvents_;
    orderNos_.clear();
    // Order number counters resume after the highest open order per broker: a broker holding 10003
    // gets 10004 next.
    for (auto &[code, s] : stocks_)
        for (auto *book : {&s.buys, &s.sells})
            for (const Order &o : *book)
                orderNos_[o.broker] = std::max(orderNos_[o.broker], std::stoi(o.orderNo.substr(1)));
    MarketResult ignored;
    // Replaying the loaded trades rebuilds high, low, last and volume and renumbers them from 1.
    // Their notices are thrown away.
    for (const Trade &t : loadedTrades_)
        addTrade(stocks_[t.stock], t, ignored);
    // History trades are added afterwards and keep their own numbers; they change none of the
    // day's figures.
    trades_.insert(trades_.end(), loadedHistory_.begin(), loadedHistory_.end());
    // Sorted by time only. The stable sort keeps equal times in load order: file orders first,
    // then history.
    std::stable_sort(orderEvents_.begin(), orderEvents_.end(),
                     [](const OrderEvent &a, const OrderEvent &b) { return a.time < b.time; });
}

void Market::loadHistory(const std::string &dataDir) {
    // "|"-separated, one event a line, each dated: only lines of the demo day are the day's
    // (the business date whatever it is; C10 and C22 always mean that day).
    //   O|date|market seq|broker|stock|order number|account|unit|side|price|shares|
    //     trader number|status|time
    //   T|date|number|kind|stock|price|shares|time (8)|buyer|buying user|buying account|
    //     buying order seq|seller|selling user|selling account|selling order seq
    std::string text;
    if (!readPlainFile(dataDir + "/mkthist", &text)) return;
    for (std::string_view l : splitLines(text)) {
        std::vector<std::string> f;
        std::size_t at = 0;
        // Splits on "|" and keeps empty fields, so a line with n bars gives n + 1 fields.
        while (at <= l.size()) {
            std::size_t bar = l.find('|', at);
            if (bar == std::string_view::npos) bar = l.size();
            f.emplace_back(trim(l.substr(at, bar - at)));
            at = bar + 1;
        }
        // Only lines whose second field equals kHistoryDay are kept; every other line is skipped
        // without a report.
        if (f.size() < 2 || f[1] != kHistoryDay) continue;
        if (f[0] == "O" && f.size() == 14) {
            OrderEvent e;
            e.seq = toLong(f[2]);
            e.broker = f[3];
            e.stock = f[4];
            e.orderNo = f[5];
            e.account = f[6];
            e.unit = f[7].empty() ? '1' : f[7][0];
            e.side = f[8].empty() ? '1' : f[8][0];
            e.price = parsePrice(f[9]);
            e.qty = toLong(f[10]);
            e.traderNo = f[11];
            e.status = f[12].empty() ? '1' : f[12][0];
            e.time = f[13];
            if (e.seq > 0 && e.price > 0 && e.qty > 0 && loaded_.count(e.stock))
                loadedOrderEvents_.push_back(std::move(e));
        } else if (f[0] == "T" && f.size() == 16) {
            Trade t;
            t.history = true;
            t.no = toLong(f[2]);
            t.kind = f[3].empty() ? '1' : f[3][0];
            t.stock = f[4];
            t.price = parsePrice(f[5]);
            t.qty = toLong(f[6]);
            // An eight-character time gives hhmmss plus two hundredths; any other length keeps the
            // first six characters and uses "00".
            t.time = f[7].substr(0, 6);
            t.hundredths = f[7].size() == 8 ? f[7].substr(6) : "00";
            for (int side = 0; side < 2; ++side) {
                t.broker[side] = f[8 + side * 4];
                t.trader[side] = f[9 + side * 4];
                t.account[side] = f[10 + side * 4];
                // A blank or bad order sequence number becomes 0.
                t.orderSeq[side] = std::max(0L, toLong(f[11 + side * 4]));
            }
            if (t.no <= 0 || t.price <= 0 || t.qty <= 0 || !loaded_.count(t.stock)) continue;
            // Kinds 2 and 6 are stored like the declarations of declare(), with status "0000". New
            // declaration numbers then start past the highest one seen here.
            if (t.kind == '2' || t.kind == '6') {
                t.status = "0000";
                loadedNextDeclNo_ = std::max(loadedNextDeclNo_, t.no + 1);
            }
            loadedHistory_.push_back(std::move(t));
        }
    }
}

Market::Stock *Market::find(const std::string &code) {
    // Trimming lets codes padded to the field width find their stock.
    auto it = stocks_.find(std::string(trim(code)));
    return it == stocks_.end() ? nullptr : &it->second;
}

const Market::Stock *Market::stock(const std::string &code) const {
    auto it = stocks_.find(std::string(trim(code)));
    return it == stocks_.end() ? nullptr : &it->second;
}

// Linear scan over every book. *stock is set only when the order is found, and the returned
// pointer stays valid only until that book is changed.
Market::Order *Market::findOrder(long seq, Stock **stock) {
    for (auto &[code, s] : stocks_)
        for (auto *book : {&s.buys, &s.sells})
            for (Order &o : *book)
                if (o.seq == seq) {
                    *stock = &s;
                    return &o;
                }
    return nullptr;
}

bool Market::priceOk(const Stock &s, int price, std::string *error) const {
    PriceLimits l = hardLimits(s.reference);
    // Example: a reference of 1000 gives 301..2000, so 2005 is refused with "price 0020.05 outside
    // the limits 0003.01 - 0020.00 of" the stock.
    if (price >= l.low && price <= l.high) return true;
    *error = "price " + std::string(trim(priceText(price))) + " outside the limits " +
             std::string(trim(priceText(l.low))) + " - " + std::string(trim(priceText(l.high))) +
             " of " + s.code;
    return false;
}

// Sums the shares of every quotation at the best price; a qty of 0 means the side is empty.
// Example: bids of 1850x5000, 1855x2000 and 1855x3000 give 1855 with 5000.
Market::Best Market::bestQuote(const Stock &s, char side) const {
    Best b;
    for (const Quotation &q : s.quotes) {
        const QuoteSide &qs = side == '1' ? q.bid : q.ask;
        if (qs.qty <= 0) continue;
        bool better = b.qty == 0 || (side == '1' ? qs.price > b.price : qs.price < b.price);
        if (better)
            b = {qs.price, qs.qty};
        else if (qs.price == b.price)
            b.qty += qs.qty;
    }
    return b;
}

Market::Best Market::bestOrder(const Stock &s, char side) const {
    Best b;
    for (const Order &o : side == '1' ? s.buys : s.sells) {
        // The book is kept sorted, so the first order is best, and the loop stops at the first
        // order with a different price.
        if (b.qty != 0 && o.price != b.price) break;
        b.price = o.price;
        b.qty += o.qty;
    }
    return b;
}

Notice Market::orderNotice(char change, const Order &o) const {
    // Addressed to every firm (empty firm). The change letter is 'A', 'U' or 'D' as used below,
    // and the time is the current clock, not the order's time.
    return {"", "0507",
            std::string(1, change) + padRight(o.stock, 6) + padRight(o.orderNo, 5) +
                padRight(o.broker, 4) + num(o.seq, 7) + o.kind + o.side + priceText(o.price) +
                num(o.qty, 8) + padRight(clock_->hhmmss(), 6)};
}

Notice Market::quoteNotice(const Stock &s, const Quotation &q, char side) const {
    const QuoteSide &qs = side == '1' ? q.bid : q.ask;
    // Addressed only to the quotation's own broker.
    return {q.broker, "0517", padRight(s.code, 6) + side + priceText(qs.price) + num(qs.qty, 8)};
}

Market::Bests Market::bests(const Stock &s) const {
    return {{bestQuote(s, '1'), bestQuote(s, '2')}, {bestOrder(s, '1'), bestOrder(s, '2')}};
}

// Compares each side's best quotation (0534) and best order (0533) with the snapshot taken before
// the change, and adds one notice for each that moved.
void Market::bestNotices(const Stock &s, const Bests &before, MarketResult &r) const {
    for (const char *code : {"0534", "0533"})
        for (char side : {'1', '2'}) {
            // The fourth character of the code tells the two kinds of notice apart.
            bool quotes = code[3] == '4';
            Best now = quotes ? bestQuote(s, side) : bestOrder(s, side);
            const Best &was = (quotes ? before.quote : before.order)[sideIndex(side)];
            // An emptied side: "0000.00" and no shares.
            std::string price = now.qty > 0 ? priceText(now.price) : "0000.00";
            if (now != was)
                r.notices.push_back(
                    {"", code, padRight(s.code, 6) + side + price + num(now.qty, 8)});
        }
    // addTrade adds a 0535 for every trade, so a single totals notice is added whenever at least
    // one trade happened.
    for (const Notice &n : r.notices)
        if (n.code == "0535") {
            r.notices.push_back({"", "0536", totals()});
            break;
        }
}

std::string Market::totals() const {
    long shares = 0;
    std::int64_t cents = 0, sumLast = 0, sumReference = 0;
    for (const auto &[code, s] : stocks_) {
        shares += s.volume;
        cents += s.amountCents;
        if (s.volume > 0 && s.reference > 0) {
            sumLast += s.last;
            sumReference += s.reference;
        }
    }
    // Scales the previous index by the traded stocks' last prices over their references, rounded.
    // Example: index 10000 (100.00), last 1100 and reference 1000 give (10000*1100+500)/1000 =
    // 11000. With no such stock the index stays at the previous value.
    std::int64_t current = sumReference > 0
                               ? (previousIndex_ * sumLast + sumReference / 2) / sumReference
                               : previousIndex_;
    auto index = [](std::int64_t hundredths) {
        // Clamped to 0..99999.99, the widest value the five-digit format shows.
        hundredths = std::clamp<std::int64_t>(hundredths, 0, 9999999);
        return num(hundredths / 100, 5) + "." + num(hundredths % 100, 2);
    };
    // The market's own trades, as the shares and amount: the seed history and declarations
    // (status set) move neither the book nor the day's figures.
    const long trades =
        static_cast<long>(std::count_if(trades_.begin(), trades_.end(), [](const Trade &t) {
            return !t.history && t.status.empty();
        }));
    return index(previousIndex_) + index(current) + num(shares, 10) + num((cents + 50) / 100, 12) +
           num(trades, 8);
}

// Updates the stock's figures, with the first trade of the day setting both high and low. It adds
// two 0524 notices, one for each side's firm, and a 0535 with the day's figures.
void Market::addTrade(Stock &s, Trade t, MarketResult &r) {
    t.no = nextTradeNo_++;
    s.high = s.volume == 0 ? t.price : std::max(s.high, t.price);
    s.low = s.volume == 0 ? t.price : std::min(s.low, t.price);
    s.last = t.price;
    s.volume += t.qty;
    s.lastVolume = t.qty;
    s.amountCents += static_cast<std::int64_t>(t.price) * t.qty;
    s.lastTime = t.time;
    trades_.push_back(t);
    for (int me = 0; me < 2; ++me)
        r.notices.push_back(tradeNotice(t, me));
    // Rounded average price: trades of 1000 at 1850 and 1000 at 1860 give (3710000+1000)/2000 =
    // 1855. Volume is positive here because the callers in this file pass only positive shares.
    std::int64_t average = (s.amountCents + s.volume / 2) / s.volume;
    r.notices.push_back({"", "0535",
                         padRight(s.code, 6) + priceText(s.high) + priceText(s.low) +
                             priceText(static_cast<int>(average)) + priceText(s.last) +
                             num(s.volume, 8) + num((s.amountCents + 50) / 100, 12) +
                             num(s.lastVolume, 9) + padRight(s.lastTime, 6) + "00"});
}

// me 0 is the buyer and me 1 the seller. The notice goes to broker[me], names the other side's
// broker, and marks the side as '1' or '2'.
Notice Market::tradeNotice(const Trade &t, int me) const {
    int other = 1 - me;
    return {t.broker[me], "0524",
            std::string(1, t.kind) + padRight(t.broker[other], 4) + padRight(t.trader[me], 10) +
                num(t.orderSeq[me], 7) + padLeft(t.account[me], 7, '0') + padRight(t.stock, 6) +
                (me == 0 ? '1' : '2') + priceText(t.price) + num(t.qty, 8) + padRight(t.time, 6) +
                padRight(t.hundredths, 2, '0') + std::string(7, ' ') + num(t.no, 7)};
}

// Records the order's identity with the given status. qty is the shares of this event, not what is
// left.
void Market::noteEvent(const Order &o, char status, long qty) {
    OrderEvent e;
    e.stock = o.stock;
    e.orderNo = o.orderNo;
    e.broker = o.broker;
    e.account = o.account;
    e.traderNo = o.traderNo;
    e.time = o.time;
    e.seq = o.seq;
    e.unit = o.kind;
    e.side = o.side;
    e.status = status;
    e.price = o.price;
    e.qty = qty;
    orderEvents_.push_back(std::move(e));
}

// Uses its own counter, which wraps to kFirstDeclNo past seven digits. It does not call addTrade,
// and its set status keeps it out of totals, so neither the book nor the day's figures move. Only
// the two firms receive notices.
MarketResult Market::declare(Trade t) {
    MarketResult r;
    t.no = nextDeclNo_++;
    if (nextDeclNo_ > 9999999) nextDeclNo_ = kFirstDeclNo;
    t.status = "0000";
    r.seq = t.no;
    r.event = "declaration " + num(t.no, 7) + " kind " + t.kind + " " + t.broker[0] + "<-" +
              t.broker[1] + " " + t.stock + " " + plainPrice(t.price) + " " + std::to_string(t.qty);
    for (int me = 0; me < 2; ++me)
        r.notices.push_back(tradeNotice(t, me));
    trades_.push_back(std::move(t));
    events_.push_back(r.event);
    return r;
}

// Appends n history-flagged trades, cycling through stocks and kinds and spread evenly from 09:00
// toward 13:30. Example: n=100 and i=50 give 32400+8100 seconds, 11:15:00. The book and figures
// are not touched.
void Market::addSyntheticTrades(long n, const std::string &broker, const std::string &trader) {
    std::vector<const Stock *> all;
    for (const auto &[code, s] : stocks_)
        all.push_back(&s);
    if (all.empty()) return;
    static const char kKinds[] = {'1', '4', '5', '2', '6'};
    for (long i = 0; i < n; ++i) {
        const Stock &s = *all[static_cast<std::size_t>(i) % all.size()];
        Trade t;
        t.history = true;
        t.kind = kKinds[i % 5];
        t.stock = s.code;
        t.price = (s.reference > 0 ? s.reference : 1000) + static_cast<int>(i % 7) * 5;
        t.qty = 1000 * (1 + i % 9) + (i % 11 == 0 ? 500 : 0);
        long second = 9 * 3600 + (i * 16200 / std::max(n, 1L)); // 09:00 .. 13:30
        t.time = num(second / 3600, 2) + num(second / 60 % 60, 2) + num(second % 60, 2);
        t.hundredths = num(i % 100, 2);
        int mine = static_cast<int>(i % 2);
        t.broker[mine] = broker;
        t.trader[mine] = trader;
        t.account[mine] = "0000000";
        t.broker[1 - mine] = "9600";
        if (t.kind == '2' || t.kind == '6') {
            t.no = nextDeclNo_++;
            t.status = "0000";
        } else {
            // Numbers start at 5000000 so they stay apart from the market's own trade numbers.
            t.no = 5000000 + nextTradeNo_ + i;
            t.orderSeq[mine] = 6000000 + i % 1000000;
        }
        trades_.push_back(std::move(t));
    }
}

// Appends n order events for one broker, cycling through stocks and the five statuses. Every five
// consecutive events share an order number, sequence number and side.
void Market::addSyntheticOrderEvents(long n, const std::string &broker) {
    std::vector<const Stock *> all;
    for (const auto &[code, s] : stocks_)
        all.push_back(&s);
    if (all.empty()) return;
    static const char kStatus[] = {'1', '5', '6', '3', '4'};
    for (long i = 0; i < n; ++i) {
        const Stock &s = *all[static_cast<std::size_t>(i) % all.size()];
        OrderEvent e;
        e.stock = s.code;
        e.orderNo = "9" + num(i / 5 % 10000, 4);
        e.broker = broker;
        e.account = "0000000";
        e.traderNo = "00000";
        long second = 9 * 3600 + (i * 16200 / std::max(n, 1L));
        e.time = num(second / 3600, 2) + num(second / 60 % 60, 2) + num(second % 60, 2);
        e.seq = 6000000 + i / 5 % 1000000;
        e.unit = '1';
        e.side = i / 5 % 2 ? '2' : '1';
        e.status = kStatus[i % 5];
        e.price = s.reference > 0 ? s.reference : 1000;
        e.qty = 1000 * (1 + i % 9);
        orderEvents_.push_back(std::move(e));
    }
}

// Example: a counter of 9999 gives "19999", and 10000 wraps to "10000".
std::string Market::nextOrderNo(const std::string &broker) {
    return "1" + num(++orderNos_[broker] % 10000, 4);
}

// Checks the stock, a four-character broker, the side, 1..99999999 shares and the price limits
// before handing over to place. A kind of 0 is worked out from the shares.
MarketResult Market::order(const std::string &broker, const std::string &code, char side, int price,
                           long qty, const std::string &trader, const std::string &account,
                           char kind) {
    MarketResult r;
    auto refuse = [&](std::string why) {
        r.ok = false;
        r.error = std::move(why);
        return r;
    };
    const Stock *s = stock(code);
    if (!s) return refuse("no stock " + code);
    if (broker.size() != 4) return refuse("broker code of four characters expected");
    if (side != '1' && side != '2') return refuse("side B or S expected");
    if (qty <= 0 || qty > 99999999) return refuse("shares 1 .. 99999999 expected");
    if (!priceOk(*s, price, &r.error)) return refuse(r.error);
    Order o;
    o.broker = broker;
    o.stock = s->code;
    o.side = side;
    o.price = price;
    o.qty = qty;
    o.trader = trader;
    o.account = account;
    o.kind = kind == 0 ? (qty % 1000 == 0 ? '1' : '2') : kind;
    return place(std::move(o));
}

// Gives the order its number (unless it has one), a new sequence number and the time, and records
// the entry with its full shares. It then trades against quotations only; resting orders on the
// other side are not consulted here.
MarketResult Market::place(Order o) {
    MarketResult r;
    Stock *s = find(o.stock);
    if (!s) {
        r.ok = false;
        r.error = "no stock " + o.stock;
        return r;
    }
    char side = o.side;
    int price = o.price;
    r.event = "order " + o.broker + " " + s->code + " " + sideName(side) + " " + plainPrice(price) +
              " " + std::to_string(o.qty) + (o.trader.empty() ? "" : " " + o.trader);
    Bests before = bests(*s);
    o.stock = s->code;
    if (o.orderNo.empty()) o.orderNo = nextOrderNo(o.broker);
    o.seq = r.seq = nextSeq_++;
    o.time = clock_->hhmmss();
    noteEvent(o, '1', o.qty);
    // Against the firm quotations of other firms on the other side: best price, then the
    // older change. The order's own firm's quotations are passed over.
    while (o.qty > 0) {
        Quotation *best = nullptr;
        for (Quotation &q : s->quotes) {
            QuoteSide &qs = side == '1' ? q.ask : q.bid;
            // Passed over: empty sides, prices the order does not reach, and quotations of the
            // order's own firm.
            if (qs.qty <= 0 || (side == '1' ? qs.price > price : qs.price < price) ||
                sameFirm(q.broker, o.broker))
                continue;
            if (!best) {
                best = &q;
                continue;
            }
            QuoteSide &bs = side == '1' ? best->ask : best->bid;
            // A better price wins; at the same price the lower sequence number wins.
            if (qs.price != bs.price ? (side == '1' ? qs.price < bs.price : qs.price > bs.price)
                                     : qs.seq < bs.seq)
                best = &q;
        }
        if (!best) break;
        QuoteSide &qs = side == '1' ? best->ask : best->bid;
        long n = std::min(o.qty, qs.qty);
        Trade t;
        t.kind = '5';
        t.stock = s->code;
        // Trades take place at the quotation's price, not at the order's limit.
        t.price = qs.price;
        t.qty = n;
        t.time = clock_->hhmmss();
        int mine = sideIndex(side), theirs = 1 - mine;
        t.broker[mine] = o.broker;
        t.trader[mine] = o.trader;
        t.account[mine] = o.account;
        t.orderSeq[mine] = o.seq;
        t.broker[theirs] = best->broker;
        t.trader[theirs] = best->trader;
        t.orderSeq[theirs] = qs.seq;
        qs.qty -= n;
        o.qty -= n;
        addTrade(*s, t, r);
        // The status is '5' while shares remain and '6' once the order is done; qty is this
        // trade's share count.
        noteEvent(o, o.qty > 0 ? '5' : '6', n);
        r.notices.push_back(quoteNotice(*s, *best, side == '1' ? '2' : '1'));
    }
    r.remaining = o.qty;
    // Only the unfilled rest is announced with 'A' and placed in the book.
    if (o.qty > 0) {
        r.notices.push_back(orderNotice('A', o));
        insertSorted(side == '1' ? s->buys : s->sells, std::move(o));
    }
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

const Market::Order *Market::openOrder(long seq) const {
    for (const auto &[code, s] : stocks_)
        for (const auto *book : {&s.buys, &s.sells})
            for (const Order &o : *book)
                if (o.seq == seq) return &o;
    return nullptr;
}

// Trades part or all of a resting order against a broker of another firm, at the order's price.
// The counter side has no trader or account.
MarketResult Market::fill(long seq, long qty, const std::string &counterBroker) {
    MarketResult r;
    Stock *s = nullptr;
    Order *o = findOrder(seq, &s);
    if (!o) {
        r.ok = false;
        r.error = "no open order with market sequence number " + std::to_string(seq);
        return r;
    }
    if (qty <= 0 || qty > o->qty) {
        r.ok = false;
        r.error = "shares 1 .. " + std::to_string(o->qty) + " expected";
        return r;
    }
    if (counterBroker.size() != 4 || sameFirm(counterBroker, o->broker)) {
        r.ok = false;
        r.error = "a broker of another firm than " + o->broker + " expected";
        return r;
    }
    r.event = "fill " + std::to_string(seq) + " " + std::to_string(qty) + " " + counterBroker;
    r.seq = seq;
    Bests before = bests(*s);
    Trade t;
    t.kind = '1';
    t.stock = s->code;
    t.price = o->price;
    t.qty = qty;
    t.time = clock_->hhmmss();
    int mine = sideIndex(o->side), theirs = 1 - mine;
    t.broker[mine] = o->broker;
    t.trader[mine] = o->trader;
    t.account[mine] = o->account;
    t.orderSeq[mine] = o->seq;
    t.broker[theirs] = counterBroker;
    o->qty -= qty;
    o->time = clock_->hhmmss();
    addTrade(*s, t, r);
    noteEvent(*o, o->qty > 0 ? '5' : '6', qty);
    r.remaining = o->qty;
    if (o->qty > 0) {
        r.notices.push_back(orderNotice('U', *o));
    } else {
        r.notices.push_back(orderNotice('D', *o));
        auto &book = o->side == '1' ? s->buys : s->sells;
        // o points into this book, so o - book.data() is its index.
        book.erase(book.begin() + (o - book.data()));
    }
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// A market maker of the stock, from another firm, takes the book from the top. It must cover every
// eligible share down to and including the clicked order, and may take no more than all eligible
// shares at that price or better. Orders of its own firm are skipped and not counted.
MarketResult Market::deal(const std::string &broker, const std::string &trader, long seq,
                          long qty) {
    MarketResult r;
    auto refuse = [&r](const char *status, std::string why) {
        r.ok = false;
        r.status = status;
        r.error = std::move(why);
        return r;
    };
    if (qty <= 0 || qty > 99999999) return refuse("0411", "shares 1 .. 99999999 expected");
    Stock *s = nullptr;
    const Order *clicked = findOrder(seq, &s);
    if (!clicked) return refuse("0412", "no open order with market sequence number " + num(seq, 7));
    if (std::find(s->makers.begin(), s->makers.end(), broker) == s->makers.end())
        return refuse("0413", broker + " does not recommend " + s->code);
    if (sameFirm(broker, clicked->broker))
        return refuse("0414",
                      "order " + num(seq, 7) + " is of the firm's own broker " + clicked->broker);
    const char side = clicked->side;
    const int limit = clicked->price;
    auto &book = side == '1' ? s->buys : s->sells;
    auto reaches = [&](const Order &o) {
        return side == '1' ? o.price >= limit : o.price <= limit;
    };
    // The shares the dealer was shown (down to the clicked order) and all there are.
    long upTo = 0, eligible = 0;
    bool passed = false;
    for (const Order &o : book) {
        if (!reaches(o)) break;
        if (sameFirm(broker, o.broker)) continue;
        eligible += o.qty;
        if (!passed) upTo += o.qty;
        passed = passed || o.seq == seq;
    }
    // Example: buys of 1860x2000, 1855x3000 (clicked) and 1855x1000 give upTo 5000 and eligible
    // 6000. 4000 is refused with 0411, 7000 with 0415, and 5500 fills 2000, 3000 and 500.
    if (qty < upTo)
        return refuse("0411", std::to_string(qty) + " shares do not cover the " +
                                  std::to_string(upTo) + " up to order " + num(seq, 7));
    if (qty > eligible)
        return refuse("0415", "the book holds " + std::to_string(eligible) + " of " +
                                  std::to_string(qty) + " shares at " + plainPrice(limit) +
                                  " or better");
    r.event = "deal " + broker + " " + num(seq, 7) + " " + std::to_string(qty) +
              (trader.empty() ? "" : " " + trader);
    r.seq = seq;
    Bests before = bests(*s);
    // Collected apart so the order change notices go first, then every 0524, then every 0535.
    MarketResult trades; // C24 and C35 of the fills, sent after the order changes
    long left = qty;
    std::size_t i = 0;
    while (left > 0 && i < book.size() && reaches(book[i])) {
        Order &o = book[i];
        if (sameFirm(broker, o.broker)) {
            ++i;
            continue;
        }
        long n = std::min(left, o.qty);
        Trade t;
        t.kind = '1';
        t.stock = s->code;
        t.price = o.price;
        t.qty = n;
        t.time = clock_->hhmmss();
        int owner = sideIndex(o.side), dealer = 1 - owner;
        t.broker[owner] = o.broker;
        t.trader[owner] = o.trader;
        t.account[owner] = o.account;
        t.orderSeq[owner] = o.seq;
        t.broker[dealer] = broker;
        t.trader[dealer] = trader;
        t.account[dealer] = "0000000";
        // The dealer side carries the taken order's sequence number as well.
        t.orderSeq[dealer] = o.seq;
        o.qty -= n;
        left -= n;
        o.time = clock_->hhmmss();
        addTrade(*s, t, trades);
        if (o.qty > 0) {
            r.notices.push_back(orderNotice('U', o));
            ++i;
        } else {
            r.notices.push_back(orderNotice('D', o));
            book.erase(book.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    r.remaining = left;
    for (const char *code : {"0524", "0535"})
        for (const Notice &n : trades.notices)
            if (n.code == code) r.notices.push_back(n);
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// Lowers the shares left, from 0 to the current amount; 0 becomes remove. The event records the
// shares taken off. Only the time changes otherwise, so the order keeps its place in the book.
MarketResult Market::change(long seq, long qty) {
    MarketResult r;
    Stock *s = nullptr;
    Order *o = findOrder(seq, &s);
    if (!o) {
        r.ok = false;
        r.error = "no open order with market sequence number " + std::to_string(seq);
        return r;
    }
    if (qty < 0 || qty > o->qty) {
        r.ok = false;
        r.error = "shares 0 .. " + std::to_string(o->qty) + " expected";
        return r;
    }
    if (qty == 0) return remove(seq);
    r.event = "change " + std::to_string(seq) + " " + std::to_string(qty);
    r.seq = seq;
    Bests before = bests(*s);
    long off = o->qty - qty;
    o->qty = qty;
    o->time = clock_->hhmmss();
    noteEvent(*o, '3', off);
    r.notices.push_back(orderNotice('U', *o));
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// The event carries the shares still open when the order is removed.
MarketResult Market::remove(long seq) {
    MarketResult r;
    Stock *s = nullptr;
    Order *o = findOrder(seq, &s);
    if (!o) {
        r.ok = false;
        r.error = "no open order with market sequence number " + std::to_string(seq);
        return r;
    }
    r.event = "delete " + std::to_string(seq);
    r.seq = seq;
    Bests before = bests(*s);
    o->time = clock_->hhmmss();
    noteEvent(*o, '4', o->qty);
    r.notices.push_back(orderNotice('D', *o));
    auto &book = o->side == '1' ? s->buys : s->sells;
    book.erase(book.begin() + (o - book.data()));
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// Sets a quotation side outright to a total. For 0 shares it keeps the last price and refuses a
// side that is already empty. The new side then trades against resting orders it reaches.
MarketResult Market::quote(const std::string &broker, const std::string &code, char side, int price,
                           long qty, const std::string &trader) {
    MarketResult r;
    auto refuse = [&](std::string why) {
        r.ok = false;
        r.error = std::move(why);
        return r;
    };
    Stock *s = find(code);
    if (!s) return refuse("no stock " + code);
    if (side != '1' && side != '2') return refuse("side B or S expected");
    Quotation *q = nullptr;
    for (Quotation &x : s->quotes)
        if (x.broker == broker) q = &x;
    if (!q) return refuse(broker + " does not recommend " + s->code);
    if (qty < 0 || qty > 99999999) return refuse("shares 0 .. 99999999 expected");
    QuoteSide &qs = side == '1' ? q->bid : q->ask;
    if (qty == 0)
        price = qs.price; // a withdrawn side keeps its last price
    else if (!priceOk(*s, price, &r.error))
        return refuse(r.error);
    if (qty == 0 && qs.qty == 0)
        return refuse("no " + std::string(side == '1' ? "bid" : "ask") + " of " + broker + " in " +
                      s->code + " to withdraw");
    r.event = "quote " + broker + " " + s->code + " " + sideName(side) + " " + plainPrice(price) +
              " " + std::to_string(qty) + (trader.empty() ? "" : " " + trader);
    if (!trader.empty()) q->trader = trader;
    Bests before = bests(*s);
    qs.price = price;
    qs.qty = qty;
    qs.seq = r.seq = nextSeq_++;
    qs.time = clock_->hhmmss();
    matchQuote(*s, *q, side, r);
    r.notices.push_back(quoteNotice(*s, *q, side));
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// Trades at the resting order's price with kind '4'. Only orders of the quoting broker itself are
// skipped, compared code for code. Each trade updates the order in place or removes it when
// nothing is left.
void Market::matchQuote(Stock &s, Quotation &q, char side, MarketResult &r) {
    QuoteSide &qs = side == '1' ? q.bid : q.ask;
    // Against resting orders of the other side: price, then time; the firm's own are skipped.
    auto &book = side == '1' ? s.sells : s.buys;
    auto reaches = [&](const Order &o) {
        return side == '1' ? o.price <= qs.price : o.price >= qs.price;
    };
    std::size_t i = 0;
    while (qs.qty > 0 && i < book.size() && reaches(book[i])) {
        Order &o = book[i];
        if (o.broker == q.broker) {
            ++i;
            continue;
        }
        long n = std::min(o.qty, qs.qty);
        Trade t;
        t.kind = '4';
        t.stock = s.code;
        t.price = o.price;
        t.qty = n;
        t.time = clock_->hhmmss();
        int mine = sideIndex(side), theirs = 1 - mine;
        t.broker[mine] = q.broker;
        t.trader[mine] = q.trader;
        t.orderSeq[mine] = qs.seq;
        t.broker[theirs] = o.broker;
        t.trader[theirs] = o.trader;
        t.account[theirs] = o.account;
        t.orderSeq[theirs] = o.seq;
        qs.qty -= n;
        o.qty -= n;
        addTrade(s, t, r);
        o.time = clock_->hhmmss();
        noteEvent(o, o.qty > 0 ? '5' : '6', n);
        if (o.qty > 0) {
            r.notices.push_back(orderNotice('U', o));
        } else {
            r.notices.push_back(orderNotice('D', o));
            book.erase(book.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Status 0202 means a bad side; 0201 means an unknown stock or a broker without a quotation in it.
// *s holds find's result even when that is null.
Market::Quotation *Market::firmQuotation(const std::string &broker, const std::string &code,
                                         char side, MarketResult &r, Stock **s) {
    auto refuse = [&](const char *status, std::string why) -> Quotation * {
        r.ok = false;
        r.status = status;
        r.error = std::move(why);
        return nullptr;
    };
    if (side != '1' && side != '2') return refuse("0202", "side 1 or 2 expected");
    *s = find(code);
    if (*s)
        for (Quotation &q : (*s)->quotes)
            if (q.broker == broker) return &q;
    return refuse("0201", broker + " does not recommend " + std::string(trim(code)));
}

// Entry as a firm's terminal sends it: a price of exactly "dddd.cc" and a signed eight-digit
// volume. At the standing price, or when no side stands, the sign adds or subtracts. A new price
// must carry '+' and gives the new total.
MarketResult Market::firmEntry(const std::string &broker, const std::string &code, char side,
                               const std::string &priceField, char sign,
                               const std::string &volumeField, const std::string &trader) {
    MarketResult r;
    auto refuse = [&](const char *status, std::string why) {
        r.ok = false;
        r.status = status;
        r.error = std::move(why);
        return r;
    };
    int price = priceField.size() == 7 && priceField[4] == '.' ? parsePrice(priceField) : -1;
    if (side != '1' && side != '2') return refuse("0202", "side 1 or 2 expected");
    if (price <= 0) return refuse("0202", "price \"" + priceField + "\" is no price above 0");
    if (sign != '+' && sign != '-') return refuse("0202", "volume sign + or - expected");
    if (volumeField.size() != 8 || !isDigits(volumeField))
        return refuse("0202", "volume of 8 digits expected");
    long volume = std::stol(volumeField);
    Stock *s = nullptr;
    Quotation *q = firmQuotation(broker, code, side, r, &s);
    if (!q) return r;
    if (!priceOk(*s, price, &r.error)) return refuse("0203", r.error);
    QuoteSide &qs = side == '1' ? q->bid : q->ask;
    bool standing = qs.qty > 0;
    long total = 0;
    // Example with a standing bid of 1850x5000: "0018.50" with -00002000 leaves 3000, "0018.55"
    // with +00004000 makes 4000 at 1855, and "0018.50" with -00006000 gives -1000 and 0204.
    if (standing && price != qs.price) {
        if (sign != '+') return refuse("0202", "a new price carries the new total with +");
        total = volume;
    } else {
        long base = standing ? qs.qty : 0;
        total = sign == '+' ? base + volume : base - volume;
        if (total < 0 || total > 99999999)
            return refuse("0204", "the change " + std::string(1, sign) + std::to_string(volume) +
                                      " does not fit the standing " + std::to_string(base));
    }
    r.event = "quote " + broker + " " + s->code + " " + sideName(side) + " " + plainPrice(price) +
              " " + std::to_string(total) + (trader.empty() ? "" : " " + trader);
    // An entry that changes nothing answers with the current shares, no event and no notices, and
    // uses no sequence number.
    if (total == qs.qty && (!standing || price == qs.price)) {
        r.remaining = qs.qty; // nothing changes
        r.event.clear();
        return r;
    }
    if (!trader.empty()) q->trader = trader;
    Bests before = bests(*s);
    // A standing side brought to 0 keeps its old price.
    qs.price = total > 0 || !standing ? price : qs.price;
    qs.qty = total;
    qs.seq = r.seq = nextSeq_++;
    qs.time = clock_->hhmmss();
    matchQuote(*s, *q, side, r);
    r.remaining = qs.qty;
    r.notices.push_back(quoteNotice(*s, *q, side));
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// Empties a side but keeps its price. A side that is already empty returns success with no event.
MarketResult Market::firmDelete(const std::string &broker, const std::string &code, char side) {
    MarketResult r;
    Stock *s = nullptr;
    Quotation *q = firmQuotation(broker, code, side, r, &s);
    if (!q) return r;
    QuoteSide &qs = side == '1' ? q->bid : q->ask;
    if (qs.qty <= 0) return r; // not held: nothing to do
    r.event = "quote " + broker + " " + s->code + " " + sideName(side) + " " +
              plainPrice(qs.price) + " 0";
    Bests before = bests(*s);
    qs.qty = 0;
    qs.seq = r.seq = nextSeq_++;
    qs.time = clock_->hhmmss();
    r.notices.push_back(quoteNotice(*s, *q, side));
    bestNotices(*s, before, r);
    events_.push_back(r.event);
    return r;
}

// splitmix64: the same numbers on every platform for the same seed.
std::uint64_t Market::random() {
    std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The tick is 5 cents from 10.00 up and 1 cent below that. The base is rounded down to a tick,
// then moved by -spread..+spread ticks and clamped to the hard limits. Example: base 1852 and
// spread 6 give 1820..1880.
int Market::randomPrice(const Stock &s, int base, int spreadTicks) {
    int tick = base >= 1000 ? 5 : 1;
    int off =
        static_cast<int>(random() % static_cast<std::uint64_t>(2 * spreadTicks + 1)) - spreadTicks;
    PriceLimits l = hardLimits(s.reference);
    int p = (base / tick + off) * tick;
    return std::clamp(p, l.low, l.high);
}

// A roll of 0..99 picks the event. 45..59 changes an open order not of broker 1020's firm to about
// half its shares, and 60..69 deletes one. 70..99 moves a quotation side of a maker other than
// 1020. Everything else, including a quotation that fails, becomes a random order. The number of
// random() calls depends on the branch taken.
MarketResult Market::step() {
    std::vector<Stock *> all, demo;
    for (auto &[code, s] : stocks_) {
        all.push_back(&s);
        if (std::find(s.makers.begin(), s.makers.end(), "1020") != s.makers.end())
            demo.push_back(&s);
    }
    if (all.empty()) return {false, "no stocks", {}, {}, 0};
    static const char *const kBrokers[] = {"1030", "1200", "1360", "1480", "2150",
                                           "5380", "5920", "6110", "6160", "7790",
                                           "8150", "8450", "8880", "9100", "9600"};
    unsigned roll = static_cast<unsigned>(random() % 100);
    // Seven times in ten the stock is one quoted by 1020, when there is one.
    Stock &s = !demo.empty() && random() % 10 < 7 ? *demo[random() % demo.size()]
                                                  : *all[random() % all.size()];
    int base = s.last > 0 ? s.last : s.reference > 0 ? s.reference : 1000;
    // Other brokers change and delete their own orders; the demo firm's are its dealers'.
    std::vector<Order *> open;
    for (auto &[code, st] : stocks_)
        for (auto *book : {&st.buys, &st.sells})
            for (Order &o : *book)
                if (!sameFirm("1020", o.broker)) open.push_back(&o);
    if (roll >= 45 && roll < 60 && !open.empty()) {
        Order &o = *open[random() % open.size()];
        // Above 1000 the half is rounded down to thousands: 2500 gives 1000 and 900 gives 450. A
        // result of 0 is raised to 1.
        long qty = o.qty > 1000 ? (o.qty / 2 / 1000) * 1000 : o.qty / 2;
        return change(o.seq, std::max(1L, qty));
    }
    if (roll >= 60 && roll < 70 && !open.empty()) return remove(open[random() % open.size()]->seq);
    if (roll >= 70) {
        // A market maker other than the demo firm moves one side of its quotation.
        std::vector<Quotation *> makers;
        for (Quotation &q : s.quotes)
            if (q.broker != "1020") makers.push_back(&q);
        if (!makers.empty()) {
            Quotation &q = *makers[random() % makers.size()];
            char side = random() % 2 ? '1' : '2';
            int p = randomPrice(s, base, 6);
            int tick = base >= 1000 ? 5 : 1;
            // Keep the firm's own bid below its ask.
            if (side == '1' && q.ask.qty > 0 && p >= q.ask.price) p = q.ask.price - tick;
            if (side == '2' && q.bid.qty > 0 && p <= q.bid.price) p = q.bid.price + tick;
            long qty = static_cast<long>(1 + random() % 20) * 1000;
            std::string err;
            if (priceOk(s, p, &err)) return quote(q.broker, s.code, side, p, qty, q.trader);
        }
    }
    char side = random() % 2 ? '1' : '2';
    // One order in ten is 100..900 shares; the rest are 1000..10000.
    long qty = random() % 10 == 0 ? static_cast<long>(1 + random() % 9) * 100
                                  : static_cast<long>(1 + random() % 10) * 1000;
    return order(kBrokers[random() % std::size(kBrokers)], s.code, side, randomPrice(s, base, 10),
                 qty);
}

std::string Market::orderFile(const std::string &exceptFirm, const std::string &stockCode) const {
    std::string sc(trim(stockCode));
    std::string out;
    for (const auto &[code, s] : stocks_) {
        if (!sc.empty() && sc != "??????" && sc != code) continue;
        for (const auto *book : {&s.buys, &s.sells})
            for (const Order &o : *book)
                if (o.broker != exceptFirm)
                    out += padRight(o.stock, 6) + padRight(o.orderNo, 5) + padRight(o.broker, 4) +
                           num(o.seq, 7) + o.kind + o.side + priceText(o.price) + num(o.qty, 8) +
                           padRight(o.time, 6) + "\n";
    }
    return out;
}

// Unlike orderFile, this matches the whole firm through sameFirm, and adds account and trader
// number. A set entered side is shown instead of side.
std::string Market::firmOrderFile(const std::string &firm) const {
    std::string out;
    for (const auto &[code, s] : stocks_)
        for (const auto *book : {&s.buys, &s.sells})
            for (const Order &o : *book)
                if (sameFirm(firm, o.broker))
                    out += padRight(o.stock, 6) + padRight(o.orderNo, 5) + padRight(o.broker, 4) +
                           num(o.seq, 7) + padLeft(o.account, 7, '0') + o.kind +
                           (o.entered ? o.entered : o.side) + priceText(o.price) + num(o.qty, 8) +
                           padLeft(o.traderNo, 5, '0') + padRight(o.time, 6) + "\n";
    return out;
}

std::string Market::quotationFile(const std::string &firm) const {
    std::string out;
    for (const auto &[code, s] : stocks_)
        for (const Quotation &q : s.quotes) {
            // Quotations that never had a price on either side are left out.
            if (q.broker != firm || (q.bid.price == 0 && q.ask.price == 0)) continue;
            out += padRight(code, 6) + priceText(q.bid.price) + num(q.bid.qty, 8) +
                   priceText(q.ask.price) + num(q.ask.qty, 8) + "\n";
        }
    return out;
}

std::string Market::marketDataFile() const {
    std::string out;
    for (const auto &[code, s] : stocks_) {
        bool traded = s.volume > 0;
        // The average is rounded like addTrade's; an untraded stock shows blanks for its time.
        std::int64_t average = traded ? (s.amountCents + s.volume / 2) / s.volume : 0;
        Best qb = bestQuote(s, '1'), qa = bestQuote(s, '2'), ob = bestOrder(s, '1'),
             oa = bestOrder(s, '2');
        std::string line =
            padRight(code, 6) + priceText(s.reference) + priceText(s.high) + priceText(s.low) +
            priceText(static_cast<int>(average)) + priceText(s.last) + num(s.volume, 8) +
            num((s.amountCents + 50) / 100, 12) + num(s.lastVolume, 9) +
            (traded ? padRight(s.lastTime, 6) + "00" : std::string(8, ' ')) + priceText(qb.price) +
            num(qb.qty, 8) + priceText(qa.price) + num(qa.qty, 8) + priceText(ob.price) +
            num(ob.qty, 8) + priceText(oa.price) + num(oa.qty, 8);
        out += line + "\n";
    }
    return out;
}

bool Market::quoted(const std::string &code) const {
    const Stock *s = stock(code);
    if (!s) return false;
    for (const Quotation &q : s->quotes)
        if (q.bid.qty > 0 || q.ask.qty > 0) return true;
    return false;
}

// Ranks each stock's bids and asks separately by price, then by sequence number, and pairs rank i
// of each side on one line. The shorter side is padded with blanks, so three bids and one ask give
// three lines.
std::string Market::bestQuotationFile() const {
    std::string out;
    for (const auto &[code, s] : stocks_) {
        std::vector<std::pair<const Quotation *, const QuoteSide *>> ranks[2];
        for (const Quotation &q : s.quotes) {
            if (q.bid.qty > 0) ranks[0].push_back({&q, &q.bid});
            if (q.ask.qty > 0) ranks[1].push_back({&q, &q.ask});
        }
        for (int side = 0; side < 2; ++side)
            std::stable_sort(ranks[side].begin(), ranks[side].end(),
                             [side](const auto &a, const auto &b) {
                                 if (a.second->price != b.second->price)
                                     return side == 0 ? a.second->price > b.second->price
                                                      : a.second->price < b.second->price;
                                 return a.second->seq < b.second->seq;
                             });
        std::size_t n = std::max(ranks[0].size(), ranks[1].size());
        for (std::size_t i = 0; i < n; ++i) {
            std::string line = padRight(code, 6);
            for (int side = 0; side < 2; ++side) {
                if (i >= ranks[side].size()) {
                    line += std::string(lay::bestQuoteLine::kPartLen, ' ');
                    continue;
                }
                const auto &[q, qs] = ranks[side][i];
                line += padRight(q->broker, 4) + (side == 0 ? "B" : "S") + priceText(qs->price) +
                        num(qs->qty, 8) + padRight(qs->time, 6);
            }
            out += line + "\n";
        }
    }
    return out;
}

// Two lines for each trade that is not from history, one from each side's point of view. The date
// becomes its year less 1911 in three digits followed by month and day; a malformed date gives
// seven zeros.
std::string Market::tradeDetailFile(const std::string &date) const {
    std::string minguo = "0000000";
    if (date.size() == 8 && isDigits(date))
        minguo = num(std::stoi(date.substr(0, 4)) - 1911, 3) + date.substr(4);
    std::string out;
    for (const Trade &t : trades_)
        for (int me = 0; me < 2 && !t.history; ++me)
            out += std::string(1, t.kind) + padRight(t.broker[me], 4) +
                   padRight(t.broker[1 - me], 4) + num(t.no, 7) + padRight(t.time, 6) +
                   std::string(6, ' ') + minguo + priceText(t.price) + " " + padRight(t.stock, 6) +
                   (me == 0 ? '1' : '2') + num(t.orderSeq[me], 7) + num(t.qty, 8) +
                   padRight(t.trader[me], 10) + padLeft(t.account[me], 7, '0') + "\n";
    return out;
}

std::string Market::show(const std::string &code) const {
    const Stock *s = stock(code);
    if (!s) return {};
    // Text for the market show control command; an unknown stock gives an empty string, which the
    // command reports as a usage error.
    PriceLimits l = hardLimits(s->reference);
    std::string out = s->code + " reference " + priceText(s->reference) + " limits " +
                      priceText(l.low) + " - " + priceText(l.high) + "\n";
    for (const Quotation &q : s->quotes)
        out += "  quote " + q.broker + " bid " + priceText(q.bid.price) + " " +
               std::to_string(q.bid.qty) + " ask " + priceText(q.ask.price) + " " +
               std::to_string(q.ask.qty) + "\n";
    for (const auto *book : {&s->buys, &s->sells})
        for (const Order &o : *book)
            out += std::string("  ") + (o.side == '1' ? "buy  " : "sell ") + num(o.seq, 7) + " " +
                   o.broker + " " + o.orderNo + " " + priceText(o.price) + " " +
                   std::to_string(o.qty) + " " + o.time + "\n";
    for (const Trade &t : trades_)
        if (t.stock == s->code)
            out += "  trade " + num(t.no, 7) + " kind " + t.kind + " " + t.broker[0] + "<-" +
                   t.broker[1] + " " + priceText(t.price) + " " + std::to_string(t.qty) + " " +
                   t.time + "\n";
    out += "  high " + priceText(s->high) + " low " + priceText(s->low) + " last " +
           priceText(s->last) + " volume " + std::to_string(s->volume) + "\n";
    return out;
}

// ---- the server

MarketServer::MarketServer(Users &users, Catalog &catalog, const Clock &clock, MarketConfig cfg)
    : users_(users), catalog_(catalog), market_(clock), cfg_(cfg) {}

bool MarketServer::load(const std::string &dataDir, std::string *errors) {
    // Market::load already restarts with the previous seed. The restart here replaces that with
    // the configured seed, while the result still reflects the load.
    bool ok = market_.load(dataDir, errors);
    market_.restart(cfg_.seed);
    return ok;
}

void MarketServer::refreshFiles() {
    // The market data and trade detail files follow the live market: built when read, not on
    // every change (a firm declaring thousands of quotations changes the market thousands of
    // times).
    catalog_.setGenerator(kMarketDataCode, [this] { return market_.marketDataFile(); });
    // The trade file generator is registered only once install has set biz_.
    if (biz_)
        catalog_.setGenerator(kDailyTradesCode,
                              [this] { return market_.tradeDetailFile(biz_->businessDate()); });
}

// Must run before any record reaches these handlers, since they use biz_. A handler's return value
// reports whether it took the record; only 0528 can decline.
void MarketServer::install(Business &biz, ControlTable &ctl) {
    biz_ = &biz;
    refreshFiles();
    biz.addHandler("0503", [this](Gateway &gw, Peer &p, const std::string &r) {
        onFileQuery(gw, p, r, "0504");
        return true;
    });
    biz.addHandler("0515", [this](Gateway &gw, Peer &p, const std::string &r) {
        onFileQuery(gw, p, r, "0516");
        return true;
    });
    biz.addHandler("0531", [this](Gateway &gw, Peer &p, const std::string &r) {
        onMarketData(gw, p, r);
        return true;
    });
    biz.addHandler("0528", [this](Gateway &gw, Peer &p, const std::string &r) {
        return onTradeQuery(gw, p, r);
    });
    biz.addHandler("0513", [this](Gateway &gw, Peer &p, const std::string &r) {
        onBestQuotes(gw, p, r);
        return true;
    });
    biz.addHandler("0537", [this](Gateway &gw, Peer &p, const std::string &r) {
        onTotals(gw, p, r);
        return true;
    });
    biz.addHandler("0801", [this](Gateway &gw, Peer &p, const std::string &r) {
        onQuotation(gw, p, r, true);
        return true;
    });
    biz.addHandler("0802", [this](Gateway &gw, Peer &p, const std::string &r) {
        onQuotation(gw, p, r, false);
        return true;
    });
    ctl.add("quote", {name(),
                      "  quote <broker> <stock> <B|S> <price> <shares>\n"
                      "                                    the firm's quotation side as its "
                      "terminal sets it (0 shares deletes)\n",
                      [this](const std::string &line) { return quoteCommand(line); }});
    ctl.add("quotes", {name(), "  quotes [broker]                   the firms' quotations\n",
                       [this](const std::string &line) { return quotesCommand(line); }});
    ctl.add("market",
            {name(),
             "  market seed [n]                   start the demo day again (random events from "
             "seed n)\n"
             "  market inject order <broker> <stock> <B|S> <price> <shares> [trader]\n"
             "  market inject quote <broker> <stock> <B|S> <price> <shares> [trader]\n"
             "                                    (shares 0 withdraws the quotation side)\n"
             "  market inject change <seq> <shares>   quantity left of an open order\n"
             "  market inject delete <seq>        delete an open order\n"
             "  market step [n]                   n random events (default 1)\n"
             "  market show <stock>               quotations, book and trades of a stock\n",
             [this](const std::string &line) { return command(line); }});
}

// The first call only records the time. After that, at most one step runs per call once tickMs has
// passed. With tickMs 500 and calls at 0, 400 and 1100, one step runs at 1100 and nothing is
// caught up.
void MarketServer::tick(Gateway &gw, std::int64_t nowMs) {
    if (cfg_.tickMs <= 0) return;
    if (lastTickMs_ < 0) lastTickMs_ = nowMs;
    if (nowMs - lastTickMs_ < cfg_.tickMs) return;
    lastTickMs_ = nowMs;
    publish(gw, market_.step());
}

// A refused result is only logged. Notices with an empty firm go to every logged-in peer; the
// others go only to peers whose broker equals the firm exactly.
void MarketServer::publish(Gateway &gw, const MarketResult &r) {
    if (!r.ok) {
        gw.log("market: refused: " + r.error);
        return;
    }
    if (!r.event.empty()) gw.log("market event: " + r.event);
    refreshFiles();
    if (!biz_) return;
    for (const Notice &n : r.notices) {
        std::string rec = biz_->notice(n.code, "0000", n.body);
        for (Peer *p : gw.peers())
            if (p->loggedIn && (n.firm.empty() || p->broker == n.firm)) gw.sendRecord(p->id, rec);
    }
}

std::string MarketServer::command(const std::string &line) {
    std::string verb = wordOf(line, 1);
    // Missing words take the default; a value that is not all digits, or has more than nine
    // digits, gives -1, which the callers refuse.
    auto count = [](const std::string &w, long dflt) -> long {
        if (w.empty()) return dflt;
        return isDigits(w) && w.size() <= 9 ? std::stol(w) : -1;
    };
    auto sideOf = [](const std::string &w) -> char { return w == "B" ? '1' : w == "S" ? '2' : 0; };
    auto report = [this](const MarketResult &r) {
        // Without a gateway the change still happens but no notice is sent.
        if (gw_) publish(*gw_, r);
        if (!r.ok) return "ERR " + r.error + "\n";
        return "OK " + r.event + (r.seq ? " seq " + num(r.seq, 7) : std::string()) + ", " +
               std::to_string(r.notices.size()) + " notice(s)\n";
    };
    if (verb == "seed") {
        std::string w = wordOf(line, 2);
        // At most 18 digits, so stoull cannot overflow 64 bits.
        if (!w.empty() && (!isDigits(w) || w.size() > 18)) return "ERR usage: market seed [n]\n";
        market_.restart(w.empty() ? market_.seed() : std::stoull(w));
        refreshFiles();
        if (gw_) gw_->log("market: demo day restarted, seed " + std::to_string(market_.seed()));
        return "OK demo day restarted, seed " + std::to_string(market_.seed()) + "\n";
    }
    if (verb == "step") {
        long n = count(wordOf(line, 2), 1);
        if (n < 1 || n > 10000) return "ERR usage: market step [n] (1 .. 10000)\n";
        std::string out;
        for (long i = 0; i < n; ++i) {
            MarketResult r = market_.step();
            if (gw_) publish(*gw_, r);
            out += (r.ok ? r.event : "refused: " + r.error) + "\n";
        }
        return out + "OK " + std::to_string(n) + " event(s)\n";
    }
    if (verb == "show") {
        std::string text = market_.show(wordOf(line, 2));
        if (text.empty()) return "ERR usage: market show <stock>\n";
        return text + "OK\n";
    }
    if (verb == "inject") {
        std::string what = wordOf(line, 2);
        if (what == "order" || what == "quote") {
            std::string broker = wordOf(line, 3), stock = wordOf(line, 4);
            char side = sideOf(wordOf(line, 5));
            int price = parsePrice(wordOf(line, 6));
            long qty = count(wordOf(line, 7), -1);
            if (broker.empty() || stock.empty() || !side || price < 0 || qty < 0)
                return "ERR usage: market inject " + what +
                       " <broker> <stock> <B|S> <price> <shares> [trader]\n";
            std::string trader = wordOf(line, 8);
            return report(what == "order" ? market_.order(broker, stock, side, price, qty, trader)
                                          : market_.quote(broker, stock, side, price, qty, trader));
        }
        if (what == "change" || what == "delete") {
            long seq = count(wordOf(line, 3), -1);
            long qty = count(wordOf(line, 4), -1);
            if (seq < 0 || (what == "change" && qty < 0))
                return "ERR usage: market inject change <seq> <shares> | delete <seq>\n";
            return report(what == "change" ? market_.change(seq, qty) : market_.remove(seq));
        }
        return "ERR usage: market inject order|quote|change|delete ...\n";
    }
    return "ERR usage: market seed|inject|step|show ... (\"help\" lists them)\n";
}

// Answers both quotation entry and deletion with 0810. A resend marked "Y" with a sequence number
// already answered for this broker gets the kept answer again, and the market is not touched. A
// forced status refuses without touching the market and answers with that status.
void MarketServer::onQuotation(Gateway &gw, Peer &peer, const std::string &rec, bool entry) {
    namespace e = lay::quoteEntry;
    namespace d = lay::quoteDeletion;
    std::string resend(get(rec, entry ? e::resend : d::resend));
    std::string seqText(get(rec, entry ? e::seq : d::seq));
    std::string stock(get(rec, entry ? e::stock : d::stock));
    std::string_view sideField = get(rec, entry ? e::side : d::side);
    char side = sideField.empty() ? ' ' : sideField[0];
    // Needs exactly five digits; anything else leaves -1 and is refused with 0202.
    int seq = seqText.size() == 5 && isDigits(seqText) ? std::stoi(seqText) : -1;
    std::map<int, Answer> &kept = answered_[peer.broker];
    if (resend == "Y" && seq >= 0) {
        auto it = kept.find(seq);
        if (it != kept.end()) {
            gw.sendRecord(peer.id, biz_->answer(rec, "0810", it->second.status, it->second.body));
            gw.log("market: resent quotation " + seqText + " of " + peer.broker +
                   " answered as before: " + it->second.status);
            return;
        }
    }
    MarketResult r;
    auto refuse = [&r](const char *status, const std::string &why) {
        r.ok = false;
        r.status = status;
        r.error = why;
    };
    const User *u = users_.find(peer.broker, peer.userId);
    std::string forced = biz_->status("0810", "");
    // Checks run in this order: forced status, then the user's permission bits 8 or 2, then the
    // sequence number, and only then the market.
    if (!forced.empty() && forced != "0000")
        refuse("", "status forced");
    else if (!u || (u->permission & (8 | 2)) == 0)
        refuse("0400", peer.userId + " has no quotation right");
    else if (seq < 0)
        refuse("0202", "sequence number of 5 digits expected");
    else if (entry)
        r = market_.firmEntry(peer.broker, stock, side, std::string(get(rec, e::price)),
                              get(rec, e::sign).empty() ? ' ' : get(rec, e::sign)[0],
                              std::string(get(rec, e::volume)), peer.userId);
    else
        r = market_.firmDelete(peer.broker, stock, side);
    if (!forced.empty() && forced != "0000") r.status = forced;
    if (r.ok)
        publish(gw, r);
    else
        gw.log("market: quotation of " + peer.broker + " refused " + r.status + ": " + r.error);
    // The answer body is the sequence number, side, stock and the shares left on the side; a
    // refusal leaves remaining at its default.
    std::string body = padRight(seqText, 5) + side + padRight(stock, 6) + num(r.remaining, 8);
    gw.sendRecord(peer.id, biz_->answer(rec, "0810", r.status, body));
    // Only valid sequence numbers are kept, and a later answer to the same number replaces the
    // earlier one.
    if (seq >= 0) {
        kept[seq] = {r.status, body};
        biz_->noteQuoteSeq(peer.broker, seq);
    }
}

// Turns a total into what a terminal sends: at the standing price it sends the sign and the
// difference, otherwise the total with '+'. Example: a standing ask of 1850x5000 and "quote 1030 X
// S 18.50 3000" send '-' with 2000.
std::string MarketServer::quoteCommand(const std::string &line) {
    std::string broker = wordOf(line, 1), stock = wordOf(line, 2), sideWord = wordOf(line, 3);
    int price = parsePrice(wordOf(line, 4));
    std::string sharesWord = wordOf(line, 5);
    char side = sideWord == "B" ? '1' : sideWord == "S" ? '2' : 0;
    if (broker.empty() || stock.empty() || !side || price < 0 || sharesWord.empty() ||
        !isDigits(sharesWord) || sharesWord.size() > 8)
        return "ERR usage: quote <broker> <stock> <B|S> <price> <shares>\n";
    long shares = std::stol(sharesWord);
    MarketResult r;
    if (shares == 0) {
        r = market_.firmDelete(broker, stock, side);
    } else {
        // What the firm's terminal sends: the change at the standing price, else the total.
        const Market::Stock *s = market_.stock(stock);
        const Market::Quotation *q = nullptr;
        if (s)
            for (const Market::Quotation &x : s->quotes)
                if (x.broker == broker) q = &x;
        const Market::QuoteSide *qs = q ? (side == '1' ? &q->bid : &q->ask) : nullptr;
        char sign = '+';
        long volume = shares;
        if (qs && qs->qty > 0 && qs->price == price) {
            sign = shares >= qs->qty ? '+' : '-';
            volume = shares >= qs->qty ? shares - qs->qty : qs->qty - shares;
        }
        r = market_.firmEntry(broker, stock, side, priceText(price), sign, num(volume, 8));
    }
    if (gw_ && r.ok) publish(*gw_, r);
    if (!r.ok) return "ERR " + r.status + " " + r.error + "\n";
    return "OK " + (r.event.empty() ? std::string("no change") : r.event) + ", remaining " +
           std::to_string(r.remaining) + ", " + std::to_string(r.notices.size()) + " notice(s)\n";
}

std::string MarketServer::quotesCommand(const std::string &line) const {
    std::string broker = wordOf(line, 1);
    std::string out;
    long n = 0;
    for (const auto &[code, s] : market_.stocks()) {
        for (const Market::Quotation &q : s.quotes) {
            // Filters on the exact broker code when one is given, and skips quotations never
            // priced on either side.
            if ((!broker.empty() && q.broker != broker) || (q.bid.price == 0 && q.ask.price == 0))
                continue;
            out += q.broker + " " + padRight(code, 6) + " bid " + priceText(q.bid.price) + " " +
                   num(q.bid.qty, 8) + " ask " + priceText(q.ask.price) + " " + num(q.ask.qty, 8) +
                   "\n";
            ++n;
        }
    }
    return out + "OK " + std::to_string(n) + " quotation(s)\n";
}

bool MarketServer::permittedTrades(const Peer &peer) const {
    const User *u = users_.find(peer.broker, peer.userId);
    // True when any of the permission bits 8, 2, 1 or 64 is set.
    return u && (u->permission & (8 | 2 | 1 | 64)) != 0;
}

// Answers 0504 with the order file (other brokers' orders) or 0516 with the broker's quotation
// file. Empty content gives 0001. A file is prepared in the catalogue only for 0000 with content,
// and the answer carries its code padded to three characters, or blanks.
void MarketServer::onFileQuery(Gateway &gw, Peer &peer, const std::string &rec,
                               const char *answerCode) {
    bool orders = std::string(answerCode) == "0504";
    std::string content =
        orders ? market_.orderFile(peer.broker, std::string(get(rec, lay::orderQuery::stock)))
               : market_.quotationFile(peer.broker);
    std::string st = biz_->status(answerCode, content.empty() ? "0001" : "0000");
    std::string code;
    if (st == "0000" && !content.empty()) code = catalog_.prepareForRequest(peer.broker, content);
    gw.sendRecord(peer.id, biz_->answer(rec, answerCode, st, padRight(code, 3)));
    gw.log(std::string("market: ") + (orders ? "order" : "quotation") + " file for " + peer.broker +
           " -> " + st + (code.empty() ? "" : ", code " + code));
}

bool MarketServer::permittedMarketData(const Peer &peer) const {
    const User *u = users_.find(peer.broker, peer.userId);
    // True when any of the permission bits 8, 4, 2, 1 or 16 is set.
    return u && (u->permission & (8 | 4 | 2 | 1 | 16)) != 0;
}

void MarketServer::onMarketData(Gateway &gw, Peer &peer, const std::string &rec) {
    refreshFiles();
    // The file holds every stock whatever the query names: the terminal picks its rows.
    const std::vector<std::string> &items = biz_->requestItems();
    std::string asked = "all stocks";
    std::string count(get(rec, lay::marketDataQuery::count));
    // The items asked for are only written to the log; the answer always names the same
    // whole-market file.
    if (count != "00" || !items.empty()) {
        asked = count + ":";
        for (const std::string &i : items)
            asked += " " + std::string(trim(i));
    }
    std::string computed = !permittedMarketData(peer) ? "0002"
                           : market_.stocks().empty() ? "0001"
                                                      : "0000";
    std::string st = biz_->status("0532", computed);
    gw.sendRecord(peer.id, biz_->answer(rec, "0532", st, kMarketDataCode));
    gw.log("market: market data for " + peer.broker + "/" + peer.userId + " (" + asked + ") -> " +
           st);
}

void MarketServer::onBestQuotes(Gateway &gw, Peer &peer, const std::string &rec) {
    std::string stock(trim(get(rec, lay::bestQuoteQuery::stock)));
    std::string computed = !permittedMarketData(peer) ? "0002"
                           : !market_.quoted(stock)   ? "0001"
                                                      : "0000";
    std::string st = biz_->status("0514", computed);
    std::string code;
    // The status depends on the named stock, but the file prepared holds every stock's quotations.
    if (st == "0000" && computed == "0000")
        code = catalog_.prepareForRequest(peer.broker, market_.bestQuotationFile());
    gw.sendRecord(peer.id, biz_->answer(rec, "0514", st, padRight(code, 3)));
    gw.log("market: best quotations of " + stock + " for " + peer.broker + " -> " + st +
           (code.empty() ? "" : ", code " + code));
}

// Sends two answers: 0536 with the same figures as the totals notice, then 0561 with thirty zeros.
void MarketServer::onTotals(Gateway &gw, Peer &peer, const std::string &rec) {
    gw.sendRecord(peer.id,
                  biz_->answer(rec, "0536", biz_->status("0536", "0000"), market_.totals()));
    // No funds trade in the demo market.
    gw.sendRecord(peer.id,
                  biz_->answer(rec, "0561", biz_->status("0561", "0000"), std::string(30, '0')));
}

bool MarketServer::onTradeQuery(Gateway &gw, Peer &peer, const std::string &rec) {
    // Takes only records whose header status is "9999"; any other returns false and is left
    // unhandled here.
    if (get(rec, lay::hdr::status) != "9999") return false;
    refreshFiles();
    std::string computed = "0000", content;
    // A user without the right gets 0002; an unreadable or empty trade file gives 0001.
    if (!permittedTrades(peer))
        computed = "0002";
    else if (catalog_.read(kDailyTradesCode, &content, peer.broker) != Catalog::Result::Ok ||
             content.empty())
        computed = "0001";
    std::string st = biz_->status("0529", computed);
    gw.sendRecord(peer.id, biz_->answer(rec, "0529", st, kDailyTradesCode));
    return true;
}

} // namespace gs
