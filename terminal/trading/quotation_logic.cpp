/*
 * Keeps the quotation sheet's rows of bid and ask sides, checks edited sides and sends them to the
 * host one record at a time, waiting for each answer before sending the next. Declare and delete
 * fill a queue of Pending records. sendNext marks one as outstanding, and onAnswer or timedOut
 * retires it, moving generation on so that a late timeout dialog can see it was overtaken. A query
 * runs from the C16 answer through the file download and ack, merges the held change notices,
 * converts the file and reloads it as an import; the end of that import ends the query and replays
 * notices that arrived after the merge. idle releases busy only when no query or import is
 * pending, and the view hears of every change through the onChanged and row callbacks.
 */
#include "trading/quotation_logic.h"

#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/mainwindow_logic.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/service.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"
#include "trading/quotation_files.h"
#include "trading/quoteformats.h"

#include <QObject>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace quotation {

namespace {

// Every literal that is shown or logged here goes through cp950::lit, or through cp950::toUnicode
// when it is handed to a Qt dialog.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Declare compares the absolute volume of each record with this. For example, 100000 lots is
// 100,000,000 shares, which is over the limit, so that side is skipped and step 11 warns about it.
constexpr long long kMaxVolume = 99999999;
// The loop bound for setConfirmed; cell index 0 is price, 1 is lots and 2 is odd shares, the same
// order Text uses.
constexpr int kCells = 3; // price, lots, odd shares of a side

int PriceColumn(int side) {
    return side == 0 ? ColBidPrice : ColAskPrice;
}
int LotsColumn(int side) {
    return side == 0 ? ColBidLots : ColAskLots;
}
// The side and cell (0 price, 1 lots, 2 odd) of an editable column; -1 for the others.
int SideOf(int column) {
    // Relies on the bid price, lots and odd columns being consecutive, and likewise for the ask;
    // the stock, currency and status columns fall outside both ranges.
    if (column >= ColBidPrice && column <= ColBidOdd) return 0;
    if (column >= ColAskPrice && column <= ColAskOdd) return 1;
    return -1;
}
// Only meaningful when SideOf(column) >= 0, which every caller checks first. For example,
// ColBidLots gives 1 and ColAskOdd gives 2.
int CellOf(int column) {
    return SideOf(column) == 0 ? column - ColBidPrice : column - ColAskPrice;
}

std::string &Text(Side &s, int cell) {
    // Any cell index other than 0 or 1 selects the odd-shares text.
    return cell == 0 ? s.price : cell == 1 ? s.lots : s.odd;
}
const std::string &Text(const Side &s, int cell) {
    return cell == 0 ? s.price : cell == 1 ? s.lots : s.odd;
}

bool Blank(const std::string &t) {
    // Whitespace-only text counts as blank, so a cell holding "   " is empty for every check
    // below.
    return Trim(t).empty();
}
bool SideEmpty(const Side &s) {
    return Blank(s.price) && Blank(s.lots) && Blank(s.odd);
}
bool AnyModified(const Side &s) {
    return s.cell[0].modified || s.cell[1].modified || s.cell[2].modified;
}
// A price text in hundredths; nullopt when blank or not a price.
std::optional<long long> Hundredths(const std::string &text) {
    // A negative scaled value is treated as not a price, so callers that use value_or(0) see it as
    // zero.
    if (Blank(text)) return std::nullopt;
    auto v = ScaleDecimal(text, 2);
    if (v && *v < 0) return std::nullopt;
    return v;
}
// A whole number cell; 0 when blank or not a number.
long long Whole(const std::string &text) {
    // Negatives and unparsable text both give 0, so the quantity checks cannot tell a bad cell
    // from a zero one.
    auto v = ScaleDecimal(text, 0);
    return v && *v > 0 ? *v : 0;
}
long long Shares(const Side &s) {
    // Lots count as thousands of shares: lots "2" and odd "050" give 2050.
    return Whole(s.lots) * 1000 + Whole(s.odd);
}
// A reference above 0 ("000000" is none).
bool ReferenceAbove0(const std::string &ref) {
    // Needs digits only and at least one non-zero digit: "000120" passes, while "000000" and ""
    // fail.
    return IsDigitText(ref) && !ref.empty() && ref.find_first_not_of('0') != std::string::npos;
}
// The host holds this side.
bool Held(const Side &s) {
    // Any one of the three is enough. deleteSides sends a deletion record only for held sides and
    // clears the others locally.
    return ReferenceAbove0(s.reference) || s.status == 3 || s.cell[0].confirmedVolume > 0;
}
// The side was confirmed once (an edit of it is a change, status 2).
bool Confirmed(const Side &s) {
    // Unlike Held, any non-empty reference counts, including the "000000" that applyChange writes.
    // So a side filled by a change notice is edited with status 2, not 1.
    return !s.reference.empty() || s.cell[0].confirmedVolume > 0 || s.status == 3;
}
std::string Odd3(long long shares) {
    // Only the part below a thousand, padded to three digits: 2050 gives "050".
    return PadLeftTo(std::to_string(shares % 1000), 3);
}
// A price with six decimals, as the bid >= ask warning prints it.
std::string SixDecimals(long long hundredths) {
    // Appends four zeros to the two-decimal text, so 1250 prints with six decimals.
    return FormatScaled(hundredths, 2) + "0000";
}
// The quantity of a notice or answer: blank is 0; nullopt when not a whole number of shares.
std::optional<long long> Quantity(const std::string &raw, std::size_t width) {
    // A raw field shorter than width is treated as malformed, not as zero.
    if (raw.size() < width) return std::nullopt;
    if (Blank(raw)) return 0;
    const std::string t = Trim(raw);
    // Digits only, so a sign or an embedded space fails. Eight digits always fit in a long long
    // for stoll.
    if (!IsDigitText(t)) return std::nullopt;
    return std::stoll(t);
}

} // namespace

// ---- state -----------------------------------------------------------------------------------

struct QuotationLogic::Impl {
    // One queued record. A deletion carries only stock and side; an entry also carries the price
    // and a signed share volume, which may be negative for a relative decrease.
    struct Pending {
        bool deletion = false;
        std::string stock;
        int side = 0;
        long long price = 0;  // hundredths
        long long volume = 0; // signed shares
    };
    // What awaits an answer. None means nothing does, and onAnswer and onQueryAnswer drop any
    // answer that does not fit this value.
    enum class Out { None, Entry, Deletion, Query };

    WindowContext &ctx;
    QuotePorts ports;
    QObject owner; // the import workers' owner: their deliveries end with it
    std::vector<Row> rows;
    // Stock code -> its row, for every row with a stock; kept in step with rows.
    std::unordered_map<std::string, int> rowOf;
    // The two vectors are parallel: items[i] is codes[i] padded to six characters, a dash and the
    // stock name.
    std::vector<std::string> items, codes; // pick list and the recommended codes
    // The row the view is editing. applyChange re-queries instead of overwriting it, and
    // removeRows resets it to -1 when rows at or above it go.
    int editingRow = -1;

    // While set, nothing is editable and every command returns at once; setBusy also turns the
    // close box off.
    bool busy = false;
    bool closeBox = true;
    // Set by closeAll. From then on, import deliveries are ignored and only the final report of
    // closability is made.
    bool closing = false;
    // checkSide skips the bid >= ask warning while this is set.
    bool deleting = false;
    bool declareStep = false; // step 7 disabled the buttons for step 8
    // Seconds left before the answer times out. Each send resets it to timeOutSeconds, and the
    // answer-wait ticks lower it.
    int countdown = 0;
    // Status-bar texts: 0 to 2 hold the import counts and 3 holds the current message.
    std::string panels[5];
    bool blinking = false;
    bool errorSign = false;
    bool gridHidden = false;

    // Records prepared by declare or deleteSides. They are sent front first, one per answer, and a
    // rejection, a missing session or idle drops the rest.
    std::deque<Pending> queue;
    Out out = Out::None;
    // The whole record is kept so a timeout can resend it with resend set to Y. outSeq must prefix
    // the answer's reference.
    std::string outRecord, outStock, outSeq;
    int outSide = 0;
    int generation = 0; // moves on whenever the outstanding record is answered or replaced
    // Each warning is shown once per stock, or once per stock and side, until declare clears
    // these.
    std::string lastWarnedStock, lastWarnedPriceStock;
    int lastWarnedPriceSide = -1;

    // The query: pending from C15 until its file is loaded or it fails; notices are held
    // meanwhile (those before the merge go into the file, those after are applied at its end).
    bool queryPending = false;
    // While set, onChange parks valid notices in held instead of applying them.
    bool holding = false;
    std::vector<std::string> held;
    // fileCode is the download awaited; onFileAck ignores acks for any other code. filePath is
    // where the result file is written.
    std::string fileCode, filePath;
    // Keeps busy set through idle until importFinished clears it.
    bool importing = false;
    ImportKind importKind = ImportKind::Batch;
    SheetFiles files;

    Impl(WindowContext &c, QuotePorts p) : ctx(c), ports(std::move(p)), files(c) {}

    // A row added at the end.
    void pushRow(Row r) {
        // try_emplace keeps an existing entry, so a duplicate stock keeps pointing at its first
        // row, as findRow expects.
        rows.push_back(std::move(r));
        if (!rows.back().stock.empty())
            rowOf.try_emplace(rows.back().stock, static_cast<int>(rows.size()) - 1);
    }
    // After rows moved or went: the first row of each stock, as a scan would find it.
    void reindex() {
        // Rebuilt from scratch, and the first row wins: stock A at rows 2 and 5 maps to 2.
        rowOf.clear();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!rows[i].stock.empty()) rowOf.try_emplace(rows[i].stock, static_cast<int>(i));
    }
};

// Builds the pick list from the intro-broker records of the session's firm, one entry per distinct
// code. Without a session the list stays empty, and edit then accepts no stock code.
QuotationLogic::QuotationLogic(WindowContext &ctx, QuotePorts ports)
    : d_(std::make_unique<Impl>(ctx, std::move(ports))) {
    if (const SessionServices *s = ctx.session()) {
        const std::string &firm = s->identity().brokerId;
        for (const TIntroBrokerRec &r : ctx.reference().introBrokers()) {
            if (r.brokerCode != firm || r.stockCode.empty()) continue;
            // A linear search removes duplicate codes from several broker records.
            if (std::find(d_->codes.begin(), d_->codes.end(), r.stockCode) != d_->codes.end())
                continue;
            d_->codes.push_back(r.stockCode);
            d_->items.push_back(PadRightTo(r.stockCode, 6) + "-" +
                                ctx.reference().StockName(r.stockCode));
        }
    }
    // Routes imports to the file side with owner, so workers' deliveries stop once Impl and its
    // owner are destroyed.
    startImport = [this](ImportKind kind, const std::string &path, std::string *error) {
        return d_->files.start(*this, d_->owner, kind, path, d_->codes, error);
    };
    // The countdown floors at zero: a 30-second timeout with 12 elapsed shows 18, and 35 elapsed
    // shows 0.
    ctx.answerWait().onTick = [this](int elapsed) {
        d_->countdown = std::max(0, d_->ctx.timeOutSeconds() - elapsed);
        changed();
    };
    ctx.answerWait().onTimedOut = [this] { timedOut(); };
}

QuotationLogic::~QuotationLogic() {
    // The callbacks capture this, so they are cleared before the object goes; the workers are then
    // told to stop.
    d_->ctx.answerWait().onTick = nullptr;
    d_->ctx.answerWait().onTimedOut = nullptr;
    d_->files.stop();
}

// ---- the grid --------------------------------------------------------------------------------

const std::vector<Row> &QuotationLogic::rows() const {
    return d_->rows;
}

int QuotationLogic::rowCount() const {
    return static_cast<int>(d_->rows.size());
}

std::string QuotationLogic::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const Row &r = d_->rows[static_cast<std::size_t>(row)];
    if (column == ColStock)
        return r.stock.empty() ? std::string() : PadRightTo(r.stock, 6) + "-" + r.name;
    if (column == ColCurrency) return r.currency;
    const int side = SideOf(column);
    if (side < 0) return {};
    const Side &s = r.side[side];
    const int c = CellOf(column);
    // Numeric odd text is shown with three digits: a stored "5" displays as "005", and the stored
    // text stays as typed.
    if (c == 2 && IsDigitText(Trim(s.odd)) && !Blank(s.odd)) return Odd3(Whole(s.odd));
    return Text(s, c);
}

std::string QuotationLogic::Header(int column) {
    // Headers 4 and 8 are empty strings; they sit over the odd-share columns.
    static const char *headers[] = {"股票", "幣別", "買價", "買量", "",
                                    "狀態", "賣價", "賣量", "",     "狀態"};
    return column >= 0 && column < ColumnCount ? L(headers[column]) : std::string();
}

bool QuotationLogic::editable(int row, int column) const {
    // Nothing is editable while busy or outside the rows.
    if (d_->busy || row < 0 || row >= rowCount()) return false;
    const Row &r = d_->rows[static_cast<std::size_t>(row)];
    // The stock may change only while neither side was ever confirmed, so a quoted stock cannot be
    // swapped under its reference.
    if (column == ColStock) return !Confirmed(r.side[0]) && !Confirmed(r.side[1]);
    return SideOf(column) >= 0;
}

std::string QuotationLogic::defaultText(int row, int column) const {
    // Only side cells have defaults.
    const int side = SideOf(column);
    if (side < 0) return {};
    switch (CellOf(column)) {
    case 0:
        return "0.01";
    case 1: {
        long long price = 0;
        if (row >= 0 && row < rowCount())
            price =
                Hundredths(d_->rows[static_cast<std::size_t>(row)].side[side].price).value_or(0);
        // The default lot count depends on the row's price: "150" is 15000 hundredths and gives
        // "2", "25" gives "3", and a blank or unparsable price gives "5".
        return price >= 10000 ? "2" : price >= 2000 ? "3" : "5";
    }
    default:
        return "0";
    }
}

bool QuotationLogic::accepts(int column, const std::string &text) const {
    if (column == ColStock) return true;
    const int side = SideOf(column);
    if (side < 0) return false;
    // Price text is split at the first point. It allows at most four whole digits and two
    // decimals: "1234.56" passes, "12345" and "1.234" fail.
    if (CellOf(column) == 0) {
        const std::size_t point = text.find('.');
        const std::string whole = text.substr(0, point);
        const std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
        return IsDigitText(whole) && IsDigitText(frac) && whole.size() <= 4 && frac.size() <= 2;
    }
    // Lots allow five digits and odd shares three; the stock column accepts any text here and is
    // checked in edit.
    const std::size_t max = CellOf(column) == 1 ? 5 : 3;
    return IsDigitText(text) && text.size() <= max;
}

bool QuotationLogic::edit(int row, int column, const std::string &text) {
    if (!editable(row, column) || !accepts(column, text)) return false;
    Row &r = d_->rows[static_cast<std::size_t>(row)];
    if (column == ColStock) {
        // Only the first six characters are taken and trimmed, so a picked item "code  -name"
        // yields its code.
        const std::string code = Trim(text.substr(0, std::min<std::size_t>(6, text.size())));
        if (std::find(d_->codes.begin(), d_->codes.end(), code) == d_->codes.end()) return false;
        // Refused when another row already holds the stock, so each stock stays in at most one row
        // through edits.
        const int other = findRow(code);
        if (other >= 0 && other != row) return false;
        if (!r.stock.empty()) {
            auto old = d_->rowOf.find(r.stock);
            // The old entry is dropped only if it points at this row; an entry for an earlier
            // duplicate row stays.
            if (old != d_->rowOf.end() && old->second == row) d_->rowOf.erase(old);
        }
        r.stock = code;
        d_->rowOf.try_emplace(code, row);
        r.name = d_->ctx.reference().StockName(code);
        r.currency = d_->ctx.reference().StockCurrencyName(code);
        changed();
        return true;
    }
    const int side = SideOf(column);
    if (side < 0) return false;
    Side &s = r.side[side];
    const int c = CellOf(column);
    // Marks only the edited cell modified. Status becomes 2 for a side confirmed before and 1
    // otherwise, and declare looks only at modified sides.
    Text(s, c) = text;
    s.cell[c].modified = true;
    s.status = Confirmed(s) ? 2 : 1;
    changed();
    return true;
}

const std::vector<std::string> &QuotationLogic::stockItems() const {
    return d_->items;
}

void QuotationLogic::appendRow() {
    // The new row has no stock, so it stays out of rowOf until edit sets one.
    d_->rows.emplace_back();
    rowsInserted(rowCount() - 1, 1);
}

int QuotationLogic::findRow(const std::string &code) const {
    // Codes are trimmed before lookup, and a blank code never matches.
    const std::string c = Trim(code);
    if (c.empty()) return -1;
    const auto it = d_->rowOf.find(c);
    return it == d_->rowOf.end() ? -1 : it->second;
}

void QuotationLogic::setEditingRow(int row) {
    d_->editingRow = row;
}

void QuotationLogic::sortBy(int column, bool ascending) {
    // Currency and status columns, and out-of-range columns, leave the order unchanged.
    if (column == ColCurrency || column == ColBidStatus || column == ColAskStatus || column < 0 ||
        column >= ColumnCount)
        return;
    // The stock column has no side and falls to 0 here; its comparison below does not use the key.
    const int side = std::max(0, SideOf(column));
    auto key = [&](const Row &r) -> long long {
        const Side &s = r.side[side];
        // Price columns sort by hundredths, with blank as -1 so it comes first ascending; lots and
        // odd columns sort by total shares.
        return CellOf(column) == 0 ? Hundredths(s.price).value_or(-1) : Shares(s);
    };
    // stable_sort keeps rows with equal keys in their previous order; rowOf is rebuilt afterwards
    // because indices moved.
    std::stable_sort(d_->rows.begin(), d_->rows.end(), [&](const Row &a, const Row &b) {
        if (column == ColStock) {
            const std::string ta = a.stock.empty() ? "" : PadRightTo(a.stock, 6) + "-" + a.name;
            const std::string tb = b.stock.empty() ? "" : PadRightTo(b.stock, 6) + "-" + b.name;
            return ascending ? ta < tb : tb < ta;
        }
        return ascending ? key(a) < key(b) : key(b) < key(a);
    });
    d_->reindex();
    changed();
}

// ---- the side check --------------------------------------------------------------------------

Verdict QuotationLogic::checkSide(int row, int side, bool interactive) {
    Row &r = d_->rows[static_cast<std::size_t>(row)];
    Side &s = r.side[side];
    const Side &other = r.side[1 - side];
    bool fix = false;
    if (interactive) {
        // A blank bid reads as -100 and a blank ask as 9999900, so a missing side never trips the
        // check: bid "50" against a blank ask is 5000 >= 9999900, which is false.
        const long long bid = Hundredths(r.side[0].price).value_or(-100);
        const long long ask = Hundredths(r.side[1].price).value_or(9999900);
        if (bid >= ask && r.stock != d_->lastWarnedStock && !d_->deleting) {
            d_->lastWarnedStock = r.stock;
            const std::string msg = L("股票「") + cell(row, ColStock) + L("」") + "\r\n" +
                                    L("的報買價 ") + SixDecimals(bid) + L(" >= 報賣價 ") +
                                    SixDecimals(ask);
            // Declining the warning does not stop here; it sets fix, which turns a would-be Normal
            // verdict into Price.
            if (!confirm(msg)) fix = true;
        }
        // The price port is asked once per stock and side until declare resets the memory, and
        // only when a port is set.
        if (!Blank(s.price) &&
            !(r.stock == d_->lastWarnedPriceStock && side == d_->lastWarnedPriceSide) &&
            d_->ports.checkPrice) {
            const QuotePriceCheck check = d_->ports.checkPrice(r.stock, side, s.price);
            if (!check.ok) {
                d_->lastWarnedPriceStock = r.stock;
                d_->lastWarnedPriceSide = side;
                if (!confirm(check.message + "\r")) fix = true;
            }
        }
    }
    // p, q1 and q2 say which of price, lots and odd are filled; the branches below classify the
    // side from them.
    const bool p = !Blank(s.price), q1 = !Blank(s.lots), q2 = !Blank(s.odd);
    Verdict v = Verdict::Empty;
    if (p && q1 && q2) {
        // All three cells filled: zero shares is a Quantity error, and a zero price or a declined
        // warning is a Price error.
        if (Whole(s.lots) == 0 && Whole(s.odd) == 0)
            v = Verdict::Quantity;
        else if (Hundredths(s.price).value_or(0) == 0 || fix)
            v = Verdict::Price;
        else
            v = Verdict::Normal;
    } else if (p && q1 != q2) {
        // The missing quantity cell is filled with zero: lots "3" with a blank odd cell becomes
        // odd "000", giving 3000 shares.
        if (interactive) (q1 ? s.odd : s.lots) = q1 ? "000" : "0";
        if (Shares(s) == 0)
            v = Verdict::Quantity; // "0" with the other cell empty is no volume either
        else if (Hundredths(s.price).value_or(0) == 0 || fix)
            v = Verdict::Price;
        else
            v = Verdict::Normal;
    } else if (q1 || q2) {
        // A quantity without a price is a Price error, and a price alone is a Quantity error; all
        // blank stays Empty.
        v = Verdict::Price;
    } else if (p) {
        v = Verdict::Quantity;
    }
    // Indexed by the Verdict value, so this relies on the enum order Empty, Quantity, Price,
    // Normal.
    static const char *names[] = {"Empty", "Quantity", "Price", "Normal"};
    if (interactive)
        d_->ctx.log("CheckField=" + std::string(side == 0 ? "Buy" : "Sell") + " Q1=" + s.lots +
                    " Q2=" + s.odd + " P1=" + s.price + " P2=" + other.price +
                    " St=" + std::to_string(s.status) + " " + names[static_cast<int>(v)]);
    return v;
}

bool QuotationLogic::confirm(const std::string &message) {
    // With no confirm port, every warning counts as accepted.
    return d_->ports.confirmPrice ? d_->ports.confirmPrice(message) : true;
}

// ---- commands --------------------------------------------------------------------------------

void QuotationLogic::open() {
    query();
}

// Drops a wholly empty last row and forgets earlier warnings, then builds at most one record per
// modified, non-empty side. The first Quantity or Price verdict stops the whole declare.
void QuotationLogic::declare() {
    if (d_->busy) return;
    setBusy(true);
    if (!d_->rows.empty() && SideEmpty(d_->rows.back().side[0]) &&
        SideEmpty(d_->rows.back().side[1]))
        removeRows(rowCount() - 1, 1);
    d_->queue.clear();
    d_->lastWarnedStock.clear();
    d_->lastWarnedPriceStock.clear();
    d_->lastWarnedPriceSide = -1;

    for (int row = 0; row < rowCount(); ++row) {
        std::optional<Impl::Pending> rec[2];
        bool lowered = false;
        for (int side = 0; side < 2; ++side) {
            Side &s = d_->rows[static_cast<std::size_t>(row)].side[side];
            // Unmodified sides and fully blank sides send nothing.
            if (!AnyModified(s) || SideEmpty(s)) continue;
            const Verdict v = checkSide(row, side, true);
            if (v == Verdict::Quantity || v == Verdict::Price) {
                stopDeclare(row, side, v);
                return;
            }
            if (v != Verdict::Normal) continue;
            const std::string &stock = d_->rows[static_cast<std::size_t>(row)].stock;
            Impl::Pending p;
            p.stock = stock;
            p.side = side;
            // Status 7 comes from a batch import of zero volume; it is sent as a deletion without
            // price or volume.
            if (s.status == 7) {
                p.deletion = true;
                rec[side] = p;
                continue;
            }
            p.price = Hundredths(s.price).value_or(0);
            const long long shares = Shares(s);
            // A changed price sends the absolute volume, and an unchanged one sends the
            // difference. With 5000 shares confirmed at 12.00, 3000 shares at 12.00 sends -2000,
            // while 3000 shares at 11.50 sends 3000.
            const auto confirmedPrice = Hundredths(s.cell[0].confirmedText);
            if (confirmedPrice && *confirmedPrice != p.price) {
                d_->ctx.log("Absolute Volume");
                p.volume = shares;
                // Only a lowered bid at a new price sets this.
                if (side == 0) lowered = p.price < *confirmedPrice;
            } else {
                d_->ctx.log("Relative Volume");
                p.volume = shares - s.cell[0].confirmedVolume;
            }
            // The side is skipped with a posted warning, and the other sides and rows still go
            // out.
            if (std::llabs(p.volume) > kMaxVolume) {
                postStep(11, row, 0);
                continue;
            }
            rec[side] = p;
        }
        // When a lowered bid and an ask both go out, the ask is queued before the bid.
        if (lowered && rec[0] && rec[1]) std::swap(rec[0], rec[1]);
        for (auto &r : rec)
            if (r) d_->queue.push_back(*r);
    }
    // Nothing to send ends the command with a message and the error sign.
    if (d_->queue.empty()) {
        showMessage(L("無新資料可上傳"));
        d_->errorSign = true;
        idle();
        return;
    }
    sendNext();
}

void QuotationLogic::stopDeclare(int row, int side, Verdict v) {
    d_->queue.clear();
    showMessage(v == Verdict::Quantity ? L("數量欄位不正確") : L("價格欄位不正確或買>賣"));
    // The focus goes to the lots column for a Quantity verdict and to the price column otherwise;
    // step 3 calls focusCell with row then column.
    postStep(3, v == Verdict::Quantity ? LotsColumn(side) : PriceColumn(side), row);
    d_->errorSign = true;
    idle();
}

void QuotationLogic::sendNext() {
    // An empty queue or a missing session ends the command, and idle drops whatever is queued.
    if (d_->queue.empty()) {
        idle();
        return;
    }
    SessionServices *session = d_->ctx.session();
    if (!session) {
        idle();
        return;
    }
    const Impl::Pending p = d_->queue.front();
    d_->queue.pop_front();
    // The session's next sequence is padded to five characters; onAnswer matches it against the
    // start of the answer's reference.
    const std::string seq = PadLeftTo(std::to_string(session->nextQuoteSeq()), 5);
    RecordBuilder b(p.deletion ? quote::Deletion : quote::Entry);
    b.originId(d_->ctx.originId()).time(now()).set("resend", "N").set("seq", seq);
    b.set("stock", p.stock).set("side", p.side == 0 ? "1" : "2");
    if (!p.deletion) {
        b.setScaled("price", p.price);
        b.setScaled("volume", p.volume);
    }
    d_->out = p.deletion ? Impl::Out::Deletion : Impl::Out::Entry;
    d_->outRecord = b.str();
    d_->outStock = p.stock;
    d_->outSide = p.side;
    d_->outSeq = seq;
    // Moving generation on tells a timeout dialog still open for the previous record that it was
    // overtaken.
    ++d_->generation;
    clearErrorSign();
    d_->countdown = d_->ctx.timeOutSeconds();
    d_->ctx.sendRequest(d_->outRecord);
    changed();
}

void QuotationLogic::query() {
    if (d_->busy) return;
    d_->ctx.log("btnQueryClick");
    setBusy(true);
    // From here, change notices are held, and busy outlives idle until the reload import ends the
    // query.
    d_->queryPending = true;
    d_->holding = true;
    d_->out = Impl::Out::Query;
    d_->outRecord = RecordBuilder(quote::Query).originId(d_->ctx.originId()).time(now()).str();
    d_->outStock.clear();
    d_->outSeq.clear();
    ++d_->generation;
    d_->countdown = d_->ctx.timeOutSeconds();
    d_->ctx.sendRequest(d_->outRecord);
    changed();
}

void QuotationLogic::deleteSides(const Selection &sel) {
    if (d_->busy) return;
    setBusy(true);
    d_->deleting = true;
    d_->queue.clear();
    // A selection that touches the stock column picks both sides; otherwise a side is picked when
    // the selection's columns overlap its price-to-odd range.
    const bool both = sel.left == ColStock || sel.right == ColStock;
    // For example, a selection from ColBidOdd to ColAskPrice overlaps both ranges.
    auto overlaps = [&](int a, int b) { return sel.left <= b && sel.right >= a; };
    const bool pick[2] = {both || overlaps(ColBidPrice, ColBidOdd),
                          both || overlaps(ColAskPrice, ColAskOdd)};
    // Goes from the bottom up, so removing a row never shifts a row not yet visited.
    for (int row = std::min(sel.bottom, rowCount() - 1); row >= std::max(sel.top, 0); --row) {
        Row &r = d_->rows[static_cast<std::size_t>(row)];
        for (int side = 0; side < 2; ++side) {
            if (!pick[side]) continue;
            // A held side is left as it is and a deletion record is queued; only a side the host
            // does not hold is cleared locally.
            if (Held(r.side[side])) {
                Impl::Pending p;
                p.deletion = true;
                p.stock = r.stock;
                p.side = side;
                d_->queue.push_back(p);
            } else {
                r.side[side] = Side();
            }
        }
        // A row goes only when both sides are empty and neither is held; rows with queued
        // deletions stay until their answers.
        if (SideEmpty(r.side[0]) && SideEmpty(r.side[1]) && !Held(r.side[0]) && !Held(r.side[1]))
            removeRows(row, 1);
    }
    d_->deleting = false;
    changed();
    if (d_->queue.empty())
        idle();
    else
        sendNext();
}

void QuotationLogic::importBatch() {
    if (d_->busy) return;
    // The batch import needs the user's confirmation and reads the U05 file in the upload folder.
    if (!d_->ctx.dialogs().ask(nullptr, cp950::toUnicode(L("請確認是否執行批次匯入U05")))) return;
    beginImport(ImportKind::Batch, d_->ctx.uploadFolder() + "U05");
}

bool QuotationLogic::beginImport(ImportKind kind, const std::string &path) {
    std::string error;
    // With no import hook, the import counts as Failed.
    const ImportStart r = startImport ? startImport(kind, path, &error) : ImportStart::Failed;
    switch (r) {
    case ImportStart::Started:
        // A reload replaces the grid, so the rows are cleared before the worker's records arrive;
        // the grid stays hidden until importFinished.
        if (kind == ImportKind::QueryReload) removeRows(0, rowCount());
        setBusy(true);
        d_->importing = true;
        d_->importKind = kind;
        d_->gridHidden = true;
        changed();
        return true;
    case ImportStart::Empty:
        // An empty reload still clears the grid and finishes at once with zero counts so the query
        // ends. An empty batch changes nothing and still returns true.
        if (kind == ImportKind::QueryReload) {
            removeRows(0, rowCount());
            d_->importing = true;
            d_->importKind = kind;
            // importing is set first because importFinished returns early without it.
            importFinished(kind, 0, 0, 0);
        }
        return true;
    case ImportStart::Refused:
        d_->ctx.log(error, 2);
        d_->errorSign = true;
        break;
    case ImportStart::Failed:
        d_->ctx.log(L("無法產生執行緒") + ":" + error, 2);
        d_->errorSign = true;
        break;
    }
    changed();
    return false;
}

void QuotationLogic::exportClass(int cls, bool chooseFile) {
    // Only classes 1 to 6 export, and not while busy.
    if (d_->busy || cls < 1 || cls > 6) return;
    if (chooseFile) {
        const QString name =
            d_->ctx.dialogs().saveFileName(nullptr, cp950::toUnicode(L("匯出報價檔案")),
                                           QString::fromStdString(d_->files.exportFolder(cls)),
                                           cp950::toUnicode(L("報價資料檔 | *.*")));
        // Cancelling the dialog exports nothing.
        if (name.isEmpty()) return;
        d_->files.chooseExport(cls, cp950::fromUnicode(name));
    }
    std::vector<ExportSide> sides;
    // Every side of every row is passed, empty ones included, and the file side picks what it
    // writes.
    for (int row = 0; row < rowCount(); ++row) {
        const Row &r = d_->rows[static_cast<std::size_t>(row)];
        for (int side = 0; side < 2; ++side) {
            const Side &s = r.side[side];
            ExportSide e;
            e.stock = r.stock;
            e.side = side == 0 ? 'B' : 'S';
            e.status = s.status;
            e.modified = AnyModified(s);
            // The non-interactive check shows no dialog and changes no cell; a row without a stock
            // is never normal.
            e.normal = !r.stock.empty() && checkSide(row, side, false) == Verdict::Normal;
            e.hasReference = !s.reference.empty();
            e.statusText = s.statusText;
            e.confirmedPrice = Hundredths(s.cell[0].confirmedText).value_or(0);
            e.confirmedVolume = s.cell[0].confirmedVolume;
            e.shownPrice = Hundredths(s.price).value_or(0);
            e.shownVolume = Shares(s);
            sides.push_back(std::move(e));
        }
    }
    std::string error;
    if (!d_->files.writeExport(cls, sides, &error)) {
        d_->ctx.log(error, 2);
        d_->errorSign = true;
    }
    changed();
}

std::string QuotationLogic::exportCaption(int cls) const {
    return d_->files.exportCaption(cls);
}

std::string QuotationLogic::ExportClassName(int cls) {
    return SheetFiles::ExportClassName(cls);
}

void QuotationLogic::closeAll() {
    d_->closing = true;
    d_->ctx.answerWait().stop();
    d_->files.stop();
    // If no worker is running, the sheet may close now; otherwise importFinished reports it when
    // the workers end.
    if (!d_->files.running() && onClosable) onClosable();
}

// ---- records from the window -----------------------------------------------------------------

void QuotationLogic::onRecord(const std::string &record) {
    // Function codes other than these three are ignored.
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == quote::Answer.functionCode)
        onAnswer(record);
    else if (fc == quote::QueryAnswer.functionCode)
        onQueryAnswer(record);
    else if (fc == quote::Change.functionCode)
        onChange(record);
}

// Answers the outstanding entry or deletion. Checks run in order: something is outstanding, the
// record is well formed, and the reference matches outSeq. The wait stops only after all three
// pass.
void QuotationLogic::onAnswer(const std::string &record) {
    const RecordView v(quote::Answer, record);
    const std::string status = v.header().status;
    const bool entry = d_->out == Impl::Out::Entry;
    if (!entry && d_->out != Impl::Out::Deletion) {
        d_->ctx.log("P10 without an outstanding quotation, dropped: " + record, 1);
        return;
    }
    const std::optional<long long> remaining = Quantity(v.raw("remaining"), 8);
    // An accepted answer must carry a parsable remaining quantity; a rejection need not.
    if (!v.complete() || status.size() != 4 || (status == "0000" && !remaining)) {
        d_->ctx.log("P10 malformed, dropped: " + record, 1);
        return;
    }
    // Only the first five characters of the reference are compared with the sequence that was
    // sent.
    if (v.raw("reference").substr(0, 5) != d_->outSeq) {
        d_->ctx.log("P10 for another quotation (sequence " + d_->outSeq + "), dropped: " + record,
                    1);
        return;
    }
    d_->ctx.answerWait().stop();
    d_->out = Impl::Out::None;
    ++d_->generation;
    const int row = findRow(d_->outStock);
    // The stock's row is gone, so the rest of the queue is dropped as well.
    if (row < 0) {
        d_->ctx.log("Unable to locate the StockNo " + d_->outStock, 1);
        d_->queue.clear();
        idle();
        return;
    }
    const int side = d_->outSide;
    Side &s = d_->rows[static_cast<std::size_t>(row)].side[side];
    const bool ok = status == "0000";
    bool removed = false;
    // A rejection sets status 6 and a hint looked up from the error table, and drops the rest of
    // the queue.
    if (!ok) {
        s.status = 6;
        s.hint = d_->ctx.errorText("0810", status);
        d_->queue.clear();
    } else if (!entry || *remaining == 0) {
        s = Side();
        if (entry) {
            showMessage(d_->outStock +
                        (side == 0 ? L("報買價立即全部成交") : L("報賣價立即全部成交")));
        } else if (SideEmpty(d_->rows[static_cast<std::size_t>(row)].side[1 - side]) &&
                   d_->rows[static_cast<std::size_t>(row)].side[1 - side].status == 0) {
            removeRows(row, 1);
            removed = true;
        }
    } else {
        // A partial or resting entry becomes status 3 with the reference padded to 6 and 8
        // characters; 1500 remaining shows lots "1" and odd "500".
        s.status = 3;
        showMessage(L("完成"));
        const std::string ref = PadLeftTo(Trim(v.raw("reference")), 6);
        s.reference = ref;
        s.reference8 = PadLeftTo(ref, 8);
        setConfirmed(s, s.price, *remaining);
    }
    if (!removed) {
        // The status text is the last two characters of the status: "0000" gives "00".
        s.statusText = status.substr(2, 2);
        postStep(3, PriceColumn(side), row);
    }
    changed();
    // The next queued record goes out only after an accepted answer.
    if (ok && !d_->queue.empty())
        sendNext();
    else
        idle();
}

// Sets the shown cells and the confirmed snapshot of all three cells. confirmedVolume is the same
// total in each, and declare reads cell 0. Clearing modified keeps the side out of the next
// declare until it is edited again.
void QuotationLogic::setConfirmed(Side &s, const std::string &price, long long volume) {
    s.price = price;
    s.lots = std::to_string(volume / 1000);
    s.odd = Odd3(volume);
    for (int c = 0; c < kCells; ++c) {
        s.cell[c].confirmedText = Text(s, c);
        s.cell[c].confirmedVolume = volume;
        s.cell[c].statusText = s.statusText;
        s.cell[c].modified = false;
    }
}

void QuotationLogic::timedOut() {
    if (d_->out == Impl::Out::None) return;
    // Taken before the modal dialog, so an answer that arrives while it is open can be detected.
    const int generation = d_->generation;
    const std::string text =
        L("訊息傳送逾時[") + std::to_string(d_->ctx.timeOutSeconds()) + L("秒]！");
    d_->ctx.log(text, 1);
    const bool again =
        d_->ctx.dialogs().ask(nullptr, cp950::toUnicode(text + "\r" + L("是否重送?")));
    // The dialog is modal: the answer may have come in while it was shown.
    if (generation != d_->generation || d_->out == Impl::Out::None) return;
    const bool isQuery = d_->out == Impl::Out::Query;
    if (again) {
        // A resend reuses the same record and sequence; only entries and deletions get the resend
        // flag.
        if (!isQuery) quote::Entry.set(d_->outRecord, "resend", "Y");
        d_->countdown = d_->ctx.timeOutSeconds();
        d_->ctx.sendRequest(d_->outRecord);
        changed();
        return;
    }
    if (!isQuery) {
        const int row = findRow(d_->outStock);
        if (row >= 0) {
            Side &s = d_->rows[static_cast<std::size_t>(row)].side[d_->outSide];
            s.status = 4;
            s.statusText = "??";
        }
    }
    d_->out = Impl::Out::None;
    ++d_->generation;
    showMessage(L("伺服器遲未回應"));
    // Ending an abandoned query replays the notices held during it.
    if (isQuery) endQuery();
    idle();
}

// "0000" starts downloading the result file, and onFileAck continues from there; "0001" ends the
// query and runs the reminder. Any other status ends the query too.
void QuotationLogic::onQueryAnswer(const std::string &record) {
    if (d_->out != Impl::Out::Query) {
        d_->ctx.log("C16 without an outstanding query, dropped: " + record, 1);
        return;
    }
    const RecordView v(quote::QueryAnswer, record);
    const std::string status = v.header().status;
    if (status.size() != 4 || !IsDigitText(status)) {
        d_->ctx.log("C16 malformed, dropped: " + record, 1);
        return;
    }
    d_->ctx.answerWait().stop();
    d_->out = Impl::Out::None;
    ++d_->generation;
    if (status == "0000") {
        const std::string code = v.raw("fileCode");
        d_->fileCode = code;
        d_->filePath = d_->ctx.downloadFolder() + "QuotationQuery.txt";
        // A refused code or a refused download ends the query now, since no ack will come.
        if (!isSafeFileCode(code) || !d_->ctx.requestDownload(code, ' ', d_->filePath)) {
            d_->ctx.log(L("報價查詢檔案代碼不正確 [") + code + "]", 2);
            d_->fileCode.clear();
            d_->errorSign = true;
            endQuery();
            idle();
        }
        changed();
        return;
    }
    if (status == "0001") {
        showMessage(L("尚未報價"));
        endQuery();
        idle();
        reminder();
        return;
    }
    // The digit check above makes the string comparison numeric: "0002" is only logged, while
    // "0003" and above mark every non-empty side status 5.
    if (status < "0003") {
        d_->ctx.log(L("伺服器回傳不明錯誤 ") + status, 2);
    } else {
        const std::string text = L("伺服器錯誤, 請通知Velmora系統人員");
        showMessage(text);
        d_->ctx.log(text, 2);
        d_->errorSign = true;
        for (Row &r : d_->rows)
            for (Side &s : r.side)
                if (!SideEmpty(s)) {
                    s.status = 5;
                    s.statusText = status.substr(2, 2);
                }
    }
    endQuery();
    idle();
}

void QuotationLogic::onFileAck(const std::string &ack) {
    static const FieldRef statusField(records::FileAckText, "status"),
        codeField(records::FileAckText, "fileCode");
    // Acks for other downloads, or any ack arriving when no file is awaited, are ignored.
    if (d_->fileCode.empty() || codeField.raw(ack) != d_->fileCode) return;
    d_->fileCode.clear();
    if (statusField.raw(ack) != "0000") {
        d_->ctx.dialogs().information(nullptr,
                                      cp950::toUnicode(L("報價查詢下載檔案有誤,請重新查詢!")));
        endQuery();
        idle();
        return;
    }
    // The notices held so far go into the file before it is converted, so the reload already
    // contains them.
    mergeNotices(d_->filePath);
    const std::string out = d_->filePath + "out";
    WriteWholeFile(out, convertResult(d_->filePath));
    // If the reload cannot start, the query ends here and the held notices are replayed.
    if (!beginImport(ImportKind::QueryReload, out)) {
        endQuery();
        idle();
    }
}

// Splices each held notice into the result file, then sorts the lines and writes them back, along
// with a .Buffer copy and the raw notices. Notices arriving after this stay held until endQuery.
void QuotationLogic::mergeNotices(const std::string &path) {
    const auto bytes = ReadWholeFile(path);
    std::vector<std::string> lines = bytes ? SplitLines(*bytes) : std::vector<std::string>();
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const std::string &l) { return Blank(l); }),
        lines.end());
    const std::size_t width = quote::ResultLine.length();
    // Each line is a six-character stock code followed by equal bid and ask parts: a width of 38
    // gives parts of 16, with the ask part at 22.
    const std::size_t part = (width - 6) / 2; // price and quantity of one side
    d_->ctx.log(L("更新的檔案 ") + path);
    d_->ctx.log(L("更新的筆數 ") + std::to_string(d_->held.size()));
    std::string buffer;
    for (const std::string &n : d_->held) {
        buffer += n + "\r\n";
        const RecordView v(quote::Change, n);
        const std::string stock = v.text("stock");
        const std::size_t at = v.raw("side") == "1" ? 6 : 6 + part;
        // The notice's raw price and quantity fields are spliced in as they stand.
        const std::string sidePart = v.raw("price") + v.raw("quantity");
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string &l) { return Trim(l.substr(0, 6)) == stock; });
        if (it != lines.end()) {
            d_->ctx.log(L("更新一筆"));
            d_->ctx.log(L("更新前 ") + *it);
            *it = PadRightTo(*it, static_cast<int>(width));
            it->replace(at, part, sidePart);
            d_->ctx.log(L("更新後 ") + *it);
        } else {
            std::string line = PadRightTo(stock, 6) + std::string(2 * part, ' ');
            line.replace(at, part, sidePart);
            d_->ctx.log(L("新增一筆 ") + line);
            lines.push_back(line);
        }
    }
    // Lines begin with the stock code, so sorting orders them by stock.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    WriteWholeFile(path, text);
    WriteWholeFile(path + ".Buffer", text);
    WriteWholeFile(d_->ctx.downloadFolder() + "C17BufferData.txt", buffer);
    d_->held.clear(); // later notices wait for the end of the load
}

// Turns each full-width result line into up to two file records, one per side with a positive
// price and volume. Short or unparsable lines are logged and skipped.
std::string QuotationLogic::convertResult(const std::string &path) {
    const auto bytes = ReadWholeFile(path);
    const std::vector<std::string> lines = bytes ? SplitLines(*bytes) : std::vector<std::string>();
    static const FieldRef stock(quote::ResultLine, "stock");
    static const FieldRef prices[2] = {{quote::ResultLine, "bidPrice"},
                                       {quote::ResultLine, "askPrice"}};
    static const char *quantities[2] = {"bidQuantity", "askQuantity"};
    std::string out;
    for (const std::string &l : lines) {
        if (Blank(l)) continue;
        if (l.size() < quote::ResultLine.length()) {
            d_->ctx.log(L("報價查詢結果資料長度不足,略過: ") + l, 1);
            continue;
        }
        std::optional<long long> price[2], volume[2];
        bool bad = false;
        for (int side = 0; side < 2; ++side) {
            volume[side] = Quantity(quote::ResultLine.raw(l, quantities[side]), 8);
            const std::string p = prices[side].raw(l);
            // A blank price reads as 0, which passes the check here but drops that side below.
            price[side] = Blank(p) ? std::optional<long long>(0) : prices[side].scaled(l);
            bad = bad || !volume[side] || !price[side];
        }
        if (bad) {
            d_->ctx.log(L("報價查詢結果資料錯誤,略過: ") + l, 1);
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            if (*volume[side] < 1 || *price[side] <= 0) continue;
            std::string rec;
            const auto &f = quote::FileRecord;
            f.set(rec, "reference", "999999");
            f.set(rec, "reference8", "99999999");
            f.set(rec, "stock", stock.text(l));
            f.set(rec, "side", side == 0 ? "B" : "S");
            f.setScaled(rec, "price", *price[side]);
            f.setScaled(rec, "volume", *volume[side]);
            f.set(rec, "status", "00");
            out += rec + "\r\n";
        }
    }
    return out;
}

// Clears the query state and then replays the held notices in arrival order.
void QuotationLogic::endQuery() {
    d_->queryPending = false;
    d_->holding = false;
    d_->fileCode.clear();
    std::vector<std::string> held;
    // Swapped out first, since applyChange may call query and hold new notices in a fresh list.
    held.swap(d_->held);
    for (const std::string &n : held)
        applyChange(n);
}

void QuotationLogic::onChange(const std::string &record) {
    const RecordView v(quote::Change, record);
    const std::string side = v.raw("side");
    const std::optional<long long> quantity = Quantity(v.raw("quantity"), 8);
    const std::optional<long long> price = v.scaled("price");
    // A notice needs a stock, side 1 or 2, a parsable quantity and, when the quantity is positive,
    // a price; anything else is logged and dropped.
    if (!v.complete() || v.text("stock").empty() || (side != "1" && side != "2") || !quantity ||
        (*quantity > 0 && !price)) {
        d_->ctx.log("<<ProcessChangeNotification--except>>", 2);
        return;
    }
    if (d_->holding) {
        d_->held.push_back(record);
        return;
    }
    applyChange(record);
}

void QuotationLogic::applyChange(const std::string &record) {
    const RecordView v(quote::Change, record);
    const std::string stock = v.text("stock");
    const int side = v.raw("side") == "1" ? 0 : 1;
    const long long quantity = Quantity(v.raw("quantity"), 8).value_or(0);
    int row = findRow(stock);
    if (row < 0) {
        // A zero quantity for a stock with no row changes nothing.
        if (quantity == 0) return;
        Row r;
        r.stock = stock;
        r.name = d_->ctx.reference().StockName(stock);
        r.currency = d_->ctx.reference().StockCurrencyName(stock);
        d_->pushRow(std::move(r));
        row = rowCount() - 1;
        rowsInserted(row, 1);
    } else if (row == d_->editingRow && !d_->busy) {
        query();
        showMessage(stock + L(" - 報價異動重新查詢!!"));
        return;
    }
    Side &s = d_->rows[static_cast<std::size_t>(row)].side[side];
    if (quantity > 0) {
        // Status 3 and the zero reference make the side Held and Confirmed, so a later edit counts
        // as a change.
        s.status = 3;
        s.statusText = "00";
        s.hint.clear();
        s.reference = "000000";
        s.reference8 = "00000000";
        setConfirmed(s, FormatScaled(v.scaled("price").value_or(0), 2), quantity);
    } else {
        // A zero quantity empties the side but keeps the row.
        s = Side();
    }
    changed();
    reminder();
}

void QuotationLogic::reminder() {
    std::string text;
    // With no port, every side may be reminded.
    auto allowed = [this](const std::string &code, char side) {
        return !d_->ports.reminderAllowed || d_->ports.reminderAllowed(code, side);
    };
    // Only whole lots count, so lots "0" with odd "500" still lacks.
    auto lacks = [](const Side &s) { return Blank(s.price) || Whole(s.lots) == 0; };
    // The first recommended stock short of a side names it; the rest are not looked at.
    for (const std::string &code : d_->codes) {
        const int row = findRow(code);
        const Row *r = row < 0 ? nullptr : &d_->rows[static_cast<std::size_t>(row)];
        // A recommended stock with no row is reminded about its bid only.
        if ((!r || lacks(r->side[0])) && allowed(code, 'B'))
            text = code + L(" (買)報價數量不足,請報價");
        else if (r && lacks(r->side[1]) && allowed(code, 'S'))
            text = code + L(" (賣)報價數量不足,請報價");
        if (!text.empty()) break;
    }
    // The text goes to the service even when it is empty.
    d_->ctx.service(svc::cmdQuoteReminder, text);
    if (!text.empty()) showMessage(text);
}

void QuotationLogic::onQuickClosed() {
    changed();
}

// Runs a step now, whether it came from postStep or from the view. Step 3 focuses row b, column a;
// steps 7 and 8 defer a declare.
void QuotationLogic::runStep(int step, int a, int b) {
    switch (step) {
    case 3:
        if (focusCell) focusCell(b, a);
        break;
    case 4:
        clearErrorSign();
        showMessage(L("檔案 ") + "I05" + L(" 已編入排程"));
        break;
    case 5:
        query();
        break;
    case 6:
        d_->closeBox = a != 0;
        changed();
        break;
    case 7:
        // Step 7 sets busy so nothing else starts before step 8 runs.
        if (d_->busy) return;
        setBusy(true);
        d_->declareStep = true;
        postStep(8, 0, 0);
        break;
    case 8:
        if (d_->declareStep) {
            d_->declareStep = false;
            // Busy is cleared directly, not through setBusy, so the close box stays off; declare
            // then sets busy again itself.
            d_->busy = false;
        }
        declare();
        break;
    case 11:
        // Step 11 takes the row index in a and ignores rows that are gone.
        if (a >= 0 && a < rowCount()) {
            const std::string text = "[" + L("股票") + d_->rows[static_cast<std::size_t>(a)].stock +
                                     "]\r" + L("數量超過QAX主機所能處理的長度(99,999,999),") +
                                     "\r" + L("請檢核數量欄位!");
            d_->ctx.log(text, 2);
            d_->ctx.dialogs().warning(nullptr, cp950::toUnicode(text));
        }
        break;
    default: // 10: the view's automatic advance
        break;
    }
}

void QuotationLogic::clearMessage() {
    // Only stops the blinking; the message text stays in panel 3.
    d_->blinking = false;
    changed();
}

// ---- imports ---------------------------------------------------------------------------------

void QuotationLogic::applyImported(ImportKind kind, const std::vector<Imported> &records) {
    // After closeAll, deliveries are ignored.
    if (d_->closing) return;
    for (const Imported &rec : records) {
        // Records whose side is not 'B' or 'S' are skipped without notice.
        if (rec.side != 'B' && rec.side != 'S') continue;
        int row = findRow(rec.stock);
        if (row < 0) {
            Row r;
            r.stock = Trim(rec.stock);
            r.name = d_->ctx.reference().StockName(r.stock);
            r.currency = d_->ctx.reference().StockCurrencyName(r.stock);
            d_->pushRow(std::move(r));
            row = rowCount() - 1;
            rowsInserted(row, 1);
        }
        Side &s = d_->rows[static_cast<std::size_t>(row)].side[rec.side == 'B' ? 0 : 1];
        // A reload, or any kind other than Batch, sets the side as confirmed by the host, with its
        // reference and status 3.
        if (kind != ImportKind::Batch) {
            s.reference = rec.reference;
            s.reference8 = rec.reference8;
            s.status = 3;
            s.statusText = "00";
            setConfirmed(s, FormatScaled(rec.price, 2), rec.volume);
            continue;
        }
        // A batch zero volume written in digits marks the side status 7 for deletion at the next
        // declare, unless the side is already empty with status 0.
        if (rec.volume == 0 && rec.volumeAllDigits) {
            if (SideEmpty(s) && s.status == 0) continue;
            s.status = 7;
            for (TCellData &c : s.cell)
                c.modified = true;
            continue;
        }
        // Other batch records fill the cells as an edit would, with status 2 for a confirmed side
        // and 1 otherwise.
        s.price = FormatScaled(rec.price, 2);
        s.lots = std::to_string(rec.volume / 1000);
        s.odd = Odd3(rec.volume);
        for (TCellData &c : s.cell)
            c.modified = true;
        s.status = Confirmed(s) ? 2 : 1;
    }
    changed();
}

void QuotationLogic::importRecordError(const std::string &message) {
    if (d_->closing) return;
    showMessage(message);
    d_->errorSign = true;
}

void QuotationLogic::importFinished(ImportKind kind, int total, int good, int bad) {
    // While closing, each finish checks whether any worker still runs; the last one reports that
    // the sheet may close.
    if (d_->closing) {
        if (!d_->files.running() && onClosable) onClosable();
        return;
    }
    // A second finish for the same import is ignored.
    if (!d_->importing) return;
    d_->importing = false;
    d_->panels[0] = cp950::fromUnicode(QString::fromUtf8("匯入%1筆資料").arg(total));
    d_->panels[1] = cp950::fromUnicode(QString::fromUtf8("%1筆正確").arg(good));
    d_->panels[2] = cp950::fromUnicode(QString::fromUtf8("%1筆錯誤").arg(bad));
    d_->panels[3] = L("完成");
    showMessage(L("完成檔案匯入"));
    d_->gridHidden = false;
    // queryPending is cleared before idle so busy can drop; endQuery then replays the notices held
    // since the merge.
    const bool reload = kind == ImportKind::QueryReload && d_->queryPending;
    if (reload) d_->queryPending = false;
    idle();
    if (reload) {
        reminder();
        endQuery();
    }
}

// ---- what the view shows ---------------------------------------------------------------------

bool QuotationLogic::busy() const {
    return d_->busy;
}
bool QuotationLogic::closeBoxEnabled() const {
    return d_->closeBox;
}
int QuotationLogic::countdown() const {
    return d_->countdown;
}
std::string QuotationLogic::panel(int i) const {
    // Indices outside 0 to 4 give an empty text.
    return i >= 0 && i < 5 ? d_->panels[i] : std::string();
}
bool QuotationLogic::messageBlinking() const {
    return d_->blinking;
}
bool QuotationLogic::errorSign() const {
    return d_->errorSign;
}
bool QuotationLogic::gridHidden() const {
    return d_->gridHidden;
}
int QuotationLogic::sideStatus(int row, int side) const {
    if (row < 0 || row >= rowCount() || side < 0 || side > 1) return 0;
    return d_->rows[static_cast<std::size_t>(row)].side[side].status;
}
std::string QuotationLogic::statusHint(int row, int side) const {
    if (row < 0 || row >= rowCount() || side < 0 || side > 1) return {};
    return d_->rows[static_cast<std::size_t>(row)].side[side].hint;
}

// ---- helpers ---------------------------------------------------------------------------------

void QuotationLogic::setBusy(bool b) {
    d_->busy = b;
    // The close box is off exactly while busy.
    d_->closeBox = !b;
    changed();
}

void QuotationLogic::idle() {
    // Drops the queue and the outstanding marker, but busy stays set while a query or import is
    // pending.
    d_->queue.clear();
    d_->out = Impl::Out::None;
    if (!d_->queryPending && !d_->importing) setBusy(false);
}

void QuotationLogic::showMessage(const std::string &text) {
    // Panel 3 holds the message, and it blinks until clearMessage or clearErrorSign.
    d_->panels[3] = text;
    d_->blinking = true;
    changed();
}

void QuotationLogic::clearErrorSign() {
    // Clears panels 0 to 3, the blinking and the error sign; panel 4 keeps its text.
    for (int i = 0; i < 4; ++i)
        d_->panels[i].clear();
    d_->blinking = false;
    d_->errorSign = false;
}

void QuotationLogic::postStep(int step, int a, int b) {
    // Steps go through the view's post hook when it is set and run at once otherwise.
    if (post)
        post(step, a, b);
    else
        runStep(step, a, b);
}

std::string QuotationLogic::now() const {
    // The time of day as HHmmss, used in each record header.
    return d_->ctx.now().toString(QStringLiteral("HHmmss")).toStdString();
}

void QuotationLogic::changed() {
    if (onChanged) onChanged();
}

void QuotationLogic::rowsInserted(int first, int count) {
    // Falls back to a general change notice when the view has no row hook.
    if (onRowsInserted)
        onRowsInserted(first, count);
    else
        changed();
}

void QuotationLogic::removeRows(int first, int count) {
    // No range check is made beyond the count; callers pass rows that exist.
    if (count <= 0) return;
    d_->rows.erase(d_->rows.begin() + first, d_->rows.begin() + first + count);
    d_->reindex();
    // The editing row index could have shifted, so it is dropped even when it lay after the
    // removed rows.
    if (d_->editingRow >= first) d_->editingRow = -1;
    if (onRowsRemoved)
        onRowsRemoved(first, count);
    else
        changed();
}

} // namespace quotation
