// Server time (32-bit seconds of local wall-clock time since 1904-01-01) and
// the seven calendar fields of the server's records and reports.
#pragma once

#include <cstdint>

namespace tw::sessions {

inline constexpr std::uint32_t kMacEpochOffset = 2082844800u;  // 1904-01-01 to 1970-01-01

struct CalendarFields {
    std::int16_t year;       // four digits
    std::int16_t month;      // 1 to 12
    std::int16_t day;        // 1 to 31
    std::int16_t hour;       // 0 to 23
    std::int16_t minute;
    std::int16_t second;
    std::int16_t dayOfWeek;  // 1 Sunday to 7 Saturday
};

// The fields of a server time (never fails): server times count from 1970 to 2106,
// so the values that follow the wrap of 2040 are the dates after it.
void MacSecondsToDate(std::uint32_t serverTime, CalendarFields* out);
// The server time of a set of fields (out-of-range fields carry into the next, as a
// calendar does); the result is also stored in *out when it is not null. Server time
// is local time already, so no zone enters: the fields convert by plain arithmetic.
std::uint32_t DateToMacSeconds(const CalendarFields& fields, std::uint32_t* out);
// b - a in seconds, counted modulo 2^32: right across the wrap of 2040.
inline std::int32_t ServerTimeDiff(std::uint32_t a, std::uint32_t b) { return std::int32_t(b - a); }
// True when a lies before b (modulo 2^32).
inline bool ServerTimeBefore(std::uint32_t a, std::uint32_t b) { return ServerTimeDiff(a, b) > 0; }

}  // namespace tw::sessions
