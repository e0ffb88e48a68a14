/*
 * Converts between packed DIBs, which are a header, an optional colour table and pixel rows in one
 * byte block, and Surface objects. Reading accepts uncompressed 1, 4, 8, 24 and 32-bit images and
 * yields a 32-bit surface; writing produces 32-bit images. Both use little-endian fields.
 */
#include "tw/platform/gfx/Dib.h"

#include <climits>
#include <cstdlib>

namespace tw::platform::gfx {

namespace {
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
}  // namespace

// Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, giving (151 / 32) * 4 = 16
// bytes.
std::uint32_t DibRowBytes(std::int32_t width, int bitCount) {
    if (width <= 0 || bitCount <= 0) return 0;
    return std::uint32_t(((std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32) * 4);
}

// Up to 8 bits, a zero or oversized clrUsed means the full table: 4 bits with clrUsed 0 gives 16,
// with 10 gives 10.
std::uint32_t DibColorCount(const BitmapInfoHeader& h) {
    if (h.bitCount > 8) return h.clrUsed;
    std::uint32_t full = 1u << h.bitCount;
    if (h.clrUsed != 0 && h.clrUsed < full) return h.clrUsed;
    return full;
}

std::optional<Surface> PackedDibToSurface(const std::vector<std::uint8_t>& dib) {
    if (dib.size() < 40) return std::nullopt;
    std::uint32_t headerSize = Le32(&dib[0]);
    auto width = std::int32_t(Le32(&dib[4]));
    auto height = std::int32_t(Le32(&dib[8]));
    int bits = dib[14] | (dib[15] << 8);
    std::uint32_t compression = Le32(&dib[16]);
    std::uint32_t used = Le32(&dib[32]);
    // INT32_MIN is rejected before std::abs, which can't represent its result.
    if (headerSize < 40 || headerSize > dib.size() || width <= 0 || height == 0 || height == INT32_MIN ||
        width > 8192 || std::abs(height) > 8192 || compression != 0)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
    std::uint32_t colors = bits <= 8 ? (used ? used : (1u << bits)) : 0;
    if (colors > 256) return std::nullopt;
    std::size_t table = headerSize, rows = table + std::size_t(colors) * 4;
    std::size_t stride = ((std::size_t(bits) * std::size_t(width) + 31) / 32) * 4;
    std::int32_t h = std::abs(height);
    // Dividing the remaining bytes by the stride checks the rows without a product that might
    // overflow.
    if (rows > dib.size() || (dib.size() - rows) / stride < std::size_t(h)) return std::nullopt;
    Surface s(width, h, 32);
    for (std::int32_t y = 0; y < h; ++y) {
        // A positive height means the bottom row is stored first.
        const std::uint8_t* row = &dib[rows + stride * std::size_t(height > 0 ? h - 1 - y : y)];
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t rgb;
            if (bits >= 24) {
                const std::uint8_t* p = row + std::size_t(x) * std::size_t(bits / 8);
                rgb = (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
            } else {
                std::size_t bit = std::size_t(x) * std::size_t(bits);
                // The leftmost pixel sits in the highest bits. At 4 bits, x 3 starts at bit 12, so
                // byte 1 is shifted by 0 and gives its low half.
                std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // Keeps the lookup inside a table shorter than the bit depth allows.
                if (index >= colors) index = 0;
                const std::uint8_t* q = &dib[table + index * 4];
                rgb = (std::uint32_t(q[2]) << 16) | (std::uint32_t(q[1]) << 8) | q[0];
            }
            s.SetPixel(x, y, rgb);
        }
    }
    return s;
}

std::vector<std::uint8_t> SurfaceToPackedDib(const Surface& s) {
    std::vector<std::uint8_t> out;
    PutLe32(out, 40);
    PutLe32(out, std::uint32_t(s.Width()));
    PutLe32(out, std::uint32_t(s.Height()));
    PutLe16(out, 1);
    PutLe16(out, 32);
    // Six zero fields complete the 40-byte header, among them compression and colours used.
    for (int i = 0; i < 6; ++i) PutLe32(out, 0);
    // The height written is positive, so rows go bottom first. Four-byte pixels need no padding.
    for (std::int32_t y = s.Height() - 1; y >= 0; --y)
        for (std::int32_t x = 0; x < s.Width(); ++x) {
            ColorRef c = s.GetColor(x, y);
            out.push_back(BlueOf(c));
            out.push_back(GreenOf(c));
            out.push_back(RedOf(c));
            out.push_back(0);
        }
    return out;
}

}  // namespace tw::platform::gfx
