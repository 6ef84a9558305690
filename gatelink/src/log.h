// Library logs.
//
// A log object writes lines "hh:mm:ss.mmm [MSG] text" (local time) to "<dir>/<name>.<n>",
// advancing n when the file reaches the rotation limit (2,000,000,000 bytes) and, when dated,
// writing into "<dir>/YYYY-MM-DD/" of the current local date. With no file open, lines go to
// standard output. Logging never fails a call and never allocates on the formatting path.
//
// A buffered log (logSetBuffered) keeps its lines in the file's buffer and writes them with one
// system call at most flushMs after the first of them, when the buffer fills, at rotation and
// day change, at once for an error line, and on logFlush/logClose. A crash can lose the lines
// of the last flushMs (never an error line); without buffering each line is written at once.
#pragma once

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace gl {

enum logLevel { LOG_MSG = 0, LOG_ERR = 1 };

inline constexpr std::int64_t kLogRotateBytes = 2000000000LL;
inline constexpr int kLogBufferBytes = 65536; // a file's buffer: the most a flush writes
inline constexpr int kLogFlushMs = 5;         // the engine log's flush interval

struct logFile {
    logFile() = default;
    logFile(const logFile &) = delete;
    logFile &operator=(const logFile &) = delete;
    ~logFile();

    std::mutex mu;
    char dir[512] = {};  // base directory (without the dated part)
    char name[128] = {}; // file name without the index
    bool dated = false;
    bool open = false; // configured with a file
    bool dead = false; // a file could not be created: writes nothing more
    int index = 0;
    char curDate[16] = {}; // "YYYY-MM-DD" of the directory in use (dated logs)
    std::FILE *fp = nullptr;
    std::int64_t size = 0;
    // Buffered writing: the flusher thread writes pending lines flushMs after the first.
    int flushMs = 0; // 0: every line is written at once
    bool pending = false;
    bool stopFlusher = false;
    std::condition_variable cv;
    std::thread flusher;
};

// Configures the object to write <dir>/<name>.<n> (dated: <dir>/<date>/<name>.<n>), creating
// directories as needed and continuing the highest existing index. 0, or -1 when the file
// cannot be created (logged as "Failed to create log file '%s'"; the object then stays silent).
int logOpen(logFile *lf, const char *dir, const char *name, bool dated);
// Flushes and closes the file (and stops a buffered log's flusher).
void logClose(logFile *lf);
// Buffers the lines of lf (see above), writing them at most flushMs after the first; 0 turns
// buffering off. Kept across logOpen; logClose ends it.
void logSetBuffered(logFile *lf, int flushMs);
// Writes every buffered line now.
void logFlush(logFile *lf);
// Writes one line. A null or unopened log writes to standard output.
void logWrite(logFile *lf, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void logWriteV(logFile *lf, int level, const char *fmt, std::va_list ap)
    __attribute__((format(printf, 3, 0)));
// Writes one line with the text given as bytes (may hold any byte but NUL is not required).
void logWriteRaw(logFile *lf, int level, const char *text, std::size_t len);
// Path of the file currently written (empty when none). Buffered lines are written first, so
// that the file read through the path holds every line logged so far.
void logCurrentPath(logFile *lf, char *buf, std::size_t size);

// The process-wide library log "<base>/plog/<TargetCompID>.dll.<n>". Until it is opened its
// lines go to standard output.
logFile *libLogFile();
int libLogOpen(const char *basePath, const char *targetCompId);
void libLog(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Turns every log of the process off (true) or on again: no line is formatted, written to a
// file or standard output, or passed to the sink. For fuzz targets, whose inputs would otherwise
// spend their time writing lines.
void logSetSilent(bool silent);
bool logSilent();

// Test hooks: the rotation limit, and a sink that receives every library-log line text (the
// text only, without time and level) in addition to the file.
void logSetRotateLimit(std::int64_t bytes);
using logSinkFn = void (*)(int level, const char *text, void *ctx);
void libLogSetSink(logSinkFn fn, void *ctx);

} // namespace gl
