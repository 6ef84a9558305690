// Exported date and time helpers. Texts use local time; the static buffers are per thread.
#include "gatelink.h"

#include "clock.h"
#include "log.h"
#include "util.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#pragma GCC diagnostic ignored "-Wformat-nonliteral" // strftime patterns are fixed texts

namespace {

// Breaks t into local calendar fields through the clock unit; every text and DST helper here uses
// it.
std::tm localOf(gl_time_t t) { return gl::clkLocal(t); }

// Formats into a 64-byte per-thread buffer, so the text is valid only until the next formatting
// call on the same thread. Output that does not fit gives an empty string.
const char *fmtStatic(gl_time_t t, const char *fmt) {
    thread_local char buf[64];
    std::tm tm = localOf(t);
    if (std::strftime(buf, sizeof buf, fmt, &tm) == 0)
        buf[0] = '\0';
    return buf;
}

// Formats into the caller's buffer of size bytes. A null out gives nullptr; strftime returning 0
// (text did not fit) leaves an empty string.
char *fmtInto(gl_time_t t, const char *fmt, char *out, std::size_t size) {
    if (!out)
        return nullptr;
    std::tm tm = localOf(t);
    if (std::strftime(out, size, fmt, &tm) == 0)
        out[0] = '\0';
    return out;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Returns 0 for a month outside 1-12, so any day check against it fails.
int daysIn(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a Gregorian date (proleptic), and back.
long long daysFromCivil(int y, int m, int d) {
    // Years are counted from March so the leap day falls last; an era is a 400-year cycle of
    // 146097 days. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int &y, int &m, int &d) {
    // The inverse of daysFromCivil: it shifts the epoch to 0000-03-01, splits the count into eras
    // and maps the March-based day of year back to a month and day. mp 10 and 11 are January and
    // February of the following year.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe) + static_cast<int>(era * 400) + (m <= 2);
}

// Accepts exactly eight digits as YYYYMMDD (a ninth character fails the length check), a year from
// 1800 on, and a day that exists in that month. For example, 20230229 fails because 2023 is not a
// leap year.
bool parseDate(const char *s, int &y, int &m, int &d) {
    if (!s || gl::uStrnlen(s, 9) != 8)
        return false;
    for (int i = 0; i < 8; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    m = (s[4] - '0') * 10 + (s[5] - '0');
    d = (s[6] - '0') * 10 + (s[7] - '0');
    return y >= 1800 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

gl_time_t localMidnight(int y, int m, int d) {
    std::tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // -1 lets mktime decide whether DST applies at that local midnight.
    tm.tm_isdst = -1;
    return static_cast<gl_time_t>(std::mktime(&tm));
}

std::mutex g_holidayMu;
bool g_holidayLoaded = false;
std::vector<std::pair<int, int>> g_holidays;

// Reads Holiday.txt from the working directory. The first two tokens of each line are parsed as
// integers and stored as a pair; lines that fail to parse are skipped, and at most 100 pairs are
// kept.
bool loadHolidays() {
    std::FILE *fp = std::fopen("Holiday.txt", "r");
    if (!fp) {
        gl::libLog(gl::LOG_ERR, "fail to open Holiday.txt");
        return false;
    }
    char line[256];
    while (g_holidays.size() < 100 && std::fgets(line, sizeof line, fp)) {
        char *next = nullptr;
        char *a = gl::uStrtoken(line, " ,;\t\r\n", &next);
        char *b = gl::uStrtoken(next, " ,;\t\r\n", &next);
        int x = 0, y = 0;
        if (a && b && gl::uAtoi(a, &x) == 0 && gl::uAtoi(b, &y) == 0)
            g_holidays.emplace_back(x, y);
    }
    std::fclose(fp);
    return true;
}

} // namespace

extern "C" {

gl_time_t Now(void) { return gl::clkNow().sec; }

gl_time_t SetTime(int year, int month, int day, int hour, int minute, int second) {
    // Out-of-range parts give -1 before mktime sees them, so mktime never normalises a date like
    // 31 April into 1 May.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return -1;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<gl_time_t>(std::mktime(&tm));
}

const char *DateStr(gl_time_t t) { return fmtStatic(t, "%m-%d-%Y"); }
const char *DateStr2(gl_time_t t) { return fmtStatic(t, "%m-%d-%y"); }
char *DateStr2Y(gl_time_t t, char *buf) { return fmtInto(t, "%y%m%d", buf, 7); }
char *DateStr4Y(gl_time_t t, char *buf) { return fmtInto(t, "%Y%m%d", buf, 9); }
const char *TimeStr(gl_time_t t) { return fmtStatic(t, "%H:%M:%S"); }
const char *TimeStr2(gl_time_t t) { return fmtStatic(t, "%I:%M:%S %p"); }
char *TimeStr3(gl_time_t t, char *buf) { return fmtInto(t, "%H%M%S", buf, 7); }
const char *dtStr(gl_time_t t) { return fmtStatic(t, "%m-%d-%Y %H:%M:%S"); }

int DaysInMonth(int year, int month) { return daysIn(year, month); }

long localTZ(void) {
    std::tm tm = localOf(gl::clkNow().sec);
    // The offset east of UTC in seconds for the current local time, e.g. 28800 for UTC+8.
    return tm.tm_gmtoff;
}

// Returns local midnight of the first Sunday of April this year. wd is the weekday of 1 April with
// 0 as Sunday; e.g. wd 3 gives day 1 + 4 = 5.
gl_time_t DSTBegin(void) {
    int y = localOf(gl::clkNow().sec).tm_year + 1900;
    long long first = daysFromCivil(y, 4, 1);
    int wd = static_cast<int>(((first % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
    int day = 1 + (7 - wd) % 7;
    return localMidnight(y, 4, day);
}

// Returns midnight of the last Sunday of October: stepping back wd days from 31 October lands on a
// Sunday, e.g. wd 2 gives the 29th.
gl_time_t DSTEnd(void) {
    int y = localOf(gl::clkNow().sec).tm_year + 1900;
    long long last = daysFromCivil(y, 10, 31);
    int wd = static_cast<int>(((last % 7) + 11) % 7);
    return localMidnight(y, 10, 31 - wd);
}

// Weekday 0 and 6 count as holidays without consulting the list; otherwise the pair (a, b) is
// looked up. The list is loaded once under the mutex. A failed open leaves g_holidayLoaded false,
// so the next call tries again.
int uUSHoliday(int a, int b, int weekday) {
    if (weekday == 0 || weekday == 6)
        return 1;
    std::lock_guard lock(g_holidayMu);
    if (!g_holidayLoaded)
        g_holidayLoaded = loadHolidays();
    for (const auto &h : g_holidays)
        if (h.first == a && h.second == b)
            return 1;
    return 0;
}

// buf must hold 9 bytes, and days may be negative. For example, 20240228 plus 2 gives 20240301
// because 2024 has a 29 February.
char *dcShiftDay(const char *date, int days, char *buf) {
    int y, m, d;
    if (!buf || !parseDate(date, y, m, d))
        return nullptr;
    civilFromDays(daysFromCivil(y, m, d) + days, y, m, d);
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y % 10000, m % 100, d % 100);
    std::memcpy(buf, tmp, 9);
    buf[8] = '\0';
    return buf;
}

// Returns date1 minus date2 in days. An invalid date also gives 0, the same result as two equal
// dates.
int dcDiffDay(const char *date1, const char *date2) {
    int y1, m1, d1, y2, m2, d2;
    if (!parseDate(date1, y1, m1, d1) || !parseDate(date2, y2, m2, d2))
        return 0;
    return static_cast<int>(daysFromCivil(y1, m1, d1) - daysFromCivil(y2, m2, d2));
}

int dcIsLegalDate(const char *date) {
    int y, m, d;
    return parseDate(date, y, m, d) ? 1 : 0;
}

int dcDate2Weekday(const char *date) {
    int y, m, d;
    if (!parseDate(date, y, m, d))
        return -1;
    // 1800-01-01 was a Wednesday (3).
    long long n = daysFromCivil(y, m, d) - daysFromCivil(1800, 1, 1);
    // 0 is Sunday. parseDate refuses years before 1800, so n is never negative and the result
    // stays in 0-6.
    return static_cast<int>((n % 7 + 3) % 7);
}

const char *dcRocDate(const char *date) {
    thread_local char buf[16];
    int y, m, d;
    if (!parseDate(date, y, m, d))
        return nullptr;
    // Writes the year minus 1911, then the two-digit month and day, e.g. 20240115 gives "1130115".
    // The buffer is per thread, as in fmtStatic.
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", y - 1911, m, d);
    return buf;
}

char *strtoken(char *text, const char *delims, char **next) {
    return gl::uStrtoken(text, delims, next);
}

} // extern "C"
