/*
 * Keeps one process-wide sink in a function-local static; install swaps it and add calls it only
 * when it is non-empty.
 */
#include "shell/logsink.h"

#include <utility>

namespace shelllog {
namespace {
Sink &current() {
    static Sink sink;
    return sink;
}
} // namespace

Sink install(Sink sink) {
    return std::exchange(current(), std::move(sink));
}

void add(const std::string &text, int level) {
    if (current()) current()(text, level);
}

} // namespace shelllog
