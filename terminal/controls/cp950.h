// Code page 950 where text meets the screen. Records, files and settings stay code page 950
// byte strings everywhere else; these calls are the only conversions.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace cp950 {

// Bytes of code page 950 to Unicode (user-defined bytes map to private-use code points).
QString toUnicode(std::string_view bytes);
// Unicode to code page 950 bytes; a character without a code page 950 form becomes "?".
std::string fromUnicode(const QString &text);
// A UTF-8 source literal as code page 950 bytes, e.g. cp950::lit("系統訊息").
std::string lit(const char *utf8);

} // namespace cp950
