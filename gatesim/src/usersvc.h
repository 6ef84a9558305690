// The exchange's side of user maintenance: Y05 "1005" -> Y06 "1006", and the control verb
// "newday". Every right is checked here again, whatever the terminal let through:
//   - add ("I") and delete ("D") need permission 8 or 4, and so does changing another user;
//   - a manager account (today's bit 8) and the next-day manager bit need permission 8;
//   - without 8 or 4 a user changes only the own basic data and password: the next-day
//     permission and both statuses must stay as they are ("A" and "F" count as one status);
//   - the broker must be of the requester's firm; a user ID is unique per broker; phone fields
//     are digits; "虛擬交易員" (128) stands alone; one next-day "主機連線使用者" (32) per broker.
// A new user gets the next user number, no current status and next-day status "A"; the
// password is hashed as the login reads it (trailing blanks off) with a fresh random salt;
// blanks keep the old one, a new user needs one. A user's own change clears the first-login
// mark, a password set by someone else sets it. Names and phones change at once; the next-day
// permission and statuses wait for "newday" ("D" users then go). Changes live in memory only:
// users.txt is never rewritten.
//
// Statuses of 1006 (texts in error.tbl under "1006" + status):
//   0000 done   0002 not allowed   0005 malformed record   0006 no such user
//   0007 user ID taken   0008 phone not digits   0010 virtual trader mixed
//   0011 a second next-day host user   0012 a new user without password
//   0013 broker outside the firm
#pragma once

#include "module.h"

#include <string>

namespace gs {

class Business;
class Catalog;
class Gateway;
class Users;
struct Peer;
struct User;

class UserServer : public Module {
  public:
    UserServer(Users &users, Catalog &catalog);
    const char *name() const override { return "users"; }
    void install(Business &biz, ControlTable &ctl) override;

    // The status of a change (the record with its system prefix) by that session's user; the
    // change is made when it is "0000".
    std::string change(const Peer &peer, const std::string &rec);
    // The day turns: next-day permissions and statuses take effect, deleted users go.
    std::string newDay();

  private:
    void republish();

    Users &users_;
    Catalog &catalog_;
    Business *biz_ = nullptr;
};

} // namespace gs
