// Contacts and reports: rights, the firm's scope of every file, contact changes and their
// checks, the report list's statuses and the weekday (mode) of the reports.

#include "business.h"
#include "contactsvc.h"
#include "fakegateway.h"
#include "gstestutil.h"
#include "layouts.h"
#include "market.h"
#include "text.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace gs;

namespace {

using gstest::FixedClock;

// Builds the 24-character record head: "03", the four-character function code, window "00000042",
// time "101500" and a status of "0000" at offset 20, the offset send() reads answers' statuses
// from.
std::string header(const char *code) {
    return std::string("03") + code + "00000042" + "101500" + "0000";
}
// An F21 file request: the 20-character head is written out with function 0121, four blanks stand
// where the status sits, then the three-character file code at offset 24, then 100 spaces.
std::string f21(const std::string &fileCode) {
    return std::string("03") + "0121" + "00000042" + "101500" + "    " + fileCode +
           std::string(100, ' ');
}
// A function 1001 contact change for a broker: broker padded to 4, contact to 10, the fixed "02 ",
// phone padded to 10, five spaces; an accepted change later shows up in file 070 as the same name,
// "02 ", phone run.
std::string y01(const std::string &broker, const std::string &contact, const std::string &phone) {
    return header("1001") + padRight(broker, 4) + padRight(contact, 10) + "02 " +
           padRight(phone, 10) + "     ";
}
// The stock variant, function 1003: stock padded to 6, "04 " and a trailing "12   ", which file
// 071 is expected to carry after the padded phone.
std::string y03(const std::string &stock, const std::string &contact, const std::string &phone) {
    return header("1003") + padRight(stock, 6) + padRight(contact, 10) + "04 " +
           padRight(phone, 10) + "12   ";
}

class ContactsTest : public ::testing::Test {
  protected:
    // Business is prepared before any module is added; the market is loaded and attached to the
    // fake gateway before it is registered, then contacts and reports, which is built on the
    // market.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        cfg.businessDate = "20270105";
        biz = std::make_unique<Business>(users, catalog, forces, cfg, clock);
        biz->prepare();
        market = std::make_unique<MarketServer>(users, catalog, clock, MarketConfig{});
        ASSERT_TRUE(market->load(gstest::demoDataDir(), &err)) << err;
        market->attach(gw);
        biz->addModule(*market, ctl);
        contacts = std::make_unique<ContactServer>(users, catalog);
        contacts->load(gstest::demoDataDir());
        biz->addModule(*contacts, ctl);
        reports = std::make_unique<ReportServer>(users, catalog, *market);
        biz->addModule(*reports, ctl);
        // Five logged-in peers with distinct ids: three users of firm 1020, one of 1021 and one of
        // 9200; the tests tell their rights apart by user id and firm.
        for (auto [p, id, broker, user] :
             {std::tuple{&dealer, 1, "1020", "DEALER01"},
              std::tuple{&trader, 2, "1020", "TRADER02"}, std::tuple{&back, 3, "1020", "BACK03"},
              std::tuple{&branch, 4, "1021", "TRADER21"},
              std::tuple{&admin, 5, "9200", "ADMIN01"}}) {
            p->id = id;
            p->loggedIn = true;
            p->broker = broker;
            p->userId = user;
        }
    }
    // The statuses of the answers to p (function code + status), in order.
    std::vector<std::string> send(Peer &p, const std::string &r) {
        // Clearing first leaves only the answers to this record; each must go to p, and each entry
        // is the function code at offset 2 plus the status at offset 20, e.g. "01220002" is 0122
        // with status 0002.
        gw.sentTo.clear();
        biz->onRecord(gw, p, r);
        std::vector<std::string> out;
        for (auto &[id, rec] : gw.sentTo) {
            EXPECT_EQ(id, p.id);
            out.push_back(rec.substr(2, 4) + rec.substr(20, 4));
        }
        return out;
    }
    std::string read(const std::string &code, const std::string &firm, char mode = ' ',
                     Catalog::Result want = Catalog::Result::Ok) {
        std::string out;
        // Reads the catalog directly as firm in mode, checking the result is want; on a failing
        // result out stays as the catalog left it, usually empty.
        EXPECT_EQ(catalog.read(code, &out, firm, mode), want) << code << " " << firm;
        return out;
    }

    FixedClock clock;
    Users users;
    Catalog catalog;
    Forces forces;
    ControlTable ctl;
    gstest::FakeGateway gw;
    std::unique_ptr<Business> biz;
    std::unique_ptr<MarketServer> market;
    std::unique_ptr<ContactServer> contacts;
    std::unique_ptr<ReportServer> reports;
    Peer dealer, trader, back, branch, admin;
};

TEST_F(ContactsTest, FileRequestsNeedRightsAndServeOnlyTheAskingFirm) {
    // Trader and back-office users get 0122 with status 0002 and no 0115, and file 070 stays
    // Unknown afterwards.
    EXPECT_EQ(send(trader, f21("070")), std::vector<std::string>{"01220002"});
    EXPECT_EQ(send(back, f21("071")), std::vector<std::string>{"01220002"});
    read("070", "1020", ' ', Catalog::Result::Unknown);

    // Only the dealer's request is answered 0122 then 0115, both 0000, after which the file reads
    // Ok for the asking firm.
    EXPECT_EQ(send(dealer, f21("070")), (std::vector<std::string>{"01220000", "01150000"}));
    const std::string firms = read("070", "1020");
    EXPECT_NE(firms.find("1020"), std::string::npos);
    EXPECT_NE(firms.find("5850"), std::string::npos); // every broker of "002"
    // Every firm line of 070 is exactly 42 characters.
    for (std::string_view l : splitLines(firms))
        EXPECT_EQ(l.size(), 42u);
    read("070", "", ' ', Catalog::Result::Unknown); // no paired message session
    read("070", "9200", ' ', Catalog::Result::Unknown);

    EXPECT_EQ(send(dealer, f21("071")), (std::vector<std::string>{"01220000", "01150000"}));
    const std::string stocks = read("071", "1020");
    ASSERT_FALSE(stocks.empty());
    for (std::string_view l : splitLines(stocks)) {
        EXPECT_EQ(l.size(), 50u);
        EXPECT_NE(trim(field(l, 0, 6)), "6402"); // recommended by others only
    }
    // The first stock line begins with 6401 padded to six characters.
    EXPECT_EQ(stocks.substr(0, 6), "6401  ");
}

TEST_F(ContactsTest, ContactChangesAreCheckedAndKept) {
    struct Case {
        Peer *who;
        std::string record;
        std::string status;
    };
    // Each status is the answer code plus status: 1001 is answered 1002 and 1003 is answered 1004;
    // 0002 is the missing right, the 10xx statuses the field checks.
    const Case cases[] = {
        {&trader, y01("1020", "X", "123"), "10020002"},
        {&dealer, y01("5850", "X", "123"), "10021011"},
        {&dealer, y01("1020", "X", "12-3"), "10021012"},
        {&dealer, y03("6402", "X", "123"), "10041031"}, // 1020 does not recommend 6402
        {&dealer, y03("6401", "X", "12a"), "10041032"},
        {&back, y03("6401", "X", "123"), "10040002"},
        {&dealer, y01("1020", "NEWNAME", "29998888"), "10020000"},
        {&dealer, y03("6401", "STOCKMAN", "23334444"), "10040000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(send(*c.who, c.record), std::vector<std::string>{c.status});
    }
    // A new F21 is sent before each read, and the files then carry the accepted name and phone in
    // their fixed-width layout.
    send(dealer, f21("070"));
    const std::string firms = read("070", "1020");
    EXPECT_NE(firms.find(padRight("NEWNAME", 10) + "02 " + padRight("29998888", 10)),
              std::string::npos);
    send(dealer, f21("071"));
    EXPECT_NE(read("071", "1020").find(padRight("STOCKMAN", 10) + "04 23334444  12   "),
              std::string::npos);
}

TEST_F(ContactsTest, ReportListStatusesByRightAndWeekday) {
    struct Case {
        Peer *who;
        char weekday;
        std::string status;
    };
    // The weekday follows the head as one character: '2' and '5' are served, '0', '6' and a letter
    // give 0001, and the trader gets 0002 even on a served day.
    const Case cases[] = {{&dealer, '2', "05420000"}, {&back, '5', "05420000"},
                          {&dealer, '0', "05420001"}, {&dealer, '6', "05420001"},
                          {&dealer, 'x', "05420001"}, {&trader, '2', "05420002"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.weekday) + " " + c.who->userId);
        EXPECT_EQ(send(*c.who, header("0541") + c.weekday), std::vector<std::string>{c.status});
    }
}

TEST_F(ContactsTest, ReportsFollowTheFirmAndTheMode) {
    const std::string list = read(kReportListCode, "1020", '2');
    std::vector<std::string> codes;
    for (std::string_view l : splitLines(list)) {
        // Report list lines are 48 characters with the code in the first three; the expected empty
        // code is a line whose first three characters are blank.
        EXPECT_EQ(l.size(), 48u);
        codes.emplace_back(trim(field(l, 0, 3)));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"141", "142", "143", "144", "", "145"}));
    EXPECT_EQ(read(kReportListCode, "1021", '2'), list); // a branch is its head office's firm
    // An unserved weekday gives NoData, while a missing firm gives Unknown regardless of mode.
    read(kReportListCode, "1020", '0', Catalog::Result::NoData);
    read(kReportListCode, "", '2', Catalog::Result::Unknown);

    for (const char *code : {"141", "142", "143", "144"})
        read(code, "1020", '3');
    read("145", "1020", '3', Catalog::Result::NoData); // never has data
    read("141", "1020", '6', Catalog::Result::NoData);
    read("142", "", '3', Catalog::Result::Unknown);

    // The trades report holds only the firm's legs.
    const std::string trades = read("142", "1020", '3');
    EXPECT_FALSE(trades.empty());
    for (std::string_view l : splitLines(trades))
        EXPECT_TRUE(sameFirm("1020", std::string(field(l, 1, 4)))) << l;
}

} // namespace
