// The generated layout profile: the committed profile is what the layouts generate, a changed
// layout makes it stale, and the sections follow the library's column rules.
#include "shell/profiletext.h"
#include "shell/records.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {
// The registered layouts with one replaced by another.
std::vector<const RecordLayout *> replaced(const RecordLayout &from, const RecordLayout &to) {
    std::vector<const RecordLayout *> all = AllLayouts();
    std::replace(all.begin(), all.end(), &from, &to);
    return all;
}
} // namespace

TEST(ProfileText, CommittedProfileIsCurrentAndAChangedTableMakesItStale) {
    ASSERT_TRUE(ProfileIsCurrent(CORVANE_PROFILE, ProfileText()));

    // A field one byte wider, and the committed profile no longer matches.
    static RecordLayout wider = records::DailyOrdersAnswer;
    wider.body[0].width = 4;
    static const LayoutRegistration reg{records::kShellGroup, {&wider}};
    const std::string text = ProfileText(replaced(records::DailyOrdersAnswer, wider));
    EXPECT_FALSE(ProfileIsCurrent(CORVANE_PROFILE, text));
    EXPECT_NE(text.find("[C09]\ncolName = 81001,81002,81003,81004,81005,8050901\n"
                        "cobOffset = 0-1,2-5,6-13,14-19,20-23,24-27\n"),
              std::string::npos);
    EXPECT_FALSE(ProfileIsCurrent(CORVANE_PROFILE + std::string(".missing"), ProfileText()));
}

// Every record the terminal sends or reads has its section in the profile.
TEST(ProfileText, CoversTheRecordsOfEveryFolder) {
    const std::string text = ProfileText();
    for (const char *section : {"[L01]", "[C24]", "[C07]", "[C31]", "[C32]", "[P01]", "[O01]",
                                "[O02]", "[O03]", "[O20]", "[C05]", "[C06]"})
        EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

// Body columns: 8000000 + function code x 100 + column; a signed volume is a sign column and an
// amount column; secret columns listed; records the profile does not carry left out.
TEST(ProfileText, SectionsFollowTheColumnRules) {
    static const LayoutGroup group{150, "---- test group ----"};
    static const RecordLayout quote{"0898",
                                    "P98",
                                    {{"stock", 6},
                                     PriceField("price"),
                                     SignedVolumeField("volume"),
                                     {"pin", 4, FieldSpec::Kind::Text, true}},
                                    "quote: stock, price, volume\nsecond line"};
    static const RecordLayout hidden{"0899", "P99", {{"stock", 6}}, "not carried", false};
    static const LayoutRegistration reg{group, {&quote, &hidden}};
    const std::string text = ProfileText();
    EXPECT_NE(text.find("\n; ---- test group ----\n\n; quote: stock, price, volume\n; second line\n"
                        "[P98]\ncolName = 81001,81002,81003,81004,81005,8089801,8089802,8089803,"
                        "8089804,8089805\ncobOffset = 0-1,2-5,6-13,14-19,20-23,24-29,30-36,37-37,"
                        "38-45,46-49\nsecretCols = 8089805\n"),
              std::string::npos);
    EXPECT_EQ(text.find("[P99]"), std::string::npos);
    // The group comes between the shell's records (100) and the file requests (200).
    EXPECT_LT(text.find("[C36]"), text.find("[P98]"));
    EXPECT_LT(text.find("[P98]"), text.find("[F21]"));
}
