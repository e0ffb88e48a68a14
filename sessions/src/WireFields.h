// Writing the little-endian fields of a reply body, and the text of its strings: the server
// keeps host text (Windows-1252), the wire carries Mac Roman.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tw/comm/Charset.h"
#include "tw/kernel/ItemRec.h"

namespace tw::sessions {

inline void Put16(std::uint8_t* p, std::int32_t v) {
    std::int16_t w = std::int16_t(v);
    std::memcpy(p, &w, 2);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// A Pascal string of host text written at p as wire text, at most max characters.
inline void PutWireText(std::uint8_t* p, ConstStringPtr s, int max) {
    int n = std::min<int>(s[0], max);
    p[0] = std::uint8_t(n);
    std::memcpy(p + 1, s + 1, std::size_t(n));
    comm::TranslatePStrOut(p);
}

// An item record's name and comment, kept as host text, turned into wire text in place.
inline void ItemToWireText(kernel::WireItemRec& w) {
    w.name[0] = std::uint8_t(std::min<int>(w.name[0], sizeof w.name - 1));
    w.text[0] = std::uint8_t(std::min<int>(w.text[0], sizeof w.text - 1));
    comm::TranslatePStrOut(w.name);
    comm::TranslatePStrOut(w.text);
}

}  // namespace tw::sessions
