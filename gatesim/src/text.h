// Small helpers for code page 950 byte strings: fixed-width fields, splitting, trimming.
// Every position is a byte position; a double-byte character is never cut in half by the
// splitter (a lead byte 0x81-0xFE always takes the next byte with it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gs {

// Left-aligned, blank-padded to width; a longer text keeps its first width bytes, backing off
// one byte rather than cutting a double-byte character.
std::string padRight(std::string_view text, std::size_t width, char fill = ' ');
// Right-aligned, padded in front with fill to width; a longer text keeps its last width bytes.
std::string padLeft(std::string_view text, std::size_t width, char fill = '0');
std::string_view trim(std::string_view s);
// Splits at sep outside double-byte characters.
std::vector<std::string> splitCp950(std::string_view line, char sep);
// Lines of a text (LF or CRLF ends), without their ends; a last line without an end counts.
std::vector<std::string_view> splitLines(std::string_view text);
bool isDigits(std::string_view s);
bool isAlnum(std::string_view s);
// Every byte 0x20-0x7E (and at least one).
bool isPrintableAscii(std::string_view s);
// A value from a peer made safe for a one-line log entry: control bytes, DEL, 0x80 and 0xFF
// become "\xNN" (code page 950 text passes unchanged).
std::string escapeForLog(std::string_view s);
// Bytes from pos, at most n, never past the end (an empty view when pos is past the end).
std::string_view field(std::string_view rec, std::size_t pos, std::size_t n);

// The whole file at path (a symbolic link is not followed); false with errno set on failure.
bool readPlainFile(const std::string &path, std::string *out);

// Local wall-clock texts.
std::string nowHhmmss();
std::string todayYyyymmdd();

} // namespace gs
