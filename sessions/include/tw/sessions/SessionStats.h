// Counters of the sessions, one group for network lines and one for all others.
#pragma once

#include <cstdint>

namespace tw::kernel {
struct SessionRecord;
}

namespace tw::sessions {

struct StatsGroup {
    std::uint32_t logins = 0;
    std::uint32_t failedLogins = 0;
    std::uint32_t timeouts = 0;
    std::uint32_t errorEnds = 0;     // sessions ended by an error
    std::uint32_t connectTime = 0;   // seconds
};

struct SessionStatistics {
    StatsGroup telecom;
    StatsGroup network;
    std::uint32_t startTime = 0;     // server time the sessions started
};

SessionStatistics& Statistics();
// The group session s counts in (the network group for network lines).
StatsGroup& StatsOf(const kernel::SessionRecord& s);
// Writes the statistics report into the text file at path ("wt", LF line ends); 0, or
// 4111 when the file cannot be opened.
int WriteServerStatistics(const char* path);

}  // namespace tw::sessions
