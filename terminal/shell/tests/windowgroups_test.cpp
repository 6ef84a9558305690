// Window groups without a screen: the index and its counter, names, the group file written from
// the bottom window up and opened in file order, overwriting, deleting, the gates of the window
// table, reuse, and a window's own keys through 607 and 606.
#include "controls/cp950.h"
#include "shell/childwindow.h"
#include "shell/dialogs.h"
#include "shell/service.h"
#include "shell/windowgroups.h"
#include "shell/windowtable.h"
#include "testsupport/fake_context.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace groups;

namespace {

// The QApplication is built once per process on the first call and kept; argc and argv are static
// because QApplication keeps referring to them for its whole lifetime.
QApplication &app() {
    static int argc = 1;
    static char name[] = "windowgroups_test";
    static char *argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// An unreadable file gives the text "<missing>", which no expected file content matches.
std::string readAll(const std::string &p) {
    QFile f(QString::fromStdString(p));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}
// ASSERT_TRUE here only returns from this helper, though the test is still marked failed.
void writeAll(const std::string &p, const std::string &bytes) {
    QFile f(QString::fromStdString(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}
bool exists(const std::string &p) {
    return QFile::exists(QString::fromStdString(p));
}

// Test rows of the window table: two single windows, the dealing window (a new one each time)
// and a docked strip, which a group never holds.
constexpr int kQuote = 321, kMarket = 341, kStrip = 331;
// Called from each SetUp; the factories return nullptr because FakeFrame opens windows without
// calling them.
void registerRows() {
    auto dummy = [](MainService &, QWidget *) -> QWidget * { return nullptr; };
    registerWindow(
        {.tag = kQuote, .menu = Menu::Quotation, .button = Menu::BtnQuote, .factory = dummy});
    registerWindow({.tag = kMarket, .menu = Menu::Market, .factory = dummy});
    registerWindow({.tag = svc::tag::dealing,
                    .menu = Menu::Dealing,
                    .instances = Instances::Many,
                    .factory = dummy});
    registerWindow({.tag = kStrip,
                    .menu = Menu::OrderEntry,
                    .placement = Placement::DockedBottomStrip,
                    .factory = dummy});
}

// The frame's windows as the group logic sees them.
struct FakeFrame : GroupFrame {
    // Index 0 is the top window, as the tests fill it.
    std::vector<GroupWindowState> children;
    // Tags for which mayOpen answers false.
    std::set<int> disabled;
    // Every tellChild call as (child index, code, text), in call order.
    std::vector<std::tuple<std::size_t, int, std::string>> toChildren;
    // What the group logic did to one window handle: its place, whether that place was valid,
    // whether caption and scroll positions were applied, the codes told to it and the reloads
    // posted.
    struct Opened {
        int tag;
        GroupWindowState placed;
        bool placeValid = false, captionAndScroll = false;
        std::vector<std::pair<int, std::string>> told;
        int reloads = 0;
    };
    std::vector<Opened> opened;      // by handle
    std::map<int, int> singleHandle; // an open single window of a tag
    std::vector<int> order;          // handles in the order they were shown
    // Makes opening the market window throw, to test how open handles a failure.
    bool throwOn341 = false;

    std::vector<GroupWindowState> visibleChildren() override { return children; }
    void tellChild(std::size_t i, int code, const std::string &text) override {
        toChildren.emplace_back(i, code, text);
    }
    bool mayOpen(const WindowRow &row) override { return !disabled.count(row.tag); }
    // A single-instance tag that is already open gets its old handle back; otherwise a new Opened
    // entry is added, and its index is the handle.
    int openForGroup(const WindowRow &row) override {
        if (throwOn341 && row.tag == kMarket) throw std::runtime_error("broken");
        if (row.instances == Instances::One && singleHandle.count(row.tag))
            return singleHandle[row.tag];
        opened.push_back({row.tag, {}, false, false, {}, 0});
        const int h = static_cast<int>(opened.size()) - 1;
        if (row.instances == Instances::One) singleHandle[row.tag] = h;
        return h;
    }
    // Each place call is also appended to order, so order is the sequence in which open placed the
    // windows.
    void place(int h, const GroupWindowState &s, bool valid, bool captionAndScroll) override {
        opened[h].placed = s;
        opened[h].placeValid = valid;
        opened[h].captionAndScroll = captionAndScroll;
        order.push_back(h);
    }
    void tellOpened(int h, int code, const std::string &text) override {
        opened[h].told.emplace_back(code, text);
    }
    void postReload(int h) override { ++opened[h].reloads; }
};

// Scroll positions are always 3 and 7, which is why every expected section ends with
// HorzScrollBarPos=3 and VertScrollBarPos=7.
GroupWindowState win(int tag, int state, int l, int t, int w, int h, const char *caption) {
    return {tag, state, l, t, w, h, cp950::lit(caption), 3, 7};
}

// Members are built in declaration order, so dir exists before SetUp replaces index with one
// inside it; the empty folder is only used until then.
struct Groups : ::testing::Test {
    QTemporaryDir dir;
    std::string folder;
    RecordingDialogs dialogs;
    GroupIndex index{""};
    FakeFrame frame;
    // 13:05 is what the index entry later shows as PM 01:05.
    QDateTime now{QDate(2026, 3, 9), QTime(13, 5)};

    void SetUp() override {
        app();
        registerRows();
        // The trailing "/" matters: a group file path is the folder text with the file name
        // appended, as GroupFilePath shows.
        folder = QDir(dir.path()).absolutePath().toStdString() + "/";
        index = GroupIndex(folder);
    }
    // Saves through the dialog's rules, as the frame does.
    bool saveAs(const std::string &typed) {
        // False wherever the dialog would stay open: start refused, or act not closing on a bad
        // name or a No to overwriting.
        GroupDialogLogic d(GroupDialogLogic::Mode::Save, index, dialogs);
        if (!d.start()) return false;
        auto out = d.act(typed);
        if (!out.close) return false;
        WindowGroups g(index, dialogs);
        return g.save(frame, out.name, out.path, now);
    }
    // Empty when the index has no entry for the name.
    std::string pathOf(const std::string &name) {
        auto e = index.find(name);
        return e ? e->path : std::string();
    }
};

} // namespace

TEST(GroupTexts, SaveTimeNamesAndFiles) {
    struct {
        int h, m;
        const char *want;
    } times[] = {{0, 5, "2026/03/09 AM 12:05"},
                 {9, 30, "2026/03/09 AM 09:30"},
                 {12, 0, "2026/03/09 PM 12:00"},
                 {23, 59, "2026/03/09 PM 11:59"}};
    // A 12-hour clock: hour 0 shows as AM 12, 12 as PM 12, 23 as PM 11.
    for (auto &t : times)
        EXPECT_EQ(SaveTimeText(QDateTime(QDate(2026, 3, 9), QTime(t.h, t.m))), t.want);

    struct {
        std::string typed, name;
        bool ok;
    } names[] = {{"  morning ", "morning", true},
                 {cp950::lit("早盤組合"), cp950::lit("早盤組合"), true},
                 {"   ", "", false},
                 {"a,b", "a,b", false},
                 {"a=b", "a=b", false},
                 {"a\nb", "a\nb", false},
                 {"a\rb", "a\rb", false}};
    // Names are trimmed of blanks; commas, "=" and line breaks are refused, with the name kept as
    // typed.
    for (auto &n : names) {
        CheckedName c = CheckName(n.typed);
        EXPECT_EQ(c.name, n.name) << n.typed;
        EXPECT_EQ(c.error.empty(), n.ok) << n.typed;
    }
    EXPECT_EQ(CheckName("").error, cp950::lit("請輸入檔名!"));

    const std::string f = "/u/DEALER01/";
    // Counter 12 becomes an eight-digit, zero-padded file name.
    EXPECT_EQ(GroupFilePath(f, 12), "/u/DEALER01/00000012.ini");
    struct {
        std::string path;
        bool ok;
    } files[] = {{"/u/DEALER01/00000012.ini", true},
                 {"/u/DEALER01/./00000012.INI", true},
                 {"/u/DEALER01/sub/../00000012.ini", true},
                 {"/u/OTHER/00000012.ini", false},
                 {"/u/DEALER01/../OTHER/00000012.ini", false},
                 {"/u/DEALER01/0000012.ini", false},
                 {"/u/DEALER01/dealdesk.ini", false},
                 {"/u/DEALER01/QAXSETUP.ini", false},
                 {"00000012.ini", false},
                 {"C:\\u\\DEALER01\\00000012.ini", false},
                 {"", false}};
    // Only an eight-digit .ini name directly in the user's folder passes, after "." and ".." are
    // resolved and with the extension matched case-blind; another folder, seven digits, other
    // names, a relative path, backslashes and empty text all fail.
    for (auto &x : files)
        EXPECT_EQ(SafeGroupFile(f, x.path).has_value(), x.ok) << x.path;
}

TEST_F(Groups, CounterStartsAtOneAndPassesOverFilesThatAreThere) {
    // With no index, 1 is handed out and the next value, 2, is stored.
    EXPECT_EQ(index.takeCounter(), 1); // no index yet
    EXPECT_NE(readAll(folder + kIndexFile).find("seq_no=00000002"), std::string::npos);
    writeAll(folder + kIndexFile, "[CONTROL]\r\nseq_no=00000000\r\n");
    // A stored zero still yields 1.
    EXPECT_EQ(index.takeCounter(), 1);
    writeAll(folder + "00000001.ini", "[MDIForm0]\r\n"); // a group's file: never overwritten
    writeAll(folder + kIndexFile, "[CONTROL]\r\nseq_no=junk\r\n");
    // Junk gives no usable number; with 00000001.ini present the counter passes over it and
    // returns 2, and the next call continues with 3.
    EXPECT_EQ(index.takeCounter(), 2);
    EXPECT_EQ(index.takeCounter(), 3);
}

TEST_F(Groups, SaveWritesBottomUpAndOpenLeavesTheTopWindowOnTop) {
    // Index 0 is the top window: a maximised market display over a normal quotation sheet
    // over a minimised dealing window.
    frame.children = {win(kMarket, 1, 5, 6, 300, 200, "行情揭示"),
                      win(kQuote, 0, 10, 20, 640, 480, "報價"),
                      win(svc::tag::dealing, 2, 1, 2, 3, 4, "點選成交")};
    // Stored as typed; pathOf("morning") then shows that lookup ignores case.
    ASSERT_TRUE(saveAs("Morning"));
    const std::string file = folder + "00000001.ini";
    EXPECT_EQ(pathOf("morning"), file);
    const std::string indexText = readAll(folder + kIndexFile);
    // The index key is "QAXFORM" plus the name, and its value is the name, the save time text and
    // the file path.
    EXPECT_NE(indexText.find("QAXFORMMorning=Morning,2026/03/09 PM 01:05," + file),
              std::string::npos)
        << indexText;
    // Sections run from the bottom window (index 2) up; only the window in state 0 keeps Left,
    // TOP, WIDTH and HEIGHT, the others leave them empty.
    const std::string want = "[MDIForm2]\r\nTAG=322\r\nSTATE=2\r\nLeft=\r\nTOP=\r\nWIDTH=\r\n"
                             "HEIGHT=\r\nCaption=" +
                             cp950::lit("點選成交") +
                             "\r\nHorzScrollBarPos=3\r\nVertScrollBarPos=7\r\n"
                             "[MDIForm1]\r\nTAG=321\r\nSTATE=0\r\nLeft=10\r\nTOP=20\r\n"
                             "WIDTH=640\r\nHEIGHT=480\r\nCaption=" +
                             cp950::lit("報價") +
                             "\r\nHorzScrollBarPos=3\r\nVertScrollBarPos=7\r\n"
                             "[MDIForm0]\r\nTAG=341\r\nSTATE=1\r\nLeft=\r\nTOP=\r\nWIDTH=\r\n"
                             "HEIGHT=\r\nCaption=" +
                             cp950::lit("行情揭示") +
                             "\r\nHorzScrollBarPos=3\r\nVertScrollBarPos=7\r\n";
    EXPECT_EQ(readAll(file), want);
    // 607 after the file is there, bottom window first.
    ASSERT_EQ(frame.toChildren.size(), 3u);
    // Each child is told 607 with "file,section" only after the file is written, so it can add its
    // own keys to its section.
    EXPECT_EQ(frame.toChildren[0], std::make_tuple(std::size_t{2}, 607, file + ",MDIForm2"));
    EXPECT_EQ(frame.toChildren[2], std::make_tuple(std::size_t{0}, 607, file + ",MDIForm0"));

    // Opening: file order, so the market display (the top one) is shown last.
    GroupDialogLogic d(GroupDialogLogic::Mode::Open, index, dialogs);
    ASSERT_TRUE(d.start());
    // The typed name is trimmed and matched regardless of case.
    auto out = d.act(" MORNING ");
    ASSERT_TRUE(out.close);
    WindowGroups g(index, dialogs);
    // open returns the number of windows it opened.
    EXPECT_EQ(g.open(frame, out.path), 3);
    ASSERT_EQ(frame.order.size(), 3u);
    // File order puts the bottom window first, so the former top window is placed last and ends on
    // top.
    EXPECT_EQ(frame.opened[frame.order[0]].tag, 322);
    EXPECT_EQ(frame.opened[frame.order[2]].tag, 341);
    const auto &quote = frame.opened[frame.order[1]];
    EXPECT_TRUE(quote.placeValid);
    EXPECT_EQ(quote.placed.width, 640);
    EXPECT_EQ(quote.placed.caption, cp950::lit("報價"));
    EXPECT_TRUE(quote.captionAndScroll);
    // The window receives 606 with its own section, so it can read back its own keys.
    EXPECT_EQ(quote.told, (std::vector<std::pair<int, std::string>>{{606, file + ",MDIForm1"}}));
    EXPECT_EQ(quote.reloads, 0);
    const auto &deal = frame.opened[frame.order[0]];
    EXPECT_FALSE(deal.captionAndScroll); // a new dealing window keeps its own caption
    EXPECT_EQ(deal.placed.state, 2);
    // The newly created dealing window gets one reload posted.
    EXPECT_EQ(deal.reloads, 1);
    EXPECT_FALSE(frame.opened[frame.order[2]].placeValid); // maximised: no place kept

    // Again: the single windows are reused, the dealing window is a new one.
    frame.order.clear();
    // The two single windows come back with their old handles and only the dealing window adds an
    // entry, giving 4.
    EXPECT_EQ(g.open(frame, out.path), 3);
    EXPECT_EQ(frame.opened.size(), 4u);
    // The quote entry now holds two 606 messages, one from each open.
    EXPECT_EQ(frame.opened[frame.order[1]].told.size(), 2u);
}

TEST_F(Groups, OpenSkipsWhatTheUserMayNotOpenAndStopsOnAnError) {
    // Read in file order: the strip is skipped as a group never holds it, tag 999 has no row, 321
    // is refused by mayOpen, and only 341 opens, its negative width leaving no valid place.
    writeAll(folder + "00000005.ini", "[MDIForm3]\r\nTAG=331\r\n" // a docked strip
                                      "[MDIForm2]\r\nTAG=999\r\n" // no row
                                      "[MDIForm1]\r\nTAG=321\r\nSTATE=0\r\nLeft=x\r\nTOP=1\r\n"
                                      "WIDTH=100\r\nHEIGHT=100\r\n" // a bad place
                                      "[MDIForm0]\r\nTAG=341\r\nSTATE=0\r\nLeft=0\r\nTOP=0\r\n"
                                      "WIDTH=-5\r\nHEIGHT=100\r\n"); // a bad size
    WindowGroups g(index, dialogs);
    frame.disabled = {kQuote};
    EXPECT_EQ(g.open(frame, folder + "00000005.ini"), 1);
    ASSERT_EQ(frame.opened.size(), 1u);
    EXPECT_EQ(frame.opened[0].tag, kMarket);
    EXPECT_FALSE(frame.opened[0].placeValid);

    frame = FakeFrame();
    frame.throwOn341 = true;
    writeAll(folder + "00000006.ini", "[MDIForm2]\r\nTAG=341\r\n[MDIForm1]\r\nTAG=321\r\n");
    // The first section throws; open stops there, returns 0 and shows no dialog.
    EXPECT_EQ(g.open(frame, folder + "00000006.ini"), 0); // the rest dropped, no message
    EXPECT_TRUE(frame.opened.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    // A path the index could name outside the user's folder is never read.
    EXPECT_EQ(g.open(frame, folder + "../00000006.ini"), 0);
}

TEST_F(Groups, SavingUnderAnEqualNameAsksAndReplacesTheOldFile) {
    frame.children = {win(kQuote, 0, 1, 1, 100, 100, "a")};
    ASSERT_TRUE(saveAs("Desk"));
    const std::string first = pathOf("Desk");
    dialogs.answers = {DialogService::Answer::No};
    // "DESK" matches "Desk" regardless of case, so overwriting is asked first.
    EXPECT_FALSE(saveAs("DESK")); // No: the dialog stays open, nothing changes
    EXPECT_TRUE(exists(first));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8("檔名已存在！是否覆蓋原檔案？"));
    dialogs.answers = {DialogService::Answer::Yes};
    // On Yes the entry takes the newly typed spelling and a new file from the counter, and the old
    // file is removed, leaving one entry.
    ASSERT_TRUE(saveAs("DESK"));
    const auto entries = index.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "DESK");
    EXPECT_NE(entries[0].path, first);
    EXPECT_TRUE(exists(entries[0].path));
    EXPECT_FALSE(exists(first));
}

TEST_F(Groups, DialogRules) {
    // Nothing open: saving is refused before the dialog.
    WindowGroups g(index, dialogs);
    // canSave refuses when no child window is open and shows its message itself.
    EXPECT_FALSE(g.canSave(frame));
    EXPECT_EQ(dialogs.shown.back().text, QString::fromUtf8("無任何子視窗開啟,無法儲存視窗組合！"));

    GroupDialogLogic save(GroupDialogLogic::Mode::Save, index, dialogs);
    EXPECT_EQ(save.caption(), cp950::lit("儲存設定"));
    EXPECT_EQ(save.pathLabel(), cp950::lit("儲存位置:"));
    ASSERT_TRUE(save.start());
    // The file shown is the one the next counter value gives.
    EXPECT_EQ(save.newFile(), folder + "00000001.ini");
    // Blank, comma and "=" names keep the dialog open with a warning.
    for (const char *bad : {" ", "a,b", "x=y"}) {
        EXPECT_FALSE(save.act(bad).close);
        EXPECT_EQ(dialogs.shown.back().kind, DialogService::Kind::Warning);
    }

    GroupDialogLogic del(GroupDialogLogic::Mode::Delete, index, dialogs);
    EXPECT_EQ(del.actionText(), cp950::lit("刪除"));
    ASSERT_TRUE(del.start());
    // Deleting a name that is not in the index keeps the dialog open with a message.
    EXPECT_FALSE(del.act("none").close);
    EXPECT_EQ(dialogs.shown.back().text, QString::fromUtf8("請輸入存在的檔名!"));

    GroupIndex wrong(folder + "missing/");
    GroupDialogLogic open(GroupDialogLogic::Mode::Open, wrong, dialogs);
    // start fails when the index's folder does not exist.
    EXPECT_FALSE(open.start());
    EXPECT_EQ(dialogs.shown.back().text, QString::fromUtf8("設定檔路徑錯誤!"));
}

TEST_F(Groups, DeleteRemovesKeyAndFileButNothingOutsideTheFolder) {
    frame.children = {win(kQuote, 0, 1, 1, 100, 100, "a")};
    ASSERT_TRUE(saveAs("One"));
    ASSERT_TRUE(saveAs("Two"));
    const std::string one = pathOf("One");
    // An index edited by hand that names a file outside the user's folder.
    QTemporaryDir other;
    const std::string outside = other.path().toStdString() + "/00000009.ini";
    writeAll(outside, "[MDIForm0]\r\n");
    // A second GroupIndex on the same folder writes the entry; del.list() seeing 3 entries shows
    // the index is read back from its file.
    GroupIndex(folder).put("Stray", "x", outside);

    GroupDialogLogic del(GroupDialogLogic::Mode::Delete, index, dialogs);
    ASSERT_TRUE(del.start());
    EXPECT_EQ(del.list().size(), 3u);
    // Deleting matches regardless of case, removes the file and keeps the dialog open with its
    // list refreshed.
    EXPECT_FALSE(del.act("one").close); // stays open, list refreshed
    EXPECT_EQ(del.list().size(), 2u);
    EXPECT_FALSE(exists(one));
    EXPECT_TRUE(exists(pathOf("Two")));
    // The Stray key goes, but its file outside the folder stays.
    del.act("Stray");
    EXPECT_FALSE(index.find("Stray"));
    EXPECT_TRUE(exists(outside));
}

namespace {
// A window that keeps keys of its own.
struct Keeper : TChildWindow {
    // Tag 321 is the quotation row registered above.
    explicit Keeper(MainService &m) : TChildWindow(m, 321) {}
    std::string restored;
    bool refused = false;
    void saveGroupState(GroupSection &s) override {
        s.write("Stock", cp950::lit("台積"));
        // Common keys are refused to a window even in another letter case; both writes must fail
        // for refused to be set.
        refused = !s.write("caption", "mine") && !s.write("TAG", "1");
    }
    void restoreGroupState(const GroupSection &s) override {
        // A key that is not in the section falls back to the given default.
        restored = s.read("Stock", "none") + "|" + s.read("Missing", "def");
    }
};
} // namespace

TEST_F(Groups, AWindowKeepsItsOwnKeysBesideTheCommonOnes) {
    FakeMainService main;
    Keeper a(main), b(main);
    // Two windows of one tag; a is at index 0, the top, so its section is MDIForm0, written last.
    frame.children = {win(kQuote, 0, 1, 1, 100, 100, "a"), win(kQuote, 0, 2, 2, 100, 100, "b")};
    ASSERT_TRUE(saveAs("Keys"));
    // The frame hands each 607 on; every window reads the file as the one before left it.
    for (auto &[i, code, text] : frame.toChildren)
        (i == 0 ? a : b).ReceiveDispatchData(code, text);
    EXPECT_TRUE(a.refused);
    const std::string file = readAll(pathOf("Keys"));
    // b's own Stock key follows its common keys in MDIForm1, which comes before MDIForm0.
    EXPECT_NE(file.find("Caption=b\r\nHorzScrollBarPos=3\r\nVertScrollBarPos=7\r\nStock="),
              std::string::npos);
    EXPECT_NE(file.find("[MDIForm0]\r\nTAG=321\r\nSTATE=0\r\nLeft=1"), std::string::npos);
    // Neither refused write reached the file.
    EXPECT_EQ(file.find("mine"), std::string::npos);

    // 606: the text splits at its last comma (a folder may hold one).
    b.ReceiveDispatchData(svc::dispGroupRestore, pathOf("Keys") + ",MDIForm1");
    // Stock is read back and Missing takes its default.
    EXPECT_EQ(b.restored, cp950::lit("台積") + "|def");
    QTemporaryDir odd;
    // A folder whose name holds a comma; only splitting at the last comma finds the section.
    const std::string comma = odd.path().toStdString() + "/a,b/";
    QDir().mkpath(QString::fromStdString(comma));
    writeAll(comma + "00000001.ini", "[MDIForm0]\r\nStock=X\r\n");
    a.ReceiveDispatchData(svc::dispGroupRestore, comma + "00000001.ini,MDIForm0");
    EXPECT_EQ(a.restored, "X|def");
}
