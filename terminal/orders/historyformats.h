// The records and file lines of the order and trade history windows: the order history query
// and answer (C10, C11) with the order history file, the trade history query and answer (C22,
// C23) with the trade history file. The trader list query and answer (C20, C21), its file line
// and the trade notice (C24) are the shell's (records::). Described once here; the declaration
// sheet reads the trade history file through the same table.
#pragma once

#include "shell/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace orders {

// Records.
// 0510 C10: stock, broker, trader, account, startTime, endTime; 56 bytes.
extern const RecordLayout OrderHistoryQuery;
// 0511 C11: fileCode (with status "0000").
extern const RecordLayout OrderHistoryAnswer;
// 0522 C22: stock, broker, trader, account, startTime, endTime, tradeKind; 57 bytes.
extern const RecordLayout TradeHistoryQuery;
// 0523 C23: fileCode (with status "0000").
extern const RecordLayout TradeHistoryAnswer;

// File lines.
// The order history file (one line per order event, oldest first): stock, orderNo, broker,
// marketSeq, account, unit, side, price, quantity (the event's shares), trader, event, time;
// 58 bytes.
extern const LineLayout OrderHistoryLine;
// The trade history file (one line per leg of the asking firm): tradeKind, counterBroker,
// trader, orderSeq, account, stock, side, price, quantity, tradeSeq, time (hhmmss + hundredths),
// status (a declaration's status code); 70 bytes.
extern const LineLayout TradeHistoryLine;

// The code that stands for the whole firm in an order history query: the broker code's first
// three characters + "0", or its first two + "00" when it starts with "9" (9201 -> 9200,
// 116A -> 1160). Empty when the code is shorter than four characters.
std::string HeadOfficeCode(std::string_view brokerCode);

// True for an empty time field or exactly six digits.
bool IsQueryTime(std::string_view text);

// What a history query asks for; an empty field means "all".
struct HistoryQueryFields {
    std::string originId;  // "0000" + the asking window's id
    std::string time;      // "hhmmss"; empty: now
    std::string stock;     // up to 6
    std::string broker;    // 4; empty: the whole firm
    std::string trader;    // trader number, up to 5
    std::string account;   // up to 7
    std::string startTime; // "hhmmss" or empty
    std::string endTime;   // "hhmmss" or empty
    char tradeKind = '?';  // trade history only: '1', '4', '5' or '?' for all
};

// The C10 record; loggedBroker gives the head office code for the whole firm. Nullopt when a
// time is neither empty nor six digits, or a field is longer than its width.
std::optional<std::string> BuildOrderHistoryQuery(const HistoryQueryFields &f,
                                                  std::string_view loggedBroker);
// The C22 record ("????" for the whole firm). Nullopt as for C10, or for another trade kind.
std::optional<std::string> BuildTradeHistoryQuery(const HistoryQueryFields &f);

// The three-character file code of a C11, C21 or C23 answer when it is made of letters and
// digits only; empty otherwise (a code that could name another file is never used).
std::string HistoryFileCode(const RecordLayout &answer, std::string_view record);

} // namespace orders
