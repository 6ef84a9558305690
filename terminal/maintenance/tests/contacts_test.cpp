// The contact windows: the F21 -> F22 -> F15 -> download conversation, loading the firm's and
// the stocks' lines, "no change", the change records and their answers, the counter and its
// time-outs, and foreign notices ignored.
#include "controls/cp950.h"
#include "maintenance/contact_logic.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = ContactLogic::Kind;
using State = ContactLogic::State;

// Contact fields and messages are CP950 bytes, so expectations are converted the same way.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// An answer record is function code 4, then "00000007", time "163010", status 4 and the body. The
// file-step answers carry the file code as their body.
std::string Answer(const std::string &fc, const std::string &status, const std::string &body = {}) {
    return fc + "00000007" + "163010" + status + body;
}

// For example, Ack("0000", "070") gives "0000070 070".
std::string Ack(const std::string &status, const std::string &code) {
    return status + code + " " + code;
}

// 070: broker 4, name 10, contact 10, area 3, phone 10, extension 5.
std::string FirmLine(const std::string &broker, const std::string &contact) {
    // Offsets are broker 0–3, name 4–13, contact 14–23, area 24–26, phone 27–36 and extension
    // 37–41, for 42 bytes.
    std::string l = broker;
    // "甲證券" is 6 CP950 bytes, and four spaces make exactly 10.
    l += L("甲證券    ").substr(0, 10);
    l.resize(14, ' ');
    l += contact;
    l.resize(24, ' ');
    l += "02 ";
    l += "27001234  ";
    l += "123  ";
    return l;
}

// 071: stock 6, name 16, contact 10, area 3, phone 10, extension 5.
std::string StockLine(const std::string &stock, const std::string &name,
                      const std::string &contact) {
    // Offsets are stock 0–5, name 6–21, contact 22–31, then area "04 ", phone "23456789  " and
    // extension "00012", for 50 bytes.
    std::string l = stock;
    l.resize(6, ' ');
    l += name;
    l.resize(22, ' ');
    l += contact;
    l.resize(32, ' ');
    l += "04 23456789  00012";
    return l;
}

class Contacts : public ::testing::Test {
  protected:
    void make(Kind kind) {
        ctx.login();
        logic.reset(); // the old logic lets go of the answer wait first
        logic = std::make_unique<ContactLogic>(ctx, kind);
    }
    // Runs the whole query with the file holding these bytes.
    void fetch(const std::string &file) {
        // Sends the query, answers 0122 and 0115 with success and the logic's own file code,
        // writes the bytes where the transfer points, then acknowledges with that code to load the
        // file.
        logic->query();
        const std::string code = logic->fileCode();
        logic->onRecord(Answer("0122", "0000", code));
        logic->onRecord(Answer("0115", "0000", code));
        // A fatal assertion here returns only from fetch, not from the calling test.
        ASSERT_FALSE(ctx.transfers.empty());
        WriteWholeFile(ctx.transfers.back().path, file);
        logic->onFileAck(Ack("0000", code));
    }
    bool shown(const char *utf8) const {
        for (const std::string &m : logic->messages())
            if (m == L(utf8)) return true;
        return false;
    }

    FakeWindowContext ctx;
    std::unique_ptr<ContactLogic> logic;
};

// Both kinds build a 125-byte request: a 22-byte header, the 3-byte file code, then the key padded
// to 100. The broker key is "1020". The stock key is empty, so it is 100 spaces.
TEST_F(Contacts, TheFileRequestCarriesTheKeyAndTheDownloadTheWeekday) {
    struct Case {
        Kind kind;
        const char *code;
        std::string key;
        const char *log;
    };
    for (const Case &c : {Case{Kind::Broker, "070", "1020", "BrokerConract Send F21 : "},
                          Case{Kind::Stock, "071", "", "StockConract Send F21 : "}}) {
        SCOPED_TRACE(c.code);
        ctx.requests.clear();
        ctx.transfers.clear();
        make(c.kind);
        logic->query();
        ASSERT_EQ(ctx.requests.size(), 1u);
        const std::string &r = ctx.requests[0];
        ASSERT_EQ(r.size(), 125u);
        EXPECT_EQ(r.substr(0, 22), "0121" + ctx.originId() + "163005" + "    ");
        EXPECT_EQ(r.substr(22, 3), c.code);
        EXPECT_EQ(r.substr(25), c.key + std::string(100 - c.key.size(), ' '));
        // The log line is the kind's prefix followed by the whole request.
        EXPECT_EQ(ctx.logs.back(), c.log + r);
        EXPECT_FALSE(logic->queryEnabled());
        EXPECT_FALSE(logic->modifyEnabled());

        logic->onRecord(Answer("0122", "0000", c.code));
        logic->onRecord(Answer("0115", "0000", c.code));
        ASSERT_EQ(ctx.transfers.size(), 1u);
        EXPECT_EQ(ctx.transfers[0].code, c.code);
        EXPECT_EQ(ctx.transfers[0].mode, '4'); // the fake clock's Thursday
        // The file lands in the download folder under its file code.
        EXPECT_EQ(ctx.transfers[0].path, ctx.downloadFolder() + c.code);
        EXPECT_TRUE(ctx.logged("M=>F : 0115"));
        EXPECT_TRUE(ctx.logged(
            (std::string("送出 FileDownLoad FileCode : [ ") + c.code + " ] 給GateWay").c_str()));
    }
}

TEST_F(Contacts, TheFirmsLineIsShownAndSendingItUnchangedSendsNothing) {
    make(Kind::Broker);
    // Only the logged-in firm's line, 1020, is shown, not the 5850 line before it.
    fetch(FirmLine("5850", "OTHER") + "\r\n" + FirmLine("1020", L("王小明")) + "\r\n");
    EXPECT_EQ(logic->state(), State::Shown);
    EXPECT_EQ(logic->shownKey(), "1020");
    EXPECT_EQ(logic->fields().contact, L("王小明"));
    EXPECT_EQ(logic->fields().phone, "27001234");
    EXPECT_TRUE(ctx.logged("下傳檔案 : [ 070 ] 完成!"));
    // The kept reference equals the shown body, so an unedited send finds nothing to send.
    EXPECT_EQ(logic->reference(), logic->body());

    const std::size_t sent = ctx.sent.size();
    logic->modify();
    EXPECT_TRUE(logic->fieldsEditable());
    logic->send();
    EXPECT_EQ(ctx.sent.size(), sent);
    EXPECT_EQ(logic->message(), L("證券商 : 1020  資料無異動 !"));
    EXPECT_EQ(logic->state(), State::Shown);
}

TEST_F(Contacts, AFirmMissingFromTheFileGetsTheDataErrorAndAnEmptyForm) {
    make(Kind::Broker);
    // Without a line for 1020, the form stays empty. modify() then does nothing, and the state
    // stays Shown.
    fetch(FirmLine("5850", "OTHER") + "\r\n");
    EXPECT_EQ(logic->message(), L("公司聯絡資料異常!請聯絡QAX人員!"));
    EXPECT_TRUE(logic->shownKey().empty());
    EXPECT_TRUE(logic->fields().contact.empty());
    logic->modify();
    EXPECT_EQ(logic->state(), State::Shown);
}

TEST_F(Contacts, AChangedFirmContactIsSentAndASuccessQueriesAgain) {
    make(Kind::Broker);
    fetch(FirmLine("1020", "OLD") + "\r\n");
    logic->modify();
    logic->setContact("NEW");
    // setPhone keeps only digits, so "2-7001-9999x" becomes "270019999".
    logic->setPhone("2-7001-9999x");
    EXPECT_EQ(logic->fields().phone, "270019999");
    logic->send();
    ASSERT_FALSE(ctx.requests.empty());
    const std::string &r = ctx.requests.back();
    // A change uses function 1001 with status "0000" in the header, where the query had four
    // spaces.
    EXPECT_EQ(r.substr(0, 22), "1001" + ctx.originId() + "163005" + "0000");
    // The body is broker 4, contact 10, area 3, phone 10 and extension 5, with the firm name left
    // out.
    EXPECT_EQ(r.substr(22), "1020NEW       02 270019999 123  ");
    EXPECT_EQ(logic->message(), L("[ 1020 ] 公司聯絡資料異動中.. "));

    const std::size_t before = ctx.requests.size();
    // A success answer sends exactly one new 0121 query right away.
    logic->onRecord(Answer("1002", "0000"));
    EXPECT_TRUE(shown("收到Server異動回覆通知 : Y02"));
    EXPECT_TRUE(shown("異動成功!"));
    EXPECT_TRUE(shown("異動後重新查詢"));
    ASSERT_EQ(ctx.requests.size(), before + 1);
    EXPECT_EQ(ctx.requests.back().substr(0, 4), "0121");
}

TEST_F(Contacts, ARefusedChangeShowsItsTextAndQueriesAgain) {
    make(Kind::Broker);
    fetch(FirmLine("1020", "OLD") + "\r\n");
    logic->modify();
    logic->setContact("NEW");
    logic->send();
    // The error text is "ERR" plus function plus status, so 1002 and 0002 give ERR10020002. One
    // dialog is shown, and the form is queried again.
    logic->onRecord(Answer("1002", "0002"));
    EXPECT_TRUE(shown("異動失敗 : ERR10020002"));
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    EXPECT_EQ(ctx.recorded.shown[0].text, QString::fromUtf8("異動失敗! 重新查詢 !"));
    EXPECT_EQ(ctx.requests.back().substr(0, 4), "0121");
}

TEST_F(Contacts, StocksFillTheBoxAndEachChoiceIsItsOwnReference) {
    make(Kind::Stock);
    fetch(StockLine("6488", L("環球晶"), "A") + "\r\n" + StockLine("1101", L("台泥"), "B") +
          "\r\n");
    // Each stock line becomes an item "code-name", and the first item is current after loading.
    ASSERT_EQ(logic->items().size(), 2u);
    EXPECT_EQ(logic->items()[0], "6488-" + L("環球晶"));
    EXPECT_EQ(logic->current(), 0);
    // Choosing an entry makes that line the reference. The unchanged send below is judged against
    // 1101, not the first stock.
    logic->chooseEntry(1);
    EXPECT_EQ(logic->shownKey(), "1101");
    EXPECT_EQ(logic->fields().contact, "B");
    logic->modify();
    logic->send();
    EXPECT_EQ(logic->message(), L("推薦股票[ 1101 ]聯絡資料無異動,不須傳送至Server"));

    logic->modify();
    logic->setExtension("7");
    logic->send();
    EXPECT_EQ(ctx.requests.back().substr(0, 4), "1003");
    // The stock body is stock 6, contact 10, area 3, phone 10 and extension 5, with the name left
    // out. "7" is padded to "7    ".
    EXPECT_EQ(ctx.requests.back().substr(22), "1101  B         04 23456789  7    ");
    EXPECT_EQ(logic->message(), L("推薦股票[ 1101 ]聯絡資料異動中.. "));
}

TEST_F(Contacts, AnEmptyStockFileHasNothingToModify) {
    make(Kind::Stock);
    // An empty file loads no items, so modify() has nothing to open and leaves the state Shown.
    fetch("");
    EXPECT_EQ(logic->message(), L("無蓷薦股票資料!"));
    logic->modify();
    EXPECT_EQ(logic->message(), L("無資料須修改!"));
    EXPECT_EQ(logic->state(), State::Shown);
}

TEST_F(Contacts, CancelRestoresTheKeptLine) {
    make(Kind::Broker);
    fetch(FirmLine("1020", "KEEP") + "\r\n");
    logic->modify();
    logic->setContact("CHANGED");
    // cancel() brings back the kept line and discards the edit.
    logic->cancel();
    EXPECT_EQ(logic->fields().contact, "KEEP");
    EXPECT_EQ(logic->state(), State::Shown);
    EXPECT_TRUE(ctx.logged("使用者取消修改,資料還原!"));
}

TEST_F(Contacts, RefusalsAndFailuresEndTheQueryWithoutLoading) {
    struct Case {
        const char *name;
        std::vector<std::string> records;
        std::string ack;
        std::string message;
        std::size_t transfers;
    };
    // A refused 0122 shows only its error code, while a refused 0115 adds a query-failure prefix.
    // A failed download ack comes after one transfer has started.
    const Case cases[] = {
        {"F22 refused", {Answer("0122", "0002", "070")}, "", "ERR01220002", 0},
        {"F15 refused",
         {Answer("0122", "0000", "070"), Answer("0115", "0001", "070")},
         "",
         L("查詢失敗 : ERR01150001"),
         0},
        {"download failed",
         {Answer("0122", "0000", "070"), Answer("0115", "0000", "070")},
         Ack("0009", "070"),
         L("下傳檔案 : [ 070 ] 失敗!"),
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.transfers.clear();
        make(Kind::Broker);
        logic->query();
        for (const std::string &r : c.records)
            logic->onRecord(r);
        // An empty ack means the case ends before any file acknowledgement.
        if (!c.ack.empty()) logic->onFileAck(c.ack);
        EXPECT_EQ(logic->message(), c.message);
        EXPECT_EQ(ctx.transfers.size(), c.transfers);
        EXPECT_EQ(logic->state(), State::Shown);
        // Every failure returns to Shown and stops the answer wait.
        EXPECT_FALSE(ctx.wait.waiting());
    }
}

TEST_F(Contacts, NoticesOfAnotherCodeAreLoggedAndIgnored) {
    make(Kind::Broker);
    logic->query();
    logic->onRecord(Answer("0122", "0000", "070"));
    // A 0115 for file 017 starts no transfer, because the logic waits only for its own code.
    logic->onRecord(Answer("0115", "0000", "017"));
    EXPECT_TRUE(ctx.transfers.empty());
    logic->onRecord(Answer("0115", "0000", "070"));
    ASSERT_EQ(ctx.transfers.size(), 1u);
    WriteWholeFile(ctx.transfers[0].path, FirmLine("1020", "X") + "\r\n");
    // An ack for another code leaves the logic waiting for its file.
    logic->onFileAck(Ack("0000", "017"));
    EXPECT_EQ(logic->step(), ContactLogic::Step::WaitFile);
    logic->onFileAck(Ack("0000", "070"));
    EXPECT_EQ(logic->shownKey(), "1020");
}

TEST_F(Contacts, TheCounterCountsAndTimesOut) {
    make(Kind::Broker);
    // timeOut 3 makes the third tick the time-out. The counter message shows the elapsed ticks,
    // such as 2 after two ticks.
    ctx.timeOut = 3;
    logic->query();
    ctx.wait.tick();
    ctx.wait.tick();
    EXPECT_EQ(logic->message(), L("查詢公司連絡人資料中...... 2 秒"));
    ctx.wait.tick();
    EXPECT_EQ(logic->message(), L("Server未在時內回應,請重新查詢...."));
    EXPECT_TRUE(logic->queryEnabled());

    // A timed-out query does not block a fresh fetch.
    fetch(FirmLine("1020", "A") + "\r\n");
    logic->modify();
    logic->setContact("B");
    logic->send();
    for (int i = 0; i < 3; ++i)
        ctx.wait.tick();
    // A timed-out send shows a re-submit message and keeps sending and editing open, so the user
    // can send again.
    EXPECT_EQ(logic->message(), L("Server未在時內回應,請重新申報...."));
    EXPECT_TRUE(logic->sendEnabled());
    EXPECT_TRUE(logic->fieldsEditable());
}

TEST(ContactText, TheProgramFoldersFileOrNothing) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // A missing Contact.txt gives an empty string. Otherwise the file's bytes are returned
    // unchanged.
    EXPECT_EQ(ReadContactText(folder), "");
    WriteWholeFile(folder + "Contact.txt", L("服務台 02-1234"));
    EXPECT_EQ(ReadContactText(folder), L("服務台 02-1234"));
}

} // namespace
