// A logical palette: up to 256 colours that a device context can select
// and realise on a palette device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tw/platform/gfx/Color.h"

namespace tw::platform::gfx {

class Palette {
public:
    explicit Palette(std::vector<PaletteEntry> entries) : entries_(std::move(entries)) {}

    const std::vector<PaletteEntry>& Entries() const { return entries_; }
    std::size_t Size() const { return entries_.size(); }
    // Replaces entries from `start`; entries past the end are ignored. Returns how many were set.
    std::size_t SetEntries(std::size_t start, const std::vector<PaletteEntry>& entries);
    // Index of the entry nearest to `color` (squared distance, first of equals); 0 when empty.
    std::uint32_t NearestIndex(ColorRef color) const;

private:
    std::vector<PaletteEntry> entries_;
};

using PalettePtr = std::shared_ptr<Palette>;

}  // namespace tw::platform::gfx
