// Typing one key into a 100 KB body against a 1 KB body: measuring calls and
// time per keystroke, both editors measured in the same run through the
// drawing layer's fonts. Counters: per-key figures and the 100 KB / 1 KB ratios.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/System.h"
#include "tw/styled/CStyledEditor.h"
#include "tw/styled/GrfxMeasurer.h"

namespace {

namespace gfx = tw::platform::gfx;
namespace Grfx = tw::framework::Grfx;
using namespace tw::styled;

// Compares the cost of a keystroke in two editors that differ only in how much text they hold.
// Body fills an editor with styled paragraphs, lays it out and puts the caret in the middle. The
// benchmark sets up fonts and gDC before creating the bodies, sends each key to both, and adds up
// time and measurer calls separately for each. The per-key figures and ratios are computed after
// the loop.
struct Body {
    GrfxMeasurer measurer;
    CStyledEditor ed{measurer};
    explicit Body(std::size_t bytes) {
        ed.SetBounds(0, 0, 480, 400);
        std::string para;
        const char* words[] = {"styled ", "text ", "with ", "some ", "words ", "in ", "a ", "paragraph "};
        // Eight words make 43 bytes, so the loop stops after seven rounds at 301; with the return
        // a paragraph is 302 bytes.
        for (int i = 0; para.size() < 300; ++i) para += words[i % 8];
        para += "\r";
        ed.Store().BeginInsertStyle(0);
        // Whole paragraphs are added until the size is reached: 1,024 gives 4 paragraphs (1,208
        // bytes) and 102,400 gives 340 (102,680 bytes). Paragraphs 0, 3, 6 and so on are bold.
        for (std::size_t n = 0; n < bytes; n += para.size()) {
            StyleRec s = MakeStyle(1, (n / para.size()) % 3 == 0 ? kFaceBold : 0, 10);
            ed.Store().InsertTextWithStyle(ed.Store().nText(), para.data(), std::int32_t(para.size()), s);
        }
        ed.Store().EndInsertStyle();
        ed.FinishLayout();
        ed.SetSelection(ed.Store().nText() / 2, ed.Store().nText() / 2);
    }
};

void BM_KeystrokeBody100KBvs1KB(benchmark::State& state) {
    gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    Grfx::ResetGraphics();
    Grfx::BuildPalette();
    Grfx::InitFonts();
    auto surface = std::make_shared<gfx::Surface>(8, 8, 32);
    gfx::DeviceContext dc(surface);
    tw::framework::gDC = &dc;
    {
        // The enclosing block destroys both editors before gDC is cleared and the graphics are
        // reset.
        Body small(1024), large(100 * 1024);
        double tSmall = 0, tLarge = 0;
        std::uint64_t cSmall = 0, cLarge = 0, keys = 0;
        const std::string typed = "typing a few more words ";
        for (auto _ : state) {
            // keys goes up only after both bodies had their turn, so both get the same character;
            // the 24-character text then repeats.
            const std::uint8_t key = std::uint8_t(typed[keys % typed.size()]);
            for (Body* b : {&small, &large}) {
                std::uint64_t c0 = b->measurer.calls;
                auto t0 = std::chrono::steady_clock::now();
                b->ed.DoKey(key, 0, false, false);
                double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                (b == &small ? tSmall : tLarge) += t;
                (b == &small ? cSmall : cLarge) += b->measurer.calls - c0;
            }
            ++keys;
        }
        state.counters["us_per_key_1KB"] = tSmall / keys * 1e6;
        state.counters["us_per_key_100KB"] = tLarge / keys * 1e6;
        state.counters["calls_per_key_1KB"] = double(cSmall) / keys;
        state.counters["calls_per_key_100KB"] = double(cLarge) / keys;
        state.counters["time_100KB_per_1KB"] = tLarge / tSmall;
        state.counters["calls_100KB_per_1KB"] = double(cLarge) / double(cSmall);
    }
    tw::framework::gDC = nullptr;
    Grfx::ResetGraphics();
    gfx::fonts::UseOnlyFile("");
}
BENCHMARK(BM_KeystrokeBody100KBvs1KB);

}  // namespace
