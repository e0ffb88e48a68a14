// A clip region: a set of pixels made of rectangles (pixman regions).
#pragma once

#include <memory>
#include <vector>

#include "tw/platform/gfx/Geometry.h"

namespace tw::platform::gfx {

class Region {
public:
    Region();
    explicit Region(const Rect& rect);
    Region(const Region& other);
    Region& operator=(const Region& other);
    ~Region();

    bool IsEmpty() const;
    // The smallest rectangle holding the region; empty for an empty region.
    Rect Bounds() const;
    bool Contains(std::int32_t x, std::int32_t y) const;
    // The region's rectangles in bands, top to bottom and left to right.
    std::vector<Rect> Rects() const;
    void Intersect(const Region& other);
    void Union(const Region& other);
    void Subtract(const Region& other);
    void Offset(std::int32_t dx, std::int32_t dy);
    friend bool operator==(const Region& a, const Region& b);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw::platform::gfx
