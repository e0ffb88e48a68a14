// The 214-byte status record filled by links and sessions for the owner's
// status display.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::comm {

struct TW_PACKED LinkStatusRecord {
    std::uint8_t reserved0[4];
    std::uint16_t state;        // 4: link: 18; sessions: their state or status code
    std::uint16_t speedClass;   // 6: link: 100; framed links: the speed class
    std::uint16_t txFree;       // 8: free transmit buffers
    std::uint16_t word10;       // 10
    std::int32_t rawCps;        // 12: line throughput, characters per second (-1 unknown)
    std::int32_t netCps;        // 16: net throughput after framing
    std::uint8_t lineText[81];  // 20: Pascal string of at most 80 characters
    std::uint32_t stats[7];     // 101: ACKs, retransmissions, NACKs, good, bad check, out of sequence, duplicates
    std::int32_t lineFlag;      // 129
    std::uint8_t deviceText[81];  // 133: Pascal string supplied by the device
};
TW_ASSERT_SIZE(LinkStatusRecord, 214);

// Indexes into LinkStatusRecord::stats.
enum LinkStat : int {
    kStatAcks = 0,
    kStatRetries,
    kStatNacks,
    kStatGood,
    kStatBadCheck,
    kStatOutOfSeq,
    kStatDuplicates,
};

}  // namespace tw::comm
