// The simulated servers behind the gateway, driven through a fake gateway: login statuses and
// the answer layout, a second login of the same user, the daily files and the trader list.

#include "business.h"
#include "fakegateway.h"
#include "gstestutil.h"

#include <gtest/gtest.h>

using namespace gs;

namespace {

using gstest::FakeGateway;

std::string loginRecord(const std::string &broker, const std::string &user, const std::string &pw,
                        const std::string &version = "00410") {
    auto pad = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    // The login request 0201 with the broker's first two characters in the header; user and
    // password are blank-padded to eight bytes, and the version defaults to "00410".
    return "03"
           "0201"
           "QAX " +
           broker.substr(0, 2) +
           "05"
           "120005"
           "0512" +
           pad(user, 8) + pad(pw, 8) + broker + version;
}

class BusinessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
        ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
        BusinessConfig cfg;
        cfg.businessDate = "20270104";
        // A fixed business date, so the login answer's date field can be compared exactly.
        biz = std::make_unique<Business>(users, catalog, forces, cfg);
        biz->prepare();
        p1.id = 1;
        p2.id = 2;
        gw.list = {&p1, &p2};
    }
    std::string last() { return gw.sentTo.empty() ? "" : gw.sentTo.back().second; }

    Users users;
    Catalog catalog;
    Forces forces;
    std::unique_ptr<Business> biz;
    FakeGateway gw;
    Peer p1, p2;
};

} // namespace

TEST_F(BusinessTest, login_answer_status_for_each_case) {
    struct Case {
        const char *name, *broker, *user, *pw, *version, *status;
    } cases[] = {
        {"full login", "1020", "DEALER01", "demo1234", "00410", "1000"},
        {"first login", "9200", "NEWUSER", "demo7890", "00410", "2000"},
        {"old program", "1020", "DEALER01", "demo1234", "00400", "0001"},
        {"unknown broker", "9999", "DEALER01", "demo1234", "00410", "0002"},
        {"wrong password", "1020", "DEALER01", "demo9999", "00410", "0003"},
        {"unknown user", "1020", "NOBODY", "demo1234", "00410", "0003"},
        {"user of another broker", "5850", "DEALER01", "demo1234", "00410", "0003"},
        {"disabled", "1160", "LOCKED01", "demo9012", "00410", "0004"},
    };
    for (const auto &c : cases) {
        Peer p;
        p.id = 7;
        biz->onRecord(gw, p, loginRecord(c.broker, c.user, c.pw, c.version));
        std::string a = last();
        ASSERT_GE(a.size(), 24u) << c.name;
        EXPECT_EQ(a.substr(0, 6), "030202") << c.name;
        EXPECT_EQ(a.substr(6, 8), "QAX " + std::string(c.broker).substr(0, 2) + "05") << c.name;
        EXPECT_EQ(a.substr(20, 4), c.status) << c.name;
        // The session counts as logged in exactly when the status is "1000" or above as a string:
        // "1000" and "2000" log in, every "0xxx" status does not.
        EXPECT_EQ(p.loggedIn, std::string(c.status) >= "1000") << c.name;
    }
}

TEST_F(BusinessTest, full_login_answer_carries_user_counters_date_and_permission) {
    biz->onRecord(gw, p1, loginRecord("1020", "DEALER01", "demo1234"));
    std::string a = last();
    // The full login answer is 94 bytes: the broker name from file 002 (bytes 9 to 18) padded to
    // 16, user type and terminal code, six counters, the business date and a five-digit
    // permission.
    ASSERT_EQ(a.size(), 94u);
    EXPECT_EQ(a.substr(34, 16), gstest::readFile(gstest::demoDataDir() + "/002").substr(9, 10) +
                                    std::string(6, ' ')); // broker name from file 002
    EXPECT_EQ(a.substr(50, 2), "21");                     // user type, terminal code
    EXPECT_EQ(a.substr(52, 29), "0001"
                                "00001"
                                "00001"
                                "00001"
                                "00001"
                                "00001");
    EXPECT_EQ(a.substr(81, 8), "20270104");
    EXPECT_EQ(a.substr(89, 5), "00010");
}

TEST_F(BusinessTest, forced_status_applies_to_the_next_answer_only) {
    // The forced status "0000" replaces the next 0202 answer only, yet the permission field is
    // still filled; the following login answers "1000" again.
    forces.set("0202", "0000");
    biz->onRecord(gw, p1, loginRecord("1020", "DEALER01", "demo1234"));
    EXPECT_EQ(last().substr(20, 4), "0000");
    EXPECT_EQ(last().substr(89, 5), "00010"); // a partial login reads the permission too
    biz->onRecord(gw, p1, loginRecord("1020", "DEALER01", "demo1234"));
    EXPECT_EQ(last().substr(20, 4), "1000");
}

TEST_F(BusinessTest, second_login_of_the_same_user_notifies_the_first_session) {
    biz->onRecord(gw, p1, loginRecord("1020", "DEALER01", "demo1234"));
    biz->onRecord(gw, p2, loginRecord("1020", "TRADER02", "demo2345"));
    gw.sentTo.clear();
    Peer p3;
    p3.id = 3;
    gw.list.push_back(&p3);
    // The new session gets its login answer first, then the first session of DEALER01 gets a 0204
    // notice with status 0001 and is logged out; the TRADER02 session is unaffected.
    biz->onRecord(gw, p3, loginRecord("1020", "DEALER01", "demo1234"));
    ASSERT_EQ(gw.sentTo.size(), 2u);
    EXPECT_EQ(gw.sentTo[0].first, 3);
    EXPECT_EQ(gw.sentTo[1].first, 1);
    EXPECT_EQ(gw.sentTo[1].second.substr(0, 14), "03020400000000");
    EXPECT_EQ(gw.sentTo[1].second.substr(20, 4), "0001");
    EXPECT_FALSE(p1.loggedIn);
    EXPECT_TRUE(p2.loggedIn);
    EXPECT_TRUE(p3.loggedIn);
}

TEST_F(BusinessTest, daily_files_and_trader_list_answers) {
    const std::string header = "00000000"
                               "120000"
                               "0000";
    // A daily-file request before login gets no answer at all.
    biz->onRecord(gw, p1, "030508" + header); // before login: dropped
    EXPECT_TRUE(gw.sentTo.empty());
    biz->onRecord(gw, p1, loginRecord("1020", "DEALER01", "demo1234")); // P8 + P2
    biz->onRecord(gw, p2, loginRecord("1020", "TRADER02", "demo2345")); // P2 only
    biz->onRecord(gw, p1, "030508" + header);
    // Position 2 holds the answer's function code and position 20 the status, followed by the file
    // code: 0509, 0000 and file 051 here.
    EXPECT_EQ(last().substr(2, 4) + last().substr(20, 7), "05090000051");
    // "052" is the market's trade detail file: the broker at positions 2-5.
    catalog.setGenerated(kDailyTradesCode, "41020" + std::string(77, ' ') + "\n");
    biz->onRecord(gw, p1, "030528" + header);
    EXPECT_EQ(last().substr(2, 4) + last().substr(20, 7), "05290000052");
    biz->onRecord(gw, p2, "030528" + header);
    // TRADER02 lacks the right to daily files, so the answer status is 0002.
    EXPECT_EQ(last().substr(20, 4), "0002"); // no right to the daily files
    biz->onRecord(gw, p1, "030520" + header);
    EXPECT_EQ(last().substr(2, 4) + last().substr(20, 7), "05210000034");
    // A file request is accepted for a catalogue code and followed by its file-ready notice.
    const std::string f21 = "030121"
                            "00000012"
                            "120000"
                            "    ";
    // A file request for catalogue code 017 gets an 0122 answer, then an 0115 file-ready notice,
    // both carrying the request's sequence 00000012.
    biz->onRecord(gw, p1, f21 + "017" + std::string(100, ' '));
    ASSERT_GE(gw.sentTo.size(), 2u);
    for (auto [rec, code] :
         {std::pair{gw.sentTo[gw.sentTo.size() - 2].second, "0122"}, std::pair{last(), "0115"}}) {
        EXPECT_EQ(rec.substr(2, 12), code + std::string("00000012"));
        EXPECT_EQ(rec.substr(20, 7), "0000017");
    }
    biz->onRecord(gw, p1, f21 + "777" + std::string(100, ' '));
    // An unknown code 777 gets only the 0122 answer, with status 0001.
    EXPECT_EQ(last().substr(2, 4) + last().substr(20, 7), "01220001777");
    forces.set("0509", "0001");
    biz->onRecord(gw, p1, "030508" + header);
    EXPECT_EQ(last().substr(20, 4), "0001");
    std::size_t before = gw.sentTo.size();
    // An unknown function code goes unanswered.
    biz->onRecord(gw, p1, "039999" + header);
    EXPECT_EQ(gw.sentTo.size(), before);
}

namespace {

// A clock that stands still until the test moves it.
class TestClock : public Clock {
  public:
    // ms moves only when the test sets it; the time and date strings are fixed.
    std::int64_t nowMs() const override { return ms; }
    std::string hhmmss() const override { return "093000"; }
    std::string yyyymmdd() const override { return "20270105"; }
    std::int64_t ms = 0;
};

// A module that answers notices of 0536 only when they carry its mark, counts its ticks and
// owns one control verb.
class MarkModule : public Module {
  public:
    explicit MarkModule(std::string mark) : mark_(std::move(mark)) {}
    const char *name() const override { return "mark"; }
    void install(Business &biz, ControlTable &ctl) override {
        biz.addHandler("0536", [this, &biz](Gateway &gw, Peer &p, const std::string &rec) {
            seen.push_back(rec);
            // A record without this module's mark at byte 24 returns false, so the other modules
            // and then the fallback still get their turn.
            if (rec.substr(24, mark_.size()) != mark_) return false;
            gw.sendRecord(p.id, biz.answer(rec, "0537", "0000", mark_));
            return true;
        });
        ctl.add("marks", {name(), "  marks                             notices seen\n",
                          [this](const std::string &) {
                              return "OK " + std::to_string(seen.size()) + "\n";
                          }});
    }
    void tick(Gateway &, std::int64_t nowMs) override { ticks.push_back(nowMs); }
    std::vector<std::string> seen;
    std::vector<std::int64_t> ticks;

  private:
    std::string mark_;
};

} // namespace

TEST_F(BusinessTest, modules_share_a_function_code_tick_and_own_their_verbs) {
    TestClock clock;
    BusinessConfig cfg;
    Business b(users, catalog, forces, cfg, clock);
    b.prepare();
    // With the injected clock and no date in the config, the business date is the clock's date.
    EXPECT_EQ(b.businessDate(), "20270105"); // today by the injected clock
    MarkModule a("AAA"), z("ZZZ");
    ControlTable ctl;
    b.addModule(a, ctl);
    b.addModule(z, ctl);
    int fallbacks = 0;
    b.addFallback("0536", [&](Gateway &, Peer &, const std::string &) {
        ++fallbacks;
        return true;
    });
    b.onRecord(gw, p1, loginRecord("1020", "DEALER01", "demo1234"));
    const std::string hdr = "030536"
                            "00000009"
                            "120000"
                            "0000";
    b.onRecord(gw, p1, hdr + "ZZZ");
    EXPECT_EQ(a.seen.size(), 1u); // both modules see the record, the one it is for answers
    EXPECT_EQ(z.seen.size(), 1u);
    // The answer's time field comes from the clock's hhmmss, and ZZZ's handler answers with its
    // mark.
    EXPECT_EQ(last(), "030537000000090930000000ZZZ"); // the time comes from the clock
    EXPECT_EQ(fallbacks, 0);
    // When no module's handler claims the record, the fallback runs once; ZZZ still sees the
    // record.
    b.onRecord(gw, p1, hdr + "QQQ"); // nobody's: the fallback takes it
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(z.seen.size(), 2u);

    clock.ms = 100;
    b.tick(gw, clock.nowMs());
    clock.ms = 250;
    b.tick(gw, clock.nowMs());
    // Each tick reaches every module with the same time, in order.
    EXPECT_EQ(a.ticks, (std::vector<std::int64_t>{100, 250}));
    EXPECT_EQ(z.ticks, a.ticks);

    ASSERT_NE(ctl.find("marks"), nullptr);
    // Both modules register "marks", and the later one replaces the earlier: z has seen two
    // notices, so it answers "OK 2".
    EXPECT_EQ(ctl.find("marks")->run("marks"), "OK 2\n"); // the later module's verb
    EXPECT_EQ(ctl.find("nothing"), nullptr);
    // help lists the verb once, with the later module's text.
    EXPECT_EQ(ctl.help(), "commands:\n  marks                             notices seen\n");
}
