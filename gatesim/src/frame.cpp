#include "frame.h"

#include <cstdint>

namespace gs {
namespace {

constexpr char kSoh = '\x01';
constexpr std::string_view kBegin = "8=FIX";
constexpr std::size_t kBeginMax = 21; // the SOH after BeginString lies within these bytes

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes to drop when the message at offset 0 is garbled: up to the next "8=FIX" after offset
// 0, or all but a tail that might still be the start of one.
Frame garbage(std::string_view buf) {
    std::size_t next = buf.find(kBegin, 1);
    if (next != std::string_view::npos) return {FrameKind::Garbage, next};
    std::size_t keep = kBegin.size() - 1;
    std::size_t drop = buf.size() > keep ? buf.size() - keep : 0;
    // Keep the tail only when it can still begin "8=FIX".
    while (drop < buf.size() && kBegin.substr(0, buf.size() - drop) != buf.substr(drop))
        ++drop;
    return {FrameKind::Garbage, drop == 0 ? 1 : drop};
}

Frame broken(std::string_view buf, FrameFault fault) {
    Frame f = garbage(buf);
    f.fault = fault;
    return f;
}

} // namespace

Frame frameNext(std::string_view buf) {
    if (buf.empty()) return {FrameKind::NeedMore, 0};
    // BeginString.
    std::size_t n = buf.size() < kBegin.size() ? buf.size() : kBegin.size();
    if (buf.substr(0, n) != kBegin.substr(0, n)) return garbage(buf);
    if (buf.size() <= kBegin.size()) return {FrameKind::NeedMore, 0};
    std::size_t soh1 = buf.find(kSoh, kBegin.size());
    if (soh1 == std::string_view::npos)
        return buf.size() >= kBeginMax ? garbage(buf) : Frame{FrameKind::NeedMore, 0};
    if (soh1 >= kBeginMax) return garbage(buf);
    // BodyLength.
    std::size_t p = soh1 + 1;
    for (std::size_t i = 0; i < 2; ++i) {
        if (p + i >= buf.size()) return {FrameKind::NeedMore, 0};
        if (buf[p + i] != "9="[i]) return broken(buf, FrameFault::BrokenHeader);
    }
    p += 2;
    std::int64_t bodyLen = 0;
    std::size_t digits = 0;
    for (;; ++p) {
        if (p >= buf.size()) return {FrameKind::NeedMore, 0};
        char c = buf[p];
        if (c == kSoh) break;
        if (!isDigit(c) || ++digits > 10) return broken(buf, FrameFault::BrokenHeader);
        bodyLen = bodyLen * 10 + (c - '0');
        if (bodyLen > INT32_MAX) return broken(buf, FrameFault::BrokenHeader);
    }
    if (digits == 0 || bodyLen == 0) return broken(buf, FrameFault::BrokenHeader);
    std::size_t bodyStart = p + 1;
    if (bodyStart + static_cast<std::size_t>(bodyLen) + 7 > kFrameMaxMsg + 1) {
        // Too long for any reader of this system: treat as garbage.
        return broken(buf, FrameFault::TooLong);
    }
    // The body starts with "35=".
    for (std::size_t i = 0; i < 3; ++i) {
        if (bodyStart + i >= buf.size()) return {FrameKind::NeedMore, 0};
        if (static_cast<std::int64_t>(i) < bodyLen && buf[bodyStart + i] != "35="[i])
            return broken(buf, FrameFault::BrokenHeader);
    }
    if (bodyLen < 3) return broken(buf, FrameFault::BrokenHeader);
    // CheckSum field.
    std::size_t t = bodyStart + static_cast<std::size_t>(bodyLen);
    for (std::size_t i = 0; i < 3; ++i) {
        if (t + i >= buf.size()) return {FrameKind::NeedMore, 0};
        if (buf[t + i] != "10="[i]) return broken(buf, FrameFault::BrokenHeader);
    }
    t += 3;
    for (std::size_t d = 0;; ++d, ++t) {
        if (t >= buf.size()) return {FrameKind::NeedMore, 0};
        if (buf[t] == kSoh) break;
        if (!isDigit(buf[t]) || d >= 3) return broken(buf, FrameFault::BrokenHeader);
    }
    return {FrameKind::Complete, t + 1};
}

} // namespace gs
