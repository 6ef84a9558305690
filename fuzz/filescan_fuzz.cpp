// Feeds the file channel's message scanner from a byte buffer. The first byte chooses how the
// rest is cut into reads, so that messages, garbage and headers fall across read boundaries.
// Every message returned must be framed as the scanner promises.
#include "codes.h"
#include "filecli.h"
#include "log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class BufferSource final : public gl::fileByteSource {
  public:
    BufferSource(const std::uint8_t *data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    int readSome(char *buf, int size) override {
        if (at_ >= size_) return gl::kFixErrLinkBroken;
        std::size_t n = std::min({piece_, size_ - at_, static_cast<std::size_t>(size)});
        std::memcpy(buf, data_ + at_, n);
        at_ += n;
        return static_cast<int>(n);
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

// The library's log lines would cost each input more than the work under test.
[[maybe_unused]] const bool kLogsOff = (gl::logSetSilent(true), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool quiet = [] {
        // The library log goes to standard output until a file is opened: send it nowhere.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    if (size == 0) return 0;
    // Reads of 1 to 64 bytes, or whole 2048-byte reads.
    std::size_t piece = data[0] == 0xff ? 2048 : (data[0] % 64) + 1;
    BufferSource src(data + 1, size - 1, piece);
    gl::fileRecvBuf buf;
    gl::fileScanner scanner(buf, src, "fuzz", 0);
    scanner.setGarbledWaitMs(0);
    char msg[gl::kFileCliBufSize];
    for (;;) {
        int n = scanner.readMsg(msg, sizeof msg);
        if (n < 0) {
            check(n == gl::kFixErrLinkBroken || n == gl::kFixErrMsgTooLong);
            break;
        }
        check(n >= 13 && n <= gl::kFileCliMsgMax);
        check(std::memcmp(msg, "8=FIX", 5) == 0);
        check(msg[n - 1] == '\x01' && msg[n] == '\0');
        check(buf.pos >= 0 && buf.pos <= buf.end && buf.end <= gl::kFileCliBufSize);
    }
    return 0;
}
