// The code page 950 conversions at the screen's edge.
#include "controls/cp950.h"

#include <gtest/gtest.h>

TEST(Cp950, PinnedCharactersConvertBothWays) {
    struct Case {
        std::string bytes;
        char16_t unicode;
    } cases[] = {
        {"\xa4\xa4", u'中'},
        {"\xa3\xe1", u'\u20ac'}, // euro sign
        {"\xf9\xd6", u'碁'},
        {"\xfa\x40", u'\ue000'}, // user-defined area maps to private use and back
        {"\x81\x40", u'\ueeb8'},
    };
    for (const auto &c : cases) {
        QString u = cp950::toUnicode(c.bytes);
        ASSERT_EQ(u.size(), 1) << c.bytes;
        EXPECT_EQ(u.at(0).unicode(), c.unicode) << c.bytes;
        EXPECT_EQ(cp950::fromUnicode(u), c.bytes);
    }
    EXPECT_EQ(cp950::lit("系統訊息"), "\xa8\x74\xb2\xce\xb0\x54\xae\xa7");
    EXPECT_EQ(cp950::toUnicode("AB 12"), QStringLiteral("AB 12"));
}
