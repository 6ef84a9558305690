// The history windows' data: the trader list, trade lines and notices read (short and bad
// ones included), exact totals and their texts, and where a trade notice goes.
#include "orders/historydata.h"

#include "controls/cp950.h"

#include <gtest/gtest.h>

using namespace orders::history;

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A trader list line: broker (4), broker name (16), filler (11), trader number (5), user ID
// (8), filler (8), trader name (10).
std::string listLine(const std::string &broker, const std::string &number, const std::string &user,
                     const std::string &name) {
    auto pad = [](std::string s, std::size_t w) { return s.append(w - s.size(), ' '); };
    return broker + pad("Name" + broker, 16) + std::string(11, ' ') + pad(number, 5) +
           pad(user, 8) + std::string(8, ' ') + pad(name, 10);
}

// A trade history line of 70 bytes.
std::string tradeLine(char kind, const std::string &stock, char side, const std::string &price,
                      const std::string &quantity, const std::string &seq = "0000001",
                      const std::string &time = "10000000",
                      const std::string &trader = "DEALER01") {
    std::string t = trader;
    t.append(10 - t.size(), ' ');
    std::string s = stock;
    s.append(6 - s.size(), ' ');
    return std::string(1, kind) + "9100" + t + "0000123" + "1234567" + s + side + price + quantity +
           seq + time + "    ";
}

std::string currencyOf(const std::string &stock) {
    return stock == "6429" ? L("美元") : L("新台幣");
}

TraderList firm() {
    return TraderList::Read({listLine("1021", "00021", "TRADER21", "Trader21"),
                             listLine("1020", "00002", "TRADER02", "Trader02"),
                             listLine("1020", "00001", "DEALER01", "Dealer01"),
                             listLine("1020", "00009", "OTHER09", "")});
}
} // namespace

TEST(HistoryData, TraderListSortedIntoBrokers) {
    TraderList list = firm();
    ASSERT_EQ(list.brokers().size(), 2u);
    EXPECT_EQ(list.brokers()[0].code, "1020");
    EXPECT_EQ(list.brokers()[0].name, "Name1020");
    ASSERT_EQ(list.brokers()[0].traders.size(), 3u);
    EXPECT_EQ(list.brokers()[0].traders[0].number, "00001");
    EXPECT_EQ(list.brokers()[1].traders[0].userId, "TRADER21");
    EXPECT_EQ(list.nameOf("00002"), "Trader02");
    EXPECT_EQ(list.nameOf("00009"), "00009") << "a trader without a name shows the number";
    EXPECT_EQ(list.nameOf("77777"), "77777");
    EXPECT_EQ(list.userIdOf("00021"), "TRADER21");
    EXPECT_EQ(list.numberOfUser("DEALER01"), "00001");
    EXPECT_EQ(list.brokerOfUser("TRADER21"), "1021");
    EXPECT_EQ(list.brokerOfUser(""), "");

    TraderList cut = TraderList::Read({"1020Short", "", "1030"});
    ASSERT_EQ(cut.brokers().size(), 2u) << "short lines read their missing fields empty";
    EXPECT_TRUE(cut.brokers()[0].traders.empty());
}

TEST(HistoryData, TradeLinesReadOrLeftOut) {
    auto good = ReadTradeLine(tradeLine('1', "6410", '1', "0012.35", "00001000") + "\r");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->priceCents, 1235);
    EXPECT_EQ(good->quantity, 1000);
    EXPECT_EQ(good->stock, "6410");
    EXPECT_EQ(good->status, "");

    struct Case {
        const char *name;
        std::string line;
    } bad[] = {
        {"price with a letter", tradeLine('1', "6410", '1', "00A2.35", "00001000")},
        {"blank quantity", tradeLine('1', "6410", '1', "0012.35", "        ")},
        {"cut before the quantity",
         tradeLine('1', "6410", '1', "0012.35", "00001000").substr(0, 45)},
        {"not code page 950", tradeLine('1', "6410", '1', "0012.35", "00001000") + "\x81"},
    };
    for (const auto &c : bad) {
        std::string why;
        EXPECT_FALSE(ReadTradeLine(c.line, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    auto shortLine =
        ReadTradeLine(tradeLine('2', "6410", '2', "0012.35", "00001000").substr(0, 51));
    ASSERT_TRUE(shortLine) << "a line cut after the quantity keeps its figures";
    EXPECT_EQ(shortLine->tradeSeq, "");
    EXPECT_EQ(shortLine->time, "");
}

TEST(HistoryData, TradeFileFiltersSortsAndFlagsCurrencies) {
    std::vector<std::string> lines = {
        tradeLine('1', "6410", '1', "0012.35", "00001000", "0000003", "11000000"),
        tradeLine('2', "6410", '2', "0010.00", "00002000", "8000001", "09300000"),
        tradeLine('6', "6416", '1', "0020.00", "00001000", "8000002", "09450000"),
        tradeLine('5', "6429", '1', "0001.00", "00001000", "0000004", "10300000"),
        tradeLine('4', "6410", '1', "xx12.35", "00001000"),
    };
    TradeFile all = ReadTradeFile(lines, {'?', ""}, currencyOf, L("新台幣"));
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.rows[0].tradeSeq, "8000001") << "rows in time order";
    EXPECT_EQ(all.rows[3].tradeSeq, "0000003");
    EXPECT_TRUE(all.otherCurrency);
    ASSERT_EQ(all.log.size(), 1u);
    EXPECT_NE(all.log[0].find("line 5"), std::string::npos);

    TradeFile declared = ReadTradeFile(lines, {'2', ""}, currencyOf, L("新台幣"));
    ASSERT_EQ(declared.rows.size(), 2u) << "declarations take kinds 2 and 6";
    TradeFile home = ReadTradeFile(lines, {'?', L("新台幣")}, currencyOf, L("新台幣"));
    EXPECT_EQ(home.rows.size(), 3u);
    EXPECT_TRUE(home.otherCurrency) << "the notice looks at every line of the file";
    TradeFile homeOnly = ReadTradeFile({lines[0]}, {'?', L("新台幣")}, currencyOf, L("新台幣"));
    EXPECT_FALSE(homeOnly.otherCurrency);
}

TEST(HistoryData, TotalsExactAndFormatted) {
    EXPECT_EQ(LineAmount(1235, 1000), 12350);
    EXPECT_EQ(LineAmount(1235, 1), 12) << "truncated to whole units";
    EXPECT_EQ(LineAmount(9999999, 99999999), 9999998900000LL) << "99999.99 x 99,999,999";

    std::vector<TradeRow> rows(3);
    rows[0] = {.side = '1', .priceCents = 1235, .quantity = 1000};
    rows[1] = {.side = '1', .priceCents = 999999, .quantity = 99999999}; // past 2^31
    rows[2] = {.side = '2', .priceCents = 1001, .quantity = 3};
    Totals t = SumRows(rows);
    EXPECT_EQ(t.buyQuantity, 100000999);
    EXPECT_EQ(t.buyAmount, 12350 + 999998990000LL);
    EXPECT_EQ(t.sellQuantity, 3);
    EXPECT_EQ(t.sellAmount, 30);

    EXPECT_EQ(Grouped(0), "0");
    EXPECT_EQ(Grouped(1234567), "1,234,567");
    EXPECT_EQ(Grouped(-1000), "-1,000");
    EXPECT_EQ(Average(12350, 1000), "12.35");
    EXPECT_EQ(Average(30, 3), "10.0");
    EXPECT_EQ(Average(10, 3), "3.3333");
    EXPECT_EQ(Average(2, 3), "0.6667");
    EXPECT_EQ(Average(5, 0), "");

    TotalsText x = FormatTotals({1000, 12350, 0, 0}, false, true);
    EXPECT_EQ(x.status, L("買總量:1,000股,買成交總額:12,350元,賣總量:0股,賣成交總額:0元"));
    EXPECT_EQ(x.buyAverage, "12.35");
    EXPECT_EQ(x.sellAverage, "");
    EXPECT_EQ(x.netQuantity, "1,000");
    EXPECT_EQ(x.netAmount, "12,350");
    TotalsText every = FormatTotals({1000, 12350, 0, 0}, true, true);
    EXPECT_EQ(every.status, "");
    EXPECT_EQ(every.buyAverage, "") << "no averages over mixed currencies";
    EXPECT_EQ(FormatTotals({}, false, false).status, L("目前無成交明細資料！"));
}

TEST(HistoryData, NoticeSteps) {
    TraderList traders = firm();
    TradeRow n{.kind = '1',
               .counterBroker = "9100",
               .trader = "DEALER01",
               .account = "1234567",
               .stock = "6410",
               .side = '1',
               .priceCents = 1235,
               .quantity = 1000,
               .tradeSeq = "0000009",
               .time = "10300000"};
    NoticeState base{
        .gridFilled = true, .loggedUser = "DEALER01", .seesFirm = true, .loggedBroker = "1020"};
    struct Case {
        const char *name;
        void (*change)(NoticeState &, TradeRow &);
        NoticeAction want;
    } cases[] = {
        {"whole firm, trade with another firm", [](NoticeState &, TradeRow &) {},
         NoticeAction::Update},
        {"grid not filled", [](NoticeState &s, TradeRow &) { s.gridFilled = false; },
         NoticeAction::Ignore},
        {"other currency", [](NoticeState &s, TradeRow &) { s.choice.currency = L("美元"); },
         NoticeAction::Ignore},
        {"other kind", [](NoticeState &s, TradeRow &) { s.choice.kind = '4'; },
         NoticeAction::Ignore},
        {"intermediary trade under declarations",
         [](NoticeState &s, TradeRow &r) {
             s.choice.kind = '2';
             r.kind = '6';
         },
         NoticeAction::Update},
        {"another user's trade without firm rights",
         [](NoticeState &s, TradeRow &r) {
             s.seesFirm = false;
             r.trader = "TRADER02";
         },
         NoticeAction::Ignore},
        {"query pending", [](NoticeState &s, TradeRow &) { s.pending = true; },
         NoticeAction::LogPending},
        {"other stock", [](NoticeState &s, TradeRow &) { s.stock = "6416"; },
         NoticeAction::StatusOnly},
        {"other account", [](NoticeState &s, TradeRow &) { s.account = "7654321"; },
         NoticeAction::StatusOnly},
        {"other broker chosen", [](NoticeState &s, TradeRow &) { s.broker = "1021"; },
         NoticeAction::StatusOnly},
        {"same broker chosen", [](NoticeState &s, TradeRow &) { s.broker = "1020"; },
         NoticeAction::Update},
        {"other trader chosen", [](NoticeState &s, TradeRow &) { s.trader = "00002"; },
         NoticeAction::StatusOnly},
        {"own trader chosen", [](NoticeState &s, TradeRow &) { s.trader = "00001"; },
         NoticeAction::Update},
        {"after the end time", [](NoticeState &s, TradeRow &) { s.endTime = "102959"; },
         NoticeAction::StatusOnly},
        {"inside the time range",
         [](NoticeState &s, TradeRow &) {
             s.startTime = "103000";
             s.endTime = "103000";
         },
         NoticeAction::Update},
        {"trade inside the firm, whole firm chosen",
         [](NoticeState &, TradeRow &r) { r.counterBroker = "1021"; }, NoticeAction::Requery},
        {"trade inside the firm, one broker chosen",
         [](NoticeState &s, TradeRow &r) {
             r.counterBroker = "1021";
             s.broker = "1020";
         },
         NoticeAction::Update},
    };
    for (const auto &c : cases) {
        NoticeState s = base;
        TradeRow r = n;
        c.change(s, r);
        EXPECT_EQ(ClassifyNotice(r, s, traders, currencyOf), c.want) << c.name;
    }
    EXPECT_EQ(NoticeStatusText(n), L("10:30:00:00 收到6410成交通知[價:12.35量:1000]"));

    std::vector<TradeRow> rows = {n};
    TradeRow again = n;
    again.quantity = 2000;
    EXPECT_EQ(UpsertRow(rows, again), 0u);
    EXPECT_EQ(rows[0].quantity, 2000);
    TradeRow declared = n;
    declared.kind = '2';
    EXPECT_EQ(UpsertRow(rows, declared), 1u) << "same number, other kind: a row of its own";
}

TEST(HistoryData, NoticeRecordRead) {
    std::string record = std::string("0524"
                                     "00000000"
                                     "103000"
                                     "0000") +
                         "2"
                         "9100" +
                         "DEALER01  "
                         "0000000"
                         "1234567"
                         "6410  "
                         "1"
                         "0012.35"
                         "00001000" +
                         "10300000" + std::string(7, ' ') + "8000004";
    auto n = ReadTradeNotice(record);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, '2');
    EXPECT_EQ(n->trader, "DEALER01");
    EXPECT_EQ(n->tradeSeq, "8000004");
    EXPECT_EQ(n->time, "10300000");
    auto cut = ReadTradeNotice(record.substr(0, 87));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->tradeSeq, "");
    EXPECT_FALSE(ReadTradeNotice(record.substr(0, 70))) << "no quantity, nothing to add up";
}

TEST(HistoryData, OrderFileNewestFirstAndByBroker) {
    auto line = [](const std::string &broker, const std::string &price, char event,
                   const std::string &time) {
        return "6410  A0001" + broker + "0000123" + "1234567" + "12" + price + "00001000" +
               "00001" + event + time;
    };
    std::vector<std::string> lines = {
        line("1020", "0012.35", '1', "090000"), line("1021", "0012.35", '1', "091000"),
        line("1020", "0012.3x", '3', "092000"), line("1020", "0012.35", '6', "093000") + "\r"};
    OrderFile firm = ReadOrderFile(lines, "");
    ASSERT_EQ(firm.rows.size(), 3u);
    EXPECT_EQ(firm.rows[0].time, "093000");
    EXPECT_EQ(firm.rows[0].event, '6');
    EXPECT_EQ(firm.rows[2].time, "090000");
    ASSERT_EQ(firm.log.size(), 1u);
    EXPECT_NE(firm.log[0].find("line 3"), std::string::npos);
    OrderFile branch = ReadOrderFile(lines, "1021");
    ASSERT_EQ(branch.rows.size(), 1u);
    EXPECT_EQ(branch.rows[0].broker, "1021");
    EXPECT_EQ(branch.rows[0].priceCents, 1235);
    EXPECT_EQ(branch.rows[0].unit, '1');
    EXPECT_EQ(branch.rows[0].side, '2');
    EXPECT_TRUE(ReadOrderFile({}, "").rows.empty());
}

TEST(HistoryData, ChoicesByRights) {
    TraderList list = firm();
    auto texts = [](const std::vector<Choice> &v) {
        std::vector<std::string> out;
        for (const auto &c : v)
            out.push_back(c.text);
        return out;
    };
    BrokerChoices dealer = ChooseBrokers(HistoryWindow::Trades, kRightSupervisor, list, "1020");
    EXPECT_TRUE(dealer.enabled);
    EXPECT_EQ(texts(dealer.brokers),
              (std::vector<std::string>{L("全公司"), "1020-Name1020", "1021-Name1021"}));
    EXPECT_EQ(dealer.selected, 1u) << "the logged-in broker preselected";

    BrokerChoices single =
        ChooseBrokers(HistoryWindow::Orders, kRightFrontDesk,
                      TraderList::Read({listLine("1020", "00001", "D", "D")}), "1020");
    EXPECT_EQ(texts(single.brokers), (std::vector<std::string>{"1020-Name1020"}))
        << "no whole-firm entry for one broker";

    BrokerChoices keyin = ChooseBrokers(HistoryWindow::Trades, kRightBranch, list, "1021");
    EXPECT_FALSE(keyin.enabled);
    ASSERT_EQ(keyin.brokers.size(), 1u);
    EXPECT_EQ(keyin.brokers[0].code, "1021") << "the broker's own entry, not its name";
    EXPECT_EQ(keyin.brokers[0].text, "1021-Name1021");

    EXPECT_EQ(ChooseBrokers(HistoryWindow::Orders, 2, list, "1020").refusal,
              L("委託只允許前台及主管權限,您的權限無法查詢委託明細!"));
    EXPECT_EQ(ChooseBrokers(HistoryWindow::Trades, 0, list, "1020").refusal,
              L("委託只允許KeyIn及主管權限,您的權限無法查詢委託明細!"));

    EXPECT_EQ(
        texts(ChooseTraders(kRightSupervisor, list, "")),
        (std::vector<std::string>{L("全部人員"), "Dealer01", "Trader02", "00009", "Trader21"}));
    EXPECT_EQ(texts(ChooseTraders(kRightBranch, list, "1021")),
              (std::vector<std::string>{"Trader21"}));
    EXPECT_EQ(ChooseTraders(kRightBranch, list, "1021")[0].code, "00021");
}

TEST(HistoryData, CellsAndPrintedReport) {
    TradeRow t{.kind = '6',
               .counterBroker = "9100",
               .trader = "DEALER01",
               .orderSeq = "",
               .account = "1234567",
               .stock = "6410",
               .side = '2',
               .priceCents = 1235,
               .quantity = 1000,
               .tradeSeq = "8000002",
               .time = "09450012"};
    std::vector<std::string> cells = TradeCells(t, L("新台幣"));
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kTradeColumns));
    EXPECT_EQ(cells[0], "09:45:00:12");
    EXPECT_EQ(cells[7], L("中介交易"));
    EXPECT_EQ(cells[8], L("賣"));
    EXPECT_EQ(cells[10], "12.35");
    EXPECT_EQ(cells[11], "1000");

    OrderRow o{.stock = "6410",
               .orderNo = "A0001",
               .broker = "1020",
               .marketSeq = "0000123",
               .account = "1234567",
               .unit = '2',
               .side = '1',
               .priceCents = 5,
               .quantity = 300,
               .trader = "00002",
               .event = '3',
               .time = "093015"};
    std::vector<std::string> ocells = OrderCells(o, firm());
    ASSERT_EQ(ocells.size(), static_cast<std::size_t>(kOrderColumns));
    EXPECT_EQ(ocells[0], "09:30:15");
    EXPECT_EQ(ocells[6], L("股"));
    EXPECT_EQ(ocells[9], "0.05");
    EXPECT_EQ(ocells[11], "Trader02");
    EXPECT_EQ(ocells[13], L("部分刪除"));

    PrintHeading h{.broker = "1020",
                   .trader = "All",
                   .stock = "6410",
                   .tradeKind = "K",
                   .account = "",
                   .startTime = "090000",
                   .endTime = "",
                   .date = "2027/01/05"};
    std::vector<std::string> trade = PrintReport(HistoryWindow::Trades, h, {cells});
    ASSERT_EQ(trade.size(), 11u);
    EXPECT_EQ(trade[0], std::string(62, ' ') + L("Zel系統_成交查詢"));
    EXPECT_EQ(trade[2], std::string(130, ' ') + L("列表日期:") + "2027/01/05");
    EXPECT_EQ(trade[4], L("證券商: ") + "1020" + std::string(27, ' ') + " " + L("交易員: ") +
                            "All" + std::string(24, ' ') + " " + L("股票: ") + "6410" +
                            L("    成交類別 : ") + "K");
    // time (14), stock (13), currency (13), order seq empty as "-" (13), counterparty (13),
    // ..., the price right-aligned in 13, the quantity right-aligned in 14.
    const std::string &line = trade[9];
    EXPECT_EQ(line.substr(0, 14), "09:45:00:12   ");
    EXPECT_EQ(line.substr(14, 13), "6410         ");
    EXPECT_EQ(line.substr(40, 13), "-            ");
    std::size_t price = 14 + 13 * 4 + 14 * 2 + 13 * 2 + 11;
    EXPECT_EQ(line.substr(price, 13), "        12.35");
    EXPECT_EQ(line.substr(price + 13, 14), "          1000");
    EXPECT_EQ(trade[10], std::string(150, '='));

    std::vector<std::string> orders = PrintReport(HistoryWindow::Orders, h, {ocells});
    EXPECT_EQ(orders[0], std::string(62, ' ') + L("Zel系統_委託查詢"));
    EXPECT_NE(orders[4].find(L("股票     : ") + "6410"), std::string::npos);
    // columns 3, 6 and 8 left out: time, stock, order number, then the market sequence number.
    EXPECT_EQ(orders[9].substr(0, 13 * 3 + 14),
              "09:30:15     6410         A0001        0000123       ");
}

TEST(HistoryData, HeaderSortNumbersAsNumbers) {
    auto row = [](const std::string &seq, long long price, long long quantity) {
        TradeRow r;
        r.tradeSeq = seq;
        r.priceCents = price;
        r.quantity = quantity;
        r.stock = seq == "3" ? "6429" : "6410";
        return r;
    };
    std::vector<TradeRow> rows = {row("1", 950, 20000), row("2", 10000, 3000), row("3", 950, 100)};
    auto seqs = [&rows] {
        std::string out;
        for (const auto &r : rows)
            out += r.tradeSeq;
        return out;
    };
    SortTradeRows(rows, 11, true, currencyOf);
    EXPECT_EQ(seqs(), "321") << "100 < 3000 < 20000, not as text";
    SortTradeRows(rows, 10, false, currencyOf);
    EXPECT_EQ(seqs(), "231") << "100.00 first, equal prices keep their order";
    SortTradeRows(rows, 2, true, currencyOf);
    EXPECT_EQ(rows.front().tradeSeq, "3") << "by the currency's code page 950 bytes";

    std::vector<OrderRow> orders(2);
    orders[0].quantity = 900;
    orders[1].quantity = 1000;
    SortOrderRows(orders, 10, false, firm());
    EXPECT_EQ(orders[0].quantity, 1000);
}

TEST(HistoryData, QueryStep) {
    QueryInput base{.window = HistoryWindow::Trades,
                    .originId = "00000324",
                    .time = "101112",
                    .loggedBroker = "9201",
                    .traderChosen = true};
    struct Case {
        const char *name;
        void (*change)(QueryInput &);
        QueryStep::Outcome want;
        std::string body; // the record after its header when sent
    } cases[] = {
        {"whole firm, every trader", [](QueryInput &) {}, QueryStep::Send,
         "??????????????????????????????????"
         "?"},
        {"declarations asked for as every kind",
         [](QueryInput &q) {
             q.kind = '2';
             q.account = "123";
         },
         QueryStep::Send,
         "??????"
         "????"
         "?????"
         "0000123"
         "????????????"
         "?"},
        {"order window, whole firm of 9201",
         [](QueryInput &q) { q.window = HistoryWindow::Orders; }, QueryStep::Send,
         "??????"
         "9200"
         "?????"
         "???????"
         "????????????"},
        {"no trader chosen, choice enabled", [](QueryInput &q) { q.traderChosen = false; },
         QueryStep::NoTrader, ""},
        {"no trader chosen, choice disabled",
         [](QueryInput &q) {
             q.traderChosen = false;
             q.traderEnabled = false;
         },
         QueryStep::NoTrader, ""},
        {"end time 1130", [](QueryInput &q) { q.endTime = "1130"; }, QueryStep::FieldError, ""},
        {"start time 9:00", [](QueryInput &q) { q.startTime = "9:0000"; }, QueryStep::FieldError,
         ""},
        {"account with a letter", [](QueryInput &q) { q.account = "12A"; }, QueryStep::FieldError,
         ""},
        {"account of eight", [](QueryInput &q) { q.account = "12345678"; }, QueryStep::FieldError,
         ""},
    };
    for (const auto &c : cases) {
        QueryInput q = base;
        c.change(q);
        QueryStep step = PrepareQuery(q);
        EXPECT_EQ(step.outcome, c.want) << c.name;
        if (c.want == QueryStep::Send) {
            ASSERT_GE(step.record.size(), 22u) << c.name;
            EXPECT_EQ(step.record.substr(22), c.body) << c.name;
        } else {
            EXPECT_TRUE(step.record.empty()) << c.name;
            EXPECT_FALSE(step.text.empty()) << c.name;
        }
    }
}
