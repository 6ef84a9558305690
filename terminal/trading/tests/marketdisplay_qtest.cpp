// The market display against gatesim's simulated market: DEALER01 opens 行情揭示 and gets every
// stock with the totals; live notices, notices during a held load, a query that times out and
// a refused one; the own selection; the best quotations and the recommending brokers of a
// stock, each window reused; a filter followed by a notice; a broadcast fund totals record;
// the trade details, which this build does not have yet.
#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/registry.h"
#include "shell/texthelpers.h"
#include "testsupport/harness_qt.h"
#include "trading/market_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace market;

// Each private slot runs in declaration order on one logged-in terminal, so later slots work on
// the market window the first slot opened, and the last slot closes it.
class MarketDisplayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    // Collects the dialogs the terminal shows, so shown() can search their text.
    RecordingDialogs dialogs_;
    // The answer the filter hook returns whenever the market window asks for filter criteria;
    // filter_then_notice sets it.
    std::optional<FilterCriteria> filterAnswer_;

    MainLogic &logic() { return term_->frame().logic(); }
    TfrmMarket *market() {
        return dynamic_cast<TfrmMarket *>(logic().registry().FindByTag(svc::tag::market));
    }
    bool loaded(TfrmMarket *w) {
        return w->logic().buttonsEnabled() &&
               w->logic().status().find(cp950::lit("完成下載市場行情")) != std::string::npos;
    }
    std::string cell(const std::string &code, int column) {
        TfrmMarket *w = market();
        const int row = w ? w->logic().rowOf(code) : -1;
        return row < 0 ? std::string("<none>") : w->logic().cell(row, column);
    }
    // Simulator control commands answer with text that contains OK on success.
    bool ok(const std::string &answer) { return answer.find("OK") != std::string::npos; }
    bool shown(const char *utf8) {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }

  private slots:
    // The hook is set before the terminal exists, so every filter dialog the window opens returns
    // filterAnswer_ without user input.
    void initTestCase() {
        Tfillter::hook = [this](QWidget *) { return filterAnswer_; };
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", "MarketMaking=Y\r\n", "1020", "DEALER01", "demo1234"));
    }
    void cleanupTestCase() { term_.reset(); }

    void opens_with_every_stock_and_the_totals() {
        QAction *item = term_->frame().action(Menu::Market);
        QTRY_VERIFY_WITH_TIMEOUT(item->isEnabled(), 30000);
        item->trigger();
        TfrmMarket *w = market();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(loaded(w), 20000);
        QCOMPARE(w->model()->rowCount(), 30);
        QCOMPARE(cell("6401", ColCode), std::string("6401"));
        QCOMPARE(cell("6401", ColPreviousAverage), std::string("  18.40"));
        // The best-order columns start hidden, while the listing progress column shows.
        QVERIFY(w->grid()->isColumnHidden(ColOrderBidPrice));
        QVERIFY(!w->grid()->isColumnHidden(ColProgress));
        // C37 brought both totals lines.
        QTRY_VERIFY_WITH_TIMEOUT(!w->logic().fundStatus().empty(), 10000);
        QVERIFY(w->fundStatusText().contains(QString::fromUtf8("總成交股數︰0")));
        QVERIFY(w->listLabel()->text().startsWith(QString::fromUtf8("目前Zel掛牌家數︰")));
        // A second opening brings the same window forward.
        item->trigger();
        // Counts the market windows among the MDI subwindows; the second trigger must raise the
        // existing window rather than add another.
        int windows = 0;
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            windows += qobject_cast<TfrmMarket *>(s->widget()) != nullptr;
        QCOMPARE(windows, 1);
    }

    void live_notices_update_their_rows() {
        TfrmMarket *w = market();
        QVERIFY(w);
        // Another broker's better buy order changes the best order of 6401 (C33).
        QVERIFY(ok(term_->gatesim().ctl("market inject order 5850 6401 B 18.30 4000")));
        // The injected 4000 shares show as 4 whole lots, because quantities split into thousands
        // and a remainder.
        QTRY_COMPARE_WITH_TIMEOUT(cell("6401", ColOrderBidPrice), std::string("  18.30"), 10000);
        QCOMPARE(cell("6401", ColOrderBidLots), std::string("    4"));
        // A market maker's better bid changes the best quotation of 6402 (C34).
        const std::string quoted =
            term_->gatesim().ctl("market inject quote 7000 6402 B 12.07 3500");
        QVERIFY2(ok(quoted), quoted.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(cell("6402", ColQuoteBidPrice), std::string("  12.07"), 10000);
        // 3500 shares split into 3 lots and an odd part of 500.
        QCOMPARE(cell("6402", ColQuoteBidOdd), std::string("500"));
        // A sell order that meets it trades (C35).
        const std::string sold = term_->gatesim().ctl("market inject order 5380 6402 S 12.07 1000");
        QVERIFY2(ok(sold), sold.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(cell("6402", ColLast), std::string("  12.07"), 10000);
        // 1000 shares trade, giving one lot in the six-wide last-trade lots cell and 000 odd
        // shares.
        QVERIFY2(cell("6402", ColLastLots) == "     1", cell("6402", ColLastLots).c_str());
        QCOMPARE(cell("6402", ColLastOdd), std::string("000"));
        // The time column leaves its - placeholder once a trade carries a time.
        QVERIFY(cell("6402", ColTime) != "-");
    }

    void notices_during_a_held_load_are_applied_after_it() {
        TfrmMarket *w = market();
        // Holding the 0532 answer keeps the query open, so the notice injected next arrives
        // mid-load and is queued rather than applied.
        QVERIFY(ok(term_->gatesim().ctl("hold 0532")));
        w->btnQueryClick();
        QVERIFY(!w->btnQuery->isEnabled());
        QVERIFY(ok(term_->gatesim().ctl("market inject order 5850 6403 B 21.60 6000")));
        QTRY_VERIFY_WITH_TIMEOUT(w->logic().heldNotices() > 0, 10000);
        // Releasing lets the load finish. The queued notice is then applied on top of the fresh
        // rows, so 6000 shares show as 6 lots.
        QVERIFY(ok(term_->gatesim().ctl("release 0532")));
        QTRY_VERIFY_WITH_TIMEOUT(loaded(w), 20000);
        QCOMPARE(w->logic().heldNotices(), std::size_t(0));
        QCOMPARE(cell("6403", ColOrderBidPrice), std::string("  21.60"));
        QCOMPARE(cell("6403", ColOrderBidLots), std::string("    6"));
    }

    void a_query_that_times_out_and_a_refused_one() {
        TfrmMarket *w = market();
        // The answer is held again, this time until the wait expires.
        QVERIFY(ok(term_->gatesim().ctl("hold 0532")));
        dialogs_.shown.clear();
        w->btnQueryClick();
        // Ticking the wait by hand runs out the time-out at once instead of waiting in real time.
        while (w->answerWait().waiting())
            w->answerWait().tick();
        QVERIFY(shown("超過查詢時間！"));
        QCOMPARE(w->statusText(), QString::fromUtf8("查詢失敗！"));
        QVERIFY(w->btnQuery->isEnabled());
        // A failed query leaves the grid empty.
        QCOMPARE(w->model()->rowCount(), 0);
        // The late answer is ignored.
        QVERIFY(ok(term_->gatesim().ctl("release 0532")));
        // Half a second gives the released answer time to arrive; it must not fill the grid once
        // the query has failed.
        QTest::qWait(500);
        QCOMPARE(w->model()->rowCount(), 0);

        // The forced status 0002 comes back on the next answer and shows the no-permission text;
        // the query after it loads normally.
        QVERIFY(ok(term_->gatesim().ctl("force 0532 0002")));
        w->btnQueryClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->statusText(), QString::fromUtf8("查詢失敗,無查詢權限[0002]！"),
                                  10000);
        w->btnQueryClick();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(w), 20000);
    }

    void the_own_selection() {
        TfrmMarket *w = market();
        const int row = w->logic().rowOf("6404");
        QVERIFY(row >= 0);
        // Double-clicking the selected column toggles the mark, and btnSelClick then queries only
        // the marked codes.
        w->cellDoubleClick(row, ColSelected);
        QCOMPARE(cell("6404", ColSelected), cp950::lit("●"));
        w->btnSelClick();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(w), 20000);
        QCOMPARE(w->model()->rowCount(), 1);
        QCOMPARE(w->logic().rows()[0].code, std::string("6404"));
        // Taken off again: the selection is empty.
        w->cellDoubleClick(0, ColSelected);
        QVERIFY(w->logic().selection().empty());
        w->btnQueryClick();
        QTRY_VERIFY_WITH_TIMEOUT(loaded(w), 20000);
        QCOMPARE(w->model()->rowCount(), 30);
    }

    void best_quotations_and_recommending_brokers_reuse_their_windows() {
        TfrmMarket *w = market();
        // A double-click on a bid quote column opens the best quotations of the buy side.
        w->cellDoubleClick(w->logic().rowOf("6402"), ColQuoteBidPrice);
        TBestQuotation *q = w->bestQuotation();
        QVERIFY(q);
        QTRY_VERIFY_WITH_TIMEOUT(!q->logic().busy(), 15000);
        QVERIFY2(q->logic().rows().size() >= 2, q->logic().status().c_str());
        // Best first: the highest bid.
        QCOMPARE(q->logic().rows()[0].cell[BestQuoteLogic::ColSide], cp950::lit("買"));
        // Bids come best first, with the highest price on top.
        QVERIFY(q->logic().rows()[0].price >= q->logic().rows()[1].price);
        // An ask column reuses the same window, switches it to the sell side and orders the lowest
        // price first.
        w->cellDoubleClick(w->logic().rowOf("6402"), ColQuoteAskOdd);
        QCOMPARE(w->bestQuotation(), q);
        QTRY_VERIFY_WITH_TIMEOUT(!q->logic().busy(), 15000);
        QVERIFY(!q->logic().rows().empty());
        QCOMPARE(q->logic().side(), 'S');
        QVERIFY(q->logic().rows().size() < 2 ||
                q->logic().rows()[0].price <= q->logic().rows()[1].price);

        // The name column opens the recommending brokers, and the caption starts with the code
        // padded by blanks.
        w->cellDoubleClick(w->logic().rowOf("6401"), ColName);
        Tstock *s = w->stockBrokers();
        QVERIFY(s);
        QVERIFY(s->caption().startsWith(QStringLiteral("6401   ")));
        QVERIFY(s->text().contains(QString::fromUtf8("證券商： ")));
        // The code column of another stock reuses that window and retitles it.
        w->cellDoubleClick(w->logic().rowOf("6402"), ColCode);
        QCOMPARE(w->stockBrokers(), s);
        QVERIFY(s->caption().startsWith(QStringLiteral("6402   ")));
        // Closed, they leave the registry; the next double-click makes a new one.
        s->close();
        q->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w->stockBrokers() && !w->bestQuotation(), 5000);
    }

    void filter_then_notice() {
        TfrmMarket *w = market();
        // Only codes above 6420 as text survive, so 6401 leaves the grid.
        filterAnswer_ =
            FilterCriteria{.by = FilterBy::Code, .op = CompareOp::Greater, .code = "6420"};
        w->btnFilterClick();
        QVERIFY(w->model()->rowCount() > 0);
        QVERIFY(w->model()->rowCount() < 30);
        QCOMPARE(w->logic().rowOf("6401"), -1);
        for (const Row &r : w->logic().rows())
            QVERIFY(r.code > "6420");
        // Takes the last remaining code, and uses its previous average as the order price.
        const std::string code = w->logic().rows().back().code;
        // A buy order at the stock's previous-day average, better than any other buy order.
        const std::string reference = w->logic().cell(w->logic().rowOf(code), ColPreviousAverage);
        // Trim drops the cell's leading blanks so the simulator gets a plain price; the bid cell
        // must then show the same padded text as the reference.
        const std::string injected = term_->gatesim().ctl("market inject order 5850 " + code +
                                                          " B " + Trim(reference) + " 7000");
        QVERIFY2(ok(injected), injected.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(cell(code, ColOrderBidPrice), reference, 10000);
        // The model must stay in step with the filtered rows after the notice, with no row added
        // back.
        QCOMPARE(w->model()->rowCount(), static_cast<int>(w->logic().rows().size()));
    }

    void the_filter_dialog_stays_open_on_a_choice_it_cannot_use() {
        // The dialog is built directly, so its controls are driven without the hook.
        Tfillter d;
        QVERIFY(d.RadioButton_stocktype->isChecked());
        dialogs_.shown.clear();
        d.btnQueryClick(); // no industry ticked
        QVERIFY(shown("未選取股票類別,查詢無效,請重新輸入!"));
        // The dialog stays open, so its result is still Rejected.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        d.RadioButton_stockid->setChecked(true);
        // Seven characters are refused; FilterError accepts a code of at most six.
        d.edtStockId->setText(QStringLiteral("1234567"));
        d.btnQueryClick();
        QVERIFY(shown("股票代號不正確,請輸入股票代號(6位)!"));
        d.edtStockId->setText(QStringLiteral("7000"));
        // The combo box index follows the CompareOp order.
        d.ComboBox_compare->setCurrentIndex(int(CompareOp::Less));
        d.btnQueryClick();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const FilterCriteria c = d.criteria();
        QCOMPARE(int(c.by), int(FilterBy::Code));
        QCOMPARE(int(c.op), int(CompareOp::Less));
        QCOMPARE(c.code, std::string("7000"));
        // 反向選擇 ticks every industry box.
        d.btnInvert->click();
        d.RadioButton_stocktype->setChecked(true);
        // With the type radio chosen again, the criteria carry every industry box.
        QCOMPARE(d.criteria().industries.size(), IndustryBoxes().size());
    }

    void broadcast_fund_totals_and_trade_details() {
        TfrmMarket *w = market();
        // The broadcast 0561 record carries three fixed fields: shares 0000001000, amount
        // 000000025000 and count 00000001. They show as 1,000 and 1.
        QVERIFY(ok(term_->gatesim().ctl("send all 0561 0000 000000100000000002500000000001")));
        QTRY_VERIFY_WITH_TIMEOUT(
            w->fundStatusText().contains(QString::fromUtf8("總成交股數︰1,000")), 10000);
        QVERIFY(w->fundStatusText().contains(QString::fromUtf8("成交總筆數︰1")));
        // The trade details open the trade history window.
        dialogs_.shown.clear();
        // Column ColHigh of row 0 opens the trade details, which register under their own tag.
        w->cellDoubleClick(0, ColHigh);
        QTRY_VERIFY_WITH_TIMEOUT(logic().registry().FindByTag(svc::tag::tradeHistory), 5000);
        QVERIFY(!shown("此功能尚未提供"));
        // Closing unregisters the window.
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!market(), 5000);
    }
};

QTEST_MAIN(MarketDisplayTest)
#include "marketdisplay_qtest.moc"
