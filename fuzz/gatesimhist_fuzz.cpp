// The history server's readers of outside records: C20, C10, C22 and TD01 with any body, from
// sessions of each right, against a small market. The first byte picks the record and the user.
#include "business.h"
#include "catalog.h"
#include "forces.h"
#include "histsvc.h"
#include "market.h"
#include "users.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Accepts every record without keeping it and lists the sessions in list as its peers, so the
// history server's answers are produced but never checked.
class NullGateway : public gs::Gateway {
  public:
    bool sendRecord(int, const std::string &) override { return true; }
    std::vector<gs::Peer *> peers() override { return list; }
    void log(const std::string &) override {}
    std::vector<gs::Peer *> list;
};

// Built once for the whole run. It writes small data files into a directory named after the
// process id, loads the catalog and market from them, and adds the market and history modules to
// the business in that order.
struct World {
    World() {
        dir = std::filesystem::temp_directory_path() /
              ("gatesimhist_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto write = [this](const char *name, const char *text) {
            std::ofstream(dir / name, std::ios::binary) << text;
        };
        write("017", "6410  \n6403  \n");
        write("008", "6410  1020\n6403  5850\n6403  585T\n");
        // The second stock's price field is left blank, so the market also holds a stock with no
        // price.
        write("mktprice", "6410  0013.30\n6403         \n");
        write("catalog.txt", "008 008\n");
        // Left empty because the three users are added in code below.
        write("users.txt", "");
        std::string err;
        catalog.load(dir.string(), &err);
        // Two users of broker 1020 and one of 5850, each with a different permission value, so the
        // same record is read under different rights.
        for (auto [broker, id, perm, no] : {std::tuple{"1020", "DEALER01", 10, "00001"},
                                            std::tuple{"1020", "TRADER02", 2, "00002"},
                                            std::tuple{"5850", "KEYIN01", 16, "00011"}}) {
            gs::User u;
            u.broker = broker;
            u.userId = id;
            u.permission = perm;
            u.userNumber = no;
            users.add(u);
        }
        gs::BusinessConfig cfg;
        cfg.businessDate = "20270105";
        biz = std::make_unique<gs::Business>(users, catalog, forces, cfg);
        market = std::make_unique<gs::MarketServer>(users, catalog, gs::systemClock(),
                                                    gs::MarketConfig{});
        market->load(dir.string(), &err);
        biz->addModule(*market, ctl);
        history = std::make_unique<gs::HistoryServer>(users, catalog, *market);
        biz->addModule(*history, ctl);
        const char *ids[] = {"DEALER01", "TRADER02", "KEYIN01"};
        const char *brokers[] = {"1020", "1020", "5850"};
        for (int i = 0; i < 3; ++i) {
            peers[i].id = i + 1;
            peers[i].loggedIn = true;
            peers[i].broker = brokers[i];
            peers[i].userId = ids[i];
            gw.list.push_back(&peers[i]);
        }
    }
    // Passing an error_code makes remove_all report failure there instead of throwing during
    // teardown.
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    gs::Users users;
    gs::Catalog catalog;
    gs::Forces forces;
    gs::ControlTable ctl;
    std::unique_ptr<gs::Business> biz;
    std::unique_ptr<gs::MarketServer> market;
    std::unique_ptr<gs::HistoryServer> history;
    NullGateway gw;
    gs::Peer peers[3];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Static, so every input runs against the same market and history state as the inputs before
    // it.
    static World world;
    if (size < 1) return 0;
    static const char *const kCodes[] = {"0520", "0510", "0522", "0701"};
    const char *code = kCodes[data[0] % 4];
    // Example: data[0] = 0x85 (133) picks 133 % 4 = 1, "0510", then 33 % 3 = 0, DEALER01; its high
    // bit selects the all-zero number.
    gs::Peer &peer = world.peers[(data[0] / 4) % 3];
    // Header: "03", the code, an eight-digit number, 101500, "0000", then the fuzzed body.
    std::string rec = std::string("03") + code + (data[0] & 0x80 ? "00000000" : "00000042") +
                      "101500" + "0000" +
                      std::string(reinterpret_cast<const char *>(data) + 1, size - 1);
    world.biz->onRecord(world.gw, peer, rec);
    return 0;
}
