// Folders, the program's settings file and the start-up checks of the terminal.
//   AppFolders / ResolveFolders   program folder (the executable's), root (its parent), the data
//                                 folders of the edition, settings file = executable + ".ini";
//                                 an installed program (<prefix>/lib/dealdesk/) keeps the root and
//                                 the settings file in the user's data folder instead
//   EnsureSettingsFile            a missing settings file is copied from the newest of the twelve
//                                 "Mirel_Prg<code>/" folders under the root, or created empty
//   CreateDataFolders, CheckProgramFiles   the checks that stop start-up (dialogs through the
//                                 dialog service)
//   ReadCommonSettings            section COMMON and LogFile with their defaults written back
//   ReadFixIniSettings            section FIX before each connection (writes BasePath)
//   RepairSettingsFile            after a failed FIX read: repairs the settings file from its own
//                                 ".bak" copy (executable + ".bak") and shows the dialog
//   EnsureEngineIni               "mirelMsgSvr.ini" in the FIX base directory
//   ActivityLogPath, I20 path     the day's activity log, the market settings file
// The password that an old settings file may hold (Common/"User Password") is never read here.
#pragma once

#include "shell/edition.h"

#include <QDate>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Every folder ends with "/".
//
// Two layouts. A program folder of its own (the build tree, the demo's build/run/bin): the
// settings file lies beside the program and the data folders under the program folder's parent.
// An installed program (its folder is <prefix>/lib/dealdesk/, which is read-only to users): the
// program folder still holds the profile and the library, but the root, the settings file and
// its ".bak" copy are in the user's data folder ($XDG_DATA_HOME/dealdesk/, by default
// ~/.local/share/dealdesk/), and a missing settings file is copied from the packaged defaults.
struct AppFolders {
    Edition edition = Edition::Declaration;
    bool installed = false;     // the installed layout
    std::string programFile;    // the executable's path
    std::string programFolder;  // the executable's folder
    std::string root;           // the program folder's parent; installed: the user's data folder
    std::string settingsFolder; // the settings file's folder (program folder, or root installed)
    std::string settingsFile;   // settingsFolder + the program's name + ".ini"
    std::string settingsBackup; // settingsFolder + the program's name + ".bak"
    std::string systemData;     // "SystemData/" or "Mirel_SystemData/" under the root
    std::string download;       // "DownLoad/"
    std::string upload;         // "UpLoad/" or "Mirel_UpLoad/"
    std::string reports;        // "Reports/" or "Mirel_Reports/"
    std::string users;          // "Users/" or "Mirel_Users/"
    std::string log;            // "Log/" or "Mirel_Log/"
    // Installed: the default settings files, the first present is copied at the first start
    // (the site's own, then the packaged one).
    std::vector<std::string> defaultSettings;
    // Installed: the packaged reference data ("<prefix>/share/dealdesk/SystemData/") that a first
    // start needs before its first login downloads the day's files.
    std::string defaultSystemData;

    // The data folders in the order start-up creates them.
    std::vector<std::string> dataFolders() const;
    // The FIX base directory: the log folder + "FIX". Installed it is relative to the root, the
    // current folder of the run (PrepareUserDataFolder): the library takes at most 64 characters
    // for the base path of a connection, which a home folder's path would soon exceed.
    std::string fixBasePath() const {
        return installed ? log.substr(root.size()) + "FIX" : log + "FIX";
    }
    std::string profile() const { return programFolder + "fixzel.ini"; }
    std::string libraryFile() const { return programFolder + "libgatelink.so"; }
    // "I20", the market settings file, in "Mirel_SystemData/" under the root.
    std::string i20File() const { return root + "Mirel_SystemData/I20"; }
    // The file name of the settings file (without folder).
    std::string settingsFileName() const;
};

// Folders of a program file (an absolute path) for an edition. The installed layout takes the
// user's data folder from the environment (UserDataFolder).
AppFolders ResolveFolders(const std::string &programFile, Edition edition);
// The same with the user's data folder given (ends with "/"; used by the installed layout only).
AppFolders ResolveFolders(const std::string &programFile, Edition edition,
                          const std::string &userDataFolder);
// True for the folder of an installed program: "<prefix>/lib/dealdesk/".
bool IsInstalledProgramFolder(const std::string &programFolder);
// The user's data folder of an installed program: $XDG_DATA_HOME/<name>/ when XDG_DATA_HOME is
// an absolute path, otherwise $HOME/.local/share/<name>/.
std::string UserDataFolder(const std::string &name = "dealdesk");

// The codes of the twelve recovery folders "Mirel_Prg<code>/", in the order they are tried.
const std::vector<std::string> &RecoveryFolderCodes();

struct SettingsFileResult {
    enum class Kind { Present, Copied, CreatedEmpty, Failed } kind = Kind::Present;
    std::string copiedFrom; // the file copied (Kind::Copied)
};
// Makes sure the settings file exists (start-up step 6): a recovery folder's copy, installed the
// default settings, otherwise an empty file. Installed, the settings folder is created first.
SettingsFileResult EnsureSettingsFile(const AppFolders &folders);

// Installed: copies each file of the packaged reference data that the system data folder lacks
// (a file already there, downloaded at a login, is left alone). Gives the files copied.
std::vector<std::string> SeedSystemData(const AppFolders &folders);
// Installed, after the data folders exist: seeds the reference data and makes the root the
// current folder (the FIX base directory is relative to it). False when the root cannot be
// entered. Nothing happens for a program folder of its own.
bool PrepareUserDataFolder(const AppFolders &folders);

// Creates the data folders with their parents; the first that cannot be created shows
// "無法建立檔案路徑！[" + folder + "]" and gives false (start-up stops).
bool CreateDataFolders(const AppFolders &folders, QWidget *parent = nullptr);
// Checks "fixzel.ini" and "libgatelink.so" in the program folder; a missing file shows its dialog
// and gives false (start-up stops).
bool CheckProgramFiles(const AppFolders &folders, QWidget *parent = nullptr);

// Section COMMON (and LogFile/Save) as start-up step 11 reads it.
struct CommonSettings {
    std::string timeOut = "30"; // "Time Out", as text
    int timeOutSeconds = 30;    // the same as a number (30 when not a number)
    int dailyTradeIntervalSeconds = 180;
    int fileChannelIntervalSeconds = 30;
    std::string soundFile = "Notify.wav";
    std::string groupIniName; // read and ignored: the group file is always "Group.ini"
    std::string rptPath;      // folder of "DailyTrades.dat"
    bool saveTradeLog = true; // LogFile/Save is not "False"
    bool writtenBack = true;  // false when the defaults could not be written to the file
};
// Reads section COMMON and LogFile, writing back "Time Out" and "SoundFile" when missing and the
// two intervals (in seconds) always. An interval above 1000 is milliseconds: its last three
// digits are dropped; a value that is not a number, or is negative, gives the default.
CommonSettings ReadCommonSettings(const std::string &settingsFile);
// The interval rule alone: text of the key -> seconds.
int IntervalSeconds(const std::string &text, int def);

// Section FIX as each connection reads it.
struct FixIniSettings {
    static constexpr const char *msgTargetID = "mirelMsgSvr";
    static constexpr const char *fileTargetID = "mirelFileSvr";
    std::string basePath; // the log folder + "FIX", written to FIX/"BasePath"
    std::string profile;  // the program folder + "fixzel.ini"
    std::string heartBeat = "30";
    std::string msgSenderID;
    std::string msgHost;
    std::string msgPort;
    std::string msgInterval = "10";
    std::string fileSenderID;
    std::string fileHost;
    std::string filePort;

    // Heartbeat and polling interval as numbers: 10 when not a number.
    int heartBeatSeconds() const;
    int pInterval() const;
    int msgPortNumber() const;  // -1 when not a number
    int filePortNumber() const; // -1 when not a number
};
// Writes BasePath and reads section FIX. nullopt when the settings cannot be read: the file is
// missing or unreadable, BasePath cannot be written, or a port is not a non-negative number; the
// caller then runs RepairSettingsFile and does not log in.
std::optional<FixIniSettings> ReadFixIniSettings(const AppFolders &folders);

enum class RepairOutcome {
    Repaired,   // the ".bak" copy replaced the settings file ("已自動修正系統組態檔")
    NotRepaired // no ".bak" copy, or it could not be copied: the user must replace the file
};
// Repairs the program's own settings file from its own ".bak" copy and shows the dialog of the
// outcome. The login does not go ahead in either case.
RepairOutcome RepairSettingsFile(const AppFolders &folders, QWidget *parent = nullptr);

// Makes sure basePath exists and holds "mirelMsgSvr.ini" (written with its four lines when
// missing; an existing file is left alone). False when it could not be written.
bool EnsureEngineIni(const std::string &basePath);

// The day's activity log: the log folder + "yyyymmdd.log".
std::string ActivityLogPath(const AppFolders &folders, QDate date = QDate::currentDate());

// The edition of this run: COMMON/"Edition" of the program's settings file (a missing file or key
// gives the declaration edition), overridden by "--edition" among the arguments.
EditionChoice ResolveProgramEdition(const std::string &programFile, const QStringList &arguments);

// Start-up steps 8 to 10 in order (data folders, "fixzel.ini", "libgatelink.so"); also points the
// "AppDir"/"AppName" ini selectors at the program folder and settings file. False: stop start-up.
bool RunStartupChecks(const AppFolders &folders, QWidget *parent = nullptr);
