// The library refuses to start a session close to local midnight. Terminal tests run real
// sessions against the simulator on the real clock, so every terminal test program moves its
// own local time to around noon before main() runs: the tests then pass whatever the hour of
// the run. Set CORVANE_KEEP_TZ to keep the machine's zone.
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct NoonZone {
    NoonZone() {
        if (std::getenv("CORVANE_KEEP_TZ")) return;
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        int offset = 12 - utc.tm_hour; // local = UTC + offset hours, from -11 to +12
        char tz[32];
        std::snprintf(tz, sizeof tz, "NOON%+d", -offset); // POSIX zones count westwards
        setenv("TZ", tz, 1);
        tzset();
    }
} g_noonZone;

} // namespace
