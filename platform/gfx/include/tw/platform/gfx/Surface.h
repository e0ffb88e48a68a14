// A raster surface of 1, 4, 8 or 32 bits per pixel, rows top first, each
// row padded to 4 bytes. 32-bit pixels are 0x00RRGGBB words; 1-, 4- and
// 8-bit pixels are indexes into the surface's colour table, the leftmost
// pixel in the high bits of a byte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tw/platform/gfx/Color.h"
#include "tw/platform/gfx/Geometry.h"

namespace tw::platform::gfx {

class Surface {
public:
    // A surface of the given depth (1, 4, 8 or 32; others are taken as 32),
    // filled with pixel value 0. Indexed depths get the device's default
    // colours: black and white at 1 bit, the 16 standard colours at 4 bits,
    // the 20 static colours at 0-9 and 246-255 at 8 bits (the rest black).
    Surface(std::int32_t width, std::int32_t height, int depth);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    int Depth() const { return depth_; }
    std::int32_t Stride() const { return stride_; }
    Rect Bounds() const { return Rect{0, 0, width_, height_}; }
    std::uint8_t* Row(std::int32_t y) { return data_.data() + std::size_t(y) * stride_; }
    const std::uint8_t* Row(std::int32_t y) const { return data_.data() + std::size_t(y) * stride_; }
    std::uint8_t* Data() { return data_.data(); }
    const std::uint8_t* Data() const { return data_.data(); }

    // The raw pixel value at (x, y); 0 outside the surface.
    std::uint32_t GetPixel(std::int32_t x, std::int32_t y) const;
    // Stores a raw pixel value; ignored outside the surface.
    void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value);
    // The plain colour of the pixel at (x, y); black outside the surface.
    ColorRef GetColor(std::int32_t x, std::int32_t y) const { return ColorOfValue(GetPixel(x, y)); }

    // The colour table of an indexed surface (empty at 32 bits).
    const std::vector<PaletteEntry>& ColorTable() const { return table_; }
    // Replaces colour table entries from `start`; ignored at 32 bits.
    void SetColorTable(std::size_t start, const std::vector<PaletteEntry>& entries);
    // The plain colour that a raw pixel value shows.
    ColorRef ColorOfValue(std::uint32_t value) const;
    // The raw value nearest to a plain colour: itself at 32 bits, else the
    // nearest table entry (squared distance, first of equals).
    std::uint32_t ValueOfColor(ColorRef color) const;
    // Bits of a raw value that carry colour (0xFFFFFF at 32 bits).
    std::uint32_t ValueMask() const { return depth_ == 32 ? 0xFFFFFFu : (1u << depth_) - 1; }
    // True when both surfaces have the same depth and colour table, so raw values copy unchanged.
    bool SameFormat(const Surface& other) const {
        return depth_ == other.depth_ && table_ == other.table_;
    }
    // Sets every pixel to `value`.
    void Clear(std::uint32_t value);
    // A copy converted to 32 bits, for comparing and writing images.
    Surface ToTrueColor() const;

private:
    std::int32_t width_;
    std::int32_t height_;
    int depth_;
    std::int32_t stride_;
    std::vector<std::uint8_t> data_;
    std::vector<PaletteEntry> table_;
};

using SurfacePtr = std::shared_ptr<Surface>;

// The default colours of a device of the given depth (see Surface).
std::vector<PaletteEntry> DefaultColorTable(int depth);

}  // namespace tw::platform::gfx
