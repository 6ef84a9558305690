/*
 * Turns the login's quote alarm settings into grid rows and carries the grid's edits back to them.
 * load lists the settings, parses each entry into a row and clears the sort state. toggle writes
 * one switch through the settings object before changing its row, and sortBy reorders the rows.
 * cell and marked give what each cell shows, and every change calls onChanged so the view can
 * redraw.
 */
#include "trading/quotealarmwindow_logic.h"

#include "controls/cp950.h"
#include "shell/session_services.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/quotealarm.h"

#include <algorithm>

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

QuoteAlarmWindowLogic::QuoteAlarmWindowLogic(WindowContext &ctx) : ctx_(ctx) {}

TzelQuoteAlarm *QuoteAlarmWindowLogic::alarm() const {
    SessionServices *s = ctx_.session();
    // Null when there is no session or the login has no quote alarm; load then lists nothing and
    // toggle fails.
    return s ? s->get<TzelQuoteAlarm>() : nullptr;
}

void QuoteAlarmWindowLogic::load() {
    rows_.clear();
    if (TzelQuoteAlarm *a = alarm()) {
        std::vector<std::string> list;
        a->ListSettings(&list);
        // Each entry: the two switches, the code in 6, "," and the name.
        for (const std::string &e : list) {
            Row r;
            // For "YY1101  ,name": e[0] and e[1] are the switches, characters 2–7 "1101  " trim to
            // "1101", index 8 is the comma, and the name starts at 9.
            r.sell = e[0];
            r.buy = e[1];
            r.stock = Trim(e.substr(2, 6));
            r.name = e.substr(9);
            rows_.push_back(std::move(r));
        }
    }
    // Rows come back in file order, so any sort that was shown is forgotten.
    sortColumn_ = -1;
    descending_ = false;
    if (onChanged) onChanged();
}

bool QuoteAlarmWindowLogic::toggle(int row, int column) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    if (column != ColNoInventory && column != ColPositionFull) return false;
    TzelQuoteAlarm *a = alarm();
    if (!a) return false;
    Row &r = rows_[static_cast<std::size_t>(row)];
    char &sw = column == ColNoInventory ? r.sell : r.buy;
    // Any value other than 'N' becomes 'N'.
    const char next = sw == 'N' ? 'Y' : 'N';
    // The row changes only after SetSwitch succeeds, so the grid never shows a switch the file
    // lacks.
    if (!a->SetSwitch(r.stock, next, column == ColNoInventory ? 'S' : 'B')) return false;
    sw = next;
    if (onChanged) onChanged();
    return true;
}

void QuoteAlarmWindowLogic::sortBy(int column) {
    if (column < 0 || column >= ColumnCount) return;
    // Clicking the same column again flips the order; a new column starts ascending.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    // The stable sort keeps the previous order among equal keys.
    std::stable_sort(rows_.begin(), rows_.end(), [column](const Row &a, const Row &b) {
        switch (column) {
        case ColNoInventory:
            return a.sell > b.sell; // by the shown text: a "Y" switch shows "N"
        case ColPositionFull:
            return a.buy > b.buy;
        case ColStock:
            return a.stock < b.stock;
        default:
            return a.name < b.name;
        }
    });
    // Descending reverses the whole ascending result, ties included.
    if (descending_) std::reverse(rows_.begin(), rows_.end());
    if (onChanged) onChanged();
}

std::string QuoteAlarmWindowLogic::cell(int row, int column) const {
    // at() throws for a row out of range.
    const Row &r = rows_.at(static_cast<std::size_t>(row));
    switch (column) {
    case ColNoInventory:
        return r.sell == 'N' ? "Y" : "N";
    case ColPositionFull:
        return r.buy == 'N' ? "Y" : "N";
    case ColStock:
        return r.stock;
    case ColName:
        return r.name;
    default:
        return {};
    }
}

bool QuoteAlarmWindowLogic::marked(int row, int column) const {
    return column == ColNoInventory && rows_.at(static_cast<std::size_t>(row)).sell == 'N';
}

std::string QuoteAlarmWindowLogic::Header(int column) {
    static const char *headers[] = {"零庫存", "部位已滿", "股票代號", "股票名稱"};
    return column >= 0 && column < ColumnCount ? L(headers[column]) : std::string();
}

std::string QuoteAlarmWindowLogic::NoInventoryNote() {
    return L("設定零庫存股票 Y，將不出現[(賣出)提醒");
}

std::string QuoteAlarmWindowLogic::PositionFullNote() {
    return L("設定部位已滿三倍認購股票Y，將不出現(買入)提醒\r\n已取消(已無此限制)");
}
