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
#include <sys/socket.h>
#include <unistd.h>

namespace gs {
namespace {

int listenLoopback(int port, int *actual, std::string *err) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *err = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
        *err = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    *actual = ntohs(sa.sin_port);
    return fd;
}

const char *kindName(int k) {
    static const char *names[] = {"msg", "file", "ctl"};
    return names[k];
}

} // namespace

Server::Server(ServerOptions opt)
    : opt_(std::move(opt)), clock_(opt_.clock ? *opt_.clock : systemClock()) {}

Server::~Server() {
    for (auto &[id, c] : conns_)
        if (c->fd >= 0) ::close(c->fd);
    for (int fd : {msgFd_, fileFd_, ctlFd_})
        if (fd >= 0) ::close(fd);
    if (ownLog_ && logFp_) std::fclose(logFp_);
}

std::int64_t Server::nowMs() const {
    return clock_.nowMs();
}

void Server::log(const std::string &line) {
    std::FILE *fp = logFp_ ? logFp_ : stderr;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::fprintf(fp, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s\n", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, line.c_str());
    std::fflush(fp);
}

void Server::logConn(const Conn &c, const std::string &line) {
    log("[" + std::string(kindName(static_cast<int>(c.kind))) + " " + std::to_string(c.id) + "] " +
        line);
}

std::string Server::recordForLog(const std::string &rec) const {
    std::string out = rec;
    for (const Conv::Secret &s : secrets_)
        if (get(rec, lay::hdr::funcCode) == s.funcCode &&
            rec.size() >= std::size_t(s.first + s.width))
            out.replace(static_cast<std::size_t>(s.first), static_cast<std::size_t>(s.width),
                        static_cast<std::size_t>(s.width), '*');
    return out;
}

std::string Server::fixForLog(std::string_view fix) const {
    std::string s(fix);
    for (const Conv::Secret &sc : secrets_) {
        std::string key = "\x01" + sc.tag + "=";
        for (std::size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + 1)) {
            std::size_t v = p + key.size();
            std::size_t e = s.find('\x01', v);
            for (std::size_t i = v; i < (e == std::string::npos ? s.size() : e); ++i)
                s[i] = '*';
        }
    }
    for (char &ch : s)
        if (ch == '\x01') ch = '|';
    return s;
}

bool Server::start(std::string *err) {
    if (!opt_.logPath.empty()) {
        logFp_ = std::fopen(opt_.logPath.c_str(), "a");
        if (!logFp_) {
            *err = "cannot open log " + opt_.logPath;
            return false;
        }
        ownLog_ = true;
    }
    std::string problems;
    if (!catalog_.load(opt_.dataDir, &problems) || !users_.load(opt_.dataDir, &problems)) {
        *err = problems;
        return false;
    }
    if (!problems.empty()) log("data problems:\n" + problems);
    if (!conv_.load(opt_.profilePath, err)) return false;
    secrets_ = conv_.secretColumns();
    biz_ = std::make_unique<Business>(users_, catalog_, forces_, opt_.business, clock_);
    biz_->prepare();
    addControls();
    decl_ = std::make_unique<Declarations>(users_, catalog_);
    std::string declProblems;
    decl_->load(opt_.dataDir, biz_->businessDate(), &declProblems);
    if (!declProblems.empty()) log("declaration data problems:\n" + declProblems);
    biz_->addModule(*decl_, controls_);
    market_ = std::make_unique<MarketServer>(users_, catalog_, clock_, opt_.market);
    std::string marketProblems;
    market_->load(opt_.dataDir, &marketProblems);
    if (!marketProblems.empty()) log("market data problems:\n" + marketProblems);
    market_->attach(*this);
    biz_->addModule(*market_, controls_);
    orders_ = std::make_unique<OrderServer>(users_, catalog_, *market_);
    orders_->attach(*this);
    biz_->addModule(*orders_, controls_);
    deals_ = std::make_unique<DealServer>(users_, *market_);
    biz_->addModule(*deals_, controls_);
    history_ = std::make_unique<HistoryServer>(users_, catalog_, *market_);
    biz_->addModule(*history_, controls_);
    userSvc_ = std::make_unique<UserServer>(users_, catalog_);
    biz_->addModule(*userSvc_, controls_);
    opt_.acceptor.compId = opt_.msgCompId;
    if ((msgFd_ = listenLoopback(opt_.msgPort, &ports_.msg, err)) < 0 ||
        (fileFd_ = listenLoopback(opt_.filePort, &ports_.file, err)) < 0)
        return false;
    if (opt_.ctlPort >= 0 && (ctlFd_ = listenLoopback(opt_.ctlPort, &ports_.ctl, err)) < 0)
        return false;
    log("gatesim listening on 127.0.0.1: message " + std::to_string(ports_.msg) + ", file " +
        std::to_string(ports_.file) + ", control " + std::to_string(ports_.ctl) + "; data " +
        opt_.dataDir + ", " + std::to_string(users_.all().size()) + " users");
    return true;
}

void Server::accept(int lfd, Kind kind) {
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd =
            ::accept4(lfd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->kind = kind;
        c->id = nextId_++;
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
        c->addr = std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
        c->peer.id = c->id;
        Conn *raw = c.get();
        if (kind == Kind::Msg) {
            Acceptor::Hooks h;
            h.onApp = [this, raw](std::string_view fix) { onAppMessage(*raw, fix); };
            h.log = [this, raw](const std::string &l) { logConn(*raw, l); };
            if (opt_.trace)
                h.traffic = [this, raw](char dir, std::string_view fix) {
                    logConn(*raw, std::string(dir == '<' ? "< " : "> ") + fixForLog(fix));
                };
            c->acc = std::make_unique<Acceptor>(opt_.acceptor, std::move(h), nowMs());
        } else if (kind == Kind::File) {
            FileSession::Hooks h;
            h.log = [this, raw](const std::string &l) { logConn(*raw, l); };
            h.firm = [this, raw] { return firmOf(*raw); };
            h.onUpload = [this](const std::string &code, const std::string &firm,
                                const std::string &path, const std::string &data) {
                biz_->onUpload(*this, code, firm, path, data);
            };
            c->file = std::make_unique<FileSession>(conv_, catalog_, forces_, opt_.fileCompId,
                                                    std::move(h));
        } else {
            c->ctlOut = "gatesim control; \"help\" lists the commands\n";
        }
        logConn(*c, "connected from " + c->addr);
        conns_.emplace(c->id, std::move(c));
    }
}

std::string &Server::outputOf(Conn &c) {
    if (c.kind == Kind::Msg) return c.acc->output();
    if (c.kind == Kind::File) return c.file->output();
    return c.ctlOut;
}

void Server::readFrom(Conn &c) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            std::string_view data(buf, static_cast<std::size_t>(n));
            if (c.kind == Kind::Msg) {
                c.acc->onBytes(data, nowMs());
                c.peer.compId = c.acc->peerCompId();
            } else if (c.kind == Kind::File) {
                c.file->onBytes(data);
            } else {
                c.ctlIn.append(data);
                std::size_t nl;
                while ((nl = c.ctlIn.find('\n')) != std::string::npos) {
                    std::string line = c.ctlIn.substr(0, nl);
                    c.ctlIn.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (trim(line) == "quit") {
                        c.ctlOut += "OK bye\n";
                        c.ctlQuit = true;
                        break;
                    }
                    c.ctlOut += command(line);
                }
                if (c.ctlIn.size() > 65536) c.ctlIn.clear();
            }
            if (c.dead) return;
            continue;
        }
        if (n == 0) {
            closeConn(c, "closed by the peer");
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) closeConn(c, std::strerror(errno));
        return;
    }
}

void Server::writeTo(Conn &c) {
    std::string &out = outputOf(c);
    while (!out.empty()) {
        ssize_t n = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        closeConn(c, n < 0 ? std::strerror(errno) : "write failed");
        return;
    }
}

void Server::closeConn(Conn &c, const char *why) {
    if (c.dead) return;
    c.dead = true;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    logConn(c, std::string("closed: ") + why);
}

void Server::onAppMessage(Conn &c, std::string_view fix) {
    FromFix r;
    std::string err;
    if (!conv_.fromFix(false, fix, &r, &err)) {
        logConn(c, "ignore application message: " + err);
        return;
    }
    logConn(c, "recv " + r.name + " " + recordForLog(r.record));
    c.peer.compId = c.acc->peerCompId();
    biz_->onRecord(*this, c.peer, r.record, r.symbols);
}

Server::Conn *Server::findSession(int id) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second->dead || it->second->kind != Kind::Msg) return nullptr;
    return it->second.get();
}

bool Server::sendRecord(int sessionId, const std::string &recIn) {
    Conn *c = findSession(sessionId);
    if (!c || c->acc->state() != Acceptor::State::LoggedOn) return false;
    std::string rec = recIn;
    std::string err, wire;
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
    if (!c->acc->sendApp(wire, nowMs())) return false;
    logConn(*c, "send " + recordForLog(rec));
    return true;
}

std::vector<Peer *> Server::peers() {
    std::vector<Peer *> out;
    for (auto &[id, c] : conns_)
        if (!c->dead && c->kind == Kind::Msg) out.push_back(&c->peer);
    return out;
}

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

std::string Server::sendCommand(const std::string &line, int repeat, int skipWords) {
    std::string verb = wordOf(line, skipWords);
    std::string target = wordOf(line, skipWords + 1);
    std::vector<Conn *> conns;
    if (!targets(target, &conns)) return "ERR no logged-on message session " + target + "\n";
    std::string rec;
    if (verb == "inject") {
        std::string body = restAfter(line, 2 + skipWords);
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
    if (sent == 0 && !conns.empty()) return "ERR record could not be sent (see the log)\n";
    return "OK sent to " + std::to_string(sent) + " session(s)" +
           (repeat > 1 ? ", " + std::to_string(repeat) + " times" : std::string()) + "\n";
}

void Server::addControls() {
    const std::string mod = "server";
    controls_.add("list",
                  {mod, "  list                              sessions, one a line\n",
                   [this](const std::string &) {
                       std::string out;
                       for (auto &[id, c] : conns_) {
                           if (c->dead || c->kind == Kind::Ctl) continue;
                           out += std::to_string(id) + " " + kindName(static_cast<int>(c->kind)) +
                                  " " + c->addr;
                           if (c->kind == Kind::Msg) {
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
    controls_.add("burst",
                  {mod, "  burst <n> <id|all> <code> <status> [body]  the same notice n times\n",
                   [this](const std::string &line) {
                       std::string count = wordOf(line, 1);
                       if (!isDigits(count) || count.size() > 6 || std::stoi(count) < 1)
                           return std::string(
                               "ERR usage: burst <count> <id|all> <code> <status> [body]\n");
                       // "burst n" then the words of a send.
                       return sendCommand("send " + restAfter(line, 2), std::stoi(count), 0);
                   }});
    controls_.add("force",
                  {mod, "  force <code> <status>             status of the next answer of a code\n",
                   [this](const std::string &line) {
                       std::string code = wordOf(line, 1), st = wordOf(line, 2);
                       if (code.size() != 4 || !isDigits(code) || st.size() != 4)
                           return std::string("ERR usage: force <code> <status>\n");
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
                     if (code.size() == 4 && isDigits(code) && n.size() >= 2 && n.size() <= 5 &&
                         n.back() == 's' && isDigits(std::string_view(n).substr(0, n.size() - 1))) {
                         long secs = std::stol(n.substr(0, n.size() - 1));
                         biz_->delay(code, secs * 1000);
                         return "OK next " + code + " answer " + std::to_string(secs) + " s late\n";
                     }
                     if (code.size() != 4 || !isDigits(code) ||
                         (!n.empty() && (!isDigits(n) || n.size() > 6 || n == "0")))
                         return std::string("ERR usage: hold <code> [n | <seconds>s]\n");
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
                                  auto kept = biz_->release(code);
                                  std::size_t sent = 0;
                                  for (auto &[id, rec] : kept)
                                      if (sendRecord(id, rec)) ++sent;
                                  return "OK released " + std::to_string(sent) + " of " +
                                         std::to_string(kept.size()) + " " + code + " answer(s)\n";
                              }});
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
    controls_.add("shutdown", {mod, "  shutdown                          stop gatesim\n",
                               [this](const std::string &) {
                                   stop_.store(true);
                                   return std::string("OK shutting down\n");
                               }});
}

std::string Server::command(const std::string &lineIn) {
    std::string verb = wordOf(lineIn, 0);
    if (verb.empty()) return "";
    log("[ctl] " + std::string(trim(lineIn)));
    if (verb == "help") return controls_.help() + "OK\n";
    const ControlVerb *v = controls_.find(verb);
    if (!v) return "ERR unknown command " + verb + " (\"help\" lists them)\n";
    return v->run(lineIn);
}

void Server::run() {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    while (!stop_.load()) {
        fds.clear();
        ids.clear();
        for (int fd : {msgFd_, fileFd_, ctlFd_}) {
            if (fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
                ids.push_back(0);
            }
        }
        for (auto &[id, c] : conns_) {
            short ev = POLLIN;
            if (!outputOf(*c).empty()) ev |= POLLOUT;
            fds.push_back({c->fd, ev, 0});
            ids.push_back(id);
        }
        int n = ::poll(fds.data(), fds.size(), 100);
        if (n < 0 && errno != EINTR) break;
        for (std::size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (ids[i] == 0) {
                int fd = fds[i].fd;
                accept(fd, fd == msgFd_ ? Kind::Msg : fd == fileFd_ ? Kind::File : Kind::Ctl);
                continue;
            }
            auto it = conns_.find(ids[i]);
            if (it == conns_.end() || it->second->dead) continue;
            Conn &c = *it->second;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
            if (!c.dead && (fds[i].revents & POLLOUT)) writeTo(c);
        }
        std::int64_t now = nowMs();
        biz_->tick(*this, now);
        for (auto &[id, c] : conns_) {
            if (c->dead) continue;
            if (c->kind == Kind::Msg) c->acc->onTimer(now);
            if (!outputOf(*c).empty()) writeTo(*c);
            if (c->dead) continue;
            bool done = (c->kind == Kind::Msg && c->acc->closing()) ||
                        (c->kind == Kind::Ctl && c->ctlQuit) ||
                        (c->kind == Kind::File && c->file->closeRequested());
            if (done && outputOf(*c).empty())
                closeConn(*c, c->kind == Kind::Msg    ? "session ended"
                              : c->kind == Kind::File ? "transfer cut by the operator"
                                                      : "control quit");
        }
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
