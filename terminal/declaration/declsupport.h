// Pieces both declaration windows share: the printed report layout, the export and import file
// steps with their dialogs, the information texts with a time.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace decl {

// The report lines of a list: title line (55 blanks + title), the date line, frames of 162 "=",
// the header, a "-" frame, one line per row (each cell padded left with blanks to its width,
// never cut, cells joined by one blank) and the closing frame. dashAfterHeader adds the "-"
// line after the header.
std::vector<std::string> ReportLines(const std::string &title,
                                     const std::vector<std::string> &headers,
                                     const std::vector<int> &widths,
                                     const std::vector<std::vector<std::string>> &rows,
                                     const std::string &dateSlashed, bool dashAfterHeader);

// Export step after the file was chosen: a file held open elsewhere, an existing file to be
// overwritten (Yes only) and the write itself, with the dialogs of the windows. caption is the
// window's caption (code page 950). True when written.
bool WriteExportFile(QWidget *parent, const std::string &caption, const std::string &path,
                     const std::string &bytes);

// Import step after the file was chosen: a missing file and a file held open elsewhere are
// refused with their dialogs; otherwise the file's bytes.
std::optional<std::string> ReadImportFile(QWidget *parent, const std::string &caption,
                                          const std::string &path);

// A message box with the title "提示" (code page 950 text).
void Notice(QWidget *parent, const std::string &text);
// An OK/Cancel question with the title "提示"; true for OK.
bool Confirm(QWidget *parent, const std::string &text);

} // namespace decl
