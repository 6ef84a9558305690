/*
 * Defines the fixed-width layouts for user maintenance and the helpers around them. These are the
 * 87-byte change record and its header-only answer, registered together with their description,
 * and the 123-byte line of the user file, registered on its own. ParseUserLine cuts one file line
 * into a UserEntry through UserLine. SortedUserLines splits and orders the file's lines for the
 * window. BuildUserChange fills the change record from UserChangeFields through RecordBuilder.
 */
#include "maintenance/usermaint_formats.h"

#include "shell/texthelpers.h"

#include <algorithm>
#include <cctype>

namespace maint {

using Kind = FieldSpec::Kind;

namespace {
const LayoutGroup kUserGroup{
    610, "---- Message channel: user maintenance ----\n"
         "\n"
         "0520 (C20, the shell's) asks for the firm's users; 0521 names the file \"034\" in the\n"
         "layout of \"Users.dat\". 1005 changes one user (action \"I\" add, \"M\" modify, \"D\"\n"
         "delete); 1006 answers with the status."};
} // namespace

// The widths 5+8+8+5+10+8+12+3+10+5+5+1+1+5+1 add up to 87 bytes; BuildUserChange sets every field
// except filler.
const RecordLayout UserChange{
    "1005",
    "Y05",
    {{"userNo", 5},
     {"userId", 8},
     {"password", 8, Kind::Text, true},
     {"brokerNo", 5},
     {"chineseName", 10},
     {"lastName", 8},
     {"firstName", 12},
     {"areaCode", 3},
     {"phone", 10},
     {"extension", 5},
     {"nextPermission", 5, Kind::Number},
     {"status", 1},
     {"nextStatus", 1},
     {"filler", 5},
     {"action", 1}},
    "user change: user number (5, \"99999\" new), user ID (8), password (8, blanks: unchanged;\n"
    "secret), broker number (5), Chinese name (10), English last name (8), English first name\n"
    "(12), area code (3), telephone (10), extension (5), next day's permission number (5),\n"
    "current status (1), next-day status (1), filler (5), action (1)"};
const RecordLayout UserChangeAnswer{"1006", "Y06", {}, "user change answer (the status)"};

// The widths add up to 123 bytes; ParseUserLine never reads the three filler fields.
const LineLayout UserLine = LineLayout::Line("user", 123,
                                             {{"broker", 4},
                                              {"brokerName", 16},
                                              {"filler1", 11},
                                              {"userNo", 5},
                                              {"userId", 8},
                                              {"filler2", 8},
                                              {"chineseName", 10},
                                              {"lastName", 8},
                                              {"firstName", 12},
                                              {"areaCode", 3},
                                              {"phone", 10},
                                              {"extension", 5},
                                              {"filler3", 6},
                                              {"permission", 5},
                                              {"nextPermission", 5},
                                              {"status", 1},
                                              {"nextStatus", 1},
                                              {"brokerNo", 5}});

namespace {
const LayoutRegistration userRecords{kUserGroup, {&UserChange, &UserChangeAnswer}};
const LayoutGroup kUserLines{900, ""};
const LayoutRegistration userLines{kUserLines, {&UserLine}};

// An empty view also passes, since all_of over no characters is true, so permissionOf checks for
// empty text first.
bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Blank text reads as 0, digits as their value and anything else as nullopt; the field is five
// wide, so a value such as 99999 parses and is then refused by ParseUserLine for being above 255.
std::optional<int> permissionOf(const std::string &t) {
    if (t.empty()) return 0;
    if (!digits(t)) return std::nullopt;
    return std::stoi(t);
}
} // namespace

// Each of the eight bits of a permission byte appears once (8, 4, 2, 16, 1, 32, 64, 128), so
// together they cover 0..255, the range ParseUserLine accepts.
const PermissionBit kPermissionBits[8] = {
    {8, "ckManager", "ckNManager", "公司主管"},
    {4, "ckSystem", "ckNSystem", "系統管理員"},
    {2, "ckTrade", "ckNTrade", "交易員"},
    {16, "ckKeyIn", "ckNKeyIn", "Key In 人員"},
    {1, "ckBackDesk", "ckNBackDesk", "後台人員"},
    {32, "ckHost", "ckNHost", "主機連線使用者"},
    {64, "ckHostOrder", "ckNHostOrder", "主機委託(交易)使用者"},
    {128, "ckHostTrader", "ckNHostTrader", "虛擬交易員"},
};

std::optional<UserEntry> ParseUserLine(std::string_view line) {
    UserEntry u;
    auto t = [&](std::string_view f) { return UserLine.text(line, f); };
    u.broker = t("broker");
    u.brokerName = t("brokerName");
    u.userNo = t("userNo");
    u.userId = t("userId");
    u.chineseName = t("chineseName");
    u.lastName = t("lastName");
    u.firstName = t("firstName");
    u.areaCode = t("areaCode");
    u.phone = t("phone");
    u.extension = t("extension");
    auto p = permissionOf(t("permission"));
    auto n = permissionOf(t("nextPermission"));
    // One bad permission field fails the whole line, and the caller then handles it as a bad line.
    if (!p || !n || *p > 255 || *n > 255) return std::nullopt;
    u.permission = *p;
    u.nextPermission = *n;
    // An empty field, as on a line too short to reach it, reads as a space.
    std::string s = UserLine.raw(line, "status"), ns = UserLine.raw(line, "nextStatus");
    u.status = s.empty() ? ' ' : s[0];
    u.nextStatus = ns.empty() ? ' ' : ns[0];
    u.brokerNo = t("brokerNo");
    u.line = std::string(line);
    return u;
}

// Splits on LF and drops a CR before it, so CRLF and LF files give the same lines; blank lines are
// dropped, duplicates are kept and the rest are sorted byte-wise, so "B\r\nA\n\n" gives A then B.
std::vector<std::string> SortedUserLines(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view l = bytes.substr(at, end - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (!Trim(std::string(l)).empty()) out.emplace_back(l);
        at = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string BuildUserChange(const UserChangeFields &f) {
    std::string no = f.userNo.empty() ? std::string("99999") : f.userNo;
    // A new user gets "99999"; a short all-digit number is left-padded with zeros, so "42" becomes
    // "00042", while non-digit text is passed on unpadded.
    if (no.size() < 5 && digits(no)) no = std::string(5 - no.size(), '0') + no;
    RecordBuilder b(UserChange);
    b.originId(f.originId).time(f.time);
    b.set("userNo", no)
        .set("userId", f.userId)
        .set("password", f.password)
        .set("brokerNo", f.brokerNo)
        .set("chineseName", f.chineseName)
        .set("lastName", f.lastName)
        .set("firstName", f.firstName)
        .set("areaCode", f.areaCode)
        .set("phone", f.phone)
        .set("extension", f.extension)
        .set("nextPermission", static_cast<long long>(f.nextPermission))
        .set("status", std::string(1, f.status))
        .set("nextStatus", std::string(1, f.nextStatus))
        .set("action", std::string(1, f.action));
    return b.str();
}

} // namespace maint
