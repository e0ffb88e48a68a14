// The server's statistics: the 268-byte record "Stats" in "Stats.Dir" (read at the
// start, written with the tables) and the counters the server and its sessions
// raise in it. All fields are little-endian.
//
//   0   u32  time the record was made          4   u16  format (1)
//   8   the telecom group, 52 the network group, 96 the CLUI group: 11 u32 counters
//       each, in the order of StatCounter
//   140 u16  recoveries    142 u16 rejected sessions    144 u16 write protects
//   148 u32  autoregisters 152 u32 users added  156 u32 users deleted  160 u32 deliveries
//   234 u16  starts
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::kernel {

enum StatGroup : int { kStatTelecom = 0, kStatNetwork, kStatCLUI, kStatGroups };
enum StatCounter : int {
    kStatLogins = 0,
    kStatOpens,
    kStatCloses,
    kStatCreates,
    kStatSubmits,
    kStatDirSearches,
    kStatFailedUIs,
    kStatTimeouts,
    kStatUploaded,
    kStatDownloaded,
    kStatConnectSeconds,
    kStatCounters
};
// The server-wide counters, by their byte offsets.
enum StatServer : std::size_t {
    kStatRecoveries = 140,
    kStatRejected = 142,
    kStatWriteProtects = 144,
    kStatAutoregisters = 148,
    kStatUsersAdded = 152,
    kStatUsersDeleted = 156,
    kStatDeliveries = 160,
    kStatStarts = 234,
};

// The byte offset of a group's counter.
constexpr std::size_t StatOffset(int group, int counter) { return 8 + std::size_t(group) * 44 + std::size_t(counter) * 4; }

// Adds n to a group's counter, or to a server counter, of the running server's record
// (nothing for a group or counter out of range).
void StatAdd(int group, int counter, std::uint32_t n);
void StatAddServer(StatServer counter, std::uint32_t n);

}  // namespace tw::kernel
