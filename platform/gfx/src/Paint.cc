/*
 * Draws clipped horizontal spans and single pixels into a surface, combining pen or brush values
 * with what is already there. A Painter works out its clip rectangles once, at construction, and
 * its drawing methods cut their input to them before they write. Brushes go through Resolve first,
 * which turns them into raw pixel values of the target for SpanBrush and SpanRop3. FillRow is the
 * fast path for plain overwrites and relies on its caller for clipping. A Painter keeps a
 * reference to the context, which must outlive it.
 */
#include "Paint.h"

#include <algorithm>
#include <cstring>

namespace tw::platform::gfx {

void FillRow(Surface& s, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t value) {
    // An empty or reversed span must stop here, because the negative length would become a huge
    // size in memset.
    if (x0 >= x1) return;
    std::uint8_t* row = s.Row(y);
    switch (s.Depth()) {
    case 32: {
        auto* p = reinterpret_cast<std::uint32_t*>(row) + x0;
        std::fill(p, p + (x1 - x0), value & 0xFFFFFF);
        break;
    }
    case 8: std::memset(row + x0, int(value & 0xFF), std::size_t(x1 - x0)); break;
    case 4:
    case 1: {
        // Edge pixels one by one, whole bytes between.
        const int perByte = 8 / s.Depth();
        // Repeats the pixel value across a byte: at depth 4 the value 10 gives 0xAA.
        std::uint8_t byte = s.Depth() == 4 ? std::uint8_t((value & 15) * 0x11) : std::uint8_t((value & 1) ? 0xFF : 0);
        // At depth 4 the span [3, 8) writes pixel 3 alone, then a = 4 and b = 8 leave two whole
        // bytes from row + 2.
        std::int32_t a = x0;
        while (a < x1 && a % perByte) s.SetPixel(a++, y, value);
        std::int32_t b = x1;
        while (b > a && b % perByte) s.SetPixel(--b, y, value);
        if (b > a) std::memset(row + a / perByte, byte, std::size_t((b - a) / perByte));
        break;
    }
    default:
        for (std::int32_t x = x0; x < x1; ++x) s.SetPixel(x, y, value);
    }
}

Painter::Painter(const DeviceContext& dc, const Rect* extraClip) : dc_(dc), target_(dc.target_.get()) {
    if (dc.outputOff_) return;  // no clip rectangle: nothing is drawn
    // Starting from the surface bounds keeps each clip rectangle inside the surface, which FillRow
    // depends on. The region's rectangles do not overlap, so an inverting operation touches a
    // pixel just once per span.
    Region r(target_->Bounds());
    if (dc.s_.clip) r.Intersect(*dc.s_.clip);
    if (extraClip) r.Intersect(Region(*extraClip));
    clip_ = r.Rects();
}

bool Painter::Visible(std::int32_t x, std::int32_t y) const {
    for (const Rect& r : clip_)
        if (r.Contains(x, y)) return true;
    return false;
}

BrushValues Painter::Resolve(const Brush& brush) const {
    BrushValues b;
    if (brush.style == BrushStyle::kNull) {
        b.null = true;
        return b;
    }
    if (brush.style == BrushStyle::kPattern && brush.pattern && brush.pattern->Width() > 0 &&
        brush.pattern->Height() > 0) {
        b.solid = false;
        const Surface& p = *brush.pattern;
        std::uint32_t fore = dc_.ValueOf(dc_.s_.textColor), back = dc_.ValueOf(dc_.s_.bkColor);
        // The modulo repeats a pattern smaller than 8 x 8, and a larger one is cut to its top left
        // corner. The values are fixed here, so later colour changes in the context do not reach
        // this brush.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                std::uint32_t v = p.GetPixel(x % p.Width(), y % p.Height());
                if (p.Depth() == 1)
                    b.grid[y * 8 + x] = v ? back : fore;
                else if (p.SameFormat(*target_))
                    b.grid[y * 8 + x] = v;
                else
                    b.grid[y * 8 + x] = target_->ValueOfColor(p.ColorOfValue(v));
            }
        return b;
    }
    b.value = dc_.ValueOf(brush.color);
    return b;
}

void Painter::SpanRop2(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t pen, int rop2) {
    const std::uint32_t mask = target_->ValueMask();
    for (const Rect& r : clip_) {
        if (y < r.top || y >= r.bottom) continue;
        std::int32_t a = std::max(x0, r.left), e = std::min(x1, r.right);
        if (a >= e) continue;
        // A plain copy does not depend on the old pixels, so it skips the read and the per-pixel
        // operation.
        if (rop2 == kR2CopyPen) {
            FillRow(*target_, y, a, e, pen);
            continue;
        }
        for (std::int32_t x = a; x < e; ++x)
            target_->SetPixel(x, y, ApplyRop2(rop2, pen, target_->GetPixel(x, y), mask));
    }
}

void Painter::SpanBrush(std::int32_t y, std::int32_t x0, std::int32_t x1, const BrushValues& b, int rop2) {
    if (b.null) return;
    if (b.solid) return SpanRop2(y, x0, x1, b.value, rop2);
    const std::uint32_t mask = target_->ValueMask();
    for (const Rect& r : clip_) {
        if (y < r.top || y >= r.bottom) continue;
        std::int32_t a = std::max(x0, r.left), e = std::min(x1, r.right);
        for (std::int32_t x = a; x < e; ++x)
            target_->SetPixel(x, y, ApplyRop2(rop2, b.At(x, y), target_->GetPixel(x, y), mask));
    }
}

void Painter::SpanRop3(std::int32_t y, std::int32_t x0, std::int32_t x1, const BrushValues& b, Rop3 rop) {
    const std::uint32_t mask = target_->ValueMask();
    const std::uint32_t t = (rop >> 16) & 0xFF;
    for (const Rect& r : clip_) {
        if (y < r.top || y >= r.bottom) continue;
        std::int32_t a = std::max(x0, r.left), e = std::min(x1, r.right);
        if (a >= e) continue;
        // These codes need no destination: 0x00 clears, 0xFF sets all bits of the mask and 0xF0
        // copies the brush, which is a single value just when it is solid.
        if (t == 0x00 || t == 0xFF || (t == 0xF0 && b.solid)) {
            FillRow(*target_, y, a, e, t == 0x00 ? 0 : t == 0xFF ? mask : b.value);
            continue;
        }
        for (std::int32_t x = a; x < e; ++x)
            target_->SetPixel(x, y, ApplyRop3(rop, b.At(x, y), 0, target_->GetPixel(x, y), mask));
    }
}

void Painter::PixelRop2(std::int32_t x, std::int32_t y, std::uint32_t pen, int rop2) {
    if (!Visible(x, y)) return;
    target_->SetPixel(x, y, ApplyRop2(rop2, pen, target_->GetPixel(x, y), target_->ValueMask()));
}

}  // namespace tw::platform::gfx
