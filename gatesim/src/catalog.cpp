/*
 * Maps short file codes to file contents for the file service. The contents come from several
 * sources, which read checks in a fixed order: per-reader builders, contents prepared per firm,
 * generators, generated text, and last the names loaded from the data directory's catalog.txt.
 * load sets the directory that file reads are relative to, so it must run before files are read.
 * Codes marked with setFirmLines have their content cut down to the lines that carry the reader's
 * firm. prepareForRequest hands out rotating pool codes that hold content for one firm.
 */
#include "catalog.h"

#include "text.h"

#include <cerrno>

namespace gs {

// Accepts 1 to 128 bytes that do not start with '.' and hold no slash, backslash, NUL or control
// byte below 0x20; bytes of 0x80 and up pass, because the cast makes them unsigned.
bool Catalog::plainName(const std::string &name) {
    if (name.empty() || name[0] == '.' || name.size() > 128) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// files_ is emptied before the read, so a missing catalog.txt leaves no file codes at all;
// dataDir_ is still set in that case.
bool Catalog::load(const std::string &dataDir, std::string *errors) {
    dataDir_ = dataDir;
    files_.clear();
    std::string text;
    if (!readPlainFile(dataDir + "/catalog.txt", &text)) {
        if (errors) *errors += "cannot read " + dataDir + "/catalog.txt\n";
        return false;
    }
    int lineNo = 0;
    for (std::string_view raw : splitLines(text)) {
        ++lineNo;
        // Everything from the first '#' is dropped before trimming. For example "070 firms.txt #
        // note" gives code "070" and name "firms.txt", while a lone "070" gives an empty name and
        // is refused.
        std::string_view line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        std::size_t sp = line.find_first_of(" \t");
        std::string code(line.substr(0, sp));
        std::string name(sp == std::string_view::npos ? "" : trim(line.substr(sp)));
        if (code.size() > 3 || !isAlnum(code) || (name != "-" && !plainName(name))) {
            if (errors) *errors += "catalog.txt line " + std::to_string(lineNo) + " refused\n";
            continue;
        }
        // A refused line never stops the load, which still returns true; for a duplicate code,
        // emplace keeps the first entry.
        files_.emplace(code, name);
    }
    return true;
}

Catalog::Result Catalog::read(const std::string &code, std::string *out, const std::string &firm,
                              char mode) const {
    // Per-reader entries are checked first and need a firm: without one the code counts as
    // unknown.
    if (auto r = perReader_.find(code); r != perReader_.end()) {
        if (firm.empty()) return Result::Unknown;
        out->clear();
        return r->second(firm, mode, out);
    }
    // A code prepared for firms is unknown to a reader without a firm and to any firm it was not
    // prepared for.
    if (auto p = perFirm_.find(code); p != perFirm_.end()) {
        auto f = firm.empty() ? p->second.end() : p->second.find(firm);
        if (f == p->second.end()) return Result::Unknown;
        *out = f->second;
        return Result::Ok;
    }
    std::string whole;
    // A generator runs at each read and wins over generated text or a listed file with the same
    // code.
    if (auto b = generators_.find(code); b != generators_.end()) {
        whole = b->second();
    } else if (auto g = generated_.find(code); g != generated_.end()) {
        whole = g->second;
    } else {
        auto it = files_.find(code);
        if (it == files_.end()) return Result::Unknown;
        if (it->second == "-") return Result::NoData;
        // A listed file that does not exist reads as having no data; any other failure, judged by
        // errno after the read, is a read error.
        if (!readPlainFile(dataDir_ + "/" + it->second, &whole))
            return errno == ENOENT ? Result::NoData : Result::ReadError;
    }
    auto lines = firmLines_.find(code);
    // Without a firm, or for a code with no firm-line rule, the whole content is served.
    if (firm.empty() || lines == firmLines_.end()) {
        *out = std::move(whole);
        return Result::Ok;
    }
    // The firm's lines, each with its own end.
    out->clear();
    const auto [pos, len] = lines->second;
    std::size_t start = 0;
    while (start < whole.size()) {
        std::size_t nl = whole.find('\n', start);
        std::size_t end = nl == std::string::npos ? whole.size() : nl + 1;
        std::string_view line(whole.data() + start, end - start);
        // Keeps each line, newline included, whose bytes pos..pos+len-1 equal the firm; with pos
        // 2, len 4 and firm "1234", "AB1234xy\n" is kept. Lines too short to hold the field are
        // dropped, and an unterminated last line is kept as it stands.
        if (line.size() >= pos + len && line.substr(pos, len) == firm) out->append(line);
        start = end;
    }
    return Result::Ok;
}

void Catalog::setForReader(const std::string &code, ReaderFile build) {
    perReader_[code] = std::move(build);
}

void Catalog::setFirmLines(const std::string &code, std::size_t pos, std::size_t len) {
    firmLines_[code] = {pos, len};
}

void Catalog::setForFirm(const std::string &code, const std::string &firm, std::string content) {
    perFirm_[code][firm] = std::move(content);
}

std::string Catalog::prepareForRequest(const std::string &firm, std::string content) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int kPool = 36 * 36;
    // Tries each of the 1296 codes at most once, starting where the last call stopped; n = 37
    // gives "R11". When every code is taken, the result is an empty string.
    for (int tries = 0; tries < kPool; ++tries) {
        int n = nextPool_;
        nextPool_ = (nextPool_ + 1) % kPool;
        std::string code = std::string("R") + kDigits[n / 36] + kDigits[n % 36];
        if (known(code)) continue;
        auto p = perFirm_.find(code);
        // A pool code is reused only for its own kind: never a code some server prepared.
        if (p != perFirm_.end() && !pool_.count(code)) continue;
        pool_.insert(code);
        // Reusing a pool code replaces its whole firm map, so the firm that held it before loses
        // it.
        perFirm_[code] = {{firm, std::move(content)}};
        return code;
    }
    return {};
}

void Catalog::setGenerated(const std::string &code, std::string content) {
    generated_[code] = std::move(content);
}

void Catalog::setGenerator(const std::string &code, std::function<std::string()> build) {
    generators_[code] = std::move(build);
}

// Contents prepared per firm are not counted here; prepareForRequest checks those separately.
bool Catalog::known(const std::string &code) const {
    return generators_.count(code) != 0 || generated_.count(code) != 0 || files_.count(code) != 0 ||
           perReader_.count(code) != 0;
}

// Lists the loaded files, then generated contents with their sizes, then generators; per-reader
// and per-firm entries are left out.
std::string Catalog::describe() const {
    std::string out;
    for (const auto &[code, name] : files_)
        out += code + " " + name + "\n";
    for (const auto &[code, content] : generated_)
        out += code + " (generated, " + std::to_string(content.size()) + " bytes)\n";
    for (const auto &entry : generators_)
        out += entry.first + " (generated when read)\n";
    return out;
}

} // namespace gs
