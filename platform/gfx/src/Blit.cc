// Blits between surfaces and from and to device-independent bitmaps.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Paint.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::platform::gfx {

namespace {

// Copies pixels between device contexts and to and from DIBs, converting formats, scaling,
// mirroring and applying raster operations on the way. BitBlt, StretchBlt and StretchDIBits turn
// their rectangles into device corners and hand them to one shared loop, StretchCore, which works
// through the painter's clip rectangles. Corner pairs are passed unsorted, because their order
// carries the mirroring. Blits between contexts first choose a SourceConversion; DIB input is
// instead decoded by DibToSurface into the target's format, so its values need no further
// conversion. GetDIBits goes the other way and writes a surface out as DIB rows.
Rect Normalized(Rect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Converts raw values of one format to the nearest raw values of another,
// remembering colours already matched.
class ColorMatcher {
public:
    // Keeps a reference to the surface, which must outlive the matcher. Cached values hold only
    // while that surface's colour table stays the same, so a matcher is made afresh for each blit.
    explicit ColorMatcher(const Surface& dst) : dst_(dst) {}
    std::uint32_t operator()(ColorRef c) {
        c = PlainRgb(c);
        // At 32 bits the value follows directly from the colour, so a cache lookup would gain
        // nothing.
        if (dst_.Depth() == 32) return dst_.ValueOfColor(c);
        auto it = cache_.find(c);
        if (it != cache_.end()) return it->second;
        std::uint32_t v = dst_.ValueOfColor(c);
        // The cap bounds memory on sources with many colours; past it, new colours are still
        // matched, but searched for again each time they occur.
        if (cache_.size() < 65536) cache_.emplace(c, v);
        return v;
    }

private:
    const Surface& dst_;
    std::unordered_map<ColorRef, std::uint32_t> cache_;
};

// How source pixels become destination values in a blit between contexts.
struct SourceConversion {
    enum Kind { kIdentity, kTable, kToMono, kNearest } kind = kIdentity;
    std::vector<std::uint32_t> table;
    std::uint32_t monoBack = 0;
    // Both pointers are borrowed: the source surface and the matcher must live as long as the
    // conversion is used.
    const Surface* src = nullptr;
    ColorMatcher* matcher = nullptr;

    std::uint32_t operator()(std::uint32_t v) const {
        switch (kind) {
        case kIdentity: return v;
        // The mask keeps the index inside the table, which works only because the table size is a
        // power of two: 2 entries give mask 1, 16 give 15.
        case kTable: return table[v & (table.size() - 1)];
        case kToMono: return v == monoBack ? 1u : 0u;
        case kNearest: return (*matcher)(src->ColorOfValue(v));
        }
        return v;
    }
};

// Picks the cheapest conversion that fits, and the order of the tests matters. Equal formats come
// first, so a one-bit source with the same colour table copies raw values and ignores the text and
// background colours. The one-bit source test precedes the one-bit destination test, so between
// two one-bit surfaces with different tables the destination's colours decide.
SourceConversion MakeConversion(const DeviceContext& dst, const DeviceContext& srcDc, const Surface& src,
                                ColorMatcher& matcher) {
    SourceConversion c;
    const Surface& d = *dst.Target();
    c.src = &src;
    c.matcher = &matcher;
    if (src.SameFormat(d)) return c;
    if (src.Depth() == 1) {
        // One-bit sources take the destination's text colour for 0 and background colour for 1.
        c.kind = SourceConversion::kTable;
        c.table = {dst.ValueOf(dst.TextColor()), dst.ValueOf(dst.BkColor())};
        return c;
    }
    if (d.Depth() == 1) {
        // Pixels of the source's background colour become 1 (white), all others 0.
        c.kind = SourceConversion::kToMono;
        // The background colour comes from the source context and is expressed as a raw source
        // value, since operator() compares it with unconverted source pixels.
        c.monoBack = srcDc.ValueOf(srcDc.BkColor());
        return c;
    }
    if (src.Depth() <= 8) {
        c.kind = SourceConversion::kTable;
        // Matching each table entry once up front leaves only a table lookup per pixel.
        for (const PaletteEntry& e : src.ColorTable()) c.table.push_back(matcher(Rgb(e.red, e.green, e.blue)));
        return c;
    }
    // Only a 32-bit source going to a 4- or 8-bit destination gets here; it has no table to
    // convert in advance, so each pixel goes through the matcher and its cache.
    c.kind = SourceConversion::kNearest;
    return c;
}

// Maps each destination index along one axis to a source index (or -1 outside the source).
std::vector<std::int32_t> AxisMap(std::int32_t dFrom, std::int32_t dTo, std::int32_t sFrom, std::int32_t sTo,
                                  std::int32_t lo, std::int32_t hi, std::int32_t sLimit) {
    // The sign of each extent gives the direction, and a mirrored range starts one pixel below its
    // from edge. Stretching source 0..2 over destination 0..4 gives 0, 0, 1, 1; with the
    // destination running from 4 to 0, pixel 3 has t = 0 and the result is 1, 1, 0, 0.
    std::int32_t dw = dTo - dFrom, sw = sTo - sFrom;
    std::int32_t n = std::abs(dw);
    std::int32_t dMin = std::min(dFrom, dTo);
    std::vector<std::int32_t> out(std::size_t(std::max(0, hi - lo)), -1);
    if (n == 0 || sw == 0) return out;
    // Only the clipped span lo..hi is filled in, but t is measured from the unclipped edge, so
    // neighbouring clip rectangles sample the source on the same grid.
    for (std::int32_t p = std::max(lo, dMin); p < std::min(hi, dMin + n); ++p) {
        std::int64_t t = dw > 0 ? p - dFrom : dFrom - 1 - p;
        // The product is formed in 64 bits because two 32-bit extents can overflow 32 bits; the
        // division rounds down, so shrinking drops source pixels rather than blending them.
        std::int64_t u = t * std::abs(sw) / n;
        std::int64_t s = sw > 0 ? sFrom + u : sFrom - 1 - u;
        out[std::size_t(p - lo)] = (s >= 0 && s < sLimit) ? std::int32_t(s) : -1;
    }
    return out;
}

// The shared blit: destination device rectangle from a to b (either order), source device
// rectangle from c to d, source values converted by conv.
void StretchCore(Painter& p, const BrushValues& pat, Point a, Point b, const Surface& src, Point c, Point d,
                 const SourceConversion& conv, Rop3 rop) {
    Surface& dst = p.Target();
    Rect dr = Normalized(Rect{a.x, a.y, b.x, b.y});
    const std::uint32_t mask = dst.ValueMask();
    // True only when both axes keep their size and run forwards; a mirrored blit of equal size
    // still needs the axis maps.
    bool straight = (b.x - a.x) == (d.x - c.x) && (b.y - a.y) == (d.y - c.y) && b.x > a.x && b.y > a.y;
    for (const Rect& clip : p.Clip()) {
        Rect r = dr.Intersect(clip);
        if (r.IsEmpty()) continue;
        // One- and four-bit pixels share bytes, so they cannot be copied by byte offset and take
        // the general path below.
        if (straight && rop == kSrcCopy && conv.kind == SourceConversion::kIdentity &&
            (dst.Depth() == 32 || dst.Depth() == 8)) {
            // Same format, same size: rows copy as bytes.
            std::int32_t sx0 = c.x + (r.left - a.x), sy0 = c.y + (r.top - a.y);
            std::int32_t x0 = r.left, x1 = r.right;
            // Columns left of the source are skipped and their destination pixels stay as they
            // were: with sx0 = -3 and x0 = 10, copying starts at source column 0 and destination
            // column 13.
            if (sx0 < 0) { x0 -= sx0; sx0 = 0; }
            x1 = std::min(x1, x0 + (src.Width() - sx0));
            if (x1 <= x0) continue;
            int bpp = dst.Depth() / 8;
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                std::int32_t sy = sy0 + (y - r.top);
                if (sy < 0 || sy >= src.Height()) continue;
                std::memmove(dst.Row(y) + std::size_t(x0) * bpp, src.Row(sy) + std::size_t(sx0) * bpp,
                             std::size_t(x1 - x0) * bpp);
            }
            continue;
        }
        // A solid brush has one value for every pixel, so pat.value can stand in for the per-pixel
        // pat.At of the general path.
        if (straight && conv.kind == SourceConversion::kIdentity && dst.Depth() == 32 && pat.solid) {
            // Same format, same size, 32 bits: combine words in place.
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                std::int32_t sy = c.y + (y - a.y);
                if (sy < 0 || sy >= src.Height()) continue;
                auto* dp = reinterpret_cast<std::uint32_t*>(dst.Row(y));
                const auto* sp = reinterpret_cast<const std::uint32_t*>(src.Row(sy));
                for (std::int32_t x = r.left; x < r.right; ++x) {
                    std::int32_t sx = c.x + (x - a.x);
                    if (sx < 0 || sx >= src.Width()) continue;
                    dp[x] = ApplyRop3(rop, pat.value, sp[sx], dp[x], mask);
                }
            }
            continue;
        }
        // General path: any depth, scale, mirroring or pattern. The maps are built per clip
        // rectangle and indexed relative to its left and top; an entry of -1 leaves the
        // destination pixel unchanged.
        std::vector<std::int32_t> xs = AxisMap(a.x, b.x, c.x, d.x, r.left, r.right, src.Width());
        std::vector<std::int32_t> ys = AxisMap(a.y, b.y, c.y, d.y, r.top, r.bottom, src.Height());
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            std::int32_t sy = ys[std::size_t(y - r.top)];
            if (sy < 0) continue;
            for (std::int32_t x = r.left; x < r.right; ++x) {
                std::int32_t sx = xs[std::size_t(x - r.left)];
                if (sx < 0) continue;
                std::uint32_t s = conv(src.GetPixel(sx, sy));
                // A plain copy needs neither the pattern nor the old destination value, so both
                // reads are skipped.
                std::uint32_t v = rop == kSrcCopy ? s : ApplyRop3(rop, pat.At(x, y), s, dst.GetPixel(x, y), mask);
                dst.SetPixel(x, y, v);
            }
        }
    }
}

// Converts the rows [top, top + rows) (top-down numbering) of a DIB into a surface of the
// destination's format.
bool DibToSurface(const DeviceContext& dc, const void* bits, std::size_t bitsSize, const BitmapInfo& info,
                  DibColors usage, std::int32_t left, std::int32_t top, std::int32_t cols, std::int32_t rows,
                  Surface& out) {
    // Pixel (left, top) of the DIB lands at (0, 0) of out. Returns false for an unsupported header
    // or too little data, before anything is written; rows and columns outside the DIB are skipped
    // and leave out unchanged.
    const BitmapInfoHeader& h = info.header;
    int bc = h.bitCount;
    if (h.compression != 0 || h.width <= 0 || h.height == 0 || h.height == INT32_MIN ||
        !(bc == 1 || bc == 4 || bc == 8 || bc == 16 || bc == 24 || bc == 32))
        return false;
    std::int32_t height = std::abs(h.height);
    std::uint64_t rowBytes = DibRowBytes(h.width, bc);
    // Requires data for the whole DIB, not just the rows asked for, so every row offset computed
    // below stays inside bits. The product is 64 bits wide so that large headers cannot wrap it.
    if (bits == nullptr || rowBytes * std::uint64_t(height) > bitsSize) return false;
    const auto* base = static_cast<const std::uint8_t*>(bits);
    const Surface& target = *dc.Target();
    ColorMatcher matcher(target);
    std::vector<std::uint32_t> table;
    if (bc <= 8) {
        // Sized for every index the bit count can express, so pixel lookups need no range check;
        // indexes without a colour in the header's table become value 0.
        table.assign(std::size_t(1) << bc, 0);
        std::uint32_t n = std::min<std::uint32_t>(DibColorCount(h), std::uint32_t(info.colors.size()));
        for (std::uint32_t i = 0; i < n && i < table.size(); ++i) {
            const RgbQuad& q = info.colors[i];
            // Palette entries are resolved through the context rather than the matcher: green 1
            // and blue 2 make index 258.
            table[i] = usage == DibColors::kPal ? dc.ValueOf(PaletteIndex(std::uint16_t((q.green << 8) | q.blue)))
                                                : matcher(Rgb(q.red, q.green, q.blue));
        }
    }
    for (std::int32_t y = 0; y < rows; ++y) {
        std::int32_t ty = top + y;
        if (ty < 0 || ty >= height) continue;
        // Turns the top-down row number into a storage position: in a bottom-up DIB of 10 rows,
        // the top row 0 is stored as row 9.
        std::int32_t stored = h.height > 0 ? height - 1 - ty : ty;
        const std::uint8_t* row = base + rowBytes * std::uint64_t(stored);
        for (std::int32_t x = 0; x < cols; ++x) {
            std::int32_t sx = left + x;
            if (sx < 0 || sx >= h.width) continue;
            std::uint32_t v;
            switch (bc) {
            // The leftmost pixel is in the high bit: column 10 is byte 1, shifted right by 5.
            case 1: v = table[(row[sx >> 3] >> (7 - (sx & 7))) & 1]; break;
            case 4: v = table[(row[sx >> 1] >> ((sx & 1) ? 0 : 4)) & 15]; break;
            case 8: v = table[row[sx]]; break;
            case 16: {
                std::uint32_t w = row[sx * 2] | (row[sx * 2 + 1] << 8);
                // Widens 5 bits to 8 by repeating the top bits at the bottom, so that full
                // intensity stays full: 31 becomes 255 and 16 becomes 132.
                auto c5 = [](std::uint32_t c) { return std::uint8_t((c << 3) | (c >> 2)); };
                v = matcher(Rgb(c5((w >> 10) & 31), c5((w >> 5) & 31), c5(w & 31)));
                break;
            }
            case 24: v = matcher(Rgb(row[sx * 3 + 2], row[sx * 3 + 1], row[sx * 3])); break;
            default: v = matcher(Rgb(row[sx * 4 + 2], row[sx * 4 + 1], row[sx * 4])); break;
            }
            out.SetPixel(x, y, v);
        }
    }
    return true;
}

}  // namespace

bool DeviceContext::BitBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const DeviceContext* src,
                           std::int32_t sx, std::int32_t sy, Rop3 rop) {
    // Without a source operand the work is a pattern fill, so src may be null for such operations.
    if (!RopUsesSource(rop)) return PatBlt(x, y, w, h, rop);
    if (!src) return false;
    Point a = LogicalToDevice({x, y}), b = LogicalToDevice({x + w, y + h});
    Point c = src->LogicalToDevice({sx, sy});
    // Without scaling the source keeps the destination's device size.
    Point d{c.x + (b.x - a.x), c.y + (b.y - a.y)};
    // When either context has another map mode, the source's far corner goes through the source's
    // own mapping, and the two device sizes may then differ, which makes StretchCore scale.
    if (s_.mapMode != kMmText || src->s_.mapMode != kMmText) d = src->LogicalToDevice({sx + w, sy + h});
    Painter p(*this);
    BrushValues pat = p.Resolve(s_.brush);
    SurfacePtr source = src->target_;
    // A blit within one surface reads from a copy; otherwise, where the rectangles overlap, pixels
    // already written would be read again as source.
    if (source == target_) source = std::make_shared<Surface>(*target_);
    ColorMatcher matcher(*target_);
    SourceConversion conv = MakeConversion(*this, *src, *source, matcher);
    StretchCore(p, pat, a, b, *source, c, d, conv, rop);
    return true;
}

bool DeviceContext::StretchBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                               const DeviceContext* src, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                               std::int32_t sh, Rop3 rop) {
    if (!RopUsesSource(rop)) return PatBlt(x, y, w, h, rop);
    if (!src) return false;
    Point a = LogicalToDevice({x, y}), b = LogicalToDevice({x + w, y + h});
    // Both source corners are mapped separately, so negative widths or heights on either side
    // reach StretchCore as reversed corners and mirror the image.
    Point c = src->LogicalToDevice({sx, sy}), d = src->LogicalToDevice({sx + sw, sy + sh});
    Painter p(*this);
    BrushValues pat = p.Resolve(s_.brush);
    SurfacePtr source = src->target_;
    if (source == target_) source = std::make_shared<Surface>(*target_);
    ColorMatcher matcher(*target_);
    SourceConversion conv = MakeConversion(*this, *src, *source, matcher);
    StretchCore(p, pat, a, b, *source, c, d, conv, rop);
    return true;
}

int DeviceContext::StretchDIBits(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t sx,
                                 std::int32_t sy, std::int32_t sw, std::int32_t sh, const void* bits,
                                 std::size_t bitsSize, const BitmapInfo& info, DibColors usage, Rop3 rop) {
    const BitmapInfoHeader& hd = info.header;
    // INT32_MIN is refused because its absolute value does not fit in 32 bits.
    if (hd.height == 0 || hd.width <= 0 || sw == 0 || sh == 0 || hd.height == INT32_MIN) return 0;
    std::int32_t height = std::abs(hd.height);
    Rect srcRect = Normalized(Rect{sx, sy, sx + sw, sy + sh});
    // Bottom-up DIBs count source rows from the bottom.
    std::int32_t top = hd.height > 0 ? height - srcRect.bottom : srcRect.top;
    // The source must lie inside the DIB, which bounds the work by the data given.
    if (srcRect.left < 0 || srcRect.top < 0 || srcRect.right > hd.width || srcRect.bottom > height) return 0;
    // The temporary surface shares the target's depth and colour table, so its raw values can be
    // used as they are by the default identity conversion below.
    Surface tmp(srcRect.Width(), srcRect.Height(), target_->Depth());
    tmp.SetColorTable(0, target_->ColorTable());
    if (!DibToSurface(*this, bits, bitsSize, info, usage, srcRect.left, top, srcRect.Width(), srcRect.Height(), tmp))
        return 0;
    Point a = LogicalToDevice({x, y}), b = LogicalToDevice({x + w, y + h});
    // The temporary holds the sorted source rectangle, so a negative sw or sh is put back here by
    // swapping the corners: sw = -5 gives c.x = 5 and d.x = 0.
    Point c{sw > 0 ? 0 : tmp.Width(), sh > 0 ? 0 : tmp.Height()};
    Point d{sw > 0 ? tmp.Width() : 0, sh > 0 ? tmp.Height() : 0};
    Painter p(*this);
    BrushValues pat = p.Resolve(s_.brush);
    ColorMatcher matcher(*target_);
    SourceConversion conv;
    StretchCore(p, pat, a, b, tmp, c, d, conv, rop);
    // The result counts source rows, not the destination rows drawn.
    return srcRect.Height();
}

SurfacePtr DeviceContext::CreateDIBitmap(const void* bits, std::size_t bitsSize, const BitmapInfo& info,
                                         DibColors usage) const {
    const BitmapInfoHeader& h = info.header;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.width > 65536 || std::abs(h.height) > 65536)
        return nullptr;
    // Checked before the bitmap is created, so a header that promises more pixels than the data
    // holds costs no allocation.
    if (std::uint64_t(DibRowBytes(h.width, h.bitCount)) * std::uint64_t(std::abs(h.height)) > bitsSize) return nullptr;
    SurfacePtr out = CreateCompatibleBitmap(h.width, std::abs(h.height));
    if (!DibToSurface(*this, bits, bitsSize, info, usage, 0, 0, h.width, std::abs(h.height), *out)) return nullptr;
    return out;
}

// Fills in info as well as bits, so callers can query first: a width of 0 takes the bitmap's size
// and a bit count of 0 its depth. The size must otherwise match the bitmap, and there is no 16-bit
// output. The caller's buffer must hold a full padded row for each line returned.
int DeviceContext::GetDIBits(const Surface& bitmap, std::int32_t start, std::int32_t lines, void* bits,
                             BitmapInfo& info, DibColors usage) const {
    BitmapInfoHeader& h = info.header;
    if (h.width == 0) {
        h.width = bitmap.Width();
        h.height = bitmap.Height();
    }
    if (h.bitCount == 0) h.bitCount = std::uint16_t(bitmap.Depth());
    int bc = h.bitCount;
    if (!(bc == 1 || bc == 4 || bc == 8 || bc == 24 || bc == 32) || h.width != bitmap.Width() ||
        std::abs(h.height) != bitmap.Height() || h.height == INT32_MIN)
        return 0;
    h.planes = 1;
    h.compression = 0;
    std::uint32_t rowBytes = DibRowBytes(h.width, bc);
    h.sizeImage = rowBytes * std::uint32_t(std::abs(h.height));
    // The colour table and the pixel value of each colour.
    std::vector<PaletteEntry> table;
    bool copyValues = false;
    if (bc <= 8) {
        // At equal depth the bitmap's own table goes out with its raw indexes, which keeps entries
        // of the same colour distinct. Otherwise colours are matched to the selected palette at 8
        // bits, or to the default table.
        if (bitmap.Depth() == bc) {
            table = bitmap.ColorTable();
            copyValues = true;
        } else if (bc == 8 && s_.palette) {
            table = s_.palette->Entries();
            table.resize(256);
        } else {
            table = DefaultColorTable(bc);
        }
        // Zero means a full table, which agrees with the 2^bitCount entries assigned next.
        h.clrUsed = 0;
        info.colors.assign(std::size_t(1) << bc, RgbQuad{});
        for (std::size_t i = 0; i < info.colors.size() && i < table.size(); ++i) {
            // Entry i simply names index i, low byte in blue and high byte in green, the layout
            // that DibToSurface reads back.
            if (usage == DibColors::kPal)
                info.colors[i] = RgbQuad{std::uint8_t(i & 0xFF), std::uint8_t(i >> 8), 0, 0};
            else
                info.colors[i] = RgbQuad{table[i].blue, table[i].green, table[i].red, 0};
        }
    } else {
        info.colors.clear();
    }
    std::int32_t height = std::abs(h.height);
    if (start < 0 || lines <= 0 || start >= height) return 0;
    lines = std::min(lines, height - start);
    // With null bits the header and colour table are already complete, and the result is the
    // number of lines a real call would write.
    if (!bits) return lines;
    Palette nearest(table);
    std::unordered_map<std::uint32_t, std::uint32_t> cache;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::int32_t k = 0; k < lines; ++k) {
        // start counts rows in storage order, so for a bottom-up DIB of 10 rows, start 0 is the
        // surface's row 9.
        std::int32_t y = h.height > 0 ? height - 1 - (start + k) : start + k;
        std::uint8_t* row = out + std::size_t(k) * rowBytes;
        // Pixels below 8 bits are ORed into their bytes, so the row must start at zero; this also
        // clears the padding and the fourth byte of 32-bit pixels.
        std::memset(row, 0, rowBytes);
        for (std::int32_t x = 0; x < h.width; ++x) {
            std::uint32_t v = bitmap.GetPixel(x, y);
            ColorRef c = bitmap.ColorOfValue(v);
            if (bc > 8) {
                std::uint8_t* px = row + std::size_t(x) * (bc / 8);
                px[0] = BlueOf(c);
                px[1] = GreenOf(c);
                px[2] = RedOf(c);
                continue;
            }
            std::uint32_t idx;
            if (copyValues) {
                idx = v;
            } else {
                auto it = cache.find(c);
                // The nearest entry is searched for once per distinct colour, since NearestIndex
                // compares against the whole table.
                idx = it != cache.end() ? it->second : cache.emplace(c, nearest.NearestIndex(c)).first->second;
            }
            if (bc == 8)
                row[x] = std::uint8_t(idx);
            else if (bc == 4)
                row[x >> 1] |= std::uint8_t((idx & 15) << ((x & 1) ? 0 : 4));
            else
                row[x >> 3] |= std::uint8_t((idx & 1) << (7 - (x & 7)));
        }
    }
    return lines;
}

}  // namespace tw::platform::gfx
