// Files of code page 950 text lines: splitting, whole-file reading and writing, a file another
// program holds open, and the export and import steps with their dialogs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// Lines of a file's bytes: split at "\n", a "\r" before it dropped; a last line without a line
// end counts, an empty text after the last line end does not.
std::vector<std::string> SplitLines(std::string_view bytes);
// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string &path);
// Writes bytes to a file (replacing it); false on failure.
bool WriteWholeFile(const std::string &path, std::string_view bytes);
// True when a file exists and another program holds it open so that it cannot be opened for
// reading and writing.
bool FileHeldOpen(const std::string &path);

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
