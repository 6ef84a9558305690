// Text helpers of the shell for fixed-width records and small files. Every text is a code page 950
// byte string; widths and positions count bytes, and padding or cutting never splits a
// double-byte character (a character that would be cut in half is replaced by fill bytes).
//   PadRightTo / PadLeftTo   fixed-width fields (texts: PadRightTo with blanks, numbers:
//                            PadLeftTo with "0")
//   RightChars, PosFrom, Trim, GetFunCode (logs "GetFunCode < 22[n]"), IsAlnumText,
//   IsDigitText, AllDigits, IsPrintableCp950, IsFloatText, StrToFloatDef, StrToIntDef,
//   NextAlnumCode, TodayText, FileSizeOf GetIniString / SetIniString   ini access with the "AppDir"
//   / "WinDir" / "AppName" selectors ReadIniValue / WriteIniValue  ini access on a full path
//   UserFolderName / UserFolderPath  the per-user folder under the users folder
#pragma once

#include <QDate>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// True for a byte that starts a double-byte character of code page 950 (0x81-0xFE).
inline bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// The longest prefix of text that is at most width bytes and ends on a character boundary.
std::size_t Cp950CutLength(std::string_view text, std::size_t width);
// True when text holds at least one double-byte character.
bool HasDoubleByte(std::string_view text);

// Shorter text: fill bytes appended up to width; otherwise the first width bytes (a double-byte
// character cut in half at the end is replaced by a fill byte).
std::string PadRightTo(std::string_view text, int width, char fill = ' ');
// Shorter text: fill bytes put in front up to width; otherwise the first width bytes, as
// PadRightTo (a six-digit text padded to 4 keeps its first four digits).
std::string PadLeftTo(std::string_view text, int width, char fill = '0');
// The last n bytes; a trail byte whose lead byte falls outside them is left out.
std::string RightChars(std::string_view text, int n);
// 1-based position of sub in text at or after the 1-based start; 0 when absent.
int PosFrom(int start, std::string_view text, std::string_view sub);
// Text without leading and trailing bytes up to the blank (control characters and blanks).
std::string Trim(std::string_view text);
// The len bytes from the 1-based position pos1 (positions as the record tables count them);
// fewer at the end of the text, empty when pos1 is 0 or beyond it.
std::string Mid(std::string_view text, std::size_t pos1, std::size_t len);
// A decimal integer with blanks around it allowed ("-" sign, no "+", nothing else); false when
// the text is no such number or does not fit an int.
bool ParseInt(std::string_view text, int &out);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// The function code of a record (its first four bytes). A record shorter than 22 bytes has no
// valid header: "0000", and the error line "GetFunCode < 22[" + length + "]".
std::string GetFunCode(std::string_view record);

// Every byte is 0-9, A-Z or a-z (an empty text passes).
bool IsAlnumText(std::string_view text);
// Every byte is 0-9 (an empty text passes).
bool IsDigitText(std::string_view text);
// At least one byte, and every byte 0-9.
bool AllDigits(std::string_view text);
// Code page 950 text without control characters: ASCII 0x20-0x7E, or a lead byte 0x81-0xFE
// followed by a trail byte 0x40-0x7E or 0xA1-0xFE (the form of a user's import record).
bool IsPrintableCp950(std::string_view bytes);
// The text (blanks around it allowed) is a decimal floating-point number: optional sign,
// digits with at most one decimal point, optional exponent.
bool IsFloatText(std::string_view text);
double StrToFloatDef(std::string_view text, double def);
// A decimal integer (optional sign; blanks around it allowed), or "0x"/"0X"/"$" + hexadecimal;
// def when it is no number or does not fit.
int StrToIntDef(std::string_view text, int def);

// The code counted up by one in the digit order 0-9, A-Z, a-z, carrying to the left; a carry out
// of the first character is dropped ("0009" -> "000A", "00Az" -> "00B0", "zzzz" -> "0000").
std::string NextAlnumCode(std::string_view code);

// A date as "yyyymmdd" (today by default).
std::string TodayText(QDate date = QDate::currentDate());
// Size of a file in bytes, 0 when it cannot be opened.
std::int64_t FileSizeOf(const std::string &path);

// Where the selectors of GetIniString/SetIniString point: the program folder (with a trailing
// "/") and the file name of the program's settings file. Set once at start-up.
void SetIniSelectors(std::string programFolder, std::string settingsFileName);
// The file that a folder selector and a name select: folder "AppDir" is the program folder,
// anything else is a path whose folder is used; "WinDir" (the Windows folder, which this platform
// does not have) and a path without a folder select the program folder too. The name "AppName"
// is the program's settings file name.
std::string IniSelectorPath(std::string_view folder, std::string_view name);
// Reads a key with a default (the default also for a missing file or key).
std::string GetIniString(std::string_view folder, std::string_view name, std::string_view section,
                         std::string_view def, std::string_view key);
// Writes a key and saves the file at once; true when the file was written.
bool SetIniString(std::string_view folder, std::string_view name, std::string_view section,
                  std::string_view value, std::string_view key);
// Plain ini access on a full path; a missing key (or file) reads as an empty text.
std::string ReadIniValue(std::string_view section, std::string_view key, const std::string &file);
bool WriteIniValue(std::string_view section, std::string_view key, const std::string &file,
                   std::string_view value);

// The name of a user's folder under the users folder. A user ID with a double-byte character is
// written in standard Base64 (line breaks after every 76 characters) with every "/" turned into
// "A"; so is an ID that holds a character that could lead out of the users folder (a path
// separator, a control character) or that is "." or "..". Other IDs are used as they are.
// An empty ID gives an empty name.
std::string UserFolderName(std::string_view userId);
// usersFolder + UserFolderName(userId) + "/" when that lies inside usersFolder; nullopt for an
// empty ID or a path that would leave the users folder.
std::optional<std::string> UserFolderPath(const std::string &usersFolder, std::string_view userId);
