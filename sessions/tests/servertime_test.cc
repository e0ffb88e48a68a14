// Server time and calendar fields against the local times zoneinfo gives
// around daylight-saving changes and the 2040 wrap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tw/sessions/ServerTime.h"
#include "tw/testsupport/TzScope.h"

namespace tw::sessions {
namespace {

// Every case is converted in both directions, so an error shared by the two functions still shows
// against the fixed fields. The count starts in 1904 and wraps after 2^32 seconds, yet 0 reads
// here as 6 February 2040, 06:28:16, one second after 0xFFFFFFFF.
TEST(ServerTime, FixedPoints) {
    struct Case {
        std::uint32_t t;
        // The last field is the weekday with Sunday as 1: 1 January 1970, a Thursday, gives 5.
        CalendarFields f;
    } cases[] = {
        {2082844800u, {1970, 1, 1, 0, 0, 0, 5}},
        {0u, {2040, 2, 6, 6, 28, 16, 2}},            // the wrap
        {0xFFFFFFFFu, {2040, 2, 6, 6, 28, 15, 2}},
        {3160857600u, {2004, 2, 29, 0, 0, 0, 1}},    // a leap day
    };
    for (const Case& c : cases) {
        CalendarFields f;
        MacSecondsToDate(c.t, &f);
        EXPECT_EQ(std::make_tuple(f.year, f.month, f.day, f.hour, f.minute, f.second, f.dayOfWeek),
                  std::make_tuple(c.f.year, c.f.month, c.f.day, c.f.hour, c.f.minute, c.f.second, c.f.dayOfWeek))
            << c.t;
        std::uint32_t back = 0;
        // The seconds come back twice, as the result and through the pointer, and both must agree.
        EXPECT_EQ(DateToMacSeconds(f, &back), c.t);
        EXPECT_EQ(back, c.t);
    }
}

TEST(ServerTime, DifferencesAcrossTheWrap) {
    // The difference is taken modulo 2^32: 0x10 - 0xFFFFFFF0 is 0x20, so the second time lies 32
    // seconds after the first.
    EXPECT_EQ(ServerTimeDiff(0xFFFFFFF0u, 0x10u), 0x20);
    EXPECT_TRUE(ServerTimeBefore(0xFFFFFFF0u, 0x10u));
    EXPECT_FALSE(ServerTimeBefore(0x10u, 0xFFFFFFF0u));
}

TEST(ServerTime, RoundTripsLocalTimesOfDaylightSavingZones) {
    // The conversion holds whatever zone the process runs in.
    TzScope tz(kBerlin);
    std::string cmd = std::string("/usr/bin/python3 ") + TW_SOURCE_DIR + "/sessions/tests/localtimes.py";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int lines = 0, y, mo, d, h, mi, s, wd;
    unsigned long secs;
    // Reading stops at the end of the output or at the first line without eight numbers.
    while (std::fscanf(p, "%d %d %d %d %d %d %d %lu", &y, &mo, &d, &h, &mi, &s, &wd, &secs) == 8) {
        ++lines;
        CalendarFields f{std::int16_t(y), std::int16_t(mo), std::int16_t(d), std::int16_t(h), std::int16_t(mi),
                         std::int16_t(s), std::int16_t(wd)};
        // The pointer may be null when only the result is wanted.
        ASSERT_EQ(DateToMacSeconds(f, nullptr), std::uint32_t(secs)) << y << "-" << mo << "-" << d << " " << h;
        CalendarFields g;
        MacSecondsToDate(std::uint32_t(secs), &g);
        ASSERT_EQ(std::make_tuple(g.year, g.month, g.day, g.hour, g.minute, g.second, g.dayOfWeek),
                  std::make_tuple(f.year, f.month, f.day, f.hour, f.minute, f.second, f.dayOfWeek))
            << secs;
    }
    EXPECT_EQ(pclose(p), 0);
    // Without a minimum, a helper that printed nothing would pass, since the loop would check
    // nothing.
    EXPECT_GT(lines, 1000) << "the zoneinfo helper gave too few times";
}

}  // namespace
}  // namespace tw::sessions
