// Where a remote name (kind 8) or a multi-site route (kind 10) of the
// directory came from: the gateway's 16-bit id in the entry's home-volume
// field, the site in its link field, and in its attribute text (12 bytes)
// the gateway's 32-bit number, the remote number and the server time at
// which it was stored. Batch DELALL selects entries by them.
#pragma once

#include <cstdint>

#include "tw/directory/ODEntry.h"

namespace tw::directory {

struct RemoteStamp {
    std::uint16_t gatewayId = 0;
    std::uint32_t gatewayNumber = 0;
    std::uint32_t site = 0;
    std::uint32_t number = 0;
    std::uint32_t time = 0;
};

// Writes the stamp into the entry (and marks its texts as stored).
void SetRemoteStamp(ODEntry& entry, const RemoteStamp& stamp);
// Reads the stamp of an entry; false (and a zero stamp) when its attribute text holds none.
bool GetRemoteStamp(const ODEntry& entry, RemoteStamp* stamp);

}  // namespace tw::directory
