// The simulated exchange's user accounts, read from "users.txt" in the data directory.
//
// One user a line, fields separated by "|" (split outside double-byte characters), "#" at the
// start of a line for a comment:
//   broker | user id | password hash | name | user type | terminal code | permission number |
//   first login (Y/N) | disabled (Y/N) | user number | English last name | English first name |
//   area code | telephone | extension
// The password hash is the stored form of pwhash.h; no password is ever kept in clear.
#pragma once

#include <string>
#include <vector>

namespace gs {

struct User {
    std::string broker; // four characters
    std::string userId; // at most eight
    std::string pwHash;
    std::string name; // code page 950, at most ten bytes
    char userType = '1';
    char terminalCode = '1';
    int permission = 0; // bits 1-128
    bool firstLogin = false;
    bool disabled = false;
    std::string userNumber; // five digits
    std::string engLast, engFirst, area, phone, ext;
    // Changes that wait for the next day (control "newday"): -1 / 0 when there is none.
    int nextPermission = -1; // the permission number from the next day on
    char nextStatus = 0;     // 'A', 'S' or 'D' (deleted at the next day)
    bool pending = false;    // added today: no current status, may not log in before the next day
};

class Users {
  public:
    // Loads dataDir/users.txt; bad lines are skipped and reported in *errors.
    bool load(const std::string &dataDir, std::string *errors);
    void add(User u) { users_.push_back(std::move(u)); }
    // The user of that broker and user id (ids compared after trimming blanks), or nullptr.
    const User *find(const std::string &broker, const std::string &userId) const;
    bool hasBroker(const std::string &broker) const;
    const std::vector<User> &all() const { return users_; }
    // The users for changes (user maintenance); changes stay in memory.
    std::vector<User> &edit() { return users_; }

  private:
    std::vector<User> users_;
};

} // namespace gs
