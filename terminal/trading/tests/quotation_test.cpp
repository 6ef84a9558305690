// The quotation sheet's rules: the records it builds, the side check, declaring and the answers,
// time-outs and resends, the query with the change notices that arrive meanwhile, change
// notices, deleting, imports, the quote reminder and the malformed records it drops.

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"
#include "trading/quotation_logic.h"
#include "trading_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>

using namespace quotation;
using namespace tradingtest;
using Kind = QuotationLogic::ImportKind;
using Imported = QuotationLogic::Imported;

namespace {

// Converts a UTF-8 literal with cp950::lit, so the expected texts are in the same encoding as the
// sheet's panels, logs and records; every Chinese text compared in this file goes through it.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Every request the sheet builds carries this time right after the originator id, so the expected
// records below are put together from it.
const std::string kTime = "163005"; // the fake context's clock

// The import workers deliver through the event loop.
QCoreApplication &App() {
    // The statics give the process a single QCoreApplication, and argc and argv outlive it as Qt
    // requires; later calls return the same application.
    static int argc = 1;
    static char name[] = "quotation_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}
// Runs the event loop in 10 ms slices until done() holds or 20 seconds pass. It returns quietly at
// the deadline, so the caller must still assert its condition afterwards.
template <class F> void PumpUntil(F done) {
    // Makes sure the application exists before processEvents is called.
    App();
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A change notice (C17) for the firm.
std::string Change(const std::string &stock, char side, const std::string &price,
                   const std::string &quantity) {
    // Record layout: the code, eight originator digits, the time, a four-digit status, the stock
    // padded to six, a one-character side ('1' bid and '2' ask here), a 7-character price and an
    // 8-character quantity, 44 characters in all.
    return "0517"
           "00000000"
           "163010"
           "0000" +
           PadRightTo(stock, 6) + side + price + quantity;
}

// Each test starts with the reference files loaded, a login whose quote counter is 41, and fake
// ports steered through priceRefused, noInventory and force.
class QuotationTest : public ::testing::Test {
  protected:
    QuotationTest() {
        // The reference files must exist before setFolder and the loads, because LoadStocks and
        // LoadIntroBrokers read them.
        WriteReferenceFiles(ctx.folders().systemData);
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadIntroBrokers();
        LoginCounters counters;
        counters.quoteSeq = 41; // the first record carries 00042
        // The login must come after the counters are set. Expected sequence numbers such as N00042
        // and references such as 000421 depend on the value 41.
        ctx.login(counters);
        // Refuses exactly the prices in priceRefused, for any stock and side. The refusal text
        // reaches confirmPrice as the warning a test checks.
        ports.checkPrice = [this](std::string_view, int, std::string_view price) {
            return priceRefused.count(std::string(price)) ? QuotePriceCheck{false, L("超過漲停")}
                                                          : QuotePriceCheck{};
        };
        // Bids always allow the reminder; asks allow it only for stocks not in noInventory.
        ports.reminderAllowed = [this](std::string_view stock, char side) {
            return side == 'B' || !noInventory.count(std::string(stock));
        };
        // Records every warning and pops the next scripted answer. With force empty it answers
        // true, so a test that scripts nothing forces every warned quote through.
        ports.confirmPrice = [this](const std::string &message) {
            warnings.push_back(message);
            if (force.empty()) return true;
            const bool f = force.front();
            force.pop_front();
            return f;
        };
        make();
    }

    // A new sheet (the old one lets go of the answer wait first).
    void make() {
        logic.reset();
        // Stops any wait still running, so ctx.wait.waiting() reflects only the new sheet.
        ctx.wait.stop();
        logic = std::make_unique<QuotationLogic>(ctx, ports);
        // Records posted steps instead of running them. A test replays them with runStep, for
        // example step 3 with a cursor column or step 11 for the volume error.
        logic->post = [this](int step, int a, int b) { posted.push_back({step, a, b}); };
        // Unless realWorkers is set, the import start is only recorded. It stores the kind and
        // path, copies startFailure into the error when that is non-empty, and returns
        // startResult. No thread runs, so tests feed rows through applyImported and
        // importFinished.
        if (!realWorkers)
            logic->startImport = [this](Kind kind, const std::string &path, std::string *error) {
                imports.push_back({kind, path});
                if (!startFailure.empty()) *error = startFailure;
                return startResult;
            };
        // onChanged appends panel 3 only when it differs from the last entry. This keeps a history
        // of the texts the panel showed, so showed() still finds texts that a later step replaced.
        messages.clear();
        logic->onChanged = [this] {
            if (messages.empty() || messages.back() != logic->panel(3))
                messages.push_back(logic->panel(3));
        };
    }
    bool showed(const char *utf8) const {
        return std::find(messages.begin(), messages.end(), L(utf8)) != messages.end();
    }

    // A P10 answer to the last request (reference: its sequence number and side).
    std::string AnswerTo(const std::string &request, const std::string &status,
                         long long remaining) {
        // The answer reuses the request's fields. In a request, the sequence sits at 23-27, the
        // stock at 28-33 and the side at 34. The answer is 0810, the originator, the time, a
        // 4-digit status, the sequence, the side, the stock and the remaining volume padded to 8.
        // That makes 42 characters, with the sequence at 22.
        const std::string seq = request.substr(23, 5);
        return "0810" + ctx.originId() + "163006" + status + seq + request.substr(34, 1) +
               request.substr(28, 6) + PadLeftTo(std::to_string(remaining), 8);
    }
    void answerLast(const std::string &status, long long remaining) {
        logic->onRecord(AnswerTo(ctx.requests.back(), status, remaining));
    }
    // A row of the sheet filled from notices (confirmed, references "000000").
    void confirmed(const std::string &stock, char side, const std::string &price,
                   long long shares) {
        // Pads the shares to eight digits, so 5000 becomes 00005000, as the buffer-file check in
        // the query test shows.
        logic->onRecord(Change(stock, side, price, PadLeftTo(std::to_string(shares), 8)));
    }
    // A new row typed by the dealer.
    int typed(const std::string &stock, const std::string &bid, const std::string &lots,
              const std::string &odd) {
        // Appends a row and enters the stock, then only the non-empty cells; an empty argument
        // leaves that cell blank. Each edit is expected to be accepted. Returns the new row's
        // index.
        logic->appendRow();
        const int row = logic->rowCount() - 1;
        EXPECT_TRUE(logic->edit(row, ColStock, stock));
        if (!bid.empty()) {
            EXPECT_TRUE(logic->edit(row, ColBidPrice, bid));
        }
        if (!lots.empty()) {
            EXPECT_TRUE(logic->edit(row, ColBidLots, lots));
        }
        if (!odd.empty()) {
            EXPECT_TRUE(logic->edit(row, ColBidOdd, odd));
        }
        return row;
    }
    // s is 0 for the bid and 1 for the ask. A missing stock fails the expectation and falls back
    // to row 0 rather than indexing with -1.
    const Side &side(const std::string &stock, int s) {
        const int row = logic->findRow(stock);
        EXPECT_GE(row, 0) << stock;
        return logic->rows().at(static_cast<std::size_t>(row < 0 ? 0 : row)).side[s];
    }
    bool hasLog(const std::string &exact) const {
        return std::find(ctx.logs.begin(), ctx.logs.end(), exact) != ctx.logs.end();
    }
    // Runs the time-out down.
    void timeOut() {
        // Ticks the wait exactly ctx.timeOut times, enough to make it expire.
        for (int i = 0; i < ctx.timeOut; ++i)
            ctx.wait.tick();
    }
    std::vector<std::string> reminders() const {
        std::vector<std::string> out;
        // Keeps only the quote-reminder commands, in the order they were sent.
        for (const auto &[cmd, text] : ctx.commands)
            if (cmd == svc::cmdQuoteReminder) out.push_back(text);
        return out;
    }

    FakeWindowContext ctx;
    QuotePorts ports;
    std::unique_ptr<QuotationLogic> logic;
    std::vector<std::string> messages; // the message panel's texts in turn
    std::set<std::string> priceRefused, noInventory;
    std::vector<std::string> warnings;
    std::deque<bool> force; // answers of the quotation warning (true: 強制報價)
    struct Step {
        int step, a, b;
    };
    std::vector<Step> posted;
    struct Import {
        Kind kind;
        std::string path;
    };
    std::vector<Import> imports;
    QuotationLogic::ImportStart startResult = QuotationLogic::ImportStart::Started;
    bool realWorkers = false; // the program's import workers instead of the recorded start
    std::string startFailure;
};

} // namespace

// ---- records ----------------------------------------------------------------------------------

TEST_F(QuotationTest, records_carry_the_volume_absolute_on_a_new_price_else_relative) {
    // Request header through the resend flag: code, 8-character originator, time, status 0000 and
    // flag N.
    const std::string head = "0801" + ctx.originId() + kTime + "0000" + "N";
    struct Case {
        const char *name;
        std::string price, lots, odd;
        std::string expected; // after the header and the resend flag
        const char *logLine;
    } cases[] = {
        {"same price, less volume", "10.00", "3", "000", "000421101  10010.00-00002000",
         "Relative Volume"},
        {"same price, more volume", "10.00", "7", "500", "000421101  10010.00+00002500",
         "Relative Volume"},
        {"new price, full volume", "10.5", "3", "000", "000421101  10010.50+00003000",
         "Absolute Volume"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.requests.clear();
        ctx.logs.clear();
        // Each case resets the counter and rebuilds the sheet, so its first request is always
        // 00042 and no earlier case leaves rows behind.
        ctx.login(LoginCounters{.quoteSeq = 41});
        make();
        // A confirmed bid of 5000 shares at 10.00. Case one: 3 lots plus 000 is 3000 at the same
        // price, sent relative as 3000-5000 = -00002000. Case two: 7500-5000 = +00002500. Case
        // three: a new price sends the full 3000 as +00003000.
        confirmed("1101", '1', "0010.00", 5000);
        ASSERT_TRUE(logic->edit(0, ColBidPrice, c.price));
        ASSERT_TRUE(logic->edit(0, ColBidLots, c.lots));
        ASSERT_TRUE(logic->edit(0, ColBidOdd, c.odd));
        // Editing a confirmed side (status 3) moves it to status 2.
        EXPECT_EQ(logic->sideStatus(0, 0), 2);
        logic->declare();
        ASSERT_EQ(ctx.requests.size(), 1u);
        EXPECT_EQ(ctx.requests[0], head + c.expected);
        // 4 code + 8 originator + 6 time + 4 status + 1 flag + 5 sequence + 6 stock + 1 side + 7
        // price + 9 signed volume = 51.
        EXPECT_EQ(ctx.requests[0].size(), 51u);
        EXPECT_TRUE(hasLog(c.logLine));
    }
}

TEST_F(QuotationTest, a_new_side_query_and_deletion_are_built_byte_exact) {
    // A new side has no confirmed volume, so the whole 2 lots go as +00002000; the price 123.45 is
    // padded to 0123.45.
    typed("6488", "123.45", "2", "");
    logic->declare();
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0], "0801" + ctx.originId() + kTime + "0000" + "N00042" + "6488  1" +
                                   "0123.45" + "+00002000");
    answerLast("0000", 2000);
    // The selection is rows 0 to 0 and the stock column only. That covers the held bid, so one
    // 0802 goes out with the next sequence, 00043. It carries no price or volume, 35 characters.
    logic->deleteSides({0, 0, ColStock, ColStock});
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1], "0802" + ctx.originId() + kTime + "0000" + "N00043" + "6488  1");
    answerLast("0000", 0);
    // The query is just the 22-character header with code 0515: no flag, sequence or body.
    logic->query();
    EXPECT_EQ(ctx.requests.back(), "0515" + ctx.originId() + kTime + "0000");
    EXPECT_TRUE(hasLog("btnQueryClick"));
}

TEST_F(QuotationTest, the_sequence_number_goes_on_at_00001_after_99999) {
    // A counter of 99998 makes the first request 99999; the next number skips 00000 and goes on at
    // 00001.
    ctx.login(LoginCounters{.quoteSeq = 99998});
    typed("1101", "10", "1", "0");
    typed("6488", "20", "1", "0");
    logic->declare();
    EXPECT_EQ(ctx.requests.back().substr(23, 5), "99999");
    // The second typed row goes out only when the first is answered; the sheet keeps one request
    // outstanding at a time.
    answerLast("0000", 1000);
    EXPECT_EQ(ctx.requests.back().substr(23, 5), "00001");
}

// ---- the side check and declaring --------------------------------------------------------------

TEST_F(QuotationTest, the_side_check_stops_or_completes_a_declare) {
    struct Case {
        const char *price, *lots, *odd;
        const char *stop; // message panel text; "" when the side is sent
        int column;       // cursor column of a stop
        const char *sentTail;
    } cases[] = {
        {"10", "0", "0", "數量欄位不正確", ColBidLots, ""},
        {"10", "", "", "數量欄位不正確", ColBidLots, ""},
        {"10", "0", "", "數量欄位不正確", ColBidLots, ""},
        {"", "5", "1", "價格欄位不正確或買>賣", ColBidPrice, ""},
        {"", "5", "", "價格欄位不正確或買>賣", ColBidPrice, ""},
        {"0", "5", "0", "價格欄位不正確或買>賣", ColBidPrice, ""},
        {"10", "5", "", "", 0, "0010.00+00005000"},
        {"10", "", "250", "", 0, "0010.00+00000250"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.price) + "/" + c.lots + "/" + c.odd);
        // A fresh sheet for each case, so an unsent row from an earlier case does not count.
        make();
        ctx.requests.clear();
        posted.clear();
        typed("1101", c.price, c.lots, c.odd);
        logic->declare();
        // For a sent side, the tail from offset 35 is price and signed volume. "10" with 5 lots
        // gives 0010.00+00005000; odd alone, 250, gives +00000250.
        if (std::string(c.stop).empty()) {
            ASSERT_EQ(ctx.requests.size(), 1u);
            EXPECT_EQ(ctx.requests[0].substr(35), c.sentTail);
            EXPECT_TRUE(logic->busy());
            EXPECT_FALSE(logic->closeBoxEnabled());
        } else {
            EXPECT_TRUE(ctx.requests.empty());
            EXPECT_EQ(logic->panel(3), L(c.stop));
            EXPECT_TRUE(logic->errorSign());
            EXPECT_FALSE(logic->busy());
            ASSERT_FALSE(posted.empty());
            EXPECT_EQ(posted.back().step, 3);
            EXPECT_EQ(posted.back().a, c.column);
            EXPECT_EQ(posted.back().b, 0);
        }
    }
}

TEST_F(QuotationTest, each_check_is_logged_with_its_cells_and_verdict) {
    typed("1101", "10", "5", "");
    ASSERT_TRUE(logic->edit(0, ColAskPrice, "11"));
    ASSERT_TRUE(logic->edit(0, ColAskLots, "0"));
    ASSERT_TRUE(logic->edit(0, ColAskOdd, "0"));
    logic->declare();
    // In the log line, Q1 and Q2 are the side's lots and odd, P1 its own price and P2 the other
    // side's. The blank bid odd is logged as 000, while the ask's typed "0" stays 0.
    EXPECT_TRUE(hasLog("CheckField=Buy Q1=5 Q2=000 P1=10 P2=11 St=1 Normal"));
    EXPECT_TRUE(hasLog("CheckField=Sell Q1=0 Q2=0 P1=11 P2=10 St=1 Quantity"));
    // The bid passed but the ask failed, and nothing at all is sent: one failing side stops the
    // declare.
    EXPECT_TRUE(ctx.requests.empty());
}

TEST_F(QuotationTest, bid_not_below_ask_warns_once_per_stock_and_fix_stops) {
    // A bid of 12 against an ask of 11.5 triggers the warning. The scripted false means fix, so
    // the price error shows and nothing is sent.
    typed("1101", "12", "5", "0");
    ASSERT_TRUE(logic->edit(0, ColAskPrice, "11.5"));
    ASSERT_TRUE(logic->edit(0, ColAskLots, "5"));
    force = {false}; // 修正報價
    logic->declare();
    ASSERT_EQ(warnings.size(), 1u);
    // Both prices appear with six decimals, and the stock is shown as code, padding, dash and
    // name.
    EXPECT_EQ(warnings[0], L("股票「") + "1101  -" + NameOf("1101") + L("」") + "\r\n" +
                               L("的報買價 ") + "12.000000" + L(" >= 報賣價 ") + "11.500000");
    EXPECT_EQ(logic->panel(3), L("價格欄位不正確或買>賣"));
    EXPECT_TRUE(ctx.requests.empty());

    warnings.clear();
    force = {true}; // 強制報價
    logic->declare();
    // Both sides of the row are checked, but the pair raises one warning per stock; the forced
    // answer lets the first side go.
    EXPECT_EQ(warnings.size(), 1u); // not again for the ask of the same stock
    EXPECT_EQ(ctx.requests.size(), 1u);
}

TEST_F(QuotationTest, a_refused_price_asks_once_and_its_fix_stops) {
    // The port refuses 99, so the declare asks once; the refusal text is shown followed by \r.
    priceRefused = {"99"};
    typed("1101", "99", "5", "0");
    force = {false};
    logic->declare();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], L("超過漲停") + "\r");
    EXPECT_TRUE(ctx.requests.empty());
    force = {true};
    logic->declare();
    EXPECT_EQ(ctx.requests.size(), 1u);
}

TEST_F(QuotationTest, a_lowered_bid_goes_after_the_ask_of_its_row) {
    confirmed("1101", '1', "0010.00", 5000);
    confirmed("1101", '2', "0011.00", 5000);
    // The bid falls from 10 to 9.5 and the ask from 11 to 10.5. The ask (side 2) goes first, and
    // the lowered bid follows only after the ask's answer.
    ASSERT_TRUE(logic->edit(0, ColBidPrice, "9.5"));
    ASSERT_TRUE(logic->edit(0, ColAskPrice, "10.5"));
    logic->declare();
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0].substr(34, 1), "2");
    answerLast("0000", 5000);
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1].substr(34, 1), "1");
    // The bid's price changed, so its volume is sent absolute: +00005000.
    EXPECT_EQ(ctx.requests[1].substr(35), "0009.50+00005000");

    // A raised bid keeps its place.
    answerLast("0000", 5000);
    // When the bid rises (9.8) the sheet keeps row order and sends side 1 first.
    ASSERT_TRUE(logic->edit(0, ColBidPrice, "9.8"));
    ASSERT_TRUE(logic->edit(0, ColAskPrice, "10.6"));
    logic->declare();
    EXPECT_EQ(ctx.requests.back().substr(34, 1), "1");
}

TEST_F(QuotationTest, nothing_changed_and_an_empty_last_row) {
    confirmed("1101", '1', "0010.00", 5000);
    // The trailing empty row is dropped and nothing else changed, so the declare ends at once with
    // the no-new-data text and the error sign.
    logic->appendRow();
    logic->declare();
    EXPECT_EQ(logic->rowCount(), 1);
    EXPECT_EQ(logic->panel(3), L("無新資料可上傳"));
    EXPECT_TRUE(logic->errorSign());
    EXPECT_FALSE(logic->busy());
    EXPECT_TRUE(ctx.requests.empty());
}

TEST_F(QuotationTest, a_volume_above_99999999_is_not_sent_and_shows_the_volume_error) {
    // Prices in Imported are in hundredths (2050 shows as 20.50 in the batch test). 100000000
    // shares needs nine digits, more than the 8-digit volume field holds.
    logic->applyImported(Kind::Batch, {Imported{1, "1101", 'B', 1000, 100000000, true}});
    logic->declare();
    EXPECT_TRUE(ctx.requests.empty());
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].step, 11);
    // The declare only posts step 11. Running it logs the text and shows it once in a dialog,
    // converted to Unicode.
    logic->runStep(11, posted[0].a);
    const std::string text = "[" + L("股票") + "1101]\r" +
                             L("數量超過QAX主機所能處理的長度(99,999,999),") + "\r" +
                             L("請檢核數量欄位!");
    EXPECT_TRUE(hasLog(text));
    ASSERT_EQ(ctx.recorded.shown.size(), 1u);
    EXPECT_EQ(ctx.recorded.shown[0].text, cp950::toUnicode(text));
}

// ---- answers ----------------------------------------------------------------------------------

TEST_F(QuotationTest, an_accepted_answer_confirms_the_side_and_sends_the_next) {
    typed("1101", "10", "5", "");
    typed("6488", "20", "1", "");
    logic->declare();
    ASSERT_TRUE(ctx.wait.waiting());
    // 4500 left gives 4 lots and 500 odd shares. The reference is the sequence 00042 plus side 1,
    // and reference8 is the same zero-padded to eight.
    answerLast("0000", 4500); // 500 traded at once
    const Side &s = side("1101", 0);
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(s.statusText, "00");
    EXPECT_EQ(s.reference, "000421");
    EXPECT_EQ(s.reference8, "00000421");
    EXPECT_EQ(s.lots, "4");
    EXPECT_EQ(s.odd, "500");
    EXPECT_EQ(s.cell[1].confirmedText, "4");
    EXPECT_EQ(s.cell[0].confirmedVolume, 4500);
    EXPECT_FALSE(s.cell[0].modified || s.cell[1].modified || s.cell[2].modified);
    EXPECT_TRUE(showed("完成"));
    ASSERT_FALSE(posted.empty());
    // Each accepted answer posts step 3 and sends the next pending side, so the 6488 bid is now
    // the second request.
    EXPECT_EQ(posted.back().step, 3);
    EXPECT_EQ(ctx.requests.size(), 2u);
    EXPECT_TRUE(logic->busy());
    // The last answer ends the declare: the wait stops and the close box comes back.
    answerLast("0000", 1000);
    EXPECT_FALSE(logic->busy());
    EXPECT_TRUE(logic->closeBoxEnabled());
    EXPECT_FALSE(ctx.wait.waiting());
}

TEST_F(QuotationTest, a_rejected_answer_marks_the_side_and_ends_the_declare) {
    typed("1101", "10", "5", "");
    typed("6488", "20", "1", "");
    logic->declare();
    // Status 0201 marks the side 6 with the last two digits as its text, and the hint joins ERR,
    // the answer code and the status. The declare stops, so the 6488 row is never sent.
    answerLast("0201", 0);
    const Side &s = side("1101", 0);
    EXPECT_EQ(s.status, 6);
    EXPECT_EQ(s.statusText, "01");
    EXPECT_EQ(logic->statusHint(0, 0), "ERR08100201");
    EXPECT_EQ(s.price, "10"); // the dealer's values stay for a later declare
    EXPECT_EQ(ctx.requests.size(), 1u);
    EXPECT_FALSE(logic->busy());
}

TEST_F(QuotationTest, a_full_trade_clears_the_side_and_a_deletion_the_row) {
    typed("1101", "10", "5", "");
    logic->declare();
    // Nothing left means the whole bid traded: the side is cleared and the message names the
    // stock, but the row stays.
    answerLast("0000", 0);
    EXPECT_EQ(logic->panel(3), "1101" + L("報買價立即全部成交"));
    EXPECT_EQ(side("1101", 0).status, 0);
    EXPECT_TRUE(side("1101", 0).price.empty());
    EXPECT_EQ(logic->rowCount(), 1);

    confirmed("6488", '2', "0020.00", 3000);
    // Only the ask column of row 1 is selected. Its deletion answer leaves 6488 with no sides, and
    // the row is removed.
    logic->deleteSides({1, 1, ColAskPrice, ColAskPrice});
    answerLast("0000", 0);
    EXPECT_EQ(logic->findRow("6488"), -1);
}

// ---- time-out and resend ------------------------------------------------------------------------

TEST_F(QuotationTest, a_time_out_resends_the_identical_record_flagged_Y_or_marks_the_side) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // Each reply gets a fresh sheet and a fresh request log, with one scripted dialog answer.
        make();
        ctx.requests.clear();
        ctx.recorded.shown.clear();
        ctx.recorded.answers = {yes ? DialogService::Answer::Yes : DialogService::Answer::No};
        typed("1101", "10", "5", "");
        logic->declare();
        const std::string first = ctx.requests.back();
        // After the time-out the text is logged and shown with the resend question appended.
        timeOut();
        const std::string text = L("訊息傳送逾時[5秒]！");
        EXPECT_TRUE(hasLog(text));
        ASSERT_EQ(ctx.recorded.shown.size(), 1u);
        EXPECT_EQ(ctx.recorded.shown[0].text, cp950::toUnicode(text + "\r" + L("是否重送?")));
        if (yes) {
            ASSERT_EQ(ctx.requests.size(), 2u);
            std::string expected = first;
            expected[22] = 'Y';
            EXPECT_EQ(ctx.requests[1], expected);
            EXPECT_TRUE(ctx.wait.waiting());
            answerLast("0000", 5000);
            EXPECT_EQ(side("1101", 0).status, 3);
        } else {
            EXPECT_EQ(ctx.requests.size(), 1u);
            EXPECT_EQ(side("1101", 0).status, 4);
            EXPECT_EQ(side("1101", 0).statusText, "??");
            EXPECT_EQ(logic->panel(3), L("伺服器遲未回應"));
            EXPECT_FALSE(logic->busy());
        }
        // Deletes the side and answers the deletion if one was sent, so no request is left
        // outstanding when the next iteration builds its sheet.
        logic->deleteSides({0, 0, ColStock, ColStock});
        if (logic->busy()) answerLast("0000", 0);
    }
}

TEST_F(QuotationTest, an_answer_during_the_resend_question_settles_the_side) {
    typed("1101", "10", "5", "");
    logic->declare();
    std::string answer = AnswerTo(ctx.requests.back(), "0000", 5000);
    for (auto reply : {DialogService::Answer::Yes, DialogService::Answer::No}) {
        ctx.recorded.answers = {reply};
        // The answer arrives while the resend question is still open. Whichever button is then
        // pressed, nothing is resent and the side ends confirmed.
        ctx.recorded.onShown = [&](const RecordingDialogs::Shown &) { logic->onRecord(answer); };
        timeOut();
        ctx.recorded.onShown = nullptr;
        EXPECT_EQ(ctx.requests.size(), 1u); // no resend
        EXPECT_EQ(side("1101", 0).status, 3);
        EXPECT_FALSE(logic->busy());
        if (reply == DialogService::Answer::Yes) { // again from a fresh send
            // A new edit and declare give a fresh outstanding request, and the answer is rebuilt
            // for its sequence so the No round has something to settle.
            ASSERT_TRUE(logic->edit(0, ColBidLots, "6"));
            ctx.requests.clear();
            logic->declare();
            ASSERT_EQ(ctx.requests.size(), 1u);
            answer = AnswerTo(ctx.requests.back(), "0000", 6000);
        }
    }
}

TEST_F(QuotationTest, answers_are_matched_by_sequence_number_and_malformed_ones_dropped) {
    typed("1101", "10", "5", "");
    // An answer for 00042 arriving before any declare is ignored, because no request is
    // outstanding.
    logic->onRecord(AnswerTo("0801" + std::string(18, '0') + "N00042" + "1101  1", "0000", 5));
    EXPECT_EQ(side("1101", 0).status, 1); // nothing outstanding yet
    logic->declare();
    const std::string request = ctx.requests.back();
    std::string other = AnswerTo(request, "0000", 5000);
    // Three bad answers, each leaving the request outstanding: other carries the wrong sequence,
    // 00041; shortOne stops at 38 characters, inside the remaining volume; notNumber has a letter
    // there. Each writes exactly one log line.
    other.replace(22, 5, "00041");
    std::string shortOne = AnswerTo(request, "0000", 5000).substr(0, 38);
    std::string notNumber = AnswerTo(request, "0000", 5000);
    notNumber.replace(34, 8, "00A05000");
    for (const std::string &bad : {other, shortOne, notNumber}) {
        SCOPED_TRACE(bad);
        const std::size_t logs = ctx.logs.size();
        logic->onRecord(bad);
        EXPECT_EQ(ctx.logs.size(), logs + 1);
        EXPECT_EQ(side("1101", 0).status, 1);
        EXPECT_TRUE(ctx.wait.waiting());
        EXPECT_TRUE(logic->busy());
    }
    logic->onRecord(AnswerTo(request, "0000", 5000));
    EXPECT_EQ(side("1101", 0).status, 3);
}

// ---- the query --------------------------------------------------------------------------------

TEST_F(QuotationTest, notices_during_a_query_are_merged_into_its_file_before_the_load) {
    confirmed("6488", '1', "0020.00", 1000); // on the sheet before: the load replaces it
    // Opening the sheet sends the query at once.
    logic->open();
    ASSERT_EQ(ctx.requests.size(), 1u);
    confirmed("1101", '2', "0011.00", 2000); // held
    EXPECT_EQ(logic->findRow("1101"), -1);
    // A 0516 answer with status 0000 and a file name starts the transfer into the download folder.
    // The answer wait stops, but the sheet stays busy until the file arrives.
    logic->onRecord("0516" + ctx.originId() + "163006" + "0000" + "Q07");
    EXPECT_FALSE(ctx.wait.waiting()); // a slow download is no time-out
    EXPECT_TRUE(logic->busy());
    ASSERT_EQ(ctx.transfers.size(), 1u);
    EXPECT_EQ(ctx.transfers[0].code, "Q07");
    const std::string file = ctx.transfers[0].path;
    // rfind at position 0 equal to 0 means the path begins with the download folder.
    EXPECT_EQ(file.rfind(ctx.downloadFolder(), 0), 0u);
    confirmed("2330", '1', "0030.00", 1000); // held, also merged (a new line)
    const auto line = [](const std::string &text) { return PadRightTo(text, 36) + "\r\n"; };
    // Downloaded lines are padded to 36: stock, bid price, bid volume, ask price, ask volume. The
    // file also holds a 6488 line with zero volume, a malformed 1234 line and a short 999 line.
    WriteWholeFile(file, line("1101  0010.0000005000") + line("6488  0020.0000000000") +
                             line("1234  00A0.00") + "999\r\n");
    logic->onFileAck(Ack("0000", "Q07"));

    // The held 1101 ask notice fills the ask half of 1101's line, and the held 2330 bid becomes a
    // new line. The expectation is sorted because the file must equal the line-sorted merge.
    const std::string merged = line("1101  0010.00000050000011.0000002000") +
                               line("2330  0030.0000001000") + line("6488  0020.0000000000") +
                               line("1234  00A0.00") + "999\r\n";
    std::vector<std::string> lines = SplitLines(merged);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto &l : lines)
        sorted += l + "\r\n";
    EXPECT_EQ(ReadWholeFile(file).value_or(""), sorted);
    // The .Buffer copy matches, and C17BufferData keeps the held raw notices in arrival order,
    // each ended by CRLF.
    EXPECT_EQ(ReadWholeFile(file + ".Buffer").value_or(""), sorted);
    EXPECT_EQ(ReadWholeFile(ctx.downloadFolder() + "C17BufferData.txt").value_or(""),
              Change("1101", '2', "0011.00", "00002000") + "\r\n" +
                  Change("2330", '1', "0030.00", "00001000") + "\r\n");
    EXPECT_TRUE(ctx.logged("新增一筆 "));
    EXPECT_TRUE(ctx.logged("更新後 1101  0010.00000050000011.0000002000"));
    // The reload file holds only sides with volume. Each line has fourteen nines, the stock, B or
    // S, the price digits without a point, the 8-digit volume and 00. The 6488 zero line, the
    // malformed line and the short line produce nothing, and the skip is logged.
    EXPECT_EQ(ReadWholeFile(file + "out").value_or(""), "999999999999991101  B0010000000005000"
                                                        "00\r\n"
                                                        "999999999999991101  S0011000000002000"
                                                        "00\r\n"
                                                        "999999999999992330  B0030000000001000"
                                                        "00\r\n");
    EXPECT_TRUE(ctx.logged("略過"));
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].kind, Kind::QueryReload);
    EXPECT_EQ(imports[0].path, file + "out");
    // The reload starts from an empty, hidden grid.
    EXPECT_EQ(logic->rowCount(), 0); // the reload starts from an empty sheet
    EXPECT_TRUE(logic->gridHidden());

    // Notices during the load wait for its end.
    confirmed("1101", '1', "0010.50", 3000);
    logic->applyImported(Kind::QueryReload,
                         {Imported{1, "1101", 'B', 1000, 5000, true, "999999", "99999999", "00"},
                          Imported{2, "1101", 'S', 1100, 2000, true, "999999", "99999999", "00"}});
    EXPECT_EQ(side("1101", 0).price, "10.00");
    EXPECT_EQ(side("1101", 0).status, 3);
    EXPECT_EQ(side("1101", 1).reference, "999999");
    EXPECT_TRUE(logic->busy());
    // The three numbers reappear in panels 0 to 2 as records read, correct and wrong.
    logic->importFinished(Kind::QueryReload, 2, 2, 0);
    EXPECT_EQ(side("1101", 0).price, "10.50");
    EXPECT_EQ(side("1101", 0).reference, "000000");
    EXPECT_EQ(logic->panel(0), L("匯入2筆資料"));
    EXPECT_EQ(logic->panel(1), L("2筆正確"));
    EXPECT_EQ(logic->panel(2), L("0筆錯誤"));
    EXPECT_FALSE(logic->gridHidden());
    EXPECT_FALSE(logic->busy());
    // Finishing the reload also runs the quote reminder.
    EXPECT_FALSE(reminders().empty());
}

TEST_F(QuotationTest, a_query_ending_without_a_file_applies_the_held_notices_and_goes_idle) {
    struct Case {
        const char *name;
        std::string c16;     // "" none
        std::string ack;     // "" none
        bool noToTimeOut;    // the time-out question answered No
        const char *message; // message panel; "" unchecked
    } cases[] = {
        {"no quotations", "0001", "", false, "尚未報價"},
        {"unknown error", "0002", "", false, ""},
        {"server error", "0005", "", false, "伺服器錯誤, 請通知Velmora系統人員"},
        {"file failed", "0000", "0003", false, ""},
        {"no answer", "", "", true, "伺服器遲未回應"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case: the typed 6488 bid stays unsent, the query goes out and a 1101 notice is
        // held. The query then ends through a C16 status, a failed file acknowledgement, or a
        // time-out answered No.
        make();
        ctx.recorded.shown.clear();
        ctx.recorded.answers = {DialogService::Answer::No};
        ctx.logs.clear();
        typed("6488", "20", "1", "");
        logic->query();
        confirmed("1101", '1', "0010.00", 5000);
        EXPECT_EQ(logic->findRow("1101"), -1);
        if (!c.c16.empty()) logic->onRecord("0516" + ctx.originId() + "163006" + c.c16 + "Q07");
        if (!c.ack.empty()) logic->onFileAck(Ack(c.ack, "Q07"));
        if (c.noToTimeOut) timeOut();
        EXPECT_FALSE(logic->busy());
        // Whatever the ending, the held notice is applied.
        EXPECT_EQ(side("1101", 0).status, 3);
        if (*c.message) {
            EXPECT_TRUE(showed(c.message));
        }
        if (c.c16 == "0002") {
            EXPECT_TRUE(ctx.logged("伺服器回傳不明錯誤 0002"));
        }
        if (c.c16 == "0005") {
            // Server error 0005 also marks the pending typed side status 5 with text 05 and raises
            // the error sign.
            EXPECT_EQ(side("6488", 0).status, 5);
            EXPECT_EQ(side("6488", 0).statusText, "05");
            EXPECT_TRUE(logic->errorSign());
        }
        if (c.ack == "0003") {
            ASSERT_EQ(ctx.recorded.shown.size(), 1u);
            EXPECT_EQ(ctx.recorded.shown[0].text,
                      cp950::toUnicode(L("報價查詢下載檔案有誤,請重新查詢!")));
        }
        // Later notices are applied at once.
        confirmed("1101", '2', "0011.00", 1000);
        // Once idle, a notice is applied at once.
        EXPECT_EQ(side("1101", 1).status, 3);
    }
}

TEST_F(QuotationTest, only_awaited_query_answers_and_files_count) {
    // An answer with no query outstanding starts no transfer.
    logic->onRecord("0516" + ctx.originId() + "163006" + "0000" + "Q07");
    EXPECT_TRUE(ctx.transfers.empty());
    logic->query();
    // A status cut to two digits and a file name containing "../" start no transfer, and
    // afterwards the sheet is idle.
    logic->onRecord("0516" + ctx.originId() + "163006" + "00"); // short status
    logic->onRecord("0516" + ctx.originId() + "163006" + "0000" + "../");
    EXPECT_TRUE(ctx.transfers.empty());
    EXPECT_FALSE(logic->busy());
    logic->query();
    logic->onRecord("0516" + ctx.originId() + "163006" + "0000" + "Q08");
    ASSERT_EQ(ctx.transfers.size(), 1u);
    // An acknowledgement for a different file name is ignored: no import, still busy.
    logic->onFileAck(Ack("0000", "Q09")); // another file
    EXPECT_TRUE(imports.empty());
    EXPECT_TRUE(logic->busy());
}

// ---- change notices ---------------------------------------------------------------------------

TEST_F(QuotationTest, a_change_notice_fills_adds_or_clears_a_side) {
    // 12345 shares makes 12 lots and 345 odd; the row takes the stock's name, and its stock cell
    // becomes locked.
    confirmed("1101", '1', "0010.00", 12345);
    ASSERT_EQ(logic->rowCount(), 1);
    const Side &s = side("1101", 0);
    EXPECT_EQ(s.price, "10.00");
    EXPECT_EQ(s.lots, "12");
    EXPECT_EQ(s.odd, "345");
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(s.statusText, "00");
    EXPECT_EQ(s.reference, "000000");
    EXPECT_EQ(s.reference8, "00000000");
    EXPECT_EQ(s.cell[0].confirmedVolume, 12345);
    EXPECT_EQ(logic->rows()[0].name, NameOf("1101"));
    EXPECT_FALSE(logic->editable(0, ColStock));

    // A zero quantity clears the side. A blank price and quantity for a stock not on the sheet
    // adds no row.
    confirmed("1101", '1', "0010.00", 0);
    EXPECT_EQ(side("1101", 0).status, 0);
    EXPECT_TRUE(side("1101", 0).price.empty());
    logic->onRecord(Change("6488", '2', "       ", "        ")); // gone, not on the sheet
    EXPECT_EQ(logic->findRow("6488"), -1);
}

TEST_F(QuotationTest, a_notice_for_the_row_being_edited_runs_the_query_again) {
    confirmed("1101", '1', "0010.00", 5000);
    // While the row is being edited the notice is not applied (the volume stays 5000); the sheet
    // sends the 0515 query instead.
    logic->setEditingRow(0);
    confirmed("1101", '1', "0010.00", 4000);
    EXPECT_EQ(side("1101", 0).cell[0].confirmedVolume, 5000);
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0].substr(0, 4), "0515");
    EXPECT_EQ(logic->panel(3), "1101" + L(" - 報價異動重新查詢!!"));
}

TEST_F(QuotationTest, malformed_change_notices_are_logged_and_dropped) {
    confirmed("1101", '1', "0010.00", 5000);
    // The four notices: a 4-character quantity, a letter in the quantity, side 3, and a letter in
    // the price. Each is logged with the except marker and changes nothing.
    for (const std::string &bad :
         {Change("1101", '1', "0010.00", "0000"), Change("1101", '1', "0010.00", "000A0000"),
          Change("1101", '3', "0010.00", "00001000"), Change("1101", '1', "00X0.00", "00001000")}) {
        SCOPED_TRACE(bad);
        ctx.logs.clear();
        logic->onRecord(bad);
        EXPECT_TRUE(hasLog("<<ProcessChangeNotification--except>>"));
        EXPECT_EQ(side("1101", 0).cell[0].confirmedVolume, 5000);
    }
}

// ---- deleting ---------------------------------------------------------------------------------

TEST_F(QuotationTest, deleting_sends_p02_for_held_sides_and_clears_the_others) {
    confirmed("1101", '1', "0010.00", 5000); // held: status 3
    confirmed("6488", '1', "0020.00", 1000); // held after an edit: confirmed volume
    ASSERT_TRUE(logic->edit(1, ColBidLots, "2"));
    EXPECT_EQ(logic->sideStatus(1, 0), 2);
    ASSERT_TRUE(logic->edit(1, ColAskPrice, "21")); // never confirmed
    logic->appendRow();                             // an empty row of the dealer
    // Rows 0 to 2, all columns. The empty row is removed and the never-confirmed 6488 ask is
    // cleared locally. Held sides get 0802 requests, the bottom row first, and each row goes once
    // its answer arrives.
    logic->deleteSides({0, 2, ColStock, ColAskOdd});
    EXPECT_EQ(logic->rowCount(), 2);
    EXPECT_EQ(side("6488", 1).status, 0);
    EXPECT_TRUE(side("6488", 1).price.empty());
    ASSERT_EQ(ctx.requests.size(), 1u);
    EXPECT_EQ(ctx.requests[0].substr(0, 4), "0802");
    EXPECT_EQ(ctx.requests[0].substr(28), "6488  1"); // from the bottom up
    answerLast("0000", 0);
    ASSERT_EQ(ctx.requests.size(), 2u);
    EXPECT_EQ(ctx.requests[1].substr(28), "1101  1");
    answerLast("0000", 0);
    EXPECT_EQ(logic->rowCount(), 0);
    EXPECT_FALSE(logic->busy());
}

TEST_F(QuotationTest, deleting_only_the_selected_side) {
    typed("1101", "10", "5", "0");
    ASSERT_TRUE(logic->edit(0, ColAskPrice, "11"));
    // Only the ask's lots column is selected. The typed, unconfirmed ask is cleared locally and
    // nothing is sent; the bid stays.
    logic->deleteSides({0, 0, ColAskLots, ColAskLots});
    EXPECT_TRUE(ctx.requests.empty());
    EXPECT_EQ(side("1101", 0).price, "10");
    EXPECT_TRUE(side("1101", 1).price.empty());
    EXPECT_FALSE(logic->busy());
}

// ---- imports ----------------------------------------------------------------------------------

TEST_F(QuotationTest, a_batch_import_asks_first_and_applies_records_on_the_sheet) {
    ctx.recorded.answers = {DialogService::Answer::No};
    // The confirmation is asked first; No starts no import.
    logic->importBatch();
    EXPECT_TRUE(imports.empty());
    EXPECT_EQ(ctx.recorded.shown.at(0).text, cp950::toUnicode(L("請確認是否執行批次匯入U05")));

    confirmed("1101", '1', "0010.00", 5000);
    logic->importBatch();
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].kind, Kind::Batch);
    EXPECT_EQ(imports[0].path, ctx.uploadFolder() + "U05");
    EXPECT_TRUE(logic->busy());
    EXPECT_TRUE(logic->gridHidden());
    // A zero price and volume on a confirmed side marks it status 7 and on an empty side does
    // nothing. A new side is filled as typed (status 1, cells modified). The 3500 shares split
    // into 3 lots and 500 odd.
    logic->applyImported(Kind::Batch, {Imported{1, "1101", 'B', 0, 0, true}, // delete
                                       Imported{2, "1101", 'S', 0, 0, true}, // nothing there
                                       Imported{3, "6488", 'S', 2050, 3500, true}}); // new
    EXPECT_TRUE(ctx.requests.empty()); // an import never sends
    EXPECT_EQ(side("1101", 0).status, 7);
    EXPECT_EQ(side("1101", 1).status, 0);
    const Side &n = side("6488", 1);
    EXPECT_EQ(n.status, 1);
    EXPECT_EQ(n.price, "20.50");
    EXPECT_EQ(n.lots, "3");
    EXPECT_EQ(n.odd, "500");
    EXPECT_TRUE(n.cell[0].modified);
    logic->importFinished(Kind::Batch, 3, 3, 0);
    EXPECT_EQ(logic->panel(3), L("完成檔案匯入"));
    EXPECT_FALSE(logic->busy());

    logic->declare();
    ASSERT_FALSE(ctx.requests.empty());
    // The next declare turns the status-7 side into an 0802 deletion with the first sequence.
    EXPECT_EQ(ctx.requests[0], "0802" + ctx.originId() + kTime + "0000" + "N00042" + "1101  1");
}

TEST_F(QuotationTest, an_import_that_cannot_start_is_logged) {
    // Failed logs the fixed prefix joined to the error with a colon. Refused logs the error text
    // alone and sets the error sign. Neither leaves the sheet busy.
    startResult = QuotationLogic::ImportStart::Failed;
    startFailure = "out of threads";
    logic->importBatch();
    EXPECT_TRUE(hasLog(L("無法產生執行緒") + ":out of threads"));
    EXPECT_FALSE(logic->busy());
    startResult = QuotationLogic::ImportStart::Refused;
    startFailure = "U05 bad length";
    logic->importBatch();
    EXPECT_TRUE(hasLog("U05 bad length"));
    EXPECT_TRUE(logic->errorSign());
    EXPECT_FALSE(logic->busy());
}

// ---- the grid and the reminder ----------------------------------------------------------------

TEST_F(QuotationTest, edit_limits_defaults_and_the_stock_pick_list) {
    struct Case {
        int column;
        const char *text;
        bool ok;
    } cases[] = {
        {ColBidPrice, "1234.56", true}, {ColBidPrice, "12345", false},
        {ColBidPrice, "1.234", false},  {ColBidPrice, "1.2.3", false},
        {ColAskLots, "99999", true},    {ColAskLots, "100000", false},
        {ColAskOdd, "999", true},       {ColAskOdd, "1000", false},
        {ColBidLots, "-1", false},      {ColBidStatus, "1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logic->accepts(c.column, c.text), c.ok) << c.column << " " << c.text;
    EXPECT_EQ(logic->stockItems(),
              (std::vector<std::string>{"1101  -" + NameOf("1101"), "6488  -" + NameOf("6488")}));
    logic->appendRow();
    // Only the firm's stocks are accepted. A pick-list item is stored as code, padding, dash and
    // name, and a stock already on the sheet is refused.
    EXPECT_FALSE(logic->edit(0, ColStock, "2330")); // not the firm's
    EXPECT_TRUE(logic->edit(0, ColStock, logic->stockItems()[1]));
    EXPECT_EQ(logic->cell(0, ColStock), "6488  -" + NameOf("6488"));
    logic->appendRow();
    EXPECT_FALSE(logic->edit(1, ColStock, "6488")); // already on the sheet
    // An empty price defaults to 0.01. The default lots follow the ask price: 100 gives 2, 20
    // gives 3 and 19.99 gives 5.
    EXPECT_EQ(logic->defaultText(0, ColBidPrice), "0.01");
    for (auto [price, lots] : {std::pair{"100", "2"}, {"20", "3"}, {"19.99", "5"}}) {
        ASSERT_TRUE(logic->edit(0, ColAskPrice, price));
        EXPECT_EQ(logic->defaultText(0, ColAskLots), lots) << price;
    }
    EXPECT_EQ(logic->defaultText(0, ColAskOdd), "0");
    ASSERT_TRUE(logic->edit(0, ColAskLots, "1"));
    logic->declare();
    ASSERT_TRUE(logic->busy());
    // While the answer is awaited, every cell is locked and edits fail.
    EXPECT_FALSE(logic->editable(0, ColAskPrice)); // the grid waits for the answer
    EXPECT_FALSE(logic->edit(0, ColAskPrice, "30"));
}

TEST_F(QuotationTest, sorting_by_price_volume_and_stock) {
    confirmed("6488", '1', "0020.00", 1500);
    confirmed("1101", '1', "0100.00", 1200);
    // true sorts ascending: bid 20 before 100. false on the odd column sorts descending by shares,
    // so 1500 comes before 1200.
    logic->sortBy(ColBidPrice, true);
    EXPECT_EQ(logic->rows()[0].stock, "6488");
    logic->sortBy(ColBidOdd, false); // volume in shares
    EXPECT_EQ(logic->rows()[0].stock, "6488");
    logic->sortBy(ColStock, true);
    EXPECT_EQ(logic->rows()[0].stock, "1101");
    logic->sortBy(ColBidStatus, false); // does not sort
    EXPECT_EQ(logic->rows()[0].stock, "1101");
}

TEST_F(QuotationTest, the_reminder_names_the_first_stock_short_of_quotations) {
    // The 5555 notice changes nothing and runs no reminder. The 0001 C16 answer ends the query,
    // and that runs the reminder.
    const auto run = [&] {
        ctx.commands.clear();
        confirmed("5555", '1', "0001.00", 0); // a notice that changes nothing runs no reminder
        logic->onRecord("0516" + ctx.originId() + "163006" + "0001");
    };
    logic->query();
    run();
    // With no quotations, the first firm stock's bid is named.
    EXPECT_EQ(reminders(), std::vector<std::string>{"1101" + L(" (買)報價數量不足,請報價")});
    EXPECT_EQ(logic->panel(3), "1101" + L(" (買)報價數量不足,請報價"));

    confirmed("1101", '1', "0010.00", 1000);
    // 999 shares are 0 lots, so the 1101 ask still counts as short.
    confirmed("1101", '2', "0011.00", 999); // lots "0"
    EXPECT_EQ(reminders().back(), "1101" + L(" (賣)報價數量不足,請報價"));
    noInventory = {"1101"};
    confirmed("6488", '1', "0020.00", 1000);
    // With 1101 marked noInventory, its ask is skipped and the 6488 ask is named.
    EXPECT_EQ(reminders().back(), "6488" + L(" (賣)報價數量不足,請報價"));
    confirmed("6488", '2', "0021.00", 1000);
    // When no stock is short, the reminder is still sent, with an empty text.
    EXPECT_EQ(reminders().back(), "");
}

TEST_F(QuotationTest, closing_all_ends_at_once_without_running_workers) {
    bool closable = false;
    logic->onClosable = [&] { closable = true; };
    // With no import worker running, closeAll calls onClosable before returning.
    logic->closeAll();
    EXPECT_TRUE(closable);
}

TEST_F(QuotationTest, posted_steps_declare_query_and_show_the_schedule_notice) {
    typed("1101", "10", "5", "0");
    // Step 7 marks the sheet busy and posts step 8 without sending; step 8 does the send.
    logic->runStep(7);
    EXPECT_TRUE(logic->busy());
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().step, 8);
    EXPECT_TRUE(ctx.requests.empty());
    logic->runStep(8);
    ASSERT_EQ(ctx.requests.size(), 1u);
    answerLast("0000", 5000);
    logic->declare(); // nothing changed: the error sign
    EXPECT_TRUE(logic->errorSign());
    // Step 4 shows the schedule notice and clears the error sign; step 5 sends the query.
    logic->runStep(4);
    EXPECT_EQ(logic->panel(3), L("檔案 I05 已編入排程"));
    EXPECT_FALSE(logic->errorSign());
    logic->runStep(5);
    EXPECT_EQ(ctx.requests.back().substr(0, 4), "0515");
}

// ---- the files module behind the sheet ----------------------------------------------------------

TEST_F(QuotationTest, the_query_result_and_u05_load_through_the_import_workers) {
    App();
    realWorkers = true;
    // make() reads realWorkers, so the sheet must be rebuilt after the flag is set.
    make();
    logic->query();
    logic->onRecord("0516" + ctx.originId() + "163006" + "0000" + "Q07");
    ASSERT_EQ(ctx.transfers.size(), 1u);
    // Two unpadded lines. The 1101 ask has zero volume and the 6488 bid is empty.
    WriteWholeFile(ctx.transfers[0].path, "1101  "
                                          "0010.00"
                                          "00005000"
                                          "0020.00"
                                          "00000000"
                                          "\r\n"
                                          "6488  "
                                          "0000.00"
                                          "00000000"
                                          "0020.00"
                                          "00001500"
                                          "\r\n");
    logic->onFileAck(Ack("0000", "Q07"));
    EXPECT_TRUE(logic->gridHidden());
    PumpUntil([&] { return !logic->busy(); });
    ASSERT_FALSE(logic->busy());
    EXPECT_FALSE(logic->gridHidden());
    ASSERT_EQ(logic->rowCount(), 2);
    // The loaded sides carry reference 999999. A zero-volume side stays empty, and 1500 shares
    // give odd 500.
    EXPECT_EQ(side("1101", 0).lots, "5");
    EXPECT_EQ(side("1101", 0).reference, "999999");
    EXPECT_EQ(side("1101", 1).status, 0);
    EXPECT_EQ(side("6488", 1).odd, "500");
    EXPECT_EQ(logic->panel(0), L("匯入2筆資料"));

    // U05: the third record's side stops the import; the records before it stay applied.
    WriteWholeFile(ctx.uploadFolder() + "U05", "1101  S0011000000003000\r\n"
                                               "1101  B0000000000000000\r\n"
                                               "6488  X0020000000001000\r\n");
    logic->importBatch();
    PumpUntil([&] { return !logic->busy(); });
    // The S line gives an ask at 11.00 with status 1, and the zero B line marks the bid status 7.
    // The X line ends the import.
    EXPECT_EQ(side("1101", 1).status, 1);
    EXPECT_EQ(side("1101", 1).price, "11.00");
    EXPECT_EQ(side("1101", 0).status, 7);
    EXPECT_TRUE(ctx.requests.size() == 1u); // the query alone: an import never sends

    // A file of a wrong length is refused.
    WriteWholeFile(ctx.uploadFolder() + "U05", std::string(26, '1'));
    // A 26-character file is refused before any worker runs, so the sheet is not busy right after
    // the call.
    logic->importBatch();
    EXPECT_FALSE(logic->busy());
    EXPECT_TRUE(logic->errorSign());
    EXPECT_TRUE(ctx.logged("U05"));
}

TEST_F(QuotationTest, exports_write_the_class_file_or_a_chosen_one) {
    confirmed("1101", '1', "0010.00", 5000);
    ASSERT_TRUE(logic->edit(0, ColAskPrice, "11"));
    ASSERT_TRUE(logic->edit(0, ColAskLots, "2"));
    ASSERT_TRUE(logic->edit(0, ColAskOdd, "0"));
    EXPECT_EQ(QuotationLogic::ExportClassName(1), L("完成狀態之報價"));
    EXPECT_EQ(logic->exportCaption(1), L("儲存至 ") + "U02");
    // Class 1 writes U02 in the download folder: each line is fourteen zeros, stock, side, price
    // digits, volume and 00, and here only the confirmed bid qualifies.
    logic->exportClass(1, false);
    EXPECT_EQ(ReadWholeFile(ctx.downloadFolder() + "U02").value_or(""),
              "000000000000001101  B001000000000500000\r\n");
    // Class 6 writes U02 in the upload folder, including the typed ask (11, 2 lots, so 00002000).
    logic->exportClass(6, false);
    EXPECT_EQ(ReadWholeFile(ctx.uploadFolder() + "U02").value_or(""),
              "1101  B0010000000005000\r\n"
              "1101  S0011000000002000\r\n");
    EXPECT_TRUE(warnings.empty()); // no quotation warning from an export

    const std::string chosen = ctx.folder + "/mine.txt";
    ctx.recorded.fileNames = {QString::fromStdString(chosen)};
    // With true, the file comes from the recorded save dialog, and the caption then shows that
    // file's name. Class 3 writes only the typed ask.
    logic->exportClass(3, true);
    EXPECT_EQ(ReadWholeFile(chosen).value_or(""), "1101  S0011000000002000\r\n");
    EXPECT_EQ(logic->exportCaption(3), L("儲存至 ") + "mine.txt");

    // With the download folder gone, the write fails and sets the error sign.
    std::filesystem::remove_all(ctx.downloadFolder());
    logic->exportClass(1, false);
    EXPECT_TRUE(logic->errorSign());
}
