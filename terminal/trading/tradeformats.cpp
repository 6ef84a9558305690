/*
 * Defines the fixed-width layout of a trade detail line and registers it under layout group 900.
 * The nine field widths sum to the 65-character line length, so broker takes characters 2-5,
 * dataDate 29-35, stock 44-49 and quantity 58-65.
 */
#include "trading/tradeformats.h"

namespace trading {

using Kind = FieldSpec::Kind;

// Fields run in order with no gaps. Only quantity is read as a number; the filler fields only hold
// the offsets of the fields after them.
const LineLayout TradeDetailLine = LineLayout::Line("tradeDetail", 65,
                                                    {{"tradeType", 1},
                                                     {"broker", 4},
                                                     {"filler1", 23},
                                                     {"dataDate", 7},
                                                     {"filler2", 8},
                                                     {"stock", 6},
                                                     {"side", 1},
                                                     {"filler3", 7},
                                                     {"quantity", 8, Kind::Number}});

namespace {
const LayoutGroup kTradingLines{900, ""};
// Registering at namespace scope adds the layout to group 900 when the program starts, before any
// lookup by group.
const LayoutRegistration tradingLines{kTradingLines, {&TradeDetailLine}};
} // namespace

} // namespace trading
