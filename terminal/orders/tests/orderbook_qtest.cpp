// The market order book as the main window runs it: the window-table row's start creates the one
// book and registers it for the session, a later login rebuilds the same object, the session's
// end stops its timer, and its maintenance view lists a stock and only hides when closed.
#include "controls/cp950.h"
#include "orders/bookaccess.h"
#include "orders/orderbook_view.h"
#include "shell/records.h"
#include "shell/registry.h"
#include "shell/session_services.h"
#include "shell/textfiles.h"
#include "shell/windowtable.h"
#include "testsupport/fake_context.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

class OrderBookTest : public QObject {
    Q_OBJECT

    FakeMainService main;

    void login() {
        main.login();
        WriteWholeFile(main.folders().systemData + "017",
                       "6500  01ALPHA           \r\n6501  01BETA            \r\n");
        WriteWholeFile(main.folders().systemData + "008",
                       "6500  1020TRADER    02 27001000  00100\r\n"
                       "6501  1020TRADER    02 27001000  00100\r\n");
        main.tables.setFolder(main.folders().systemData);
        main.tables.setEdition(Edition::Trading);
        main.tables.LoadStocks();
        main.tables.LoadIntroBrokers();
    }
    void logout() {
        if (main.services) runSessionEndHooks(main, *main.services);
        main.services.reset();
    }
    static std::string answer(const std::string &fc, const std::string &origin,
                              const std::string &code) {
        return fc + origin + "163005" + "0000" + code;
    }

  private slots:
    // Both slots share the one `main`, and QtTest runs them in declaration order. This slot must
    // come first: it logs in and creates the book that the next slot fetches through
    // `OrderBookService::instance()`.
    void start_creates_the_book_and_later_logins_rebuild_it_in_place() {
        const WindowRow *row = findWindow(svc::tag::orderBook);
        QVERIFY(row);
        // `HiddenService` placement means the row's `start` builds the book with no visible
        // window; the view comes later from `row->factory`.
        QCOMPARE(row->placement, Placement::HiddenService);
        QVERIFY(row->start);
        login();
        row->start(main);
        OrderBookService *service = OrderBookService::instance();
        QVERIFY(service);
        book::MarketBook *first = &service->book();
        // The one book object is both the session's `MarketBookOps` and the `DispatchTarget`
        // registered under the order-book tag, so the two casts must point at the same address.
        QCOMPARE(marketBook(), static_cast<MarketBookOps *>(first));
        QCOMPARE(main.registry().FindByTag(svc::tag::orderBook),
                 static_cast<DispatchTarget *>(first));
        QCOMPARE(first->orderList().size(), std::size_t(2));
        const std::vector<std::string> sent = main.records();
        // Starting sends three records. The first carries the book's origin id at offsets 4 to 11,
        // right after the four-character function code, which is the layout `answer` rebuilds.
        QCOMPARE(sent.size(), std::size_t(3));
        const std::string origin = service->context().originId();
        QCOMPARE(sent[0].substr(4, 8), origin);
        QVERIFY(service->ticking());

        // An answer routed to the book's window id asks for the file with that id.
        main.registry()
            .FindByTag(svc::tag::orderBook)
            ->ReceiveDispatchData(svc::dispRecord, answer("0532", origin, "M01"));
        QCOMPARE(main.transfers.size(), std::size_t(1));
        QCOMPARE(main.transfers[0].formId, origin);
        QCOMPARE(main.transfers[0].path, main.folders().download + "M01");

        // Logout stops the downloads; the next login rebuilds the same book, hidden.
        logout();
        QVERIFY(!service->ticking());
        QVERIFY(!first->downloading());
        login();
        row->start(main);
        QCOMPARE(OrderBookService::instance(), service);
        QCOMPARE(&service->book(), first);
        QCOMPARE(marketBook(), static_cast<MarketBookOps *>(first));
        QCOMPARE(main.registry().FindByTag(svc::tag::orderBook),
                 static_cast<DispatchTarget *>(first));
        // `main` is not reset between logins, so the record count builds up: three from the first
        // start plus three from the rebuild gives six.
        QCOMPARE(main.records().size(), std::size_t(6));
        QVERIFY(first->downloading(book::MarketBook::Orders));
        QVERIFY(service->ticking());
    }

    // Depends on the previous slot having left the service started and logged in; `instance()`
    // would be null otherwise.
    void the_face_lists_a_stock_and_closing_only_hides_it() {
        OrderBookService *service = OrderBookService::instance();
        QVERIFY(service);
        book::MarketBook &b = service->book();
        const std::string origin = service->context().originId();
        std::string line = "6500  T000110300000001110010.0000005000090000";
        WriteWholeFile(main.folders().download + "O01", line + "\r\n");
        // A 0504 answer names the order file "O01" that was just written to the download folder.
        // `onFileAck` with status "0000" then lets the book read it, which puts the completion
        // message in the view's memo.
        b.onRecord(answer("0504", origin, "O01"));
        b.onFileAck("0000O01");

        const WindowRow *row = findWindow(svc::tag::orderBook);
        QMdiArea mdi;
        auto *face = qobject_cast<TfrmOrderDB *>(row->factory(main, nullptr));
        QVERIFY(face);
        QCOMPARE(face->windowTitle(), QStringLiteral("委託單維護"));
        QCOMPARE(face->stockBox()->count(), 2);
        // The combo item joins the code and name from the 017 table written at login: "6500" with
        // "ALPHA" and its padding dropped.
        QCOMPARE(face->stockBox()->itemText(0), QStringLiteral("6500ALPHA"));
        QVERIFY(face->memo()->toPlainText().contains(QStringLiteral("委託資料處理完成")));
        face->findChild<QPushButton *>(QStringLiteral("btnClear"))->click();
        QVERIFY(face->memo()->toPlainText().isEmpty());
        face->findChild<QPushButton *>(QStringLiteral("btnQuery"))->click();
        // A query lists the stored O01 line indented by two spaces.
        QVERIFY(face->memo()->toPlainText().contains(
            QStringLiteral("  6500T000110300000001110010.0000005000090000")));

        QMdiSubWindow *sub = mdi.addSubWindow(face);
        // `WA_DeleteOnClose` is set on purpose. The two guards below show that closing still only
        // hides the frame and the view, and sends no child-close command.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        mdi.show();
        sub->show();
        QPointer<QMdiSubWindow> guard(sub);
        QPointer<TfrmOrderDB> faceGuard(face);
        QVERIFY(sub->close());
        // Flushes any pending `deleteLater`. If close had scheduled a deletion, the guards would
        // be null after this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard && faceGuard);
        QVERIFY(!sub->isVisible());
        QVERIFY(!main.sent(svc::cmdChildClose));
        // 顯示維護資料 brings the kept frame back as the main window brings any frame to front.
        sub->showNormal();
        face->show();
        QVERIFY(face->isVisible());
        // Progress lines reach the open view.
        b.Rebuild();
        QVERIFY(face->memo()->toPlainText().contains(QStringLiteral(":查詢所有委託資料 C03-C04")));
        // Close never deleted the subwindow, so it is freed here; the view goes with it as its
        // child.
        delete sub;
    }

    // Stops the book's timer through the session end hooks before the application exits.
    void cleanupTestCase() { logout(); }
};

QTEST_MAIN(OrderBookTest)
#include "orderbook_qtest.moc"
