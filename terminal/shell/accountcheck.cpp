/*
 * Computes an account's check digit from the broker code and the account's first six digits, and
 * validates seven-digit accounts, first checking the lengths and digits that the computation
 * assumes.
 */
#include "shell/accountcheck.h"

#include "shell/texthelpers.h"

namespace {
int brokerDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return -1;
}

} // namespace

int AccountCheckDigit(const std::string &broker, const std::string &six) {
    int b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = brokerDigit(broker[static_cast<std::size_t>(i)]);
        if (b[i] < 0) return -1;
    }
    int a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = six[static_cast<std::size_t>(i)] - '0';
    // For broker 1021 and 000001: s = 1 + 1 + 7·(2 + 1) = 23, so the digit is (10 - 3) % 10 = 7; a
    // sum ending in 0 gives 0.
    int s = b[0] + a[0] + b[3] + a[3] + 3 * (b[1] + a[1] + a[4]) + 7 * (b[2] + a[2] + a[5]);
    return (10 - s % 10) % 10;
}

bool AccountCheckDigitValid(const std::string &broker, const std::string &account) {
    if (broker.size() != 4 || account.size() != 7 || !IsDigitText(account)) return false;
    int d = AccountCheckDigit(broker, account.substr(0, 6));
    // A broker character outside digits and letters gives -1, which fails this test.
    return d >= 0 && account[6] - '0' == d;
}
