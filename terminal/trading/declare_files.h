// The declaration sheet's files: the batch import file U06 (38-byte lines plus CR LF) and the
// export lines of U04 or a chosen file (declaration number, the row's import line, the last two
// digits of its status code, CR LF; 49 bytes).
//
// Texts are code page 950 bytes.
#pragma once

#include "trading/declare_logic.h"

#include <string>
#include <string_view>
#include <vector>

namespace declare {

inline constexpr std::size_t kImportLineBytes = 40; // 38 + CR LF
inline constexpr std::size_t kExportLineBytes = 49; // 7 + 38 + 2 + CR LF

// One U06 line (without CR LF) as a new row (status 1). Every field is checked for its form
// (digits, "B"/"S", "Y"/"N", no blank field, code page 950 text); whether the broker and stock
// are known is left to the row check. False with the reason when the line is bad.
bool ParseImportLine(std::string_view line, DeclRow &row, std::string &reason);

// A whole U06 file. The length must be a multiple of 40 ("<name> 檔案長度不正確 [len/40]")
// and every line end CR LF; the first bad line stops the import with
// "匯入資料錯誤, 請檢查後重新匯入", its line number ("第 n 行") and the reason.
struct ImportResult {
    std::vector<DeclRow> rows;
    bool ok = true;
    std::string error;
};
ImportResult ParseImportFile(std::string_view bytes, const std::string &fileName);

// The row's 38-byte import line; the row's export line (49 bytes with CR LF).
std::string ImportLineOf(const DeclRow &row);
std::string ExportLineOf(const DeclRow &row);

// The export classes 1..5: status 3, status 4-6, rows without a declaration number, rows with
// one, every row (empty rows never).
std::string ExportClassName(int cls);
bool InExportClass(int cls, const DeclRow &row);

} // namespace declare
