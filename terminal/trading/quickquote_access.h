// How the quotation sheet reaches its quick quotation window without linking to it: the quick
// window's view file registers the opener from a static object.
//
//   OpenQuickQuote   opens the sheet's quick quotation window on a stock (code, trimmed),
//                    placed 30 px right of and 150 px below the sheet, or, when `current` (the
//                    window this sheet opened before and has not yet been told is closed) is
//                    given, brings it forward and tells it the stock. Returns the window, or
//                    nullptr when none can be opened. The window tells the sheet it closed
//                    with dispatch code 510 (svc::dispQuickQuoteClosed).
#pragma once

#include <functional>
#include <string>

class QWidget;
class TChildWindow;

using QuickQuoteOpener =
    std::function<QWidget *(TChildWindow &sheet, QWidget *current, const std::string &stock)>;

QWidget *OpenQuickQuote(TChildWindow &sheet, QWidget *current, const std::string &stock);
// Installs the opener (the quick window's view file does, at start-up); returns the one before.
QuickQuoteOpener setQuickQuoteOpener(QuickQuoteOpener opener);
