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
inline constexpr int kFixErrInternal = -2000;      // internal, session file or decipher failure
inline constexpr int kFixErrSessLocked = -2003;    // session record locked or occupied
inline constexpr int kFixErrSessLock = -2028;      // session lock could not be taken or released
inline constexpr int kFixErrSession = -2001;      // invalid or refused message (session error)
inline constexpr int kFixErrMidnight = -2002;     // too close to local midnight
inline constexpr int kFixErrApChannel = -2006;    // AP channel failure
inline constexpr int kFixErrStartup = -2007;      // socket, thread or start-up failure, logon wait
inline constexpr int kFixErrConnect = -2009;      // TCP connect to the gateway failed
inline constexpr int kFixErrStopped = -2010;      // session threads stopped
inline constexpr int kFixErrUnexpected = -2015;   // unexpected message for the state
inline constexpr int kFixErrHbtTimeout = -2017;   // heartbeat timeout (termination line only)
inline constexpr int kFixErrBadSeqReset = -2018;  // invalid sequence reset or CompID
inline constexpr int kFixErrSlide = -2019;        // slide store failure
inline constexpr int kFixErrState = -2020;        // wrong state or uninitialised context
inline constexpr int kFixErrNotConnected = -2024; // session not connected
inline constexpr int kFixErrLogonHbt = -2026;     // logon refused: "Invalid logon message, refTag(108)"
inline constexpr int kFixErrLogonTarget = -2027;  // logon refused: "Wrong TargetCompID(56)"
inline constexpr int kFixErrLogonSender = -2029;  // logon refused: invalid SenderCompID(49)
inline constexpr int kFixErrLogonEncrypt = -2030; // logon refused: invalid EncryptMethod(98)
inline constexpr int kFixLogoutDone = -3000;      // session ended by a Logout exchange
inline constexpr int kFixErrWriteStalled = -999;  // socket accepted nothing for 1000 retries

// ---- wire cipher codes (fixenc, fixdec) ----
inline constexpr int kEncErrFormat = -2;   // no MsgType field, or no CheckSum field
inline constexpr int kEncErrTooLong = -3;  // protected part longer than 4084 bytes
inline constexpr int kEncErrCipher = -4;   // DES failure or bad cipher length
inline constexpr int kEncErrOutSize = -5;  // output area too small
inline constexpr int kEncErrChecksum = -6; // bad length field or checksum after deciphering

} // namespace gl
