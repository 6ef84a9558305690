// Feeds arbitrary received bytes to the wire decipherer (and the same bytes to the encipherer)
// with a fixed key. The first byte chooses the size of the output area, so that results land
// on every side of its end; the area is exactly that size, so any write past it is caught.
// A deciphered message must come back framed: the received prefix, then a valid CheckSum.
#include "codes.h"
#include "fixdes.h"
#include "log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const gl::fixDesKeys &keys() {
    static const gl::fixDesKeys k = [] {
        gl::fixDesKeys v;
        gl::fixDesSetKey(&v, gl::kFixDesDefaultKey, gl::kFixDesKeyLen);
        return v;
    }();
    return k;
}

// A session-level message comes back unchanged; any other as prefix ... "10=%03d" SOH.
void checkFramed(const char *in, std::size_t inLen, const char *out, int n) {
    if (static_cast<std::size_t>(n) == inLen && std::memcmp(in, out, inLen) == 0) return;
    check(n >= 7);
    unsigned sum = 0;
    for (int i = 0; i < n - 7; ++i)
        sum += static_cast<unsigned char>(out[i]);
    char trailer[16];
    std::snprintf(trailer, sizeof trailer, "10=%03u\x01", sum % 256);
    check(std::memcmp(out + n - 7, trailer, 7) == 0);
    const void *soh = std::memchr(in, '\x01', inLen);
    check(soh != nullptr);
    std::size_t prefix = static_cast<std::size_t>(static_cast<const char *>(soh) - in) + 1;
    check(std::memcmp(in, out, prefix) == 0);
}

} // namespace

// Library lines about refused messages go to standard output; keep the fuzzer quiet.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

// The library's log lines would cost each input more than the work under test.
[[maybe_unused]] const bool kLogsOff = (gl::logSetSilent(true), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1 || size > 16384) return 0;
    const char *msg = reinterpret_cast<const char *>(data + 1);
    const std::size_t len = size - 1;
    // Output area: 0 to 255 bytes around the input's length, or a large one.
    std::size_t outSize = data[0] == 255 ? 8300 : (len + data[0] > 128 ? len + data[0] - 128 : 0);
    // Exactly outSize bytes (new char[0] too gives an address that must never be touched).
    std::unique_ptr<char[]> out(new char[outSize]);
    char *o = out.get();

    int n = gl::fixdec(&keys(), msg, static_cast<int>(len), o, static_cast<int>(outSize));
    check(n <= static_cast<int>(outSize));
    check(n > 0 || n == gl::kEncErrFormat || n == gl::kEncErrCipher || n == gl::kEncErrChecksum ||
          n == gl::kEncErrOutSize);
    if (n > 0) checkFramed(msg, len, o, n);

    n = gl::fixenc(&keys(), msg, static_cast<int>(len), o, static_cast<int>(outSize));
    check(n <= static_cast<int>(outSize));
    if (n > 0 && n != static_cast<int>(len)) {
        // An enciphered message deciphers (or is refused) without harm.
        std::vector<char> back(8300);
        gl::fixdec(&keys(), o, n, back.data(), static_cast<int>(back.size()));
    }
    return 0;
}
