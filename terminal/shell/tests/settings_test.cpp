// Folders, the settings file, the start-up checks, the settings-file repair and the edition.
#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/inifile.h"
#include "shell/settings.h"
#include "shell/texthelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// bytes and qs convert between QString paths and the local 8-bit file name encoding, so paths can
// be compared as the std::string bytes that the settings code uses.
std::string bytes(const QString &p) {
    return QFile::encodeName(p).toStdString();
}
QString qs(const std::string &p) {
    return QFile::decodeName(QByteArray::fromStdString(p));
}
std::string readAll(const std::string &p) {
    QFile f(qs(p));
    // A file that cannot be opened reads as "<missing>" rather than as an empty string, so a
    // missing file can be told apart from a file created empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}
void writeAll(const std::string &p, const std::string &content) {
    // Parent folders are made first, so tests can drop files into recovery, default or data
    // folders that do not exist yet; a failed open ends only this helper, not the calling test.
    QDir().mkpath(QFileInfo(qs(p)).absolutePath());
    QFile f(qs(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), static_cast<qint64>(content.size()));
}

// A root folder X with the program in X/BIN, and the dialog service replaced.
class Install : public ::testing::Test {
  protected:
    // The root ends in a slash, so every expected path below is a plain concatenation; only the
    // program's folder is created, not the program file itself.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = bytes(dir.path()) + "/X/";
        QDir().mkpath(qs(root + "BIN"));
        program = root + "BIN/dealdesk";
        // Dialogs go to the recorder while a test runs; TearDown clears the service so no later
        // test reaches this fixture's member after it is destroyed.
        setDialogService(&shown);
    }
    void TearDown() override { setDialogService(nullptr); }
    AppFolders folders(Edition e = Edition::Declaration) { return ResolveFolders(program, e); }
    // Gives an empty QString when no dialog has been shown yet.
    QString lastDialog() const { return shown.shown.empty() ? QString() : shown.shown.back().text; }

    QTemporaryDir dir;
    std::string root, program;
    RecordingDialogs shown;
};
} // namespace

TEST_F(Install, FoldersOfBothEditionsLieUnderTheRoot) {
    // In the Trading edition the program folder is the program's own folder and the root is its
    // parent; the settings file and its .bak take the program's name and sit beside it.
    AppFolders t = folders(Edition::Trading);
    EXPECT_EQ(t.programFolder, root + "BIN/");
    EXPECT_EQ(t.root, root);
    EXPECT_EQ(t.settingsFile, root + "BIN/dealdesk.ini");
    EXPECT_EQ(t.settingsBackup, root + "BIN/dealdesk.bak");
    EXPECT_EQ(t.settingsFileName(), "dealdesk.ini");
    EXPECT_EQ(t.dataFolders(),
              (std::vector<std::string>{root + "SystemData/", root + "DownLoad/", root + "UpLoad/",
                                        root + "Reports/", root + "Users/", root + "Log/"}));
    EXPECT_EQ(t.fixBasePath(), root + "Log/FIX");
    EXPECT_EQ(t.profile(), root + "BIN/fixzel.ini");
    EXPECT_EQ(t.libraryFile(), root + "BIN/libgatelink.so");
    // The I20 file keeps the prefixed system-data folder even in the Trading edition, whose own
    // system-data folder has no prefix.
    EXPECT_EQ(t.i20File(), root + "Mirel_SystemData/I20");
    AppFolders d = folders(Edition::Declaration);
    // The Declaration edition prefixes every data folder except DownLoad, which both editions
    // share; the FIX base path follows the prefixed log folder.
    EXPECT_EQ(d.dataFolders(),
              (std::vector<std::string>{root + "Mirel_SystemData/", root + "DownLoad/",
                                        root + "Mirel_UpLoad/", root + "Mirel_Reports/",
                                        root + "Mirel_Users/", root + "Mirel_Log/"}));
    EXPECT_EQ(d.fixBasePath(), root + "Mirel_Log/FIX");
}

TEST_F(Install, MissingSettingsFileComesFromTheNewestRecoveryFolder) {
    AppFolders f = folders();
    // The twelve recovery codes are searched in list order, which is not numeric order: with
    // copies under 100 and 041 only, the 041 copy wins, so 041 comes before 100 in the list.
    EXPECT_EQ(RecoveryFolderCodes().front(), "210");
    EXPECT_EQ(RecoveryFolderCodes().back(), "100");
    EXPECT_EQ(RecoveryFolderCodes().size(), 12u);
    writeAll(root + "Mirel_Prg100/dealdesk.ini", "[COMMON]\r\nFrom=100\r\n");
    writeAll(root + "Mirel_Prg041/dealdesk.ini", "[COMMON]\r\nFrom=041\r\n");
    // The settings file is absent, so the first recovery folder holding a file of the same name is
    // copied, and copiedFrom names that source.
    SettingsFileResult r = EnsureSettingsFile(f);
    EXPECT_EQ(r.kind, SettingsFileResult::Kind::Copied);
    EXPECT_EQ(r.copiedFrom, root + "Mirel_Prg041/dealdesk.ini");
    EXPECT_EQ(readAll(f.settingsFile), "[COMMON]\r\nFrom=041\r\n");

    writeAll(root + "Mirel_Prg210/dealdesk.ini", "[COMMON]\r\nFrom=210\r\n");
    // A settings file that is present is never replaced, even by the copy from the first recovery
    // folder, 210.
    EXPECT_EQ(EnsureSettingsFile(f).kind, SettingsFileResult::Kind::Present); // left alone
    QFile::remove(qs(f.settingsFile));
    // Once the file is removed, the 210 copy comes first in the search order and is the one
    // copied.
    EnsureSettingsFile(f);
    EXPECT_EQ(readAll(f.settingsFile), "[COMMON]\r\nFrom=210\r\n");
}

TEST_F(Install, WithoutAnyCopyAnEmptySettingsFileIsCreated) {
    AppFolders f = folders();
    // With no recovery copy the file is still created, with zero bytes, which readAll returns as
    // "" rather than "<missing>".
    EXPECT_EQ(EnsureSettingsFile(f).kind, SettingsFileResult::Kind::CreatedEmpty);
    EXPECT_EQ(readAll(f.settingsFile), "");
}

TEST_F(Install, StartupChecksStopWithTheirDialogs) {
    AppFolders f = folders(Edition::Trading);
    // A plain file in the place of the Reports folder makes creating that folder fail, so
    // CreateDataFolders stops and shows an Error dialog naming the folder with its trailing slash.
    writeAll(root + "Reports", "a file where a folder belongs");
    EXPECT_FALSE(CreateDataFolders(f));
    EXPECT_EQ(lastDialog(),
              QString::fromUtf8("無法建立檔案路徑！[") + qs(root) + QStringLiteral("Reports/]"));
    EXPECT_EQ(shown.shown.back().kind, DialogService::Kind::Error);
    QFile::remove(qs(root + "Reports"));
    // With the blocking file gone, every one of the six data folders is created.
    EXPECT_TRUE(CreateDataFolders(f));
    for (const auto &d : f.dataFolders())
        EXPECT_TRUE(QFileInfo(qs(d)).isDir()) << d;

    // CheckProgramFiles tests the profile before the library and stops at the first one missing,
    // one dialog per failing call; the final successful call adds no dialog, so two in all.
    std::size_t before = shown.shown.size();
    EXPECT_FALSE(CheckProgramFiles(f));
    EXPECT_EQ(lastDialog(), QString::fromUtf8("fixbond.ini 不存在！[") + qs(root) +
                                QStringLiteral("BIN/fixzel.ini]"));
    writeAll(f.profile(), "; profile\r\n");
    EXPECT_FALSE(CheckProgramFiles(f));
    EXPECT_EQ(lastDialog(), QString::fromUtf8("libgatelink.so 不存在！[") + qs(root) +
                                QStringLiteral("BIN/libgatelink.so]"));
    writeAll(f.libraryFile(), "");
    EXPECT_TRUE(CheckProgramFiles(f));
    EXPECT_EQ(shown.shown.size(), before + 2);
}

TEST_F(Install, CommonSettingsWriteTheirDefaultsBack) {
    AppFolders f = folders();
    // The note holds double-byte text and is never rewritten, so it shows that the keys left alone
    // survive the write-back byte for byte.
    const std::string note = "Note=" + cp950::lit("許功蓋") + "\r\n";
    writeAll(f.settingsFile, "[COMMON]\r\n" + note + "SoundFile=\r\nRPTPATH=/data/rpt/\r\n");
    // Missing or empty values get their defaults, and writtenBack reports that those defaults were
    // saved: the empty SoundFile is filled in place, the missing keys are appended to the section,
    // and with no LogFile section the trade log stays on.
    CommonSettings s = ReadCommonSettings(f.settingsFile);
    EXPECT_TRUE(s.writtenBack);
    EXPECT_EQ(s.timeOut, "30");
    EXPECT_EQ(s.timeOutSeconds, 30);
    EXPECT_EQ(s.dailyTradeIntervalSeconds, 180);
    EXPECT_EQ(s.fileChannelIntervalSeconds, 30);
    EXPECT_EQ(s.soundFile, "Notify.wav");
    EXPECT_EQ(s.rptPath, "/data/rpt/");
    EXPECT_TRUE(s.saveTradeLog);
    EXPECT_EQ(readAll(f.settingsFile), "[COMMON]\r\n" + note +
                                           "SoundFile=Notify.wav\r\nRPTPATH=/data/rpt/\r\n"
                                           "Time Out=30\r\nDailyTradeTimeInterval=180\r\n"
                                           "FileChannelTimeInterval=30\r\n");

    IniFile ini(f.settingsFile);
    ini.writeString("COMMON", "Time Out", "45");
    // 180000 is above 1000 and is therefore read as milliseconds: the setting becomes 180 seconds
    // and "180" is written back in place of the original value.
    ini.writeString("COMMON", "DailyTradeTimeInterval", "180000");
    // Zero is kept as zero seconds and is not replaced by the default of 30.
    ini.writeString("COMMON", "FileChannelTimeInterval", "0");
    ini.writeString("COMMON", "SoundFile", "Bell.wav");
    // Save=False in the LogFile section turns the trade log off.
    ini.writeString("LogFile", "Save", "False");
    ASSERT_TRUE(ini.save());
    s = ReadCommonSettings(f.settingsFile);
    EXPECT_EQ(s.timeOutSeconds, 45);
    EXPECT_EQ(s.dailyTradeIntervalSeconds, 180);
    EXPECT_EQ(s.fileChannelIntervalSeconds, 0);
    EXPECT_EQ(s.soundFile, "Bell.wav");
    EXPECT_FALSE(s.saveTradeLog);
    IniFile after(f.settingsFile);
    EXPECT_EQ(after.readString("COMMON", "DailyTradeTimeInterval", ""), "180");
    EXPECT_EQ(after.readString("COMMON", "FileChannelTimeInterval", ""), "0");
}

// IntervalSeconds trims spaces and treats values above 1000 as milliseconds, using integer
// division (1001 gives 1), while 1000 itself stays as seconds; empty, non-numeric or negative text
// gives the default passed in, here 77.
TEST(IntervalRule, MillisecondsAboveOneThousand) {
    struct Case {
        const char *text;
        int seconds;
    } cases[] = {{"180000", 180}, {"1000", 1000}, {"1001", 1}, {"30", 30},  {"0", 0},
                 {"", 77},        {"abc", 77},    {"-5", 77},  {" 60 ", 60}};
    for (const auto &c : cases)
        EXPECT_EQ(IntervalSeconds(c.text, 77), c.seconds) << c.text;
}

TEST_F(Install, FixSettingsWriteTheBasePathAndCheckThePorts) {
    AppFolders f = folders(Edition::Trading);
    writeAll(f.settingsFile, "[FIX]\r\nmsgSenderID=ZELH1021\r\nmsgHost=gw.example\r\n"
                             "msgPort=11188\r\nfileSenderID=ZELH1023\r\nFilePort=11288\r\n"
                             "HeartBeat=abc\r\n[Common]\r\nUser Password=secret\r\n");
    // Reading the FIX settings also stores the computed base path in the FIX section as BasePath,
    // while the profile comes from the folders rather than from the file.
    auto s = ReadFixIniSettings(f);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->basePath, root + "Log/FIX");
    EXPECT_EQ(IniFile(f.settingsFile).readString("FIX", "BasePath", ""), root + "Log/FIX");
    EXPECT_EQ(s->profile, root + "BIN/fixzel.ini");
    EXPECT_EQ(s->msgHost, "gw.example");
    EXPECT_EQ(s->msgPortNumber(), 11188);
    EXPECT_EQ(s->filePortNumber(), 11288);
    // A heartbeat that is not a number falls back to 10 seconds; a missing interval reads as the
    // text "10".
    EXPECT_EQ(s->heartBeatSeconds(), 10); // not a number
    EXPECT_EQ(s->pInterval(), 10);        // default "10"
    EXPECT_EQ(s->msgInterval, "10");

    // A single port that is not a number makes the whole read fail, and so does a missing settings
    // file.
    WriteIniValue("FIX", "FilePort", f.settingsFile, "11x");
    EXPECT_FALSE(ReadFixIniSettings(f).has_value());
    QFile::remove(qs(f.settingsFile));
    EXPECT_FALSE(ReadFixIniSettings(f).has_value());
}

TEST_F(Install, RepairUsesTheProgramsOwnBackup) {
    AppFolders f = folders();
    writeAll(f.settingsFile, "[FIX]\r\nmsgPort=bad\r\n");
    // No backup: the user is told to replace the file; it stays as it is.
    EXPECT_EQ(RepairSettingsFile(f), RepairOutcome::NotRepaired);
    EXPECT_EQ(lastDialog(),
              QString::fromUtf8("系統組態檔(") + qs(f.settingsFile) +
                  QString::fromUtf8(")不完整,\r請連絡QAX取得該檔或複製其他Zel系統機器上"
                                    "該檔並取代後,\r請關閉程式後再次執行"));
    EXPECT_EQ(shown.shown.back().kind, DialogService::Kind::Information);
    EXPECT_EQ(readAll(f.settingsFile), "[FIX]\r\nmsgPort=bad\r\n");
    // Fixed names of another program are not used.
    writeAll(root + "BIN/QAX.bak", "[FIX]\r\nmsgPort=1\r\n");
    EXPECT_EQ(RepairSettingsFile(f), RepairOutcome::NotRepaired);

    writeAll(f.settingsBackup, "[FIX]\r\nmsgPort=11188\r\nFilePort=11288\r\n");
    // With that backup present it is copied over the broken file, a notice is shown, and the FIX
    // settings then read back without error.
    EXPECT_EQ(RepairSettingsFile(f), RepairOutcome::Repaired);
    EXPECT_EQ(lastDialog(),
              QString::fromUtf8("系統組態檔不完整,\r已自動修正系統組態檔,\r請關閉程式後再次執行"));
    EXPECT_EQ(readAll(f.settingsFile), "[FIX]\r\nmsgPort=11188\r\nFilePort=11288\r\n");
    EXPECT_TRUE(ReadFixIniSettings(f).has_value());
}

TEST_F(Install, EngineIniIsWrittenOnlyWhenMissing) {
    // EnsureEngineIni creates the base folder when needed and writes the default engine ini into
    // it only when no such file exists.
    std::string base = root + "Log/FIX_ZELH1021_0127_0_0_1";
    ASSERT_TRUE(EnsureEngineIni(base));
    EXPECT_EQ(readAll(base + "/mirelMsgSvr.ini"),
              "[CLIENT]\r\nLogSendAPMsg = N\r\nLogBody = N\r\nLogHBT = 2\r\n");
    // A file the user has changed is kept byte for byte on the next call.
    writeAll(base + "/mirelMsgSvr.ini", "[CLIENT]\r\nLogBody = Y\r\n");
    ASSERT_TRUE(EnsureEngineIni(base));
    EXPECT_EQ(readAll(base + "/mirelMsgSvr.ini"), "[CLIENT]\r\nLogBody = Y\r\n");
}

TEST_F(Install, ActivityLogIsNamedByTheDate) {
    // The activity log is named by the date as yyyyMMdd with a .log suffix, inside the edition's
    // log folder.
    EXPECT_EQ(ActivityLogPath(folders(Edition::Trading), QDate(2026, 12, 1)),
              root + "Log/20261201.log");
}

// ResolveEdition trims the setting and ignores its case; an option given as "--edition value" or
// "--edition=value" overrides the setting. An unknown setting leaves the default Declaration and
// fills badSetting; an unknown or missing option value fills badOption and keeps the edition
// chosen without it.
TEST(EditionChoice, SettingThenCommandLine) {
    struct Case {
        const char *name;
        const char *setting;
        QStringList args;
        Edition edition;
        bool badOption, badSetting;
    } cases[] = {
        {"default", "", {"dealdesk"}, Edition::Declaration, false, false},
        {"setting", "trading", {"dealdesk"}, Edition::Trading, false, false},
        {"setting any case", " Trading ", {"dealdesk"}, Edition::Trading, false, false},
        {"option overrides",
         "trading",
         {"dealdesk", "--edition", "declaration"},
         Edition::Declaration,
         false,
         false},
        {"option with equals",
         "",
         {"dealdesk", "--edition=trading"},
         Edition::Trading,
         false,
         false},
        {"bad setting keeps default", "spot", {"dealdesk"}, Edition::Declaration, false, true},
        {"bad option reported",
         "trading",
         {"dealdesk", "--edition", "x"},
         Edition::Trading,
         true,
         false},
        {"option without value", "", {"dealdesk", "--edition"}, Edition::Declaration, true, false},
    };
    for (const auto &c : cases) {
        EditionChoice e = ResolveEdition(c.setting, c.args);
        EXPECT_EQ(e.edition, c.edition) << c.name;
        EXPECT_EQ(!e.badOption.empty(), c.badOption) << c.name;
        EXPECT_EQ(!e.badSetting.empty(), c.badSetting) << c.name;
    }
    EXPECT_STREQ(EditionName(Edition::Trading), "trading");
}

TEST_F(Install, ProgramEditionComesFromTheSettingsFile) {
    // The edition setting is read from the program's path plus .ini, with section and key matched
    // in any case; with no file the edition is Declaration, and the command line still wins over
    // the file.
    EXPECT_EQ(ResolveProgramEdition(program, {"dealdesk"}).edition, Edition::Declaration);
    writeAll(program + ".ini", "[common]\r\nedition=trading\r\n");
    EXPECT_EQ(ResolveProgramEdition(program, {"dealdesk"}).edition, Edition::Trading);
    EXPECT_EQ(ResolveProgramEdition(program, {"dealdesk", "--edition", "declaration"}).edition,
              Edition::Declaration);
}

// An installed program: <prefix>/lib/dealdesk/dealdesk, the user's files in the data folder.
TEST_F(Install, InstalledProgramKeepsTheUsersFilesInTheDataFolder) {
    // A program under <prefix>/lib/<name>/ counts as installed: its profile and library stay
    // beside it, while the settings and data live under the user folder given as the third
    // argument.
    const std::string prefix = root + "usr/";
    const std::string installed = prefix + "lib/dealdesk/dealdesk";
    const std::string user = root + "home/.local/share/dealdesk/";
    AppFolders t = ResolveFolders(installed, Edition::Trading, user);
    EXPECT_TRUE(t.installed);
    EXPECT_EQ(t.programFolder, prefix + "lib/dealdesk/");
    EXPECT_EQ(t.profile(), prefix + "lib/dealdesk/fixzel.ini");
    EXPECT_EQ(t.libraryFile(), prefix + "lib/dealdesk/libgatelink.so");
    EXPECT_EQ(t.root, user);
    EXPECT_EQ(t.settingsFile, user + "dealdesk.ini");
    EXPECT_EQ(t.settingsBackup, user + "dealdesk.bak");
    // The FIX base path becomes relative, because PrepareUserDataFolder makes the root the current
    // folder for an installed run.
    EXPECT_EQ(t.fixBasePath(), "Log/FIX"); // relative to the root, the run's current folder
    EXPECT_EQ(t.i20File(), user + "Mirel_SystemData/I20");
    // Default settings are looked for in the site folder under <prefix>/etc first and then in the
    // packaged copy under <prefix>/share; a /usr prefix takes its site file from /etc instead of
    // /usr/etc.
    EXPECT_EQ(t.defaultSettings,
              (std::vector<std::string>{prefix + "etc/dealdesk/dealdesk.ini",
                                        prefix + "share/dealdesk/dealdesk.ini"}));
    EXPECT_EQ(ResolveFolders("/usr/lib/dealdesk/dealdesk", Edition::Trading, user).defaultSettings,
              (std::vector<std::string>{"/etc/dealdesk/dealdesk.ini",
                                        "/usr/share/dealdesk/dealdesk.ini"}));
    // The build tree and the demo's program folder keep the settings beside the program.
    for (const std::string &p : {program, root + "lib/dealdesk2/dealdesk", root + "bin/dealdesk"})
        EXPECT_FALSE(ResolveFolders(p, Edition::Trading, user).installed) << p;

    // First start: the user's folder is created and the site's defaults win over the packaged
    // ones; a present file is left alone; without defaults the file starts empty.
    writeAll(t.defaultSettings[1], "[COMMON]\r\nEdition=declaration\r\n");
    writeAll(t.defaultSettings[0], "[COMMON]\r\nEdition=trading\r\n");
    // With both defaults present, the site copy, the first in the list, is the one copied.
    SettingsFileResult r = EnsureSettingsFile(t);
    EXPECT_EQ(r.kind, SettingsFileResult::Kind::Copied);
    EXPECT_EQ(r.copiedFrom, t.defaultSettings[0]);
    EXPECT_EQ(readAll(t.settingsFile), "[COMMON]\r\nEdition=trading\r\n");
    // The program's own resolution finds the same file through XDG_DATA_HOME.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "home/.local/share"));
    // Without the third argument the user folder comes from XDG_DATA_HOME, so the same settings
    // file is found and its edition setting is read.
    EXPECT_EQ(ResolveFolders(installed, Edition::Trading).settingsFile, t.settingsFile);
    EXPECT_EQ(ResolveProgramEdition(installed, {"dealdesk"}).edition, Edition::Trading);
    if (xdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg);
    writeAll(t.defaultSettings[0], "[COMMON]\r\nEdition=changed\r\n");
    // A present settings file is not recopied, even after its default has changed.
    EXPECT_EQ(EnsureSettingsFile(t).kind, SettingsFileResult::Kind::Present);
    EXPECT_EQ(readAll(t.settingsFile), "[COMMON]\r\nEdition=trading\r\n");
    QFile::remove(qs(t.settingsFile));
    QFile::remove(qs(t.defaultSettings[0]));
    // Once the site copy is gone, the packaged copy is used.
    EXPECT_EQ(EnsureSettingsFile(t).copiedFrom, t.defaultSettings[1]);
    QFile::remove(qs(t.settingsFile));
    QFile::remove(qs(t.defaultSettings[1]));
    EXPECT_EQ(EnsureSettingsFile(t).kind, SettingsFileResult::Kind::CreatedEmpty);

    EXPECT_TRUE(CreateDataFolders(t));
    for (const auto &d : t.dataFolders())
        EXPECT_EQ(d.compare(0, user.size(), user), 0) << d;

    // The packaged reference data fills in what the system data folder lacks, nothing more.
    EXPECT_EQ(t.defaultSystemData, prefix + "share/dealdesk/SystemData/");
    writeAll(t.defaultSystemData + "002", "packaged 002");
    writeAll(t.defaultSystemData + "017", "packaged 017");
    writeAll(t.systemData + "017", "downloaded 017");
    // SeedSystemData copies only the packaged files that the system data folder lacks and returns
    // their paths, so a downloaded 017 is kept and the second call copies nothing.
    EXPECT_EQ(SeedSystemData(t), std::vector<std::string>{t.systemData + "002"});
    EXPECT_EQ(readAll(t.systemData + "002"), "packaged 002");
    EXPECT_EQ(readAll(t.systemData + "017"), "downloaded 017");
    EXPECT_TRUE(SeedSystemData(t).empty());
    // A program folder of its own is never seeded, and its run keeps its current folder.
    writeAll(root + "usr/share/dealdesk/SystemData/008", "packaged 008");
    // The layout beside the program is not seeded, even though a packaged SystemData folder now
    // exists under root/usr.
    EXPECT_TRUE(SeedSystemData(folders(Edition::Trading)).empty());
    const QString cwd = QDir::currentPath();
    // For the layout beside the program, PrepareUserDataFolder leaves the current folder
    // unchanged.
    EXPECT_TRUE(PrepareUserDataFolder(folders(Edition::Trading)));
    EXPECT_EQ(QDir::currentPath(), cwd);
    // Installed, the root becomes the current folder, so the relative FIX base path lies in it.
    EXPECT_TRUE(PrepareUserDataFolder(t));
    EXPECT_TRUE(EnsureEngineIni(t.fixBasePath()));
    EXPECT_TRUE(QFileInfo::exists(qs(user + "Log/FIX/mirelMsgSvr.ini")));
    // Restores the current folder so that later tests do not run with relative paths inside this
    // temporary tree.
    QDir::setCurrent(cwd);
}

TEST(UserData, XdgDataHomeThenHome) {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME"), home = qgetenv("HOME");
    qputenv("HOME", "/home/dealer");
    qputenv("XDG_DATA_HOME", "/data/xdg/");
    // An absolute XDG_DATA_HOME is used with the program name and a slash added, and its own
    // trailing slash is not doubled.
    EXPECT_EQ(UserDataFolder(), "/data/xdg/dealdesk/");
    qputenv("XDG_DATA_HOME", "relative/ignored");
    // A relative XDG_DATA_HOME is ignored, so the folder falls back to HOME/.local/share; the
    // argument replaces the default name.
    EXPECT_EQ(UserDataFolder("gatesim"), "/home/dealer/.local/share/gatesim/");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataFolder(), "/home/dealer/.local/share/dealdesk/");
    qputenv("HOME", home);
    if (xdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg);
}
