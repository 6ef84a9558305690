// The print preview's page painting: every page is printed, long lines wrap, nothing crashes
// on the offscreen platform.
#include "controls/printpreview.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

class PrintPreviewTest : public QObject {
    Q_OBJECT
  private slots:
    void pages_print_to_a_document() {
        QTemporaryDir dir;
        QString pdf = dir.path() + "/out.pdf";
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // The 300-character run on page one has to wrap, and page two carries a tab and the text
        // "&amp;".
        std::vector<QString> pages = {QString::fromUtf8("第一頁\r") + QString(300, 'x'),
                                      QString::fromUtf8("第二頁\tTAB\r&amp;")};
        printpreview::paintPages(&printer, pages, true);
        QFileInfo info(pdf);
        QVERIFY(info.exists());
        // A PDF above 1000 bytes is taken as a sign that the pages were painted, not just that an
        // empty file was opened.
        QVERIFY(info.size() > 1000);
    }

    void the_hook_replaces_the_dialog() {
        std::vector<QString> seen;
        bool landscape = false;
        // With a hook set, show hands the pages and the orientation to the hook instead of opening
        // the dialog.
        printpreview::hook = [&](const std::vector<QString> &p, bool l) {
            seen = p;
            landscape = l;
        };
        printpreview::show({QStringLiteral("a"), QStringLiteral("b")}, true);
        // The hook is cleared right after the call, so it does not outlive this test.
        printpreview::hook = nullptr;
        QCOMPARE(seen.size(), size_t(2));
        QVERIFY(landscape);
    }
};

QTEST_MAIN(PrintPreviewTest)
#include "printpreview_qtest.moc"
