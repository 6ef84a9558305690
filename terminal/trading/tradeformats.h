// The file lines of the trading windows.
//   TradeDetailLine   a line of the day's trade details (the net position query's file):
//                     trade type (1), broker (2-5), data date "yyyMMdd" in the Minguo calendar
//                     (29-35), stock (44-49), side (50, "1" buy), quantity in shares (58-65)
#pragma once

#include "shell/records.h"

namespace trading {

extern const LineLayout TradeDetailLine;

} // namespace trading
