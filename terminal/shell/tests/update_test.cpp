// The program update archive: what it unpacks, and what it refuses.
#include "shell/update.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Reads a file's bytes whole; a missing file gives an empty string, which no expected content here
// matches.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The unnamed stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void write(const fs::path &p, const std::string &data) {
    std::ofstream(p, std::ios::binary) << data;
}

} // namespace

// The target folder Prg does not exist beforehand, so unpacking must create it together with the
// bin subfolder.
TEST(UpdateArchive, UnpacksFilesAndFoldersInsideTheTarget) {
    QTemporaryDir tmp;
    fs::path root = tmp.path().toStdString();
    // The length 6 is passed because the literal holds a NUL byte; built from the pointer alone
    // the string would stop there.
    write(root / "Archive.zlb", update::PackUpdateArchive({{"bin/dealdesk", std::string("\x7f"
                                                                                        "ELF\0\1",
                                                                                        6)},
                                                           {"bin/fixzel.ini", "[F01]\r\n"},
                                                           {"readme.txt", ""}}));
    auto r = update::UnpackUpdateArchive((root / "Archive.zlb").string(), (root / "Prg").string());
    ASSERT_TRUE(r.ok) << r.error;
    // Every entry counts, the empty readme included.
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(slurp(root / "Prg/bin/dealdesk"), std::string("\x7f"
                                                            "ELF\0\1",
                                                            6));
    // The "\r\n" must come out byte for byte, with no line-end translation.
    EXPECT_EQ(slurp(root / "Prg/bin/fixzel.ini"), "[F01]\r\n");
    // An empty entry still produces a file.
    EXPECT_TRUE(fs::exists(root / "Prg/readme.txt"));
}

// Each bad name follows a good entry, so the test also shows that the archive is checked whole
// before anything is written.
TEST(UpdateArchive, RefusesNamesLeavingTheTargetAndWritesNothing) {
    // The names: a parent step, an absolute path, a parent step deeper down, a backslash, an empty
    // segment, a "." segment, an empty name and a control byte.
    for (const char *bad :
         {"../evil", "/tmp/evil", "a/../../evil", "a\\b", "a//b", "./a", "", "a/\x01"}) {
        QTemporaryDir tmp;
        fs::path root = tmp.path().toStdString();
        write(root / "Archive.zlb", update::PackUpdateArchive({{"good", "1"}, {bad, "2"}}));
        auto r =
            update::UnpackUpdateArchive((root / "Archive.zlb").string(), (root / "Prg").string());
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_FALSE(fs::exists(root / "Prg/good")) << bad << ": nothing is written";
        EXPECT_FALSE(fs::exists(root / "evil")) << bad;
    }
}

TEST(UpdateArchive, RefusesALinkInsideTheTarget) {
    QTemporaryDir tmp;
    fs::path root = tmp.path().toStdString();
    fs::create_directories(root / "Prg");
    fs::create_directories(root / "outside");
    // Prg/bin is a link to a sibling folder, so writing "bin/x" through it would land in
    // outside/x.
    fs::create_directory_symlink(root / "outside", root / "Prg/bin");
    write(root / "Archive.zlb", update::PackUpdateArchive({{"bin/x", "1"}}));
    auto r = update::UnpackUpdateArchive((root / "Archive.zlb").string(), (root / "Prg").string());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(root / "outside/x"));
}

TEST(UpdateArchive, RefusesDamagedForeignAndOversizedArchives) {
    QTemporaryDir tmp;
    fs::path root = tmp.path().toStdString();
    // 1000 bytes make the archive long enough that cutting it in half leaves a broken entry.
    std::string good = update::PackUpdateArchive({{"a", std::string(1000, 'x')}});
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"missing magic", "PK\3\4" + good.substr(4)},
        {"cut short", good.substr(0, good.size() / 2)},
        {"declares 4 GB", std::string("ZLB1\xff\xff\xff\xff", 8) + good.substr(8)},
        {"empty", ""},
    };
    // The cases replace the first four bytes, drop the second half, set the four bytes after the
    // first four to 0xff each, and give no bytes at all; each must be refused.
    for (const auto &c : cases) {
        write(root / "Archive.zlb", c.bytes);
        auto r =
            update::UnpackUpdateArchive((root / "Archive.zlb").string(), (root / "Prg").string());
        EXPECT_FALSE(r.ok) << c.what;
    }
    // An archive file that is not there is refused too.
    EXPECT_FALSE(update::UnpackUpdateArchive((root / "none.zlb").string(), root.string()).ok);
}
