// The library's wall clock. Production reads the real clock; tests may install their own
// source so that date rollover, midnight rules and SendingTime can be shown without waiting.
#pragma once

#include <cstdint>
#include <ctime>

namespace gl {

struct clkTime {
    std::int64_t sec = 0; // seconds since 1970 (UTC)
    int msec = 0;         // 0-999
};

using clkSourceFn = clkTime (*)();

// Current wall-clock time.
clkTime clkNow();
// Installs a time source; nullptr restores the real clock. Not thread-safe against clkNow
// callers of other threads beyond the atomic swap of the pointer.
void clkSetSource(clkSourceFn fn);

// Broken-down time of t in UTC and in local time (TZ rules of the process).
std::tm clkUtc(std::int64_t sec);
std::tm clkLocal(std::int64_t sec);

} // namespace gl
