// The gatesim server: three loopback listeners (message service, file service, control) and
// every connection, run by one thread in one poll loop. No locks: everything happens on the
// thread that calls run(). Control commands are a table of verbs (ControlTable) that the
// server and the business modules fill.
#pragma once

#include "acceptor.h"
#include "business.h"
#include "catalog.h"
#include "conv.h"
#include "deal.h"
#include "declsvc.h"
#include "filesvc.h"
#include "forces.h"
#include "histsvc.h"
#include "market.h"
#include "usersvc.h"
#include "module.h"
#include "orders.h"
#include "users.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gs {

struct ServerOptions {
    int msgPort = 11188; // 0: any free port (see ports())
    int filePort = 11288;
    int ctlPort = 11388; // -1: no control listener
    std::string dataDir = "gatesim/data";
    std::string profilePath = "profiles/fixzel.ini";
    std::string logPath; // empty: standard error
    bool trace = false;  // also log every FIX message
    std::string msgCompId = "mirelMsgSvr";
    std::string fileCompId = "mirelFileSvr";
    AcceptorConfig acceptor;
    BusinessConfig business;
    MarketConfig market;
    const Clock *clock = nullptr; // nullptr: the system's clock
};

struct Ports {
    int msg = 0, file = 0, ctl = 0;
};

class Server : private Gateway {
  public:
    explicit Server(ServerOptions opt);
    ~Server() override;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Loads the data and the profile and opens the listeners. false with *err on failure.
    bool start(std::string *err);
    Ports ports() const { return ports_; }
    // Runs until stop() (any thread) or the control command "shutdown".
    void run();
    void stop() { stop_.store(true); }

    // Executes one control command line; returns the reply (lines ending with "OK ..." or
    // "ERR ...").
    std::string command(const std::string &line);

    Business &business() { return *biz_; }
    const ControlTable &controls() const { return controls_; }
    Catalog &catalog() { return catalog_; }
    Forces &forces() { return forces_; }
    MarketServer &market() { return *market_; }

  private:
    enum class Kind { Msg, File, Ctl };
    struct Conn {
        int fd = -1;
        Kind kind = Kind::Msg;
        int id = 0;
        std::string addr;
        std::unique_ptr<Acceptor> acc;
        std::unique_ptr<FileSession> file;
        std::string ctlIn, ctlOut;
        bool ctlQuit = false;
        bool dead = false;
        Peer peer;
    };

    // Gateway
    bool sendRecord(int sessionId, const std::string &rec) override;
    std::vector<Peer *> peers() override;
    void log(const std::string &line) override;

    void logConn(const Conn &c, const std::string &line);
    void accept(int lfd, Kind kind);
    void readFrom(Conn &c);
    void writeTo(Conn &c);
    void closeConn(Conn &c, const char *why);
    void onAppMessage(Conn &c, std::string_view fix);
    std::string &outputOf(Conn &c);
    Conn *findSession(int id);
    // The broker of the logged-on message session paired with a file session (see README).
    std::string firmOf(const Conn &fileConn) const;
    void addControls();
    bool targets(const std::string &t, std::vector<Conn *> *out);
    std::string sendCommand(const std::string &line, int repeat, int skipWords);
    std::string recordForLog(const std::string &rec) const;
    std::string fixForLog(std::string_view fix) const;
    std::int64_t nowMs() const;

    ServerOptions opt_;
    Users users_;
    Catalog catalog_;
    Forces forces_;
    Conv conv_;
    std::unique_ptr<Business> biz_;
    std::unique_ptr<Declarations> decl_;
    std::unique_ptr<HistoryServer> history_;
    std::unique_ptr<UserServer> userSvc_;
    std::unique_ptr<MarketServer> market_;
    std::unique_ptr<OrderServer> orders_;
    std::unique_ptr<DealServer> deals_;
    ControlTable controls_;
    const Clock &clock_;
    int msgFd_ = -1, fileFd_ = -1, ctlFd_ = -1;
    Ports ports_;
    std::map<int, std::unique_ptr<Conn>> conns_; // by id
    int nextId_ = 1;
    std::atomic<bool> stop_{false};
    std::vector<Conv::Secret> secrets_; // columns never written to the log
    std::FILE *logFp_ = nullptr;
    bool ownLog_ = false;
};

} // namespace gs
