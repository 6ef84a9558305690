// The simulated point-and-click market: per stock its reference price and hard price limits,
// the firm quotations of its market makers, the other brokers' open orders in price-time order
// and the day's trades. Operations return the notices the exchange sends (they send nothing);
// MarketServer routes the terminal's records to them and sends what they return.
//
// Matching: an order that reaches a firm quotation trades against it at the quotation's price
// (trade kind "5"); a quotation that reaches resting orders trades against them at the orders'
// prices (kind "4"); best price first, then the older market sequence number. Quotations never
// trade with each other. An order's unfilled rest joins the book ("A" notice); a resting order
// that trades gets a "U" with the quantity left, or a "D" when nothing is left.
//
// Hard price limits of a stock with reference price P (the previous day's average): a price
// below 0.3 x P + 0.009 or above 2 x P (both rounded to the cent), below P - 200 or above
// P + 200 is refused. A stock without a reference price takes any price from 0.01 to 9999.99.
//
// Notices (function code, body after the 22-byte header, the firm whose sessions get it or ""
// for every logged-in session):
//   C07 "0507" order change, to all;           C17 "0517" quotation change, to the quoting firm;
//   C24 "0524" trade, to each firm of a trade in its own view (its side, the other firm as
//     counterparty, its trader and order sequence number; a quotation's sequence number is the
//     market sequence number of its last change);
//   C33 "0533" best order change, to all;      C34 "0534" best quotation change, to all
//     (both: stock, side, price, shares; an emptied side "0000.00" and zero shares);
//   C35 "0535" trade price, to all, per fill;  C36 "0536" market totals, to all, once after
//     the trades of an operation (previous and current index, shares, amount, trades).
//
// Point-and-click dealing (deal): a dealer of a recommending firm takes another firm's open
// order by its market sequence number. The eligible orders are those on the clicked order's
// side, of other firms, priced at or better than the clicked one for the dealer, in price-
// time order; each fills at its own price until the shares are used up, the last maybe in
// part. The shares must cover every eligible order up to and including the clicked one (what
// the dealer was shown), and the eligible orders must hold them all; otherwise nothing trades.
// Notices: C07 per touched order ("D" filled, "U" with the rest), C24 per fill to both firms
// (kind "1"), C35 per fill, C33 when a best order changed, C36.
#pragma once

#include "module.h"
#include "simclock.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gs {

// One notice to send: function code, its body after the header, and the firm whose sessions
// get it ("" for every logged-in session).
struct Notice {
    std::string firm;
    std::string code;
    std::string body;
};

struct MarketResult {
    bool ok = true;
    std::string error;           // why the operation was refused
    std::string event;           // the operation in the form of "market inject" (logged)
    std::vector<Notice> notices; // in the order to send
    long seq = 0;                // market sequence number the operation gave, 0 when none
    // A firm's quotation entry or deletion (P01, P02): the exchange's status ("0000" or the
    // refusal code) and the shares of the side left standing after any immediate matching.
    std::string status = "0000";
    long remaining = 0;
};

// Prices are whole cents; quantities shares.
struct PriceLimits {
    int low = 1, high = 999999;
};
PriceLimits hardLimits(int referenceCents);
// The exchange's price range of a normal order: (1 - 0.3) x P + 0.009 to (1 + 0.3) x P, both
// rounded to the cent (7.01 - 13.00 for P = 10.00); an over-limit order must lie outside it
// and within the hard limits. A stock without a reference price has no range (any price).
PriceLimits normalLimits(int referenceCents);
// Whether broker belongs to firm: the same first three characters, or the same first two
// when the firm's code starts with "9".
bool sameFirm(const std::string &firm, const std::string &broker);
// "0000.00" (a price of 0 or below: blanks, "no value").
std::string priceText(int cents);
// "12.34", "12.3", "12" -> cents; -1 when it is not such a number.
int parsePrice(const std::string &text);

class Market {
  public:
    struct QuoteSide {
        int price = 0; // last price quoted, kept when the side is withdrawn (0: never quoted)
        long qty = 0;  // 0: no quotation on this side
        long seq = 0;  // market sequence number of the last change
        std::string time;
    };
    struct Quotation {
        std::string broker, trader;
        QuoteSide bid, ask;
    };
    struct Order {
        std::string stock, orderNo, broker;
        long seq = 0;
        char kind = '1', side = '1'; // kind "1" lots, "2" odd shares; side "1" buy, "2" sell
        int price = 0;
        long qty = 0;
        std::string time, trader, account;
        char entered = 0;     // side as entered, "1"-"4" (over-limit "3"/"4"); 0: side
        std::string traderNo; // the entering user's number (five digits), "" when none
    };
    struct Trade {
        long no = 0;
        char kind = '1';
        std::string stock;
        int price = 0;
        long qty = 0;
        std::string time;
        // [0] buy side, [1] sell side
        std::string broker[2], trader[2], account[2];
        long orderSeq[2] = {0, 0};
        std::string hundredths = "00"; // of the time
        // Declarations (kinds "2" and "6"): status "0000"; the number is no.
        std::string status;
        bool history = false; // from the day's seed history: not in the trade details "052"
    };
    // One event in the life of an order, as the order history lists it: "1" new, "3" quantity
    // reduced, "4" deleted, "5" partly traded, "6" fully traded; qty the event's shares.
    struct OrderEvent {
        std::string stock, orderNo, broker, account, traderNo, time;
        long seq = 0;
        char unit = '1', side = '1', status = '1';
        int price = 0;
        long qty = 0;
    };
    struct Stock {
        std::string code;
        int reference = 0;               // previous day's average, 0: none
        std::vector<std::string> makers; // recommending brokers
        std::vector<Quotation> quotes;
        std::vector<Order> buys, sells; // price-time order
        int high = 0, low = 0, last = 0;
        long volume = 0, lastVolume = 0;
        std::int64_t amountCents = 0; // sum of price x shares
        std::string lastTime;
    };

    explicit Market(const Clock &clock = systemClock());

    // Reads the stocks ("017"), the recommending brokers ("008") and the demo day (mktprice,
    // mktquote, mktorder, mkttrade) of dataDir and starts the day. Problems go to *errors.
    bool load(const std::string &dataDir, std::string *errors);
    // Starts the demo day again from the loaded data; seed drives the random events.
    void restart(std::uint64_t seed);
    std::uint64_t seed() const { return seed_; }

    // Other brokers' orders. kind 0: "1" when shares are whole lots, else "2".
    MarketResult order(const std::string &broker, const std::string &stock, char side, int price,
                       long qty, const std::string &trader = {}, const std::string &account = {},
                       char kind = 0);
    // An order as a terminal enters it (O01): broker, stock, side, price, qty, kind (the unit),
    // account, trader, entered side and trader number as given; an empty orderNo gets the
    // broker's next generated number. Matching as for order(); r.remaining is the open rest.
    // The caller has checked the fields; only the stock is looked up.
    MarketResult place(Order o);
    // Another broker takes shares of the open order seq at its price (trade kind "1").
    MarketResult fill(long seq, long qty, const std::string &counterBroker);
    const Order *openOrder(long seq) const;
    // The order's quantity left becomes qty (1 .. its quantity); 0 deletes it.
    MarketResult change(long seq, long qty);
    MarketResult remove(long seq);
    // A market maker's firm quotation on one side; qty 0 withdraws the side (its price stays).
    MarketResult quote(const std::string &broker, const std::string &stock, char side, int price,
                       long qty, const std::string &trader = {});
    // The firm's own quotation as its terminals change it, from the fields of a P01: side "1"
    // bid / "2" ask, price "0000.00", sign "+"/"-", volume 8 digits. A price other than the
    // standing one carries the new total ("+"); at the same price, or with no side standing,
    // the sign makes it a change against the standing volume. The side then trades at once
    // with other brokers' resting orders it reaches (never the firm's own, never quotations).
    // Refusals (ok false, nothing changed), by status: "0202" a malformed field (side, price 0
    // or not "0000.00", sign, non-digits, "-" with a new price), "0201" the broker does not
    // recommend the stock, "0203" the price is outside the stock's hard limits, "0204" the
    // change does not fit the standing volume (a "-" larger than it, a total above 99999999).
    MarketResult firmEntry(const std::string &broker, const std::string &stock, char side,
                           const std::string &price, char sign, const std::string &volume,
                           const std::string &trader = {});
    // Withdraws the side (P02); a side not held answers "0000" with nothing left and changes
    // nothing. Refusals: "0202" a bad side, "0201" a stock the broker does not recommend.
    MarketResult firmDelete(const std::string &broker, const std::string &stock, char side);
    // One random event, drawn from the seed.
    MarketResult step();
    // The dealer of broker takes the open order seq (and the eligible orders before and beside
    // it) for qty shares. Refusals (ok false, nothing changed), by status: "0411" the shares
    // are not 1 .. 99999999 or do not cover the eligible orders up to the clicked one, "0412"
    // no such open order, "0413" the broker does not recommend the stock, "0414" the order is
    // of the dealer's own firm, "0415" the eligible orders hold fewer shares.
    MarketResult deal(const std::string &broker, const std::string &trader, long seq, long qty);

    // The market totals (C36 body): previous index, current index (the previous one moved by
    // the traded stocks' last prices against their reference prices), shares, amount, trades.
    std::string totals() const;
    // A negotiated trade as declared: joins the day's trades under the next number of the
    // declarations' own range, leaves the book, the last price and the day's figures alone.
    // The result's notices are each firm's C24 of its own leg; r.seq is the number.
    MarketResult declare(Trade t);
    // Synthetic history for benchmarks: n trades of broker (its leg's user trader) against
    // "9600", or n order events of broker; no notices.
    void addSyntheticTrades(long n, const std::string &broker, const std::string &trader);
    void addSyntheticOrderEvents(long n, const std::string &broker);
    // Every order event of the day, oldest first.
    const std::vector<OrderEvent> &orderEvents() const { return orderEvents_; }

    // Files (LF ends). Open orders of every firm but exceptFirm (stock "" or "??????": all).
    std::string orderFile(const std::string &exceptFirm, const std::string &stock = {}) const;
    // The open orders of the firm's brokers (sameFirm), 57 bytes a line: stock, order number,
    // broker, market sequence number, account, unit, side as entered, price, open shares,
    // trader number, time.
    std::string firmOrderFile(const std::string &firm) const;
    // The firm's quotations, one line per stock it quotes.
    std::string quotationFile(const std::string &firm) const;
    // Market data of every stock, 138 bytes a line.
    std::string marketDataFile() const;
    // The quotations of every stock, a line per rank with the bid and the ask of that rank,
    // best first (bids highest, asks lowest, then the older change); 58 bytes a line.
    std::string bestQuotationFile() const;
    // Whether any market maker quotes the stock on a side.
    bool quoted(const std::string &stock) const;
    // The day's trades, one line per firm side (date yyyymmdd, written in the Minguo calendar).
    std::string tradeDetailFile(const std::string &date) const;
    // Quotations, book and trades of a stock, for the operator.
    std::string show(const std::string &stock) const;

    const Stock *stock(const std::string &code) const;
    const std::map<std::string, Stock> &stocks() const { return stocks_; }
    const std::vector<Trade> &trades() const { return trades_; }
    // Every event applied since the start of the day, in "market inject" form.
    const std::vector<std::string> &events() const { return events_; }

  private:
    struct Best {
        int price = 0;
        long qty = 0;
        bool operator!=(const Best &o) const { return price != o.price || qty != o.qty; }
    };
    Best bestQuote(const Stock &s, char side) const;
    Best bestOrder(const Stock &s, char side) const;
    // The best quotations and orders of a stock before an operation.
    struct Bests {
        Best quote[2], order[2];
    };
    Bests bests(const Stock &s) const;
    Stock *find(const std::string &code);
    Order *findOrder(long seq, Stock **stock);
    bool priceOk(const Stock &s, int price, std::string *error) const;
    void addTrade(Stock &s, Trade t, MarketResult &r);
    // The quotation side trades with the resting orders of other brokers that it reaches.
    void matchQuote(Stock &s, Quotation &q, char side, MarketResult &r);
    Quotation *firmQuotation(const std::string &broker, const std::string &stock, char side,
                             MarketResult &r, Stock **s);
    // C34 and C33 for the sides whose best changed, then C36 when the operation traded.
    void bestNotices(const Stock &s, const Bests &before, MarketResult &r) const;
    Notice orderNotice(char change, const Order &o) const;
    Notice tradeNotice(const Trade &t, int me) const;
    void noteEvent(const Order &o, char status, long qty);
    // The day's history of dataDir/mkthist (lines of the demo day only).
    void loadHistory(const std::string &dataDir);
    Notice quoteNotice(const Stock &s, const Quotation &q, char side) const;
    std::string nextOrderNo(const std::string &broker);
    std::uint64_t random();
    int randomPrice(const Stock &s, int base, int spreadTicks);

    const Clock *clock_; // a pointer, so a loaded market can be copied
    std::map<std::string, Stock> loaded_, stocks_;
    std::vector<Trade> loadedTrades_, trades_;
    std::vector<std::string> events_;
    std::vector<OrderEvent> loadedOrderEvents_, orderEvents_;
    std::vector<Trade> loadedHistory_;
    std::map<std::string, int> orderNos_; // broker -> last order number
    long nextSeq_ = 1, loadedNextSeq_ = 1;
    long nextTradeNo_ = 1;
    int previousIndex_ = 12345; // hundredths
    long nextDeclNo_ = kFirstDeclNo, loadedNextDeclNo_ = kFirstDeclNo;
    static constexpr long kFirstDeclNo = 8000001;
    // The date of the seed history's lines that make the business day.
    static constexpr char kHistoryDay[] = "20270105";
    std::uint64_t seed_ = 1, rng_ = 1;
};

class Business;
class Catalog;
class Gateway;
class Users;
struct Peer;

struct MarketConfig {
    std::int64_t tickMs = 0; // > 0: one random event every tickMs on its own
    std::uint64_t seed = 1;
};

// The market as a simulated server: answers C03 (0503 -> 0504, the other firms' open orders
// in a file of its own code), C15 (0515 -> 0516, the firm's quotations), C31 (0531 -> 0532,
// market data file "036" of every stock; "0002" without permission 8, 4, 2, 1 or 16), C13
// (0513 -> 0514, the best quotation file of every stock under a code of its own; "0001" when
// the asked stock has no quotation, "0002" as for C31), C37 (0537 -> C36 0536 with the
// market totals and C61 0561 with zeros, both to the asking window) and C28 with "9999" in
// its status (0528 -> 0529, the day's trades "052"; permission 8, 2, 1 or 64), sends the
// notices of every market event, and owns the control verbs "market" (seed, inject, step,
// show), "quote" and "quotes".
//
// The firm's quotations: P01 (0801) and P02 (0802) change the quotation of the session's
// broker (Market::firmEntry, firmDelete) and are answered by P10 (0810) to the requesting
// window: status, reference (the request's sequence number and side), the stock and the
// shares left standing. The notices of the change (C17 to the firm's sessions, C34, trades)
// go out before the answer. "0400": the user has neither permission bit 8 nor 2. Every
// answer is kept per firm and sequence number: a resend ("Y") of a number the firm already
// used gets the kept answer again and changes nothing; "N" is always applied.
class MarketServer : public Module {
  public:
    MarketServer(Users &users, Catalog &catalog, const Clock &clock, MarketConfig cfg);
    const char *name() const override { return "market"; }
    bool load(const std::string &dataDir, std::string *errors);
    // The gateway that control verbs send their notices through.
    void attach(Gateway &gw) { gw_ = &gw; }
    void install(Business &biz, ControlTable &ctl) override;
    void tick(Gateway &gw, std::int64_t nowMs) override;
    // Sends a result's notices and logs its event; refreshes the files that follow the market.
    void publish(Gateway &gw, const MarketResult &r);
    // The "market ..." control command.
    std::string command(const std::string &line);
    Market &market() { return market_; }

  private:
    void refreshFiles();
    bool permittedTrades(const Peer &peer) const;
    void onFileQuery(Gateway &gw, Peer &peer, const std::string &rec, const char *answerCode);
    bool permittedMarketData(const Peer &peer) const;
    void onMarketData(Gateway &gw, Peer &peer, const std::string &rec);
    void onBestQuotes(Gateway &gw, Peer &peer, const std::string &rec);
    void onTotals(Gateway &gw, Peer &peer, const std::string &rec);
    bool onTradeQuery(Gateway &gw, Peer &peer, const std::string &rec);
    void onQuotation(Gateway &gw, Peer &peer, const std::string &rec, bool entry);
    std::string quoteCommand(const std::string &line);
    std::string quotesCommand(const std::string &line) const;

    struct Answer {
        std::string status, body;
    };
    std::map<std::string, std::map<int, Answer>> answered_; // firm -> sequence number -> P10

    Users &users_;
    Catalog &catalog_;
    Market market_;
    MarketConfig cfg_;
    Business *biz_ = nullptr;
    Gateway *gw_ = nullptr;
    std::int64_t lastTickMs_ = -1;
};

} // namespace gs
