// The gatesim server: three loopback listeners (message service, file service, control) and
// every connection, run by one thread in one poll loop. No locks: everything happens on the
// thread that calls run(). Control commands are a table of verbs (ControlTable) that the
// server and the business modules fill.
//
// Peers are not trusted: a control connection must present the secret written at start-up
// (secretPath()) as its first line; a connection's pending output is capped (its requests are
// not read above the soft cap, it is dropped above the hard cap or when its output has not
// moved for the stall time); connections that do not log on (message service), send no request
// or stall in an upload (file service) or present no secret (control) within the idle time are
// closed; the number of connections is capped, and running out of descriptors pauses
// accepting instead of spinning.
#pragma once

#include "acceptor.h"
#include "announce.h"
#include "business.h"
#include "catalog.h"
#include "contactsvc.h"
#include "conv.h"
#include "deal.h"
#include "declsvc.h"
#include "filesvc.h"
#include "forces.h"
#include "histsvc.h"
#include "market.h"
#include "module.h"
#include "orders.h"
#include "users.h"
#include "usersvc.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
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
    // The control secret's file (mode 0600), rewritten at each start; empty: the log's path
    // with ".secret" for its extension, or without a log
    // $XDG_RUNTIME_DIR (else $HOME)/gatesim-<control port>.secret.
    std::string secretPath;
    int idleTimeoutMs = 10000;             // see the class comment
    int maxConnections = 512;              // every kind together
    std::size_t outputSoftCap = 1u << 20;  // bytes pending before a connection's input waits
    std::size_t outputHardCap = 32u << 20; // bytes pending that drop the connection
    int stallTimeoutMs = 60000;            // pending output that does not move for so long
    int burstSlice = 1000;                 // notices of a burst queued per session and turn
    UploadLimits uploads;
    std::set<std::string> uploadCodes; // accepted besides those a module takes
    // Standard output goes to the log after start (the library writes its error lines there);
    // the ready line is then written to readyFd().
    bool captureStdout = false;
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
    const std::string &secretPath() const { return secretPath_; }
    // Where the ready line goes (standard output unless captured).
    int readyFd() const { return readyFd_; }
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
        bool ctlAuthed = false;
        bool ctlWaiting = false; // a burst of this control connection has not been queued yet
        bool dead = false;
        bool inputPaused = false; // output above the soft cap: the input is not read
        std::int64_t openedMs = 0, lastInputMs = 0, lastOutputMs = 0;
        Peer peer;
    };
    // A burst being queued in slices: the record, and per session how many are left.
    struct Burst {
        int ctlId = 0;
        std::string rec;
        int repeat = 0;
        std::map<int, int> left; // session id -> notices still to queue
        int sessions = 0;        // sessions that got at least one
    };

    // Gateway
    bool sendRecord(int sessionId, const std::string &rec) override;
    std::vector<Peer *> peers() override;
    void log(const std::string &line) override;

    void logConn(const Conn &c, const std::string &line);
    void writeLog(const std::string &line);
    void accept(int lfd, Kind kind);
    bool writeSecret(std::string *err);
    void ctlLines(Conn &c);
    bool serveBursts();
    void checkLimits(Conn &c, std::int64_t now);
    void pumpInput(Conn &c);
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
    std::unique_ptr<ContactServer> contacts_;
    std::unique_ptr<ReportServer> reports_;
    std::unique_ptr<AnnounceServer> announce_;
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
    std::string secret_, secretPath_;
    int readyFd_ = 1;
    int spareFd_ = -1; // kept open to accept and close when descriptors run out
    std::int64_t acceptPausedUntil_ = 0;
    std::size_t refusedConns_ = 0; // connections refused since the last log line about them
    std::vector<Burst> bursts_;
    int currentCtl_ = 0; // the control connection whose command runs
    UploadBudget uploadBudget_;
};

} // namespace gs
