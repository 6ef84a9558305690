// The declaration sheet against gatesim's market, trading edition of a market maker's desk:
// DEALER01 of 1020 opens 成交申報 and sees the day's declarations; a row accepted and then
// refreshed by its trade notice; a row gatesim refuses (price outside the limits) with its
// text; rows the sheet refuses never leave the terminal; an answer held past the time-out,
// resent (one declaration only) or given up (its late answer still lands on the row); the
// batch import and an export.
#include "controls/cp950.h"
#include "controls/rowtable.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/refdata.h"
#include "shell/textfiles.h"
#include "testsupport/harness_qt.h"
#include "trading/tradedecl_view.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QtTest>
#include <memory>

using namespace declare;

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// A row as the dealer fills it: counterparty 9100 (recommends nothing), its account with the
// check digit, a stock 1020 recommends.
DeclRow Row(const std::string &price, const std::string &lots = "1",
            const std::string &account = "1234569") {
    DeclRow r;
    r.broker = "9100";
    r.account = account;
    r.stock = r.stockCell = "6410";
    r.side = "1";
    r.price = price;
    r.lots = lots;
    r.odd = "0";
    r.intermediary = "N";
    r.status = New;
    return r;
}

} // namespace

class TradeDeclTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    RecordingDialogs dialogs_;

    TTrade *sheet() {
        for (QMdiSubWindow *s : term_->frame().mdiArea()->subWindowList())
            if (auto *t = qobject_cast<TTrade *>(s->widget())) return t;
        return nullptr;
    }
    TradeDeclLogic &logic() { return sheet()->logic(); }
    const DeclRow &last() { return logic().rows().back(); }
    int sentDeclarations() {
        int n = 0;
        for (const std::string &line : logic().activity())
            if (line.rfind("C->S:0701", 0) == 0) ++n;
        return n;
    }
    // Adds a row and declares; waits until the sheet is idle again.
    bool declare(const DeclRow &row) {
        logic().rows().push_back(row);
        logic().declare();
        QTest::qWait(50);
        for (int i = 0; i < 300 && logic().busy(); ++i)
            QTest::qWait(50);
        return !logic().busy();
    }
    bool asked(const char *utf8) {
        for (const auto &s : dialogs_.shown)
            if (s.text.contains(QString::fromUtf8(utf8))) return true;
        return false;
    }
    // Ticks the answer wait until the time-out question has been asked.
    void timeOut() {
        dialogs_.shown.clear();
        for (int i = 0; i < 60 && logic().busy() && !asked("是否重送"); ++i)
            sheet()->answerWait().tick();
        QVERIFY(asked("是否重送"));
    }
    int occurrences(const std::string &text, const std::string &part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++n;
        return n;
    }

  private slots:
    void initTestCase() {
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        QVERIFY(term_->logIn("trading", "MarketMaking=Y\r\n", "1020", "DEALER01", "demo1234"));
    }
    void cleanupTestCase() { term_.reset(); }

    void the_sheet_opens_with_the_days_declarations() {
        // The sheet asks with the user's trader code, which the trader list after the login
        // brings.
        QTRY_VERIFY_WITH_TIMEOUT(!term_->frame().logic().state().session.traderCode.empty(), 30000);
        QAction *item = term_->frame().action(Menu::TradeDeclaration);
        QVERIFY(item && item->isEnabled());
        item->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(sheet() != nullptr, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            logic().message().rfind(L("查詢共"), 0) == 0,
            (cp950::toUnicode(logic().message()) + QStringLiteral(" / ") +
             QString::fromLatin1(logic().activity().empty() ? std::string()
                                                            : logic().activity().back()))
                .toUtf8()
                .constData(),
            30000);
        QVERIFY(!logic().busy());
        bool first = false, second = false;
        for (const DeclRow &r : logic().rows()) {
            QCOMPARE(r.status, int(Accepted));
            if (r.declNo == "8000001") {
                first = true;
                QCOMPARE(r.side, std::string("1"));
                QCOMPARE(r.intermediary, std::string("N"));
            }
            if (r.declNo == "8000002") {
                second = true;
                QCOMPARE(r.intermediary, std::string("Y"));
            }
        }
        QVERIFY(first && second);
        // Declared rows are read-only.
        QVERIFY(!logic().editable(0, ColPrice));
    }

    void a_row_is_accepted_and_refreshed_by_its_trade_notice() {
        QVERIFY(declare(Row("13.30")));
        QCOMPARE(last().status, int(Accepted));
        QCOMPARE(last().declNo.size(), std::size_t(7));
        QVERIFY(last().declNo != "8000001" && last().declNo != "8000002");
        // gatesim's C24 of 1020's leg reaches the sheet after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(logic().message(), L("接獲成交通知"), 10000);
        QCOMPARE(last().status, int(Accepted));
        QCOMPARE(last().price, std::string("13.30"));
        QCOMPARE(last().lots, std::string("1"));
    }

    void a_row_gatesim_refuses_shows_the_text() {
        QVERIFY(declare(Row("99.00")));
        QCOMPARE(last().status, int(Refused));
        QCOMPARE(last().statusCode, std::string("0705"));
        const std::string text = sheet()->context().errorText("0702", "0705");
        QVERIFY(!text.empty());
        QCOMPARE(logic().message(), text);
        QCOMPARE(logic().rowHint(logic().rowCount() - 1), text);
        QVERIFY(logic().errorSign());
    }

    void rows_the_sheet_refuses_never_reach_gatesim() {
        // The refused row is taken out first: it would go out again.
        logic().rows().pop_back();
        const int before = sentDeclarations();
        const struct {
            DeclRow row;
            const char *message;
        } cases[] = {{Row("13.30", "1", "1234567"), "客戶帳號不正確"},
                     {Row("13.30", "0"), "數量欄位不正確"},
                     {Row("0.00"), "價格欄位不正確或買>賣"}};
        for (const auto &c : cases) {
            QVERIFY(declare(c.row));
            QCOMPARE(logic().message(), L(c.message));
            QCOMPARE(last().status, int(New));
            logic().rows().pop_back();
        }
        QTest::qWait(200);
        QCOMPARE(sentDeclarations(), before);
    }

    void a_held_answer_resent_declares_once() {
        term_->gatesim().ctl("hold 0702 1");
        logic().rows().push_back(Row("13.25", "2"));
        logic().declare();
        QTRY_VERIFY(logic().busy());
        dialogs_.answers = {DialogService::Answer::Yes};
        timeOut();
        // The same record again with the resend flag.
        QVERIFY(logic().activity().back().rfind("C->S:0701", 0) == 0);
        QCOMPARE(logic().activity().back().substr(5 + 22, 1), std::string("Y"));
        QTRY_VERIFY_WITH_TIMEOUT(!logic().busy(), 10000);
        QCOMPARE(last().status, int(Accepted));
        const std::string number = last().declNo;
        // The held first answer comes late: the same number, nothing shifts.
        term_->gatesim().ctl("release 0702");
        QTest::qWait(300);
        QCOMPARE(last().declNo, number);
        QVERIFY(!logic().busy());
        const std::string shown = term_->gatesim().ctl("market show 6410");
        QVERIFY2(occurrences(shown, number) == 1, shown.c_str());
    }

    void a_held_answer_given_up_lands_late() {
        term_->gatesim().ctl("hold 0702 1");
        logic().rows().push_back(Row("13.20", "3"));
        logic().declare();
        QTRY_VERIFY(logic().busy());
        dialogs_.answers = {DialogService::Answer::No};
        timeOut();
        QVERIFY(!logic().busy());
        QCOMPARE(last().status, int(NoAnswer));
        QCOMPARE(logic().message(), L("伺服器遲未回應"));
        term_->gatesim().ctl("release 0702");
        QTRY_COMPARE_WITH_TIMEOUT(last().status, int(Accepted), 10000);
        QCOMPARE(last().declNo.size(), std::size_t(7));
        QVERIFY(!logic().busy());
    }

    void a_batch_is_imported_declared_and_exported() {
        dialogs_.answers.clear();
        const std::string line = std::string("6410  ") + "00001" + "500" + "001330" + "S" + "9100" +
                                 "1234569" + "00077" + "Y";
        QVERIFY(WriteWholeFile(sheet()->context().uploadFolder() + "U06", line + "\r\n"));
        const int before = logic().rowCount();
        logic().importBatch();
        QCOMPARE(logic().rowCount(), before + 1);
        QCOMPARE(last().status, int(New));
        QCOMPARE(last().odd, std::string("500"));
        logic().declare();
        QTRY_VERIFY_WITH_TIMEOUT(!logic().busy(), 10000);
        QCOMPARE(last().status, int(Accepted));

        const std::string path = sheet()->context().downloadFolder() + "U04";
        std::remove(path.c_str());
        QVERIFY(logic().exportClass(5));
        const auto bytes = ReadWholeFile(path);
        QVERIFY(bytes);
        QCOMPARE(bytes->size() % 49, std::size_t(0));
        QVERIFY(bytes->find(last().declNo + line + "00\r\n") != std::string::npos);
    }

    void the_view_declares_from_its_menu_with_the_close_box_off() {
        // A row typed through the grid: the broker from its pick list first.
        logic().appendRow();
        QTRY_COMPARE(sheet()->model()->rowCount(), logic().rowCount());
        const int r = logic().rowCount() - 1;
        QVERIFY(!(sheet()->model()->flags(sheet()->model()->index(r, ColAccount)) &
                  Qt::ItemIsEditable));
        std::string item;
        for (const std::string &b : logic().brokerItems())
            if (b.rfind("9100", 0) == 0) item = b;
        QVERIFY(!item.empty());
        auto *m = sheet()->model();
        QVERIFY(m->setData(m->index(r, ColBroker), cp950::toUnicode(item), Qt::EditRole));
        QCOMPARE(logic().rows()[static_cast<std::size_t>(r)].broker, std::string("9100"));
        QVERIFY(m->setData(m->index(r, ColAccount), QStringLiteral("1234569"), Qt::EditRole));
        QVERIFY(m->setData(m->index(r, ColStock), QStringLiteral("6410  -x"), Qt::EditRole));
        QVERIFY(m->setData(m->index(r, ColPrice), QStringLiteral("13.10"), Qt::EditRole));
        QVERIFY(m->setData(m->index(r, ColLots), QStringLiteral("1"), Qt::EditRole));
        QVERIFY(m->setData(m->index(r, ColOdd), QStringLiteral("0"), Qt::EditRole));
        QVERIFY(logic().toggle(r, ColSide));
        QVERIFY(logic().toggle(r, ColIntermediary));
        QCOMPARE(logic().rows()[static_cast<std::size_t>(r)].status, int(New));

        // F12 through the menu; the answer is held, so the declaration stays under way.
        term_->gatesim().ctl("hold 0702 1");
        QAction *send = nullptr;
        for (QAction *a : sheet()->functionMenu()->actions())
            if (a->objectName() == QStringLiteral("miSend")) send = a;
        QVERIFY(send);
        // The menu follows the sheet's state when the window is next drawn.
        QTRY_VERIFY(send->isEnabled());
        send->trigger();
        QTRY_VERIFY2(logic().busy(), cp950::toUnicode(logic().message()).toUtf8().constData());
        QVERIFY(!send->isEnabled() || !logic().closeBoxEnabled());
        // The close box does nothing meanwhile.
        sheet()->parentWidget()->close();
        QTest::qWait(100);
        QVERIFY(sheet() != nullptr);
        term_->gatesim().ctl("release 0702");
        QTRY_VERIFY_WITH_TIMEOUT(!logic().busy(), 10000);
        QCOMPARE(logic().rows()[static_cast<std::size_t>(r)].status, int(Accepted));
    }
};

QTEST_MAIN(TradeDeclTest)
#include "tradedecl_qtest.moc"
