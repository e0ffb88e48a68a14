// PNG images of surfaces (libpng), for tests and reviews.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tw/platform/gfx/Surface.h"

namespace tw::platform::gfx {

// Writes the surface as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const Surface& surface, const std::string& path);
// Reads a PNG into a 32-bit surface (alpha dropped); nothing when the file is not a readable PNG.
std::optional<Surface> ReadPng(const std::string& path);
// The surface as 8-bit RGB PNG bytes; empty when it cannot be encoded.
std::vector<std::uint8_t> EncodePng(const Surface& surface);
// PNG bytes as a 32-bit surface; nothing when they are not a readable PNG.
std::optional<Surface> DecodePng(const std::uint8_t* data, std::size_t size);

}  // namespace tw::platform::gfx
