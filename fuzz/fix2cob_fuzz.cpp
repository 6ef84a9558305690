// Fuzz target: received messages into records (and the same bytes as a record into a
// message) on both channels. The first byte picks the conversion row and the record buffer
// size; the rest is the FIX message or record.
#include "cobconv.h"
#include "fixproto.h"
#include "log.h"
#include "prof.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kProfile[] = "[P01]\ncolName=9001,9002\ncobOffset=0-1,2-5\n"
                        "[C31]\ncolName=9001,9002,81012\ncobOffset=0-1,2-5,6-8\n"
                        "[C67]\ncolName=9001,9002,81035\ncobOffset=0-1,2-5,6-7\n"
                        "[F03]\ncolName=9001,9002,95\ncobOffset=0-1,2-5,6-9\n"
                        "[F13]\ncolName=9001,9002,95\ncobOffset=0-1,2-5,6-9\n";

struct Env {
    gl::fixs_t ctx;
    gl::pfProfile *profile = nullptr;
    std::string path;
    Env() {
        ctx.marker = gl::kFixsMarker;
        std::strcpy(ctx.senderCompId, "A");
        std::strcpy(ctx.targetCompId, "B");
        gl::pfParse(kProfile, sizeof kProfile - 1, &profile);
        char tmpl[] = "/tmp/fix2cob_fuzz.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            if (write(fd, kProfile, sizeof kProfile - 1) < 0) std::abort();
            close(fd);
            path = tmpl;
        }
    }
    ~Env() {
        gl::pfFree(profile);
        if (!path.empty()) unlink(path.c_str());
    }
};

Env &env() {
    static Env e;
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

// The library's log lines would cost each input more than the work under test.
[[maybe_unused]] const bool kLogsOff = (gl::logSetSilent(true), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    Env &e = env();
    static const struct {
        bool file;
        const char *name;
    } kRows[] = {{false, "UP01"}, {false, "UC31"}, {false, "UC67"}, {true, "UF03"}, {true, "UF13"}};
    const auto &pick = kRows[data[0] % 5];
    const int bufSize = 1 + (data[0] >> 3) % 32 * 2;
    const gl::ZelConvEntry *row = gl::getZelConvEntry(pick.file, nullptr, pick.name);
    gl::cobChannel ch;
    ch.fileChannel = pick.file;
    ch.profilePath = e.path.c_str();
    ch.profile = e.profile;
    ch.ctx = &e.ctx;

    // Exact-size copies so that the sanitizers see any read or write past the end.
    const std::size_t len = size - 1;
    std::vector<char> in(data + 1, data + size);
    std::vector<char> rec(static_cast<std::size_t>(bufSize));
    if (len > 0) gl::fix2Cob(&ch, row, static_cast<int>(len), in.data(), bufSize, rec.data());
    std::vector<char> out(2048);
    if (len > 0)
        gl::cob2Fix(&ch, row, static_cast<int>(len), in.data(), static_cast<int>(out.size()),
                    out.data());
    return 0;
}
