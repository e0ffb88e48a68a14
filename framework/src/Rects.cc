/*
 * Converts rectangles between 32-bit and 16-bit coordinates and builds, tests and transposes them.
 */
#include "tw/framework/Rects.h"

#include <algorithm>
#include <utility>

namespace tw::framework {

namespace {
// Values out of range stop at the nearest limit instead of wrapping: 40000 becomes 32767.
std::int16_t Clamp16(std::int32_t v) { return std::int16_t(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX)); }
}  // namespace

ShortRect RectToShortRect(const Rect& r) {
    return ShortRect{Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)};
}

Rect ShortRectToRect(const ShortRect& s) { return Rect{s.left, s.top, s.right, s.bottom}; }

void SwapRectOrder(Rect& r) {
    std::swap(r.left, r.top);
    std::swap(r.right, r.bottom);
}

// Zero width or height counts as empty, as do reversed edges.
bool EmptyRect(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

Rect Pt2Rect(Point a, Point b) {
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace tw::framework
