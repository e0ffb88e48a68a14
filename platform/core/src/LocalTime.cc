#include "tw/platform/LocalTime.h"

#include <ctime>
#include <initializer_list>

#include "tw/platform/Clock.h"

namespace tw::platform {

namespace {

// Local broken-down time of an instant; false when the C library cannot represent it.
bool Local(std::int64_t unixSeconds, std::tm& out) {
    // Re-read TZ each time: tests and the operator may change it while the program runs.
    tzset();
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    return localtime_r(&t, &out) != nullptr;
}

// Wider than any zone's offset from UTC.
constexpr std::int64_t kOffsetBound = 15 * 3600;

}  // namespace

std::int64_t LocalOffsetAt(std::int64_t unixSeconds) {
    std::tm tm{};
    return Local(unixSeconds, tm) ? tm.tm_gmtoff : 0;
}

bool IsDaylightTimeAt(std::int64_t unixSeconds) {
    std::tm tm{};
    return Local(unixSeconds, tm) && tm.tm_isdst > 0;
}

std::int64_t UnixToServerSeconds(std::int64_t unixSeconds) {
    return unixSeconds + LocalOffsetAt(unixSeconds) + kSecondsFrom1904To1970;
}

std::int64_t ServerToUnixSeconds(std::int64_t serverSeconds) {
    const std::int64_t wall = serverSeconds - kSecondsFrom1904To1970;
    // The offsets in force a little before and a little after this wall-clock time.
    const std::int64_t before = LocalOffsetAt(wall - kOffsetBound);
    const std::int64_t after = LocalOffsetAt(wall + kOffsetBound);
    bool found = false;
    std::int64_t best = 0;
    for (std::int64_t offset : {before, after}) {
        const std::int64_t instant = wall - offset;
        if (LocalOffsetAt(instant) == offset && (!found || instant < best)) {
            best = instant;
            found = true;
        }
    }
    return found ? best : wall - before;
}

}  // namespace tw::platform
