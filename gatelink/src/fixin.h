// Incoming messages of the session engine: header checks, sequence control, the session-level
// messages, the answer to a ResendRequest, and the repacking of outgoing messages.
//
// Every message read from the gateway goes through fixInProcess on the receiving thread (or on
// the opening thread for the logon answer). The checks run in a fixed order; protocol faults
// of the gateway are answered with Reject and/or Logout and the message is dropped. The
// expected incoming MsgSeqNum follows the gateway's numbers: a gap or a repeated number only
// leaves log lines ("[Msg Lost]", "[Msg Dup]"); no ResendRequest is ever sent. Application
// messages are forwarded to the caller as AP frames. A negative result ends the session.
#pragma once

#include <cstdint>

namespace gl {

struct fixs_t;

// Checks a SendingTime-style value: at least 17 characters "YYYYMMDD-HH:MM:SS" forming a valid
// date and time, followed by SOH or the end of the value. avail counts the bytes that may be
// read from v. 0, or -1 after logging the reason in the library log.
int fixValidDateTime(const char *v, int avail);
// Valid MsgType for the FIX version (two digits, e.g. 43).
bool fixValidMsgType(const char *type, int len, int version);

// Handles one complete, plain (deciphered) message from the gateway. 0 when the session goes
// on; a negative engine code when it must end (kFixLogoutDone after a Logout exchange).
int fixInProcess(fixs_t *fs, const char *msg, int len);
// Reads the next message from the gateway socket (waiting for the rest of one that has
// started), deciphers it on an enciphered session, logs it and runs fixInProcess.
int incomingRequest(fixs_t *fs);

// Answers a ResendRequest for BeginSeqNo..EndSeqNo (0, or a number beyond the last sent one:
// the last sent number; the gateway never moves our numbering forward) from the slide
// store: stored application messages are resent (or gap-filled when Resend is N and they
// predate this logon), every gap becomes a SequenceReset-GapFill, and a SequenceReset-Reset
// closes the answer. Runs in state Outgo_Resend. 0 or a negative code.
int CLIperformResend(fixs_t *fs, int beginSeq, int endSeq);

// Rebuilds a packed message around its fields: 35, 49, 56 from the context, 34 = the next
// outgoing number (or resendSeq when resending, with 43=Y and OrigSendingTime), 52 = now, the
// rest unchanged, new BodyLength and CheckSum. out is NUL-terminated. Returns the length,
// kFixErrBadPackedMsg for a malformed input, kFixErrMsgTooLong when it does not fit.
int FixRepackMsg(fixs_t *fs, char *out, int outSize, bool resend, int resendSeq, const char *in,
                 int inLen);

} // namespace gl
