// Points, sizes and rectangles of the drawing layer: 32-bit, {left, top, right, bottom}.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tw::platform::gfx {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle covers the pixels left..right-1 and top..bottom-1.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    // True when no pixel is covered (right <= left or bottom <= top).
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(std::int32_t x, std::int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    // The common part; an empty rectangle when there is none.
    Rect Intersect(const Rect& o) const {
        Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
        if (r.IsEmpty()) return Rect{};
        return r;
    }
    Rect Offset(std::int32_t dx, std::int32_t dy) const {
        return Rect{left + dx, top + dy, right + dx, bottom + dy};
    }
    Rect Inset(std::int32_t dx, std::int32_t dy) const {
        return Rect{left + dx, top + dy, right - dx, bottom - dy};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tw::platform::gfx
