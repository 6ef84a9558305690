/*
 * Helpers for the channel tests: a clock check against the library's nightly refusal window, and
 * the login request builder.
 */
#include "channel_fixture.h"

#include <ctime>

namespace chantest {

bool nearMidnight() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int s = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return s >= 23 * 3600 + 45 * 60 || s <= 15 * 60; // with a margin for the test's own length
}

std::string loginRecord(const std::string &broker, const std::string &user,
                        const std::string &password) {
    // Cuts or space-fills to n bytes, e.g. user "AB" becomes "AB" plus six blanks.
    auto pad = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    return "030201QAX " + broker.substr(0, 2) + "05120005" + "0512" + pad(user, 8) +
           pad(password, 8) + broker + "00410";
}

} // namespace chantest
