// The market order book's logic (no widgets): what the point-and-click market looks like for the
// stocks the logged-in firm recommends.
//
//   OrderList     one StockNode per recommended stock (in the order built; a sorted code index
//                 and a one-entry cache find it): the firm's own bid and ask quotation and every
//                 other broker's open orders per side in price-time order, with a sorted index
//                 by market sequence number per side
//   MarketList    one MarketNode per stock of the market data file (previous-day average, last
//                 trade, best bid, best ask), indexed by code
//   downloads     the market data, quotation and order files, each asked for with a query record
//                 (C31, C15, C03), answered (C32, C16, C04), downloaded and processed; a wait
//                 counter per download (tick() once a second) fails it after "Time Out"
//                 seconds; change notices that arrive while a download runs are held back and
//                 replayed after its file
//   notices       C07 (orders), C17 (the firm's quotations), C34 (best prices), C35 (trades)
//   reminder      after the quotation file, each C17 and dispatch code 509: the recommended
//                 stock whose bid or ask quantity is below one lot for the longest time
//                 (command 507; an empty text when none)
//
// Prices are kept as scaled integers (hundredths), never as floating-point numbers; texts are
// code page 950 bytes. UI thread only.
#pragma once

#include "orders/bookaccess.h"
#include "shell/service.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class WindowContext;

namespace book {

inline constexpr long long kNoBid = -100;    // -1.00: no bid quoted
inline constexpr long long kNoAsk = 1000000; // 10000.00: no ask quoted

// One order of another broker.
struct Entry {
    std::string stock;     // 6
    std::string orderNo;   // 5
    std::string broker;    // 4
    std::string marketSeq; // 7
    std::uint8_t kind = 0; // 0 for "1", 1 for "2"
    std::uint8_t side = 0; // 0 buy, 1 sell
    long long price = 0;   // hundredths
    long long quantity = 0;
    std::string time;        // hhmmss
    std::uint8_t change = 0; // 0 add, 1 update, 2 delete (entries of change notices)
};

// The orders of one side, top first. Each entry stays where it was made and the list orders
// pointers to them, so an insert or a removal in the middle of a long side moves pointers, not
// entries. Reads and iterates like a vector of entries.
class EntryList {
    using Items = std::vector<std::unique_ptr<Entry>>;

  public:
    template <bool Const> class Iter {
        using Base = std::conditional_t<Const, Items::const_iterator, Items::iterator>;

      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const Entry &, Entry &>;
        using pointer = std::conditional_t<Const, const Entry *, Entry *>;
        Iter() = default;
        explicit Iter(Base b) : b_(b) {}
        reference operator*() const { return **b_; }
        pointer operator->() const { return b_->get(); }
        reference operator[](difference_type n) const { return *b_[n]; }
        Iter &operator++() {
            ++b_;
            return *this;
        }
        Iter operator++(int) {
            Iter t = *this;
            ++b_;
            return t;
        }
        Iter &operator--() {
            --b_;
            return *this;
        }
        Iter operator--(int) {
            Iter t = *this;
            --b_;
            return t;
        }
        Iter &operator+=(difference_type n) {
            b_ += n;
            return *this;
        }
        Iter &operator-=(difference_type n) {
            b_ -= n;
            return *this;
        }
        friend Iter operator+(Iter i, difference_type n) { return i += n; }
        friend Iter operator+(difference_type n, Iter i) { return i += n; }
        friend Iter operator-(Iter i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iter &a, const Iter &b) { return a.b_ - b.b_; }
        friend bool operator==(const Iter &a, const Iter &b) { return a.b_ == b.b_; }
        friend auto operator<=>(const Iter &a, const Iter &b) { return a.b_ <=> b.b_; }

      private:
        Base b_{};
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    Entry &operator[](std::size_t i) { return *items_[i]; }
    const Entry &operator[](std::size_t i) const { return *items_[i]; }
    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }
    void push_back(Entry e) { items_.push_back(std::make_unique<Entry>(std::move(e))); }
    void insert(std::size_t pos, Entry e) {
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos),
                      std::make_unique<Entry>(std::move(e)));
    }
    void erase(std::size_t pos) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos)); }
    void clear() { items_.clear(); }
    // Sorts the entries (their pointers) keeping equal ones in their order.
    template <class Less> void stableSort(Less less) {
        std::stable_sort(items_.begin(), items_.end(),
                         [&less](const std::unique_ptr<Entry> &a, const std::unique_ptr<Entry> &b) {
                             return less(*a, *b);
                         });
    }

  private:
    Items items_;
};

struct StockNode {
    std::string code;
    std::string name;
    long long previousBid = -100, bid = kNoBid, bidQuantity = 0;
    int bidTime = 0;
    long long previousAsk = -100, ask = kNoAsk, askQuantity = 0;
    int askTime = 0;
    std::array<EntryList, 2> orders;                       // 0 buy, 1 sell
    std::array<std::map<std::string, long long>, 2> index; // market seq -> price
    std::array<std::uint8_t, 2> topChanged{};              // set when position 0 changes
};

struct MarketNode {
    std::string code;
    std::string name;                                                  // not filled
    long long previousAverage = 0, last = 0, bestBid = 0, bestAsk = 0; // hundredths
};

class MarketBook : public MarketBookOps, public DispatchTarget {
  public:
    enum Part { Market = 0, Quote = 1, Orders = 2 };

    explicit MarketBook(WindowContext &ctx);

    // Creation: builds the lists and sends the three queries.
    void start();
    // Every tick adds one to each running download's counter (the owner calls it each second).
    void tick();
    // The session ends: the waits stop and the held-back notices go.
    void endSession();
    bool downloading() const;
    bool downloading(Part p) const { return downloads_[p].downloading; }
    bool done(Part p) const { return downloads_[p].done; }

    // Records (240), file acknowledgements (600) and the quote reminder (509).
    void ReceiveDispatchData(int code, const std::string &text) override;
    void onRecord(const std::string &record);
    void onFileAck(const std::string &ack);
    void quoteReminder();

    // MarketBookOps
    std::string GetStockName(std::string_view code) const override;
    PriceCheck CheckQuotePrice(std::string_view stock, int side, std::string_view price) override;
    void BestOrdersList(std::vector<std::string> &lines) const override;
    void StockOrdersList(std::string_view stock, std::vector<std::string> &lines) const override;
    long long QuantityUpTo(std::string_view stock, std::string_view marketSeq,
                           std::string_view side) const override;
    int OrderListPosition(std::string_view stock) const override;
    void Rebuild() override;
    void setQuotePricePercent(double fraction) override;

    const std::vector<StockNode> &orderList() const { return stocks_; }
    const StockNode *stock(std::string_view code) const;
    StockNode *stock(std::string_view code);
    const std::vector<MarketNode> &marketList() const { return market_; }
    const MarketNode *marketNode(std::string_view code) const;
    // The trade and quote price percents, scaled by 1,000,000.
    long long tradePricePercent() const { return pt_; }
    long long quotePricePercent() const { return pq_; }

    // The entry line the dealing windows read (45 characters); a side without an entry: the
    // code left-aligned in 6 and 39 blanks.
    static std::string entryLine(const Entry &e);
    static std::string emptySide(std::string_view stock);

    // Asked for each side ('B' bid, 'S' ask) of each stock before the reminder names it.
    std::function<bool(std::string_view stock, char side)> reminderAllowed;
    // Progress lines of the maintenance view, and the lines kept so far (the newest last).
    std::function<void(const std::string &line)> onMemo;
    std::function<void()> onReset;
    const std::vector<std::string> &memo() const { return memo_; }

  private:
    struct Download {
        bool downloading = false;
        bool done = false;
        int counter = 0;
        std::string fileCode;
        std::vector<std::string> buffer;
    };

    void clear();
    void readPercents();
    void buildOrderList();
    void startDownload(Part p);
    void fail(Part p);
    void finish(Part p);
    void answer(Part p, const std::string &record);
    void processOrderFile(const std::vector<std::string> &lines);
    void processQuoteFile(const std::vector<std::string> &lines);
    void processMarketFile(const std::vector<std::string> &lines);
    void applyOrderChange(const std::string &record);
    void applyQuoteChange(const std::string &record);
    void applyMarketChange(const std::string &record);
    bool insertEntry(StockNode &s, Entry e);
    bool removeEntry(StockNode &s, int side, const std::string &marketSeq, Entry *removed);
    void log(const std::string &line, int level = 1);
    void memoLine(const std::string &line);
    int nowHhmmss() const;
    std::string now6() const;

    WindowContext &ctx_;
    std::string broker_;
    long long pt_ = 100000;   // 0.1
    long long pq_ = -1000000; // -1
    std::vector<StockNode> stocks_;
    std::map<std::string, std::size_t, std::less<>> stockIndex_;
    mutable std::string cacheCode_;
    mutable int cacheIndex_ = -1;
    std::vector<MarketNode> market_;
    std::map<std::string, std::size_t, std::less<>> marketIndex_;
    std::array<Download, 3> downloads_;
    bool readySent_ = false;
    std::vector<std::string> memo_;
};

} // namespace book
