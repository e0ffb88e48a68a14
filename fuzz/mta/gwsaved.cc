// The gateway table file over any bytes: what is read back always fits the table's fields,
// and writing it out again reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tw/mta/GatewaySaved.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tw::mta::SavedGateway> got = tw::mta::ParseSavedGateways(text);
    for (const tw::mta::SavedGateway& g : got)
        if (g.name.empty() || g.name.size() > 23 || g.document.name[0] > 31) std::abort();
    std::vector<tw::mta::SavedGateway> again = tw::mta::ParseSavedGateways(tw::mta::SavedGatewaysText(got));
    if (again.size() != got.size()) std::abort();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (again[i].name != got[i].name || std::memcmp(&again[i].document, &got[i].document, sizeof got[i].document))
            std::abort();
    return 0;
}
