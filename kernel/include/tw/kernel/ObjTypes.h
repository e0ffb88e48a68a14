// Object types of the store (0 to 35) and the flag word of each type.
#pragma once

#include <cstdint>

namespace tw::kernel {

enum ObjType : std::int16_t {
    kObjDeskTop = 0,
    kObjConference = 1,
    kObjFolder = 2,
    kObjConfItem = 3,
    kObjMessage = 4,
    kObjText = 5,
    kObjFile = 6,
    kObjDirectory = 7,
    kObjListUsers = 8,
    kObjPermissions = 9,
    kObjExternalFolder = 10,
    kObjAccessList = 11,
    kObjForm = 12,
    kObjChat = 14,
    kObjType16 = 16,
    kObjFormDoc = 17,
    kObjType18 = 18,
    kObjSearchResult = 19,
    kObjMemoryForm = 20,
    kObjDocument = 22,
    kObjType23 = 23,
    kObjPermStationery = 31,
    kObjTempStationery = 32,
    kObjList33 = 33,
    kObjList34 = 34,
    kObjFile35 = 35,
};
inline constexpr int kObjTypeCount = 36;

// Bits of a type's flag word: one name each, the same values for the object store and the
// sessions (what each of them reads a bit for is in its comment).
enum : std::uint16_t {
    kTypeShown = 0x01,        // a mail item: shown unread when new (ItemTypeHasFlag)
    kTypeContainer = 0x02,    // holds numbered item records
    kTypeDocParts = 0x04,     // keeps the data parts after a DocHeader (name lists among them)
    kTypeNotMessage = 0x08,   // its items are containers: no slot, no SysID
    kTypeFormData = 0x10,     // has form data
    kTypeInMemory = 0x20,     // data parts in a storage map while open; takes the item's stamp
    kTypePostable = 0x40,     // may be posted without the container's create right; counts unread
    kTypeExclusive = 0x80,    // opens as no other type; a mail item when the item's bit 3 is set
};

// Types whose objects open only with the write right (access lists and work forms, which
// a session opens to change). An attribute of its own: no bit of the flag word says it.
bool OpenNeedsWrite(int type);

// Volume number of objects without a file of their own.
inline constexpr std::int16_t kNoFileVolume = 32002;
// Volume numbers that name the list of volumes.
inline constexpr std::int16_t kVolumeListA = 32000;
inline constexpr std::int16_t kVolumeListB = 32001;

// The flag word every server starts with for type t; 0 outside 0..35.
std::uint16_t StandardObjTypeFlags(int type);
// The installed flag word of type t (the sessions' table) has any of bits.
bool ObjTypeHas(int type, std::uint16_t bits);

}  // namespace tw::kernel
