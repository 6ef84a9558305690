// Feeds the market order book's record and file parsing. The first byte chooses the file the
// input becomes (order, quotation or market data file, or none); the rest is that file and, line
// by line, a stream of received records (answers, change notices, anything). Afterwards every
// stock's sides must be in price-time order with indexes that agree, and the lists the dealing
// windows read must be 90 characters a line.
#include "orders/marketbook.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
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

class Context final : public WindowContext {
  public:
    explicit Context(const std::string &folder) {
        folders_.download = folders_.systemData = folder + "/";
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
    int windowTag() const override { return 168; }
    std::string originId() const override { return "00000007"; }
    void sendRecord(const std::string &) override {}
    void sendRequest(const std::string &) override {}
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
    std::string setting(const std::string &) const override { return "0.05"; }
    void setSetting(const std::string &, const std::string &) override {}
    const ReferenceData &reference() const override { return ref_; }
    SessionServices *session() override { return session_.get(); }
    DialogService &dialogs() override { return ::dialogs(); }
    void printLines(const std::vector<std::string> &) override {}
    void service(int, const std::string &) override {}

  private:
    ShellFolders folders_;
    ReferenceData ref_;
    std::unique_ptr<SessionServices> session_;
    AnswerWait wait_;
};

const std::string &folder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() /
                         ("orderbook_fuzz_" + std::to_string(QCoreApplication::applicationPid())))
                            .string();
        std::filesystem::create_directories(d);
        WriteWholeFile(d + "/017", "6500  01ALPHA           \r\n6501  01BETA            \r\n");
        WriteWholeFile(d + "/008", "6500  1020TRADER    02 27001000  00100\r\n"
                                   "6501  1020TRADER    02 27001000  00100\r\n");
        return d;
    }();
    return dir;
}

void check(const book::MarketBook &b) {
    // Every stock in the order list is checked: each side's index must hold exactly the entries of
    // its list, keyed by market sequence number with the entry's price as the value.
    for (const book::StockNode &s : b.orderList()) {
        for (int side = 0; side < 2; ++side) {
            const auto &list = s.orders[side];
            if (s.index[side].size() != list.size()) std::abort();
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto it = s.index[side].find(list[i].marketSeq);
                if (it == s.index[side].end() || it->second != list[i].price) std::abort();
                if (i == 0) continue;
                const book::Entry &a = list[i - 1], &e = list[i];
                // Side 0 must fall in price and side 1 must rise, with equal prices kept in market
                // sequence order. For example, on side 0, 10.50 then 10.00 passes, and two entries
                // at 10.00 must have the lower sequence number first.
                const bool ordered = a.price != e.price
                                         ? (side == 0 ? a.price > e.price : a.price < e.price)
                                         : a.marketSeq < e.marketSeq;
                if (!ordered) std::abort();
            }
        }
        std::vector<std::string> lines;
        // The per-stock lines and the best-order lines are the text the dealing windows read; each
        // must be exactly 90 characters.
        b.StockOrdersList(s.code, lines);
        for (const std::string &l : lines)
            if (l.size() != 90) std::abort();
    }
    std::vector<std::string> best;
    b.BestOrdersList(best);
    for (const std::string &l : best)
        if (l.size() != 90) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Empty input returns at once, since the first byte is read below to choose the file.
    if (size == 0) return 0;
    // The context and its folder live for the whole process; only the book is built fresh for each
    // input.
    static Context ctx(folder());
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    book::MarketBook b(ctx);
    b.start();
    // The first byte picks the case: 0, 1 and 2 choose the answer code 0532, 0516 or 0504 for the
    // file F01, which holds the remaining bytes, and 3 writes no file. For example, a first byte
    // of 'A' (65) gives 65 % 4 = 1, so 0516.
    const int which = data[0] % 4;
    static const char *answers[] = {"0532", "0516", "0504"};
    if (which < 3) {
        WriteWholeFile(ctx.downloadFolder() + "F01", bytes);
        // The answer record is the code, the origin id that Context reports, time 100000, status
        // 0000 and file code F01, so the book's own answer matching takes it and then reads F01 on
        // the acknowledgement.
        b.onRecord(std::string(answers[which]) + "00000007" + "100000" + "0000" + "F01");
        b.onFileAck("0000F01");
    }
    for (const std::string &line : SplitLines(bytes)) {
        b.onRecord(line);
        // A line of more than five characters is also a query: its first four characters are the
        // stock, the low bit of the fifth character is the side, and up to eight characters after
        // that are the price.
        if (line.size() > 5) {
            b.CheckQuotePrice(line.substr(0, 4), line[4] & 1, line.substr(5, 8));
            b.QuantityUpTo(line.substr(0, 4), line.substr(4), line.substr(5, 1));
        }
    }
    // Three ticks let any timed work in the book run before the order is checked.
    b.tick();
    b.tick();
    b.tick();
    check(b);
    return 0;
}
