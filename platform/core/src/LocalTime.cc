#include "tw/platform/LocalTime.h"

#include <cstdlib>
#include <cstring>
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
    // The offset of the last second asked for is kept while TZ reads the same: the clock
    // asks many times a second, and with no TZ the C library reads the zone file each time.
    static struct {
        bool known = false;
        bool zoneSet = false;
        char zone[256] = "";
        std::int64_t second = 0, offset = 0;
    } last;
    const char* zone = std::getenv("TZ");
    const char* name = zone ? zone : "";
    const bool cacheable = std::strlen(name) < sizeof last.zone;
    if (last.known && cacheable && unixSeconds == last.second && (zone != nullptr) == last.zoneSet &&
        std::strcmp(last.zone, name) == 0)
        return last.offset;
    std::tm tm{};
    const std::int64_t offset = Local(unixSeconds, tm) ? tm.tm_gmtoff : 0;
    if (cacheable) {
        last.known = true;
        last.zoneSet = zone != nullptr;
        std::strcpy(last.zone, name);
        last.second = unixSeconds;
        last.offset = offset;
    }
    return offset;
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
