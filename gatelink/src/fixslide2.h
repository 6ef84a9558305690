// Slide store reader: the day's record of the messages of one session.
//
// The store is "<base>/slide/<YYYY-MM-DD>/<session>.sl" (".//slide/..." without a base path).
// Each record is one line: a direction byte ('<' sent to the gateway, '>' received), SOH, the
// complete FIX message from "8=FIX" through the SOH after the CheckSum value, and a line feed.
// The engine only reads the store (it never appends): to reconcile the sequence numbers at
// open and to find the messages a ResendRequest asks for. A record whose last 8 bytes before
// the line feed are not SOH "10=" three digits SOH is skipped ("written sl msg might be not
// complete. search next msg.").
//
// One store is used by one thread at a time.
#pragma once

#include <string>

namespace gl {

struct fixs_t;
struct slStore;

inline constexpr int kSlBlock = 8192;      // read unit
inline constexpr int kSlRecordMax = 65536; // longer lines are skipped

// Opens (creating when missing) the store of the current local date for reading. 0, or -2007
// ("Failed to open slide file %s (%d, %s)").
int slOpen(fixs_t *fs, const char *basePath, const char *sessName, slStore **out);
// Closes the store; null is a no-op.
void slClose(slStore *sl);
// Path of the store file.
const char *slPath(const slStore *sl);

// MsgSeqNum of the last stored sent ('<') and received ('>') message, 0 when none. 0 or -2019.
int slLastSeqs(slStore *sl, int *lastSent, int *lastRecv);

// Positions the reader at the first record of the store. 0 or -2019.
int slRewind(slStore *sl);
// Finds, from the reader's position on, the next stored sent application message (session
// MsgTypes skipped) whose MsgSeqNum is at least minSeq, and moves past it. 1 with *seq and
// *msg set, 0 when there is none (the reader is then at the end), or -2019.
int slFindSeq(slStore *sl, int minSeq, int *seq, std::string *msg);
// Returns the reader to the end of the store. 0 or -2019.
int slRestore(slStore *sl);

} // namespace gl
