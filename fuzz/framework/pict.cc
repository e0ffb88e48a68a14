// Plays arbitrary bytes as a picture on a true-colour, a palette and a 16-colour port.
#include <cstddef>
#include <cstdint>

#include "tw/framework/BitmapEngine.h"
#include "tw/framework/Grfx.h"

namespace gfx = tw::platform::gfx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        tw::framework::Grfx::BuildPalette();
        return true;
    }();
    (void)ready;
    for (int depth : {32, 8, 4}) {
        auto s = std::make_shared<gfx::Surface>(64, 48, depth);
        gfx::DeviceContext dc(s);
        tw::framework::DrawPicture(dc, data, size, {0, 0, 64, 48}, {0, 0, 64, 48}, depth == 8);
    }
    // Whole-frame rendering only for small frames, to keep the runs quick.
    if (size >= 10) {
        tw::framework::Rect frame = tw::framework::ReadShortRect(data + 2);
        if (std::int64_t(frame.Width()) * frame.Height() <= 256 * 256) {
            gfx::DeviceContext screen(std::make_shared<gfx::Surface>(1, 1, 32));
            tw::framework::MakeDeviceBitmap(data, size, screen);
        }
    }
    return 0;
}
