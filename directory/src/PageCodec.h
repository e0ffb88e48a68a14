// The bytes of the directory's files: the character map and the keys, the
// page index "Index" and the packed entries of a page. Everything here works on
// memory only; every length read from a file is checked before use (1050).
#pragma once

#include <cstdint>
#include <vector>

#include "tw/Types.h"
#include "tw/directory/ODEntry.h"

namespace tw::directory {

inline constexpr Result kErrNoMemory = 1002;
inline constexpr Result kErrNotFound = 1003;
inline constexpr Result kErrBadName = 1028;
inline constexpr Result kErrLocked = 1038;
inline constexpr Result kErrDamaged = 1050;
inline constexpr Result kErrNoCharMap = 4705;

inline constexpr int kKeySize = 10;
inline constexpr int kPagesPerIndex = 30;
inline constexpr int kMaxPages = 50;
inline constexpr int kIndexHeadSize = 106;
inline constexpr int kIndexEntrySize = 22;
inline constexpr int kPackedHead = 12;        // length and key
inline constexpr int kPackedFixed = 30;       // head and fixed part
inline constexpr std::uint32_t kMaxPackedLength = 32767;
inline constexpr float kIndexVersion = 2.7f;

// ---- character map and keys ----

// The 256-byte character map ('CMap' 132); null while none is loaded.
const std::uint8_t* CharMap();
// Loads the map from the program's resources: 0, or 4705 ("CMap 132 missing" printed).
Result LoadCharMap();
// Installs a map (tests, tools); null forgets it.
void SetCharMap(const std::uint8_t* map);
// Folds a Pascal string in place through the map.
void ODNormalizeName(StringPtr s);
// The key of a text: its characters (without white space when skipBlanks), mapped, at most
// 10, padded with blanks.
void TextKey(ConstStringPtr text, bool skipBlanks, std::uint8_t key[kKeySize]);
// The key of a CID: the u32 little-endian, then zeros.
void CidKey(std::uint32_t cid, std::uint8_t key[kKeySize]);
// True when the key is not above ten blanks.
bool BlankKey(const std::uint8_t key[kKeySize]);
// Compares an entry's key with a search key: 0 equal, -2 the search key is a prefix of the
// entry's, else -1 or 1 (the entry's key below or above).
int ODKeyCompare(const std::uint8_t entryKey[kKeySize], const std::uint8_t searchKey[kKeySize]);
// White-space test of the folded texts.
inline bool IsBlankChar(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }

// ---- the page index ----

struct ODPageRef {
    std::uint8_t key[kKeySize];
    std::uint16_t volume;
    std::uint32_t fileNumber;
    std::uint16_t nameNumber;
};

struct ODPageIndex {
    int count = 0;
    float version = kIndexVersion;
    ODPageRef pages[kMaxPages]{};
    // Where the files live (not stored in "Index").
    std::uint32_t folder = 0;           // the index folder
    std::uint32_t pageFolders[5] = {};  // "PD0" to "PD4"
};

// The bytes of "Index": 106 + 22 x count.
std::vector<std::uint8_t> EncodeIndex(const ODPageIndex& index);
// Parses "Index": 0, or 1050 for a length that is not 106 + 22 x count or a count above 50.
Result DecodeIndex(const std::uint8_t* data, std::size_t size, ODPageIndex* index);
// The creation keys of index name ("NameIdx", "UserIdx", "CIDIdx"), page i.
void CreationKey(int indexNumber, int page, std::uint8_t key[kKeySize]);

// ---- packed entries ----

struct PackedHead {
    std::uint16_t length;
    std::uint8_t key[kKeySize];
    std::uint8_t fixed[kODFixedSize];
};

// Packs the entry for index type with the key and the name-word number; extended strings only
// with withExtended and the entry's extended flag.
std::vector<std::uint8_t> PackEntry(const ODEntry& entry, int indexType, const std::uint8_t key[kKeySize],
                                    int wordNumber, bool withExtended);
// Reads the packed entry at offset of a page image: 0 with the head (and, when entry is not
// null, the unpacked entry; the extended texts only with wantExtended), or 1050 when any length
// runs past the entry or the page, or the two lengths differ.
Result UnpackEntry(const std::uint8_t* page, std::size_t size, std::size_t offset, PackedHead* head,
                   ODEntry* entry, bool wantExtended);
// Reads only the head of the packed entry at offset, checking its two lengths against the page:
// 0 or 1050. The texts are checked when the entry is unpacked.
Result PeekHead(const std::uint8_t* page, std::size_t size, std::size_t offset, PackedHead* head);
// Index type and name-word number of a packed head.
inline int HeadIndexType(const PackedHead& h) { return h.fixed[0] >> 4; }
inline int HeadWordNumber(const PackedHead& h) { return h.fixed[1] >> 4; }
inline std::uint32_t HeadCid(const PackedHead& h) {
    return std::uint32_t(h.fixed[10]) | std::uint32_t(h.fixed[11]) << 8 | std::uint32_t(h.fixed[12]) << 16 |
           std::uint32_t(h.fixed[13]) << 24;
}
// Checks a whole page image: 0 or 1050.
Result CheckPage(const std::uint8_t* page, std::size_t size);

// ---- names ----

// Splits a Pascal text at white space into words of at most maxLength characters (Pascal
// strings, 24 bytes each), at most maxWords; returns the count.
int SplitWords(ConstStringPtr text, unsigned char words[][24], int maxWords, int maxLength);
// Reduces initials to at most 3 characters that are neither blank nor punctuation.
void ReduceInitials(StringPtr initials);
// Removes the blanks of a Pascal string.
void RemoveBlanks(StringPtr s);
// Pascal copy with a capacity of max characters.
void PCopy(StringPtr dst, ConstStringPtr src, int max);
// Equality of two Pascal strings, or src a prefix of whole when prefix is set.
bool PEqual(ConstStringPtr a, ConstStringPtr b);
bool PPrefix(ConstStringPtr prefix, ConstStringPtr whole);

}  // namespace tw::directory
