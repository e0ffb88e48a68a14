// Filling, blitting and text on an 800 x 600 surface; memcpy of the same bytes as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tw/platform/gfx/DeviceContext.h"

namespace gfx = tw::platform::gfx;

namespace {

// Each drawing benchmark prepares its surface and device context before the timed loop and then
// repeats one operation. The fill and blit cases report bytes per second from the surface's own
// stride and height, so their rates can be set beside the plain memcpy, which moves 1,920,000
// bytes a pass.
void BM_Memcpy800x600(benchmark::State& state) {
    std::vector<std::uint8_t> a(800 * 600 * 4, 1), b(800 * 600 * 4);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        // Keeps the compiler from dropping a copy whose result is otherwise unread.
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(a.size()));
}
BENCHMARK(BM_Memcpy800x600);

void BM_Fill(benchmark::State& state) {
    auto s = std::make_shared<gfx::Surface>(800, 600, int(state.range(0)));
    gfx::DeviceContext dc(s);
    gfx::Brush red{gfx::BrushStyle::kSolid, gfx::Rgb(255, 0, 0), nullptr};
    for (auto _ : state) dc.FillRect({0, 0, 800, 600}, red);
    // Using the stride keeps the rate right at 8 and 4 bits per pixel, where a row takes fewer
    // bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s->Stride() * s->Height());
}
BENCHMARK(BM_Fill)->Arg(32)->Arg(8)->Arg(4);

void BM_BlitCopy(benchmark::State& state) {
    int depth = int(state.range(0));
    auto dst = std::make_shared<gfx::Surface>(800, 600, depth);
    gfx::DeviceContext dc(dst);
    auto mem = gfx::DeviceContext::CreateMemory(&dc);
    // The source bitmap is made compatible with the target, so the blit needs no depth conversion.
    mem->SelectBitmap(dc.CreateCompatibleBitmap(800, 600));
    for (auto _ : state) dc.BitBlt(0, 0, 800, 600, mem.get(), 0, 0, gfx::kSrcCopy);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * dst->Stride() * dst->Height());
}
BENCHMARK(BM_BlitCopy)->Arg(32)->Arg(8);

void BM_BlitXor32(benchmark::State& state) {
    auto dst = std::make_shared<gfx::Surface>(800, 600, 32);
    gfx::DeviceContext dc(dst);
    auto mem = gfx::DeviceContext::CreateMemory(&dc);
    mem->SelectBitmap(dc.CreateCompatibleBitmap(800, 600));
    // Unlike a plain copy, an XOR must also read the destination.
    for (auto _ : state) dc.BitBlt(0, 0, 800, 600, mem.get(), 0, 0, gfx::kSrcInvert);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * dst->Stride() * dst->Height());
}
BENCHMARK(BM_BlitXor32);

void BM_TenThousandStrings(benchmark::State& state) {
    // Pinning one font file keeps the result independent of the other fonts installed.
    gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto s = std::make_shared<gfx::Surface>(800, 600, 32);
    gfx::DeviceContext dc(s);
    gfx::LogFont lf;
    // By GDI convention a negative height gives the character height, not the cell height.
    lf.height = -12;
    dc.SelectFont(gfx::Font::Create(lf));
    dc.SetBkMode(gfx::kTransparent);
    // Positions stay within x 0 to 699 and y 0 to 579; string 100 lands at (200, 140). The pair
    // repeats only after 20,300 steps, so no two strings of a pass share a position.
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i) dc.TextOut((i * 37) % 700, (i * 13) % 580, "Short text");
    gfx::fonts::UseOnlyFile("");
}
BENCHMARK(BM_TenThousandStrings)->Unit(benchmark::kMillisecond);

}  // namespace
