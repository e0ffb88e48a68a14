// The storage map: the data parts of an open object held in memory while the
// object is open. A map is a handle with a capacity and a length, marked by the
// tag 'LBF '; its capacity is charged to the current session's quota. A map
// whose tag is wrong is damaged, and every operation on it fails with 1016.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::kernel {

inline constexpr std::uint32_t kSMTag = FourCC("LBF ");
inline constexpr std::int32_t kSMGrowStep = 4096;
// Longest entry of a tagged run (smEdit).
inline constexpr std::int32_t kSMMaxEntry = 65535;

struct StorageMap {
    LBHandle data = 0;
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
    std::uint32_t tag = 0;  // kSMTag while the map holds data
};

// True when the map carries its tag (data loaded).
inline bool smLoaded(const StorageMap& map) { return map.tag == kSMTag; }

// 0 when the map is sound; 1016 (logged "SM integrity error" at debug level 1 or more) when
// its tag is wrong or its length, capacity and handle disagree.
Result smCheck(const StorageMap* map);
// A new map of length bytes (contents zero) with room for capacity bytes (at least length),
// charged to the current session: 0, 1002 when the quota or memory refuses, 1016 for negative
// figures. An existing map in *map is not disposed of.
Result smNew(std::int32_t length, std::int32_t capacity, StorageMap* map);
// Frees the map's data and clears its tag; with giveBackQuota its capacity is taken off the
// current session. A map without its tag is left alone.
void smDispose(StorageMap* map, int giveBackQuota);
// Copies n bytes at offset into dest: 0, or 1016 when the map is damaged or the range leaves
// 0..length.
Result smRead(const StorageMap* map, std::int32_t offset, std::int32_t n, void* dest);
// Replaces the replaced bytes at offset with n bytes of src (null: zero bytes), growing the
// capacity in steps of 4096 charged to the session: 0, 1016 when damaged or the range
// offset..offset+replaced leaves the map, 1020 when offset is past the length, 1002 when the
// quota or memory refuses the growth. Nothing changes on failure.
Result smWrite(StorageMap* map, std::int32_t offset, std::int32_t n, std::int32_t replaced,
               const void* src);
// Edits a run of tagged entries (big-endian u16 key, u16 length, bytes) that starts at
// runStart and is *runLength bytes long: the entry of key gets n bytes of src inserted at
// position (append) or as its new contents; a missing entry is added at the end of the run.
// *runLength follows. 0, 1016 for mustBeZero not 0, a damaged map or a run that leaves the
// map or whose entries overrun it, 1020 for a position past the entry, 1018 when the entry
// would pass 65,535 bytes, or smWrite's code; nothing changes on failure.
Result smEdit(StorageMap* map, std::int32_t runStart, std::int32_t* runLength, std::uint16_t key,
              std::int32_t mustBeZero, std::int32_t n, std::int32_t position, bool append,
              const void* src);
// The map's bytes for reading (null for an empty or damaged map); valid until the next write.
const std::uint8_t* smBytes(const StorageMap* map);

}  // namespace tw::kernel
