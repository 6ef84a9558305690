// The market order book as the other trading windows reach it: one process-wide instance
// (created hidden by the first full login of the trading edition, rebuilt by later logins,
// never freed before the program ends). Tests put a book of their own in its place.
//
//   GetStockName       the stock table's name of a code; "??????" when unknown
//   CheckQuotePrice    whether a quotation price may be sent (side 0 bid, 1 ask), with the
//                      message to show when it may not
//   BestOrdersList     a line per recommended stock with orders: its best buy and best sell
//                      entry (45 + 45 characters)
//   StockOrdersList    a stock's book, a line per rank: the i-th buy and i-th sell entry
//   QuantityUpTo       shares from the top of a side down to an order (64 bits); -1 when the
//                      stock, the side or the order is not found
//   OrderListPosition  the index of a recommended stock; -1 when the firm does not recommend it
//   setQuotePricePercent  the spread allowed against the previous quotation (a fraction;
//                      0 or below: not checked)
#pragma once

#include <string>
#include <string_view>
#include <vector>

class MarketBookOps {
  public:
    virtual ~MarketBookOps() = default;
    struct PriceCheck {
        bool ok = false;
        std::string message; // code page 950
    };
    virtual std::string GetStockName(std::string_view code) const = 0;
    virtual PriceCheck CheckQuotePrice(std::string_view stock, int side,
                                       std::string_view price) = 0;
    virtual void BestOrdersList(std::vector<std::string> &lines) const = 0;
    virtual void StockOrdersList(std::string_view stock, std::vector<std::string> &lines) const = 0;
    virtual long long QuantityUpTo(std::string_view stock, std::string_view marketSeq,
                                   std::string_view side) const = 0;
    virtual int OrderListPosition(std::string_view stock) const = 0;
    virtual void Rebuild() = 0;
    virtual void setQuotePricePercent(double fraction) = 0;
};

// The book in use; nullptr before the first full login of the trading edition.
MarketBookOps *marketBook();
// Puts a book in place (tests; the book itself when it is created); returns the one before.
MarketBookOps *setMarketBook(MarketBookOps *book);
