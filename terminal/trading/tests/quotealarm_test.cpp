// The quote alarm settings: building them from the stock and recommending broker files at each
// login (kept switches, new and dropped stocks, older or damaged files), the reminder rules, the
// switches (saved at once, the order book told) and the list.

#include "controls/cp950.h"
#include "shell/service.h"
#include "shell/textfiles.h"
#include "testsupport/fake_context.h"
#include "trading/quotealarm.h"
#include "trading_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tradingtest;

namespace {

// Expected log text with Chinese characters goes through cp950::lit so it compares byte for byte
// with the lines the alarm logs.
std::string L(const char *utf8) {
    return cp950::lit(utf8);
}

class QuoteAlarmTest : public ::testing::Test {
  protected:
    // Members initialize in declaration order, so dir must stay declared before folder, and folder
    // before settings and alarm, which build their paths from it. The trailing slash lets every
    // file name be appended directly.
    QuoteAlarmTest()
        : folder(dir.path().toStdString() + "/"), settings(folder + "QuoteAlarm2.log"),
          alarm({.log = [this](const std::string &l) { logs.push_back(l); },
                 .switchesChanged = [this] { ++changes; },
                 .systemDataFolder = folder}) {
        // Each test starts with both reference files present and no settings file, so the first
        // build behaves like a first login.
        WriteReferenceFiles(folder);
    }

    // The 017 file is the stock file and 008 the recommendation file, as the missing-file log
    // lines show. Every successful call rewrites the settings file.
    void build(const std::string &broker = "1020") {
        alarm.BuildSettings(folder + "017", folder + "008", settings, broker);
    }
    std::string saved() const { return ReadWholeFile(settings).value_or("<none>"); }
    // Matches whole lines only, not substrings.
    bool logged(const std::string &line) const {
        for (const std::string &l : logs)
            if (l == line) return true;
        return false;
    }

    QTemporaryDir dir;
    std::string folder, settings;
    std::vector<std::string> logs;
    // Counts switchesChanged calls, which only successful switch changes raise.
    int changes = 0;
    TzelQuoteAlarm alarm;
};

// Builds a settings line: the code, '=', two switches (sell first, then buy), the code padded to
// six characters, a comma and the name. For "1101" the comma lands at index 13. Codes here are at
// most six characters.
std::string Line(const char *code, const char *switches, const std::string &name) {
    std::string c = code;
    return c + "=" + switches + c + std::string(6 - c.size(), ' ') + "," + name;
}

} // namespace

TEST_F(QuoteAlarmTest, first_login_lists_the_firms_recommended_stocks_with_both_switches_on) {
    build();
    const std::vector<std::string> expected = {Line("1101", "YY", NameOf("1101")),
                                               Line("6488", "YY", NameOf("6488"))};
    EXPECT_EQ(alarm.lines(), expected);
    // Pins the layout literally, so a wrong padding in Line cannot hide behind an equally wrong
    // expectation.
    EXPECT_EQ(expected[0], "1101=YY1101  ," + NameOf("1101"));
    // Lines are saved in recommendation order, each ending in CR LF.
    EXPECT_EQ(saved(), expected[0] + "\r\n" + expected[1] + "\r\n");
    EXPECT_TRUE(logged("QuoteAlarm.Count = 2"));
}

TEST_F(QuoteAlarmTest, next_login_keeps_switches_drops_unrecommended_and_adds_new_stocks) {
    // 1101 was set before and is still recommended; 3008 is no longer; 6488 is new.
    WriteWholeFile(settings,
                   Line("1101", "NY", "OLDNAME") + "\r\n" + Line("3008", "NN", "GONE") + "\r\n");
    build();
    // 1101 keeps both its switches and its old name rather than the reference name.
    const std::vector<std::string> expected = {Line("1101", "NY", "OLDNAME"),
                                               Line("6488", "YY", NameOf("6488"))};
    EXPECT_EQ(alarm.lines(), expected);
    // The first switch is the sell switch, so "NY" stops sell reminders.
    EXPECT_FALSE(alarm.SellReminderAllowed("1101"));
}

TEST_F(QuoteAlarmTest, older_or_damaged_settings_are_not_taken_over) {
    struct Case {
        const char *what;
        std::string file;
    };
    // Either kind of damage in the first line makes the whole file ignored. 6488's saved "NN" is
    // lost too, and both stocks start again at YY.
    const Case cases[] = {
        {"first line without a comma", "1101=NN1101\r\n" + Line("6488", "NN", "X") + "\r\n"},
        {"first comma at position 13", "1101=NN1101 ,X\r\n" + Line("6488", "NN", "X") + "\r\n"},
    };
    // Each case rewrites the settings file before building, so the file saved by the previous case
    // does not leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(settings, c.file);
        build();
        EXPECT_TRUE(alarm.SellReminderAllowed("1101"));
        EXPECT_TRUE(alarm.SellReminderAllowed("6488"));
        EXPECT_EQ(alarm.lines().size(), 2u);
    }
    // A damaged line among good ones is dropped alone.
    WriteWholeFile(settings, Line("1101", "NY", "A") + "\r\nrubbish\r\n6488=XY6488  ,B\r\n");
    build();
    EXPECT_EQ(alarm.lines(), (std::vector<std::string>{Line("1101", "NY", "A"),
                                                       Line("6488", "YY", NameOf("6488"))}));
}

TEST_F(QuoteAlarmTest, a_missing_input_file_is_logged_and_nothing_is_saved) {
    struct Case {
        const char *file;
        std::string log;
    };
    const Case cases[] = {{"017", L("QuoteAlarm -> 無 StockFile ") + folder + "017"},
                          {"008", L("QuoteAlarm -> 無 RecommendFile ") + folder + "008"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Restores both files, because the previous case deleted one.
        WriteReferenceFiles(folder);
        std::remove((folder + c.file).c_str());
        // Clears logs so the previous case's line cannot satisfy this one.
        logs.clear();
        build();
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(saved(), "<none>");
        EXPECT_TRUE(alarm.lines().empty());
    }
}

TEST_F(QuoteAlarmTest, only_the_sell_switch_stops_a_reminder) {
    build();
    EXPECT_TRUE(alarm.ReminderAllowed("1101", 'S'));
    EXPECT_TRUE(alarm.SetSwitch("1101", 'N', 'B'));
    EXPECT_TRUE(alarm.ReminderAllowed("1101", 'B')); // the buy switch is never asked
    EXPECT_TRUE(alarm.SetSellSwitch("1101", 'N'));
    EXPECT_FALSE(alarm.SellReminderAllowed("1101"));
    // A code with a trailing blank still finds 1101's settings.
    EXPECT_FALSE(alarm.ReminderAllowed("1101 ", 'S'));
    EXPECT_TRUE(alarm.ReminderAllowed("1101", 'B'));
    EXPECT_TRUE(alarm.ReminderAllowed("6488", 'S'));
    EXPECT_TRUE(alarm.ReminderAllowed("9999", 'S')); // not in the settings
}

TEST_F(QuoteAlarmTest, a_switch_change_is_saved_at_once_and_reruns_the_reminder) {
    build();
    ASSERT_TRUE(alarm.SetSellSwitch("6488", 'N'));
    // One successful change calls switchesChanged once and rewrites the file immediately.
    EXPECT_EQ(changes, 1);
    EXPECT_NE(saved().find(Line("6488", "NY", NameOf("6488")) + "\r\n"), std::string::npos);
    ASSERT_TRUE(alarm.SetSwitch("6488", 'N', 'B'));
    EXPECT_EQ(changes, 2);
    EXPECT_NE(saved().find(Line("6488", "NN", NameOf("6488"))), std::string::npos);

    // The next login reads the switches back.
    TzelQuoteAlarm next({.log = [](const std::string &) {}, .systemDataFolder = folder});
    next.BuildSettings(folder + "017", folder + "008", settings, "1020");
    EXPECT_FALSE(next.SellReminderAllowed("6488"));
}

TEST_F(QuoteAlarmTest, an_unknown_stock_is_logged_and_changes_nothing) {
    build();
    const std::string before = saved();
    EXPECT_FALSE(alarm.SetSellSwitch("2330", 'N'));
    EXPECT_TRUE(logged("QuoteAlarm: SetQuoteAlarm NO StockID->2330"));
    // Neither refusal touches the file or calls switchesChanged.
    EXPECT_FALSE(alarm.SetSellSwitch("1101", 'X')); // not a switch value
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(saved(), before);
}

TEST_F(QuoteAlarmTest, the_list_holds_the_part_after_the_equals_sign_and_is_saved) {
    build();
    alarm.SetSellSwitch("1101", 'N');
    // The list is replaced, not appended to: "stale" is gone afterwards.
    std::vector<std::string> list = {"stale"};
    alarm.ListSettings(&list);
    const std::vector<std::string> expected = {"NY1101  ," + NameOf("1101"),
                                               "YY6488  ," + NameOf("6488")};
    EXPECT_EQ(list, expected);
    // The same lines are written to quotelist2.txt in the system data folder, with CR LF after
    // each.
    EXPECT_EQ(ReadWholeFile(folder + "quotelist2.txt").value_or(""),
              expected[0] + "\r\n" + expected[1] + "\r\n");
    // A null list is logged instead of filled.
    alarm.ListSettings(nullptr);
    EXPECT_TRUE(logged("no QuoteAlarmList exist"));
}

TEST(QuoteAlarmSession, a_market_makers_login_gets_the_settings_and_changes_tell_the_main_window) {
    FakeMainService main;
    // The reference files go to the service's system data folder, while the settings file lands in
    // the login's user folder.
    WriteReferenceFiles(main.folders().systemData);
    SessionServices &session = main.login();
    StartQuoteAlarm(main, session);
    TzelQuoteAlarm *alarm = session.get<TzelQuoteAlarm>();
    ASSERT_NE(alarm, nullptr);
    EXPECT_TRUE(ReadWholeFile(session.identity().userFolder + "QuoteAlarm2.log").has_value());
    alarm->SetSellSwitch("1101", 'N');
    // A switch change reaches the main window as cmdMarketNA.
    EXPECT_TRUE(main.sent(svc::cmdMarketNA));

    SessionIdentity other = main.dealerIdentity();
    // With quoteAlarmMark 'F', StartQuoteAlarm attaches no alarm to the session.
    other.quoteAlarmMark = 'F';
    SessionServices &plain = main.login({}, other);
    StartQuoteAlarm(main, plain);
    EXPECT_EQ(plain.get<TzelQuoteAlarm>(), nullptr);
}
