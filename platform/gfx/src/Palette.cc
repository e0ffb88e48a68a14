/*
 * Replaces palette entries and finds the entry closest to a colour.
 */
#include "tw/platform/gfx/Palette.h"

#include <cstdint>

namespace tw::platform::gfx {

std::size_t Palette::SetEntries(std::size_t start, const std::vector<PaletteEntry>& entries) {
    std::size_t n = 0;
    // Entries past the end of the palette are dropped, and the palette never grows. With 16
    // entries, five written from 14 store two and return 2.
    for (; n < entries.size() && start + n < entries_.size(); ++n) entries_[start + n] = entries[n];
    return n;
}

std::uint32_t Palette::NearestIndex(ColorRef color) const {
    std::uint32_t best = 0, bestDist = UINT32_MAX;
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        int dr = int(entries_[i].red) - RedOf(color), dg = int(entries_[i].green) - GreenOf(color),
            db = int(entries_[i].blue) - BlueOf(color);
        std::uint32_t d = std::uint32_t(dr * dr + dg * dg + db * db);
        // The strict comparison gives ties to the lowest index. An empty palette yields 0.
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

}  // namespace tw::platform::gfx
