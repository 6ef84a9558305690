// Cutting complete FIX messages out of a byte stream.
//
// A message is "8=FIX" ... SOH (that SOH within the first 21 bytes), "9=" 1-10 digits SOH,
// exactly BodyLength bytes starting with "35=", then "10=" up to three digits SOH: the shape the
// library's own scanner accepts. The framer never waits: it reports a complete message, that
// more bytes are needed, or how many bytes of garbage to drop before the next "8=FIX".
#pragma once

#include <cstddef>
#include <string_view>

namespace gs {

inline constexpr std::size_t kFrameMaxMsg = 2047; // longest message the library reads

enum class FrameKind {
    Complete, // a whole message of `size` bytes starts at offset 0
    NeedMore, // the bytes so far may begin a message; wait for more
    Garbage,  // drop `size` bytes (at least 1): they cannot begin a message
};

// Why bytes are garbage: no message begins there, or a message began ("8=FIX" and a
// BeginString) but its header is broken or announces more than kFrameMaxMsg bytes.
enum class FrameFault { None, BrokenHeader, TooLong };

struct Frame {
    FrameKind kind;
    std::size_t size;
    FrameFault fault = FrameFault::None;
};

// Looks at the start of buf. Garbage covers everything before the next "8=FIX" that lies at
// least one byte in (or the whole buffer but its last four bytes when none is found).
Frame frameNext(std::string_view buf);

} // namespace gs
