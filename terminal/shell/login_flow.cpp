/*
 * Drives the login: start() prepares settings and reference data and opens the login window,
 * connectAndLogin() gets the gateway addresses and tries them in turn, connecting the message
 * channel and then the file channel, and sends the login request once both are up. loginAnswer()
 * turns the answer's status into a partial login, a full login, a forced logout or an error. Both
 * kinds of login chain file downloads through download() and finishWait(), with a one-second timer
 * giving each wait up to 90 ticks. generation_ goes up on each new connection attempt and on
 * logout, so every asynchronous callback captures it and returns without effect once it is stale.
 * logout() closes the message channel, then the file channel, and finishLogout() resets the
 * session, window state and menus.
 */
#include "login_flow.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/texthelpers.h"

#include <QByteArray>
#include <QDate>
#include <QThread>
#include <QTime>
#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

// Converts a UTF-8 literal to code page 950 bytes; log lines and login state texts are built in
// that encoding, while U() gives the QString the dialogs take.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Gives the fallback whenever ParseInt fails, so an empty or non-numeric interval setting becomes
// 10 in tryAddress().
int intOr(const std::string &text, int fallback) {
    int v = 0;
    return ParseInt(text, v) ? v : fallback;
}

// Blocking IPv4-only lookup, run on a worker thread through offThread(); keeps getaddrinfo's
// order, drops repeated addresses so each is tried once, and returns an empty list when the lookup
// fails.
std::vector<std::string> resolveHost(const std::string &host) {
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
    for (addrinfo *a = res; a; a = a->ai_next) {
        char buf[INET_ADDRSTRLEN] = {};
        auto *in = reinterpret_cast<sockaddr_in *>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) {
            std::string addr = buf;
            if (std::find(out.begin(), out.end(), addr) == out.end()) out.push_back(addr);
        }
    }
    freeaddrinfo(res);
    return out;
}

// Reads the fields as local time, with tm_isdst = -1 letting mktime decide daylight saving;
// returns false if mktime cannot convert them or clock_settime refuses, which it does for a
// process without the right to set the clock.
bool setClockReal(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    timespec ts{t, 0};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

} // namespace

// Replaceable hook for setting the system clock; loginAnswer() treats an empty one like a failed
// call and only logs it.
std::function<bool(int, int, int, int, int, int)> LoginFlow::setClock = setClockReal;

// Cuts the ID to its first 8 characters before trimming, e.g. "AB12345678" gives "AB123456"; an
// empty result means no folder, which makeUserFolder() treats as a failure.
std::string userFolderFor(const std::string &usersFolder, const std::string &userId) {
    // The same trimmed 8-character ID that the login request carries.
    std::string id = Trim(userId.substr(0, std::min<size_t>(userId.size(), 8)));
    return UserFolderPath(usersFolder, id).value_or(std::string());
}

bool isDottedIPv4(const std::string &host) {
    int parts = 0;
    size_t i = 0;
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        std::string part = host.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoi(part) > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

std::string attemptBasePath(const std::string &base, const std::string &msgSenderId, int hostIndex,
                            const std::string &address) {
    std::string addr = address;
    std::replace(addr.begin(), addr.end(), '.', '_');
    return base + "_" + msgSenderId + "_" + std::to_string(hostIndex) + addr;
}

// Each tick counts one second of a download wait; loginTick() gives up after 90 of them.
LoginFlow::LoginFlow(LoginHost &main) : main_(main) {
    tmrLogin.setInterval(1000);
    connect(&tmrLogin, &QTimer::timeout, this, &LoginFlow::loginTick);
}

// Raising generation_ makes any callback that still arrives stale; threads still in threads_ have
// not delivered their result, so each is waited for and deleted here.
LoginFlow::~LoginFlow() {
    ++generation_;
    for (QThread *t : threads_) {
        t->wait();
        delete t;
    }
}

// The result lives in a shared_ptr that both lambdas hold, so the worker can fill it and done()
// can read it after the thread ends. finished is delivered through this object's event loop, so
// done() runs on the LoginFlow thread, and the thread leaves threads_ before deleteLater so the
// destructor never waits on it.
void LoginFlow::offThread(std::function<std::vector<std::string>()> work,
                          std::function<void(std::vector<std::string>)> done) {
    auto result = std::make_shared<std::vector<std::string>>();
    QThread *t = QThread::create([work, result] { *result = work(); });
    threads_.push_back(t);
    connect(t, &QThread::finished, this, [this, t, result, done] {
        std::erase(threads_, t);
        t->deleteLater();
        done(*result);
    });
    t->start();
}

// ---- starting a login -------------------------------------------------------------------

void LoginFlow::start() {
    // Ignored while a logout or connection is in progress; when already logged in, the login
    // command becomes a logout that asks for confirmation first.
    if (loggingOut_ || connecting_) return;
    if (main_.loginState().session.loggedIn) {
        logout(LogoutMode::Ask);
        return;
    }
    FixSettings fix;
    // Unreadable settings end the attempt silently, before any menu or state is changed.
    if (!main_.settings().readFix(fix)) return;
    main_.loginState().menus.enable(Menu::Login, false);
    main_.loginState().session.rememberPassword = false;
    main_.settings().reload();
    // Without the reference data the program cannot run, so it ends here instead of opening the
    // login window.
    if (!main_.reference().load(main_.edition())) {
        dialogs().error(nullptr, U("系統檔案錯誤！程式無法執行！"));
        if (main_.view()) main_.view()->endProgram();
        return;
    }
    main_.loginState().statusPanels = {};
    main_.applySessionMenusOff();
    main_.refresh();
    if (main_.view()) main_.view()->openLoginWindow();
}

// ---- connecting -------------------------------------------------------------------------

void LoginFlow::connectAndLogin(const std::string &text) {
    // The first character picks the host index when it is a digit, else 0; the rest is the login
    // request sent once connected. E.g. "2" followed by the request gives index 2, so both ports
    // rise by 2000.
    if (text.empty() || connecting_) return;
    hostIndex_ = text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
    request_ = text.substr(1);
    hostText_.clear();
    // An open message channel skips resolving and connecting; the request goes out at once.
    if (main_.messageChannel().connected()) {
        connected();
        return;
    }
    if (!main_.settings().readFix(fix_)) {
        connectFailed();
        return;
    }
    connecting_ = true;
    // A new generation makes callbacks of any earlier attempt stale; gen is captured for the
    // lookup's callback.
    const unsigned gen = ++generation_;
    // A gateway override replaces the configured host and is used without a lookup.
    if (!main_.loginState().gatewayOverride.empty()) {
        main_.log(L("準備連接主機->") + main_.loginState().gatewayOverride);
        connectAddresses({main_.loginState().gatewayOverride});
        return;
    }
    main_.log(L("準備取得網際網路主機位址"));
    const std::string host = fix_.msgHost;
    if (isDottedIPv4(host)) {
        connectAddresses({host});
        return;
    }
    // The lookup can block, so it runs off the GUI thread; a logout or newer attempt during it
    // changes generation_ and its result is dropped.
    offThread([host] { return resolveHost(host); },
              [this, gen, host](std::vector<std::string> addrs) {
                  if (gen != generation_) return;
                  if (addrs.empty()) {
                      main_.log(L("無法取得資料伺服器網路位址 [") + host + "]", 2);
                      connectFailed();
                      return;
                  }
                  connectAddresses(std::move(addrs));
              });
}

// addresses_ keeps the list so tryAddress() can step through it on failure; trying starts at the
// first address.
void LoginFlow::connectAddresses(std::vector<std::string> addresses) {
    addresses_ = std::move(addresses);
    main_.log(L("查得主機位址---"));
    for (size_t i = 0; i < addresses_.size(); ++i)
        main_.log(L("主機 ") + std::to_string(i) + " ->" + addresses_[i]);
    tryAddress(0);
}

// Fails over along addresses_: running past the last address ends the attempt with
// connectFailed().
void LoginFlow::tryAddress(size_t index) {
    if (index >= addresses_.size()) {
        connectFailed();
        return;
    }
    const unsigned gen = generation_;
    const std::string addr = addresses_[index];
    main_.log(L("開始連接主機") + std::to_string(index) + " ->" + addr);
    main_.loginState().statusPanels[0] = L("主機：") + addr;
    hostText_ = addr;
    main_.refresh();

    ChannelSettings m;
    m.basePath = attemptBasePath(fix_.basePath, fix_.msgSenderId, hostIndex_, addr);
    m.profile = fix_.profile;
    m.senderId = fix_.msgSenderId;
    m.targetId = "mirelMsgSvr";
    m.host = addr;
    // The host index shifts the port by thousands: msgPort "7000" with index 1 gives 8000; an
    // unparsable port setting counts as 0 before the shift.
    m.port = intOr(fix_.msgPort, 0) + hostIndex_ * 1000;
    // A heartbeat of zero or below falls back to 10.
    m.heartbeat = fix_.heartbeat > 0 ? fix_.heartbeat : 10;
    m.interval = intOr(fix_.msgInterval, 10);
    main_.settings().ensureEngineIni(m.basePath);
    main_.loginState().attemptBase = m.basePath;
    main_.log(L("Version= ") +
              cp950::fromUnicode(QString::fromUtf8(main_.loginState().versionCaption)));
    main_.log("Ip: " + addr + "  Port: " + std::to_string(m.port));
    main_.log("Fix Connecting P=" + std::to_string(m.interval) +
              "  H=" + std::to_string(m.heartbeat));
    // The file channel copies the message channel's settings and differs only in sender, target
    // and port.
    ChannelSettings f = m;
    f.senderId = fix_.fileSenderId;
    f.targetId = "mirelFileSvr";
    f.port = intOr(fix_.filePort, 0) + hostIndex_ * 1000;

    main_.messageChannel().connectAsync(
        m, !main_.tradingEdition(), [this, gen, index, f, addr](int err, std::string desc) {
            if (gen != generation_) return;
            if (err != 0) {
                main_.log(L("FIX 無法連線：") + desc, 1);
                tryAddress(index + 1);
                return;
            }
            main_.log(L("與 Gateway/Msg 完成連線"));
            // The terminal name is the message sender ID without its last character, e.g. "T012"
            // gives "T01"; the empty check keeps size() - 1 from wrapping around.
            std::string terminal = fix_.msgSenderId.empty()
                                       ? std::string()
                                       : fix_.msgSenderId.substr(0, fix_.msgSenderId.size() - 1);
            main_.loginState().statusPanels[3] =
                L("終端機：") + terminal + (main_.tradingEdition() ? "/" + addr : std::string());
            main_.refresh();
            main_.fileChannel().connectAsync(f, [this, gen, index](int rc) {
                if (gen != generation_) return;
                if (rc != 0) {
                    main_.log(L("FIX FILE 無法連線："), 1);
                    // The message channel of this address closes before the next one is tried.
                    main_.messageChannel().disconnectAsync([this, gen, index](int) {
                        if (gen == generation_) tryAddress(index + 1);
                    });
                    return;
                }
                main_.log(L("與 Gateway/File 完成連線"));
                connecting_ = false;
                connected();
            });
        });
}

// Clears connecting_ for the path where the channel was already open; FixSetup is disabled so the
// settings cannot change while connected. The strip text set here is the value fullLoginLoaded()
// compares against to clear it.
void LoginFlow::connected() {
    connecting_ = false;
    main_.loginState().menus.enable(Menu::FixSetup, false);
    main_.sendToLogin(svc::dispConnectOK, "ConnectOK");
    main_.service(svc::cmdSendRecord, request_);
    main_.writeActivityLog(L("C->S系統登入"));
    main_.loginState().stripText = L("    ..系統登入中..     ");
    main_.refresh();
}

// Clearing connecting_ lets a new attempt start; the login window learns of the failure through
// dispConnectFailed with empty text.
void LoginFlow::connectFailed() {
    connecting_ = false;
    main_.sendToLogin(svc::dispConnectFailed, std::string());
}

// ---- the login answer -------------------------------------------------------------------

void LoginFlow::loginAnswer(const std::string &record) {
    // Status "0000" means a partial login: the server's "hhmmss" time sets the system clock on
    // today's local date, e.g. "093015" gives 09:30:15, while "0930" or "250000" is only logged.
    const RecordHeader header = RecordHeader::parse(record);
    const std::string status = header.status;
    if (status == "0000") {
        std::string t = header.time;
        int h = 0, mi = 0, s = 0;
        QDate today = QDate::currentDate();
        if (t.size() == 6 && ParseInt(t.substr(0, 2), h) && ParseInt(t.substr(2, 2), mi) &&
            ParseInt(t.substr(4, 2), s) && h < 24 && mi < 60 && s < 60) {
            main_.log(L("設定時間為 ") + today.toString("yyyy/M/d").toStdString() + " " + t);
            if (!setClock || !setClock(today.year(), today.month(), today.day(), h, mi, s))
                main_.log(L("無法設定 系統時間"));
        } else {
            main_.log(L("無法轉換 系統時間字串=") + t, 1);
        }
        main_.log(L("登入 Gateway(Partial Login)"));
        // The login window maps "0000" to closing itself, before the partial login starts.
        main_.sendToLogin(svc::dispRecord, "0000");
        partialLogin(record);
    } else if (status == "0001") {
        main_.log(L("登入 Gateway(Partial Login)"));
        main_.sendToLogin(svc::dispRecord, "0000");
        dialogs().information(nullptr, U("程式版本不符，請至交易所網站下載新版程式後再執行。"));
        main_.loginState().programEnd = true;
        if (main_.view()) main_.view()->endProgram();
    } else if (status == "0005") {
        dialogs().information(nullptr, U("相同的使用者登入,您將被切斷連線！"));
        main_.loginState().forcedLogout = true;
        logout(LogoutMode::Forced, [this] { main_.post(svc::cmdStartLogin); });
    } else if (status == "1000" || status == "2000") {
        fullLogin(record);
    } else if (int n = 0; ParseInt(status, n) && n > 999) {
        dialogs().information(nullptr, U("無法登入交易主機！\r\n[") +
                                           cp950::toUnicode(main_.reference().errorText(
                                               header.functionCode, status)) +
                                           U("]\r\n您僅能使用部份功能"));
    } else {
        // Any other status goes to the login window, which decides between retry, cancel and
        // close.
        main_.loginState().session.loggedIn = false;
        main_.sendToLogin(svc::dispRecord, status);
    }
}

// ---- download waits ---------------------------------------------------------------------

void LoginFlow::download(const std::string &code, const std::string &path,
                         std::function<void(int)> next) {
    // -1 marks the file as pending; awaitedFile tells fileStatusSet() which file ends the wait.
    // waitNext_ holds a single callback, so a new download replaces any pending wait.
    main_.loginState().downloadStatus[code] = -1;
    main_.loginState().awaitedFile = code;
    waitNext_ = std::move(next);
    ticks_ = 0;
    if (main_.fileChannel().requestDownload("00000000", code, ' ', path)) {
        // Refused: the file channel is not connected, no acknowledgement will come.
        main_.loginState().downloadStatus[code] = 99;
        // Queued, so next() runs after download() has returned and never re-enters the caller's
        // chain.
        QMetaObject::invokeMethod(
            this, [this] { finishWait(99); }, Qt::QueuedConnection);
        return;
    }
    tmrLogin.start();
}

// Ends the wait only for the awaited file and only once its status is no longer -1.
void LoginFlow::fileStatusSet(const std::string &fileCode) {
    if (!waitNext_ || fileCode != main_.loginState().awaitedFile) return;
    int status = main_.loginState().downloadStatus[fileCode];
    if (status == -1) return;
    finishWait(status);
}

void LoginFlow::loginTick() {
    if (!waitNext_) {
        tmrLogin.stop();
        return;
    }
    // A forced logout drops the wait without calling next().
    if (main_.loginState().forcedLogout) {
        abortWait();
        return;
    }
    // After 90 one-second ticks the file counts as failed with status 99.
    if (++ticks_ >= 90) {
        main_.loginState().downloadStatus[main_.loginState().awaitedFile] = 99;
        finishWait(99);
    }
}

// The callback is moved out and waitNext_ cleared before it runs, because next() usually calls
// download(), which sets a new waitNext_ that a later clear would erase. A forced logout drops the
// callback instead.
void LoginFlow::finishWait(int status) {
    tmrLogin.stop();
    if (!waitNext_) return;
    auto next = std::move(waitNext_);
    waitNext_ = nullptr;
    if (main_.loginState().forcedLogout) return;
    next(status);
}

// Drops the pending callback, so a late tick or file status does nothing.
void LoginFlow::abortWait() {
    tmrLogin.stop();
    waitNext_ = nullptr;
}

// ---- partial login ----------------------------------------------------------------------

void LoginFlow::makeUserFolder() {
    // An existing folder is reused; on failure the session's folder is cleared, so no stale path
    // from an earlier login remains.
    std::string folder = userFolderFor(main_.folders().users, main_.loginState().session.userId);
    std::error_code ec;
    if (folder.empty() || (!fs::exists(folder, ec) && !fs::create_directories(folder, ec))) {
        main_.log(L("無法建立 Users 目錄"), 1);
        main_.loginState().session.userFolder.clear();
        return;
    }
    main_.loginState().session.userFolder = folder;
}

// Delivery is held until the downloads and menus are done and is resumed at the end; if the
// reference data fails to load it stays held and the program ends.
void LoginFlow::partialLogin(const std::string &record) {
    main_.loginState().session.loggedIn = true;
    main_.loginState().session.partial = true;
    main_.messageChannel().setDelivery(false);
    makeUserFolder();
    const std::string sys = main_.folders().systemData;
    std::error_code ec;
    // The old bulletin is removed so a failed download cannot leave a stale one; after a failure
    // an empty file is created when none exists.
    fs::remove(sys + "Bulletin.dat", ec);
    main_.log(L("要求下載公告檔"));
    download("030", sys + "Bulletin.dat", [this, record, sys](int status) {
        if (status != 0 && !fs::exists(sys + "Bulletin.dat")) {
            std::ofstream create(sys + "Bulletin.dat", std::ios::binary);
        }
        download("001", sys + "Error.tbl", [this, record, sys](int st) {
            if (st != 0) main_.log(L("無法取得錯誤代碼檔"), 1);
            // The error table is loaded even when its download failed, from whatever file is in
            // the system folder.
            main_.reference().loadErrorTable(sys + "Error.tbl");
            main_.log(L("載入 ErrorTable 資料"));
            if (!main_.reference().load(main_.edition())) {
                if (main_.view()) main_.view()->endProgram();
                return;
            }
            main_.log(L("單獨設定 Partial Login 功能表"));
            main_.log(L("登入Gateway成功開放部份功能"));
            main_.startClock();
            main_.loginState().loginCaption = "系統登出";
            main_.loginState().menus.enable(Menu::Login, true);
            main_.writeActivityLog(record);
            // Only the low seven bits of the permission field are kept.
            main_.loginState().session.permission =
                RecordView(records::LoginAnswer, record).number("permission", 0) & 127;
            if (main_.tradingEdition()) applyPartialSet(main_.loginState().menus);
            main_.nameDayFiles();
            main_.cleanupOldFiles();
            main_.refresh();
            main_.messageChannel().setDelivery(true);
        });
    });
}

// ---- full login -------------------------------------------------------------------------

void LoginFlow::fullLogin(const std::string &record) {
    // Delivery is held and the answer's fields go into the session before any download begins.
    SessionState &s = main_.loginState().session;
    // Delivery stays held while the reference data downloads, so no notice is lost.
    main_.messageChannel().setDelivery(false);
    main_.loginState().bottomText.clear();
    RecordView answer(records::LoginAnswer, record);
    s.userName = answer.text("userName");
    s.brokerName = answer.text("brokerName");
    s.userType = answer.raw("userType");
    s.terminalCode = answer.raw("terminalCode");
    s.businessDate = answer.raw("businessDate");
    struct Counter {
        const char *field;
        const char *warning;
    };
    static const Counter counters[6] = {
        {"lastOrderNo", nullptr},
        {"lastTradeNo", "最大交易單號錯誤["},
        {"lastDeclarationNo", "最大成交申報單號錯誤["},
        {"lastOrderTradeSeq", "最大委託及交易序號錯誤["},
        {"lastQuoteSeq", "最大報價序號錯誤["},
        {"lastDeclarationSeq", "最大成交申報序號錯誤["},
    };
    // The last order number is also kept as raw text; the six counters below, including it, are
    // stored as integers.
    s.orderNo = answer.raw("lastOrderNo");
    for (size_t i = 0; i < 6; ++i) {
        std::string text = answer.raw(counters[i].field);
        int v = 0;
        // A missing, unparsable or non-positive counter is logged, except the order number, and
        // each is stored minus one: "125" gives 124, while "0" and "abc" both give -1.
        if (!ParseInt(text, v) || v <= 0) {
            if (counters[i].warning) main_.log(L(counters[i].warning) + text + "]", 1);
            v = ParseInt(text, v) ? v : 0;
        }
        s.counters[i] = v - 1;
    }
    main_.log(L("終端機碼=") + s.terminalCode + L(" 最大委託單號=") + s.orderNo +
              L(" 最大交易單號=") + std::to_string(s.counters[1]) + L(" 最大成交申報單號=") +
              std::to_string(s.counters[2]) + L(" 最大委託及交易序號=") +
              std::to_string(s.counters[3]) + L(" 最大報價序號=") + std::to_string(s.counters[4]) +
              L(" 成交申報序號=") + std::to_string(s.counters[5]));
    main_.loginState().caption +=
        cp950::toUnicode(L("  證券商：") + s.brokerName + L("  使用者：") + s.userName)
            .toStdString();
    main_.refresh();
    makeUserFolder();

    const std::string sys = main_.folders().systemData;
    // A missing required file logs at level 2, shows an error and ends the program.
    auto baseFailed = [this](const std::string &line) {
        main_.log(line, 2);
        dialogs().error(nullptr, U("無法取得基本資料！請聯絡系統人員！\r\n程式即將關閉！"));
        main_.loginState().programEnd = true;
        if (main_.view()) main_.view()->endProgram();
    };
    // 008, 002 and 017 are required and each download starts only after the previous one finishes;
    // 019 is optional.
    download("008", sys + "008", [=, this](int st008) {
        if (st008 != 0) return baseFailed(L("無法取得推薦券商檔案 IntroBroker File"));
        download("002", sys + "002", [=, this](int st002) {
            if (st002 != 0) return baseFailed(L("無法取得券商檔案"));
            download("017", sys + "017", [=, this](int st017) {
                if (st017 != 0)
                    return baseFailed(L("無法取得股票檔案(017) StatusCode=") +
                                      std::to_string(st017));
                std::error_code ec;
                // 019 and notice.txt are removed first so a failed download leaves neither behind;
                // on success 019 is copied to notice.txt.
                fs::remove(sys + "019", ec);
                fs::remove(sys + "notice.txt", ec);
                download("019", sys + "019", [=, this](int st019) {
                    if (st019 != 0) {
                        main_.log(L("無法取得警示股票檔案 ") + "019" +
                                      " StatusCode=" + std::to_string(st019),
                                  2);
                    } else {
                        std::error_code ec2;
                        fs::copy_file(sys + "019", sys + "notice.txt",
                                      fs::copy_options::overwrite_existing, ec2);
                    }
                    fullLoginLoaded(record);
                });
            });
        });
    });
}

void LoginFlow::fullLoginLoaded(const std::string &record) {
    SessionState &s = main_.loginState().session;
    // The result-code texts come from the error table kept in the system data folder (the
    // partial login downloads it anew); without them answers would show bare codes.
    main_.reference().loadErrorTable(main_.folders().systemData + "Error.tbl");
    if (!main_.reference().load(main_.edition())) {
        main_.loginState().programEnd = true;
        if (main_.view()) main_.view()->endProgram();
        return;
    }
    // The quote alarm is on only for user types "2" and "3" whose broker ID part given by Mid(...,
    // 1, 3) is a recommending broker; otherwise the quote reminder is hidden.
    bool alarm = (s.userType == "2" || s.userType == "3") &&
                 main_.reference().isRecommendingBroker(Mid(s.brokerId, 1, 3));
    s.quoteAlarmMark = alarm ? 'T' : 'F';
    if (alarm)
        main_.log("MainFormHandle=" + std::to_string(reinterpret_cast<std::uintptr_t>(&main_)));
    else
        main_.loginState().quoteReminderHidden = true;
    s.permission = RecordView(records::LoginAnswer, record).number("permission", 0) & 127;
    main_.loginState().loginCaption = "系統登出";
    main_.loginState().menus.enable(Menu::Login, true);
    // The login window is closed with "0000" before the session services start.
    main_.sendToLogin(svc::dispRecord, "0000");
    s.loggedIn = true;
    s.partial = false;
    // The session's windows know a first login (the user maintenance leads it).
    s.firstLoginMark = RecordHeader::parse(record).status == "2000" ? 'F' : 'A';
    main_.startSessionServices();
    main_.startDailyTimers();
    main_.log(L("登入成功！"));
    main_.applyMenuPermissions();
    main_.startClock();
    if (main_.loginState().stripText == L("    ..系統登入中..     "))
        main_.loginState().stripText.clear();
    // When any of the permission bits P2, P8 or P64 is set, a 0520 record goes out with eight
    // zeros, the time as HHmmss and "0000", the layout the logout record uses too.
    if (s.permission & (P2 | P8 | P64))
        main_.service(svc::cmdSendRecord,
                      "0520" + std::string("00000000") +
                          QTime::currentTime().toString("HHmmss").toStdString() + "0000");
    if (MainViewPort *v = main_.view()) v->hideSystemLog();
    // In the trading edition with dealing enabled, the dealing, market and group menus are turned
    // off before the order book opens; if it cannot open, the permissions set the menu states
    // again.
    if (main_.tradingEdition() && main_.loginState().menus.enabled(Menu::BtnDealing)) {
        main_.loginState().menus.enable(Menu::BtnDealing, false);
        main_.loginState().menus.enable(Menu::BtnMarket, false);
        main_.loginState().menus.enable(Menu::OpenGroup, false);
        main_.log(L("啟動 OrderDB"));
        if (!main_.view() || !main_.view()->openWindow(svc::tag::orderBook)) {
            // Without the order book the menus keep the permissions' states.
            main_.applyMenuPermissions();
        }
    } else {
        main_.loginState().menus.enable(Menu::OpenGroup, true);
    }
    // The quotation window is opened and then hidden only if opening succeeded.
    if (main_.tradingEdition() && main_.loginState().menus.enabled(Menu::BtnQuote) &&
        main_.view()) {
        if (main_.view()->openWindow(svc::tag::quotation))
            main_.view()->hideWindow(svc::tag::quotation);
    }
    if (main_.view()) main_.view()->openWindow(svc::tag::announcement);
    // Status "2000" is a first login: the session menus go off and only the user maintenance
    // window is opened.
    if (RecordHeader::parse(record).status == "2000") {
        main_.applySessionMenusOff();
        s.firstLoginMark = 'F';
        main_.refresh();
        dialogs().warning(nullptr, U("請注意：本帳號為首次登入\r\n必須先變更密碼，才能正常使用，"
                                     "\r\n請使用Corvane\\使用者資料維護變更密碼。"));
        // The session menus stay off until the password is changed: the window is opened here,
        // or the user could not reach it.
        if (main_.view()) main_.view()->openWindow(svc::tag::userMaintain);
    } else {
        s.firstLoginMark = 'A';
        if (main_.tradingEdition()) main_.loginState().functionBarVisible = true;
    }
    // Delivery resumes only after the whole login has finished, so held records arrive with the
    // session ready.
    main_.writeActivityLog(record);
    main_.nameDayFiles();
    main_.cleanupOldFiles();
    main_.refresh();
    main_.messageChannel().setDelivery(true);
}

// ---- logout -----------------------------------------------------------------------------

void LoginFlow::logout(LogoutMode mode, std::function<void()> then) {
    // Guards against a second logout; Ask mode stops here if the user declines.
    if (loggingOut_) return;
    if (mode == LogoutMode::Ask && !dialogs().ask(nullptr, U("確定登出系統？"))) return;
    loggingOut_ = true;
    // The new generation makes callbacks of any connection or lookup still in flight stale, and
    // abortWait() drops a pending download chain.
    ++generation_;
    connecting_ = false;
    abortWait();
    main_.stopDailyTimers();
    // A forced logout, used on status "0005", sends no 0203 logout record.
    if (mode != LogoutMode::Forced)
        main_.service(svc::cmdSendRecord,
                      "0203" + std::string("00000000") +
                          QTime::currentTime().toString("HHmmss").toStdString() + "0000");
    main_.resetQuoteReminder();
    main_.log(L("FIX 連線中斷中.."));
    disconnectChannels([this, then] { finishLogout(then); });
}

// Closes the message channel first, then the file channel, skipping whichever is already closed;
// then() runs whether or not a close failed, but FixSetup is enabled again only when the file
// channel is closed.
void LoginFlow::disconnectChannels(std::function<void()> then) {
    auto fileStep = [this, then] {
        if (!main_.fileChannel().connected()) {
            main_.log(L("與 Gateway/File 中斷連線"));
            main_.loginState().menus.enable(Menu::FixSetup, true);
            main_.log(L("FIX 連線中斷完成"));
            then();
            return;
        }
        main_.fileChannel().disconnectAsync([this, then](int rc) {
            if (rc == 0) {
                main_.log(L("與 Gateway/File 中斷連線"));
                main_.loginState().menus.enable(Menu::FixSetup, true);
            } else {
                main_.log(L("與 Gateway/File 中斷失敗"), 2);
            }
            main_.log(L("FIX 連線中斷完成"));
            then();
        });
    };
    if (!main_.messageChannel().connected()) {
        main_.log(L("與 Gateway/Msg 已中斷連線"));
        fileStep();
        return;
    }
    main_.messageChannel().disconnectAsync([this, fileStep](int rc) {
        if (rc == 0)
            main_.log(L("與 Gateway/Msg 中斷連線"));
        else
            main_.log(L("與 Gateway/Msg 中斷失敗"), 2);
        fileStep();
    });
}

// loggingOut_ is cleared before then() runs, so then() may begin a new login.
void LoginFlow::finishLogout(std::function<void()> then) {
    main_.loginState().session.loggedIn = false;
    main_.log(L("開始關閉各視窗"));
    main_.closeAllChildren();
    main_.log(L("完成關閉各視窗"));
    main_.loginState().loginCaption = "系統登入";
    main_.loginState().menus.enable(Menu::Login, true);
    main_.loginState().caption = "Velmora  ";
    main_.resetSession();
    main_.loginState().statusPanels = {};
    main_.applySessionMenusOff();
    main_.loginState().functionBarVisible = false;
    main_.loginState().Timer1.stop();
    main_.refresh();
    loggingOut_ = false;
    if (then) then();
}
