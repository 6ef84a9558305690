// Window groups: a dealer saves the visible child windows (places, sizes, states and each
// window's own keys) under a name, opens the same set again later, or deletes it.
//
//   index       "QAXSETUP.ini" in the user's folder: CONTROL/seq_no (the eight-digit counter of
//               group files) and QAX/"QAXFORM" + name = name + "," + save time
//               ("yyyy/mm/dd AM hh:mm", a 12-hour clock) + "," + group file path
//   group file  the user's folder + the counter in eight digits + ".ini"; one section a window,
//               "MDIForm" + its index among the visible children (0 the top one), written from
//               the bottom window up so that opening them in file order leaves the top one on
//               top. The common keys are written here; a window adds its own through
//               GroupSection when it gets code 607 and reads them back on 606.
//
// Only an eight-digit ".ini" in the user's folder is ever read or deleted as a group file,
// whatever the index says. Everything here is free of widgets: the frame's windows are reached
// through GroupFrame, messages through the dialog service.
#pragma once

#include "shell/inifile.h"

#include <QDateTime>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DialogService;
class QWidget;
struct WindowRow;

namespace groups {

inline constexpr const char *kIndexFile = "QAXSETUP.ini";
inline constexpr const char *kControlSection = "CONTROL";
inline constexpr const char *kCounterKey = "seq_no";
inline constexpr const char *kIndexSection = "QAX";  // the dialog's user name
inline constexpr const char *kKeyPrefix = "QAXFORM"; // the dialog's application name
inline constexpr const char *kSectionPrefix = "MDIForm";

// The keys the group logic keeps for every window; GroupSection refuses them.
inline constexpr std::array<const char *, 9> kCommonKeys = {"TAG",
                                                            "STATE",
                                                            "Left",
                                                            "TOP",
                                                            "WIDTH",
                                                            "HEIGHT",
                                                            "Caption",
                                                            "HorzScrollBarPos",
                                                            "VertScrollBarPos"};
bool IsCommonKey(std::string_view key);

// The save time of the index: "yyyy/mm/dd AM hh:mm" (12-hour clock, 12 for noon and midnight).
std::string SaveTimeText(const QDateTime &t);

// A typed group name: trimmed, with the message that refuses it (empty when it is accepted).
struct CheckedName {
    std::string name;
    std::string error;
};
CheckedName CheckName(std::string_view typed);

// The group file of a counter: folder + eight digits + ".ini".
std::string GroupFilePath(const std::string &folder, long counter);
// The group file a path from the index may name: the user's folder + the path's file name when
// that is eight digits + ".ini" and the path lies in the user's folder; nothing otherwise.
std::optional<std::string> SafeGroupFile(const std::string &folder, const std::string &path);

// One group of the index.
struct GroupEntry {
    std::string name;
    std::string savedAt;
    std::string path; // as the index has it (everything after the time field)
};

// The index "QAXSETUP.ini" of the user's folder.
class GroupIndex {
  public:
    explicit GroupIndex(std::string folder);
    const std::string &folder() const { return folder_; }
    // Whether the folder exists (the dialog's "設定檔路徑錯誤!" otherwise).
    bool folderOk() const;
    std::vector<GroupEntry> entries() const;
    // The entry of a name, compared as the ini compares keys (ASCII case ignored).
    std::optional<GroupEntry> find(std::string_view name) const;
    // Takes the counter for a new group file and writes it back plus one; a counter whose file
    // is already there is passed over. 0 when the index cannot be written.
    long takeCounter();
    // Points a name's key at a group file (a key of another spelling of the name is replaced).
    bool put(const std::string &name, const std::string &savedAt, const std::string &path);
    bool remove(std::string_view name);

  private:
    std::string folder_;
    std::string path_;
};

// What the save and open steps need of the frame's child windows.
struct GroupWindowState {
    int tag = 0;
    int state = 0; // 0 normal, 1 maximised, 2 minimised
    int left = 0, top = 0, width = 0, height = 0;
    std::string caption; // code page 950
    int horzScroll = 0, vertScroll = 0;
};

class GroupFrame {
  public:
    virtual ~GroupFrame() = default;
    // The visible child windows, index 0 the top one.
    virtual std::vector<GroupWindowState> visibleChildren() = 0;
    // Sends a dispatch code to the child of an index of visibleChildren().
    virtual void tellChild(std::size_t index, int code, const std::string &text) = 0;
    // Whether the user may open the window of a row now (its button, else its menu item).
    virtual bool mayOpen(const WindowRow &row) = 0;
    // Opens the window of a row, or brings back the open one of a single-instance row; a handle
    // for the calls below, -1 when none came.
    virtual int openForGroup(const WindowRow &row) = 0;
    // Shows the window, sets its state (a normal one gets the saved place when it is valid) and,
    // with captionAndScroll, the saved caption and scroll positions.
    virtual void place(int handle, const GroupWindowState &saved, bool placeValid,
                       bool captionAndScroll) = 0;
    virtual void tellOpened(int handle, int code, const std::string &text) = 0;
    // Posts (a queued call) the dealing window's 900 with -1: reload its stock choice.
    virtual void postReload(int handle) = 0;
};

// The group file's section of a window as read back: the saved values and whether its place
// can be used (numbers, width and height above 0, left and top not negative).
struct SavedWindow {
    std::string section;
    GroupWindowState state;
    bool placeValid = false;
};
std::vector<SavedWindow> ReadGroupFile(const IniFile &file);

// Save, open and delete.
class WindowGroups {
  public:
    WindowGroups(GroupIndex &index, DialogService &dialogs, QWidget *parent = nullptr);

    // Save step 1: false (and the message) when no child window is open.
    bool canSave(GroupFrame &frame);
    // Writes the group file of the visible children, then points the name at it, then deletes
    // the file the name pointed at before; then each window gets 607. False (and a message)
    // when the file cannot be written: the index stays as it was.
    bool save(GroupFrame &frame, const std::string &name, const std::string &path,
              const QDateTime &now);
    // Opens the windows of a group file in file order; the number of windows opened.
    int open(GroupFrame &frame, const std::string &path);
    // Deletes a group: its key and its file.
    bool remove(const std::string &name);

  private:
    GroupIndex &index_;
    DialogService &dialogs_;
    QWidget *parent_;
};

// The rules of the name dialog, without its widgets.
class GroupDialogLogic {
  public:
    enum class Mode { Save, Open, Delete };
    // What an action leaves: the dialog stays open, or closes with the chosen group.
    struct Outcome {
        bool close = false;
        std::string name;
        std::string path;
    };

    GroupDialogLogic(Mode mode, GroupIndex &index, DialogService &dialogs,
                     QWidget *parent = nullptr);
    Mode mode() const { return mode_; }
    // The dialog's texts by mode (code page 950).
    std::string caption() const;
    std::string pathLabel() const;
    std::string actionText() const;
    // Opening: false (and "設定檔路徑錯誤!") when the folder is wrong. Save mode takes the
    // counter here: the new group file.
    bool start();
    const std::string &newFile() const { return newFile_; }
    // The list (name, date) in index order.
    const std::vector<GroupEntry> &list() const { return list_; }
    void refresh();
    // The action button with the name box's text.
    Outcome act(std::string_view typed);

  private:
    Mode mode_;
    GroupIndex &index_;
    DialogService &dialogs_;
    QWidget *parent_;
    std::vector<GroupEntry> list_;
    std::string newFile_;
};

} // namespace groups

// One section of a group file as a window sees it: code page 950 values read with a default
// and written; the common keys belong to the group logic and are refused.
class GroupSection {
  public:
    GroupSection(IniFile &file, std::string section);
    const std::string &name() const { return section_; }
    // The group file (for a window whose logic reads and writes its keys itself).
    const std::string &filePath() const { return file_.path(); }
    std::string read(std::string_view key, std::string_view def = {}) const;
    int readInt(std::string_view key, int def) const;
    // False (nothing written) for a common key or a text the file cannot hold.
    bool write(std::string_view key, std::string_view value);
    bool changed() const { return changed_; }

  private:
    IniFile &file_;
    std::string section_;
    bool changed_ = false;
};
