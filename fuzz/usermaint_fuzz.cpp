// Feeds the user file reader ("Users.dat") from a byte buffer. Lines come back sorted and none
// longer than the input; a line it reads holds fields no wider than their columns, permission
// numbers of eight bits, and a field written back through the line layout reads the same.
#include "maintenance/usermaint_formats.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> lines = maint::SortedUserLines(bytes);
    check(std::is_sorted(lines.begin(), lines.end()));
    std::size_t total = 0;
    for (const std::string &line : lines) {
        total += line.size();
        check(line.find('\n') == std::string::npos);
        const auto u = maint::ParseUserLine(line);
        if (!u) continue;
        check(u->broker.size() <= 4 && u->userId.size() <= 8 && u->chineseName.size() <= 10);
        check(u->brokerNo.size() <= 5 && u->phone.size() <= 10);
        check(u->permission >= 0 && u->permission <= 255);
        check(u->nextPermission >= 0 && u->nextPermission <= 255);
        std::string again(line);
        maint::UserLine.set(again, "userId", u->userId);
        check(maint::UserLine.text(again, "userId") == u->userId);
    }
    check(total <= size);
    return 0;
}
