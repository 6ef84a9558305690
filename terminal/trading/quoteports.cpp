/*
 * Fills QuotePorts with the running terminal's own services. The price check asks the process-wide
 * market book; when there is none it returns a default QuotePriceCheck, which is ok with no
 * message. The reminder check allows every side when there is no session or no quote alarm. The
 * price confirmation goes through ConfirmQuotePrice.
 */
#include "trading/quoteports.h"

#include "controls/cp950.h"
#include "orders/bookaccess.h"
#include "shell/dialogs.h"
#include "shell/session_services.h"
#include "shell/windowcontext.h"
#include "trading/quotealarm.h"

bool ConfirmQuotePrice(WindowContext &ctx, const std::string &message, QWidget *parent) {
    if (!ctx.dialogs().quotePriceWarning(parent, cp950::toUnicode(message))) return false;
    ctx.log(cp950::lit("報價警示確認強制報價: ") + message);
    return true;
}

QuotePorts QuotePorts::live(WindowContext &ctx, QWidget *parent) {
    QuotePorts p;
    p.checkPrice = [](std::string_view stock, int side, std::string_view price) {
        QuotePriceCheck r;
        if (MarketBookOps *b = marketBook()) {
            MarketBookOps::PriceCheck c = b->CheckQuotePrice(stock, side, price);
            r.ok = c.ok;
            r.message = std::move(c.message);
        }
        return r;
    };
    // ctx is captured by reference, so these ports must not be called after the window context is
    // gone.
    p.reminderAllowed = [&ctx](std::string_view stock, char side) {
        SessionServices *session = ctx.session();
        const TzelQuoteAlarm *alarm = session ? session->get<TzelQuoteAlarm>() : nullptr;
        return !alarm || alarm->ReminderAllowed(stock, side);
    };
    p.confirmPrice = [&ctx, parent](const std::string &message) {
        return ConfirmQuotePrice(ctx, message, parent);
    };
    return p;
}
