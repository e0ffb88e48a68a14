// Device-independent bitmaps: a 40-byte header, a colour table and rows of
// pixels, bottom row first when the height is positive, each row padded to
// 4 bytes. Bit counts 1, 4, 8, 16 (5-5-5), 24 (blue, green, red) and 32.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tw/Types.h"
#include "tw/platform/gfx/Color.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::platform::gfx {

struct TW_PACKED BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};
TW_ASSERT_SIZE(BitmapInfoHeader, 40);

// How a DIB's colour table is read: colours, or 16-bit indexes into the
// palette selected into the device context.
enum class DibColors { kRgb = 0, kPal = 1 };

// A header with its colour table. With DibColors::kPal, entry i's index is
// (colors[i].green << 8) | colors[i].blue, as the 16-bit words lie in memory.
struct BitmapInfo {
    BitmapInfoHeader header;
    std::vector<RgbQuad> colors;
};

// Bytes in one row of a DIB: ((bitCount * width + 31) / 32) * 4; 0 when negative.
std::uint32_t DibRowBytes(std::int32_t width, int bitCount);
// Entries the colour table of a header holds: clrUsed, else 2^bitCount up to 8 bits, else 0.
std::uint32_t DibColorCount(const BitmapInfoHeader& header);

// A packed DIB (header, colours, rows; uncompressed, 1 to 32 bits, at most 8192 pixels each way) as a
// 32-bit surface; nothing when it is malformed.
std::optional<Surface> PackedDibToSurface(const std::vector<std::uint8_t>& dib);
// A surface as a packed 32-bit bottom-up DIB.
std::vector<std::uint8_t> SurfaceToPackedDib(const Surface& s);

}  // namespace tw::platform::gfx
