// Rectangles of the drawing layer and of stored data. Drawing takes 32-bit
// {left, top, right, bottom}; stored data keeps 16-bit {top, left, bottom, right}.
#pragma once

#include <cstdint>

#include "tw/platform/gfx/Geometry.h"

namespace tw::framework {

using Rect = tw::platform::gfx::Rect;
using Point = tw::platform::gfx::Point;

// A stored rectangle in host byte order.
struct ShortRect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
    friend bool operator==(const ShortRect&, const ShortRect&) = default;
};

// The stored form of a rectangle; coordinates outside 16 bits are clamped.
ShortRect RectToShortRect(const Rect& r);
Rect ShortRectToRect(const ShortRect& s);
// Reorders a 32-bit rectangle between {left, top, right, bottom} and {top, left, bottom, right}.
void SwapRectOrder(Rect& r);
// True when bottom <= top or right <= left.
bool EmptyRect(const Rect& r);
// The normalised rectangle spanned by two points (smaller coordinates first).
Rect Pt2Rect(Point a, Point b);

}  // namespace tw::framework
