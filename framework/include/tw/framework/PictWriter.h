// Bitmap-to-picture conversion: a bitmap and its palette become a version 2
// picture with one indexed pixel-map operation, rows packed when wide enough.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tw/Types.h"
#include "tw/platform/gfx/Dib.h"
#include "tw/platform/gfx/Palette.h"
#include "tw/platform/gfx/Surface.h"

namespace tw::framework {

// The bitmap's rows as a DIB of depth 1, 4 or 8 (deeper bitmaps come out as 8 bits through the
// palette), bottom row first; info and rowBytes describe them. Nothing when the bits cannot be read.
std::optional<std::vector<std::uint8_t>> GetBitmapBits(const tw::platform::gfx::Surface& bitmap,
                                                       const tw::platform::gfx::Palette* palette,
                                                       tw::platform::gfx::BitmapInfo& info, std::uint32_t& rowBytes);
// The picture bytes (from the size word); nothing when the bits cannot be read or the bitmap is too
// large for the format. A null palette means the program palette.
std::optional<std::vector<std::uint8_t>> BitmapToPictureBytes(const tw::platform::gfx::Surface& bitmap,
                                                              const tw::platform::gfx::Palette* palette);
// The picture in a new handle; 0 on failure.
LBHandle ConvertBitmapToPicture(const tw::platform::gfx::Surface& bitmap, const tw::platform::gfx::Palette* palette);
// Appends one row packed with PackBits.
void PackBitsRow(const std::uint8_t* row, std::uint32_t length, std::vector<std::uint8_t>& out);

}  // namespace tw::framework
