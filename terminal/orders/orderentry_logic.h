// The order entry strip's rules without widgets: the fields and their checks, the warnings
// before a send, the new order and change records, the answer with its texts, the time-out and
// resend, the change requests passed by the order list, the market data reference prices and
// the strip's order log.
//
//   fields        texts as code page 950 bytes; side and unit as flags; an invalid mark per
//                 field (set by a failed check, removed when the field is entered)
//   input states  idle (everything), waiting (an answer is awaited: nothing but hide and swap),
//                 change (an order passed by the order list: quantity, send, clear)
//   in flight     the one record sent and unanswered; an answer is matched to it by the order
//                 and trade sequence number it echoes. A record given up after a time-out is
//                 kept by its sequence number: its late acceptance still reaches the order list
//                 (503 / 502) and steps the order number past it; any other answer is logged
//                 and ignored
//   counters      the order and trade sequence number and the next order number come from the
//                 login's session services
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class WindowContext;

namespace orders {

struct SentRecord;

class OrderEntryLogic {
  public:
    enum class Field { None, Broker, OrderNo, Account, Stock, Side, Price, Volume, Unit };
    enum class State { Idle, Waiting, Change };

    explicit OrderEntryLogic(WindowContext &ctx);
    ~OrderEntryLogic();
    OrderEntryLogic(const OrderEntryLogic &) = delete;
    OrderEntryLogic &operator=(const OrderEntryLogic &) = delete;

    // Creation: settings, the market data query, presets, the first order number.
    void start();
    // The strip became active: outside change mode the order number is brought up to the next.
    void activate();

    // ---- fields ----
    const std::string &text(Field f) const;
    void setText(Field f, const std::string &text); // typed by the dealer
    bool invalid(Field f) const;
    bool buy() const { return buy_; }
    bool lots() const { return lots_; }
    void toggleSide();
    void toggleUnit();
    // Entering a field removes its mark (and presets the order number, account or stock).
    void enter(Field f);
    // Leaving a field runs its check; false when the focus should stay in it.
    bool leave(Field f);
    // Whether the dealer may type into the field / press the buttons in the current state.
    bool enabled(Field f) const;
    bool brokerEditable() const { return brokerEditable_; }
    bool sendEnabled() const { return state_ != State::Waiting; }
    bool overLimitEnabled() const { return state_ == State::Idle; }
    bool clearEnabled() const { return state_ != State::Waiting; }
    State state() const { return state_; }
    bool changeMode() const { return changeMode_; }
    // Price before quantity (true) or quantity before price.
    bool priceFirst() const { return priceFirst_; }
    void swapOrder();
    // "價格" or "價格(" + currency name + ")", red for a stock not traded in TWD.
    std::string priceLabel() const;
    bool priceLabelForeign() const;
    // The stock list as the drop-down shows it: code " - " name.
    std::vector<std::string> stockItems() const;
    // The hidden quantity before the change and market sequence number of the changed order.
    const std::string &changeQuantity() const { return labVolume_; }
    const std::string &changeSeq() const { return labOrderSeq_; }

    // ---- buttons ----
    // 下單 (normal order or change) and 超限單; false when nothing was sent.
    bool send();
    bool sendOverLimit();
    void clear();
    // 隱藏: clears an order being changed first; the view hides.
    void hide();
    // The strip closes: an order being changed is given back to the order list.
    void close();

    // ---- received ----
    void receiveRecord(const std::string &record); // 240
    void changeRequest(const std::string &text);   // 501
    void fileAck(const std::string &ack);          // 600
    void timedOut();                               // the answer wait ran out

    // Reference prices (price x 100) by stock, from the market data file.
    const std::map<std::string, long long> &referencePrices() const { return refPrices_; }
    double priceRange() const { return range_; }
    int lotLimit() const { return lotLimit_; }
    int oddLotLimit() const { return oddLot_; }

    // Price x 100 outside the fixed hard limits around a reference price x 100.
    static bool OutsideHardLimits(long long priceCents, long long refCents);
    // The price warning's bounds x 100 for a reference price x 100 and a range.
    static std::pair<long long, long long> WarningBounds(long long refCents, double range);

    // ---- to the view ----
    std::function<void()> onChanged;    // fields, marks or state changed
    std::function<void(Field)> onFocus; // move the focus to a field
    std::function<void()> onHide;       // hide the strip
    std::function<void()> onFocusNext;  // the answer was handled: focus and move on

  private:
    struct Private;
    std::unique_ptr<Private> d_;
    WindowContext &ctx_;

    State state_ = State::Idle;
    bool changeMode_ = false;
    bool buy_ = true;
    bool lots_ = true;
    bool priceFirst_ = true;
    bool brokerEditable_ = false;
    std::string labVolume_, labOrderSeq_;
    double range_ = 0.3;
    int lotLimit_ = 499;
    int oddLot_ = 100;
    std::map<std::string, long long> refPrices_;

    bool sendNew(int kind);
    bool sendChange();
    // Sends the record now held in flight, logs it and waits for its answer.
    bool transmit();
    void answer(const std::string &record);
    void lateAnswer(const std::string &record, const SentRecord &sent);
};

} // namespace orders
