// The checks of an allocation or retention line before it joins the upload list, and the
// conversion of a typed amount to its 9(12)v9(4) digits. Pure functions over code page 950 texts.
#pragma once

#include "shell/accountcheck.h"

#include <optional>
#include <string>
#include <vector>

namespace decl {

// The entry form's fields (typed values, code page 950). side is "B", "S" or empty.
struct AllocationEntry {
    std::string date, broker, account, stock, side, tradeNo, orderNo, reBroker;
    std::string investor, shares, amount;
};

struct RetentionEntry {
    std::string date, broker, account, stock, side;
};

struct CheckResult {
    std::vector<std::string> messages; // in the order shown, code page 950
    bool clearAmount = false;          // the amount was too large: the field is emptied
    bool ok() const { return messages.empty(); }
};

// Checks a typed allocation entry (amountFromFile: the amount is the file's 16 digits).
CheckResult CheckAllocation(const AllocationEntry &e, bool amountFromFile = false);
// Checks a retention entry; besides the fields, the account must be "995555" with its check
// digit for the broker.
CheckResult CheckRetention(const RetentionEntry &e);
// The one message box text of failed checks: the heading and one numbered line per message.
std::string CheckMessageText(const CheckResult &r);

// A typed amount ("123.45") as 16 digits 9(12)v9(4) ("0000000001234500"); nullopt when it is
// no such number.
std::optional<std::string> AmountDigits(const std::string &typed);

// The retention account of a broker: "995555" with its check digit ("" for a bad broker code).
std::string RetentionAccount(const std::string &broker);

// Entries from and to allocation lines (98 bytes).
AllocationEntry AllocationEntryOf(const std::string &line);
RetentionEntry RetentionEntryOf(const std::string &line);
// A checked entry as its line: texts padded right with blanks, numbers left with "0", the
// amount as 16 digits.
std::string AllocationLineOf(const AllocationEntry &e, bool amountFromFile = false);
std::string RetentionLineOf(const RetentionEntry &e);
// True for a retention line (offset 75 "R").
bool IsRetentionLine(const std::string &line);

} // namespace decl
