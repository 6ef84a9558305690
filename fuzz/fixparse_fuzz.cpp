// Fuzz target: loading and reading received FIX messages. The first byte gives the length of
// the binary pair list that follows it and the read buffer size; the rest is the wire message.
#include "fixmsg.h"
#include "log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The codec repeats its failures on standard output; keep the fuzzer's output readable.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

// The library's log lines would cost each input more than the work under test.
[[maybe_unused]] const bool kLogsOff = (gl::logSetSilent(true), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t listLen = data[0] % 32u;
    const int bufSize = (data[0] & 0x80) ? 1 + data[0] % 16 : 2048;
    if (size < 1 + listLen) return 0;
    std::string list(reinterpret_cast<const char *>(data + 1), listLen);
    list.resize(std::strlen(list.c_str()));
    const char *wire = reinterpret_cast<const char *>(data + 1 + listLen);
    const int len = static_cast<int>(size - 1 - listLen);

    gl::fixmsg_t msg;
    if (gl::FixAllocMsg(&msg) != 0) return 0;
    if (gl::FixParseMsg(&msg, list.c_str(), len, wire) == 0) {
        std::vector<char> buf(static_cast<std::size_t>(bufSize));
        int tag = 0, bin = 0;
        while (gl::FixMsgGet(&msg, &tag, bufSize, buf.data(), &bin) > 0) {
        }
    }
    gl::FixFreeMsg(&msg);

    std::string text(wire, static_cast<std::size_t>(len));
    char type[32];
    gl::getFixMsgTypeFromFixMsg(text.c_str(), type, sizeof type);
    gl::fixCheckPackedMsg(wire, len);
    return 0;
}
