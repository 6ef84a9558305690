/*
 * Reads one session's append-only message record for the day through one descriptor and a saved
 * byte offset. readLine pulls one line at a time with pread, and parseRecord checks the line's
 * trailer and extracts its direction, MsgSeqNum and MsgType. slLastSeqs scans from offset 0 on a
 * local offset, while slFindSeq scans from the saved offset. slOpen leaves the saved offset at the
 * end through slRestore, so a resend scan is slRewind, then repeated slFindSeq calls, then
 * slRestore.
 */
#include "fixslide2.h"

#include "clock.h"
#include "codes.h"
#include "fixproto.h"
#include "util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace gl {

struct slStore {
    fixs_t *fs = nullptr;
    int fd = -1;
    std::string path;
    long long pos = 0; // reader position (start of the next record)
};

namespace {

constexpr char kSoh = '\x01';

// Value of the first <SOH>tag= field of msg, or an empty range.
bool fieldOf(const std::string &msg, const char *tagEq, std::string *value) {
    // Putting SOH in front keeps a search for "34=" from matching inside a longer tag such as
    // "134=". The message's first field has no SOH before it, so it cannot be found this way.
    std::string needle = std::string(1, kSoh) + tagEq;
    std::size_t p = msg.find(needle);
    if (p == std::string::npos) return false;
    p += needle.size();
    std::size_t e = msg.find(kSoh, p);
    if (e == std::string::npos) return false;
    *value = msg.substr(p, e - p);
    return true;
}

// A record is complete when its last 8 bytes are SOH "10=" three digits SOH.
bool complete(const std::string &line) {
    // Ten bytes is the least a record can hold: direction, SOH and the 8-byte trailer. Example: a
    // line ending in SOH "10=042" SOH passes, while one cut after "10=04" fails.
    if (line.size() < 10) return false;
    const char *t = line.data() + line.size() - 8;
    return t[0] == kSoh && t[1] == '1' && t[2] == '0' && t[3] == '=' && t[4] >= '0' &&
           t[4] <= '9' && t[5] >= '0' && t[5] <= '9' && t[6] >= '0' && t[6] <= '9' && t[7] == kSoh;
}

enum readResult { RR_RECORD = 1, RR_END = 0, RR_ERROR = -1 };

// Reads the line that starts at *pos (without its line feed) and moves *pos past it. A line
// longer than kSlRecordMax is returned empty (so it is skipped as incomplete). A last line
// without a line feed counts as not yet written: the reader stops in front of it.
int readLine(slStore *sl, long long *pos, std::string *line) {
    line->clear();
    char buf[kSlBlock];
    long long at = *pos;
    bool tooLong = false;
    for (;;) {
        ssize_t n = ::pread(sl->fd, buf, sizeof buf, static_cast<off_t>(at));
        if (n < 0) {
            int err = errno;
            fixLog(sl->fs, LOG_ERR, "Failed to read slide (%d, %s)", err, uErrText(err));
            return RR_ERROR;
        }
        // At end of file before a line feed, *pos is left at the line's start, so a record still
        // being appended is read again in full on the next scan.
        if (n == 0) return RR_END;
        const char *lf = static_cast<const char *>(std::memchr(buf, '\n', static_cast<size_t>(n)));
        std::size_t take = lf ? static_cast<std::size_t>(lf - buf) : static_cast<std::size_t>(n);
        if (!tooLong && line->size() + take <= static_cast<std::size_t>(kSlRecordMax))
            line->append(buf, take);
        else {
            // Once the line is too long it stays empty up to its line feed, so the oversized
            // record is consumed but parses as incomplete.
            tooLong = true;
            line->clear();
        }
        at += static_cast<long long>(take);
        if (lf) {
            *pos = at + 1;
            return RR_RECORD;
        }
    }
}

// Splits a record into direction, MsgSeqNum and MsgType. False for an incomplete record.
bool parseRecord(slStore *sl, const std::string &line, char *dir, int *seq, std::string *type,
                 std::string *msg) {
    if (line.size() < 2 || line[1] != kSoh || !complete(line)) {
        fixLog(sl->fs, LOG_MSG, "written sl msg might be not complete. search next msg.");
        return false;
    }
    *dir = line[0];
    *msg = line.substr(2);
    std::string v;
    *seq = 0;
    // A missing MsgSeqNum gives 0 and a missing MsgType gives an empty string; the record still
    // counts as parsed.
    if (fieldOf(*msg, "34=", &v)) uAtoi(v.c_str(), seq);
    type->clear();
    fieldOf(*msg, "35=", type);
    return true;
}

bool isSessionType(const std::string &t) {
    // These are the FIX session-level MsgTypes: Heartbeat (0), TestRequest (1), ResendRequest (2),
    // Reject (3), SequenceReset (4), Logout (5) and Logon (A). Multi-character types always count
    // as application messages.
    return t.size() == 1 && std::strchr("012345A", t[0]) != nullptr;
}

} // namespace

int slOpen(fixs_t *fs, const char *basePath, const char *sessName, slStore **out) {
    *out = nullptr;
    // The date is fixed at open, so a store opened before midnight keeps reading that day's file.
    std::tm tm = clkLocal(clkNow().sec);
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    std::string dir = (basePath && *basePath) ? std::string(basePath) : std::string(".");
    dir += "/slide/";
    dir += date;
    uMkdirs(dir);
    std::string path = dir + "/" + (sessName ? sessName : "") + ".sl";
    // O_CREAT turns a missing store into an empty file rather than an error; a failed uMkdirs
    // shows up here as the open failure.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        int err = errno;
        fixLog(fs, LOG_ERR, "Failed to open slide file %s (%d, %s)", path.c_str(), err,
               uErrText(err));
        return kFixErrStartup;
    }
    auto *sl = new slStore;
    sl->fs = fs;
    sl->fd = fd;
    sl->path = path;
    // This starts the reader at the end, so slFindSeq finds nothing until slRewind is called.
    if (slRestore(sl) != 0) {
        slClose(sl);
        return kFixErrSlide;
    }
    *out = sl;
    return 0;
}

void slClose(slStore *sl) {
    if (!sl) return;
    if (sl->fd >= 0) ::close(sl->fd);
    delete sl;
}

const char *slPath(const slStore *sl) {
    return sl ? sl->path.c_str() : "";
}

int slLastSeqs(slStore *sl, int *lastSent, int *lastRecv) {
    *lastSent = *lastRecv = 0;
    // Scans the whole file from offset 0 without touching the saved reader position. The last
    // record of each direction wins, so the result is the final seq in file order, not the
    // largest.
    long long pos = 0;
    std::string line, type, msg;
    for (;;) {
        int r = readLine(sl, &pos, &line);
        if (r == RR_ERROR) {
            fixLog(sl->fs, LOG_ERR, "Failed to backward scan message");
            return kFixErrSlide;
        }
        if (r == RR_END) return 0;
        char dir = 0;
        int seq = 0;
        if (!parseRecord(sl, line, &dir, &seq, &type, &msg)) continue;
        if (dir == '<')
            *lastSent = seq;
        else if (dir == '>')
            *lastRecv = seq;
    }
}

int slRewind(slStore *sl) {
    sl->pos = 0;
    return 0;
}

int slFindSeq(slStore *sl, int minSeq, int *seq, std::string *msg) {
    std::string line, type;
    for (;;) {
        int r = readLine(sl, &sl->pos, &line);
        if (r == RR_ERROR) {
            fixLog(sl->fs, LOG_ERR, "Failed to forward scan message");
            return kFixErrSlide;
        }
        if (r == RR_END) return 0;
        char dir = 0;
        int s = 0;
        if (!parseRecord(sl, line, &dir, &s, &type, msg)) continue;
        // Only sent records are candidates. Example: with minSeq 5 and sent records 3, then a
        // Heartbeat 6, then 8, the call yields 8, and the first two records are consumed on the
        // way.
        if (dir != '<' || isSessionType(type) || s < minSeq) continue;
        *seq = s;
        return 1;
    }
}

int slRestore(slStore *sl) {
    off_t end = ::lseek(sl->fd, 0, SEEK_END);
    if (end < 0) {
        int err = errno;
        fixLog(sl->fs, LOG_ERR, "Failed to seek end of file (%d, %s)", err, uErrText(err));
        return kFixErrSlide;
    }
    sl->pos = end;
    return 0;
}

} // namespace gl
