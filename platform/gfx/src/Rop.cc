/*
 * Combines pixel values bit by bit with binary and ternary raster operations. Both functions treat
 * the operation code as a truth table and cut the result to the bits in mask.
 */
#include "tw/platform/gfx/Rop.h"

namespace tw::platform::gfx {

std::uint32_t ApplyRop2(int rop2, std::uint32_t p, std::uint32_t d, std::uint32_t mask) {
    // Codes run from 1, so rop2 - 1 is the table, with p * 2 + d as the bit number. Code 7 gives
    // 6, bits 1 and 2, which is p ^ d.
    std::uint32_t t = std::uint32_t(rop2 - 1) & 15, r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    return r & mask;
}

std::uint32_t ApplyRop3(Rop3 rop, std::uint32_t p, std::uint32_t s, std::uint32_t d, std::uint32_t mask) {
    std::uint32_t t = (rop >> 16) & 0xFF;
    switch (t) {  // the common ones directly
    case 0xCC: return s & mask;
    case 0xF0: return p & mask;
    case 0x88: return s & d & mask;
    case 0xEE: return (s | d) & mask;
    case 0x66: return (s ^ d) & mask;
    case 0x5A: return (p ^ d) & mask;
    case 0x55: return ~d & mask;
    case 0x00: return 0;
    case 0xFF: return mask;
    default: break;
    }
    std::uint32_t r = 0;
    // Bit i of t covers the inputs with p * 4 + s * 2 + d = i. For 0xC0, bits 6 and 7 add p & s &
    // ~d and p & s & d, together p & s.
    for (int i = 0; i < 8; ++i) {
        if (!((t >> i) & 1)) continue;
        std::uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        r |= term;
    }
    return r & mask;
}

}  // namespace tw::platform::gfx
