// The library refuses to start a session close to local midnight. The terminal's and the
// simulator's tests and the benchmarks run real sessions against gatesim on the real clock, so
// each such program moves its own local time to around noon before main() runs (gatesim, started
// by it, inherits the zone): they then pass whatever the hour of the run. Set CORVANE_KEEP_TZ to
// keep the machine's zone.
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
