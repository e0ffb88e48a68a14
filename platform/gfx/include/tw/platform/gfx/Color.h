// Colour references: red in the low byte, then green, then blue; the high
// byte says how a palette device is to take the colour.
#pragma once

#include <cstdint>

namespace tw::platform::gfx {

using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ColorRef(r) | (ColorRef(g) << 8) | (ColorRef(b) << 16);
}
// The nearest colour of the selected palette on palette devices.
constexpr ColorRef PaletteRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0x02000000u | Rgb(r, g, b);
}
// Entry `index` of the palette selected into the device context.
constexpr ColorRef PaletteIndex(std::uint16_t index) { return 0x01000000u | index; }

constexpr std::uint8_t RedOf(ColorRef c) { return std::uint8_t(c); }
constexpr std::uint8_t GreenOf(ColorRef c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t BlueOf(ColorRef c) { return std::uint8_t(c >> 16); }
constexpr bool IsPaletteIndex(ColorRef c) { return (c >> 24) == 0x01; }
// The plain red-green-blue part of a colour reference.
constexpr ColorRef PlainRgb(ColorRef c) { return c & 0x00FFFFFFu; }

// One entry of a palette, as the platform stores it.
struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// One entry of a device-independent bitmap's colour table.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
static_assert(sizeof(RgbQuad) == 4);

}  // namespace tw::platform::gfx
