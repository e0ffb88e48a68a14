/*
 * Decodes big-endian picture data and colour icons into device bitmaps or straight onto a device
 * context. DrawPicture walks the opcodes of a picture, hands bitmap opcodes to HandleBitmap or
 * DirectBitmap and steps over the rest by length, so nothing but pixel images is drawn. It first
 * fills gPict with the mapping rectangle and, for transparent drawing, the replacement for white,
 * which the row decoders rely on. RenderPicture and MakeDeviceBitmap wrap that walk around a
 * memory bitmap. Icons take their own path: ParseCIcon checks the layout, CIconToBitmaps builds
 * the bitmaps and PlotCIcon combines them on the target.
 */
#include "tw/framework/BitmapEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tw/foundation/Handles.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {

namespace gfx = tw::platform::gfx;

// Moves the caller's pointer on by two bytes and checks no bound, so the caller must know that two
// bytes are left; Cursor::U16 does that test for the bitmap and icon readers.
std::uint16_t ReadBE16(const std::uint8_t*& p) {
    std::uint16_t v = std::uint16_t((p[0] << 8) | p[1]);
    p += 2;
    return v;
}

std::uint16_t SwapBE16(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }
std::uint32_t SwapBE32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The eight bytes hold top, left, bottom, right as signed 16-bit words, so the indexes are
// reordered for Rect. No bound is checked here. The bytes FF F6 give -10, not 65526, because of
// the cast through int16_t.
Rect ReadShortRect(const std::uint8_t* p) {
    auto w = [&](int i) { return std::int32_t(std::int16_t((p[i] << 8) | p[i + 1])); };
    return Rect{w(2), w(0), w(6), w(4)};
}

// Expands byte runs until either buffer ends. A count byte n below 128 copies the next n + 1
// bytes; from 128 up it repeats the next byte 257 - n times. So 02 41 42 43 gives 41 42 43, and FE
// 41 gives 41 41 41. Returns the bytes written; *consumed, if wanted, gets the bytes read.
std::size_t UnpackBits(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* dstEnd, const std::uint8_t* srcEnd,
                       std::size_t* consumed) {
    const std::uint8_t* s = src;
    std::uint8_t* d = dst;
    while (s < srcEnd && d < dstEnd) {
        std::uint8_t n = *s++;
        if (n < 128) {
            std::size_t k = std::min<std::size_t>({std::size_t(n) + 1, std::size_t(srcEnd - s), std::size_t(dstEnd - d)});
            std::memcpy(d, s, k);
            d += k;
            // The source moves past the whole literal even when the destination had room for just
            // part of it, so *consumed still counts complete literals.
            s += std::min<std::size_t>(std::size_t(n) + 1, std::size_t(srcEnd - s));
        } else {
            if (s >= srcEnd) break;
            std::uint8_t v = *s++;
            std::size_t k = std::min<std::size_t>(257 - n, std::size_t(dstEnd - d));
            std::memset(d, v, k);
            d += k;
        }
    }
    if (consumed) *consumed = std::size_t(s - src);
    return std::size_t(d - dst);
}

// The same scheme as UnpackBits with two-byte units: 01 followed by four bytes copies two words,
// and FE 12 34 writes 12 34 three times. Words are written whole, so an odd last byte of the
// destination stays untouched.
std::size_t UnpackWords(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* dstEnd, const std::uint8_t* srcEnd,
                        std::size_t* consumed) {
    const std::uint8_t* s = src;
    std::uint8_t* d = dst;
    while (s < srcEnd && d + 1 < dstEnd) {
        std::uint8_t n = *s++;
        if (n < 128) {
            for (int i = 0; i <= n && s + 1 < srcEnd && d + 1 < dstEnd; ++i) {
                *d++ = *s++;
                *d++ = *s++;
            }
        } else {
            // Half a word cannot be repeated, so a lone last byte is counted as consumed and the
            // unpacking ends.
            if (s + 1 >= srcEnd) {
                s = srcEnd;
                break;
            }
            std::uint8_t hi = s[0], lo = s[1];
            s += 2;
            for (int i = 0; i < 257 - n && d + 1 < dstEnd; ++i) {
                *d++ = hi;
                *d++ = lo;
            }
        }
    }
    if (consumed) *consumed = std::size_t(s - src);
    return std::size_t(d - dst);
}

namespace {

// A bounds-checked big-endian reader over picture data.
struct Cursor {
    const std::uint8_t* p;
    const std::uint8_t* end;
    // Once false it stays false and makes Has fail, so a later read yields zero or an empty
    // rectangle. Parsers can therefore read a whole header and test ok once at its end, before
    // they use the values.
    bool ok = true;
    bool Has(std::size_t n) const { return ok && std::size_t(end - p) >= n; }
    std::uint16_t U16() {
        if (!Has(2)) { ok = false; return 0; }
        return ReadBE16(p);
    }
    std::uint32_t U32() {
        std::uint32_t hi = U16();
        return (hi << 16) | U16();
    }
    Rect R() {
        if (!Has(8)) { ok = false; return {}; }
        Rect r = ReadShortRect(p);
        p += 8;
        return r;
    }
    void Skip(std::size_t n) {
        // Moving p to the end along with clearing ok keeps the pointer inside the data, whatever
        // length the data asked for.
        if (!Has(n)) { ok = false; p = end; return; }
        p += n;
    }
};

// The picture state of one DrawPicture call.
struct PictState {
    Rect frame;
    Rect mapping;
    gfx::ColorRef replacement = 0;
    std::uint32_t replacementIndex = 0;
};
// Shared by DrawPicture, MapPoint, HandleBitmap and DirectBitmap without a lock, so two pictures
// must not be drawn at the same time. The replacement fields are set just for transparent drawing
// and otherwise keep their old values.
PictState gPict;

// The 16 standard colours of 16-colour devices.
const gfx::RgbQuad kStandard16[16] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0}};

// Data bytes that follow opcodes 0x00 to 0x23, indexed by opcode. The 255 entries at 0x12 to 0x14
// are not used as lengths, since PictOpLength answers for those opcodes before it looks here.
const std::uint8_t kOpLengths[0x24] = {0, 0, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,
                                       8, 1, 255, 255, 255, 2, 2, 0, 0, 0, 6, 6, 0, 3, 0, 1,
                                       8, 4, 6, 2};

// Scales a point of the picture into the destination by the mapping frame.
Point MapPoint(std::int32_t x, std::int32_t y, const Rect& dest) {
    const Rect& m = gPict.mapping;
    std::int64_t fw = m.Width(), fh = m.Height(), dw = dest.Width(), dh = dest.Height();
    // The product is formed in 64 bits before the division. With a mapping 200 wide from 0 and a
    // destination 100 wide from 10, x = 50 gives 10 + 50 * 100 / 200 = 35. A mapping without width
    // or height would divide by zero, so the offset is then taken unscaled.
    std::int64_t px = fw != 0 ? std::int64_t(x - m.left) * dw / fw : x - m.left;
    std::int64_t py = fh != 0 ? std::int64_t(y - m.top) * dh / fh : y - m.top;
    // Half the 32-bit range leaves room for the row numbers the decoders add to this point later.
    return Point{std::int32_t(std::clamp<std::int64_t>(dest.left + px, INT32_MIN / 2, INT32_MAX / 2)),
                 std::int32_t(std::clamp<std::int64_t>(dest.top + py, INT32_MIN / 2, INT32_MAX / 2))};
}

// Clipping of a row operation at x of a given width: the visible width and the skipped columns.
struct RowClip {
    std::int32_t skip = 0;
    std::int32_t width = 0;
};
// Cuts the right side first, then the left. A row of 100 at left 10 against a clip from 20 to 60
// becomes 50 wide, then skips 10 and shows 40. A row wholly outside ends with width 0, which the
// decoders test before drawing.
RowClip ClipRow(std::int32_t left, std::int32_t width, const Rect& clip) {
    RowClip c;
    c.width = width;
    if (std::int64_t(left) + c.width > clip.right) c.width = std::int32_t(std::max<std::int64_t>(0, std::int64_t(clip.right) - left));
    if (left < clip.left) {
        c.skip = clip.left - left;
        c.width = std::max(0, c.width - c.skip);
    }
    return c;
}

// On a device of at most 8 bits per pixel, colour tables carry indexes into the program palette
// instead of colours; when printing they carry colours whatever the depth.
bool PaletteMode(const gfx::DeviceContext& dc) {
    return dc.GetDeviceCaps(gfx::kCapBitsPixel) <= 8 && !Grfx::IsPrinting();
}

gfx::RgbQuad Quad(gfx::ColorRef c) { return gfx::RgbQuad{gfx::BlueOf(c), gfx::GreenOf(c), gfx::RedOf(c), 0}; }
// Stores a palette index in the quad's first two bytes, low byte first: index 0x0105 becomes 5, 1,
// 0, 0. Such tables go with DibColors::kPal, those made by Quad with kRgb.
gfx::RgbQuad IndexQuad(std::uint32_t i) { return gfx::RgbQuad{std::uint8_t(i & 0xFF), std::uint8_t(i >> 8), 0, 0}; }

// Selects the program palette into dc for palette-index colour tables, restoring the old one after.
struct PaletteScope {
    gfx::DeviceContext& dc;
    gfx::PalettePtr old;
    bool active;
    // Without a program palette the scope does nothing, even when palette mode is on. It must live
    // until the drawing calls are done, because the destructor puts the old palette back.
    PaletteScope(gfx::DeviceContext& d, bool on) : dc(d), active(on && Grfx::ProgramPalette() != nullptr) {
        if (active) {
            old = dc.SelectPalette(Grfx::ProgramPalette());
            dc.RealizePalette();
        }
    }
    ~PaletteScope() {
        if (active) {
            dc.SelectPalette(old);
            if (old) dc.RealizePalette();
        }
    }
};

// Expands 2-bit pixels to 4 bits, in place from the end (the buffer holds the wider row).
void Expand2To4(std::uint8_t* row, std::int32_t width) {
    // Going from the last pixel down, a write lands on bytes whose pixels were already read; an
    // upward loop would destroy pixels still to come. A row of four pixels in 1B becomes 01 23.
    // The row must have room for (width + 1) / 2 bytes.
    for (std::int32_t x = width - 1; x >= 0; --x) {
        std::uint8_t v = (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? std::uint8_t((b & 0xF0) | v) : std::uint8_t((b & 0x0F) | (v << 4));
    }
}

// Source and destination are separate here, so the loop can run forwards. Four pixels from A0 (1,
// 0, 1, 0) become 10 10. Half a byte left over by an odd width is not written.
void Expand1To4(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        std::uint8_t v = (src[x >> 3] >> (7 - (x & 7))) & 1;
        std::uint8_t& b = dst[x >> 1];
        b = (x & 1) ? std::uint8_t((b & 0xF0) | v) : std::uint8_t((b & 0x0F) | (v << 4));
    }
}

}  // namespace

// Gives the number of data bytes after the opcode, not counting the opcode itself. If the length
// field does not fit in the data the result is kPastEnd, which exceeds what DrawPicture has left
// and so ends its walk.
std::uint32_t PictOpLength(std::uint16_t op, const std::uint8_t* data, const std::uint8_t* end) {
    constexpr std::uint32_t kPastEnd = 0xFFFFFFFF;
    auto word = [&]() -> std::uint32_t {
        if (end - data < 2) return kPastEnd;
        const std::uint8_t* p = data;
        return ReadBE16(p);
    };
    if (op <= 0x23) {
        // These opcodes have a fixed length just for type 2. Another type comes back as 65535,
        // which stops DrawPicture's walk unless that many bytes remain.
        if (op >= 0x12 && op <= 0x14) {
            std::uint32_t type = word();
            if (type == kPastEnd) return kPastEnd;
            return type == 2 ? 16 : 65535;
        }
        return kOpLengths[op];
    }
    if ((op >= 0x24 && op <= 0x2F) || (op >= 0x90 && op <= 0xAF)) {
        std::uint32_t w = word();
        // The length word does not count itself here, hence the extra 2: a word of 6 means 8 bytes
        // to pass over.
        return w == kPastEnd ? kPastEnd : 2 + w;
    }
    // In this range and the next two, bit 3 of the opcode selects the short form, which carries
    // less data or none: 0x30 is followed by 8 bytes, 0x38 by none.
    if (op >= 0x30 && op <= 0x5F) return (op & 8) ? 0 : 8;
    if (op >= 0x60 && op <= 0x6F) return (op & 8) ? 4 : 12;
    // Unlike the range above, this length word includes its own two bytes, so it is returned as it
    // stands.
    if (op >= 0x70 && op <= 0x87) return (op & 8) ? 0 : word();
    if ((op >= 0x88 && op <= 0x8F) || (op >= 0xB0 && op <= 0xCF) || (op >= 0x8000 && op <= 0x80FF)) return 0;
    if ((op >= 0xD0 && op <= 0xFE) || op >= 0x8100) {
        if (end - data < 4) return kPastEnd;
        const std::uint8_t* p = data;
        std::uint32_t hi = ReadBE16(p);
        // Summed in 64 bits because a 32-bit length near the maximum plus the 4 bytes of the field
        // would wrap round to a small skip. A sum that does not fit counts as past the end.
        std::uint64_t n = 4 + ((std::uint64_t(hi) << 16) | ReadBE16(p));
        return n >= kPastEnd ? kPastEnd : std::uint32_t(n);
    }
    // The high byte gives the number of words: 0x0200 is followed by 4 bytes.
    return std::uint32_t(op / 256) * 2;  // 0x0100-0x7FFF
}

// Draws a bitmap or pixmap of up to 8 bits per pixel row by row and returns the bytes it used, or
// 0 when the header is unusable or an unpacked row is cut off. The mapping moves the top left
// corner but does not scale the pixels: a source pixel stays one device pixel.
std::size_t HandleBitmap(const std::uint8_t* data, std::uint16_t opcode, const std::uint8_t* end,
                         gfx::DeviceContext& dc, const Rect& dest, const Rect& clip, bool transparent) {
    Cursor c{data, end};
    bool palMode = PaletteMode(dc);
    std::uint16_t rb = c.U16();
    // The top bit of the row bytes tells a pixmap, which has a longer header and its own colour
    // table, from a plain one-bit bitmap. It must be masked off before the number is used as a
    // length.
    bool pixmap = (rb & 0x8000) != 0;
    std::uint32_t rowBytes = rb & (pixmap ? 0x7FFF : 0x3FFF);
    Rect bounds = c.R();
    int pixelSize = 1;
    std::vector<gfx::RgbQuad> table;
    bool sixteen = false;  // the 8-bit to 16-colour map is in use
    std::vector<std::uint8_t> map16;
    if (!pixmap) {
        c.Skip(8);  // the stored source rectangle
        table = palMode ? std::vector<gfx::RgbQuad>{IndexQuad(Grfx::PaletteIndexOf(gfx::Rgb(255, 255, 255))),
                                                     IndexQuad(Grfx::PaletteIndexOf(gfx::Rgb(0, 0, 0)))}
                        : std::vector<gfx::RgbQuad>{Quad(gfx::Rgb(255, 255, 255)), Quad(gfx::Rgb(0, 0, 0))};
        // In a one-bit bitmap 0 is white, so replacing entry 0 is enough to let the background
        // colour show.
        if (transparent) table[0] = palMode ? IndexQuad(gPict.replacementIndex) : Quad(gPict.replacement);
    } else {
        c.Skip(2 + 2 + 4 + 4 + 4 + 2);  // version, pack type and size, resolutions, pixel type
        pixelSize = c.U16();
        c.Skip(2 + 2 + 4 + 4 + 4);  // component count and size, plane bytes, table, reserved
        c.Skip(4 + 2);              // colour table seed and flags
        std::uint32_t ctSize = c.U16();
        if (!c.ok || !(pixelSize == 1 || pixelSize == 2 || pixelSize == 4 || pixelSize == 8)) return 0;
        std::uint32_t full = 1u << pixelSize;
        std::uint32_t entries = ctSize + 1;
        // The stored number is the entry count less one: 15 means 16 entries, or 128 bytes. 0xFFFF
        // is refused, and the whole table must be present before any entry is read.
        if (ctSize == 0xFFFF || !c.Has(std::size_t(entries) * 8)) return 0;
        // Every pixel value gets an entry, black at first, so a table shorter than the depth
        // allows still covers all the values a row can hold.
        table.assign(full, palMode ? IndexQuad(Grfx::PaletteIndexOf(0)) : Quad(0));
        // Keeps real colours beside the table, which may hold palette indexes; the 16-colour
        // matching below needs the red, green and blue parts.
        std::vector<gfx::ColorRef> colours(full, 0);
        for (std::uint32_t i = 0; i < entries; ++i) {
            c.Skip(2);  // the value word is not used: entries go in stored order
            // Components are 16 bits wide and the high byte is kept: 0x80FF becomes 0x80. Entries
            // beyond the depth's range are read too, so that the cursor ends up behind the table.
            std::uint8_t r = std::uint8_t(c.U16() >> 8), g = std::uint8_t(c.U16() >> 8), b = std::uint8_t(c.U16() >> 8);
            if (i >= full) continue;
            gfx::ColorRef col = gfx::Rgb(r, g, b);
            bool white = r == 255 && g == 255 && b == 255;
            colours[i] = transparent && white ? gPict.replacement : col;
            if (palMode)
                table[i] = IndexQuad(transparent && white ? gPict.replacementIndex : Grfx::PaletteIndexOf(col));
            else
                table[i] = Quad(colours[i]);
        }
        int numColors = dc.GetDeviceCaps(gfx::kCapNumColors);
        // On a device with at most 16 colours, 8-bit pixels are matched once per table entry
        // rather than once per pixel. A negative colour count does not qualify.
        if (pixelSize == 8 && numColors >= 0 && numColors <= 16 && !Grfx::IsPrinting()) {
            sixteen = true;
            palMode = false;
            map16.assign(256, 0);
            for (int i = 0; i < 256; ++i) {
                int best = 0, bestDist = INT32_MAX;
                for (int k = 0; k < 16; ++k) {
                    int dr = int(gfx::RedOf(colours[std::size_t(i)])) - kStandard16[k].red;
                    int dg = int(gfx::GreenOf(colours[std::size_t(i)])) - kStandard16[k].green;
                    int db = int(gfx::BlueOf(colours[std::size_t(i)])) - kStandard16[k].blue;
                    // Nearest means the smallest sum of squared differences. Grey 200 is 3 * 64 =
                    // 192 from the 192 grey and 9075 from white, so it maps to entry 7. On a tie
                    // the lower entry stays.
                    int d = dr * dr + dg * dg + db * db;
                    if (d < bestDist) {
                        bestDist = d;
                        best = k;
                        if (d == 0) break;
                    }
                }
                map16[std::size_t(i)] = std::uint8_t(best);
            }
            // The rows are now written as indexes into the standard colours, so their table
            // replaces the picture's. Palette mode was switched off above because these entries
            // are plain colours.
            table.assign(kStandard16, kStandard16 + 16);
        }
        c.Skip(8);  // the source rectangle
    }
    Rect dstRect = c.R();
    c.Skip(2);  // transfer mode
    // Odd opcodes (0x91, 0x99) carry a clip region before the rows. Its size word counts itself,
    // so a size of 10 leaves 8 bytes to pass over; below 2 the subtraction would wrap. The region
    // is not applied.
    if (opcode & 1) {
        std::uint16_t regionSize = c.U16();
        if (regionSize < 2) return 0;
        c.Skip(regionSize - 2u);
    }
    std::int32_t width = bounds.Width(), height = bounds.Height();
    if (!c.ok || width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
    std::uint64_t needed = (std::uint64_t(width) * std::uint64_t(pixelSize) + 7) / 8;
    // Rows must hold every pixel of the bounds, as the loops below index by width: 100 pixels of 4
    // bits need 50 bytes. Rows may be longer.
    if (rowBytes < needed) return 0;
    Point at = MapPoint(dstRect.left, dstRect.top, dest);
    // Pixels of 2 bits are widened to 4 bits, and matched 8-bit pixels shrink to 4-bit indexes;
    // other depths go out unchanged.
    int drawBits = sixteen ? 4 : pixelSize == 2 ? 4 : pixelSize;
    gfx::BitmapInfo info;
    info.header.width = width;
    info.header.height = 1;
    info.header.bitCount = std::uint16_t(drawBits);
    info.header.xPelsPerMeter = info.header.yPelsPerMeter = 2400;
    if (sixteen) info.header.clrUsed = info.header.clrImportant = 16;
    info.colors = table;
    std::uint32_t dibRow = gfx::DibRowBytes(width, drawBits);
    // Row buffer: the packed row unpacks into rowBytes; the DIB row may be wider after expansion.
    std::vector<std::uint8_t> row(std::max<std::size_t>(rowBytes, dibRow) + 1000, 0x55);
    std::vector<std::uint8_t> dibBuf(dibRow, 0);
    RowClip rc = ClipRow(at.x, width, clip);
    PaletteScope scope(dc, palMode);
    const gfx::DibColors usage = palMode ? gfx::DibColors::kPal : gfx::DibColors::kRgb;
    // Rows shorter than 8 bytes are stored unpacked even under the packed opcodes, and have no
    // count in front.
    bool packed = (opcode == 0x98 || opcode == 0x99) && rowBytes >= 8;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src;
        std::size_t len;
        if (!packed) {
            if (!c.Has(rowBytes)) return 0;
            src = c.p;
            len = rowBytes;
            c.p += rowBytes;
        } else {
            // The packed length takes two bytes when a row is over 250 bytes and one byte
            // otherwise. A missing count byte clears ok, which the next line tests.
            std::size_t count = rowBytes > 250 ? c.U16() : (c.Has(1) ? *c.p++ : (c.ok = false, 0));
            if (!c.ok || !c.Has(count)) return std::size_t(end - data);  // rows past the end end the operation
            src = c.p;
            len = count;
            c.p += count;
        }
        std::int32_t dy = at.y + y;
        // Rows outside the clip are passed over only after the cursor has moved beyond them;
        // skipping sooner would misplace the following rows.
        if (dy < clip.top || dy >= clip.bottom || rc.width <= 0) continue;
        // Clears what the last row left, so packed data that ends early gives zero pixels instead
        // of old ones.
        std::fill(row.begin(), row.begin() + std::ptrdiff_t(rowBytes), 0);
        if (packed)
            UnpackBits(src, row.data(), row.data() + rowBytes, src + len);
        else
            std::memcpy(row.data(), src, rowBytes);
        std::fill(dibBuf.begin(), dibBuf.end(), 0);
        if (sixteen) {
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint8_t v = map16[row[std::size_t(x)]];
                // Two pixels share a byte with the left one in the high half: entries 3 and 7 give
                // 37. The OR relies on dibBuf having been cleared for this row.
                dibBuf[std::size_t(x >> 1)] |= std::uint8_t((x & 1) ? v : v << 4);
            }
        } else {
            if (pixelSize == 2) Expand2To4(row.data(), width);
            std::memcpy(dibBuf.data(), row.data(), std::min<std::size_t>(dibRow, row.size()));
        }
        // Draws a single-row DIB. The skipped columns are added to both the target x and the
        // source x, so a row cut at the left keeps its pixels in place.
        dc.StretchDIBits(at.x + rc.skip, dy, rc.width, 1, rc.skip, 0, rc.width, 1, dibBuf.data(), dibBuf.size(), info,
                         usage, gfx::kSrcCopy);
    }
    return std::size_t(c.p - data);
}

// Draws a picture of direct colours, without a colour table, and returns the bytes used or 0 on
// failure. Pack type 3 holds 16-bit pixels and type 4 holds one run of bytes per component; both
// are turned into 24-bit rows. As in HandleBitmap, the position is mapped but the pixels are not
// scaled.
std::size_t DirectBitmap(const std::uint8_t* data, gfx::DeviceContext& dc, const Rect& dest, const Rect& clip,
                         const std::uint8_t* end, bool transparent) {
    Cursor c{data, end};
    c.Skip(4);  // base address
    std::uint32_t rowBytes = c.U16() & 0x7FFF;
    Rect bounds = c.R();
    c.Skip(2);  // version
    std::uint16_t packType = c.U16();
    c.Skip(4 + 4 + 4 + 2 + 2);  // pack size, resolutions, pixel type, pixel size
    std::uint16_t cmpCount = c.U16();
    c.Skip(2 + 4 + 4 + 4);  // component size, plane bytes, table, reserved
    Rect srcRect = c.R();
    Rect dstRect = c.R();
    c.Skip(2);  // transfer mode
    if (!c.ok || (cmpCount != 3 && cmpCount != 4)) return 0;
    std::int32_t height = bounds.Height();
    // Unpacked rows are stepped over without being drawn, and the result still counts as success
    // so the walk goes on behind them.
    if (packType == 1) {
        std::int64_t rows = std::int64_t(srcRect.bottom) - srcRect.top;
        if (rows < 0 || !c.Has(std::size_t(rowBytes) * std::size_t(rows))) return 0;
        c.Skip(std::size_t(rowBytes) * std::size_t(rows));
        return std::size_t(c.p - data);
    }
    if (packType != 3 && packType != 4) return 0;
    // The width comes from the row bytes, not the bounds, since that is what a row unpacks to: 400
    // bytes make 200 pixels in type 3 and 100 in type 4. It may exceed the bounds by up to 1024
    // pixels.
    std::int32_t width = std::int32_t(packType == 3 ? rowBytes / 2 : rowBytes / 4);
    if (width <= 0 || height <= 0 || height > 32767 || width > bounds.Width() + 1024) return 0;
    Point at = MapPoint(dstRect.left, dstRect.top, dest);
    gfx::BitmapInfo info;
    info.header.width = width;
    info.header.height = 1;
    info.header.bitCount = 24;
    info.header.xPelsPerMeter = info.header.yPelsPerMeter = 2800;
    std::uint32_t dibRow = gfx::DibRowBytes(width, 24);
    std::vector<std::uint8_t> planes(std::size_t(width) * cmpCount + 1000, 0);
    std::vector<std::uint8_t> dib(dibRow, 0);
    RowClip rc = ClipRow(at.x, width, clip);
    const gfx::ColorRef repl = gPict.replacement;
    for (std::int32_t y = 0; y < height; ++y) {
        std::size_t count = rowBytes > 250 ? c.U16() : (c.Has(1) ? *c.p++ : (c.ok = false, 0));
        if (!c.ok || !c.Has(count)) {
            // Data that ends inside a type 3 picture counts as used up, which keeps the rows drawn
            // so far and ends the walk normally. In type 4 it is a failure.
            if (packType == 3) return std::size_t(end - data);
            return 0;
        }
        const std::uint8_t* src = c.p;
        c.p += count;
        std::int32_t dy = at.y + y;
        if (dy < clip.top || dy >= clip.bottom || rc.width <= 0) continue;
        std::fill(dib.begin(), dib.end(), 0);
        if (packType == 3) {
            std::fill(planes.begin(), planes.begin() + std::ptrdiff_t(width) * 2, 0);
            UnpackWords(src, planes.data(), planes.data() + std::size_t(width) * 2, src + count);
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint32_t w = (std::uint32_t(planes[std::size_t(x) * 2]) << 8) | planes[std::size_t(x) * 2 + 1];
                // Stretches 5 bits to 8 by repeating the top bits at the bottom, so the ends of
                // the range are reached: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132 and 0
                // stays 0.
                auto c5 = [](std::uint32_t v) { return std::uint8_t((v * 8) | (v / 4)); };
                // Blue sits in the low five bits of the word and comes first in a 24-bit DIB
                // pixel, followed by green and red.
                dib[std::size_t(x) * 3] = c5(w & 31);
                dib[std::size_t(x) * 3 + 1] = c5((w >> 5) & 31);
                dib[std::size_t(x) * 3 + 2] = c5((w >> 10) & 31);
            }
        } else {
            std::size_t total = std::size_t(width) * cmpCount;
            std::fill(planes.begin(), planes.begin() + std::ptrdiff_t(total), 0);
            UnpackBits(src, planes.data(), planes.data() + total, src + count);
            // The components lie one after another, width bytes apiece. With four, the first is
            // ignored: for a width of 100, red starts at 100, green at 200 and blue at 300. With
            // three, red starts at 0.
            std::size_t first = cmpCount == 4 ? std::size_t(width) : 0;
            for (std::int32_t x = 0; x < width; ++x) {
                dib[std::size_t(x) * 3 + 2] = planes[first + std::size_t(x)];
                dib[std::size_t(x) * 3 + 1] = planes[first + std::size_t(width) + std::size_t(x)];
                dib[std::size_t(x) * 3] = planes[first + 2 * std::size_t(width) + std::size_t(x)];
            }
        }
        if (transparent)
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint8_t* p = &dib[std::size_t(x) * 3];
                // Just exact white is replaced. Type 3 pixels can match as well, because full
                // 5-bit components widen to 255.
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                    p[0] = gfx::BlueOf(repl);
                    p[1] = gfx::GreenOf(repl);
                    p[2] = gfx::RedOf(repl);
                }
            }
        dc.StretchDIBits(at.x + rc.skip, dy, rc.width, 1, rc.skip, 0, rc.width, 1, dib.data(), dib.size(), info,
                         gfx::DibColors::kRgb, gfx::kSrcCopy);
    }
    return std::size_t(c.p - data);
}

// Returns 0 when the walk ends, by the end opcode or by running out of data, and -1 when the
// header or a bitmap cannot be read. Rows drawn before a failure stay on the device.
int DrawPicture(gfx::DeviceContext& dc, const std::uint8_t* data, std::size_t size, const Rect& dest,
                const Rect& clip, bool transparent) {
    if (!data || size < 12) return -1;
    if (transparent) {
        // The button face colour is first rounded to one the device can show. It must be set
        // before the walk, since the decoders put it in place of white.
        gPict.replacement = gfx::PlainRgb(dc.GetNearestColor(gfx::GetSysColor(gfx::kColorBtnFace)));
        gPict.replacementIndex = Grfx::PaletteIndexOf(gPict.replacement);
    }
    const std::uint8_t* end = data + size;
    gPict.frame = ReadShortRect(data + 2);
    gPict.mapping = gPict.frame;
    // Behind the 2-byte size and the 8-byte frame comes the version opcode, stored as one byte
    // 0x11 or as the word 0x0011. In the second form the version number lies at offset 12, which
    // is why it is checked against the end below.
    const std::uint8_t* v = data + 10;
    const std::uint8_t* versionByte;
    if (v[0] == 0x11)
        versionByte = v + 1;
    else if (v[1] == 0x11)
        versionByte = v + 2;
    else
        return -1;
    if (versionByte >= end) return -1;
    int version = *versionByte;
    const std::uint8_t* p;
    if (version == 1) {
        p = versionByte + 1;
    } else if (version == 2) {
        // Version 2 goes on with FF, the header opcode 0C 00 and 24 bytes of header data: 28 bytes
        // counted from the version number, where the first opcode starts.
        if (end - versionByte < 28 || versionByte[1] != 0xFF || versionByte[2] != 0x0C || versionByte[3] != 0x00)
            return -1;
        const std::uint8_t* q = versionByte + 4;
        std::uint16_t hv = ReadBE16(q);
        // This header kind brings its own rectangle, in whose units the bitmap positions are
        // given, so it replaces the frame for mapping. With 0xFFFF the frame stays in use.
        if (hv == 0xFFFE)
            gPict.mapping = ReadShortRect(versionByte + 16);
        else if (hv != 0xFFFF)
            return -1;
        p = versionByte + 28;
    } else {
        return -1;
    }
    while (p < end) {
        std::uint16_t op;
        if (version == 2) {
            // Version 2 opcodes start at even offsets from the start of the data: after data that
            // ends at offset 41 the next one is at 42. Without this step every later opcode would
            // be misread.
            if ((p - data) & 1) ++p;
            if (end - p < 2) break;
            op = ReadBE16(p);
        } else {
            op = *p++;
        }
        if (op == 0xFF) return 0;
        std::size_t avail = std::size_t(end - p);
        std::size_t skip = 0;
        switch (op) {
        case 0x90:
        case 0x91:
        case 0x98:
        case 0x99: {
            std::size_t used = HandleBitmap(p, op, end, dc, dest, clip, transparent);
            if (used == 0) return -1;
            p += used;
            continue;
        }
        case 0x9A:
            // Pixel data is decoded only if it starts with 00 00 00 FF. Otherwise the opcode is
            // passed over by its length word.
            if (avail >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0xFF) {
                std::size_t used = DirectBitmap(p, dc, dest, clip, end, transparent);
                if (used == 0) return -1;
                p += used;
                continue;
            }
            skip = PictOpLength(op, p, end);
            break;
        case 0x01: {
            if (avail < 2) return 0;
            const std::uint8_t* q = p;
            // The size word includes itself, so it is the whole skip.
            skip = ReadBE16(q);
            break;
        }
        // In this opcode and the next three, a count byte follows a few fixed bytes: a count of 10
        // at offset 4 makes 15 bytes here. If the count is missing, avail + 1 exceeds what is left
        // and ends the walk.
        case 0x28: skip = avail > 4 ? 5 + std::size_t(p[4]) : avail + 1; break;
        case 0x29:
        case 0x2A: skip = avail > 1 ? 2 + std::size_t(p[1]) : avail + 1; break;
        case 0x2B: skip = avail > 2 ? 3 + std::size_t(p[2]) : avail + 1; break;
        case 0xA0: skip = 2; break;
        case 0xA1: {
            if (avail < 4) return 0;
            const std::uint8_t* q = p + 2;
            // Two bytes, a size word that does not count itself, then the data.
            skip = 4 + std::size_t(ReadBE16(q));
            break;
        }
        default: skip = PictOpLength(op, p, end); break;
        }
        if (skip > avail) return 0;  // a length past the end ends the walk as the data's end
        p += skip;
    }
    return 0;
}

// Draws a picture at its own size into a new bitmap compatible with `like`. Returns 0, -1 for
// unreadable data, or 6001 when the frame is refused or the bitmap or memory context cannot be
// made; out stays null unless the result is 0.
int RenderPicture(const std::uint8_t* data, std::size_t size, const gfx::DeviceContext& like,
                  gfx::SurfacePtr& out) {
    out.reset();
    if (!data || size < 10) return -1;
    Rect frame = ReadShortRect(data + 2);
    // A frame larger than 4096 x 4096 pixels is refused rather than allocated.
    if (frame.Width() <= 0 || frame.Height() <= 0 || std::int64_t(frame.Width()) * frame.Height() > (1 << 24))
        return 6001;
    gfx::SurfacePtr bitmap = like.CreateCompatibleBitmap(frame.Width(), frame.Height());
    auto mem = gfx::DeviceContext::CreateMemory(&like);
    if (!bitmap || !mem) return 6001;
    mem->SelectBitmap(bitmap);
    // The picture need not cover its frame, so the bitmap starts out white.
    mem->FillRect({0, 0, frame.Width(), frame.Height()}, gfx::GetStockBrush(gfx::kWhiteBrush));
    Rect dest{0, 0, frame.Width(), frame.Height()};
    if (int rc = DrawPicture(*mem, data, size, dest, dest, false); rc != 0) return rc;
    // Handed over last, so a picture that fails halfway never reaches the caller.
    out = std::move(bitmap);
    return 0;
}

// Drops the error code; a null result stands for any failure.
gfx::SurfacePtr MakeDeviceBitmap(const std::uint8_t* data, std::size_t size, const gfx::DeviceContext& screen) {
    gfx::SurfacePtr bitmap;
    RenderPicture(data, size, screen, bitmap);
    return bitmap;
}

gfx::SurfacePtr MakeDeviceBitmap(LBHandle picture, const gfx::DeviceContext& screen) {
    // The handle stays locked while its bytes are read through a raw pointer, and its earlier
    // state is given back afterwards. A handle that yields no pointer gives null.
    tw::foundation::HandleState state = 0;
    auto* p = static_cast<const std::uint8_t*>(tw::foundation::HLock(picture, &state));
    if (!p) return nullptr;
    gfx::SurfacePtr out = MakeDeviceBitmap(p, tw::foundation::GetHandleSize(picture), screen);
    tw::foundation::HUnlock(picture, state);
    return out;
}

// ---- colour icons ----

namespace {

// The parts of a colour icon. The three pointers lead into the caller's data and own nothing, so
// that data must outlive the record. Mask and one-bit icon have row bytes and bounds of their own,
// apart from those of the colour pixels.
struct CIcon {
    std::uint32_t pmRowBytes = 0;
    Rect bounds;
    int pixelSize = 0;
    std::uint32_t maskRowBytes = 0;
    Rect maskBounds;
    std::uint32_t iconRowBytes = 0;
    Rect iconBounds;
    const std::uint8_t* maskBits = nullptr;
    const std::uint8_t* iconBits = nullptr;
    std::vector<std::pair<std::uint16_t, gfx::ColorRef>> colours;
    const std::uint8_t* pixels = nullptr;
};

// Reads and checks a colour icon: every part must lie inside the data.
bool ParseCIcon(const std::uint8_t* data, std::size_t size, CIcon& ic) {
    if (!data) return false;
    Cursor c{data, data + size};
    // The fixed headers of the pixmap, the mask and the one-bit icon come first, 82 bytes
    // together. Behind them follow the mask bits, the icon bits, the colour table and the pixels,
    // in that order, so each part's size must be known to find the next.
    c.Skip(4);
    ic.pmRowBytes = c.U16() & 0x3FFF;
    ic.bounds = c.R();
    c.Skip(2 + 2 + 4 + 4 + 4 + 2);
    ic.pixelSize = c.U16();
    c.Skip(2 + 2 + 4 + 4 + 4);
    c.Skip(4);
    ic.maskRowBytes = c.U16() & 0x3FFF;
    ic.maskBounds = c.R();
    c.Skip(4);
    ic.iconRowBytes = c.U16() & 0x3FFF;
    ic.iconBounds = c.R();
    c.Skip(4);  // icon data
    if (!c.ok) return false;
    // An upside-down rectangle counts as no rows; a negative height would turn into a huge size.
    auto rows = [](const Rect& r) { return std::max(0, r.Height()); };
    std::size_t maskSize = std::size_t(ic.maskRowBytes) * std::size_t(rows(ic.maskBounds));
    std::size_t iconSize = std::size_t(ic.iconRowBytes) * std::size_t(rows(ic.iconBounds));
    if (!c.Has(maskSize)) return false;
    ic.maskBits = c.p;
    c.Skip(maskSize);
    if (!c.Has(iconSize)) return false;
    ic.iconBits = c.p;
    c.Skip(iconSize);
    c.Skip(4 + 2);
    std::uint32_t ctSize = c.U16();
    if (!c.ok || ctSize > 255 || !c.Has((ctSize + 1) * 8)) return false;
    for (std::uint32_t i = 0; i <= ctSize; ++i) {
        std::uint16_t value = c.U16();
        std::uint8_t r = std::uint8_t(c.U16() >> 8), g = std::uint8_t(c.U16() >> 8), b = std::uint8_t(c.U16() >> 8);
        // The value is kept with its colour, because CIconToBitmaps places icon colours by value,
        // whereas HandleBitmap places them in stored order.
        ic.colours.push_back({value, gfx::Rgb(r, g, b)});
    }
    std::int32_t w = ic.bounds.Width(), h = ic.bounds.Height();
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return false;
    // Together with the row bytes check in CIconToBitmaps, this keeps its pixel loops inside the
    // data.
    if (!c.Has(std::size_t(ic.pmRowBytes) * std::size_t(h))) return false;
    ic.pixels = c.p;
    return true;
}

bool PowerOfTwo(std::int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

bool GetCIconBounds(const std::uint8_t* data, std::size_t size, Rect& r) {
    // 82 bytes are the fixed headers that ParseCIcon reads, and the bounds start at offset 6,
    // after four bytes and the row bytes. The rectangle is moved to 0,0, and r is left alone on
    // failure.
    if (!data || size < 82) return false;
    Rect b = ReadShortRect(data + 6);
    if (b.Width() <= 0 || b.Height() <= 0) return false;
    r = Rect{0, 0, b.Width(), b.Height()};
    return true;
}

// Builds the colour bitmap and, if wanted, the mask. The low mode bits 3 turn the colours grey and
// 0x80 darkens them; both act on the colour table, so 24-bit pixels keep their colours. Gives
// nothing when the icon does not parse, has another depth or too short rows, or lacks a wanted
// mask.
std::optional<IconBitmaps> CIconToBitmaps(const std::uint8_t* data, std::size_t size, gfx::DeviceContext& dc,
                                          int mode, bool withMask) {
    CIcon ic;
    if (!ParseCIcon(data, size, ic)) return std::nullopt;
    int ps = ic.pixelSize;
    if (!(ps == 1 || ps == 2 || ps == 4 || ps == 8 || ps == 24)) return std::nullopt;
    std::int32_t w = ic.bounds.Width(), h = ic.bounds.Height();
    if (ic.pmRowBytes < (std::uint32_t(w) * std::uint32_t(ps) + 7) / 8) return std::nullopt;
    // 2-bit icons are always widened to 4 bits, one-bit icons only when their width is a power of
    // two.
    bool expand = ps == 2 || (ps == 1 && PowerOfTwo(w));
    int bits = expand ? 4 : ps;
    // Rows of the DIB are aligned to 4 bytes, whatever the icon's row bytes.
    std::uint32_t dibRow = gfx::DibRowBytes(w, bits);
    std::vector<std::uint8_t> dib(std::size_t(dibRow) * std::size_t(h), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = ic.pixels + std::size_t(ic.pmRowBytes) * std::size_t(y);
        // The height in the header is positive, so the DIB runs from the bottom up: the icon's top
        // row goes into the last one.
        std::uint8_t* dst = dib.data() + std::size_t(dibRow) * std::size_t(h - 1 - y);
        if (ps == 1 && expand) {
            Expand1To4(src, dst, w);
        } else if (ps == 2) {
            // Expand2To4 works in place, so the row is copied to a buffer large enough for both
            // its narrow and its widened form.
            std::vector<std::uint8_t> tmp(std::max<std::size_t>(dibRow, ic.pmRowBytes), 0);
            std::memcpy(tmp.data(), src, ic.pmRowBytes);
            Expand2To4(tmp.data(), w);
            std::memcpy(dst, tmp.data(), dibRow);
        } else if (ps == 24) {
            for (std::int32_t x = 0; x < w; ++x) {
                // The icon stores red, green, blue and the DIB wants blue, green, red.
                dst[x * 3] = src[x * 3 + 2];
                dst[x * 3 + 1] = src[x * 3 + 1];
                dst[x * 3 + 2] = src[x * 3];
            }
        } else {
            std::memcpy(dst, src, std::min<std::size_t>(dibRow, ic.pmRowBytes));
        }
    }
    bool palMode = PaletteMode(dc);
    gfx::BitmapInfo info;
    info.header.width = w;
    info.header.height = h;
    info.header.bitCount = std::uint16_t(bits);
    info.header.sizeImage = dibRow * std::uint32_t(h);
    info.header.xPelsPerMeter = info.header.yPelsPerMeter = 2800;
    if (ps <= 8) {
        std::uint32_t n = 1u << ps;
        info.header.clrUsed = n;
        info.colors.assign(n, palMode ? IndexQuad(Grfx::PaletteIndexOf(0)) : Quad(0));
        // A 4-bit DIB has 16 table entries. The added ones are black, like the first, and no pixel
        // refers to them, as widening keeps the values.
        if (expand) info.header.clrUsed = 16, info.colors.resize(16, info.colors[0]);
        for (const auto& [value, colour] : ic.colours) {
            // A colour whose value no pixel of this depth can have is left out; n still counts the
            // icon's own values, not the widened table.
            if (value >= n) continue;
            std::uint32_t r = gfx::RedOf(colour), g = gfx::GreenOf(colour), b = gfx::BlueOf(colour);
            if ((mode & 3) == 3) {
                // The weights add up to 7/8, so white turns into 63 + 127 + 31 = 221, a light
                // grey. Darkened as well, it becomes 165.
                std::uint32_t grey = r / 4 + g / 2 + b / 8;
                if (mode & 0x80) grey = grey * 3 / 4;
                r = g = b = grey;
            } else if (mode & 0x80) {
                r = r * 3 / 4;
                g = g * 3 / 4;
                b = b * 3 / 4;
            }
            gfx::ColorRef col = gfx::Rgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
            info.colors[value] = palMode ? IndexQuad(Grfx::PaletteIndexOf(col)) : Quad(col);
        }
    }
    PaletteScope scope(dc, palMode);
    IconBitmaps out;
    out.color = dc.CreateDIBitmap(dib.data(), dib.size(), info, palMode ? gfx::DibColors::kPal : gfx::DibColors::kRgb);
    if (!out.color) return std::nullopt;
    if (withMask) {
        // The mask is as wide as its row bytes allow, 4 bytes making 32 pixels, and so can be
        // wider than the icon.
        std::int32_t mw = std::int32_t(ic.maskRowBytes * 8), mh = ic.maskBounds.Height();
        if (mw <= 0 || mh <= 0) return std::nullopt;  // no mask, no icon
        out.mask = std::make_shared<gfx::Surface>(mw, mh, 1);
        // Flips the bits so that 0 marks the icon and 1 its surroundings, which is what the
        // drawing steps in PlotCIcon expect.
        for (std::int32_t y = 0; y < mh; ++y)
            for (std::uint32_t i = 0; i < ic.maskRowBytes; ++i)
                out.mask->Row(y)[i] = std::uint8_t(~ic.maskBits[std::size_t(y) * ic.maskRowBytes + i]);
    }
    return out;
}

// Gives the image a raised look on the button face colour. The pixel at 0,0 decides what is
// background; whatever differs from it counts as drawn. A set pixel at 5,5 leaves a highlight at
// 4,4 and a shadow at 5,5.
gfx::SurfacePtr MakeEmbossedBitmap(const gfx::Surface& image, const gfx::DeviceContext& dc) {
    std::int32_t w = image.Width(), h = image.Height();
    gfx::SurfacePtr out = dc.CreateCompatibleBitmap(w, h);
    if (w <= 0 || h <= 0) return out;
    std::uint32_t background = image.GetPixel(0, 0);
    auto set = [&](std::int32_t x, std::int32_t y) { return image.GetPixel(x, y) != background; };
    auto mem = gfx::DeviceContext::CreateMemory(&dc);
    mem->SelectBitmap(out);
    std::uint32_t face = mem->ValueOf(gfx::GetSysColor(gfx::kColorBtnFace));
    std::uint32_t hilite = mem->ValueOf(gfx::GetSysColor(gfx::kColorBtnHighlight));
    std::uint32_t shadow = mem->ValueOf(gfx::GetSysColor(gfx::kColorBtnShadow));
    out->Clear(face);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (x + 1 < w && y + 1 < h && set(x + 1, y + 1)) out->SetPixel(x, y, hilite);  // shifted up and left
    // The shadow pass must come second, so that it covers highlights falling on the shape itself.
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            if (set(x, y)) out->SetPixel(x, y, shadow);
    return out;
}

// Draws the icon at the top left of r, cut to r but never scaled. Mode 4 embosses the one-bit
// icon; other modes use the colour pixels and the mask. False when the icon cannot be read or its
// bitmaps cannot be made.
bool PlotCIcon(const Rect& r, const std::uint8_t* data, std::size_t size, gfx::DeviceContext& dc, int mode) {
    if (mode == 4) {
        CIcon ic;
        if (!ParseCIcon(data, size, ic)) return false;
        std::int32_t w = ic.iconBounds.Width(), h = ic.iconBounds.Height();
        // The row must hold w pixels, since the loop below reads bits by x up to the width.
        if (w <= 0 || h <= 0 || ic.iconRowBytes * 8 < std::uint32_t(w)) return false;
        gfx::Surface oneBit(w, h, 1);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint8_t b = ic.iconBits[std::size_t(y) * ic.iconRowBytes + std::size_t(x >> 3)];
                oneBit.SetPixel(x, y, ((b >> (7 - (x & 7))) & 1) ? 0 : 1);  // inverted
            }
        gfx::SurfacePtr emb = MakeEmbossedBitmap(oneBit, dc);
        auto mem = gfx::DeviceContext::CreateMemory(&dc);
        mem->SelectBitmap(emb);
        dc.BitBlt(r.left, r.top, std::min(w, r.Width()), std::min(h, r.Height()), mem.get(), 0, 0, gfx::kSrcCopy);
        return true;
    }
    auto bm = CIconToBitmaps(data, size, dc, mode, true);
    if (!bm) return false;
    std::int32_t w = std::min(bm->color->Width(), r.Width()), h = std::min(bm->color->Height(), r.Height());
    // An empty target leaves nothing to draw, which counts as success.
    if (w <= 0 || h <= 0) return true;
    auto colour = gfx::DeviceContext::CreateMemory(&dc);
    colour->SelectBitmap(bm->color);
    auto mask = gfx::DeviceContext::CreateMemory(&dc);
    mask->SelectBitmap(bm->mask);
    auto draw = [&](gfx::DeviceContext& target, std::int32_t x, std::int32_t y) {
        // The one-bit mask takes its colours from the target: black text for 0 bits, white
        // background for 1 bits. The old colours are restored so the caller's context is
        // unchanged.
        gfx::ColorRef t = target.SetTextColor(0), b = target.SetBkColor(gfx::Rgb(255, 255, 255));
        // Three steps draw just the masked shape. Inside it the AND clears the target and the
        // second XOR puts in the icon's pixel. Outside, the AND with white changes nothing and the
        // second XOR undoes the first, bringing the old pixel back.
        target.BitBlt(x, y, w, h, colour.get(), 0, 0, gfx::kSrcInvert);
        target.BitBlt(x, y, w, h, mask.get(), 0, 0, gfx::kSrcAnd);
        target.BitBlt(x, y, w, h, colour.get(), 0, 0, gfx::kSrcInvert);
        target.SetTextColor(t);
        target.SetBkColor(b);
    };
    if (Grfx::IsPrinting()) {
        // The XOR steps need the pixels already on the target, so for printing they run on a white
        // page in memory and the printer gets a plain copy. The icon's surroundings therefore
        // print white.
        auto page = gfx::DeviceContext::CreateMemory(&dc);
        page->SelectBitmap(dc.CreateCompatibleBitmap(bm->color->Width(), bm->color->Height()));
        page->FillRect({0, 0, bm->color->Width(), bm->color->Height()}, gfx::GetStockBrush(gfx::kWhiteBrush));
        draw(*page, 0, 0);
        dc.BitBlt(r.left, r.top, w, h, page.get(), 0, 0, gfx::kSrcCopy);
    } else {
        draw(dc, r.left, r.top);
    }
    return true;
}

// Keeps the handle locked while the icon's bytes are read and then restores its state; false when
// the handle yields no pointer.
bool PlotCIcon(const Rect& r, LBHandle icon, gfx::DeviceContext& dc, int mode) {
    tw::foundation::HandleState state = 0;
    auto* p = static_cast<const std::uint8_t*>(tw::foundation::HLock(icon, &state));
    if (!p) return false;
    bool drew = PlotCIcon(r, p, tw::foundation::GetHandleSize(icon), dc, mode);
    tw::foundation::HUnlock(icon, state);
    return drew;
}

}  // namespace tw::framework
