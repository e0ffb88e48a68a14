// Comparing rendered pages and screens: the share of pixels whose colour
// differs by more than a rendering tolerance, optionally allowing a small shift.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tw/platform/gfx/Surface.h"

namespace tw::testing {

// 1.0 when the sizes differ; else the share of pixels with a channel more than `tolerance` apart.
// With `reach` > 0, a pixel counts only when neither image has a close colour for the other's
// within `reach` pixels (outlines that a renderer places a pixel apart do not count).
inline double DifferingShare(const tw::platform::gfx::Surface& a, const tw::platform::gfx::Surface& b, int tolerance = 24,
                             int reach = 0) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 1.0;
    auto close = [tolerance](std::uint32_t p, std::uint32_t q) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > tolerance) return false;
        return true;
    };
    // True when `from`'s pixel has a close one in `in` no more than `reach` pixels away.
    auto matched = [&](const tw::platform::gfx::Surface& from, const tw::platform::gfx::Surface& in, int x, int y) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < in.Width() && v < in.Height() && close(from.GetColor(x, y), in.GetColor(u, v)))
                    return true;
            }
        return false;
    };
    std::int64_t differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!close(a.GetColor(x, y), b.GetColor(x, y)) && (reach == 0 || !matched(a, b, x, y) || !matched(b, a, x, y)))
                ++differ;
    return double(differ) / (double(a.Width()) * a.Height());
}

}  // namespace tw::testing
