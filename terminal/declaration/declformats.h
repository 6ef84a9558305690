// The declaration edition's file formats: the message-channel records of the declaration file
// conversation (F05 upload notice, F06 its answer), the fixed-width lines of the order-detail and
// allocation files, the file sets of both windows, and the checks of lines from outside.
//
// Every line is a code page 950 byte string; offsets and widths count bytes. A line shorter than
// its layout reads the fields beyond its end as empty and is never read past its end.
#pragma once

#include "shell/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decl {

// ---- records ----

// F05 upload notice ("0105"): the file code of the uploaded file.
extern const RecordLayout UploadNotice;
// F06 answer to F05 ("0106"): file code, accepted lines (5), rejected lines (5); the order
// upload's answer carries only the header's status.
extern const RecordLayout UploadNoticeAnswer;
// Makes the declaration records known to FindLayout (idempotent).
void RegisterDeclarationLayouts();

// ---- lines ----

struct LineField {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
    bool number = false; // padded left with "0"; texts are padded right with blanks
};

struct LineLayout {
    std::string_view name;
    std::size_t length; // the line's length without the line end
    std::vector<LineField> fields;

    const LineField &field(std::string_view name) const;
    // The bytes of a field; shorter or empty when the line ends inside or before it.
    std::string raw(std::string_view line, std::string_view name) const;
    // The field without blanks around it.
    std::string text(std::string_view line, std::string_view name) const;
    // Writes a field into line (grown with blanks to the layout's length first): texts padded
    // right with blanks, numbers left with "0", cut to the width on a character boundary.
    void set(std::string &line, std::string_view name, std::string_view value) const;
};

// Order-detail line (118 bytes; query, import, upload and answer file). The answer file adds
// the result code at offset 118.
extern const LineLayout OrderLine;
// Original trade line (file 060/06A, 61 bytes).
extern const LineLayout TradeLine;
// Allocation line (98 bytes; upload, import and export file). The answer file (062/06C) adds
// result (4), new trade sequence number (7) and unit price (9).
extern const LineLayout AllocationLine;
// Completed declaration line (file 063/06D, 111 bytes).
extern const LineLayout CompletedLine;

// Key of the order-detail line: its order sequence number.
std::string OrderKey(std::string_view line);
// Key of a trade, allocation or completed line: account + stock + side + original trade number.
std::string TradeKey(const LineLayout &layout, std::string_view line);

// ---- file sets ----

struct OrderFileSet {
    std::string queryCode, queryName;
    std::string uploadCode, uploadName;
    std::string answerCode, answerName;
    std::string importLength; // "120": the line length including the line end
};
OrderFileSet OrderFiles(bool previousDay);

struct DealFileSet {
    std::string tradesCode, tradesName;
    std::string uploadCode, uploadName;
    std::string answerCode, answerName;
    std::string completedCode, completedName;
    std::string importLength; // "100"
};
DealFileSet DealFiles(bool previousDay);

// ---- files and texts ----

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

// The first fault of a text as code page 950: a control byte, a byte that cannot start a
// character, or a lead byte without a valid trail byte. Empty when the text is sound.
std::string Cp950Fault(std::string_view text);

// "yyyymmdd" as "yyyy/mm/dd" (other texts unchanged).
std::string SlashDate(std::string_view yyyymmdd);
// A number with four implied decimals ("000000012345000") as "1234.5000"; text that is not
// digits unchanged (trimmed).
std::string ImpliedDecimal4(std::string_view digits);
// A whole number without leading zeros ("00001000" -> "1000", "0" stays); other texts trimmed.
std::string PlainNumber(std::string_view digits);
// "B" -> "買", "S" -> "賣" (code page 950); any other value unchanged.
std::string SideText(std::string_view side);

} // namespace decl
