/*
 * Supplies the library's wall clock. clkNow returns the time from a source function stored in an
 * atomic pointer when one is installed, and otherwise the system clock split into seconds and
 * milliseconds. clkUtc and clkLocal break seconds down with the reentrant calls.
 */
#include "clock.h"

#include <atomic>
#include <chrono>

namespace gl {

namespace {
std::atomic<clkSourceFn> g_source{nullptr};

clkTime realNow() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // For example, 1700000000123 ms gives {1700000000, 123}.
    return {ms / 1000, static_cast<int>(ms % 1000)};
}
} // namespace

clkTime clkNow() {
    clkSourceFn fn = g_source.load(std::memory_order_acquire);
    return fn ? fn() : realNow();
}

void clkSetSource(clkSourceFn fn) { g_source.store(fn, std::memory_order_release); }

std::tm clkUtc(std::int64_t sec) {
    std::tm tm {};
    std::time_t t = static_cast<std::time_t>(sec);
    gmtime_r(&t, &tm);
    return tm;
}

std::tm clkLocal(std::int64_t sec) {
    std::tm tm {};
    std::time_t t = static_cast<std::time_t>(sec);
    localtime_r(&t, &tm);
    return tm;
}

} // namespace gl
