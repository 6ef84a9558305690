/*
 * Converts declaration rows to and from fixed-width lines. ParseImportFile cuts a U06 file into
 * 40-byte lines, checks each line end and hands the first 38 bytes to ParseImportLine, which
 * checks every field's form and builds a new row. ParseImportLine reads field positions from the
 * DeclareImportLine layout. ImportLineOf writes the fields back at widths 6, 5, 3, 6, 1, 4, 7, 5
 * and 1 (38 bytes), and ExportLineOf puts the declaration number before that line and two status
 * digits after it.
 */
#include "trading/declare_files.h"

#include "controls/cp950.h"
#include "shell/records.h"
#include "shell/texthelpers.h"
#include "trading/declareformats.h"

namespace declare {

namespace {

std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

// Zero-fills to width, or keeps only the last width digits when the number is longer: Pad(7, 3)
// gives "007" and Pad(123456, 5) gives "23456".
std::string Pad(long long v, std::size_t width) {
    std::string s = std::to_string(v);
    if (s.size() >= width) return s.substr(s.size() - width);
    return std::string(width - s.size(), '0') + s;
}

// Cuts a field by its layout offset and width; the line must already have the layout's full
// length, which ParseImportLine checks before any field is read.
std::string Field(std::string_view line, std::string_view name) {
    const std::size_t at = DeclareImportLine.offsetOf(name);
    const auto width = static_cast<std::size_t>(DeclareImportLine.field(name).width);
    return std::string(line.substr(at, width));
}

// Digits without the leading zeros ("0" for all zeros).
std::string Plain(const std::string &digits) {
    // For example, "000" gives "0" and "00120" gives "120".
    const std::size_t nz = digits.find_first_not_of('0');
    return nz == std::string::npos ? "0" : digits.substr(nz);
}

} // namespace

// The checks run in a fixed order and the first one that fails gives the reason. The stock is
// trimmed before its space test, so padding after the code passes but a space inside it is
// refused. The broker field is not trimmed, so any space in it is refused.
bool ParseImportLine(std::string_view line, DeclRow &row, std::string &reason) {
    if (line.size() != DeclareImportLine.length()) {
        reason = L("長度不正確");
        return false;
    }
    if (!IsPrintableCp950(line)) {
        reason = L("含有無效字元");
        return false;
    }
    const std::string stock = Trim(Field(line, "stock"));
    const std::string lots = Field(line, "lots"), odd = Field(line, "odd");
    const std::string price = Field(line, "price"), side = Field(line, "side");
    const std::string broker = Field(line, "broker"), account = Field(line, "account");
    const std::string carried = Field(line, "carried");
    const std::string intermediary = Field(line, "intermediary");
    if (stock.empty() || stock.find(' ') != std::string::npos) {
        reason = L("股票代號不正確");
        return false;
    }
    if (!AllDigits(lots) || !AllDigits(odd)) {
        reason = L("數量欄位不正確");
        return false;
    }
    if (!AllDigits(price)) {
        reason = L("價格欄位不正確");
        return false;
    }
    if (side != "B" && side != "S") {
        reason = L("買賣別不正確");
        return false;
    }
    if (broker.find(' ') != std::string::npos) {
        reason = L("交易券商不正確");
        return false;
    }
    if (!AllDigits(account)) {
        reason = L("客戶帳號不正確");
        return false;
    }
    if (!AllDigits(carried)) {
        reason = L("序號不正確");
        return false;
    }
    if (intermediary != "Y" && intermediary != "N") {
        reason = L("中介方式不正確");
        return false;
    }
    // Reset first so a reused row keeps nothing from an earlier line.
    row = DeclRow{};
    row.stock = row.stockCell = stock;
    // The price field holds hundredths: "001250" gives 1250 and then "12.50", and "000005" gives
    // "0.05".
    const long long hundredths = std::stoll(price);
    row.price = std::to_string(hundredths / 100) + "." + Pad(hundredths % 100, 2);
    row.lots = Plain(lots);
    row.odd = Plain(odd);
    // B and S become "1" and "2", the side codes CheckRow and BuildDeclareRecord work with.
    row.side = side == "B" ? "1" : "2";
    row.broker = broker;
    row.account = account;
    row.carried = carried;
    row.intermediary = intermediary;
    row.status = New;
    return true;
}

ImportResult ParseImportFile(std::string_view bytes, const std::string &fileName) {
    ImportResult r;
    // For example, 120 bytes is three lines, while 121 bytes is refused with "[121/40]" in the
    // message.
    if (bytes.size() % kImportLineBytes != 0) {
        r.ok = false;
        r.error = fileName + L(" 檔案長度不正確 [") + std::to_string(bytes.size()) + "/" +
                  std::to_string(kImportLineBytes) + "]";
        return r;
    }
    for (std::size_t at = 0, n = 1; at < bytes.size(); at += kImportLineBytes, ++n) {
        const std::string_view line = bytes.substr(at, kImportLineBytes);
        std::string reason;
        DeclRow row;
        // substr(38) of a 40-byte line is its last two bytes.
        if (line.substr(38) != "\r\n") {
            reason = L("行尾不正確");
        } else if (ParseImportLine(line.substr(0, 38), row, reason)) {
            r.rows.push_back(std::move(row));
            continue;
        }
        // The first bad line ends the import; rows parsed before it stay in r.rows, but ok is
        // false.
        r.ok = false;
        r.error = L("匯入資料錯誤, 請檢查後重新匯入") + "\r\n" + L("第 ") + std::to_string(n) +
                  L(" 行: ") + reason;
        return r;
    }
    return r;
}

// Stock and broker are trimmed, then cut or space-filled on the right. Lots, odd and price are
// zero-filled on the left, with the price in hundredths ("12.5" gives "001250"). Any side but "2"
// is written as "B". An account that is not all digits becomes seven spaces, and the carried
// number is cut or '0'-filled on the right to five bytes.
std::string ImportLineOf(const DeclRow &row) {
    std::string stock = Trim(row.stock);
    stock.resize(6, ' ');
    std::string broker = Trim(row.broker);
    broker.resize(4, ' ');
    const std::string account = Trim(row.account);
    std::string carried = row.carried.empty() ? "00000" : row.carried;
    carried.resize(5, '0');
    return stock + Pad(StrToIntDef(Trim(row.lots), 0), 5) + Pad(StrToIntDef(Trim(row.odd), 0), 3) +
           Pad(PriceHundredths(row.price).value_or(0), 6) + (row.side == "2" ? "S" : "B") + broker +
           (AllDigits(account) ? Pad(std::stoll(account), 7) : std::string(7, ' ')) + carried +
           (row.intermediary == "Y" ? "Y" : "N");
}

std::string ExportLineOf(const DeclRow &row) {
    // A declaration number that is not a number yields StrToIntDef's 0 and is written as
    // "0000000".
    const std::string declNo =
        row.declNo.empty() ? std::string(7, ' ') : Pad(StrToIntDef(row.declNo, 0), 7);
    // Only a four-character status code gives its last two characters ("0123" gives "23"); any
    // other length gives two spaces.
    const std::string code = row.statusCode.size() == 4 ? row.statusCode.substr(2) : "  ";
    return declNo + ImportLineOf(row) + code + "\r\n";
}

// Only classes 1 to 5 have a name; any other class gives an empty text.
std::string ExportClassName(int cls) {
    switch (cls) {
    case 1:
        return L("完成狀態之資料");
    case 2:
        return L("錯誤狀態之資料");
    case 3:
        return L("尚未申報之資料");
    case 4:
        return L("已申報之資料");
    case 5:
        return L("全部之資料");
    default:
        return {};
    }
}

bool InExportClass(int cls, const DeclRow &row) {
    if (row.status == Empty) return false;
    switch (cls) {
    case 1:
        return row.status == Accepted;
    case 2:
        // Class 2 relies on the status order: it takes every status from NoAnswer through Refused.
        return row.status >= NoAnswer && row.status <= Refused;
    case 3:
        return row.declNo.empty();
    case 4:
        return !row.declNo.empty();
    case 5:
        return true;
    default:
        return false;
    }
}

} // namespace declare
