// The file service driven by the library's file channel client against a gatesim process:
// every reference file comes down byte for byte, uploads are stored, and bad codes get their
// statuses without touching anything outside the data directory.

#include "gatelink.h"
#include "gstestutil.h"
#include "text.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using gstest::Gatesim;
using gstest::Terminal;

namespace {

struct Download {
    std::string f12, f13, data;
    bool complete = false;
};

class FileChannel : public gstest::FileClient {
  public:
    using FileClient::FileClient;

    Download download(const std::string &code) {
        Download d;
        std::string f11 = "020111userdefi1200000000" + code + " ";
        if (send("F11", f11) != 0) return d;
        std::string r = recv();
        if (r.substr(2, 4) != "0112") return d;
        d.f12 = r.substr(20, 4);
        if (d.f12 != "0000") return d;
        for (;;) {
            r = recv();
            if (r.size() < 32 || r.substr(2, 4) != "0113") return d;
            d.f13 = r.substr(20, 4);
            int count = std::stoi(r.substr(24, 8));
            if (d.f13 != "0000" || count == 0) break;
            d.data += r.substr(32, static_cast<std::size_t>(count));
        }
        std::string f14 = "020114userdefi1200000000";
        send("F14", f14);
        d.complete = true;
        return d;
    }

    // Returns F02 status + "/" + F04 status.
    std::string upload(const std::string &code, const std::string &data) {
        std::string f01 = "020101userdefi1200000000" + code;
        if (send("F01", f01) != 0) return "send";
        std::string r = recv();
        if (r.substr(2, 4) != "0102") return "no F02";
        if (r.substr(20, 4) != "0000") return r.substr(20, 4);
        for (std::size_t off = 0;; off += 1600) {
            std::size_t n = off < data.size() ? std::min<std::size_t>(1600, data.size() - off) : 0;
            char count[16];
            std::snprintf(count, sizeof count, "%8.8zu", n);
            std::string f03 = "020103userdefi1200000000" + std::string(count) + data.substr(off, n);
            if (send("F03", f03) != 0) return "send F03";
            if (n == 0) break;
        }
        r = recv();
        if (r.substr(2, 4) != "0104") return "no F04";
        return "0000/" + r.substr(20, 4);
    }
};

class FileService : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim.ok()); }
    Gatesim sim;
    gstest::TempDir base;
};

} // namespace

TEST_F(FileService, downloads_every_reference_file_byte_for_byte) {
    FileChannel ch(sim.filePort, base.path());
    ASSERT_TRUE(ch.ok());
    struct {
        const char *code, *file;
    } files[] = {{"001", "error.tbl"},  {"002", "002"}, {"008", "008"}, {"017", "017"},
                 {"018", "DollarName"}, {"019", "019"}, {"030", "030"}, {"051", "DailyOrders.dat"}};
    for (const auto &f : files) {
        Download d = ch.download(f.code);
        EXPECT_TRUE(d.complete) << f.code;
        EXPECT_EQ(d.f12, "0000") << f.code;
        EXPECT_EQ(d.data, gstest::readFile(gstest::demoDataDir() + "/" + f.file)) << f.code;
    }
    // The trader list is built from the users: one line per user, no password hashes.
    Download t = ch.download("034");
    EXPECT_EQ(t.f13, "0000");
    EXPECT_NE(t.data.find("1020"), std::string::npos);
    EXPECT_NE(t.data.find("DEALER01"), std::string::npos);
    EXPECT_EQ(t.data.find("pbkdf2"), std::string::npos);
}

TEST_F(FileService, large_file_comes_in_blocks_of_1600_bytes) {
    std::string big;
    for (int i = 0; big.size() < 5000; ++i)
        big += "line " + std::to_string(i) + "\n";
    gstest::writeFile(sim.dataDir() + "/030", big); // files are read at each request
    FileChannel ch(sim.filePort, base.path());
    Download d = ch.download("030");
    EXPECT_EQ(d.data, big);
    EXPECT_TRUE(sim.waitLog("F11 030 -> " + std::to_string(big.size()) + " bytes in 4 blocks"));
}

TEST_F(FileService, statuses_for_unknown_codes_missing_data_and_forced_answers) {
    FileChannel ch(sim.filePort, base.path());
    EXPECT_EQ(ch.download("777").f12, "0003"); // not in the catalogue
    EXPECT_EQ(ch.download("../").f12, "0003"); // path characters are never a file name
    Download hb = ch.download("999");          // the heartbeat: known, never any data
    EXPECT_EQ(hb.f12, "0000");
    EXPECT_EQ(hb.f13, "0001");
    std::filesystem::remove(sim.dataDir() + "/019"); // known code, file not there yet
    EXPECT_EQ(ch.download("019").f13, "0001");
    EXPECT_EQ(sim.ctl("force 0112 0002"), "OK next 0112 answer gets 0002\n");
    EXPECT_EQ(ch.download("017").f12, "0002");
    EXPECT_EQ(ch.download("017").f12, "0000"); // forced once only
}

TEST_F(FileService, upload_is_stored_in_the_data_directory) {
    FileChannel ch(sim.filePort, base.path());
    std::string data(3200, 'x');
    data[0] = '\x01';
    data[1599] = '\xa4';
    data[1600] = '\x40';
    EXPECT_EQ(ch.upload("061", data), "0000/0000");
    EXPECT_EQ(ch.upload("06B", ""), "0000/0000"); // an empty file is a file too
    EXPECT_EQ(ch.upload("../", "x"), "0003");
    std::vector<std::string> stored;
    for (auto &e : std::filesystem::directory_iterator(sim.dataDir() + "/uploads"))
        stored.push_back(e.path().filename().string());
    ASSERT_EQ(stored.size(), 2u);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored[0].substr(0, 4), "061-");
    EXPECT_EQ(gstest::readFile(sim.dataDir() + "/uploads/" + stored[0]), data);
    EXPECT_EQ(gstest::readFile(sim.dataDir() + "/uploads/" + stored[1]), "");
}

TEST_F(FileService, survives_garbage_and_serves_the_next_connection) {
    {
        gstest::RawClient raw(sim.filePort);
        ASSERT_TRUE(raw.connected());
        raw.send(std::string("8=FIX.4.3\x01"
                             "9=5\x01"
                             "garbage\x01\x01\x02 10=1") +
                 gstest::packFix("UF99", "X", "mirelFileSvr", 0, {{1, "x"}}) +
                 gstest::packFix("UF11", "X", "mirelFileSvr", 0, {{81002, "0111"}}));
        EXPECT_TRUE(sim.waitLog("garbled bytes"));
        EXPECT_TRUE(sim.waitLog("UF99 is not in the conversion table"));
    }
    FileChannel ch(sim.filePort, base.path());
    EXPECT_EQ(ch.download("017").f12, "0000");
}

// Two terminals of different firms (message session "<id>1", file session "<id>3") ask for the
// same firm-dependent codes: each downloads its own firm's lines, and a file session without a
// logged-on terminal gets none of the prepared files.
TEST_F(FileService, two_firms_downloading_the_same_code_get_their_own_files) {
    struct Firm {
        const char *id, *broker, *user, *password;
    } firms[] = {{"TERMA", "1160", "DECL01  ", "demo8901"},
                 {"TERMB", "1020", "BACK03  ", "demo3456"}};
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::vector<std::unique_ptr<FileChannel>> channels;
    for (const Firm &f : firms) {
        auto t = std::make_unique<Terminal>(sim.msgPort, std::string(f.id) + "1");
        ASSERT_TRUE(t->logon());
        ASSERT_TRUE(t->sendRecord("030201QAX 1005120005"
                                  "0512" +
                                  std::string(f.user) + f.password + f.broker + "00410"));
        ASSERT_EQ(t->recvRecord().substr(20, 4), "1000") << f.broker;
        // F21 of a declaration file: 0122 and 0115 "0000".
        ASSERT_TRUE(t->sendRecord("030121000000071200000000065" + std::string(100, ' ')));
        std::string f22 = t->recvRecord(), f15 = t->recvRecord();
        EXPECT_EQ(f22.substr(2, 4) + f22.substr(20, 7) + "/" + f15.substr(2, 4) + f15.substr(20, 7),
                  "01220000065/01150000065")
            << f.broker;
        terminals.push_back(std::move(t));
        channels.push_back(
            std::make_unique<FileChannel>(sim.filePort, base.path(), std::string(f.id) + "3"));
        ASSERT_TRUE(channels.back()->ok());
    }
    for (std::size_t i = 0; i < 2; ++i) {
        struct {
            const char *code;
            std::size_t brokerAt;
        } codes[] = {{"065", 8}, {"034", 0}, {"051", 8}};
        for (const auto &c : codes) {
            Download d = channels[i]->download(c.code);
            SCOPED_TRACE(std::string(firms[i].broker) + " " + c.code);
            EXPECT_EQ(d.f12, "0000");
            std::size_t lines = 0;
            for (std::string_view l : gs::splitLines(d.data)) {
                ASSERT_GE(l.size(), c.brokerAt + 4);
                EXPECT_EQ(l.substr(c.brokerAt, 4), firms[i].broker);
                ++lines;
            }
            // The demo day has declaration lines and users of both firms; daily orders only
            // of 1020.
            EXPECT_EQ(lines > 0, std::string(c.code) != "051" || i == 1);
        }
    }
    // Not logged on anywhere: the prepared file is nobody's to take.
    FileChannel stranger(sim.filePort, base.path(), "TERMC3");
    EXPECT_EQ(stranger.download("065").f12, "0003");
}
