/*
 * Runs the user maintenance window as a state machine over mode_ (Idle, Querying, Shown, Adding,
 * Modifying, Sending, Pausing). query() sends the trader-list request. The 0521 answer names a
 * file, which is downloaded to Users.dat, and the matching file acknowledgement makes loadFile()
 * parse it and fill the broker and user boxes. add(), modify() and remove() take the form through
 * editing to sendChange(). Its 1006 answer either restores the editing mode or pauses two seconds
 * and queries again. The shared AnswerWait counts seconds while Querying or Sending and ends the
 * wait on timeout; every visible change ends in changed(), which calls onChanged.
 */
#include "maintenance/usermaint_logic.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

#include <QTimer>
#include <algorithm>
#include <cctype>

using maint::UserEntry;

namespace {
// isManager() tests P8, and canManage() accepts P8 or P4; these values and the two named bits
// match the ckManager, ckSystem, ckHost and ckHostTrader entries of maint::kPermissionBits.
constexpr int P8 = 8, P4 = 4;
constexpr int kHostBit = 32, kVirtualTraderBit = 128;

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
// Empty text passes, so the phone fields may stay blank.
bool digitsOrEmpty(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
// Only F is mapped; every other status, the blank one included, passes unchanged.
char boxStatus(char fileStatus) {
    return fileStatus == 'F' ? 'A' : fileStatus; // "A" and "F" are both ACTIVE
}
} // namespace

UserMaintLogic::UserMaintLogic(WindowContext &ctx) : ctx_(ctx) {
    // Timers use guard_ as their Qt context object, so a pending callback is dropped once guard_
    // is destroyed along with this object.
    after = [this](int ms, std::function<void()> f) { QTimer::singleShot(ms, &guard_, f); };
    AnswerWait &w = ctx_.answerWait();
    w.setInterval(1050);
    // The AnswerWait is reached through ctx_, and these callbacks capture this, so the destructor
    // clears them again.
    w.onTick = [this](int elapsed) { onTick(elapsed); };
    w.onTimedOut = [this] { onTimedOut(); };
}

UserMaintLogic::~UserMaintLogic() {
    AnswerWait &w = ctx_.answerWait();
    w.onTick = nullptr;
    w.onTimedOut = nullptr;
}

// ---- who is working ----------------------------------------------------------------------

bool UserMaintLogic::canManage() const {
    SessionServices *s = ctx_.session();
    return s && (s->identity().permission & (P8 | P4));
}

bool UserMaintLogic::isManager() const {
    SessionServices *s = ctx_.session();
    return s && (s->identity().permission & P8);
}

bool UserMaintLogic::firstLogin() const {
    SessionServices *s = ctx_.session();
    return s && s->identity().firstLogin;
}

std::string UserMaintLogic::ownUserId() const {
    SessionServices *s = ctx_.session();
    return s ? s->identity().userId : std::string();
}

std::string UserMaintLogic::filePath() const {
    return ctx_.downloadFolder() + "Users.dat";
}

// ---- status line and counter --------------------------------------------------------------

void UserMaintLogic::setStatus(const std::string &text, bool counterBase) {
    statusLine_ = text;
    if (counterBase) counterBase_ = text;
}

void UserMaintLogic::changed() {
    if (onChanged) onChanged();
}

void UserMaintLogic::warn(const char *utf8) {
    ctx_.dialogs().warning(nullptr, U(utf8));
}

void UserMaintLogic::warn(const QString &text) {
    ctx_.dialogs().warning(nullptr, text);
}

void UserMaintLogic::startCounter() {
    ctx_.answerWait().start(std::max(1, ctx_.timeOutSeconds()));
}

void UserMaintLogic::onTick(int elapsed) {
    // Ticks outside Querying and Sending are ignored, so a late tick cannot overwrite the status
    // after an answer has arrived.
    if (mode_ != Mode::Querying && mode_ != Mode::Sending) return;
    // Keeps the base text up to its first point and appends the elapsed seconds, so a base of
    // "Querying..." at 3 seconds shows "Querying...... 3" followed by the seconds unit.
    std::string base = counterBase_.substr(0, counterBase_.find('.'));
    statusLine_ = base + "...... " + std::to_string(elapsed) + L(" 秒");
    changed();
}

void UserMaintLogic::onTimedOut() {
    if (mode_ == Mode::Querying) {
        downloading_ = false;
        fileCode_.clear();
        mode_ = Mode::Idle;
        setStatus(L("Server未在時內回應,請重新查詢...."));
    } else if (mode_ == Mode::Sending) {
        setStatus(L("Server未在時內回應,請重新申報...."));
        // A timed-out deletion ends in Idle, while an add or modify returns to its editing mode so
        // it can be sent again.
        mode_ = sentAction_ == 'D' ? Mode::Idle : editMode_;
    } else {
        return;
    }
    changed();
}

// ---- query --------------------------------------------------------------------------------

void UserMaintLogic::query() {
    if (mode_ == Mode::Querying || mode_ == Mode::Sending) return;
    // Remembers the shown user so loadFile() can select it again, unless a reselection from an
    // earlier query is still pending.
    if (shown_ && reselectUser_.empty()) {
        reselectBroker_ = shown_->broker;
        reselectUser_ = shown_->userId;
    }
    mode_ = Mode::Querying;
    downloading_ = false;
    fileCode_.clear();
    setStatus(L("查詢使用者資料中..."));
    ctx_.sendRequest(RecordBuilder(records::TraderListRequest)
                         .originId(ctx_.originId())
                         .time(ctx_.now().toString("HHmmss").toStdString())
                         .str());
    startCounter();
    changed();
}

void UserMaintLogic::onRecord(const std::string &record) {
    const RecordHeader h = RecordHeader::parse(record);
    if (h.functionCode == "1006") {
        changeAnswer(record);
        return;
    }
    // A 1006 answer is routed on whatever the mode; a 0521 answer counts only while querying and
    // before a download has started, so repeats are dropped.
    if (h.functionCode != "0521" || mode_ != Mode::Querying || downloading_) return;
    if (h.status != "0000") {
        ctx_.answerWait().stop();
        mode_ = Mode::Idle;
        setStatus("");
        changed();
        warn(U("查詢使用者資料錯誤\r\n[") +
             cp950::toUnicode(ctx_.errorText(h.functionCode, h.status)) + U("]"));
        return;
    }
    std::string code = RecordView(records::TraderListAnswer, record).text("fileCode");
    // The file code must be exactly three letters or digits before it is used to request a
    // download.
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(),
                                         [](unsigned char c) { return std::isalnum(c) != 0; })) {
        ctx_.answerWait().stop();
        mode_ = Mode::Idle;
        setStatus(L("無法查詢使用者資料 請檢查 Gateway "));
        ctx_.log(L("User：檔案代碼錯誤[") + code + "]", 1);
        changed();
        return;
    }
    fileCode_ = code;
    downloading_ = true;
    setStatus(L("查詢使用者資料 Gateway 已回應 [") + code + L("] 下載檔案中..."));
    // The counter restarts after the request so the download gets its own full timeout.
    if (!ctx_.requestDownload(code, ' ', filePath())) {
        downloading_ = false;
        mode_ = Mode::Idle;
        setStatus(L("無法查詢使用者資料 請檢查 Gateway "));
        changed();
        return;
    }
    startCounter();
    changed();
}

void UserMaintLogic::onFileAck(const std::string &ack) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    const std::string code = codeField.raw(ack);
    // Only the acknowledgement of the file this query is downloading is taken; any other is logged
    // while a download is pending and ignored otherwise.
    if (!downloading_ || code != fileCode_) {
        if (downloading_) ctx_.log(L("User：非預期的檔案回應[") + code + "]", 1);
        return;
    }
    downloading_ = false;
    ctx_.answerWait().stop();
    const std::string status = statusField.raw(ack);
    if (status != "0000") {
        ctx_.log(L("User：下載檔案錯誤[") + status + "]", 1);
        mode_ = Mode::Idle;
        setStatus(L("無法查詢使用者資料 請檢查 Gateway "));
        changed();
        return;
    }
    setStatus(L("完成"));
    loadFile();
}

void UserMaintLogic::loadFile() {
    users_.clear();
    const std::string bytes = ReadWholeFile(filePath()).value_or(std::string());
    for (const std::string &line : maint::SortedUserLines(bytes)) {
        if (auto u = maint::ParseUserLine(line)) {
            users_.push_back(std::move(*u));
        } else {
            UserEntry bad; // kept in the box; showing it says the line is bad
            bad.broker = maint::UserLine.text(line, "broker");
            bad.brokerName = maint::UserLine.text(line, "brokerName");
            bad.userId = maint::UserLine.text(line, "userId");
            bad.chineseName = maint::UserLine.text(line, "chineseName");
            bad.line = line;
            // A negative permission marks the line as bad; show() refuses such an entry with a
            // warning and leaves the form empty.
            bad.permission = -1;
            users_.push_back(std::move(bad));
        }
    }
    mode_ = Mode::Shown;
    // The reselection target is taken and then cleared; if no user was remembered, the session's
    // own broker and user ID are selected instead.
    std::string broker = reselectBroker_, user = reselectUser_;
    const bool own = user.empty();
    reselectBroker_.clear();
    reselectUser_.clear();
    if (own) {
        SessionServices *s = ctx_.session();
        broker = s ? s->identity().brokerId : std::string();
        user = ownUserId();
    }
    fillBrokers(broker, user);
    // Warns only when looking for the session's own user, when the file had users and when that ID
    // did not end up shown.
    if (own && !user.empty() && (!shown_ || shown_->userId != user) && !users_.empty())
        warn(U("使用者帳號[ ") + cp950::toUnicode(user) + U(" ]已刪除或不存在!"));
    changed();
    // On a first login that shows the user's own entry, editing starts at once so the password can
    // be changed.
    if (firstLogin() && shown_ && shown_->userId == ownUserId()) modify();
}

// ---- boxes --------------------------------------------------------------------------------

void UserMaintLogic::fillBrokers(const std::string &broker, const std::string &userId) {
    brokerList_.clear();
    brokerItems_.clear();
    // Each broker is listed once, in the order it first appears in users_, which follows the
    // sorted file lines.
    for (const UserEntry &u : users_) {
        if (std::find(brokerList_.begin(), brokerList_.end(), u.broker) != brokerList_.end())
            continue;
        brokerList_.push_back(u.broker);
        brokerItems_.push_back(u.broker + "-" + u.brokerName);
    }
    auto it = std::find(brokerList_.begin(), brokerList_.end(), broker);
    // An empty list gives -1, and a broker that is not found falls back to the first one.
    brokerIndex_ = brokerList_.empty()       ? -1
                   : it == brokerList_.end() ? 0
                                             : static_cast<int>(it - brokerList_.begin());
    fillUsers();
    int pick = userItems_.empty() ? -1 : 0;
    // The loop does not stop at a match, so if one broker has the same ID twice, the last one is
    // picked.
    for (std::size_t i = 0; i < userRows_.size(); ++i)
        if (users_[userRows_[i]].userId == userId) pick = static_cast<int>(i);
    selectUser(pick);
}

void UserMaintLogic::fillUsers() {
    userItems_.clear();
    userRows_.clear();
    if (brokerIndex_ < 0) return;
    const std::string &b = brokerList_[brokerIndex_];
    for (std::size_t i = 0; i < users_.size(); ++i) {
        if (users_[i].broker != b) continue;
        userRows_.push_back(static_cast<int>(i));
        userItems_.push_back(users_[i].userId + "-" + users_[i].chineseName);
    }
}

void UserMaintLogic::selectBroker(int index) {
    // Out-of-range or unchanged choices are ignored, so selecting the current broker again keeps
    // the current user.
    if (index < 0 || index >= static_cast<int>(brokerList_.size()) || index == brokerIndex_) return;
    brokerIndex_ = index;
    fillUsers();
    selectUser(userItems_.empty() ? -1 : 0);
    changed();
}

void UserMaintLogic::selectUser(int index) {
    userIndex_ = index;
    if (index < 0 || index >= static_cast<int>(userRows_.size())) {
        userIndex_ = -1;
        show(nullptr);
    } else {
        show(&users_[userRows_[index]]);
    }
    changed();
}

std::vector<std::string> UserMaintLogic::brokerCodes() const {
    return brokerList_;
}

// Clears the form and shown_ first, so a null or bad entry keeps nothing of the previous user; the
// password box gets kStoredPassword, not a real password.
void UserMaintLogic::show(const UserEntry *u) {
    clearForm();
    shown_.reset();
    if (!u) return;
    if (u->permission < 0) {
        warn("顯示資料錯誤！");
        return;
    }
    shown_ = *u;
    form_.broker = u->broker;
    form_.userId = u->userId;
    form_.password = kStoredPassword;
    form_.chineseName = u->chineseName;
    form_.areaCode = u->areaCode;
    form_.phone = u->phone;
    form_.extension = u->extension;
    form_.lastName = u->lastName;
    form_.firstName = u->firstName;
    form_.permission = u->permission;
    form_.nextPermission = u->nextPermission;
    form_.status = boxStatus(u->status);
    form_.nextStatus = boxStatus(u->nextStatus);
}

void UserMaintLogic::clearForm() {
    form_ = UserForm{};
}

void UserMaintLogic::clearPasswords() {
    form_.password.clear();
    form_.confirm.clear();
    form_.passwordEdited = false;
}

void UserMaintLogic::editPassword(const std::string &text) {
    form_.password = text;
    form_.passwordEdited = true;
}

bool UserMaintLogic::chooseStatus(char status) {
    if (mode_ == Mode::Modifying && shown_) {
        const char was = boxStatus(shown_->status);
        // In modify mode the current status cannot change from blank to non-blank or back. A
        // refused choice calls changed() so the view shows form_.status again, and returns false.
        if (was != ' ' && status == ' ') {
            warn("欲勾選之項目〔使用狀況〕不可為當日尚未生效,請重新檢查!");
            changed();
            return false;
        }
        if (was == ' ' && status != ' ') {
            warn("欲勾選之項目〔使用狀況〕為當日尚未生效,請重新檢查!");
            changed();
            return false;
        }
    }
    form_.status = status;
    return true;
}

void UserMaintLogic::chooseNextStatus(char status) {
    form_.nextStatus = status;
}

void UserMaintLogic::setNextBit(int bit, bool on) {
    // Bits that controls() does not enable are refused, and changed() makes the view reset the box
    // to form_.nextPermission.
    if (!(controls().nextBits & bit)) {
        changed();
        return;
    }
    const bool was = form_.nextPermission & bit;
    form_.nextPermission = on ? form_.nextPermission | bit : form_.nextPermission & ~bit;
    // The notice appears only when the host bit is newly turned on, not when it was already set.
    if (on && !was && bit == kHostBit)
        ctx_.dialogs().information(
            nullptr, U("請注意！\r\n每家總分公司僅限一位使用者\r\n具有「主機連線使用者」權限，\r\n"
                       "重複設定時，將出現錯誤警示。"));
}

UserMaintLogic::Controls UserMaintLogic::controls() const {
    Controls c;
    const bool manage = canManage();
    switch (mode_) {
    case Mode::Idle:
        c.query = true;
        break;
    case Mode::Shown:
        c.query = true;
        c.modify = shown_.has_value();
        c.add = manage;
        c.remove = manage && shown_.has_value();
        c.brokerBox = c.userBox = !firstLogin();
        break;
    case Mode::Adding:
    case Mode::Modifying: {
        c.send = c.cancel = true;
        c.fields = true;
        c.confirmVisible = true;
        const bool adding = mode_ == Mode::Adding;
        c.idAndBroker = adding;
        // When a manager account is modified, only a manager may change its statuses, and nextBits
        // is not set for it here.
        const bool managerAccount = !adding && shown_ && (shown_->permission & P8);
        c.status = !adding && manage && (!managerAccount || isManager());
        c.nextStatus = !adding && manage && (!managerAccount || isManager());
        // A manager, who has P8 and so also passes canManage(), gets 0xFF. A user with only P4
        // gets 0xF7, every bit but P8. A user with neither gets 0.
        if (!managerAccount) c.nextBits = (manage ? 0xFF & ~P8 : 0) | (isManager() ? P8 : 0);
        break;
    }
    default:
        break;
    }
    return c;
}

// ---- add, modify, delete ------------------------------------------------------------------

void UserMaintLogic::add() {
    if (mode_ != Mode::Shown) return;
    if (!canManage()) {
        ctx_.dialogs().error(nullptr, U("本功能限 主管/系統管理人員 使用！"));
        return;
    }
    // A new user starts under the selected broker with a blank status and next-day status A;
    // sendChange() then sends A for both.
    const std::string broker = brokerIndex_ >= 0 ? brokerList_[brokerIndex_] : std::string();
    clearForm();
    form_.broker = broker;
    form_.status = ' ';
    form_.nextStatus = 'A';
    mode_ = Mode::Adding;
    setStatus(L("新增使用者資料中..."));
    changed();
}

void UserMaintLogic::modify() {
    if (mode_ != Mode::Shown || !shown_) return;
    // Users may edit their own entry without management rights; when a session exists, the broker
    // must match too.
    const bool own = shown_->userId == ownUserId() &&
                     (!ctx_.session() || shown_->broker == ctx_.session()->identity().brokerId);
    if ((shown_->permission & P8) && !isManager()) {
        ctx_.dialogs().error(nullptr, U("主管帳號僅限有「主管權限」者修改"));
        return;
    }
    if (!own && !canManage()) {
        ctx_.dialogs().error(nullptr, U("本功能限 主管/系統管理人員 使用！"));
        return;
    }
    // Copying the shown password into confirm lets an unchanged password pass the match check in
    // send().
    form_.confirm = form_.password;
    form_.passwordEdited = false;
    mode_ = Mode::Modifying;
    setStatus(L("修改使用者資料中..."));
    changed();
}

void UserMaintLogic::remove() {
    if (mode_ != Mode::Shown || !shown_) return;
    if (!canManage()) {
        ctx_.dialogs().error(nullptr, U("本功能限 主管/系統管理人員 使用！"));
        return;
    }
    if ((shown_->permission & P8) && !isManager()) {
        ctx_.dialogs().error(nullptr, U("主管帳號僅限有「主管權限」者修改"));
        return;
    }
    if (ctx_.dialogs().message(nullptr, DialogService::Kind::Question, U("確定刪除使用者資料？")) !=
        DialogService::Answer::Yes)
        return;
    const UserEntry u = *shown_;
    show(&u); // the shown user's own data, whatever the boxes held
    // With editMode_ set to Shown, a refused deletion answer returns to the plain shown state.
    editMode_ = Mode::Shown;
    sendChange('D');
    setStatus(L("申報異動資料至 Gateway 中...."));
    changed();
}

void UserMaintLogic::cancel() {
    if (mode_ != Mode::Adding && mode_ != Mode::Modifying) return;
    if (shown_) {
        UserEntry u = *shown_;
        show(&u);
    } else {
        clearForm();
    }
    mode_ = Mode::Shown;
    setStatus(L("取消成功..."));
    changed();
}

void UserMaintLogic::send() {
    if (mode_ != Mode::Adding && mode_ != Mode::Modifying) return;
    const UserForm &f = form_;
    const bool adding = mode_ == Mode::Adding;
    // The checks run in this order; the first one that fails shows its warning and returns with
    // the mode unchanged.
    if (Trim(f.userId).empty()) return warn("請輸入使用者代號!");
    if (Trim(f.chineseName).empty()) return warn("請輸入使用者中文名稱!");
    if (f.password != f.confirm) return warn("密碼錯誤,請重新輸入!");
    if (!digitsOrEmpty(f.areaCode)) return warn("電話號碼區碼應為數字!");
    if (!digitsOrEmpty(f.phone)) return warn("電話號碼應為數字!");
    if (!digitsOrEmpty(f.extension)) return warn("電話號碼分機應為數字!");
    if (firstLogin() && !f.passwordEdited) return warn("請修改密碼！");
    // The virtual trader bit 128 cannot be combined with any other bit, so 128 alone passes but
    // 128|2 does not.
    if ((f.nextPermission & kVirtualTraderBit) && (f.nextPermission & ~kVirtualTraderBit))
        return warn("虛擬交易員權限不可與其他權限混用！");
    if (adding) {
        const std::string id = Trim(f.userId);
        for (const UserEntry &u : users_)
            if (u.broker == f.broker && u.userId == id) return warn("使用者代號重覆!請更正");
        // A new user needs a typed, non-blank password; for a modify, an untouched password is
        // sent empty, which the record carries as unchanged.
        if (!f.passwordEdited || Trim(f.password).empty()) return warn("請輸入使用者密碼!");
    }
    if (!adding && f.nextStatus == 'D') {
        // A next-day deletion is a deletion, not a modification.
        cancel();
        // cancel() has just restored Shown, which remove() needs before it asks for confirmation.
        remove();
        return;
    }
    // Remembers Adding or Modifying so that a refused or timed-out answer can return to the form.
    editMode_ = mode_;
    sendChange(adding ? 'I' : 'M');
    setStatus(adding ? L("申報新增使用者資料中....") : L("申報異動資料中...."));
    changed();
}

std::string UserMaintLogic::brokerNumberOf(const std::string &broker) const {
    for (const UserEntry &u : users_)
        if (u.broker == broker && !u.brokerNo.empty()) return u.brokerNo;
    // The first user of that broker who has a broker number supplies it; if none has one, the
    // broker code itself is sent.
    return broker;
}

void UserMaintLogic::sendChange(char action) {
    maint::UserChangeFields r;
    r.originId = ctx_.originId();
    r.time = ctx_.now().toString("HHmmss").toStdString();
    // An empty user number makes BuildUserChange send "99999", the new-user value.
    r.userNo = action == 'I' || !shown_ ? std::string() : shown_->userNo;
    r.userId = Trim(form_.userId);
    r.password = action != 'D' && form_.passwordEdited ? form_.password : std::string();
    r.brokerNo = brokerNumberOf(form_.broker);
    r.chineseName = form_.chineseName;
    r.lastName = form_.lastName;
    r.firstName = form_.firstName;
    r.areaCode = form_.areaCode;
    r.phone = form_.phone;
    r.extension = form_.extension;
    r.nextPermission = form_.nextPermission;
    r.action = action;
    if (action == 'I') {
        r.status = 'A';
        r.nextStatus = 'A';
    } else {
        r.status = form_.status;
        // For a modify or delete, the next-day status follows the current status, unless D is
        // chosen or the current status is blank; in those cases the chosen next-day status is
        // sent.
        r.nextStatus =
            form_.nextStatus == 'D' || form_.status == ' ' ? form_.nextStatus : form_.status;
    }
    sentAction_ = action;
    ctx_.sendRequest(maint::BuildUserChange(r));
    // Passwords are cleared as soon as the record is built, so the form does not keep them while
    // it waits.
    clearPasswords();
    mode_ = Mode::Sending;
    startCounter();
}

void UserMaintLogic::changeAnswer(const std::string &record) {
    if (mode_ != Mode::Sending) return;
    ctx_.answerWait().stop();
    const RecordHeader h = RecordHeader::parse(record);
    if (h.status != "0000") {
        mode_ = editMode_;
        // Restores the mode saved before sending: the form for an add or modify, or Shown for a
        // deletion.
        if (mode_ == Mode::Modifying) form_.confirm.clear();
        setStatus("");
        changed();
        warn(U("異動使用者資料錯誤\r\n[") + cp950::toUnicode(ctx_.errorText("1006", h.status)) +
             U("]"));
        return;
    }
    mode_ = Mode::Pausing;
    setStatus(L("異動資料已上傳至中心"));
    changed();
    // afterPause() checks the mode again, because a query started during the pause has already
    // left Pausing.
    after(2000, [this] { afterPause(); });
}

void UserMaintLogic::afterPause() {
    if (mode_ != Mode::Pausing) return;
    if (firstLogin()) {
        // The new password takes effect with a new login: the relogin closes this window and
        // ends the session, so nothing more is sent.
        mode_ = Mode::Idle;
        changed();
        ctx_.dialogs().information(nullptr, U("使用者密碼已變更成功！\r\n請使用新密碼重新登入"));
        ctx_.service(svc::cmdRelogin, "");
        return;
    }
    mode_ = Mode::Idle;
    // The new query reloads the file and, through the user shown before the change, selects that
    // user again.
    query();
}
