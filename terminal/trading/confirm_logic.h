// The rules of the trade confirmation (TConTrdFrm, tag 103), without widgets: one clicked order
// of the dealing window, confirmed with the login password and a quantity, sent as a 0401 and
// followed to its 0402.
//
//   fields     the stock (code + name), the side ("FB": the dealer sells to a buy order, "FS":
//              the dealer buys from a sell order), the price, the quantity (the cumulative
//              quantity down to the clicked order, at most 99,999,999) and the password (kept in
//              memory only, cleared when the confirmation closes, never logged)
//   confirm    the password must be the login's (three warnings, the fourth wrong entry ends
//              the confirmation); the quantity above 0 and not below the cumulative quantity;
//              the first send takes both session counters (a number past 99999 refuses the send),
//              the next two (after a time-out) send the same record again with "Y", a fourth
//              press ends the confirmation
//   waiting    its own answer wait ("Time Out" ticks of the confirmation's context): the answers
//              carry the dealing window's id, which hands them on
//   answers    0402 "0000": the result is shown and the confirmation closes; another status:
//              the status text, and the confirmation closes while the dealer is logged in
//   closing    refused while a request waits for its answer; otherwise the dealing window is
//              told (code 311: stock code padded to 7, market sequence number, side code)
//
// Texts are code page 950 bytes.
#pragma once

#include <functional>
#include <string>

class WindowContext;

namespace dealing {

// What the dealing window hands a new confirmation.
struct ConfirmSetup {
    std::string sideCode;  // "FB" or "FS"
    std::string stock;     // trimmed code
    std::string stockName; // code page 950
    std::string marketSeq; // 7
    long long priceCents = 0;
    long long cumulative = 0;  // shares down to the clicked order
    std::string dealingOrigin; // the dealing window's origin id: the answers come to it
    bool rememberPassword = false;
    std::string password; // the remembered password (memory only)
};

// What the result window shows.
struct TradeResult {
    std::string bond;      // "交易股票:" + code + name
    std::string sideLabel; // 己方賣出 / 己方買進
    bool sell = false;     // "FB": lime, "FS": fuchsia
    std::string rate;      // "交易價格:" + price
    std::string status;    // "狀態:成交"
};

class ConfirmLogic {
  public:
    enum class State { Confirming, Waiting, TimedOut, Closed };
    static constexpr long long kMaxVolume = 99999999;
    static constexpr int kMaxSends = 3;
    static constexpr int kMaxWrongPasswords = 3;

    // The dispatch codes the confirmation tells the dealing window.
    static constexpr int kDispClosed = 311;
    static constexpr int kDispNumbers = 853;

    ConfirmLogic(WindowContext &ctx, ConfirmSetup setup);
    ~ConfirmLogic();
    ConfirmLogic(const ConfirmLogic &) = delete;
    ConfirmLogic &operator=(const ConfirmLogic &) = delete;

    // ---- shown ----
    const ConfirmSetup &setup() const { return setup_; }
    std::string caption() const;   // 點選-委買交易確認 / 點選-委賣交易確認
    std::string bondText() const;  // code + name
    std::string sideLabel() const; // 己方賣出 (green) / 己方買進 (red)
    bool sellSide() const { return setup_.sideCode == "FB"; }
    std::string rateText() const;   // "#0.00"
    std::string volumeText() const; // ",0"
    long long volume() const { return volume_; }
    const std::string &password() const { return password_; }
    bool remember() const { return remember_; }
    bool rememberEnabled() const { return rememberEnabled_; }
    bool okEnabled() const { return okEnabled_; }
    bool cancelEnabled() const { return cancelEnabled_; }
    const std::string &middlePanel() const { return middle_; }
    const std::string &rightPanel() const { return right_; }
    State state() const { return state_; }
    // A request waits for its answer: the confirmation does not close.
    bool waiting() const { return state_ == State::Waiting; }
    int sends() const { return sends_; }
    const std::string &tradeNo() const { return tradeNo_; }
    const std::string &seqNo() const { return seqNo_; }
    // The record sent last (empty before the first send).
    const std::string &lastRecord() const { return record_; }

    // ---- input ----
    void setPassword(std::string text) { password_ = std::move(text); }
    // A typed quantity (digits and separators); false when it is not a number up to 99,999,999.
    bool setVolumeText(const std::string &text);
    void setVolume(long long shares) { volume_ = shares; }
    void setRemember(bool on);

    // ---- actions ----
    // 確定交易 (only while enabled).
    void confirm();
    // 取消: true when the confirmation may close (nothing waits for its answer).
    bool cancel();
    // A record the dealing window hands on (code 240).
    void onRecord(const std::string &record);
    // The dealing window asks the confirmation to the front (message $0500).
    void bringForward();
    // Whether the confirmation may close now; when it may not, it comes forward with
    // "申報交易待回應中‥".
    bool mayClose();
    // The confirmation closes (once): the password is cleared and the dealing window told.
    void closed();
    // The window and its context are going: nothing of them is touched any more.
    void detach();

    // ---- the window's hooks ----
    std::function<void()> onChanged;
    std::function<void()> onRequestClose; // the confirmation wants to close
    std::function<void()> onBringForward;
    std::function<void(const TradeResult &)> onResult;
    // Tells the dealing window (code 311 or 853 and its text).
    std::function<void(int code, const std::string &text)> tellDealing;

    // The texts the dealing window reads (kept here so both sides agree).
    static std::string ClosedText(const std::string &stock, const std::string &marketSeq,
                                  const std::string &sideCode);
    static std::string NumbersText(const std::string &marketSeq, const std::string &tradeNo,
                                   const std::string &seqNo);

  private:
    void send(bool resend);
    void timedOut();
    void requestClose();
    void activity(const std::string &text);
    void message(const std::string &text, bool error = false);
    void changed();

    WindowContext &ctx_;
    ConfirmSetup setup_;
    std::string password_;
    long long volume_ = 0;
    bool remember_ = false;
    bool rememberEnabled_ = true;
    bool okEnabled_ = true;
    bool cancelEnabled_ = true;
    int wrongPasswords_ = 0;
    int sends_ = 0;
    State state_ = State::Confirming;
    std::string middle_, right_;
    std::string tradeNo_, seqNo_, record_;
    bool closedOnce_ = false;
    bool detached_ = false;
};

} // namespace dealing
