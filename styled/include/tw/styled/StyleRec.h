// The records of styled text: a style, a run of characters in one style, and
// one laid-out line. Their sizes are those of the stored records.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::styled {

// Face bits of StyleRec::Face (the low byte is what face changes act on).
inline constexpr std::uint16_t kFaceBold = 1;
inline constexpr std::uint16_t kFaceItalic = 2;
inline constexpr std::uint16_t kFaceUnderline = 4;
inline constexpr std::uint16_t kFaceOutline = 8;
inline constexpr std::uint16_t kFaceQuoted = 32;
// The colour quoted text in the default black is drawn in on screen, so that a reader tells a
// quotation from new text; the stored style keeps its own colour.
inline constexpr std::uint8_t kQuotedRed = 0x1F, kQuotedGreen = 0x5A, kQuotedBlue = 0x9E;

// Mask bits of a style change.
inline constexpr int kMaskFont = 1;
inline constexpr int kMaskFace = 2;
inline constexpr int kMaskSize = 4;
inline constexpr int kMaskColour = 8;
inline constexpr int kMaskSizeDelta = 16;
inline constexpr int kMaskFaceToggle = 32;
// With kMaskFace: only bold, italic, underline and outline are set as given; the other face
// bits (a quotation's) are kept.
inline constexpr int kMaskFaceLook = 64;
inline constexpr std::uint16_t kFaceLookBits = 0x0F;
inline constexpr int kMaskAll = 15;

inline constexpr std::int16_t kMinSize = 2;
inline constexpr std::int16_t kMaxSize = 1000;

struct TW_PACKED StyleRec {
    std::int16_t Font = 1;
    std::uint16_t Face = 0;
    std::int16_t Size = 10;
    std::uint8_t r = 0, g = 0, b = 0, spare = 0;
    std::int16_t RefCount = 0;
};
TW_ASSERT_SIZE(StyleRec, 12);

struct TW_PACKED RunRec {
    std::int32_t StartCh = 0;
    std::int16_t StyleIdx = 0;
};
TW_ASSERT_SIZE(RunRec, 6);

// Offs, then the rectangle top, left, bottom, right, then the ascent.
struct TW_PACKED LineRec {
    std::int32_t Offs = 0;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::int16_t asc = 0;
};
TW_ASSERT_SIZE(LineRec, 22);

// 0 when a and b agree in Face, Size, Font and colour (RefCount and the spare byte aside), else 1.
inline int CompareStyles(const StyleRec& a, const StyleRec& b) {
    return (a.Face == b.Face && a.Size == b.Size && a.Font == b.Font && a.r == b.r && a.g == b.g && a.b == b.b) ? 0 : 1;
}

// A style with the given values and a zero count.
inline StyleRec MakeStyle(std::int16_t font, std::uint16_t face, std::int16_t size, std::uint8_t r = 0,
                          std::uint8_t g = 0, std::uint8_t b = 0) {
    StyleRec s;
    s.Font = font; s.Face = face; s.Size = size; s.r = r; s.g = g; s.b = b; s.spare = 0; s.RefCount = 0;
    return s;
}

// `s` with the fields of `mask` taken from `with`; toggleBits is used for a face toggle.
StyleRec ModifyStyle(const StyleRec& s, const StyleRec& with, int mask, std::uint16_t toggleBits);

}  // namespace tw::styled
