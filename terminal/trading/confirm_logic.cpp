/*
 * Runs a trade confirmation dialog without widgets. The constructor keeps the password only when
 * it is remembered and hooks the answer wait's timeout. confirm() checks the password, the volume
 * and the send count; send() builds the trade record once, and each later send only sets its
 * resend flag to "Y". Every send starts the wait, which onRecord() or timedOut() ends. Closing
 * goes through requestClose() to the view's callback or to closed(), which runs once, wipes the
 * password and tells the dealing window. After detach() the object leaves the shared wait alone.
 */
#include "trading/confirm_logic.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/dealformats.h"

#include <QString>

namespace dealing {

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// 1234567 -> "1,234,567".
std::string Grouped(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each position whose remaining digit count is a multiple of 3: for 7
        // digits, before index 1 and index 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string Digits5(int n) {
    // 42 becomes "00042"; confirm() rejects values over 99999 before this is called.
    return PadLeftTo(std::to_string(n), 5, '0');
}

} // namespace

ConfirmLogic::ConfirmLogic(WindowContext &ctx, ConfirmSetup setup)
    : ctx_(ctx), setup_(std::move(setup)) {
    // The volume starts at the cumulative amount, the least that confirm() accepts.
    volume_ = setup_.cumulative;
    remember_ = setup_.rememberPassword;
    if (remember_) password_ = setup_.password;
    // The setup's copy is cleared, so the password stays only in password_, and only when it is
    // remembered.
    setup_.password.clear();
    middle_ = L("使用者確認中");
    ctx_.answerWait().onTimedOut = [this] { timedOut(); };
}

ConfirmLogic::~ConfirmLogic() {
    if (!detached_) ctx_.answerWait().onTimedOut = nullptr;
    // The password is overwritten with NULs before its memory is freed.
    password_.assign(password_.size(), '\0');
}

std::string ConfirmLogic::caption() const {
    return L(sellSide() ? "點選-委買交易確認" : "點選-委賣交易確認");
}

std::string ConfirmLogic::bondText() const {
    return setup_.stock + setup_.stockName;
}

std::string ConfirmLogic::sideLabel() const {
    return L(sellSide() ? "己方賣出" : "己方買進");
}

std::string ConfirmLogic::rateText() const {
    return FormatScaled(setup_.priceCents, 2);
}

std::string ConfirmLogic::volumeText() const {
    return Grouped(volume_);
}

bool ConfirmLogic::setVolumeText(const std::string &text) {
    // Commas and spaces are dropped: "1,000 000" gives 1000000. Empty text sets 0, which confirm()
    // rejects later. A non-digit or more than 8 digits returns false and leaves the volume as it
    // was.
    std::string digits;
    for (char c : text)
        if (c != ',' && c != ' ') digits += c;
    if (digits.empty()) {
        volume_ = 0;
        return true;
    }
    if (!AllDigits(digits) || digits.size() > 8) return false;
    volume_ = std::stoll(digits);
    return true;
}

void ConfirmLogic::setRemember(bool on) {
    // Ignored once a matching password has fixed the choice.
    if (rememberEnabled_) remember_ = on;
}

std::string ConfirmLogic::ClosedText(const std::string &stock, const std::string &marketSeq,
                                     const std::string &sideCode) {
    // The trimmed stock padded to 7, then the market seq padded to 7, then the side code.
    return PadRightTo(Trim(stock), 7) + PadRightTo(marketSeq, 7) + sideCode;
}

std::string ConfirmLogic::NumbersText(const std::string &marketSeq, const std::string &tradeNo,
                                      const std::string &seqNo) {
    // The market seq padded to 7, followed by the two five-digit numbers from confirm().
    return PadRightTo(marketSeq, 7) + tradeNo + seqNo;
}

void ConfirmLogic::confirm() {
    // Does nothing while OK is disabled (during a wait), after close, or without a session.
    if (!okEnabled_ || state_ == State::Closed) return;
    SessionServices *session = ctx_.session();
    if (!session) return;
    // The password: three warnings, then the confirmation ends.
    if (!session->passwordMatches(password_)) {
        // Each mismatch raises the count first; the attempt that takes it past kMaxWrongPasswords
        // closes the window, and earlier attempts only warn.
        if (++wrongPasswords_ > kMaxWrongPasswords) {
            message(L("密碼錯誤超過三次!將結束本視窗!"));
            requestClose();
        } else {
            message(L("請輸入正確密碼!!"));
        }
        return;
    }
    // The remember switch is decided once.
    if (rememberEnabled_) {
        // The choice is committed as soon as the password matches, even if the volume checks below
        // then reject the send.
        session->rememberTradePassword = remember_;
        session->rememberedTradePassword = remember_ ? Trim(password_) : std::string();
        rememberEnabled_ = false;
    }
    if (volume_ <= 0) {
        message(L("交易股數 <= 0 錯誤！\r\n請重新輸入"));
        return;
    }
    if (volume_ > kMaxVolume) {
        message(L("交易股數錯誤！") + "> 99,999,999" + L("股") + "\r\n" + L("請重新輸入"));
        return;
    }
    if (volume_ < setup_.cumulative) {
        message(L("交易股數錯誤！< 累計量") + Grouped(setup_.cumulative) + L("股") + "\r\n" +
                L("請重新輸入"));
        return;
    }
    // sends_ counts the first send and every resend. Once it reaches kMaxSends, the next confirm
    // logs and closes.
    if (sends_ >= kMaxSends) {
        message(L("重復申報交易單超過三次不成功，結束申報!!"));
        ctx_.log(L("重復申報交易單超過三次，結束申報"), 1);
        requestClose();
        return;
    }
    // Numbers are drawn from the session only for the first send; resends reuse them in the stored
    // record.
    if (sends_ == 0) {
        // The session's counters: five digits on the wire, never cut or widened.
        const int seq = session->nextOrderTradeSeq();
        const int trade = session->nextTradeNo();
        if (seq > 99999 || trade > 99999) {
            const std::string why = L("交易編號或委託序號已超過 99999，無法送出交易單[") +
                                    std::to_string(trade) + "/" + std::to_string(seq) + "]";
            ctx_.log(why, 2);
            message(why, true);
            return;
        }
        seqNo_ = Digits5(seq);
        tradeNo_ = Digits5(trade);
        send(false);
    } else {
        send(true);
    }
}

void ConfirmLogic::send(bool resend) {
    if (!resend) {
        RecordBuilder b(deal::TradeRequest);
        b.originId(setup_.dealingOrigin)
            .time(ctx_.now().toString(QStringLiteral("hhmmss")).toStdString())
            .status("0000")
            .set("resend", "N")
            .set("seq", seqNo_)
            .set("tradeNo", tradeNo_)
            .set("marketSeq", PadRightTo(Trim(setup_.marketSeq), 7, '0'))
            .set("quantity", volume_);
        record_ = b.str();
        middle_ = L("交易中");
        right_ = tradeNo_;
    } else {
        // A resend changes only the resend field of the stored record.
        deal::TradeRequest.set(record_, "resend", "Y");
        middle_ = L("再申報交易中");
        ctx_.log(L("再送出交易單"));
        activity("C->S(CTrad)" + L("再送出交易單"));
    }
    ++sends_;
    // Both buttons stay disabled while waiting; timedOut() enables them again.
    okEnabled_ = false;
    cancelEnabled_ = false;
    state_ = State::Waiting;
    ctx_.sendRecord(record_);
    if (!resend) {
        activity("C->S(CTrad)" + L("送出交易單"));
        activity("C->S(CTrad)" + L("被報價方送出交易--"));
    }
    activity("C->S(CTrad)" + record_);
    // The numbers go to the dealing window only on the first send.
    if (!resend && tellDealing)
        tellDealing(kDispNumbers, NumbersText(setup_.marketSeq, tradeNo_, seqNo_));
    // The wait lasts at least 1 s, even when the setting is zero or negative.
    ctx_.answerWait().start(std::max(1, ctx_.timeOutSeconds()));
    changed();
}

void ConfirmLogic::timedOut() {
    // A timeout that comes after an answer or a close is ignored.
    if (state_ != State::Waiting) return;
    state_ = State::TimedOut;
    okEnabled_ = true;
    cancelEnabled_ = true;
    const int n = std::max(1, ctx_.timeOutSeconds());
    ctx_.log(L("送出交易單 ") + std::to_string(n) + L(" 秒未獲回應[") + tradeNo_ + "]", 1);
    middle_ = L("狀態:申報未回應");
    changed();
    message(L("申報超過") + std::to_string(n) + L("秒沒有回應!!") + "\r\n" +
            L("您可重新點選「確定交易」"));
}

bool ConfirmLogic::cancel() {
    // Cancel is refused while an answer is awaited, and allowed otherwise.
    if (state_ == State::Closed) return true;
    if (waiting()) {
        message(L("申報交易待回應中‥"));
        return false;
    }
    requestClose();
    return true;
}

bool ConfirmLogic::mayClose() {
    // Used for the window's own close: while waiting it raises the window, warns and refuses.
    if (!waiting()) return true;
    bringForward();
    message(L("申報交易待回應中‥"));
    return false;
}

void ConfirmLogic::bringForward() {
    if (onBringForward) onBringForward();
}

void ConfirmLogic::onRecord(const std::string &record) {
    if (state_ == State::Closed) return;
    ctx_.log(L("交易確認收到：") + record);
    activity("S->C(CTrad)" + record);
    const RecordHeader h = RecordHeader::parse(record);
    // Unknown records are logged only; the wait keeps running.
    if (h.functionCode != deal::TradeAnswer.functionCode) {
        ctx_.log(L("交易確認視窗收到不明訊息[") + record + "]", 1);
        return;
    }
    ctx_.answerWait().stop();
    if (h.status != "0000") {
        // An error answer leaves OK disabled so it cannot be resent, but allows closing; the
        // window closes only when a session exists.
        state_ = State::TimedOut; // answered: nothing waits any more
        okEnabled_ = false;
        cancelEnabled_ = true;
        changed();
        message(L("送出交易單錯誤\r\n[") + ctx_.errorText("0402", h.status) + "]", true);
        if (ctx_.session()) requestClose();
        return;
    }
    state_ = State::TimedOut;
    ctx_.log(L("準備顯示交易成功訊息"));
    // On success, onResult gets the display texts and the sell flag before the window closes.
    if (onResult)
        onResult({L("交易股票:") + bondText(), sideLabel(), sellSide(), L("交易價格:") + rateText(),
                  L("狀態:成交")});
    ctx_.log(L("準備關閉交易確認視窗"));
    requestClose();
}

void ConfirmLogic::requestClose() {
    // Waiting is cleared first, so mayClose() does not refuse the close that follows.
    if (state_ == State::Waiting) state_ = State::TimedOut;
    // Without a view callback, closed() runs directly.
    if (onRequestClose)
        onRequestClose();
    else
        closed();
}

void ConfirmLogic::closed() {
    // Runs only once, and never after detach().
    if (closedOnce_ || detached_) return;
    closedOnce_ = true;
    ctx_.answerWait().stop();
    state_ = State::Closed;
    // The password is overwritten, then emptied.
    password_.assign(password_.size(), '\0');
    password_.clear();
    if (tellDealing)
        tellDealing(kDispClosed, ClosedText(setup_.stock, setup_.marketSeq, setup_.sideCode));
}

void ConfirmLogic::detach() {
    if (detached_) return;
    // Unhooks the timeout and stops the wait. Once detached, the destructor leaves the hook
    // untouched and closed() does nothing.
    ctx_.answerWait().onTimedOut = nullptr;
    ctx_.answerWait().stop();
    detached_ = true;
}

void ConfirmLogic::activity(const std::string &text) {
    ctx_.service(svc::cmdWriteActivityLog, text);
}

void ConfirmLogic::message(const std::string &text, bool error) {
    // Texts are code page 950 bytes and are converted to Unicode for the dialog.
    const QString t = cp950::toUnicode(text);
    if (error)
        ctx_.dialogs().error(nullptr, t);
    else
        ctx_.dialogs().information(nullptr, t);
}

void ConfirmLogic::changed() {
    if (onChanged) onChanged();
}

} // namespace dealing
