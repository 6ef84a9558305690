// A market order book for tests of windows that use it: it knows no stocks and records the
// spread ratio it is given. Put it in place with setMarketBook.
#pragma once

#include "orders/bookaccess.h"

#include <optional>

class FakeMarketBook : public MarketBookOps {
  public:
    std::string GetStockName(std::string_view) const override { return {}; }
    PriceCheck CheckQuotePrice(std::string_view, int, std::string_view) override { return {}; }
    void BestOrdersList(std::vector<std::string> &) const override {}
    void StockOrdersList(std::string_view, std::vector<std::string> &) const override {}
    long long QuantityUpTo(std::string_view, std::string_view, std::string_view) const override {
        return -1;
    }
    int OrderListPosition(std::string_view) const override { return -1; }
    void Rebuild() override {}
    void setQuotePricePercent(double fraction) override { percent = fraction; }
    // The last spread ratio given; none before the first.
    std::optional<double> percent;
};
