// The trade price-limit file: one line per recommended stock, 20 bytes, the stock code and its
// two limits as "0000.00" prices (seven blanks: no limit). Building and checking lines needs
// nothing but the field table, so the import check runs without widgets (and under the fuzzer).
//
//   PriceLimitLine        the line's field table: code 6, buyLimit 7, sellLimit 7
//   kNoBuyLimit ...       limits in hundredths; the two "no limit" values of the table
//   PriceLimitFileLine    the line of one stock
//   CheckPriceLimitFile   every line of a file's bytes checked, with the first fault of each
#pragma once

#include "shell/records.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace maint {

extern const LineLayout PriceLimitLine;

// Limits are kept in hundredths.
inline constexpr long long kNoBuyLimit = 1000000;  // 10000.00: no upper limit for buying
inline constexpr long long kNoSellLimit = -100;    // -1.00: no lower limit for selling
inline constexpr long long kLowestLimit = 1;       // 0.01
inline constexpr long long kHighestLimit = 999999; // 9999.99

// The file line of a stock: the code blank-filled to six, each limit as "0000.00" or seven
// blanks when it is the "no limit" value (or cannot be written).
std::string PriceLimitFileLine(std::string_view code, long long buy, long long sell);

// One line of an imported file as checked.
struct PriceLimitLineCheck {
    enum class Fault {
        None,
        TooShort,      // fewer than 20 bytes
        TooLong,       // more than 20 bytes
        BadBytes,      // not code page 950 text (a lone lead byte, a bad trail byte)
        UnknownCode,   // not a stock of the table
        BuyNotNumber,  // not a number, or not above 0
        BuyTooHigh,    // above 9999.99
        SellNotNumber, // not a number, or below 0
        SellTooHigh,   // above 9999.99
        BuyAboveSell,  // both given, buy above sell
    };
    std::string line; // the line as read (without its line end)
    Fault fault = Fault::None;
    std::string code;    // trimmed
    std::string buyText; // the limit fields, trimmed ("" when blank)
    std::string sellText;
    long long buy = kNoBuyLimit; // what a good line stores (blank: the "no limit" values)
    long long sell = kNoSellLimit;
};

// Splits a file's bytes into lines and checks each: its length, its bytes, its code against
// known(code), its limits (a blank buy limit counts as 9999.99, a blank sell limit as 0.00).
std::vector<PriceLimitLineCheck>
CheckPriceLimitFile(std::string_view bytes, const std::function<bool(std::string_view)> &known);

// True when bytes are well-formed code page 950: ASCII, or a lead byte 0x81-0xFE followed by a
// trail byte 0x40-0x7E or 0xA1-0xFE.
bool WellFormedCp950(std::string_view bytes);

} // namespace maint
