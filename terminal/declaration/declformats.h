// The declaration edition's file formats: the message-channel records of the declaration file
// conversation (F05 upload notice, F06 its answer), the fixed-width lines of the order-detail and
// allocation files, the file sets of both windows, and the checks of lines from outside.
//
// Every line is a code page 950 byte string; offsets and widths count bytes. A line shorter than
// its layout reads the fields beyond its end as empty and is never read past its end.
#pragma once

#include "shell/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace decl {

// ---- records ----

// The profile group of the declaration records.
extern const LayoutGroup kDeclarationGroup;
// F05 upload notice ("0105"): the file code of the uploaded file.
extern const RecordLayout UploadNotice;
// F06 answer to F05 ("0106"): file code, accepted lines (5), rejected lines (5); the order
// upload's answer carries only the header's status.
extern const RecordLayout UploadNoticeAnswer;

// ---- lines ----

// Order-detail line (118 bytes; query, import, upload and answer file). The answer file adds
// the result code at offset 118. Prices and amounts carry four implied decimals.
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

// ---- texts from outside ----

// The first fault of a text as code page 950: a control byte, a byte that cannot start a
// character, or a lead byte without a valid trail byte. Empty when the text is sound.
std::string Cp950Fault(std::string_view text);

} // namespace decl
