// The order entry strip's rules against the fake context: the field checks, the order numbers,
// the warnings before a send, the records sent, every path of the answer (matched by the
// sequence number it echoes), the time-out and resend, changes passed by the order list and
// their notices, the reference prices of the market data file.
#include "controls/cp950.h"
#include "orders/bookformats.h"
#include "orders/orderentry_logic.h"
#include "orders/orderformats.h"
#include "shell/accountcheck.h"
#include "shell/records.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"

#include <gtest/gtest.h>

using orders::OrderEntryLogic;
using F = OrderEntryLogic::Field;
using S = OrderEntryLogic::State;
using Answer = DialogService::Answer;

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Writes the stock table to file "017" and the introducing-broker table to file "008" under the
// system data folder. The constructor loads both, so they must exist first. Each stock line is the
// code padded to 6, "01", the cp950 name padded to 16, all padded to 77, then "TWD" and CRLF. Each
// intro line is the code padded to 6 plus "1020", padded to 38.
void writeReference(const std::string &folder) {
    const std::pair<const char *, const char *> stocks[] = {{"6416", "瑞祺"}, {"6500", "甲"}};
    std::string s, intro;
    for (const auto &[code, name] : stocks) {
        s += PadRightTo(PadRightTo(code, 6) + "01" + PadRightTo(cp950::lit(name), 16), 77) +
             "TWD\r\n";
        intro += PadRightTo(PadRightTo(code, 6) + "1020", 38) + "\r\n";
    }
    WriteWholeFile(folder + "017", s);
    WriteWholeFile(folder + "008", intro);
}

// Appends the digit AccountCheckDigit gives for the broker and six digits, so the seven-character
// result passes the strip's account check. The broker defaults to the login's "1020".
std::string validAccount(const std::string &six, const std::string &broker = "1020") {
    return six + std::to_string(AccountCheckDigit(broker, six));
}

class OrderEntry : public ::testing::Test {
  protected:
    FakeWindowContext ctx;
    std::unique_ptr<OrderEntryLogic> logic;
    // Each field the logic asks to focus through onFocus, in order; tests read back() to see where
    // a refused send sent the dealer.
    std::vector<F> focused;

    // The order matters: the reference files are written before the tables load, and login happens
    // before make() so start() sees the counters. With orderNo "0009" and orderTradeSeq 40, the
    // first order gets number 0009 and sequence 00041.
    OrderEntry() {
        writeReference(ctx.folders().systemData);
        ctx.tables.setFolder(ctx.folders().systemData);
        ctx.tables.setEdition(Edition::Trading);
        ctx.tables.LoadStocks();
        ctx.tables.LoadIntroBrokers();
        ctx.tag = 331;
        ctx.windowId = "0012";
        LoginCounters c;
        c.orderNo = "0009";
        c.orderTradeSeq = 40; // the login's 41, kept minus one
        ctx.login(c);
        make();
    }

    // Rebuilds the logic from the current context, so changed settings or a new login take effect;
    // start() sends the market query and writes any missing settings.
    void make() {
        logic = std::make_unique<OrderEntryLogic>(ctx);
        logic->onFocus = [this](F f) { focused.push_back(f); };
        logic->start();
    }

    // Loads reference prices (x 100) through C32 and the file acknowledgement.
    void loadPrices(const std::vector<std::pair<std::string, std::string>> &prices) {
        // Each line is built through the MarketDataLine layout, so the field offsets come from the
        // layout, not from this helper.
        std::string file;
        for (const auto &[code, price] : prices) {
            std::string line;
            book::MarketDataLine.set(line, "code", code);
            book::MarketDataLine.set(line, "previousAverage", price);
            file += line + "\r\n";
        }
        // A 0532 answer carrying this window's origin, status "0000" and file name M01 makes the
        // logic request a transfer into downloadFolder+M01. The file is written only after that,
        // and fileAck "0000M01" then makes the logic read it.
        logic->receiveRecord(RecordHeader{"0532", ctx.originId(), "090000", "0000"}.text() + "M01");
        ASSERT_FALSE(ctx.transfers.empty());
        EXPECT_EQ(ctx.transfers.back().path, ctx.downloadFolder() + "M01");
        WriteWholeFile(ctx.downloadFolder() + "M01", file);
        logic->fileAck("0000M01");
    }

    // Types an order and leaves each field.
    void type(const std::string &price, const std::string &volume, bool lots = true,
              const std::string &stock = "6500") {
        // Each field is entered, typed and left in the order Account, Stock, Price, Volume, as a
        // dealer tabbing through the strip would, so the leave-time checks and normalising run.
        // The unit is toggled afterwards, only if it differs.
        for (auto [f, t] : {std::pair{F::Account, validAccount("123456")},
                            {F::Stock, stock},
                            {F::Price, price},
                            {F::Volume, volume}}) {
            logic->enter(f);
            logic->setText(f, t);
            logic->leave(f);
        }
        if (lots != logic->lots()) logic->toggleUnit();
    }

    // Builds a 0320 answer: header with the given status, then the request's own sequence number
    // taken by RequestSeqOf, then the open quantity and the market sequence. The echoed sequence
    // is what the logic matches against the request it waits for.
    std::string answer(const std::string &sent, const std::string &status,
                       const std::string &open = "00005000",
                       const std::string &market = "0000077") {
        return RecordHeader{"0320", ctx.originId(), "090001", status}.text() +
               orders::RequestSeqOf(sent) + open + market;
    }

    // Substring search over every message box recorded since shown was last cleared.
    bool shownText(const char *utf8) const {
        for (const auto &s : ctx.recorded.shown)
            if (s.text.contains(U(utf8))) return true;
        return false;
    }
    // Texts of the commands sent to the order list with the given code, in sending order.
    std::vector<std::string> commandTexts(int code) const {
        std::vector<std::string> out;
        for (const auto &[c, t] : ctx.commands)
            if (c == code) out.push_back(t);
        return out;
    }
};

// The one record sent at start is the 0531 market query. The window id "0012" appears zero-padded
// to eight digits as the origin, and the body is "00".
TEST_F(OrderEntry, StartSendsTheMarketQueryAndWritesMissingSettings) {
    ASSERT_EQ(ctx.sent.size(), 1u);
    EXPECT_EQ(ctx.sent[0], "0531"
                           "00000012"
                           "163005"
                           "0000"
                           "00");
    // A missing price range is written as 0.3 and used as 0.3.
    EXPECT_EQ(ctx.settings["OPriceRange"], "0.3");
    EXPECT_DOUBLE_EQ(logic->priceRange(), 0.3);
    EXPECT_EQ(ctx.settings["MaxQ"], "500");
    // The limit is one below the setting: MaxQ "500" gives 499, and "50" later gives 49.
    EXPECT_EQ(logic->lotLimit(), 499);
    EXPECT_EQ(ctx.settings["MinOrder"], "100");
    EXPECT_EQ(logic->oddLotLimit(), 100);
    // A missing SequencePQ is not written, yet the price still comes first.
    EXPECT_EQ(ctx.settings.count("SequencePQ"), 0u);
    EXPECT_TRUE(logic->priceFirst());
    // The first order number is the login's.
    EXPECT_EQ(logic->text(F::OrderNo), "0009");
    EXPECT_EQ(logic->text(F::Broker), "1020");
    EXPECT_TRUE(logic->brokerEditable()); // fourth character "0"
    EXPECT_EQ(logic->state(), S::Idle);

    // Settings are read only when the logic is built, so make() is needed after replacing them.
    // The unreadable MinOrder "x" falls back to 100.
    ctx.settings = {
        {"OPriceRange", "0.1"}, {"MaxQ", "50"}, {"MinOrder", "x"}, {"SequencePQ", "QP"}};
    make();
    EXPECT_DOUBLE_EQ(logic->priceRange(), 0.1);
    EXPECT_EQ(logic->lotLimit(), 49);
    EXPECT_EQ(logic->oddLotLimit(), 100);
    EXPECT_FALSE(logic->priceFirst());
    // Swapping writes the new order back, here "QP" becomes "PQ".
    logic->swapOrder();
    EXPECT_EQ(ctx.settings["SequencePQ"], "PQ");
}

// Each case sets the unit, enters, types and leaves. leave() returns false when focus must stay in
// the field. Examples: "00A" is left-padded to "000A". "0005" is below the current 0009, so it is
// refused, kept and marked. An empty order number keeps focus with no message and no mark.
TEST_F(OrderEntry, FieldChecks) {
    struct Case {
        F field;
        std::string typed;
        bool lots;
        std::string after; // the field's text after leaving it
        bool invalid, stays;
        const char *message;
    } cases[] = {
        {F::OrderNo, "00A", true, "000A", false, false, nullptr},
        {F::OrderNo, "000A", true, "000A", false, false, nullptr},
        {F::OrderNo, "0005", true, "0005", true, true, "委託單號錯誤(小於目前的單號0009)，請修正"},
        {F::OrderNo, "0-1", true, "0-1", true, true, "委託單號錯誤(不合法字元)，請修正"},
        {F::OrderNo, "", true, "", false, true, nullptr},
        {F::Account, "123", true, "123", true, false, nullptr},
        {F::Account, validAccount("000012").substr(4), true, validAccount("000012"), false, false,
         nullptr},
        {F::Account, "12a", true, "12a", true, false, nullptr},
        {F::Price, "10", true, "10.00", false, false, nullptr},
        {F::Price, "9999.99", true, "9999.99", false, false, nullptr},
        {F::Price, "10.005", true, "10.01", false, false, nullptr},
        {F::Price, "9999.995", true, "9999.995", true, false, nullptr},
        {F::Price, "0", true, "0", true, false, nullptr},
        {F::Price, "-1", true, "-1", true, false, nullptr},
        {F::Price, "1e2", true, "1e2", true, false, nullptr},
        {F::Volume, "999", false, "999", false, false, nullptr},
        {F::Volume, "1000", false, "1000", true, false, nullptr},
        {F::Volume, "1000", true, "1000", false, false, nullptr},
        {F::Volume, "0", true, "0", true, false, nullptr},
        {F::Volume, "1x", true, "1x", true, true, nullptr},
        {F::Stock, "6500", true, "6500 - " + L("甲"), false, false, nullptr},
        {F::Stock, "6416 - xx", true, "6416 - " + L("瑞祺"), false, false, nullptr},
        {F::Stock, "9999", true, "", false, false, "無此檔股票！【股票代號︰9999】"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ctx.recorded.shown.clear();
        if (c.lots != logic->lots()) logic->toggleUnit();
        logic->enter(c.field);
        logic->setText(c.field, c.typed);
        EXPECT_EQ(logic->leave(c.field), !c.stays);
        EXPECT_EQ(logic->text(c.field), c.after);
        EXPECT_EQ(logic->invalid(c.field), c.invalid);
        if (c.message)
            EXPECT_TRUE(shownText(c.message));
        else
            EXPECT_TRUE(ctx.recorded.shown.empty());
        logic->enter(c.field); // entering removes the mark
        EXPECT_FALSE(logic->invalid(c.field));
    }
    // Switching the unit marks and unmarks a quantity of 1000 or more.
    logic->setText(F::Volume, "1000");
    // setText without leave(); the mark here comes from toggling alone.
    logic->toggleUnit();
    EXPECT_FALSE(logic->lots());
    EXPECT_TRUE(logic->invalid(F::Volume));
    logic->toggleUnit();
    EXPECT_FALSE(logic->invalid(F::Volume));
}

// A broker id ending in "T" fills the account with seven zeros and locks the broker. Any typed
// account is put back to zeros on leave and is not marked.
TEST_F(OrderEntry, BrokerEndingInTForcesAZeroAccount) {
    SessionIdentity id = ctx.dealerIdentity();
    id.brokerId = "102T";
    ctx.login({"0009"}, id);
    make();
    EXPECT_EQ(logic->text(F::Account), "0000000");
    EXPECT_FALSE(logic->brokerEditable());
    logic->setText(F::Account, "1234566");
    logic->leave(F::Account);
    EXPECT_EQ(logic->text(F::Account), "0000000");
    EXPECT_FALSE(logic->invalid(F::Account));
}

// The new order record is: code 0301, origin, time, status, resend flag "N", sequence 00041
// (counter 40 plus one), broker, "T" and order number 0009, the account, the stock padded to 6,
// two one-character fields, the price 10.5 as "0010.50", and 5 lots as "00005000" shares.
TEST_F(OrderEntry, NewOrderRecordAndAcceptedAnswer) {
    type("10.5", "5");
    ASSERT_TRUE(logic->send());
    ASSERT_EQ(ctx.requests.size(), 1u);
    const std::string sent = ctx.requests[0];
    EXPECT_EQ(sent, "0301"
                    "00000012"
                    "163005"
                    "0000"
                    "N"
                    "00041"
                    "1020"
                    "T"
                    "0009" +
                        validAccount("123456") +
                        "6500  "
                        "1"
                        "1"
                        "0010.50"
                        "00005000");
    // While waiting, the volume field and the send button are off, so no second order can start.
    EXPECT_EQ(logic->state(), S::Waiting);
    EXPECT_FALSE(logic->enabled(F::Volume));
    EXPECT_FALSE(logic->sendEnabled());

    // Queued for the success question, which asks whether to go on to the next order.
    ctx.recorded.answers = {Answer::Yes};
    const std::string ans = answer(sent, "0000");
    logic->receiveRecord(ans);
    EXPECT_FALSE(ctx.wait.waiting());
    // The accepted answer goes to the order list as one 503 command, "answer,sent".
    EXPECT_EQ(commandTexts(svc::cmdOrderList503), std::vector<std::string>{ans + "," + sent});
    EXPECT_TRUE(shownText("委託成功！\r詳細資料已登錄於[委託明細查詢]視窗。\r是否進行下一筆?"));
    // 0009 was used: the next is 000A; the strip is cleared for it.
    EXPECT_EQ(ctx.session()->orderNo(), "000A");
    EXPECT_EQ(logic->text(F::OrderNo), "000A");
    EXPECT_EQ(logic->text(F::Price), "");
    EXPECT_EQ(logic->state(), S::Idle);
    // The order log holds what went out and came in.
    const auto log = ReadWholeFile(ctx.folders().log + "OA20261210.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("16:30:05 C->S:" + sent + "\r\n"), std::string::npos);
    EXPECT_NE(log->find("S->C:" + ans), std::string::npos);
    EXPECT_NE(log->find("SendAddOK2OrderB:" + ans + "," + sent), std::string::npos);

    // "No" to the next order hides the strip.
    bool hidden = false;
    // Only set now, so the first Yes above could not trigger it.
    logic->onHide = [&] { hidden = true; };
    type("10.5", "5");
    ASSERT_TRUE(logic->send());
    ctx.recorded.answers = {Answer::No};
    logic->receiveRecord(answer(ctx.requests.back(), "0000"));
    EXPECT_TRUE(hidden);
    // Each send takes the next sequence, and the order number stepped by the first acceptance is
    // used.
    EXPECT_EQ(orders::NewOrder.raw(ctx.requests.back(), "orderNo"), "000A");
    EXPECT_EQ(orders::NewOrder.raw(ctx.requests.back(), "seq"), "00042");
}

// Order numbers count 0–9, then A–Z, then a–z per digit, carrying leftward. So "000Z" becomes
// "000a", "00zz" carries to "0100", and "zzzz" wraps to "0000".
TEST_F(OrderEntry, OrderNumbersRunLikeAnOdometer) {
    for (auto [from, to] :
         {std::pair{"0009", "000A"}, {"000Z", "000a"}, {"00zz", "0100"}, {"zzzz", "0000"}}) {
        ctx.session()->setOrderNo(from);
        // clear() makes the strip take the number just set on the session.
        logic->clear();
        type("10", "1");
        ctx.recorded.answers = {Answer::Yes};
        ASSERT_TRUE(logic->send());
        logic->receiveRecord(answer(ctx.requests.back(), "0000"));
        EXPECT_EQ(logic->text(F::OrderNo), to) << from;
    }
}

// The reference for 6500 is 10.00. A 0030 refusal shows a different text for an ordinary send, an
// over-limit send outside the hard limits, and an over-limit send inside them (13.01 lies within
// the hard limits). Any other status shows "ERR0320" plus the status.
TEST_F(OrderEntry, RejectedAnswersShowTheirTextsAndKeepTheOrder) {
    loadPrices({{"6500", "10.00"}});
    struct Case {
        bool overLimit;
        std::string price, status;
        const char *text;
    } cases[] = {
        {false, "13.00", "0030", "若仍須以此價格下單請執行【超限單】！"},
        {true, "20.01", "0030", "請以【放行單】方式進行下單作業！"}, // above 2 x P
        {true, "2.99", "0030", "請以【放行單】方式進行下單作業！"},  // below 0.3 x P
        {true, "13.01", "0030", "並未超過Velmora規定之價格範圍，\r請以【下單】鍵來進行下單作業！"},
        {false, "10.00", "0035", "委託錯誤:ERR03200035"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.price + c.status);
        ctx.recorded.shown.clear();
        type(c.price, "1");
        ctx.recorded.answers = {Answer::Yes}; // through a price warning
        ASSERT_TRUE(c.overLimit ? logic->sendOverLimit() : logic->send());
        // The over-limit send marks its record with side "3" instead of "1".
        EXPECT_EQ(orders::NewOrder.raw(ctx.requests.back(), "side"), c.overLimit ? "3" : "1");
        logic->receiveRecord(answer(ctx.requests.back(), c.status));
        EXPECT_TRUE(shownText(c.text));
        EXPECT_EQ(logic->state(), S::Idle);
        // The price stays as normalised, e.g. "13.00" scaled to 1300 and formatted back to
        // "13.00", and the order number is not used up.
        EXPECT_EQ(logic->text(F::Price), FormatScaled(*ScaleDecimal(c.price, 2), 2));
        EXPECT_EQ(logic->text(F::OrderNo), "0009");
    }
    // No refused order reaches the list, and the session's number never moves.
    EXPECT_TRUE(commandTexts(svc::cmdOrderList503).empty());
    EXPECT_EQ(ctx.session()->orderNo(), "0009");
}

TEST_F(OrderEntry, HardLimitsAndWarningBounds) {
    // r = 0.3, P = 10.00: 7.01 to 13.00 pass without a warning.
    EXPECT_EQ(OrderEntryLogic::WarningBounds(1000, 0.3),
              (std::pair<long long, long long>{701, 1300}));
    // Prices and references are in hundredths. With a reference of 10.00, 3.01 to 20.00 lie inside
    // and 3.00 and 20.01 outside. With 300.00, 500.00 lies inside while 500.01 and 99.99 do not. A
    // zero reference puts any price outside.
    struct Case {
        long long price, ref;
        bool outside;
    } cases[] = {{301, 1000, false},  {300, 1000, true},     {2000, 1000, false},
                 {2001, 1000, true},  {50000, 30000, false}, {50001, 30000, true},
                 {9999, 30000, true}, {1, 0, true}};
    for (const Case &c : cases)
        EXPECT_EQ(OrderEntryLogic::OutsideHardLimits(c.price, c.ref), c.outside) << c.price;
}

TEST_F(OrderEntry, WarningsBeforeSending) {
    loadPrices({{"6500", "10.00"}, {"6500", "99.00"}}); // a repeated code keeps the first
    // Stored in hundredths: "10.00" becomes 1000.
    EXPECT_EQ(logic->referencePrices().at("6500"), 1000);
    // The price cases sit on the warning bounds 701..1300. In lots, 499 (the lot limit) passes and
    // 500 warns. In shares, 100 warns and 101 passes.
    struct Case {
        std::string price, volume;
        bool lots;
        const char *warning; // nullptr: sent without one
        F backTo;
    } cases[] = {
        {"7.01", "1", true, nullptr, F::None},
        {"13.00", "499", true, nullptr, F::None},
        {"7.00", "1", true, "您下單委託價格︰ 7.00", F::Price},
        {"13.01", "1", true, "您下單委託價格︰ 13.01", F::Price},
        {"10.00", "500", true, "您下單委託數量︰  500張", F::Volume},
        {"10.00", "100", false, "您下單委託數量︰  100股", F::Volume},
        {"10.00", "101", false, nullptr, F::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.price + "/" + c.volume);
        logic->clear();
        ctx.recorded.orderWarnings.clear();
        focused.clear();
        type(c.price, c.volume, c.lots);
        ctx.recorded.answers = {Answer::No}; // 返回
        // Comparing counts shows a send stopped at a warning puts nothing out.
        const std::size_t before = ctx.requests.size();
        const bool sent = logic->send();
        EXPECT_EQ(sent, c.warning == nullptr);
        if (c.warning) {
            ASSERT_EQ(ctx.recorded.orderWarnings.size(), 1u);
            EXPECT_TRUE(ctx.recorded.orderWarnings[0].warning.startsWith(U("提醒您:\r\n")));
            EXPECT_TRUE(ctx.recorded.orderWarnings[0].warning.contains(U(c.warning)));
            EXPECT_TRUE(ctx.recorded.orderWarnings[0].details.endsWith(
                U("\r\n\r\n請再次確認!\r\n返回︰返回修改；下單︰繼續將資料傳送到QAX")));
            EXPECT_EQ(ctx.requests.size(), before);
            // Focus returns to the field the warning is about: price for a price warning, volume
            // for a size warning.
            EXPECT_EQ(focused.back(), c.backTo);
        } else {
            EXPECT_TRUE(ctx.recorded.orderWarnings.empty());
            // Answering the sent order returns the strip to Idle before the next case.
            ctx.recorded.answers = {Answer::Yes};
            logic->receiveRecord(answer(ctx.requests.back(), "0000"));
        }
    }
    // The price warning's details, and a second warning after a line end.
    logic->clear();
    type("13.01", "500");
    // A broker other than the login's 1020 adds a third line. The details list price, size and
    // broker in that order; the ±30% comes from the 0.3 price range.
    logic->setText(F::Broker, "1030");
    ctx.recorded.orderWarnings.clear();
    ctx.recorded.answers = {Answer::Yes};
    ASSERT_TRUE(logic->send());
    ASSERT_EQ(ctx.recorded.orderWarnings.size(), 1u);
    EXPECT_EQ(
        ctx.recorded.orderWarnings[0].details,
        U("與前日均價[10.00]比較\r\n超過您設定的價格範圍[7.01～13.00]\r\n[目前您設定價格範圍為±30%]"
          "\r\n下單數量 [500]超過 499張\r\n不是您自已的券商代號 [1020]\r\n\r\n請再次確認!\r\n"
          "返回︰返回修改；下單︰繼續將資料傳送到QAX"));
    EXPECT_EQ(orders::NewOrder.raw(ctx.requests.back(), "broker"), "1030");
    // 超限單 warns only about the size.
    logic->receiveRecord(answer(ctx.requests.back(), "0035"));
    ctx.recorded.orderWarnings.clear();
    logic->setText(F::Broker, "1020");
    logic->setText(F::Volume, "1");
    ASSERT_TRUE(logic->sendOverLimit());
    EXPECT_TRUE(ctx.recorded.orderWarnings.empty());
}

// Starting from an empty strip, each refused send points at the first gap: account, then stock,
// then price, then volume.
TEST_F(OrderEntry, ChecksBeforeSendingStopAtTheFirstGap) {
    ASSERT_FALSE(logic->send());
    EXPECT_EQ(focused.back(), F::Account);
    logic->setText(F::Account, validAccount("123456"));
    ASSERT_FALSE(logic->send());
    EXPECT_EQ(focused.back(), F::Stock);
    // setText alone is enough; only the code part of the stock text counts.
    logic->setText(F::Stock, "6500 - x");
    ASSERT_FALSE(logic->send());
    EXPECT_EQ(focused.back(), F::Price);
    logic->setText(F::Price, "10");
    ASSERT_FALSE(logic->send());
    EXPECT_EQ(focused.back(), F::Volume);
    // An empty order number is caught ahead of the still-empty volume, with its own message.
    logic->setText(F::OrderNo, "");
    ASSERT_FALSE(logic->send());
    EXPECT_EQ(focused.back(), F::OrderNo);
    EXPECT_TRUE(shownText("委託單編號錯誤"));
    EXPECT_TRUE(ctx.requests.empty());
}

// The counter at 99999 would give 100000, which does not fit five digits. The send is refused,
// nothing goes out, and the counter stays. The logic is not rebuilt, so it reads the counter from
// the session at send time.
TEST_F(OrderEntry, ASequenceNumberAbove99999IsRefused) {
    LoginCounters c;
    c.orderNo = "0009";
    c.orderTradeSeq = 99999;
    ctx.login(c);
    type("10", "1");
    EXPECT_FALSE(logic->send());
    EXPECT_TRUE(ctx.requests.empty());
    EXPECT_TRUE(shownText("99999"));
    EXPECT_EQ(ctx.session()->orderTradeSeq(), 99999);
}

TEST_F(OrderEntry, TimeOutResendsTheSameRecordOnce) {
    type("10", "1");
    ASSERT_TRUE(logic->send());
    const std::string sent = ctx.requests.back();
    ctx.recorded.answers = {Answer::Yes};
    // Ticking out the wait shows the resend question, and the queued Yes resends.
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_TRUE(shownText("委託單T0009訊息傳送逾時[5秒]！\r是否重送?"));
    ASSERT_EQ(ctx.requests.size(), 2u);
    // The header is 4+8+6+4 = 22 bytes, so offset 22 is the resend flag, now "Y", with the same
    // sequence 00041 after it.
    EXPECT_EQ(ctx.requests[1], orders::MarkResend(sent));
    EXPECT_EQ(ctx.requests[1].substr(22, 6), "Y00041");
    EXPECT_EQ(logic->state(), S::Waiting);
    EXPECT_TRUE(ctx.wait.waiting());

    // The answer to the resend; the exchange's second copy of it is ignored.
    ctx.recorded.answers = {Answer::Yes};
    const std::string ans = answer(sent, "0000");
    // The answer echoes 00041 and so matches the resent order; the number steps to 000A.
    logic->receiveRecord(ans);
    EXPECT_EQ(ctx.session()->orderNo(), "000A");
    type("10", "1");
    // The new order waits on 00042, so a replay of the 00041 answer is ignored. The wait goes on,
    // the list gets nothing more, and the number is not stepped twice.
    ASSERT_TRUE(logic->send());
    logic->receiveRecord(ans);
    EXPECT_TRUE(ctx.wait.waiting());
    EXPECT_EQ(commandTexts(svc::cmdOrderList503).size(), 1u);
    EXPECT_EQ(ctx.session()->orderNo(), "000A");
    EXPECT_EQ(logic->state(), S::Waiting);
}

TEST_F(OrderEntry, LateAnswerAfterNoReachesTheListAndStepsTheOrderNumber) {
    type("10", "1");
    ASSERT_TRUE(logic->send());
    const std::string first = ctx.requests.back();
    // Declining the resend ends the wait and keeps the fields for another try.
    ctx.recorded.answers = {Answer::No};
    for (int i = 0; i < ctx.timeOut; ++i)
        ctx.wait.tick();
    EXPECT_EQ(logic->state(), S::Idle);
    EXPECT_EQ(logic->text(F::Price), "10.00"); // kept

    // The dealer sends again (a new sequence number, the same order number) ...
    ASSERT_TRUE(logic->send());
    const std::string second = ctx.requests.back();
    EXPECT_EQ(orders::RequestSeqOf(second), "00042");
    // ... and the first order's answer arrives late: it does not end the wait of the second.
    const std::string late = answer(first, "0000", "00001000", "0000070");
    // The late answer still goes to the list and steps the order number. It matches no waiting
    // request, so the wait for 00042 goes on with no success question.
    logic->receiveRecord(late);
    EXPECT_TRUE(ctx.wait.waiting());
    EXPECT_EQ(logic->state(), S::Waiting);
    EXPECT_EQ(commandTexts(svc::cmdOrderList503), std::vector<std::string>{late + "," + first});
    EXPECT_EQ(ctx.session()->orderNo(), "000A");
    EXPECT_FALSE(shownText("委託成功！")); // no success question for the late one // no success
                                           // question for the late one

    // The second is refused (the order number is used): the strip stays on its order.
    logic->receiveRecord(answer(second, "0034"));
    EXPECT_EQ(logic->state(), S::Idle);
    EXPECT_EQ(ctx.session()->orderNo(), "000A");
    // An answer nobody waits for is logged and ignored.
    logic->receiveRecord(answer(first, "0000"));
    logic->receiveRecord(answer(second, "0000"));
    EXPECT_EQ(commandTexts(svc::cmdOrderList503).size(), 1u);
    const auto log = ReadWholeFile(ctx.folders().log + "OA20261210.log");
    EXPECT_NE(log->find(L("非等候中的回覆,略過:")), std::string::npos);
    // An answer for another window is not the strip's.
    type("10", "1");
    ASSERT_TRUE(logic->send());
    std::string other = answer(ctx.requests.back(), "0000");
    // Offset 4 holds the eight-character origin, right after the record code; another window's id
    // makes the answer foreign.
    other.replace(4, 8, "00000099");
    logic->receiveRecord(other);
    EXPECT_TRUE(ctx.wait.waiting());
}

// An acceptance whose market sequence is blank neither ends the wait nor reaches the list, leaving
// the order to the time-out path.
TEST_F(OrderEntry, AcceptanceWithoutMarketSequenceIsLeftToTheTimeOut) {
    type("10", "1");
    ASSERT_TRUE(logic->send());
    logic->receiveRecord(answer(ctx.requests.back(), "0000", "00001000", "   "));
    EXPECT_TRUE(ctx.wait.waiting());
    EXPECT_TRUE(commandTexts(svc::cmdOrderList503).empty());
    EXPECT_EQ(logic->state(), S::Waiting);
}

// Builds the list's change text for order 0003 through the ChangeText layout. Only the market
// sequence, the quantity in shares and the unit text vary.
std::string changeText(const std::string &seq, const std::string &quantity, bool lots = true) {
    std::string t;
    const LineLayout &l = orders::ChangeText;
    l.set(t, "terminal", "T");
    l.set(t, "orderNo", "0003");
    l.set(t, "account", "0000005");
    l.set(t, "stock", "6500");
    l.set(t, "sideText", L("賣"));
    l.set(t, "price", "0010.00");
    l.set(t, "quantity", quantity);
    l.set(t, "unitText", lots ? L("張") : L("股"));
    l.set(t, "marketSeq", seq);
    l.set(t, "broker", "1020");
    return t;
}

// 5000 shares in lots show as 5. The sell side text makes buy() false. Only the volume can be
// edited, and the over-limit send is off.
TEST_F(OrderEntry, ChangeRequestAndItsRecord) {
    logic->changeRequest(changeText("0000077", "00005000"));
    EXPECT_TRUE(logic->changeMode());
    EXPECT_EQ(logic->state(), S::Change);
    EXPECT_EQ(logic->text(F::Volume), "5");
    EXPECT_EQ(logic->changeQuantity(), "5000");
    EXPECT_EQ(logic->changeSeq(), "0000077");
    EXPECT_EQ(logic->text(F::OrderNo), "0003");
    EXPECT_EQ(logic->text(F::Stock), "6500 - " + L("甲"));
    EXPECT_FALSE(logic->buy());
    EXPECT_TRUE(logic->enabled(F::Volume));
    EXPECT_FALSE(logic->enabled(F::Price));
    EXPECT_FALSE(logic->overLimitEnabled());

    // More than before, or the same (nothing to take off), is refused.
    for (const char *v : {"6", "5"}) {
        ctx.recorded.shown.clear();
        logic->setText(F::Volume, v);
        EXPECT_FALSE(logic->send());
        EXPECT_TRUE(shownText("委託修改數量必須小於5000"));
    }
    EXPECT_TRUE(ctx.requests.empty());
    // A change to 3 lots sends a 0302 record: header, flag, sequence 00041, the market sequence
    // 0000077, and 5000−3000 = "00002000" shares, the amount taken off.
    logic->setText(F::Volume, "3");
    ASSERT_TRUE(logic->send());
    const std::string sent = ctx.requests.back();
    EXPECT_EQ(sent, "0302"
                    "00000012"
                    "163005"
                    "0000"
                    "N"
                    "00041"
                    "0000077"
                    "00002000");

    ctx.recorded.answers = {Answer::Yes};
    // An accepted change reaches the list as a 502 command, with no 504 give-back, and change mode
    // ends.
    const std::string ans = answer(sent, "0000", "00003000");
    logic->receiveRecord(ans);
    EXPECT_EQ(commandTexts(svc::cmdOrderList502), std::vector<std::string>{ans + "," + sent});
    EXPECT_TRUE(commandTexts(svc::cmdOrderList504).empty());
    EXPECT_FALSE(logic->changeMode());
    EXPECT_EQ(logic->state(), S::Idle);
    EXPECT_EQ(logic->text(F::OrderNo), "0009"); // a change uses no order number
    EXPECT_EQ(ctx.session()->orderNo(), "0009");
}

TEST_F(OrderEntry, ChangesNotTakenGoBackToTheList) {
    // A rejected change stays in change mode; clearing gives the order back.
    logic->changeRequest(changeText("0000077", "00005000"));
    logic->setText(F::Volume, "3");
    ASSERT_TRUE(logic->send());
    // A change request while an answer is awaited is refused and given back at once.
    logic->changeRequest(changeText("0000088", "00001000"));
    EXPECT_TRUE(shownText("委託報價尚未完成無法執行修改!"));
    // The order is given back by a 504 command carrying only its market sequence.
    EXPECT_EQ(commandTexts(svc::cmdOrderList504), std::vector<std::string>{"0000088"});
    // A 0037 refusal of a change keeps the strip in change mode so the dealer can try again.
    logic->receiveRecord(answer(ctx.requests.back(), "0037"));
    EXPECT_EQ(logic->state(), S::Change);
    // A second change replaces the first, which goes back.
    logic->changeRequest(changeText("0000088", "00001000", false));
    // The earlier "0000088" is the refused request; "0000077" goes back when the new change
    // replaces it. The new quantity arrives in shares, so the volume shows 1000 with lots off.
    EXPECT_EQ(commandTexts(svc::cmdOrderList504), (std::vector<std::string>{"0000088", "0000077"}));
    EXPECT_EQ(logic->text(F::Volume), "1000");
    EXPECT_FALSE(logic->lots());
    logic->clear();
    EXPECT_EQ(commandTexts(svc::cmdOrderList504).back(), "0000088");
    EXPECT_FALSE(logic->changeMode());
    // Hiding and closing give back an order being changed too.
    logic->changeRequest(changeText("0000099", "00001000"));
    logic->hide();
    EXPECT_EQ(commandTexts(svc::cmdOrderList504).back(), "0000099");
    logic->changeRequest(changeText("0000100", "00005000"));
    logic->setText(F::Volume, "3");
    ASSERT_TRUE(logic->send());
    // Closing with a change still awaiting its answer gives the order back and logs the open wait.
    logic->close();
    EXPECT_EQ(commandTexts(svc::cmdOrderList504).back(), "0000100");
    EXPECT_TRUE(ctx.logged("委託視窗關閉時仍等候回覆")); // the change in flight is named
    // While the list's continuous import runs the strip takes no change.
    make();
    // With the continuous import on, a change request is returned at once and change mode is never
    // entered.
    ctx.session()->continuousImport = true;
    logic->changeRequest(changeText("0000101", "00001000"));
    EXPECT_FALSE(logic->changeMode());
    EXPECT_EQ(commandTexts(svc::cmdOrderList504).back(), "0000101");
}

TEST_F(OrderEntry, ChangeNoticeAbandonsTheChange) {
    logic->changeRequest(changeText("0000077", "00005000"));
    logic->setText(F::Volume, "3");
    ASSERT_TRUE(logic->send());
    // A 0507 notice of kind "U" is matched to the order being changed by its market sequence
    // alone.
    std::string notice = RecordHeader{"0507", "00000000", "090000", "0000"}.text();
    book::OrderChange.set(notice, "changeKind", "U");
    book::OrderChange.set(notice, "marketSeq", "0000066"); // another order: nothing happens
    logic->receiveRecord(notice);
    EXPECT_TRUE(logic->changeMode());
    book::OrderChange.set(notice, "marketSeq", "0000077");
    const std::string sent = ctx.requests.back();
    logic->receiveRecord(notice);
    // The matching notice ends change mode and the wait together and gives the order back.
    EXPECT_FALSE(logic->changeMode());
    EXPECT_FALSE(ctx.wait.waiting());
    EXPECT_EQ(logic->state(), S::Idle);
    EXPECT_EQ(commandTexts(svc::cmdOrderList504), std::vector<std::string>{"0000077"});
    // The change in flight was answered after all: the list hears of it.
    const std::string ans = answer(sent, "0000", "00003000");
    // The answer is still matched by its sequence and sent to the list as a 502 command.
    logic->receiveRecord(ans);
    EXPECT_EQ(commandTexts(svc::cmdOrderList502), std::vector<std::string>{ans + "," + sent});
}

// A 0532 answer for another origin, one naming "../", and one with a nonzero status each fetch
// nothing. An acknowledgement no transfer asked for leaves the reference prices empty.
TEST_F(OrderEntry, MarketDataAnswersOfOthersAndBadFileCodesAreNotFetched) {
    logic->receiveRecord(RecordHeader{"0532", "00000099", "090000", "0000"}.text() + "M01");
    logic->receiveRecord(RecordHeader{"0532", ctx.originId(), "090000", "0000"}.text() + "../");
    logic->receiveRecord(RecordHeader{"0532", ctx.originId(), "090000", "0001"}.text() + "M01");
    EXPECT_TRUE(ctx.transfers.empty());
    logic->fileAck("0000M01"); // not asked for
    EXPECT_TRUE(logic->referencePrices().empty());
}

} // namespace
