// The trading edition against gatesim's simulated market: DEALER01 logs in, the hidden market
// order book loads the open orders, the firm's quotations and the market data, the main window
// gets 506 and the quote reminder; injected market events reach the book; a trade against the
// firm's quotation updates its side and the reminder and its trade notice reaches the
// terminal; refused and empty answers; a re-login rebuilds the same book.
#include "controls/cp950.h"
#include "maintenance/inisetting_view.h"
#include "orders/bookaccess.h"
#include "orders/marketbook.h"
#include "shell/dialogs.h"
#include "shell/login.h"
#include "shell/login_flow.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/registry.h"
#include "shell/syslog.h"
#include "testsupport/harness_qt.h"
#include "trading/netstatus_view.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>
#include <memory>

namespace {

// Counts the trade notices the main window passes on to the market window's tag.
struct TradeNotices : DispatchTarget {
    std::vector<std::string> records;
    void ReceiveDispatchData(int, const std::string &text) override {
        if (text.compare(0, 4, "0524") == 0) records.push_back(text);
    }
};

} // namespace

class MarketTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    MainLogic &logic() { return term_->frame().logic(); }
    book::MarketBook *book() { return dynamic_cast<book::MarketBook *>(marketBook()); }
    bool ready() { return logic().state().menus.enabled(Menu::BtnDealing); }
    bool logged(const char *utf8) {
        auto *log = dynamic_cast<TSystemLog *>(term_->frame().systemLogWindow());
        if (!log) return false;
        const std::string part = cp950::lit(utf8);
        for (const auto &line : log->model().lines())
            if (line.text.find(part) != std::string::npos) return true;
        return false;
    }
    void logIn() {
        QVERIFY(term_->loginFully(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                                  QStringLiteral("demo1234")));
    }
    void logInAgain() {
        dialogs_.answers = {DialogService::Answer::Yes};
        term_->frame().action(Menu::Login)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!logic().state().session.loggedIn && !logic().login().loggingOut(),
                                 30000);
        term_->frame().action(Menu::Login)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            term_->frame().loginWindow() && term_->frame().loginWindow()->isVisible(), 10000);
        QVERIFY(term_->typeLogin(QStringLiteral("1020"), QStringLiteral("DEALER01"),
                                 QStringLiteral("demo1234")));
    }
    std::string bookOf(const char *stock) {
        std::vector<std::string> lines;
        if (book()) book()->StockOrdersList(stock, lines);
        std::string all;
        for (const std::string &l : lines)
            all += l + "\n";
        return all;
    }

    template <class W> W *open(int tag) {
        if (!term_->frame().openWindow(tag)) return nullptr;
        for (QMdiSubWindow *sub : term_->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<W *>(sub->widget())) return w;
        return nullptr;
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->ok());
        QVERIFY(term_->start("trading", "MarketMaking=Y\r\n"));
        logIn();
    }
    void cleanupTestCase() { term_.reset(); }

    void the_book_loads_and_the_reminder_speaks() {
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        QVERIFY(book());
        for (auto part :
             {book::MarketBook::Orders, book::MarketBook::Quote, book::MarketBook::Market})
            QVERIFY(book()->done(part));
        // 1020 recommends ten stocks; its 6410 bid has 500 shares.
        QCOMPARE(book()->orderList().size(), std::size_t(10));
        const book::StockNode *s = book()->stock("6410");
        QVERIFY(s);
        QCOMPARE(s->bidQuantity, 500LL);
        QVERIFY(!bookOf("6401").empty());
        const std::string reminder = logic().state().quoteReminderText;
        QVERIFY2(reminder.find(cp950::lit("報價數量不足,請報價")) != std::string::npos,
                 reminder.c_str());
    }

    void injected_orders_reach_the_book() {
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        const std::string answer =
            term_->gatesim().ctl("market inject order 5850 6401 B 18.10 3000");
        QVERIFY2(answer.find("OK") != std::string::npos, answer.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(bookOf("6401").find("5850") != std::string::npos, 10000);
        QVERIFY(bookOf("6401").find("0018.10") != std::string::npos);
    }

    void a_trade_against_the_firms_quotation() {
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        TradeNotices notices;
        logic().registry().Register(svc::tag::market, &notices);
        // 5850 buys the 800 shares 1020 offers in 6416 at 16.85.
        const std::string answer =
            term_->gatesim().ctl("market inject order 5850 6416 B 16.85 800");
        QVERIFY2(answer.find("OK") != std::string::npos, answer.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(book()->stock("6416")->askQuantity == 0, 10000);
        QCOMPARE(book()->stock("6416")->ask, book::kNoAsk);
        QCOMPARE(book()->stock("6416")->previousAsk, 1685LL);

        QTRY_VERIFY_WITH_TIMEOUT(!notices.records.empty(), 10000);
        QCOMPARE(notices.records[0].substr(51, 6), std::string("6416  "));
        logic().registry().UnregisterAll(&notices);
        // The last trade price reached the market list.
        QTRY_VERIFY_WITH_TIMEOUT(book()->marketNode("6416")->last == 1685, 10000);
    }

    void net_position_of_the_day() {
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        // The window queries when it opens: the day's trades of 1020 (both sides, kinds 1, 2,
        // 4, 5, 6, and the trade above) per recommended stock.
        TfrmNetStatus *w = open<TfrmNetStatus>(svc::tag::netStatus);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->logic().rows().empty(), 15000);
        QVERIFY2(w->logic().panel() == cp950::lit("查詢買賣超統計完成！"),
                 w->logic().panel().c_str());
        bool sawTrade = false;
        for (const auto &row : w->logic().rows())
            sawTrade = sawTrade || (row.stock == "6416" && row.bought >= 800);
        QVERIFY(sawTrade);
        // Refused: the gateway says the user has no right to query.
        QVERIFY(term_->gatesim().ctl("force 0529 0002").find("OK") != std::string::npos);
        w->cmdQueryClick();
        QTRY_VERIFY_WITH_TIMEOUT(
            w->logic().panel().find(cp950::lit("無查詢權限")) != std::string::npos, 15000);
        w->close();
    }

    void the_spread_ratio_reaches_the_book() {
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        TfrmIniSetting *w = open<TfrmIniSetting>(svc::tag::spreadRatio);
        QVERIFY(w);
        w->logic().modify();
        QVERIFY(w->logic().confirm("5"));
        QCOMPARE(book()->quotePricePercent(), 50000LL);
        w->close();
    }

    void refused_and_empty_answers() {
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        MarketBookOps *before = marketBook();
        // The order query refused: the log says so and the book is never ready.
        QVERIFY(term_->gatesim().ctl("force 0504 0002").find("OK") != std::string::npos);
        logInAgain();
        QTRY_VERIFY_WITH_TIMEOUT(logged("OrderDB:查詢委託C04錯誤,請查明後重新登入"), 30000);
        QTest::qWait(1000);
        QVERIFY(!ready());
        // The same object, rebuilt.
        QCOMPARE(marketBook(), before);
        // No quotations yet is a normal state: the book is still ready.
        QVERIFY(term_->gatesim().ctl("force 0516 0001").find("OK") != std::string::npos);
        logInAgain();
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 30000);
        QCOMPARE(marketBook(), before);
        QVERIFY(book()->done(book::MarketBook::Quote));
    }
};

QTEST_MAIN(MarketTest)
#include "market_qtest.moc"
