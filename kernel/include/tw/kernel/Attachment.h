// Attachment records (data part 7 of a document object) and the loading of an
// open object's data parts into its storage map.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/kernel/StoredObject.h"

namespace tw::kernel {

struct TW_PACKED AttachmentRec {
    std::uint16_t objType;        // 0: type of the attached file (6 or 35)
    std::uint8_t reserved2[4];
    std::uint32_t createDate;     // 6: creation date (server time)
    std::uint32_t modDate;        // 10: modification date
    std::uint8_t flagsLow;        // 14: low byte of the flags word
    std::uint8_t flags;           // 15: kAttPartial
    std::uint32_t value16;        // 16
    std::uint16_t index;          // 20: index from the item-id index
    std::int16_t sizeKB;          // 22: size in kilobytes, rounded up
    unsigned char fileName[32];   // 24: the file's name, Pascal string, at most 31 characters
    std::uint8_t reserved56[42];
    std::int16_t volume;          // 98: the attached file's place
    std::uint32_t fileNumber;     // 100
    unsigned char name[32];       // 104: Pascal string (the stored file's name)
    std::uint32_t sourceId1;      // 136: the source's two ids
    std::uint32_t sourceId2;      // 140
    std::uint8_t reserved144[40];
    std::uint8_t nameFlags;       // 184: bit 0 the name has an extension record
    std::uint8_t fileState;       // 185: 13 or 12 while marked partial, 0 once flushed
    std::uint8_t reserved186[288];
};
TW_ASSERT_SIZE(AttachmentRec, 474);
inline constexpr std::uint8_t kAttPartial = 0x04;

// The stored file an attachment record names (its name cut to 31 characters).
ObjSpec AttachedFileSpec(const AttachmentRec& rec);

// Operations of ObjSetData.
enum : int { kAttInsert = 0, kAttReplace = 1, kAttDelete = 2, kAttRead = 3 };

// Loads the object's data parts into the OFR's storage map (once): 0, 1008 without rights
// bit 0x20, 1002 quota, or the file's code (a failed read leaves no map). Whole 74-byte
// history records found after the data parts are taken into the history count.
Result smLoad(OCB* ocb);
// smWrite and smEdit on the map of the object's file: what the map grows by is charged to the
// session and counted on the object as well, so that closing the object gives it back.
Result ObjMapWrite(OCB& ocb, std::int32_t offset, std::int32_t n, std::int32_t replaced, const void* src);
// ObjMapEdit replaces the entry's bytes, or with append inserts them at position in it.
Result ObjMapEdit(OCB& ocb, std::int32_t runStart, std::int32_t* runLength, std::uint16_t key, std::int32_t n,
                  const void* src, std::int32_t position = 0, bool append = false);
// Inserts, replaces, deletes or reads attachment record *index through the storage map,
// keeping the header's count and kilobytes total in step: 0, 1014 for a type without data
// parts, 1020 for an index past the last record (operations 1-3), or smLoad's, smRead's or
// smWrite's code (nothing changed). An insert past the end appends and sets *index.
Result ObjSetData(OCB* ocb, std::int32_t* index, AttachmentRec* record, int operation);

}  // namespace tw::kernel
