// The comparison engine's side of the codec benchmark, behind plain C++ declarations so that
// the benchmark itself never sees the engine's headers (which need an older language level).
#pragma once

#include <cstddef>

namespace qfwork {

// Builds an application message with the standard header and twelve body fields (the same
// tags and values as the gatelink side) and serialises it. Returns the length of the text.
std::size_t buildAndSerialize(int seqNum);
// Constructs a message from wire text (no validation) and visits every field of header, body
// and trailer. Returns the total value bytes seen.
std::size_t parseAndIterate(const char *wire, std::size_t len);

} // namespace qfwork
