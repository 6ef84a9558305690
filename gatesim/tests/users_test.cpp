// User maintenance on the gateway: each right re-checked, unique IDs per broker, digit phones,
// one next-day host user per broker, hashing with a fresh salt, the first-login mark, "newday",
// and the firm's user file.

#include "business.h"
#include "catalog.h"
#include "fakegateway.h"
#include "gstestutil.h"
#include "layouts.h"
#include "pwhash.h"
#include "text.h"
#include "users.h"
#include "usersvc.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace gs;

namespace {

// By default a Change is a modify of TRADER02's own record, number 00002 under broker 01020, so
// each test edits only the fields it needs.
struct Change {
    char action = 'M';
    std::string no = "00002", id = "TRADER02", password, broker = "01020", name = "NAME",
                area = "02", phone = "27001234", ext = "102", next = "00002", status = "A",
                nextStatus = "A";
};

std::string y05(const Change &c) {
    std::string r = "031005" + std::string("00000042") + "101500" + "0000";
    // resize pads the record to 111 bytes with blanks. Fields left empty, such as the password,
    // therefore arrive as blanks.
    r.resize(111, ' ');
    namespace uc = lay::userChange;
    put(r, uc::userNo, c.no);
    put(r, uc::userId, c.id);
    put(r, uc::password, c.password);
    put(r, uc::brokerNo, c.broker);
    put(r, uc::chineseName, c.name);
    put(r, uc::area, c.area);
    put(r, uc::phone, c.phone);
    put(r, uc::ext, c.ext);
    put(r, uc::nextPermission, c.next);
    put(r, uc::status, c.status);
    put(r, uc::nextStatus, c.nextStatus);
    put(r, uc::action, std::string(1, c.action));
    return r;
}

class UsersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        // Added with number 00006 and permission 4, so rights checks can tell an administrator
        // from a manager.
        User admin; // a system administrator without the manager bit
        admin.broker = "1020";
        admin.userId = "SYS01";
        admin.permission = 4;
        admin.userNumber = "00006";
        users.add(admin);
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        cfg.businessDate = "20270105";
        biz = std::make_unique<Business>(users, catalog, forces, cfg, clock);
        // The UserServer is registered as a module after prepare, which also gives ctl its verbs
        // such as newday.
        biz->prepare();
        svc = std::make_unique<UserServer>(users, catalog);
        biz->addModule(*svc, ctl);
        // All three peers are logged in under broker 1020 with distinct ids, and the fake gateway
        // lists them.
        for (auto [p, id, broker, user] :
             {std::tuple{&dealer, 1, "1020", "DEALER01"},
              std::tuple{&trader, 2, "1020", "TRADER02"}, std::tuple{&sys, 3, "1020", "SYS01"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = broker;
            p->userId = user;
            gw.list.push_back(p);
        }
    }
    // The status of the 1006 answering that change from p.
    std::string send(Peer &p, const Change &c) {
        gw.sentTo.clear();
        // The status is read from bytes 20 to 23 of the first 1006 record sent. If none is sent,
        // "(none)" is returned, which fails every comparison.
        biz->onRecord(gw, p, y05(c));
        for (auto &[id, out] : gw.sentTo)
            if (out.substr(2, 4) == "1006") return out.substr(20, 4);
        return "(none)";
    }
    const User *user(const std::string &broker, const std::string &id) {
        return users.find(broker, id);
    }
    std::string fileLine(const std::string &broker, const std::string &id) {
        const std::string file = traderListFile(users, *biz); // the lines point into it
        for (std::string_view l : splitLines(file))
            if (l.substr(0, 4) == broker && trim(l.substr(36, 8)) == id) return std::string(l);
        return {};
    }

    gstest::FixedClock clock;
    Users users;
    Catalog catalog;
    Forces forces;
    ControlTable ctl;
    std::unique_ptr<Business> biz;
    std::unique_ptr<UserServer> svc;
    gstest::FakeGateway gw;
    Peer dealer, trader, sys;
};

TEST_F(UsersTest, RightsAreCheckedWhateverTheTerminalSent) {
    struct Case {
        const char *what;
        Peer *who;
        Change change;
        const char *status;
    };
    Change other;   // TRADER02's own record
    Change manager; // DEALER01, a manager account
    manager.no = "00001";
    manager.id = "DEALER01";
    manager.next = "00010";
    Change add;
    add.action = 'I';
    add.no = "99999";
    add.id = "NEW1";
    add.password = "pw";
    Change addManager = add;
    addManager.next = "00008";
    Change del = other;
    del.action = 'D';
    Change ownRights = other;
    ownRights.next = "00003";
    Change ownStatus = other;
    ownStatus.status = "S";
    ownStatus.nextStatus = "S";
    Change foreign = add;
    foreign.broker = "05850";
    Change branch = add;
    branch.broker = "01021";
    const Case cases[] = {
        {"trader adds", &trader, add, "0002"},
        {"trader deletes", &trader, del, "0002"},
        {"trader changes a manager", &trader, manager, "0002"},
        {"trader changes own rights", &trader, ownRights, "0002"},
        {"trader suspends self", &trader, ownStatus, "0002"},
        {"trader changes own phone", &trader, other, "0000"},
        {"administrator adds a manager", &sys, addManager, "0002"},
        {"administrator changes a manager", &sys, manager, "0002"},
        {"administrator changes a trader", &sys, ownRights, "0000"},
        {"manager adds a manager", &dealer, addManager, "0000"},
        {"another firm's broker", &dealer, foreign, "0013"},
        {"the branch of the firm", &dealer, branch, "0000"},
        {"manager deletes", &dealer, del, "0000"},
    };
    // The cases share one Users, so accepted changes persist. The manager's add creates NEW1 with
    // next permission 8, and the manager's delete sets TRADER02's next status to D.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(*c.who, c.change), c.status);
    }
    // Nothing of a refused change is kept.
    EXPECT_EQ(user("1020", "TRADER02")->nextStatus, 'D');
    // The administrator's accepted rights change altered only the next-day permission, so the
    // current permission is still 2.
    EXPECT_EQ(user("1020", "TRADER02")->permission, 2);
    EXPECT_EQ(user("1020", "NEW1")->nextPermission, 8);
}

TEST_F(UsersTest, DataChecks) {
    Change add;
    add.action = 'I';
    add.no = "99999";
    add.id = "NEW1";
    add.password = "pw";
    struct Case {
        const char *what;
        std::function<void(Change &)> edit;
        const char *status;
    };
    // Each case edits a fresh copy of add and is sent by the manager DEALER01. The value 00130
    // adds the bit 2 to 00128, which is refused, while 00128 alone is accepted.
    const Case cases[] = {
        {"taken ID", [](Change &c) { c.id = "TRADER02"; }, "0007"},
        {"phone", [](Change &c) { c.phone = "2700-1234"; }, "0008"},
        {"area", [](Change &c) { c.area = "0X"; }, "0008"},
        {"virtual trader mixed", [](Change &c) { c.next = "00130"; }, "0010"},
        {"no password", [](Change &c) { c.password = ""; }, "0012"},
        {"bad action", [](Change &c) { c.action = 'X'; }, "0005"},
        {"bad permission", [](Change &c) { c.next = "0A002"; }, "0005"},
        {"virtual trader alone",
         [](Change &c) {
             c.next = "00128";
             c.id = "VT1";
         },
         "0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Change x = add;
        c.edit(x);
        EXPECT_EQ(send(dealer, x), c.status);
    }
    // A modify of a user that is not there.
    Change ghost;
    ghost.no = "00077";
    ghost.id = "GHOST";
    // A modify whose number and ID match no user.
    EXPECT_EQ(send(dealer, ghost), "0006");
}

TEST_F(UsersTest, OneNextDayHostUserPerBroker) {
    Change c;
    c.next = "00034"; // TRADER02 gets 主機連線使用者 next day
    // TRADER02 takes the next-day host user; DEALER01 under the same broker is then refused with
    // 0011, and resending TRADER02's own change is still accepted.
    EXPECT_EQ(send(dealer, c), "0000");
    Change d;
    d.no = "00001";
    d.id = "DEALER01";
    d.next = "00042";
    EXPECT_EQ(send(dealer, d), "0011");
    // HOST01 of 5850 already has it: another broker is not affected; TRADER02 may keep it.
    EXPECT_EQ(send(dealer, c), "0000");
}

TEST_F(UsersTest, NewUsersPasswordsAndTheFirstLoginMark) {
    Change add;
    add.action = 'I';
    add.no = "99999";
    add.id = "NEW1";
    add.password = "pw1";
    add.next = "00018";
    ASSERT_EQ(send(dealer, add), "0000");
    const User *u = user("1020", "NEW1");
    ASSERT_TRUE(u);
    // The new user's number is assigned by the service, not taken from the 99999 sent.
    EXPECT_EQ(u->userNumber, "00033"); // after the highest number of the file
    EXPECT_TRUE(u->pending);
    EXPECT_TRUE(u->firstLogin);
    EXPECT_TRUE(pwVerify("pw1", u->pwHash));
    std::string line = fileLine("1020", "NEW1");
    // The file line is fixed at 123 bytes: the next permission is zero-padded into the 10 bytes at
    // 106, the two bytes at 116 carry status letters, and no hash is written.
    ASSERT_EQ(line.size(), 123u);
    EXPECT_EQ(line.substr(106, 10), "0000000018");
    EXPECT_EQ(line.substr(116, 2), " A");
    EXPECT_EQ(line.find("pbkdf2"), std::string::npos);

    // The own change clears the mark, a change by someone else sets it; each a fresh salt.
    Change own;
    own.password = "mine   ";
    const std::string before = user("1020", "TRADER02")->pwHash;
    ASSERT_EQ(send(trader, own), "0000");
    const User *t = user("1020", "TRADER02");
    EXPECT_TRUE(pwVerify("mine", t->pwHash)); // trailing blanks off, as the login reads it
    // The new hash differs in its leading part from the old one.
    EXPECT_NE(t->pwHash.substr(0, 50), before.substr(0, 50));
    EXPECT_FALSE(t->firstLogin);
    const std::string first = t->pwHash;
    ASSERT_EQ(send(trader, own), "0000");
    // Repeating the same password still yields a new hash, so the salt changes on every set.
    EXPECT_NE(user("1020", "TRADER02")->pwHash, first); // same password, new salt
    Change reset = own;
    reset.password = "given";
    ASSERT_EQ(send(dealer, reset), "0000");
    // A password set by another user marks first login again.
    EXPECT_TRUE(user("1020", "TRADER02")->firstLogin);
    // Blanks keep the password.
    const std::string kept = user("1020", "TRADER02")->pwHash;
    // Change{} leaves the password blank after padding, and blanks keep the stored hash.
    ASSERT_EQ(send(dealer, Change{}), "0000");
    EXPECT_EQ(user("1020", "TRADER02")->pwHash, kept);
}

TEST_F(UsersTest, NewDayAppliesNextDayPermissionsAndStatuses) {
    Change add;
    add.action = 'I';
    add.no = "99999";
    add.id = "NEW1";
    add.password = "pw1";
    add.next = "00002";
    ASSERT_EQ(send(dealer, add), "0000");
    Change rights;
    rights.next = "00003";
    ASSERT_EQ(send(dealer, rights), "0000");
    Change gone;
    gone.action = 'D';
    gone.no = "00003";
    gone.id = "BACK03";
    gone.next = "00001";
    ASSERT_EQ(send(dealer, gone), "0000");
    // Nothing changes before the day turns.
    EXPECT_EQ(user("1020", "TRADER02")->permission, 2);
    // Before the day turns, the deleted BACK03 still has a line, with A then D in the status
    // bytes.
    EXPECT_EQ(fileLine("1020", "BACK03").substr(116, 2), "AD");
    const ControlVerb *v = ctl.find("newday");
    ASSERT_TRUE(v && v->run);
    // newday runs through the control verb the module registered. It applies next-day permissions,
    // removes deleted users, clears pending and rewrites the status bytes.
    EXPECT_EQ(v->run("newday").substr(0, 2), "OK");
    EXPECT_EQ(user("1020", "TRADER02")->permission, 3);
    EXPECT_EQ(user("1020", "BACK03"), nullptr);
    EXPECT_FALSE(user("1020", "NEW1")->pending);
    EXPECT_EQ(fileLine("1020", "NEW1").substr(116, 2), "FF");
    // The main window's "034" follows.
    std::string text;
    // Catalogue file 034 for firm 1020 is regenerated, so it now lists NEW1 and no longer lists
    // BACK03.
    ASSERT_EQ(catalog.read("034", &text, "1020"), Catalog::Result::Ok);
    EXPECT_NE(text.find("NEW1"), std::string::npos);
    EXPECT_EQ(text.find("BACK03"), std::string::npos);
}

} // namespace
