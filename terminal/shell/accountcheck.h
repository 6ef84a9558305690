// The check digit rule of investor accounts.
#pragma once

#include <string>

// The check digit of an account's first six digits for a broker: broker b1..b4 (digits as
// their value, "A"-"Z" as 0-25, "a"-"z" as 1-26), account digits a1..a6; (10 - s mod 10) mod
// 10 with s = b1 + a1 + b4 + a4 + 3(b2 + a2 + a5) + 7(b3 + a3 + a6). -1 for a broker code of
// other characters. broker must have 4 characters and six 6 digits.
int AccountCheckDigit(const std::string &broker, const std::string &six);
// A seven-digit account whose last digit is the check digit of its first six for the broker.
bool AccountCheckDigitValid(const std::string &broker, const std::string &account);
