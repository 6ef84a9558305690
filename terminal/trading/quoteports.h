// What the quotation windows ask of the rest of the terminal besides their window context,
// behind small ports that tests replace:
//   checkPrice       the market order book's quotation price check (side 0 bid, 1 ask)
//   reminderAllowed  the quote alarm settings: may a reminder name this side ('B' or 'S')
//   confirmPrice     the quotation warning (報價提示): true for "強制報價", which is logged
//                    "報價警示確認強制報價: " + the message
// QuotePorts::live(ctx) puts the program's own behind them: the process-wide order book
// (a price is accepted while there is none), the login's quote alarm settings (every side
// allowed without them) and the dialog service.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;
class WindowContext;

struct QuotePriceCheck {
    bool ok = true;
    std::string message; // code page 950
};

struct QuotePorts {
    std::function<QuotePriceCheck(std::string_view stock, int side, std::string_view price)>
        checkPrice;
    std::function<bool(std::string_view stock, char side)> reminderAllowed;
    std::function<bool(const std::string &message)> confirmPrice;

    static QuotePorts live(WindowContext &ctx, QWidget *parent = nullptr);
};

// The quotation warning through the context's dialog service (code page 950 message); true
// for "強制報價", logged "報價警示確認強制報價: " + message.
bool ConfirmQuotePrice(WindowContext &ctx, const std::string &message, QWidget *parent = nullptr);
