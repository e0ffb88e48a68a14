// PNG images of surfaces (libpng), for tests and reviews.
#pragma once

#include <optional>
#include <string>

#include "tw/platform/gfx/Surface.h"

namespace tw::platform::gfx {

// Writes the surface as an 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const Surface& surface, const std::string& path);
// Reads a PNG into a 32-bit surface (alpha dropped); nothing when the file is not a readable PNG.
std::optional<Surface> ReadPng(const std::string& path);

}  // namespace tw::platform::gfx
