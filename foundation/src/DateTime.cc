/*
 * Turns second counts into calendar fields and back, and writes dates and times as text in the
 * style set by the "intl" profile section. Server times count wall-clock seconds from 1904;
 * ServerBreakDown shifts them to 1970 and splits them with plain Gregorian arithmetic. The
 * formatters build a string from those fields, the settings and the day and month names, and
 * Deliver cuts it to the caller's buffer. Settings and names share one process-wide State, which
 * CurrentIntlSettings fills on first use.
 */
#include "tw/foundation/DateTime.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tw/foundation/PStr.h"
#include "tw/foundation/Shell.h"
#include "tw/platform/Clock.h"
#include "tw/platform/LocalTime.h"
#include "tw/platform/Profile.h"

namespace tw::foundation {

namespace {

// Each id starts a run of consecutive strings, indexed from Sunday or January: 2432 to 2438 are
// the full day names, and 2439 begins the short ones.
constexpr int kDayNamesId = 2432;
constexpr int kShortDayNamesId = 2439;
constexpr int kMonthNamesId = 2446;
constexpr int kShortMonthNamesId = 2458;
constexpr std::size_t kNameMax = 12;
constexpr std::size_t kShortNameMax = 4;

const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

struct Names {
    std::string days[7], shortDays[7], months[12], shortMonths[12];
};

struct State {
    IntlSettings settings;
    Names names;
    bool settingsLoaded = false;
    bool namesLoaded = false;
};

State& S() {
    static State state;
    return state;
}

// An empty shell string selects the English fallback. The cut to max counts bytes and applies to
// either source.
std::string LoadName(int id, const std::string& fallback, std::size_t max) {
    std::string text = ShellString(id);
    if (text.empty()) text = fallback;
    return text.substr(0, max);
}

void LoadNames(Names& n) {
    for (int i = 0; i < 7; ++i) {
        n.days[i] = LoadName(kDayNamesId + i, kDays[i], kNameMax);
        n.shortDays[i] = LoadName(kShortDayNamesId + i, std::string(kDays[i], 3), kShortNameMax);
    }
    for (int i = 0; i < 12; ++i) {
        n.months[i] = LoadName(kMonthNamesId + i, kMonths[i], kNameMax);
        n.shortMonths[i] = LoadName(kShortMonthNamesId + i, std::string(kMonths[i], 3), kShortNameMax);
    }
}

// On entry field holds the default, which also serves as the fallback for a missing key. N comes
// from the array itself, so buffer and field have the same size.
template <std::size_t N>
void ReadSetting(const char* key, char (&field)[N], bool emptyMeansDefault) {
    char value[N];
    platform::GetProfileString("intl", key, field, value, N);
    // An empty date picture would format to nothing, so those keys keep their default. For the
    // other keys empty is a real choice: an empty s1159 makes FormatTime drop the morning suffix.
    if (value[0] || !emptyMeansDefault) std::memcpy(field, value, N);
}

// The call is made for its side effect: on first use it loads the names together with the
// settings.
const Names& CurrentNames() {
    CurrentIntlSettings();
    return S().names;
}

// Days since 1970-01-01 of a Gregorian date (month 1-12), for any year.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097
    // + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0; April gives 155 /
    // 5 = 31.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Division rounding down, where C++ rounds toward zero: FloorDiv(-1, 86400) is -1, not 0. b must
// not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Calendar fields of a wall-clock count of seconds since 1970 (no zone).
std::tm BreakDown(std::int64_t wall) {
    const std::int64_t days = FloorDiv(wall, 86400);
    // Rounding down keeps rest within 0 to 86399 even before 1970: wall -1 gives day -1 and rest
    // 86399, which is 23:59:59 on 1969-12-31.
    const std::int64_t rest = wall - days * 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 stays within 0 to 399. On the
    // last day of an era, doe 146096 becomes 145999, and yoe is 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverse of the month formula in DaysFromCivil: doy 31 gives 157 / 153 = 1, which is April,
    // and the day below becomes 31 - 31 + 1 = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the previous March-based year, so they get one added
    // back.
    const std::int64_t year = yoe + era * 400 + (month <= 2);

    std::tm t{};
    t.tm_sec = static_cast<int>(rest % 60);
    t.tm_min = static_cast<int>(rest / 60 % 60);
    t.tm_hour = static_cast<int>(rest / 3600);
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = static_cast<int>(year - 1900);
    t.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    t.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
    return t;
}

// Calendar fields of server time, with the zone's daylight flag and offset at that moment.
std::tm ServerBreakDown(std::int64_t serverSeconds) {
    // The fields come straight from the server count, which is already wall-clock time. The Unix
    // instant is needed only to look up the daylight flag and offset.
    std::tm t = BreakDown(serverSeconds - platform::kSecondsFrom1904To1970);
    const std::int64_t instant = platform::ServerToUnixSeconds(serverSeconds);
    t.tm_isdst = platform::IsDaylightTimeAt(instant) ? 1 : 0;
    t.tm_gmtoff = platform::LocalOffsetAt(instant);
    t.tm_zone = tzname[t.tm_isdst];
    return t;
}

// Copies as much as fits and always terminates it, returning the length without the terminator: 10
// characters into a buffer of 8 give 7. A null or zero-sized buffer is left alone and gives 0.
std::size_t Deliver(const std::string& text, char* dest, std::size_t size) {
    if (!dest || size == 0) return 0;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
    return n;
}

// width is a minimum: 5 at width 2 gives "05", while 12 at width 1 stays "12".
std::string Number(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// Length of the run of c starting at p.
int Run(const char* p, char c) {
    int n = 0;
    while (p[n] == c) ++n;
    return n;
}

// Takes only field order, digit widths and a single separator from the picture, then builds the
// date anew. "dd-MM-yy" for 5 March 2024 gives "05-03-24"; other literal text in the picture is
// ignored.
std::string ShortDate(const std::tm& t, const IntlSettings& s) {
    const char* pic = s.sShortDate;
    const char* d = std::strchr(pic, 'd');
    const char* m = std::strchr(pic, 'M');
    const char* y = std::strchr(pic, 'y');
    const int dayWidth = d && d[1] == 'd' ? 2 : 1;
    const int monthWidth = m && m[1] == 'M' ? 2 : 1;
    const int yearWidth = y && Run(y, 'y') >= 3 ? 4 : 2;
    const char* lastM = std::strrchr(pic, 'M');
    // The character after the last M separates all the fields; when the picture ends in M, "/" is
    // used.
    const char sep = lastM && lastM[1] ? lastM[1] : '/';
    const int year = t.tm_year + 1900;
    const std::string dd = Number(t.tm_mday, dayWidth), mm = Number(t.tm_mon + 1, monthWidth),
                      yy = Number(yearWidth == 4 ? year : year % 100, yearWidth);
    if (pic[0] == 'y') {
        const char* day = std::strpbrk(pic, "dD");
        const bool dayFirst = day && (!m || day < m);
        return dayFirst ? yy + sep + dd + sep + mm : yy + sep + mm + sep + dd;
    }
    if (pic[0] == 'd') return dd + sep + mm + sep + yy;
    // Any picture that starts with neither y nor d is treated as month first.
    return mm + sep + dd + sep + yy;
}

std::string LongDate(const std::tm& t, const IntlSettings& s, const Names& names) {
    std::string out;
    // A caller's tm may hold fields outside their range; wrapping them keeps the name lookups
    // inside the arrays (-1 becomes 6 for a weekday).
    const int wday = ((t.tm_wday % 7) + 7) % 7, mon = ((t.tm_mon % 12) + 12) % 12;
    for (const char* p = s.sLongDate; *p;) {
        const char c = *p;
        if (c == '\'') {
            // Quoted text is copied without its quotes, and an unclosed quote runs to the end of
            // the picture.
            const char* close = std::strchr(p + 1, '\'');
            const std::size_t n = close ? std::size_t(close - p - 1) : std::strlen(p + 1);
            out.append(p + 1, n);
            p += n + 1 + (close ? 1 : 0);
            continue;
        }
        if (c != 'd' && c != 'M' && c != 'y') {
            out += c;
            ++p;
            continue;
        }
        // At most four letters are taken at once, so a longer run continues as a new field:
        // "yyyyyy" gives the four-digit year followed by the two-digit one.
        const int n = Run(p, c) < 4 ? Run(p, c) : 4;
        p += n;
        if (c == 'd') {
            out += n == 4 ? names.days[wday] : n == 3 ? names.shortDays[wday] : Number(t.tm_mday, n);
        } else if (c == 'M') {
            out += n == 4 ? names.months[mon] : n == 3 ? names.shortMonths[mon] : Number(t.tm_mon + 1, n);
        } else {
            const int year = t.tm_year + 1900;
            out += n >= 3 ? Number(year, 4) : Number(year % 100, 2);
        }
    }
    return out;
}

}  // namespace

void LoadIntlSettings() {
    State& st = S();
    // Starting from fresh defaults, not the current settings, lets a key removed from the profile
    // fall back to its default on a reload.
    IntlSettings s;  // the defaults
    s.iTime = platform::GetProfileInt("intl", "iTime", s.iTime);
    s.iTLzero = platform::GetProfileInt("intl", "iTLzero", s.iTLzero);
    ReadSetting("sDate", s.sDate, false);
    ReadSetting("sTime", s.sTime, false);
    ReadSetting("s1159", s.s1159, false);
    ReadSetting("s2359", s.s2359, false);
    ReadSetting("sShortDate", s.sShortDate, true);
    ReadSetting("sLongDate", s.sLongDate, true);
    st.settings = s;
    st.settingsLoaded = true;
    // Reloading the settings keeps the names unless ForgetIntlNames was called before.
    if (!st.namesLoaded) {
        LoadNames(st.names);
        st.namesLoaded = true;
    }
}

// Only clears the flag: the old names stay in use until the next LoadIntlSettings.
void ForgetIntlNames() { S().namesLoaded = false; }

// The reference points into the shared state, so a later LoadIntlSettings changes what it shows.
const IntlSettings& CurrentIntlSettings() {
    if (!S().settingsLoaded) LoadIntlSettings();
    return S().settings;
}

void GetDateTime(std::uint32_t* seconds) {
    if (seconds) *seconds = platform::NowServerTime();
}

void SecsToDate(std::uint32_t seconds, std::tm* out) {
    if (out) *out = ServerBreakDown(seconds);
}

// The result counts from 1970, whereas SecsToDate takes seconds from 1904. Months outside 1 to 12
// carry into the year: month 13 of 2023 is January 2024, and month 0 is December of the year
// before. Days, hours, minutes and seconds beyond their range simply add up.
std::int64_t DateToSecs(int year, int month, int day, int hour, int minute, int second) {
    const std::int64_t months = std::int64_t(month) - 1;
    const std::int64_t y = year + FloorDiv(months, 12);
    const int m = static_cast<int>(months - FloorDiv(months, 12) * 12) + 1;
    return (DaysFromCivil(y, m, 1) + day - 1) * 86400 + std::int64_t(hour) * 3600 + std::int64_t(minute) * 60 +
           second;
}

std::int32_t GetGMTDelta() {
    return static_cast<std::int32_t>(platform::LocalOffsetAt(platform::CurrentClock().UnixSeconds()));
}

std::size_t FormatDate(char* dest, std::size_t size, const std::tm& t, int flags) {
    const IntlSettings& s = CurrentIntlSettings();
    return Deliver((flags & kDateShort) ? ShortDate(t, s) : LongDate(t, s, CurrentNames()), dest, size);
}

std::size_t FormatTime(char* dest, std::size_t size, const std::tm& t, int flags) {
    const IntlSettings& s = CurrentIntlSettings();
    const bool twelveHour = !(flags & kTime24Hour) && s.iTime == 0;
    int hour = t.tm_hour;
    // Midnight and noon both show as 12, and 13 shows as 1.
    if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
    std::string out = Number(hour, s.iTLzero ? 2 : 1) + s.sTime + Number(t.tm_min, 2);
    if (!(flags & kTimeNoSeconds)) out += s.sTime + Number(t.tm_sec, 2);
    if (twelveHour) {
        // Uses the original hour, since the converted one no longer tells morning from afternoon.
        const char* half = t.tm_hour < 12 ? s.s1159 : s.s2359;
        if (*half) out += std::string(" ") + half;
    }
    return Deliver(out, dest, size);
}

std::size_t FormatCurrentDate(char* dest, std::size_t size, int flags) {
    return FormatDate(dest, size, ServerBreakDown(platform::NowServerSeconds()), flags);
}

std::size_t FormatCurrentTime(char* dest, std::size_t size, int flags) {
    return FormatTime(dest, size, ServerBreakDown(platform::NowServerSeconds()), flags);
}

void IUDateString(std::uint32_t seconds, int kind, StringPtr out) {
    // 256 bytes leave room for 255 characters, the most a Pascal string's length byte can count.
    char text[256];
    FormatDate(text, sizeof text, ServerBreakDown(seconds), kind == kLongDate ? 0 : kDateShort);
    CToPStrCopy(out, text);
}

void IUTimeString(std::uint32_t seconds, int withSeconds, StringPtr out) {
    char text[256];
    FormatTime(text, sizeof text, ServerBreakDown(seconds), withSeconds ? 0 : kTimeNoSeconds);
    CToPStrCopy(out, text);
}

}  // namespace tw::foundation
