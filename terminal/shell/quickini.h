// TmhQuickIni: the small ini reader of the market settings file "I20". It keeps the file's lines
// trimmed, without empty lines and ";" comments; section and key names are compared exactly
// (case-sensitive). When it is destroyed it writes the kept lines back (CRLF line ends), creating
// the file when it did not exist.
// TLogonInformation / ReadLogonInformation: the two values of "I20" (System/Timeout, default 60;
// Trade/VastQuantity, default 1000000).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TmhQuickIni {
  public:
    explicit TmhQuickIni(std::string fileName);
    ~TmhQuickIni();
    TmhQuickIni(const TmhQuickIni &) = delete;
    TmhQuickIni &operator=(const TmhQuickIni &) = delete;

    // The trimmed text after the first "=" of the key's line in the section; def when the
    // section, the key or the value is missing (an empty value counts as missing).
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // The value as a number ("0x"/"0X" + hexadecimal allowed); def when it is not a number.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;

    const std::vector<std::string> &lines() const { return lines_; }
    // Whether the lines could be written back by the last attempt (the destructor's).
    bool writeBack() const;

  private:
    std::string fileName_;
    std::vector<std::string> lines_;
    std::vector<std::size_t> sections_; // indexes of the section header lines
};

struct TLogonInformation {
    int Timeout = 60;
    int VastQuantity = 1000000;
};

// Reads "I20" (the path given) with TmhQuickIni; a missing file gives both defaults. Reading
// rewrites the file through the reader.
TLogonInformation ReadLogonInformation(const std::string &i20Path);
