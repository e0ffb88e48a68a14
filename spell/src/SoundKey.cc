/*
 * Turns a word into a short key in which consonants that sound alike share a letter, so that
 * misspellings can be matched by comparing keys. For languages 1033 and 2057 each position is
 * tried as a letter pair and then as a single letter, and a code equal to the last one is dropped.
 * For other languages the key is the lower-cased word, so only words equal but for case agree.
 */
#include <cstring>

#include "tw/spell/CharSet.h"
#include "tw/spell/Engine.h"

namespace tw::spell {
namespace {

// The code of a base letter a-z, 0 for none.
char CodeOf(char base) {
    switch (base) {
        case 'a': case 'e': case 'i': case 'o': case 'u': return 'a';
        case 'b': case 'p': return 'b';
        case 'c': case 'g': case 'k': case 'q': return 'c';
        case 'd': case 't': return 'd';
        case 'f': case 'v': return 'f';
        case 'j': return 'j';
        case 'l': return 'l';
        case 'm': case 'n': return 'm';
        case 'r': return 'r';
        case 's': case 'x': case 'z': return 's';
        default: return 0;
    }
}

// Codes of the letter pairs that sound as one.
char PairCode(char a, char b) {
    static const char kPairs[][3] = {{'c', 'e', 's'}, {'c', 'i', 's'}, {'c', 'k', 'c'}, {'d', 'g', 'j'},
                                     {'g', 'e', 'j'}, {'k', 'n', 'm'}, {'p', 'h', 'f'}, {'p', 's', 's'}};
    for (const auto& p : kPairs)
        if (p[0] == a && p[1] == b) return p[2];
    return 0;
}

}  // namespace

std::size_t SoundKey(const char* word, std::uint16_t language, char* key, std::size_t keySize) {
    if (!key || keySize == 0) return 0;
    const CharSetTables& cs = CharSet(0);
    std::size_t n = 0;
    auto emit = [&](char c) {
        // Keeps one byte for the closing zero; codes past the room are dropped.
        if (n + 1 < keySize) key[n++] = c;
    };
    const std::size_t length = word ? std::strlen(word) : 0;
    if (language != 1033 && language != 2057) {
        for (std::size_t i = 0; i < length; ++i) emit(static_cast<char>(cs.Lower(static_cast<unsigned char>(word[i]))));
        key[n] = 0;
        return n;
    }
    // Ç, ß, Ñ and Þ sound other than their base letters.
    auto base = [&](std::size_t i) -> char {
        unsigned char c = static_cast<unsigned char>(word[i]);
        switch (c) {
            case 0xC7: case 0xE7: case 0xDF: return 's';
            case 0xDE: case 0xFE: return 'a';
            default: return static_cast<char>(cs.base[c]);
        }
    };
    char last = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char pair = i + 1 < length ? PairCode(base(i), base(i + 1)) : 0;
        if (pair) {
            // Only the first letter of the pair is passed, and the second is still coded in its
            // turn. In "edge", e gives a, dg gives j, and ge gives j again and is dropped, so the
            // key is "aj".
            if (pair != last) emit(last = pair);
            continue;
        }
        char code = CodeOf(base(i));
        // Skipping a vowel leaves last as it was, so "did" gives just "d".
        if (code == 0 || (code == 'a' && i > 0) || code == last) continue;
        emit(last = code);
    }
    key[n] = 0;
    return n;
}

}  // namespace tw::spell
