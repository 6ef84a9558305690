// The rules of the quick quotation window (報價, tag 338), without widgets: the firm's
// quotation in one stock replaced in one step.
//
//   stocks     the firm's recommended stocks as "code left-aligned in 6" + "-" + name; the
//              stock on the wire is the trimmed code before the "-", padded to 6
//   fields     bid and ask price (at most 9999.99, in cents), lots (at most 5 digits) and odd
//              shares (at most 3 digits); a text that does not fit is refused
//   filling    leaving a price while the other is empty fills it (ask = trunc(bid x 100 / 95),
//              bid = ceil(ask x 95 / 100), in cents) and sets the filled side's lots by its
//              price (5 below 20, 3 below 100, else 2); a side entered with no volume gets the
//              same default
//   send       (報價, F12) checks the volumes, warns when bid >= ask and when the order book
//              refuses a price, then sends P02 bid, P02 ask, P01 bid (bid price above 0) and
//              P01 ask (ask price above 0), each with its own quotation sequence number
//   delete     P02 for each side whose price is above 0
//   answers    0810 matched by the sequence number in its reference against the numbers kept
//              for the last records sent; the message shows the record's label and "完成 " or
//              the status text
//
// Texts are code page 950 bytes. No waiting state: records go out at once.
#pragma once

#include "shell/records.h"
#include "trading/quoteports.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class WindowContext;

class QuickQuoteLogic {
  public:
    enum Side { Bid = 0, Ask = 1 };
    enum Field { BidPrice, BidLots, BidOdd, AskPrice, AskLots, AskOdd, FieldCount };
    // The records the window keeps sequence numbers for, in sending order.
    enum Slot { DeleteBid, DeleteAsk, EnterBid, EnterAsk, SlotCount };

    static constexpr long long kMaxPriceCents = 999999; // 9999.99
    static constexpr int kMaxLots = 99999;
    static constexpr int kMaxOdd = 999;

    QuickQuoteLogic(WindowContext &ctx, QuotePorts ports);

    // ---- stocks ----
    const std::vector<std::string> &stockItems() const { return items_; }
    // The chosen item (-1: none) and its text.
    int stockIndex() const { return stockIndex_; }
    std::string stockText() const;
    // The code the records carry: the trimmed text before the "-" ("" when none is chosen).
    std::string stockCode() const;
    // The dealer chose another item: the fields are cleared.
    void selectStock(int index);
    // Selects the item of a code (trimmed) and clears the fields; false (nothing chosen) when
    // the code is not among the items.
    bool showStock(const std::string &code);

    // ---- fields ----
    // Takes a field's typed text; false (value unchanged) when it does not fit the field.
    bool setText(Field field, const std::string &text);
    // A field's text: prices "0.00" form and empty when zero; volumes plain, empty when zero.
    std::string text(Field field) const;
    long long priceCents(Side side) const { return price_[side]; }
    long long shares(Side side) const { return lots_[side] * 1000LL + odd_[side]; }
    // The dealer left a price field.
    void leavePrice(Side side);
    void clearFields();

    // ---- actions ----
    // 報價: true when the records went out.
    bool send();
    // The delete button.
    void deleteQuote();
    void onRecord(const std::string &record);

    // ---- shown ----
    const std::string &message() const { return message_; }

    // The fill and default rules, in cents.
    static long long AskFromBid(long long bidCents);
    static long long BidFromAsk(long long askCents);
    static int DefaultLots(long long priceCents);

    std::function<void()> onChanged;

  private:
    void setDefaultLots(Side side);
    // The first volume message that refuses the quotation; empty when the volumes pass.
    std::string volumeProblem() const;
    bool confirmPrices();
    // A record of the layout for one side: header, resend "N", seq, stock, side.
    RecordBuilder record(const RecordLayout &layout, Side side, int seq) const;
    std::string deletion(Side side, int seq) const;
    std::string entry(Side side, int seq) const;
    void setMessage(const std::string &text);
    void changed();

    WindowContext &ctx_;
    QuotePorts ports_;
    std::vector<std::string> items_;
    std::vector<std::string> codes_;
    int stockIndex_ = -1;
    std::array<long long, 2> price_{};
    std::array<int, 2> lots_{};
    std::array<int, 2> odd_{};
    // The five-digit sequence numbers of the last records sent ("" for none).
    std::array<std::string, SlotCount> kept_;
    std::string message_;
};
