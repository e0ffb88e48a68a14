// The text style record menus and panes exchange: font, style bits, size, colour.
#pragma once

#include <cstdint>

#include "tw/Types.h"

namespace tw::framework {

struct TW_PACKED TextStyle {
    std::int16_t font = 0;
    std::uint8_t style = 0;  // 1 bold, 2 italic, 4 underline, 8 outline, 0x20 quoted
    std::uint8_t spare = 0;
    std::int16_t size = 0;
    std::uint8_t red = 0, green = 0, blue = 0, spareColour = 0;
};
TW_ASSERT_SIZE(TextStyle, 10);

// Masks of SetTextStyle: which fields of the record are meant.
enum TextStyleMask : int {
    kStyleFont = 1,
    kStyleBits = 2,
    kStyleSize = 4,
    kStyleColour = 8,
    kStyleRelativeSize = 16,
    kStyleOneBit = 34,
    kStyleFontBitsSize = 7,
};

}  // namespace tw::framework
