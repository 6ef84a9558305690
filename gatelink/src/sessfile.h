// Session recovery files and the per-session lock.
//
// Per local day and SenderCompID, the folder "<base>/sess/<YYYY-MM-DD>" holds two binary
// files that survive a crash of the process (all integers little-endian):
//
//  "<SenderCompID>.off"  array of 32-byte offset records, one per session (TargetCompID):
//      0 stamp, 4 kind ('1' index without a data slot yet, '2' with a slot), 5 session ID (16
//      bytes, NUL-padded), 21 zero[3], 24 offset of the data slot, 28 stamp again.
//  "<SenderCompID>.dat"  328-byte data slots, each two 164-byte session records:
//      0 stamp, 4 SessID[17], 21 text[17] (" "), 38 'A', 39 zero[16], 55 creation date
//      "%Y/%m/%d" [11], 66 zero[2], 68 Seq, 72 RSeq, 76 LOffset, 80 zero[4], 84 State, 85
//      zero[11], 96 Locked, 97 EncryptMethod, 98 key material[16] (always written as zeros:
//      the key is never stored), 114 zero[46], 160 stamp again.
//
// A record is valid when both its stamps are equal. In a slot the record in force is the valid
// one of this session with the larger stamp; every save goes to the other half, so a write cut
// short leaves the previous record readable.
//
// The lock: an exclusive flock on a lock file in the day's folder, named after the session
// ("<base>/sess/<Sender>.<Target>.semaSess" with ":" turned into "%" and "\" and "/" into "$",
// cut to 259 characters, then "_S"). A second process opening the same session waits; the
// kernel drops the lock of a process that dies. Within one context the lock counts its holds,
// so saving and closing never wait for the hold that the opening already has.
//
// Lines go to the library log; the record dumps go to the engine log given at sessInit.
#pragma once

#include "log.h"

#include <cstdint>
#include <mutex>

namespace gl {

inline constexpr int kSessOffRecLen = 32;
inline constexpr int kSessRecLen = 164;
inline constexpr int kSessSlotLen = 2 * kSessRecLen;
inline constexpr int kSessIdLen = 16;
inline constexpr int kSessStampMax = 2147483646;
inline constexpr int kSessBaseMax = 256; // base path, NUL included
inline constexpr int kSessDirMax = 512;
inline constexpr int kSessPathMax = 1100;

// Field offsets of the session record.
inline constexpr int kSessRecSessId = 4;
inline constexpr int kSessRecText = 21;
inline constexpr int kSessRecMark = 38;
inline constexpr int kSessRecDate = 55;
inline constexpr int kSessRecSeq = 68;
inline constexpr int kSessRecRSeq = 72;
inline constexpr int kSessRecLOffset = 76;
inline constexpr int kSessRecPid = 80;
inline constexpr int kSessRecState = 84;
inline constexpr int kSessRecLocked = 96;
inline constexpr int kSessRecEncrypt = 97;
inline constexpr int kSessRecKey = 98;
inline constexpr int kSessRecTail = 160;

// Exclusive lock between processes, re-entrant within its owner.
struct sessLock_t {
    std::mutex mu;
    int fd = -1;
    int depth = 0; // holds taken by this owner and not yet released
    char path[kSessPathMax] = {};
    ~sessLock_t(); // detaches
};

// Opens (creating when missing) the lock file. 0, or kFixErrSessLock.
int sessLockAttach(sessLock_t *lk, const char *path);
// Takes the lock: immediately when this owner already holds it, else waiting up to timeoutMs
// milliseconds (a negative value waits without limit). 0, or kFixErrSessLock.
int sessLockAcquire(sessLock_t *lk, int timeoutMs = -1);
// Gives back one hold; the last one unlocks. 0, or kFixErrSessLock when nothing is held.
int sessLockRelease(sessLock_t *lk);
// Drops every hold and closes the lock file.
void sessLockDetach(sessLock_t *lk);

// Session file state of one engine context. sessOpenSess reads seq, rseq, loffset, state and
// locked from the record in force; the engine sets encryptMethod (the session's, written into
// every record this context writes) and fills seq, rseq and loffset before saving.
struct sessRec_t {
    std::mutex mu; // one file operation of this context at a time
    char basePath[kSessBaseMax] = {};
    char senderCompId[kSessIdLen + 1] = {};
    char targetCompId[kSessIdLen + 1] = {};
    char prefix[64] = {}; // log prefix: the session name
    logFile *engLog = nullptr;

    char dir[kSessDirMax] = {}; // "<base>/sess/<date>" of the files and the lock
    char offPath[kSessPathMax] = {};
    char datPath[kSessPathMax] = {};
    int offHdl = -1;
    int datHdl = -1;
    sessLock_t lock;

    int stamp = 0;     // last stamp written by this context
    long offOff = -1;  // position of the session's offset record
    long slotOff = -1; // position of its data slot; -1 until the session record is known

    // The session record in force (read at open) and the numbers to save.
    int seq = 1;
    int rseq = 1;
    int loffset = 0;
    char state = 'N';
    char locked = 'N';
    char encryptMethod = '0';
    ~sessRec_t(); // releases files and lock
};

// Sets the identity (no file is touched). engLog receives the record dumps (nullptr: standard
// output). 0, or -1 for a missing or too long argument.
int sessInit(sessRec_t *s, const char *basePath, const char *senderCompId, const char *targetCompId,
             logFile *engLog);
// Fixes the day's folder from the clock (when no file or lock is open yet), creates it and
// attaches the session's lock file. 0, or kFixErrSessLock (logged as
// "%s: sessInit, fail to create or attach semaphore").
int sessAttachLock(sessRec_t *s);
// Lock and unlock the session (see sessLockAcquire).
int sessLock(sessRec_t *s, int timeoutMs = -1);
int sessUnlock(sessRec_t *s);

// Opens (or creates) the day's offset and data files. 0 or -1.
int sessOpenFiles(sessRec_t *s);
void sessCloseFiles(sessRec_t *s);

// Repairs stale states, finds or creates the session record and reads it into s. flag is
// reserved (pass 0). 0, kFixErrSessLocked (locked by an operator, or in use), kFixErrSessLock
// or kFixErrInternal (file error).
int sessOpenSess(sessRec_t *s, int flag);
// Writes s's Seq, RSeq, LOffset and EncryptMethod as a new record. 0 or -1.
int sessSaveSess(sessRec_t *s);
// At the session end: a record in use (State 'L') is written back with State 'N' (flag 0) or
// 'A' (flag non-zero), Seq and RSeq. 0 or -1.
int sessCloseSess(sessRec_t *s, int flag);

// Applies an operation to the session sessId (nullptr: every session of the files):
// 'A' unlock and repair state, 'I' kill, 'K' lock and kill, 'L' lock, 'S' repair state,
// 'U' unlock. With a lock and no session ID the whole scan runs under the lock. Returns the
// number of records changed, -1 on a file error, kFixErrSessLock when the lock fails.
int SessLockHandler(int offHdl, int datHdl, const char *sessId, sessLock_t *lk, char op);

// Closes the files and the lock (all holds dropped).
void sessRelease(sessRec_t *s);

} // namespace gl
