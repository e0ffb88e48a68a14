// The gateway table kept across a restart: one line per defined gateway with the
// stored definition document it came from and the counts of its run state. At
// start-up each document is read again, so a gateway comes back as its
// administrator last defined it; the counts then carry on where they stood.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tw/kernel/ObjSpec.h"

namespace tw::mta {

// The name of the file in the server's system folder.
inline constexpr const char* kGatewayTableFile = "GWTable";
// The longest table file read (larger: nothing is taken from it).
inline constexpr std::size_t kGatewayTableMax = 64 * 1024;

struct SavedGateway {
    std::string name;            // the gateway's name, at most 23 characters
    kernel::ObjSpec document{};  // its definition document (form 126)
    std::uint32_t demandCount = 0;
    std::uint32_t urgentCount = 0;
    std::int32_t retryCount = 0;
};

// The table file's text: one line per gateway.
std::string SavedGatewaysText(const std::vector<SavedGateway>& gateways);
// The gateways of a table file's text; a line that does not hold a whole entry (or a text
// longer than kGatewayTableMax) is left out, never cut.
std::vector<SavedGateway> ParseSavedGateways(const std::string& text);

}  // namespace tw::mta
