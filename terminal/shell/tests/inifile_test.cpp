// The project's ini reader/writer (byte-exact for code page 950) and TmhQuickIni.
#include "controls/cp950.h"
#include "shell/inifile.h"
#include "shell/quickini.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {
std::string path(const QTemporaryDir &dir, const char *name) {
    return QFile::encodeName(dir.filePath(QString::fromLatin1(name))).toStdString();
}
std::string readAll(const std::string &p) {
    QFile f(QString::fromStdString(p));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}
void writeAll(const std::string &p, const std::string &bytes) {
    QFile f(QString::fromStdString(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A settings file as installations have it: CRLF, comments, code page 950 values whose trail
// bytes are "\" (0x5C) and "|" (0x7C), a ";" inside a value, blanks around "=".
const std::string kFile = "; terminal settings\r\n"
                          "[COMMON]\r\n"
                          "Time Out = 45\r\n"
                          "Note=" +
                          cp950::lit("許功蓋") +
                          ";not a comment\r\n"
                          "Path=C:\\Zel\\Log\\\r\n"
                          "\r\n"
                          "[FIX]\r\n"
                          "msgHost=127.0.0.1\r\n"
                          "Quoted=\"  spaced  \"\r\n"
                          "; msgPort=1\r\n"
                          "[common]\r\n"
                          "Time Out=99\r\n";
} // namespace

TEST(IniFile, ReadsValuesLikeWindows) {
    IniFile ini;
    ini.setText(kFile);
    EXPECT_EQ(ini.readString("common", "time out", "d"), "45"); // first section, any case
    EXPECT_EQ(ini.readString("COMMON", "Note", "d"), cp950::lit("許功蓋") + ";not a comment");
    EXPECT_EQ(ini.readString("COMMON", "Path", "d"), "C:\\Zel\\Log\\");
    EXPECT_EQ(ini.readString("FIX", "Quoted", "d"), "  spaced  ");
    EXPECT_EQ(ini.readString("FIX", "msgPort", "d"), "d"); // commented out
    EXPECT_EQ(ini.readString("NONE", "x", "d"), "d");
    EXPECT_EQ(ini.readInteger("COMMON", "Time Out", 1), 45);
    EXPECT_EQ(ini.readInteger("FIX", "msgHost", 7), 7);
    EXPECT_EQ(ini.keys("COMMON"), (std::vector<std::string>{"Time Out", "Note", "Path"}));
}

TEST(IniFile, DoubleByteNamesCompareExactly) {
    // A4 61 and A4 41 are two characters whose trail bytes look like "a" and "A": folding the
    // trail byte would make them one key.
    IniFile ini;
    ini.setText("[S]\r\n\xa4\x61=lower\r\n\xa4\x41=upper\r\n");
    EXPECT_EQ(ini.readString("s", "\xa4\x41", "d"), "upper");
    EXPECT_EQ(ini.readString("s", "\xa4\x61", "d"), "lower");
}

TEST(IniFile, WritingChangesOnlyTheKeyLine) {
    QTemporaryDir dir;
    std::string p = path(dir, "dealdesk.ini");
    writeAll(p, kFile);
    IniFile ini(p);
    ASSERT_EQ(ini.status(), IniFile::Status::Loaded);
    EXPECT_EQ(ini.text(), kFile); // byte for byte
    ini.writeString("common", "TIME OUT", "30");
    ini.writeString("COMMON", "SoundFile", "Notify.wav"); // new key: after the section's last
    ini.writeString("LogFile", "Save", "False");          // new section at the end
    ASSERT_TRUE(ini.save());
    std::string want = "; terminal settings\r\n"
                       "[COMMON]\r\n"
                       "Time Out = 30\r\n"
                       "Note=" +
                       cp950::lit("許功蓋") +
                       ";not a comment\r\n"
                       "Path=C:\\Zel\\Log\\\r\n"
                       "SoundFile=Notify.wav\r\n"
                       "\r\n"
                       "[FIX]\r\n"
                       "msgHost=127.0.0.1\r\n"
                       "Quoted=\"  spaced  \"\r\n"
                       "; msgPort=1\r\n"
                       "[common]\r\n"
                       "Time Out=99\r\n"
                       "[LogFile]\r\n"
                       "Save=False\r\n";
    EXPECT_EQ(readAll(p), want);
}

TEST(IniFile, DeletesKeysAndListsSections) {
    IniFile ini;
    ini.setText(kFile);
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"COMMON", "FIX"})); // [common] once
    EXPECT_TRUE(ini.deleteKey("common", "NOTE"));
    EXPECT_FALSE(ini.deleteKey("COMMON", "Note")); // gone
    EXPECT_FALSE(ini.deleteKey("FIX", "msgPort")); // a comment is not a key
    EXPECT_FALSE(ini.deleteKey("NONE", "msgHost"));
    EXPECT_EQ(ini.readString("COMMON", "Note", "d"), "d");
    EXPECT_EQ(ini.keys("COMMON"), (std::vector<std::string>{"Time Out", "Path"}));
    EXPECT_NE(ini.text().find("; msgPort=1\r\n[common]"), std::string::npos);
}

TEST(IniFile, KeepsLfFilesAndCompletesALastLine) {
    IniFile ini;
    ini.setText("[A]\nx=1"); // LF, last line without an end
    ini.writeString("A", "y", "2");
    ini.writeString("B", "z", "3");
    EXPECT_EQ(ini.text(), "[A]\nx=1\ny=2\n[B]\nz=3\n");
    IniFile fresh;
    fresh.writeString("COMMON", "Time Out", "30");
    EXPECT_EQ(fresh.text(), "[COMMON]\r\nTime Out=30\r\n");
}

TEST(IniFile, TextsThatWouldChangeTheStructureAreRefused) {
    IniFile ini;
    ini.setText("[Common]\r\nUser ID=A\r\n");
    const std::string before = ini.text();
    // A typed user ID must not be able to add keys or sections to the settings file.
    EXPECT_FALSE(ini.writeString("Common", "User ID", "X\r\n[FIX]\r\nmsgHost=elsewhere"));
    EXPECT_FALSE(ini.writeString("Common", "User ID", "X\nY"));
    EXPECT_FALSE(ini.writeString("Common", "a=b", "1"));
    EXPECT_FALSE(ini.writeString("Common", "", "1"));
    EXPECT_FALSE(ini.writeString("Common", "[x", "1"));
    EXPECT_FALSE(ini.writeString("Common", ";x", "1"));
    EXPECT_FALSE(ini.writeString("A]B", "k", "1"));
    EXPECT_EQ(ini.text(), before);
    EXPECT_TRUE(ini.writeString("Common", "User ID", "a=b;c [d]"));
    EXPECT_EQ(ini.readString("common", "user id", ""), "a=b;c [d]");
}

TEST(IniFile, AnyBytesRoundTripUnchanged) {
    // Whatever a file holds (stray CRs, NULs, lead bytes at a line's end, no final line end),
    // reading and writing it back without changes gives the same bytes.
    std::mt19937 rng(950);
    const std::string alphabet =
        std::string("[]=;\r\n \t\\aZ09") + std::string(1, '\0') + "\xa4\x5c\xb3\x7c\xfe";
    for (int round = 0; round < 500; ++round) {
        std::string text;
        std::size_t n = rng() % 64;
        for (std::size_t i = 0; i < n; ++i)
            text += alphabet[rng() % alphabet.size()];
        IniFile ini;
        ini.setText(text);
        ASSERT_EQ(ini.text(), text) << round;
        ini.readString("a", "Z", "");
    }
}

TEST(IniFile, MissingAndUnwritableFiles) {
    QTemporaryDir dir;
    IniFile missing(path(dir, "none.ini"));
    EXPECT_EQ(missing.status(), IniFile::Status::Missing);
    EXPECT_EQ(missing.readString("A", "B", "d"), "d");
    IniFile nowhere(path(dir, "no/dir/x.ini"));
    nowhere.writeString("A", "B", "1");
    EXPECT_FALSE(nowhere.save());
}

TEST(TmhQuickIni, ReadsTrimmedCaseSensitiveValues) {
    QTemporaryDir dir;
    std::string p = path(dir, "I20");
    writeAll(p, "; market settings\r\n"
                "  [System]  \r\n"
                "Timeout  =  0x3C  \r\n"
                "Empty=\r\n"
                "\r\n"
                "[Trade]\n"
                "VastQuantity = 2500000\n"
                "Bad = 12ab\n"
                "[system]\r\n"
                "Timeout=5\r\n");
    {
        TmhQuickIni ini(p);
        EXPECT_EQ(ini.ReadInteger("System", "Timeout", 1), 60);
        EXPECT_EQ(ini.ReadInteger("system", "Timeout", 1), 5); // sections are case-sensitive
        EXPECT_EQ(ini.ReadString("System", "timeout", "d"), "d");
        EXPECT_EQ(ini.ReadString("System", "Empty", "d"), "d");
        EXPECT_EQ(ini.ReadString("System", "VastQuantity", "d"), "d"); // other section
        EXPECT_EQ(ini.ReadInteger("Trade", "VastQuantity", 1), 2500000);
        EXPECT_EQ(ini.ReadInteger("Trade", "Bad", 9), 9);
    }
    // Destruction writes the kept lines back: trimmed, no comments, no empty lines, CRLF.
    EXPECT_EQ(readAll(p), "[System]\r\nTimeout  =  0x3C\r\nEmpty=\r\n[Trade]\r\n"
                          "VastQuantity = 2500000\r\nBad = 12ab\r\n[system]\r\nTimeout=5\r\n");
}

TEST(TmhQuickIni, MissingI20GivesDefaultsAndIsCreated) {
    QTemporaryDir dir;
    std::string p = path(dir, "I20");
    TLogonInformation info = ReadLogonInformation(p);
    EXPECT_EQ(info.Timeout, 60);
    EXPECT_EQ(info.VastQuantity, 1000000);
    EXPECT_EQ(readAll(p), "");
    writeAll(p, "[System]\r\nTimeout=90\r\n[Trade]\r\nVastQuantity=5\r\n");
    info = ReadLogonInformation(p);
    EXPECT_EQ(info.Timeout, 90);
    EXPECT_EQ(info.VastQuantity, 5);
}
