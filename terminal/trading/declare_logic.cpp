/*
 * Checks the declaration sheet's rows against the broker and recommendation tables and sends them
 * to the server one at a time. TablesFrom builds the lookups, and CheckRow gives each row a
 * Verdict, filling in a missing quantity part as it goes. DeclareQueue::start collects the
 * undeclared rows that pass; sendNext then builds one request per row with a new sequence number,
 * answer settles the row that number belongs to, and resend or giveUp deal with a request that got
 * no answer. DeclaredRow and ApplyTradeNotice turn declared records from the server back into
 * rows. The queue keeps a reference to the caller's row vector and stores row indices, so the
 * vector must outlive the queue and must not be reordered while requests are pending.
 */
#include "trading/declare_logic.h"

#include "controls/cp950.h"
#include "shell/accountcheck.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/texthelpers.h"
#include "trading/declareformats.h"

namespace declare {

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Broker codes ending in 'T' follow their own rules below: TablesFrom may leave them out,
// CheckAccount accepts only one fixed account for them, and CheckRow applies the seller test to
// them.
bool EndsWithT(const std::string &broker) {
    return !broker.empty() && broker.back() == 'T';
}

// The stock code of a row: the code before the "-" of a picked "code-name" text, else the
// code kept with the row.
std::string StockCode(const DeclRow &row) {
    // For example, "1234-ABC" gives "1234"; a text with no dash, or with nothing before it, falls
    // back to row.stock.
    const std::size_t dash = row.stockCell.find('-');
    if (dash != std::string::npos) {
        std::string code = Trim(row.stockCell.substr(0, dash));
        if (!code.empty()) return code;
    }
    return Trim(row.stock);
}

// Keeps the last five digits, zero-filled: 7 gives "00007" and 123456 gives "23456".
std::string Five(int seq) {
    std::string s = std::to_string(seq % 100000);
    return std::string(5 - s.size(), '0') + s;
}

} // namespace

bool DeclareTables::isRecommender(const std::string &broker) const {
    // The pairs are ordered by broker and then stock, so the first pair not below (broker, "") is
    // the broker's first pair if the broker has any.
    auto it = recommending.lower_bound({broker, std::string()});
    return it != recommending.end() && it->first == broker;
}

bool DeclareTables::recommends(const std::string &broker, const std::string &stock) const {
    return recommending.count({broker, stock}) > 0;
}

// A broker code seen twice keeps its first name. Codes ending in 'T' that share their first three
// characters with the firm's broker are left out, and recommendation pairs with a blank side are
// skipped. The stocks set holds only the stocks the firm's own broker recommends, and CheckRow
// accepts no other stock.
DeclareTables TablesFrom(const std::vector<TBrokerRec> &brokers,
                         const std::vector<TIntroBrokerRec> &recommending,
                         const std::string &firmBroker) {
    DeclareTables t;
    t.firmBroker = Trim(firmBroker);
    const std::string firm3 = t.firmBroker.substr(0, 3);
    for (const TBrokerRec &b : brokers) {
        const std::string code = Trim(b.code);
        if (code.empty() || t.brokers.count(code)) continue;
        if (EndsWithT(code) && code.compare(0, 3, firm3) == 0) continue;
        t.brokers.insert(code);
        t.brokerItems.push_back(code + " - " + Trim(b.name));
    }
    for (const TIntroBrokerRec &r : recommending) {
        const std::string broker = Trim(r.brokerCode), stock = Trim(r.stockCode);
        if (broker.empty() || stock.empty()) continue;
        t.recommending.insert({broker, stock});
        if (broker == t.firmBroker) t.stocks.insert(stock);
    }
    return t;
}

// Send and Skip have no message, so they give an empty text.
std::string VerdictMessage(Verdict v) {
    switch (v) {
    case Verdict::Quantity:
        return L("數量欄位不正確");
    case Verdict::Broker:
        return L("交易券商不正確");
    case Verdict::Account:
        return L("客戶帳號不正確");
    case Verdict::Stock:
        return L("股票代號不正確");
    case Verdict::Side:
        return L("買賣別不正確");
    case Verdict::Intermediary:
        return L("中介方式不正確");
    case Verdict::Price:
        return L("價格欄位不正確或買>賣");
    case Verdict::TwoRecommenders:
        return L("需兩方推薦之股票");
    case Verdict::SellerDeclares:
        return L("由賣方推薦券商申報");
    case Verdict::Send:
    case Verdict::Skip:
        break;
    }
    return {};
}

// Gives the sheet column for a failing verdict, and -1 for Send and Skip.
int VerdictColumn(Verdict v) {
    switch (v) {
    case Verdict::Quantity:
        return ColLots;
    case Verdict::Broker:
        return ColBroker;
    case Verdict::Account:
        return ColAccount;
    case Verdict::Stock:
    case Verdict::TwoRecommenders:
        return ColStock;
    case Verdict::Side:
    case Verdict::SellerDeclares:
        return ColSide;
    case Verdict::Intermediary:
        return ColIntermediary;
    case Verdict::Price:
        return ColPrice;
    case Verdict::Send:
    case Verdict::Skip:
        break;
    }
    return -1;
}

std::optional<std::string> CheckAccount(const std::string &broker, const std::string &account,
                                        const DeclareTables &t) {
    // The account is zero-filled to seven digits ("123" gives "0000123"). A 'T' broker accepts
    // only one fixed value, and which value depends on whether the broker recommends any stock;
    // every other broker is checked with AccountCheckDigitValid.
    if (!AllDigits(account) || account.size() > 7) return std::nullopt;
    const std::string padded = std::string(7 - account.size(), '0') + account;
    if (EndsWithT(broker)) {
        const char *only = t.isRecommender(broker) ? "6666667" : "0000000";
        if (padded != only) return std::nullopt;
        return padded;
    }
    if (!AccountCheckDigitValid(broker, padded)) return std::nullopt;
    return padded;
}

std::optional<long long> PriceHundredths(const std::string &text) {
    const std::string s = Trim(text);
    const std::size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // At most four whole digits and two decimals are allowed, and a text with neither part is
    // refused: "12.5" gives 1250 and "3.05" gives 305.
    if (whole.size() > 4 || frac.size() > 2 || (whole.empty() && frac.empty())) return std::nullopt;
    if (!IsDigitText(whole) || !IsDigitText(frac)) return std::nullopt;
    long long v = 0;
    for (char c : whole)
        v = v * 10 + (c - '0');
    v *= 100;
    if (!frac.empty()) v += (frac[0] - '0') * 10 + (frac.size() > 1 ? frac[1] - '0' : 0);
    return v;
}

Verdict CheckRow(DeclRow &row, const DeclareTables &t) {
    const std::string price = Trim(row.price), lots = Trim(row.lots), odd = Trim(row.odd);
    const std::string broker = Trim(row.broker), account = Trim(row.account);
    const std::string stock = StockCode(row);
    // Worked out before either path because both use it.
    const bool accountOk = CheckAccount(broker, account, t).has_value();
    const bool complete = !price.empty() && !lots.empty() && !odd.empty() && !broker.empty() &&
                          !account.empty() && !stock.empty() && !row.side.empty() &&
                          !row.intermediary.empty();
    // When every field is filled, the row is checked in this order: broker is known, account is
    // well formed and valid, stock is one the firm recommends, side, intermediary, quantity and a
    // price of at least 0.01. Last, a broker that recommends stocks must recommend this one.
    if (complete) {
        if (!t.brokers.count(broker)) return Verdict::Broker;
        if (account.size() >= 8 || !IsAlnumText(account) || !accountOk) return Verdict::Account;
        if (!t.stocks.count(stock)) return Verdict::Stock;
        if (row.side != "1" && row.side != "2") return Verdict::Side;
        if (row.intermediary != "Y" && row.intermediary != "N") return Verdict::Intermediary;
        // The zero tests the incomplete path has as well.
        const int l = StrToIntDef(lots, -1), o = StrToIntDef(odd, -1);
        if (!AllDigits(lots) || !AllDigits(odd) || l < 0 || o < 0 || (l == 0 && o == 0))
            return Verdict::Quantity;
        const auto p = PriceHundredths(price);
        if (!p || *p < 1) return Verdict::Price;
        if (t.isRecommender(broker) && !t.recommends(broker, stock))
            return Verdict::TwoRecommenders;
        return Verdict::Send;
    }
    // A row with every field empty is skipped rather than refused.
    if (price.empty() && lots.empty() && odd.empty() && broker.empty() && account.empty() &&
        stock.empty() && row.side.empty() && row.intermediary.empty())
        return Verdict::Skip;
    if (lots.empty() && odd.empty()) return Verdict::Quantity;
    if (broker.empty()) return Verdict::Broker;
    if (account.empty() || !accountOk) return Verdict::Account;
    if (stock.empty()) return Verdict::Stock;
    if (row.side.empty()) return Verdict::Side;
    if (row.intermediary.empty()) return Verdict::Intermediary;
    // By this point the five text fields are filled and lots or odd is too. If both lots and odd
    // are filled, the price must be the empty field, so this line refuses exactly the rows whose
    // price is empty.
    if ((!lots.empty() && !odd.empty()) || price.empty()) return Verdict::Price;
    // Exactly one of lots and odd is empty here; it is filled in the row itself, so a call on the
    // real rows changes the sheet. For example, lots "2" with odd empty sets odd to "000".
    if (lots.empty())
        row.lots = "0";
    else
        row.odd = "000";
    const int l = StrToIntDef(Trim(row.lots), -1), o = StrToIntDef(Trim(row.odd), -1);
    if (!AllDigits(Trim(row.lots)) || !AllDigits(Trim(row.odd)) || (l == 0 && o == 0))
        return Verdict::Quantity;
    const auto p = PriceHundredths(price);
    if (!p || *p < 1) return Verdict::Price;
    // This path runs neither the known-broker test nor the firm-stock test; its only
    // recommendation test is the seller test for 'T' brokers.
    if (EndsWithT(broker) && t.recommends(broker, stock) && row.side == "2")
        return Verdict::SellerDeclares;
    return Verdict::Send;
}

std::string BuildDeclareRecord(const DeclRow &row, int seq, bool resend,
                               const std::string &originId, const DeclareTables &t) {
    RecordBuilder b(DeclareRequest);
    b.originId(originId);
    b.set("resend", resend ? "Y" : "N");
    b.set("seq", Five(seq));
    b.set("stock", StockCode(row));
    b.setScaled("price", PriceHundredths(row.price).value_or(0));
    // The quantity is sent in shares: lots "2" with odd "500" gives 2500.
    b.set("quantity", StrToIntDef(Trim(row.lots), 0) * 1000LL + StrToIntDef(Trim(row.odd), 0));
    b.set("side", row.side);
    b.set("broker", Trim(row.broker));
    b.set("account", CheckAccount(Trim(row.broker), Trim(row.account), t).value_or("0000000"));
    b.set("intermediary", row.intermediary);
    b.set("carried", row.carried.empty() ? "00000" : row.carried);
    return b.str();
}

std::optional<DeclRow> DeclaredRow(const DeclaredFields &f) {
    // Only kinds "2" and "6" are declarations, and kind "6" sets the intermediary to "Y". The
    // price must be exactly "dddd.dd": "0012.50" becomes "12.50". The quantity is split into lots
    // and odd, so 2500 gives "2" and "500". A blank status code counts as "0000", which makes the
    // row Accepted; any other code makes it Refused.
    if (f.kind != "2" && f.kind != "6") return std::nullopt;
    const std::string price = Trim(f.price), quantity = Trim(f.quantity);
    const std::size_t dot = price.find('.');
    if (price.size() != 7 || dot != 4 || !AllDigits(price.substr(0, 4)) ||
        !AllDigits(price.substr(5)) || !AllDigits(quantity) || quantity.size() > 8)
        return std::nullopt;
    DeclRow r;
    r.broker = Trim(f.broker);
    const std::string account = Trim(f.account);
    r.account = AllDigits(account) && account.size() <= 7
                    ? std::string(7 - account.size(), '0') + account
                    : account;
    r.stock = r.stockCell = Trim(f.stock);
    r.side = Trim(f.side);
    r.price = std::to_string(std::stoi(price.substr(0, 4))) + "." + price.substr(5);
    const long long shares = std::stoll(quantity);
    r.lots = std::to_string(shares / 1000);
    r.odd = std::to_string(shares % 1000);
    r.intermediary = f.kind == "6" ? "Y" : "N";
    r.declNo = Trim(f.declNo);
    const std::string code = Trim(f.statusCode);
    r.statusCode = code.empty() ? "0000" : code;
    r.status = r.statusCode == "0000" ? Accepted : Refused;
    return r;
}

int ApplyTradeNotice(std::vector<DeclRow> &rows, const std::string &record) {
    // Replaces the first accepted row whose declaration number matches the notice's tradeSeq with
    // a row built from the notice, keeping only its carried number. The notice's counterBroker
    // becomes the row's broker. Gives the row index, or -1 when the notice has no number, no row
    // matches, or its fields fail DeclaredRow's form.
    const RecordView v(records::TradeNotice, record);
    const std::string declNo = v.text("tradeSeq");
    if (declNo.empty()) return -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DeclRow &row = rows[i];
        if (row.status != Accepted || row.declNo != declNo) continue;
        const auto fresh = DeclaredRow({v.raw("tradeKind"), v.raw("counterBroker"),
                                        v.raw("account"), v.raw("stock"), v.raw("side"),
                                        v.raw("price"), v.raw("quantity"), declNo, "0000"});
        if (!fresh) return -1;
        DeclRow updated = *fresh;
        updated.carried = row.carried;
        row = std::move(updated);
        return static_cast<int>(i);
    }
    return -1;
}

DeclareQueue::DeclareQueue(std::vector<DeclRow> &rows, std::function<int()> nextSeq,
                           DeclareTables tables, std::string originId)
    : rows_(rows), nextSeq_(std::move(nextSeq)), tables_(std::move(tables)),
      originId_(std::move(originId)) {}

DeclareQueue::Start DeclareQueue::start() {
    // A trailing undeclared row that would be skipped is dropped first. It is tested on a copy, so
    // CheckRow's fill-in does not touch the real row.
    queue_.clear();
    if (!rows_.empty()) {
        DeclRow probe = rows_.back();
        if (probe.declNo.empty() && CheckRow(probe, tables_) == Verdict::Skip) rows_.pop_back();
    }
    std::vector<int> passed;
    // Rows that already have a declaration number, and blank rows, are passed over. The first row
    // that fails gives its verdict and index, and the queue stays empty. Rows checked before that
    // failure may already have had their quantity filled in.
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        DeclRow &r = rows_[static_cast<std::size_t>(i)];
        if (!r.declNo.empty()) continue;
        const Verdict v = CheckRow(r, tables_);
        if (v == Verdict::Skip) continue;
        if (v != Verdict::Send) return {v, i};
        passed.push_back(i);
    }
    // Nothing to send gives Skip with index -1; a default Start means the queue is ready for
    // sendNext.
    if (passed.empty()) return {Verdict::Skip, -1};
    queue_.assign(passed.begin(), passed.end());
    return {};
}

std::optional<std::string> DeclareQueue::sendNext() {
    // An empty queue ends the batch, so no request is left outstanding.
    if (queue_.empty()) {
        outstanding_.reset();
        return std::nullopt;
    }
    const int row = queue_.front();
    queue_.pop_front();
    // The number is cut to five digits to fit the record. sent_ keeps every number sent so a late
    // answer still finds its row; once the numbers wrap, a reused number overwrites its old entry.
    const int seq = nextSeq_() % 100000;
    sent_[seq] = row;
    outstanding_ = seq;
    DeclRow &r = rows_[static_cast<std::size_t>(row)];
    // A row that giveUp marked earlier goes out with the resend flag set.
    return BuildDeclareRecord(r, seq, r.resend, originId_, tables_);
}

std::optional<int> DeclareQueue::outstandingRow() const {
    if (!outstanding_) return std::nullopt;
    return sent_.at(*outstanding_);
}

DeclareQueue::Answer DeclareQueue::answer(const std::string &record) {
    const RecordView v(DeclareAnswer, record);
    const std::string code = v.header().status;
    const std::string seqText = v.raw("seq");
    const int seq = AllDigits(seqText) ? StrToIntDef(seqText, -1) : -1;
    // The row is found by the answer's sequence number. Outstanding is cleared only when that
    // number is the request now waiting, so an answer to an older copy leaves the current wait
    // alone.
    const auto found = sent_.find(seq);
    Answer a{Outcome::Unknown};
    a.code = code;
    a.row = found == sent_.end() ? -1 : found->second;
    a.outstanding = outstanding_ && seq == *outstanding_;
    DeclRow *row = a.row >= 0 ? &rows_[static_cast<std::size_t>(a.row)] : nullptr;
    if (a.outstanding) outstanding_.reset();

    // Server and session codes mark the row (if one was found) as ServerError with the code and
    // stop the whole batch.
    auto special = [&](Outcome o, std::string message) {
        a.outcome = o;
        a.message = std::move(message);
        if (row) {
            row->status = ServerError;
            row->statusCode = code;
        }
        queue_.clear();
        return a;
    };
    if (code == "0999")
        return special(Outcome::ServerError, L("伺服器錯誤, 請通知Velmora系統人員"));
    if (code == "9995") return special(Outcome::Ended, L("使用者權限已被終止[0702]"));
    if (code == "9996") return special(Outcome::Ended, L("請重新登入[0702]"));
    if (code == "9999") return special(Outcome::Ended, L("系統錯誤[0702]"));

    // An answer whose number was never sent leaves every row as it is and keeps the outcome
    // Unknown.
    if (!row) {
        a.message = L("伺服器遲未回應");
        if (a.outstanding) queue_.clear();
        return a;
    }
    // On acceptance the queue is kept, so the caller can go on with sendNext.
    if (code == "0000") {
        a.outcome = Outcome::Accepted;
        a.message = L("申報成功");
        row->status = Accepted;
        row->statusCode = code;
        row->declNo = v.text("declNo");
        row->resend = false;
        return a;
    }
    // Any other code refuses the row. The batch stops only when this was the request now waiting;
    // a late refusal of an older copy lets the batch go on.
    a.outcome = Outcome::Refused;
    row->status = Refused;
    row->statusCode = code;
    row->resend = false;
    if (a.outstanding) queue_.clear();
    return a;
}

std::optional<std::string> DeclareQueue::resend() {
    // Sends the same row again under the same sequence number, with the resend flag forced to "Y",
    // so the answer still maps to the row.
    if (!outstanding_) return std::nullopt;
    const DeclRow &r = rows_[static_cast<std::size_t>(sent_.at(*outstanding_))];
    return BuildDeclareRecord(r, *outstanding_, true, originId_, tables_);
}

void DeclareQueue::giveUp() {
    // Without an outstanding request this only clears the queue. Otherwise the row is marked
    // NoAnswer with resend set; it still has no declaration number, so the next start picks it up
    // again and it goes out flagged as a resend.
    if (outstanding_) {
        DeclRow &r = rows_[static_cast<std::size_t>(sent_.at(*outstanding_))];
        // A late answer to an earlier copy of the same row may have settled it meanwhile: an
        // accepted row keeps its number and status, a refused one its code.
        if (r.status != Accepted && r.status != Refused) {
            r.status = NoAnswer;
            r.resend = true;
        }
    }
    outstanding_.reset();
    queue_.clear();
}

} // namespace declare
