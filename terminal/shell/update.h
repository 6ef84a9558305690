// The program update archive "Archive.zlb" (file code "090").
//
// Format: the four bytes "ZLB1", then one zlib block (as Qt's qCompress writes it: a 4-byte
// big-endian size, then the deflate stream) holding the entries one after another: a 4-byte
// big-endian name length, the name (a relative path with "/" separators), an 8-byte big-endian
// data length, the data.
//
// Unpacking writes regular files only, and only inside the target folder: absolute names,
// ".." or empty segments, backslashes, control characters, names through a link, and archives
// declaring more than the size limit are refused before anything is written. Nothing in the
// archive is ever run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace update {

inline constexpr std::uint64_t kMaxUnpackedBytes = 256ull * 1024 * 1024;

struct UnpackResult {
    bool ok = false;
    int files = 0;
    std::string error; // why the archive was refused (ASCII, for the log)
};

// Builds an archive (used by tests and by whoever prepares an update).
std::string PackUpdateArchive(const std::vector<std::pair<std::string, std::string>> &entries);

// Unpacks archivePath into targetDir (created when missing).
UnpackResult UnpackUpdateArchive(const std::string &archivePath, const std::string &targetDir);

// True when name is a safe relative path for an entry.
bool IsSafeEntryName(const std::string &name);

} // namespace update
