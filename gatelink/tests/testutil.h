// Shared fixtures of the library's tests: a temporary folder, a captured library log and a
// settable clock.
#pragma once

#include "clock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace gltest {

// A fresh folder below the system's temporary folder, removed with its content at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    void write(const std::string &name, const std::string &content) const;

  private:
    std::string path_;
};

std::string readFile(const std::string &path);

// Collects every library-log line text while alive.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string &needle) const;
    void clear();

  private:
    static void sink(int level, const char *text, void *ctx);
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// Replaces the library's wall clock while alive; time stands still unless set or advanced.
class FakeClock {
  public:
    explicit FakeClock(std::int64_t sec, int msec = 0);
    ~FakeClock();
    void set(std::int64_t sec, int msec = 0);
    void advance(std::int64_t sec);

  private:
    static gl::clkTime now();
};

// SOH shown as "|" for readable comparisons.
std::string soh(std::string s);
std::string bar(std::string s);

} // namespace gltest
