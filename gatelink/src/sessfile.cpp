/*
 * Keeps each session's persistent state in two files under a per-day folder: an index (.off) of
 * fixed-length entries that map a target ID to a slot in the data file (.dat), and the data file,
 * where each slot holds two halves of one record. A record is valid when the stamp at its head
 * equals the stamp at its tail, and the valid half of the session with the larger stamp is in
 * force. Saves and closes write the other half, so an interrupted write leaves the record in force
 * untouched. A flock-based lock, counted so it can be re-entered, orders writers across processes;
 * each context's mutex orders its own threads. The usual order is sessInit, sessAttachLock and
 * sessOpenFiles, sessOpenSess, then sessSaveSess or sessCloseSess, and sessRelease last.
 */
#include "sessfile.h"

#include "clock.h"
#include "codes.h"
#include "util.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace gl {

namespace {

using recImg = std::array<unsigned char, kSessRecLen>;
using offImg = std::array<unsigned char, kSessOffRecLen>;

// Index entry layout: stamp in bytes 0–3, kind at 4 ('1' entry without a slot yet, '2' entry with
// its slot), NUL-padded target ID from 5, slot position at 24, and the tail stamp at kOffTail.
inline constexpr int kOffKind = 4;
inline constexpr int kOffId = 5;
inline constexpr int kOffSlot = 24;
inline constexpr int kOffTail = 28;

// Little-endian decode, whatever the host byte order: bytes 01 02 00 00 give 0x0201 = 513.
std::int32_t get32(const unsigned char *p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Little-endian encode, the inverse of get32; negative values keep their two's-complement bits.
void put32(unsigned char *p, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Reads or writes exactly n bytes at pos. 0, or -1 with errno (0 for a short read).
int readAt(int fd, void *buf, std::size_t n, long pos) {
    auto *p = static_cast<unsigned char *>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(pos) + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // End of file is reported as errno 0, so callers such as findOmSessOff can tell a
            // short file from an I/O error.
            if (r == 0) errno = 0;
            return -1;
        }
        done += static_cast<std::size_t>(r);
    }
    return 0;
}

int writeAt(int fd, const void *buf, std::size_t n, long pos) {
    const auto *p = static_cast<const unsigned char *>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(pos) + done);
        if (r < 0 && errno == EINTR) continue;
        // A zero-byte write also ends the loop as a failure; errno is left as pwrite set it.
        if (r <= 0) return -1;
        done += static_cast<std::size_t>(r);
    }
    return 0;
}

// A torn write that reached the head stamp but not the tail leaves the two values different, so
// the half is ignored.
bool recValid(const recImg &r) {
    return get32(&r[0]) == get32(&r[kSessRecTail]);
}
bool offValid(const offImg &o) {
    return get32(&o[0]) == get32(&o[kOffTail]);
}

// The 16-character ID compare of the files (NUL-padded fields).
bool sameId(const unsigned char *field, const char *id) {
    // strncmp stops at the first NUL or at kSessIdLen, so a full-length field without a terminator
    // still matches an ID of that length.
    return std::strncmp(reinterpret_cast<const char *>(field), id, kSessIdLen) == 0;
}

int idLen(const unsigned char *field) {
    return static_cast<int>(uStrnlen(reinterpret_cast<const char *>(field), kSessIdLen));
}

// The next stamp of a context. A write must win over the record it replaces, so the counter
// first catches up with the stamp in force (a new process starts its counter at 0).
int nextStamp(sessRec_t *s, int inForce) {
    // Example: a new process has stamp 0 and the record in force has 7; the counter moves to 7 and
    // 8 is returned.
    if (s->stamp < inForce) s->stamp = inForce;
    // At the maximum the counter stops rising and the same stamp is returned again, which is
    // logged.
    if (s->stamp >= kSessStampMax) {
        libLog(LOG_ERR,
               "%srecord's timestamp overflow. maybe, will have problem in crash/recovery.",
               s->prefix);
        return s->stamp;
    }
    return ++s->stamp;
}

void stampRec(recImg &r, int stamp) {
    put32(&r[0], stamp);
    put32(&r[kSessRecTail], stamp);
}

// The record in force of a slot: both halves read, the valid one of this session with the
// larger stamp. half receives its index (0 or 1). 0, 1 when no half qualifies, -1 on a read
// error (logged).
int getSessRecOff(int datHdl, long slotOff, const char *sessId, recImg *rec, int *half) {
    // Slots start at multiples of kSessSlotLen; a negative offset means the session has no slot
    // yet.
    if (slotOff < 0 || slotOff % kSessSlotLen != 0) {
        libLog(LOG_ERR, "getSessRecOff, session not opened yet.");
        return -1;
    }
    recImg h[2];
    if (readAt(datHdl, h[0].data(), kSessRecLen, slotOff) < 0) {
        libLog(LOG_ERR, "read first rec, errno(%d)", errno);
        return -1;
    }
    if (readAt(datHdl, h[1].data(), kSessRecLen, slotOff + kSessRecLen) < 0) {
        libLog(LOG_ERR, "read second rec, errno(%d)", errno);
        return -1;
    }
    // A zeroed half has equal stamps (0 and 0) but an empty ID, so it never matches; sessInit
    // refuses an empty target ID.
    int best = -1;
    for (int i = 0; i < 2; ++i) {
        if (!recValid(h[i]) || !sameId(&h[i][kSessRecSessId], sessId)) continue;
        // On equal stamps the strict comparison keeps half 0.
        if (best < 0 || get32(&h[i][0]) > get32(&h[best][0])) best = i;
    }
    if (best < 0) {
        libLog(LOG_ERR, "pid(%d) getSessRecOff('r'), (%d, %.*s, %d) (%d, %.*s, %d)",
               static_cast<int>(::getpid()), get32(&h[0][0]), idLen(&h[0][kSessRecSessId]),
               reinterpret_cast<const char *>(&h[0][kSessRecSessId]), get32(&h[0][kSessRecTail]),
               get32(&h[1][0]), idLen(&h[1][kSessRecSessId]),
               reinterpret_cast<const char *>(&h[1][kSessRecSessId]), get32(&h[1][kSessRecTail]));
        // Both halves are logged with their stamps and IDs, so the failure can be diagnosed from
        // the log.
        return 1;
    }
    *rec = h[best];
    *half = best;
    return 0;
}

// Looks the session up in the offset file: 0 found (offOff, kind and slotOff set), 1 absent,
// -1 on a file error (logged).
int findOmSessOff(sessRec_t *s, long *offOff, char *kind, long *slotOff) {
    off_t end = ::lseek(s->offHdl, 0, SEEK_END);
    if (end < 0) {
        libLog(LOG_ERR, "%sfindOmSessOff, fail to seek file end. errno(%d)", s->prefix, errno);
        return -1;
    }
    // A partial trailing entry, left by an interrupted append, is rounded away and not scanned.
    long len = static_cast<long>(end) / kSessOffRecLen * kSessOffRecLen;
    for (long pos = 0; pos < len; pos += kSessOffRecLen) {
        offImg o;
        if (readAt(s->offHdl, o.data(), o.size(), pos) < 0) {
            if (errno)
                libLog(LOG_ERR, "%sfindOmSessOff, errno(%d)", s->prefix, errno);
            else
                libLog(LOG_ERR, "%sfindOmSessOff, file access error while reading offset record",
                       s->prefix);
            return -1;
        }
        // Entries that are torn, of an unknown kind or of another target are skipped; the first
        // match wins.
        if (!offValid(o) || (o[kOffKind] != '1' && o[kOffKind] != '2') ||
            !sameId(&o[kOffId], s->targetCompId))
            continue;
        libLog(LOG_MSG, "%s findOmSessOff, found session offset(%ld)", s->prefix, pos);
        *offOff = pos;
        *kind = static_cast<char>(o[kOffKind]);
        *slotOff = get32(&o[kOffSlot]);
        return 0;
    }
    return 1;
}

// Appends an index entry without a slot. Its position, or -1.
long insertInitOmSessOff(sessRec_t *s) {
    off_t end = ::lseek(s->offHdl, 0, SEEK_END);
    if (end < 0) {
        libLog(LOG_ERR,
               "%sinsertInitOmSessOff, fail to seek file end of session offset record. errno(%d)",
               s->prefix, errno);
        return -1;
    }
    long pos = static_cast<long>(end) / kSessOffRecLen * kSessOffRecLen;
    // A partial trailing entry is cut off so that the new entry starts on a boundary; an end one
    // and a half entries long is cut back to one entry.
    if (pos != end && ::ftruncate(s->offHdl, pos) != 0) {
        libLog(LOG_ERR,
               "%sinsertInitOmSessOff, fail to truncate file end of session offset record. "
               "errno(%d)",
               s->prefix, errno);
        return -1;
    }
    offImg o{};
    // The counter is taken as it stands; an entry only has to be valid, not newer than any other.
    int stamp = nextStamp(s, 0);
    put32(&o[0], stamp);
    o[kOffKind] = '1';
    // Only the ID's characters are copied; the rest of the field stays NUL from the
    // zero-initialised image.
    std::memcpy(&o[kOffId], s->targetCompId, uStrnlen(s->targetCompId, kSessIdLen));
    put32(&o[kOffTail], stamp);
    if (writeAt(s->offHdl, o.data(), o.size(), pos) < 0) {
        libLog(LOG_ERR, "%sinsertInitOmSessOff, fail to write offset record. nb(%d) errno(%d)",
               s->prefix, kSessOffRecLen, errno);
        return -1;
    }
    return pos;
}

// A fresh session record: Seq 1, RSeq 1, LOffset 0, dated today.
recImg freshRecord(sessRec_t *s, int stamp) {
    recImg r{};
    stampRec(r, stamp);
    std::memcpy(&r[kSessRecSessId], s->targetCompId, uStrnlen(s->targetCompId, kSessIdLen));
    r[kSessRecText] = ' ';
    r[kSessRecMark] = 'A';
    std::tm tm = clkLocal(clkNow().sec);
    char date[16];
    // The modulos keep each field within its width, so the text is always "YYYY/MM/DD", 10
    // characters, copied without its NUL.
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", (tm.tm_year + 1900) % 10000,
                  (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
    std::memcpy(&r[kSessRecDate], date, 10);
    put32(&r[kSessRecSeq], 1);
    put32(&r[kSessRecRSeq], 1);
    put32(&r[kSessRecLOffset], 0);
    r[kSessRecState] = 'N';
    r[kSessRecLocked] = 'N';
    r[kSessRecEncrypt] = static_cast<unsigned char>(s->encryptMethod);
    return r;
}

// Appends a slot holding a fresh record and a zeroed second half. Its position, or -1.
long insertInitOmSessRec(sessRec_t *s) {
    off_t end = ::lseek(s->datHdl, 0, SEEK_END);
    if (end < 0) {
        libLog(LOG_ERR,
               "%sinsertInitOmSessRec, fail to seek file end of session data record. errno(%d)",
               s->prefix, errno);
        return -1;
    }
    // As in insertInitOmSessOff, a partial trailing slot is truncated before the new slot is
    // appended.
    long pos = static_cast<long>(end) / kSessSlotLen * kSessSlotLen;
    if (pos != end && ::ftruncate(s->datHdl, pos) != 0) {
        libLog(LOG_ERR,
               "%sinsertInitOmSessRec, fail to truncate file end of session data record. "
               "errno(%d)",
               s->prefix, errno);
        return -1;
    }
    recImg first = freshRecord(s, nextStamp(s, 0));
    if (writeAt(s->datHdl, first.data(), first.size(), pos) < 0) {
        libLog(LOG_ERR, "%sinsertInitOmSessRec, fail to write first session data record. errno(%d)",
               s->prefix, errno);
        return -1;
    }
    // The second half is all zeros; see getSessRecOff for why it never counts as in force until
    // the first save writes it.
    recImg second{};
    if (writeAt(s->datHdl, second.data(), second.size(), pos + kSessRecLen) < 0) {
        libLog(LOG_ERR,
               "%sinsertInitOmSessRec, fail to write second session data record. errno(%d)",
               s->prefix, errno);
        return -1;
    }
    return pos;
}

// Turns the index entry at offOff into kind '2' pointing at slotOff. 0 or -1.
int replaceInitOmSess(sessRec_t *s, long offOff, long slotOff) {
    offImg o;
    if (readAt(s->offHdl, o.data(), o.size(), offOff) < 0) {
        libLog(LOG_ERR, "%sreplaceInitOmSess, read, errno(%d)", s->prefix, errno);
        return -1;
    }
    // The entry's stamps are left as they are, so it stays valid after this rewrite.
    o[kOffKind] = '2';
    put32(&o[kOffSlot], static_cast<std::int32_t>(slotOff));
    if (writeAt(s->offHdl, o.data(), o.size(), offOff) < 0) {
        libLog(LOG_ERR, "%sreplaceInitOmSess, fail to write offset record. errno(%d)", s->prefix,
               errno);
        return -1;
    }
    return 0;
}

// encryptMethod: the record's (the context keeps its own for the records it writes).
void dumpRecord(sessRec_t *s, const char *title, char encryptMethod) {
    logWrite(s->engLog, LOG_MSG,
             "-------- %s ---------\n%stargetID(%s) offset(%ld)\nSessID(%s) Seq(%d) RSeq(%d)\n"
             "LOffset(%d) State(%c) Locked(%c) EncryptMethod(%c)\n"
             "--------------------------------------------------\n",
             title, s->prefix, s->targetCompId, s->slotOff, s->targetCompId, s->seq, s->rseq,
             s->loffset, s->state, s->locked, encryptMethod);
}

void loadRecord(sessRec_t *s, const recImg &r) {
    s->seq = get32(&r[kSessRecSeq]);
    s->rseq = get32(&r[kSessRecRSeq]);
    s->loffset = get32(&r[kSessRecLOffset]);
    s->state = static_cast<char>(r[kSessRecState]);
    s->locked = static_cast<char>(r[kSessRecLocked]);
    // The context's counter catches up with the loaded record, so its next write carries a larger
    // stamp.
    if (s->stamp < get32(&r[0])) s->stamp = get32(&r[0]);
}

int openSessLocked(sessRec_t *s) {
    if (s->offHdl < 0 || s->datHdl < 0) {
        libLog(LOG_ERR, "%s'%s' sessOpenSess, failed to access omSession", s->prefix,
               s->targetCompId);
        return kFixErrInternal;
    }
    // Repair states left by a process that ended without closing. An operator's lock stays:
    // it is what refuses the open below.
    if (SessLockHandler(s->offHdl, s->datHdl, nullptr, nullptr, 'S') < 0) {
        libLog(LOG_ERR, "%s'%s' sessOpenSess, failed to access omSession", s->prefix,
               s->targetCompId);
        return kFixErrInternal;
    }

    long offOff = -1, slotOff = -1;
    char kind = 0;
    int rc = findOmSessOff(s, &offOff, &kind, &slotOff);
    if (rc < 0) {
        libLog(LOG_ERR, "%s'%s' sessOpenSess, failed to access omSession", s->prefix,
               s->targetCompId);
        return kFixErrInternal;
    }
    if (rc == 1) {
        libLog(LOG_MSG, "%sno offset for targetID(%s)", s->prefix, s->targetCompId);
        // The entry goes in first as kind '1'. If the process stops before replaceInitOmSess, the
        // next open finds kind '1' and appends a new slot; a slot appended earlier stays
        // unreferenced.
        offOff = insertInitOmSessOff(s);
        if (offOff < 0) {
            libLog(LOG_ERR, "%serror when insert offset record for tragetID(%s) omSession",
                   s->prefix, s->targetCompId);
            return kFixErrInternal;
        }
        kind = '1';
    }
    if (kind == '1') {
        // An index entry without a slot: a new one, or one whose creation was cut off by a
        // crash. Either way the slot is created now.
        if (rc == 0)
            libLog(LOG_ERR,
                   "%sinternal error. has offset record, but no data record -- should not happen "
                   "here.",
                   s->prefix);
        // The slot always goes at the end of the data file.
        slotOff = insertInitOmSessRec(s);
        if (slotOff < 0) {
            libLog(LOG_ERR, "%serror when insert omSession record for tragetID(%s)", s->prefix,
                   s->targetCompId);
            return kFixErrInternal;
        }
        // The entry points at the slot only after both halves are written, so a kind '2' entry
        // never refers to an unwritten slot.
        if (replaceInitOmSess(s, offOff, slotOff) < 0) {
            libLog(LOG_ERR, "%serror when update omSessOff record for tragetID(%s)", s->prefix,
                   s->targetCompId);
            return kFixErrInternal;
        }
        libLog(LOG_MSG, "%sinsert omSession of tragetID(%s) OK!", s->prefix, s->targetCompId);
    }
    if (slotOff < 0) {
        libLog(LOG_ERR, "%s'%s' internal error: offDataSpecific < 0", s->prefix, s->targetCompId);
        return kFixErrInternal;
    }

    recImg r;
    int half = 0;
    if (getSessRecOff(s->datHdl, slotOff, s->targetCompId, &r, &half) != 0) {
        libLog(LOG_ERR, "%serror when fetch omSession of tragetID(%s)", s->prefix, s->targetCompId);
        return kFixErrInternal;
    }
    s->offOff = offOff;
    s->slotOff = slotOff;
    loadRecord(s, r);
    dumpRecord(s, "session record before Logon", static_cast<char>(r[kSessRecEncrypt]));

    // The record is read and its numbers are loaded before the refusal, so a refused context still
    // carries them.
    if (s->locked == 'Y') {
        libLog(LOG_ERR, "%s'%s' session is locked.", s->prefix, s->targetCompId);
        return kFixErrSessLocked;
    }
    if (s->state == 'L') {
        libLog(LOG_ERR, "%s'%s' session is occupied.", s->prefix, s->targetCompId);
        return kFixErrSessLocked;
    }
    // Both files are synced so that any entry and slot created above are on disk before the
    // session is used.
    if (::fsync(s->datHdl) != 0) {
        libLog(LOG_ERR, "sessOpenSess(), fsync(sessDatHdl) failure");
        return kFixErrInternal;
    }
    if (::fsync(s->offHdl) != 0) {
        libLog(LOG_ERR, "sessOpenSess(), fsync(sessOffHdl) failure");
        return kFixErrInternal;
    }
    return 0;
}

int openOne(const char *path) {
    // Creating with O_EXCL first lets the two failures, being unable to create and being unable to
    // open, be logged apart.
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
        libLog(LOG_ERR, "fail to create file %s. errno(%d)", path, errno);
        return -1;
    }
    fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) libLog(LOG_ERR, "fail to open existing file %s. errno(%d)", path, errno);
    return fd;
}

// Fixes the day's folder unless files or the lock already use one.
void fixDay(sessRec_t *s) {
    // Once files or the lock use a folder, it stays fixed past midnight; otherwise it is
    // recomputed from today's local date.
    if (s->dir[0] && (s->offHdl >= 0 || s->lock.fd >= 0)) return;
    std::tm tm = clkLocal(clkNow().sec);
    // Example: base "/var/gl" on a fifth of March gives "/var/gl/sess/YYYY-03-05", with the year
    // in four digits.
    std::snprintf(s->dir, sizeof s->dir, "%s/sess/%04d-%02d-%02d", s->basePath,
                  (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
}

const char *opName(char op) {
    // An unknown op gives nullptr, and SessLockHandler then returns 0 without touching any file.
    switch (op) {
    case 'A':
        return "Unlock & Repair State";
    case 'I':
        return "KILL";
    case 'K':
        return "LOCK & KILL";
    case 'L':
        return "LOCK";
    case 'S':
        return "Repair State";
    case 'U':
        return "UNLOCK";
    default:
        return nullptr;
    }
}

} // namespace

// ---- lock ----

int sessLockAttach(sessLock_t *lk, const char *path) {
    std::lock_guard g(lk->mu);
    // Attaching twice keeps the first descriptor and its depth.
    if (lk->fd >= 0) return 0;
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return kFixErrSessLock;
    lk->fd = fd;
    lk->depth = 0;
    uStrlcpy(lk->path, path, sizeof lk->path);
    return 0;
}

int sessLockAcquire(sessLock_t *lk, int timeoutMs) {
    std::lock_guard g(lk->mu);
    if (lk->fd < 0) return kFixErrSessLock;
    // Re-entry only raises the count. It is not tied to a thread, so any thread of the process
    // passes while the lock is held.
    if (lk->depth > 0) {
        ++lk->depth;
        return 0;
    }
    // A negative timeout waits without limit. The mutex stays held while waiting, so release and
    // detach on this lock block too.
    if (timeoutMs < 0) {
        while (::flock(lk->fd, LOCK_EX) != 0)
            if (errno != EINTR) return kFixErrSessLock;
    } else {
        // The lock is polled every 5 ms until the deadline. With 0, one attempt is made, and the
        // lock fails at once if another holder has it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (::flock(lk->fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                return kFixErrSessLock;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    lk->depth = 1;
    return 0;
}

int sessLockRelease(sessLock_t *lk) {
    std::lock_guard g(lk->mu);
    if (lk->fd < 0 || lk->depth <= 0) return kFixErrSessLock;
    // Only the release that brings the depth to 0 gives up the flock; a release with nothing held
    // is an error.
    if (--lk->depth > 0) return 0;
    return ::flock(lk->fd, LOCK_UN) == 0 ? 0 : kFixErrSessLock;
}

void sessLockDetach(sessLock_t *lk) {
    std::lock_guard g(lk->mu);
    if (lk->fd >= 0) ::close(lk->fd); // closing the last descriptor drops the lock
    lk->fd = -1;
    lk->depth = 0;
}

// ---- session files ----

int sessInit(sessRec_t *s, const char *basePath, const char *senderCompId, const char *targetCompId,
             logFile *engLog) {
    // IDs longer than kSessIdLen are refused, so they always fit the NUL-padded file fields.
    if (!s || !basePath || !senderCompId || !targetCompId || !senderCompId[0] || !targetCompId[0] ||
        std::strlen(basePath) >= sizeof s->basePath || std::strlen(senderCompId) > kSessIdLen ||
        std::strlen(targetCompId) > kSessIdLen)
        return -1;
    // An empty base path means the current directory.
    uStrlcpy(s->basePath, basePath[0] ? basePath : ".", sizeof s->basePath);
    uStrlcpy(s->senderCompId, senderCompId, sizeof s->senderCompId);
    uStrlcpy(s->targetCompId, targetCompId, sizeof s->targetCompId);
    uStrlcpy(s->prefix, targetCompId, sizeof s->prefix);
    s->engLog = engLog;
    return 0;
}

int sessAttachLock(sessRec_t *s) {
    fixDay(s);
    // The lock's name is the session's path with the separators flattened.
    char name[kSessDirMax];
    // The flattened path becomes a single file name inside the day folder.
    std::snprintf(name, sizeof name, "%s/sess/%s.%s.semaSess", s->basePath, s->senderCompId,
                  s->targetCompId);
    // Example: base "/var/gl", sender "S1" and target "T1" give "$var$gl$sess$S1.T1.semaSess", and
    // the lock file is "<day folder>/$var$gl$sess$S1.T1.semaSess_S".
    for (char *p = name; *p; ++p) {
        if (*p == ':')
            *p = '%';
        else if (*p == '\\' || *p == '/')
            *p = '$';
    }
    // The flattened name is capped at 259 characters.
    name[259] = '\0';
    char path[kSessPathMax];
    std::snprintf(path, sizeof path, "%s/%s_S", s->dir, name);
    if (uMkdirs(s->dir) != 0 || sessLockAttach(&s->lock, path) != 0) {
        libLog(LOG_ERR, "%s: sessInit, fail to create or attach semaphore", s->prefix);
        return kFixErrSessLock;
    }
    return 0;
}

int sessLock(sessRec_t *s, int timeoutMs) {
    return sessLockAcquire(&s->lock, timeoutMs);
}
int sessUnlock(sessRec_t *s) {
    return sessLockRelease(&s->lock);
}

int sessOpenFiles(sessRec_t *s) {
    std::lock_guard g(s->mu);
    // Opening again while both files are open keeps the current position, so an open session is
    // not reset.
    if (s->offHdl >= 0 && s->datHdl >= 0) return 0;
    fixDay(s);
    if (uMkdirs(s->dir) != 0) {
        libLog(LOG_ERR, "fail to create file %s. errno(%d)", s->dir, errno);
        return -1;
    }
    // Both files are named after the sender, so every target of one sender shares one index and
    // one data file, told apart by target ID.
    std::snprintf(s->offPath, sizeof s->offPath, "%s/%s.off", s->dir, s->senderCompId);
    std::snprintf(s->datPath, sizeof s->datPath, "%s/%s.dat", s->dir, s->senderCompId);
    int off = openOne(s->offPath);
    if (off < 0) return -1;
    int dat = openOne(s->datPath);
    if (dat < 0) {
        ::close(off);
        return -1;
    }
    s->offHdl = off;
    s->datHdl = dat;
    // New descriptors have no session positions yet; sessOpenSess, or the first save, must find
    // them.
    s->offOff = s->slotOff = -1;
    libLog(LOG_MSG, "open session files OK! sessOffFile(%s) sessDatFile(%s)", s->offPath,
           s->datPath);
    return 0;
}

void sessCloseFiles(sessRec_t *s) {
    std::lock_guard g(s->mu);
    if (s->datHdl >= 0) {
        libLog(LOG_MSG, "close session data file...");
        ::close(s->datHdl);
        s->datHdl = -1;
        libLog(LOG_MSG, "close session data file OK!");
    }
    if (s->offHdl >= 0) {
        libLog(LOG_MSG, "close session offset file...");
        ::close(s->offHdl);
        s->offHdl = -1;
        libLog(LOG_MSG, "close session offset file OK!");
    }
    // Clearing the positions makes a later sessSaveSess open the session again before writing.
    s->offOff = s->slotOff = -1;
}

// The flag is not used.
int sessOpenSess(sessRec_t *s, int /*flag*/) {
    std::lock_guard g(s->mu);
    return openSessLocked(s);
}

int sessSaveSess(sessRec_t *s) {
    std::lock_guard g(s->mu);
    if (s->offHdl < 0 || s->datHdl < 0) {
        libLog(LOG_ERR, "%s'%s' sessSaveSess, not open Session Data file yet!", s->prefix,
               s->targetCompId);
        return -1;
    }
    // A save before the session was opened opens it first. The numbers in memory are kept because
    // loadRecord overwrites them from the file.
    if (s->slotOff < 0) {
        libLog(LOG_MSG,
               "%ssessSaveSess:sessOpenSess try to save session record before accept Logon",
               s->prefix);
        // The numbers to save survive the reading of the record.
        int seq = s->seq, rseq = s->rseq, loffset = s->loffset;
        int rc = openSessLocked(s);
        if (rc == kFixErrSessLocked) {
            libLog(LOG_ERR,
                   "%s'%s' sessSaveSess, session is not open yet. Maybe, session was rejected",
                   s->prefix, s->targetCompId);
            return -1;
        }
        if (rc < 0) {
            libLog(LOG_ERR, "%ssessSaveSess:sessOpenSess, error(%d)", s->prefix, rc);
            return -1;
        }
        libLog(LOG_MSG, "%ssessSaveSess:sessOpenSess session record offset was got", s->prefix);
        s->seq = seq;
        s->rseq = rseq;
        s->loffset = loffset;
    }
    // The cross-process lock covers the read of the record in force and the write of its
    // successor, so two writers cannot both choose the same half.
    if (sessLockAcquire(&s->lock) != 0) {
        libLog(LOG_ERR, "%s'%s' sessSaveSess, semaLock failure", s->prefix, s->targetCompId);
        return -1;
    }
    int result = -1;
    recImg r;
    int half = 0;
    if (getSessRecOff(s->datHdl, s->slotOff, s->targetCompId, &r, &half) != 0) {
        libLog(LOG_ERR, "%s'%s' sessSaveSess, fail to get a complete session data record",
               s->prefix, s->targetCompId);
    } else {
        // State and Locked are copied from the record in force, not from memory, so an operator's
        // lock set in the meantime survives the save.
        stampRec(r, nextStamp(s, get32(&r[0])));
        put32(&r[kSessRecSeq], s->seq);
        put32(&r[kSessRecRSeq], s->rseq);
        put32(&r[kSessRecLOffset], s->loffset);
        r[kSessRecEncrypt] = static_cast<unsigned char>(s->encryptMethod);
        std::memset(&r[kSessRecKey], 0, 16); // the key is never stored
        // The other half is written. Example: half 0 is in force with stamp 7, so half 1 gets
        // stamp 8; the next save finds half 1 and writes half 0 with 9.
        long pos = s->slotOff + (1 - half) * kSessRecLen;
        if (writeAt(s->datHdl, r.data(), r.size(), pos) < 0)
            libLog(LOG_ERR, "%sessSaveSess, fail to write session data record. errno(%d)",
                   s->prefix, errno);
        else if (::fsync(s->datHdl) != 0)
            libLog(LOG_ERR, "sessSaveSess(), fsync(sessDatHdl) failure");
        else
            result = 0;
    }
    // Any failure is logged with the numbers held in memory, which were not saved.
    if (result != 0)
        libLog(LOG_ERR,
               "%s'%s' try to save session data but failed to access files; state [%c] seq [%d] "
               "rseq [%d] ",
               s->prefix, s->targetCompId, s->state, s->seq, s->rseq);
    // The lock is released on every path; a failed release turns a successful save into -1.
    if (sessLockRelease(&s->lock) != 0) {
        libLog(LOG_ERR, "sessSaveSess, semaUnlock failure");
        result = -1;
    }
    return result;
}

int sessCloseSess(sessRec_t *s, int flag) {
    std::lock_guard g(s->mu);
    if (s->offHdl < 0 || s->datHdl < 0) {
        libLog(LOG_ERR, "%s'%s' sessCloseSess, Session Data file was closed previously!", s->prefix,
               s->targetCompId);
        return -1;
    }
    // With no slot, nothing was opened, and closing counts as done.
    if (s->slotOff < 0) {
        libLog(LOG_MSG, "%ssessCloseSess, session has closed.", s->prefix);
        return 0;
    }
    if (sessLockAcquire(&s->lock) != 0) {
        libLog(LOG_ERR, "%s'%s' sessCloseSess, semaLock failure", s->prefix, s->targetCompId);
        return -1;
    }
    int result = -1;
    recImg r;
    int half = 0;
    if (getSessRecOff(s->datHdl, s->slotOff, s->targetCompId, &r, &half) != 0) {
        libLog(LOG_ERR, "%s'%s' sessCloseSess, fail to read a complete session data record",
               s->prefix, s->targetCompId);
    } else if (r[kSessRecState] != 'L') {
        libLog(LOG_MSG, "%ssessCloseSess, session has closed.", s->prefix);
        result = 0;
    } else {
        stampRec(r, nextStamp(s, get32(&r[0])));
        // A nonzero flag leaves the record in state 'A'; 0 leaves it in 'N'.
        r[kSessRecState] = flag ? 'A' : 'N';
        // LOffset is not written here; it keeps the value of the record in force.
        put32(&r[kSessRecSeq], s->seq);
        put32(&r[kSessRecRSeq], s->rseq);
        std::memset(&r[kSessRecKey], 0, 16);
        // As in sessSaveSess, the other half is written with a larger stamp.
        long pos = s->slotOff + (1 - half) * kSessRecLen;
        if (writeAt(s->datHdl, r.data(), r.size(), pos) < 0) {
            libLog(LOG_ERR, "%sssessCloseSess, fail to write session data record. errno(%d)",
                   s->prefix, errno);
        } else if (::fsync(s->datHdl) != 0) {
            libLog(LOG_ERR, "sessCloseSess(), fsync(sessDatHdl) failure");
        } else {
            s->state = static_cast<char>(r[kSessRecState]);
            dumpRecord(s, "save session record when Logout", static_cast<char>(r[kSessRecEncrypt]));
            result = 0;
        }
    }
    if (result != 0)
        libLog(LOG_ERR,
               "%s'%s' try to close session but failed to access files; state [%c] seq [%d] "
               "rseq [%d] ",
               s->prefix, s->targetCompId, s->state, s->seq, s->rseq);
    if (sessLockRelease(&s->lock) != 0) {
        libLog(LOG_ERR, "sessCloseSess, semaUnlock failure");
        result = -1;
    }
    return result;
}

int SessLockHandler(int offHdl, int datHdl, const char *sessId, sessLock_t *lk, char op) {
    const char *name = opName(op);
    if (!name) {
        libLog(LOG_ERR, "SessLockHandler, invalid argument op(%c)", op);
        return 0;
    }
    bool critical = false;
    if (sessId) {
        libLog(LOG_MSG, "start to %s the specified session...", name);
    } else {
        libLog(LOG_MSG, "start to %s all possible sessions...", name);
        // Only a pass over all sessions that is given a lock takes it; a single session, or a
        // nullptr lock as in openSessLocked, runs unlocked.
        if (lk) {
            libLog(LOG_MSG, "ENTER CRITICAL SECTION for process all sessions...");
            if (sessLockAcquire(lk) != 0) {
                libLog(LOG_ERR, "SessLockHandler, semaLock failure");
                return kFixErrSessLock;
            }
            libLog(LOG_MSG, "...locked");
            critical = true;
        }
    }

    int changed = 0;
    int result = 0;
    off_t end = ::lseek(offHdl, 0, SEEK_END);
    if (end < 0) {
        libLog(LOG_ERR, "SessLockHandler, fail to seek file end. errno(%d)", errno);
        result = -1;
    }
    // If the end cannot be found, the loop is skipped and -1 is returned, after the lock is
    // released.
    long len = end < 0 ? 0 : static_cast<long>(end) / kSessOffRecLen * kSessOffRecLen;
    auto workStart = std::chrono::steady_clock::now();
    for (long pos = 0; result == 0 && pos < len; pos += kSessOffRecLen) {
        // After each second of scanning, the pass pauses for one second and logs how far it has
        // got.
        if (std::chrono::steady_clock::now() - workStart >= std::chrono::seconds(1)) {
            libLog(LOG_MSG, "search up to off(%ld)", pos);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            workStart = std::chrono::steady_clock::now();
        }
        offImg o;
        if (readAt(offHdl, o.data(), o.size(), pos) < 0) {
            if (errno)
                libLog(LOG_ERR, "SessLockHandler, lseek offset file, errno(%d)", errno);
            else
                libLog(LOG_ERR, "SessLockHandler, file access error while reading offset record");
            result = -1;
            break;
        }
        // Only entries with a slot (kind '2') are handled; with an ID given, only that target's
        // entries are.
        if (!offValid(o) || o[kOffKind] != '2' || (sessId && !sameId(&o[kOffId], sessId))) continue;
        char id[kSessIdLen + 1] = {};
        std::memcpy(id, &o[kOffId], kSessIdLen);
        long slot = get32(&o[kOffSlot]);
        if (slot < 0) {
            libLog(LOG_ERR, "%s SessLockHandler, internal error. offDataSpecific < 0", id);
            continue;
        }
        recImg r;
        int half = 0;
        int rc = getSessRecOff(datHdl, slot, id, &r, &half);
        if (rc < 0) {
            libLog(LOG_ERR, "SessLockHandler, error when read record for targetID(%s)", id);
            result = -1;
            break;
        }
        if (rc > 0) {
            libLog(LOG_ERR,
                   "%s SessLockHandler, internal error. has offset record, but no data record -- "
                   "should not happen here.",
                   id);
            continue;
        }
        // The operation's effect: unlock (A, U), lock (K, L), repair a stale state (A, I, K, S).
        const unsigned char lockTo = (op == 'A' || op == 'U')   ? 'N'
                                     : (op == 'K' || op == 'L') ? 'Y'
                                                                : 0;
        const bool repair = op == 'A' || op == 'I' || op == 'K' || op == 'S';
        // A state other than 'N' or 'A' counts as stale, including 'L'.
        const bool stale = r[kSessRecState] != 'N' && r[kSessRecState] != 'A';
        bool change = false, kill = false;
        // Lock and unlock change only the Locked flag, and only when it differs, so a second run
        // of the same op changes nothing.
        if (lockTo && r[kSessRecLocked] != lockTo) {
            r[kSessRecLocked] = lockTo;
            change = true;
        }
        // A kill only logs the pid stored in the record; no process is signalled.
        if (repair && stale) {
            r[kSessRecState] = 'A';
            change = true;
            kill = op == 'I' || op == 'K';
        }
        if (!change) continue;
        libLog(LOG_MSG, "SessID(%s), start to %s session...", id, name);
        if (kill)
            libLog(LOG_MSG, "Please manully kill the proces whose proces ID is %d",
                   get32(&r[kSessRecPid]));
        // Written back in place: the record keeps its stamps.
        if (writeAt(datHdl, r.data(), r.size(), slot + half * kSessRecLen) < 0) {
            libLog(LOG_ERR, "%s SessLockHandler, fail to write session data record. errno(%d)", id,
                   errno);
            result = -1;
            break;
        }
        ++changed;
        libLog(LOG_MSG, "SessID(%s), ... %s session, OK!", id, name);
        if (kill) libLog(LOG_MSG, "... %s %d session.", name, changed);
    }
    // The data file is synced only if a record was rewritten.
    if (changed > 0 && ::fsync(datHdl) != 0) {
        libLog(LOG_ERR, "SessLockHandler(), fsync(sessDatHdl) failure");
        result = -1;
    }
    if (critical) {
        libLog(LOG_MSG, "LEAVES CRITICAL SECTION before exit...");
        if (sessLockRelease(lk) != 0) {
            libLog(LOG_ERR, "SessLockHandler, semaUnlock failure");
            result = kFixErrSessLock;
        }
    }
    // The result is the number of records changed, or a negative error.
    return result < 0 ? result : changed;
}

// Destroying the lock closes its descriptor and resets the count.
sessLock_t::~sessLock_t() {
    sessLockDetach(this);
}
// Destroying the context closes its files and detaches its lock, like sessRelease.
sessRec_t::~sessRec_t() {
    sessRelease(this);
}

void sessRelease(sessRec_t *s) {
    sessCloseFiles(s);
    sessLockDetach(&s->lock);
    // Clearing the folder lets the next fixDay choose the day afresh.
    s->dir[0] = '\0';
}

} // namespace gl
