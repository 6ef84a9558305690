/*
 * Default Clock: milliseconds come from the monotonic steady clock, wall-clock texts from the
 * local-time helpers, and systemClock returns one shared static instance.
 */
#include "simclock.h"

#include "text.h"

#include <chrono>

namespace gs {

std::int64_t Clock::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Clock::hhmmss() const {
    return nowHhmmss();
}

std::string Clock::yyyymmdd() const {
    return todayYyyymmdd();
}

const Clock &systemClock() {
    static const Clock clock;
    return clock;
}

} // namespace gs
