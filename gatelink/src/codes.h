// Result codes of the library. Converter codes run from -1 to -8; engine codes from -2000 to
// -2032. Both are named in gatelink.h (GL_CONV_..., GL_ENG_..., each with its meaning); the
// engine codes below are the names the library's units use for the same numbers. A new engine
// code gets a row in both places.
#pragma once

#include "gatelink.h"

namespace gl {

// ---- engine codes (their meanings: gatelink.h) ----
inline constexpr int kFixErrReadFail = GL_ENG_IO;
inline constexpr int kFixErrMsgTooLong = GL_ENG_MSG_TOO_LONG;
inline constexpr int kFixErrBadOption = GL_ENG_BAD_OPTION;
inline constexpr int kFixErrLinkBroken = GL_ENG_LINK_BROKEN;
inline constexpr int kFixErrBadPackedMsg = GL_ENG_BAD_MSG;
inline constexpr int kFixErrInternal = GL_ENG_INTERNAL;
inline constexpr int kFixErrSessLocked = GL_ENG_SESS_LOCKED;
inline constexpr int kFixErrSessLock = GL_ENG_SESS_LOCK;
inline constexpr int kFixErrSession = GL_ENG_SESSION;
inline constexpr int kFixErrMidnight = GL_ENG_MIDNIGHT;
inline constexpr int kFixErrApChannel = GL_ENG_AP_CHANNEL;
inline constexpr int kFixErrStartup = GL_ENG_STARTUP;
inline constexpr int kFixErrConnect = GL_ENG_CONNECT;
inline constexpr int kFixErrStopped = GL_ENG_STOPPED;
inline constexpr int kFixErrUnexpected = GL_ENG_UNEXPECTED;
inline constexpr int kFixErrHbtTimeout = GL_ENG_HBT_TIMEOUT;
inline constexpr int kFixErrBadSeqReset = GL_ENG_BAD_SEQ_RESET;
inline constexpr int kFixErrSlide = GL_ENG_SLIDE;
inline constexpr int kFixErrState = GL_ENG_STATE;
inline constexpr int kFixErrNotConnected = GL_ENG_NOT_CONNECTED;
inline constexpr int kFixErrLogonHbt = GL_ENG_LOGON_HBT;
inline constexpr int kFixErrLogonTarget = GL_ENG_LOGON_TARGET;
inline constexpr int kFixErrLogonSender = GL_ENG_LOGON_SENDER;
inline constexpr int kFixErrLogonEncrypt = GL_ENG_LOGON_ENCRYPT;
inline constexpr int kFixErrSeqLimit = GL_ENG_SEQ_LIMIT;
inline constexpr int kFixErrApGone = GL_ENG_AP_GONE;
inline constexpr int kFixLogoutDone = GL_ENG_LOGOUT_DONE;
inline constexpr int kFixErrWriteStalled = GL_ENG_WRITE_STALLED;

// ---- wire cipher codes (fixenc, fixdec) ----
inline constexpr int kEncErrFormat = -2;   // no MsgType field, or no CheckSum field
inline constexpr int kEncErrTooLong = -3;  // protected part longer than 4084 bytes
inline constexpr int kEncErrCipher = -4;   // DES failure or bad cipher length
inline constexpr int kEncErrOutSize = -5;  // output area too small
inline constexpr int kEncErrChecksum = -6; // bad length field or checksum after deciphering

} // namespace gl
