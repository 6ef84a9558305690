// Feeds the order entry strip's logic. The input, line by line, is what the strip receives and
// what the dealer does. A line starting with a marker is an action:
//   S send   X over-limit send   C clear   H hide   V activate
//   T<Y|N>           the answer wait runs out; the resend question is answered Y or N
//   A<status><rest>  an answer to the last request: header with the status, the request's
//                    sequence number, then rest (open quantity, market sequence number, ...)
//   E<field><text>   the dealer types text into a field (1-8) and leaves it
//   M<text>          a change passed by the order list
//   F<lines>         the market data answer "M01", then the file ('|' between lines) and its
//                    acknowledgement
// Any other line is a received record (O20, C07, C32 or anything). After every line the input
// state must agree with the answer wait and every field must be readable.
#include "orders/orderentry_logic.h"
#include "orders/orderformats.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/windowcontext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using orders::OrderEntryLogic;

class Context final : public WindowContext {
  public:
    explicit Context(const std::string &folder) {
        folders_.download = folders_.systemData = folders_.upload = folders_.log = folder + "/";
        ref_.setFolder(folders_.systemData);
        ref_.setEdition(Edition::Trading);
        ref_.LoadStocks();
        ref_.LoadIntroBrokers();
    }
    int windowTag() const override { return 331; }
    std::string originId() const override { return "00000012"; }
    void sendRecord(const std::string &r) override { lastSent = r; }
    void sendRequest(const std::string &r) override {
        lastSent = r;
        lastRequest = r;
        wait_.start(2);
    }
    AnswerWait &answerWait() override { return wait_; }
    int timeOutSeconds() const override { return 2; }
    bool requestDownload(const std::string &, char, const std::string &) override { return true; }
    bool requestUpload(const std::string &, const std::string &) override { return true; }
    void log(const std::string &, int) override {}
    std::string errorText(const std::string &fc, const std::string &s) const override {
        return fc + s;
    }
    ShellFolders folders() const override { return folders_; }
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 10), QTime(10, 0, 0)); }
    std::string setting(const std::string &) const override { return {}; }
    void setSetting(const std::string &, const std::string &) override {}
    const ReferenceData &reference() const override { return ref_; }
    SessionServices *session() override { return session_.get(); }
    DialogService &dialogs() override { return dialogs_; }
    void printLines(const std::vector<std::string> &) override {}
    void service(int, const std::string &) override {}

    void reset() {
        lastSent.clear();
        lastRequest.clear();
        dialogs_.shown.clear();
        dialogs_.answers.clear();
        dialogs_.orderWarnings.clear();
        wait_.stop();
        LoginCounters c;
        c.orderNo = "00zz";
        c.orderTradeSeq = 99990; // near the five-digit end
        session_ = std::make_unique<SessionServices>(c, nullptr);
        SessionIdentity id;
        id.brokerId = "1020";
        id.terminalCode = "T";
        id.businessDate = "20261210";
        session_->setIdentity(id);
    }
    RecordingDialogs &recording() { return dialogs_; }

    std::string lastSent, lastRequest;

  private:
    ShellFolders folders_;
    ReferenceData ref_;
    std::unique_ptr<SessionServices> session_;
    AnswerWait wait_;
    RecordingDialogs dialogs_;
};

const std::string &folder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() /
                         ("orderentry_fuzz_" + std::to_string(QCoreApplication::applicationPid())))
                            .string();
        std::filesystem::create_directories(d);
        WriteWholeFile(d + "/017", "6500  01ALPHA           \r\n6501  01BETA            \r\n");
        WriteWholeFile(d + "/008", "6500  1020TRADER    02 27001000  00100\r\n"
                                   "6501  1020TRADER    02 27001000  00100\r\n");
        return d;
    }();
    return dir;
}

std::string FileText(const std::string &s) {
    std::string out;
    for (char c : s)
        out += c == '|' ? std::string("\r\n") : std::string(1, c);
    return out;
}

void check(const OrderEntryLogic &l, Context &ctx) {
    if ((l.state() == OrderEntryLogic::State::Waiting) != ctx.answerWait().waiting()) std::abort();
    if (l.changeMode() && l.state() == OrderEntryLogic::State::Idle) std::abort();
    using F = OrderEntryLogic::Field;
    for (F f : {F::Broker, F::OrderNo, F::Account, F::Stock, F::Side, F::Price, F::Volume, F::Unit})
        (void)l.text(f), (void)l.invalid(f), (void)l.enabled(f);
    (void)l.priceLabel();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Context ctx(folder());
    ctx.reset();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    OrderEntryLogic l(ctx);
    l.start();

    std::size_t pos = 0;
    int lines = 0;
    while (pos <= bytes.size() && lines++ < 200) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const char m = line[0];
        const std::string rest = line.substr(1);
        ctx.recording().answers = {DialogService::Answer::Yes, DialogService::Answer::Yes};
        switch (m) {
        case 'S':
            l.send();
            break;
        case 'X':
            l.sendOverLimit();
            break;
        case 'C':
            l.clear();
            break;
        case 'H':
            l.hide();
            break;
        case 'V':
            l.activate();
            break;
        case 'T':
            ctx.recording().answers = {rest.starts_with("N") ? DialogService::Answer::No
                                                             : DialogService::Answer::Yes};
            if (ctx.answerWait().waiting()) l.timedOut();
            break;
        case 'A':
            l.receiveRecord(
                RecordHeader{"0320", ctx.originId(), "100000", rest.substr(0, 4)}.text() +
                orders::RequestSeqOf(ctx.lastRequest) +
                (rest.size() > 4 ? rest.substr(4) : std::string()));
            break;
        case 'E': {
            const int f = rest.empty() ? 0 : (rest[0] - '0');
            if (f < 1 || f > 8) break;
            const auto field = static_cast<OrderEntryLogic::Field>(f);
            l.enter(field);
            l.setText(field, rest.substr(1));
            l.leave(field);
            break;
        }
        case 'M':
            l.changeRequest(rest);
            break;
        case 'F':
            l.receiveRecord(RecordHeader{"0532", ctx.originId(), "100000", "0000"}.text() + "M01");
            WriteWholeFile(folder() + "/M01", FileText(rest));
            l.fileAck("0000M01");
            break;
        default:
            l.receiveRecord(line);
            break;
        }
        check(l, ctx);
    }
    return 0;
}
