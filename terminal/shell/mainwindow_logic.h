// The main window's logic, without widgets: the session state, the window registry, the
// service commands, the dispatch of received records and file acknowledgements, the
// permissions and menu states, the timers, the deal notices, the strip, the index fields, the
// trade ticker, the bulletin, the print list and the activity log. The login, connection and
// logout procedures live in LoginFlow (login_flow.h), which reaches this class only as a
// LoginHost. The state itself (MainState, mainstate.h) is private: the frame reads it through
// state().
//
// Everything runs on the UI thread. The frame (TfrmQAXMain) renders what this class exposes and
// calls it from its menus; tests drive it with fake ports.
#pragma once

#include "shell/mainstate.h"
#include "shell/mainwindow_menus.h"
#include "shell/mainwindow_ports.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "shell/session_services.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LoginFlow;

// The process-wide print list a window fills before it sends cmdPrintList.
std::vector<std::string> &sharedPrintList();

// Pages of the print list: the six header lines, an empty line, a page's body lines, an empty
// line and the footer; lines joined by "\r". Landscape when the third line is longer than 120.
struct PrintPages {
    std::vector<std::string> pages;
    bool landscape = false;
};
PrintPages layoutPrintPages(const std::vector<std::string> &lines);

// The record text with every password masked, as written to logs. Takes a text with or
// without the system prefix ("03"/two characters) as `prefixed` says.
std::string maskSecrets(const std::string &text, bool prefixed);

// The message name of a text with the system prefix (the terminal's family table).
std::string messageNameOf(const std::string &prefixed);

// True when a file code from the gateway may name a local file: three letters or digits.
bool isSafeFileCode(const std::string &code);

class MainLogic : public QObject, public MainService, public LoginHost, private MainState {
    Q_OBJECT
  public:
    MainLogic(Edition edition, MessageChannelPort &msg, FileChannelPort &file,
              SettingsPort &settings, ReferencePort &reference, QObject *parent = nullptr);
    ~MainLogic() override;

    void setView(MainViewPort *view) { view_ = view; }
    Edition edition() const override { return edition_; }
    bool trading() const { return edition_ == Edition::Trading; }

    // MainService
    int service(int command, const std::string &text) override;
    WindowRegistry &registry() override { return registry_; }
    int answerTimeoutSeconds() const override;
    bool requestDownload(const std::string &formId, const std::string &fileCode, char mode,
                         const std::string &path) override;
    bool requestUpload(const std::string &formId, const std::string &fileCode,
                       const std::string &path) override;
    void log(const std::string &text, int level = 0) override;
    std::string errorText(const std::string &functionCode,
                          const std::string &status) const override;
    ShellFolders folders() const override { return settings_.folders(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::string setting(const std::string &key) const override { return settings_.common(key); }
    void setSetting(const std::string &key, const std::string &value) override {
        settings_.setCommon(key, value);
    }
    std::string settingIn(const std::string &section, const std::string &key) const override {
        return settings_.value(section, key);
    }
    void setSettingIn(const std::string &section, const std::string &key,
                      const std::string &value) override {
        settings_.setValue(section, key, value);
    }
    const ReferenceData &referenceData() const override;
    SessionServices *sessionServices() override { return services_.get(); }
    bool closingAllWindows() const override { return closingAllWindows_; }
    bool openWindow(int tag) override { return view_ && view_->openWindow(tag); }
    // The frame says when it closes all its windows.
    void setClosingAllWindows(bool on) { closingAllWindows_ = on; }
    // True when the start-up setting keeps the market-making menu and buttons on screen.
    bool marketMaking() const;
    // The full login hands out the session services; the reset takes them back.
    void startSessionServices() override;

    // What the frame renders and tests read.
    const MainState &state() const { return *this; }
    // The few changes the frame makes itself.
    void setGatewayOverride(const std::string &address) { gatewayOverride = address; }
    void markProgramEnd() { programEnd = true; }
    void setVersionCaption(const std::string &text) { versionCaption = text; }
    void showMaintenanceItem() { menus.show(Menu::ShowMaintenance, true); }
    // The login window's typed identity (user ID, broker ID, password as typed).
    void setLoginIdentity(const std::string &userId, const std::string &brokerId,
                          const std::string &password);

    // Events of the channels (UI thread).
    void onReceiveData(const std::string &prefixed);
    void onReceiveError(const std::string &text);
    void onFileTransferAck(const std::string &formId, const std::string &fileCode,
                           const std::string &status, const std::string &description);
    // A received record without its prefix.
    void dispatchRecord(const std::string &record);
    // Sends a record to every registered window of a tag.
    void DispToChild(int tag, int code, const std::string &text);

    // Menu actions that do not open a window.
    void startLoginOrLogout(); // 系統登入 / 系統登出
    void menuDailyOrders();
    void menuDailyTrades();
    void menuReportDownload(bool orders);
    // Before closing the program: false cancels the close. Logs out when logged in and frees
    // the children; `done` runs when the program may end.
    bool closeQuery();

    // The reset procedure (start-up and logout).
    void resetSession() override;
    // Start-up: the timers that run from the start and the posted start-up commands.
    void startUp();

    // State the frame renders.
    SettingsPort &settings() override { return settings_; }
    ReferencePort &reference() override { return reference_; }
    MessageChannelPort &messageChannel() override { return msg_; }
    FileChannelPort &fileChannel() override { return file_; }
    MainViewPort *view() override { return view_; }
    LoginFlow &login() { return *login_; }

    // Steps the login flow shares (LoginHost).
    void writeActivityLog(const std::string &text) override;
    void refresh() override;
    void sendToLogin(int code, const std::string &text) override;
    void applyMenuPermissions() override;
    void applySessionMenusOff() override;
    void closeAllChildren() override;
    void nameDayFiles() override;
    void cleanupOldFiles() override;
    void startDailyTimers() override;
    void stopDailyTimers() override;
    void startClock() override;
    void resetQuoteReminder() override;
    // Posts a service command to itself (runs after the current event).
    void post(int command, const std::string &text = std::string()) override;

    // What the main window does itself with a record of the dispatch table.
    void onFileReadyNotice(const std::string &record);   // 0115
    void onFileRequestAnswer(const std::string &record); // 0122
    void onSessionNotice(const std::string &record);     // 0204
    void onInfoServerNotice(const std::string &record);  // 0298
    void onHostNotice(const std::string &record);        // 0299
    void onDailyOrdersAnswer(const std::string &record); // 0509
    void onBroadcastNotice(const std::string &record);   // 0512
    void onTraderListAnswer(const std::string &record);  // 0521
    void onTradeTicker(const std::string &record);       // 0524
    void onDailyTradesAnswer(const std::string &record); // 0529
    void indexNotice(const std::string &record);         // 0536

  private:
    MainState &loginState() override { return *this; }
    void installUpdate();

    void sendRecord(const std::string &record);
    void fileAck(const std::string &text);
    void childClose(const std::string &text);
    void dealNotice(const std::string &text);
    void quoteReminder(const std::string &text);
    void stripCommand(const std::string &text);
    void printList();
    void tradeTicker(const std::string &record);
    void readBulletin();
    void readTraderList(const std::string &path);
    void dailyAnswer(const std::string &record, bool orders);
    void forward(const std::string &record);
    void onDailyTradeTimer();
    void onFileChannelTimer();
    void onFlashTimer();
    void onClockTimer();
    std::string now6() const;

    Edition edition_;
    MessageChannelPort &msg_;
    FileChannelPort &file_;
    SettingsPort &settings_;
    ReferencePort &reference_;
    MainViewPort *view_ = nullptr;
    WindowRegistry registry_;
    std::unique_ptr<SessionServices> services_;
    bool closingAllWindows_ = false;
    std::unique_ptr<LoginFlow> login_;
    bool flashOn_ = false;
    bool dailyOrdersWasDisabled_ = false, dailyTradesWasDisabled_ = false;
    bool updateRequested_ = false;
    std::string reportOrdersPath_, reportQuotesPath_;
};
