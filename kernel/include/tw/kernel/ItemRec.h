// Item records: one 184-byte record per item of a folder or conference, stored
// after the file's header (record n at the header size + n * 184), read and written
// under the open file's lock word; the client's wire form; the item search.
#pragma once

#include <cstdint>
#include <functional>

#include "tw/Types.h"

namespace tw::kernel {

struct OFR;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored records are little-endian");

struct TW_PACKED ItemRec {
    std::uint8_t kind;            // 0: item kind (low byte of the 16-bit item type)
    std::uint8_t typeHigh;        // 1: high byte of the item type
    std::uint8_t reserved2[4];
    std::uint32_t value6;         // 6: copied to the wire record
    std::uint8_t reserved10[4];
    std::uint16_t flags;          // 14: 0x01, 0x10 hidden; 0x02, 0x08; byte 15: 0x08, 0x10
    std::uint32_t value16;        // 16: copied to the wire record
    std::uint16_t value20;        // 20: copied to the wire record
    std::int16_t size;            // 22: size in kilobytes, copied to the wire record
    std::uint8_t name[32];        // 24: Pascal string, at most 31 characters
    std::uint8_t text[42];        // 56: subject or sender, Pascal string
    std::int16_t objVolume;       // 98: the item's object: volume number
    std::uint32_t objFile;        // 100: file number
    std::uint8_t objName[32];     // 104: name
    std::uint32_t id;             // 136: unique id of the item
    std::uint16_t unreadBit;      // 140: its unread-bit index
    std::uint32_t value142;       // 142: status byte (kind 2) / link value
    std::uint32_t value146;
    std::uint32_t value150;       // 150
    std::uint32_t author;         // 154: user id of the session that added the item (0: not known)
    std::uint8_t origin;          // 158: what the item is to its object (kItemOrigin...)
    std::uint8_t reserved159[25];

    std::uint16_t Type() const { return std::uint16_t(kind | (typeHigh << 8)); }
};
TW_ASSERT_SIZE(ItemRec, 184);
inline constexpr std::uint32_t kItemRecSize = 184;

// The item's origin (byte 158). A container item either owns its folder (the item made with
// it, or that item moved) or links another's folder (a desktop's conference, a linked model
// item). Deleting the owner frees the folder; deleting a link leaves it. Records of older
// stores hold 0: not known, and such an item's folder is left alone like a link's.
inline constexpr std::uint8_t kItemOriginUnknown = 0;
inline constexpr std::uint8_t kItemOriginOwner = 1;
inline constexpr std::uint8_t kItemOriginLink = 2;

// The client's form of an item record.
struct TW_PACKED WireItemRec {
    std::uint8_t kind;
    std::uint32_t value6;
    std::uint16_t flags;  // bit 15: unread for this user
    std::uint32_t value16;
    std::uint16_t value20;
    std::int16_t size;
    std::uint8_t name[32];
    std::uint8_t text[42];
};
TW_ASSERT_SIZE(WireItemRec, 89);
inline constexpr std::uint16_t kWireUnread = 0x8000;

// Item flags (offset 14, little-endian: byte 14 low, byte 15 high).
inline constexpr std::uint16_t kItemHiddenMask = 0x0011;
// The writer's item of a message that the server took for sending (request 26 answered 0); an
// unsend clears it. The client shows "Sent" from it.
inline constexpr std::uint16_t kItemSent = 0x0020;
// The item's message carries files: the client shows the attachment mark beside it.
inline constexpr std::uint16_t kItemAttachments = 0x0080;

// Builds the wire form (unread bit clear; names cut to their fields).
void ItemRecToWire(const ItemRec& rec, WireItemRec& wire);

// Whether the item's type has its "shown" flag: bit 0x80 of the type's flag word
// when bit 0x08 of the item's flags is set, else bit 0x01.
bool ItemTypeHasFlag(const ItemRec& rec);

// Reads item n: 0, 1021 when the lock could not be taken, or the read's code;
// *offsetOut = where it lies. The lock is free again on return.
Result ReadItemRec(OFR& ofr, std::int32_t n, std::uint32_t* offsetOut, ItemRec& rec);
// Writes the record at offset (from ReadItemRec) under the file's lock: the write's
// code, or 1021 when another task held the lock past the time-out. A lock that the
// calling task holds is used and cleared; a lock it does not hold is never cleared.
Result WriteItemRec(OFR& ofr, std::uint32_t offset, const ItemRec& rec);
// Calls visit with each item of the container that is not hidden, in order, until visit
// answers true. 0, or the first item read's code (ReadItemRec's).
Result ForEachVisibleItem(OFR& ofr, const std::function<bool(const ItemRec&)>& visit);
// Takes the file's lock for adding an item, unless the calling task holds it: the reader of a
// count raised for the new item then waits for its record. WriteItemRec of the record clears
// it. 0 (*taken: whether it was taken here), or 1021 when another task held it past the time-out.
Result LockForItemAdd(OFR& ofr, bool* taken);

// An open container as the item search sees it (a folder, a conference, or a search
// result); the sessions' open objects provide it.
class ItemContainer {
public:
    virtual ~ItemContainer() = default;
    // The number of items: a search result's count, else the header's two counts.
    virtual std::int32_t ItemCount() = 0;
    // Reads item n into rec; 0 or the read's code.
    virtual Result ReadItem(std::int32_t n, ItemRec& rec) = 0;
    // The container's own FID.
    virtual std::int16_t Volume() = 0;
    virtual std::uint32_t FileNumber() = 0;
};

// Filter bits of FindNextItem, tried in this order.
enum ItemFilter : std::uint32_t {
    kFindShown = 0x001,
    kFindNotNewer = 0x002,
    kFindUnread = 0x004,
    kFindName = 0x008,
    kFindPlace = 0x020,
    kFindLinked = 0x010,
    kFindContainerLink = 0x200,
    kFindNoConfUnread = 0x040,
    kFindPlaceFlagged = 0x080,
    kFindPlaceNotFlag8 = 0x100,
    kFindSizeLimit = 0x400,
};

// From item *index stepping forward or backward, the first visible item that the
// filter passes: *index = its index, or -1 when none does; 0 or the code of a failed
// read (then *index is unchanged).
Result FindNextItem(ItemContainer& c, bool forward, std::int32_t* index, const ItemRec& reference,
                    std::uint32_t filter);

// "%ld hour%s %ld minute%s %ld second%s" of a duration; out holds 80 bytes.
void FormatDuration(std::uint32_t seconds, char* out, std::size_t size);

// A copy's name: prefix string prefixIndex of list 1090, a blank and "(n)"; n is
// one more than in oldName when oldName already has that form, else 1. At most 31
// characters: the prefix is cut, never the number.
void MakeNumberedName(int prefixIndex, const unsigned char* oldName, unsigned char* newName);

}  // namespace tw::kernel
