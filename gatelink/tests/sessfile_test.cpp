// Session recovery files: byte layout, double-buffered records, repair, operator operations,
// and the per-session lock between processes.
#include "codes.h"
#include "sessfile.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace gl;
using std::string;

// The sender ID names the day's files (BRK1.off and BRK1.dat). The target is the session ID kept
// in each index entry and record, and it prefixes the engine's log lines with no separator.
const char *kSender = "BRK1";
const char *kTarget = "mirelMsgSvr";

// Converts UTC calendar fields to epoch seconds with timegm, so the result does not depend on TZ;
// months are given 1-based here and shifted to tm's 0-based form, e.g. utc(2026, 3, 4, 9, 30, 0)
// is 09:30 UTC on 4 March 2026.
std::int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

// Encodes a 32-bit value little-endian, lowest byte first, so le32(1) is the bytes 01 00 00 00; a
// negative value goes through uint32_t and keeps its two's-complement bits.
string le32(std::int32_t v) {
    string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
    return s;
}

// Reads back what le32 writes, walking from the highest-addressed byte down to pos; pos + 3 must
// lie inside s.
std::int32_t get32(const string &s, std::size_t pos) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[pos + i]);
    return static_cast<std::int32_t>(v);
}

// Pads with NULs to exactly n bytes, the way fixed-width text fields sit in the files; n must not
// be smaller than s.size().
string padded(const string &s, std::size_t n) {
    return s + string(n - s.size(), '\0');
}

// Overwrites bytes in place through pwrite without truncating the file, so a test can forge torn
// or edited halves while the rest of the file stays as written; a failed ASSERT returns only from
// this helper.
void writeAt(const string &path, long pos, const string &bytes) {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), pos), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The in-force half of slot 0 when both are valid: the one with the larger stamp.
long inForce(const string &dat, long slot = 0) {
    // A half counts as valid when its leading stamp equals the copy at offset 160 and the first
    // byte of its session ID is set, so a half whose write stopped before the tail keeps
    // mismatched stamps and is skipped.
    auto valid = [&](long h) { return get32(dat, h) == get32(dat, h + 160) && dat[h + 4] != 0; };
    long a = slot, b = slot + kSessRecLen;
    // When both halves are valid the larger stamp wins, and a tie keeps the first half.
    if (valid(a) && valid(b)) return get32(dat, b) > get32(dat, a) ? b : a;
    // Otherwise the second half if it alone is valid, else the first, even when the first is
    // invalid as well.
    return valid(b) ? b : a;
}

// Each test gets a fresh directory, a fake clock fixed at 09:30 UTC on 4 March 2026, and a capture
// of the log lines it searches.
class SessFile : public ::testing::Test {
  protected:
    // With TZ at UTC the local day equals the UTC day, so the fixture's files land in
    // sess/2026-03-04.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // A context through sessOpenSess; the lock is taken as the engine does before opening.
    std::unique_ptr<sessRec_t> open(int *rc, const char *target = kTarget, char enc = '0') {
        // Steps run in the order init, attach the lock file, take the lock with a 5000 ms wait,
        // open the files, open the session; the open's result goes back through rc unchecked so a
        // test can look for refusals, and the lock stays held on return until sessRelease or
        // sessUnlock.
        auto s = std::make_unique<sessRec_t>();
        s->encryptMethod = enc;
        EXPECT_EQ(sessInit(s.get(), dir.path().c_str(), kSender, target, nullptr), 0);
        EXPECT_EQ(sessAttachLock(s.get()), 0);
        EXPECT_EQ(sessLock(s.get(), 5000), 0);
        EXPECT_EQ(sessOpenFiles(s.get()), 0);
        *rc = sessOpenSess(s.get(), 0);
        return s;
    }

    // For opens that must succeed; the returned context still holds the session lock.
    std::unique_ptr<sessRec_t> open(const char *target = kTarget, char enc = '0') {
        int rc = 0;
        auto s = open(&rc, target, enc);
        EXPECT_EQ(rc, 0);
        return s;
    }

    // Day directories live under sess/ and are named YYYY-MM-DD after the local date.
    string dayDir(const char *date) const { return dir.path() + "/sess/" + date; }
    string dat(const char *date = "2026-03-04") const {
        return gltest::readFile(dayDir(date) + "/BRK1.dat");
    }
    string off(const char *date = "2026-03-04") const {
        return gltest::readFile(dayDir(date) + "/BRK1.off");
    }

    gltest::TempDir dir;
    gltest::FakeClock clock{utc(2026, 3, 4, 9, 30, 0)};
    gltest::LogCapture log;
};

TEST_F(SessFile, FirstOpenOfTheDayCreatesExactRecords) {
    logFile engLog;
    ASSERT_EQ(logOpen(&engLog, dir.path().c_str(), "eng", false), 0);
    auto s = std::make_unique<sessRec_t>();
    ASSERT_EQ(sessInit(s.get(), dir.path().c_str(), kSender, kTarget, &engLog), 0);
    s->encryptMethod = '2';
    ASSERT_EQ(sessAttachLock(s.get()), 0);
    ASSERT_EQ(sessLock(s.get(), 5000), 0);
    ASSERT_EQ(sessOpenFiles(s.get()), 0);
    ASSERT_EQ(sessOpenSess(s.get(), 0), 0);
    EXPECT_EQ(s->seq, 1);
    EXPECT_EQ(s->rseq, 1);
    EXPECT_EQ(s->loffset, 0);
    EXPECT_EQ(s->slotOff, 0);

    // Index entry, 32 bytes: value 1 at 0, byte '2' at 4, the target in 16 bytes at 5, three NULs,
    // the slot offset at 24 (0 for the first session) and at 28 a copy of the value at 0.
    const string offRec = le32(1) + "2" + padded(kTarget, 16) + string(3, '\0') + le32(0) + le32(1);
    EXPECT_EQ(off(), offRec);
    // Record half, 164 bytes, by offset: stamp 0, session ID 4 (17 bytes), a blank-padded 17-byte
    // field 21, 'A' at 38, creation date 55, Seq 68, RSeq 72, LOffset 76, State 84, Locked 96,
    // EncryptMethod 97, a 16-byte key area at 98 left NUL, and at 160 the stamp again.
    const string rec = le32(2) + padded(kTarget, 17) + padded(" ", 17) + "A" + string(16, '\0') +
                       padded("2026/03/04", 11) + string(2, '\0') + le32(1) + le32(1) + le32(0) +
                       string(4, '\0') + "N" + string(11, '\0') + "N" + "2" + string(16, '\0') +
                       string(46, '\0') + le32(2);
    ASSERT_EQ(rec.size(), 164u);
    // The first open writes stamp 2 into the first half and leaves the second half zero, so the
    // slot is two record lengths long.
    EXPECT_EQ(dat(), rec + string(164, '\0'));

    // The lock file's name is the directory path with its leading slash replaced by '$' and every
    // other slash turned into '$', followed by $sess$BRK1.mirelMsgSvr.semaSess_S; e.g. /tmp/x
    // gives $tmp$x$sess$BRK1.mirelMsgSvr.semaSess_S, placed in the day directory.
    const string flat = "$" + dir.path().substr(1) + "$sess$BRK1.mirelMsgSvr.semaSess_S";
    string lockName = flat;
    for (char &c : lockName)
        if (c == '/') c = '$';
    EXPECT_TRUE(std::filesystem::exists(dayDir("2026-03-04") + "/" + lockName));
    EXPECT_TRUE(log.contains("open session files OK! sessOffFile(" + dayDir("2026-03-04") +
                             "/BRK1.off) sessDatFile(" + dayDir("2026-03-04") + "/BRK1.dat)"));
    EXPECT_TRUE(log.contains("mirelMsgSvrinsert omSession of tragetID(mirelMsgSvr) OK!"));

    // A second session of the same sender gets the next index entry and slot.
    auto other = open("mirelFileSvr");
    // The next target of the same sender appends a 32-byte index entry at offset 32 and a slot at
    // kSessSlotLen, and that entry's field at 24 records the slot offset.
    EXPECT_EQ(other->slotOff, kSessSlotLen);
    EXPECT_EQ(off().size(), 64u);
    EXPECT_EQ(dat().size(), 2u * kSessSlotLen);
    EXPECT_EQ(off().substr(32 + 24, 4), le32(kSessSlotLen));

    // The engine log passed to sessInit receives the record dump written before logon; its path is
    // taken before closing so the file can be read afterwards.
    char engPath[600];
    logCurrentPath(&engLog, engPath, sizeof engPath);
    logClose(&engLog);
    const string dump = gltest::readFile(engPath);
    EXPECT_NE(dump.find("-------- session record before Logon ---------\nmirelMsgSvrtargetID("
                        "mirelMsgSvr) offset(0)\nSessID(mirelMsgSvr) Seq(1) RSeq(1)\nLOffset(0) "
                        "State(N) Locked(N) EncryptMethod(2)\n"),
              string::npos)
        << dump;
}

TEST_F(SessFile, SavesAlternateHalvesAndNewestStampWins) {
    auto s = open();
    s->seq = 7;
    s->rseq = 5;
    s->loffset = 123;
    s->encryptMethod = '2';
    // A save goes to the half not in force with the next stamp: the open left stamp 2 in the first
    // half, so this one writes stamp 3 at offset 164.
    ASSERT_EQ(sessSaveSess(s.get()), 0);
    string d = dat();
    EXPECT_EQ(get32(d, 164), 3);      // second half, next stamp
    EXPECT_EQ(get32(d, 164 + 68), 7); // Seq
    EXPECT_EQ(get32(d, 164 + 72), 5); // RSeq
    EXPECT_EQ(get32(d, 164 + 76), 123);
    EXPECT_EQ(d[164 + 97], '2');
    EXPECT_EQ(d.substr(164 + 98, 16), string(16, '\0')) << "the key is never stored";
    EXPECT_EQ(d.substr(164 + 55, 11), padded("2026/03/04", 11)) << "creation fields are kept";
    EXPECT_EQ(get32(d, 68), 1) << "the previous record stays in the other half";

    s->seq = 8;
    ASSERT_EQ(sessSaveSess(s.get()), 0);
    d = dat();
    // The following save returns to the first half with stamp 4, leaving Seq 7 in the second.
    EXPECT_EQ(get32(d, 0), 4);
    EXPECT_EQ(get32(d, 68), 8);
    EXPECT_EQ(get32(d, 164 + 68), 7);
    sessRelease(s.get());

    // A new process starts its stamp counter at zero; its save must still be the newest. It
    // writes its own EncryptMethod, not the one it read.
    auto again = open(kTarget, '0');
    EXPECT_EQ(again->seq, 8);
    EXPECT_EQ(again->encryptMethod, '0');
    // A stamp of 0 would give 1, below the 4 already on file; reading Seq 9 back afterwards shows
    // the save still outranks both old halves.
    again->stamp = 0;
    again->seq = 9;
    ASSERT_EQ(sessSaveSess(again.get()), 0);
    sessRelease(again.get());
    EXPECT_EQ(open()->seq, 9);
    EXPECT_EQ(dat()[inForce(dat()) + 97], '0');
}

TEST_F(SessFile, StampStopsAtItsLimit) {
    auto s = open();
    // At kSessStampMax the stamp is not raised further; the save still succeeds and logs a
    // warning.
    s->stamp = kSessStampMax;
    s->seq = 4;
    ASSERT_EQ(sessSaveSess(s.get()), 0);
    EXPECT_EQ(get32(dat(), 164), kSessStampMax);
    EXPECT_TRUE(log.contains(
        "mirelMsgSvrrecord's timestamp overflow. maybe, will have problem in crash/recovery."));
}

TEST_F(SessFile, WriteCutHalfwayLeavesPreviousRecordInForce) {
    auto s = open();
    s->seq = 7;
    ASSERT_EQ(sessSaveSess(s.get()), 0); // second half, stamp 3
    sessRelease(s.get());
    const string path = dayDir("2026-03-04") + "/BRK1.dat";

    // The next save goes to the first half; cut it after its first 82 bytes: new head stamp
    // and Seq, old tail stamp.
    string torn = dat().substr(0, 164);
    // Starting from the first half as it was (stamp 2), the head stamp becomes 4 while the tail
    // copy at 160 stays 2, so this half must be rejected.
    std::memcpy(torn.data(), le32(4).data(), 4);
    writeAt(path, 0, torn.substr(0, 82));
    // Seq 99 falls inside the written part, so reading 99 instead of 7 would mean the torn half
    // had been trusted.
    writeAt(path, 68, le32(99));
    auto again = open();
    EXPECT_EQ(again->seq, 7);

    // The following save fills the broken half, and the good one stays.
    again->seq = 10;
    // This save targets the broken first half, since the second is in force, and restores matching
    // stamps there.
    ASSERT_EQ(sessSaveSess(again.get()), 0);
    string d = dat();
    EXPECT_EQ(get32(d, 68), 10);
    EXPECT_EQ(get32(d, 0), get32(d, 160));
    EXPECT_EQ(get32(d, 164 + 68), 7);
    sessRelease(again.get());
    EXPECT_EQ(open()->seq, 10);

    // Both halves valid: the larger stamp wins whichever half holds it.
    string second = dat().substr(164, 164);
    // Both halves now carry matching stamps; giving the second stamp 50 and Seq 50 makes it
    // outrank the first.
    std::memcpy(second.data(), le32(50).data(), 4);
    std::memcpy(second.data() + 160, le32(50).data(), 4);
    std::memcpy(second.data() + 68, le32(50).data(), 4);
    writeAt(path, 164, second);
    EXPECT_EQ(open()->seq, 50);
}

// Sets Locked and State of the record in force in place.
void setFlags(const string &datPath, char locked, char state) {
    // Writes State at 84 and Locked at 96 of slot 0's in-force half without touching either stamp,
    // so the half stays valid.
    string d = gltest::readFile(datPath);
    long h = inForce(d);
    writeAt(datPath, h + 84, string(1, state));
    writeAt(datPath, h + 96, string(1, locked));
}

TEST_F(SessFile, OperatorOperationsChangeLockAndState) {
    sessRelease(open().get());
    const string datPath = dayDir("2026-03-04") + "/BRK1.dat";
    const string offPath = dayDir("2026-03-04") + "/BRK1.off";
    // One operator operation: the flags before, the flags expected after, and the expected return.
    struct row {
        char op, locked0, state0, locked1, state1;
        int changed;
    };
    const row rows[] = {
        {'A', 'Y', 'L', 'N', 'A', 1}, {'A', 'N', 'N', 'N', 'N', 0}, {'A', 'N', 'A', 'N', 'A', 0},
        {'I', 'Y', 'L', 'Y', 'A', 1}, {'I', 'N', 'N', 'N', 'N', 0}, {'K', 'N', 'L', 'Y', 'A', 1},
        {'K', 'N', 'N', 'Y', 'N', 1}, {'L', 'N', 'L', 'Y', 'L', 1}, {'L', 'Y', 'A', 'Y', 'A', 0},
        {'S', 'Y', 'L', 'Y', 'A', 1}, {'S', 'Y', 'N', 'Y', 'N', 0}, {'U', 'Y', 'L', 'N', 'L', 1},
        {'U', 'N', 'L', 'N', 'L', 0}, {'X', 'Y', 'L', 'Y', 'L', 0},
    };
    int offFd = ::open(offPath.c_str(), O_RDWR);
    int datFd = ::open(datPath.c_str(), O_RDWR);
    ASSERT_GE(offFd, 0);
    ASSERT_GE(datFd, 0);
    for (const auto &r : rows) {
        // Each row runs once for the named session and once with a null ID, which scans every
        // session in the files.
        for (const char *id : {kTarget, static_cast<const char *>(nullptr)}) {
            SCOPED_TRACE(string(1, r.op) + r.locked0 + r.state0 + (id ? " one" : " all"));
            setFlags(datPath, r.locked0, r.state0);
            EXPECT_EQ(SessLockHandler(offFd, datFd, id, nullptr, r.op), r.changed);
            string d = gltest::readFile(datPath);
            long h = inForce(d);
            EXPECT_EQ(d[h + 96], r.locked1);
            EXPECT_EQ(d[h + 84], r.state1);
            EXPECT_EQ(get32(d, h), get32(d, h + 160)) << "written back in place, still valid";
        }
    }
    EXPECT_TRUE(log.contains("SessLockHandler, invalid argument op(X)"));
    setFlags(datPath, 'Y', 'L');
    EXPECT_EQ(SessLockHandler(offFd, datFd, "mirelFileSvr", nullptr, 'A'), 0)
        << "another session ID leaves the record alone";

    // With a lock, the scan of all sessions runs under it; a lock held elsewhere fails it.
    sessLock_t mine, theirs;
    // Two attachments to the same lock path within one process still exclude each other, as the
    // acquire with a 50 ms wait below shows.
    const string lockPath = dir.file("ops.lock");
    ASSERT_EQ(sessLockAttach(&mine, lockPath.c_str()), 0);
    // Passing a lock makes the handler take it for the scan and release it before returning,
    // leaving depth at 0.
    EXPECT_EQ(SessLockHandler(offFd, datFd, nullptr, &mine, 'A'), 1);
    EXPECT_TRUE(log.contains("LEAVES CRITICAL SECTION before exit..."));
    EXPECT_EQ(mine.depth, 0);
    ASSERT_EQ(sessLockAttach(&theirs, lockPath.c_str()), 0);
    ASSERT_EQ(sessLockAcquire(&theirs, 0), 0);
    ASSERT_EQ(sessLockAcquire(&mine, 50), kFixErrSessLock);
    sessLockDetach(&theirs);
    sessLockDetach(&mine);
    ::close(offFd);
    ::close(datFd);
}

TEST_F(SessFile, OpenRepairsCrashedStateAndRefusesOperatorLock) {
    sessRelease(open().get());
    const string datPath = dayDir("2026-03-04") + "/BRK1.dat";

    // State L with Locked N is what a process that died mid-session leaves; opening turns State
    // back to A in the context and in the file.
    setFlags(datPath, 'N', 'L'); // left in use by a process that died
    auto s = open();
    EXPECT_EQ(s->state, 'A');
    EXPECT_EQ(dat()[84], 'A');
    sessRelease(s.get());

    // Locked Y marks an operator lock: the open reports kFixErrSessLocked and logs it.
    setFlags(datPath, 'Y', 'N');
    int rc = 0;
    s = open(&rc);
    EXPECT_EQ(rc, kFixErrSessLocked);
    EXPECT_TRUE(log.contains("mirelMsgSvr'mirelMsgSvr' session is locked."));
    // Saving a refused session writes nothing.
    sessRelease(s.get());
    // A context whose files are open but whose session was never opened refuses to save and leaves
    // the data file byte for byte unchanged.
    s = std::make_unique<sessRec_t>();
    ASSERT_EQ(sessInit(s.get(), dir.path().c_str(), kSender, kTarget, nullptr), 0);
    ASSERT_EQ(sessAttachLock(s.get()), 0);
    ASSERT_EQ(sessOpenFiles(s.get()), 0);
    const string before = dat();
    EXPECT_EQ(sessSaveSess(s.get()), -1);
    EXPECT_TRUE(log.contains("session is not open yet. Maybe, session was rejected"));
    EXPECT_EQ(dat(), before);
}

TEST_F(SessFile, InterruptedCreationIsCompleted) {
    const string offPath = dayDir("2026-03-04") + "/BRK1.off";
    const string datPath = dayDir("2026-03-04") + "/BRK1.dat";
    std::filesystem::create_directories(dayDir("2026-03-04"));
    struct row {
        const char *name;
        string off, dat;
        bool complaint; // an index entry without its slot is reported
    };
    // The first row is a complete index entry (byte 4 '1') with an empty data file, and the second
    // is garbage cut short in both files; either way the open rebuilds one entry and one slot.
    const row rows[] = {
        {"index entry written, slot not",
         le32(1) + "1" + padded(kTarget, 16) + string(3, '\0') + le32(0) + le32(1), "", true},
        {"index entry and slot cut short", "partial", string(100, 'x'), false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        std::ofstream(offPath, std::ios::binary | std::ios::trunc) << r.off;
        std::ofstream(datPath, std::ios::binary | std::ios::trunc) << r.dat;
        auto s = open();
        EXPECT_EQ(s->seq, 1);
        EXPECT_EQ(s->slotOff, 0);
        string o = off();
        // After repair the entry is 32 bytes with byte 4 '2', its values at 0 and 28 agree, and
        // the data file holds exactly one slot.
        ASSERT_EQ(o.size(), 32u);
        EXPECT_EQ(o[4], '2');
        EXPECT_EQ(get32(o, 0), get32(o, 28));
        EXPECT_EQ(dat().size(), static_cast<std::size_t>(kSessSlotLen));
        EXPECT_EQ(log.contains("has offset record, but no data record"), r.complaint);
        sessRelease(s.get());
        EXPECT_EQ(open()->slotOff, 0) << "found again at the next open";
    }
}

TEST_F(SessFile, SaveAndCloseDoNotWaitForTheOpeningsHold) {
    auto s = open(); // holds the session lock, as the engine does for the whole session
    setFlags(dayDir("2026-03-04") + "/BRK1.dat", 'N', 'L');
    s->seq = 12;
    s->rseq = 30;
    ASSERT_EQ(sessSaveSess(s.get()), 0);
    // Closing with 0 sets State to N in the in-force record and keeps the Seq and RSeq saved just
    // before; the held lock makes neither call wait.
    ASSERT_EQ(sessCloseSess(s.get(), 0), 0);
    string d = dat();
    long h = inForce(d);
    EXPECT_EQ(d[h + 84], 'N');
    EXPECT_EQ(get32(d, h + 68), 12);
    EXPECT_EQ(get32(d, h + 72), 30);
    // Closing with 1 logs that the session has closed; the probe that follows shows the lock file
    // is still held.
    ASSERT_EQ(sessCloseSess(s.get(), 1), 0);
    EXPECT_TRUE(log.contains("mirelMsgSvrsessCloseSess, session has closed."));

    // The opening's hold is still there: another open file description cannot take the lock.
    int probe = ::open(s->lock.path, O_RDWR);
    ASSERT_GE(probe, 0);
    // The flock probe on a separate open file description fails while the context holds the lock
    // and succeeds once sessUnlock releases it.
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(sessUnlock(s.get()), 0);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    EXPECT_EQ(sessUnlock(s.get()), kFixErrSessLock) << "nothing left to release";
}

// Waits up to ms for the pipe. poll also reports a hang-up, so a child that exits without writing
// makes this true too, and the exit status checked later tells the cases apart.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

TEST_F(SessFile, SecondProcessWaitsUntilTheHolderReleases) {
    // The parent holds the session lock before forking.
    auto s = open();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child locks with a 30 s wait and writes 'L' once it has the lock. It leaves with _exit
    // so no fixture destructor or test framework cleanup runs in it.
    if (pid == 0) {
        ::close(fds[0]);
        sessRec_t child;
        if (sessInit(&child, dir.path().c_str(), kSender, kTarget, nullptr) != 0 ||
            sessAttachLock(&child) != 0 || sessLock(&child, 30000) != 0)
            ::_exit(1);
        (void)!::write(fds[1], "L", 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    // Within 300 ms the child must still be waiting, since the parent holds the lock.
    EXPECT_FALSE(readable(fds[0], 300)) << "the second process took a lock that is held";
    ASSERT_EQ(sessUnlock(s.get()), 0);
    EXPECT_TRUE(readable(fds[0], 20000)) << "the second process never got the lock";
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(fds[0]);
}

TEST_F(SessFile, KilledHolderLeavesTheSessionFree) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        sessRec_t child;
        if (sessInit(&child, dir.path().c_str(), kSender, kTarget, nullptr) != 0 ||
            sessAttachLock(&child) != 0 || sessLock(&child, 30000) != 0)
            ::_exit(1);
        (void)!::write(fds[1], "L", 1);
        // The child keeps the lock until it is killed.
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    ASSERT_TRUE(readable(fds[0], 20000));
    sessRec_t s;
    ASSERT_EQ(sessInit(&s, dir.path().c_str(), kSender, kTarget, nullptr), 0);
    ASSERT_EQ(sessAttachLock(&s), 0);
    // A wait of 0 fails at once while the child holds the lock.
    EXPECT_EQ(sessLock(&s, 0), kFixErrSessLock) << "the child holds the session";
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    // After SIGKILL and waitpid the lock is free although the holder never unlocked, so the parent
    // gets it.
    EXPECT_EQ(sessLock(&s, 20000), 0);
    sessRelease(&s);
    ::close(fds[0]);
}

TEST_F(SessFile, EachLocalDayStartsItsOwnFiles) {
    clock.set(utc(2026, 3, 4, 23, 0, 0));
    auto s = open();
    s->seq = 7;
    ASSERT_EQ(sessSaveSess(s.get()), 0);
    sessRelease(s.get());

    // Two hours after 23:00 UTC on the 4th is 01:00 on the 5th. The open creates new files in
    // sess/2026-03-05 with Seq and RSeq back at 1, while the old day's file keeps Seq 7.
    clock.advance(2 * 3600); // 01:00 the next day
    auto next = open();
    EXPECT_EQ(next->seq, 1);
    EXPECT_EQ(next->rseq, 1);
    EXPECT_EQ(dat("2026-03-05").substr(55, 11), padded("2026/03/05", 11));
    EXPECT_EQ(get32(dat("2026-03-04"), 164 + 68), 7);

    // The day is the local one.
    sessRelease(next.get());
    ::setenv("TZ", "UTC-8", 1);
    ::tzset();
    // POSIX TZ signs are reversed, so UTC-8 is eight hours ahead: 20:00 UTC on the 6th is 04:00
    // local on the 7th.
    clock.set(utc(2026, 3, 6, 20, 0, 0)); // 04:00 on the 7th in UTC+8
    open();
    EXPECT_TRUE(std::filesystem::exists(dayDir("2026-03-07") + "/BRK1.dat"));
}

TEST_F(SessFile, FileOperationsNeedOpenFiles) {
    sessRec_t s;
    ASSERT_EQ(sessInit(&s, dir.path().c_str(), kSender, kTarget, nullptr), 0);
    // Without sessOpenFiles, opening gives kFixErrInternal, and save and close both return -1 with
    // the logged messages below.
    EXPECT_EQ(sessOpenSess(&s, 0), kFixErrInternal);
    EXPECT_EQ(sessSaveSess(&s), -1);
    EXPECT_EQ(sessCloseSess(&s, 0), -1);
    EXPECT_TRUE(
        log.contains("mirelMsgSvr'mirelMsgSvr' sessSaveSess, not open Session Data file yet!"));
    EXPECT_TRUE(log.contains(
        "mirelMsgSvr'mirelMsgSvr' sessCloseSess, Session Data file was closed previously!"));
    // A 17-character target is refused; the index entry keeps 16 bytes for it.
    EXPECT_EQ(sessInit(&s, dir.path().c_str(), kSender, "12345678901234567", nullptr), -1);
    EXPECT_EQ(sessLock(&s, 0), kFixErrSessLock) << "no lock file attached";
}

} // namespace
