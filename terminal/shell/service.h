// The service interface between the main window and its child windows.
//
// A child asks the main window for a service with `service(command, text)`; the main window
// hands a child a record, a file acknowledgement or a notice with the child's
// `ReceiveDispatchData(code, text)`. Both are direct calls on the UI thread; the text is a
// code page 950 byte string that is valid only during the call (copy it to keep it).
#pragma once

#include "shell/mainwindow_ports.h"

#include <QDateTime>
#include <initializer_list>
#include <string>

class ReferenceData;
class SessionServices;

namespace svc {

// Window message numbers the two interfaces are known by in logs and documentation.
inline constexpr int WM_MAINSERVICE = 0x0404;
inline constexpr int WM_DISPATCHDATA = 0x0405;

// Service commands of the main window (the first argument of `service`).
inline constexpr int cmdRelogin = 205;
inline constexpr int cmdLoginConnect = 210;
inline constexpr int cmdLoginClosed = 220;
inline constexpr int cmdSendRecord = 240;
inline constexpr int cmdShowIdentity = 270;
inline constexpr int cmdReactivate = 291;
inline constexpr int cmdChildClose = 310;
inline constexpr int cmdWriteActivityLog = 400;
inline constexpr int cmdOpenOrder = 501;
inline constexpr int cmdOrderList502 = 502;
inline constexpr int cmdOrderList503 = 503;
inline constexpr int cmdOrderList504 = 504;
inline constexpr int cmdOrderEntryEnable = 505;
inline constexpr int cmdOrderDbReady = 506;
inline constexpr int cmdQuoteReminder = 507;
inline constexpr int cmdStripText = 508;
inline constexpr int cmdMarketNA = 509;
inline constexpr int cmdFileAck = 600;
inline constexpr int cmdPrintList = 604;
inline constexpr int cmdShowError = 801;
inline constexpr int cmdStartLogin = 855;
inline constexpr int cmdShowSystemLog = 859;
inline constexpr int cmdDealNotice = 903;
inline constexpr int cmdUserMaintain = 1324;

// Dispatch codes (the first argument of `ReceiveDispatchData`).
inline constexpr int dispRecord = 240;
inline constexpr int dispConnectFailed = 280;
inline constexpr int dispOpenOrder = 501;
inline constexpr int dispOrderList502 = 502;
inline constexpr int dispOrderList503 = 503;
inline constexpr int dispOrderList504 = 504;
inline constexpr int dispMarketNA = 509;
inline constexpr int dispQuickQuoteClosed = 510; // to the quotation sheet: its quick window closed
inline constexpr int dispFileAck = 600;
inline constexpr int dispGroupRestore = 606;
inline constexpr int dispGroupSave = 607;
inline constexpr int dispBulletin = 900;
inline constexpr int dispTradeNotice = 901;
// To the trade history window: "stock,trader" chosen by the market display.
inline constexpr int dispTradeHistoryStock = 3240;
inline constexpr int dispConnectOK = 6052;

// Window tags of the windows the shell knows by number.
namespace tag {
inline constexpr int announcement = 54;
inline constexpr int tradeConfirmation = 103; // the point-and-click trade confirmation
inline constexpr int quoteAlarm = 210;
inline constexpr int orderBook = 168;
inline constexpr int quotation = 321;
inline constexpr int dealing = 322;
inline constexpr int tradeDeclaration = 323;
inline constexpr int tradeHistory = 324;
inline constexpr int netStatus = 325;
inline constexpr int orderEntry = 331;
inline constexpr int orderList = 332;
inline constexpr int orderHistory = 333;
inline constexpr int orderFilter = 335;
inline constexpr int quickQuotation = 338;
inline constexpr int market = 341;
inline constexpr int stockBrokers = 342;
inline constexpr int bestQuotation = 343;
inline constexpr int reports = 351;
inline constexpr int userMaintain = 361;
inline constexpr int brokerContact = 362;
inline constexpr int stockContact = 363;
inline constexpr int contactDesk = 364; // 連絡窗口: the help desk text, no records
inline constexpr int spreadRatio = 368;
inline constexpr int tradePriceLimit = 369;
inline constexpr int allocationUpload = 381;
inline constexpr int orderDetailUpload = 382;
inline constexpr int fixSetup = 1000;
inline constexpr int login = 1024;
inline constexpr int systemLog = 9999;
} // namespace tag

// Windows that free themselves when they close: cmdChildClose needs nothing more for them.
// (38 and 102 name no window of this terminal; they keep their place in the list.)
inline constexpr std::initializer_list<int> kSelfFreeingTags = {38, 102, tag::tradeConfirmation,
                                                                tag::quickQuotation};

// The windows each broadcast notice goes to (besides what the main window does itself).
namespace notify {
inline constexpr std::initializer_list<int> orderChange = {
    tag::orderBook, tag::dealing, tag::orderHistory, tag::orderEntry, tag::orderList}; // 0507
inline constexpr std::initializer_list<int> quotationChange = {tag::orderBook,
                                                               tag::quotation}; // 0517
inline constexpr std::initializer_list<int> tradeRecord = {tag::tradeHistory, tag::tradeDeclaration,
                                                           tag::orderList}; // 0524
inline constexpr std::initializer_list<int> marketChange = {tag::orderBook,
                                                            tag::market}; // 0534, 0535
} // namespace notify

} // namespace svc

class WindowRegistry;

// What the main window offers its children. The main window implements it; tests replace it.
class MainService {
  public:
    virtual ~MainService() = default;
    // Runs a service command; the result is 0.
    virtual int service(int command, const std::string &text) = 0;
    // The window registry children register in.
    virtual WindowRegistry &registry() = 0;
    // Seconds a window waits for the answer to a request (COMMON "Time Out").
    virtual int answerTimeoutSeconds() const = 0;
    // File transfers on the file channel for a window: formId is "0000" + the window id
    // ("00000000" for the main window). False when the request could not be queued.
    virtual bool requestDownload(const std::string &formId, const std::string &fileCode, char mode,
                                 const std::string &path) = 0;
    virtual bool requestUpload(const std::string &formId, const std::string &fileCode,
                               const std::string &path) = 0;

    // The shell's services a window's context passes on. The defaults serve tests that need
    // none of them.
    // A line of the system message log.
    virtual void log(const std::string &, int) {}
    // The text of a result code; the bare code when there is no table.
    virtual std::string errorText(const std::string &functionCode,
                                  const std::string &status) const {
        return functionCode + status;
    }
    virtual ShellFolders folders() const { return {}; }
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // Section COMMON of the settings file.
    virtual std::string setting(const std::string &) const { return {}; }
    virtual void setSetting(const std::string &, const std::string &) {}
    // Another section of the settings file ("Files", ...).
    virtual std::string settingIn(const std::string &, const std::string &) const { return {}; }
    virtual void setSettingIn(const std::string &, const std::string &, const std::string &) {}
    // The reference tables (empty ones when none are loaded).
    virtual const ReferenceData &referenceData() const;
    // The login's session services; null while logged out.
    virtual SessionServices *sessionServices() { return nullptr; }
    // True while the main window closes all its windows (logout, exit): a window that only
    // hides or minimises when the dealer closes it really closes then.
    virtual bool closingAllWindows() const { return false; }
    // Opens a window by its tag as its menu item does (an open single window comes to the
    // front); false when this build has no such window.
    virtual bool openWindow(int) { return false; }
};

// What a window that receives records implements.
class DispatchTarget {
  public:
    virtual ~DispatchTarget() = default;
    virtual void ReceiveDispatchData(int code, const std::string &text) = 0;
};
