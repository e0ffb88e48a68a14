// Reads arbitrary bytes as a colour icon and draws it in every mode.
#include <cstddef>
#include <cstdint>

#include "tw/framework/BitmapEngine.h"
#include "tw/framework/Grfx.h"

namespace gfx = tw::platform::gfx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initialiser builds the palette on the first run only, before anything is drawn.
    static bool ready = [] {
        tw::framework::Grfx::BuildPalette();
        return true;
    }();
    (void)ready;
    tw::framework::Rect bounds;
    tw::framework::GetCIconBounds(data, size, bounds);
    for (int depth : {32, 8}) {
        // Each depth gets a fresh surface, but the five modes draw over one another on it, so
        // later modes meet already painted pixels.
        auto s = std::make_shared<gfx::Surface>(40, 40, depth);
        gfx::DeviceContext dc(s);
        for (int mode : {0, 3, 4, 0x80, 0x83})
            tw::framework::PlotCIcon({2, 2, 38, 38}, data, size, dc, mode);
    }
    return 0;
}
