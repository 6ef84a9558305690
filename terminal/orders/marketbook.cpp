/*
 * Keeps a book of resting orders from other firms for each stock that the reference data's
 * intro-broker records list for the logged broker. It also holds the firm's own latest bid and ask
 * for each of those stocks, plus a market snapshot per stock code. start builds the stock list and
 * sends market, quote and order queries. Each answer names a file, which is requested and then
 * parsed when its file ack arrives. Change notices that arrive while their part downloads are
 * buffered, and finish replays them over the parsed file. The ready service call is sent once all
 * three parts are done. CheckQuotePrice tests a proposed quote against the snapshot and the firm's
 * previous quote, and the list methods turn the books into fixed-width lines.
 */
#include "orders/marketbook.h"

#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "shell/records.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "shell/windowcontext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace book {

namespace {

// Literals are written in UTF-8 and passed through cp950::lit before they reach log or memo text.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// pt_ and pq_ are fractions in this scale. For example, 0.1 is stored as 100000, so "1 + 10%" is P
// + pt_ = 1100000.
constexpr long long kPercentScale = 1000000; // percents are kept in millionths
// When the memo reaches this many lines, memoLine drops the oldest half.
constexpr std::size_t kMemoLines = 2000;

// A scaled value in the shortest general form ("1.1", "11", "10.5").
std::string shortest(long long value, int decimals) {
    // Trailing zeros are removed only when there is a decimal point, so "100" stays "100". For
    // example, "10.500000" becomes "10.5", and "11.000000" becomes "11." and then loses the point.
    std::string t = FormatScaled(value, decimals);
    if (t.find('.') != std::string::npos) {
        while (!t.empty() && t.back() == '0')
            t.pop_back();
        if (!t.empty() && t.back() == '.') t.pop_back();
    }
    return t;
}

// Hundredths with six decimals ("10.000000").
std::string sixDecimals(long long hundredths) {
    // Multiplying by 10000 moves hundredths to six decimals; for example, 1050 becomes 10500000,
    // which prints as "10.500000".
    return FormatScaled(hundredths * 10000, 6);
}

// Buy side: price descending; sell side: price ascending; equal prices by market sequence
// number ascending.
bool before(int side, long long aPrice, const std::string &aSeq, long long bPrice,
            const std::string &bSeq) {
    // Side 0 is buy. Sequence numbers are compared as strings, so they sort numerically only when
    // they have equal width.
    if (aPrice != bPrice) return side == 0 ? aPrice > bPrice : aPrice < bPrice;
    return aSeq < bSeq;
}

std::size_t sortedPosition(const EntryList &list, int side, long long price,
                           const std::string &seq) {
    // The value 0 is a dummy that the predicate ignores. It asks whether each entry sorts strictly
    // before (price, seq), so the list must already be in before order. The result is the insert
    // position, or the index of the entry with exactly that key.
    auto it = std::lower_bound(list.begin(), list.end(), 0, [&](const Entry &e, int) {
        return before(side, e.price, e.marketSeq, price, seq);
    });
    return static_cast<std::size_t>(it - list.begin());
}

bool isFileCode(std::string_view code) {
    return code.size() == 3 && IsAlnumText(code);
}

// A missing or unparseable snapshot field counts as 0, which CheckQuotePrice treats as having no
// price of that kind.
long long orZero(const std::optional<long long> &v) {
    return v ? *v : 0;
}

// Names each part's answer record in memo and log text.
const char *partName(int p) {
    return p == MarketBook::Market ? "C32" : p == MarketBook::Quote ? "C16" : "C04";
}

} // namespace

MarketBook::MarketBook(WindowContext &ctx) : ctx_(ctx) {}

// ---- start -----------------------------------------------------------------------------------

void MarketBook::clear() {
    // The cached position points into stocks_, so it is reset together with the list.
    stocks_.clear();
    stockIndex_.clear();
    cacheCode_.clear();
    cacheIndex_ = -1;
    market_.clear();
    marketIndex_.clear();
    // Resetting the downloads also clears every done flag, and clearing readySent_ lets the ready
    // notice fire again after a rebuild.
    downloads_ = {};
    readySent_ = false;
}

void MarketBook::readPercents() {
    // An empty setting is replaced by its default and written back. Non-empty text that fails to
    // parse also falls back to the default, but the setting is left as it was. The quote default
    // of -1 turns the previous-quote check off, because CheckQuotePrice only runs that check when
    // pq_ > 0.
    auto read = [this](const char *key, const char *def, long long &out) {
        std::string text = ctx_.setting(key);
        if (Trim(text).empty()) {
            text = def;
            ctx_.setSetting(key, text);
        }
        auto v = ScaleDecimal(text, 6);
        out = v ? *v : *ScaleDecimal(def, 6);
    };
    read("TradePricePercent", "0.1", pt_);
    read("QuotePricePercent", "-1", pq_);
}

void MarketBook::buildOrderList() {
    const ReferenceData &ref = ctx_.reference();
    const int now = nowHhmmss();
    for (const TIntroBrokerRec &r : ref.introBrokers()) {
        // Only this broker's entries count. A stock missing from the stock data is logged and
        // skipped, and a stock listed twice is kept once through stockIndex_.
        if (r.brokerCode != broker_) continue;
        const TStockRec *s = ref.FindStock(r.stockCode);
        if (!s) {
            log(L("推薦股票檔 008中股票代號 ") + r.stockCode + L("在股票檔 017中不存在！請檢查"));
            continue;
        }
        if (stockIndex_.count(s->code)) continue;
        StockNode node;
        node.code = s->code;
        node.name = GetStockName(s->code);
        // Both sides start stamped with the build time, which is the value quoteReminder compares
        // to find the side that has waited longest.
        node.bidTime = node.askTime = now;
        stockIndex_.emplace(node.code, stocks_.size());
        stocks_.push_back(std::move(node));
    }
    log(L("建立推薦股票共有 ") + std::to_string(stocks_.size()) + L(" 支"), 0);
}

void MarketBook::start() {
    // Everything is cleared before the broker and settings are read. onReset runs after the new
    // stock list exists, so its listeners see that list.
    clear();
    SessionServices *session = ctx_.session();
    broker_ = session ? Trim(session->identity().brokerId) : std::string();
    readPercents();
    buildOrderList();
    if (onReset) onReset();
    memoLine(L(":查詢市場資料 C31-C32"));
    startDownload(Market);
    // Without the quotation right, the quote part is marked done without sending a query, so the
    // ready check can still complete.
    if (session && session->identity().quotationRight) {
        memoLine(L(":查詢所有報價資料 C15-C16"));
        startDownload(Quote);
    } else {
        downloads_[Quote].done = true;
    }
    memoLine(L(":查詢所有委託資料 C03-C04"));
    startDownload(Orders);
}

void MarketBook::Rebuild() {
    start();
}

void MarketBook::startDownload(Part p) {
    std::string record;
    if (p == Market) {
        RecordBuilder b(MarketQuery);
        b.originId(ctx_.originId()).time(now6()).status("0000").set("count", 0LL);
        record = b.str();
    } else if (p == Quote) {
        record =
            RecordBuilder(QuoteQuery).originId(ctx_.originId()).time(now6()).status("0000").str();
    } else {
        record = RecordBuilder(OrderQuery)
                     .originId(ctx_.originId())
                     .time(now6())
                     .status("0000")
                     .set("stock", "??????")
                     .set("rest", "000")
                     .str();
    }
    // Resetting the Download drops any old file code, counter and buffered notices. The part is
    // marked downloading before the record goes out, so an answer that is handled inside
    // sendRecord is still accepted.
    Download &d = downloads_[p];
    d = Download{};
    d.downloading = true;
    ctx_.sendRecord(record);
}

// ---- downloads -------------------------------------------------------------------------------

bool MarketBook::downloading() const {
    return std::any_of(downloads_.begin(), downloads_.end(),
                       [](const Download &d) { return d.downloading; });
}

// Each call counts once against every part still downloading. A part fails once its counter goes
// past timeOutSeconds; for example, with 30 it fails on the 31st call.
void MarketBook::tick() {
    const int t = ctx_.timeOutSeconds();
    for (int p = 0; p < 3; ++p) {
        Download &d = downloads_[static_cast<std::size_t>(p)];
        if (!d.downloading || ++d.counter <= t) continue;
        fail(static_cast<Part>(p));
        const std::string secs = std::to_string(t);
        if (p == Market)
            log(L("OrderDB: 查詢市場資料超過") + secs + L("未獲回應，請查明後重新登入"), 2);
        else if (p == Quote)
            log(L("OrderDB: 查詢報價超過") + secs + L("秒未獲回應，請查明後重新登入"), 2);
        else
            log(L("OrderDB: 查詢委託超過") + secs + L("未獲回應，請查明後重新登入"), 2);
    }
}

void MarketBook::endSession() {
    // Unlike start, this keeps each part's fileCode and done flag. Because downloading is now
    // false, later answers and acks for these parts are ignored.
    for (Download &d : downloads_) {
        d.downloading = false;
        d.counter = 0;
        d.buffer.clear();
    }
}

void MarketBook::fail(Part p) {
    // A failed part is left not done, so the ready notice cannot fire until start runs again.
    Download &d = downloads_[p];
    d.downloading = false;
    d.counter = 0;
    d.buffer.clear();
}

void MarketBook::answer(Part p, const std::string &record) {
    Download &d = downloads_[p];
    // An answer is refused when its part is not downloading, or when it already has a file code,
    // which happens when a second answer arrives for the same query.
    if (!d.downloading || !d.fileCode.empty()) {
        log(L("OrderDB: 非查詢中的回應 略過->") + record);
        return;
    }
    const RecordLayout &layout = p == Market  ? MarketQueryAnswer
                                 : p == Quote ? QuoteQueryAnswer
                                              : OrderQueryAnswer;
    RecordView v(layout, record);
    const std::string status = v.header().status;
    // Status "0001" finishes the part with an empty file, and any status other than "0000" fails
    // it.
    if (status == "0001") {
        // Nothing to download: the part is processed empty.
        memoLine(std::string(partName(p)) + L(" 查無資料"));
        finish(p);
        return;
    }
    if (status != "0000") {
        if (p == Orders)
            log(L("OrderDB:查詢委託C04錯誤,請查明後重新登入"), 2);
        else if (p == Quote)
            log(L("OrderDB:查詢報價錯誤C16,請查明後重新登入"), 2);
        else
            log(L("OrderDB:查詢委託C32錯誤,請查明後重新登入"), 2);
        fail(p);
        return;
    }
    const std::string code = v.raw("fileCode");
    if (!isFileCode(code)) {
        log(std::string("OrderDB:") + partName(p) + L(" 檔案代碼錯誤,請查明後重新登入->") + record,
            2);
        fail(p);
        return;
    }
    // The code is stored before the download is requested so that onFileAck can match the ack to
    // this part.
    d.fileCode = code;
    if (p == Orders)
        memoLine(L("C04 已回應 下載委託檔中...."));
    else if (p == Quote)
        memoLine(L("C16 回應正常，下載報價檔中...."));
    else
        memoLine(L("C32 已回應 下載委託檔中...."));
    if (!ctx_.requestDownload(code, ' ', ctx_.downloadFolder() + code)) {
        log(std::string("OrderDB:") + partName(p) + L(" 無法要求下載,請查明後重新登入->") + code,
            2);
        fail(p);
    }
}

void MarketBook::onFileAck(const std::string &ack) {
    const std::string code = records::FileAckText.raw(ack, "fileCode");
    int status = -99;
    // A status that fails to parse becomes -99 and is handled as a failed download.
    if (!ParseInt(records::FileAckText.raw(ack, "status"), status)) status = -99;
    int part = -1;
    // Parts are matched by file code. If two parts held the same code, the later one in the loop
    // would win.
    for (int p = 0; p < 3; ++p) {
        const Download &d = downloads_[static_cast<std::size_t>(p)];
        if (d.downloading && !d.fileCode.empty() && d.fileCode == code) part = p;
    }
    if (part < 0) {
        log(L("OrderDB: 非下載中的檔案回應 略過->") + ack);
        return;
    }
    const Part p = static_cast<Part>(part);
    if (status != 0) {
        const char *what = p == Orders   ? "點選：下載委託檔案失敗["
                           : p == Market ? "點選：下載行情檔案失敗["
                                         : "點選：下載報價檔案失敗[";
        log(L(what) + std::to_string(status) + L("]請查明後重新登入"), 2);
        fail(p);
        return;
    }
    const std::string path = ctx_.downloadFolder() + code;
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes) {
        const char *what = p == Orders ? "OrderDB: 下載委託檔案不存在，請查明後重新登入->"
                           : p == Quote ? "OrderDB: 下載報價檔案不存在，請查明後重新登入->"
                                        : "OrderDB: 下載行情檔案不存在，請查明後重新登入->";
        log(L(what) + path, 2);
        fail(p);
        return;
    }
    std::vector<std::string> lines = SplitLines(*bytes);
    // Order and quote file lines are sorted as text before parsing, while market file lines are
    // kept in the file's own order.
    if (p == Orders) {
        std::sort(lines.begin(), lines.end());
        processOrderFile(lines);
    } else if (p == Quote) {
        std::sort(lines.begin(), lines.end());
        processQuoteFile(lines);
    } else {
        processMarketFile(lines);
    }
    finish(p);
}

void MarketBook::finish(Part p) {
    Download &d = downloads_[p];
    d.downloading = false;
    d.counter = 0;
    d.done = true;
    // The buffer is moved out and then cleared, because a moved-from vector is left in a valid but
    // unspecified state. Replaying in arrival order applies changes made during the download on
    // top of the file's snapshot.
    std::vector<std::string> held = std::move(d.buffer);
    d.buffer.clear();
    for (const std::string &r : held) {
        if (p == Orders) {
            applyOrderChange(r);
        } else if (p == Quote) {
            log("Price Buffer:" + r, 0);
            applyQuoteChange(r);
        } else {
            applyMarketChange(r);
        }
    }
    if (p == Orders) {
        memoLine(L("委託資料處理完成"));
    } else if (p == Quote) {
        memoLine(L("報價資料檔處理完成"));
        quoteReminder();
    } else {
        memoLine(L("市場資料檔處理完成"));
    }
    // The ready notice fires once per start, from whichever part finishes last.
    if (!readySent_ && std::all_of(downloads_.begin(), downloads_.end(),
                                   [](const Download &x) { return x.done; })) {
        readySent_ = true;
        ctx_.service(svc::cmdOrderDbReady, std::string());
    }
}

// ---- files -----------------------------------------------------------------------------------

void MarketBook::processOrderFile(const std::vector<std::string> &lines) {
    // A line needs at least 45 bytes, and the firm's own orders are skipped. A market sequence
    // number repeated on the same side keeps its first entry. After all lines are read, each side
    // is stably sorted into before order, so the best price comes first and equal keys keep their
    // file order.
    const LineLayout &t = OrderFileLine;
    for (const std::string &line : lines) {
        if (line.size() <= 44) {
            log(L("OrderDB: 委託檔資料長度不足 ") + "45" + L(" bytes 略過"));
            continue;
        }
        if (t.text(line, "broker") == broker_) {
            log(L("OrderDB:C04 Gateway 中有本身委託單略過????"));
            continue;
        }
        auto price = t.scaled(line, "price");
        if (!price) {
            log(L("OrderDB:委託檔資料 價格欄轉換錯誤 略過->") + line);
            continue;
        }
        auto quantity = t.scaled(line, "quantity");
        if (!quantity) {
            log(L("OrderDB:委託檔資料 數量欄轉換錯誤 略過->") + line);
            continue;
        }
        StockNode *s = stock(t.text(line, "stock"));
        if (!s) {
            log(L("OrderDB:委託檔資料 股票代號錯誤 略過->") + line);
            continue;
        }
        const std::string side = t.raw(line, "side");
        if (side != "1" && side != "2") {
            log(L("OrderDB:委託檔資料 買賣別錯誤 略過->") + line);
            continue;
        }
        Entry e;
        e.stock = s->code;
        e.orderNo = t.raw(line, "orderNo");
        e.broker = t.raw(line, "broker");
        e.marketSeq = t.raw(line, "marketSeq");
        // A kind of "2" maps to 1 and side "2" (sell) maps to 1; any other value maps to 0.
        e.kind = t.raw(line, "kind") == "2" ? 1 : 0;
        e.side = side == "2" ? 1 : 0;
        e.price = *price;
        e.quantity = *quantity;
        e.time = t.raw(line, "time");
        auto &index = s->index[e.side];
        if (index.count(e.marketSeq)) {
            log(L("OrderDB:C04檔案 委託市場序號重複,請檢查 !\r") + line, 2);
            continue;
        }
        // The index maps each sequence number to its price, which removeEntry needs to find the
        // entry by binary search.
        index.emplace(e.marketSeq, e.price);
        s->orders[e.side].push_back(std::move(e));
    }
    for (StockNode &s : stocks_)
        for (int side = 0; side < 2; ++side)
            s.orders[side].stableSort([side](const Entry &a, const Entry &b) {
                return before(side, a.price, a.marketSeq, b.price, b.marketSeq);
            });
}

void MarketBook::processQuoteFile(const std::vector<std::string> &lines) {
    // A line needs at least 36 bytes. Each side is handled on its own, and the continue inside the
    // side loop skips only the bad side. A blank price reads as 0 and changes nothing. A positive
    // price with a quantity becomes the current quote, stamped now. A quantity of 0 withdraws the
    // quote: current is set to the no-quote value and the time stays as it was. In every case with
    // a positive price, that price is kept as previous for the spread check.
    const LineLayout &t = QuoteFileLine;
    const int now = nowHhmmss();
    for (const std::string &line : lines) {
        if (line.size() < 36) {
            log(L("OrderDB: 報價檔資料 < 36 略過 ->") + line);
            continue;
        }
        const std::string code = t.text(line, "stock");
        StockNode *s = stock(code);
        if (!s) {
            log(L("OrderDB: 更新報價時找不到股票代號->") + code + L(" 略過"));
            continue;
        }
        struct SideFields {
            const char *price, *quantity, *error;
            long long &previous, &current, &qty;
            int &time;
            long long none;
        };
        SideFields sides[2] = {{"bidPrice", "bidQuantity", "報買價格或股數轉換錯誤 略過",
                                s->previousBid, s->bid, s->bidQuantity, s->bidTime, kNoBid},
                               {"askPrice", "askQuantity", "報賣價格或股數轉換錯誤 略過",
                                s->previousAsk, s->ask, s->askQuantity, s->askTime, kNoAsk}};
        for (SideFields &f : sides) {
            // A side the firm never quoted is blank: no price, nothing to apply.
            auto blankAsZero = [&](const char *field) {
                return Trim(t.raw(line, field)).empty() ? std::optional<long long>(0)
                                                        : t.scaled(line, field);
            };
            auto price = blankAsZero(f.price);
            auto quantity = blankAsZero(f.quantity);
            if (!price || !quantity || *price < 0 || *quantity < 0) {
                log(L("OrderDB:報價檔資料: 股票代號->") + code + L(f.error));
                continue;
            }
            if (*price <= 0) continue;
            f.previous = *price;
            if (*quantity > 0) {
                f.current = *price;
                f.qty = *quantity;
                f.time = now;
            } else {
                f.current = f.none;
                f.qty = 0;
            }
        }
    }
}

void MarketBook::processMarketFile(const std::vector<std::string> &lines) {
    // Lines without a code are skipped. A code that appears twice keeps its first line, and fields
    // that fail to parse are stored as 0.
    const LineLayout &t = MarketDataLine;
    for (const std::string &line : lines) {
        const std::string code = t.text(line, "code");
        if (code.empty()) continue;
        MarketNode n;
        n.code = code;
        n.previousAverage = orZero(t.scaled(line, "previousAverage"));
        n.last = orZero(t.scaled(line, "last"));
        n.bestBid = orZero(t.scaled(line, "quoteBid"));
        n.bestAsk = orZero(t.scaled(line, "quoteAsk"));
        if (marketIndex_.count(code)) continue;
        marketIndex_.emplace(code, market_.size());
        market_.push_back(std::move(n));
    }
}

// ---- notices ---------------------------------------------------------------------------------

void MarketBook::ReceiveDispatchData(int code, const std::string &text) {
    // Dispatch codes not listed here are ignored.
    if (code == svc::dispRecord)
        onRecord(text);
    else if (code == svc::dispFileAck)
        onFileAck(text);
    else if (code == svc::dispMarketNA)
        quoteReminder();
}

void MarketBook::onRecord(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    if (fc == OrderQueryAnswer.functionCode) {
        answer(Orders, record);
    } else if (fc == QuoteQueryAnswer.functionCode) {
        answer(Quote, record);
    } else if (fc == MarketQueryAnswer.functionCode) {
        answer(Market, record);
    } else if (fc == OrderChange.functionCode) {
        // Each kind of change notice is buffered while its own part downloads and is applied at
        // once otherwise. Best-quote and trade changes share the market part. A quote change
        // applied at once also refreshes the reminder.
        if (downloads_[Orders].downloading)
            downloads_[Orders].buffer.push_back(record);
        else
            applyOrderChange(record);
    } else if (fc == QuoteChange.functionCode) {
        if (downloads_[Quote].downloading) {
            downloads_[Quote].buffer.push_back(record);
        } else {
            applyQuoteChange(record);
            quoteReminder();
        }
    } else if (fc == BestQuoteChange.functionCode || fc == TradeChange.functionCode) {
        if (downloads_[Market].downloading)
            downloads_[Market].buffer.push_back(record);
        else
            applyMarketChange(record);
    } else {
        log(L("OrderDB:收到不明資料->") + record);
    }
}

// The caller must make sure the sequence number is not already indexed on this side, otherwise the
// list would hold it twice. topChanged is set when the new entry becomes the first on its side,
// and the function always returns true.
bool MarketBook::insertEntry(StockNode &s, Entry e) {
    const int side = e.side;
    auto &list = s.orders[side];
    const std::size_t pos = sortedPosition(list, side, e.price, e.marketSeq);
    s.index[side][e.marketSeq] = e.price;
    list.insert(pos, std::move(e));
    if (pos == 0) s.topChanged[side] = 1;
    return true;
}

// The price stored in the index locates the entry by binary search. The index entry is erased even
// when the list has no matching entry at that position, and in that case the function returns
// false.
bool MarketBook::removeEntry(StockNode &s, int side, const std::string &marketSeq, Entry *removed) {
    auto &index = s.index[side];
    auto it = index.find(marketSeq);
    if (it == index.end()) return false;
    auto &list = s.orders[side];
    const std::size_t pos = sortedPosition(list, side, it->second, marketSeq);
    index.erase(it);
    if (pos >= list.size() || list[pos].marketSeq != marketSeq) return false;
    if (removed) *removed = std::move(list[pos]);
    list.erase(pos);
    if (pos == 0) s.topChanged[side] = 1;
    return true;
}

void MarketBook::applyOrderChange(const std::string &record) {
    // The record must be longer than 67 bytes. The change kind, kind, side, price and quantity are
    // all checked before the broker and stock are looked at.
    if (record.size() <= 67) {
        log(L("OrderDB: C07 資料長度不足 ") + "68" + L(" 略過->") + record);
        return;
    }
    RecordView v(OrderChange, record);
    std::string change = v.raw("changeKind");
    if (change != "A" && change != "U" && change != "D") {
        log(L("OrderDB: C07 異動資料 異動類別錯誤 略過->") + change);
        return;
    }
    const std::string kind = v.raw("kind");
    if (kind != "1" && kind != "2") {
        log(L("OrderDB: C07 異動資料 報價類別錯誤 略過->") + kind);
        return;
    }
    const std::string side = v.raw("side");
    if (side != "1" && side != "2") {
        log(L("OrderDB: C07 異動資料 買賣類別錯誤 略過->") + side);
        return;
    }
    auto price = v.scaled("price");
    if (!price) {
        log(L("OrderDB: C07 異動資料 報價轉換錯誤 略過->") + v.raw("price"));
        return;
    }
    auto quantity = v.scaled("quantity");
    if (!quantity) {
        log(L("OrderDB: C07 異動資料 數量轉換錯誤 略過->") + v.raw("quantity"));
        return;
    }
    // An update that leaves no quantity is handled as a delete. For example, "U" with quantity 0
    // removes the order.
    if (change == "U" && *quantity < 1) {
        change = "D";
        memoLine(L("委託單修改餘量為0 改刪除處理"));
    }
    if (v.text("broker") == broker_) {
        // The firm's own orders come back here with every send: a normal event, not one that
        // brings the system log to the front.
        log(L("OrderDB:本身委託單略過"), 0);
        return;
    }
    StockNode *s = stock(v.text("stock"));
    if (!s) {
        log(L("OrderDB:C07 略過(非推薦股票)->") + v.text("stock"));
        return;
    }
    Entry e;
    e.stock = s->code;
    e.orderNo = v.raw("orderNo");
    e.broker = v.raw("broker");
    e.marketSeq = v.raw("marketSeq");
    e.kind = kind == "2" ? 1 : 0;
    e.side = side == "2" ? 1 : 0;
    e.price = *price;
    e.quantity = *quantity;
    e.time = v.raw("time");
    const int sd = e.side;
    // An add with a duplicate sequence number is rejected. An update removes the old entry and
    // then reinserts it at its new price, and if there was no old entry it becomes an add. A
    // delete of an unknown entry is only logged.
    if (change == "A") {
        e.change = 0;
        if (s->index[sd].count(e.marketSeq)) {
            log(L("OrderDB: C07 新增委託單市場序號重複 略過->") + e.marketSeq);
            return;
        }
        insertEntry(*s, std::move(e));
    } else if (change == "U") {
        e.change = 1;
        if (!removeEntry(*s, sd, e.marketSeq, nullptr)) log(L("OrderDb: 修改 改成 新增委託單"), 0);
        // The entry takes the notice's fields and its place by the (possibly new) price.
        insertEntry(*s, std::move(e));
    } else {
        if (!removeEntry(*s, sd, e.marketSeq, nullptr))
            log(L("OrderDB: 刪除委託單不存在 略過") + " " + e.stock + " " + e.marketSeq + " " +
                side);
    }
}

void MarketBook::applyQuoteChange(const std::string &record) {
    // The record must be longer than 43 bytes. A blank price means 0 for a bid and kNoAsk for an
    // ask, and previous is left unchanged. Unlike the quote file, every accepted notice updates
    // the side's time, including a withdrawal.
    if (record.size() <= 43) {
        log(L("OrderDB: C17 資料長度不足 44 byets 略過"));
        return;
    }
    RecordView v(QuoteChange, record);
    const std::string side = v.raw("side");
    if (side != "1" && side != "2") {
        log(L("OrderDB: C17 買賣欄位不明略過"));
        return;
    }
    const bool blank = Trim(v.raw("price")).empty();
    std::optional<long long> price =
        blank ? std::optional<long long>(side == "1" ? 0 : kNoAsk) : v.scaled("price");
    if (!price) {
        log(L("OrderDB:C17 價格轉換錯誤 略過"));
        return;
    }
    auto quantity = v.scaled("quantity");
    if (!quantity) {
        log(L("OrderDB:C17 股數轉換錯誤 略過"));
        return;
    }
    StockNode *s = stock(v.text("stock"));
    if (!s) {
        log(L("OrderDB:找不到 C17 異動股票 略過"));
        return;
    }
    const bool bid = side == "1";
    long long &previous = bid ? s->previousBid : s->previousAsk;
    long long &current = bid ? s->bid : s->ask;
    long long &qty = bid ? s->bidQuantity : s->askQuantity;
    int &time = bid ? s->bidTime : s->askTime;
    // A withdrawal without a price keeps the last quoted price for the spread check.
    if (!blank) previous = *price;
    if (*quantity > 0) {
        current = *price;
        qty = *quantity;
    } else {
        current = bid ? kNoBid : kNoAsk;
        qty = 0;
    }
    time = nowHhmmss();
}

void MarketBook::applyMarketChange(const std::string &record) {
    const std::string fc = RecordHeader::parse(record).functionCode;
    const bool best = fc == BestQuoteChange.functionCode;
    const RecordLayout &layout = best ? BestQuoteChange : TradeChange;
    const char *priceField = best ? "price" : "last";
    const auto located = layout.locate(priceField);
    // The record must reach the end of the price field; for example, with offset 30 and width 7 it
    // needs 37 bytes.
    const std::size_t needed = located.offset + static_cast<std::size_t>(located.spec.width);
    if (record.size() < needed) {
        log("OrderDB: " + fc + L(" 資料長度不足 ") + std::to_string(needed) + L(" 略過->") +
            record);
        return;
    }
    RecordView v(layout, record);
    const std::string code = v.text("stock");
    long long price = 0;
    // A blank price is stored as 0, which CheckQuotePrice reads as no price of that kind.
    if (!Trim(v.raw(priceField)).empty()) {
        auto p = v.scaled(priceField);
        if (!p) {
            log("OrderDB: " + fc + L(" 價格轉換錯誤 略過->") + record);
            return;
        }
        price = *p;
    }
    auto it = marketIndex_.find(code);
    if (it == marketIndex_.end()) {
        log("OrderDB:" + fc + L(" 找不到異動股票代號略過->") + code);
        return;
    }
    MarketNode &n = market_[it->second];
    // A best-quote notice with side "1" sets the bid. Any other side value sets the ask.
    if (!best)
        n.last = price;
    else if (v.raw("side") == "1")
        n.bestBid = price;
    else
        n.bestAsk = price;
}

// ---- quote reminder --------------------------------------------------------------------------

void MarketBook::quoteReminder() {
    // Among sides with fewer than 1000 shares quoted that reminderAllowed lets through (when it is
    // set), picks the one with the smallest time. On a tie, the first one in list order wins, with
    // bid checked before ask. An empty text is still sent when no side qualifies.
    const StockNode *chosen = nullptr;
    bool chosenBid = true;
    int oldest = 0;
    for (const StockNode &s : stocks_) {
        for (int side = 0; side < 2; ++side) {
            const bool bid = side == 0;
            const long long qty = bid ? s.bidQuantity : s.askQuantity;
            if (qty >= 1000) continue;
            if (reminderAllowed && !reminderAllowed(s.code, bid ? 'B' : 'S')) continue;
            const int t = bid ? s.bidTime : s.askTime;
            if (!chosen || t < oldest) {
                chosen = &s;
                chosenBid = bid;
                oldest = t;
            }
        }
    }
    std::string text;
    if (chosen)
        text =
            chosen->code + L(chosenBid ? " (買)報價數量不足,請報價" : " (賣)報價數量不足,請報價");
    ctx_.service(svc::cmdQuoteReminder, text);
}

// ---- operations ------------------------------------------------------------------------------

std::string MarketBook::GetStockName(std::string_view code) const {
    std::string name = ctx_.reference().StockName(code);
    return name.empty() ? std::string("??????") : name;
}

int MarketBook::OrderListPosition(std::string_view code) const {
    const std::string c = Trim(code);
    // A one-entry cache of the last code looked up. It relies on stocks_ keeping its order, and
    // clear resets it.
    if (cacheIndex_ >= 0 && c == cacheCode_) return cacheIndex_;
    auto it = stockIndex_.find(c);
    if (it == stockIndex_.end()) return -1;
    cacheCode_ = c;
    cacheIndex_ = static_cast<int>(it->second);
    return cacheIndex_;
}

const StockNode *MarketBook::stock(std::string_view code) const {
    const int i = OrderListPosition(code);
    return i < 0 ? nullptr : &stocks_[static_cast<std::size_t>(i)];
}

StockNode *MarketBook::stock(std::string_view code) {
    const int i = OrderListPosition(code);
    return i < 0 ? nullptr : &stocks_[static_cast<std::size_t>(i)];
}

const MarketNode *MarketBook::marketNode(std::string_view code) const {
    auto it = marketIndex_.find(Trim(code));
    return it == marketIndex_.end() ? nullptr : &market_[it->second];
}

MarketBookOps::PriceCheck MarketBook::CheckQuotePrice(std::string_view stockCode, int side,
                                                      std::string_view priceText) {
    // Empty price text counts as 0. For a buy, the price is checked against the market's best ask
    // if there is one, otherwise against the last trade times (1 + pt_), otherwise against the
    // previous average times (1 + pt_); a sell is checked the mirror way with 1 - pt_. When no
    // comparison price exists, the message is set but ok stays true. For example, with pt_ =
    // 100000 and last = 5000, a buy at 5500 gives 5500*1000000 >= 5000*1100000 and is refused,
    // while 5499 passes.
    PriceCheck r;
    const std::string code(stockCode);
    const std::string priceShown(priceText);
    std::optional<long long> parsed =
        Trim(priceText).empty() ? std::optional<long long>(0) : ScaleDecimal(priceText, 2);
    if (!parsed) {
        r.message = code + L(" 報價價格錯誤 ") + priceShown;
        return r;
    }
    const long long price = *parsed;
    const MarketNode *m = marketNode(code);
    if (!m) {
        r.message = L("股票代號不存在 MarketList") + code;
        return r;
    }
    const std::string name = GetStockName(code);
    const long long P = kPercentScale;
    bool ok = true;
    // limit = base x factor, in hundredths x 1,000,000
    auto limitText = [&](long long base, long long factor) {
        return shortest(factor, 6) + L(" 倍=") + shortest(base * factor, 8);
    };
    if (side == 0) {
        const long long up = P + pt_;
        if (m->bestAsk > 0) {
            if (price >= m->bestAsk) {
                ok = false;
                r.message = code + " " + name + L(" 報買價 ") + priceShown + "\r\n" +
                            L(" >=市場最佳報賣價 ") + sixDecimals(m->bestAsk);
            }
        } else if (m->last > 0) {
            if (price * P >= m->last * up) {
                ok = false;
                r.message = code + " " + name + L("報買價 ") + priceShown + "\r\n" +
                            L(" >=最近成交價 ") + shortest(m->last, 2) + L("的 ") + "\r\n" +
                            limitText(m->last, up);
            }
        } else if (m->previousAverage != 0) {
            if (price * P >= m->previousAverage * up) {
                ok = false;
                r.message = code + " " + name + L("報買價 ") + priceShown + "\r\n" +
                            L(" >=前日均價 ") + shortest(m->previousAverage, 2) + L("的 ") +
                            "\r\n" + limitText(m->previousAverage, up);
            }
        } else {
            r.message = L("沒有賣價可以比");
        }
    } else {
        const long long down = P - pt_;
        if (m->bestBid > 0) {
            if (price <= m->bestBid) {
                ok = false;
                r.message = code + " " + name + L("報賣價 ") + priceShown + "\r\n" +
                            L("<=市場最佳報買價 ") + sixDecimals(m->bestBid);
            }
        } else if (m->last > 0) {
            if (price * P <= m->last * down) {
                ok = false;
                r.message = code + " " + name + L("報賣價 ") + priceShown + "\r\n" +
                            L(" <= 最近成交價 ") + shortest(m->last, 2) + L("的 ") + "\r\n" +
                            limitText(m->last, down);
            }
        } else if (m->previousAverage != 0) {
            if (price * P <= m->previousAverage * down) {
                ok = false;
                r.message = code + " " + name + L("報賣價 ") + priceShown + "\r\n" +
                            L(" <=前日均價 ") + shortest(m->previousAverage, 2) + L("的 ") +
                            "\r\n" + limitText(m->previousAverage, down);
            }
        } else {
            r.message = L("沒有賣價可以比");
        }
    }
    if (!ok) return r;
    // pq_ <= 0 turns this check off. Otherwise the quote is refused when |price - previous| * P >=
    // previous * pq_. For example, with pq_ = 50000 and previous = 1000, a price of 1050 gives 5e7
    // >= 5e7 and is refused.
    if (pq_ > 0) {
        const StockNode *s = stock(code);
        if (!s) {
            r.message = L("股票代號不存在 OrderList") + code;
            return r;
        }
        const bool bid = side == 0;
        const long long previous = bid ? s->previousBid : s->previousAsk;
        if (previous > 0) {
            log("OrderDB-StockNo:" + code + (bid ? "PreBuyPrice:" : "PreSellPrice:") +
                    shortest(previous, 2),
                0);
            if (std::llabs(price - previous) * P >= previous * pq_) {
                const bool higher = price >= previous;
                const long long factor = higher ? P + pq_ : P - pq_;
                const char *which = bid ? (higher ? " >=前一筆報買價 " : " <=前一筆報買價 ")
                                        : (higher ? " >=前一筆報賣價 " : " <=前一筆報賣價 ");
                r.message = code + " " + name + L(bid ? "報買價 " : "報賣價 ") + priceShown +
                            "\r\n" + L(which) + shortest(previous, 2) + L("的 ") + "\r\n" +
                            limitText(previous, factor);
                return r;
            }
        }
    }
    r.ok = true;
    return r;
}

std::string MarketBook::entryLine(const Entry &e) {
    const LineLayout &t = EntryLine;
    std::string line;
    t.set(line, "stock", PadLeftTo(e.stock, 6, ' '));
    t.set(line, "orderNo", e.orderNo);
    t.set(line, "broker", e.broker);
    t.set(line, "marketSeq", e.marketSeq);
    // Kind and side are written back as the "1" and "2" codes, reversing the mapping used when the
    // files and notices were parsed.
    t.set(line, "kind", e.kind ? "2" : "1");
    t.set(line, "side", e.side ? "2" : "1");
    t.setScaled(line, "price", e.price);
    t.setScaled(line, "quantity", e.quantity);
    t.set(line, "time", PadLeftTo(e.time, 6, ' '));
    return line;
}

std::string MarketBook::emptySide(std::string_view stockCode) {
    // 6 + 39 = 45 characters stand in for a side that has no entry.
    return PadRightTo(stockCode, 6) + std::string(39, ' ');
}

void MarketBook::BestOrdersList(std::vector<std::string> &lines) const {
    // Lines are appended to the caller's vector, never cleared. Each stock with at least one order
    // gives one line: its best buy followed by its best sell.
    for (const StockNode &s : stocks_) {
        if (s.orders[0].empty() && s.orders[1].empty()) continue;
        lines.push_back((s.orders[0].empty() ? emptySide(s.code) : entryLine(s.orders[0][0])) +
                        (s.orders[1].empty() ? emptySide(s.code) : entryLine(s.orders[1][0])));
    }
}

void MarketBook::StockOrdersList(std::string_view code, std::vector<std::string> &lines) const {
    const StockNode *s = stock(code);
    if (!s) return;
    // Row i pairs the i-th buy with the i-th sell, and the shorter side is padded with blank
    // halves.
    const std::size_t n = std::max(s->orders[0].size(), s->orders[1].size());
    for (std::size_t i = 0; i < n; ++i)
        lines.push_back(
            (i < s->orders[0].size() ? entryLine(s->orders[0][i]) : emptySide(s->code)) +
            (i < s->orders[1].size() ? entryLine(s->orders[1][i]) : emptySide(s->code)));
}

// Side "1" means buy and anything else means sell. The result is the sum of quantities from the
// top of the book down to and including the matching sequence number. For example, with 2000, 3000
// and 1000 and the match on the second entry, the result is 5000. It is -1 when the stock is
// unknown, the side is empty or the sequence number is not found.
long long MarketBook::QuantityUpTo(std::string_view code, std::string_view marketSeq,
                                   std::string_view side) const {
    const StockNode *s = stock(code);
    if (!s) return -1;
    const auto &list = s->orders[side == "1" ? 0 : 1];
    if (list.empty()) return -1;
    const std::string seq = Trim(marketSeq);
    long long sum = 0;
    for (const Entry &e : list) {
        sum += e.quantity;
        if (Trim(e.marketSeq) == seq) return sum;
    }
    return -1;
}

void MarketBook::setQuotePricePercent(double fraction) {
    // For example, 0.05 becomes 50000. Zero or a negative value turns the previous-quote check
    // off.
    pq_ = std::llround(fraction * static_cast<double>(kPercentScale));
}

// ---- helpers ---------------------------------------------------------------------------------

void MarketBook::log(const std::string &line, int level) {
    ctx_.log(line, level);
}

void MarketBook::memoLine(const std::string &line) {
    // When 2000 lines are reached, the oldest 1000 are dropped before the new line is appended.
    if (memo_.size() >= kMemoLines) memo_.erase(memo_.begin(), memo_.begin() + kMemoLines / 2);
    memo_.push_back(line);
    if (onMemo) onMemo(line);
}

int MarketBook::nowHhmmss() const {
    const QTime t = ctx_.now().time();
    // For example, 09:05:07 gives 90507, so plain integer comparison orders times within a day.
    return t.hour() * 10000 + t.minute() * 100 + t.second();
}

std::string MarketBook::now6() const {
    return ctx_.now().time().toString(QStringLiteral("hhmmss")).toStdString();
}

} // namespace book
