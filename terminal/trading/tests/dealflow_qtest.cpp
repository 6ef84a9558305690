// One click trade followed through the terminal against gatesim's demo market, as DEALER01 of
// 1020: from the best orders of all stocks to the one-stock window of 6401, the best ask
// double-clicked and confirmed; then the result window, the market order book (and its
// maintenance view), the market display's trade columns and the ticker all show the trade.

#include "controls/cp950.h"
#include "orders/bookaccess.h"
#include "orders/marketbook.h"
#include "orders/orderbook_view.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/mainwindow_menus.h"
#include "shell/refdata.h"
#include "shell/registry.h"
#include "testsupport/harness_qt.h"
#include "trading/dealing_view.h"
#include "trading/market_view.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using dealing::DealingLogic;

namespace {

std::string trimmed(const std::string &s) {
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

} // namespace

class DealFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    MainLogic &main() { return term_->frame().logic(); }
    TfrmNewTrade2 *windowOf(const std::string &choice) {
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            if (auto *w = qobject_cast<TfrmNewTrade2 *>(s->widget()))
                if (w->logic().choice() == choice) return w;
        return nullptr;
    }
    TfrmMarket *market() {
        return dynamic_cast<TfrmMarket *>(main().registry().FindByTag(svc::tag::market));
    }
    std::string marketCell(const std::string &code, int column) {
        TfrmMarket *w = market();
        const int row = w ? w->logic().rowOf(code) : -1;
        return row < 0 ? std::string("<none>") : trimmed(w->logic().cell(row, column));
    }
    // The maintenance view's listing of one stock.
    QString orderBookListing(const char *code) {
        auto views = term_->frame().findChildren<TfrmOrderDB *>();
        if (views.isEmpty()) {
            // 顯示維護資料 brings the view up.
            term_->frame().action(Menu::ShowMaintenance)->trigger();
            views = term_->frame().findChildren<TfrmOrderDB *>();
        }
        if (views.isEmpty()) return QStringLiteral("<no view>");
        TfrmOrderDB *v = views.front();
        v->fillStocks();
        const int at = v->stockBox()->findData(QByteArray(code));
        if (at < 0) return QStringLiteral("<no stock>");
        v->stockBox()->setCurrentIndex(at);
        v->memo()->clear();
        v->dumpSelected();
        return v->memo()->toPlainText();
    }
    // The ticker's entry of a stock: 《code  hh:mm:ss  price》.
    std::string tickerEntry(const std::string &code) {
        const std::string key = cp950::lit("《") + code + "  ";
        for (const std::string &t : main().state().tickerEntries)
            if (t.compare(0, key.size(), key) == 0) return t;
        return {};
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", "Time Out=10\r\nMarketMaking=Y\r\n", "1020", "DEALER01",
                             "demo1234"));
        QTRY_VERIFY_WITH_TIMEOUT(main().state().menus.enabled(Menu::BtnDealing), 30000);
    }
    void cleanupTestCase() { term_.reset(); }

    void a_click_trade_shows_everywhere() {
        // The market display, loaded, and the ticker on the strip.
        QAction *marketItem = term_->frame().action(Menu::Market);
        QTRY_VERIFY_WITH_TIMEOUT(marketItem->isEnabled(), 30000);
        marketItem->trigger();
        QVERIFY(market());
        QTRY_VERIFY_WITH_TIMEOUT(
            market()->logic().buttonsEnabled() && market()->logic().rowOf("6401") >= 0, 20000);
        main().service(svc::cmdStripText, "ticker");

        // All stocks, then 6401 alone from its code.
        term_->frame().action(Menu::Dealing)->trigger();
        QTRY_VERIFY(windowOf("####"));
        TfrmNewTrade2 *all = windowOf("####");
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                all->logic().reload();
                for (int r = 0; r < all->logic().rowCount(); ++r)
                    if (all->logic().cellText(r, DealingLogic::StockCol) == "6401") row = r;
                return row >= 0;
            }(),
            20000);
        const std::string bestAsk = all->logic().cellText(row, DealingLogic::SPrice);
        all->logic().doubleClick(row, DealingLogic::StockCol);
        QTRY_VERIFY(windowOf("6401"));
        TfrmNewTrade2 *one = windowOf("6401");
        QTRY_VERIFY_WITH_TIMEOUT(!one->logic().sells().empty(), 10000);
        const auto ask = one->logic().sells().front();
        QVERIFY(!ask.blank());
        const std::string seq = ask.marketSeq;
        QCOMPARE(trimmed(one->logic().cellText(0, DealingLogic::SPrice)), trimmed(bestAsk));
        const QString askPrice = QString::fromStdString(trimmed(bestAsk));
        QVERIFY2(orderBookListing("6401").contains(QString::fromStdString(seq)),
                 qPrintable(orderBookListing("6401")));

        auto *book = dynamic_cast<book::MarketBook *>(marketBook());
        QVERIFY(book);
        QVERIFY(book->QuantityUpTo("6401", seq, "2") > 0);

        // The best ask clicked and confirmed.
        one->logic().doubleClick(0, DealingLogic::SPrice);
        QCOMPARE(one->confirmations().size(), std::size_t(1));
        TConTrdFrm *c = one->confirmations().front();
        const long long shares = c->txtVolume->text().remove(QLatin1Char(',')).toLongLong();
        QVERIFY(shares > 0);
        QTest::keyClicks(c->txtPassword, QStringLiteral("demo1234"));
        QTest::keyClick(c->txtPassword, Qt::Key_Return);

        // The result window.
        QTRY_VERIFY_WITH_TIMEOUT(!term_->frame().findChildren<TfrmTradeResult *>().isEmpty(),
                                 10000);
        TfrmTradeResult *r = term_->frame().findChildren<TfrmTradeResult *>().back();
        QCOMPARE(r->Label1->text(), QString::fromUtf8("交易股票:6401") +
                                        cp950::toUnicode(main().referenceData().StockName("6401")));
        QCOMPARE(r->LabBuySale->text(), QString::fromUtf8("己方買進"));
        QCOMPARE(r->Label3->text(), QString::fromUtf8("交易價格:") + askPrice);
        QCOMPARE(r->Label5->text(), QString::fromUtf8("狀態:成交"));
        QTRY_VERIFY(one->confirmations().empty());

        // The market order book: the order is gone, the last price is the trade's.
        // (The order's removal and the trade's price come in separate notices.)
        QTRY_VERIFY_WITH_TIMEOUT(book->QuantityUpTo("6401", seq, "2") < 0, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            orderBookListing("6401").contains(QString::fromUtf8("成交 ") + askPrice),
            qPrintable(askPrice + QLatin1Char('\n') + orderBookListing("6401")), 10000);
        // ... and the one-stock window no longer lists it.
        QTRY_VERIFY_WITH_TIMEOUT(one->logic().indexOf(seq.c_str(), false) < 0, 10000);

        // The market display's trade columns for 6401 (from the trade notice).
        QTRY_COMPARE_WITH_TIMEOUT(marketCell("6401", market::ColLast), askPrice.toStdString(),
                                  10000);
        QCOMPARE(marketCell("6401", market::ColLastLots), std::to_string(shares / 1000));
        QCOMPARE(marketCell("6401", market::ColLastOdd),
                 std::to_string(1000 + shares % 1000).substr(1));
        QVERIFY(marketCell("6401", market::ColTime) != "-");

        // The ticker on the strip.
        const std::string tail = "  " + askPrice.toStdString() + cp950::lit("》");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::string e = tickerEntry("6401");
                return e.size() > tail.size() &&
                       e.compare(e.size() - tail.size(), tail.size(), tail) == 0;
            }(),
            10000);
        r->btnOK->click();
        QTRY_VERIFY(term_->frame().findChildren<TfrmTradeResult *>().isEmpty());
    }
};

QTEST_MAIN(DealFlowTest)
#include "dealflow_qtest.moc"
