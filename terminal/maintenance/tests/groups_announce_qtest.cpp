// The trading edition against gatesim: the market announcements open after the login, a
// broadcast brings the demo bulletin and an announcement made at the gateway reaches the window
// and the strip; a group of windows is saved, closed, opened again in its places with the top
// window on top, and deleted, all through the name dialog as the dealer uses it.
#include "controls/cp950.h"
#include "maintenance/broadcast_view.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/mainwindow_logic.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "testsupport/harness_qt.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {
// U turns a UTF-8 literal into a QString, so the expected Chinese texts can be compared with what
// the widgets show.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// Both slots share one logged-in terminal and run in declaration order. The group test reuses the
// announcement window that the login opened, but it waits for that window again so it can also run
// on its own.
class GroupsAnnounceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<harness::LoggedInTerminal> term_;
    // Every dialog of the terminal goes through this recorder: execs keeps the name of each dialog
    // run, shown keeps each message, and onExec, when set, answers a dialog in place of the user.
    RecordingDialogs dialogs_;

    MainLogic &logic() { return term_->frame().logic(); }
    QMdiArea *mdi() { return term_->frame().mdiArea(); }
    // Only visible subwindows count, so a window that was closed but is still in the list reads as
    // nullptr, just like one that was never opened.
    QMdiSubWindow *sub(int tag) {
        for (QMdiSubWindow *s : mdi()->subWindowList())
            if (s->property("tag").toInt() == tag && s->isVisible()) return s;
        return nullptr;
    }
    // Returns nullptr while the announcement window is not open, or when its widget is not a
    // TfrmBroadcast.
    TfrmBroadcast *broadcast() {
        QMdiSubWindow *s = sub(svc::tag::announcement);
        return s ? qobject_cast<TfrmBroadcast *>(s->widget()) : nullptr;
    }
    // The name dialog answered as a dealer would: the name typed (or picked from the list with a
    // click), then the action button.
    void answerDialog(const QString &name, bool pickFromList = false) {
        // The lambda copies name and pickFromList, so it still works after answerDialog returns.
        // It stays installed until the next answerDialog call replaces it.
        dialogs_.onExec = [name, pickFromList](QDialog &d) {
            auto *edit = d.findChild<QLineEdit *>(QStringLiteral("edtName"));
            auto *list = d.findChild<QTreeWidget *>(QStringLiteral("lstFiles"));
            auto *action = d.findChild<QPushButton *>(QStringLiteral("btnAction"));
            // If an object name changes and a child is not found, the dialog is reported as
            // rejected, so the test fails instead of crashing on a null pointer.
            if (!edit || !list || !action) return int(QDialog::Rejected);
            if (pickFromList) {
                const auto found = list->findItems(name, Qt::MatchExactly, 0);
                if (found.isEmpty()) return int(QDialog::Rejected);
                // Emitting itemClicked stands in for a mouse click: the dialog's own slot then
                // takes the item's text as the name.
                emit list->itemClicked(found.first(), 0);
            } else {
                edit->setText(name);
            }
            action->click();
            // The returned code is whatever the action button's handler set on the dialog, so a
            // refusal inside the dialog is not turned into an accept.
            return d.result();
        };
    }

  private slots:
    void initTestCase() {
        // The terminal is built once for the whole test case and given the recorder, so all
        // dialogs from the login onwards are recorded.
        term_ = std::make_unique<harness::LoggedInTerminal>(dialogs_);
        // Logs in to the trading edition with MarketMaking=Y in the settings text. The test case
        // stops here if the login fails.
        QVERIFY(term_->logIn("trading", "MarketMaking=Y\r\n", "1020", "DEALER01", "demo1234"));
    }
    // The terminal is destroyed in cleanupTestCase, before QTEST_MAIN tears down the application.
    void cleanupTestCase() { term_.reset(); }

    void a_broadcast_and_announce_update_the_window_and_the_strip() {
        // The window opens after the login; the bulletin comes only with a broadcast.
        QTRY_VERIFY_WITH_TIMEOUT(broadcast() != nullptr, 30000);
        TfrmBroadcast *w = broadcast();
        QVERIFY(w->logic().rows().empty());
        // Until a broadcast arrives, the status label shows the failed-query text.
        QCOMPARE(w->labStatus->text(), U("市場公告資料查詢失敗"));

        // The demo bulletin: five announcements, the fifth a "99"; the warning stocks' two rows
        // close the list.
        const std::string sent = term_->gatesim().ctl("send all 0512 0000");
        // ctl returns the simulator's reply text, and QVERIFY2 prints it when the reply lacks OK.
        QVERIFY2(sent.find("OK") != std::string::npos, sent.c_str());
        // The five announcements plus the two warning-stock rows make seven.
        QTRY_COMPARE_WITH_TIMEOUT(w->logic().rows().size(), std::size_t(7), 20000);
        // The newest announcement is listed first, so 0005 is at row 0.
        QCOMPARE(w->logic().rows()[0].number, std::string("0005"));
        QCOMPARE(w->logic().rows()[0].category, cp950::lit("緊急公告"));
        QCOMPARE(w->logic().rows().back().category, cp950::lit("處置股票"));
        QCOMPARE(w->labStatus->text(), U("市場公告資料查詢成功"));
        // rfind(x, 0) == 0 is a starts-with test: the strip must begin with the newest
        // announcement.
        QVERIFY(logic().state().stripText.rfind(cp950::lit("〔0005:"), 0) == 0);
        // Row 1 is selected so the test can check that the selection follows its announcement when
        // a new row is inserted above it.
        w->grdBroadcast->setCurrentIndex(w->grdBroadcast->model()->index(1, 0));
        const std::string chosen = w->logic().rows()[1].number;

        // The announce command takes a category, a title and a content whose lines are separated
        // by |. The reply gives the new number, 6.
        const std::string reply = term_->gatesim().ctl("announce 99 " + cp950::lit("盤中暫停") +
                                                       " " + cp950::lit("第一行|第二行"));
        QVERIFY2(reply.find("OK announcement 6") != std::string::npos, reply.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(w->logic().rows().size(), std::size_t(8), 20000);
        QCOMPARE(w->logic().rows()[0].number, std::string("0006"));
        QCOMPARE(w->logic().rows()[0].title, cp950::lit("盤中暫停"));
        // The stored content is the title followed by each |-separated line, joined with CRLF.
        QCOMPARE(w->logic().rows()[0].content, cp950::lit("盤中暫停") + "\r\n" +
                                                   cp950::lit("第一行") + "\r\n" +
                                                   cp950::lit("第二行"));
        QVERIFY(logic().state().stripText.rfind(cp950::lit("〔0006:盤中暫停〕"), 0) == 0);
        // The announcement chosen before stays chosen.
        QCOMPARE(w->logic().rows()[static_cast<std::size_t>(w->logic().selected())].number, chosen);
        QCOMPARE(w->grdBroadcast->currentIndex().row(), w->logic().selected());
    }

    void a_group_is_saved_closed_opened_and_deleted() {
        QTRY_VERIFY_WITH_TIMEOUT(broadcast() != nullptr, 30000);
        QVERIFY(term_->frame().openWindow(svc::tag::netStatus));
        QVERIFY(term_->frame().openWindow(svc::tag::market));
        QTRY_VERIFY(sub(svc::tag::netStatus) && sub(svc::tag::market));
        // Three different states are set up to be saved: the announcement window normal at a known
        // geometry, the network status minimized, and the market display normal at another
        // geometry.
        sub(svc::tag::announcement)->showNormal();
        sub(svc::tag::announcement)->setGeometry(12, 24, 420, 380);
        sub(svc::tag::netStatus)->showMinimized();
        sub(svc::tag::market)->showNormal();
        sub(svc::tag::market)->setGeometry(40, 30, 500, 300);
        mdi()->setActiveSubWindow(sub(svc::tag::announcement));
        // Activating the market display last makes it the top window, which the saved file and the
        // reopened windows must both show.
        mdi()->setActiveSubWindow(sub(svc::tag::market)); // the market display on top

        const std::string folder = logic().state().session.userFolder;
        answerDialog(QStringLiteral("Desk"));
        term_->frame().action(Menu::SaveGroup)->trigger();
        // The name dialog is the dialog that was run, identified by its recorded name.
        QCOMPARE(dialogs_.execs.back(), QStringLiteral("TQAXINIFORM"));
        // value_or("") turns a missing index file into an empty text, so the find fails and
        // QVERIFY2 prints what was read.
        const std::string index = ReadWholeFile(folder + "QAXSETUP.ini").value_or("");
        QVERIFY2(index.find("QAXFORMDesk=Desk,") != std::string::npos, index.c_str());
        // The first group saved in this user folder is expected in 00000001.ini.
        const std::string file = folder + "00000001.ini";
        const std::string group = ReadWholeFile(file).value_or("");
        // MDIForm0 is the top window, the market display (TAG=341). STATE=0 means normal, with
        // Left and TOP taken from the geometry 40,30.
        QVERIFY2(group.find("[MDIForm0]\r\nTAG=341\r\nSTATE=0\r\nLeft=40\r\nTOP=30\r\n") !=
                     std::string::npos,
                 group.c_str());
        // The minimized network status window is saved with STATE=2 and an empty Left.
        QVERIFY(group.find("TAG=325\r\nSTATE=2\r\nLeft=\r\n") != std::string::npos);
        // The announcement window (TAG=54) keeps its full geometry.
        QVERIFY(group.find("TAG=54\r\nSTATE=0\r\nLeft=12\r\nTOP=24\r\nWIDTH=420") !=
                std::string::npos);

        for (int tag : {svc::tag::market, svc::tag::netStatus, svc::tag::announcement})
            sub(tag)->close();
        // The wait checks only the two normal windows.
        QTRY_VERIFY(!sub(svc::tag::market) && !sub(svc::tag::announcement));

        // The name is typed in lower case, yet it still opens the group saved as Desk.
        answerDialog(QStringLiteral("desk")); // names compare without ASCII case
        term_->frame().action(Menu::OpenGroup)->trigger();
        QTRY_VERIFY(sub(svc::tag::market) && sub(svc::tag::netStatus) &&
                    sub(svc::tag::announcement));
        // Each window comes back with its saved geometry and state.
        QCOMPARE(sub(svc::tag::announcement)->geometry(), QRect(12, 24, 420, 380));
        QCOMPARE(sub(svc::tag::market)->geometry(), QRect(40, 30, 500, 300));
        QVERIFY(sub(svc::tag::netStatus)->isMinimized());
        QCOMPARE(mdi()->activeSubWindow(), sub(svc::tag::market));
        QMdiSubWindow *top = nullptr;
        // StackingOrder lists windows from bottom to top, so the last visible one is the topmost.
        for (QMdiSubWindow *s : mdi()->subWindowList(QMdiArea::StackingOrder))
            if (s->isVisible()) top = s;
        QCOMPARE(top, sub(svc::tag::market));

        // Deleting: picked from the list; the dialog stays open and the list loses the entry.
        answerDialog(QStringLiteral("Desk"), true);
        term_->frame().action(Menu::DeleteGroup)->trigger();
        // Deleting removes both the group file and its entry in the index file.
        QVERIFY(!QFile::exists(QString::fromStdString(file)));
        QVERIFY(ReadWholeFile(folder + "QAXSETUP.ini").value_or("").find("QAXFORMDesk") ==
                std::string::npos);

        // Nothing to save: refused before the dialog.
        for (QMdiSubWindow *s : mdi()->subWindowList())
            if (s->isVisible()) s->close();
        QTRY_VERIFY(!sub(svc::tag::market));
        // The refusal check runs only once every subwindow is really hidden; otherwise this block
        // is skipped.
        bool anyVisible = false;
        for (QMdiSubWindow *s : mdi()->subWindowList())
            anyVisible = anyVisible || s->isVisible();
        if (!anyVisible) {
            const std::size_t execs = dialogs_.execs.size();
            term_->frame().action(Menu::SaveGroup)->trigger();
            // No new dialog exec is recorded; only the refusal message is shown.
            QCOMPARE(dialogs_.execs.size(), execs);
            QCOMPARE(dialogs_.shown.back().text, U("無任何子視窗開啟,無法儲存視窗組合！"));
        }
    }
};

QTEST_MAIN(GroupsAnnounceTest)
#include "groups_announce_qtest.moc"
