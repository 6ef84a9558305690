// Fuzz target: the profile reader on arbitrary text, then section and key lookups and the
// layout builder on whatever sections it found.
#include "cobconv.h"
#include "log.h"
#include "prof.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

// The library's log lines would cost each input more than the work under test.
[[maybe_unused]] const bool kLogsOff = (gl::logSetSilent(true), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    gl::pfProfile *pf = nullptr;
    if (gl::pfParse(reinterpret_cast<const char *>(data), size, &pf) != 0) return 0;
    // Names to look up: fixed ones and the first bracketed name of the input.
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string first;
    auto open = text.find('[');
    if (open != std::string::npos) {
        auto close = text.find_first_of("]\r\n", open + 1);
        first = text.substr(open + 1,
                            close == std::string::npos ? std::string::npos : close - open - 1);
        first.resize(first.find('\0') == std::string::npos ? first.size() : first.find('\0'));
    }
    static gl::cobLayout layout;
    for (const char *name : {"P01", "p01", "C67", first.c_str()}) {
        if (gl::pfSetSection(pf, name) == 0) {
            gl::pfGetValue(pf, "colName");
            gl::pfGetValue(pf, "cobOffset");
            gl::pfGetValue(pf, "k");
            gl::pfGetValue(pf, "");
        }
        gl::pfGet(pf, name, "colName");
        if (gl::openCobParser2(pf, name, &layout) == 0) gl::cobRecLen(&layout);
    }
    gl::pfFree(pf);
    return 0;
}
