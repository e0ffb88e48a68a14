/*
 * Draws lines, shapes and fills on a Surface from logical coordinates, using the pen, brush,
 * colours, mapping and clip held in s_. A drawing call maps its points with LogicalToDevice, turns
 * colours into pixel values with ValueOf or the painter's Resolve, and passes row spans or single
 * pixels to a Painter made for that call. Setters hand back the previous value so that a caller
 * can put it back later, and SaveDC and RestoreDC do the same for s_ as a whole. The target
 * surface and the resolution lie outside s_, so restoring a state leaves them alone.
 */
#include "tw/platform/gfx/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Paint.h"

namespace tw::platform::gfx {

Brush GetStockBrush(StockBrush which) {
    switch (which) {
    case kWhiteBrush: return Brush{BrushStyle::kSolid, Rgb(255, 255, 255), nullptr};
    case kLtGrayBrush: return Brush{BrushStyle::kSolid, Rgb(192, 192, 192), nullptr};
    case kGrayBrush: return Brush{BrushStyle::kSolid, Rgb(128, 128, 128), nullptr};
    case kDkGrayBrush: return Brush{BrushStyle::kSolid, Rgb(64, 64, 64), nullptr};
    case kBlackBrush: return Brush{BrushStyle::kSolid, Rgb(0, 0, 0), nullptr};
    default: return Brush{BrushStyle::kNull, 0, nullptr};
    }
}

Pen GetStockPen(StockPen which) {
    switch (which) {
    case kWhitePen: return Pen{PenStyle::kSolid, 1, Rgb(255, 255, 255)};
    case kBlackPen: return Pen{PenStyle::kSolid, 1, 0};
    default: return Pen{PenStyle::kNull, 1, 0};
    }
}

// Reads exactly eight bytes, one per row of a 1-bit 8x8 surface. The brush colour stays 0 because
// the pattern carries only bits.
Brush MakePatternBrush(const std::uint8_t rows[8]) {
    auto s = std::make_shared<Surface>(8, 8, 1);
    for (int y = 0; y < 8; ++y) s->Row(y)[0] = rows[y];
    return Brush{BrushStyle::kPattern, 0, s};
}

// A null target is replaced by a 1x1 surface, so the other methods can use target_ without testing
// it.
DeviceContext::DeviceContext(SurfacePtr target, bool printer)
    : target_(target ? std::move(target) : std::make_shared<Surface>(1, 1, 32)), printer_(printer) {
    if (printer) dpiX_ = dpiY_ = 300;  // printer pages are 300 dpi
    s_.brush = GetStockBrush(kWhiteBrush);
    s_.pen = GetStockPen(kBlackPen);
    s_.font = Font::System();
}

// The new context starts on a 1x1 monochrome surface. CreateCompatibleBitmap copies the depth of
// the current target, so calling it on a fresh memory context gives a 1-bit bitmap; call it on the
// context whose depth is wanted.
std::unique_ptr<DeviceContext> DeviceContext::CreateMemory(const DeviceContext* like) {
    auto dc = std::make_unique<DeviceContext>(std::make_shared<Surface>(1, 1, 1), like && like->printer_);
    dc->memory_ = true;
    if (like) {
        dc->dpiX_ = like->dpiX_;
        dc->dpiY_ = like->dpiY_;
    }
    return dc;
}

// Works only on memory contexts; a refusal returns null and changes nothing. The swap leaves the
// former surface in bitmap, so the caller gets it back and can select it again. The clip is
// dropped because it is in device coordinates of the former surface.
SurfacePtr DeviceContext::SelectBitmap(SurfacePtr bitmap) {
    if (!memory_ || !bitmap) return nullptr;
    std::swap(target_, bitmap);
    s_.clip.reset();
    return bitmap;
}

SurfacePtr DeviceContext::CreateCompatibleBitmap(std::int32_t w, std::int32_t h) const {
    auto s = std::make_shared<Surface>(w, h, target_->Depth());
    s->SetColorTable(0, target_->ColorTable());
    return s;
}

int DeviceContext::GetDeviceCaps(DeviceCap cap) const {
    switch (cap) {
    case kCapTechnology: return printer_ ? 2 : 1;
    case kCapHorzRes: return target_->Width();
    case kCapVertRes: return target_->Height();
    case kCapBitsPixel: return target_->Depth();
    case kCapPlanes: return 1;
    case kCapNumColors:
        // An 8-bit surface reports 20, the number of slots that RealizePalette keeps fixed, and
        // not the 256 of its whole table. Depths above 8 report -1.
        return target_->Depth() == 1 ? 2 : target_->Depth() == 4 ? 16 : target_->Depth() == 8 ? 20 : -1;
    case kCapLogPixelsX: return dpiX_;
    case kCapLogPixelsY: return dpiY_;
    case kCapSizePalette: return target_->Depth() == 8 ? 256 : 0;
    }
    return 0;
}

Pen DeviceContext::SelectPen(const Pen& pen) { return std::exchange(s_.pen, pen); }
Brush DeviceContext::SelectBrush(const Brush& brush) { return std::exchange(s_.brush, brush); }
// A null font leaves the selection alone and returns the current font.
FontPtr DeviceContext::SelectFont(FontPtr font) {
    if (!font) return s_.font;
    return std::exchange(s_.font, std::move(font));
}
ColorRef DeviceContext::SetTextColor(ColorRef c) { return std::exchange(s_.textColor, c); }
ColorRef DeviceContext::SetBkColor(ColorRef c) { return std::exchange(s_.bkColor, c); }
int DeviceContext::SetBkMode(int mode) {
    if (mode != kTransparent && mode != kOpaque) return 0;
    return std::exchange(s_.bkMode, mode);
}
std::uint32_t DeviceContext::SetTextAlign(std::uint32_t a) { return std::exchange(s_.textAlign, a); }
std::int32_t DeviceContext::SetTextCharacterExtra(std::int32_t e) { return std::exchange(s_.charExtra, e); }
// A mode outside 1 to 16 is refused with 0, which can't be confused with a former mode as long as
// s_.rop2 starts in that range.
int DeviceContext::SetROP2(int rop2) {
    if (rop2 < 1 || rop2 > 16) return 0;
    return std::exchange(s_.rop2, rop2);
}
int DeviceContext::SetMapMode(int mode) {
    if (mode != kMmText && mode != kMmAnisotropic) return 0;
    return std::exchange(s_.mapMode, mode);
}
Point DeviceContext::SetWindowOrg(std::int32_t x, std::int32_t y) { return std::exchange(s_.winOrg, Point{x, y}); }
Point DeviceContext::SetViewportOrg(std::int32_t x, std::int32_t y) { return std::exchange(s_.vpOrg, Point{x, y}); }
// Extents serve as divisors in MapCoordinate, so a zero in either direction is refused and the old
// pair stays. Extents are stored in any map mode but have no effect under kMmText.
Size DeviceContext::SetWindowExt(std::int32_t cx, std::int32_t cy) {
    if (cx == 0 || cy == 0) return Size{};
    return std::exchange(s_.winExt, Size{cx, cy});
}
Size DeviceContext::SetViewportExt(std::int32_t cx, std::int32_t cy) {
    if (cx == 0 || cy == 0) return Size{};
    return std::exchange(s_.vpExt, Size{cx, cy});
}

namespace {

// v from one space (origin from, extent fromExt) into the other (extent toExt, origin to); the
// division rounds halves away from zero.
std::int32_t MapCoordinate(std::int64_t v, std::int64_t from, std::int64_t fromExt, std::int64_t toExt,
                           std::int64_t to) {
    // Work is done in 64 bits because the product of a coordinate and an extent can exceed 32.
    // Half the divisor is added or subtracted according to the sign of the quotient: with fromExt
    // 2 and toExt 1, an offset of 5 gives (5 + 1) / 2 = 3 and -5 gives (-5 - 1) / 2 = -3.
    std::int64_t n = (v - from) * toExt;
    std::int64_t q = (n >= 0) == (fromExt > 0) ? (n + fromExt / 2) / fromExt : (n - fromExt / 2) / fromExt;
    return std::int32_t(q + to);
}

}  // namespace

Point DeviceContext::LogicalToDevice(Point p) const {
    if (s_.mapMode == kMmText) return Point{p.x - s_.winOrg.x + s_.vpOrg.x, p.y - s_.winOrg.y + s_.vpOrg.y};
    return Point{MapCoordinate(p.x, s_.winOrg.x, s_.winExt.cx, s_.vpExt.cx, s_.vpOrg.x),
                 MapCoordinate(p.y, s_.winOrg.y, s_.winExt.cy, s_.vpExt.cy, s_.vpOrg.y)};
}

// Swaps the roles of window and viewport. Under kMmAnisotropic the round trip can lose precision:
// with window extent 3 and viewport extent 1, logical 1 maps to device 0, which maps back to
// logical 0.
Point DeviceContext::DeviceToLogical(Point p) const {
    if (s_.mapMode == kMmText) return Point{p.x + s_.winOrg.x - s_.vpOrg.x, p.y + s_.winOrg.y - s_.vpOrg.y};
    return Point{MapCoordinate(p.x, s_.vpOrg.x, s_.vpExt.cx, s_.winExt.cx, s_.winOrg.x),
                 MapCoordinate(p.y, s_.vpOrg.y, s_.vpExt.cy, s_.winExt.cy, s_.winOrg.y)};
}

// The map belongs to the former palette, so it must go. Until RealizePalette runs, ValueOf looks
// colours up in the palette itself.
PalettePtr DeviceContext::SelectPalette(PalettePtr palette) {
    s_.paletteMap.clear();
    return std::exchange(s_.palette, std::move(palette));
}

// Fills paletteMap so that entry i of the palette leads to a pixel value of the target. Only an
// 8-bit target has its colour table rewritten; the result is the number of slots whose colour
// changed, so it is 0 for other depths.
int DeviceContext::RealizePalette() {
    s_.paletteMap.clear();
    if (!s_.palette) return 0;
    const auto& entries = s_.palette->Entries();
    if (target_->Depth() != 8) {
        for (const auto& e : entries) s_.paletteMap.push_back(target_->ValueOfColor(Rgb(e.red, e.green, e.blue)));
        return 0;
    }
    std::vector<PaletteEntry> table = target_->ColorTable();
    std::vector<bool> used(256, false);
    // Slots 0-9 and 246-255 are fixed: they may be matched but not overwritten. Slots 10-245 count
    // as free at the start, whatever they hold, and are handed out in order.
    for (int i = 0; i < 10; ++i) used[std::size_t(i)] = used[std::size_t(246 + i)] = true;
    int changed = 0, next = 10;
    for (const auto& e : entries) {
        // The fourth field is set to 0 so that the palette entry's own value there plays no part
        // in the comparison.
        PaletteEntry want{e.red, e.green, e.blue, 0};
        int found = -1;
        // Only used slots are searched, so equal entries share one. If two entries ask for the
        // same new colour, the first takes slot 10 and the second finds it there.
        for (int i = 0; i < 256; ++i)
            if (used[std::size_t(i)] && table[std::size_t(i)] == want) {
                found = i;
                break;
            }
        if (found < 0 && next <= 245) {
            found = next++;
            if (!(table[std::size_t(found)] == want)) ++changed;
            table[std::size_t(found)] = want;
            used[std::size_t(found)] = true;
        }
        if (found < 0) found = int(target_->ValueOfColor(Rgb(e.red, e.green, e.blue)));
        s_.paletteMap.push_back(std::uint32_t(found));
    }
    target_->SetColorTable(0, table);
    return changed;
}

// For a palette index, the low 16 bits select the entry. The realized map comes first, then the
// selected palette's own colour, and an index beyond both gives 0.
std::uint32_t DeviceContext::ValueOf(ColorRef color) const {
    if (IsPaletteIndex(color)) {
        std::uint32_t i = color & 0xFFFF;
        if (i < s_.paletteMap.size()) return s_.paletteMap[i];
        if (s_.palette && i < s_.palette->Size()) {
            const auto& e = s_.palette->Entries()[i];
            return target_->ValueOfColor(Rgb(e.red, e.green, e.blue));
        }
        return 0;
    }
    return target_->ValueOfColor(color);
}

ColorRef DeviceContext::GetNearestColor(ColorRef color) const { return target_->ColorOfValue(ValueOf(color)); }

// The region is taken as device coordinates and isn't mapped, unlike the rectangles of
// IntersectClipRect and ExcludeClipRect. An empty optional removes the clip.
void DeviceContext::SelectClipRegion(const std::optional<Region>& region) { s_.clip = region; }

namespace {
// Extents of opposite sign flip an axis, so mapped corners can arrive in reverse order.
Rect Normalized(Rect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}
}  // namespace

void DeviceContext::IntersectClipRect(const Rect& logical) {
    Point a = LogicalToDevice({logical.left, logical.top}), b = LogicalToDevice({logical.right, logical.bottom});
    Region r(Normalized(Rect{a.x, a.y, b.x, b.y}));
    // No clip means the whole target, so it has to become a real region before anything can be cut
    // from it.
    if (!s_.clip) s_.clip = Region(target_->Bounds());
    s_.clip->Intersect(r);
}

void DeviceContext::ExcludeClipRect(const Rect& logical) {
    Point a = LogicalToDevice({logical.left, logical.top}), b = LogicalToDevice({logical.right, logical.bottom});
    if (!s_.clip) s_.clip = Region(target_->Bounds());
    s_.clip->Subtract(Region(Normalized(Rect{a.x, a.y, b.x, b.y})));
}

// Returns logical coordinates. With outputOff_ set, a box of 2^24 units each way stands in for the
// surface bounds, so the surface size doesn't limit the result.
Rect DeviceContext::GetClipBox() const {
    Region r(outputOff_ ? Rect{-(1 << 24), -(1 << 24), 1 << 24, 1 << 24} : target_->Bounds());
    if (s_.clip) r.Intersect(*s_.clip);
    Rect d = r.Bounds();
    Point a = DeviceToLogical({d.left, d.top}), b = DeviceToLogical({d.right, d.bottom});
    return Normalized(Rect{a.x, a.y, b.x, b.y});
}

// The returned level is the new stack depth, counted from 1, and is what RestoreDC accepts.
int DeviceContext::SaveDC() {
    saved_.push_back(s_);
    return int(saved_.size());
}

bool DeviceContext::RestoreDC(int level) {
    // Negative levels count back from the newest: with three saved states, -1 becomes 3 + 1 - 1 =
    // 3. Restoring a level also discards it and the levels above it, so restoring 2 of 3 leaves
    // one. Level 0 fails.
    if (level < 0) level = int(saved_.size()) + 1 + level;
    if (level < 1 || level > int(saved_.size())) return false;
    s_ = saved_[std::size_t(level - 1)];
    saved_.resize(std::size_t(level - 1));
    return true;
}

// ---- pen drawing and shapes ----

namespace {

// Bresenham from a to b, leaving out b.
template <typename F>
void WalkLine(Point a, Point b, F&& plot) {
    // dy is kept negative so that err balances both axes in one sum. From (0,0) to (3,1) the start
    // is dx 3, dy -1, err 2, and the plotted points are (0,0), (1,0) and (2,1). Equal end points
    // plot nothing. The differences are widened first because they may not fit in 32 bits.
    std::int64_t dx = std::llabs(std::int64_t(b.x) - a.x), dy = -std::llabs(std::int64_t(b.y) - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    std::int64_t err = dx + dy;
    std::int32_t x = a.x, y = a.y;
    while (!(x == b.x && y == b.y)) {
        plot(x, y);
        std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

struct Span {
    std::int32_t a = 0, b = 0;  // [a, b), empty when a >= b
};

// Row span of the ellipse inscribed in a w x h box at row index ey, in box coordinates.
Span EllipseRow(std::int32_t w, std::int32_t h, std::int32_t ey) {
    if (ey < 0 || ey >= h || w <= 0) return {};
    double rx = w / 2.0, ry = h / 2.0;
    double dy = (ey + 0.5 - ry) / ry;
    double q = 1.0 - dy * dy;
    if (q <= 0) return {};
    double dx = rx * std::sqrt(q);
    std::int32_t a = std::int32_t(std::ceil(rx - dx - 0.5)), b = std::int32_t(std::floor(rx + dx - 0.5)) + 1;
    a = std::max(a, 0);
    b = std::min(b, w);
    if (a >= b) {  // keep at least the middle pixel of a visible row
        a = std::int32_t(std::floor(rx - 0.5));
        b = a + 1;
    }
    return {a, b};
}

// Row span of a rounded rectangle; corner ellipse cw x ch.
Span RoundRow(const Rect& r, std::int32_t cw, std::int32_t ch, std::int32_t y) {
    if (y < r.top || y >= r.bottom) return {};
    std::int32_t w = r.Width(), h = r.Height();
    cw = std::clamp(cw, 0, w);
    ch = std::clamp(ch, 0, h);
    if (cw == 0 || ch == 0) return {r.left, r.right};
    std::int32_t fromTop = y - r.top, fromBottom = r.bottom - 1 - y;
    std::int32_t ey;
    if (fromTop < ch / 2)
        ey = fromTop;
    else if (fromBottom < ch / 2)
        ey = ch - 1 - fromBottom;
    else
        return {r.left, r.right};
    Span e = EllipseRow(cw, ch, ey);
    if (e.a >= e.b) return {};
    return {r.left + e.a, r.right - (cw - e.b)};
}

}  // namespace

Point DeviceContext::MoveTo(std::int32_t x, std::int32_t y) { return std::exchange(s_.cp, Point{x, y}); }

// The current position is kept in logical units and moves even when a null pen draws nothing. The
// end pixel is left out, so a following LineTo starts on it without painting it twice, which
// matters for modes that combine with the destination.
void DeviceContext::LineTo(std::int32_t x, std::int32_t y) {
    Point a = LogicalToDevice(s_.cp), b = LogicalToDevice({x, y});
    s_.cp = Point{x, y};
    if (s_.pen.style == PenStyle::kNull) return;
    Painter p(*this);
    std::uint32_t v = ValueOf(s_.pen.color);
    WalkLine(a, b, [&](std::int32_t px, std::int32_t py) { p.PixelRop2(px, py, v, s_.rop2); });
}

void DeviceContext::Polyline(const std::vector<Point>& pts) {
    if (pts.empty()) return;
    // LineTo moves the current position, so it is saved here and put back after the last segment.
    Point keep = s_.cp;
    s_.cp = pts[0];
    for (std::size_t i = 1; i < pts.size(); ++i) LineTo(pts[i].x, pts[i].y);
    s_.cp = keep;
}

namespace {
// Draws a shape given by a row-span function: the outline band with the pen, the rest with the brush.
template <typename RowFn>
void DrawSpanShape(Painter& p, const Rect& box, RowFn row, const BrushValues& brush, bool pen, std::uint32_t penValue,
                   int rop2) {
    // The row function is also called for the rows just above and below the box and must return an
    // empty span there; this makes the first and last rows all outline.
    for (std::int32_t y = box.top; y < box.bottom; ++y) {
        Span s = row(y);
        if (s.a >= s.b) continue;
        if (!pen) {
            p.SpanBrush(y, s.a, s.b, brush, rop2);
            continue;
        }
        Span up = row(y - 1), down = row(y + 1);
        // Inner part: covered by both neighbouring rows, less the end pixels.
        std::int32_t ia = std::max({s.a + 1, up.a < up.b ? up.a : s.b, down.a < down.b ? down.a : s.b});
        // An empty neighbour pushes ia to s.b and ib to s.a, leaving no inner part. In a 4 x 4
        // ellipse, row 1 is [0, 4) with [1, 3) above and [0, 4) below, so the pen takes pixels 0
        // and 3 and the brush takes [1, 3).
        std::int32_t ib = std::min({s.b - 1, up.a < up.b ? up.b : s.a, down.a < down.b ? down.b : s.a});
        if (ia >= ib) {
            p.SpanRop2(y, s.a, s.b, penValue, rop2);
            continue;
        }
        p.SpanRop2(y, s.a, ia, penValue, rop2);
        p.SpanBrush(y, ia, ib, brush, rop2);
        p.SpanRop2(y, ib, s.b, penValue, rop2);
    }
}
}  // namespace

void DeviceContext::Rectangle(const Rect& lr) {
    Point a = LogicalToDevice({lr.left, lr.top}), b = LogicalToDevice({lr.right, lr.bottom});
    Rect r = Normalized(Rect{a.x, a.y, b.x, b.y});
    Painter p(*this);
    BrushValues brush = p.Resolve(s_.brush);
    if (s_.pen.style == PenStyle::kNull) {
        // Without a pen, the shape is one pixel smaller at the right and bottom.
        for (std::int32_t y = r.top; y < r.bottom - 1; ++y) p.SpanBrush(y, r.left, r.right - 1, brush, s_.rop2);
        return;
    }
    if (r.IsEmpty()) return;
    std::uint32_t pv = ValueOf(s_.pen.color);
    std::int32_t w = std::max(1, s_.pen.width);
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        if (y < r.top + w || y >= r.bottom - w) {
            p.SpanRop2(y, r.left, r.right, pv, s_.rop2);
        } else {
            // The limits keep the two side strips apart when the pen is wide. For a row from 0 to
            // 5 and width 3, the left strip is [0, 3) and the right one [3, 5), so no pixel gets
            // the raster operation twice; the brush span [3, 2) is empty.
            p.SpanRop2(y, r.left, std::min(r.left + w, r.right), pv, s_.rop2);
            p.SpanBrush(y, r.left + w, r.right - w, brush, s_.rop2);
            p.SpanRop2(y, std::max(r.right - w, r.left + w), r.right, pv, s_.rop2);
        }
    }
}

void DeviceContext::RoundRect(const Rect& lr, std::int32_t cw, std::int32_t ch) {
    Point a = LogicalToDevice({lr.left, lr.top}), b = LogicalToDevice({lr.right, lr.bottom});
    Rect r = Normalized(Rect{a.x, a.y, b.x, b.y});
    bool pen = s_.pen.style != PenStyle::kNull;
    // Shrinks by one pixel as in Rectangle, and before the empty test because a one-pixel side
    // then vanishes.
    if (!pen) r = Rect{r.left, r.top, r.right - 1, r.bottom - 1};
    if (r.IsEmpty()) return;
    Painter p(*this);
    DrawSpanShape(p, r, [&](std::int32_t y) { return RoundRow(r, cw, ch, y); }, p.Resolve(s_.brush), pen,
                  ValueOf(s_.pen.color), s_.rop2);
}

void DeviceContext::Ellipse(const Rect& lr) {
    Point a = LogicalToDevice({lr.left, lr.top}), b = LogicalToDevice({lr.right, lr.bottom});
    Rect r = Normalized(Rect{a.x, a.y, b.x, b.y});
    bool pen = s_.pen.style != PenStyle::kNull;
    if (!pen) r = Rect{r.left, r.top, r.right - 1, r.bottom - 1};
    if (r.IsEmpty()) return;
    Painter p(*this);
    DrawSpanShape(
        p, r,
        [&](std::int32_t y) {
            // EllipseRow works in box coordinates, so the row is shifted in and the span shifted
            // back out.
            Span e = EllipseRow(r.Width(), r.Height(), y - r.top);
            return e.a < e.b ? Span{r.left + e.a, r.left + e.b} : Span{};
        },
        p.Resolve(s_.brush), pen, ValueOf(s_.pen.color), s_.rop2);
}

// Fills by the even-odd rule, then draws the outline over it. Points are mapped once, so fill and
// outline use the same device vertices.
void DeviceContext::Polygon(const std::vector<Point>& lpts) {
    if (lpts.size() < 2) return;
    std::vector<Point> pts;
    pts.reserve(lpts.size());
    for (const Point& q : lpts) pts.push_back(LogicalToDevice(q));
    Painter p(*this);
    BrushValues brush = p.Resolve(s_.brush);
    if (!brush.null) {
        std::int32_t top = pts[0].y, bottom = pts[0].y;
        for (const Point& q : pts) {
            top = std::min(top, q.y);
            bottom = std::max(bottom, q.y);
        }
        std::vector<std::int32_t> xs;
        for (std::int32_t y = top; y <= bottom; ++y) {
            xs.clear();
            // Vertices are pixel centres, as for lines: sample each row at its centre line.
            for (std::size_t i = 0; i < pts.size(); ++i) {
                Point u = pts[i], v = pts[(i + 1) % pts.size()];
                // An edge counts only if exactly one end is at or above the row. This skips
                // horizontal edges, which would divide by zero below, and keeps the number of
                // crossings even where edges meet at a vertex.
                if ((u.y <= y) == (v.y <= y)) continue;
                // For the triangle (0,0), (4,0), (0,4), row 2 crosses at x 2 and x 0, and after
                // sorting fills [0, 2). The outline then covers pixel 2.
                double x = u.x + double(y - u.y) * double(v.x - u.x) / double(v.y - u.y);
                xs.push_back(std::int32_t(std::ceil(x)));
            }
            std::sort(xs.begin(), xs.end());
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2) p.SpanBrush(y, xs[i], xs[i + 1], brush, s_.rop2);
        }
    }
    if (s_.pen.style == PenStyle::kNull) return;
    std::uint32_t pv = ValueOf(s_.pen.color);
    // The index wraps to close the figure. As WalkLine omits each end point, a corner is plotted
    // by the edge that starts there.
    for (std::size_t i = 0; i < pts.size(); ++i)
        WalkLine(pts[i], pts[(i + 1) % pts.size()],
                 [&](std::int32_t x, std::int32_t y) { p.PixelRop2(x, y, pv, s_.rop2); });
}

// Paints with the given brush in copy mode, so neither s_.brush nor s_.rop2 matters. The right and
// bottom edges are excluded.
void DeviceContext::FillRect(const Rect& lr, const Brush& brush) {
    Point a = LogicalToDevice({lr.left, lr.top}), b = LogicalToDevice({lr.right, lr.bottom});
    Rect r{a.x, a.y, b.x, b.y};
    if (r.IsEmpty()) return;
    Painter p(*this);
    BrushValues bv = p.Resolve(brush);
    for (std::int32_t y = r.top; y < r.bottom; ++y) p.SpanBrush(y, r.left, r.right, bv, kR2CopyPen);
}

void DeviceContext::FrameRect(const Rect& lr, const Brush& brush) {
    Point a = LogicalToDevice({lr.left, lr.top}), b = LogicalToDevice({lr.right, lr.bottom});
    Rect r{a.x, a.y, b.x, b.y};
    if (r.IsEmpty()) return;
    Painter p(*this);
    BrushValues bv = p.Resolve(brush);
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        if (y == r.top || y == r.bottom - 1) {
            p.SpanBrush(y, r.left, r.right, bv, kR2CopyPen);
        } else {
            p.SpanBrush(y, r.left, r.left + 1, bv, kR2CopyPen);
            // In a rectangle one pixel wide, both sides are the same column, which is already
            // painted.
            if (r.right - 1 > r.left) p.SpanBrush(y, r.right - 1, r.right, bv, kR2CopyPen);
        }
    }
}

void DeviceContext::InvertRect(const Rect& lr) {
    Point a = LogicalToDevice({lr.left, lr.top}), b = LogicalToDevice({lr.right, lr.bottom});
    Rect r{a.x, a.y, b.x, b.y};
    if (r.IsEmpty()) return;
    Painter p(*this);
    // kR2Not depends only on the destination, so the 0 passed as pen value has no effect.
    for (std::int32_t y = r.top; y < r.bottom; ++y) p.SpanRop2(y, r.left, r.right, 0, kR2Not);
}

void DeviceContext::SetPixel(std::int32_t x, std::int32_t y, ColorRef color) {
    Point d = LogicalToDevice({x, y});
    Painter p(*this);
    p.PixelRop2(d.x, d.y, ValueOf(color), kR2CopyPen);
}

ColorRef DeviceContext::GetPixel(std::int32_t x, std::int32_t y) const {
    Point d = LogicalToDevice({x, y});
    // Reads the surface directly, so the clip isn't consulted.
    return target_->GetColor(d.x, d.y);
}

// Has no source bitmap, so operations that need one are refused before anything is drawn. Width
// and height may be negative: x 10 with width -4 covers [6, 10) when the mapping is the identity.
bool DeviceContext::PatBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, Rop3 rop) {
    if (RopUsesSource(rop)) return false;
    Point a = LogicalToDevice({x, y}), b = LogicalToDevice({x + w, y + h});
    Rect r = Normalized(Rect{a.x, a.y, b.x, b.y});
    Painter p(*this);
    BrushValues bv = p.Resolve(s_.brush);
    if (bv.null) {  // the hollow brush paints as black
        bv.null = false;
        bv.value = 0;
    }
    for (std::int32_t yy = r.top; yy < r.bottom; ++yy) p.SpanRop3(yy, r.left, r.right, bv, rop);
    return true;
}

}  // namespace tw::platform::gfx
