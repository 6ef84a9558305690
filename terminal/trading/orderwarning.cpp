/*
 * Shows the order warning through the context's dialog service, with both texts converted from
 * code page 950, and logs the details only when the dealer goes on.
 */
#include "trading/orderwarning.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/windowcontext.h"

bool ConfirmOrderWarning(WindowContext &ctx, const std::string &warning, const std::string &details,
                         QWidget *parent) {
    if (!ctx.dialogs().orderWarning(parent, cp950::toUnicode(warning), cp950::toUnicode(details)))
        return false;
    ctx.log(cp950::lit("委託警示確認下單: ") + details);
    return true;
}
