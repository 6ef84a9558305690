/*
 * Implements IniFile by keeping each line's text apart from its own line end, so text() gives back
 * exactly the bytes that setText split. Every lookup is a linear scan. findSection finds the first
 * header whose trimmed name matches under sameName, sectionEnd runs to the next header, and
 * findKey searches only that range, skipping comment lines and lines without "=". Reads, writes
 * and deletes all go through these three, so a repeated section after the first one is never read
 * or changed. save hands the whole text to QSaveFile.
 */
#include "shell/inifile.h"

#include "shell/texthelpers.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks are only spaces and tabs; a trailing '\r' is also cut. For example, "  key = v \r"
// becomes "key = v".
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Section name of a header line ("[name]" with blanks allowed around), or false.
bool sectionName(std::string_view line, std::string_view &name) {
    std::string_view t = trimmed(line);
    if (t.empty() || t.front() != '[') return false;
    // Text after the first ']' is ignored: "[Main] ; note" gives "Main" and "[a]b]" gives "a". A
    // line without ']' is not a header.
    auto close = t.find(']');
    if (close == std::string_view::npos) return false;
    // name is a view into line, so it stays valid only as long as the line's text is unchanged.
    name = trimmed(t.substr(1, close - 1));
    return true;
}

bool isComment(std::string_view line) {
    std::string_view t = trimmed(line);
    // Only ';' starts a comment. A line starting with '#' that contains '=' counts as a key.
    return !t.empty() && t.front() == ';';
}

QString fileName(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
} // namespace

// In the Missing and Unreadable cases lines_ stays empty, so reads return their defaults and
// writes build a new file's lines.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
    QFile f(fileName(path_));
    if (!f.exists()) {
        status_ = Status::Missing;
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        status_ = Status::Unreadable;
        return;
    }
    QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        status_ = Status::Unreadable;
        return;
    }
    setText(std::string_view(all.constData(), static_cast<std::size_t>(all.size())));
    status_ = Status::Loaded;
}

// Splits on '\n' and records a preceding '\r' as a "\r\n" line end. A final piece without '\n'
// gets an empty line end. Text ending in '\n' adds no empty last line. For example, "a\r\nb" gives
// {"a","\r\n"} and {"b",""}. Empty text gives no lines, and a lone '\r' inside a line stays in its
// text.
void IniFile::setText(std::string_view text) {
    lines_.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        Line line;
        if (nl == std::string_view::npos) {
            line.text = std::string(text.substr(pos));
            pos = text.size();
        } else {
            std::size_t end = nl;
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.text = std::string(text.substr(pos, end - pos));
            pos = nl + 1;
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniFile::text() const {
    std::string out;
    for (const auto &l : lines_)
        out += l.text + l.eol;
    return out;
}

// Sizes must match. When a's byte is a lead byte with a byte after it, both bytes must equal b's
// exactly, so a trail byte in the 'a'–'z' range is not folded. The lead byte is judged from a
// alone, and a lead byte in the last position falls through to folding. For example, "Abc" and
// "aBC" match.
bool IniFile::sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (IsLeadByte(ca) && i + 1 < a.size()) {
            // A double-byte character compares exactly, trail byte included.
            if (ca != cb || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        auto fold = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
        };
        if (fold(ca) != fold(cb)) return false;
    }
    return true;
}

long IniFile::findSection(std::string_view section) const {
    std::string_view want = trimmed(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name;
        if (sectionName(lines_[i].text, name) && sameName(name, want)) return static_cast<long>(i);
    }
    return -1;
}

std::size_t IniFile::sectionEnd(long header) const {
    std::size_t i = static_cast<std::size_t>(header) + 1;
    std::string_view name;
    while (i < lines_.size() && !sectionName(lines_[i].text, name))
        ++i;
    return i;
}

// The key is the trimmed text before the first '=', so "a = b=c" has key "a" and value "b=c".
long IniFile::findKey(long header, std::string_view key) const {
    std::string_view want = trimmed(key);
    std::size_t end = sectionEnd(header);
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
        const std::string &t = lines_[i].text;
        if (isComment(t)) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (sameName(trimmed(std::string_view(t).substr(0, eq)), want)) return static_cast<long>(i);
    }
    return -1;
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section) >= 0;
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    long h = findSection(section);
    return h >= 0 && findKey(h, key) >= 0;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    long h = findSection(section);
    if (h < 0) return std::string(def);
    long k = findKey(h, key);
    if (k < 0) return std::string(def);
    std::string_view t = lines_[static_cast<std::size_t>(k)].text;
    // The value is the trimmed text after the first '='. Quotes are stripped only when both ends
    // hold the same quote character: "\"x\"" gives x, "'x\"" stays as it is, and a lone quote
    // character stays.
    std::string_view v = trimmed(t.substr(t.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const {
    // A missing section or key reads as the empty text, which StrToIntDef receives together with
    // def.
    return StrToIntDef(readString(section, key, ""), def);
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    long h = findSection(section);
    if (h < 0) return out;
    std::size_t end = sectionEnd(h);
    for (std::size_t i = static_cast<std::size_t>(h) + 1; i < end; ++i) {
        const std::string &t = lines_[i].text;
        auto eq = t.find('=');
        // Unlike sections(), repeated key names are all listed.
        if (!isComment(t) && eq != std::string::npos)
            out.emplace_back(trimmed(std::string_view(t).substr(0, eq)));
    }
    return out;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> out;
    for (const auto &l : lines_) {
        std::string_view name;
        if (!sectionName(l.text, name)) continue;
        // Duplicates are found with sameName, so the spelling kept is the one from the first
        // header.
        const bool seen = std::any_of(out.begin(), out.end(),
                                      [&](const std::string &n) { return sameName(n, name); });
        if (!seen) out.emplace_back(name);
    }
    return out;
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
    long h = findSection(section);
    if (h < 0) return false;
    long k = findKey(h, key);
    if (k < 0) return false;
    // Only the first matching line is removed. A later duplicate in the same section then becomes
    // the one that reads find.
    lines_.erase(lines_.begin() + k);
    return true;
}

// Returns the first line end found in the file, or "\r\n" when no line has one (an empty file, or
// a single line without a line end).
std::string IniFile::newLineEnd() const {
    for (const auto &l : lines_)
        if (!l.eol.empty()) return l.eol;
    return "\r\n";
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    auto hasBreak = [](std::string_view t) {
        return t.find_first_of("\r\n") != std::string_view::npos;
    };
    std::string keyText(trimmed(key));
    std::string_view sectionText = trimmed(section);
    if (hasBreak(section) || hasBreak(key) || hasBreak(value) || keyText.empty() ||
        keyText.find('=') != std::string::npos || keyText.front() == ';' ||
        keyText.front() == '[' || sectionText.find(']') != std::string_view::npos)
        return false;
    std::string eol = newLineEnd();
    long h = findSection(section);
    if (h < 0) {
        // Gives the old last line a line end first; otherwise the new header would be written onto
        // the end of that line.
        if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
        lines_.push_back({"[" + std::string(trimmed(section)) + "]", eol});
        lines_.push_back({keyText + "=" + std::string(value), eol});
        return true;
    }
    long k = findKey(h, key);
    if (k >= 0) {
        // Keep everything up to the value (key spelling, blanks around "="), replace the value.
        std::string &t = lines_[static_cast<std::size_t>(k)].text;
        // Everything after the blanks that follow '=' is replaced. For example, "Port = 80"
        // written with "90" becomes "Port = 90".
        std::size_t at = t.find('=') + 1;
        while (at < t.size() && isBlank(t[at]))
            ++at;
        t = t.substr(0, at) + std::string(value);
        return true;
    }
    // A new key goes after the last non-blank line of the section.
    std::size_t end = sectionEnd(h);
    std::size_t at = end;
    // Example: a header at 2, "a=1" at 3, a blank line at 4 and the next header at 5. end is 5, at
    // steps back to 4, and the new key goes in at 4, so the blank line stays in front of the next
    // header.
    while (at > static_cast<std::size_t>(h) + 1 && trimmed(lines_[at - 1].text).empty())
        --at;
    // The line before the insertion point may be the file's last line without a line end.
    if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = eol;
    lines_.insert(lines_.begin() + static_cast<long>(at),
                  Line{keyText + "=" + std::string(value), eol});
    return true;
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int value) {
    return writeString(section, key, std::to_string(value));
}

bool IniFile::save() const {
    return saveAs(path_);
}

bool IniFile::saveAs(const std::string &path) const {
    // A default-constructed IniFile has an empty path and so never writes anything.
    if (path.empty()) return false;
    QSaveFile f(fileName(path));
    // If QSaveFile cannot use a temporary file and rename it, it writes straight into the target
    // instead.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string all = text();
    // A short write discards the pending file. commit() then decides success for a full write.
    if (f.write(all.data(), static_cast<qint64>(all.size())) != static_cast<qint64>(all.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}
