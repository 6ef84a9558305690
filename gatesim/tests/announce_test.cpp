// The control verb "announce": the bulletin grows by one announcement under the next number
// (long texts continued on further lines, cut on character boundaries) and every logged-on
// session gets the broadcast notice 0512.
#include "announce.h"
#include "business.h"
#include "catalog.h"
#include "fakegateway.h"
#include "gstestutil.h"
#include "text.h"
#include "users.h"

#include <gtest/gtest.h>

using namespace gs;

TEST(Announce, AppendsToTheBulletinAndNotifiesEverySession) {
    Users users;
    Catalog catalog;
    Forces forces;
    std::string err;
    ASSERT_TRUE(users.load(gstest::demoDataDir(), &err)) << err;
    ASSERT_TRUE(catalog.load(gstest::demoDataDir(), &err)) << err;
    gstest::FixedClock clock;
    Business biz(users, catalog, forces, BusinessConfig{}, clock);
    gstest::FakeGateway gw;
    ControlTable ctl;
    AnnounceServer server(catalog, clock);
    server.attach(gw);
    biz.addModule(server, ctl);
    Peer a, b, idle;
    a.id = 1, a.loggedIn = true;
    b.id = 2, b.loggedIn = true;
    idle.id = 3;
    gw.list = {&a, &b, &idle};

    std::string before;
    ASSERT_EQ(catalog.read("030", &before), Catalog::Result::Ok);
    const int last = lastBulletinNumber(before);
    ASSERT_GE(last, 1);
    // A title of 31 double-byte characters (62 bytes) continues on a second line.
    std::string title;
    for (int i = 0; i < 31; ++i)
        title += "\xa4\x40";
    const std::string reply =
        ctl.find("announce")->run("announce 99 " + title + " first line|\xa6\x7c second");
    EXPECT_EQ(reply.rfind("OK announcement " + std::to_string(last + 1), 0), 0u) << reply;

    std::string after;
    ASSERT_EQ(catalog.read("030", &after), Catalog::Result::Ok);
    ASSERT_EQ(after.rfind(before, 0), 0u); // appended
    std::vector<std::string> added;
    const std::string tail = after.substr(before.size());
    for (std::string_view l : splitLines(tail))
        if (!l.empty()) added.emplace_back(l);
    ASSERT_EQ(added.size(), 4u);
    const std::string n = padLeft(std::to_string(last + 1), 4);
    EXPECT_EQ(added[0].substr(0, 22), n + "0199" + "101500" + "20270105");
    EXPECT_EQ(added[0].size(), 94u);
    EXPECT_EQ(added[0].substr(34), title.substr(0, 60));
    EXPECT_EQ(added[1].substr(4, 4), "0299");
    EXPECT_EQ(trim(added[1].substr(34)), title.substr(60));
    EXPECT_EQ(trim(added[2].substr(34)), "first line");
    EXPECT_EQ(trim(added[3].substr(34)), "\xa6\x7c second"); // "|" as a trail byte splits nothing
    EXPECT_EQ(lastBulletinNumber(after), last + 1);

    ASSERT_EQ(gw.sentTo.size(), 2u);
    EXPECT_EQ(gw.sentTo[0].first, 1);
    EXPECT_EQ(gw.sentTo[1].second.substr(2, 4), "0512");

    for (const char *bad : {"announce", "announce x title", "announce 100 title", "announce 5"})
        EXPECT_EQ(ctl.find("announce")->run(bad).rfind("ERR", 0), 0u) << bad;
}
