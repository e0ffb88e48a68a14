/*
 * Wraps a pixman region, a pixel area stored as rectangles, and offers set operations on it. Each
 * Region owns its own pixman data: the constructors initialise it, copies duplicate it and the
 * destructor releases it. Rectangles are half open, so the right and bottom edges lie outside.
 */
#include "tw/platform/gfx/Region.h"

#include <pixman.h>

namespace tw::platform::gfx {

struct Region::Impl {
    pixman_region32_t r;
};

Region::Region() : impl_(std::make_unique<Impl>()) { pixman_region32_init(&impl_->r); }

Region::Region(const Rect& rect) : impl_(std::make_unique<Impl>()) {
    // An empty rectangle takes its own path, as a negative width or height would turn into a huge
    // unsigned one.
    if (rect.IsEmpty())
        pixman_region32_init(&impl_->r);
    else
        pixman_region32_init_rect(&impl_->r, rect.left, rect.top, unsigned(rect.Width()), unsigned(rect.Height()));
}

Region::Region(const Region& other) : impl_(std::make_unique<Impl>()) {
    // The copy writes into an existing region, so the target must be initialised first.
    pixman_region32_init(&impl_->r);
    pixman_region32_copy(&impl_->r, &other.impl_->r);
}

Region& Region::operator=(const Region& other) {
    if (this != &other) pixman_region32_copy(&impl_->r, &other.impl_->r);
    return *this;
}

Region::~Region() { pixman_region32_fini(&impl_->r); }

bool Region::IsEmpty() const { return !pixman_region32_not_empty(&impl_->r); }

Rect Region::Bounds() const {
    if (IsEmpty()) return Rect{};
    const pixman_box32_t* b = pixman_region32_extents(&impl_->r);
    return Rect{b->x1, b->y1, b->x2, b->y2};
}

bool Region::Contains(std::int32_t x, std::int32_t y) const {
    return pixman_region32_contains_point(&impl_->r, x, y, nullptr);
}

// Returns a copy, so later changes to the region do not affect it. The rectangles do not overlap
// and come in rows from top to bottom.
std::vector<Rect> Region::Rects() const {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(&impl_->r, &n);
    std::vector<Rect> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(Rect{b[i].x1, b[i].y1, b[i].x2, b[i].y2});
    return out;
}

void Region::Intersect(const Region& o) { pixman_region32_intersect(&impl_->r, &impl_->r, &o.impl_->r); }
void Region::Union(const Region& o) { pixman_region32_union(&impl_->r, &impl_->r, &o.impl_->r); }
// The count of rectangles can grow: taking columns [4, 6) out of a block 10 wide leaves two.
void Region::Subtract(const Region& o) { pixman_region32_subtract(&impl_->r, &impl_->r, &o.impl_->r); }
void Region::Offset(std::int32_t dx, std::int32_t dy) { pixman_region32_translate(&impl_->r, dx, dy); }

bool operator==(const Region& a, const Region& b) {
    return pixman_region32_equal(&a.impl_->r, &b.impl_->r);
}

}  // namespace tw::platform::gfx
