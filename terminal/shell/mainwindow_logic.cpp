/*
 * Acts as the main window's controller, with the view behind `view_` drawing the state it keeps.
 * Records arrive from the message channel callback with a two-character prefix, which is removed;
 * `dispatchRecord` then routes each record through a table to its own handlers and to child
 * windows found in `registry_`. File transfer acknowledgements are routed by their form id to the
 * login window, to a child window, or to `fileAck`, which finishes the downloads this class
 * requested. Commands posted through `post` run later in `service`. The session, menus, panels,
 * ticker and reminder fields are changed there and shown by `refresh`. Four timers drive the
 * periodic daily requests, the file channel heartbeat, the clock and the reminder flash.
 */
#include "mainwindow_logic.h"

#include "channel/tfixmsg.h"
#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/login_flow.h"
#include "shell/logsink.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/update.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Turns a UTF-8 literal into the code page 950 bytes used by every narrow string in this file;
// such text goes through `cp950::toUnicode` before it reaches a dialog.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// A function-local static, so every caller shares one list that is created on first use;
// `printList` lays out whatever it holds when the command runs.
std::vector<std::string> &sharedPrintList() {
    static std::vector<std::string> list;
    return list;
}

PrintPages layoutPrintPages(const std::vector<std::string> &lines) {
    PrintPages out;
    if (lines.empty()) return out;
    // Landscape is chosen only when there are more than two lines and the third one is longer than
    // 120 characters; it then fits 42 body lines a page instead of 70.
    out.landscape = lines.size() > 2 && lines[2].size() > 120;
    const size_t perPage = out.landscape ? 42 : 70;
    const std::string indent(out.landscape ? 55 : 45, ' ');
    // With six lines or fewer there is no body, so the page count is zero and the result is empty.
    const size_t body = lines.size() > 6 ? lines.size() - 6 : 0;
    const size_t pages = (body + perPage - 1) / perPage;
    for (size_t n = 1; n <= pages; ++n) {
        std::vector<std::string> page;
        for (size_t i = 0; i < 6; ++i)
            page.push_back(i < lines.size() ? lines[i] : std::string());
        page.emplace_back();
        bool allBlank = true;
        for (size_t i = 0; i < perPage; ++i) {
            size_t at = 6 + (n - 1) * perPage + i;
            std::string line = at < lines.size() ? lines[at] : std::string();
            if (line.find_first_not_of(' ') != std::string::npos) allBlank = false;
            page.push_back(line);
        }
        // The first page whose body is entirely blank ends the layout; it and any later pages are
        // dropped.
        if (allBlank) break;
        page.emplace_back();
        page.push_back(indent + L("【第") + std::to_string(n) + L("頁】"));
        std::string text;
        for (size_t i = 0; i < page.size(); ++i)
            text += (i ? "\r" : "") + page[i];
        out.pages.push_back(text);
    }
    return out;
}

std::string maskSecrets(const std::string &text, bool prefixed) {
    return MaskSecretFields(text, prefixed);
}

std::string messageNameOf(const std::string &prefixed) {
    return TFIXMSG::MessageName(prefixed, TFIXMSG::TerminalMsgName());
}

// Accepts exactly three ASCII letters or digits. File codes become parts of download path names,
// so a code such as "../" or one of any other length is refused.
bool isSafeFileCode(const std::string &code) {
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// Wires the ports' callbacks to this object, so the channels call back into it from then on. It
// also sets the flash timer to 300 ms and the clock to 1 s, and starts with an empty session and
// the logged-out menu set for the edition.
MainLogic::MainLogic(Edition edition, MessageChannelPort &msg, FileChannelPort &file,
                     SettingsPort &settings, ReferencePort &reference, QObject *parent)
    : QObject(parent), edition_(edition), msg_(msg), file_(file), settings_(settings),
      reference_(reference) {
    login_ = std::make_unique<LoginFlow>(*this);
    msg_.onReceiveData = [this](const std::string &t) { onReceiveData(t); };
    msg_.onReceiveError = [this](const std::string &t) { onReceiveError(t); };
    file_.onAck = [this](const std::string &f, const std::string &c, const std::string &s,
                         const std::string &d) { onFileTransferAck(f, c, s, d); };
    connect(&tmrDailyTrade, &QTimer::timeout, this, &MainLogic::onDailyTradeTimer);
    connect(&tmrFileChanel, &QTimer::timeout, this, &MainLogic::onFileChannelTimer);
    tmrFlash.setInterval(300);
    connect(&tmrFlash, &QTimer::timeout, this, &MainLogic::onFlashTimer);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &MainLogic::onClockTimer);
    caption = trading() ? "Velmora[Corvane]  " : "Velmora[Tessary]  ";
    loginCaption = "系統登入";
    resetSession();
    if (trading()) {
        applyLoggedOut(menus);
        // Without the market-making setting, the trade, quote and dealing menus stay hidden in the
        // trading edition.
        if (!marketMaking()) {
            menus.show(Menu::Trade, false);
            menus.show(Menu::BtnQuote, false);
            menus.show(Menu::BtnDealing, false);
        }
    } else {
        applyDeclarationSession(menus, false);
    }
    menus.show(Menu::ShowMaintenance, false);
}

// Clears the callbacks so that neither port can call into this object after it is destroyed.
MainLogic::~MainLogic() {
    msg_.onReceiveData = nullptr;
    msg_.onReceiveError = nullptr;
    file_.onAck = nullptr;
}

int MainLogic::answerTimeoutSeconds() const {
    return settings_.timeOutSeconds();
}

bool MainLogic::requestDownload(const std::string &formId, const std::string &fileCode, char mode,
                                const std::string &path) {
    // Inverts the port's result, so true means the port returned zero or false for the request.
    return !file_.requestDownload(formId, fileCode, mode, path);
}

bool MainLogic::requestUpload(const std::string &formId, const std::string &fileCode,
                              const std::string &path) {
    // The form id's first four characters are dropped from the log when it is longer than four;
    // for example "ABCD0012" is logged as "0012".
    log(L(" sHwnd [ ") + formId.substr(formId.size() > 4 ? 4 : 0) + L(" ] 上傳 FileCode [ ") +
        fileCode + L(" ] 檔案 [ ") + path + L(" ] 至 Gateway 中.."));
    return !file_.requestUpload(formId, fileCode, path);
}

void MainLogic::log(const std::string &text, int level) {
    shelllog::add(text, level);
}

std::string MainLogic::errorText(const std::string &functionCode, const std::string &status) const {
    return reference_.errorText(functionCode, status);
}

const ReferenceData &MainLogic::referenceData() const {
    const ReferenceData *tables = reference_.tables();
    // Uses the port's tables when it has any, and otherwise falls back to
    // `MainService::referenceData()`.
    return tables ? *tables : MainService::referenceData();
}

void MainLogic::setLoginIdentity(const std::string &userId, const std::string &brokerId,
                                 const std::string &password) {
    session.userId = userId;
    session.brokerId = brokerId;
    session.password = password;
}

// Only "Y", "y" or "1" count as on; an empty or missing setting is off.
bool MainLogic::marketMaking() const {
    std::string v = settings_.common(kMarketMakingKey);
    return v == "Y" || v == "y" || v == "1";
}

// Copies the session's counters and identity into a new `SessionServices` that shares `registry_`;
// counters 0 to 5 map in order to the order, trade, declaration, order-trade sequence, quote
// sequence and declaration sequence values. The start hooks run last, once the identity and the
// password check are in place.
void MainLogic::startSessionServices() {
    LoginCounters c;
    c.orderNo = session.orderNo;
    c.orderCounter = session.counters[0];
    c.tradeNo = session.counters[1];
    c.declarationNo = session.counters[2];
    c.orderTradeSeq = session.counters[3];
    c.quoteSeq = session.counters[4];
    c.declarationSeq = session.counters[5];
    services_ = std::make_unique<SessionServices>(c, &registry_);
    SessionIdentity id;
    id.userId = session.userId;
    id.userName = session.userName;
    id.brokerId = session.brokerId;
    id.brokerName = session.brokerName;
    id.userType = session.userType;
    id.terminalCode = session.terminalCode;
    id.businessDate = session.businessDate;
    id.traderCode = session.traderCode;
    id.userFolder = session.userFolder;
    id.permission = session.permission;
    id.quoteAlarmMark = session.quoteAlarmMark;
    id.tradingEdition = trading();
    id.firstLogin = session.firstLoginMark == 'F';
    services_->setIdentity(std::move(id));
    services_->setPasswordCheck(
        [this](std::string_view typed) { return Trim(typed) == Trim(session.password); });
    runSessionStartHooks(*this, *services_);
}

void MainLogic::refresh() {
    if (view_) view_->refresh();
}

// Queued on this object's event loop, so `service` runs after the caller returns and never
// re-enters the code that posted it; the lambda holds its own copy of the text.
void MainLogic::post(int command, const std::string &text) {
    QMetaObject::invokeMethod(
        this, [this, command, text] { service(command, text); }, Qt::QueuedConnection);
}

std::string MainLogic::now6() const {
    return QTime::currentTime().toString(QStringLiteral("hhmmss")).toStdString();
}

void MainLogic::resetSession() {
    // The session's services leave the registry before it is emptied.
    if (services_) runSessionEndHooks(*this, *services_);
    services_.reset();
    // Clears the identity, the counters and the logged-in flag together, so a new login starts
    // from empty state.
    session = SessionState{};
    downloadStatus.clear();
    // Seeds the status of each file the login flow waits on with 0.
    for (const char *code : {"017", "019", "002", "001", "008", "U00", "030"})
        downloadStatus[code] = 0;
    awaitedFile.clear();
    gatewayOverride.clear();
    dealNotices.clear();
    forcedLogout = false;
    registry_.Clear();
    tickerOn = false;
    tickerEntries.clear();
    quoteReminderHidden = false;
}

// The daily timer's interval is given in seconds and converted to milliseconds. The two posts run
// in order, so the system log is shown before the login starts.
void MainLogic::startUp() {
    tmrDailyTrade.setInterval(settings_.dailyTradeIntervalSeconds() * 1000);
    tmrDailyTrade.start();
    post(svc::cmdShowSystemLog);
    post(svc::cmdStartLogin);
}

void MainLogic::writeActivityLog(const std::string &text) {
    // The file name takes the date of the first write and is kept for every later write by this
    // object. Each line is appended in binary mode as "hh:mm:ss text\r\n".
    if (activityLogPath.empty()) {
        std::string dir = folders().log;
        activityLogPath = dir + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log";
    }
    std::ofstream out(activityLogPath, std::ios::binary | std::ios::app);
    if (out)
        out << QTime::currentTime().toString("hh:mm:ss").toStdString() << ' ' << text << "\r\n";
}

void MainLogic::sendToLogin(int code, const std::string &text) {
    if (DispatchTarget *w = registry_.FindByTag(svc::tag::login))
        w->ReceiveDispatchData(code, text);
}

// The quotation right given to the session's services follows the menu state, so it must be read
// after the permissions are applied.
void MainLogic::applyMenuPermissions() {
    if (trading())
        applyPermissions(menus, session.permission, session.quoteAlarmMark == 'T', marketMaking());
    else
        applyDeclarationSession(menus, true);
    if (services_) services_->setQuotationRight(menus.enabled(Menu::Quotation));
}

void MainLogic::applySessionMenusOff() {
    if (trading())
        applyLoggedOut(menus);
    else
        applyDeclarationSession(menus, false);
}

void MainLogic::closeAllChildren() {
    if (view_ && !view_->closeAllChildren()) log("N36 error", 2);
}

void MainLogic::startDailyTimers() {
    tmrDailyTrade.setInterval(settings_.dailyTradeIntervalSeconds() * 1000);
    tmrFileChanel.setInterval(settings_.fileChannelIntervalSeconds() * 1000);
    tmrDailyTrade.start();
    tmrFileChanel.start();
}

void MainLogic::stopDailyTimers() {
    tmrDailyTrade.stop();
    tmrFileChanel.stop();
}

// Draws the time at once, so the clock is not blank during the first second before the timer
// ticks.
void MainLogic::startClock() {
    onClockTimer();
    Timer1.start();
}

void MainLogic::resetQuoteReminder() {
    quoteReminderText.clear();
    quoteReminderColour = 0;
}

// ---- service commands -------------------------------------------------------------------

int MainLogic::service(int command, const std::string &text) {
    // Always returns 0; commands that have no case are ignored.
    switch (command) {
    case svc::cmdRelogin:
        login_->logout(LogoutMode::NoQuestion, [this] { post(svc::cmdStartLogin); });
        break;
    case svc::cmdLoginConnect:
        login_->connectAndLogin(text);
        break;
    case svc::cmdLoginClosed:
        // "EndPrg" only marks the program as ending, which lets `closeQuery` close without asking;
        // any other text returns the window to the logged-out state.
        if (text == "EndPrg") {
            programEnd = true;
        } else {
            session.loggedIn = false;
            loginCaption = "系統登入";
            menus.enable(Menu::Login, true);
            if (trading()) applyLoggedOut(menus);
            bottomText = L("系統未登入！");
            caption = "Velmora  ";
            refresh();
        }
        break;
    case svc::cmdSendRecord:
        sendRecord(text);
        break;
    case svc::cmdShowIdentity:
        // Appends to the caption, so each repeat of this command adds the broker and user again.
        caption += cp950::toUnicode(L("    證券商：") + session.brokerName + L("/使用者：") +
                                    session.userId)
                       .toStdString();
        refresh();
        break;
    case svc::cmdReactivate:
        if (view_) view_->reactivate(text);
        break;
    case svc::cmdChildClose:
        childClose(text);
        break;
    case svc::cmdWriteActivityLog:
        writeActivityLog(text);
        break;
    case svc::cmdOpenOrder:
        // The window is opened first, so a newly created order entry window is in the registry
        // when the notice is sent.
        if (view_) view_->openWindow(svc::tag::orderEntry);
        DispToChild(svc::tag::orderEntry, svc::dispOpenOrder, text);
        break;
    case svc::cmdOrderList502:
    case svc::cmdOrderList503:
    case svc::cmdOrderList504:
        // These lists go only to an order list window that is already open; otherwise the command
        // does nothing.
        if (registry_.FindByTag(svc::tag::orderList)) {
            if (view_) view_->openWindow(svc::tag::orderList);
            DispToChild(svc::tag::orderList, command, text);
        }
        break;
    case svc::cmdOrderEntryEnable: {
        // "T" disables order entry; any other text, empty included, enables it.
        bool on = text != "T";
        menus.enable(Menu::OrderEntry, on);
        menus.enable(Menu::BtnOrder, on);
        // The order list's continuous import sends orders itself: the strip stays hidden.
        if (view_ && services_ && services_->continuousImport &&
            registry_.FindByTag(svc::tag::orderEntry))
            view_->hideWindow(svc::tag::orderEntry);
        refresh();
        break;
    }
    case svc::cmdOrderDbReady:
        log("OrderDBReady");
        // After a first login (mark 'F') the menu permissions are not applied here.
        if (trading() && session.firstLoginMark != 'F') applyMenuPermissions();
        refresh();
        if (view_ && menus.enabled(Menu::BtnQuote)) view_->openWindowHidden(svc::tag::quotation);
        break;
    case svc::cmdQuoteReminder:
        quoteReminder(text);
        break;
    case svc::cmdStripText:
        stripCommand(text);
        break;
    case svc::cmdMarketNA:
        DispToChild(svc::tag::orderBook, svc::dispMarketNA, "N/A");
        break;
    case svc::cmdFileAck:
        fileAck(text);
        break;
    case svc::cmdPrintList:
        printList();
        break;
    case svc::cmdShowError:
        dialogs().error(nullptr, cp950::toUnicode(text));
        break;
    case svc::cmdStartLogin:
        startLoginOrLogout();
        break;
    case svc::cmdShowSystemLog:
        if (view_) view_->showSystemLog(true);
        break;
    case svc::cmdDealNotice:
        dealNotice(text);
        break;
    case svc::cmdUserMaintain:
        if (view_) view_->openWindow(svc::tag::userMaintain);
        break;
    default:
        break;
    }
    return 0;
}

void MainLogic::sendRecord(const std::string &record) {
    // The "03" prefix is the same two-character prefix that `onReceiveData` strips from incoming
    // records; secret fields are masked before the record is logged.
    std::string prefixed = "03" + record;
    msg_.send(prefixed);
    log(L("送出 ") + messageNameOf(prefixed) + "==>" + maskSecrets(prefixed, true));
}

// The text is "tag,id". A tag that does not parse stays 0. Tags in `kSelfFreeingTags` return
// before anything is freed, and without a comma there is no id, so nothing is freed.
void MainLogic::childClose(const std::string &text) {
    log("_ClildClose " + text);
    size_t comma = text.find(',');
    int tag = 0;
    ParseInt(text.substr(0, comma), tag);
    if (tag == svc::tag::announcement) {
        stripText.clear();
        refresh();
    }
    if (std::find(svc::kSelfFreeingTags.begin(), svc::kSelfFreeingTags.end(), tag) !=
        svc::kSelfFreeingTags.end())
        return;
    if (comma != std::string::npos && view_) view_->freeChild(text.substr(comma + 1));
}

// Each notice is kept, and the three panels show the newest first; for example, with two notices,
// panel 0 gets the second, panel 1 gets the first, and panel 2 keeps its old text.
void MainLogic::dealNotice(const std::string &text) {
    log(L("主程式收到 903 成交訊息=") + text);
    writeActivityLog(L("主程式收到 903 成交訊息"));
    dealNotices.push_back(text);
    for (size_t i = 0; i < 3; ++i) {
        if (i < dealNotices.size()) {
            const std::string &n = dealNotices[dealNotices.size() - 1 - i];
            statusPanels[i] = n;
            // Colour 1 or 2 depending on which of the two side marker texts the notice contains,
            // checked in that order; otherwise 0.
            panelColours[i] = n.find(L("買進")) != std::string::npos   ? 1
                              : n.find(L("賣出")) != std::string::npos ? 2
                                                                       : 0;
        }
    }
    if (view_) view_->playSound(settings_.common("SoundFile"));
    refresh();
}

void MainLogic::quoteReminder(const std::string &text) {
    // An empty reminder sets colour 3, and the flash timer then stops itself on its next tick.
    if (text.empty()) {
        quoteReminderText.clear();
        quoteReminderColour = 3;
    } else {
        quoteReminderText = text;
    }
    tmrFlash.start();
    if (!text.empty() && view_) view_->playSound(settings_.common("SoundFile"));
    // A reminder comes after every quotation change notice (from the book and the sheet): the
    // frame is drawn once for a burst of them.
    if (view_) view_->refreshSoon();
}

// For a real reminder, the colour toggles every 300 ms between 0 and either 2 (the text contains
// the sell marker) or 1. An empty text or the default label sets colour 3 and stops the flashing.
void MainLogic::onFlashTimer() {
    if (!quoteReminderText.empty() && quoteReminderText != L("報價提醒")) {
        flashOn_ = !flashOn_;
        bool sell = quoteReminderText.find(L("賣")) != std::string::npos;
        quoteReminderColour = flashOn_ ? (sell ? 2 : 1) : 0;
    } else {
        quoteReminderColour = 3;
        tmrFlash.stop();
    }
    refresh();
}

// An empty command stops the ticker and drops its entries, but keeps the last strip text; the
// announcement window's close clears that text.
void MainLogic::stripCommand(const std::string &text) {
    if (text.empty()) {
        tickerOn = false;
        tickerEntries.clear();
    } else {
        stripText = text;
        tickerOn = true;
    }
    refresh();
}

void MainLogic::onClockTimer() {
    clockText = QTime::currentTime().toString("hh:mm:ss").toStdString();
    refresh();
}

void MainLogic::printList() {
    PrintPages pages = layoutPrintPages(sharedPrintList());
    if (pages.pages.empty() || !view_) return;
    view_->showPrintPreview(pages.pages, pages.landscape);
}

// ---- dispatch ---------------------------------------------------------------------------

void MainLogic::onReceiveData(const std::string &prefixed) {
    // A record shorter than the two-character prefix is dropped.
    if (prefixed.size() < 2) return;
    dispatchRecord(prefixed.substr(2));
}

void MainLogic::onReceiveError(const std::string &text) {
    // A failure report quotes the record it could not send: mask it like every other log line.
    std::string shown = text;
    // For example, in "send failed->03..." only the text after "->" is masked; the part before the
    // arrow is kept as written. The error then forces a logout without asking.
    size_t arrow = text.find("->");
    if (arrow != std::string::npos)
        shown = text.substr(0, arrow + 2) + maskSecrets(text.substr(arrow + 2), true);
    log(shown, 2);
    forcedLogout = true;
    login_->logout(LogoutMode::Forced);
}

void MainLogic::forward(const std::string &record) {
    DispatchTarget *target = nullptr;
    RecordHeader h = RecordHeader::parse(record);
    // A record whose origin marker is the login one goes to the login window; every other record
    // goes to the window whose id it carries.
    if (h.originMarker() == "QAX ")
        target = registry_.FindByTag(svc::tag::login);
    else
        target = registry_.FindById(h.windowId());
    if (!target) {
        log(L("視窗已關閉，無法轉送訊息"));
        return;
    }
    // An exception from the window is caught and logged, so one faulty window does not stop the
    // dispatch of later records.
    try {
        target->ReceiveDispatchData(svc::dispRecord, record);
    } catch (...) {
        log(L("傳送視窗產生錯誤:") + record, 2);
    }
}

void MainLogic::DispToChild(int tag, int code, const std::string &text) {
    for (DispatchTarget *w : registry_.AllByTag(tag)) {
        // A window may close itself while handling a notice: skip it once it is gone.
        if (!registry_.Contains(w)) continue;
        try {
            w->ReceiveDispatchData(code, text);
        } catch (...) {
            log(L("主：DispToChild 通知錯誤[tag=") + std::to_string(tag) + "]", 2);
        }
    }
}

// ---- the dispatch table ------------------------------------------------------------------
//
// One row a function code: how the record is routed (handled here, or forwarded to the window
// whose id it carries and handled here only when it carries none), the windows of the tags it
// is passed on to with their dispatch code, and what the main window does itself. A code
// without a row is an answer and goes to the window whose id it carries.

namespace {
// Rows marked `Main` are handled here even when the record carries a window id.
enum class Route {
    Main,           // the main window's own record
    WindowElseMain, // an answer to a window when it carries a window id, else the main's
};
struct Notify {
    int tag;
    int code;
};
struct DispatchRow {
    std::string_view functionCode;
    Route route;
    std::vector<Notify> notify;
    void (MainLogic::*handler)(const std::string &record);
};

// The windows of the tags, each with dispRecord, after the notices given first.
std::vector<Notify> recordTo(std::initializer_list<int> tags, std::vector<Notify> first = {}) {
    // The given tags are appended after `first`. For example, "0524" notifies the market window
    // with `dispTradeNotice` before each `tradeRecord` tag gets `dispRecord`.
    for (int t : tags)
        first.push_back({t, svc::dispRecord});
    return first;
}

const std::vector<DispatchRow> &dispatchTable() {
    using M = MainLogic;
    namespace tag = svc::tag;
    namespace notify = svc::notify;
    // The lookup is a linear search that takes the first row with a matching code, so each code
    // appears in only one row.
    static const std::vector<DispatchRow> rows = {
        {"0115", Route::WindowElseMain, {}, &M::onFileReadyNotice},
        {"0122", Route::WindowElseMain, {}, &M::onFileRequestAnswer},
        {"0204", Route::Main, {}, &M::onSessionNotice},
        {"0298", Route::Main, {}, &M::onInfoServerNotice},
        {"0299", Route::Main, {}, &M::onHostNotice},
        {"0507", Route::Main, recordTo(notify::orderChange), nullptr},
        {"0509", Route::Main, {}, &M::onDailyOrdersAnswer},
        {"0512", Route::Main, {}, &M::onBroadcastNotice},
        {"0517", Route::Main, recordTo(notify::quotationChange), nullptr},
        {"0521", Route::WindowElseMain, {}, &M::onTraderListAnswer},
        {"0524", Route::Main, recordTo(notify::tradeRecord, {{tag::market, svc::dispTradeNotice}}),
         &M::onTradeTicker},
        {"0529", Route::WindowElseMain, {}, &M::onDailyTradesAnswer},
        {"0533", Route::Main, recordTo({tag::market}), nullptr},
        {"0534", Route::Main, recordTo(notify::marketChange), nullptr},
        {"0535", Route::Main, recordTo(notify::marketChange), nullptr},
        {"0536", Route::Main, recordTo({tag::market}), &M::indexNotice},
        {"0561", Route::Main, recordTo({tag::market}), nullptr},
    };
    return rows;
}
} // namespace

void MainLogic::dispatchRecord(const std::string &record) {
    const RecordHeader header = RecordHeader::parse(record);
    const std::string &fc = header.functionCode;
    log(L("收到 ") + messageNameOf("03" + record) + "==>[S" + header.status + "]" + record);
    // `abortWait` runs before the answer is handled, so the login flow's wait is over before it
    // reads the result.
    if (fc == records::LoginAnswer.functionCode) {
        // The only record that counts before the login has succeeded.
        login_->abortWait();
        login_->loginAnswer(record);
        return;
    }
    // Before a successful login every other record is dropped, including records that have no
    // table row.
    if (!session.loggedIn) return;
    const auto &table = dispatchTable();
    auto row = std::find_if(table.begin(), table.end(),
                            [&](const DispatchRow &r) { return r.functionCode == fc; });
    if (row == table.end()) return forward(record);
    // A window id of "0000" means the record is not for a window, so its handler here runs.
    if (row->route == Route::WindowElseMain && header.windowId() != "0000") return forward(record);
    // Windows are notified before the main window's own handler runs.
    for (const Notify &n : row->notify)
        DispToChild(n.tag, n.code, record);
    if (row->handler) (this->*row->handler)(record);
}

void MainLogic::onFileReadyNotice(const std::string &record) {
    std::string code = RecordView(records::FileReadyNotice, record).raw("fileCode");
    if (!isSafeFileCode(code)) {
        log(L("主：檔案代碼不正確[") + code + "]", 1);
        return;
    }
    // Code "001" is stored as Error.tbl and code "090" as Archive.zlb in the download folder;
    // every other code is stored under its own name in the system data folder.
    std::string name = code == "001" ? "Error.tbl" : code;
    std::string dir = folders().systemData;
    if (code == "090") {
        name = "Archive.zlb";
        dir = folders().download;
        // Marks the archive as requested; `fileAck` installs an update only when this flag is set.
        updateRequested_ = true;
    }
    file_.requestDownload("00000000", code, ' ', dir + name);
}

void MainLogic::onFileRequestAnswer(const std::string &record) {
    const std::string status = RecordHeader::parse(record).status;
    // On a status other than "0000", the status is stored under the file the login is waiting for,
    // or -99 when it does not parse, and the login flow is told. With no awaited file the answer
    // is only logged.
    if (status == "0000") return;
    log(L("主：收到 F22 不正確回應[") + awaitedFile + "]", 1);
    int st = 0;
    if (!awaitedFile.empty()) {
        downloadStatus[awaitedFile] = ParseInt(status, st) ? st : -99;
        login_->fileStatusSet(awaitedFile);
    }
}

void MainLogic::onSessionNotice(const std::string &record) {
    // Only status "0001" forces the logout; the login starts again afterwards through a queued
    // command.
    if (RecordHeader::parse(record).status != "0001") return;
    dialogs().information(nullptr, U("相同的使用者登入,您將被切斷連線！"));
    forcedLogout = true;
    login_->logout(LogoutMode::Forced, [this] { post(svc::cmdStartLogin); });
}

void MainLogic::onInfoServerNotice(const std::string &record) {
    const std::string status = RecordHeader::parse(record).status;
    // "0000" closes every child window and leaves only the partial menu set; "0001" and "0002"
    // force a logout; any other status is ignored.
    if (status == "0000") {
        if (view_ && view_->closeAllChildren())
            log(L("完成關閉各視窗"));
        else
            log("N36 error", 2);
        if (trading()) applyPartialSet(menus);
        resetQuoteReminder();
        refresh();
        dialogs().information(nullptr, U("資訊伺服器與QAX主機失去連線\r\n您將僅能使用部份功能！"));
    } else if (status == "0001" || status == "0002") {
        dialogs().information(nullptr, status == "0001"
                                           ? U("系統已恢復連線，請重新登入！")
                                           : U("系統已恢復連線，請於三分鐘後重新登入！"));
        forcedLogout = true;
        login_->logout(LogoutMode::Forced);
    }
}

void MainLogic::onHostNotice(const std::string &record) {
    // Only "0201" switches to the partial menu set; every other status is just logged.
    if (RecordHeader::parse(record).status == "0201") {
        if (trading()) applyPartialSet(menus);
        resetQuoteReminder();
        refresh();
        log(L("資訊伺服器 Linux Server 無法與主機連線，僅能使用部份功能！"), 1);
    } else {
        log(L("主：主機未恢復連線，無法執行本指令"), 1);
    }
}

void MainLogic::onDailyOrdersAnswer(const std::string &record) {
    dailyAnswer(record, true);
}

void MainLogic::onDailyTradesAnswer(const std::string &record) {
    dailyAnswer(record, false);
}

void MainLogic::onBroadcastNotice(const std::string &) {
    log(L("主：收到廣播訊息"));
    // The acknowledgement for code "030" comes back to `fileAck`, which reads the bulletin.
    file_.requestDownload("00000000", "030", ' ', folders().systemData + "Bulletin.dat");
}

void MainLogic::onTraderListAnswer(const std::string &record) {
    const std::string status = RecordHeader::parse(record).status;
    // A status that does not parse stays -1 and is logged as received. On 0, the list is
    // downloaded to a file named "034", which `fileAck` then reads.
    int st = -1;
    ParseInt(status, st);
    if (st == 0) {
        std::string code = RecordView(records::TraderListAnswer, record).raw("fileCode");
        if (isSafeFileCode(code))
            file_.requestDownload("00000000", code, ' ', folders().systemData + "034");
        else
            log(L("主：檔案代碼不正確[") + code + "]", 1);
    } else if (st == 1) {
        log(L("下載 交易員名單回應[尚無資料]"));
    } else if (st == 2) {
        log(L("下載 交易員名單回應[使用者無權限]"));
    } else {
        log(L("下載 交易員名單回應[") + status + "]");
    }
}

void MainLogic::onTradeTicker(const std::string &record) {
    if (tickerOn) tradeTicker(record);
}

// On success, the code is remembered so that `fileAck` can tell this download's acknowledgement
// apart; the menu item stays disabled until that acknowledgement arrives.
void MainLogic::dailyAnswer(const std::string &record, bool orders) {
    const std::string status = RecordHeader::parse(record).status;
    std::string code =
        RecordView(orders ? records::DailyOrdersAnswer : records::DailyTradesAnswer, record)
            .raw("fileCode");
    int st = -1;
    if (!ParseInt(status, st)) st = -1;
    const char *what = orders ? "下載 Daily Order 回應[" : "下載 Daily Trade 回應[";
    if (st == 0) {
        if (!isSafeFileCode(code)) {
            log(L("主：檔案代碼不正確[") + code + "]", 1);
            return;
        }
        (orders ? lastDailyOrdersCode : lastDailyTradesCode) = code;
        file_.requestDownload("00000000", code, ' ',
                              folders().systemData +
                                  (orders ? "DailyOrders.dat" : "DailyTrades.dat"));
        return;
    }
    std::string text = L(what) + (st == 1   ? L("尚無資料]")
                                  : st == 2 ? L("使用者無權限]")
                                            : status + "]");
    Menu item = orders ? Menu::DailyOrders : Menu::DailyTrades;
    // The menu and the timer only send a request while the item is enabled, and the menu disables
    // its item first. So a failure is shown and the item re-enabled only when the item is
    // disabled; otherwise the failure is dropped without a log line.
    if (!menus.enabled(item)) {
        log(text);
        dialogs().information(nullptr, cp950::toUnicode(text));
        menus.enable(item, true);
        refresh();
    }
}

void MainLogic::indexNotice(const std::string &record) {
    RecordView totals(records::MarketTotals, record);
    // Both indexes in hundredths: the change is exact, never a rounded difference.
    const std::string cur = totals.text("currentIndex");
    const std::optional<long long> c = totals.scaled("currentIndex");
    // The index is hidden when it is empty, all zeros, or does not parse; a missing previous index
    // counts as 0.
    if (cur.empty() || cur == "00000.00" || !c) {
        indexVisible = false;
    } else {
        indexVisible = true;
        const long long p = totals.scaled("previousIndex").value_or(0);
        if (*c == p) {
            indexValue.clear();
            indexChange.clear();
            indexDirection = 0;
        } else {
            // For example, current 1234567 and previous 1230000 give direction 1 and a change of
            // 4567 hundredths, formatted with two places after the up marker.
            indexValue = FormatScaled(*c, 2);
            indexDirection = *c > p ? 1 : -1;
            indexChange = (*c > p ? "▲" : "▼") + FormatScaled(*c > p ? *c - p : p - *c, 2);
        }
    }
    if (view_) view_->refreshSoon();
}

// Keeps one entry per stock, newest first. The key includes the two spaces after the stock, so a
// notice for stock "12" does not remove the entry for "123".
void MainLogic::tradeTicker(const std::string &record) {
    static const FieldRef stockField(records::TradeNotice, "stock"),
        priceField(records::TradeNotice, "price"), timeField(records::TradeNotice, "time");
    std::string stock = stockField.raw(record);
    std::string priceText = priceField.raw(record);
    // The first six characters of the time field: "hhmmss".
    std::string time = timeField.raw(record).substr(0, 6);
    // The price is read in hundredths; if it does not parse, the notice is logged and dropped.
    std::optional<long long> price = ScaleDecimal(priceText, 2);
    if (!price) {
        log(L("主：0524 成交行情通知的利率轉換錯誤[") + priceText + "]", 1);
        return;
    }
    // Missing time characters become empty parts rather than an out-of-range substring; for
    // example "093105" reads "09:31:05".
    auto part = [&](std::size_t at) { return at < time.size() ? time.substr(at, 2) : ""; };
    std::string entry = L("《") + stock + "  " + part(0) + ":" + part(2) + ":" + part(4) + "  " +
                        FormatScaled(*price, 2) + L("》");
    const std::string key = L("《") + stock + "  ";
    std::erase_if(tickerEntries,
                  [&](const std::string &e) { return e.compare(0, key.size(), key) == 0; });
    tickerEntries.insert(tickerEntries.begin(), entry);
    if (view_) view_->refreshSoon();
}

// The program update: unpack the archive into the new program folder, then end the program.
// Nothing in the archive is run; the archive may only write inside that folder.
void MainLogic::installUpdate() {
    stripText = L("完成下載新版程式，開始建立新版程式  ");
    tickerOn = false;
    refresh();
    const std::string folder = folders().root + "Prg";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // When the folder cannot be created, the program ends at once. In every other case it also
    // ends, after the unpack or after the missing archive has been reported.
    if (ec) {
        dialogs().error(nullptr, cp950::toUnicode(L("無法建立程式目錄 ") + folder + "\r\n" +
                                                  L("請通知系統人員檢查")));
        programEnd = true;
        if (view_) view_->endProgram();
        return;
    }
    stripText = L("建立新版程式目錄 ") + folder;
    refresh();
    const std::string archive = folders().download + "Archive.zlb";
    if (!std::filesystem::exists(archive)) {
        dialogs().error(nullptr, cp950::toUnicode(L("無法解壓縮新版程式檔案 ") + folder + "\r\n" +
                                                  L("請通知系統人員檢查")));
    } else {
        log(L("開始壓縮檔案  ->") + archive);
        log(L("解壓縮檔案目錄->") + folder);
        update::UnpackResult r = update::UnpackUpdateArchive(archive, folder);
        if (!r.ok) {
            log(L("新版程式檔案不正確[") + r.error + "]", 2);
            dialogs().error(nullptr, cp950::toUnicode(L("無法解壓縮新版程式檔案 ") + folder +
                                                      "\r\n" + L("請通知系統人員檢查")));
        }
        log(L("關閉壓縮程式"));
    }
    programEnd = true;
    if (view_) view_->endProgram();
}

// ---- file acknowledgements --------------------------------------------------------------

void MainLogic::onFileTransferAck(const std::string &formId, const std::string &fileCode,
                                  const std::string &status, const std::string &description) {
    // The heartbeat code "999" is not logged here, so it does not flood the log every interval.
    if (fileCode != "999")
        log("Code=" + fileCode + " Status=" + status + " Des=" + description + " FormID=" + formId);
    if (!isSafeFileCode(fileCode)) {
        log(L("主：檔案代碼不正確[") + fileCode + "]", 1);
        return;
    }
    // Builds text in the layout `fileAck` reads, with the status first and the file code after it,
    // cut to at most 100 characters.
    std::string text = (status + fileCode + "0" + "FileName").substr(0, 100);
    // The FormID is the requester's origin id: its marker and window id, as in a record header.
    RecordHeader origin;
    origin.originId = formId;
    const std::string wid = origin.windowId();
    if (origin.originMarker() == "QAX ") {
        sendToLogin(svc::dispFileAck, text);
    } else if (wid != "0000" && !wid.empty()) {
        if (DispatchTarget *w = registry_.FindById(wid))
            w->ReceiveDispatchData(svc::dispFileAck, text);
        else
            log(L("視窗已關閉，無法轉送訊息"));
    } else {
        // The main window's own requests use the form id "00000000". Their acknowledgements are
        // handled at once through `service`, not queued.
        service(svc::cmdFileAck, text);
    }
}

void MainLogic::fileAck(const std::string &text) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    // A status that does not parse becomes -99.
    int status = -99;
    if (!ParseInt(statusField.raw(text), status)) status = -99;
    const std::string code = codeField.raw(text);
    // The files the login flow waits on: the status is stored and the login flow is told, which
    // ends the handling.
    static const char *waited[] = {"017", "019", "002", "001", "008", "U00"};
    for (const char *w : waited) {
        if (code == w) {
            downloadStatus[code] = status;
            login_->fileStatusSet(code);
            return;
        }
    }
    if (code == "106" || code == "105") {
        bool orders = code == "106";
        std::string path = orders ? reportOrdersPath_ : reportQuotesPath_;
        const char *what = orders ? "今天收到的委託單明細資料" : "今天的報價明細資料";
        QString w = U(what);
        // Status 0 reports the saved path that `menuReportDownload` stored; 1 and 2 report that no
        // data is available yet and that the user lacks the right. Any other status shows nothing.
        if (status == 0)
            dialogs().information(nullptr,
                                  U("下載「") + w + U("」存檔\r\n") + cp950::toUnicode(path));
        else if (status == 1)
            dialogs().information(
                nullptr, U("下載「") + w + U("」尚無資料\r\n需等報表作業(約16:30)完成後再執行"));
        else if (status == 2)
            dialogs().information(nullptr, U("下載「") + w + U("」尚無資料\r\n您無權限使用本功能"));
        return;
    }
    if (code == "030") {
        downloadStatus[code] = status;
        login_->fileStatusSet(code);
        readBulletin();
        return;
    }
    if (code == "090") {
        // The update runs only for an archive this terminal asked for and received whole.
        bool asked = updateRequested_;
        updateRequested_ = false;
        // The flag is cleared before it is checked, so a second acknowledgement for the same
        // request cannot start another install.
        if (!asked || status != 0) {
            log(L("主：新版程式檔案未完成下載[") + std::to_string(status) + "]", 1);
            return;
        }
        installUpdate();
        return;
    }
    if (code == "034") {
        readTraderList(folders().systemData + "034");
        return;
    }
    // The codes saved by `dailyAnswer` identify the daily downloads; an empty saved code never
    // matches.
    if (!lastDailyOrdersCode.empty() && code == lastDailyOrdersCode) {
        if (!menus.enabled(Menu::DailyOrders)) {
            menus.enable(Menu::DailyOrders, true);
            dialogs().information(nullptr, U("下載委託 DailyOrders.dat \r\n") +
                                               cp950::toUnicode(folders().systemData));
        }
        refresh();
        return;
    }
    if (!lastDailyTradesCode.empty() && code == lastDailyTradesCode) {
        if (!menus.enabled(Menu::DailyTrades)) {
            menus.enable(Menu::DailyTrades, true);
            dialogs().information(nullptr, U("下載 DailyTrades.dat \r\n") +
                                               cp950::toUnicode(folders().systemData));
        }
        refresh();
        return;
    }
    if (code == "999" && status == 1) {
        log("File Channel HeartBeating... Time Interval [ " +
            std::to_string(settings_.fileChannelIntervalSeconds()) + " Sec ]");
    }
}

void MainLogic::readBulletin() {
    std::string path = folders().systemData + "Bulletin.dat";
    std::optional<std::string> bytes = ReadWholeFile(path);
    // A missing bulletin is created empty, and nothing is announced.
    if (!bytes) {
        std::ofstream create(path, std::ios::binary);
        return;
    }
    const std::vector<std::string> lines = SplitLines(*bytes);
    // An urgent announcement: a title line of category 99.
    bool any = std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return records::BulletinLine.raw(l, "kind") == "01" &&
               records::BulletinLine.raw(l, "category") == "99";
    });
    if (!any) return;
    // A closed announcement window is opened, since it reads the bulletin itself; an open one is
    // notified instead.
    if (!registry_.FindByTag(svc::tag::announcement)) {
        if (view_) view_->openWindow(svc::tag::announcement);
    } else {
        try {
            DispToChild(svc::tag::announcement, svc::dispBulletin, std::string());
        } catch (...) {
            log(L("主：無法通知公告視窗"), 1);
        }
    }
}

void MainLogic::readTraderList(const std::string &path) {
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        writeActivityLog("File Error: 034");
        return;
    }
    const std::vector<std::string> lines = SplitLines(*bytes);
    static const FieldRef userField(records::TraderListLine, "userId"),
        brokerField(records::TraderListLine, "broker"),
        traderField(records::TraderListLine, "traderNo");
    for (const std::string &l : lines) {
        // The first line matching both the user and the broker gives the trader code. The file is
        // removed afterwards whether or not a line matched.
        if (userField.text(l) == session.userId && brokerField.raw(l) == session.brokerId) {
            session.traderCode = traderField.raw(l);
            // The windows read it from the session's identity, which the list may follow.
            if (services_) {
                SessionIdentity id = services_->identity();
                id.traderCode = session.traderCode;
                services_->setIdentity(std::move(id));
            }
            break;
        }
    }
    std::error_code ec;
    fs::remove(path, ec);
}

// ---- menu actions and timers ------------------------------------------------------------

void MainLogic::startLoginOrLogout() {
    login_->start();
}

static std::string brokerQueryKey(const std::string &brokerId) {
    // Broker ids that start with '9' use `Mid(brokerId, 1, 2)` followed by "00"; all others use
    // `Mid(brokerId, 1, 3)` followed by "0".
    if (!brokerId.empty() && brokerId[0] == '9') return Mid(brokerId, 1, 2) + "00";
    return Mid(brokerId, 1, 3) + "0";
}

void MainLogic::menuDailyOrders() {
    if (!session.loggedIn) return;
    // The item is disabled until the answer or the file acknowledgement comes, which blocks repeat
    // requests and the timer's requests.
    menus.enable(Menu::DailyOrders, false);
    refresh();
    sendRecord(
        RecordBuilder(records::DailyOrdersRequest).status(brokerQueryKey(session.brokerId)).str());
}

void MainLogic::menuDailyTrades() {
    if (!session.loggedIn) return;
    menus.enable(Menu::DailyTrades, false);
    refresh();
    sendRecord(RecordBuilder(records::DailyTradesRequest).str());
}

void MainLogic::menuReportDownload(bool orders) {
    if (!session.loggedIn) return;
    // The dated path is stored so that the acknowledgement for "106" or "105" can show where the
    // file was saved.
    std::string name = QDate::currentDate().toString("yyyyMMdd").toStdString() + "-" +
                       (orders ? "RcvOrdersHistory.txt" : "RcvQuotesHistory.txt");
    std::string path = folders().download + name;
    (orders ? reportOrdersPath_ : reportQuotesPath_) = path;
    file_.requestDownload("00000000", orders ? "106" : "105", ' ', path);
}

void MainLogic::onDailyTradeTimer() {
    if (!session.loggedIn) return;
    // Without either permission the timer stops, and it starts again only through
    // `startDailyTimers` or `startUp`.
    if (!(session.permission & (P8 | P1))) {
        tmrDailyTrade.stop();
        return;
    }
    // A request still pending, shown by a disabled item, skips this tick. Old files are deleted
    // before both requests are sent again.
    if (!menus.enabled(Menu::DailyOrders) || !menus.enabled(Menu::DailyTrades)) return;
    std::error_code ec;
    fs::remove(folders().systemData + "DailyTrades.dat", ec);
    fs::remove(folders().systemData + "DailyOrders.dat", ec);
    sendRecord(RecordBuilder(records::DailyTradesRequest).str());
    sendRecord(
        RecordBuilder(records::DailyOrdersRequest).status(brokerQueryKey(session.brokerId)).str());
}

void MainLogic::onFileChannelTimer() {
    // A download of code "999" serves as the file channel heartbeat; `fileAck` logs it when its
    // status is 1.
    file_.requestDownload("00000000", "999", ' ', folders().download + "999");
}

// ---- day files ------------------------------------------------------------------------

void MainLogic::nameDayFiles() {
    // File `i` is named from the log folder, the letter at `i` and the business date; for example,
    // entry 0 with business date D becomes "Q" + D + ".log".
    static const char *letters[] = {"Q", "T", "OA", "OB", "C"};
    for (size_t i = 0; i < dayLogFiles.size(); ++i)
        dayLogFiles[i] = folders().log + letters[i] + session.businessDate + ".log";
}

void MainLogic::cleanupOldFiles() {
    using namespace std::chrono;
    // Log files last written seven days ago or earlier are removed. Errors land in `ec` and are
    // ignored, so a missing folder simply yields no entries.
    const auto limit = fs::file_time_type::clock::now() - hours(24 * 7);
    std::error_code ec;
    const std::string logDir = folders().log;
    for (const auto &e : fs::directory_iterator(logDir, ec)) {
        if (e.is_regular_file(ec) && e.path().extension() == ".log" &&
            e.last_write_time(ec) <= limit)
            fs::remove(e.path(), ec);
    }
    const std::string cutoff =
        QDate::currentDate().addDays(-7).toString("yyyy-MM-dd").toStdString();
    std::vector<std::string> bases = {logDir + "FIX"};
    if (!attemptBase.empty() && attemptBase != bases[0]) bases.push_back(attemptBase);
    for (const std::string &base : bases) {
        for (const char *subdir : {"plog", "sess", "slide"}) {
            fs::path dir = fs::path(base) / subdir;
            for (const auto &e : fs::directory_iterator(dir, ec)) {
                std::string name = e.path().filename().string();
                // Folder names in the "yyyy-MM-dd" form compare in date order as strings. Only
                // folders with names longer than nine characters that sort before the cutoff have
                // their old files removed.
                if (name.size() <= 9 || name >= cutoff || !e.is_directory(ec)) continue;
                for (const auto &f : fs::directory_iterator(e.path(), ec))
                    if (f.is_regular_file(ec) && f.last_write_time(ec) <= limit)
                        fs::remove(f.path(), ec);
            }
            // The second pass removes any such folder that is now empty, whatever its date.
            for (const auto &e : fs::directory_iterator(dir, ec)) {
                std::string name = e.path().filename().string();
                if (name.size() > 9 && e.is_directory(ec) && fs::is_empty(e.path(), ec)) {
                    fs::remove(e.path(), ec);
                    log(L("刪除過期目錄 ") + dir.string() + "/" + name);
                }
            }
        }
    }
}

bool MainLogic::closeQuery() {
    // When the program has been marked to end, it closes without asking; otherwise the user is
    // asked to confirm.
    if (programEnd) {
        log(L("mbEndPrg 強制結束程式"));
        return true;
    }
    return dialogs().ask(nullptr, U("確定離開系統？"));
}
