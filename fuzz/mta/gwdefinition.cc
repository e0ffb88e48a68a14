// A gateway definition over any bytes taken as a stored form document: what it defines
// always keeps its texts within their limits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tw/mta/GatewayDefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image(data, data + size);
    tw::mta::GatewayDefinition def;
    if (tw::mta::GatewayReadDefinition(image, &def) != 0) return 0;
    tw::mta::GatewayRecord g = tw::mta::GatewayRecordFromDefinition(def);
    if (g.name.empty() || g.name.size() > tw::mta::kGwNameMax || g.loginUser.size() > tw::mta::kGwUserIdMax ||
        g.loginPassword.size() > tw::mta::kGwPasswordMax || g.accountName.size() > tw::mta::kGwUserIdMax ||
        g.primarySettings.size() > tw::mta::kGwSettingsNameMax || g.timetable.size() > 2)
        std::abort();
    for (const tw::mta::GatewayTimetableEntry& e : g.timetable)
        if ((e.kind != 1 && e.kind != 2) || e.runs == 0) std::abort();
    return 0;
}
