// The two character sets of the engine (0: Windows-1252, 1: Mac Roman):
// class bits, case maps and base letters, one 256-entry table each.
#pragma once

#include <cstdint>

namespace tw::spell {

enum : std::uint8_t {
    kClsLetter = 0x01,
    kClsDigit = 0x02,
    kClsPunct = 0x04,
    kClsSpace = 0x08,
    kClsLower = 0x10,
    kClsUpper = 0x20,
    kClsVowel = 0x40,
};

struct CharSetTables {
    std::uint8_t classes[256];
    std::uint8_t lower[256];
    std::uint8_t upper[256];
    std::uint8_t base[256];  // base letter a-z of a letter, 0 for others

    bool Is(unsigned char c, std::uint8_t bits) const { return (classes[c] & bits) != 0; }
    bool IsAlnum(unsigned char c) const { return Is(c, kClsLetter | kClsDigit); }
    unsigned char Lower(unsigned char c) const { return lower[c]; }
    unsigned char Upper(unsigned char c) const { return upper[c]; }
};

extern const CharSetTables kCharSets[2];

// The tables of character set 0 or 1 (any other index gives set 0).
inline const CharSetTables& CharSet(unsigned index) { return kCharSets[index == 1 ? 1 : 0]; }

// True for the two apostrophes, 0x27 and the typographic 0x92.
inline bool IsApostrophe(unsigned char c) { return c == 0x27 || c == 0x92; }

}  // namespace tw::spell
