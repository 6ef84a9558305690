/*
 * Runs the simulator's single-threaded network loop. Three loopback listeners (message, file,
 * control) feed connections into one map keyed by id, and each poll turn serves queued bursts,
 * accepts, reads, writes, lets the business layer tick, enforces limits, then erases connections
 * marked dead. start() must succeed before run(): it opens the log, loads the data, builds the
 * business modules in a fixed order and registers their control verbs, then binds the ports and
 * writes the control secret. Message connections pass application messages through the converter
 * to the business layer, which answers through sendRecord. Output buffer sizes drive back-pressure
 * and the drop limits.
 */
#include "server.h"

#include "usersvc.h"

#include "cobconv.h"
#include "layouts.h"
#include "text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gs {
namespace {

int listenLoopback(int port, int *actual, std::string *err) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *err = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR lets a restart bind the same port while old connections linger in TIME_WAIT;
    // its result is not checked.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // The errno in the message belongs to whichever call failed, because listen runs only after
    // bind succeeded.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        *err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // getsockname overwrites sa with the bound address, which is how a requested port of 0 becomes
    // the real one in actual.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    *actual = ntohs(sa.sin_port);
    return fd;
}

constexpr const char *kGreeting = "gatesim control; \"help\" lists the commands\n";
constexpr const char *kRefusal = "ERR refused: the first line must be the control secret\n";
// Longest unauthenticated input ctlLines tolerates before refusing, so a client that never sends a
// newline cannot grow ctlIn before the secret is checked.
constexpr std::size_t kSecretLineMax = 256;

// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(const std::string &a, const std::string &b) {
    // A length mismatch returns at once, so timing reveals only whether the lengths match. The
    // secret from writeSecret is always 48 characters (24 bytes as hex).
    if (a.size() != b.size()) return false;
    // OR-ing every byte difference into one value visits all positions whatever the first
    // mismatch, e.g. "ab" against "ax" still reads both characters before answering.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Callers cast Kind to int to index this array, so the names must follow the enumerator order of
// Kind.
const char *kindName(int k) {
    static const char *names[] = {"msg", "file", "ctl"};
    return names[k];
}

} // namespace

// A clock given in the options replaces the system clock. Timeouts, pauses and Acceptor timers
// read it through nowMs, while log timestamps in writeLog always use the wall clock.
Server::Server(ServerOptions opt)
    : opt_(std::move(opt)), clock_(opt_.clock ? *opt_.clock : systemClock()) {}

Server::~Server() {
    conns_.clear(); // file sessions give their upload budget back first
    for (int fd : {msgFd_, fileFd_, ctlFd_, spareFd_})
        if (fd >= 0) ::close(fd);
    // Removes the secret file written by writeSecret; secretPath_ is set only after that file was
    // renamed into place, so nothing is unlinked when no secret was written.
    if (!secretPath_.empty()) ::unlink(secretPath_.c_str());
    // Only a log file this server opened is closed; stderr is never closed here.
    if (ownLog_ && logFp_) std::fclose(logFp_);
}

std::int64_t Server::nowMs() const {
    return clock_.nowMs();
}

// log escapes the text before writing, while writeLog writes it as given, so lines that contain
// peer data must go through log or logConn.
void Server::log(const std::string &line) {
    writeLog(escapeForLog(line));
}

// Prefixes each line with local time to the millisecond and flushes at once, so the log is current
// even if the process dies. Without a log file it writes to stderr.
void Server::writeLog(const std::string &line) {
    std::FILE *fp = logFp_ ? logFp_ : stderr;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same time point as t, e.g. an epoch count ending in ...123
    // gives .123.
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    std::fprintf(fp, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s\n", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, line.c_str());
    std::fflush(fp);
}

// Tags a line with the connection kind and id, e.g. "[msg 7] closed: ...", and escapes only the
// message part.
void Server::logConn(const Conn &c, const std::string &line) {
    writeLog("[" + std::string(kindName(static_cast<int>(c.kind))) + " " + std::to_string(c.id) +
             "] " + escapeForLog(line));
}

// Masks secret columns of a record before logging. For each secret whose function code matches the
// record's header, the width bytes from offset first become '*'. The record must reach first+width
// for that secret to be masked, e.g. first 20 and width 8 need at least 28 bytes.
std::string Server::recordForLog(const std::string &rec) const {
    std::string out = rec;
    for (const Conv::Secret &s : secrets_)
        if (get(rec, lay::hdr::funcCode) == s.funcCode &&
            rec.size() >= std::size_t(s.first + s.width))
            out.replace(static_cast<std::size_t>(s.first), static_cast<std::size_t>(s.width),
                        static_cast<std::size_t>(s.width), '*');
    return out;
}

// Masks secret tag values in a FIX message for logging and shows the SOH separators as '|'. For
// each secret tag it finds every SOH, tag, '=' and stars the value up to the next SOH or the end,
// e.g. for tag X, "\x01X=abc\x01" becomes "|X=***|".
std::string Server::fixForLog(std::string_view fix) const {
    std::string s(fix);
    for (const Conv::Secret &sc : secrets_) {
        std::string key = "\x01" + sc.tag + "=";
        // Searching again from p + 1 finds later occurrences; the stars never contain SOH, so
        // later tag boundaries still match.
        for (std::size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + 1)) {
            std::size_t v = p + key.size();
            std::size_t e = s.find('\x01', v);
            for (std::size_t i = v; i < (e == std::string::npos ? s.size() : e); ++i)
                s[i] = '*';
        }
    }
    // The SOH-to-'|' swap runs only after masking, because masking needs the SOH to find where
    // each value ends.
    for (char &ch : s)
        if (ch == '\x01') ch = '|';
    return s;
}

// Each step returns false with err set at the first failure, and earlier steps are not undone
// here. The log opens first so data problems land in it; data loads before the business layer is
// built; every module and control verb is registered before the ports open, so no connection can
// arrive before its handlers exist.
bool Server::start(std::string *err) {
    if (!opt_.logPath.empty()) {
        logFp_ = std::fopen(opt_.logPath.c_str(), "a");
        if (!logFp_) {
            *err = "cannot open log " + opt_.logPath;
            return false;
        }
        ownLog_ = true;
    }
    if (opt_.captureStdout) {
        // The library writes its error lines to standard output, which scripts read for the
        // ready line: from now on they go to the log.
        std::fflush(stdout);
        // The original standard output is kept in readyFd_ (at descriptor 3 or above, closed on
        // exec), then descriptor 1 is pointed at the log file, or at stderr (2) when there is no
        // log.
        readyFd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        if (readyFd_ < 0 || ::dup2(logFp_ ? ::fileno(logFp_) : 2, 1) < 0) {
            *err = std::string("cannot redirect standard output: ") + std::strerror(errno);
            return false;
        }
    }
    // Reserves one descriptor that accept() can give up when the process runs out of descriptors;
    // see the EMFILE branch there.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::string problems;
    // Problems from both loads gather in one text: a failed load turns it into the error, while
    // problems reported by successful loads are only logged.
    if (!catalog_.load(opt_.dataDir, &problems) || !users_.load(opt_.dataDir, &problems)) {
        *err = problems;
        return false;
    }
    if (!problems.empty()) writeLog("data problems:\n" + problems);
    // The conversion profile must load before secrets_ is taken from it, so every later log line
    // masks the secret columns and tags.
    if (!conv_.load(opt_.profilePath, err)) return false;
    secrets_ = conv_.secretColumns();
    // The business layer gets the same forces_ that the force and cut verbs change, so operator
    // settings reach the answers it builds.
    biz_ = std::make_unique<Business>(users_, catalog_, forces_, opt_.business, clock_);
    biz_->prepare();
    // The server's own verbs are registered before any module adds its verbs through addModule.
    addControls();
    decl_ = std::make_unique<Declarations>(users_, catalog_);
    std::string declProblems;
    // Declarations load with the business date that biz_ reports after prepare().
    decl_->load(opt_.dataDir, biz_->businessDate(), &declProblems);
    if (!declProblems.empty()) writeLog("declaration data problems:\n" + declProblems);
    biz_->addModule(*decl_, controls_);
    // The market is built before orders, deals, history and reports, each of which takes it in its
    // constructor; market, orders and announcements also attach to this server.
    market_ = std::make_unique<MarketServer>(users_, catalog_, clock_, opt_.market);
    std::string marketProblems;
    market_->load(opt_.dataDir, &marketProblems);
    if (!marketProblems.empty()) writeLog("market data problems:\n" + marketProblems);
    market_->attach(*this);
    biz_->addModule(*market_, controls_);
    orders_ = std::make_unique<OrderServer>(users_, catalog_, *market_);
    orders_->attach(*this);
    biz_->addModule(*orders_, controls_);
    deals_ = std::make_unique<DealServer>(users_, *market_);
    biz_->addModule(*deals_, controls_);
    history_ = std::make_unique<HistoryServer>(users_, catalog_, *market_);
    biz_->addModule(*history_, controls_);
    contacts_ = std::make_unique<ContactServer>(users_, catalog_);
    contacts_->load(opt_.dataDir);
    biz_->addModule(*contacts_, controls_);
    reports_ = std::make_unique<ReportServer>(users_, catalog_, *market_);
    biz_->addModule(*reports_, controls_);
    announce_ = std::make_unique<AnnounceServer>(catalog_, clock_);
    announce_->attach(*this);
    biz_->addModule(*announce_, controls_);
    userSvc_ = std::make_unique<UserServer>(users_, catalog_);
    biz_->addModule(*userSvc_, controls_);
    // The message CompID is copied into the acceptor options that accept() hands to every new
    // Acceptor.
    opt_.acceptor.compId = opt_.msgCompId;
    // The message and file ports are required; a failure on either returns with err set by
    // listenLoopback.
    if ((msgFd_ = listenLoopback(opt_.msgPort, &ports_.msg, err)) < 0 ||
        (fileFd_ = listenLoopback(opt_.filePort, &ports_.file, err)) < 0)
        return false;
    // The control listener opens only when ctlPort is not negative, and only then is a secret
    // written; otherwise secretPath_ stays empty.
    if (opt_.ctlPort >= 0 && (ctlFd_ = listenLoopback(opt_.ctlPort, &ports_.ctl, err)) < 0)
        return false;
    if (ctlFd_ >= 0 && !writeSecret(err)) return false;
    // One upload budget shared by every file session: an upload code counts as known when the
    // business layer takes it or the options list it.
    uploadBudget_.limits = opt_.uploads;
    uploadBudget_.known = [this](const std::string &code) {
        return biz_->takesUpload(code) || opt_.uploadCodes.count(code) != 0;
    };
    // Reports the bound ports, which differ from the options when 0 was asked for.
    log("gatesim listening on 127.0.0.1: message " + std::to_string(ports_.msg) + ", file " +
        std::to_string(ports_.file) + ", control " + std::to_string(ports_.ctl) +
        (secretPath_.empty() ? std::string() : " (secret in " + secretPath_ + ")") + "; data " +
        opt_.dataDir + ", " + std::to_string(users_.all().size()) + " users");
    return true;
}

// Makes a 48-character hex secret from 24 random bytes and stores it, with a newline, in a file
// readable only by its owner. The path is the option if given, else the log path with its
// extension replaced by .secret, else XDG_RUNTIME_DIR or HOME plus gatesim-<control port>.secret.
bool Server::writeSecret(std::string *err) {
    unsigned char raw[24];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the loop runs until all 24
    // bytes arrived; a zero return or any error other than EINTR gives up.
    while (got < sizeof raw) {
        ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *err = std::string("no random bytes for the control secret: ") + std::strerror(errno);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    secret_.clear();
    // Each byte becomes two hex digits, high nibble first, e.g. 0x3c gives "3c".
    for (unsigned char b : raw) {
        secret_ += hex[b >> 4];
        secret_ += hex[b & 15];
    }
    std::string path = opt_.secretPath;
    // The extension is cut only when the last dot follows the last slash with at least one
    // character between: "logs/gs.log" gives "logs/gs.secret", while "logs/.log" gives
    // "logs/.log.secret" and "a.d/log" gives "a.d/log.secret".
    if (path.empty() && !opt_.logPath.empty()) {
        std::size_t slash = opt_.logPath.rfind('/');
        std::size_t dot = opt_.logPath.rfind('.');
        path = (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                    ? opt_.logPath.substr(0, dot)
                    : opt_.logPath) +
               ".secret";
    }
    if (path.empty()) {
        const char *dir = std::getenv("XDG_RUNTIME_DIR");
        if (!dir || !*dir) dir = std::getenv("HOME");
        if (!dir || !*dir) {
            *err = "no folder for the control secret: give --control-secret FILE";
            return false;
        }
        // Under the fallback folders the control port is part of the name, so servers on different
        // ports keep separate files.
        path = std::string(dir) + "/gatesim-" + std::to_string(ports_.ctl) + ".secret";
    }
    // A fresh file of mode 0600 renamed over the old one: a link planted at the path is
    // replaced, never followed.
    std::string tmp = path + ".XXXXXX";
    // mkostemp replaces the XXXXXX with a unique suffix and creates the file exclusively, so the
    // temporary name is never an existing file.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = "cannot write the control secret beside " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line = secret_ + "\n";
    // Permissions are set on the open descriptor before the secret is written; a short write
    // counts as a failure.
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close runs even when an earlier step failed, and its own failure also fails the write.
    ok = ::close(fd) == 0 && ok;
    // rename replaces the target in one step, so a reader sees either the old file or the complete
    // new one; on any failure the temporary file is removed.
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        *err = "cannot write the control secret " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    secretPath_ = path;
    return true;
}

// Accepts every waiting connection on one listener until it would block, wrapping each in a Conn
// of the listener's kind with a new id. Message connections get an Acceptor whose hooks call back
// into the server, file connections a FileSession bound to the converter, catalogue, forces and
// shared upload budget; control connections keep their state in the Conn itself.
void Server::accept(int lfd, Kind kind) {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd =
            ::accept4(lfd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a connection aborted while queued is retried; any other
            // error, EAGAIN included, ends this accept turn through the return below.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the listener stays readable, so accept the waiting
                // connection on the spare descriptor and close it, and stop polling the
                // listeners for a moment rather than spinning.
                int err = errno;
                // Closing the spare lets one accept succeed, so the waiting connection is taken
                // and closed at once and counted as refused before the spare is reopened. If
                // reopening fails, spareFd_ stays negative and later shortages only pause.
                if (spareFd_ >= 0) {
                    ::close(spareFd_);
                    int x = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (x >= 0) {
                        ::close(x);
                        ++refusedConns_;
                    }
                    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                }
                // Only the first shortage of a pause is logged. acceptPausedUntil_ holds the time
                // to resume, which run() checks before it polls the listeners again.
                if (acceptPausedUntil_ == 0)
                    log(std::string("cannot accept connections: ") + std::strerror(err) + " (" +
                        std::to_string(conns_.size()) +
                        " connections open); refusing new ones, accepting again in 1 s");
                acceptPausedUntil_ = nowMs() + 1000;
            }
            return;
        }
        // Over the connection limit each waiting socket is closed at once and the loop goes on;
        // only the first refusal is logged, and the count is reported when a connection is
        // admitted again.
        if (conns_.size() >= static_cast<std::size_t>(opt_.maxConnections)) {
            ::close(fd);
            if (refusedConns_++ == 0)
                log("connection limit " + std::to_string(opt_.maxConnections) +
                    " reached: refusing new connections");
            continue;
        }
        // The first connection admitted after refusals or a pause logs the count and resets both,
        // so the next shortage is logged again; this also clears the value 1 that run() sets when
        // a pause expires.
        if (refusedConns_ > 0 || acceptPausedUntil_ != 0) {
            log("accepting connections again; " + std::to_string(refusedConns_) +
                " refused meanwhile");
            refusedConns_ = 0;
            acceptPausedUntil_ = 0;
        }
        // TCP_NODELAY sends each small answer at once instead of holding it to coalesce with later
        // data.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->kind = kind;
        // run() marks listeners with id 0 in its poll table, so connection ids must never be 0.
        c->id = nextId_++;
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
        c->addr = std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
        // The peer carries the connection id, so ids handed back by the business layer, as in
        // release, name this connection for sendRecord.
        c->peer.id = c->id;
        c->openedMs = c->lastInputMs = c->lastOutputMs = nowMs();
        // The hooks capture this raw pointer; the Conn stays in conns_ until run() erases it, and
        // the Acceptor or FileSession holding the hooks is owned by that same Conn.
        Conn *raw = c.get();
        if (kind == Kind::Msg) {
            Acceptor::Hooks h;
            h.onApp = [this, raw](std::string_view fix) { onAppMessage(*raw, fix); };
            h.log = [this, raw](const std::string &l) { logConn(*raw, l); };
            // With tracing on, every FIX message in either direction is logged, with secret tag
            // values masked by fixForLog.
            if (opt_.trace)
                h.traffic = [this, raw](char dir, std::string_view fix) {
                    logConn(*raw, std::string(dir == '<' ? "< " : "> ") + fixForLog(fix));
                };
            c->acc = std::make_unique<Acceptor>(opt_.acceptor, std::move(h), nowMs());
            // The Acceptor and FileSession get the soft cap as their pause point, the same cap
            // readFrom and run() use for back-pressure.
            c->acc->setPauseAt(opt_.outputSoftCap);
        } else if (kind == Kind::File) {
            FileSession::Hooks h;
            h.log = [this, raw](const std::string &l) { logConn(*raw, l); };
            // The firm is looked up on each call, from whichever matching message session is
            // logged on at that moment.
            h.firm = [this, raw] { return firmOf(*raw); };
            h.onUpload = [this](const std::string &code, const std::string &firm,
                                const std::string &path, const std::string &data) {
                biz_->onUpload(*this, code, firm, path, data);
            };
            c->file = std::make_unique<FileSession>(conv_, catalog_, forces_, opt_.fileCompId,
                                                    std::move(h));
            // Every file session draws on the one budget held by the server.
            c->file->setUploadBudget(&uploadBudget_);
            c->file->setPauseAt(opt_.outputSoftCap);
        }
        logConn(*c, "connected from " + c->addr);
        // The Conn moves into the map only after its log line, which still reads it through c.
        conns_.emplace(c->id, std::move(c));
    }
}

// Returns the live output buffer: the Acceptor's or FileSession's own, or ctlOut for control.
// writeTo erases from it as bytes go out, and every cap and stall check measures it.
std::string &Server::outputOf(Conn &c) {
    if (c.kind == Kind::Msg) return c.acc->output();
    if (c.kind == Kind::File) return c.file->output();
    return c.ctlOut;
}

// Runs complete control lines one at a time, stopping after quit or while a burst keeps the
// connection waiting, so later lines stay in ctlIn until serveBursts calls again. The first line
// must equal the secret; on mismatch the output is replaced by the refusal and the remaining input
// is discarded.
void Server::ctlLines(Conn &c) {
    std::size_t nl;
    while (!c.ctlQuit && !c.ctlWaiting && (nl = c.ctlIn.find('\n')) != std::string::npos) {
        std::string line = c.ctlIn.substr(0, nl);
        c.ctlIn.erase(0, nl + 1);
        // A trailing CR is dropped so clients ending lines with CRLF still match the secret and
        // the verbs.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!c.ctlAuthed) {
            // An empty secret_ refuses every line, so an empty first line can never authenticate.
            if (secret_.empty() || !sameSecret(line, secret_)) {
                logConn(c, "refused: no control secret");
                c.ctlOut = kRefusal;
                c.ctlQuit = true;
                c.ctlIn.clear();
                return;
            }
            c.ctlAuthed = true;
            c.ctlOut += kGreeting;
            continue;
        }
        if (trim(line) == "quit") {
            c.ctlOut += "OK bye\n";
            c.ctlQuit = true;
            break;
        }
        // currentCtl_ tells the verbs which control connection runs them; burst uses it to queue
        // and answer later, and 0 means the call did not come from a control connection.
        currentCtl_ = c.id;
        // A queued burst returns an empty text, which adds nothing here; its answer comes later
        // from serveBursts.
        c.ctlOut += command(line);
        currentCtl_ = 0;
    }
    // A secret line may still be arriving without its newline, so more than 256 unauthenticated
    // bytes are refused rather than buffered further.
    if (!c.ctlAuthed && !c.ctlQuit && c.ctlIn.size() > kSecretLineMax) {
        logConn(c, "refused: no control secret");
        c.ctlOut = kRefusal;
        c.ctlQuit = true;
        c.ctlIn.clear();
    }
}

// Processes input already buffered, without reading the socket, when back-pressure lifts.
// lastOutputMs is set only when output goes from empty to non-empty, so checkLimits measures a
// stall from when output first waited.
void Server::pumpInput(Conn &c) {
    std::size_t before = outputOf(c).size();
    if (c.kind == Kind::Msg) {
        c.acc->pump(nowMs());
        c.peer.compId = c.acc->peerCompId();
    } else if (c.kind == Kind::File) {
        c.file->pump();
    } else {
        ctlLines(c);
    }
    if (before == 0 && !outputOf(c).empty()) c.lastOutputMs = nowMs();
}

// Reads up to four 16 kB chunks and hands each to the connection's parser, stopping early when the
// peer closes, the socket would block, the connection dies, or output reaches the soft cap.
void Server::readFrom(Conn &c) {
    char buf[16384];
    // At most 64 kB a turn: a peer that streams without pause must not starve the others
    // (poll reports the rest at once).
    for (int turn = 0; turn < 4; ++turn) {
        // Back-pressure: above the soft cap the requests wait in the socket, so a peer that
        // never reads makes gatesim hold no more than the cap and one answer.
        if (outputOf(c).size() >= opt_.outputSoftCap || (c.kind == Kind::Ctl && c.ctlWaiting)) {
            // inputPaused tells run() to pump and read again once output drains, since the
            // connection is not polled for input meanwhile.
            c.inputPaused = true;
            return;
        }
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            std::string_view data(buf, static_cast<std::size_t>(n));
            c.lastInputMs = nowMs();
            std::size_t before = outputOf(c).size();
            if (c.kind == Kind::Msg) {
                c.acc->onBytes(data, nowMs());
                c.peer.compId = c.acc->peerCompId();
            } else if (c.kind == Kind::File) {
                c.file->onBytes(data);
            } else {
                c.ctlIn.append(data);
                ctlLines(c);
                // After processing, more than 64 kB left in ctlIn is discarded whole.
                if (c.ctlIn.size() > 65536) c.ctlIn.clear();
            }
            if (before == 0 && !outputOf(c).empty()) c.lastOutputMs = nowMs();
            // A hook run during parsing may have closed the connection, so reading stops.
            if (c.dead) return;
            continue;
        }
        if (n == 0) {
            closeConn(c, "closed by the peer");
            return;
        }
        if (errno == EINTR) continue;
        // EAGAIN or EWOULDBLOCK ends the turn quietly; any other error closes the connection with
        // its text.
        if (errno != EAGAIN && errno != EWOULDBLOCK) closeConn(c, std::strerror(errno));
        return;
    }
}

// Sends until the buffer is empty or the socket would block. MSG_NOSIGNAL turns a peer's reset
// into an EPIPE error instead of a SIGPIPE that would end the process.
void Server::writeTo(Conn &c) {
    std::string &out = outputOf(c);
    while (!out.empty()) {
        ssize_t n = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            c.lastOutputMs = nowMs();
            // Releases the capacity a large backlog grew, so an idle connection does not keep it.
            if (out.empty()) out.shrink_to_fit();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // A zero return from send also closes the connection, so the loop cannot spin on it.
        closeConn(c, n < 0 ? std::strerror(errno) : "write failed");
        return;
    }
}

// Marks the connection dead and closes its socket but leaves the Conn in conns_; run() erases dead
// entries at the end of its turn, so pointers held during the turn stay valid. A second call does
// nothing, and pending session log text is flushed before the close line.
void Server::closeConn(Conn &c, const char *why) {
    if (c.dead) return;
    if (c.acc) c.acc->flushLog();
    if (c.file) c.file->flushLog();
    c.dead = true;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    logConn(c, std::string("closed: ") + why);
}

// Converts an incoming FIX application message into a record and passes it, with the session's
// peer, to the business layer; a message that does not convert is logged and ignored, and the
// session stays open.
void Server::onAppMessage(Conn &c, std::string_view fix) {
    FromFix r;
    std::string err;
    if (!conv_.fromFix(false, fix, &r, &err)) {
        logConn(c, "ignore application message: " + err);
        return;
    }
    logConn(c, "recv " + r.name + " " + recordForLog(r.record));
    // The peer CompID is refreshed before the business layer sees the record.
    c.peer.compId = c.acc->peerCompId();
    biz_->onRecord(*this, c.peer, r.record, r.symbols);
}

// Only live message connections count as sessions; file, control and dead ids give null.
Server::Conn *Server::findSession(int id) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second->dead || it->second->kind != Kind::Msg) return nullptr;
    return it->second.get();
}

// Turns a record into FIX for one logged-on session and queues it; false when there is no such
// session, conversion fails or the Acceptor refuses it. Queuing past the hard cap still returns
// true but closes the session.
bool Server::sendRecord(int sessionId, const std::string &recIn) {
    Conn *c = findSession(sessionId);
    if (!c || c->acc->state() != Acceptor::State::LoggedOn) return false;
    std::string rec = recIn;
    std::string err, wire;
    // A record of at least 6 bytes whose function code has a profile row is padded to that row's
    // length, e.g. 40 bytes against a 60-byte layout gain 20; unknown codes and longer records
    // stay as they are.
    if (rec.size() >= 6) {
        const gl::ZelConvEntry *row =
            gl::getZelConvEntry(false, std::string(get(rec, lay::hdr::funcCode)).c_str(), nullptr);
        int len = row ? conv_.recLen(row->name) : 0;
        if (static_cast<int>(rec.size()) < len) rec = padRight(rec, static_cast<std::size_t>(len));
    }
    if (!conv_.toFix(false, rec, {}, c->acc->packCtx(), &wire, &err)) {
        logConn(*c, "cannot send record: " + err);
        return false;
    }
    // lastOutputMs is set only when the buffer was empty, as in pumpInput, so an existing backlog
    // keeps its stall clock.
    bool wasEmpty = c->acc->output().empty();
    if (!c->acc->sendApp(wire, nowMs())) return false;
    if (wasEmpty) c->lastOutputMs = nowMs();
    logConn(*c, "send " + recordForLog(rec));
    // Checked right after queuing, so a session that does not read is dropped as soon as one
    // message puts it over the limit rather than at the next checkLimits.
    if (c->acc->output().size() > opt_.outputHardCap) {
        logConn(*c, "dropped: " + std::to_string(c->acc->output().size()) +
                        " bytes of output pending, more than the limit of " +
                        std::to_string(opt_.outputHardCap) + " (the terminal does not read)");
        closeConn(*c, "output limit");
    }
    return true;
}

// The pointers point into live Conns and stay valid until run() erases dead connections at the end
// of the turn.
std::vector<Peer *> Server::peers() {
    std::vector<Peer *> out;
    for (auto &[id, c] : conns_)
        if (!c->dead && c->kind == Kind::Msg) out.push_back(&c->peer);
    return out;
}

// Matches by length and all but the last character, e.g. file id "AB3" matches message id "AB1",
// and returns the broker of the latest logged-on match; empty when none matches or the file id is
// shorter than 2.
std::string Server::firmOf(const Conn &fileConn) const {
    // A terminal names its two channels by one terminal id: SenderCompID "<id>1" on the
    // message service and "<id>3" on the file service.
    const std::string &fileId = fileConn.file->peerCompId();
    if (fileId.size() < 2) return {};
    std::string_view stem(fileId.data(), fileId.size() - 1);
    for (auto it = conns_.rbegin(); it != conns_.rend(); ++it) { // the latest session first
        const Conn &c = *it->second;
        if (c.dead || c.kind != Kind::Msg || !c.peer.loggedIn) continue;
        const std::string &msgId = c.acc->peerCompId();
        if (msgId.size() == fileId.size() && std::string_view(msgId).substr(0, stem.size()) == stem)
            return c.peer.broker;
    }
    return {};
}

// "all" selects every live logged-on message session and succeeds even when there are none.
// Otherwise the word must be an id of at most 9 digits, which keeps stoi in range, naming a live
// message session.
bool Server::targets(const std::string &t, std::vector<Conn *> *out) {
    if (t == "all") {
        for (auto &[id, c] : conns_)
            if (!c->dead && c->kind == Kind::Msg && c->acc->state() == Acceptor::State::LoggedOn)
                out->push_back(c.get());
        return true;
    }
    if (!isDigits(t) || t.size() > 9) return false;
    Conn *c = findSession(std::stoi(t));
    if (!c) return false;
    out->push_back(c);
    return true;
}

// Shared by inject, send and burst: after skipWords come the verb, the target, then a raw body for
// inject or a code, status and body for a notice. Each target gets up to repeat copies, stopping
// at its first refused copy, and counts as sent when at least one went.
std::string Server::sendCommand(const std::string &line, int repeat, int skipWords) {
    std::string verb = wordOf(line, skipWords);
    std::string target = wordOf(line, skipWords + 1);
    std::vector<Conn *> conns;
    if (!targets(target, &conns)) return "ERR no logged-on message session " + target + "\n";
    std::string rec;
    if (verb == "inject") {
        std::string body = restAfter(line, 2 + skipWords);
        // At least 4 body bytes are required, so with its 2-byte prefix the record reaches the 6
        // bytes sendRecord needs before it pads.
        if (body.size() < 4) return "ERR record too short\n";
        rec = "03" + body;
    } else {
        std::string code = wordOf(line, skipWords + 2), st = wordOf(line, skipWords + 3);
        if (code.size() != 4 || !isDigits(code) || st.size() != 4)
            return "ERR usage: send <id|all> <code> <status> [body]\n";
        rec = biz_->notice(code, st, restAfter(line, 4 + skipWords));
    }
    int sent = 0;
    for (Conn *c : conns) {
        int n = 0;
        while (n < repeat && sendRecord(c->id, rec))
            ++n;
        if (n > 0) ++sent;
    }
    // An empty "all" list is not an error: it answers "OK sent to 0 session(s)".
    if (sent == 0 && !conns.empty()) return "ERR record could not be sent (see the log)\n";
    return "OK sent to " + std::to_string(sent) + " session(s)" +
           (repeat > 1 ? ", " + std::to_string(repeat) + " times" : std::string()) + "\n";
}

// Registers the server's own control verbs. Each handler gets the whole command line and returns
// reply text, mostly ending in an OK or ERR line; burst over a control connection returns nothing
// at first.
void Server::addControls() {
    const std::string mod = "server";
    controls_.add("list",
                  {mod, "  list                              sessions, one a line\n",
                   [this](const std::string &) {
                       std::string out;
                       for (auto &[id, c] : conns_) {
                           // Control connections, including the one asking, are left out of the
                           // list.
                           if (c->dead || c->kind == Kind::Ctl) continue;
                           out += std::to_string(id) + " " + kindName(static_cast<int>(c->kind)) +
                                  " " + c->addr;
                           if (c->kind == Kind::Msg) {
                               // The names are indexed by the Acceptor state value, so their order
                               // must follow the enumerators of Acceptor::State.
                               static const char *st[] = {"awaiting-logon", "logged-on",
                                                          "logging-out", "closed"};
                               out += std::string(" ") +
                                      (c->acc->peerCompId().empty() ? "-" : c->acc->peerCompId()) +
                                      " " + st[static_cast<int>(c->acc->state())] +
                                      (c->acc->encrypted() ? " des" : " plain");
                               if (c->peer.loggedIn)
                                   out += " user " + c->peer.broker + "/" + c->peer.userId;
                           } else {
                               out += " " + (c->file->peerCompId().empty() ? std::string("-")
                                                                           : c->file->peerCompId());
                           }
                           if (!outputOf(*c).empty())
                               out += " pending " + std::to_string(outputOf(*c).size());
                           out += "\n";
                       }
                       return out + "OK\n";
                   }});
    controls_.add("inject",
                  {mod, "  inject <id|all> <record>          send a record (without prefix)\n",
                   [this](const std::string &line) { return sendCommand(line, 1, 0); }});
    controls_.add("send",
                  {mod,
                   "  send <id|all> <code> <status> [body]  send a notice with origin 00000000\n",
                   [this](const std::string &line) { return sendCommand(line, 1, 0); }});
    controls_.add(
        "burst",
        {mod, "  burst <n> <id|all> <code> <status> [body]  the same notice n times\n",
         [this](const std::string &line) {
             // The count must have 1 to 6 digits and be at least 1, so stoi cannot overflow.
             std::string count = wordOf(line, 1);
             if (!isDigits(count) || count.size() > 6 || std::stoi(count) < 1)
                 return std::string("ERR usage: burst <count> <id|all> <code> <status> [body]\n");
             // "burst n" then the words of a send.
             if (currentCtl_ == 0)
                 return sendCommand("send " + restAfter(line, 2), std::stoi(count), 0);
             // Over a control connection: queued in slices between the other
             // connections' turns, answered when the last slice is queued.
             std::string send = "send " + restAfter(line, 2);
             // Over a control connection the target, code and status are checked now so usage
             // errors answer at once; the notice is built once and each target keeps its own
             // remaining count.
             std::vector<Conn *> conns;
             if (!targets(wordOf(send, 1), &conns))
                 return "ERR no logged-on message session " + wordOf(send, 1) + "\n";
             std::string code = wordOf(send, 2), st = wordOf(send, 3);
             if (code.size() != 4 || !isDigits(code) || st.size() != 4)
                 return std::string("ERR usage: burst <count> <id|all> <code> <status> [body]\n");
             Burst b;
             b.ctlId = currentCtl_;
             b.repeat = std::stoi(count);
             b.rec = biz_->notice(code, st, restAfter(send, 4));
             for (Conn *c : conns)
                 b.left[c->id] = b.repeat;
             bursts_.push_back(std::move(b));
             // The control connection reads no further lines until serveBursts sends the final
             // answer.
             conns_.at(currentCtl_)->ctlWaiting = true;
             return std::string();
         }});
    controls_.add("force",
                  {mod, "  force <code> <status>             status of the next answer of a code\n",
                   [this](const std::string &line) {
                       std::string code = wordOf(line, 1), st = wordOf(line, 2);
                       if (code.size() != 4 || !isDigits(code) || st.size() != 4)
                           return std::string("ERR usage: force <code> <status>\n");
                       // forces_ is the object the business layer and file sessions hold, so the
                       // next answer of that code gets this status.
                       forces_.set(code, st);
                       return "OK next " + code + " answer gets " + st + "\n";
                   }});
    controls_.add(
        "hold", {mod,
                 "  hold <code> [n]                   keep the next n answers of a code "
                 "back (default: all until release)\n"
                 "  hold <code> <seconds>s            send the next answer of a code "
                 "that many seconds late\n",
                 [this](const std::string &line) {
                     std::string code = wordOf(line, 1), n = wordOf(line, 2);
                     // A word of 1 to 4 digits ending in 's' is a delay, e.g. "30s" holds the next
                     // answer 30000 ms. Any other second word must be a count of at most 6 digits
                     // other than "0"; none holds until release.
                     if (code.size() == 4 && isDigits(code) && n.size() >= 2 && n.size() <= 5 &&
                         n.back() == 's' && isDigits(std::string_view(n).substr(0, n.size() - 1))) {
                         long secs = std::stol(n.substr(0, n.size() - 1));
                         biz_->delay(code, secs * 1000);
                         return "OK next " + code + " answer " + std::to_string(secs) + " s late\n";
                     }
                     if (code.size() != 4 || !isDigits(code) ||
                         (!n.empty() && (!isDigits(n) || n.size() > 6 || n == "0")))
                         return std::string("ERR usage: hold <code> [n | <seconds>s]\n");
                     // -1 asks to hold with no count.
                     biz_->hold(code, n.empty() ? -1 : std::stol(n));
                     return "OK holding " + (n.empty() ? std::string("all") : n) + " " + code +
                            " answer(s)\n";
                 }});
    controls_.add("release", {mod,
                              "  release <code>                    send the held answers of a "
                              "code in order and stop holding\n",
                              [this](const std::string &line) {
                                  std::string code = wordOf(line, 1);
                                  if (code.size() != 4 || !isDigits(code))
                                      return std::string("ERR usage: release <code>\n");
                                  // Held answers come back with their session ids and are resent
                                  // in order; those whose session has gone count in the total but
                                  // are not sent.
                                  auto kept = biz_->release(code);
                                  std::size_t sent = 0;
                                  for (auto &[id, rec] : kept)
                                      if (sendRecord(id, rec)) ++sent;
                                  return "OK released " + std::to_string(sent) + " of " +
                                         std::to_string(kept.size()) + " " + code + " answer(s)\n";
                              }});
    // One handler serves drop and logout, chosen by the verb word. Drop closes any message or file
    // connection at once; logout only asks a message session's Acceptor to send a Logout.
    auto dropOrLogout = [this](const std::string &line) {
        std::string verb = wordOf(line, 0), target = wordOf(line, 1);
        if (!isDigits(target) || target.size() > 9) return "ERR usage: " + verb + " <id>\n";
        auto it = conns_.find(std::stoi(target));
        if (it == conns_.end() || it->second->dead || it->second->kind == Kind::Ctl)
            return "ERR no session " + target + "\n";
        if (verb == "drop") {
            closeConn(*it->second, "dropped by the operator");
            return "OK dropped " + target + "\n";
        }
        if (it->second->kind != Kind::Msg)
            return "ERR session " + target + " is not a message session\n";
        std::string text = restAfter(line, 2);
        it->second->acc->logout(text.empty() ? "Logout by the gateway" : text, nowMs());
        return "OK logout sent to " + target + "\n";
    };
    controls_.add("drop", {mod, "  drop <id>                         close a connection at once\n",
                           dropOrLogout});
    controls_.add("logout",
                  {mod, "  logout <id> [text]                FIX Logout to a message session\n",
                   dropOrLogout});
    controls_.add("cut", {mod,
                          "  cut <down|up>                     next transfer loses its file "
                          "connection\n"
                          "                                    after its first data block\n",
                          [this](const std::string &line) {
                              std::string dir = wordOf(line, 1);
                              if (dir != "down" && dir != "up")
                                  return std::string("ERR usage: cut <down|up>\n");
                              // The direction is stored in forces_ as 'd' or 'u'.
                              forces_.setCut(dir[0] == 'd' ? 'd' : 'u');
                              return "OK the next " +
                                     std::string(dir == "down" ? "download" : "upload") +
                                     " loses its file connection after its first data block\n";
                          }});
    controls_.add("catalog",
                  {mod, "  catalog                           the file catalogue\n",
                   [this](const std::string &) { return catalog_.describe() + "OK\n"; }});
    // Answered by the control connection itself.
    controls_.add(
        "quit",
        {mod, "  quit                              close this control connection\n", nullptr});
    // Sets stop_, which run() checks at the top of its loop, so the current turn finishes before
    // the server stops.
    controls_.add("shutdown", {mod, "  shutdown                          stop gatesim\n",
                               [this](const std::string &) {
                                   stop_.store(true);
                                   return std::string("OK shutting down\n");
                               }});
}

// Runs one control line: a blank line answers nothing and is not logged, help lists every
// registered verb, and other verbs get the whole line.
std::string Server::command(const std::string &lineIn) {
    std::string verb = wordOf(lineIn, 0);
    if (verb.empty()) return "";
    log("[ctl] " + std::string(trim(lineIn)));
    if (verb == "help") return controls_.help() + "OK\n";
    const ControlVerb *v = controls_.find(verb);
    if (!v) return "ERR unknown command " + verb + " (\"help\" lists them)\n";
    return v->run(lineIn);
}

// Sends queued bursts slice by slice: each target below the soft cap gets up to burstSlice copies
// a call, at least 1. A target leaves when its session is gone, a copy is refused, or its count is
// done; a burst without targets answers its control connection and runs the lines that waited.
// True means some session could take more now.
bool Server::serveBursts() {
    bool more = false; // a session can take more at once
    for (auto b = bursts_.begin(); b != bursts_.end();) {
        for (auto it = b->left.begin(); it != b->left.end();) {
            Conn *c = findSession(it->first);
            bool done = !c;
            if (c && c->acc->output().size() < opt_.outputSoftCap) {
                // E.g. repeat 10 and burstSlice 4: the session gets 4, 4, then 2 over three calls.
                int n = 0, slice = std::min(it->second, std::max(1, opt_.burstSlice));
                while (n < slice && sendRecord(c->id, b->rec))
                    ++n;
                // A session counts toward the answer only when its first slice sent something,
                // since its count still equals repeat then.
                if (n > 0 && it->second == b->repeat) ++b->sessions;
                it->second -= n;
                // A short slice means sendRecord refused a copy, so that target is dropped rather
                // than retried.
                done = n < slice || it->second == 0; // refused, or finished
                // findSession is asked again because sending may have closed the session at the
                // hard cap.
                if (!done && findSession(it->first) && c->acc->output().size() < opt_.outputSoftCap)
                    more = true;
            }
            it = done ? b->left.erase(it) : std::next(it);
        }
        if (!b->left.empty()) {
            ++b;
            continue;
        }
        // The answer is dropped when the control connection has gone meanwhile.
        auto ctl = conns_.find(b->ctlId);
        if (ctl != conns_.end() && !ctl->second->dead) {
            Conn &cc = *ctl->second;
            cc.ctlWaiting = false;
            cc.ctlOut += b->sessions == 0
                             ? std::string("ERR record could not be sent (see the log)\n")
                             : "OK sent to " + std::to_string(b->sessions) + " session(s)" +
                                   (b->repeat > 1 ? ", " + std::to_string(b->repeat) + " times"
                                                  : std::string()) +
                                   "\n";
            ctlLines(cc); // the commands that waited behind the burst
        }
        b = bursts_.erase(b);
    }
    return more;
}

// Closes a connection over the output hard cap, one whose pending output has not moved for
// stallTimeoutMs, or one idle too long before its logon, first request or secret, or during an
// upload. One reason is applied per call, in that order.
void Server::checkLimits(Conn &c, std::int64_t now) {
    std::size_t pending = outputOf(c).size();
    if (pending > opt_.outputHardCap) {
        logConn(c, "dropped: " + std::to_string(pending) +
                       " bytes of output pending, more than the limit of " +
                       std::to_string(opt_.outputHardCap));
        closeConn(c, "output limit");
        return;
    }
    // E.g. stallTimeoutMs 30000: output that started waiting at 10000 and has sent nothing since
    // is closed at the first check after 40000.
    if (pending > 0 && now - c.lastOutputMs > opt_.stallTimeoutMs) {
        logConn(c, "dropped: " + std::to_string(pending) + " bytes of output have not moved for " +
                       std::to_string(opt_.stallTimeoutMs / 1000) + " s");
        closeConn(c, "output stalled");
        return;
    }
    const char *idle = nullptr;
    if (c.kind == Kind::Msg && c.acc->state() == Acceptor::State::AwaitLogon &&
        now - c.openedMs > opt_.idleTimeoutMs)
        idle = "no logon in time";
    else if (c.kind == Kind::File && !c.file->requestSeen() &&
             now - c.openedMs > opt_.idleTimeoutMs)
        idle = "no request in time";
    else if (c.kind == Kind::File && c.file->uploading() &&
             now - c.lastInputMs > opt_.idleTimeoutMs)
        idle = "upload stalled";
    else if (c.kind == Kind::Ctl && !c.ctlAuthed && !c.ctlQuit &&
             now - c.openedMs > opt_.idleTimeoutMs)
        idle = "no control secret in time";
    if (idle) closeConn(c, idle);
}

// Drives everything until stop_ is set. Each turn serves bursts, polls, handles readiness, ticks
// the business layer, runs timers, drains output, applies limits, then erases dead connections,
// the only erase of Conns outside the destructor.
void Server::run() {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    while (!stop_.load()) {
        fds.clear();
        ids.clear();
        bool more = serveBursts();
        std::int64_t start = nowMs();
        // An expired pause becomes 1, which counts as not paused below; accept() resets it to 0
        // with the next admitted connection and logs the resumption.
        if (acceptPausedUntil_ != 0 && start >= acceptPausedUntil_) acceptPausedUntil_ = 1;
        if (acceptPausedUntil_ <= 1) { // not paused (1: paused before, accepting again)
            // While paused the listeners are left out, so their pending connections do not wake
            // poll on every turn.
            for (int fd : {msgFd_, fileFd_, ctlFd_}) {
                if (fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    // Listeners get id 0 so the dispatch below can tell them from connections.
                    ids.push_back(0);
                }
            }
        }
        for (auto &[id, c] : conns_) {
            bool pending = !outputOf(*c).empty();
            // A connection whose input waits for its output to drain is polled for writing
            // only, so that its unread requests do not wake the loop.
            bool paused = pending && outputOf(*c).size() >= opt_.outputSoftCap;
            // A control connection waiting for a burst is not polled for input either; POLLOUT is
            // asked only while output is pending, so an idle connection wakes poll only on input.
            short ev = paused || (c->kind == Kind::Ctl && c->ctlWaiting) ? 0 : POLLIN;
            if (pending) ev |= POLLOUT;
            fds.push_back({c->fd, ev, 0});
            ids.push_back(id);
        }
        // Waits at most 100 ms so timers and the business tick run at least that often; with burst
        // work left it does not wait.
        int n = ::poll(fds.data(), fds.size(), more ? 0 : 100);
        // An interrupted poll leaves n negative, so no entry is handled and the turn goes on; any
        // other error ends the loop.
        if (n < 0 && errno != EINTR) break;
        for (std::size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (ids[i] == 0) {
                int fd = fds[i].fd;
                accept(fd, fd == msgFd_ ? Kind::Msg : fd == fileFd_ ? Kind::File : Kind::Ctl);
                continue;
            }
            auto it = conns_.find(ids[i]);
            // Dead entries are skipped; they stay in the map until the end of this turn.
            if (it == conns_.end() || it->second->dead) continue;
            Conn &c = *it->second;
            // POLLHUP and POLLERR go to readFrom, where recv reports the close or error and closes
            // the connection.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
            if (!c.dead && (fds[i].revents & POLLOUT)) writeTo(c);
        }
        std::int64_t now = nowMs();
        // The business tick runs before timers and writes, so what it queues can go out in the
        // same turn.
        biz_->tick(*this, now);
        for (auto &[id, c] : conns_) {
            if (c->dead) continue;
            if (c->kind == Kind::Msg) {
                // Our own back-pressure keeps the terminal's messages unread: that silence is
                // not the terminal's.
                if (c->inputPaused) c->acc->holdSilence(now);
                // The Acceptor's session timers run with the time read after poll.
                c->acc->onTimer(now);
            }
            // Output is written here without waiting for POLLOUT, which covers records queued by
            // the tick or timers this turn.
            if (!outputOf(*c).empty()) writeTo(*c);
            if (c->dead) continue;
            // Resumes only below the soft cap and not while a burst holds a control connection;
            // readFrom is called directly because input was not polled while paused.
            if (c->inputPaused && outputOf(*c).size() < opt_.outputSoftCap &&
                !(c->kind == Kind::Ctl && c->ctlWaiting)) {
                // Drained: handle what waited in the input, then read the socket again.
                c->inputPaused = false;
                pumpInput(*c);
                if (!c->dead) readFrom(*c);
                if (c->dead) continue;
            }
            // Limits are checked after the writes above, so output that just moved is not taken as
            // stalled.
            checkLimits(*c, now);
            if (c->dead) continue;
            // An ended session, a quit control connection or an operator-cut transfer closes only
            // once its output is fully sent, so the last message reaches the peer.
            bool done = (c->kind == Kind::Msg && c->acc->closing()) ||
                        (c->kind == Kind::Ctl && c->ctlQuit) ||
                        (c->kind == Kind::File && c->file->closeRequested());
            if (done && outputOf(*c).empty())
                closeConn(*c, c->kind == Kind::Msg    ? "session ended"
                              : c->kind == Kind::File ? "transfer cut by the operator"
                                                      : "control quit");
        }
        // Erasing only here keeps Conn pointers and references taken during the turn valid until
        // it ends.
        for (auto it = conns_.begin(); it != conns_.end();) {
            if (it->second->dead)
                it = conns_.erase(it);
            else
                ++it;
        }
    }
    log("gatesim stops");
}

} // namespace gs
