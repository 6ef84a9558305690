// Feeds the quotation sheet's logic. The input, line by line, is what the sheet receives and
// what the dealer does. A line starting with a marker is an action:
//   Q query   D declare   O open   R append a row   T time-out   N answer the next question No
//   E<row><column>text        an edit            S<column><order>   sort
//   X<top><bottom><l><r>      delete sides       A<status>text      P10 answer to the last request
//   C<code>                   C16 answer to the last request with a file code
//   F<lines>                  the query result ('|' between lines) in the file the sheet asked
//                             for, then its file acknowledgement "0000" + code
//   f                         a failed file acknowledgement
//   I<lines>                  the batch file U05 ('|' between lines), then the batch import
// Any other line is a received record (P10, C16, C17 or anything). The import runs
// synchronously here: the parsed file is delivered right after the import has started. After
// every line each side's status must be 0..7 and every cell readable.
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/windowcontext.h"
#include "trading/quotation_logic.h"
#include "trading/quotefiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using quotation::QuotationLogic;

class Context final : public WindowContext {
  public:
    explicit Context(const std::string &folder) {
        folders_.download = folders_.systemData = folders_.upload = folder + "/";
        ref_.setFolder(folders_.systemData);
        ref_.setEdition(Edition::Trading);
        ref_.LoadStocks();
        ref_.LoadIntroBrokers();
        session_ = std::make_unique<SessionServices>(LoginCounters{}, nullptr);
        SessionIdentity id;
        id.brokerId = "1020";
        id.quotationRight = true;
        session_->setIdentity(id);
    }
    int windowTag() const override { return 321; }
    std::string originId() const override { return "00000009"; }
    void sendRecord(const std::string &r) override { lastSent = r; }
    void sendRequest(const std::string &r) override { lastSent = r; }
    AnswerWait &answerWait() override { return wait_; }
    int timeOutSeconds() const override { return 2; }
    bool requestDownload(const std::string &code, char, const std::string &path) override {
        downloadCode = code;
        downloadPath = path;
        return true;
    }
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
        downloadCode.clear();
        downloadPath.clear();
        dialogs_.shown.clear();
        dialogs_.answers.clear();
        dialogs_.fileNames.clear();
        dialogs_.orderWarnings.clear();
        dialogs_.quoteWarnings.clear();
        wait_.stop();
    }
    RecordingDialogs &recording() { return dialogs_; }

    std::string lastSent, downloadCode, downloadPath;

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
                         ("quotation_fuzz_" + std::to_string(QCoreApplication::applicationPid())))
                            .string();
        std::filesystem::create_directories(d);
        WriteWholeFile(d + "/017", "6500  01ALPHA           \r\n6501  01BETA            \r\n"
                                   "6502  01GAMMA           \r\n");
        WriteWholeFile(d + "/008", "6500  1020TRADER    02 27001000  00100\r\n"
                                   "6501  1020TRADER    02 27001000  00100\r\n");
        return d;
    }();
    return dir;
}

// '|' separates the lines of a file written from one input line.
std::string FileText(const std::string &s) {
    std::string out;
    for (char c : s)
        out += c == '|' ? std::string("\r\n") : std::string(1, c);
    return out;
}

int Byte(const std::string &line, std::size_t i) {
    return i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
}

void check(const QuotationLogic &q) {
    for (int row = 0; row < q.rowCount(); ++row) {
        for (int side = 0; side < 2; ++side) {
            const int s = q.sideStatus(row, side);
            if (s < 0 || s > 7) std::abort();
            (void)q.statusHint(row, side);
        }
        for (int c = 0; c < quotation::ColumnCount; ++c) {
            (void)q.cell(row, c);
            (void)q.editable(row, c);
            (void)q.defaultText(row, c);
        }
    }
    for (int i = 0; i < 5; ++i)
        (void)q.panel(i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Context ctx(folder());
    ctx.reset();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    QuotationLogic q(ctx, QuotePorts{});

    // Posted steps and started imports run after the action that caused them.
    std::deque<std::pair<int, int>> steps; // step, a (b is unused by the logic's steps but 3)
    q.post = [&](int step, int a, int) { steps.emplace_back(step, a); };
    struct Import {
        QuotationLogic::ImportKind kind;
        std::string path;
    };
    std::deque<Import> imports;
    q.startImport = [&](QuotationLogic::ImportKind kind, const std::string &path,
                        std::string *error) {
        const auto fileKind = static_cast<quotefiles::ImportKind>(kind);
        bool empty = false;
        const std::string problem = quotefiles::PrecheckFile(path, fileKind, &empty);
        if (!problem.empty()) {
            if (error) *error = problem;
            return QuotationLogic::ImportStart::Refused;
        }
        if (empty) return QuotationLogic::ImportStart::Empty;
        imports.push_back({kind, path});
        return QuotationLogic::ImportStart::Started;
    };
    auto runImport = [&](const Import &im) {
        const auto fileKind = static_cast<quotefiles::ImportKind>(im.kind);
        const std::vector<std::string> recommended = {"6500", "6501"};
        const quotefiles::ParsedFile parsed =
            quotefiles::ParseImport(ReadWholeFile(im.path).value_or(""), fileKind, recommended);
        for (const quotefiles::ImportStep &step : parsed.steps) {
            if (!step.recordError.empty()) q.importRecordError(step.recordError);
            if (!step.delivered) continue;
            const quotefiles::ImportRecord &r = step.record;
            q.applyImported(im.kind, {{r.number, r.stock, r.side, r.price, r.volume,
                                       r.volumeAllDigits, r.reference, r.reference8, r.status}});
        }
        q.importFinished(im.kind, parsed.counts.total, parsed.counts.good, parsed.counts.bad);
    };
    auto settle = [&] {
        for (int n = 0; n < 100 && (!steps.empty() || !imports.empty()); ++n) {
            if (!imports.empty()) {
                const Import im = imports.front();
                imports.pop_front();
                runImport(im);
            } else {
                const auto [step, a] = steps.front();
                steps.pop_front();
                q.runStep(step, a, 0);
            }
        }
        steps.clear();
        imports.clear();
    };

    for (const std::string &line : SplitLines(bytes)) {
        const std::string rest = line.size() > 1 ? line.substr(1) : std::string();
        switch (line.empty() ? 0 : line[0]) {
        case 'Q':
            q.query();
            break;
        case 'D':
            q.declare();
            break;
        case 'O':
            q.open();
            break;
        case 'R':
            q.appendRow();
            break;
        case 'N':
            ctx.recording().answers.push_back(DialogService::Answer::No);
            break;
        case 'T':
            if (ctx.answerWait().onTimedOut) ctx.answerWait().onTimedOut();
            break;
        case 'E':
            q.edit(Byte(line, 1) % 8 - 1, Byte(line, 2) % quotation::ColumnCount,
                   line.size() > 3 ? line.substr(3) : std::string());
            break;
        case 'S':
            q.sortBy(Byte(line, 1) % quotation::ColumnCount, Byte(line, 2) & 1);
            break;
        case 'X':
            q.deleteSides({Byte(line, 1) % 8 - 1, Byte(line, 2) % 8 - 1,
                           Byte(line, 3) % quotation::ColumnCount,
                           Byte(line, 4) % quotation::ColumnCount});
            break;
        case 'A':
            // A P10 answer to the last request: its sequence number, side and stock.
            if (ctx.lastSent.size() >= 35)
                q.onRecord("0810" + ctx.originId() + "100000" + rest.substr(0, 4) +
                           ctx.lastSent.substr(23, 5) + ctx.lastSent.substr(34, 1) +
                           ctx.lastSent.substr(28, 6) + (rest.size() > 4 ? rest.substr(4) : ""));
            break;
        case 'C':
            q.onRecord("0516" + ctx.originId() + "100000" + "0000" + rest);
            break;
        case 'F':
            if (!ctx.downloadPath.empty()) WriteWholeFile(ctx.downloadPath, FileText(rest));
            q.onFileAck("0000" + ctx.downloadCode);
            break;
        case 'f':
            q.onFileAck("0001" + ctx.downloadCode);
            break;
        case 'I':
            WriteWholeFile(ctx.uploadFolder() + "U05", FileText(rest));
            q.importBatch();
            break;
        default:
            q.onRecord(line);
            break;
        }
        settle();
        check(q);
    }
    q.closeAll();
    check(q);
    return 0;
}
