// The records and file lines of order entry and the order list: new order, change, deletion,
// their answer, the order query and its answer, the order file, the batch import line and the
// status export line. Described once here; built and read only through these tables. The change
// notice (C07), the market data query and answer (C31, C32) live with the market order book
// (orders/bookformats.h), the trade notice (C24) with the shell (records::TradeNotice).
#pragma once

#include "shell/records.h"

#include <optional>
#include <string>

namespace orders {

// Records.
// 0301 O01: resend, seq, broker, terminal, orderNo, account, stock, unit, side, price,
// quantity; 67 bytes.
extern const RecordLayout NewOrder;
// 0302 O02: resend, seq, marketSeq, quantity (to take off); 43 bytes.
extern const RecordLayout ChangeOrder;
// 0303 O03: resend, seq, marketSeq; 35 bytes.
extern const RecordLayout DeleteOrder;
// 0320 O20: seq (echoed), openQuantity, marketSeq; 42 bytes.
extern const RecordLayout OrderAnswer;
// 0505 C05: header only.
extern const RecordLayout OrderListQuery;
// 0506 C06: fileCode.
extern const RecordLayout OrderListAnswer;

// File lines.
// The order file of C06: stock, orderNo, broker, marketSeq, account, unit, side, price,
// quantity (open, shares), trader, time; 57 bytes.
extern const LineLayout OrderListLine;
// A batch import line (49 bytes, then CR LF or LF CR): marketSeq, operation, account, stock,
// side, price, quantity, broker, user. Read as text: the import checks the forms itself.
extern const LineLayout ImportLine;
inline constexpr std::size_t kImportRecordLength = 51; // the line and its two-byte line end
// A status export line (50 bytes, then CR LF): marketSeq, account, stock, side, price,
// quantity, broker, status, user.
extern const LineLayout ExportLine;

// The text the order list passes to the order entry for a change (64 bytes): terminal (1, not
// read), orderNo (4), account (7), stock (6), sideText (8, "買"/"賣"), price (7), quantity (8,
// shares before the change), unitText (8, "張"/"股"), marketSeq (7), broker (8).
extern const LineLayout ChangeText;

// The longest order and trade sequence number a record carries (five digits).
inline constexpr int kMaxOrderSeq = 99999;

// What a new order record carries besides its header.
struct NewOrderFields {
    std::string originId;         // "0000" + the sending window's id
    std::string time;             // "hhmmss"; empty: now
    bool resend = false;          // "Y" at offset 22
    int seq = 0;                  // order and trade sequence number, 1..99999
    std::string broker;           // 4
    std::string terminalCode;     // 1; blank when the login gave none
    std::string orderNo;          // up to 4 of 0-9, A-Z, a-z; padded with "0" on the left
    std::string account;          // up to 7 digits; padded with "0" on the left
    std::string stock;            // up to 6
    char unit = '1';              // '1' lots, '2' shares
    char side = '1';              // '1' buy, '2' sell, '3'/'4' over-limit buy/sell
    long long priceCents = 0;     // price x 100
    long long quantityShares = 0; // in shares
};

// The O01 record of both order windows; nullopt when a number does not fit its field (sequence
// number outside 1..99999, price or quantity too large or negative).
std::optional<std::string> BuildNewOrder(const NewOrderFields &f);

// The O02 record; nullopt when the sequence number or the quantity does not fit.
std::optional<std::string> BuildChangeOrder(const std::string &originId, const std::string &time,
                                            int seq, const std::string &marketSeq,
                                            long long takeOffShares);
// The O03 record; nullopt when the sequence number does not fit.
std::optional<std::string> BuildDeleteOrder(const std::string &originId, const std::string &time,
                                            int seq, const std::string &marketSeq);

// A record with its resend flag (offset 22) set to "Y" (O01, O02, O03).
std::string MarkResend(std::string record);
// The order and trade sequence number a request (O01, O02, O03) or its answer (O20) carries,
// as its five bytes; empty when the record is too short.
std::string RequestSeqOf(const std::string &record);

} // namespace orders
