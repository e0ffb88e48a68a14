/*
 * Turns the bytes of a Windows bitmap into 32-bit pixels of the form 0x00RRGGBB, with the top row
 * first in memory whichever way the file stores its rows. ReadInfo checks the header and fixes
 * where the palette and the pixel data lie; Decode relies on those checks, reads the palette and
 * then takes either the run-length path or the plain row path. Both write through Picture, which
 * also records the finished rows, so a file that breaks off still yields the rows before the break
 * along with its status.
 */
#include "tw/viewers/BmpDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tw::viewers {

namespace {

// The top byte is cast first because a value of 0x80 or more shifted by 24 would not fit a signed
// int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// One colour channel of a bit-field mask: its field scaled to 8 bits by repeating its bits
// (a 5-bit 3 gives 24), the top 8 bits of wider fields.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int width = 0;
    // Narrow fields are moved to the top and copied down until 8 bits are filled, so full scale
    // stays full: 5-bit 31 becomes 248 | 7 = 255. The test for width 0 also matters to the loop,
    // which would not end if filled grew by 0.
    std::uint32_t Of(std::uint32_t v) const {
        if (width == 0) return 0;
        std::uint32_t x = (v & mask) >> shift;
        if (width >= 8) return (x >> (width - 8)) & 0xFF;
        std::uint32_t r = x << (8 - width);
        for (int filled = width; filled < 8; filled += width) r |= r >> width;
        return r & 0xFF;
    }
    // The field runs from the lowest to the highest set bit: 0x07E0 gives shift 5 and width 6. A
    // zero mask must return early, as its shift would be 32, which is undefined for a 32-bit
    // value.
    static Channel From(std::uint32_t mask) {
        Channel c;
        if (mask == 0) return c;
        c.mask = mask;
        c.shift = std::countr_zero(mask);
        c.width = std::bit_width(mask >> c.shift);
        return c;
    }
};

// The pixels decoded so far, and how many rows of the file are done.
class Picture {
public:
    // Needs out.info filled in beforehand, and out.pixels sized before Row is used.
    Picture(BmpPicture& out) : out_(out), w_(out.info.width), h_(out.info.height) {}
    std::uint32_t* Row(std::uint32_t fileRow) {
        std::uint32_t y = out_.info.topDown ? fileRow : h_ - 1 - fileRow;
        return out_.pixels.data() + std::size_t(y) * w_;
    }
    // Bottom-up files fill the picture from below, so the finished rows lie at its end: 2 of 5
    // rows give firstRow 3.
    void Done(std::uint32_t fileRows) {
        out_.rowCount = fileRows;
        out_.firstRow = out_.info.topDown ? 0 : h_ - fileRows;
    }

private:
    BmpPicture& out_;
    std::uint32_t w_, h_;
};

BmpStatus DecodeRle(const std::uint8_t* data, std::size_t size, const std::uint32_t* palette,
                    BmpPicture& out) {
    const BmpInfo& info = out.info;
    const bool four = info.compression == kRle4;
    const std::uint32_t w = std::uint32_t(info.width), h = std::uint32_t(info.height);
    Picture pic(out);
    // Runs may skip pixels by deltas, short lines or an early end; those keep palette entry 0.
    for (std::uint32_t& p : out.pixels) p = palette[0];
    std::size_t at = info.dataOffset;
    std::uint32_t x = 0, row = 0;
    auto put = [&](std::uint32_t index) { pic.Row(row)[x++] = palette[index & 0xFF]; };
    while (row < h) {
        // at never passes size: ReadInfo bounds the offset and each advance below is checked or
        // clamped. Without that this unsigned subtraction would wrap. Likewise x stays at most w,
        // which w - x relies on.
        if (size - at < 2) {
            pic.Done(row);
            return BmpStatus::kTruncated;
        }
        std::uint32_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // Pixels past the row are dropped: encoders run rows out to their padding.
            std::uint32_t n = std::min(count, w - x);
            // With 4 bits the two halves of value alternate, high half first: count 3 with 0x12
            // draws 1, 2, 1.
            for (std::uint32_t i = 0; i < n; ++i)
                put(four ? ((i & 1) ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            ++row;
            x = 0;
            pic.Done(row);
        } else if (value == 1) {  // end of bitmap
            // Rows not reached count as done, since they already hold palette entry 0.
            pic.Done(h);
            return BmpStatus::kOk;
        } else if (value == 2) {  // delta
            if (size - at < 2) {
                pic.Done(row);
                return BmpStatus::kTruncated;
            }
            std::uint32_t dx = data[at], dy = data[at + 1];
            at += 2;
            // A delta may land just past the last row only with dx 0, which ends the loop as a
            // complete picture. Any other landing there, or beyond the row's right edge, is a bad
            // run.
            if (dx > w - x || dy > h - row || (dy == h - row && dx > 0)) {
                pic.Done(row);
                return BmpStatus::kBadRun;
            }
            x += dx;
            row += dy;
            pic.Done(row);
        } else {  // absolute run of `value` pixels, padded to a word
            // Five 4-bit pixels take 3 bytes, padded to 4.
            std::size_t bytes = four ? (value + 1) / 2 : value;
            std::size_t padded = (bytes + 1) & ~std::size_t(1);
            // Only the pixel bytes have to be present. A final run may lack its padding byte, so
            // the advance below is clamped to what is left.
            if (size - at < bytes) {
                pic.Done(row);
                return BmpStatus::kTruncated;
            }
            std::uint32_t n = std::min(value, w - x);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t b = four ? data[at + i / 2] : data[at + i];
                put(four ? ((i & 1) ? b & 0xF : b >> 4) : b);
            }
            at += std::min(padded, size - at);
        }
    }
    pic.Done(h);
    return BmpStatus::kOk;
}

}  // namespace

BmpStatus BmpDecoder::ReadInfo(const std::uint8_t* data, std::size_t size, BmpInfo& info) {
    info = BmpInfo{};
    // 18 bytes cover the 14-byte file header and the header size field after it, the first thing
    // read below.
    if (size < 18 || data[0] != 'B' || data[1] != 'M') return BmpStatus::kNotBmp;
    info.headerSize = U32(data + 14);
    if (info.headerSize != 12 && info.headerSize != 40 && info.headerSize != 108 && info.headerSize != 124)
        return BmpStatus::kNotBmp;
    if (size < 14 + std::size_t(info.headerSize)) return BmpStatus::kNotBmp;
    const std::uint8_t* h = data + 14;
    const bool core = info.headerSize == 12;
    std::int64_t height;
    std::uint32_t used = 0;
    if (core) {
        info.width = U16(h + 4);
        height = U16(h + 6);
        info.bitCount = U16(h + 10);
    } else {
        info.width = std::int32_t(U32(h + 4));
        height = std::int32_t(U32(h + 8));
        info.bitCount = U16(h + 14);
        info.compression = U32(h + 16);
        used = U32(h + 32);
    }
    // INT32_MIN is refused because its positive value, 2147483648, does not fit info.height.
    if (info.width <= 0 || height == 0 || height == INT32_MIN) return BmpStatus::kBadHeader;
    info.topDown = height < 0;
    info.height = std::int32_t(height < 0 ? -height : height);
    switch (info.bitCount) {
    case 1: case 4: case 8: case 24: break;
    case 16: case 32: if (core) return BmpStatus::kBadHeader; break;
    default: return BmpStatus::kBadHeader;
    }
    switch (info.compression) {
    case kRgb: break;
    case kRle8: if (info.bitCount != 8) return BmpStatus::kBadHeader; break;
    case kRle4: if (info.bitCount != 4) return BmpStatus::kBadHeader; break;
    case kBitFields: if (info.bitCount != 16 && info.bitCount != 32) return BmpStatus::kBadHeader; break;
    default: return BmpStatus::kBadHeader;
    }
    // Three 4-byte masks follow a 40-byte header before any palette; the 108 and 124 byte headers
    // hold the masks inside themselves. Decode works out the same position, so the two must change
    // together.
    std::uint64_t tableAt = 14 + std::uint64_t(info.headerSize);
    if (info.compression == kBitFields && info.headerSize == 40) tableAt += 12;
    if (info.bitCount <= 8) {
        // Decode's palette has 256 entries, so a larger count would overrun it. A count of 0 means
        // the full table, 16 colours for 4 bits.
        if (used > 256) return BmpStatus::kBadHeader;
        info.colourCount = used ? used : 1u << info.bitCount;
    }
    std::uint64_t tableEnd = tableAt + std::uint64_t(info.colourCount) * (core ? 3 : 4);
    if (tableEnd > size) return BmpStatus::kBadHeader;
    std::uint32_t offBits = U32(data + 10);
    if (offBits > size) return BmpStatus::kBadHeader;
    // An offset of 0 is taken to mean that the pixels follow the palette directly.
    info.dataOffset = offBits ? offBits : std::uint32_t(tableEnd);
    return BmpStatus::kOk;
}

BmpPicture BmpDecoder::Decode(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels) {
    BmpPicture out;
    out.status = ReadInfo(data, size, out.info);
    if (out.status != BmpStatus::kOk) return out;
    const BmpInfo& info = out.info;
    const std::uint32_t w = std::uint32_t(info.width), h = std::uint32_t(info.height);
    // The product is taken in 64 bits and checked before memory is allocated; a refused picture
    // still carries its info.
    if (std::uint64_t(w) * h > maxPixels) {
        out.status = BmpStatus::kTooLarge;
        return out;
    }
    out.pixels.assign(std::size_t(w) * h, 0);
    std::uint32_t palette[256] = {};
    const bool core = info.headerSize == 12;
    std::size_t tableAt = 14 + info.headerSize + (info.compression == kBitFields && info.headerSize == 40 ? 12 : 0);
    for (std::uint32_t i = 0; i < info.colourCount; ++i) {
        const std::uint8_t* e = data + tableAt + i * (core ? 3 : 4);
        palette[i] = (std::uint32_t(e[2]) << 16) | (e[1] << 8) | e[0];
    }
    if (info.compression == kRle8 || info.compression == kRle4) {
        out.status = DecodeRle(data, size, palette, out);
        return out;
    }
    Channel red, green, blue;
    if (info.compression == kBitFields) {
        // Offset 54 serves every header that gets here: the masks follow a 40-byte header or lie
        // at that place inside a longer one.
        const std::uint8_t* m = data + 14 + 40;
        red = Channel::From(U32(m));
        green = Channel::From(U32(m + 4));
        blue = Channel::From(U32(m + 8));
    } else if (info.bitCount == 16) {
        red = Channel::From(0x7C00);
        green = Channel::From(0x03E0);
        blue = Channel::From(0x001F);
    }
    Picture pic(out);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits use 15 bytes and take 16. The check in the
    // loop asks only for the used bytes, so the last row may lack its padding.
    const std::uint64_t rowBytes = ((std::uint64_t(info.bitCount) * w + 31) / 32) * 4;
    const std::uint64_t usedBytes = (std::uint64_t(info.bitCount) * w + 7) / 8;
    const std::uint8_t* bits = data + info.dataOffset;
    const std::uint64_t avail = size - info.dataOffset;
    const int bpp = info.bitCount;
    for (std::uint32_t r = 0; r < h; ++r) {
        if (std::uint64_t(r) * rowBytes + usedBytes > avail) {
            pic.Done(r);
            out.status = BmpStatus::kTruncated;
            return out;
        }
        const std::uint8_t* s = bits + std::uint64_t(r) * rowBytes;
        std::uint32_t* d = pic.Row(r);
        switch (bpp) {
        case 1:
            // The leftmost pixel is the high bit: x = 10 reads bit 5 of the second byte.
            for (std::uint32_t x = 0; x < w; ++x) d[x] = palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (std::uint32_t x = 0; x < w; ++x) d[x] = palette[(x & 1) ? s[x >> 1] & 0xF : s[x >> 1] >> 4];
            break;
        case 8:
            for (std::uint32_t x = 0; x < w; ++x) d[x] = palette[s[x]];
            break;
        case 24:
            for (std::uint32_t x = 0; x < w; ++x, s += 3) d[x] = (std::uint32_t(s[2]) << 16) | (s[1] << 8) | s[0];
            break;
        case 16:
            for (std::uint32_t x = 0; x < w; ++x, s += 2) {
                std::uint32_t v = U16(s);
                d[x] = (red.Of(v) << 16) | (green.Of(v) << 8) | blue.Of(v);
            }
            break;
        case 32:
            // Without masks the fourth byte of each pixel is ignored.
            if (info.compression == kRgb) {
                for (std::uint32_t x = 0; x < w; ++x, s += 4) d[x] = (std::uint32_t(s[2]) << 16) | (s[1] << 8) | s[0];
            } else {
                for (std::uint32_t x = 0; x < w; ++x, s += 4) {
                    std::uint32_t v = U32(s);
                    d[x] = (red.Of(v) << 16) | (green.Of(v) << 8) | blue.Of(v);
                }
            }
            break;
        }
    }
    pic.Done(h);
    out.status = BmpStatus::kOk;
    return out;
}

}  // namespace tw::viewers
