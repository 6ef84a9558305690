// Point-and-click dealing on screen against gatesim's demo market, as DEALER01 of 1020: the
// best orders of all stocks, a one-stock window opened from them, the same order clicked
// twice, a trade price limit and block mode refusing a click, a refused request, a trade with
// its result, book and ticker, a time-out answered by the resend (the trade done once), a late
// answer after Cancel shown as a deal notice, and the window that will not close while its
// confirmation waits.

#include "controls/cp950.h"
#include "maintenance/pricelimits.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "shell/refdata.h"
#include "shell/session_services.h"
#include "testsupport/harness_qt.h"
#include "trading/dealing_view.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <memory>
#include <set>

using dealing::DealingLogic;

// The slots share one logged-in terminal and run in the order they are declared. Each test builds
// on the windows, book and confirmations the previous one left. The 6401 window opened in the
// first test is used by all the later ones, and the trade test removes asks that later tests no
// longer find.
class DealingWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    // Collects the text of every dialog shown. init() clears it before each test, so shown() only
    // sees the current test's messages.
    RecordingDialogs dialogs_;

    MainLogic &main() { return term_->frame().logic(); }
    // Lists the dealing windows among the MDI subwindows, in the MDI area's order.
    std::vector<TfrmNewTrade2 *> windows() {
        std::vector<TfrmNewTrade2 *> out;
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<TfrmNewTrade2 *>(s->widget())) out.push_back(w);
        return out;
    }
    TfrmNewTrade2 *windowOf(const std::string &choice) {
        for (TfrmNewTrade2 *w : windows())
            if (w->logic().choice() == choice) return w;
        return nullptr;
    }
    // Null once the 6401 window has closed, which the last test checks for.
    TfrmNewTrade2 *stock() { return windowOf("6401"); }
    QList<TfrmTradeResult *> results() { return term_->frame().findChildren<TfrmTradeResult *>(); }
    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }
    // Double-clicks an order of 6401 and returns its confirmation.
    TConTrdFrm *click(const char *marketSeq, bool buySide) {
        // Returns null when there is no 6401 window, when the order is not listed, or when the
        // double-click opened no new confirmation, whether because it was refused or because an
        // existing confirmation was brought forward. The last case is told apart by comparing the
        // count before and after.
        TfrmNewTrade2 *w = stock();
        if (!w) return nullptr;
        const int row = w->logic().indexOf(marketSeq, buySide);
        if (row < 0) return nullptr;
        const std::size_t before = w->confirmations().size();
        w->logic().doubleClick(row, buySide ? DealingLogic::BPrice : DealingLogic::SPrice);
        auto open = w->confirmations();
        return open.size() > before ? open.back() : nullptr;
    }
    void confirm(TConTrdFrm *c, const char *password = "demo1234") {
        // Cleared first, because the field may still hold an earlier wrong attempt.
        c->txtPassword->clear();
        QTest::keyClicks(c->txtPassword, QString::fromLatin1(password));
        QTest::keyClick(c->txtPassword, Qt::Key_Return);
    }
    bool dealt(const std::string &marketSeq) {
        // Matches a deal notice only by the market sequence number appearing anywhere in its text.
        for (const std::string &n : main().state().dealNotices)
            if (n.find(marketSeq) != std::string::npos) return true;
        return false;
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        // The short Time Out lets the held-answer tests see the no-answer state inside their 10 s
        // waits.
        QVERIFY(term_->logIn("trading", "Time Out=2\r\nMarketMaking=Y\r\n", "1020", "DEALER01",
                             "demo1234"));
        // The dealing button only becomes enabled some time after login, hence the long wait.
        QTRY_VERIFY_WITH_TIMEOUT(main().state().menus.enabled(Menu::BtnDealing), 30000);
        // The price limit test below clicks this button.
        QVERIFY(main().state().menus.visible(Menu::BtnPriceLimit));
    }
    void cleanupTestCase() { term_.reset(); }
    void init() { dialogs_.shown.clear(); }

    void all_stocks_then_one_stock_from_its_code() {
        term_->frame().action(Menu::Dealing)->trigger();
        QTRY_VERIFY(windowOf("####"));
        TfrmNewTrade2 *all = windowOf("####");
        QCOMPARE(all->windowTitle(), QString::fromUtf8("點選成交[最佳委託]"));
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Reloaded on every poll, because 6401 may not be in the all-stocks list until the
                // demo market's book has arrived.
                all->logic().reload();
                for (int r = 0; r < all->logic().rowCount(); ++r)
                    if (all->logic().cellText(r, DealingLogic::StockCol) == "6401") row = r;
                return row >= 0;
            }(),
            20000);
        // The demo market's best orders for 6401: ask 18.55 and bid 18.25.
        QCOMPARE(all->logic().cellText(row, DealingLogic::SPrice), std::string("18.55"));
        QCOMPARE(all->logic().cellText(row, DealingLogic::BPrice), std::string("18.25"));
        // The stock code opens a window of its own for the stock.
        all->logic().doubleClick(row, DealingLogic::StockCol);
        // The stock column of the all-stocks window opens a second window instead of switching the
        // first.
        QTRY_COMPARE(windows().size(), std::size_t(2));
        QTRY_VERIFY(stock());
        QCOMPARE(stock()->windowTitle(),
                 QString::fromUtf8("點選成交 [6401") +
                     cp950::toUnicode(main().referenceData().StockName("6401")) +
                     QStringLiteral("]"));
        // The equal-price asks in market sequence order, after the two at 18.55.
        QCOMPARE(stock()->logic().indexOf("0000005", false), 2);
        // The false argument searches the ask side. Rows 0 and 1 are the two asks at 18.55.
        QCOMPARE(stock()->logic().indexOf("0000010", false), 3);
    }

    void the_same_order_twice_brings_its_confirmation_forward() {
        TConTrdFrm *c = click("0000010", false);
        QVERIFY(c);
        // The volume is the cumulative quantity of the asks from row 0 down to the clicked
        // #0000010 in row 3, not that order's own quantity.
        QCOMPARE(c->txtVolume->text(), QStringLiteral("7,500"));
        QCOMPARE(c->txtPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(c->windowTitle(), QString::fromUtf8("點選-委賣交易確認"));
        // The popup menu stays disabled while any confirmation is open, and is enabled again once
        // the last one is cancelled.
        QVERIFY(!stock()->popBondMenu->isEnabled());
        // A second click on the same order only brings its confirmation forward. Both the window's
        // list and the logic's list keep exactly one entry.
        QVERIFY(!click("0000010", false));
        QCOMPARE(stock()->confirmations().size(), std::size_t(1));
        QCOMPARE(stock()->logic().confirmations().size(), std::size_t(1));
        c->BtnCancel->click();
        QTRY_VERIFY(stock()->confirmations().empty());
        QVERIFY(stock()->logic().confirmations().empty());
        QVERIFY(stock()->popBondMenu->isEnabled());
    }

    void price_limit_and_block_mode_refuse_a_click() {
        // The switch comes down from its button; the limits of 6401 refuse buying at 20.00.
        QPushButton *limitButton = term_->frame().button(Menu::BtnPriceLimit);
        // Clicking the button switches tradePriceLimitOn on and leaves the button checked.
        limitButton->click();
        SessionServices *s = main().sessionServices();
        QVERIFY(s->tradePriceLimitOn);
        QVERIFY(limitButton->isChecked());
        PriceLimit *limit = tradePriceLimits().find("6401");
        QVERIFY(limit);
        // The limit is in hundredths, so 1900 is 19.00. Clicking an ask buys from it, and #0000010
        // is priced above that, so the click is refused with the limit shown as 19.
        limit->buy = 1900;
        QVERIFY(!click("0000010", false));
        QVERIFY(shown("點選價格需小於買價上限( 19 元)"));

        // Block mode with the switch down: refused and logged; with it up, a confirmation.
        main().setSetting("TradeBlockMode", "Y");
        term_->frame().action(Menu::Dealing)->trigger();
        TfrmNewTrade2 *block = nullptr;
        // Waits for a third window, since windowOf("####") would already find the first all-stocks
        // window.
        QTRY_VERIFY((block = windowOf("####")) && windows().size() == 3);
        // The newest subwindow is the block-mode window just opened.
        block = windows().back();
        QVERIFY(block->logic().blockMode());
        QVERIFY(block->logic().choose("6401"));
        const int row = block->logic().indexOf("0000010", false);
        // With the limit switch down, block mode refuses the click, so no confirmation opens.
        block->logic().doubleClick(row, DealingLogic::SPrice);
        QVERIFY(block->confirmations().empty());
        // The second click raises the switch again.
        limitButton->click();
        QVERIFY(!s->tradePriceLimitOn);
        block->logic().doubleClick(row, DealingLogic::SPrice);
        QCOMPARE(block->confirmations().size(), std::size_t(1));
        block->confirmations().front()->BtnCancel->click();
        // Restores the limit, the setting and the two-window layout the later tests expect.
        limit->buy = maint::kNoBuyLimit;
        main().setSetting("TradeBlockMode", "N");
        block->parentWidget()->close();
        QTRY_COMPARE(windows().size(), std::size_t(2));
    }

    void a_refused_request_closes_its_confirmation() {
        // gatesim's trade answer (0402) is forced to carry status 0413, which the terminal treats
        // as a refusal.
        term_->gatesim().ctl("force 0402 0413");
        TConTrdFrm *c = click("0000005", false);
        QVERIFY(c);
        confirm(c);
        QTRY_VERIFY_WITH_TIMEOUT(shown("送出交易單錯誤"), 10000);
        QTRY_VERIFY(stock()->confirmations().empty());
        QVERIFY(results().empty());
        // A refused request leaves the order in the book and in the window.
        QVERIFY(stock()->logic().indexOf("0000005", false) >= 0);
    }

    void a_trade_shows_its_result_and_changes_book_and_ticker() {
        main().service(svc::cmdStripText, "ticker");
        TConTrdFrm *c = click("0000010", false);
        QVERIFY(c);
        // A wrong password first.
        confirm(c, "nothing");
        // A wrong password shows a message but keeps the confirmation open for the retry on the
        // next line.
        QVERIFY(shown("請輸入正確密碼!!"));
        confirm(c);
        QTRY_VERIFY_WITH_TIMEOUT(!results().empty(), 10000);
        TfrmTradeResult *r = results().back();
        QCOMPARE(r->Label1->text(), QString::fromUtf8("交易股票:6401") +
                                        cp950::toUnicode(main().referenceData().StockName("6401")));
        QCOMPARE(r->LabBuySale->text(), QString::fromUtf8("己方買進"));
        // 20.00 is the price of #0000010. Because the quantity is cumulative, every ask above it
        // is taken as well.
        QCOMPARE(r->Label3->text(), QString::fromUtf8("交易價格:20.00"));
        QCOMPARE(r->Label5->text(), QString::fromUtf8("狀態:成交"));
        QTRY_VERIFY(stock()->confirmations().empty());
        // The four asks down to the clicked one are gone from the book.
        QTRY_VERIFY_WITH_TIMEOUT(stock()->logic().indexOf("0000010", false) < 0 &&
                                     stock()->logic().indexOf("0000005", false) < 0,
                                 10000);
        // Ticker entries only arrive because the ticker strip was switched on at the start of this
        // test.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const std::string &t : main().state().tickerEntries)
                    if (t.find("6401") != std::string::npos) return true;
                return false;
            }(),
            10000);
        r->btnOK->click();
        QTRY_VERIFY(results().empty());
    }

    void a_timed_out_request_is_resent_and_trades_once() {
        // After the trade above, the best remaining ask.
        const std::string seq = stock()->logic().sells().front().marketSeq;
        QVERIFY(!seq.empty());
        // gatesim holds the next trade answer, so the request times out after the session's Time
        // Out.
        term_->gatesim().ctl("hold 0402 1");
        TConTrdFrm *c = click(seq.c_str(), false);
        QVERIFY(c);
        confirm(c);
        QTRY_VERIFY_WITH_TIMEOUT(shown("秒沒有回應!!"), 10000);
        // After the time-out, OK is enabled again so the request can be resent.
        QVERIFY(c->BtnOK->isEnabled());
        QCOMPARE(c->panels[1]->text(), QString::fromUtf8("狀態:申報未回應"));
        c->BtnOK->click();
        // Offset 22 is the resend flag of the 0401 record: the code (4), a field of 8, the time
        // (6) and the status (4) come before it, and 4+8+6+4 = 22. 'Y' marks a resend.
        QCOMPARE(c->logic().lastRecord()[22], 'Y');
        QTRY_VERIFY_WITH_TIMEOUT(!results().empty(), 10000);
        QTRY_VERIFY(stock()->confirmations().empty());
        // The held first answer arrives late: no confirmation waits, a deal notice names it.
        term_->gatesim().ctl("release 0402");
        // The released first answer finds no waiting confirmation, because the resend has already
        // been answered. It surfaces only as a deal notice, so the trade is shown once.
        QTRY_VERIFY_WITH_TIMEOUT(dealt(seq), 10000);
        // Closed so that later tests begin with no result windows.
        for (TfrmTradeResult *r : results())
            r->close();
    }

    void a_late_answer_after_cancel_is_a_deal_notice() {
        // The best bid. Clicking the buy side opens the 委買 confirmation, in which the dealer
        // sells.
        const std::string seq = stock()->logic().buys().front().marketSeq;
        term_->gatesim().ctl("hold 0402 1");
        TConTrdFrm *c = click(seq.c_str(), true);
        QVERIFY(c);
        QCOMPARE(c->windowTitle(), QString::fromUtf8("點選-委買交易確認"));
        confirm(c);
        // Cancel is refused while the request waits. It becomes enabled only after the time-out,
        // hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(c->BtnCancel->isEnabled(), 10000);
        c->BtnCancel->click();
        QTRY_VERIFY(stock()->confirmations().empty());
        term_->gatesim().ctl("release 0402");
        QTRY_VERIFY_WITH_TIMEOUT(dealt(seq), 10000);
        // The cancelled confirmation gets no result window. The late acceptance is shown only as a
        // deal notice.
        QVERIFY(results().empty());
    }

    void the_window_stays_while_its_confirmation_waits() {
        const std::string seq = stock()->logic().buys().front().marketSeq;
        term_->gatesim().ctl("hold 0402 1");
        TConTrdFrm *c = click(seq.c_str(), true);
        QVERIFY(c);
        confirm(c);
        // The held answer keeps the confirmation waiting right after it is sent.
        QVERIFY(c->logic().waiting());
        QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(stock()->parentWidget());
        QVERIFY(sub);
        // Closing is refused while a confirmation waits. The message is shown and the window
        // stays.
        sub->close();
        QVERIFY(shown("申報交易待回應中‥"));
        QVERIFY(stock());
        term_->gatesim().ctl("release 0402");
        // Once the answer is released, the trade completes and the window can close later.
        QTRY_VERIFY_WITH_TIMEOUT(!results().empty(), 10000);
        QTRY_VERIFY(stock()->confirmations().empty());
        // Idle confirmations close with the window.
        const std::string other = stock()->logic().buys().front().marketSeq;
        // An idle confirmation, opened without sending.
        QVERIFY(click(other.c_str(), true));
        sub->close();
        QTRY_VERIFY(!stock());
        // Closing the window takes its idle confirmations with it, so no confirmation widget is
        // left.
        QTRY_VERIFY(term_->frame().findChildren<TConTrdFrm *>().empty());
    }
};

QTEST_MAIN(DealingWindowTest)
#include "dealing_qtest.moc"
