// IniFile: the project's own reader and writer of Windows-style ini files, byte-exact for code
// page 950. The file is kept as its lines: writing a key changes only that key's line (or adds
// one), so comments, blank lines, order, other values and line ends (CRLF or LF) stay as they
// were. Section and key names are compared without regard to ASCII case, as Windows does (bytes
// of double-byte characters are compared exactly); values are returned trimmed, without a pair
// of enclosing quotes. The first matching section and the first matching key win.
// Saving writes a temporary file, flushes it to disk and renames it over the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class IniFile {
  public:
    enum class Status { NotLoaded, Loaded, Missing, Unreadable };

    IniFile() = default;
    // Loads path when it exists (status Loaded); a missing file is an empty ini (Missing).
    explicit IniFile(std::string path);

    Status status() const { return status_; }
    const std::string &path() const { return path_; }

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // The trimmed value of a key, or def when the section or key is missing. A present key with an
    // empty value gives the empty text, as the Windows function does.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // The value as a number ("0x"/"$" hexadecimal allowed); def when missing or not a number.
    int readInteger(std::string_view section, std::string_view key, int def) const;
    // Key names of a section in file order.
    std::vector<std::string> keys(std::string_view section) const;
    // Section names in file order (a repeated name once, at its first place).
    std::vector<std::string> sections() const;

    // Sets a key (adding the section or the key when missing). Only in memory until save().
    // Refused (false, nothing changed) when the text would change the file's structure: a line
    // break in section, key or value, an empty key, a key with "=" or starting with ";" or "[",
    // a section name with "]".
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInteger(std::string_view section, std::string_view key, int value);
    // Removes a key's line (the first match); false when there was none. Only in memory.
    bool deleteKey(std::string_view section, std::string_view key);
    // Writes the file (to path(), or to another path) and flushes it; false on failure.
    bool save() const;
    bool saveAs(const std::string &path) const;

    // The whole file as it would be written.
    std::string text() const;
    // Parses text as the file's content (for tests and callers that read the bytes themselves).
    void setText(std::string_view text);

    // Compares two names without regard to ASCII case, leaving double-byte characters exact.
    static bool sameName(std::string_view a, std::string_view b);

  private:
    struct Line {
        std::string text; // without its line end
        std::string eol;  // "\r\n", "\n" or "" (last line without one)
    };
    // Index of the section header line, or -1.
    long findSection(std::string_view section) const;
    // Index of the key line within the section starting at header index, or -1.
    long findKey(long header, std::string_view key) const;
    // One past the last line of the section starting at header.
    std::size_t sectionEnd(long header) const;
    std::string newLineEnd() const;

    std::string path_;
    Status status_ = Status::NotLoaded;
    std::vector<Line> lines_;
};
