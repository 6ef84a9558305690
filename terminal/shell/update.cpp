/*
 * Builds and unpacks the update archive. PackUpdateArchive writes each name and data pair as
 * length-prefixed big-endian fields, compresses the whole payload with qCompress and puts the four
 * magic bytes in front. UnpackUpdateArchive reverses this in two passes. First it reads the file,
 * checks the magic and the size that qCompress stored, decompresses, and parses and checks every
 * entry into a list of offsets. Only then does it create the target folder and write the files,
 * each confined to the canonical folder with no link on its path. The first failure returns an
 * error text; files written before it stay.
 */
#include "shell/update.h"

#include <QByteArray>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace update {

namespace {

// The magic bytes are not NUL-terminated, so every use passes the length 4.
constexpr char kMagic[4] = {'Z', 'L', 'B', '1'};

// Appends the low bytes of v, most significant first; higher bytes are dropped, e.g. v = 0x0102
// with bytes = 4 gives 00 00 01 02.
void putBE(std::string &out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads bytes big-endian bytes at pos into *v and advances pos; when fewer remain it returns false
// with pos and *v unchanged.
bool getBE(const QByteArray &in, qsizetype &pos, int bytes, std::uint64_t *v) {
    if (pos + bytes > in.size()) return false;
    *v = 0;
    for (int i = 0; i < bytes; ++i)
        *v = (*v << 8) | static_cast<unsigned char>(in[pos + i]);
    pos += bytes;
    return true;
}

// No part of the path below root may be a link (a link could lead the write elsewhere).
bool noLinkBelow(const fs::path &root, const fs::path &target) {
    // Checks each prefix of target below root with symlink_status, so a link itself is seen rather
    // than what it points to; a component that does not exist yet gives an error and passes.
    fs::path p = root;
    for (const auto &part : target.lexically_relative(root)) {
        p /= part;
        std::error_code ec;
        auto st = fs::symlink_status(p, ec);
        if (!ec && fs::is_symlink(st)) return false;
    }
    return true;
}

} // namespace

bool IsSafeEntryName(const std::string &name) {
    // Refuses empty, over-long and absolute names, and, in the loop below, backslashes, colons and
    // control bytes, so no name can carry a drive or another separator.
    if (name.empty() || name.size() > 1024 || name.front() == '/') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing or doubled slash yields an empty segment
    // and is refused, e.g. "a/" or "a//b".
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string seg = name.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string PackUpdateArchive(const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string payload;
    for (const auto &[name, data] : entries) {
        // Each entry is a 4-byte name length, the name, an 8-byte data length and the data, the
        // layout UnpackUpdateArchive parses.
        putBE(payload, name.size(), 4);
        payload += name;
        putBE(payload, data.size(), 8);
        payload += data;
    }
    // qCompress puts a 4-byte big-endian uncompressed size before the zlib stream; the unpacker
    // reads it back at offsets 4 to 7.
    QByteArray z = qCompress(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())));
    return std::string(kMagic, 4) + std::string(z.constData(), static_cast<std::size_t>(z.size()));
}

UnpackResult UnpackUpdateArchive(const std::string &archivePath, const std::string &targetDir) {
    UnpackResult r;
    std::ifstream in(archivePath, std::ios::binary);
    if (!in) {
        r.error = "archive missing";
        return r;
    }
    std::string raw{std::istreambuf_iterator<char>(in), {}};
    if (raw.size() < 8 || raw.compare(0, 4, kMagic, 4) != 0) {
        r.error = "not an update archive";
        return r;
    }
    std::uint64_t declared = 0;
    for (int i = 4; i < 8; ++i)
        declared = (declared << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
    // Checked before qUncompress, so an archive claiming more than kMaxUnpackedBytes is never
    // inflated.
    if (declared > kMaxUnpackedBytes) {
        r.error = "archive too large";
        return r;
    }
    QByteArray payload = qUncompress(reinterpret_cast<const uchar *>(raw.data() + 4),
                                     static_cast<qsizetype>(raw.size() - 4));
    // qUncompress gives an empty array on failure; an empty result passes only when the stored
    // size is 0, which yields no entries and ok with zero files.
    if (payload.isEmpty() && declared != 0) {
        r.error = "archive damaged";
        return r;
    }

    // Read and check every entry before writing anything.
    struct Entry {
        std::string name;
        qsizetype pos;
        qsizetype len;
    };
    std::vector<Entry> entries;
    qsizetype pos = 0;
    // Only offsets into payload are kept; each length is checked against the bytes left, e.g. a
    // data length of 10 with 6 bytes remaining is refused.
    while (pos < payload.size()) {
        std::uint64_t nlen = 0, dlen = 0;
        if (!getBE(payload, pos, 4, &nlen) || nlen > 1024 ||
            pos + static_cast<qsizetype>(nlen) > payload.size()) {
            r.error = "archive damaged";
            return r;
        }
        std::string name(payload.constData() + pos, static_cast<std::size_t>(nlen));
        pos += static_cast<qsizetype>(nlen);
        if (!getBE(payload, pos, 8, &dlen) ||
            dlen > static_cast<std::uint64_t>(payload.size() - pos)) {
            r.error = "archive damaged";
            return r;
        }
        if (!IsSafeEntryName(name)) {
            r.error = "unsafe entry name";
            return r;
        }
        entries.push_back({name, pos, static_cast<qsizetype>(dlen)});
        pos += static_cast<qsizetype>(dlen);
    }

    std::error_code ec;
    fs::create_directories(targetDir, ec);
    // weakly_canonical resolves the existing part of targetDir, links included, so root is the
    // real folder each entry path is compared with.
    const fs::path root = fs::weakly_canonical(fs::path(targetDir), ec);
    if (ec) {
        r.error = "target folder unusable";
        return r;
    }
    for (const Entry &e : entries) {
        // lexically_normal folds any remaining "." or ".."; a relative path that is empty or
        // starts with ".." lies outside root.
        fs::path target = (root / e.name).lexically_normal();
        auto rel = target.lexically_relative(root);
        if (rel.empty() || *rel.begin() == ".." || !noLinkBelow(root, target)) {
            r.error = "entry outside the target folder";
            return r;
        }
        fs::create_directories(target.parent_path(), ec);
        // The link check is repeated because create_directories has just changed what exists along
        // the path.
        if (ec || !noLinkBelow(root, target)) {
            r.error = "cannot create folder";
            return r;
        }
        // trunc overwrites an existing file; a name appearing twice in the archive is written
        // twice and the later data remains.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(payload.constData() + e.pos, static_cast<std::streamsize>(e.len));
        if (!out) {
            r.error = "cannot write file";
            return r;
        }
        ++r.files;
    }
    r.ok = true;
    return r;
}

} // namespace update
