// The 58-byte recipient entry that addresses a name in messages and in the
// mail transfer, and the one the directory fills from a directory record.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"

namespace tw::directory {

struct TW_PACKED NameID {
    unsigned char name[40];       // 0: Pascal, at most 39 characters
    std::uint16_t number;         // 40: the address's volume number
    std::uint32_t id;             // 42: the address's id (the entry's CID)
    std::uint8_t reserved46[4];
    std::uint8_t kind;            // 50: the record kind
    std::uint8_t flags;           // 51
    std::uint16_t extendedName;   // 52: 1-based extended-name index, 0 none
    std::uint8_t reserved54[4];
};
TW_ASSERT_SIZE(NameID, 58);

// The recipient entry of a directory record: its display name cut to 39 characters, its home
// volume and CID, its kind; flags and the extended-name index cleared.
void FillDirEntryInfo(const ODEntry& record, NameID* dest);

}  // namespace tw::directory
