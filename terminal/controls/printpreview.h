// The print preview of text pages: each page is drawn into a rectangle 1 inch from the paper's
// left and top edges, 8 inches wide (portrait) or 11 inches (landscape), breaking long lines at
// word boundaries and expanding tabs; shown in a modal preview with page navigation and a print
// button.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace printpreview {

// Draws the pages on a printer (one page each).
void paintPages(QPrinter *printer, const std::vector<QString> &pages, bool landscape);
// Shows the modal preview. Tests replace `hook` to see the pages without a dialog.
void show(const std::vector<QString> &pages, bool landscape, QWidget *parent = nullptr);
extern std::function<void(const std::vector<QString> &, bool)> hook;

} // namespace printpreview
