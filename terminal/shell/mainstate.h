// The main window's state: what the frame renders, what the login flow moves and what the
// dispatch keeps. MainLogic holds it privately; the frame reads it (MainLogic::state()), the login
// flow changes it through LoginHost.
#pragma once

#include "shell/edition.h"
#include "shell/mainwindow_menus.h"
#include "shell/mainwindow_ports.h"

#include <QTimer>
#include <array>
#include <map>
#include <string>
#include <vector>

struct SessionState {
    bool loggedIn = false;
    bool partial = false;
    std::string userId;
    std::string userName;
    std::string brokerId;
    std::string brokerName;
    std::string userType;
    std::string terminalCode;
    std::string businessDate;
    // last order number (4), last trade, last declaration, last order/trade sequence, last
    // quotation sequence, last declaration sequence: each as received minus one (the order
    // number read as a number; 0 - 1 when it holds letters).
    std::array<int, 6> counters{};
    // The last order number as received: four characters of 0-9, A-Z, a-z.
    std::string orderNo;
    int permission = 0;
    std::string password; // as typed; memory only
    bool rememberPassword = false;
    char firstLoginMark = 'A';
    char quoteAlarmMark = 'F';
    std::string traderCode;
    std::string userFolder;
};

struct MainState {
    SessionState session;
    MenuSet menus;
    std::string caption;
    std::array<std::string, 4> statusPanels;
    std::array<int, 3> panelColours{}; // 0 blue, 1 red, 2 green (deal notices)
    std::string bottomText;
    std::string loginCaption; // 系統登入 / 系統登出 (UTF-8)
    std::string stripText;    // the announcement strip's first line (code page 950)
    bool tickerOn = false;
    std::vector<std::string> tickerEntries; // display texts, newest first
    bool indexVisible = false;
    std::string indexValue, indexChange; // change starts with ▲ or ▼ (UTF-8)
    int indexDirection = 0;              // 1 rise (red), -1 fall (green)
    std::string quoteReminderText;       // code page 950; empty = the label's own text
    bool quoteReminderHidden = false;
    int quoteReminderColour = 0; // 0 black, 1 red, 2 green, 3 grey
    std::string clockText;
    bool functionBarVisible = false;
    std::vector<std::string> dealNotices;
    std::map<std::string, int> downloadStatus; // -1 waiting
    std::string awaitedFile;
    bool forcedLogout = false;
    bool programEnd = false;
    std::string gatewayOverride;
    std::string attemptBase; // the FIX base directory of the connection in use
    std::string activityLogPath;
    std::array<std::string, 5> dayLogFiles; // Q, T, OA, OB, C
    std::string lastDailyOrdersCode, lastDailyTradesCode;
    std::string versionCaption;

    // Daily downloads, file channel heartbeat, quote reminder flashing, clock.
    QTimer tmrDailyTrade, tmrFileChanel, tmrFlash, Timer1;
};

// What the login flow (and the login window) reaches of the main window: the state it moves and
// the steps of the main window it runs.
class LoginHost {
  public:
    virtual ~LoginHost() = default;
    virtual MainState &loginState() = 0;
    virtual Edition edition() const = 0;
    bool tradingEdition() const { return edition() == Edition::Trading; }
    virtual MessageChannelPort &messageChannel() = 0;
    virtual FileChannelPort &fileChannel() = 0;
    virtual SettingsPort &settings() = 0;
    virtual ReferencePort &reference() = 0;
    virtual MainViewPort *view() = 0;
    virtual ShellFolders folders() const = 0;
    virtual void log(const std::string &text, int level = 0) = 0;
    virtual int service(int command, const std::string &text) = 0;
    // Posts a service command (runs after the current event).
    virtual void post(int command, const std::string &text = std::string()) = 0;
    virtual void refresh() = 0;
    virtual void writeActivityLog(const std::string &text) = 0;
    virtual void sendToLogin(int code, const std::string &text) = 0;
    virtual void applyMenuPermissions() = 0;
    virtual void applySessionMenusOff() = 0;
    virtual void closeAllChildren() = 0;
    virtual void nameDayFiles() = 0;
    virtual void cleanupOldFiles() = 0;
    virtual void startDailyTimers() = 0;
    virtual void stopDailyTimers() = 0;
    virtual void startClock() = 0;
    virtual void resetQuoteReminder() = 0;
    virtual void resetSession() = 0;
    virtual void startSessionServices() = 0;
};
