/*
 * Turns a bitmap into the bytes of a QuickDraw picture and, through ConvertBitmapToPicture, into a
 * handle that holds them. GetBitmapBits fetches the pixels as indexed rows of at most 8 bits each
 * pixel, stored bottom row first. BitmapToPictureBytes then cuts the colour table down to the
 * colours in use, renumbers the pixels to match, writes the header fields high byte first and
 * appends the rows from the top, packed by PackBitsRow unless they are very short. A failure on
 * the way gives an empty optional, or a zero handle.
 */
#include "tw/framework/PictWriter.h"

#include <algorithm>
#include <cstring>

#include "tw/foundation/Handles.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::framework {

namespace gfx = tw::platform::gfx;

std::optional<std::vector<std::uint8_t>> GetBitmapBits(const gfx::Surface& bitmap, const gfx::Palette* palette,
                                                       gfx::BitmapInfo& info, std::uint32_t& rowBytes) {
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return std::nullopt;
    int depth = bitmap.Depth() > 8 ? 8 : bitmap.Depth();
    auto mem = gfx::DeviceContext::CreateMemory(nullptr);
    // The context shares ownership of its palette, while the caller's pointer is only borrowed, so
    // a copy is selected.
    if (palette) mem->SelectPalette(std::make_shared<gfx::Palette>(*palette));
    info = gfx::BitmapInfo{};
    info.header.width = bitmap.Width();
    info.header.height = bitmap.Height();
    info.header.bitCount = std::uint16_t(depth);
    // This first call has no buffer: it fills in the header and colours, from which the size of
    // the buffer for the second call is known.
    if (mem->GetDIBits(bitmap, 0, bitmap.Height(), nullptr, info, gfx::DibColors::kRgb) == 0) return std::nullopt;
    if (info.header.sizeImage == 0) {
        // Rows are padded to 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 = 2 units, so 8
        // bytes.
        rowBytes = ((std::uint32_t(depth) * std::uint32_t(info.header.width) + 31) / 32) * 4;
        info.header.sizeImage = rowBytes * std::uint32_t(info.header.height);
    } else {
        rowBytes = info.header.sizeImage / std::uint32_t(info.header.height);
    }
    std::vector<std::uint8_t> bits(info.header.sizeImage);
    // Fewer rows than the bitmap has counts as failure, so no partly filled buffer gets out.
    if (mem->GetDIBits(bitmap, 0, bitmap.Height(), bits.data(), info, gfx::DibColors::kRgb) != bitmap.Height())
        return std::nullopt;
    return bits;
}

// Writes literal runs as length less 1 followed by the bytes, and repeats as 1 less the length, a
// negative byte, followed by the one value. The bytes 5 5 5 7 8 become FE 05 01 07 08. Output is
// appended, so the caller clears the vector between rows.
void PackBitsRow(const std::uint8_t* row, std::uint32_t n, std::vector<std::uint8_t>& out) {
    std::uint32_t i = 0;
    // Only three equal bytes start a repeat: a pair would take two bytes that way too, and could
    // split a literal run at the cost of another count.
    auto triple = [&](std::uint32_t k) { return k + 2 < n && row[k] == row[k + 1] && row[k + 1] == row[k + 2]; };
    while (i < n) {
        std::uint32_t start = i;
        while (i < n && i - start < 127 && !triple(i)) ++i;
        std::uint32_t k = i - start;
        if (k > 0) {
            out.push_back(std::uint8_t(k - 1));
            out.insert(out.end(), row + start, row + i);
        }
        // A run that ended at the 127 limit or at the end of the row was not necessarily stopped
        // by a triple, so there may be no repeat to write. Past this line m comes out as at least
        // 3.
        if (k == 127 || i >= n) continue;
        std::uint32_t m = 0;
        while (i + m < n && m < 127 && row[i + m] == row[i]) ++m;
        out.push_back(std::uint8_t(1 - int(m)));
        out.push_back(row[i]);
        i += m;
    }
}

namespace {

void Put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
    o.push_back(std::uint8_t(v >> 8));
    o.push_back(std::uint8_t(v));
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    Put16(o, v >> 16);
    Put16(o, v & 0xFFFF);
}
// The order is top, left, bottom, right, which puts the height before the width.
void PutFrame(std::vector<std::uint8_t>& o, std::uint32_t w, std::uint32_t h) {
    Put16(o, 0);
    Put16(o, 0);
    Put16(o, h);
    Put16(o, w);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BitmapToPictureBytes(const gfx::Surface& bitmap,
                                                              const gfx::Palette* palette) {
    if (!palette) palette = Grfx::ProgramPalette().get();
    gfx::BitmapInfo info;
    std::uint32_t rowBytes = 0;
    auto bits = GetBitmapBits(bitmap, palette, info, rowBytes);
    if (!bits) return std::nullopt;
    const std::uint32_t w = std::uint32_t(info.header.width), h = std::uint32_t(std::abs(info.header.height));
    const int depth = info.header.bitCount;
    // The frame is 16-bit and the row bytes must leave the pixel-map flag free.
    if (w > 32767 || h > 32767 || rowBytes >= 0x4000) return std::nullopt;
    std::vector<gfx::RgbQuad> table;
    if (depth == 1) {
        // Swapping the two colours and inverting the bits cancel each other out: the image stays
        // the same, only the meaning of 0 and 1 is exchanged.
        table = {info.colors[1], info.colors[0]};
        for (auto& b : *bits) b = std::uint8_t(~b);
    } else {
        const std::uint32_t count = 1u << depth;
        std::vector<bool> used(count, false);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                // At 4 bits two pixels share a byte, the left one in the high half: pixels 4 and 5
                // are both in byte 2.
                std::uint8_t b = (*bits)[y * rowBytes + (depth == 4 ? x / 2 : x)];
                used[depth == 4 ? ((x & 1) ? (b & 15) : (b >> 4)) : b] = true;
            }
        std::vector<std::uint8_t> remap(count, 0);
        // New numbers are given from the highest old index down: if 0, 3 and 7 are in use they
        // become 2, 1 and 0. The bitmap has at least one pixel, so the table can't be empty and n
        // - 1 below doesn't wrap.
        for (int old = int(count) - 1; old >= 0; --old) {
            if (!used[std::size_t(old)]) continue;
            remap[std::size_t(old)] = std::uint8_t(table.size());
            table.push_back(std::size_t(old) < info.colors.size() ? info.colors[std::size_t(old)] : gfx::RgbQuad{});
        }
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                // Each pixel is renumbered once, in place; at 4 bits the other half of the byte is
                // kept.
                std::uint8_t& b = (*bits)[y * rowBytes + (depth == 4 ? x / 2 : x)];
                if (depth == 8)
                    b = remap[b];
                else if (x & 1)
                    b = std::uint8_t((b & 0xF0) | remap[b & 15]);
                else
                    b = std::uint8_t((b & 0x0F) | (remap[b >> 4] << 4));
            }
    }
    const std::uint32_t n = std::uint32_t(table.size());
    std::vector<std::uint8_t> o;
    // An estimate that only saves reallocations, with 8 bytes for each colour entry; the vector
    // grows if it falls short.
    o.reserve(8 * n + 2 * std::size_t(info.header.sizeImage) + 126);
    Put16(o, 0);  // size, filled in at the end
    PutFrame(o, w, h);
    Put16(o, 0x0011);
    Put16(o, 0x02FF);
    Put16(o, 0x0C00);
    Put16(o, 0xFFFE);
    Put16(o, 0);
    Put32(o, 0x00480000);
    Put32(o, 0x00480000);
    PutFrame(o, w, h);
    Put32(o, 0);
    Put16(o, 0x0001);
    Put16(o, 10);
    PutFrame(o, w, h);
    // This choice must agree with the row loop below, which writes rows under 8 bytes unpacked and
    // without a count.
    Put16(o, rowBytes < 8 ? 0x0090 : 0x0098);
    Put16(o, rowBytes | 0x8000);
    PutFrame(o, w, h);
    Put16(o, 0);  // pmVersion
    Put16(o, 0);  // packType
    Put32(o, 0);  // packSize
    Put32(o, 0x00480000);
    Put32(o, 0x00480000);
    Put16(o, 0);  // pixelType
    Put16(o, std::uint32_t(depth));
    Put16(o, 1);
    Put16(o, std::uint32_t(depth));
    Put32(o, 0);
    Put32(o, 0);
    Put32(o, 0);
    Put32(o, 0x0046E882);
    Put16(o, 0);
    // The table's size is stored as the last index, one less than the count.
    Put16(o, n - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        Put16(o, i);
        // Components are 16-bit: the colour in both bytes, so that white is 0xFFFF for every reader.
        Put16(o, std::uint32_t(table[i].red) * 257);
        Put16(o, std::uint32_t(table[i].green) * 257);
        Put16(o, std::uint32_t(table[i].blue) * 257);
    }
    // Source and destination frames are the same, so the picture is drawn unscaled.
    PutFrame(o, w, h);
    PutFrame(o, w, h);
    Put16(o, 0);  // srcCopy
    std::vector<std::uint8_t> packed;
    for (std::uint32_t k = 0; k < h; ++k) {
        const std::uint8_t* row = bits->data() + std::size_t(h - 1 - k) * rowBytes;  // top row first
        if (rowBytes < 8) {
            o.insert(o.end(), row, row + rowBytes);
            continue;
        }
        packed.clear();
        PackBitsRow(row, rowBytes, packed);
        // The width of the count depends on rowBytes, not on the packed size. A row of 250 bytes
        // packs to at most 252, which still fits one byte.
        if (rowBytes > 250)
            Put16(o, std::uint32_t(packed.size()));
        else
            o.push_back(std::uint8_t(packed.size()));
        o.insert(o.end(), packed.begin(), packed.end());
    }
    // Padding keeps the closing word on an even offset.
    if (o.size() & 1) o.push_back(0);
    Put16(o, 0x00FF);
    // The first word receives the low 16 bits of the total size: 70000 bytes leave 4464 there.
    o[0] = std::uint8_t(o.size() >> 8);
    o[1] = std::uint8_t(o.size());
    return o;
}

LBHandle ConvertBitmapToPicture(const gfx::Surface& bitmap, const gfx::Palette* palette) {
    auto bytes = BitmapToPictureBytes(bitmap, palette);
    if (!bytes) return 0;
    LBHandle h = 0;
    if (tw::foundation::PtrToHand(bytes->data(), &h, std::uint32_t(bytes->size())) != 0) return 0;
    return h;
}

}  // namespace tw::framework
