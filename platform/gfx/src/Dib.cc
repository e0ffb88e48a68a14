#include "tw/platform/gfx/Dib.h"

namespace tw::platform::gfx {

std::uint32_t DibRowBytes(std::int32_t width, int bitCount) {
    if (width <= 0 || bitCount <= 0) return 0;
    return std::uint32_t(((std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32) * 4);
}

std::uint32_t DibColorCount(const BitmapInfoHeader& h) {
    if (h.bitCount > 8) return h.clrUsed;
    std::uint32_t full = 1u << h.bitCount;
    if (h.clrUsed != 0 && h.clrUsed < full) return h.clrUsed;
    return full;
}

}  // namespace tw::platform::gfx
