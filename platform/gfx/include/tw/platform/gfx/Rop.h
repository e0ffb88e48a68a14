// Raster operation codes. A binary operation combines the pen (P) with the
// destination (D); a ternary one combines the brush pattern (P), the source
// (S) and the destination (D). Both work bit by bit on raw pixel values.
#pragma once

#include <cstdint>

namespace tw::platform::gfx {

// Binary raster operations: the code minus 1 is the truth table, bit (P*2+D).
enum Rop2 : int {
    kR2Black = 1,
    kR2NotMergePen = 2,
    kR2MaskNotPen = 3,
    kR2NotCopyPen = 4,
    kR2MaskPenNot = 5,
    kR2Not = 6,
    kR2XorPen = 7,
    kR2NotMaskPen = 8,
    kR2MaskPen = 9,
    kR2NotXorPen = 10,
    kR2Nop = 11,
    kR2MergeNotPen = 12,
    kR2CopyPen = 13,
    kR2MergePenNot = 14,
    kR2MergePen = 15,
    kR2White = 16,
};

// Ternary raster operations: bits 16-23 are the truth table, bit (P*4+S*2+D).
using Rop3 = std::uint32_t;
constexpr Rop3 kSrcCopy = 0x00CC0020;
constexpr Rop3 kSrcPaint = 0x00EE0086;
constexpr Rop3 kSrcAnd = 0x008800C6;
constexpr Rop3 kSrcInvert = 0x00660046;
constexpr Rop3 kSrcErase = 0x00440328;
constexpr Rop3 kNotSrcCopy = 0x00330008;
constexpr Rop3 kNotSrcErase = 0x001100A6;
constexpr Rop3 kMergeCopy = 0x00C000CA;
constexpr Rop3 kMergePaint = 0x00BB0226;
constexpr Rop3 kPatCopy = 0x00F00021;
constexpr Rop3 kPatPaint = 0x00FB0A09;
constexpr Rop3 kPatInvert = 0x005A0049;
constexpr Rop3 kDstInvert = 0x00550009;
constexpr Rop3 kBlackness = 0x00000042;
constexpr Rop3 kWhiteness = 0x00FF0062;

// The result of a binary operation on raw values, cut to `mask`.
std::uint32_t ApplyRop2(int rop2, std::uint32_t pen, std::uint32_t dst, std::uint32_t mask);
// The result of a ternary operation on raw values, cut to `mask`.
std::uint32_t ApplyRop3(Rop3 rop, std::uint32_t pat, std::uint32_t src, std::uint32_t dst,
                        std::uint32_t mask);
// Whether a ternary operation reads the source, the pattern or the destination.
constexpr bool RopUsesSource(Rop3 rop) {
    std::uint32_t t = (rop >> 16) & 0xFF;
    return ((t >> 2) & 0x33) != (t & 0x33);
}
constexpr bool RopUsesPattern(Rop3 rop) {
    std::uint32_t t = (rop >> 16) & 0xFF;
    return ((t >> 4) & 0x0F) != (t & 0x0F);
}
constexpr bool RopUsesDest(Rop3 rop) {
    std::uint32_t t = (rop >> 16) & 0xFF;
    return ((t >> 1) & 0x55) != (t & 0x55);
}

}  // namespace tw::platform::gfx
