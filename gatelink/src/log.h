// Library logs.
//
// A log object writes lines "hh:mm:ss.mmm [MSG] text" (local time) to "<dir>/<name>.<n>",
// advancing n when the file reaches the rotation limit (2,000,000,000 bytes) and, when dated,
// writing into "<dir>/YYYY-MM-DD/" of the current local date. With no file open, lines go to
// standard output. Logging never fails a call and never allocates on the formatting path.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace gl {

enum logLevel { LOG_MSG = 0, LOG_ERR = 1 };

inline constexpr std::int64_t kLogRotateBytes = 2000000000LL;

struct logFile {
    std::mutex mu;
    char dir[512] = {};  // base directory (without the dated part)
    char name[128] = {}; // file name without the index
    bool dated = false;
    bool open = false;    // configured with a file
    bool dead = false;    // a file could not be created: writes nothing more
    int index = 0;
    char curDate[16] = {}; // "YYYY-MM-DD" of the directory in use (dated logs)
    std::FILE *fp = nullptr;
    std::int64_t size = 0;
};

// Configures the object to write <dir>/<name>.<n> (dated: <dir>/<date>/<name>.<n>), creating
// directories as needed and continuing the highest existing index. 0, or -1 when the file
// cannot be created (logged as "Failed to create log file '%s'"; the object then stays silent).
int logOpen(logFile *lf, const char *dir, const char *name, bool dated);
void logClose(logFile *lf);
// Writes one line. A null or unopened log writes to standard output.
void logWrite(logFile *lf, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void logWriteV(logFile *lf, int level, const char *fmt, std::va_list ap)
    __attribute__((format(printf, 3, 0)));
// Writes one line with the text given as bytes (may hold any byte but NUL is not required).
void logWriteRaw(logFile *lf, int level, const char *text, std::size_t len);
// Path of the file currently written (empty when none).
void logCurrentPath(logFile *lf, char *buf, std::size_t size);

// The process-wide library log "<base>/plog/<TargetCompID>.dll.<n>". Until it is opened its
// lines go to standard output.
logFile *libLogFile();
int libLogOpen(const char *basePath, const char *targetCompId);
void libLog(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Test hooks: the rotation limit, and a sink that receives every library-log line text (the
// text only, without time and level) in addition to the file.
void logSetRotateLimit(std::int64_t bytes);
using logSinkFn = void (*)(int level, const char *text, void *ctx);
void libLogSetSink(logSinkFn fn, void *ctx);

} // namespace gl
