// Expose to screen: an 800 x 600 window with 40 lines of text drawn and shown
// on an X server (an Xvfb of the benchmark's own), against a plain Xlib and
// FreeType loop that draws the same text into an image and puts it on the
// screen. Goal: within 1.5x of the plain loop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../testsupport/include/tw/testsupport/XPeers.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"

using namespace tw::platform;
using namespace tw::platform::ui;

namespace {

// Times how fast 40 lines of text reach an X server, once through the window system and once
// through bare Xlib and FreeType. Both benchmarks take their text from LineText, their sizes from
// these constants and their server from Server(), so the figures stay comparable. The first
// invalidates a window and lets the pending paint reach TextProc; the second fills a pixel buffer
// and uploads it whole. Each iteration ends with a sync, so the server's share counts too.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kLines = 40, kLineHeight = 14, kPixelSize = 11;

std::string LineText(int i) {
    return "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog 0123456789";
}

// Started on first use and kept until the program exits, so both benchmarks share one server and
// neither times its start.
test::Xvfb& Server() {
    static test::Xvfb server;
    return server;
}

std::intptr_t TextProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    auto& ws = WindowSystem::Get();
    if (msg == WM_PAINT) {
        PaintStruct ps;
        gfx::DeviceContext* dc = ws.BeginPaint(h, ps);
        // Made once, on the first paint. The negative height follows Win32's LOGFONT, where it
        // means the em size, the measure FT_Set_Pixel_Sizes takes in the other benchmark.
        static gfx::FontPtr font = [] {
            gfx::LogFont lf;
            lf.height = -kPixelSize;
            std::strcpy(lf.faceName, "DejaVu Sans");
            return gfx::Font::Create(lf);
        }();
        dc->SelectFont(font);
        dc->SetBkMode(gfx::kTransparent);
        for (int i = 0; i < kLines; ++i) dc->TextOut(4, i * kLineHeight, LineText(i));
        ws.EndPaint(h, ps);
        return 0;
    }
    return ws.DefWindowProc(h, msg, wp, lp);
}

}  // namespace

static void BM_ExposeWindowText(benchmark::State& state) {
    if (Server().name().empty()) return state.SkipWithError("Xvfb did not start");
    gfx::fonts::UseOnlyFile(kFontFile);
    auto& ws = WindowSystem::Get();
    ws.Reset();
    auto display = XDisplay::Open(Server().name().c_str());
    if (!display) return state.SkipWithError("no display");
    ws.RegisterClass("Text", TextProc);
    HWND h = ws.CreateWindowEx(0, "Text", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 800, 600}, 0, 0);
    // Takes the first paint, and the font creation in it, out of the timed loop.
    ws.PaintPending();
    for (auto _ : state) {
        ws.InvalidateRect(h, nullptr, true);
        ws.PaintPending();
        display->Sync();
    }
    ws.Reset();
    display.reset();
    gfx::fonts::UseOnlyFile("");
}
BENCHMARK(BM_ExposeWindowText)->Unit(benchmark::kMicrosecond);

// The anchor: white image, 40 lines rendered glyph by glyph with FreeType (one bit deep,
// as our text is), XPutImage, XSync.
static void BM_PlainXlibFreeType(benchmark::State& state) {
    if (Server().name().empty()) return state.SkipWithError("Xvfb did not start");
    ::Display* dpy = XOpenDisplay(Server().name().c_str());
    if (!dpy) return state.SkipWithError("no display");
    int screen = DefaultScreen(dpy);
    Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 800, 600, 0, 0, 0xFFFFFF);
    XMapWindow(dpy, w);
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, kFontFile, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    std::vector<std::uint32_t> pixels(800 * 600);
    // The image borrows the vector's memory and copies nothing, so the vector must neither grow
    // nor go away while img uses it. A row is 800 * 4 = 3200 bytes.
    XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), 800, 600, 32, 800 * 4);
    // FreeType's metrics are in 1/64 pixel, so the shift leaves whole pixels: 704 becomes 11.
    int ascent = int(face->size->metrics.ascender >> 6);
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFu);
        for (int i = 0; i < kLines; ++i) {
            int x = 4, base = i * kLineHeight + ascent;
            for (char c : LineText(i)) {
                if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(c)), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO))
                    continue;
                FT_GlyphSlot g = face->glyph;
                for (unsigned r = 0; r < g->bitmap.rows; ++r)
                    for (unsigned col = 0; col < g->bitmap.width; ++col) {
                        // Mono bitmaps hold eight pixels a byte, leftmost in the high bit: column
                        // 10 is byte 1, mask 0x80 >> 2 = 0x20. Clear bits leave the white
                        // background.
                        if (!(g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + col / 8] & (0x80 >> (col % 8)))) continue;
                        int px = x + g->bitmap_left + int(col), py = base - g->bitmap_top + int(r);
                        if (px >= 0 && px < 800 && py >= 0 && py < 600) pixels[std::size_t(py) * 800 + std::size_t(px)] = 0;
                    }
                x += int(g->advance.x >> 6);
            }
        }
        XPutImage(dpy, w, gc, img, 0, 0, 0, 0, 800, 600);
        // XPutImage may only queue the request; the sync waits until the server has processed it.
        XSync(dpy, False);
    }
    // XDestroyImage would free the pixels, which belong to the vector, so they are detached first.
    img->data = nullptr;
    XDestroyImage(img);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    XFreeGC(dpy, gc);
    XDestroyWindow(dpy, w);
    XCloseDisplay(dpy);
}
BENCHMARK(BM_PlainXlibFreeType)->Unit(benchmark::kMicrosecond);
