// Conversions between UTC and local wall-clock time through the C library's
// zone data (TZ and the system zone files).
#pragma once

#include <cstdint>

namespace tw::platform {

// Offset of local time from UTC in seconds at the given instant, daylight time included.
std::int64_t LocalOffsetAt(std::int64_t unixSeconds);

// True when daylight time is in force at the given instant.
bool IsDaylightTimeAt(std::int64_t unixSeconds);

// An instant (seconds since 1970 UTC) as local wall-clock seconds since 1904-01-01 00:00.
std::int64_t UnixToServerSeconds(std::int64_t unixSeconds);

// Local wall-clock seconds since 1904 as an instant (seconds since 1970 UTC). A wall-clock
// time that occurs twice takes the earlier instant; one skipped by a clock change is read
// with the offset in force before the change.
std::int64_t ServerToUnixSeconds(std::int64_t serverSeconds);

}  // namespace tw::platform
