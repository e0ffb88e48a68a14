// Comparing rendered pages and screens: the share of pixels whose colour
// differs by more than a rendering tolerance.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tw/platform/gfx/Surface.h"

namespace tw::testing {

// 1.0 when the sizes differ; else the share of pixels with a channel more than `tolerance` apart.
inline double DifferingShare(const tw::platform::gfx::Surface& a, const tw::platform::gfx::Surface& b, int tolerance = 24) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 1.0;
    std::int64_t differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            auto p = a.GetColor(x, y), q = b.GetColor(x, y);
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > tolerance) {
                    ++differ;
                    break;
                }
        }
    return double(differ) / (double(a.Width()) * a.Height());
}

}  // namespace tw::testing
