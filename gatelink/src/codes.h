// Result codes of the library. Converter codes run from -1 to -8; engine codes from -2000 to
// -2030. Add rows here, one named constant each with its meaning.
#pragma once

namespace gl {

// ---- engine codes ----
inline constexpr int kFixErrReadFail = -2004;      // receive failed or wait failed
inline constexpr int kFixErrMsgTooLong = -2005;    // message longer than the read area
inline constexpr int kFixErrBadOption = -2008;     // option number or value refused
inline constexpr int kFixErrLinkBroken = -2011;    // peer closed the connection
inline constexpr int kFixErrBadPackedMsg = -2016;  // packed message fails the wire-form check

} // namespace gl
