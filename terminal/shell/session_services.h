// What one login shares with every window of the trading edition: created by the full login,
// destroyed at logout, reached through a window's context.
//
//   counters       the running numbers of the login answer, kept minus one as the login takes
//                  them; each next...() adds one before handing the number out, so the first
//                  call gives the answer's own number
//   order number   the four-character text of the login answer's last order number (any of
//                  0-9, A-Z, a-z), stepped on like an odometer (zzzz is followed by 0000), and
//                  the numeric order counter beside it
//   flags          process-wide switches of the trading windows (continuous import running,
//                  trade query open)
//   services       login-scoped objects of the trading windows kept by type (the quote alarm
//                  settings, the trade price-limit table, the market order book); the shell
//                  does not know their classes
//   receivers      objects without a window that receive records under a window tag (the
//                  hidden market order book, tag 168); registered in the window registry for
//                  the life of the session
//   identity       who is logged in: user, firm, user type, rights, the quote alarm mark
//   hooks          what a window folder does when a full login starts its session and when
//                  the session ends (registered from a static object, like window rows)
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <functional>

class DispatchTarget;
class MainService;
class WindowRegistry;

// Who is logged in, as the login answer and the settings say.
struct SessionIdentity {
    std::string userId;       // trimmed
    std::string userName;     // code page 950
    std::string brokerId;     // the firm's broker code (4)
    std::string brokerName;   // code page 950
    std::string userType;     // "1".."3"
    std::string terminalCode; // one character
    std::string businessDate; // yyyymmdd
    std::string traderCode;
    std::string userFolder;    // with a trailing separator
    int permission = 0;        // the rights bits (P1 back office ... P64 host order)
    char quoteAlarmMark = 'F'; // 'T': a market maker's user, the quote alarm runs
    bool tradingEdition = false;
    bool quotationRight = false; // the quotation menu item is enabled
    bool firstLogin = false;     // the first login: the password must be changed first
};

// The counters of the login answer as the login keeps them: the order number as received,
// each number minus one.
struct LoginCounters {
    std::string orderNo;    // four characters of 0-9, A-Z, a-z
    int orderCounter = 0;   // the order number read as a number, minus one (0 - 1 when not)
    int tradeNo = 0;        // trade number (point-and-click dealing)
    int declarationNo = 0;  // transaction declaration number
    int orderTradeSeq = 0;  // order and trade sequence number
    int quoteSeq = 0;       // quotation sequence number
    int declarationSeq = 0; // transaction declaration sequence number
};

class SessionServices {
  public:
    // The registry receivers are registered in (may be null in tests that need none).
    SessionServices(const LoginCounters &counters, WindowRegistry *registry);
    ~SessionServices();
    SessionServices(const SessionServices &) = delete;
    SessionServices &operator=(const SessionServices &) = delete;

    // ---- counters: each call hands out the next number ----
    int nextOrderTradeSeq() { return ++orderTradeSeq_; }
    int nextTradeNo() { return ++tradeNo_; }
    int nextDeclarationNo() { return ++declarationNo_; }
    // Five digits on the wire: after 99999 the quotation sequence number goes on at 1.
    int nextQuoteSeq() { return quoteSeq_ = quoteSeq_ >= 99999 ? 1 : quoteSeq_ + 1; }
    int nextDeclarationSeq() { return ++declarationSeq_; }
    int nextOrderCounter() { return ++orderCounter_; }
    // The number last handed out (the login's kept value before the first next...()).
    int orderTradeSeq() const { return orderTradeSeq_; }
    int orderCounter() const { return orderCounter_; }
    int tradeNo() const { return tradeNo_; }
    int declarationNo() const { return declarationNo_; }
    int quoteSeq() const { return quoteSeq_; }
    int declarationSeq() const { return declarationSeq_; }

    // ---- order number ----
    // The current order number (the login answer's until it is stepped on or set).
    const std::string &orderNo() const { return orderNo_; }
    // The order number after the current one (padded with "0" to four characters first).
    std::string followingOrderNo() const;
    // Steps the order number on and returns the new one.
    std::string advanceOrderNo();
    void setOrderNo(const std::string &orderNo) { orderNo_ = orderNo; }

    // ---- flags ----
    bool continuousImport = false; // the order list's continuous import runs
    bool tradeQueryOpen = false;   // a trade query window is open
    bool tradePriceLimitOn = false; // the 交易價格限制 switch is down: dealing checks the limits
    // The dealing confirmations remember the trade password (記憶密碼); the remembered text
    // lives in memory only and goes with the session.
    bool rememberTradePassword = false;
    std::string rememberedTradePassword;

    // ---- login password ----
    // Whether a typed password is the login's (both trimmed). The main window installs the
    // check; the password itself stays with the login. False without a check.
    void setPasswordCheck(std::function<bool(std::string_view)> check) {
        passwordCheck_ = std::move(check);
    }
    bool passwordMatches(std::string_view typed) const {
        return passwordCheck_ && passwordCheck_(typed);
    }

    // ---- services by type ----
    template <class T> T *get() const {
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T *>(it->second.get());
    }
    // Keeps an object for the session (replacing one of the same type) and returns it.
    template <class T> T &put(std::shared_ptr<T> service) {
        T &ref = *service;
        services_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(service));
        return ref;
    }

    // ---- receivers without a window ----
    // Registers target under tag in the window registry until the session ends or it is
    // removed; returns its window id ("" without a registry).
    std::string addReceiver(int tag, DispatchTarget *target);
    void removeReceiver(DispatchTarget *target);

    // ---- identity ----
    const SessionIdentity &identity() const { return identity_; }
    void setIdentity(SessionIdentity identity) { identity_ = std::move(identity); }
    void setQuotationRight(bool on) { identity_.quotationRight = on; }

  private:
    SessionIdentity identity_;
    std::string orderNo_;
    int orderCounter_, tradeNo_, declarationNo_, orderTradeSeq_, quoteSeq_, declarationSeq_;
    std::map<std::type_index, std::shared_ptr<void>> services_;
    WindowRegistry *registry_;
    std::vector<DispatchTarget *> receivers_;
    std::function<bool(std::string_view)> passwordCheck_;
};

// What a window folder does when a full login has started the session services (after the
// reference data are loaded and before the hidden services start) and when the session ends
// (before the services go). Registered from a static object:
//   static const bool hooked = registerSessionHook({.start = ..., .end = ...});
struct SessionHook {
    std::function<void(MainService &main, SessionServices &session)> start;
    std::function<void(MainService &main, SessionServices &session)> end;
};
bool registerSessionHook(SessionHook hook);
void runSessionStartHooks(MainService &main, SessionServices &session);
void runSessionEndHooks(MainService &main, SessionServices &session);
