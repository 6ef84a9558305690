/*
 * Loads users.txt from the data directory as pipe-separated, trimmed records and finds users by
 * broker and id with a linear scan. Bad lines are reported into errors and skipped, and only an
 * unreadable file returns false.
 */
#include "users.h"

#include "text.h"

#include <fstream>
#include <sstream>

namespace gs {

bool Users::load(const std::string &dataDir, std::string *errors) {
    // The table is cleared first, so an unreadable file leaves it empty.
    users_.clear();
    std::ifstream in(dataDir + "/users.txt", std::ios::binary);
    if (!in) {
        if (errors) *errors += "cannot read " + dataDir + "/users.txt\n";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    int lineNo = 0;
    for (std::string_view line : splitLines(text)) {
        ++lineNo;
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        std::vector<std::string> f = splitCp950(line, '|');
        for (auto &s : f)
            s = std::string(trim(s));
        auto bad = [&](const char *why) {
            if (errors) *errors += "users.txt line " + std::to_string(lineNo) + ": " + why + "\n";
        };
        // A line with fewer than 10 fields, or with bad core fields, is reported and skipped
        // without stopping the load.
        if (f.size() < 10) {
            bad("too few fields");
            continue;
        }
        User u;
        u.broker = f[0];
        u.userId = f[1];
        u.pwHash = f[2];
        u.name = f[3];
        if (u.broker.size() != 4 || u.userId.empty() || u.userId.size() > 8 || f[4].size() != 1 ||
            f[5].size() != 1 || !isDigits(f[6]) || f[6].size() > 5) {
            bad("bad broker, user id, type, terminal code or permission");
            continue;
        }
        u.userType = f[4][0];
        u.terminalCode = f[5][0];
        // isDigits and the five-digit limit keep stoi in range, at most 99999.
        u.permission = std::stoi(f[6]);
        u.firstLogin = f[7] == "Y";
        u.disabled = f[8] == "Y";
        u.userNumber = f[9];
        // The English name and contact fields are read only when all five are present, that is 15
        // fields or more.
        if (f.size() > 14) {
            u.engLast = f[10];
            u.engFirst = f[11];
            u.area = f[12];
            u.phone = f[13];
            u.ext = f[14];
        }
        users_.push_back(std::move(u));
    }
    return true;
}

const User *Users::find(const std::string &broker, const std::string &userId) const {
    std::string_view id = trim(userId);
    // With duplicate entries the first one loaded wins; only the id is trimmed, so the broker must
    // match exactly.
    for (const auto &u : users_)
        if (u.broker == broker && u.userId == id) return &u;
    return nullptr;
}

bool Users::hasBroker(const std::string &broker) const {
    for (const auto &u : users_)
        if (u.broker == broker) return true;
    return false;
}

} // namespace gs
