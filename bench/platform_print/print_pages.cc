// Printing 50 pages to PDF against drawing the same 50 pages into surfaces
// only (the anchor, measured in the same run). Goal: printing within 2x.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "tw/platform/print/PrinterJob.h"

namespace gfx = tw::platform::gfx;
using tw::platform::print::Destination;
using tw::platform::print::PrinterJob;

namespace {

// Both benchmarks send the same 50 pages through DrawPage, one to a PrinterJob writing a PDF and
// the other to a new 32-bit surface per page. Since the drawing calls are identical, the gap
// between the two times is the cost of printing.
void DrawPage(gfx::DeviceContext& dc, int k) {
    gfx::LogFont lf;
    lf.height = -40;
    dc.SelectFont(gfx::Font::Create(lf));
    // The last line starts at 200 + 39 * 70 = 2930, inside the frame's bottom edge at 3100.
    for (int line = 0; line < 40; ++line)
        dc.TextOut(225, 200 + line * 70, "Line " + std::to_string(line) + " of page " + std::to_string(k));
    dc.Rectangle({200, 150, 2350, 3100});
}

void BM_FiftyPagesToPdf(benchmark::State& state) {
    // The process id keeps two simultaneous runs from writing the same file.
    std::string file = (std::filesystem::temp_directory_path() /
                        ("twbench-" + std::to_string(getpid()) + ".pdf")).string();
    for (auto _ : state) {
        PrinterJob job({Destination::kPdfFile, file});
        job.StartDoc("bench");
        for (int k = 1; k <= 50; ++k) {
            // Page() is drawn on only between StartPage and EndPage, and EndDoc follows the last
            // page.
            job.StartPage();
            DrawPage(*job.Page(), k);
            job.EndPage();
        }
        job.EndDoc();
    }
    std::filesystem::remove(file);
}

void BM_FiftyPagesIntoSurfaces(benchmark::State& state) {
    for (auto _ : state) {
        for (int k = 1; k <= 50; ++k) {
            // The surface has the printer page's dimensions, so both sides draw at the same scale.
            auto page = std::make_shared<gfx::Surface>(PrinterJob::kPageWidth, PrinterJob::kPageHeight, 32);
            page->Clear(0xFFFFFF);
            gfx::DeviceContext dc(page, true);
            DrawPage(dc, k);
            benchmark::DoNotOptimize(page->Data());
        }
    }
}

}  // namespace

BENCHMARK(BM_FiftyPagesIntoSurfaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyPagesToPdf)->Unit(benchmark::kMillisecond);
