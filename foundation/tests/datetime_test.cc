/*
 * Checks date and time code against the C library and against literal texts. Three kinds of number
 * meet here: Unix seconds, the unsigned 32-bit seconds counted from 1904 that SecsToDate and the
 * IU functions take, and std::tm fields, with k1904 as the bridge between the first two. The later
 * tests format dates by the [intl] section of a WIN.INI in a temporary home. Those settings, the
 * loaded names and the string source are shared by the process, so a test must load what it needs
 * before it formats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "tw/testsupport/TempHome.h"
#include "tw/testsupport/TzScope.h"
#include "tw/foundation/DateTime.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/Clock.h"

namespace tw::foundation {
namespace {

// Seconds from 1904-01-01 to 1970-01-01: 66 years of 365 days plus 17 leap days make 24107 days,
// times 86400.
constexpr std::int64_t k1904 = 2082844800;

// Goes through SecsToDate, so the weekday, day of year and zone fields are filled in as well. The
// cast holds only 1904-01-01 00:00:00 to 2040-02-06 06:28:15; a date outside that range would wrap
// round.
std::tm Fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm t{};
    SecsToDate(static_cast<std::uint32_t>(Utc(y, mo, d, h, mi, s) + k1904), &t);
    return t;
}

// A Pascal string starts with its length byte and needs no terminator, so the length comes from
// p[0].
std::string P(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(DateTime, DateToSecsAgreesWithTimegm) {
    struct Case {
        int y, mo, d, h, mi, s;
    };
    // 2000 and 2400 are leap years, 1900 and 2100 are not. 2040-02-06 06:28:16 is the first second
    // that no longer fits 32 bits from 1904, so the result must be wider. The last row has fields
    // out of range that carry over: month -11 of 2024 is January 2023, its day 40 is February 9,
    // and -1 minute with 61 seconds leaves one second past midnight.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0},    {1904, 1, 1, 0, 0, 0},    {1969, 12, 31, 23, 59, 59}, {1980, 1, 1, 0, 0, 0},
        {1996, 3, 3, 13, 5, 9},   {2000, 2, 29, 12, 0, 0},  {2000, 3, 1, 0, 0, 0},      {2100, 3, 1, 0, 0, 0},
        {1900, 3, 1, 0, 0, 0},    {2040, 2, 6, 6, 28, 16},  {2400, 12, 31, 23, 59, 59}, {1601, 1, 1, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0},   {2024, 0, 1, 0, 0, 0},    {2024, 3, 0, 24, 0, 0},     {2024, -11, 40, 0, -1, 61},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateToSecs(c.y, c.mo, c.d, c.h, c.mi, c.s), Utc(c.y, c.mo, c.d, c.h, c.mi, c.s))
            << c.y << "-" << c.mo << "-" << c.d;
    }
    // The fixed seed gives the same dates on each run, so a failure can be repeated.
    std::mt19937 random(1904);
    for (int i = 0; i < 2000; ++i) {
        // Stopping at day 28 keeps each date real in any month; the table above covers the month
        // ends.
        const int y = 1700 + int(random() % 800), mo = 1 + int(random() % 12), d = 1 + int(random() % 28);
        ASSERT_EQ(DateToSecs(y, mo, d, 7, 8, 9), Utc(y, mo, d, 7, 8, 9)) << y << "-" << mo << "-" << d;
    }
}

TEST(DateTime, SecsToDateAgreesWithGmtime) {
    // With a zone other than UTC in force, a conversion that shifted the fields by the zone would
    // differ from gmtime_r below.
    TzScope tz(kBerlin);
    // The edges are the first and last value, both sides of the first midnight, the Unix epoch and
    // the value where the top bit becomes set.
    std::vector<std::uint32_t> values = {0, 1, 86399, 86400, std::uint32_t(k1904), 0xFFFFFFFFu, 0x80000000u};
    std::mt19937 random(2026);
    for (int i = 0; i < 2000; ++i) values.push_back(random());
    for (std::uint32_t v : values) {
        std::tm got{};
        SecsToDate(v, &got);
        std::tm want{};
        // Widened before the subtraction, so that values before 1970 become negative instead of
        // wrapping.
        const std::time_t wall = std::time_t(v) - k1904;
        gmtime_r(&wall, &want);
        // tm_isdst and tm_gmtoff are left out, because gmtime_r reports UTC while SecsToDate
        // reports the local zone. They are checked on their own below.
        ASSERT_EQ(std::tuple(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec, got.tm_wday,
                             got.tm_yday),
                  std::tuple(want.tm_year, want.tm_mon, want.tm_mday, want.tm_hour, want.tm_min, want.tm_sec,
                             want.tm_wday, want.tm_yday))
            << v;
    }
    EXPECT_EQ(Fields(1904, 1, 1).tm_wday, 5);  // a Friday
    EXPECT_EQ(Fields(2024, 7, 1).tm_isdst, 1);
    // Berlin is two hours ahead of UTC in summer.
    EXPECT_EQ(Fields(2024, 7, 1).tm_gmtoff, 7200);
    EXPECT_EQ(Fields(2024, 1, 1).tm_isdst, 0);
}

TEST(DateTime, CurrentTimeComesFromTheClockInLocalTime) {
    platform::ManualClock clock;
    platform::ScopedClock scope(clock);
    struct Case {
        const char* tz;
        std::int64_t instant;
        std::int32_t delta;
    };
    // The offset must be the one in force at the instant, hence Berlin in both July and January.
    // Kolkata, at five and a half hours, shows that offsets are not whole hours.
    const Case cases[] = {
        {kNewYork, Utc(1970, 1, 1, 5), -5 * 3600},  // midnight local time
        {kBerlin, Utc(2024, 7, 1, 10), 7200},
        {kBerlin, Utc(2024, 1, 1, 10), 3600},
        {kKolkata, Utc(2030, 1, 1), 19800},
    };
    for (const Case& c : cases) {
        TzScope tz(c.tz);
        clock.SetUnixSeconds(c.instant);
        std::uint32_t now = 0;
        GetDateTime(&now);
        EXPECT_EQ(now, std::uint32_t(c.instant + c.delta + k1904)) << c.tz;
        EXPECT_EQ(GetGMTDelta(), c.delta) << c.tz;
    }
    TzScope tz(kNewYork);
    clock.SetUnixSeconds(Utc(1970, 1, 1, 5));
    std::uint32_t now = 0;
    GetDateTime(&now);
    // 05:00 UTC less five hours is local midnight on 1970-01-01, so the result is exactly k1904.
    EXPECT_EQ(now, 2082844800u);
    clock.SetUnixSeconds(Utc(1996, 3, 3, 18, 5, 9));  // 13:05:09 in New York
    TempHome home;
    // Loaded from the fresh home, where no WIN.INI has been written, so the texts below show the
    // default settings.
    LoadIntlSettings();
    char text[64];
    FormatCurrentTime(text, sizeof text, 0);
    EXPECT_STREQ(text, "01:05:09 PM");
    FormatCurrentDate(text, sizeof text, kDateShort);
    EXPECT_STREQ(text, "03/03/96");
}

// The settings are not passed to the format functions but taken from what LoadIntlSettings read
// last, so a test calls Use before Date or Time. Each test gets its own fixture and with it a new
// home.
class Intl : public testing::Test {
protected:
    void Use(const std::string& settings) {
        home.Write("WIN.INI", "[intl]\n" + settings);
        LoadIntlSettings();
    }
    std::string Date(const std::tm& t, int flags) {
        char buf[128];
        FormatDate(buf, sizeof buf, t, flags);
        return buf;
    }
    std::string Time(const std::tm& t, int flags) {
        char buf[128];
        FormatTime(buf, sizeof buf, t, flags);
        return buf;
    }
    TempHome home;
};

TEST_F(Intl, Times) {
    struct Case {
        const char* settings;
        int hour, minute, second, flags;
        const char* want;
    };
    // Hour 0 and hour 12 both show as 12, told apart only by the marker. iTime=1 selects the
    // 24-hour clock without any flag, and an empty marker also takes away the space before it.
    const Case cases[] = {
        {"", 13, 5, 9, 0, "01:05:09 PM"},
        {"iTLzero=0\n", 13, 5, 9, 0, "1:05:09 PM"},
        {"", 0, 0, 0, 0, "12:00:00 AM"},
        {"", 12, 0, 0, 0, "12:00:00 PM"},
        {"", 11, 59, 59, 0, "11:59:59 AM"},
        {"", 13, 5, 9, kTime24Hour, "13:05:09"},
        {"", 13, 5, 9, kTimeNoSeconds, "01:05 PM"},
        {"", 0, 7, 0, kTime24Hour | kTimeNoSeconds, "00:07"},
        {"iTime=1\nsTime=.\n", 9, 5, 9, 0, "09.05.09"},
        {"s1159=vorm.\ns2359=nachmittags\n", 20, 0, 1, 0, "08:00:01 nachm"},  // at most 5 characters
        {"s1159=\n", 1, 2, 3, 0, "01:02:03"},
    };
    for (const Case& c : cases) {
        Use(c.settings);
        std::tm t = Fields(1996, 3, 3, c.hour, c.minute, c.second);
        EXPECT_EQ(Time(t, c.flags), c.want) << c.settings << c.hour;
    }
}

TEST_F(Intl, Dates) {
    struct Case {
        const char* settings;
        int y, mo, d, flags;
        const char* want;
    };
    // A run of more than four letters is split: dddddd is read as dddd and dd, giving
    // "Thursday29". Quoted text is copied as it stands, and a quote that is never closed runs to
    // the end of the picture.
    const Case cases[] = {
        {"", 1996, 3, 3, kDateShort, "03/03/96"},
        {"", 1996, 3, 3, 0, "Sun, March 03, 1996"},
        {"", 2005, 7, 1, kDateShort, "07/01/05"},
        {"sShortDate=MM/dd/yyyy\n", 2005, 7, 1, kDateShort, "07/01/2005"},
        {"sShortDate=M/d/yy\n", 2005, 7, 1, kDateShort, "7/1/05"},
        {"sShortDate=dd.MM.yyyy\n", 2005, 7, 1, kDateShort, "01.07.2005"},
        {"sShortDate=yyyy-MM-dd\n", 2005, 7, 1, kDateShort, "2005-07-01"},
        {"sShortDate=yy/dd/MM\n", 2005, 7, 1, kDateShort, "05/01/07"},
        {"sShortDate=yyyy/dd/MM\n", 2005, 7, 1, kDateShort, "2005/01/07"},
        {"sShortDate=\n", 2005, 7, 1, kDateShort, "07/01/05"},  // empty: the default picture
        {"sLongDate=dddd d MMMM yyyy\n", 2005, 7, 1, 0, "Friday 1 July 2005"},
        {"sLongDate=ddd dd MMM yy\n", 2005, 7, 1, 0, "Fri 01 Jul 05"},
        {"sLongDate=d'. de 'MMMM' de 'yyyy\n", 2024, 2, 29, 0, "29. de February de 2024"},
        {"sLongDate=M/d 'open\n", 2024, 2, 29, 0, "2/29 open"},
        {"sLongDate=dddddd\n", 2024, 2, 29, 0, "Thursday29"},
        {"", 1904, 1, 1, 0, "Fri, January 01, 1904"},
        {"", 2040, 2, 6, 0, "Mon, February 06, 2040"},
    };
    for (const Case& c : cases) {
        Use(c.settings);
        EXPECT_EQ(Date(Fields(c.y, c.mo, c.d), c.flags), c.want) << c.settings;
    }
}

TEST_F(Intl, PascalStringsAndShortBuffers) {
    Use("");
    const std::uint32_t secs = std::uint32_t(Utc(1996, 3, 3, 13, 5, 9) + k1904);
    PString p;
    IUDateString(secs, kLongDate, p);
    EXPECT_EQ(P(p), "Sun, March 03, 1996");
    IUDateString(secs, kShortDate, p);
    EXPECT_EQ(P(p), "03/03/96");
    // The selector 2 gives the same short form as kShortDate.
    IUDateString(secs, 2, p);
    EXPECT_EQ(P(p), "03/03/96");
    // Here 1 asks for seconds and 0 leaves them out.
    IUTimeString(secs, 1, p);
    EXPECT_EQ(P(p), "01:05:09 PM");
    IUTimeString(secs, 0, p);
    EXPECT_EQ(P(p), "01:05 PM");

    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // A size of 5 leaves room for four characters and the terminator, and the result counts only
    // the characters. The '#' at index 5 shows that nothing was written past the size.
    EXPECT_EQ(FormatDate(buf, 5, Fields(1996, 3, 3), 0), 4u);
    EXPECT_STREQ(buf, "Sun,");
    EXPECT_EQ(buf[5], '#');
    // With size 0 not even a terminator is written, so the 'S' of the call before is still there.
    EXPECT_EQ(FormatTime(buf, 0, Fields(1996, 3, 3), 0), 0u);
    EXPECT_EQ(buf[0], 'S');
}

TEST_F(Intl, NamesComeFromTheProgramStrings) {
    // Each block of ids is indexed as in std::tm: Friday is weekday 5 and July is month 6.
    // Returning false says that the source has no string for that id.
    SetShellStringSource([](int id, std::string& text) {
        if (id == 2432 + 5) text = "Freitag";
        else if (id == 2439 + 5) text = "Freit";  // cut to 4
        else if (id == 2446 + 6) text = "Juli-und-mehr-als-zwoelf";  // cut to 12
        else return false;
        return true;
    });
    // Names loaded by an earlier test would otherwise be kept and the source never asked.
    ForgetIntlNames();
    Use("sLongDate=dddd ddd MMMM MMM\n");
    EXPECT_EQ(Date(Fields(2005, 7, 1), 0), "Freitag Frei Juli-und-meh Jul");
    SetShellStringSource(nullptr);
    LoadIntlSettings();  // the names stay as first loaded
    EXPECT_EQ(Date(Fields(2005, 7, 1), 0), "Freitag Frei Juli-und-meh Jul");
    // Only forgetting makes the next load fetch the names again. It also leaves the built-in
    // English names for the tests that follow.
    ForgetIntlNames();
    LoadIntlSettings();
    EXPECT_EQ(Date(Fields(2005, 7, 1), 0), "Friday Fri July Jul");
}

}  // namespace
}  // namespace tw::foundation
