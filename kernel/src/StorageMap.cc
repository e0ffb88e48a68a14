/*
 * Keeps a growable byte array in a memory handle and charges its capacity to the running session.
 * Callers go through smRead and smWrite, which check the map's tag and sizes before they touch its
 * bytes; smEdit builds on smWrite to change keyed entries inside a run. Offsets count from the
 * start of the map. The rule kept throughout is that length is at most capacity, and capacity at
 * most the size of the handle.
 */
#include "tw/kernel/StorageMap.h"

#include <cstring>
#include <vector>

#include "tw/foundation/Handles.h"
#include "tw/kernel/Log.h"
#include "tw/kernel/SessionMemory.h"

namespace tw::kernel {

namespace fd = tw::foundation;

namespace {

// The lock is held just long enough to learn the address. The pointer must be fetched again after
// anything that may resize the handle, as smEdit does after smWrite.
std::uint8_t* Bytes(const StorageMap* map) {
    if (!map->data) return nullptr;
    fd::HandleState st;
    auto* p = static_cast<std::uint8_t*>(fd::HLock(map->data, &st));
    if (p) fd::HUnlock(map->data, st);
    return p;
}

Result Damaged() {
    if (DebugLevel() >= 1) LogLine("SM integrity error");
    return 1016;
}

// Entry headers hold their two 16-bit values high byte first, whatever the machine's own order.
std::uint16_t Get16BE(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
void Put16BE(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

}  // namespace

// Gives 0 for a sound map and 1016 otherwise. A map of capacity zero needs no handle.
Result smCheck(const StorageMap* map) {
    if (!map || map->tag != kSMTag) return Damaged();
    if (map->length > map->capacity) return Damaged();
    if (map->capacity > 0 && (!map->data || fd::GetHandleSize(map->data) < map->capacity))
        return Damaged();
    return 0;
}

Result smNew(std::int32_t length, std::int32_t capacity, StorageMap* map) {
    if (length < 0 || capacity < 0) return 1016;
    // A capacity below the length is raised to it, so smNew(100, 0, map) makes 100 zeroed bytes.
    // The session is charged for the capacity, not the length, and gets it back when the handle
    // cannot be made.
    if (capacity < length) capacity = length;
    if (!SessCharge(capacity)) return 1002;
    LBHandle h = 0;
    if (capacity > 0) {
        h = fd::NewHandleClear(std::uint32_t(capacity));
        if (!h) {
            SessReleaseQuota(capacity);
            return 1002;
        }
    }
    map->data = h;
    map->capacity = std::uint32_t(capacity);
    map->length = std::uint32_t(length);
    map->tag = kSMTag;
    return 0;
}

// Pass giveBackQuota as 0 when the charge is returned elsewhere, as DropOFR does for a shared map.
// The map is reset afterwards, so its cleared tag should be set again by smNew before it is used.
void smDispose(StorageMap* map, int giveBackQuota) {
    if (!map || map->tag != kSMTag) return;
    if (map->data) fd::DisposeHandle(&map->data);
    if (giveBackQuota) SessReleaseQuota(std::int32_t(map->capacity));
    *map = StorageMap{};
}

const std::uint8_t* smBytes(const StorageMap* map) {
    if (!map || map->tag != kSMTag) return nullptr;
    return Bytes(map);
}

Result smRead(const StorageMap* map, std::int32_t offset, std::int32_t n, void* dest) {
    if (Result rc = smCheck(map)) return rc;
    // The sum is made in 64 bits, since two large positive values could wrap in 32 and pass the
    // test.
    if (offset < 0 || n < 0 || std::int64_t(offset) + n > std::int64_t(map->length)) return 1016;
    if (n > 0) std::memcpy(dest, Bytes(map) + offset, std::size_t(n));
    return 0;
}

// Replaces a range by n bytes, so one call can insert (replaced 0), delete (n 0) or overwrite
// (both equal). A null src writes zeros. With length 10, offset 4, replaced 2 and n 5, the four
// bytes from 6 move to 9 and the length becomes 13.
Result smWrite(StorageMap* map, std::int32_t offset, std::int32_t n, std::int32_t replaced,
               const void* src) {
    if (Result rc = smCheck(map)) return rc;
    if (offset < 0 || n < 0 || replaced < 0) return 1016;
    std::int64_t length = map->length;
    if (offset > length) return 1020;
    if (offset + std::int64_t(replaced) > length) return 1016;
    std::int64_t newLength = length + n - replaced;
    if (newLength < 0 || newLength > 0x7FFFFFFF) return 1016;
    if (DebugLevel() >= 4)
        DBPrint("smWrite %ld bytes at %ld replacing %ld\n", long(n), long(offset), long(replaced));
    if (newLength > std::int64_t(map->capacity)) {
        std::int64_t capacity = map->capacity;
        while (capacity < newLength) capacity += kSMGrowStep;
        if (capacity > 0x7FFFFFFF) return 1002;
        // Just the added capacity is charged, and it is given back if the handle cannot grow. The
        // map's length and capacity are still the old ones at that point, so a failed write leaves
        // the map usable.
        std::int32_t grow = std::int32_t(capacity - map->capacity);
        if (!SessCharge(grow)) return 1002;
        if (!map->data) {
            map->data = fd::NewHandleClear(std::uint32_t(capacity));
            if (!map->data) {
                SessReleaseQuota(grow);
                return 1002;
            }
        } else if (fd::SetHandleSize(map->data, std::uint32_t(capacity)) != 0) {
            SessReleaseQuota(grow);
            return 1002;
        }
        map->capacity = std::uint32_t(capacity);
    }
    std::uint8_t* p = Bytes(map);
    if (p) {
        std::int64_t tail = length - offset - replaced;
        // The tail moves before the new bytes go in, or they would overwrite it when n is larger
        // than replaced. The ranges may overlap, hence memmove.
        if (tail > 0 && n != replaced) std::memmove(p + offset + n, p + offset + replaced, std::size_t(tail));
        if (n > 0) {
            if (src)
                std::memcpy(p + offset, src, std::size_t(n));
            else
                std::memset(p + offset, 0, std::size_t(n));
        }
    }
    map->length = std::uint32_t(newLength);
    return 0;
}

// Works on a run of entries, where an entry is a 16-bit key, a 16-bit length and the data. A known
// key has its data replaced, or with append gets n bytes inserted at position; an unknown key is
// added at the end of the run. The first entry with the key is the one used. The run length in the
// caller's hands is updated on success.
Result smEdit(StorageMap* map, std::int32_t runStart, std::int32_t* runLength, std::uint16_t key,
              std::int32_t mustBeZero, std::int32_t n, std::int32_t position, bool append,
              const void* src) {
    if (mustBeZero != 0) return 1016;
    if (Result rc = smCheck(map)) return rc;
    if (!runLength || runStart < 0 || *runLength < 0 || n < 0) return 1016;
    std::int64_t end = std::int64_t(runStart) + *runLength;
    if (end > std::int64_t(map->length)) return 1016;
    const std::uint8_t* p = Bytes(map);
    std::int64_t pos = runStart;
    std::int64_t found = -1;
    std::int32_t entryLength = 0;
    while (pos < end) {
        if (pos + 4 > end) return Damaged();
        std::int32_t len = Get16BE(p + pos + 2);
        // An entry that reaches past the run would lead the walk into bytes that belong to
        // something else, so the map is reported as damaged.
        if (pos + 4 + len > end) return Damaged();
        if (Get16BE(p + pos) == key) {
            found = pos;
            entryLength = len;
            break;
        }
        pos += 4 + len;
    }
    if (found >= 0) {
        std::int32_t newLength;
        if (append) {
            if (position < 0 || position > entryLength) return 1020;
            if (std::int64_t(entryLength) + n > kSMMaxEntry) return 1018;
            if (Result rc = smWrite(map, std::int32_t(found + 4 + position), n, 0, src)) return rc;
            newLength = entryLength + n;
        } else {
            if (n > kSMMaxEntry) return 1018;
            if (Result rc = smWrite(map, std::int32_t(found + 4), n, entryLength, src)) return rc;
            newLength = n;
        }
        // The entry's length is written after the data is in place, so a refused smWrite leaves
        // the entry as it was. Replacing 6 bytes by 9 adds 3 to both the entry and the run.
        Put16BE(Bytes(map) + found + 2, std::uint32_t(newLength));
        *runLength += newLength - entryLength;
        return 0;
    }
    if (n > kSMMaxEntry) return 1018;
    std::vector<std::uint8_t> entry(std::size_t(n) + 4, 0);
    Put16BE(entry.data(), key);
    Put16BE(entry.data() + 2, std::uint32_t(n));
    if (n > 0 && src) std::memcpy(entry.data() + 4, src, std::size_t(n));
    if (Result rc = smWrite(map, std::int32_t(end), n + 4, 0, entry.data())) return rc;
    *runLength += n + 4;
    return 0;
}

}  // namespace tw::kernel
