// The trade price-limit table: per recommended stock of the firm, an upper limit for buying
// prices and a lower limit for selling prices, which the dealing window enforces. One table for
// the process: every full login of the trading edition fills it with the firm's recommended
// stocks (code and name, limits not set), keeping the limits of stocks that are still
// recommended; nothing is saved by itself (the maintenance window exports and imports it).
// UI thread only.
#pragma once

#include "maintenance/pricelimitfile.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ReferenceData;
struct SessionIdentity;

struct PriceLimit {
    std::string code;                     // trimmed
    std::string name;                     // code page 950
    long long buy = maint::kNoBuyLimit;   // hundredths; kNoBuyLimit: none
    long long sell = maint::kNoSellLimit; // hundredths; kNoSellLimit: none

    bool hasBuyLimit() const { return buy != maint::kNoBuyLimit; }
    bool hasSellLimit() const { return sell != maint::kNoSellLimit; }
};

class TradePriceLimits {
  public:
    // The entry of a stock code (blanks around it ignored); nullptr when it is not in the table.
    const PriceLimit *find(std::string_view code) const;
    PriceLimit *find(std::string_view code);
    // The entries in code order.
    const std::vector<PriceLimit> &entries() const { return entries_; }
    std::vector<PriceLimit> &entries() { return entries_; }

    // Makes the table the given stocks (code, name), both limits unset, except that a stock
    // already in the table keeps its limits.
    void refill(const std::vector<std::pair<std::string, std::string>> &stocks);

  private:
    std::vector<PriceLimit> entries_;
};

// The process-wide table (a full login of the trading edition also puts it into the session's
// services, where get<TradePriceLimits>() finds it).
TradePriceLimits &tradePriceLimits();

// The firm's recommended stocks: the recommending-broker entries of the firm's broker code, with
// the stock table's names, in code order without repeats.
std::vector<std::pair<std::string, std::string>> RecommendedStocks(const ReferenceData &reference,
                                                                   const SessionIdentity &identity);
