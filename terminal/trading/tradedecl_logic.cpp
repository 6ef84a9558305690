#include "trading/tradedecl_logic.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/declare_files.h"

#include <map>
#include <optional>

namespace declare {

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

struct TradeDeclLogic::Impl {
    WindowContext &ctx;
    DeclareTables tables;
    std::vector<DeclRow> rows;
    std::optional<DeclareQueue> queue;
    int localSeq = 1; // without a session (never in the program)
    bool busy = false;
    std::string message;
    bool errorSign = false;
    std::map<int, std::string> hints;

    Impl(WindowContext &c, DeclareTables t) : ctx(c), tables(std::move(t)) {}
};

TradeDeclLogic::TradeDeclLogic(WindowContext &ctx, DeclareTables tables)
    : d_(std::make_unique<Impl>(ctx, std::move(tables))) {
    d_->queue.emplace(
        d_->rows,
        [this] {
            if (SessionServices *s = d_->ctx.session()) return s->nextDeclarationSeq();
            return d_->localSeq++;
        },
        d_->tables, ctx.originId());
    ctx.answerWait().onTimedOut = [this] {
        const std::string text = L("訊息傳送逾時[") + std::to_string(d_->ctx.timeOutSeconds()) +
                                 L("秒]！") + "\r" + L("是否重送?");
        if (d_->ctx.dialogs().ask(nullptr, cp950::toUnicode(text))) {
            if (auto rec = d_->queue->resend()) {
                activity.push_back("C->S:" + *rec);
                d_->ctx.sendRequest(*rec);
                return;
            }
        }
        d_->queue->giveUp();
        d_->message = L("伺服器遲未回應");
        d_->busy = false;
        if (onChanged) onChanged();
    };
}

TradeDeclLogic::~TradeDeclLogic() {
    d_->ctx.answerWait().onTimedOut = nullptr;
}

DeclareTables TradeDeclLogic::TablesOf(WindowContext &ctx) {
    const SessionServices *s = ctx.session();
    return TablesFrom(ctx.reference().brokers(), ctx.reference().introBrokers(),
                      s ? s->identity().brokerId : std::string());
}

std::vector<DeclRow> &TradeDeclLogic::rows() {
    return d_->rows;
}
const DeclareTables &TradeDeclLogic::tables() const {
    return d_->tables;
}
bool TradeDeclLogic::busy() const {
    return d_->busy;
}
bool TradeDeclLogic::closeBoxEnabled() const {
    return !d_->busy;
}
const std::string &TradeDeclLogic::message() const {
    return d_->message;
}
bool TradeDeclLogic::errorSign() const {
    return d_->errorSign;
}
const std::string &TradeDeclLogic::rowHint(int row) const {
    static const std::string none;
    auto it = d_->hints.find(row);
    return it == d_->hints.end() ? none : it->second;
}

void TradeDeclLogic::declare() {
    if (d_->busy) return;
    d_->errorSign = false;
    const DeclareQueue::Start s = d_->queue->start();
    if (s.verdict != Verdict::Send) {
        if (s.verdict == Verdict::Skip) {
            d_->message = L("無資料可供上傳");
        } else {
            d_->message = VerdictMessage(s.verdict);
            d_->errorSign = true;
            if (focusCell) focusCell(s.row, VerdictColumn(s.verdict));
        }
        if (onChanged) onChanged();
        return;
    }
    auto rec = d_->queue->sendNext();
    if (rec) {
        d_->busy = true;
        d_->message = L("資料傳輸中...");
        activity.push_back("C->S:" + *rec);
        d_->ctx.sendRequest(*rec);
    }
    if (onChanged) onChanged();
}

void TradeDeclLogic::onRecord(const std::string &record) {
    activity.push_back("S->C:" + record);
    const std::string fc = record.substr(0, 4);
    if (fc == "0524") {
        const int row = ApplyTradeNotice(d_->rows, record);
        if (row >= 0) {
            d_->message = L("接獲成交通知");
            if (focusCell) focusCell(row, ColBroker);
        }
        if (onChanged) onChanged();
        return;
    }
    if (fc != "0702") return;
    const DeclareQueue::Answer a = d_->queue->answer(record);
    if (a.outstanding) d_->ctx.answerWait().stop();
    switch (a.outcome) {
    case DeclareQueue::Outcome::Accepted:
        d_->message = a.message;
        d_->hints.erase(a.row);
        if (a.outstanding) {
            if (focusCell) focusCell(a.row, ColBroker);
            if (auto rec = d_->queue->sendNext()) {
                activity.push_back("C->S:" + *rec);
                d_->ctx.sendRequest(*rec);
            } else {
                d_->busy = false;
            }
        }
        break;
    case DeclareQueue::Outcome::Refused:
        d_->message = d_->ctx.errorText("0702", a.code);
        d_->hints[a.row] = d_->message;
        if (a.outstanding) d_->busy = false;
        break;
    case DeclareQueue::Outcome::Unknown:
        d_->message = a.message;
        d_->ctx.log(a.message, 1);
        if (a.outstanding) d_->busy = false;
        break;
    case DeclareQueue::Outcome::ServerError:
    case DeclareQueue::Outcome::Ended:
        d_->message = a.message;
        d_->ctx.log(a.message, 2);
        d_->ctx.answerWait().stop();
        d_->busy = false;
        break;
    }
    if (onChanged) onChanged();
}

void TradeDeclLogic::importBatch() {
    if (d_->busy) return;
    if (!d_->ctx.dialogs().ask(nullptr, cp950::toUnicode(L("請確認是否執行批次匯入U06")))) return;
    const std::string path = d_->ctx.uploadFolder() + "U06";
    const auto bytes = ReadWholeFile(path);
    if (!bytes) {
        d_->message = L("檔案 ") + path + L(" 無法開啟");
        d_->errorSign = true;
        if (onChanged) onChanged();
        return;
    }
    ImportResult r = ParseImportFile(*bytes, path);
    if (!r.ok) {
        d_->message = r.error;
        d_->errorSign = true;
        d_->ctx.log(r.error, 1);
        if (onChanged) onChanged();
        return;
    }
    // The empty last row the dealer had open gives way to the imported rows.
    while (!d_->rows.empty() && d_->rows.back().status == Empty && d_->rows.back().declNo.empty()) {
        DeclRow probe = d_->rows.back();
        if (CheckRow(probe, d_->tables) != Verdict::Skip) break;
        d_->rows.pop_back();
    }
    for (DeclRow &row : r.rows)
        d_->rows.push_back(std::move(row));
    d_->message =
        L("匯入") + std::to_string(r.rows.size()) + L("筆資料") + ", " + L("完成檔案匯入");
    if (onChanged) onChanged();
}

bool TradeDeclLogic::exportClass(int cls) {
    std::string bytes;
    for (const DeclRow &row : d_->rows)
        if (InExportClass(cls, row)) bytes += ExportLineOf(row);
    const std::string path = d_->ctx.downloadFolder() + "U04";
    const bool ok = WriteWholeFile(path, bytes);
    d_->message = ok ? L("儲存至 ") + path : L("檔案 ") + path + L(" 無法開啟");
    if (onChanged) onChanged();
    return ok;
}

} // namespace declare
