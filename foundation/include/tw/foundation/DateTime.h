// Dates and times as seconds since 1904-01-01 00:00 local time (server time),
// their calendar fields, and their display following the regional settings of
// section "intl" of the default profile (WIN.INI), with day and month names
// from the program's strings 2432-2469 (English when the strings are missing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "tw/Types.h"

namespace tw::foundation {

// FormatDate flags.
inline constexpr int kDateShort = 1;  // the short date; without it the long date
// FormatTime flags.
inline constexpr int kTime24Hour = 1;   // 24-hour clock whatever the settings
inline constexpr int kTimeNoSeconds = 4;

// IUDateString kinds.
inline constexpr int kShortDate = 0;
inline constexpr int kLongDate = 1;

// The regional settings in use (read by LoadIntlSettings).
struct IntlSettings {
    int iTime = 0;         // 0 12-hour clock with the day-half text, 1 24-hour clock
    int iTLzero = 1;       // 1 hours with a leading zero
    char sDate[4] = "/";
    char sTime[4] = ":";
    char s1159[6] = "AM";  // at most 5 characters
    char s2359[6] = "PM";
    char sShortDate[80] = "MM/dd/yy";
    char sLongDate[80] = "ddd', 'MMMM' 'dd', 'yyyy";
};

// Reads the regional settings from section "intl" of WIN.INI (defaults for what is missing) and,
// the first time only, the day and month names.
void LoadIntlSettings();
// Makes the next LoadIntlSettings read the day and month names again (after the program's strings changed).
void ForgetIntlNames();
// The settings in use; loads them first if they never were.
const IntlSettings& CurrentIntlSettings();

// *seconds = the current local date and time as seconds since 1904, modulo 2^32.
void GetDateTime(std::uint32_t* seconds);

// The calendar fields of server time seconds (local wall clock; no zone arithmetic): every field of
// the C library's record, with the day of the week and of the year, and the daylight flag of the zone.
void SecsToDate(std::uint32_t seconds, std::tm* out);

// Seconds since 1970 of a local calendar date (month 1-12) and time on the Gregorian calendar, taken
// as a wall-clock count (no zone arithmetic); fields out of range carry into the next larger one.
std::int64_t DateToSecs(int year, int month, int day, int hour, int minute, int second);

// Local offset from GMT in seconds at the present moment, daylight time included.
std::int32_t GetGMTDelta();

// The date of seconds as a Pascal string: kind 1 the long date, any other the short date.
void IUDateString(std::uint32_t seconds, int kind, StringPtr out);

// The time of seconds as a Pascal string, with seconds when withSeconds is not 0.
void IUTimeString(std::uint32_t seconds, int withSeconds, StringPtr out);

// Writes the date of t into dest (size bytes with the terminator; nothing when size is 0): the
// short date with kDateShort, else the long date. Returns the length of the text.
std::size_t FormatDate(char* dest, std::size_t size, const std::tm& t, int flags);

// Writes the time of t into dest as FormatDate does; flags kTime24Hour, kTimeNoSeconds.
std::size_t FormatTime(char* dest, std::size_t size, const std::tm& t, int flags);

// FormatDate and FormatTime of the present moment.
std::size_t FormatCurrentDate(char* dest, std::size_t size, int flags);
std::size_t FormatCurrentTime(char* dest, std::size_t size, int flags);

}  // namespace tw::foundation
