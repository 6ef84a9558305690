// User maintenance without a screen: the user change record, the send checks and editing rules
// by the worker's rights, the answers, the counter and the first login.
#include "controls/cp950.h"
#include "maintenance/usermaint_logic.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Tests UserMaintLogic without a screen through the recording context. The fixture logs in, and
// load() then runs the query through its answer, writes the firm's user file at the requested
// transfer path and acknowledges it, leaving the logic in the shown state with the user lists
// filled. Lines are built by field name through UserLine, and maint::ParseUserLine reads them
// back. Sent change records are checked by offsets in the body past the first 22 characters. The
// `after` hook stands in for the logic's delayed calls: it records each pause in milliseconds and
// keeps the callback in pending, so a test runs the delayed step itself by calling pending().
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

using maint::UserLine;

// Each named field is written into its place in l. perm and next are written as decimal text, and
// brokerNo is "01020" only for broker "1020" and empty otherwise.
std::string userLine(const std::string &broker, const std::string &no, const std::string &id,
                     const char *name, int perm, int next, char st, char nst) {
    std::string l;
    UserLine.set(l, "broker", broker);
    UserLine.set(l, "brokerName", L("測試證券"));
    UserLine.set(l, "userNo", no);
    UserLine.set(l, "userId", id);
    UserLine.set(l, "chineseName", L(name));
    UserLine.set(l, "lastName", "CHEN");
    UserLine.set(l, "firstName", "MING");
    UserLine.set(l, "areaCode", "02");
    UserLine.set(l, "phone", "27001234");
    UserLine.set(l, "extension", "101");
    UserLine.set(l, "permission", std::to_string(perm));
    UserLine.set(l, "nextPermission", std::to_string(next));
    UserLine.set(l, "status", std::string(1, st));
    UserLine.set(l, "nextStatus", std::string(1, nst));
    UserLine.set(l, "brokerNo", broker == "1020" ? "01020" : "");
    return l;
}

// Two offices of one firm: a manager, a trader, a branch trader.
std::string firmFile() {
    // The lines are written out of order on purpose: the logic sorts by user number within a
    // broker, so DEALER01 (00001) comes first. NEWBIE has permission 0 and a blank status, so it
    // is not yet in effect.
    return userLine("1020", "00002", "TRADER02", "林美華", 2, 2, 'A', 'A') + "\r\n" +
           userLine("1020", "00001", "DEALER01", "陳志明", 10, 10, 'A', 'A') + "\r\n" +
           userLine("1021", "00004", "TRADER21", "郭雅雯", 2, 2, 'A', 'A') + "\r\n" +
           userLine("1020", "00005", "NEWBIE", "新人", 0, 2, ' ', 'A') + "\r\n";
}

class UserMaint : public ::testing::Test {
  protected:
    void SetUp() override { ctx.login(); }

    // Logs in as that user and runs a query to the shown state with the firm's file.
    void loginAs(const std::string &id, int permission, bool first = false) {
        // Copies the dealer's identity and swaps in the ID, permission and first-login flag before
        // logging in again.
        SessionIdentity who = ctx.dealerIdentity();
        who.userId = id;
        who.permission = permission;
        who.firstLogin = first;
        ctx.login({}, who);
    }
    void load(const std::string &file = firmFile()) {
        // The hook is installed again on every load; it keeps only the latest callback, and pauses
        // accumulate across calls.
        logic.after = [this](int ms, std::function<void()> f) {
            pauses.push_back(ms);
            pending = std::move(f);
        };
        logic.query();
        // The answer carries status "0000" followed by the transfer code "034", which makes the
        // logic request the download.
        logic.onRecord("05210000" + ctx.windowId + "1630050000034");
        ASSERT_FALSE(ctx.transfers.empty());
        // The file is written in binary mode so that the "\r\n" line ends reach the parser
        // unchanged.
        std::ofstream(ctx.transfers.back().path, std::ios::binary) << file;
        // The acknowledgement is status "0000" followed by code "034"; the logic matches it by
        // that code.
        logic.onFileAck("0000034 Users   ");
    }
    std::string sentBody() const { return ctx.sent.back().substr(22); }
    QString lastDialog() const {
        return ctx.recorded.shown.empty() ? QString() : ctx.recorded.shown.back().text;
    }
    void showUser(const std::string &id) {
        for (int i = 0; i < static_cast<int>(logic.userItems().size()); ++i)
            if (logic.userItems()[i].rfind(id + "-", 0) == 0) logic.selectUser(i);
        ASSERT_TRUE(logic.shown() && logic.shown()->userId == id);
    }

    FakeWindowContext ctx;
    UserMaintLogic logic{ctx};
    std::vector<int> pauses;
    std::function<void()> pending;
};

TEST_F(UserMaint, QueryDownloadsUsersDatAndShowsTheOwnUserOfTheOwnBroker) {
    load();
    ASSERT_EQ(ctx.requests.size(), 1u);
    // One query request is expected, and the download goes to Users.dat in the download folder.
    // The own broker (index 0) and its first sorted user are shown, and choosing broker 1 shows
    // TRADER21, the only user of "1021".
    EXPECT_EQ(ctx.requests[0], "05200000" + ctx.windowId + "1630050000");
    EXPECT_EQ(ctx.transfers[0].code, "034");
    EXPECT_EQ(ctx.transfers[0].path, ctx.folders().download + "Users.dat");
    EXPECT_EQ(logic.statusLine(), L("完成"));
    ASSERT_EQ(logic.brokerItems().size(), 2u);
    EXPECT_EQ(logic.brokerItems()[0], "1020-" + L("測試證券"));
    EXPECT_EQ(logic.brokerIndex(), 0);
    // Sorted lines (by user number within a broker): DEALER01, TRADER02, NEWBIE of 1020.
    ASSERT_EQ(logic.userItems().size(), 3u);
    EXPECT_EQ(logic.userItems()[0], "DEALER01-" + L("陳志明"));
    EXPECT_EQ(logic.form().userId, "DEALER01");
    EXPECT_EQ(logic.form().password, "********");
    EXPECT_EQ(logic.form().permission, 10);
    EXPECT_EQ(logic.form().status, 'A');
    logic.selectBroker(1);
    EXPECT_EQ(logic.form().userId, "TRADER21");
    EXPECT_TRUE(ctx.recorded.shown.empty());
}

TEST_F(UserMaint, QueryFailuresAndTimeOuts) {
    // An error answer.
    logic.query();
    // An error answer shows "ERR0521" plus its status and drops the logic to Idle.
    logic.onRecord("05210000" + ctx.windowId + "1630050002");
    EXPECT_EQ(lastDialog(), QString::fromUtf8("查詢使用者資料錯誤\r\n[ERR05210002]"));
    EXPECT_EQ(logic.mode(), UserMaintLogic::Mode::Idle);
    // A failed download; an acknowledgement of another code is ignored.
    logic.query();
    logic.onRecord("05210000" + ctx.windowId + "1630050000034");
    // An acknowledgement for "035" is ignored, so the query keeps waiting. The failing "0005" for
    // "034" logs its code and ends in Idle.
    logic.onFileAck("0000035 Other   ");
    EXPECT_EQ(logic.mode(), UserMaintLogic::Mode::Querying);
    logic.onFileAck("0005034 Users   ");
    EXPECT_TRUE(ctx.logged("User：下載檔案錯誤[0005]"));
    EXPECT_EQ(logic.statusLine(), L("無法查詢使用者資料 請檢查 Gateway "));
    EXPECT_EQ(logic.mode(), UserMaintLogic::Mode::Idle);
    // The counter, then the time-out.
    logic.query();
    ctx.wait.tick();
    ctx.wait.tick();
    EXPECT_EQ(logic.statusLine(), L("查詢使用者資料中...... 2 秒"));
    // These ticks come on top of the two above, so the query passes its limit. Only the query
    // control is offered again.
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_EQ(logic.statusLine(), L("Server未在時內回應,請重新查詢...."));
    EXPECT_TRUE(logic.controls().query);
    EXPECT_FALSE(logic.controls().modify);
}

TEST_F(UserMaint, NewUserRecord) {
    load();
    logic.add();
    EXPECT_EQ(logic.form().status, ' ');
    EXPECT_EQ(logic.form().nextStatus, 'A');
    UserForm &f = logic.form();
    f.userId = "NEWONE";
    f.chineseName = L("王小明");
    logic.editPassword("pw1");
    f.confirm = "pw1";
    // The bits combine to 2 | 16 = 18, which appears in the record as "00018" at offset 74.
    logic.setNextBit(2, true);
    logic.setNextBit(16, true);
    logic.send();
    ASSERT_EQ(ctx.requests.size(), 2u);
    const std::string body = sentBody();
    // The body is 87 characters. A new user takes "99999" as its number, the ID and password are
    // padded to 8, and the broker number fills 21–25. The last character "I" marks an insert,
    // where "M" marks a change and "D" a deletion.
    ASSERT_EQ(body.size(), 87u);
    EXPECT_EQ(ctx.sent.back().substr(0, 4), "1005");
    EXPECT_EQ(body.substr(0, 5), "99999");
    EXPECT_EQ(body.substr(5, 8), "NEWONE  ");
    EXPECT_EQ(body.substr(13, 8), "pw1     ");
    EXPECT_EQ(body.substr(21, 5), "01020");
    EXPECT_EQ(body.substr(74, 5), "00018");
    EXPECT_EQ(body.substr(79, 2), "AA");
    EXPECT_EQ(body.substr(81, 5), "     ");
    EXPECT_EQ(body.substr(86, 1), "I");
    EXPECT_EQ(logic.statusLine(), L("申報新增使用者資料中...."));
    // The typed password is cleared once sent, and the fields are locked while the answer is
    // awaited.
    EXPECT_TRUE(logic.form().password.empty()); // emptied after the send
    EXPECT_FALSE(logic.controls().fields);
}

TEST_F(UserMaint, ModifyingSendsBlanksForAnUntouchedPasswordAndTheTypedStarsOtherwise) {
    load();
    showUser("TRADER02");
    logic.modify();
    // An untouched masked password is sent as eight blanks; the phone fills 59–68 padded to 10.
    EXPECT_EQ(logic.form().confirm, "********");
    logic.form().phone = "27009999";
    logic.send();
    std::string body = sentBody();
    EXPECT_EQ(body.substr(0, 5), "00002");
    EXPECT_EQ(body.substr(13, 8), std::string(8, ' '));
    EXPECT_EQ(body.substr(59, 10), "27009999  ");
    EXPECT_EQ(body.substr(79, 2), "AA");
    EXPECT_EQ(body.substr(86, 1), "M");
    // A typed "********" is a new password.
    logic.onRecord("10060000" + ctx.windowId + "1630050001");
    EXPECT_EQ(logic.mode(), UserMaintLogic::Mode::Modifying);
    logic.editPassword("********");
    logic.form().confirm = "********";
    logic.send();
    EXPECT_EQ(sentBody().substr(13, 8), "********");
}

TEST_F(UserMaint, SendChecksInTheirOrder) {
    struct Case {
        const char *what;
        std::function<void(UserForm &)> change;
        const char *message;
    };
    // Each case's change also breaks the field checked next, so only the first check that fails
    // may show its message; this proves the order. For example, "no id" also clears the name, yet
    // only the ID message appears.
    const Case cases[] = {
        {"no id",
         [](UserForm &f) {
             f.userId.clear();
             f.chineseName.clear();
         },
         "請輸入使用者代號!"},
        {"no name",
         [](UserForm &f) {
             f.chineseName = " ";
             f.confirm = "x";
         },
         "請輸入使用者中文名稱!"},
        {"confirmation",
         [](UserForm &f) {
             f.confirm = "x";
             f.areaCode = "A";
         },
         "密碼錯誤,請重新輸入!"},
        {"area",
         [](UserForm &f) {
             f.areaCode = "0A";
             f.phone = "x";
         },
         "電話號碼區碼應為數字!"},
        {"phone", [](UserForm &f) { f.phone = "2700-1"; }, "電話號碼應為數字!"},
        {"extension", [](UserForm &f) { f.extension = "1 "; }, "電話號碼分機應為數字!"},
        {"virtual", [](UserForm &f) { f.nextPermission = 128 | 2; },
         "虛擬交易員權限不可與其他權限混用！"},
    };
    load();
    showUser("TRADER02");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logic.modify();
        c.change(logic.form());
        const std::size_t sent = ctx.sent.size();
        logic.send();
        EXPECT_EQ(lastDialog(), QString::fromUtf8(c.message));
        // No record may be sent when a check fails, and cancel() must leave the cancel status each
        // time.
        EXPECT_EQ(ctx.sent.size(), sent);
        logic.cancel();
        EXPECT_EQ(logic.statusLine(), L("取消成功..."));
    }
    // Adding an ID the broker has.
    logic.add();
    logic.form().userId = "TRADER02";
    logic.form().chineseName = L("重複");
    logic.send();
    EXPECT_EQ(lastDialog(), QString::fromUtf8("使用者代號重覆!請更正"));
}

TEST_F(UserMaint, RightsAndEditingRulesByPermission) {
    struct Case {
        int permission;
        const char *target;
        bool add;      // 新增 and 刪除 offered
        bool modifies; // 修改 enters the modify mode
        const char *refusal;
        int nextBits; // next-day boxes that may change while modifying
        bool status;  // the current status box
    };
    // nextBits is the mask of next-day bits that may change while modifying. Permission 10 locks
    // everything on a manager account. Permission 4 gets every bit but 8, and cannot modify
    // DEALER01, whose permission 10 includes bit 8. Permission 2 may modify only its own account.
    const Case cases[] = {
        {10, "TRADER02", true, true, nullptr, 0xFF, true},
        {10, "DEALER01", true, true, nullptr, 0, true}, // a manager account: next day locked
        {4, "TRADER02", true, true, nullptr, 0xFF & ~8, true},
        {4, "DEALER01", true, false, "主管帳號僅限有「主管權限」者修改", 0, false},
        {2, "TRADER02", false, true, nullptr, 0, false}, // the own account
        {2, "NEWBIE", false, false, "本功能限 主管/系統管理人員 使用！", 0, false},
        {1, "DEALER01", false, false, "主管帳號僅限有「主管權限」者修改", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.permission) + " " + c.target);
        loginAs("TRADER02", c.permission);
        ctx.recorded.shown.clear();
        load();
        showUser(c.target);
        EXPECT_EQ(logic.controls().add, c.add);
        EXPECT_EQ(logic.controls().remove, c.add);
        logic.modify();
        EXPECT_EQ(logic.mode() == UserMaintLogic::Mode::Modifying, c.modifies);
        if (c.refusal) {
            EXPECT_EQ(lastDialog(), QString::fromUtf8(c.refusal));
        }
        if (!c.modifies) continue;
        EXPECT_FALSE(logic.controls().idAndBroker);
        EXPECT_EQ(logic.controls().nextBits, c.nextBits);
        EXPECT_EQ(logic.controls().status, c.status);
        // setNextBit takes effect only where the mask allows bit 1, so the form's bit must match
        // the mask's bit.
        logic.setNextBit(1, true); // refused without the right
        EXPECT_EQ((logic.form().nextPermission & 1) != 0, (c.nextBits & 1) != 0);
        logic.cancel();
    }
}

TEST_F(UserMaint, StatusChoicesAndTheHostNotice) {
    load();
    showUser("TRADER02");
    logic.modify();
    // An active user cannot be set back to "not yet in effect", so the status stays 'A'; 'S' is
    // accepted.
    EXPECT_FALSE(logic.chooseStatus(' '));
    EXPECT_EQ(lastDialog(),
              QString::fromUtf8("欲勾選之項目〔使用狀況〕不可為當日尚未生效,請重新檢查!"));
    EXPECT_EQ(logic.form().status, 'A');
    EXPECT_TRUE(logic.chooseStatus('S'));
    // Setting next-day bit 32 shows the host notice about one such user per office.
    logic.setNextBit(32, true);
    EXPECT_TRUE(
        lastDialog().startsWith(QString::fromUtf8("請注意！\r\n每家總分公司僅限一位使用者")));
    logic.cancel();
    showUser("NEWBIE");
    logic.modify();
    // NEWBIE is not yet in effect, so its status cannot be set to 'A' and stays blank.
    EXPECT_FALSE(logic.chooseStatus('A'));
    EXPECT_EQ(lastDialog(),
              QString::fromUtf8("欲勾選之項目〔使用狀況〕為當日尚未生效,請重新檢查!"));
    EXPECT_EQ(logic.form().status, ' ');
}

TEST_F(UserMaint, DeleteAnswersAndThePauseBeforeTheNewQuery) {
    load();
    showUser("TRADER02");
    // The first remove() is answered No and sends nothing. The second, with the answer queue used
    // up, sends "D" for user 00002.
    ctx.recorded.answers = {DialogService::Answer::No};
    logic.remove();
    EXPECT_EQ(ctx.requests.size(), 1u);
    logic.remove();
    EXPECT_EQ(lastDialog(), QString::fromUtf8("確定刪除使用者資料？"));
    EXPECT_EQ(sentBody().substr(86, 1), "D");
    EXPECT_EQ(sentBody().substr(0, 5), "00002");
    EXPECT_EQ(logic.statusLine(), L("申報異動資料至 Gateway 中...."));
    // The failing "0004" answer shows "ERR1006" plus its status and returns the logic to Shown.
    logic.onRecord("10060000" + ctx.windowId + "1630050004");
    EXPECT_EQ(lastDialog(), QString::fromUtf8("異動使用者資料錯誤\r\n[ERR10060004]"));
    EXPECT_EQ(logic.mode(), UserMaintLogic::Mode::Shown);
    // A next-day deletion chosen while modifying is sent as a deletion.
    logic.modify();
    // A next-day 'D' chosen while modifying turns the send into a deletion record.
    logic.chooseNextStatus('D');
    logic.send();
    EXPECT_EQ(sentBody().substr(86, 1), "D");
    // A delete that times out enables only the query.
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_EQ(logic.statusLine(), L("Server未在時內回應,請重新申報...."));
    EXPECT_TRUE(logic.controls().query);
    EXPECT_FALSE(logic.controls().modify);
    // Success: the text, a 2-second pause, then a new query that keeps the shown user.
    load();
    showUser("TRADER02");
    logic.modify();
    logic.send();
    // A successful answer sets the upload status and asks for one 2000 ms pause. Running pending()
    // then sends a new "0520" query.
    logic.onRecord("10060000" + ctx.windowId + "1630050000");
    EXPECT_EQ(logic.statusLine(), L("異動資料已上傳至中心"));
    ASSERT_EQ(pauses, std::vector<int>{2000});
    const std::size_t before = ctx.requests.size();
    pending();
    ASSERT_EQ(ctx.requests.size(), before + 1);
    EXPECT_EQ(ctx.requests.back().substr(0, 4), "0520");
}

TEST_F(UserMaint, FirstLoginLeadsToThePasswordChangeAndEndsInARelogin) {
    loginAs("TRADER02", 2, true);
    load();
    // On a first login, load() ends in modify mode of the own account with the broker box locked.
    EXPECT_EQ(logic.mode(), UserMaintLogic::Mode::Modifying);
    EXPECT_FALSE(logic.controls().brokerBox);
    // Sending without a changed password only asks for one.
    logic.send();
    EXPECT_EQ(lastDialog(), QString::fromUtf8("請修改密碼！"));
    logic.editPassword("newpw1");
    logic.form().confirm = "newpw1";
    logic.send();
    EXPECT_EQ(sentBody().substr(13, 8), "newpw1  ");
    logic.onRecord("10060000" + ctx.windowId + "1630050000");
    const std::size_t sent = ctx.sent.size();
    // After the password change succeeds, the delayed step shows the relogin message and issues
    // cmdRelogin instead of sending a query.
    pending();
    EXPECT_EQ(lastDialog(), QString::fromUtf8("使用者密碼已變更成功！\r\n請使用新密碼重新登入"));
    ASSERT_FALSE(ctx.commands.empty());
    EXPECT_EQ(ctx.commands.back().first, svc::cmdRelogin);
    EXPECT_EQ(ctx.sent.size(), sent); // no new query
}

TEST_F(UserMaint, ShortAndBadLinesOfTheFile) {
    // A short line reads its missing fields empty; a bad permission number is a bad line.
    auto shortLine = maint::ParseUserLine("1020ABC");
    ASSERT_TRUE(shortLine);
    EXPECT_EQ(shortLine->brokerName, "ABC");
    EXPECT_EQ(shortLine->userId, "");
    std::string bad = userLine("1020", "00009", "BAD", "壞", 2, 2, 'A', 'A');
    // A permission that is not a number makes ParseUserLine reject the line.
    UserLine.set(bad, "permission", "X2");
    EXPECT_FALSE(maint::ParseUserLine(bad));
    // The bad line is still appended to the file. Selecting it (index 3, since its number 00009
    // sorts last in 1020) shows the display error and withholds Modify.
    load(firmFile() + bad + "\n");
    showUser("DEALER01");
    logic.selectUser(3); // BAD sorts last
    EXPECT_EQ(lastDialog(), QString::fromUtf8("顯示資料錯誤！"));
    EXPECT_FALSE(logic.controls().modify);
}

} // namespace
