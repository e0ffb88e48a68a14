// The compressed lexicon file: a 2806-byte header, the small-words table,
// the segment headers and the segments' data. Integers are little-endian.
//
// Words of one or two characters are small words: 16-bit entries, first
// character in the high byte, ascending. Every longer word belongs to the
// segment of its first two characters. A segment's data is
//   u32 word count, u32 restart count, restart count x u32 entry offsets,
//   entries: u8 characters shared with the previous word, u8 length of the
//   rest, the rest;
// each word stored without its two key characters, the words ordered by
// their lower-case form and then by their bytes, every nth word (a
// restart; n is the header's segment parameter) stored whole, so a lookup searches the restarts and reads at
// most one run of entries.
#pragma once

#include <bit>
#include <cstdint>

#include "tw/Types.h"

namespace tw::spell {

static_assert(std::endian::native == std::endian::little, "lexicon records are read in place");

inline constexpr std::uint32_t kLexMagic = 0x57000402;
inline constexpr std::uint32_t kLexHeaderSize = 2806;
inline constexpr std::uint16_t kMaxSmallWords = 1023;
inline constexpr std::uint16_t kRestartInterval = 8;   // what the builder writes
inline constexpr std::uint16_t kMaxRestartInterval = 64;  // what a reader accepts

struct TW_PACKED CLexHeader {
    char banner[256];
    std::uint32_t magic;
    std::uint16_t smallWordCount;
    std::uint16_t segmentCount;
    std::uint16_t segmentParam;  // the restart interval of the segments
    std::uint16_t reserved;
    // The characters a word may hold: count, then the characters in code order.
    std::uint8_t codingTable1[234];
    std::uint8_t codingTable2[2304];  // reserved, zero
};
TW_ASSERT_SIZE(CLexHeader, 2806);

struct TW_PACKED CLexSegHeader {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint8_t key[2];
};
TW_ASSERT_SIZE(CLexSegHeader, 10);

// Fills a coding table with the characters the builder accepts: letters of
// Windows-1252, digits, the apostrophes, '-' and '.'.
void DefaultCodingTable(std::uint8_t table[234]);

}  // namespace tw::spell
