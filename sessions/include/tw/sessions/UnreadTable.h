// A user's unread marks: one 256-byte entry per conference holding the highest
// SysID the user has seen and one bit per item slot (set: unread), after a
// 252-byte head (entry count, index of the entry found last). The bytes are
// the stored form, kept with the user's profile.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"

namespace tw::sessions {

class UnreadTable {
public:
    static constexpr int kHeadSize = 252;
    static constexpr int kEntrySize = 256;
    static constexpr int kSlotWords = 56;
    static constexpr int kSlots = kSlotWords * 32;  // 1,792
    enum Mode { kItem = 0, kContainer = 1 };

    UnreadTable() : bytes_(kHeadSize, 0) {}
    // Takes stored bytes: false (and an empty table) when their count disagrees with their size.
    bool Load(std::vector<std::uint8_t> bytes);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    int Count() const;
    // The highest SysID the user has seen in the conference; -1 without an entry.
    std::int64_t Highest(std::int16_t volume, std::uint32_t confId) const;

    // Item mode: 1 when the item (sysId, slot) of the conference is unread; a first visit adds
    // the conference's entry with the item unread. Container mode: 1 when anything is unread,
    // judged by confHighest (the conference's highest SysID).
    int Test(std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, int slot, Mode mode,
             std::uint32_t confHighest);
    // Marks the item read: *wasUnread says whether it was. A SysID at or past nextSysId is
    // refused ("Message has a bad ID") and leaves the marks. 0, or 1025 when no entry can be added.
    Result MarkRead(std::int16_t volume, std::uint32_t confId, std::uint32_t sysId, int slot, int* wasUnread,
                    std::uint32_t nextSysId);
    // Marks the item unread: 0, or 1019 when the user has no entry for the conference.
    Result MarkUnread(std::int16_t volume, std::uint32_t confId, int slot);
    // Everything up to highest read: 0, or 1025 when no entry can be added.
    Result Reset(std::int16_t volume, std::uint32_t confId, std::uint32_t highest);

    // UnreadMask: drops the unread marks of the conference's slots that its container no
    // longer uses (slotWords: the container's 56-word slot bitmap). True when any went.
    bool Mask(std::int16_t volume, std::uint32_t confId, const std::uint32_t* slotWords);

    // The slot bitmap of a container (56 words): set, clear, test, and the first free slot
    // (lowest word, then lowest bit) taken, or -1 when all 1,792 are used.
    static void SlotSet(std::uint32_t* words, int slot);
    static void SlotClear(std::uint32_t* words, int slot);
    static bool SlotTest(const std::uint32_t* words, int slot);
    static int SlotAlloc(std::uint32_t* words);

private:
    // The entry's offset, or -1; add makes a missing one (highest 0, nothing unread), -2 when full.
    int Find(std::int16_t volume, std::uint32_t confId, bool add);
    std::uint32_t Get32(int at) const;
    void Put32(int at, std::uint32_t v);
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tw::sessions
