// A market order book kept as plain tables, for tests of the windows that read the book: per
// stock the other brokers' orders of each side in book order, handed over as the book does
// (entry lines of 45 + 45 characters, cumulative quantities, list positions).
#pragma once

#include "orders/bookformats.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_book.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

// A FakeMarketBook whose overrides read the public stocks table. Tests fill it through stock(code)
// and push orders into a side, top of book first.
class TableBook : public FakeMarketBook {
  public:
    struct Order {
        std::string marketSeq; // 7
        std::string broker;    // 4
        long long cents = 0;
        long long shares = 0;
    };
    struct Stock {
        std::string code;
        std::array<std::vector<Order>, 2> sides; // buy, sell; top first
    };
    std::vector<Stock> stocks;

    // Matches the code exactly and untrimmed, unlike find(); an unknown code is appended. A
    // returned reference becomes invalid once a later call appends.
    Stock &stock(const std::string &code) {
        for (Stock &s : stocks)
            if (s.code == code) return s;
        stocks.push_back({code, {}});
        return stocks.back();
    }
    // Trims the queried code but compares it with the stored code as it is.
    const Stock *find(std::string_view code) const {
        for (const Stock &s : stocks)
            if (s.code == Trim(code)) return &s;
        return nullptr;
    }

    // Builds one 45-character half of a book line. Without an order it is the code padded right to
    // 6 plus 39 spaces, 6 + 39 = 45. With an order the code is padded left, side 0 gives "1" and
    // side 1 gives "2", and the other fields are constants.
    static std::string entry(const std::string &code, const Order *o, int side) {
        if (!o) return PadRightTo(code, 6) + std::string(39, ' ');
        const LineLayout &t = book::EntryLine;
        std::string line;
        t.set(line, "stock", PadLeftTo(code, 6, ' '));
        t.set(line, "orderNo", "00001");
        t.set(line, "broker", o->broker);
        t.set(line, "marketSeq", o->marketSeq);
        t.set(line, "kind", "1");
        t.set(line, "side", side == 0 ? "1" : "2");
        t.setScaled(line, "price", o->cents);
        t.setScaled(line, "quantity", o->shares);
        t.set(line, "time", "100000");
        return line;
    }
    static std::string line(const Stock &s, std::size_t i) {
        // A side shorter than i gives a blank half.
        auto at = [&](int side) { return i < s.sides[side].size() ? &s.sides[side][i] : nullptr; };
        return entry(s.code, at(0), 0) + entry(s.code, at(1), 1);
    }

    void BestOrdersList(std::vector<std::string> &lines) const override {
        // Only the top line of each stock that has any order, in insertion order.
        for (const Stock &s : stocks)
            if (!s.sides[0].empty() || !s.sides[1].empty()) lines.push_back(line(s, 0));
    }
    void StockOrdersList(std::string_view code, std::vector<std::string> &lines) const override {
        const Stock *s = find(code);
        if (!s) return;
        const std::size_t n = std::max(s->sides[0].size(), s->sides[1].size());
        for (std::size_t i = 0; i < n; ++i)
            lines.push_back(line(*s, i));
    }
    long long QuantityUpTo(std::string_view code, std::string_view seq,
                           std::string_view side) const override {
        const Stock *s = find(code);
        if (!s) return -1;
        long long sum = 0;
        // Side "1" is the buy side and any other value is the sell side. Shares are summed from
        // the top up to and including the matching seq: 1000, 2000 and 500 with the second seq
        // give 3000. A missing stock or seq gives -1.
        for (const Order &o : s->sides[side == "1" ? 0 : 1]) {
            sum += o.shares;
            if (o.marketSeq == Trim(seq)) return sum;
        }
        return -1;
    }
    int OrderListPosition(std::string_view code) const override {
        // The position is the stock's index in stocks, or -1.
        for (std::size_t i = 0; i < stocks.size(); ++i)
            if (stocks[i].code == Trim(code)) return static_cast<int>(i);
        return -1;
    }
};
