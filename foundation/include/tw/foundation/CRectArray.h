// A growable array of rectangles (16-byte elements), and the copy of a
// rectangle of four 16-bit fields.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CArray.h"

namespace tw::foundation {

// A rectangle of four 16-bit fields.
struct ShortRect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};
TW_ASSERT_SIZE(ShortRect, 8);

class CRectArray : public CArray {
public:
    static constexpr std::uint32_t kRectSize = 16;
    // An empty array of 16-byte rectangles.
    CRectArray();
};

// Copies the rectangle src into dst.
void CopyShortRect(const ShortRect* src, ShortRect* dst);

}  // namespace tw::foundation
