#include "tw/sessions/SessionStats.h"

#include <cstdio>

#include "tw/kernel/SessionRecord.h"
#include "tw/platform/Clock.h"
#include "tw/sessions/ServerTime.h"

namespace tw::sessions {

SessionStatistics& Statistics() {
    static SessionStatistics stats;
    return stats;
}

StatsGroup& StatsOf(const kernel::SessionRecord& s) {
    return s.lineKind == kernel::kLineNetwork ? Statistics().network : Statistics().telecom;
}

namespace {
void WriteTime(std::FILE* f, const char* format, std::uint32_t t) {
    CalendarFields c;
    MacSecondsToDate(t, &c);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", c.month, c.day, c.year, c.hour, c.minute,
                  c.second);
    std::fprintf(f, format, text);
}

void WriteGroup(std::FILE* f, const char* title, const StatsGroup& g) {
    std::fprintf(f, "%s", title);
    std::fprintf(f, " Total Logins      = %lu\n", static_cast<unsigned long>(g.logins));
    std::fprintf(f, " Total Failed UIs  = %lu\n", static_cast<unsigned long>(g.failedLogins));
    std::fprintf(f, " Total Timeouts    = %lu\n", static_cast<unsigned long>(g.timeouts));
    std::fprintf(f, " Total Connect     = %lu\n", static_cast<unsigned long>(g.connectTime));
}
}  // namespace

int WriteServerStatistics(const char* path) {
    // Binary mode: the report has LF line ends on every platform.
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 4111;
    std::fprintf(f, "Tarnwick Server Statistics\n\n");
    WriteTime(f, "Statistics as of %s,", platform::NowServerTime());
    WriteTime(f, " since %s\n\n", Statistics().startTime);
    WriteGroup(f, "Telecom statistics:\n", Statistics().telecom);
    WriteGroup(f, "\nNetwork statistics:\n", Statistics().network);
    std::fclose(f);
    return 0;
}

}  // namespace tw::sessions
