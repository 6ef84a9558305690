/*
 * Runs the contact-data window for one of two kinds: the broker's own contact, or the contacts of
 * recommended stocks. A query goes through fixed steps: it sends a file request, waits for the
 * 0122 answer, then for the 0115 notice naming the same file code. It then asks the gateway for
 * the file, waits for its acknowledgement and loads the file into entries. Editing goes from Shown
 * to Modify and then to Sent. The change record is sent only if its body differs from the body
 * captured when the entry was shown, and either reply to it starts a new query. The context's
 * answer-wait timer drives the countdown and the timeouts. Every visible change ends in changed().
 */
#include "maintenance/contact_logic.h"

#include "controls/cp950.h"
#include "maintenance/contactformats.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

#include <algorithm>

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

std::string BrokerOf(WindowContext &ctx) {
    const SessionServices *s = ctx.session();
    // Without a session the broker id is empty, and load() then reports the contact data as
    // abnormal.
    return s ? s->identity().brokerId : std::string();
}

} // namespace

ContactLogic::ContactLogic(WindowContext &ctx, Kind kind) : ctx_(ctx), kind_(kind) {
    // The timer belongs to the context, so these callbacks are cleared again in the destructor.
    ctx_.answerWait().onTick = [this](int seconds) { onTick(seconds); };
    ctx_.answerWait().onTimedOut = [this] { onTimedOut(); };
}

ContactLogic::~ContactLogic() {
    ctx_.answerWait().onTick = nullptr;
    ctx_.answerWait().onTimedOut = nullptr;
}

std::string ContactLogic::DigitsOf(const std::string &text) {
    // Keeps only ASCII digits. Example: "(02) 2345-6789" gives "0223456789".
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c >= '0' && c <= '9'; });
    return out;
}

std::string ContactLogic::tag() const {
    return kind_ == Kind::Broker ? "BrokerConract" : "StockConract";
}

void ContactLogic::show(const std::string &text) {
    // message_ holds only the latest text, while messages_ keeps every text shown.
    message_ = text;
    messages_.push_back(text);
    // The counter repeats the message up to its first ".".
    counterBase_ = text.substr(0, std::min(text.find('.'), text.size()));
}

void ContactLogic::log(const std::string &text, int level) {
    ctx_.log(text, level);
}

void ContactLogic::restartCounter() {
    ctx_.answerWait().start(ctx_.timeOutSeconds());
}

void ContactLogic::clearShown() {
    shownKey_.clear();
    shownName_.clear();
    fields_ = {};
    reference_.clear();
}

void ContactLogic::query() {
    // Any wait still running is stopped first, so a late tick or timeout from an earlier step
    // cannot act on this query.
    ctx_.answerWait().stop();
    state_ = State::Query;
    step_ = Step::WaitF22;
    clearShown();
    entries_.clear();
    items_.clear();
    current_ = -1;
    show(L("查詢狀態"));
    show(kind_ == Kind::Broker ? L("查詢公司連絡人資料中...") : L("查詢推薦股票聯絡人資料中..."));
    // The stock kind sends an empty key; the broker kind asks with its own broker id.
    const std::string key = kind_ == Kind::Broker ? BrokerOf(ctx_) : std::string();
    const std::string record =
        RecordBuilder(records::FileRequest)
            .originId(ctx_.originId())
            .time(ctx_.now().toString(QStringLiteral("HHmmss")).toStdString())
            .status("    ")
            .set("fileCode", fileCode())
            .set("keyArea", key)
            .str();
    ctx_.sendRequest(record);
    log(tag() + " Send F21 : " + record);
    changed();
}

void ContactLogic::endQuery(State next) {
    ctx_.answerWait().stop();
    step_ = Step::None;
    state_ = next;
    changed();
}

void ContactLogic::onRecord(const std::string &record) {
    // Every record is logged, but each answer is acted on only in its matching step; anything else
    // falls through unhandled.
    log("M=>F : " + record);
    const RecordHeader h = RecordHeader::parse(record);
    const std::string code = fileCode();
    if (h.functionCode == "0122" && step_ == Step::WaitF22) {
        if (h.status != "0000") {
            show(ctx_.errorText("0122", h.status));
            endQuery(State::Shown);
            return;
        }
        if (kind_ == Kind::Broker) {
            show(L("收到Server要求下傳檔案回覆: [ F22 ] !"));
            show(L("等待Server下傳檔案通知FileCode : [ ") + code + " ]");
        } else {
            show(L("收到Server要求下傳檔案回覆: F22!"));
            show(L("等待Server下傳檔案通知FileCode : [ ") + code + " ] ");
        }
        step_ = Step::WaitF15;
        restartCounter();
        changed();
        return;
    }
    if (h.functionCode == "0115" && step_ == Step::WaitF15) {
        const std::string named = RecordView(records::FileReadyNotice, record).text("fileCode");
        // A notice for another file is logged and only restarts the counter; the query stays
        // waiting for its own file.
        if (named != code) {
            log(tag() + L(" 收到非查詢檔案的下傳通知,不處理 : [ ") + named + " ]", 1);
            restartCounter();
            return;
        }
        if (h.status != "0000") {
            show(L("查詢失敗 : ") + ctx_.errorText("0115", h.status));
            endQuery(State::Shown);
            return;
        }
        show(L("收到Server檔案傳至GW後下傳檔案通知 : F15"));
        show(L("向GW要求下傳檔案 : [ ") + code + " ]");
        // Qt numbers Monday 1 to Sunday 7, so Sunday gives '0' and Monday to Saturday give '1' to
        // '6'.
        const char mode = static_cast<char>('0' + ctx_.now().date().dayOfWeek() % 7);
        if (!ctx_.requestDownload(code, mode, ctx_.downloadFolder() + code)) {
            show(L("下傳檔案 : [ ") + code + L(" ] 失敗!"));
            endQuery(State::Shown);
            return;
        }
        log(L("送出 FileDownLoad FileCode : [ ") + code + L(" ] 給GateWay"));
        step_ = Step::WaitFile;
        restartCounter();
        changed();
        return;
    }
    // The broker kind answers to 1002 and the stock kind to 1004. Success and failure both end in
    // a new query, so the screen always shows the server's current data.
    const bool change = h.functionCode == (kind_ == Kind::Broker ? "1002" : "1004");
    if (change && step_ == Step::WaitChange) {
        ctx_.answerWait().stop();
        step_ = Step::None;
        if (h.status == "0000") {
            show(L("收到Server異動回覆通知 : ") + (kind_ == Kind::Broker ? "Y02" : "Y04"));
            show(L("異動成功!"));
            show(L("異動後重新查詢"));
        } else {
            show(L("異動失敗 : ") + ctx_.errorText(h.functionCode, h.status));
            ctx_.dialogs().error(nullptr, cp950::toUnicode(L("異動失敗! 重新查詢 !")));
        }
        query();
        return;
    }
}

void ContactLogic::onFileAck(const std::string &ack) {
    // Built once and reused for every acknowledgement.
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    if (step_ != Step::WaitFile) return;
    const std::string code = fileCode();
    // An acknowledgement for another file is logged and ignored, and the wait keeps running.
    if (codeField.raw(ack) != code) {
        log(tag() + L(" 收到非查詢檔案的下傳回覆,不處理 : [ ") + codeField.raw(ack) + " ]", 1);
        return;
    }
    ctx_.answerWait().stop();
    step_ = Step::None;
    if (statusField.raw(ack) != "0000") {
        const std::string text = L("下傳檔案 : [ ") + code + L(" ] 失敗!");
        log(text, 1);
        show(text);
        endQuery(State::Shown);
        return;
    }
    log(L("下傳檔案 : [ ") + code + L(" ] 完成!"));
    show(L("完成"));
    load();
}

void ContactLogic::load() {
    const auto bytes = ReadWholeFile(ctx_.downloadFolder() + fileCode());
    // A missing file reads as no lines, so it ends in the same messages as an empty one.
    const std::vector<std::string> lines = bytes ? SplitLines(*bytes) : std::vector<std::string>();
    entries_.clear();
    items_.clear();
    const LineLayout &lay =
        kind_ == Kind::Broker ? maint::BrokerContactLine : maint::StockContactLine;
    const char *keyName = kind_ == Kind::Broker ? "broker" : "stock";
    for (const std::string &l : lines) {
        if (Trim(l).empty()) continue;
        Entry e{lay.text(l, keyName),
                lay.text(l, "name"),
                {lay.text(l, "contact"), lay.text(l, "areaCode"), lay.text(l, "phone"),
                 lay.text(l, "extension")}};
        entries_.push_back(std::move(e));
    }
    // Shown is set before choosing an entry, so a missing broker entry still leaves the window in
    // Shown, with empty fields.
    state_ = State::Shown;
    if (kind_ == Kind::Broker) {
        const std::string broker = BrokerOf(ctx_);
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry &e) { return e.key == broker; });
        // The broker kind only ever shows the entry whose key equals its own broker id; the first
        // such entry wins.
        if (broker.empty() || it == entries_.end()) {
            clearShown();
            show(L("公司聯絡資料異常!請聯絡QAX人員!"));
        } else {
            showEntry(static_cast<int>(it - entries_.begin()));
        }
    } else {
        // The stock list shows "key-name" for each entry in file order, and its indices match
        // entries_.
        for (const Entry &e : entries_)
            items_.push_back(e.key + "-" + e.name);
        if (entries_.empty()) {
            clearShown();
            show(L("無蓷薦股票資料!"));
        } else {
            showEntry(0);
        }
    }
    changed();
}

void ContactLogic::showEntry(int index) {
    // Out-of-range indices change nothing.
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    const Entry &e = entries_[static_cast<std::size_t>(index)];
    current_ = index;
    shownKey_ = e.key;
    shownName_ = e.name;
    fields_ = e.fields;
    // The body at display time is kept, so send() can tell whether the fields were edited.
    reference_ = body();
}

void ContactLogic::chooseEntry(int index) {
    // Only the stock kind has a list to pick from, and a pick is ignored while any answer is
    // awaited.
    if (kind_ != Kind::Stock || step_ != Step::None) return;
    showEntry(index);
    changed();
}

void ContactLogic::modify() {
    // Modify is reachable only from Shown, and only while an entry is shown.
    if (state_ != State::Shown) return;
    if (shownKey_.empty()) {
        show(L("無資料須修改!"));
        changed();
        return;
    }
    state_ = State::Modify;
    show(L("修改狀態"));
    changed();
}

void ContactLogic::cancel() {
    if (state_ != State::Modify) return;
    const std::string text = L("使用者取消修改,資料還原!");
    log(text);
    show(text);
    // fields_ are refilled from the stored entry, which drops every edit made since modify().
    if (current_ >= 0) showEntry(current_);
    state_ = State::Shown;
    changed();
}

std::string ContactLogic::body() const {
    const RecordLayout &lay =
        kind_ == Kind::Broker ? maint::BrokerContactChange : maint::StockContactChange;
    std::string out;
    // The record's fields are filled from the shown key and fields_. The header part is cut off,
    // so only the body is compared and sent.
    lay.set(out, kind_ == Kind::Broker ? "broker" : "stock", shownKey_);
    lay.set(out, "contact", fields_.contact);
    lay.set(out, "areaCode", fields_.areaCode);
    lay.set(out, "phone", fields_.phone);
    lay.set(out, "extension", fields_.extension);
    return out.substr(lay.headerLength());
}

void ContactLogic::send() {
    if (state_ != State::Modify) return;
    const std::string built = body();
    // An unchanged body returns to Shown without sending anything.
    if (built == reference_) {
        show(kind_ == Kind::Broker
                 ? L("證券商 : ") + shownKey_ + L("  資料無異動 !")
                 : L("推薦股票[ ") + shownKey_ + L(" ]聯絡資料無異動,不須傳送至Server"));
        state_ = State::Shown;
        changed();
        return;
    }
    const RecordLayout &lay =
        kind_ == Kind::Broker ? maint::BrokerContactChange : maint::StockContactChange;
    // The header carries the layout's function code, the origin, the time as HHmmss and status
    // "0000", followed by the body.
    const std::string record =
        RecordHeader{std::string(lay.functionCode), ctx_.originId(),
                     ctx_.now().toString(QStringLiteral("HHmmss")).toStdString(), "0000"}
            .text() +
        built;
    // State and step are set before sending, so a reply that arrives during sendRequest already
    // finds WaitChange.
    state_ = State::Sent;
    step_ = Step::WaitChange;
    ctx_.sendRequest(record);
    show(kind_ == Kind::Broker ? L("[ ") + shownKey_ + L(" ] 公司聯絡資料異動中.. ")
                               : L("推薦股票[ ") + shownKey_ + L(" ]聯絡資料異動中.. "));
    changed();
}

void ContactLogic::onTick(int seconds) {
    // Only message_ changes, and nothing is added to messages_. Example: base "等待" and 5 seconds
    // give "等待...... 5 秒".
    message_ = counterBase_ + "...... " + std::to_string(seconds) + L(" 秒");
    changed();
}

void ContactLogic::onTimedOut() {
    // A timeout while waiting for a change returns to Modify, so the edited fields can be sent
    // again. A timeout during any query step returns to Shown.
    const bool changing = step_ == Step::WaitChange;
    step_ = Step::None;
    if (changing) {
        show(L("Server未在時內回應,請重新申報...."));
        state_ = State::Modify;
    } else {
        show(L("Server未在時內回應,請重新查詢...."));
        state_ = State::Shown;
    }
    changed();
}

void ContactLogic::changed() {
    if (onChanged) onChanged();
}

std::string ReadContactText(const std::string &programFolder) {
    // A missing Contact.txt gives an empty text.
    return ReadWholeFile(programFolder + "Contact.txt").value_or(std::string());
}
