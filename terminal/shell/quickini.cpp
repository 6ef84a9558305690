/*
 * Reads the whole ini file once in the constructor, keeping its trimmed lines and, for each
 * section header line, its index in those lines. Lookups then scan only from a matching header to
 * the next header and never touch the file again. Blank and ";" lines are dropped, so the
 * destructor's rewrite leaves them out of the file. ReadLogonInformation builds a reader for each
 * call, so every call also rewrites the file.
 */
#include "shell/quickini.h"

#include "shell/texthelpers.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

namespace {
QString fileName(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool isSectionHeader(const std::string &line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}
} // namespace

TmhQuickIni::TmhQuickIni(std::string file) : fileName_(std::move(file)) {
    QFile f(fileName(fileName_));
    // A missing or unreadable file leaves no lines, and the destructor still writes them back,
    // giving an empty file.
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
    QByteArray all = f.readAll();
    std::string_view text(all.constData(), static_cast<std::size_t>(all.size()));
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        // The header's index is taken before the push, so it is the index the line gets in lines_.
        if (isSectionHeader(line)) sections_.push_back(lines_.size());
        lines_.push_back(std::move(line));
    }
}

TmhQuickIni::~TmhQuickIni() {
    writeBack();
}

bool TmhQuickIni::writeBack() const {
    QSaveFile f(fileName(fileName_));
    // Lets the save go ahead by writing the file directly where QSaveFile cannot write a temporary
    // file and rename it over the target.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string all;
    for (const auto &l : lines_)
        all += l + "\r\n";
    if (f.write(all.data(), static_cast<qint64>(all.size())) != static_cast<qint64>(all.size())) {
        // On a short write the pending save is dropped, so the existing file keeps its old
        // content.
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

std::string TmhQuickIni::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    std::string header = "[" + std::string(section) + "]";
    for (std::size_t s : sections_) {
        // Only the first header that matches exactly is searched; a repeated section further down
        // is never read, because of the return after the loop.
        if (lines_[s] != header) continue;
        for (std::size_t i = s + 1; i < lines_.size() && !isSectionHeader(lines_[i]); ++i) {
            const std::string &l = lines_[i];
            auto eq = l.find('=');
            if (eq == std::string::npos) continue;
            // Only the first "=" splits key from value, so a value may itself contain "=".
            if (Trim(std::string_view(l).substr(0, eq)) == key) {
                std::string v = Trim(std::string_view(l).substr(eq + 1));
                return v.empty() ? std::string(def) : v;
            }
        }
        return std::string(def);
    }
    return std::string(def);
}

int TmhQuickIni::ReadInteger(std::string_view section, std::string_view key, int def) const {
    // An empty default lets a missing key and an empty value both fall back to def.
    std::string v = ReadString(section, key, "");
    if (v.empty()) return def;
    if (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0) return StrToIntDef(v, def);
    if (v.front() == '$') return def; // only the "0x" form is hexadecimal here
    return StrToIntDef(v, def);
}

TLogonInformation ReadLogonInformation(const std::string &i20Path) {
    TLogonInformation info;
    TmhQuickIni ini(i20Path);
    info.Timeout = ini.ReadInteger("System", "Timeout", 60);
    info.VastQuantity = ini.ReadInteger("Trade", "VastQuantity", 1000000);
    return info;
}
