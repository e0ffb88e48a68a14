/*
 * Reads the connection times from the body of an end-of-session message and turns them into the
 * text shown to the user. ReadSessionTimes sets known only for a complete body, and
 * EndOfSessionText leaves the times out without it.
 */
#include "tw/client/EndOfSession.h"

#include <cstdio>
#include <cstring>

#include "Fields.h"
#include "tw/forms/CLongField.h"
#include "tw/foundation/Messages.h"

namespace tw::client {

namespace {
constexpr int kStringsEndOfSession = 1310;
constexpr int kTimesLength = 14;  // result, session, total, remaining
}  // namespace

SessionTimes ReadSessionTimes(const std::uint8_t* body, int length) {
    SessionTimes t;
    if (!body || length < kTimesLength) return t;
    // The two-byte result at offset 0 is passed over; the three four-byte times follow at 2, 6 and
    // 10 without alignment.
    t.session = detail::Long(body, 2);
    t.total = detail::Long(body, 6);
    std::int32_t remaining;
    std::memcpy(&remaining, body + 10, 4);
    t.remaining = remaining;
    t.known = true;
    return t;
}

std::string EndOfSessionText(const SessionTimes& times, bool byServer) {
    auto line = [](int index, const char* fallback, std::uint32_t seconds) {
        char format[256];
        // A list text without "%s" would lose the period, so the fallback replaces it.
        if (foundation::GetIndCString(format, kStringsEndOfSession, index, sizeof format) <= 0 ||
            !std::strstr(format, "%s"))
            std::snprintf(format, sizeof format, "%s", fallback);
        // PeriodText takes a signed count, so larger values stop at 0x7FFFFFFF instead of turning
        // negative.
        const std::string period = forms::PeriodText(std::int32_t(seconds > 0x7FFFFFFF ? 0x7FFFFFFF : seconds));
        char out[512];
        // the list's texts are the program's own: one %s, the period
        std::snprintf(out, sizeof out, format, period.c_str());
        return std::string(out);
    };
    std::string text;
    if (byServer) {
        char told[256];
        if (foundation::GetIndCString(told, kStringsEndOfSession, 3, sizeof told) <= 0)
            std::snprintf(told, sizeof told, "%s", "The server closed the connection.");
        text = told;
    }
    if (times.known) {
        if (!text.empty()) text += "\n";
        text += line(1, "Connected this session: %s", times.session) + "\n" + line(2, "Connected in all: %s", times.total);
    }
    return text;
}

}  // namespace tw::client
