#include "tw/sessions/ServerTime.h"

namespace tw::sessions {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (months may run past 12).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
    if (m <= 0) {
        m += 12;
        --y;
    }
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

void MacSecondsToDate(std::uint32_t serverTime, CalendarFields* out) {
    // Seconds since 1970 modulo 2^32: server times from 1970 to 2106, so that the
    // count that wraps in 2040 goes on into the dates after it.
    std::int64_t secs = std::int64_t(std::uint32_t(serverTime - kMacEpochOffset));
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    std::int64_t rest = secs - days * 86400;
    // Civil from days (1970 based).
    std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    out->year = std::int16_t(y);
    out->month = std::int16_t(m);
    out->day = std::int16_t(d);
    out->hour = std::int16_t(rest / 3600);
    out->minute = std::int16_t(rest / 60 % 60);
    out->second = std::int16_t(rest % 60);
    // 1970-01-01 was a Thursday (day 5).
    std::int64_t wd = (days % 7 + 7 + 4) % 7;
    out->dayOfWeek = std::int16_t(wd + 1);
}

std::uint32_t DateToMacSeconds(const CalendarFields& f, std::uint32_t* out) {
    std::int64_t days = DaysFromCivil(f.year, f.month, 1) + f.day - 1;
    std::int64_t secs = days * 86400 + std::int64_t(f.hour) * 3600 + std::int64_t(f.minute) * 60 + f.second;
    std::uint32_t t = std::uint32_t(std::uint64_t(secs + std::int64_t(kMacEpochOffset)));
    if (out) *out = t;
    return t;
}

}  // namespace tw::sessions
