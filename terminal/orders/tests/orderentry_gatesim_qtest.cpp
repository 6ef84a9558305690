// The order entry strip in the trading edition against gatesim: DEALER01 opens it from the
// menu (docked at the bottom), it loads the reference prices of the market data file, an
// order that trades at once and one that is refused with "0030", an answer held back so that
// the time-out and resend run (one order), and a late answer after "No" stepping the order
// number past the order it accepted.
#include "controls/cp950.h"
#include "orders/orderentry_view.h"
#include "orders/orderformats.h"
#include "shell/accountcheck.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/session_services.h"
#include "shell/texthelpers.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QDockWidget>
#include <QtTest>
#include <memory>

using F = orders::OrderEntryLogic::Field;
using S = orders::OrderEntryLogic::State;

class OrderEntryGatesimTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    MainLogic &logic() { return term_->frame().logic(); }
    TfrmOrder *strip() { return term_->frame().findChild<TfrmOrder *>(); }
    bool shown(const char *utf8) const {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }
    void type(const std::string &stock, const std::string &price, const std::string &lots) {
        orders::OrderEntryLogic &l = strip()->logic();
        const std::string account = "123456" + std::to_string(AccountCheckDigit("1020", "123456"));
        for (auto [f, t] : {std::pair{F::Account, account},
                            {F::Stock, stock},
                            {F::Price, price},
                            {F::Volume, lots}}) {
            l.enter(f);
            l.setText(f, t);
            l.leave(f);
        }
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", "Time Out=2\r\n", "1020", "DEALER01", "demo1234"));
        QTRY_VERIFY_WITH_TIMEOUT(logic().state().menus.enabled(Menu::BtnOrder), 30000);
    }
    void cleanupTestCase() { term_.reset(); }

    void opens_docked_at_the_bottom_with_the_reference_prices() {
        term_->frame().action(Menu::OrderEntry)->trigger();
        QTRY_VERIFY(strip());
        auto *dock = qobject_cast<QDockWidget *>(strip()->parentWidget());
        QVERIFY(dock);
        QCOMPARE(term_->frame().dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        QTRY_VERIFY_WITH_TIMEOUT(!strip()->logic().referencePrices().empty(), 15000);
        QCOMPARE(strip()->logic().text(F::OrderNo),
                 logic().sessionServices()->orderNo().substr(0, 4));
    }

    void an_order_trades_at_once_and_the_number_moves_on() {
        const std::string first = strip()->logic().text(F::OrderNo);
        // 9200 asks 13.40 for 6410: one lot trades at once.
        type("6410", "13.40", "1");
        dialogs_.shown.clear();
        dialogs_.answers = {DialogService::Answer::Yes};
        QVERIFY(strip()->logic().send());
        QTRY_VERIFY_WITH_TIMEOUT(shown("委託成功！"), 10000);
        QCOMPARE(strip()->logic().state(), S::Idle);
        QVERIFY(strip()->logic().text(F::OrderNo) > first);
        QCOMPARE(strip()->logic().text(F::OrderNo), logic().sessionServices()->orderNo());
    }

    void a_price_outside_the_limits_is_refused_with_0030() {
        type("6410", "9999", "1");
        dialogs_.shown.clear();
        dialogs_.answers = {DialogService::Answer::Yes}; // through the price warning
        QVERIFY(strip()->logic().send());
        QTRY_VERIFY_WITH_TIMEOUT(shown("若仍須以此價格下單請執行【超限單】"), 10000);
        QCOMPARE(strip()->logic().state(), S::Idle);
        QCOMPARE(strip()->logic().text(F::Price), std::string("9999.00"));
    }

    void a_held_answer_times_out_and_the_resend_makes_one_order() {
        strip()->logic().clear();
        const std::string no = strip()->logic().text(F::OrderNo);
        term_->gatesim().ctl("hold 0320 1");
        type("6410", "13.00", "1");
        dialogs_.shown.clear();
        // Yes to the resend question, Yes to the next order.
        dialogs_.answers = {DialogService::Answer::Yes, DialogService::Answer::Yes};
        QVERIFY(strip()->logic().send());
        QTRY_VERIFY_WITH_TIMEOUT(shown("訊息傳送逾時[2秒]！"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shown("委託成功！"), 15000);
        term_->gatesim().ctl("release 0320");
        QTest::qWait(500);
        // One order: the number moved on by one.
        QCOMPARE(logic().sessionServices()->orderNo(), NextAlnumCode(no));
        QCOMPARE(strip()->logic().state(), S::Idle);
    }

    void a_late_answer_after_no_steps_the_order_number() {
        strip()->logic().clear();
        const std::string no = strip()->logic().text(F::OrderNo);
        term_->gatesim().ctl("hold 0320 1");
        type("6410", "13.00", "1");
        dialogs_.shown.clear();
        dialogs_.answers = {DialogService::Answer::No};
        QVERIFY(strip()->logic().send());
        QTRY_VERIFY_WITH_TIMEOUT(shown("訊息傳送逾時[2秒]！"), 15000);
        QCOMPARE(strip()->logic().state(), S::Idle);
        QCOMPARE(logic().sessionServices()->orderNo(), no);
        term_->gatesim().ctl("release 0320");
        // The exchange accepted it: the number in use is skipped.
        QTRY_VERIFY_WITH_TIMEOUT(logic().sessionServices()->orderNo() == NextAlnumCode(no), 10000);
        QCOMPARE(strip()->logic().text(F::OrderNo), NextAlnumCode(no));
        QVERIFY(!shown("委託成功！"));
    }
};

QTEST_MAIN(OrderEntryGatesimTest)
#include "orderentry_gatesim_qtest.moc"
