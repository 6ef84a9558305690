/*
 * Sits between raw file access and the windows' export and import commands. SplitLines,
 * ReadWholeFile and WriteWholeFile handle bytes only, and FileHeldOpen probes with a non-blocking
 * exclusive flock whether another process holds a file. WriteExportFile and ReadImportFile chain
 * these checks in a fixed order and report each refusal through the shared dialog service. Their
 * messages join the caller's caption, two "\r", the path and a code page 950 text, converted to
 * Unicode only at the end.
 */
#include "shell/textfiles.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Turns a UTF-8 literal into code page 950 bytes so it can be joined with captions and paths
// already in that encoding.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
} // namespace

// Example: "a\r\nb\n" gives "a" and "b"; a lone "\n" gives one empty line; only one "\r" before
// each "\n" is dropped.
std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t nl = bytes.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::size_t stop = end;
        if (stop > at && bytes[stop - 1] == '\r') --stop;
        out.emplace_back(bytes.substr(at, stop - at));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

std::optional<std::string> ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // An empty file gives an empty string: the failbit that copying nothing leaves on ss is not
    // checked.
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

bool WriteWholeFile(const std::string &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}

// flock is advisory, so only holders that lock are seen; when open fails, an existing file counts
// as held and a missing one does not.
bool FileHeldOpen(const std::string &path) {
    // Other programs on this platform announce an exclusive hold with a lock; a file that cannot
    // be opened for reading and writing at all counts as held as well.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ::access(path.c_str(), F_OK) == 0;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    // The lock was taken only to probe, so it is released at once.
    if (!held) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

void Notice(QWidget *parent, const std::string &text) {
    dialogs().message(parent, DialogService::Kind::Information, cp950::toUnicode(text),
                      QString::fromUtf8("提示"));
}

bool Confirm(QWidget *parent, const std::string &text) {
    return dialogs().message(parent, DialogService::Kind::Question, cp950::toUnicode(text),
                             QString::fromUtf8("提示")) == DialogService::Answer::Yes;
}

bool WriteExportFile(QWidget *parent, const std::string &caption, const std::string &path,
                     const std::string &bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error while checking existence counts as no file, so the write is tried directly.
    if (fs::exists(path, ec)) {
        if (FileHeldOpen(path)) {
            dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path +
                                                     L("檔案開啟中,請關閉後再執行程式!")));
            return false;
        }
        // Any answer but Yes cancels without another dialog.
        if (dialogs().message(parent, DialogService::Kind::Question,
                              cp950::toUnicode(caption + "\r\r" + L("檔案已存在！是否覆蓋該檔【") +
                                               path + L("】？"))) != DialogService::Answer::Yes)
            return false;
    }
    if (!WriteWholeFile(path, bytes)) {
        dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path) +
                                    QString::fromUtf8(" 檔案寫入失敗!"));
        return false;
    }
    dialogs().information(
        parent, cp950::toUnicode(caption + "\r\r" + L("完成檔案匯出作業[") + path + "]!"));
    return true;
}

std::optional<std::string> ReadImportFile(QWidget *parent, const std::string &caption,
                                          const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        dialogs().error(parent,
                        cp950::toUnicode(caption + "\r\r" + path +
                                         L("無此檔案,請確認檔案名稱正確後，再執行檔案匯入功能!")));
        return std::nullopt;
    }
    if (FileHeldOpen(path)) {
        dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path +
                                                 L("檔案開啟中,請關閉後再執行檔案匯入功能!")));
        return std::nullopt;
    }
    // A failed read is reported with the same text as a held file.
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        dialogs().error(parent, cp950::toUnicode(caption + "\r\r" + path +
                                                 L("檔案開啟中,請關閉後再執行檔案匯入功能!")));
    return bytes;
}
