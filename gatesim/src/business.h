// The simulated exchange servers behind the gateway: what each record of the message channel
// gets for an answer, and the notices an operator or a test sends.
//
// Records here carry their two-character system prefix (offset 0-1), so the common record
// header lies at offsets 2-23 and a body position p of the record (1-based, without prefix)
// is offset p + 1 (the named fields are in layouts.h). Handlers are registered in a table by
// function code, so new records add rows, not branches. Several modules may route one function
// code: every handler of the code sees the record in the order they were added and says
// whether it answered it; fallback handlers (e.g. the catalogue's answer to F21) see it only
// when no other handler did.
//
// Login 0201 is answered by 0202 with the status, checked in this order:
//   "0001" program version below the configured minimum, "0002" unknown broker,
//   "0003" unknown user or wrong password, "0004" disabled account,
//   "2000" first login of the account, "1000" full login; "0000" (partial login) only when
//   forced. A successful login of a user already logged in elsewhere sends 0204 "0001" to the
//   earlier session.
// File request 0121 (F21) names a file code: a code of the catalogue is answered by 0122
// "0000" and the file-ready notice 0115 "0000" with the code, to the requesting window; any
// other code by 0122 "0001". The declaration server (declsvc.h) takes over 0121 for its own
// file codes and answers 0105 (F05).
#pragma once

#include "catalog.h"
#include "forces.h"
#include "module.h"
#include "simclock.h"
#include "users.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gs {

// One terminal session as the business side sees it.
struct Peer {
    int id = 0;
    std::string compId;
    bool loggedIn = false;
    std::string broker, userId;
};

// What the business side may ask of the server.
class Gateway {
  public:
    virtual ~Gateway() = default;
    // Sends a record (system prefix + record) to a session; false when it cannot.
    virtual bool sendRecord(int sessionId, const std::string &rec) = 0;
    virtual std::vector<Peer *> peers() = 0;
    virtual void log(const std::string &line) = 0;
};

struct BusinessConfig {
    std::string minVersion = "00410"; // login 0201 with a lower program version gets "0001"
    std::string businessDate;         // yyyymmdd; empty: today
    std::string prefix = "03";        // system prefix of the records the gateway sends
};

// Running counters of one user, as the login answer reports them.
struct Counters {
    int lastTradeNo = 1, lastDeclNo = 1, lastOrderTradeSeq = 1, lastQuoteSeq = 1, lastDeclSeq = 1;
};

// File codes the message service names in its answers. Their contents depend on the firm:
// the file service serves each firm its own lines.
inline constexpr char kDailyOrdersCode[] = "051";
inline constexpr char kDailyTradesCode[] = "052";
inline constexpr char kTraderListCode[] = "034";
inline constexpr char kMarketDataCode[] = "036";

class Business {
  public:
    // Returns true when it answered the record (or took it as its own).
    using Handler = std::function<bool(Gateway &gw, Peer &peer, const std::string &rec)>;

    Business(Users &users, Catalog &catalog, Forces &forces, BusinessConfig cfg,
             const Clock &clock = systemClock());

    // Reads the broker names from file "002" and builds the trader list "034" from the users.
    void prepare();
    void addHandler(const std::string &funcCode, Handler h) {
        routes_[funcCode].push_back({std::move(h), false});
    }
    // A handler that sees the record only when no other handler of the code answered it.
    void addFallback(const std::string &funcCode, Handler h) {
        routes_[funcCode].push_back({std::move(h), true});
    }
    // Installs a module (its routes, upload handlers and control verbs); it is ticked by tick().
    void addModule(Module &m, ControlTable &ctl);
    // Ticks every module.
    void tick(Gateway &gw, std::int64_t nowMs);
    const Clock &clock() const { return clock_; }

    // A record arrived from a session, with the repeated items its message carried beside the
    // record (the stock codes of C31).
    void onRecord(Gateway &gw, Peer &peer, const std::string &rec,
                  const std::vector<std::string> &items = {});
    // The items of the record being handled (empty outside onRecord).
    const std::vector<std::string> &requestItems() const { return *items_; }

    // A file uploaded on the file service and stored (path relative to the data directory).
    // The server behind a file code (e.g. a declaration check) registers here. firm is the
    // broker of the uploading terminal's message session ("" when none is logged on).
    using UploadHandler =
        std::function<void(Gateway &gw, const std::string &code, const std::string &firm,
                           const std::string &path, const std::string &data)>;
    void addUploadHandler(const std::string &code, UploadHandler h) {
        uploadHandlers_[code] = std::move(h);
    }
    // Some module takes uploads of this file code.
    bool takesUpload(const std::string &code) const { return uploadHandlers_.count(code) != 0; }
    void onUpload(Gateway &gw, const std::string &code, const std::string &firm,
                  const std::string &path, const std::string &data);

    // An answer to rec: prefix + funcCode + rec's origin id + local time + status + body.
    std::string answer(const std::string &rec, const char *funcCode, const std::string &status,
                       const std::string &body = {}) const;
    // A notice: prefix + funcCode + "00000000" + local time + status + body.
    std::string notice(const std::string &funcCode, const std::string &status,
                       const std::string &body = {}) const;
    // Status for an answer: the forced one when set, otherwise computed.
    std::string status(const char *answerCode, const std::string &computed);

    const std::string &businessDate() const { return date_; }
    std::string brokerName(const std::string &code) const;
    bool knownBroker(const std::string &code) const;
    Counters &counters(const std::string &broker, const std::string &userId);

    // A quotation sequence number the firm used (P01, P02). The login answer of every user of
    // the firm then carries, as its quotation counter, the number after the firm's highest
    // (after 99999: 1). The counter is the firm's, not the user's, because the exchange keeps
    // one stored answer per firm and sequence number for resends.
    void noteQuoteSeq(const std::string &firm, int seq);

    // Order numbers (terminal code + four characters over 0-9, A-Z, a-z) the broker has used
    // today. The login answer carries, as the last order number, the next unused number of the
    // user's terminal code: the odometer successor of the highest used ("0001" before any).
    void noteOrderNo(const std::string &broker, const std::string &orderNo);
    bool orderNoUsed(const std::string &broker, const std::string &orderNo) const;
    std::string nextOrderNo(const std::string &broker, char terminalCode) const;
    // An order and trade sequence number the user sent (O01, O02, O03); the user's next login
    // carries the number after the highest (after 99999: 1).
    void noteOrderSeq(const std::string &broker, const std::string &userId, int seq);
    // A trade number the user sent (T01); the user's next login carries the number after the
    // highest (after 99999: 1).
    void noteTradeNo(const std::string &broker, const std::string &userId, int no);
    // A declaration sequence number the user sent (TD01); the user's next login carries the
    // number after the highest (after 99999: 1) at positions 75-79.
    void noteDeclSeq(const std::string &broker, const std::string &userId, int seq);

    // Answers held back (control verbs "hold" and "release"): records of funcCode that the
    // handlers of a request send are kept instead of sent, the next n of them (n < 0: all
    // until released); the request itself is still applied. release ends the hold and hands
    // back the kept records (session id, record) in the order they were sent.
    void hold(const std::string &funcCode, long n);
    // Delays the next record of funcCode by delayMs: it goes out at the first tick after.
    void delay(const std::string &funcCode, std::int64_t delayMs);
    std::vector<std::pair<int, std::string>> release(const std::string &funcCode);
    // The record is of a held code: it is kept and true returned.
    bool holdBack(int sessionId, const std::string &rec);

  private:
    struct Route {
        Handler handler;
        bool fallback = false;
    };
    void onLogin(Gateway &gw, Peer &peer, const std::string &rec);
    void onLogout(Gateway &gw, Peer &peer, const std::string &rec);
    void onDailyFile(Gateway &gw, Peer &peer, const std::string &rec, const char *answerCode,
                     const char *fileCode);
    void onTraderList(Gateway &gw, Peer &peer, const std::string &rec);
    void onFileRequest(Gateway &gw, Peer &peer, const std::string &rec);

    Users &users_;
    Catalog &catalog_;
    Forces &forces_;
    BusinessConfig cfg_;
    const Clock &clock_;
    std::string date_;
    std::map<std::string, std::string> brokers_; // code -> name
    std::map<std::string, std::vector<Route>> routes_;
    static inline const std::vector<std::string> kNoItems{};
    const std::vector<std::string> *items_ = &kNoItems;
    std::vector<Module *> modules_;
    std::map<std::string, UploadHandler> uploadHandlers_;
    std::map<std::string, Counters> counters_;
    std::map<std::string, int> firmQuoteSeq_; // firm -> highest quotation sequence number
    std::map<std::string, std::set<std::string>> orderNos_; // broker -> order numbers used
    std::map<std::string, int> orderSeq_; // broker/user -> highest order and trade sequence
    std::map<std::string, int> tradeNo_;  // broker/user -> highest trade number
    std::map<std::string, int> declSeq_;  // broker/user -> highest declaration sequence
    struct Delayed {
        std::int64_t dueMs = 0;
        int sessionId = 0;
        std::string rec;
    };
    std::map<std::string, std::int64_t> delays_; // function code -> delay of its next record
    std::vector<Delayed> delayed_;               // records waiting for their time
    std::int64_t lastTickMs_ = 0;
    struct Hold {
        long left = -1; // records still to keep; < 0: all
        std::vector<std::pair<int, std::string>> kept;
    };
    std::map<std::string, Hold> holds_; // by function code
};

// The order number after no (four characters over 0-9, A-Z, a-z), like an odometer: "0009" ->
// "000A", "000Z" -> "000a", "00zz" -> "0100", "zzzz" -> "0000".
std::string nextOrderText(std::string no);

// Builds the trader list file (the user file layout) from the users.
std::string traderListFile(const Users &users, const Business &biz);

} // namespace gs
