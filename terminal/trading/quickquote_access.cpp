/*
 * Keeps a single process-wide opener in a function-local static, so the quick window's file can
 * install it during static initialisation before the first call.
 */
#include "trading/quickquote_access.h"

#include <utility>

namespace {
QuickQuoteOpener &opener() {
    static QuickQuoteOpener o;
    return o;
}
} // namespace

QWidget *OpenQuickQuote(TChildWindow &sheet, QWidget *current, const std::string &stock) {
    return opener() ? opener()(sheet, current, stock) : nullptr;
}

QuickQuoteOpener setQuickQuoteOpener(QuickQuoteOpener o) {
    return std::exchange(opener(), std::move(o));
}
