// Playing a one-megapixel picture (8-bit, packed rows) and writing one.
#include <benchmark/benchmark.h>

#include "tw/framework/BitmapEngine.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/PictWriter.h"

namespace gfx = tw::platform::gfx;

namespace {

gfx::Surface Photo() {
    gfx::Surface s(1000, 1000, 8);
    std::vector<gfx::PaletteEntry> table(256);
    // The third component wraps at 256: entry 37 gives 259, stored as 3.
    for (int i = 0; i < 256; ++i) table[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
    s.SetColorTable(0, table);
    // The index makes runs of up to seven equal pixels along a row, which gives row packing
    // something to shorten. The mask wraps it into the 256 entries: x 700 and y 800 give 100 + 160
    // = 260, so index 4.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) s.SetPixel(x, y, std::uint32_t((x / 7 + y / 5) & 255));
    return s;
}

void BM_PlayMegapixelPicture(benchmark::State& state) {
    tw::framework::Grfx::BuildPalette();
    gfx::Surface src = Photo();
    gfx::Palette pal(src.ColorTable());
    // Encoded once, outside the timed loop, so only the playing is measured.
    auto pict = tw::framework::BitmapToPictureBytes(src, &pal);
    // The argument is the target depth: the 8-bit picture is played into 32-bit and 8-bit
    // surfaces. Both rectangles are 1000 by 1000, so nothing is scaled.
    auto target = std::make_shared<gfx::Surface>(1000, 1000, int(state.range(0)));
    gfx::DeviceContext dc(target);
    for (auto _ : state) {
        int r = tw::framework::DrawPicture(dc, pict->data(), pict->size(), {0, 0, 1000, 1000}, {0, 0, 1000, 1000}, false);
        benchmark::DoNotOptimize(r);
    }
    // Items are pixels, a million per iteration.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000000);
}
BENCHMARK(BM_PlayMegapixelPicture)->Arg(32)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_WriteMegapixelPicture(benchmark::State& state) {
    gfx::Surface src = Photo();
    gfx::Palette pal(src.ColorTable());
    for (auto _ : state) {
        auto pict = tw::framework::BitmapToPictureBytes(src, &pal);
        benchmark::DoNotOptimize(pict);
    }
}
BENCHMARK(BM_WriteMegapixelPicture)->Unit(benchmark::kMillisecond);

}  // namespace
