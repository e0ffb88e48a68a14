#include "tw/sessions/UnreadTable.h"

#include <cstring>

#include "tw/kernel/Log.h"

namespace tw::sessions {

namespace {
constexpr int kVolume = 0, kConf = 2, kHighest = 6, kBitmap = 10;
constexpr int kMaxEntries = 0xFFFF;

bool SlotInRange(int slot) { return slot >= 0 && slot < UnreadTable::kSlots; }

// Bit k of little-endian word w is bit k % 8 of byte 4w + k / 8: slot s is bit s % 8 of byte s / 8.
bool BitGet(const std::uint8_t* map, int slot) { return SlotInRange(slot) && (map[slot / 8] >> (slot % 8)) & 1; }
void BitPut(std::uint8_t* map, int slot, bool on) {
    if (!SlotInRange(slot)) return;
    if (on)
        map[slot / 8] = std::uint8_t(map[slot / 8] | (1 << (slot % 8)));
    else
        map[slot / 8] = std::uint8_t(map[slot / 8] & ~(1 << (slot % 8)));
}
}  // namespace

std::uint32_t UnreadTable::Get32(int at) const {
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + at, 4);
    return v;
}

void UnreadTable::Put32(int at, std::uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }

int UnreadTable::Count() const {
    std::uint16_t n;
    std::memcpy(&n, bytes_.data(), 2);
    return n;
}

std::int64_t UnreadTable::Highest(std::int16_t volume, std::uint32_t confId) const {
    int n = Count();
    for (int i = 0; i < n; ++i) {
        int at = kHeadSize + i * kEntrySize;
        std::int16_t v;
        std::memcpy(&v, bytes_.data() + at + kVolume, 2);
        if (v == volume && Get32(at + kConf) == confId) return Get32(at + kHighest);
    }
    return -1;
}

bool UnreadTable::Load(std::vector<std::uint8_t> bytes) {
    std::uint16_t n = 0;
    if (bytes.size() >= 2) std::memcpy(&n, bytes.data(), 2);
    if (bytes.size() != std::size_t(kHeadSize) + std::size_t(n) * kEntrySize) {
        bytes_.assign(kHeadSize, 0);
        return false;
    }
    bytes_ = std::move(bytes);
    return true;
}

int UnreadTable::Find(std::int16_t volume, std::uint32_t confId, bool add) {
    int n = Count();
    std::uint16_t cached;
    std::memcpy(&cached, bytes_.data() + 2, 2);
    auto matches = [&](int i) {
        int at = kHeadSize + i * kEntrySize;
        std::int16_t v;
        std::memcpy(&v, bytes_.data() + at + kVolume, 2);
        return v == volume && Get32(at + kConf) == confId;
    };
    if (cached < n && matches(cached)) return kHeadSize + cached * kEntrySize;
    for (int i = 0; i < n; ++i)
        if (matches(i)) {
            std::uint16_t c = std::uint16_t(i);
            std::memcpy(bytes_.data() + 2, &c, 2);
            return kHeadSize + i * kEntrySize;
        }
    if (!add) return -1;
    if (n >= kMaxEntries) return -2;
    bytes_.resize(bytes_.size() + kEntrySize, 0);
    int at = kHeadSize + n * kEntrySize;
    std::memcpy(bytes_.data() + at + kVolume, &volume, 2);
    Put32(at + kConf, confId);
    std::uint16_t count = std::uint16_t(n + 1), c = std::uint16_t(n);
    std::memcpy(bytes_.data(), &count, 2);
    std::memcpy(bytes_.data() + 2, &c, 2);
    return at;
}

int UnreadTable::Test(std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, int slot, Mode mode,
                      std::uint32_t confHighest) {
    int at = Find(volume, confId, false);
    if (mode == kItem) {
        if (at == -1) {
            at = Find(volume, confId, true);
            if (at < 0) return 1;
            BitPut(bytes_.data() + at + kBitmap, slot, true);
            return 1;
        }
        std::uint8_t* map = bytes_.data() + at + kBitmap;
        if (sysId <= Get32(at + kHighest)) return BitGet(map, slot) ? 1 : 0;
        BitPut(map, slot, true);
        return 1;
    }
    if (at < 0) return confHighest > 0 ? 1 : 0;
    if (confHighest == 0) return 0;
    if (confHighest > Get32(at + kHighest)) return 1;
    for (int w = 0; w < kSlotWords; ++w)
        if (Get32(at + kBitmap + 4 * w) != 0) return 1;
    return 0;
}

Result UnreadTable::MarkRead(std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, int slot,
                             int* wasUnread, std::uint32_t nextSysId) {
    int at = Find(volume, confId, true);
    if (at < 0) return 1025;
    std::uint8_t* map = bytes_.data() + at + kBitmap;
    if (sysId > Get32(at + kHighest)) {
        *wasUnread = 1;
        if (sysId >= nextSysId) {
            kernel::ErrorLog("Message has a bad ID", 0);
            return 0;
        }
        Put32(at + kHighest, sysId);
    } else {
        *wasUnread = BitGet(map, slot) ? 1 : 0;
    }
    BitPut(map, slot, false);
    return 0;
}

Result UnreadTable::MarkUnread(std::int16_t volume, std::uint32_t confId, int slot) {
    int at = Find(volume, confId, false);
    if (at < 0) return 1019;
    BitPut(bytes_.data() + at + kBitmap, slot, true);
    return 0;
}

Result UnreadTable::Reset(std::int16_t volume, std::uint32_t confId, std::uint32_t highest) {
    int at = Find(volume, confId, true);
    if (at < 0) return 1025;
    Put32(at + kHighest, highest);
    std::memset(bytes_.data() + at + kBitmap, 0, kSlotWords * 4);
    return 0;
}

bool UnreadTable::Mask(std::int16_t volume, std::uint32_t confId, const std::uint32_t* slotWords) {
    int at = Find(volume, confId, false);
    if (at < 0) return false;
    bool dropped = false;
    for (int w = 0; w < kSlotWords; ++w) {
        const std::uint32_t marks = Get32(at + kBitmap + 4 * w);
        if ((marks & slotWords[w]) == marks) continue;
        Put32(at + kBitmap + 4 * w, marks & slotWords[w]);
        dropped = true;
    }
    return dropped;
}

void UnreadTable::SlotSet(std::uint32_t* words, int slot) {
    if (SlotInRange(slot)) words[slot / 32] |= 1u << (slot % 32);
}

void UnreadTable::SlotClear(std::uint32_t* words, int slot) {
    if (SlotInRange(slot)) words[slot / 32] &= ~(1u << (slot % 32));
}

bool UnreadTable::SlotTest(const std::uint32_t* words, int slot) {
    return SlotInRange(slot) && (words[slot / 32] >> (slot % 32)) & 1u;
}

int UnreadTable::SlotAlloc(std::uint32_t* words) {
    for (int w = 0; w < kSlotWords; ++w)
        if (words[w] != 0xFFFFFFFFu)
            for (int b = 0; b < 32; ++b)
                if (!((words[w] >> b) & 1u)) {
                    words[w] |= 1u << b;
                    return w * 32 + b;
                }
    return -1;
}

}  // namespace tw::sessions
