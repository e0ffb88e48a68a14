// The order of words inside a compressed lexicon's segment: by lower-case
// form (Windows-1252), then by bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tw/spell/CharSet.h"

namespace tw::spell {

// <0, 0 or >0 comparing the lower-case forms of a and b.
inline int FoldCompare(std::string_view a, std::string_view b) {
    const CharSetTables& cs = CharSet(0);
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        int d = int(cs.Lower(static_cast<unsigned char>(a[i]))) - int(cs.Lower(static_cast<unsigned char>(b[i])));
        if (d) return d;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// As FoldCompare, with b already in lower case.
inline int FoldCompareToFolded(std::string_view a, std::string_view foldedB) {
    const std::uint8_t* lower = CharSet(0).lower;
    std::size_t n = a.size() < foldedB.size() ? a.size() : foldedB.size();
    for (std::size_t i = 0; i < n; ++i) {
        int d = int(lower[static_cast<unsigned char>(a[i])]) - int(static_cast<unsigned char>(foldedB[i]));
        if (d) return d;
    }
    return a.size() < foldedB.size() ? -1 : a.size() > foldedB.size() ? 1 : 0;
}

// The segment order: lower-case form first, bytes second.
inline int WordCompare(std::string_view a, std::string_view b) {
    int d = FoldCompare(a, b);
    return d ? d : a.compare(b);
}

}  // namespace tw::spell
