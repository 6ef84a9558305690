/*
 * Builds the shared fixed-width report and wraps the export and import file steps in dialogs.
 * ReportLines lays out rows with fixed indents and frames. WriteExportFile and ReadImportFile
 * check the chosen file, warn or ask through dialogs(), and then write or read the whole file.
 * Texts stay in code page 950 until cp950::toUnicode converts them for a dialog.
 */
#include "declaration/declsupport.h"

#include "controls/cp950.h"
#include "declaration/declformats.h"
#include "shell/dialogs.h"
#include "shell/texthelpers.h"

#include <filesystem>

namespace decl {

namespace {
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

std::vector<std::string> ReportLines(const std::string &title,
                                     const std::vector<std::string> &headers,
                                     const std::vector<int> &widths,
                                     const std::vector<std::vector<std::string>> &rows,
                                     const std::string &dateSlashed, bool dashAfterHeader) {
    // Cells shorter than their width get blanks in front, so they are right-aligned; longer cells
    // stay whole, and a cell beyond the widths list gets width 0. For example, width 5 and "12"
    // give "   12".
    auto lineOf = [&](const std::vector<std::string> &cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t w = i < widths.size() ? static_cast<std::size_t>(widths[i]) : 0;
            std::string cell = cells[i];
            if (cell.size() < w) cell.insert(0, w - cell.size(), ' ');
            if (i) out += ' ';
            out += cell;
        }
        return out;
    };
    std::vector<std::string> lines;
    lines.push_back(std::string(55, ' ') + title);
    lines.push_back(std::string(121, ' '));
    // The date line is indented by 135 blanks, past the 121-blank spacer lines and inside the
    // 162-character frame.
    lines.push_back(std::string(135, ' ') + L("列表日期:") + dateSlashed);
    lines.push_back(std::string(121, ' '));
    lines.push_back(std::string(162, '='));
    lines.push_back(lineOf(headers));
    if (dashAfterHeader) lines.push_back(std::string(162, '-'));
    for (const auto &r : rows)
        lines.push_back(lineOf(r));
    lines.push_back(std::string(162, '='));
    return lines;
}

void Notice(QWidget *parent, const std::string &text) {
    dialogs().message(parent, DialogService::Kind::Information, cp950::toUnicode(text),
                      QString::fromUtf8("提示"));
}

bool Confirm(QWidget *parent, const std::string &text) {
    // True only when the dialog returns Answer::Yes.
    return dialogs().message(parent, DialogService::Kind::Question, cp950::toUnicode(text),
                             QString::fromUtf8("提示")) == DialogService::Answer::Yes;
}

bool WriteExportFile(QWidget *parent, const std::string &caption, const std::string &path,
                     const std::string &bytes) {
    namespace fs = std::filesystem;
    // The error_code overloads do not throw; an error reads as false, so the file counts as
    // absent.
    std::error_code ec;
    if (fs::exists(path, ec)) {
        // A file held open is refused before the overwrite question is ever asked.
        if (FileHeldOpen(path)) {
            dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path +
                                                     L("檔案開啟中,請關閉後再執行程式!")));
            return false;
        }
        // Any answer other than Yes cancels the export without writing.
        if (dialogs().message(parent, DialogService::Kind::Question,
                              cp950::toUnicode(caption + "\r\r" + L("檔案已存在！是否覆蓋該檔【") +
                                               path + L("】？"))) != DialogService::Answer::Yes)
            return false;
    }
    if (!WriteWholeFile(path, bytes)) {
        dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path) +
                                    QString::fromUtf8(" 檔案寫入失敗!"));
        return false;
    }
    dialogs().information(
        parent, cp950::toUnicode(caption + "\r\r" + L("完成檔案匯出作業[") + path + "]!"));
    return true;
}

std::optional<std::string> ReadImportFile(QWidget *parent, const std::string &caption,
                                          const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // is_regular_file is also false for a folder, so choosing one shows the missing-file message.
    if (!fs::is_regular_file(path, ec)) {
        dialogs().error(parent,
                        cp950::toUnicode(caption + "\r\r" + path +
                                         L("無此檔案,請確認檔案名稱正確後，再執行檔案匯入功能!")));
        return std::nullopt;
    }
    if (FileHeldOpen(path)) {
        dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path +
                                                 L("檔案開啟中,請關閉後再執行檔案匯入功能!")));
        return std::nullopt;
    }
    std::optional<std::string> bytes = ReadWholeFile(path);
    // A failed read shows the held-open text and still returns the empty optional, so the caller
    // stops.
    if (!bytes)
        dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path +
                                                 L("檔案開啟中,請關閉後再執行檔案匯入功能!")));
    return bytes;
}

} // namespace decl
