// The quick quotation window's rules: filling the other price and the default lots, the volume
// minimums, the price warnings, the records it sends (their bytes, stock codes of four and six
// characters, sequence numbers), the answers matched by sequence number, the delete button.

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"
#include "trading/quickquote_logic.h"
#include "trading/quoteformats.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Q = QuickQuoteLogic;

// Converts a UTF-8 literal to the cp950 bytes that the logic holds and that the tests compare
// against.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Broker 1020 recommends a four-character code, a six-character one and a "T" code; 2330 is
// another firm's.
void WriteReference(const std::string &folder) {
    const std::pair<const char *, const char *> stocks[] = {
        {"6416", "瑞祺"}, {"123456", "六碼"}, {"T50601", "台五"}, {"2330", "台積電"}};
    std::string s;
    for (const auto &[code, name] : stocks)
        s += PadRightTo(PadRightTo(code, 6) + "01" + PadRightTo(cp950::lit(name), 16), 77) +
             "TWD\r\n";
    WriteWholeFile(folder + "017", s);
    std::string intro;
    // 2330 is linked to broker 9999 while the other three name 1020, so it stays out of the items.
    for (const char *l : {"6416  1020", "1234561020", "T506011020", "2330  9999"})
        intro += PadRightTo(l, 38) + "\r\n";
    WriteWholeFile(folder + "008", intro);
}

class QuickQuoteTest : public ::testing::Test {
  protected:
    // Loads the four stocks and logs in with quoteSeq 41, so sends start at sequence 42.
    // checkPrice records "stock/side/price" for each call and refuses any side listed in refused,
    // giving that side's message. Reminders are always allowed, and confirmation goes through
    // ConfirmQuotePrice with the recorded dialogs. The logic starts on 6416.
    QuickQuoteTest() {
        WriteReference(ctx.folders().systemData);
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadIntroBrokers();
        LoginCounters counters;
        counters.quoteSeq = 41;
        ctx.login(counters);
        QuotePorts ports;
        ports.checkPrice = [this](std::string_view stock, int side, std::string_view price) {
            checked.push_back(std::string(stock) + "/" + std::to_string(side) + "/" +
                              std::string(price));
            auto it = refused.find(side);
            return it == refused.end() ? QuotePriceCheck{} : QuotePriceCheck{false, it->second};
        };
        ports.reminderAllowed = [](std::string_view, char) { return true; };
        ports.confirmPrice = [this](const std::string &m) { return ConfirmQuotePrice(ctx, m); };
        logic = std::make_unique<Q>(ctx, std::move(ports));
        logic->showStock("6416");
    }

    // Types the six fields (bid price, lots, odd, ask price, lots, odd) without leaving them.
    void type(const char *bid, const char *bidLots, const char *bidOdd, const char *ask,
              const char *askLots, const char *askOdd) {
        const char *texts[] = {bid, bidLots, bidOdd, ask, askLots, askOdd};
        // Every field must accept its text; a refusal fails the test and prints that text.
        for (int f = 0; f < Q::FieldCount; ++f)
            ASSERT_TRUE(logic->setText(static_cast<Q::Field>(f), texts[f])) << texts[f];
    }
    // Builds an answer to the given sequence with the given status; the reference is the sequence
    // plus "1", matching the sent records.
    std::string answer(const std::string &seq, const std::string &status) const {
        return BuildRecord(quote::Answer, {"0810", ctx.originId(), "163006", status},
                           {{"reference", seq + "1"}, {"stock", "6416"}, {"remaining", "5000"}});
    }

    FakeWindowContext ctx;
    std::vector<std::string> checked;
    std::map<int, std::string> refused; // side -> the order book's message
    std::unique_ptr<Q> logic;
};

} // namespace

TEST_F(QuickQuoteTest, items_are_the_firms_recommended_stocks_code_padded_dash_name) {
    // Items are the code padded to six, a dash and the name, in file order.
    EXPECT_EQ(logic->stockItems(),
              (std::vector<std::string>{"6416  -" + L("瑞祺"), "123456-" + L("六碼"),
                                        "T50601-" + L("台五")}));
    EXPECT_EQ(logic->stockText(), "6416  -" + L("瑞祺"));
    EXPECT_EQ(logic->stockCode(), "6416");
    // A stock outside the items is refused and leaves no stock selected (index -1).
    EXPECT_FALSE(logic->showStock("2330"));
    EXPECT_EQ(logic->stockIndex(), -1);
    // Surrounding spaces are trimmed before matching.
    EXPECT_TRUE(logic->showStock(" 123456 "));
    EXPECT_EQ(logic->stockCode(), "123456");
}

TEST_F(QuickQuoteTest, leaving_a_price_fills_the_other_and_the_default_lots) {
    struct Case {
        Q::Side side;
        const char *price;
        const char *bid, *bidLots, *ask, *askLots;
    };
    // The filled ask is the bid divided by 0.95, truncated to cents; the filled bid is the ask
    // times 0.95, rounded up to cents. Each side's default lots follow its own price: 5 below 20,
    // 3 from 20, 2 from 100.
    const Case cases[] = {
        {Q::Bid, "10", "10.00", "5", "10.52", "5"},     // 1052.6 truncated
        {Q::Ask, "10.00", "9.50", "5", "10.00", "5"},   // 950 exactly
        {Q::Ask, "10.01", "9.51", "5", "10.01", "5"},   // 950.95 rounded up
        {Q::Bid, "19.99", "19.99", "5", "21.04", "3"},  // the filled side by its own price
        {Q::Bid, "20", "20.00", "3", "21.05", "3"},     // 20 is the first price of 3 lots
        {Q::Ask, "100", "95.00", "3", "100.00", "2"},   // 100 is the first price of 2 lots
        {Q::Bid, "99.99", "99.99", "3", "105.25", "2"}, //
    };
    for (const Case &c : cases) {
        // Clearing between cases makes each one start with both sides empty, since a side that
        // already has a price is not filled.
        logic->clearFields();
        ASSERT_TRUE(logic->setText(c.side == Q::Bid ? Q::BidPrice : Q::AskPrice, c.price));
        logic->leavePrice(c.side);
        EXPECT_EQ(logic->text(Q::BidPrice), c.bid) << c.price;
        EXPECT_EQ(logic->text(Q::BidLots), c.bidLots) << c.price;
        EXPECT_EQ(logic->text(Q::AskPrice), c.ask) << c.price;
        EXPECT_EQ(logic->text(Q::AskLots), c.askLots) << c.price;
    }
}

TEST_F(QuickQuoteTest, filling_keeps_typed_volumes_and_a_price_already_there) {
    // The entered side keeps its volume; the other side has a price and is left alone.
    type("", "7", "", "12", "0", "500");
    ASSERT_TRUE(logic->setText(Q::BidPrice, "11"));
    logic->leavePrice(Q::Bid);
    // The bid keeps its typed 7 lots instead of the default, and the ask's price, empty lots and
    // 500 odd shares are untouched.
    EXPECT_EQ(logic->text(Q::BidLots), "7");
    EXPECT_EQ(logic->text(Q::AskPrice), "12.00");
    EXPECT_EQ(logic->text(Q::AskLots), "");
    EXPECT_EQ(logic->text(Q::AskOdd), "500");

    // A bid whose ask would pass 9999.99 leaves the ask for the dealer.
    logic->clearFields();
    // 9999.99 / 0.95 passes the largest price, so no ask is filled, yet the bid still gets 2 lots
    // for its price.
    ASSERT_TRUE(logic->setText(Q::BidPrice, "9999.99"));
    logic->leavePrice(Q::Bid);
    EXPECT_EQ(logic->text(Q::AskPrice), "");
    EXPECT_EQ(logic->text(Q::BidLots), "2");
}

TEST_F(QuickQuoteTest, fields_refuse_what_does_not_fit_the_wire) {
    struct Case {
        Q::Field field;
        const char *text;
        bool ok;
    };
    // Lots take up to five digits, odd shares up to three, and prices up to 9999.99 with at most
    // two decimals. Negatives, a lone point and non-digits are refused, while an empty price is
    // accepted.
    const Case cases[] = {
        {Q::BidLots, "99999", true},   {Q::BidLots, "100000", false},
        {Q::AskLots, "1x", false},     {Q::BidOdd, "999", true},
        {Q::AskOdd, "1000", false},    {Q::BidPrice, "9999.99", true},
        {Q::AskPrice, "10000", false}, {Q::AskPrice, "1.234", false},
        {Q::BidPrice, "-1", false},    {Q::BidPrice, ".", false},
        {Q::AskPrice, "", true},
    };
    for (const Case &c : cases) {
        // A refused text must leave the previous value. Prices read back formatted, so "7" reads
        // back as "7.00".
        ASSERT_TRUE(logic->setText(c.field, "7"));
        EXPECT_EQ(logic->setText(c.field, c.text), c.ok) << c.text;
        if (!c.ok) {
            const bool price = c.field == Q::BidPrice || c.field == Q::AskPrice;
            EXPECT_EQ(logic->text(c.field), price ? "7.00" : "7") << c.text;
        }
    }
    // The largest volume still fits the eight digits of the entry record.
    type("", "", "", "5", "99999", "999");
    ASSERT_TRUE(logic->send());
    // Only the ask has a price, so the send is two deletions plus one entry.
    ASSERT_EQ(ctx.sent.size(), 3u);
    EXPECT_EQ(ctx.sent[2].substr(42), "+99999999");
}

TEST_F(QuickQuoteTest, volumes_below_the_minimum_for_the_price_are_refused) {
    struct Case {
        const char *stock;
        const char *bid, *bidLots, *bidOdd, *ask, *askLots, *askOdd;
        const char *message; // "" passes
    };
    // The volume is lots times 1000 plus odd shares, checked per side: at least 5000 below 20,
    // 3000 from 20 and 2000 from 100, so 4 lots and 999 odd give 4999 and fail. T codes need 2000
    // at any price and get a shorter message.
    const Case cases[] = {
        {"6416", "19.99", "4", "999", "", "", "", "有報買價，但報買量<5000股？請修正"},
        {"6416", "20", "3", "", "", "", "", ""},
        {"6416", "20", "2", "999", "", "", "", "有報買價，但報買量<3000股？請修正"},
        {"6416", "100", "1", "999", "", "", "", "有報買價，但報買量<2000股？請修正"},
        {"6416", "", "", "", "19.99", "4", "999", "有報賣價，但報賣量<5000股？請修正"},
        {"6416", "", "", "", "50", "2", "", "有報賣價，但報賣量<3000股？請修正"},
        {"6416", "", "", "", "150", "1", "", "有報賣價，但報賣量<2000股？請修正"},
        {"6416", "", "", "", "", "", "", ""}, // deletes both sides
        {"T50601", "5", "2", "", "6", "2", "", ""},
        {"T50601", "5", "1", "999", "6", "2", "", "報買量<2000股？請修正"},
        {"T50601", "5", "2", "", "6", "", "999", "報賣量<2000股？請修正"},
    };
    for (const Case &c : cases) {
        logic->showStock(c.stock);
        type(c.bid, c.bidLots, c.bidOdd, c.ask, c.askLots, c.askOdd);
        // Cleared just before sending, so each case sees only its own records and messages; a
        // refusal shows one message and sends nothing.
        ctx.sent.clear();
        ctx.recorded.shown.clear();
        const bool sent = logic->send();
        if (*c.message) {
            EXPECT_FALSE(sent) << c.message;
            EXPECT_TRUE(ctx.sent.empty());
            ASSERT_EQ(ctx.recorded.shown.size(), 1u) << c.message;
            EXPECT_EQ(ctx.recorded.shown[0].text, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(sent) << c.stock << " " << c.bid << " " << c.ask;
            EXPECT_TRUE(ctx.recorded.shown.empty());
        }
    }
}

TEST_F(QuickQuoteTest, only_a_bid_sends_both_deletions_and_the_bid_entry) {
    // Bid only: 5 lots and 20 odd shares give +00005020. Both sides are still deleted first, at
    // sequences 42 and 43, and the entry takes 44.
    type("10.5", "5", "20", "", "", "");
    ASSERT_TRUE(logic->send());
    const std::string head = "0000" + ctx.windowId + "163005" + "0000";
    EXPECT_EQ(ctx.sent, (std::vector<std::string>{
                            "0802" + head + "N000426416  1", "0802" + head + "N000436416  2",
                            "0801" + head + "N000446416  10010.50+00005020"}));
    EXPECT_EQ(ctx.sent[2].size(), quote::Entry.length());
    // checkPrice is called only for a side with a price, and side 0 is the bid.
    EXPECT_EQ(checked, (std::vector<std::string>{"6416/0/10.50"}));
    EXPECT_TRUE(ctx.recorded.quoteWarnings.empty());

    // Both prices: four records, the sequence numbers go on.
    ctx.sent.clear();
    // The second send continues at 45, so its fourth record, the ask entry, is 48; 6 lots and 1
    // odd share give +00006001.
    type("10", "5", "", "11", "6", "1");
    ASSERT_TRUE(logic->send());
    ASSERT_EQ(ctx.sent.size(), 4u);
    EXPECT_EQ(ctx.sent[3], "0801" + head + "N000486416  20011.00+00006001");
}

TEST_F(QuickQuoteTest, six_character_codes_go_out_whole_in_every_record) {
    logic->showStock("123456");
    type("30", "3", "", "31", "3", "");
    ASSERT_TRUE(logic->send());
    ASSERT_EQ(ctx.sent.size(), 4u);
    // Characters 28 to 34 hold the six-character code field and the side digit. A six-character
    // code fills the field, where 6416 is padded with two spaces.
    for (const std::string &r : ctx.sent)
        EXPECT_EQ(r.substr(28, 7), r[34] == '1' ? "1234561" : "1234562") << r;
    EXPECT_EQ(checked, (std::vector<std::string>{"123456/0/30.00", "123456/1/31.00"}));
}

TEST_F(QuickQuoteTest, a_bid_not_below_the_ask_asks_first) {
    struct Case {
        DialogService::Answer answer;
        bool sent;
    };
    // A bid not below the ask warns once. No sends nothing; Yes sends all four records and logs
    // the forced quote.
    for (const Case c :
         {Case{DialogService::Answer::No, false}, Case{DialogService::Answer::Yes, true}}) {
        ctx.sent.clear();
        ctx.logs.clear();
        ctx.recorded.quoteWarnings.clear();
        ctx.recorded.answers = {c.answer};
        type("12", "5", "", "12", "5", "");
        EXPECT_EQ(logic->send(), c.sent);
        EXPECT_EQ(ctx.sent.size(), c.sent ? 4u : 0u);
        ASSERT_EQ(ctx.recorded.quoteWarnings.size(), 1u);
        const QString warning = ctx.recorded.quoteWarnings[0];
        EXPECT_EQ(warning, cp950::toUnicode(L("股票「") + logic->stockText() + L("」") + "\r\n" +
                                            L("的報買價 12.00 >= 報賣價 12.00")));
        EXPECT_EQ(ctx.logged("報價警示確認強制報價: "), c.sent);
        // The fields stay as typed either way.
        EXPECT_EQ(logic->text(Q::AskPrice), "12.00");
    }
}

TEST_F(QuickQuoteTest, a_price_the_order_book_refuses_asks_per_side) {
    // refused[1] makes checkPrice refuse the ask with this message while the bid passes.
    refused[1] = L("賣價太低");
    // 修正報價 on the ask's warning: nothing at all goes out.
    ctx.recorded.answers = {DialogService::Answer::No};
    type("10", "5", "", "11", "5", "");
    // No on the ask's warning stops the whole send, the bid included.
    EXPECT_FALSE(logic->send());
    EXPECT_TRUE(ctx.sent.empty());
    ASSERT_EQ(ctx.recorded.quoteWarnings.size(), 1u);
    EXPECT_EQ(ctx.recorded.quoteWarnings[0], QString::fromUtf8("賣價太低"));

    // 強制報價: sent, and the message is logged.
    ctx.recorded.answers = {DialogService::Answer::Yes};
    // The same typed fields are sent again with Yes, and the refusal is logged after the
    // forced-quote prefix.
    EXPECT_TRUE(logic->send());
    EXPECT_EQ(ctx.sent.size(), 4u);
    EXPECT_TRUE(ctx.logged("報價警示確認強制報價: 賣價太低"));
}

TEST_F(QuickQuoteTest, answers_in_any_order_show_the_label_of_their_record) {
    type("10", "5", "", "11", "5", ""); // seq 42-45
    ASSERT_TRUE(logic->send());
    struct Case {
        const char *seq, *status, *shown;
    };
    // Each answer is matched by sequence number to the record it answers, in any order. A non-zero
    // status shows ERR, the record code and the status in place of the completion text.
    const Case cases[] = {
        {"00045", "0000", "報價-報賣價完成 "},
        {"00042", "0000", "報價-刪除報買價完成 "},
        {"00044", "0201", "報價-報買價ERR08100201"},
        {"00043", "0000", "報價-刪除報賣價完成 "},
    };
    for (const Case &c : cases) {
        logic->onRecord(answer(c.seq, c.status));
        EXPECT_EQ(logic->message(), L(c.shown)) << c.seq;
    }
    // Matched answers add nothing to the log.
    EXPECT_TRUE(ctx.logs.empty());

    // An answer to none of them and any other record: logged, the message stays.
    const std::string stray = answer("00041", "0000");
    // 00041 comes before the first sent sequence, so it matches no record.
    logic->onRecord(stray);
    logic->onRecord("0517" + ctx.originId() + "1630060000" + "6416  1");
    EXPECT_EQ(logic->message(), L("報價-刪除報賣價完成 "));
    ASSERT_EQ(ctx.logs.size(), 2u);
    // The log line puts the unmatched record's text in brackets after a prefix.
    EXPECT_EQ(ctx.logs[0], L("報價確認視窗收到不明訊息[") + stray + "]");
}

TEST_F(QuickQuoteTest, delete_button_deletes_the_sides_with_a_price) {
    type("", "", "", "11", "5", "");
    // Only the ask has a price, so one deletion goes out: side 2 at sequence 42.
    logic->deleteQuote();
    ASSERT_EQ(ctx.sent.size(), 1u);
    EXPECT_EQ(ctx.sent[0].substr(22), "N000426416  2");
    logic->onRecord(answer("00042", "0000"));
    EXPECT_EQ(logic->message(), L("報價-刪除報賣價完成 "));
    // Deleting checks no prices.
    EXPECT_TRUE(checked.empty());

    ctx.sent.clear();
    logic->clearFields();
    // With no price on either side, the button sends nothing.
    logic->deleteQuote();
    EXPECT_TRUE(ctx.sent.empty());
}

TEST_F(QuickQuoteTest, changing_the_stock_clears_the_fields) {
    type("10", "5", "1", "11", "5", "2");
    // Item index 1 is 123456; selecting it clears all six fields and restores the default message.
    logic->selectStock(1);
    for (int f = 0; f < Q::FieldCount; ++f)
        EXPECT_EQ(logic->text(static_cast<Q::Field>(f)), "");
    EXPECT_EQ(logic->message(), L("報價-無價格時將刪除現有報價"));
    EXPECT_EQ(logic->stockCode(), "123456");

    // No stock chosen: nothing to quote or delete.
    logic->showStock("2330");
    type("10", "5", "", "", "", "");
    EXPECT_FALSE(logic->send());
    logic->deleteQuote();
    EXPECT_TRUE(ctx.sent.empty());
}
