// The records and file line of user maintenance: the user change record and its answer (Y05,
// Y06) and the line of the firm's user file "Users.dat" (the trader list "034" with every
// field). The user query and its answer (C20, C21) are the shell's (records::).
#pragma once

#include "shell/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace maint {

// 1005 Y05: userNo, userId, password (secret), brokerNo, chineseName, lastName, firstName,
// areaCode, phone, extension, nextPermission, status, nextStatus, filler, action; 87 bytes.
extern const RecordLayout UserChange;
// 1006 Y06: header only (the status).
extern const RecordLayout UserChangeAnswer;
// A line of "Users.dat": broker, brokerName, userNo, userId, chineseName, lastName, firstName,
// areaCode, phone, extension, permission, nextPermission, status, nextStatus, brokerNo; 123
// bytes (the gateway's fields between them are skipped).
extern const LineLayout UserLine;

// Permission bits of a user, in the window's order.
struct PermissionBit {
    int bit;
    const char *today; // check box names
    const char *nextDay;
    const char *label; // UTF-8
};
extern const PermissionBit kPermissionBits[8];

// One user of the file, fields trimmed.
struct UserEntry {
    std::string broker, brokerName, userNo, userId, chineseName, lastName, firstName, areaCode,
        phone, extension;
    int permission = 0;
    int nextPermission = 0;
    char status = ' ';     // 'A', 'F', 'S' or ' '
    char nextStatus = ' '; // 'A', 'F', 'S', 'D' or ' '
    std::string brokerNo;  // five digits or empty
    std::string line;      // the line as read (sorting and display)
};

// Reads one line; nullopt when a permission number is not blank or digits (a bad line). Short
// lines read their missing fields empty.
std::optional<UserEntry> ParseUserLine(std::string_view line);

// The lines of the file sorted as the window holds them (byte order, duplicates kept; empty
// lines dropped).
std::vector<std::string> SortedUserLines(std::string_view fileBytes);

// What one change record carries.
struct UserChangeFields {
    std::string originId; // "0000" + window id
    std::string time;     // "hhmmss"
    std::string userNo;   // digits; empty for a new user ("99999")
    std::string userId;
    std::string password; // empty: unchanged (eight blanks)
    std::string brokerNo; // five digits, or the broker code when the file has none
    std::string chineseName, lastName, firstName, areaCode, phone, extension;
    int nextPermission = 0;
    char status = ' ';
    char nextStatus = ' ';
    char action = 'M'; // 'I', 'M' or 'D'
};
std::string BuildUserChange(const UserChangeFields &f);

} // namespace maint
