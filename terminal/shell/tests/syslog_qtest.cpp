// The system message log: the list limit against the file that keeps everything, the line and
// file name formats, hiding on close and coming back for warnings, clearing and saving.

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/syslog.h"

#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file in binary mode so the \r\n endings are compared as they are; a missing file
// reads as an empty string.
std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fixed clock keeps every line's time prefix and the daily file name constant.
QDateTime fixedClock() {
    return QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7));
}

} // namespace

class SystemLogTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test slot; cleanup clears the service and the recorder, so recorded dialogs
    // and queued file names never carry over to the next slot.
    void init() { setDialogService(&dialogs_); }
    void cleanup() {
        setDialogService(nullptr);
        dialogs_ = RecordingDialogs();
    }

    // Bursts of each size reach a view as the same rows the model keeps, with the removals
    // and inserts the view is told of (a burst past the limit resets it).
    void bursts_reach_the_view_as_the_kept_lines() {
        SystemLogModel model;
        QListView view;
        view.setModel(&model);
        int next = 0;
        for (int burst : {1, 30, 69, 1, 5, 99, 100, 250, 0, 3}) {
            for (int i = 0; i < burst; ++i) {
                ++next;
                model.add("line " + std::to_string(next), next % 3);
            }
            model.publish();
            QCOMPARE(model.unpublished(), false);
            QCOMPARE(std::size_t(model.rowCount()), model.lines().size());
            QVERIFY(model.lines().size() <= std::size_t(SystemLogModel::kMaxLines));
            for (int r = 0; r < model.rowCount(); ++r)
                QCOMPARE(model.data(model.index(r)).toString().toStdString(),
                         model.lines()[std::size_t(r)].text);
            QCOMPARE(model.lines().back().text, "line " + std::to_string(next));
        }
    }

    void list_keeps_the_last_100_lines_and_the_file_all_of_them() {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::string expected;
        std::string path;
        {
            // The file is S plus the date as yyyyMMdd plus .log in the given folder, and each line
            // is "hh:mm:ss - text" ending in \r\n.
            TSystemLog log(folder, nullptr, fixedClock);
            path = log.filePath();
            QCOMPARE(path, folder + "/S20260304.log");
            for (int i = 1; i <= 150; ++i) {
                const std::string text = cp950::lit("訊息 ") + std::to_string(i);
                log.AddLog(text, i % 3);
                expected += "09:05:07 - " + text + "\r\n";
            }
            // The list shows a burst of lines at once, a moment later.
            QVERIFY(log.model().rowCount() < 100);
            QTRY_COMPARE(log.model().rowCount(), 100);
            QCOMPARE(log.model().lines().front().text, "09:05:07 - " + cp950::lit("訊息 51"));
            QCOMPARE(log.model().lines().back().level, 0);
            QCOMPARE(log.list()->currentIndex().row(), 99); // the newest line is selected
            // The row is handed to the view as Unicode text converted from the stored cp950 bytes.
            QCOMPARE(log.model().data(log.model().index(99)).toString(),
                     QString::fromUtf8("09:05:07 - 訊息 150"));
            // The file is written in the background, so this waits up to 10 seconds for every byte
            // before the exact comparison after the log is destroyed.
            QTRY_COMPARE_WITH_TIMEOUT(readBytes(path).size(), expected.size(), 10000);
        }
        QCOMPARE(readBytes(path), expected);

        // A second log of the same day appends to the file.
        {
            // A second log for the same day appends to the existing file instead of truncating it.
            TSystemLog again(folder, nullptr, fixedClock);
            again.AddLog("next run", 0);
        } // destruction writes what is still queued
        QCOMPARE(readBytes(path), expected + "09:05:07 - next run\r\n");
    }

    void levels_have_distinct_colours() {
        QSet<QRgb> plain, selected;
        for (int level = 0; level <= 2; ++level) {
            plain.insert(SystemLogModel::textColor(level).rgb());
            selected.insert(SystemLogModel::selectedTextColor(level).rgb());
        }
        // All three levels must differ in both the plain and the selected text colour.
        QCOMPARE(plain.size(), 3);
        QCOMPARE(selected.size(), 3);
    }

    void closing_hides_and_a_warning_or_error_brings_it_back() {
        QTemporaryDir dir;
        QMdiArea area;
        auto *log = new TSystemLog(dir.path().toStdString(), nullptr, fixedClock);
        QCOMPARE(log->windowTitle(), QString::fromUtf8("系統訊息"));
        QCOMPARE(log->tag(), 9999);
        QMdiSubWindow *sub = area.addSubWindow(log);
        area.show();
        sub->show();
        QVERIFY(sub->isVisible());

        // Closing the MDI frame only hides it; a level-0 line keeps it hidden, while level 1 or 2
        // shows it again, and also brings it back from minimized.
        sub->close();
        QVERIFY(!sub->isVisible());
        QCOMPARE(area.subWindowList().size(), 1); // still there, only hidden
        log->AddLog("information", 0);
        QVERIFY(!sub->isVisible());
        log->AddLog("warning", 1);
        QVERIFY(sub->isVisible());

        sub->showMinimized();
        log->AddLog("error", 2);
        QVERIFY(sub->isVisible());
        QVERIFY(!sub->isMinimized());

        // Without an MDI frame the window itself hides and returns.
        TSystemLog plain(dir.path().toStdString(), nullptr, fixedClock);
        plain.show();
        plain.close();
        QVERIFY(plain.isHidden());
        plain.AddLog("error", 2);
        QVERIFY(plain.isVisible());
    }

    void clearing_empties_the_list_but_not_the_file() {
        QTemporaryDir dir;
        TSystemLog log(dir.path().toStdString(), nullptr, fixedClock);
        for (const char *t : {"a", "b", "c"})
            log.AddLog(t, 0);
        const std::string want = "09:05:07 - a\r\n09:05:07 - b\r\n09:05:07 - c\r\n";
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(log.filePath()), want, 10000);
        QCOMPARE(log.clearAction()->text(), QString::fromUtf8("清除記錄"));
        QCOMPARE(log.clearAction()->shortcut(), QKeySequence(Qt::Key_Delete));
        // The Delete shortcut fires only with the window active and the list focused, so both are
        // set up before the key press.
        log.show();
        log.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&log));
        log.list()->setFocus();
        QTest::keyClick(log.list(), Qt::Key_Delete);
        // Clearing empties the list at once; after a short wait the file still holds all three
        // lines.
        QCOMPARE(log.model().rowCount(), 0);
        QTest::qWait(50);
        QCOMPARE(readBytes(log.filePath()), want);
    }

    void saving_writes_the_lines_of_the_list() {
        QTemporaryDir dir;
        TSystemLog log(dir.path().toStdString(), nullptr, fixedClock);
        log.AddLog(cp950::lit("與 Gateway/Msg 完成連線"), 0);
        log.AddLog("second", 2);
        const QString target = dir.filePath("saved.txt");
        // Each save takes the next queued file name; once the name is used up, the next save gets
        // none and counts as cancelled.
        dialogs_.fileNames = {target};
        QCOMPARE(log.saveAction()->text(), QString::fromUtf8("儲存資料"));
        log.saveAction()->trigger();
        QCOMPARE(readBytes(target.toStdString()), "09:05:07 - " +
                                                      cp950::lit("與 Gateway/Msg 完成連線") +
                                                      "\r\n09:05:07 - second\r\n");

        // Cancelling shows no dialog, while a write into a folder that does not exist shows one
        // Error, so exactly one dialog is recorded in all.
        QVERIFY(!log.saveLog()); // cancelled: no file name
        dialogs_.fileNames = {dir.filePath("no/such/folder/x.txt")};
        QVERIFY(!log.saveLog());
        QCOMPARE(dialogs_.shown.size(), std::size_t(1));
        QCOMPARE(dialogs_.shown[0].kind, DialogService::Kind::Error);
    }

  private:
    RecordingDialogs dialogs_;
};

QTEST_MAIN(SystemLogTest)
#include "syslog_qtest.moc"
