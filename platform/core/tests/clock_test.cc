#include <gtest/gtest.h>

#include <ctime>

#include "tw/testsupport/TzScope.h"
#include "tw/platform/Clock.h"
#include "tw/platform/LocalTime.h"

namespace tw::platform {
namespace {

TEST(Clock, ManualClockDrivesEveryReader) {
    ManualClock clock(Utc(1970, 1, 1));
    ScopedClock scope(clock);
    TzScope tz("UTC0");
    EXPECT_EQ(NowMs(), 0);
    EXPECT_EQ(NowServerSeconds(), kSecondsFrom1904To1970);

    clock.AdvanceMs(15);
    EXPECT_EQ(NowTicks(), 0);  // a tick is 16 ms
    clock.AdvanceMs(1);
    EXPECT_EQ(NowTicks(), 1);
    clock.AdvanceTicks(600);
    EXPECT_EQ(NowTicks(), 601);
    EXPECT_EQ(NowMs(), 601 * 16);
    EXPECT_EQ(CurrentClock().UnixSeconds(), 9);  // 9.616 s of wall clock, rounded down

    clock.AdvanceMs(-5000);  // time never runs backwards
    EXPECT_EQ(NowMs(), 601 * 16);

    clock.SetUnixSeconds(Utc(2026, 12, 12, 7, 0, 0));
    EXPECT_EQ(NowMs(), 601 * 16);  // setting the wall clock leaves the tick count alone
    EXPECT_EQ(NowServerSeconds(), Utc(2026, 12, 12, 7) + kSecondsFrom1904To1970);
}

TEST(Clock, ScopedClockRestoresThePreviousClock) {
    Clock* system = &CurrentClock();
    {
        ManualClock outer, inner;
        ScopedClock a(outer);
        EXPECT_EQ(&CurrentClock(), &outer);
        {
            ScopedClock b(inner);
            EXPECT_EQ(&CurrentClock(), &inner);
        }
        EXPECT_EQ(&CurrentClock(), &outer);
    }
    EXPECT_EQ(&CurrentClock(), system);
    EXPECT_EQ(SetCurrentClock(nullptr), system);
}

TEST(Clock, SystemClockAgreesWithTheCLibrary) {
    SystemClock clock;
    const std::int64_t first = clock.NowMs();
    EXPECT_GT(first, 0);
    EXPECT_GE(clock.NowMs(), first);
    const std::int64_t before = std::time(nullptr);
    const std::int64_t wall = clock.UnixSeconds();
    EXPECT_GE(wall, before);
    // time() reads the coarse clock, which may still show the last second
    // for a few milliseconds after the precise clock has turned.
    EXPECT_LE(wall, std::time(nullptr) + 1);
}

TEST(Clock, ServerTimeIsLocalWallClockSince1904) {
    struct Case {
        const char* tz;
        std::int64_t unix;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"UTC0", 0, 0},
        {kBerlin, Utc(2024, 1, 15, 12), 3600},
        {kBerlin, Utc(2024, 7, 15, 12), 7200},
        {kNewYork, Utc(2024, 7, 15, 12), -4 * 3600},
        {kNewYork, Utc(1950, 1, 1), -5 * 3600},  // before 1970
        {kKolkata, Utc(2300, 6, 1), 5 * 3600 + 1800},  // far future, past 2038 and 2040
        {kNewYork, Utc(1904, 1, 1, 5), -5 * 3600},  // the server epoch itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tz << " " << c.unix);
        TzScope tz(c.tz);
        std::tm local{};
        std::time_t t = c.unix;
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        EXPECT_EQ(LocalOffsetAt(c.unix), c.offset);
        EXPECT_EQ(local.tm_gmtoff, c.offset);
        const std::int64_t server = UnixToServerSeconds(c.unix);
        // The server count read as UTC gives the local calendar fields.
        EXPECT_EQ(server - kSecondsFrom1904To1970, timegm(&local));
        EXPECT_EQ(ServerToUnixSeconds(server), c.unix);
        ManualClock clock(c.unix);
        EXPECT_EQ(clock.ServerSeconds(), server);
    }
    TzScope tz(kNewYork);
    EXPECT_EQ(UnixToServerSeconds(Utc(1904, 1, 1, 5)), 0);
}

TEST(Clock, WallClockTimesAroundClockChanges) {
    TzScope tz(kBerlin);
    auto server = [](int y, int mo, int d, int h, int mi) {
        return Utc(y, mo, d, h, mi) + kSecondsFrom1904To1970;
    };
    // 2024-10-27 02:30 happens twice in Berlin: the earlier instant (summer time) is taken.
    EXPECT_EQ(ServerToUnixSeconds(server(2024, 10, 27, 2, 30)), Utc(2024, 10, 27, 0, 30));
    // 2024-03-31 02:30 never happens: read with the winter offset in force before the change.
    EXPECT_EQ(ServerToUnixSeconds(server(2024, 3, 31, 2, 30)), Utc(2024, 3, 31, 1, 30));
    EXPECT_TRUE(IsDaylightTimeAt(Utc(2024, 7, 1)));
    EXPECT_FALSE(IsDaylightTimeAt(Utc(2024, 1, 1)));
    // Everywhere else the C library's own local-time conversion agrees.
    const std::int64_t repeatedFrom = Utc(2024, 10, 27, 1), repeatedTo = Utc(2024, 10, 27, 2);
    for (std::int64_t t = Utc(2024, 1, 1); t < Utc(2025, 1, 1); t += 3 * 3600 + 7) {
        if (t >= repeatedFrom && t < repeatedTo) continue;  // the second pass of 02:xx
        std::tm local{};
        std::time_t tt = t;
        localtime_r(&tt, &local);
        local.tm_isdst = -1;
        ASSERT_EQ(mktime(&local), t);
        EXPECT_EQ(ServerToUnixSeconds(UnixToServerSeconds(t)), t) << t;
    }
}

}  // namespace
}  // namespace tw::platform
