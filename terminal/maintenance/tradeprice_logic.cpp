/*
 * Backs the trade price-limit grid by reading and editing the PriceLimit entries of a shared
 * TradePriceLimits table, where limits are held in hundredths and shown as short decimal text. A
 * cell edit is checked for a number, for its range and for buy not above sell before it is stored.
 * Each accepted change and each import ends in changed(), which calls onChanged so the view can
 * redraw. Export writes one line per entry in table order; import checks every line, stores the
 * good ones over the matching entries and collects the rest in an error file beside the source.
 */
#include "maintenance/tradeprice_logic.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/textfiles.h"
#include "shell/windowcontext.h"

#include <QDesktopServices>
#include <QUrl>
#include <filesystem>

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

using Fault = maint::PriceLimitLineCheck::Fault;

QString fileFilter() {
    return QStringLiteral("交易價格資料檔(*.dat);;所有檔案(*.*)");
}
} // namespace

// A single static hook shared by every instance; by default it hands the path to the desktop,
// which opens the file with its associated program.
std::function<void(const std::string &path)> TradePriceLogic::openErrorFile =
    [](const std::string &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };

std::string TradePriceCaption() {
    return L("推薦股票交易價格設定");
}

TradePriceLogic::TradePriceLogic(WindowContext &ctx, TradePriceLimits &table)
    : ctx_(ctx), table_(table) {}

int TradePriceLogic::rowCount() const {
    return static_cast<int>(table_.entries().size());
}

// A row outside 0..rowCount()-1 gives null, which cell() turns into empty text and edit() into a
// refusal.
const PriceLimit *TradePriceLogic::entry(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &table_.entries()[static_cast<std::size_t>(row)];
}

// Same bounds check as the const overload; edit() uses this one to write into the entry.
PriceLimit *TradePriceLogic::entry(int row) {
    if (row < 0 || row >= rowCount()) return nullptr;
    return &table_.entries()[static_cast<std::size_t>(row)];
}

// Drops trailing zeros and then a bare point from the two-decimal text, so 12.50 becomes 12.5 and
// 12.00 becomes 12.
std::string TradePriceLogic::limitText(long long hundredths) {
    std::string s = FormatScaled(hundredths, 2);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string TradePriceLogic::cell(int row, int column) const {
    const PriceLimit *e = entry(row);
    if (!e) return {};
    switch (column) {
    case colCode:
        return e->code;
    case colName:
        return e->name;
    case colBuy:
        return e->hasBuyLimit() ? limitText(e->buy) : std::string();
    case colSell:
        return e->hasSellLimit() ? limitText(e->sell) : std::string();
    default:
        return {};
    }
}

// Blank text sets the limit to its no-limit marker and is accepted with no number check. Otherwise
// the text must scale to hundredths, lie within kLowestLimit..kHighestLimit and keep buy at or
// below sell; if it fails, a warning is shown, false is returned and the entry is left as it was.
bool TradePriceLogic::edit(int row, int column, const std::string &text) {
    PriceLimit *e = entry(row);
    if (!e || !editable(column)) return false;
    const bool buy = column == colBuy;
    if (text.find_first_not_of(' ') == std::string::npos) {
        (buy ? e->buy : e->sell) = buy ? maint::kNoBuyLimit : maint::kNoSellLimit;
        ctx_.log("Blank Price Limit");
        changed();
        return true;
    }
    const std::optional<long long> value = ScaleDecimal(text, 2);
    if (!value) {
        ctx_.dialogs().warning(parent_, cp950::toUnicode(L("無法轉成數字！")));
        return false;
    }
    if (*value < maint::kLowestLimit || *value > maint::kHighestLimit) {
        ctx_.dialogs().warning(parent_, cp950::toUnicode(L("數字範圍應介於 9999.99-0.01 之間！")));
        return false;
    }
    // The opposite limit as the grid shows it: an empty cell stands for no bound at all.
    const long long buyLimit = buy ? *value : (e->hasBuyLimit() ? e->buy : maint::kNoSellLimit);
    const long long sellLimit = buy ? (e->hasSellLimit() ? e->sell : maint::kNoBuyLimit) : *value;
    // Equal limits pass; only a buy limit strictly above the sell limit is refused.
    if (buyLimit > sellLimit) {
        ctx_.dialogs().warning(parent_, cp950::toUnicode(L("買價應 小於或等於 賣價")));
        return false;
    }
    (buy ? e->buy : e->sell) = *value;
    ctx_.log("Set Price Limit" + limitText(*value));
    changed();
    return true;
}

void TradePriceLogic::changed() {
    if (onChanged) onChanged();
}

// ---- files -----------------------------------------------------------------------------------

void TradePriceLogic::exportFile() {
    const QString chosen = ctx_.dialogs().saveFileName(
        parent_, cp950::toUnicode(L("準備匯出交易價格設定檔")),
        cp950::toUnicode(ctx_.folders().systemData) + QStringLiteral("TradePriceLimit.dat"),
        fileFilter());
    // An empty name means the dialog was cancelled, so nothing is written.
    if (!chosen.isEmpty()) exportTo(chosen.toStdString());
}

bool TradePriceLogic::exportTo(const std::string &path) {
    std::string bytes;
    for (const PriceLimit &e : table_.entries()) {
        // Each entry becomes one file line ending in CRLF, the last one included.
        bytes += maint::PriceLimitFileLine(e.code, e.buy, e.sell);
        bytes += "\r\n";
    }
    return WriteExportFile(parent_, TradePriceCaption(), path, bytes);
}

void TradePriceLogic::importFile() {
    const QString chosen = ctx_.dialogs().openFileName(
        parent_, cp950::toUnicode(L("準備匯入交易價格設定檔")),
        cp950::toUnicode(ctx_.folders().systemData) + QStringLiteral("TradePriceLimit.dat"),
        fileFilter());
    if (!chosen.isEmpty()) importFrom(chosen.toStdString());
}

// Builds the error-file text from the offending line followed by the reason, adding the code or
// limit text that failed where the fault has one; Fault::None gives an empty string.
std::string TradePriceLogic::errorLine(const maint::PriceLimitLineCheck &c) {
    switch (c.fault) {
    case Fault::None:
        return {};
    case Fault::TooShort:
        return c.line + L("  資料長度不足");
    case Fault::TooLong:
        return c.line + L("  資料長度超過20");
    case Fault::BadBytes:
        return c.line + L("  資料含無法辨識的字元");
    case Fault::UnknownCode:
        return c.line + L("  股票代號(") + c.code + L(")非推薦股票或錯誤");
    case Fault::BuyNotNumber:
        return c.line + L("  買價上限(") + c.buyText + L(")轉換錯誤");
    case Fault::BuyTooHigh:
        return c.line + L("  買價上限(") + c.buyText + L(")超過9999.99");
    case Fault::SellNotNumber:
        return c.line + L("  賣價下限(") + c.sellText + L(")轉換錯誤");
    case Fault::SellTooHigh:
        return c.line + L("  賣價下限(") + c.sellText + L(")超過9999.99");
    case Fault::BuyAboveSell:
        return c.line + L("  買價(") + c.buyText + L(") > 賣價(") + c.sellText + ")";
    }
    return {};
}

bool TradePriceLogic::importFrom(const std::string &path) {
    const std::optional<std::string> bytes = ReadImportFile(parent_, TradePriceCaption(), path);
    if (!bytes) return false;
    std::string errors;
    // The predicate lets the checker look codes up in this table, so a line whose code the table
    // lacks can be reported as a fault instead of being stored.
    for (const maint::PriceLimitLineCheck &c : maint::CheckPriceLimitFile(
             *bytes, [this](std::string_view code) { return table_.find(code) != nullptr; })) {
        if (c.fault != Fault::None) {
            errors += errorLine(c) + "\r\n";
            continue;
        }
        PriceLimit *e = table_.find(c.code);
        e->buy = c.buy;
        e->sell = c.sell;
    }
    // The error file sits beside the imported file, so importing a.dat uses a.dat.err.txt.
    const std::string errorPath = path + ".err.txt";
    const QString errorName = QString::fromStdString(errorPath);
    if (!errors.empty()) {
        if (WriteWholeFile(errorPath, errors)) {
            ctx_.dialogs().warning(
                parent_, cp950::toUnicode(L("匯入資料有錯誤！請檢查 錯誤檔案->")) + errorName);
            if (openErrorFile) openErrorFile(errorPath);
        } else {
            ctx_.dialogs().error(
                parent_, cp950::toUnicode(L("匯入資料有錯誤！無法寫入錯誤檔案->")) + errorName);
        }
    } else {
        std::error_code ec;
        // With no errors, an error file left by an earlier import of the same file is deleted; the
        // error_code form keeps a missing file from throwing.
        std::filesystem::remove(errorPath, ec);
    }
    // Runs even when some lines failed, because the good lines are already stored; the true result
    // only says the file was read.
    changed();
    return true;
}
