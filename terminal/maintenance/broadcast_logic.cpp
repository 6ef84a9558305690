/*
 * Rebuilds the announcement list from the system data folder: it reads Bulletin.dat, hands the
 * ticker text to the main window's strip, then appends the attention and disposition rows built
 * from the "019" file. It then reselects the row that was selected before. Every outcome,
 * including a missing or malformed bulletin, ends in changed(), so the view redraws from rows(),
 * content() and status(). select() is the only way a row becomes selected; it also copies that
 * row's content into the content box.
 */
#include "maintenance/broadcast_logic.h"

#include "controls/cp950.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

namespace broadcast {

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

// ---- BroadcastLogic ----------------------------------------------------------------------

BroadcastLogic::BroadcastLogic(WindowContext &ctx) : ctx_(ctx) {}

// onChanged may be empty; the view clears it in its destructor so no redraw reaches a destroyed
// view.
void BroadcastLogic::changed() {
    if (onChanged) onChanged();
}

void BroadcastLogic::select(int row) {
    // An out-of-range row leaves the selection and content as they are and sends no notice.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    selected_ = row;
    content_ = rows_[static_cast<std::size_t>(row)].content;
    changed();
}

void BroadcastLogic::reload() {
    // The key is taken before rows_ is cleared below; it is empty when nothing valid was selected,
    // and number plus category tells apart rows that share a number.
    const std::string keep = selected_ >= 0 && selected_ < static_cast<int>(rows_.size())
                                 ? rows_[static_cast<std::size_t>(selected_)].number + "|" +
                                       rows_[static_cast<std::size_t>(selected_)].category
                                 : std::string();
    rows_.clear();
    selected_ = -1;
    content_.clear();
    const std::string folder = ctx_.folders().systemData;
    const std::optional<std::string> file = ReadWholeFile(folder + "Bulletin.dat");
    // A missing bulletin leaves the list empty and sends no ticker text, and the "019" file is not
    // read.
    if (!file) {
        content_ = L("公告檔不存在 !");
        status_ = L("市場公告資料查詢失敗");
        changed();
        return;
    }
    Bulletin b = ParseBulletin(*file);
    // A malformed bulletin is logged at level 1 and shows no rows at all, not the lines before the
    // bad one.
    if (b.status == Bulletin::Status::Bad) {
        ctx_.log(b.error, 1);
        content_ = L("公告檔格式錯誤 !");
        status_ = L("市場公告資料查詢失敗");
        changed();
        return;
    }
    rows_ = std::move(b.rows);
    // The ticker is built before the "019" rows are appended, so it covers only bulletin
    // announcements.
    const std::string ticker = TickerText(rows_);
    if (!ticker.empty()) ctx_.service(svc::cmdStripText, ticker);

    // A missing "019" adds nothing. A bad one is only logged. A good one always adds both rows,
    // even when no stock is flagged and their content is empty.
    if (std::optional<std::string> w = ReadWholeFile(folder + "019")) {
        WarningStocks stocks = ParseWarningStocks(*w);
        if (!stocks.error.empty()) {
            ctx_.log(stocks.error, 1);
        } else {
            const std::string today =
                ctx_.now().date().toString(QStringLiteral("yyyyMMdd")).toStdString();
            rows_.push_back(AttentionRow(stocks.stocks, today));
            rows_.push_back(DispositionRow(stocks.stocks, today));
        }
    }
    // Nothing to show only when the bulletin is empty and "019" added no rows.
    if (b.status == Bulletin::Status::Empty && rows_.empty()) {
        content_ = L("無公告資料");
        status_ = L("無公告資料");
        changed();
        return;
    }
    // An empty bulletin still reads "無公告資料" in the status line while the two "019" rows are
    // listed.
    status_ = b.status == Bulletin::Status::Empty ? L("無公告資料") : L("市場公告資料查詢成功");
    // The announcement selected before (by number and category: the two rows of "019" share a
    // number), else the first.
    int pick = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].number + "|" + rows_[i].category == keep) {
            pick = static_cast<int>(i);
            break;
        }
    // A loaded bulletin can still give no rows, since announcements without a title line are left
    // out; then nothing is selected.
    if (rows_.empty()) {
        changed();
        return;
    }
    select(pick);
}

} // namespace broadcast
