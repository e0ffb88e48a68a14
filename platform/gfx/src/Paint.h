// Pixel work shared by the device context's drawing calls: clipped spans,
// brushes and raster operations in raw pixel values of the target.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/platform/gfx/DeviceContext.h"

namespace tw::platform::gfx {

// A resolved brush: a solid value or an 8 x 8 grid of values.
struct BrushValues {
    bool null = false;
    bool solid = true;
    std::uint32_t value = 0;
    std::uint32_t grid[64] = {};
    std::uint32_t At(std::int32_t x, std::int32_t y) const { return solid ? value : grid[((y & 7) << 3) | (x & 7)]; }
};

// Writes `value` to pixels [x0, x1) of row y (no clipping).
void FillRow(Surface& s, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t value);

// One drawing call's view of a context: its target and clip rectangles (device coordinates).
class Painter {
public:
    explicit Painter(const DeviceContext& dc, const Rect* extraClip = nullptr);
    Surface& Target() { return *target_; }
    const std::vector<Rect>& Clip() const { return clip_; }
    bool Visible(std::int32_t x, std::int32_t y) const;
    // Resolves a brush against the context (text and background colours for 1-bit patterns).
    BrushValues Resolve(const Brush& brush) const;
    // A span [x0, x1) of row y with a binary operation of the pen value.
    void SpanRop2(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t pen, int rop2);
    // A span with a brush under a binary operation.
    void SpanBrush(std::int32_t y, std::int32_t x0, std::int32_t x1, const BrushValues& b, int rop2);
    // A span with a ternary operation without a source.
    void SpanRop3(std::int32_t y, std::int32_t x0, std::int32_t x1, const BrushValues& b, Rop3 rop);
    void PixelRop2(std::int32_t x, std::int32_t y, std::uint32_t pen, int rop2);

private:
    const DeviceContext& dc_;
    Surface* target_;
    std::vector<Rect> clip_;
};

}  // namespace tw::platform::gfx
