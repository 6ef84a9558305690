/*
 * Saves and restores window groups: the visible child windows of a frame, each stored as one
 * section of a numbered ini file in the groups folder. An index file maps each group name to its
 * save time and file path. GroupIndex reads and rewrites that index and hands out file numbers
 * from a counter kept in it. WindowGroups writes a group file, records it in the index and removes
 * the replaced file, or reopens and places each saved window. GroupDialogLogic drives the save,
 * open and delete dialog on top of both, and GroupSection lets a window keep its own keys in a
 * section while refusing the common keys.
 */
#include "shell/windowgroups.h"

#include "controls/cp950.h"
#include "shell/dialogs.h"
#include "shell/service.h"
#include "shell/texthelpers.h"
#include "shell/windowtable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace groups {
namespace {

// Converts a byte path to a QString with QFile::decodeName, so code page 950 names reach Qt's file
// functions.
QString fileName(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool fileExists(const std::string &path) {
    return QFileInfo::exists(fileName(path));
}

QString u(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The name of an index key ("QAXFORM" + name, the prefix in any ASCII case), or nothing.
std::optional<std::string> nameOfKey(const std::string &key) {
    // Only the prefix is compared case-insensitively; the remainder is returned as stored.
    const std::string_view prefix = kKeyPrefix;
    if (key.size() < prefix.size() ||
        !IniFile::sameName(std::string_view(key).substr(0, prefix.size()), prefix))
        return std::nullopt;
    return key.substr(prefix.size());
}

// Zero-pads to eight digits, the form of both the counter value and group file names, e.g. 42
// gives "00000042".
std::string eightDigits(long n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08ld", n);
    return buf;
}

} // namespace

bool IsCommonKey(std::string_view key) {
    // Trimmed before the case-insensitive comparison, so a key with blanks around it matches too.
    const std::string k = Trim(key);
    for (const char *c : kCommonKeys)
        if (IniFile::sameName(k, c)) return true;
    return false;
}

std::string SaveTimeText(const QDateTime &t) {
    const QDate d = t.date();
    const int h = t.time().hour();
    // 12-hour clock: hour 0 gives "AM 12", hour 12 gives "PM 12", hour 13 gives "PM 01".
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %s %02d:%02d", d.year(), d.month(), d.day(),
                  h < 12 ? "AM" : "PM", h12, t.time().minute());
    return buf;
}

CheckedName CheckName(std::string_view typed) {
    CheckedName out;
    out.name = Trim(typed);
    if (out.name.empty()) {
        out.error = cp950::lit("請輸入檔名!");
        return out;
    }
    // A comma ends the name in the index value, "=" the key, a line break the line. Neither
    // byte can be the trail byte of a double-byte character.
    for (unsigned char c : out.name) {
        // Control bytes and 0x7F can never be a trail byte either, as trail bytes are 0x40-0x7E or
        // 0xA1-0xFE.
        if (c == ',' || c == '=' || c < 0x20 || c == 0x7F) {
            out.error = cp950::lit("檔名不可含有逗號、等號或換行!");
            return out;
        }
    }
    return out;
}

std::string GroupFilePath(const std::string &folder, long counter) {
    // The folder must already end with a separator, e.g. "/g/" and 42 give "/g/00000042.ini".
    return folder + eightDigits(counter) + ".ini";
}

std::optional<std::string> SafeGroupFile(const std::string &folder, const std::string &path) {
    if (folder.empty()) return std::nullopt;
    // Accepts only a file named eight digits plus ".ini" in any case that sits directly in folder,
    // and rebuilds the path from folder, so an index entry cannot point elsewhere.
    const auto cut = path.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    if (base.size() != 12 || !AllDigits(std::string_view(base).substr(0, 8)) ||
        !IniFile::sameName(std::string_view(base).substr(8), ".ini"))
        return std::nullopt;
    if (dir.empty() || dir.find('\\') != std::string::npos) return std::nullopt;
    // cleanPath lets "/g//" and "/g/" compare equal; a bare name or one with a backslash was
    // refused just above.
    if (QDir::cleanPath(fileName(dir)) != QDir::cleanPath(fileName(folder))) return std::nullopt;
    return folder + base;
}

// ---- GroupIndex --------------------------------------------------------------------------

GroupIndex::GroupIndex(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + kIndexFile) {}

bool GroupIndex::folderOk() const {
    return !folder_.empty() && QFileInfo(fileName(folder_)).isDir();
}

std::vector<GroupEntry> GroupIndex::entries() const {
    std::vector<GroupEntry> out;
    IniFile ini(path_);
    for (const std::string &key : ini.keys(kIndexSection)) {
        auto name = nameOfKey(key);
        if (!name || name->empty()) continue;
        const std::string value = ini.readString(kIndexSection, key, "");
        GroupEntry e;
        e.name = *name;
        // name "," time "," path: the path is everything after the time field.
        const auto c1 = value.find(',');
        const auto c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
        // Only two commas are split: "Daily,T,/g/00000001.ini" gives savedAt "T" and path
        // "/g/00000001.ini"; with fewer commas path, and then savedAt, stays empty.
        if (c1 != std::string::npos) e.savedAt = value.substr(c1 + 1, c2 - c1 - 1);
        if (c2 != std::string::npos) e.path = value.substr(c2 + 1);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<GroupEntry> GroupIndex::find(std::string_view name) const {
    // Names are compared trimmed and in any ASCII case; the first matching entry wins.
    const std::string want = Trim(name);
    for (GroupEntry &e : entries())
        if (IniFile::sameName(e.name, want)) return std::move(e);
    return std::nullopt;
}

long GroupIndex::takeCounter() {
    IniFile ini(path_);
    // 0 means no number could be taken, and start() treats any n <= 0 as failure.
    if (ini.status() == IniFile::Status::Unreadable) return 0;
    const std::string text = Trim(ini.readString(kControlSection, kCounterKey, ""));
    // A missing value, a non-digit value or one longer than eight digits reads as 0 and becomes 1.
    long n = AllDigits(text) && text.size() <= 8 ? std::stol(text) : 0;
    if (n <= 0) n = 1;
    // A file already under the counter's name belongs to a group (an index restored from an
    // older copy): it is never overwritten.
    for (int tries = 0; tries < 1000 && fileExists(GroupFilePath(folder_, n)); ++tries)
        n = n >= 99999999 ? 1 : n + 1;
    const long next = n >= 99999999 ? 1 : n + 1;
    // The counter is saved before the number is returned, so dialogs opened one after another get
    // different files even when one never saves.
    if (!ini.writeString(kControlSection, kCounterKey, eightDigits(next)) || !ini.save()) return 0;
    return n;
}

bool GroupIndex::put(const std::string &name, const std::string &savedAt, const std::string &path) {
    IniFile ini(path_);
    if (ini.status() == IniFile::Status::Unreadable) return false;
    // Every key naming the group in any case is deleted first, so renaming only by case leaves one
    // entry with the new spelling.
    for (const std::string &key : ini.keys(kIndexSection)) {
        auto n = nameOfKey(key);
        if (n && IniFile::sameName(*n, name)) ini.deleteKey(kIndexSection, key);
    }
    return ini.writeString(kIndexSection, kKeyPrefix + name, name + "," + savedAt + "," + path) &&
           ini.save();
}

bool GroupIndex::remove(std::string_view name) {
    IniFile ini(path_);
    bool any = false;
    for (const std::string &key : ini.keys(kIndexSection)) {
        auto n = nameOfKey(key);
        // Deletion continues after the first match, and the file is saved only when a key was
        // deleted.
        if (n && IniFile::sameName(*n, Trim(name))) any = ini.deleteKey(kIndexSection, key) || any;
    }
    return any && ini.save();
}

// ---- reading a group file ----------------------------------------------------------------

std::vector<SavedWindow> ReadGroupFile(const IniFile &file) {
    std::vector<SavedWindow> out;
    for (const std::string &section : file.sections()) {
        SavedWindow w;
        w.section = section;
        // A missing key reads as "", which fails ParseInt and falls back to 0 for the tag and the
        // scroll positions.
        auto text = [&](const char *key) { return file.readString(section, key, ""); };
        auto number = [&](const char *key, int &v) { return ParseInt(text(key), v); };
        if (!number("TAG", w.state.tag)) w.state.tag = 0;
        const std::string state = Trim(text("STATE"));
        // Any state text other than "1" or "2" means 0.
        w.state.state = state == "1" ? 1 : state == "2" ? 2 : 0;
        const bool numbers = number("Left", w.state.left) && number("TOP", w.state.top) &&
                             number("WIDTH", w.state.width) && number("HEIGHT", w.state.height);
        // save writes empty place keys for any state but 0, so such windows always come back with
        // placeValid false.
        w.placeValid = numbers && w.state.left >= 0 && w.state.top >= 0 && w.state.width > 0 &&
                       w.state.height > 0;
        w.state.caption = text("Caption");
        if (!number("HorzScrollBarPos", w.state.horzScroll)) w.state.horzScroll = 0;
        if (!number("VertScrollBarPos", w.state.vertScroll)) w.state.vertScroll = 0;
        out.push_back(std::move(w));
    }
    return out;
}

// ---- WindowGroups ------------------------------------------------------------------------

WindowGroups::WindowGroups(GroupIndex &index, DialogService &dialogs, QWidget *parent)
    : index_(index), dialogs_(dialogs), parent_(parent) {}

bool WindowGroups::canSave(GroupFrame &frame) {
    // Only visible children count; with none, an error dialog is shown and nothing is written.
    if (!frame.visibleChildren().empty()) return true;
    dialogs_.error(parent_, u("無任何子視窗開啟,無法儲存視窗組合！"));
    return false;
}

bool WindowGroups::save(GroupFrame &frame, const std::string &name, const std::string &path,
                        const QDateTime &now) {
    const std::vector<GroupWindowState> children = frame.visibleChildren();
    // A path that SafeGroupFile refuses returns false without a dialog.
    const auto safe = SafeGroupFile(index_.folder(), path);
    if (!safe) return false;
    // The whole file first, from the bottom window up; the windows add their own keys to it
    // afterwards (607), each reading the file as it then is.
    IniFile file;
    // Built in memory from empty text, not loaded from the target path.
    file.setText("");
    auto section = [](std::size_t i) { return std::string(kSectionPrefix) + std::to_string(i); };
    // i counts down from the last child, and section i always belongs to children[i], the same
    // pairing the loop that notifies the children uses.
    for (std::size_t i = children.size(); i-- > 0;) {
        const GroupWindowState &w = children[i];
        const std::string s = section(i);
        const bool normal = w.state == 0;
        // Position and size are written only for state 0; other states get empty values.
        auto place = [&](int v) { return normal ? std::to_string(v) : std::string(); };
        file.writeString(s, "TAG", std::to_string(w.tag));
        file.writeString(s, "STATE", std::to_string(w.state));
        file.writeString(s, "Left", place(w.left));
        file.writeString(s, "TOP", place(w.top));
        file.writeString(s, "WIDTH", place(w.width));
        file.writeString(s, "HEIGHT", place(w.height));
        // A caption that cannot be written is replaced by an empty one, so the key still exists.
        if (!file.writeString(s, "Caption", w.caption)) file.writeString(s, "Caption", "");
        file.writeString(s, "HorzScrollBarPos", std::to_string(w.horzScroll));
        file.writeString(s, "VertScrollBarPos", std::to_string(w.vertScroll));
    }
    if (!file.saveAs(*safe)) {
        dialogs_.error(parent_, u("無法寫入視窗組合檔案!"));
        return false;
    }
    // Then the name points at the new file, and only then does the old one go.
    const std::optional<GroupEntry> old = index_.find(name);
    if (!index_.put(name, SaveTimeText(now), *safe)) {
        // When the index cannot be updated, the new file is deleted and the old entry and file
        // stay as they were.
        QFile::remove(fileName(*safe));
        dialogs_.error(parent_, u("無法寫入視窗組合檔案!"));
        return false;
    }
    if (old) {
        // The old file is deleted only when it passes SafeGroupFile and differs from the new one.
        if (auto oldFile = SafeGroupFile(index_.folder(), old->path); oldFile && *oldFile != *safe)
            QFile::remove(fileName(*oldFile));
    }
    for (std::size_t i = children.size(); i-- > 0;)
        frame.tellChild(i, svc::dispGroupSave, *safe + "," + section(i));
    return true;
}

int WindowGroups::open(GroupFrame &frame, const std::string &path) {
    const auto safe = SafeGroupFile(index_.folder(), path);
    if (!safe) return 0;
    IniFile file(*safe);
    // Any status but Loaded, a missing file included, opens nothing and returns 0.
    if (file.status() != IniFile::Status::Loaded) return 0;
    int opened = 0;
    for (const SavedWindow &w : ReadGroupFile(file)) {
        try {
            const WindowRow *row = findWindow(w.state.tag);
            // Only the frame's child windows belong to a group; others are skipped silently.
            if (!row || row->placement != Placement::MdiChild || !row->factory) continue;
            // A window the frame refuses, or cannot create (negative handle), is skipped and the
            // next section tried.
            if (!frame.mayOpen(*row)) continue;
            const int handle = frame.openForGroup(*row);
            if (handle < 0) continue;
            const bool fresh = row->instances == Instances::Many;
            frame.place(handle, w.state, w.placeValid, !fresh);
            frame.tellOpened(handle, svc::dispGroupRestore, *safe + "," + w.section);
            // The dealing window is also asked to reload after it has been placed.
            if (w.state.tag == svc::tag::dealing) frame.postReload(handle);
            ++opened;
        } catch (...) {
            break; // the remaining sections are dropped without a message
        }
    }
    return opened;
}

bool WindowGroups::remove(const std::string &name) {
    const std::optional<GroupEntry> entry = index_.find(name);
    // The index entry goes first; the file is deleted afterwards only if its path passes
    // SafeGroupFile, and a failed delete still returns true.
    if (!entry || !index_.remove(name)) return false;
    if (auto file = SafeGroupFile(index_.folder(), entry->path)) QFile::remove(fileName(*file));
    return true;
}

// ---- GroupDialogLogic --------------------------------------------------------------------

GroupDialogLogic::GroupDialogLogic(Mode mode, GroupIndex &index, DialogService &dialogs,
                                   QWidget *parent)
    : mode_(mode), index_(index), dialogs_(dialogs), parent_(parent) {}

std::string GroupDialogLogic::caption() const {
    // Mode::Delete breaks out of the switch and gets the delete text.
    switch (mode_) {
    case Mode::Save:
        return cp950::lit("儲存設定");
    case Mode::Open:
        return cp950::lit("取出設定");
    case Mode::Delete:
        break;
    }
    return cp950::lit("刪除設定");
}

std::string GroupDialogLogic::pathLabel() const {
    switch (mode_) {
    case Mode::Save:
        return cp950::lit("儲存位置:");
    case Mode::Open:
        return cp950::lit("取出位置:");
    case Mode::Delete:
        break;
    }
    return cp950::lit("刪除位置:");
}

std::string GroupDialogLogic::actionText() const {
    switch (mode_) {
    case Mode::Save:
        return cp950::lit("儲存");
    case Mode::Open:
        return cp950::lit("取出");
    case Mode::Delete:
        break;
    }
    return cp950::lit("刪除");
}

bool GroupDialogLogic::start() {
    // Checked before the counter is taken, so a missing folder uses up no number.
    if (!index_.folderOk()) {
        dialogs_.error(parent_, u("設定檔路徑錯誤!"));
        return false;
    }
    if (mode_ == Mode::Save) {
        // A save dialog reserves its file number on start; newFile_ is the path act returns.
        const long n = index_.takeCounter();
        if (n <= 0) {
            dialogs_.error(parent_, u("設定檔路徑錯誤!"));
            return false;
        }
        newFile_ = GroupFilePath(index_.folder(), n);
    }
    refresh();
    return true;
}

void GroupDialogLogic::refresh() {
    list_ = index_.entries();
}

GroupDialogLogic::Outcome GroupDialogLogic::act(std::string_view typed) {
    Outcome out;
    if (mode_ == Mode::Save) {
        CheckedName checked = CheckName(typed);
        if (!checked.error.empty()) {
            dialogs_.warning(parent_, cp950::toUnicode(checked.error));
            return out;
        }
        // An existing name in any case asks before overwriting; any answer but Yes returns with
        // close false and the dialog stays open.
        if (index_.find(checked.name) &&
            dialogs_.message(parent_, DialogService::Kind::Question,
                             u("檔名已存在！是否覆蓋原檔案？")) != DialogService::Answer::Yes)
            return out;
        // Nothing is written here: the outcome carries only the checked name and the file reserved
        // in start().
        out.close = true;
        out.name = checked.name;
        out.path = newFile_;
        return out;
    }
    // Open and Delete look up the typed name; find trims it and ignores ASCII case.
    const std::optional<GroupEntry> entry = index_.find(typed);
    if (!entry) {
        dialogs_.warning(parent_, u("請輸入存在的檔名!"));
        return out;
    }
    if (mode_ == Mode::Open) {
        out.close = true;
        out.name = entry->name;
        out.path = entry->path;
        return out;
    }
    // Delete acts at once and keeps the dialog open, reloading the list so the removed name
    // disappears.
    WindowGroups(index_, dialogs_, parent_).remove(entry->name);
    refresh();
    return out;
}

} // namespace groups

// ---- GroupSection ------------------------------------------------------------------------

GroupSection::GroupSection(IniFile &file, std::string section)
    : file_(file), section_(std::move(section)) {}

std::string GroupSection::read(std::string_view key, std::string_view def) const {
    return file_.readString(section_, key, def);
}

int GroupSection::readInt(std::string_view key, int def) const {
    int v = 0;
    // A missing or non-numeric value gives def.
    return ParseInt(read(key), v) ? v : def;
}

bool GroupSection::write(std::string_view key, std::string_view value) {
    // Keys in kCommonKeys, compared trimmed and in any case, are refused and leave changed_
    // untouched.
    if (groups::IsCommonKey(key)) return false;
    if (!file_.writeString(section_, key, value)) return false;
    // changed_ is set only by a successful write.
    changed_ = true;
    return true;
}
