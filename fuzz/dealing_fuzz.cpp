// Feeds the point-and-click dealing logic. The input, line by line, is what the dealing window
// and its confirmations receive and what the dealer does. A line starting with a marker:
//   C<row><col>   double-click (one digit each)      M<row>   a single click
//   B all stocks  O stock 6416  E<text> Enter in the chooser  F/G the pointer enters / leaves
//   K confirm the newest confirmation (right password)  W the same with a wrong one
//   V<digits>     its quantity   X its Cancel   T its answer wait runs out   Z close the window
//   A<status4><seq5><trade5><mseq7>  a 0402 to the window
//   N<kind><mseq7><side><price7><qty8><broker4>  a 0507 of stock 6416
//   S<text> code 311   H<text> code 853   R<lines> the book's lines of 6416 as they stand ('|'
//   between lines)   P<line> an order line read alone   L the price-limit switch
// Any other line is a received record as it stands. After every line the two lists are as long
// as each other, the indexes point at their entries, every cell is readable, no order has two
// entries in ConfirmTradeList, and no confirmation has sent more than three records, each 48
// bytes with the resend flag "N" first and "Y" after.
#include "maintenance/pricelimits.h"
#include "orders/bookformats.h"
#include "shell/records.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "terminalfuzz.h"
#include "testsupport/fake_context.h"
#include "testsupport/table_book.h"
#include "trading/confirm_logic.h"
#include "trading/dealformats.h"
#include "trading/dealing_logic.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace {

using terminalfuzz::app;

using dealing::ConfirmLogic;
using dealing::DealingLogic;

// A book whose lines of 6416 may be set as raw text.
class RawBook : public TableBook {
  public:
    bool raw = false;
    std::vector<std::string> lines;
    void StockOrdersList(std::string_view code, std::vector<std::string> &out) const override {
        if (raw && Trim(code) == "6416")
            out = lines;
        else
            TableBook::StockOrdersList(code, out);
    }
    void BestOrdersList(std::vector<std::string> &out) const override {
        if (raw) {
            out = lines;
            return;
        }
        TableBook::BestOrdersList(out);
    }
};

class ConfirmContext : public FakeWindowContext {
  public:
    explicit ConfirmContext(FakeWindowContext &dealing) : dealing_(dealing) { tag = 103; }
    SessionServices *session() override { return dealing_.session(); }
    DialogService &dialogs() override { return dealing_.recorded; }

  private:
    FakeWindowContext &dealing_;
};

struct Open {
    std::unique_ptr<ConfirmContext> ctx;
    std::shared_ptr<ConfirmLogic> logic;
    bool closed = false;
};

void check(const DealingLogic &d, const std::vector<std::unique_ptr<Open>> &open) {
    if (d.buys().size() != d.sells().size() || d.rowCount() < 1) std::abort();
    for (int side = 0; side < 2; ++side) {
        const auto &list = side == 0 ? d.buys() : d.sells();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i].blank() && d.indexOf(list[i].marketSeq, side == 0) < 0) std::abort();
    }
    for (int r = 0; r < d.rowCount(); ++r)
        for (int c = 0; c < DealingLogic::ColumnCount; ++c)
            (void)d.cellText(r, c);
    std::set<std::string> seqs;
    for (const auto &c : d.confirmations())
        if (!seqs.insert(c.marketSeq).second) std::abort();
    for (const auto &o : open) {
        const auto &sent = o->ctx->sent;
        if (sent.size() > 3) std::abort();
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i].size() != 48 || sent[i][22] != (i == 0 ? 'N' : 'Y')) std::abort();
    }
    (void)d.caption(), (void)d.gridWidth();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    app();
    FakeWindowContext ctx;
    WriteWholeFile(ctx.folders().systemData + "017",
                   "6416  01ALPHA           \r\n5678  01BETA            \r\n");
    WriteWholeFile(ctx.folders().systemData + "008", std::string("6416  1020") +
                                                         std::string(28, ' ') + "\r\n5678  1020" +
                                                         std::string(28, ' ') + "\r\n");
    ctx.tables.setFolder(ctx.folders().systemData);
    ctx.tables.setEdition(Edition::Trading);
    ctx.tables.LoadStocks();
    ctx.tables.LoadIntroBrokers();
    LoginCounters counters;
    counters.tradeNo = 99997; // near the five-digit end
    counters.orderTradeSeq = 41;
    ctx.login(counters).setPasswordCheck([](std::string_view t) { return Trim(t) == "pw"; });
    ctx.tag = 322;
    TradePriceLimits limits;
    limits.refill({{"6416", ""}, {"5678", ""}});
    limits.find("6416")->buy = 2000;
    limits.find("6416")->sell = 1900;

    RawBook book;
    auto &s = book.stock("6416");
    s.sides[0] = {{"0000003", "9800", 1950, 1000}, {"0000004", "9801", 1900, 3000}};
    s.sides[1] = {{"0000005", "9800", 2000, 2000}, {"0000010", "9802", 2000, 4000}};
    book.stock("5678").sides[0] = {{"0000020", "9800", 990, 5000}};

    std::vector<std::unique_ptr<Open>> open;
    DealingLogic::Ports ports;
    ports.book = [&book] { return &book; };
    ports.limits = [&limits] { return &limits; };
    ports.openConfirm = [&](const dealing::ConfirmSetup &setup) {
        auto o = std::make_unique<Open>();
        o->ctx = std::make_unique<ConfirmContext>(ctx);
        o->logic = std::make_shared<ConfirmLogic>(*o->ctx, setup);
        Open *raw = o.get();
        o->logic->onRequestClose = [raw] {
            raw->closed = true;
            raw->logic->closed();
        };
        open.push_back(std::move(o));
        return open.back()->logic;
    };
    ports.openStockWindow = [](int) {};
    auto d = std::make_unique<DealingLogic>(ctx, std::move(ports));
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    auto newest = [&]() -> Open * {
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (!(*it)->closed) return it->get();
        return nullptr;
    };
    auto digit = [](const std::string &r, std::size_t i) {
        return i < r.size() && r[i] >= '0' && r[i] <= '9' ? r[i] - '0' : 0;
    };

    std::size_t pos = 0;
    int count = 0;
    while (pos <= bytes.size() && count++ < 200) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const char m = line[0];
        const std::string rest = line.substr(1);
        ctx.recorded.shown.clear();
        Open *o = newest();
        switch (m) {
        case 'C':
            d->doubleClick(digit(rest, 0), digit(rest, 1));
            break;
        case 'M':
            d->click(rest.empty() ? -1 : digit(rest, 0), 0);
            break;
        case 'B':
            d->choose("####");
            break;
        case 'O':
            d->choose("6416");
            break;
        case 'E':
            d->chooseTyped(rest);
            break;
        case 'F':
            d->pointerEntered();
            break;
        case 'G':
            d->pointerLeft();
            break;
        case 'L':
            ctx.session()->tradePriceLimitOn = !ctx.session()->tradePriceLimitOn;
            break;
        case 'K':
        case 'W':
            if (o) {
                o->logic->setPassword(m == 'K' ? "pw" : "x");
                o->logic->confirm();
            }
            break;
        case 'V':
            if (o) o->logic->setVolumeText(rest);
            break;
        case 'X':
            if (o && o->logic->cancel()) o->logic->closed();
            break;
        case 'T':
            if (o)
                for (int t = 0; t < o->ctx->timeOut && o->ctx->wait.waiting(); ++t)
                    o->ctx->wait.tick();
            break;
        case 'Z':
            (void)d->mayClose();
            break;
        case 'A':
            d->onRecord(RecordHeader{"0402", ctx.originId(), "101112", Mid(rest, 1, 4)}.text() +
                        (rest.size() > 4 ? rest.substr(4) : std::string()));
            break;
        case 'N':
            d->onRecord(RecordBuilder(book::OrderChange)
                            .time("101500")
                            .set("changeKind", Mid(rest, 1, 1))
                            .set("stock", "6416")
                            .set("orderNo", "00001")
                            .set("marketSeq", Mid(rest, 2, 7))
                            .set("side", Mid(rest, 9, 1))
                            .set("price", Mid(rest, 10, 7))
                            .set("quantity", Mid(rest, 17, 8))
                            .set("broker", Mid(rest, 25, 4))
                            .set("time", "101500")
                            .str());
            break;
        case 'S':
            d->onDispatch(311, rest);
            break;
        case 'H':
            d->onDispatch(853, rest);
            break;
        case 'R': {
            book.raw = true;
            book.lines.clear();
            std::size_t p = 0;
            while (p <= rest.size()) {
                std::size_t bar = rest.find('|', p);
                if (bar == std::string::npos) bar = rest.size();
                book.lines.push_back(rest.substr(p, bar - p));
                p = bar + 1;
            }
            d->reload();
            break;
        }
        case 'P': {
            auto [b, sell] = dealing::ParseOrderLine(rest);
            (void)b.priceCents(), (void)b.shares(), (void)sell.priceCents(), (void)sell.shares();
            break;
        }
        default:
            d->onRecord(line);
            break;
        }
        check(*d, open);
    }
    d.reset();
    return 0;
}
