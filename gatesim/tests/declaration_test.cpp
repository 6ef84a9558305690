// The declaration server: its rules on the demo day's prepared files (every verdict code of the
// samples), and the whole conversation through the library's exports against a gatesim
// process: F21 -> 0122/0115 and the download, the upload with F05 -> F06 and the verdict file,
// a refused request and a file connection lost in the middle of a transfer.

#include "catalog.h"
#include "clock.h"
#include "declsvc.h"
#include "gatelink.h"
#include "gstestutil.h"
#include "text.h"
#include "users.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <map>

using gstest::Gatesim;

namespace {

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    for (std::string_view l : gs::splitLines(text))
        if (!l.empty()) out.emplace_back(l);
    return out;
}

std::string sample(const std::string &name) {
    return gstest::readFile(gstest::demoDataDir() + "/samples/" + name);
}

// The demo day as the server loads it for its own date.
gs::DeclDay demoDay(bool today) {
    gs::Users users;
    gs::Catalog catalog;
    gs::Declarations d(users, catalog);
    std::string errors;
    d.load(gstest::demoDataDir(), gs::kDemoToday, &errors);
    EXPECT_EQ(errors, "");
    return d.day(today);
}

// Result codes of a verdict file, one per line.
std::vector<std::string> codes(const std::string &verdict, std::size_t at) {
    std::vector<std::string> out;
    for (const std::string &l : lines(verdict))
        out.push_back(l.substr(at, 4));
    return out;
}

} // namespace

TEST(DeclarationRules, trustee_codes_retention_account_and_business_days) {
    struct Case {
        const char *code;
        bool valid;
    } trustees[] = {
        {"A123456789", true},  {"A123456788", false}, {"F223456713", true},
        {"a123456789", false}, {"A323456789", false}, {"24567890  ", true},
        {"2456789   ", false}, {"          ", false}, {"A12345678 ", false},
    };
    for (const auto &c : trustees)
        EXPECT_EQ(gs::validTrusteeCode(c.code), c.valid) << c.code;
    EXPECT_EQ(gs::retentionAccount("1160"), "9955558");
    EXPECT_EQ(gs::retentionAccount("1020"), "9955559");
    EXPECT_EQ(gs::retentionAccount("A1B0"), "9955554"); // letters count 0-25
    EXPECT_EQ(gs::retentionAccount("11 0"), "");
    EXPECT_EQ(gs::previousBusinessDay("20270105"), "20270104");
    EXPECT_EQ(gs::previousBusinessDay("20270104"), "20270101"); // Monday -> Friday
    EXPECT_EQ(gs::previousBusinessDay("20270301"), "20270226"); // across a month end
    EXPECT_TRUE(gs::validCp950Text("\xAA\xC0\xA4\xE5"));        // two characters
    EXPECT_FALSE(gs::validCp950Text("\xAA"));                   // a lead byte alone
    EXPECT_FALSE(gs::validCp950Text("ab\x07"));                 // a control character
    EXPECT_FALSE(gs::validCp950Text("\xFF\x40"));
}

TEST(DeclarationRules, order_details_get_a_verdict_per_line_and_update_the_orders) {
    gs::DeclDay day = demoDay(true);
    gs::Verdict v = gs::judgeOrders(day, "1160", sample("order_today.txt"));
    EXPECT_EQ(codes(v.file, 118), (std::vector<std::string>{"0000", "0000", "0000", "4107", "4108",
                                                            "4105", "4104", "4106"}));
    EXPECT_EQ(v.accepted, 3);
    EXPECT_EQ(v.rejected, 5);
    for (const std::string &l : lines(v.file))
        EXPECT_EQ(l.size(), 122u);
    // The accepted trustee now stands in the day's order; a refused one left its order alone.
    for (const std::string &o : day.orders) {
        if (o.substr(26, 7) == "0100001") {
            EXPECT_EQ(o.substr(49, 10), "A123456789");
        }
        if (o.substr(26, 7) == "0100005") {
            EXPECT_EQ(o.substr(49, 10), std::string(10, ' '));
        }
    }

    // Wrong length, another day, another broker, a line twice, a name cut inside a character.
    std::string good = lines(sample("order_today.txt"))[0];
    std::string otherDay = "20270104" + good.substr(8);
    std::string otherBroker = good.substr(0, 8) + "1020" + good.substr(12);
    std::string second = lines(sample("order_today.txt"))[1];
    std::string cutName = second.substr(0, 59) + std::string(19, ' ') + "\xAA" + second.substr(79);
    std::string file = good + "\n" + good.substr(0, 117) + "\n" + otherDay + "\n" + otherBroker +
                       "\n" + good + "\n" + cutName + "\n\n";
    v = gs::judgeOrders(day, "1160", file);
    EXPECT_EQ(codes(v.file, 118),
              (std::vector<std::string>{"0000", "4101", "4102", "4103", "4110", "4109"}));
}

TEST(DeclarationRules, allocations_must_add_up_and_retentions_need_a_trade) {
    gs::DeclDay day = demoDay(true);
    std::size_t completedBefore = day.completed.size();
    gs::Verdict v = gs::judgeAllocations(day, "1160", sample("alloc_today.txt"));
    EXPECT_EQ(codes(v.file, 98),
              (std::vector<std::string>{"0000", "0000", "0000", "0000", "4210", "4205", "4207",
                                        "0000", "4212", "4208"}));
    EXPECT_EQ(v.accepted, 5);
    EXPECT_EQ(v.rejected, 5);
    std::vector<std::string> out = lines(v.file);
    ASSERT_EQ(out.size(), 10u);
    // New trade numbers continue after the completed ones; the unit price is amount / shares.
    EXPECT_EQ(out[0].substr(102, 16), "7000003000185000");
    EXPECT_EQ(out[3].substr(102, 16), "7000006000184000");
    EXPECT_EQ(out[7].substr(102, 16), "0000000000000000"); // a retention
    EXPECT_EQ(out[4].substr(102, 16), "0000000000000000"); // refused
    ASSERT_EQ(day.completed.size(), completedBefore + 5);
    EXPECT_EQ(day.completed.back().substr(91, 1), "R");
    EXPECT_EQ(day.completed.back().size(), 111u);

    // The same file again: the trades are declared, the retention exists.
    v = gs::judgeAllocations(day, "1160", sample("alloc_today.txt"));
    std::vector<std::string> again = codes(v.file, 98);
    EXPECT_EQ(again[0], "4207");
    EXPECT_EQ(again[7], "4214");
    EXPECT_EQ(v.accepted, 0);

    // An allocation in a retained group, a bad retention account, a malformed field, a
    // retention on the previous business day.
    gs::DeclDay fresh = demoDay(true);
    std::string retained = lines(sample("alloc_today.txt"))[7]; // 9955558 6409 S
    std::string badAccount = retained.substr(0, 12) + "9955550" + retained.substr(19);
    std::string trade16; // 9955558 6409 S
    for (const std::string &t : fresh.trades)
        if (t.substr(26, 7) == "0200016") trade16 = t;
    ASSERT_FALSE(trade16.empty());
    std::string allocOfRetained =
        trade16.substr(0, 44) + "1111111" + "00002000" + "0000000017500000" + std::string(23, ' ');
    std::string malformed = lines(sample("alloc_today.txt"))[0];
    malformed[51] = 'x';
    v = gs::judgeAllocations(fresh, "1160",
                             retained + "\n" + allocOfRetained + "\n" + badAccount + "\n" +
                                 malformed + "\n");
    EXPECT_EQ(codes(v.file, 98), (std::vector<std::string>{"0000", "4215", "4211", "4202"}));
    gs::DeclDay previous = demoDay(false);
    std::string prevRetention = "20270104" + retained.substr(8);
    v = gs::judgeAllocations(previous, "1160", prevRetention + "\n");
    EXPECT_EQ(codes(v.file, 98), (std::vector<std::string>{"4213"}));
}

// ---- through the library

namespace {

gl::clkTime awayFromMidnight() {
    auto now = std::chrono::system_clock::now();
    gl::clkTime t;
    t.sec = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    t.msec = 0;
    std::time_t tt = static_cast<std::time_t>(t.sec);
    std::tm tm{};
    localtime_r(&tt, &tm);
    int sinceMidnight = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    if (sinceMidnight < 1800)
        t.sec += 3600;
    else if (sinceMidnight > 86400 - 1800)
        t.sec -= 3600;
    return t;
}

const std::string kHdr = "00000382"
                         "170000";

std::string loginRecord(const std::string &broker = "1160", const std::string &user = "DECL01  ",
                        const std::string &pw = "demo8901") {
    return "030201QAX " + broker.substr(0, 2) + "05120005" + "0512" + user + pw + broker + "00410";
}

class Msg : public gstest::MsgClient {
  public:
    Msg(int port, const std::string &base) : MsgClient(port, base, true) {}
    // Sends rec (name e.g. "F21") and returns the first answer with the code.
    std::string ask(const char *name, const std::string &rec, const std::string &code) {
        if (send(name, rec) != 0) return "send";
        for (int i = 0; i < 10; ++i) {
            std::string r = recv();
            if (r.empty() || r.compare(2, 4, code) == 0) return r;
        }
        return {};
    }
    std::string f21(const std::string &fileCode) {
        return "030121" + kHdr + "    " + fileCode + std::string(100, ' ');
    }
    std::string f05(const std::string &fileCode) { return "030105" + kHdr + "0000" + fileCode; }
};

class Files : public gstest::FileClient {
  public:
    Files(int port, const std::string &base) : FileClient(port, base, "TERM03") {}
    // The file's bytes, or "status ..." / "rc ..." on a failure.
    std::string download(const std::string &code) {
        std::string f11 = "020111userdefi1700000000" + code + "2";
        send("F11", f11);
        std::string r = recv();
        if (r.compare(0, 2, "rc") == 0) return r;
        if (r.compare(2, 4, "0112") != 0 || r.substr(20, 4) != "0000") return "status F12";
        std::string data;
        for (;;) {
            r = recv();
            if (r.size() < 32 || r.compare(0, 2, "rc") == 0) return r.empty() ? "timeout" : r;
            if (r.substr(20, 4) != "0000") return "status F13 " + r.substr(20, 4);
            int count = std::stoi(r.substr(24, 8));
            if (count == 0) break;
            data += r.substr(32, static_cast<std::size_t>(count));
        }
        std::string f14 = "020114userdefi1700000000";
        send("F14", f14);
        return data;
    }
    // F01, F03 blocks of 1600 bytes, the empty F03: the F04 status, or "rc ..." / "status F02".
    std::string upload(const std::string &code, const std::string &data) {
        std::string f01 = "020101userdefi1700000000" + code;
        send("F01", f01);
        std::string r = recv();
        if (r.compare(0, 2, "rc") == 0) return r;
        if (r.compare(2, 4, "0102") != 0 || r.substr(20, 4) != "0000") return "status F02";
        for (std::size_t off = 0;; off += 1600) {
            std::string block = off < data.size() ? data.substr(off, 1600) : std::string();
            char count[16];
            std::snprintf(count, sizeof count, "%08zu", block.size());
            std::string f03 = "020103userdefi1700000000" + std::string(count) + block;
            if (send("F03", f03) != 0) return "send failed";
            if (block.empty()) break;
        }
        r = recv();
        if (r.compare(0, 2, "rc") == 0 || r.size() < 24) return r;
        return r.substr(2, 4) + " " + r.substr(20, 4);
    }
};

class DeclarationLibrary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { gl::clkSetSource(&awayFromMidnight); }
    static void TearDownTestSuite() { gl::clkSetSource(nullptr); }
    gstest::TempDir base;
};

} // namespace

TEST_F(DeclarationLibrary, fetch_upload_and_verdict_of_both_declarations) {
    Gatesim sim({"--business-date", "20270105"});
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path());
    ASSERT_TRUE(msg.ok()) << msg.err;
    Files files(sim.filePort, base.path());
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(msg.ask("L01", loginRecord(), "0202").substr(20, 4), "1000");

    // Not prepared yet: the file service does not know the code.
    EXPECT_EQ(files.download("065"), "status F12");
    // F21 -> F22 and F15 to the requesting window, then the download: the broker's own lines.
    std::string f22 = msg.ask("F21", msg.f21("065"), "0122");
    EXPECT_EQ(f22.substr(6, 8) + f22.substr(20, 7), "000003820000065");
    std::string f15 = msg.recv();
    EXPECT_EQ(f15.substr(2, 4) + f15.substr(6, 8) + f15.substr(20, 7), "0115000003820000065");
    std::vector<std::string> orders = lines(files.download("065"));
    ASSERT_EQ(orders.size(), 17u);
    for (const std::string &o : orders)
        EXPECT_EQ(o.substr(0, 12) + std::to_string(o.size()), "20270105116011"
                                                              "8");
    EXPECT_EQ(msg.ask("F21", msg.f21("06A"), "0122").substr(20, 4), "0000");
    msg.recv();
    std::string prevTrades = files.download("06A");
    EXPECT_EQ(lines(prevTrades).size(), 6u);
    EXPECT_EQ(prevTrades.substr(0, 8), "20270104");

    // A verdict before any upload, and F05 without an uploaded file.
    EXPECT_EQ(msg.ask("F21", msg.f21("067"), "0122").substr(20, 4), "0001");
    EXPECT_EQ(msg.ask("F05", msg.f05("066"), "0106").substr(20, 4), "0001");
    EXPECT_EQ(msg.ask("F05", msg.f05("065"), "0106").substr(20, 4), "0005");

    // Order details: upload, F05 -> F06 with the counts, fetch and read the verdict.
    EXPECT_EQ(files.upload("066", sample("order_today.txt")), "0104 0000");
    std::string f06 = msg.ask("F05", msg.f05("066"), "0106");
    ASSERT_EQ(f06.size(), 37u);
    EXPECT_EQ(f06.substr(6, 8) + f06.substr(20, 17), "00000382"
                                                     "0000066"
                                                     "00003"
                                                     "00005");
    EXPECT_EQ(msg.ask("F21", msg.f21("067"), "0122").substr(20, 4), "0000");
    msg.recv();
    EXPECT_EQ(
        codes(files.download("067"), 118),
        (std::vector<std::string>{"0000", "0000", "0000", "4107", "4108", "4105", "4104", "4106"}));
    // The next query shows the accepted trustees.
    msg.ask("F21", msg.f21("065"), "0122");
    msg.recv();
    EXPECT_EQ(lines(files.download("065"))[0].substr(49, 10), "A123456789");

    // Allocations.
    EXPECT_EQ(files.upload("061", sample("alloc_today.txt")), "0104 0000");
    f06 = msg.ask("F05", msg.f05("061"), "0106");
    EXPECT_EQ(f06.substr(20, 17), "0000061"
                                  "00005"
                                  "00005");
    msg.ask("F21", msg.f21("062"), "0122");
    msg.recv();
    std::string verdict = files.download("062");
    EXPECT_EQ(codes(verdict, 98),
              (std::vector<std::string>{"0000", "0000", "0000", "0000", "4210", "4205", "4207",
                                        "0000", "4212", "4208"}));
    // The completed declarations now hold the accepted lines.
    msg.ask("F21", msg.f21("063"), "0122");
    msg.recv();
    EXPECT_EQ(lines(files.download("063")).size(), 3u + 5u);
}

TEST_F(DeclarationLibrary, refusals_and_a_file_connection_lost_mid_transfer) {
    Gatesim sim({"--business-date", "20270105"});
    ASSERT_TRUE(sim.ok());
    Msg msg(sim.msgPort, base.path());
    ASSERT_TRUE(msg.ok()) << msg.err;
    ASSERT_EQ(msg.ask("L01", loginRecord(), "0202").substr(20, 4), "1000");

    // The gateway refuses the request: 0122 carries the forced status and no 0115 follows.
    ASSERT_EQ(sim.ctl("force 0122 0009").substr(0, 2), "OK");
    EXPECT_EQ(msg.ask("F21", msg.f21("060"), "0122").substr(20, 4), "0009");
    ASSERT_EQ(sim.ctl("force 0106 0009").substr(0, 2), "OK");
    EXPECT_EQ(msg.ask("F05", msg.f05("061"), "0106").substr(20, 4), "0009");
    // The request after it is served again (the force is used up).
    EXPECT_EQ(msg.ask("F21", msg.f21("060"), "0122").substr(20, 4), "0000");
    EXPECT_EQ(msg.recv().substr(2, 4), "0115");

    // A download loses its connection after the first F13 block.
    {
        Files files(sim.filePort, base.path());
        ASSERT_TRUE(files.ok());
        EXPECT_EQ(sim.ctl("cut down").substr(0, 2), "OK");
        std::string r = files.download("060");
        EXPECT_EQ(r.substr(0, 3), "rc ") << r;
        EXPECT_TRUE(sim.waitLog("F11 060 cut after the first F13 block"));
    }
    // An upload loses its connection at its first F03 block: no F04, nothing to judge.
    {
        Files files(sim.filePort, base.path());
        ASSERT_TRUE(files.ok());
        EXPECT_EQ(sim.ctl("cut up").substr(0, 2), "OK");
        std::string r = files.upload("061", sample("alloc_today.txt"));
        EXPECT_TRUE(r == "send failed" || r.substr(0, 3) == "rc ") << r;
        EXPECT_TRUE(sim.waitLog("upload 061 cut at its first F03 block"));
        EXPECT_EQ(msg.ask("F05", msg.f05("061"), "0106").substr(20, 4), "0001");
    }
    // A new file connection works normally.
    Files files(sim.filePort, base.path());
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(lines(files.download("060")).size(), 21u);

    // A user without the back-office or manager permission is refused.
    ASSERT_EQ(msg.ask("L01", loginRecord("1020", "TRADER02", "demo2345"), "0202").substr(20, 4),
              "1000");
    EXPECT_EQ(msg.ask("F21", msg.f21("065"), "0122").substr(20, 4), "0002");
    EXPECT_EQ(msg.ask("F05", msg.f05("066"), "0106").substr(20, 4), "0002");
}
