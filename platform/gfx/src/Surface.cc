/*
 * Stores an image of 1, 4, 8 or 32 bits per pixel in one block of padded rows and converts between
 * raw values and colours. GetPixel and SetPixel are bounds-checked and hide the packing of pixels
 * into bytes. At the lower depths a raw value is an index into the colour table, which the
 * constructor fills with defaults and SetColorTable can change; at 32 bits the value holds the
 * colour itself and the table is empty.
 */
#include "tw/platform/gfx/Surface.h"

#include <cstring>

namespace tw::platform::gfx {

std::vector<PaletteEntry> DefaultColorTable(int depth) {
    if (depth == 1) return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // The 16 standard colours in device order: each index and 15 - index are complements.
    static const PaletteEntry kVga[16] = {
        {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
    if (depth == 4) return std::vector<PaletteEntry>(kVga, kVga + 16);
    if (depth == 8) {
        // Entries 10 to 245 stay black. A search for black still returns 0, because ValueOfColor
        // prefers the lowest index.
        std::vector<PaletteEntry> t(256);
        // The 20 static colours: the first 8 standard colours and two pale
        // ones low, their complements high, so that inverting an index
        // inverts the colour.
        static const PaletteEntry kLow[10] = {
            {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},     {128, 128, 0, 0},
            {0, 0, 128, 0},   {128, 0, 128, 0}, {0, 128, 128, 0},   {192, 192, 192, 0},
            {192, 220, 192, 0}, {166, 202, 240, 0}};
        static const PaletteEntry kHigh[10] = {
            {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},
            {0, 255, 0, 0},     {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},
            {0, 255, 255, 0},   {255, 255, 255, 0}};
        for (int i = 0; i < 10; ++i) {
            t[i] = kLow[i];
            t[246 + i] = kHigh[i];
        }
        return t;
    }
    return {};
}

Surface::Surface(std::int32_t width, std::int32_t height, int depth)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
      depth_(depth == 1 || depth == 4 || depth == 8 ? depth : 32) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels at depth 8 need 40 bits, and (40 + 31) /
    // 32 * 4 = 8 bytes. The product is taken in 64 bits so that a large width does not overflow
    // it.
    stride_ = std::int32_t(((std::int64_t(width_) * depth_ + 31) / 32) * 4);
    data_.assign(std::size_t(stride_) * height_, 0);
    table_ = DefaultColorTable(depth_);
}

std::uint32_t Surface::GetPixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const std::uint8_t* row = Row(y);
    switch (depth_) {
    // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1. At depth 4 the even
    // pixel likewise has the high half.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    default: {
        std::uint32_t v;
        std::memcpy(&v, row + std::size_t(x) * 4, 4);
        return v;
    }
    }
}

void Surface::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* row = Row(y);
    switch (depth_) {
    case 1: {
        std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
        // Changes one bit and keeps the other seven pixels of the byte.
        row[x >> 3] = (value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        break;
    }
    case 4: {
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? std::uint8_t((b & 0xF0) | (value & 15)) : std::uint8_t((b & 0x0F) | ((value & 15) << 4));
        break;
    }
    case 8: row[x] = std::uint8_t(value); break;
    default: {
        // The top byte is kept zero, as FillRow does, so that equal colours compare equal as raw
        // values.
        std::uint32_t v = value & 0xFFFFFF;
        std::memcpy(row + std::size_t(x) * 4, &v, 4);
    }
    }
}

void Surface::SetColorTable(std::size_t start, const std::vector<PaletteEntry>& entries) {
    // Entries that do not fit are dropped, so a 32-bit surface ignores the call. Pixels keep their
    // indices and change colour with the table.
    for (std::size_t i = 0; i < entries.size() && start + i < table_.size(); ++i) table_[start + i] = entries[i];
}

ColorRef Surface::ColorOfValue(std::uint32_t value) const {
    if (depth_ == 32) return Rgb(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
    // The mask keeps the index inside the table, so stray high bits in value do no harm.
    const PaletteEntry& e = table_[value & ValueMask()];
    return Rgb(e.red, e.green, e.blue);
}

std::uint32_t Surface::ValueOfColor(ColorRef color) const {
    std::uint32_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    if (depth_ == 32) return (r << 16) | (g << 8) | b;
    std::uint32_t best = 0, bestDist = UINT32_MAX;
    for (std::uint32_t i = 0; i < table_.size(); ++i) {
        int dr = int(table_[i].red) - int(r), dg = int(table_[i].green) - int(g), db = int(table_[i].blue) - int(b);
        std::uint32_t d = std::uint32_t(dr * dr + dg * dg + db * db);
        // The smallest squared distance wins: with the default 4-bit table, (130, 0, 0) is 4 away
        // from entry 1 and gets value 1. An exact match ends the search early.
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

void Surface::Clear(std::uint32_t value) {
    // At one byte per pixel the whole block, row padding included, can be set at once.
    if (depth_ == 8) {
        std::memset(data_.data(), int(value & 0xFF), data_.size());
        return;
    }
    for (std::int32_t y = 0; y < height_; ++y)
        for (std::int32_t x = 0; x < width_; ++x) SetPixel(x, y, value);
}

// The colours are looked up now, so later changes to this surface's table do not affect the
// result.
Surface Surface::ToTrueColor() const {
    Surface out(width_, height_, 32);
    for (std::int32_t y = 0; y < height_; ++y)
        for (std::int32_t x = 0; x < width_; ++x) {
            ColorRef c = GetColor(x, y);
            out.SetPixel(x, y, (std::uint32_t(RedOf(c)) << 16) | (std::uint32_t(GreenOf(c)) << 8) | BlueOf(c));
        }
    return out;
}

}  // namespace tw::platform::gfx
