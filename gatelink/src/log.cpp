/*
 * Writes timestamped lines to an indexed file set, "<dir>/<name>.<n>" or under a per-day
 * directory, and uses stdout for a null or unopened logFile. emit does the per-line work under the
 * logFile's mutex. checkFile first moves to a new day's directory or to the next index once the
 * byte count reaches the rotation limit. The line is then flushed at once or left to the flusher
 * thread that logSetBuffered starts. logClose joins that thread before reuse or destruction, and
 * libLog writes through a file-scope logFile after passing the text to an optional sink.
 */
#include "log.h"

#include "clock.h"
#include "util.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace gl {

namespace {

// Shared by every logFile and read at each rotation check, so a change applies from the next line.
std::atomic<std::int64_t> g_rotateLimit{kLogRotateBytes};
std::atomic<bool> g_silent{false};

std::mutex g_sinkMu;
logSinkFn g_sink = nullptr;
void *g_sinkCtx = nullptr;

// Index 1 is used for LOG_ERR and index 0 for any other level.
constexpr const char *kLevelName[] = {"MSG", "ERR"};

void localDate(char *buf, std::size_t size) {
    std::tm tm = clkLocal(clkNow().sec);
    char tmp[48];
    std::snprintf(tmp, sizeof tmp, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    uStrlcpy(buf, tmp, size);
}

// The directory in which the files of the log lie now.
std::string currentDir(const logFile *lf) {
    std::string dir = lf->dir;
    if (lf->dated) {
        if (!dir.empty()) dir += '/';
        dir += lf->curDate;
    }
    return dir;
}

std::string pathOf(const logFile *lf, int index) {
    std::string dir = currentDir(lf);
    std::string path = dir.empty() ? std::string() : dir + "/";
    path += lf->name;
    path += '.';
    path += std::to_string(index);
    return path;
}

// Highest n of "<name>.<n>" files in dir, at least 1.
int highestIndex(const std::string &dir, const char *name) {
    // Starting at 1 makes an empty directory, or one that cannot be opened, resume at "<name>.1".
    int best = 1;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return best;
    std::size_t nlen = std::strlen(name);
    while (dirent *e = ::readdir(d)) {
        // The byte after the name must be '.' and the rest all digits. Example for name "x.dll":
        // "x.dll.7" gives 7, while "x.dll.7.gz" and "x.dllx.2" are skipped.
        if (std::strncmp(e->d_name, name, nlen) != 0 || e->d_name[nlen] != '.') continue;
        const char *num = e->d_name + nlen + 1;
        if (!*num) continue;
        char *end = nullptr;
        long v = std::strtol(num, &end, 10);
        if (*end == '\0' && v > best && v < 1000000000) best = static_cast<int>(v);
    }
    ::closedir(d);
    return best;
}

// Opens the file of the current index for appending. Caller holds lf->mu.
bool openCurrent(logFile *lf) {
    if (lf->fp) {
        std::fclose(lf->fp);
        lf->fp = nullptr;
    }
    std::string dir = currentDir(lf);
    if (!dir.empty()) uMkdirs(dir);
    std::string path = pathOf(lf, lf->index);
    lf->fp = std::fopen(path.c_str(), "a");
    if (!lf->fp) {
        // A failed open marks the log dead, and emit then drops its lines until the next logOpen.
        lf->dead = true;
        std::printf("Failed to create log file '%s'\n", path.c_str());
        return false;
    }
    // Room for the lines a buffered log gathers between two flushes.
    std::setvbuf(lf->fp, nullptr, _IOFBF, kLogBufferBytes);
    struct stat st {};
    // The size starts from what the file already holds, so appending to an existing index still
    // rotates at the same limit.
    lf->size = ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    return true;
}

// Rotation and day change, checked before each line. Caller holds lf->mu.
void checkFile(logFile *lf) {
    if (lf->dated) {
        char today[16];
        localDate(today, sizeof today);
        if (std::strcmp(today, lf->curDate) != 0) {
            // A date change reopens in the new day's directory at its highest existing index; the
            // size check is skipped this time.
            std::memcpy(lf->curDate, today, sizeof today);
            lf->index = highestIndex(currentDir(lf), lf->name);
            openCurrent(lf);
            return;
        }
    }
    // The check runs before the write, so a file can end up to one line past the limit.
    if (lf->fp && lf->size >= g_rotateLimit.load()) {
        ++lf->index;
        openCurrent(lf);
    }
}

int formatLine(char *buf, std::size_t size, int level) {
    clkTime now = clkNow();
    std::tm tm = clkLocal(now.sec);
    return std::snprintf(buf, size, "%02d:%02d:%02d.%03d [%s] ", tm.tm_hour, tm.tm_min, tm.tm_sec,
                         now.msec, kLevelName[level == LOG_ERR ? 1 : 0]);
}

void writeStdout(const char *prefix, int plen, const char *text, std::size_t len) {
    std::fwrite(prefix, 1, static_cast<std::size_t>(plen), stdout);
    std::fwrite(text, 1, len, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emit(logFile *lf, int level, const char *text, std::size_t len) {
    if (g_silent.load(std::memory_order_relaxed)) return;
    char prefix[64];
    int plen = formatLine(prefix, sizeof prefix, level);
    if (!lf) {
        writeStdout(prefix, plen, text, len);
        return;
    }
    std::lock_guard lock(lf->mu);
    // A logFile that was never opened, or has been closed, writes to stdout instead of dropping
    // the line.
    if (!lf->open) {
        writeStdout(prefix, plen, text, len);
        return;
    }
    if (lf->dead) return;
    checkFile(lf);
    if (!lf->fp) return;
    std::fwrite(prefix, 1, static_cast<std::size_t>(plen), lf->fp);
    std::fwrite(text, 1, len, lf->fp);
    std::fputc('\n', lf->fp);
    // The count is of bytes handed to stdio, not of bytes that have reached the disk.
    lf->size += plen + static_cast<std::int64_t>(len) + 1;
    // Errors, unbuffered logs and logs without a flusher thread are flushed after each line;
    // otherwise only the first line of a batch wakes the flusher.
    if (lf->flushMs <= 0 || level == LOG_ERR || !lf->flusher.joinable()) {
        std::fflush(lf->fp);
    } else if (!lf->pending) {
        lf->pending = true;
        lf->cv.notify_one();
    }
}

// A buffered log's flusher: after the first pending line, waits flushMs and writes what has
// gathered by then.
void flushLoop(logFile *lf) {
    std::unique_lock lock(lf->mu);
    for (;;) {
        // Waits until a line is pending; wait_for then releases the mutex for flushMs so other
        // lines can gather before one flush.
        lf->cv.wait(lock, [&] { return lf->pending || lf->stopFlusher; });
        if (lf->stopFlusher) return;
        lf->cv.wait_for(lock, std::chrono::milliseconds(lf->flushMs),
                        [&] { return lf->stopFlusher; });
        if (lf->fp) std::fflush(lf->fp);
        lf->pending = false;
    }
}

logFile g_libLog;

} // namespace

int logOpen(logFile *lf, const char *dir, const char *name, bool dated) {
    std::lock_guard lock(lf->mu);
    if (lf->fp) {
        std::fclose(lf->fp);
        lf->fp = nullptr;
    }
    uStrlcpy(lf->dir, dir ? dir : "", sizeof lf->dir);
    for (char *p = lf->dir; *p; ++p)
        if (*p == '\\') *p = '/';
    uStrlcpy(lf->name, name ? name : "", sizeof lf->name);
    lf->dated = dated;
    lf->dead = false;
    lf->open = true;
    if (dated) localDate(lf->curDate, sizeof lf->curDate);
    // Reopening continues at the highest existing index instead of starting a new file.
    lf->index = highestIndex(currentDir(lf), lf->name);
    return openCurrent(lf) ? 0 : -1;
}

void logClose(logFile *lf) {
    if (!lf) return;
    // The thread is moved out and joined without holding mu, because flushLoop needs mu to see
    // stopFlusher and return.
    std::thread flusher;
    {
        std::lock_guard lock(lf->mu);
        lf->stopFlusher = true;
        lf->cv.notify_one();
        flusher = std::move(lf->flusher);
    }
    if (flusher.joinable()) flusher.join();
    std::lock_guard lock(lf->mu);
    if (lf->fp) std::fclose(lf->fp);
    lf->fp = nullptr;
    // Resetting the flags leaves the logFile ready for another logOpen.
    lf->open = false;
    lf->dead = false;
    lf->flushMs = 0;
    lf->pending = false;
    lf->stopFlusher = false;
}

logFile::~logFile() {
    logClose(this);
}

void logSetBuffered(logFile *lf, int flushMs) {
    if (!lf) return;
    if (flushMs <= 0) {
        std::lock_guard lock(lf->mu);
        lf->flushMs = 0;
        if (lf->fp) std::fflush(lf->fp);
        return;
    }
    std::lock_guard lock(lf->mu);
    lf->flushMs = flushMs;
    // A running flusher picks up the new flushMs on its next batch.
    if (lf->flusher.joinable()) return;
    try {
        lf->flusher = std::thread(flushLoop, lf);
    } catch (...) {
        lf->flushMs = 0; // no thread: every line is written at once
    }
}

void logFlush(logFile *lf) {
    if (!lf) return;
    std::lock_guard lock(lf->mu);
    if (lf->fp) std::fflush(lf->fp);
    lf->pending = false;
}

void logWriteRaw(logFile *lf, int level, const char *text, std::size_t len) {
    emit(lf, level, text, len);
}

void logWriteV(logFile *lf, int level, const char *fmt, std::va_list ap) {
    if (g_silent.load(std::memory_order_relaxed)) return;
    char buf[8192];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return;
    // vsnprintf returns the untruncated length, so it is clamped to the 8191 characters actually
    // held in buf.
    std::size_t len =
        static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
    emit(lf, level, buf, len);
}

void logWrite(logFile *lf, int level, const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    logWriteV(lf, level, fmt, ap);
    va_end(ap);
}

void logCurrentPath(logFile *lf, char *buf, std::size_t size) {
    std::lock_guard lock(lf->mu);
    if (lf->fp) std::fflush(lf->fp);
    // Flushes first so the named file holds every line written so far; the path is empty when the
    // log is closed or its file failed to open.
    if (!lf->open || !lf->fp) {
        uStrlcpy(buf, "", size);
        return;
    }
    uStrlcpy(buf, pathOf(lf, lf->index).c_str(), size);
}

logFile *libLogFile() {
    return &g_libLog;
}

int libLogOpen(const char *basePath, const char *targetCompId) {
    std::string dir = basePath ? basePath : "";
    if (!dir.empty()) dir += '/';
    dir += "plog";
    std::string name = targetCompId ? targetCompId : "";
    name += ".dll";
    // This gives "<basePath>/plog/<targetCompId>.dll.<n>", undated, so only rotation changes the
    // file.
    return logOpen(&g_libLog, dir.c_str(), name.c_str(), false);
}

void libLog(int level, const char *fmt, ...) {
    if (g_silent.load(std::memory_order_relaxed)) return;
    char buf[8192];
    std::va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    std::size_t len =
        static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
    {
        std::lock_guard lock(g_sinkMu);
        // The sink sees each line under g_sinkMu before it is logged, but receives nothing while
        // logging is silent.
        if (g_sink) g_sink(level, buf, g_sinkCtx);
    }
    emit(&g_libLog, level, buf, len);
}

void logSetSilent(bool silent) {
    g_silent.store(silent);
}

bool logSilent() {
    return g_silent.load(std::memory_order_relaxed);
}

void logSetRotateLimit(std::int64_t bytes) {
    // Zero or a negative value restores kLogRotateBytes.
    g_rotateLimit = bytes > 0 ? bytes : kLogRotateBytes;
}

void libLogSetSink(logSinkFn fn, void *ctx) {
    std::lock_guard lock(g_sinkMu);
    g_sink = fn;
    g_sinkCtx = ctx;
}

} // namespace gl
