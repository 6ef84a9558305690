/*
 * Implements the simulated exchange side. Business routes each incoming record by function code
 * through registered handlers and answers login, logout, daily-file, trader-list and file
 * requests. It also keeps per-firm and per-user counters that later logins report. onRecord wraps
 * the gateway in HoldingGateway, so every record a handler sends first passes holdBack, which may
 * queue it for a later tick or keep it until release. prepare reads broker names from "002" and
 * installs the generated trader list and the per-firm line ranges of the firm-specific files; tick
 * sends due delayed records and then ticks every installed module.
 */
#include "business.h"

#include "layouts.h"
#include "pwhash.h"
#include "text.h"

namespace gs {
namespace {

// Permission is a bit mask; onDailyFile tests bits 8 and 1 with it.
bool hasBit(int permission, int bit) {
    return (permission & bit) != 0;
}

// The gateway as a request's handlers see it: records of a held function code are kept back.
class HoldingGateway : public Gateway {
  public:
    HoldingGateway(Gateway &gw, Business &biz) : gw_(gw), biz_(biz) {}
    // A held or delayed record reports success, so the handler carries on as if it had been sent.
    bool sendRecord(int sessionId, const std::string &rec) override {
        if (biz_.holdBack(sessionId, rec)) {
            gw_.log("record " + std::string(get(rec, lay::hdr::funcCode)) + " to session " +
                    std::to_string(sessionId) + " held back");
            return true;
        }
        return gw_.sendRecord(sessionId, rec);
    }
    std::vector<Peer *> peers() override { return gw_.peers(); }
    void log(const std::string &line) override { gw_.log(line); }

  private:
    Gateway &gw_;
    Business &biz_;
};

} // namespace

Business::Business(Users &users, Catalog &catalog, Forces &forces, BusinessConfig cfg,
                   const Clock &clock)
    : users_(users), catalog_(catalog), forces_(forces), cfg_(std::move(cfg)), clock_(clock) {
    // The date is fixed here when the configuration leaves it empty, so it does not follow the
    // clock while running.
    date_ = cfg_.businessDate.empty() ? clock_.yyyymmdd() : cfg_.businessDate;
    // Adapts a member function to Handler; the result always reports the record answered, so
    // fallbacks of that code are skipped.
    auto route = [this](void (Business::*fn)(Gateway &, Peer &, const std::string &)) {
        return [this, fn](Gateway &gw, Peer &p, const std::string &r) {
            (this->*fn)(gw, p, r);
            return true;
        };
    };
    addHandler("0201", route(&Business::onLogin));
    addHandler("0203", route(&Business::onLogout));
    addHandler("0508", [this](Gateway &gw, Peer &p, const std::string &r) {
        onDailyFile(gw, p, r, "0509", kDailyOrdersCode);
        return true;
    });
    addHandler("0528", [this](Gateway &gw, Peer &p, const std::string &r) {
        // "9999" in the status field asks for the trade details of the market (market.h).
        if (get(r, lay::hdr::status) == "9999") return false;
        onDailyFile(gw, p, r, "0529", kDailyTradesCode);
        return true;
    });
    // The main window's trader list; the history server answers the windows' own (origin id
    // other than zeros).
    addFallback("0520", route(&Business::onTraderList));
    // Codes of the catalogue; the servers behind other codes answer them first.
    addFallback("0121", route(&Business::onFileRequest));
}

// The module installs its routes and verbs before it joins the tick list.
void Business::addModule(Module &m, ControlTable &ctl) {
    m.install(*this, ctl);
    modules_.push_back(&m);
}

// Delayed records go out directly through gw, not through HoldingGateway, so they are never held
// or delayed a second time; lastTickMs_ is the base holdBack adds delays to.
void Business::tick(Gateway &gw, std::int64_t nowMs) {
    lastTickMs_ = nowMs;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->dueMs > nowMs) {
            ++it;
            continue;
        }
        gw.log("delayed record " + std::string(get(it->rec, lay::hdr::funcCode)) + " to session " +
               std::to_string(it->sessionId) + " sent");
        gw.sendRecord(it->sessionId, it->rec);
        // erase returns the next element, so the loop continues without skipping.
        it = delayed_.erase(it);
    }
    for (Module *m : modules_)
        m->tick(gw, nowMs);
}

void Business::prepare() {
    brokers_.clear();
    std::string text;
    if (catalog_.read("002", &text) == Catalog::Result::Ok) {
        for (std::string_view line : splitLines(text)) {
            // Short lines are skipped, and for a duplicate code the first line's name is kept.
            if (line.size() < lay::brokerLine::kMinLen) continue;
            std::string code(trim(get(line, lay::brokerLine::code)));
            if (!code.empty() && brokers_.count(code) == 0)
                brokers_[code] = std::string(trim(get(line, lay::brokerLine::name)));
        }
    }
    catalog_.setGenerated(kTraderListCode, traderListFile(users_, *this));
    // Each firm downloads its own lines of the trader list and the daily files.
    catalog_.setFirmLines(kTraderListCode, lay::traderLine::broker.pos,
                          lay::traderLine::broker.len);
    catalog_.setFirmLines(kDailyOrdersCode, lay::dailyLine::broker.pos, lay::dailyLine::broker.len);
    catalog_.setFirmLines(kDailyTradesCode, lay::tradeDetailLine::broker.pos,
                          lay::tradeDetailLine::broker.len);
}

// An unknown code gives an empty name, which pads to blanks in answers and the trader list.
std::string Business::brokerName(const std::string &code) const {
    auto it = brokers_.find(code);
    return it == brokers_.end() ? std::string() : it->second;
}

bool Business::knownBroker(const std::string &code) const {
    // A broker counts as known if it appears in "002" or on any user.
    return brokers_.count(code) != 0 || users_.hasBroker(code);
}

Counters &Business::counters(const std::string &broker, const std::string &userId) {
    // Keyed "broker/userId"; the first use creates Counters with every counter at 1.
    return counters_[broker + "/" + userId];
}

void Business::noteQuoteSeq(const std::string &firm, int seq) {
    auto [it, fresh] = firmQuoteSeq_.try_emplace(firm, seq);
    // Numbers go upward and start again at 1 after 99999.
    if (!fresh && (seq > it->second || it->second - seq > 50000)) it->second = seq;
}

void Business::noteOrderNo(const std::string &broker, const std::string &orderNo) {
    // Duplicates are ignored; the set keeps numbers in byte order, which nextOrderNo relies on.
    orderNos_[broker].insert(orderNo);
}

bool Business::orderNoUsed(const std::string &broker, const std::string &orderNo) const {
    auto it = orderNos_.find(broker);
    return it != orderNos_.end() && it->second.count(orderNo) > 0;
}

std::string Business::nextOrderNo(const std::string &broker, char terminalCode) const {
    auto it = orderNos_.find(broker);
    if (it == orderNos_.end()) return "0001";
    // 0-9 < A-Z < a-z in byte order too: the highest of the terminal code is the last one.
    auto next = it->second.lower_bound(std::string(1, static_cast<char>(terminalCode + 1)));
    if (next == it->second.begin()) return "0001";
    const std::string &last = *std::prev(next);
    // The element before may belong to a lower terminal code or have another length; then this
    // terminal has no numbers yet.
    if (last.size() != 5 || last[0] != terminalCode) return "0001";
    return nextOrderText(last.substr(1));
}

void Business::noteOrderSeq(const std::string &broker, const std::string &userId, int seq) {
    auto [it, fresh] = orderSeq_.try_emplace(broker + "/" + userId, seq);
    // Same keep-highest rule with wraparound as noteQuoteSeq, per broker and user.
    if (!fresh && (seq > it->second || it->second - seq > 50000)) it->second = seq;
}

void Business::noteTradeNo(const std::string &broker, const std::string &userId, int no) {
    auto [it, fresh] = tradeNo_.try_emplace(broker + "/" + userId, no);
    if (!fresh && (no > it->second || it->second - no > 50000)) it->second = no;
}

// Steps the rightmost character: 9 jumps to A and Z to a, skipping the gaps in byte order; z
// becomes 0 and carries left. For example, "0Azz" becomes "0B00". If every character is z, all
// become 0.
std::string nextOrderText(std::string no) {
    for (std::size_t i = no.size(); i-- > 0;) {
        char &c = no[i];
        if (c == '9') {
            c = 'A';
            return no;
        }
        if (c == 'Z') {
            c = 'a';
            return no;
        }
        if (c == 'z') {
            c = '0'; // carry into the character on the left
            continue;
        }
        ++c;
        return no;
    }
    return no;
}

void Business::noteDeclSeq(const std::string &broker, const std::string &userId, int seq) {
    auto [it, fresh] = declSeq_.try_emplace(broker + "/" + userId, seq);
    if (!fresh && (seq > it->second || it->second - seq > 50000)) it->second = seq;
}

void Business::delay(const std::string &funcCode, std::int64_t delayMs) {
    // Only the next record of the code is delayed; a second call before it arrives replaces the
    // delay.
    delays_[funcCode] = delayMs;
}

void Business::hold(const std::string &funcCode, long n) {
    // Only the count is reset; records already kept under an earlier hold of this code stay kept.
    Hold &h = holds_[funcCode];
    h.left = n;
}

// The kept records are returned to the caller rather than sent; an unheld code gives an empty
// list.
std::vector<std::pair<int, std::string>> Business::release(const std::string &funcCode) {
    auto it = holds_.find(funcCode);
    if (it == holds_.end()) return {};
    auto kept = std::move(it->second.kept);
    holds_.erase(it);
    return kept;
}

bool Business::holdBack(int sessionId, const std::string &rec) {
    // A pending delay wins over a hold and is used up by the first matching record; its due time
    // counts from the last tick, so the record goes out at the first tick reaching lastTickMs_
    // plus the delay.
    if (auto d = delays_.find(std::string(get(rec, lay::hdr::funcCode))); d != delays_.end()) {
        delayed_.push_back({lastTickMs_ + d->second, sessionId, rec});
        delays_.erase(d);
        return true;
    }
    auto it = holds_.find(std::string(get(rec, lay::hdr::funcCode)));
    // left 0 means the count ran out: records pass again, but the hold and its kept records remain
    // until release.
    if (it == holds_.end() || it->second.left == 0) return false;
    // A negative count never decreases, so such a hold keeps every record.
    if (it->second.left > 0) --it->second.left;
    it->second.kept.emplace_back(sessionId, rec);
    return true;
}

std::string Business::answer(const std::string &rec, const char *funcCode,
                             const std::string &status, const std::string &body) const {
    // The request's origin id, padded to 8 with '0', comes back in the answer; the status is
    // padded to 4.
    return cfg_.prefix + funcCode + padRight(get(rec, lay::hdr::origin), 8, '0') + clock_.hhmmss() +
           padRight(status, 4, '0') + body;
}

std::string Business::notice(const std::string &funcCode, const std::string &status,
                             const std::string &body) const {
    // A notice carries an origin id of zeros, as it answers no request.
    return cfg_.prefix + padRight(funcCode, 4, '0') + "00000000" + clock_.hhmmss() +
           padRight(status, 4, '0') + body;
}

std::string Business::status(const char *answerCode, const std::string &computed) {
    // A forced status set for this answer code in forces_ replaces the computed one.
    if (auto forced = forces_.take(answerCode)) return *forced;
    return computed;
}

void Business::onRecord(Gateway &gw, Peer &peer, const std::string &rec,
                        const std::vector<std::string> &items) {
    std::string fc(get(rec, lay::hdr::funcCode));
    auto it = routes_.find(fc);
    // A code with no handler gets no answer, only a log line.
    if (it == routes_.end() || it->second.empty()) {
        gw.log("no simulated server for function code " + fc + ", record dropped");
        return;
    }
    // Only the login record is taken before a session has logged in.
    if (fc != "0201" && !peer.loggedIn) {
        gw.log("record " + fc + " before a successful login, dropped");
        return;
    }
    HoldingGateway held(gw, *this);
    // items_ points at the caller's vector only while the handlers run, then goes back to the
    // empty static.
    items_ = &items;
    bool answered = false;
    // Every non-fallback handler runs even after one has answered; fallbacks run only when none
    // answered, and they stop at the first one that answers.
    for (const Route &r : it->second)
        if (!r.fallback && r.handler(held, peer, rec)) answered = true;
    if (!answered)
        for (const Route &r : it->second)
            if (r.fallback && r.handler(held, peer, rec)) break;
    items_ = &kNoItems;
}

void Business::onUpload(Gateway &gw, const std::string &code, const std::string &firm,
                        const std::string &path, const std::string &data) {
    auto it = uploadHandlers_.find(code);
    if (it != uploadHandlers_.end()) it->second(gw, code, firm, path, data);
}

void Business::onLogin(Gateway &gw, Peer &peer, const std::string &rec) {
    std::string userId(trim(get(rec, lay::login::userId)));
    std::string password(get(rec, lay::login::password));
    // Only trailing blanks are removed, so leading blanks stay part of the password.
    while (!password.empty() && password.back() == ' ')
        password.pop_back();
    std::string broker(get(rec, lay::login::broker));
    std::string version(trim(get(rec, lay::login::version)));

    const User *u = users_.find(broker, userId);
    std::string computed;
    // A minimum that is not digits or has more than 9 digits counts as 0, which keeps stol in
    // range.
    long minVersion =
        isDigits(cfg_.minVersion) && cfg_.minVersion.size() <= 9 ? std::stol(cfg_.minVersion) : 0;
    if (!isDigits(version) || std::stol(version) < minVersion)
        computed = "0001";
    else if (!knownBroker(broker))
        computed = "0002";
    else if (!u || !pwVerify(password, u->pwHash))
        computed = "0003";
    else if (u->disabled || u->pending)
        computed = "0004";
    else
        computed = u->firstLogin ? "2000" : "1000";
    std::string st = status("0202", computed);

    std::string body;
    // A forced "0000" also counts as success.
    bool success = st == "1000" || st == "2000" || st == "0000";
    if (success) {
        Counters &c = counters(broker, userId);
        // Each counter is the stored Counters value unless a number has been noted; then it is the
        // one after the highest noted, e.g. 41 gives 42 and 99999 % 99999 + 1 gives 1.
        int quoteSeq = c.lastQuoteSeq;
        if (auto q = firmQuoteSeq_.find(broker); q != firmQuoteSeq_.end())
            quoteSeq = q->second % 99999 + 1;
        int orderSeq = c.lastOrderTradeSeq;
        if (auto q = orderSeq_.find(broker + "/" + userId); q != orderSeq_.end())
            orderSeq = q->second % 99999 + 1;
        int tradeNo = c.lastTradeNo;
        if (auto q = tradeNo_.find(broker + "/" + userId); q != tradeNo_.end())
            tradeNo = q->second % 99999 + 1;
        int declSeq = c.lastDeclSeq;
        if (auto q = declSeq_.find(broker + "/" + userId); q != declSeq_.end())
            declSeq = q->second % 99999 + 1;
        char nums[64];
        std::snprintf(nums, sizeof nums, "%05d%05d%05d%05d%05d", tradeNo % 100000,
                      c.lastDeclNo % 100000, orderSeq % 100000, quoteSeq % 100000,
                      declSeq % 100000);
        // u can be null when success was forced; then the userId, type and terminal code '1' and
        // permission 0 are used.
        body = padRight(u ? u->name : userId, 10) + padRight(brokerName(broker), 16) +
               std::string(1, u ? u->userType : '1') + std::string(1, u ? u->terminalCode : '1') +
               nextOrderNo(broker, u ? u->terminalCode : '1') + nums + padRight(date_, 8) +
               padLeft(std::to_string(u ? u->permission : 0), 5, '0');
    }
    gw.sendRecord(peer.id, answer(rec, "0202", st, body));
    gw.log("login of " + broker + "/" + userId + " -> " + st);
    if (!success) return;
    // Other sessions of the same broker and user get 0204 "0001" and lose their login; this
    // session is skipped by its id.
    for (Peer *other : gw.peers()) {
        if (other->id == peer.id || !other->loggedIn || other->broker != broker ||
            other->userId != userId)
            continue;
        gw.sendRecord(other->id, notice("0204", "0001"));
        other->loggedIn = false;
        gw.log("session " + std::to_string(other->id) + " of " + broker + "/" + userId +
               " gets 0204 0001: the same user logged in on session " + std::to_string(peer.id));
    }
    peer.loggedIn = true;
    peer.broker = broker;
    peer.userId = userId;
}

void Business::onLogout(Gateway &gw, Peer &peer, const std::string &) {
    gw.log("logout of " + peer.broker + "/" + peer.userId);
    peer.loggedIn = false;
}

void Business::onDailyFile(Gateway &gw, Peer &peer, const std::string &rec, const char *answerCode,
                           const char *fileCode) {
    const User *u = users_.find(peer.broker, peer.userId);
    std::string computed;
    std::string content;
    // The permission check comes first; the catalogue read with the peer's broker gives only that
    // firm's lines, and missing or empty content gives 0001.
    if (!u || !(hasBit(u->permission, 8) || hasBit(u->permission, 1)))
        computed = "0002";
    else if (catalog_.read(fileCode, &content, peer.broker) != Catalog::Result::Ok ||
             content.empty())
        computed = "0001";
    else
        computed = "0000";
    std::string st = status(answerCode, computed);
    gw.sendRecord(peer.id, answer(rec, answerCode, st, fileCode));
}

void Business::onTraderList(Gateway &gw, Peer &peer, const std::string &rec) {
    // The status only shows whether any user belongs to the peer's broker.
    std::string st = status("0521", users_.hasBroker(peer.broker) ? "0000" : "0001");
    gw.sendRecord(peer.id, answer(rec, "0521", st, kTraderListCode));
}

void Business::onFileRequest(Gateway &gw, Peer &peer, const std::string &rec) {
    std::string code(get(rec, lay::fileRequest::code));
    std::string st = status("0122", code.size() == 3 && catalog_.known(code) ? "0000" : "0001");
    gw.sendRecord(peer.id, answer(rec, "0122", st, code));
    // 0115 follows only when the final 0122 status, forced or not, is "0000"; 0115's own status
    // can be forced too.
    if (st != "0000") return;
    gw.sendRecord(peer.id, answer(rec, "0115", status("0115", "0000"), code));
}

std::string traderListFile(const Users &users, const Business &biz) {
    std::string out;
    for (const User &u : users.all()) {
        std::string perm = padLeft(std::to_string(u.permission), 5, '0');
        std::string nextPerm = padLeft(
            std::to_string(u.nextPermission < 0 ? u.permission : u.nextPermission), 5, '0');
        // Pending accounts show a blank status, and their next status is A unless one is set.
        char cur = u.pending ? ' ' : u.disabled ? 'S' : u.firstLogin ? 'F' : 'A';
        char next = u.nextStatus ? u.nextStatus : u.pending ? 'A' : cur;
        std::string line = padRight(u.broker, 4) + padRight(biz.brokerName(u.broker), 16) +
                           std::string(11, ' ') + padLeft(u.userNumber, 5, '0') +
                           padRight(u.userId, 8) + std::string(8, ' ') + padRight(u.name, 10) +
                           padRight(u.engLast, 8) + padRight(u.engFirst, 12) + padRight(u.area, 3) +
                           padRight(u.phone, 10) + padRight(u.ext, 5) + std::string(6, ' ') + perm +
                           nextPerm + cur + next +
                           (isDigits(u.broker) ? padLeft(u.broker, 5, '0') : std::string(5, ' '));
        out += line + "\n";
    }
    return out;
}

} // namespace gs
