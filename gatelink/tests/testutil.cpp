/*
 * Test helpers: TempDir creates a unique folder with mkdtemp and deletes it on destruction.
 * LogCapture installs itself as the library's log sink and gathers lines under a mutex. FakeClock
 * installs a static time source. soh and bar swap '|' and SOH so expected FIX messages can be
 * written readably.
 */
#include "testutil.h"

#include "log.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gltest {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer;
    // afterwards it holds the created name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "gltest.XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &name, const std::string &content) const {
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

LogCapture::LogCapture() { gl::libLogSetSink(&LogCapture::sink, this); }
// The sink is reset to none rather than to an earlier one, so captures should not overlap.
LogCapture::~LogCapture() { gl::libLogSetSink(nullptr, nullptr); }

void LogCapture::sink(int, const char *text, void *ctx) {
    auto *self = static_cast<LogCapture *>(ctx);
    std::lock_guard lock(self->mu_);
    self->lines_.emplace_back(text);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

bool LogCapture::contains(const std::string &needle) const {
    std::lock_guard lock(mu_);
    for (const auto &l : lines_)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

namespace {
// The clock source is a bare function pointer with no context, so the fake time lives in
// file-scope atomics that every FakeClock shares; advance changes only the seconds.
std::atomic<std::int64_t> g_sec{0};
std::atomic<int> g_msec{0};
} // namespace

FakeClock::FakeClock(std::int64_t sec, int msec) {
    set(sec, msec);
    gl::clkSetSource(&FakeClock::now);
}
FakeClock::~FakeClock() { gl::clkSetSource(nullptr); }
void FakeClock::set(std::int64_t sec, int msec) {
    g_sec = sec;
    g_msec = msec;
}
void FakeClock::advance(std::int64_t sec) { g_sec += sec; }
gl::clkTime FakeClock::now() { return {g_sec.load(), g_msec.load()}; }

std::string soh(std::string s) {
    for (auto &c : s)
        if (c == '|')
            c = '\x01';
    return s;
}

std::string bar(std::string s) {
    for (auto &c : s)
        if (c == '\x01')
            c = '|';
    return s;
}

} // namespace gltest
