/*
 * Prints text pages with a monospace font (8 pt landscape, 9 pt portrait), one printer page per
 * entry, or hands the pages to the test hook instead of opening the preview dialog.
 */
#include "printpreview.h"

#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace printpreview {

std::function<void(const std::vector<QString> &, bool)> hook;

void paintPages(QPrinter *printer, const std::vector<QString> &pages, bool landscape) {
    QPainter p(printer);
    if (!p.isActive()) return;
    QFont font(QStringLiteral("Noto Sans Mono CJK TC"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(landscape ? 8 : 9);
    p.setFont(font);
    const int dpiX = printer->logicalDpiX(), dpiY = printer->logicalDpiY();
    // Page rectangle in device pixels relative to the paper; the painter's origin is the
    // printable area, so the unprintable margin is taken off.
    QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    QRectF printable = printer->pageRect(QPrinter::DevicePixel);
    const double offX = printable.left() - paper.left(), offY = printable.top() - paper.top();
    // Margins are measured from the paper edge and then shifted by the unprintable offset: at 1200
    // dpi with a 50-pixel offset, left is 1150 and the portrait right edge (9 inches) is 10750.
    const double left = dpiX * 1.0 - offX, top = dpiY * 1.0 - offY;
    const double right = dpiX * (landscape ? 12.0 : 9.0) - offX;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) printer->newPage();
        QString text = pages[i];
        // Each carriage return becomes a line break, so drawText breaks lines there.
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // The height of 1e6 gives the text no lower bound, so it is not clipped to a box.
        QRectF rect(left, top, right - left, 1e6);
        p.drawText(rect, Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop,
                   text);
    }
}

void show(const std::vector<QString> &pages, bool landscape, QWidget *parent) {
    if (hook) {
        hook(pages, landscape);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintPreviewDialog dlg(&printer, parent);
    // The lambda holds pages by reference; this works because exec() blocks until the dialog
    // closes, before show returns.
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [&pages, landscape](QPrinter *pr) { paintPages(pr, pages, landscape); });
    dlg.exec();
}

} // namespace printpreview
