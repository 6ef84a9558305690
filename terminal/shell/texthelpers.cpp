/*
 * Byte-level helpers for code page 950 text, where IsLeadByte marks the first byte of a two-byte
 * character: cutting, padding and taking the right end without splitting a character, 1-based
 * positions, blank trimming, strict number parsing with defaults, and an alphanumeric code
 * counter. The ini helpers resolve a folder selector and a file name against process-wide
 * selectors, so SetIniSelectors must run before them, and they open a fresh IniFile on every call.
 * The user folder helpers turn a user id into one folder name and refuse any path that would lie
 * outside the users folder.
 */
#include "shell/texthelpers.h"

#include "shell/inifile.h"
#include "shell/logsink.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <utility>

// The longest prefix of at most width bytes that ends on a character boundary; e.g. "A" plus a
// two-byte character with width 2 gives 1, because the character would need bytes 1 and 2. A lead
// byte that is the last byte counts as one byte.
std::size_t Cp950CutLength(std::string_view text, std::size_t width) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t step =
            (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
        if (i + step > width) break;
        i += step;
    }
    return i;
}

// The loop stops before the last byte, so a lone lead byte at the end does not count.
bool HasDoubleByte(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (IsLeadByte(static_cast<unsigned char>(text[i]))) return true;
    return false;
}

// Longer text is cut on a character boundary and the gap filled, so width 2 over "A" plus a
// two-byte character gives "A" and one fill byte.
std::string PadRightTo(std::string_view text, int width, char fill) {
    if (width <= 0) return {};
    auto w = static_cast<std::size_t>(width);
    std::size_t keep = text.size() < w ? text.size() : Cp950CutLength(text, w);
    std::string out(text.substr(0, keep));
    out.append(w - keep, fill);
    return out;
}

// Text at least width long is cut from the right, keeping its left end, exactly as PadRightTo
// does.
std::string PadLeftTo(std::string_view text, int width, char fill) {
    if (width <= 0) return {};
    auto w = static_cast<std::size_t>(width);
    if (text.size() < w) return std::string(w - text.size(), fill) + std::string(text);
    return PadRightTo(text, width, fill);
}

// If start falls inside a two-byte character, the result begins after it and is a byte short; e.g.
// "A" plus a two-byte character gives "" for n 1 and the character for n 2.
std::string RightChars(std::string_view text, int n) {
    if (n <= 0) return {};
    auto count = static_cast<std::size_t>(n);
    if (count >= text.size()) return std::string(text);
    std::size_t start = text.size() - count;
    // Walk the characters from the front to see whether start falls inside one.
    std::size_t i = 0;
    while (i < start) {
        i += (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    return std::string(text.substr(i));
}

// Example: PosFrom(2, "abcb", "b") searches from index 1 and returns 2; 0 means not found, an
// empty sub or a start past the end.
int PosFrom(int start, std::string_view text, std::string_view sub) {
    if (start < 1) start = 1;
    if (sub.empty() || static_cast<std::size_t>(start) > text.size()) return 0;
    auto at = text.find(sub, static_cast<std::size_t>(start - 1));
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

namespace {
// The unsigned cast keeps bytes from 0x80 up, which belong to two-byte characters, from counting
// as blank.
bool isBlankByte(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}
} // namespace

std::string TrimLeft(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size() && isBlankByte(text[b]))
        ++b;
    return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
    std::size_t e = text.size();
    while (e > 0 && isBlankByte(text[e - 1]))
        --e;
    return std::string(text.substr(0, e));
}

std::string Trim(std::string_view text) {
    return TrimLeft(TrimRight(text));
}

// pos1 is 1-based; a length past the end is cut by substr.
std::string Mid(std::string_view text, std::size_t pos1, std::size_t len) {
    if (pos1 == 0 || pos1 > text.size()) return std::string();
    return std::string(text.substr(pos1 - 1, len));
}

// Only spaces are stripped; from_chars takes no "+", so "+5" and tab-padded text fail, as do
// values outside int.
bool ParseInt(std::string_view text, int &out) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return false;
    std::size_t e = text.find_last_not_of(' ');
    std::string_view t = text.substr(b, e - b + 1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size();
}

// Records shorter than 22 bytes are logged and give "0000".
std::string GetFunCode(std::string_view record) {
    if (record.size() < 22) {
        shelllog::add("GetFunCode < 22[" + std::to_string(record.size()) + "]", shelllog::Error);
        return "0000";
    }
    return std::string(record.substr(0, 4));
}

// ASCII letters and digits only; empty text passes, as it does for IsDigitText, and AllDigits adds
// the non-empty rule.
bool IsAlnumText(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

bool IsDigitText(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && IsDigitText(text);
}

// A byte from 0x80 up must be a lead byte followed by a trail byte in 0x40 to 0x7E or 0xA1 to
// 0xFE; a lead byte at the end fails.
bool IsPrintableCp950(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) continue;
        if (!IsLeadByte(c) || i + 1 >= bytes.size()) return false;
        auto t = static_cast<unsigned char>(bytes[++i]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return false;
    }
    return true;
}

namespace {
// Parses a decimal floating-point number that fills the whole (trimmed) text.
std::optional<double> parseFloat(std::string_view text) {
    std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    std::size_t digits = 0, dots = 0;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            ++digits;
        else if (t[i] == '.' && dots == 0)
            ++dots;
        else
            break;
    }
    // At least one digit is needed, so "." and "-" fail while "5." and ".5" pass; words such as
    // "inf" never get past the scan.
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    // from_chars does not take a leading '+'.
    const char *b = t.data() + (t[0] == '+' ? 1 : 0);
    double v = 0;
    auto r = std::from_chars(b, t.data() + t.size(), v);
    // Values outside double's range, such as "1e999", fail here.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}
} // namespace

bool IsFloatText(std::string_view text) {
    return parseFloat(text).has_value();
}

double StrToFloatDef(std::string_view text, double def) {
    return parseFloat(text).value_or(def);
}

int StrToIntDef(std::string_view text, int def) {
    std::string t = Trim(text);
    if (t.empty()) return def;
    bool negative = false;
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    int base = 10;
    // Hex is taken after "0x", "0X" or "$"; e.g. "-$FF" reads "FF" in base 16 as 255 and gives
    // -255.
    if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (t.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    }
    // A sign or prefix with no digits gives def.
    if (i >= t.size()) return def;
    long long v = 0;
    auto r = std::from_chars(t.data() + i, t.data() + t.size(), v, base);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return def;
    if (negative) v = -v;
    // Parsed into long long so that values past 32 bits are caught and give def.
    if (v < INT32_MIN || v > INT32_MAX) return def;
    return static_cast<int>(v);
}

// Counts through 0-9, A-Z, a-z in the rightmost character; "z" wraps to "0" and carries, so "0z"
// becomes "10", "09" becomes "0A" and "zz" becomes "00".
std::string NextAlnumCode(std::string_view code) {
    std::string out(code);
    for (std::size_t i = out.size(); i-- > 0;) {
        char &c = out[i];
        if (c == '9') {
            c = 'A';
            return out;
        }
        if (c == 'Z') {
            c = 'a';
            return out;
        }
        if (c == 'z') {
            c = '0'; // carry to the left
            continue;
        }
        ++c;
        return out;
    }
    return out; // a carry out of the first character is dropped
}

std::string TodayText(QDate date) {
    return date.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

// 0 for a missing, non-regular or unreadable file, the same as for an empty one.
std::int64_t FileSizeOf(const std::string &path) {
    QFileInfo info(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!info.isFile() || !info.isReadable()) return 0;
    return info.size();
}

// ---- ini access ------------------------------------------------------------------------------

namespace {
struct Selectors {
    std::string programFolder;
    std::string settingsFileName;
};
// A function-local static built on first use; both values stay empty until SetIniSelectors runs.
Selectors &selectors() {
    static Selectors s;
    return s;
}
} // namespace

// programFolder is joined to file names without a separator, so it needs its trailing "/".
void SetIniSelectors(std::string programFolder, std::string settingsFileName) {
    selectors().programFolder = std::move(programFolder);
    selectors().settingsFileName = std::move(settingsFileName);
}

// Example: folder "/a/b/x.ini" with name "c.ini" gives "/a/b/c.ini"; the name "AppName" is first
// replaced by the settings file name.
std::string IniSelectorPath(std::string_view folder, std::string_view name) {
    std::string file = name == "AppName" ? selectors().settingsFileName : std::string(name);
    // There is no Windows folder here: a name without a folder ("WinDir", or a path without a
    // separator) is looked for in the program folder rather than in whatever the current folder
    // happens to be.
    if (folder == "AppDir" || folder == "WinDir") return selectors().programFolder + file;
    // Any other text is a path: its folder (up to and including the last separator) is used.
    auto slash = folder.find_last_of('/');
    if (slash == std::string_view::npos) return selectors().programFolder + file;
    return std::string(folder.substr(0, slash + 1)) + file;
}

// The default comes before the key in the parameters, and the file is read anew on each call.
std::string GetIniString(std::string_view folder, std::string_view name, std::string_view section,
                         std::string_view def, std::string_view key) {
    IniFile ini(IniSelectorPath(folder, name));
    return ini.readString(section, key, def);
}

bool SetIniString(std::string_view folder, std::string_view name, std::string_view section,
                  std::string_view value, std::string_view key) {
    // Here too the value comes before the key.
    return WriteIniValue(section, key, IniSelectorPath(folder, name), value);
}

std::string ReadIniValue(std::string_view section, std::string_view key, const std::string &file) {
    IniFile ini(file);
    return ini.readString(section, key, "");
}

bool WriteIniValue(std::string_view section, std::string_view key, const std::string &file,
                   std::string_view value) {
    IniFile ini(file);
    if (ini.status() == IniFile::Status::Unreadable)
        return false; // never overwrite a file that could not be read
    // Both the change and the save must succeed.
    return ini.writeString(section, key, value) && ini.save();
}

// ---- user folders ----------------------------------------------------------------------------

namespace {
// True for "." and "..", and for any separator or control byte.
bool couldLeaveFolder(std::string_view id) {
    if (id == "." || id == "..") return true;
    for (char c : id) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return true;
    }
    return false;
}
} // namespace

std::string UserFolderName(std::string_view userId) {
    if (userId.empty()) return {};
    // Plain ids are used as they are; others are base64 encoded with "/" turned into "A" and
    // "\r\n" after every 76 characters, so no separator remains.
    if (!HasDoubleByte(userId) && !couldLeaveFolder(userId)) return std::string(userId);
    std::string b64 =
        QByteArray(userId.data(), static_cast<qsizetype>(userId.size())).toBase64().toStdString();
    std::string out;
    for (std::size_t i = 0; i < b64.size(); ++i) {
        if (i > 0 && i % 76 == 0) out += "\r\n";
        out += b64[i] == '/' ? 'A' : b64[i];
    }
    return out;
}

std::optional<std::string> UserFolderPath(const std::string &usersFolder, std::string_view userId) {
    std::string name = UserFolderName(userId);
    if (name.empty() || usersFolder.empty()) return std::nullopt;
    // A base without a trailing "/" gets one, and the returned path always ends in "/".
    std::string base = usersFolder.back() == '/' ? usersFolder : usersFolder + "/";
    std::string path = base + name + "/";
    QString cleanBase = QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(base)));
    QString cleanPath = QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(path)));
    // cleanPath drops trailing slashes, so the result must lie strictly below the base, e.g.
    // "/u/D01" under "/u".
    if (!cleanPath.startsWith(cleanBase + QLatin1Char('/')) || cleanPath == cleanBase)
        return std::nullopt;
    return path;
}
