/*
 * Serves user-maintenance requests and the day turn on the shared Users list. The 1005 handler
 * passes each record to change, which checks fields and rights in a fixed order, returns the first
 * failing status, and otherwise applies the change to the users in memory. newDay later applies
 * the staged next-day permission and status to every user and removes users marked 'D'. Each
 * successful change calls republish, which regenerates catalogue file 034 once install has set the
 * Business pointer.
 */
#include "usersvc.h"

#include "business.h"
#include "catalog.h"
#include "layouts.h"
#include "market.h"
#include "pwhash.h"
#include "text.h"
#include "users.h"

#include <algorithm>
#include <random>

namespace gs {

namespace {
// Permission bits: P8 marks a manager, P8 or P4 allows managing other users, kHost is the
// host-connection user and kVirtual the virtual trader.
constexpr int P8 = 8, P4 = 4, kHost = 32, kVirtual = 128;

// Sixteen bytes from std::random_device, so each stored hash gets its own salt.
std::string freshSalt() {
    std::random_device rd;
    std::string salt(16, '\0');
    for (char &c : salt)
        c = static_cast<char>(rd() & 0xFF);
    return salt;
}

// Strips trailing blanks only, so "ab  " and "ab" hash alike while leading blanks still count; an
// all-blank field gives "" and means no password.
std::string passwordOf(std::string_view field) {
    std::string p(field);
    while (!p.empty() && p.back() == ' ')
        p.pop_back();
    return p;
}

// A pending user has no current status (' '); otherwise disabled gives 'S' and anything else 'A'.
char statusOf(const User &u) {
    return u.pending ? ' ' : u.disabled ? 'S' : 'A'; // "F" counts as "A"
}
// An explicit next status wins; a pending user with none will become 'A' at the day turn;
// otherwise the current status carries over.
char nextStatusOf(const User &u) {
    return u.nextStatus ? u.nextStatus : u.pending ? 'A' : statusOf(u);
}
// nextPermission is -1 when nothing is staged, so the current permission then carries over.
int nextPermissionOf(const User &u) {
    return u.nextPermission < 0 ? u.permission : u.nextPermission;
}
} // namespace

UserServer::UserServer(Users &users, Catalog &catalog) : users_(users), catalog_(catalog) {}

void UserServer::install(Business &biz, ControlTable &ctl) {
    biz_ = &biz;
    // Returning true claims the record, so the handler answers every 1005 with a 1006 and logs the
    // action, target and resulting status.
    biz.addHandler("1005", [this](Gateway &gw, Peer &p, const std::string &r) {
        std::string st = biz_->status("1006", change(p, r));
        gw.sendRecord(p.id, biz_->answer(r, "1006", st));
        gw.log("users: change " + std::string(get(r, lay::userChange::action)) + " of " +
               std::string(trim(get(r, lay::userChange::userId))) + " by " + p.userId + " -> " +
               st);
        return true;
    });
    ctl.add("newday", {name(),
                       "  newday   next-day permissions and statuses of users take effect, "
                       "deleted users go\n",
                       [this](const std::string &) { return newDay(); }});
}

std::string UserServer::change(const Peer &peer, const std::string &rec) {
    namespace uc = lay::userChange;
    const User *me = users_.find(peer.broker, peer.userId);
    // A session that is not logged in, or whose user has been removed, is refused before the
    // record is even parsed.
    if (!peer.loggedIn || !me) return "0002";
    const int perm = me->permission;
    const bool manage = perm & (P8 | P4), manager = perm & P8;

    const char action = get(rec, uc::action).empty() ? ' ' : get(rec, uc::action)[0];
    const std::string no(trim(get(rec, uc::userNo))), id(trim(get(rec, uc::userId)));
    const std::string nextText(trim(get(rec, uc::nextPermission)));
    const std::string brokerField(get(rec, uc::brokerNo));
    const std::string st(get(rec, uc::status)), nst(get(rec, uc::nextStatus));
    // Any malformed field gives 0005 before rights are checked, so a bad record never reveals
    // whether the user exists.
    if ((action != 'I' && action != 'M' && action != 'D') || id.empty() || id.size() > 8 ||
        !isDigits(no) || no.size() != 5 || nextText.empty() || !isDigits(nextText) ||
        st.size() != 1 || nst.size() != 1 || std::string("AS ").find(st[0]) == std::string::npos ||
        std::string("ASD ").find(nst[0]) == std::string::npos)
        return "0005";
    const int next = std::stoi(nextText);
    // Caps the next-day permission at 255, the eight bits 1 to 128.
    if (next > 255) return "0005";
    // The broker: five digits of a number, or the code itself.
    std::string broker(trim(brokerField));
    // A five-digit broker number drops its first digit, so "01020" becomes "1020"; anything that
    // is not four characters afterwards is refused.
    if (isDigits(broker) && broker.size() == 5) broker = broker.substr(1);
    if (broker.size() != 4) return "0005";
    if (!sameFirm(peer.broker, broker)) return "0013";

    std::vector<User> &all = users_.edit();
    // An add matches on broker and id alone so that a taken id is found; a change or delete must
    // also match the user number, padded with zeros, so a stored "12" matches "00012".
    auto target = std::find_if(all.begin(), all.end(), [&](const User &u) {
        return u.broker == broker &&
               (action == 'I' ? u.userId == id
                              : padLeft(u.userNumber, 5, '0') == no && u.userId == id);
    });
    const bool own =
        target != all.end() && target->broker == me->broker && target->userId == me->userId;

    // Adding, deleting or changing someone else needs P8 or P4; a plain user gets past here only
    // for their own change.
    if (action == 'I' || action == 'D' || !own) {
        if (!manage) return "0002";
    }
    if (action == 'I') {
        if (target != all.end()) return "0007";
        if ((next & P8) && !manager) return "0002";
    } else {
        if (target == all.end()) return "0006";
        // Touching a current manager, or flipping the next-day P8 either way, needs today's P8;
        // for example next 12 against a staged 4 differs in bit 8.
        if ((target->permission & P8) && !manager) return "0002";
        if (action == 'M' && ((next ^ nextPermissionOf(*target)) & P8) && !manager) return "0002";
    }
    // A delete only stages 'D'; the user can still log in until newDay removes them.
    if (action == 'D') {
        target->nextStatus = 'D';
        republish();
        return "0000";
    }
    const std::string area(trim(get(rec, uc::area))), phone(trim(get(rec, uc::phone))),
        ext(trim(get(rec, uc::ext)));
    const auto digitsOrEmpty = [](const std::string &t) { return t.empty() || isDigits(t); };
    if (!digitsOrEmpty(area) || !digitsOrEmpty(phone) || !digitsOrEmpty(ext)) return "0008";
    // kVirtual must stand alone: 128 passes, 160 gives 0010.
    if ((next & kVirtual) && (next & ~kVirtual)) return "0010";
    // The target itself is skipped, so re-saving the broker's existing host user is allowed; users
    // staged for deletion do not count.
    if (next & kHost) {
        const User *self = target == all.end() ? nullptr : &*target;
        for (const User &u : all)
            if (&u != self && u.broker == broker && nextStatusOf(u) != 'D' &&
                (nextPermissionOf(u) & kHost))
                return "0011";
    }
    const std::string password = passwordOf(get(rec, uc::password));
    // Only a user without P8 or P4 changing their own record reaches this check.
    if (action == 'M' && !manage) {
        // Only the own basic data and password.
        if (next != nextPermissionOf(*target) || st[0] != statusOf(*target) ||
            nst[0] != statusOf(*target))
            return "0002";
    }
    if (action == 'I') {
        if (password.empty()) return "0012";
        User u;
        u.broker = broker;
        u.userId = id;
        // The new number is one above the highest numeric number across all brokers: with "00042"
        // the highest, the new user gets "00043".
        int top = 0;
        for (const User &x : all)
            if (isDigits(x.userNumber) && !x.userNumber.empty())
                top = std::max(top, std::stoi(x.userNumber));
        u.userNumber = padLeft(std::to_string(top + 1), 5, '0');
        // The user stays pending with permission 0 until newDay applies the staged permission and
        // status 'A'.
        u.pending = true;
        u.permission = 0;
        u.nextPermission = next;
        u.nextStatus = 'A';
        u.firstLogin = true;
        u.userType = '1';
        u.terminalCode = '1';
        u.pwHash = pwHash(password, freshSalt());
        u.name = std::string(trim(get(rec, uc::chineseName)));
        u.engLast = std::string(trim(get(rec, uc::lastName)));
        u.engFirst = std::string(trim(get(rec, uc::firstName)));
        u.area = area;
        u.phone = phone;
        u.ext = ext;
        users_.add(std::move(u));
        republish();
        return "0000";
    }
    User &u = *target;
    u.name = std::string(trim(get(rec, uc::chineseName)));
    u.engLast = std::string(trim(get(rec, uc::lastName)));
    u.engFirst = std::string(trim(get(rec, uc::firstName)));
    u.area = area;
    u.phone = phone;
    u.ext = ext;
    if (!password.empty()) {
        u.pwHash = pwHash(password, freshSalt());
        // A password set by the user themselves clears the first-login mark; one set by someone
        // else forces a change at the next login.
        u.firstLogin = !own;
    }
    if (manage) {
        // The current status can change only for a user who is not pending, and a blank keeps it.
        if (!u.pending && st[0] != ' ') u.disabled = st[0] == 'S';
        u.nextPermission = next;
        // A blank next status keeps any status already staged, including a 'D'.
        if (nst[0] != ' ') u.nextStatus = nst[0];
    }
    republish();
    return "0000";
}

std::string UserServer::newDay() {
    std::vector<User> &all = users_.edit();
    int gone = 0;
    for (User &u : all) {
        if (u.nextPermission >= 0) u.permission = u.nextPermission;
        if (u.nextStatus == 'S') u.disabled = true;
        if (u.nextStatus == 'A') u.disabled = false;
        u.pending = false;
        u.nextPermission = -1;
        // 'D' is left in nextStatus on purpose, because the remove_if below selects by it.
        if (u.nextStatus == 'D')
            ++gone;
        else
            u.nextStatus = 0;
    }
    all.erase(
        std::remove_if(all.begin(), all.end(), [](const User &u) { return u.nextStatus == 'D'; }),
        all.end());
    republish();
    return "OK newday, " + std::to_string(gone) + " users deleted\n";
}

void UserServer::republish() {
    // Does nothing before install, because the trader list needs the Business.
    if (biz_) catalog_.setGenerated("034", traderListFile(users_, *biz_));
}

} // namespace gs
