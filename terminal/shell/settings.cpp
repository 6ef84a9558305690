/*
 * Works out where the terminal's program, settings file and data folders lie, makes sure the
 * settings file and data folders exist at start-up, and reads sections COMMON and FIX of the
 * settings file. ResolveFolders picks one of two layouts by whether the program folder ends in
 * "/lib/dealdesk/", and every later step works from the AppFolders it returns. Copies go through
 * copyOver, which commits through QSaveFile, so a failed copy normally leaves the target as it
 * was. ReadFixIniSettings writes BasePath before it reads, so each FIX read may change the file on
 * disk.
 */
#include "shell/settings.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/inifile.h"
#include "shell/texthelpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Converts with Qt's file-name encoding both ways, so a non-ASCII folder name round-trips as the
// file system stores it.
QString qpath(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string spath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// isFile is false both for a missing path and for a folder of that name, so such a folder counts
// as absent.
bool fileExists(const std::string &path) {
    return QFileInfo(qpath(path)).isFile();
}

// Copies src over dst through a temporary file, so dst is never left half written.
bool copyOver(const std::string &src, const std::string &dst) {
    QFile in(qpath(src));
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray all = in.readAll();
    if (in.error() != QFileDevice::NoError) return false;
    // setDirectWriteFallback lets QSaveFile write dst in place when no temporary file can be made
    // in its folder; only in that case can dst be left partly written.
    QSaveFile out(qpath(dst));
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // A short write cancels, which discards the temporary file and keeps dst's old content.
    if (out.write(all) != all.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
} // namespace

// ---- folders ---------------------------------------------------------------------------------

std::vector<std::string> AppFolders::dataFolders() const {
    // CreateDataFolders walks this order and stops at the first failure, so the folders before it
    // may already exist.
    return {systemData, download, upload, reports, users, log};
}

std::string AppFolders::settingsFileName() const {
    // Splits on '/' only: "/opt/x/desk.ini" gives "desk.ini", and a path without a slash is
    // returned whole.
    auto slash = settingsFile.find_last_of('/');
    return slash == std::string::npos ? settingsFile : settingsFile.substr(slash + 1);
}

namespace {
// An empty folder becomes "/".
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}
} // namespace

// The slash is added first, so "/usr/lib/dealdesk" and "/usr/lib/dealdesk/" both match, while
// "/usr/lib/dealdesk2/" does not.
bool IsInstalledProgramFolder(const std::string &programFolder) {
    static const std::string tail = "/lib/dealdesk/";
    const std::string folder = withSlash(programFolder);
    return folder.size() >= tail.size() &&
           folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
}

std::string UserDataFolder(const std::string &name) {
    // A relative XDG_DATA_HOME is ignored; with HOME unset as well, the base becomes
    // "/.local/share".
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? xdg
                             : qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    // For example, XDG_DATA_HOME "/home/u/.data/" is cleaned to "/home/u/.data", which gives
    // "/home/u/.data/<name>/".
    return withSlash(spath(QDir::cleanPath(base)) + "/" + name);
}

AppFolders ResolveFolders(const std::string &programFile, Edition edition) {
    QString folder = QDir::cleanPath(QFileInfo(qpath(programFile)).absolutePath());
    // The user's data folder is named after the executable's file name and is worked out only for
    // the installed layout; otherwise an empty string is passed and never read.
    return ResolveFolders(programFile, edition,
                          IsInstalledProgramFolder(spath(folder))
                              ? UserDataFolder(spath(QFileInfo(qpath(programFile)).fileName()))
                              : std::string());
}

AppFolders ResolveFolders(const std::string &programFile, Edition edition,
                          const std::string &userDataFolder) {
    AppFolders f;
    f.edition = edition;
    f.programFile = programFile;
    QFileInfo info(qpath(programFile));
    QString folder = QDir::cleanPath(info.absolutePath());
    f.programFolder = withSlash(spath(folder));
    const std::string name = spath(info.fileName());
    f.installed = IsInstalledProgramFolder(f.programFolder);
    if (f.installed) {
        f.root = withSlash(userDataFolder);
        f.settingsFolder = f.root;
        // <prefix>/lib/dealdesk/ -> <prefix>/; the site's settings are in /etc for /usr.
        const std::string prefix =
            f.programFolder.substr(0, f.programFolder.size() - std::string("lib/dealdesk/").size());
        const std::string etc = prefix == "/usr/" ? std::string("/etc/") : prefix + "etc/";
        f.defaultSettings = {etc + name + "/" + name + ".ini",
                             prefix + "share/" + name + "/" + name + ".ini"};
        f.defaultSystemData = prefix + "share/" + name + "/SystemData/";
    } else {
        QDir up(folder);
        // cdUp fails at the file system's root, and the program folder itself then serves as the
        // root.
        QString root = up.cdUp() ? up.absolutePath() : folder;
        f.root = withSlash(spath(root));
        f.settingsFolder = f.programFolder;
    }
    // In the own-folder layout the full executable path gains the suffix, e.g.
    // "/home/u/build/bin/desk" gives "/home/u/build/bin/desk.ini".
    f.settingsFile = f.installed ? f.settingsFolder + name + ".ini" : programFile + ".ini";
    f.settingsBackup = f.installed ? f.settingsFolder + name + ".bak" : programFile + ".bak";
    bool trading = edition == Edition::Trading;
    // The edition only picks folder names; "DownLoad/" is the same for both editions.
    f.systemData = f.root + (trading ? "SystemData/" : "Mirel_SystemData/");
    f.download = f.root + "DownLoad/";
    f.upload = f.root + (trading ? "UpLoad/" : "Mirel_UpLoad/");
    f.reports = f.root + (trading ? "Reports/" : "Mirel_Reports/");
    f.users = f.root + (trading ? "Users/" : "Mirel_Users/");
    f.log = f.root + (trading ? "Log/" : "Mirel_Log/");
    return f;
}

// ---- the settings file at start-up -----------------------------------------------------------

const std::vector<std::string> &RecoveryFolderCodes() {
    // Listed as the folders are numbered; tried from the last to the first.
    static const std::vector<std::string> tried = [] {
        std::vector<std::string> codes{"100", "010", "101", "020", "110", "030",
                                       "120", "200", "040", "201", "041", "210"};
        // Reversed, so "210" is tried first and "100" last.
        return std::vector<std::string>(codes.rbegin(), codes.rend());
    }();
    return tried;
}

SettingsFileResult EnsureSettingsFile(const AppFolders &folders) {
    SettingsFileResult r;
    // A file already present gives Kind::Present and nothing is touched.
    if (fileExists(folders.settingsFile)) return r;
    // The mkpath result is not checked; a folder that could not be made shows up later as a failed
    // copy or a failed open.
    if (folders.installed) QDir().mkpath(qpath(folders.settingsFolder));
    for (const std::string &code : RecoveryFolderCodes()) {
        std::string candidate =
            folders.root + "Mirel_Prg" + code + "/" + folders.settingsFileName();
        // The first recovery folder that holds the file is the only one tried; if its copy fails,
        // the loop stops and the defaults below are tried next.
        if (fileExists(candidate)) {
            if (copyOver(candidate, folders.settingsFile)) {
                r.kind = SettingsFileResult::Kind::Copied;
                r.copiedFrom = candidate;
                return r;
            }
            break; // a copy that fails falls back to an empty file
        }
    }
    // defaultSettings is filled only for the installed layout, so the own-folder layout goes
    // straight on to the empty file.
    for (const std::string &defaults : folders.defaultSettings) {
        if (!fileExists(defaults)) continue;
        if (copyOver(defaults, folders.settingsFile)) {
            r.kind = SettingsFileResult::Kind::Copied;
            r.copiedFrom = defaults;
            return r;
        }
        // Only the first default that exists is tried; a failed copy falls through to the empty
        // file.
        break;
    }
    // Opening for writing creates a zero-length file, which is closed when the QFile goes out of
    // scope.
    QFile empty(qpath(folders.settingsFile));
    r.kind = empty.open(QIODevice::WriteOnly) ? SettingsFileResult::Kind::CreatedEmpty
                                              : SettingsFileResult::Kind::Failed;
    return r;
}

std::vector<std::string> SeedSystemData(const AppFolders &folders) {
    std::vector<std::string> copied;
    if (!folders.installed || folders.defaultSystemData.empty()) return copied;
    const QDir packaged(qpath(folders.defaultSystemData));
    // Only regular files are copied, in name order, and subfolders are skipped; a target folder
    // that does not yet exist makes each copy fail, and those files are left out of the result.
    for (const QString &name : packaged.entryList(QDir::Files, QDir::Name)) {
        const std::string target = folders.systemData + spath(name);
        // A file already in the system data folder is never overwritten.
        if (fileExists(target)) continue;
        if (copyOver(folders.defaultSystemData + spath(name), target)) copied.push_back(target);
    }
    return copied;
}

bool PrepareUserDataFolder(const AppFolders &folders) {
    if (!folders.installed) return true;
    // The seeding result is ignored; only a failure to enter the root gives false, and fixBasePath
    // depends on the root being the current folder.
    SeedSystemData(folders);
    return QDir::setCurrent(qpath(folders.root));
}

bool CreateDataFolders(const AppFolders &folders, QWidget *parent) {
    for (const std::string &folder : folders.dataFolders()) {
        // mkpath also succeeds for a folder that already exists; the isDir check rejects a path
        // that is taken by a file.
        if (QDir().mkpath(qpath(folder)) && QFileInfo(qpath(folder)).isDir()) continue;
        dialogs().error(parent, cp950::toUnicode(cp950::lit("無法建立檔案路徑！[")) +
                                    qpath(folder) + QStringLiteral("]"));
        return false;
    }
    return true;
}

bool CheckProgramFiles(const AppFolders &folders, QWidget *parent) {
    if (!fileExists(folders.profile())) {
        dialogs().error(parent, cp950::toUnicode(cp950::lit("fixbond.ini 不存在！[")) +
                                    qpath(folders.programFolder) + QStringLiteral("fixzel.ini]"));
        return false;
    }
    if (!fileExists(folders.libraryFile())) {
        dialogs().error(parent, cp950::toUnicode(cp950::lit("libgatelink.so 不存在！[")) +
                                    qpath(folders.programFolder) +
                                    QStringLiteral("libgatelink.so]"));
        return false;
    }
    return true;
}

// ---- section COMMON --------------------------------------------------------------------------

int IntervalSeconds(const std::string &text, int def) {
    std::string t = Trim(text);
    // A leading minus passes this check, so "-5" is parsed and then rejected by the sign test
    // below; "5s" gives def.
    if (t.empty() || !IsDigitText(t.front() == '-' ? t.substr(1) : t)) return def;
    int v = StrToIntDef(t, def);
    if (v < 0) return def;
    // For example, "180000" gives 180 and "1500" gives 1, while "1000" stays 1000 seconds.
    if (v > 1000) v /= 1000; // milliseconds: the last three digits are dropped
    return v;
}

CommonSettings ReadCommonSettings(const std::string &settingsFile) {
    CommonSettings s;
    IniFile ini(settingsFile);
    bool changed = false;

    // A key that is present but empty is treated as missing and rewritten.
    s.timeOut = ini.readString("COMMON", "Time Out", "");
    if (s.timeOut.empty()) {
        s.timeOut = "30";
        ini.writeString("COMMON", "Time Out", s.timeOut);
        changed = true;
    }
    // Text that is not a number, e.g. "abc", is kept as timeOut, but the seconds fall back to 30.
    s.timeOutSeconds = StrToIntDef(s.timeOut, 30);

    auto interval = [&](const char *key, int def) {
        int seconds = IntervalSeconds(ini.readString("COMMON", key, ""), def);
        std::string text = std::to_string(seconds);
        // Normalised text is written back whenever it differs: "180000" is rewritten as "180", and
        // a missing key gets its default.
        if (ini.readString("COMMON", key, "") != text) {
            ini.writeString("COMMON", key, text);
            changed = true;
        }
        return seconds;
    };
    s.dailyTradeIntervalSeconds = interval("DailyTradeTimeInterval", 180);
    s.fileChannelIntervalSeconds = interval("FileChannelTimeInterval", 30);

    s.soundFile = ini.readString("COMMON", "SoundFile", "");
    if (s.soundFile.empty()) {
        s.soundFile = "Notify.wav";
        ini.writeString("COMMON", "SoundFile", s.soundFile);
        changed = true;
    }
    s.groupIniName = ini.readString("COMMON", "GROUPININAME", "");
    s.rptPath = ini.readString("COMMON", "RPTPATH", "");
    // Any value other than exactly "False", a missing key included, keeps the trade log on.
    s.saveTradeLog = ini.readString("LogFile", "Save", "") != "False";

    // An unreadable file is never saved over; writtenBack keeps its default true when nothing
    // changed.
    if (changed) s.writtenBack = ini.status() != IniFile::Status::Unreadable && ini.save();
    return s;
}

// ---- section FIX -----------------------------------------------------------------------------

namespace {
int numberOr(const std::string &text, int def) {
    std::string t = Trim(text);
    // No sign is accepted here, so "-1" and "" both give def.
    return !t.empty() && IsDigitText(t) ? StrToIntDef(t, def) : def;
}
} // namespace

int FixIniSettings::heartBeatSeconds() const {
    return numberOr(heartBeat, 10);
}
int FixIniSettings::pInterval() const {
    return numberOr(msgInterval, 10);
}
int FixIniSettings::msgPortNumber() const {
    return numberOr(msgPort, -1);
}
int FixIniSettings::filePortNumber() const {
    return numberOr(filePort, -1);
}

std::optional<FixIniSettings> ReadFixIniSettings(const AppFolders &folders) {
    IniFile ini(folders.settingsFile);
    // A missing or unreadable file gives nullopt before anything is written.
    if (ini.status() != IniFile::Status::Loaded) return std::nullopt;
    FixIniSettings s;
    s.basePath = folders.fixBasePath();
    // BasePath is saved on every call, so the file changes even when the port check below fails.
    if (!ini.writeString("FIX", "BasePath", s.basePath) || !ini.save()) return std::nullopt;
    s.profile = folders.profile();
    s.heartBeat = ini.readString("FIX", "HeartBeat", "30");
    s.msgSenderID = ini.readString("FIX", "msgSenderID", "");
    s.msgHost = ini.readString("FIX", "msgHost", "");
    s.msgPort = ini.readString("FIX", "msgPort", "");
    s.msgInterval = ini.readString("FIX", "msgInterval", "10");
    s.fileSenderID = ini.readString("FIX", "fileSenderID", "");
    s.fileHost = ini.readString("FIX", "FileHost", "");
    s.filePort = ini.readString("FIX", "FilePort", "");
    // Only the two ports are checked; empty hosts or sender IDs still give settings.
    if (s.msgPortNumber() < 0 || s.filePortNumber() < 0) return std::nullopt;
    return s;
}

RepairOutcome RepairSettingsFile(const AppFolders &folders, QWidget *parent) {
    // The backup goes through copyOver, so a failed copy leaves the current file in place and
    // leads to the NotRepaired dialog.
    if (fileExists(folders.settingsBackup) &&
        copyOver(folders.settingsBackup, folders.settingsFile)) {
        dialogs().information(
            parent, cp950::toUnicode(cp950::lit(
                        "系統組態檔不完整,\r已自動修正系統組態檔,\r請關閉程式後再次執行")));
        return RepairOutcome::Repaired;
    }
    dialogs().information(
        parent, cp950::toUnicode(cp950::lit("系統組態檔(")) + qpath(folders.settingsFile) +
                    cp950::toUnicode(cp950::lit(
                        ")不完整,\r請連絡QAX取得該檔或複製其他Zel系統機器上該檔並取代後,\r"
                        "請關閉程式後再次執行")));
    return RepairOutcome::NotRepaired;
}

bool EnsureEngineIni(const std::string &basePath) {
    QString dir = qpath(basePath);
    if (!QDir().mkpath(dir)) return false;
    QString file = dir + QStringLiteral("/mirelMsgSvr.ini");
    // An existing file is kept whatever it holds.
    if (QFileInfo::exists(file)) return true;
    QSaveFile out(file);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write("[CLIENT]\r\nLogSendAPMsg = N\r\nLogBody = N\r\nLogHBT = 2\r\n");
    return out.commit();
}

std::string ActivityLogPath(const AppFolders &folders, QDate date) {
    // For example, log "/r/Log/" gives "/r/Log/" + the date text + ".log".
    return folders.log + TodayText(date) + ".log";
}

EditionChoice ResolveProgramEdition(const std::string &programFile, const QStringList &arguments) {
    // settingsFile does not depend on the edition, only the data folders do, so this reads the
    // same file that either edition uses.
    IniFile ini(ResolveFolders(programFile, Edition::Declaration).settingsFile);
    return ResolveEdition(ini.readString("COMMON", kEditionKey, ""), arguments);
}

bool RunStartupChecks(const AppFolders &folders, QWidget *parent) {
    // The selectors are set even when the checks then fail; the && means CheckProgramFiles runs
    // only after every data folder exists.
    SetIniSelectors(folders.settingsFolder, folders.settingsFileName());
    return CreateDataFolders(folders, parent) && CheckProgramFiles(folders, parent);
}
