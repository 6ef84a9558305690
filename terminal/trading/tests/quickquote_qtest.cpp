// The quick quotation window on screen, against FakeMainService: opened by a sheet through
// OpenQuickQuote and placed beside it, brought forward with another stock, the fill rule on
// leaving a price, F12 sending the four records, answers shown, and closing telling the sheet
// and the main window.

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/records.h"
#include "shell/registry.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "shell/texthelpers.h"
#include "testsupport/fake_context.h"
#include "trading/quickquote_access.h"
#include "trading/quickquote_view.h"
#include "trading/quoteformats.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

// A stand-in for the quotation sheet: it records the dispatch codes it is given.
class DummySheet : public TChildWindow {
  public:
    // Registers under the quotation sheet's tag and appends every dispatch code it receives to
    // codes, which the closing test compares against the single closed notice.
    explicit DummySheet(MainService &main) : TChildWindow(main, svc::tag::quotation) {}
    std::vector<int> codes;

  protected:
    void onDispatch(int code, const std::string &) override { codes.push_back(code); }
};

// Writes two stocks, one with a four-character code and one with a six-character code, each linked
// to broker 1020, and loads them into the tables. It then logs in with quoteSeq 41, so the first
// record the window sends carries sequence 00042.
void Prepare(FakeMainService &main) {
    const std::string folder = main.folders().systemData;
    std::string stocks;
    // Each stock line is the code padded to six, then "01", then the cp950 name padded to sixteen,
    // the whole padded to 77 characters and followed by "TWD" and CRLF.
    for (const auto &[code, name] : {std::pair{"6416", "瑞祺"}, std::pair{"123456", "六碼"}})
        stocks += PadRightTo(PadRightTo(code, 6) + "01" + PadRightTo(cp950::lit(name), 16), 77) +
                  "TWD\r\n";
    WriteWholeFile(folder + "017", stocks);
    // Each line of 008 is the code padded to six followed by the broker number, padded to 38
    // characters.
    WriteWholeFile(folder + "008",
                   PadRightTo("6416  1020", 38) + "\r\n" + PadRightTo("1234561020", 38) + "\r\n");
    main.tables.setFolder(folder);
    main.tables.setEdition(Edition::Trading);
    main.tables.LoadStocks();
    main.tables.LoadIntroBrokers();
    LoginCounters counters;
    counters.quoteSeq = 41;
    main.login(counters);
}

// Finds a named child widget at any depth. A missing name aborts the whole run with qFatal instead
// of returning null, so callers can use the result directly.
template <class T> T *child(QWidget *w, const char *name) {
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

} // namespace

class QuickQuoteWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test gets the recording dialog service so no real message box blocks it; cleanup
    // removes it again.
    void init() { setDialogService(&recorded_); }
    void cleanup() { setDialogService(nullptr); }

    void opens_beside_the_sheet_and_comes_forward_with_the_next_stock() {
        FakeMainService main;
        Prepare(main);
        DummySheet sheet(main);
        sheet.move(120, 90);
        sheet.resize(400, 300);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        QPointer<QWidget> opened = OpenQuickQuote(sheet, nullptr, "6416");
        auto *w = qobject_cast<TConQuoteFrm *>(opened.data());
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QString::fromUtf8("報價"));
        QVERIFY(w->isWindow());
        // The window is placed at an offset of (30,150) from the sheet's client origin, in global
        // coordinates.
        QCOMPARE(w->pos(), sheet.mapToGlobal(QPoint(0, 0)) + QPoint(30, 150));
        QCOMPARE(main.registry().FindByTag(svc::tag::quickQuotation), w);
        auto *combo = child<QComboBox>(w, "cboStockID");
        // Only the two stocks written by Prepare are offered.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QString::fromUtf8("6416  -瑞祺"));
        QCOMPARE(child<QLabel>(w, "lblMsg")->text(),
                 QString::fromUtf8("報價-無價格時將刪除現有報價"));

        // A typed price here lets the next open show that switching the stock clears the fields.
        child<QLineEdit>(w, "cedtBuyPrice")->setText(QStringLiteral("12"));
        // Opening again while the window exists returns that same window, now showing the new
        // stock.
        QCOMPARE(OpenQuickQuote(sheet, w, "123456"), w);
        QCOMPARE(combo->currentText(), QString::fromUtf8("123456-六碼"));
        QCOMPARE(child<QLineEdit>(w, "cedtBuyPrice")->text(), QString());
        w->close();
    }

    void a_left_price_fills_the_ask_and_f12_sends_four_records() {
        FakeMainService main;
        Prepare(main);
        DummySheet sheet(main);
        auto *w = qobject_cast<TConQuoteFrm *>(OpenQuickQuote(sheet, nullptr, "6416"));
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));

        auto *bid = child<QLineEdit>(w, "cedtBuyPrice");
        // Typing "10" and leaving runs the fill: the bid is formatted to 10.00 and the ask becomes
        // 10.52 (10 / 0.95 = 10.526, truncated). Both sides get 5 lots, the default for a price
        // under 20.
        QTest::keyClicks(bid, QStringLiteral("10"));
        QTest::keyClick(bid, Qt::Key_Return); // leaving the field
        QCOMPARE(bid->text(), QStringLiteral("10.00"));
        QCOMPARE(child<QLineEdit>(w, "cedtSellPrice")->text(), QStringLiteral("10.52"));
        QCOMPARE(child<QLineEdit>(w, "cedtBuyVolume1")->text(), QStringLiteral("5"));
        QCOMPARE(child<QLineEdit>(w, "cedtSellVolume1")->text(), QStringLiteral("5"));
        // Lots take five digits at most.
        auto *lots = child<QLineEdit>(w, "cedtSellVolume1");
        lots->clear();
        // Of six keystrokes only five digits remain; the sixth is refused.
        QTest::keyClicks(lots, QStringLiteral("123456"));
        QCOMPARE(lots->text(), QStringLiteral("12345"));
        lots->setText(QStringLiteral("6"));

        // F12 first sends the two deletions, side 1 then side 2, and then the two entries. Their
        // sequence numbers run from 00042 to 00045, continuing from quoteSeq 41. Each entry ends
        // with the side digit, the price padded to seven characters, and the shares as a signed
        // eight-digit count, so 6 lots becomes +00006000.
        QTest::keyClick(w, Qt::Key_F12);
        const std::vector<std::string> sent = main.records();
        QCOMPARE(sent.size(), std::size_t(4));
        const std::string head = w->originId() + "163005" + "0000";
        QCOMPARE(sent[0], "0802" + head + "N000426416  1");
        QCOMPARE(sent[1], "0802" + head + "N000436416  2");
        QCOMPARE(sent[2], "0801" + head + "N000446416  10010.00+00005000");
        QCOMPARE(sent[3], "0801" + head + "N000456416  20010.52+00006000");

        // Answers arrive as records (240) and as code 311 alike.
        auto answer = [&](const char *seq) {
            // The answer's reference is the sequence number followed by "1", as in the sent
            // records.
            return BuildRecord(quote::Answer, {"0810", w->originId(), "163006", "0000"},
                               {{"reference", std::string(seq) + "1"}});
        };
        // Sequence 00045 is matched to the ask entry and 00042 to the bid deletion; the label
        // shows the latest answer.
        w->ReceiveDispatchData(svc::dispRecord, answer("00045"));
        QCOMPARE(child<QLabel>(w, "lblMsg")->text(), QString::fromUtf8("報價-報賣價完成 "));
        w->ReceiveDispatchData(TConQuoteFrm::kDispRecordAlso, answer("00042"));
        QCOMPARE(child<QLabel>(w, "lblMsg")->text(), QString::fromUtf8("報價-刪除報買價完成 "));

        // The delete button deletes the two sides with a price.
        QTest::mouseClick(child<QPushButton>(w, "btnDelete"), Qt::LeftButton);
        // Both prices are still filled, so the delete button adds two deletion records to the four
        // already sent.
        QCOMPARE(main.records().size(), std::size_t(6));
        w->close();
    }

    void closing_tells_the_sheet_and_the_main_window_and_frees_itself() {
        FakeMainService main;
        Prepare(main);
        DummySheet sheet(main);
        QPointer<QWidget> w = OpenQuickQuote(sheet, nullptr, "6416");
        QVERIFY(w);
        // The handle text is captured before closing, because the command sent at close carries
        // it.
        const std::string handle = WindowRegistry::HandleText(qobject_cast<TConQuoteFrm *>(w));
        w->close();
        // Closing posts exactly one dispatch to the sheet, the quick-quote-closed notice.
        QCOMPARE(sheet.codes, std::vector<int>{svc::dispQuickQuoteClosed});
        QVERIFY(main.commands.back() ==
                std::make_pair(svc::cmdChildClose, std::string("338,") + handle));
        // The window leaves the registry at close, before it is destroyed.
        QVERIFY(!main.registry().FindByTag(svc::tag::quickQuotation));
        // Destruction is deferred, so the QPointer only goes null once the DeferredDelete events
        // have been processed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());

        // A sheet that went first is not told.
        auto *sheet2 = new DummySheet(main);
        // The window is built directly and its sheet is deleted before it closes. Closing must
        // then skip the sheet, but it still sends the child-close command and still frees itself.
        QPointer<TConQuoteFrm> orphan = new TConQuoteFrm(main, sheet2, nullptr);
        delete sheet2;
        orphan->close();
        QVERIFY(main.commands.back().first == svc::cmdChildClose);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(orphan.isNull());
    }

    void dispatch_0500_brings_the_window_forward() {
        FakeMainService main;
        Prepare(main);
        DummySheet sheet(main);
        auto *w = qobject_cast<TConQuoteFrm *>(OpenQuickQuote(sheet, nullptr, "6416"));
        QVERIFY(w);
        w->showMinimized();
        QTRY_VERIFY(w->isMinimized());
        // A bring-to-front dispatch with an empty payload restores a minimised window. QTRY polls
        // because window-state changes arrive asynchronously.
        w->ReceiveDispatchData(TConQuoteFrm::kDispBringToFront, std::string());
        QTRY_VERIFY(!w->isMinimized());
        QVERIFY(w->isVisible());
        w->close();
    }

  private:
    RecordingDialogs recorded_;
};

QTEST_MAIN(QuickQuoteWindowTest)
#include "quickquote_qtest.moc"
