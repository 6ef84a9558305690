// The result codes named in gatelink.h keep their numbers: callers and operators read the
// numbers in the library's logs and in their own tables, so a renumbered name is a fault.
#include "gatelink.h"

#include <gtest/gtest.h>

namespace {

struct NamedCode {
    const char *name;
    int value;  // the named value
    int number; // the number it must stay
};

#define ROW(name, number)                                                                          \
    { #name, name, number }

constexpr NamedCode kCodes[] = {
    // engine codes
    ROW(GL_ENG_INTERNAL, -2000),
    ROW(GL_ENG_SESSION, -2001),
    ROW(GL_ENG_MIDNIGHT, -2002),
    ROW(GL_ENG_SESS_LOCKED, -2003),
    ROW(GL_ENG_IO, -2004),
    ROW(GL_ENG_MSG_TOO_LONG, -2005),
    ROW(GL_ENG_AP_CHANNEL, -2006),
    ROW(GL_ENG_STARTUP, -2007),
    ROW(GL_ENG_BAD_OPTION, -2008),
    ROW(GL_ENG_CONNECT, -2009),
    ROW(GL_ENG_STOPPED, -2010),
    ROW(GL_ENG_LINK_BROKEN, -2011),
    ROW(GL_ENG_UNEXPECTED, -2015),
    ROW(GL_ENG_BAD_MSG, -2016),
    ROW(GL_ENG_HBT_TIMEOUT, -2017),
    ROW(GL_ENG_BAD_SEQ_RESET, -2018),
    ROW(GL_ENG_SLIDE, -2019),
    ROW(GL_ENG_STATE, -2020),
    ROW(GL_ENG_NOT_CONNECTED, -2024),
    ROW(GL_ENG_LOGON_HBT, -2026),
    ROW(GL_ENG_LOGON_TARGET, -2027),
    ROW(GL_ENG_SESS_LOCK, -2028),
    ROW(GL_ENG_LOGON_SENDER, -2029),
    ROW(GL_ENG_LOGON_ENCRYPT, -2030),
    ROW(GL_ENG_SEQ_LIMIT, -2031),
    ROW(GL_ENG_AP_GONE, -2032),
    ROW(GL_ENG_WRITE_STALLED, -999),
    ROW(GL_ENG_LOGOUT_DONE, -3000),
    // converter codes (building a layout)
    ROW(GL_CONV_NO_PROFILE, -1),
    ROW(GL_CONV_NO_SECTION, -2),
    ROW(GL_CONV_NO_COLNAME, -3),
    ROW(GL_CONV_NO_COBOFFSET, -4),
    ROW(GL_CONV_BAD_FIRST, -5),
    ROW(GL_CONV_BAD_LAST, -6),
    ROW(GL_CONV_PAIRS_MISMATCH, -7),
    ROW(GL_CONV_LAYOUT_LIMIT, -8),
};

#undef ROW

constexpr bool allKeepTheirNumbers() {
    for (const NamedCode &c : kCodes)
        if (c.value != c.number) return false;
    return true;
}
static_assert(allKeepTheirNumbers(), "a result code of gatelink.h changed its number");

TEST(ResultCodes, NamesKeepTheNumbersCallersSee) {
    for (const NamedCode &c : kCodes)
        EXPECT_EQ(c.value, c.number) << c.name;
}

} // namespace
