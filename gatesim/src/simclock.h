// The clock of the simulated servers: monotonic milliseconds for timers and ticks, and the
// local wall-clock texts records carry. Tests hand in their own.
#pragma once

#include <cstdint>
#include <string>

namespace gs {

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic milliseconds.
    virtual std::int64_t nowMs() const;
    // Local time hhmmss and date yyyymmdd.
    virtual std::string hhmmss() const;
    virtual std::string yyyymmdd() const;
};

// The system's clock.
const Clock &systemClock();

} // namespace gs
