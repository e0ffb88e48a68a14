// One typed character in a 1 MB text of a many-line edit control (insert,
// rewrap, repaint what changed) against drawing one line of text into the
// same window's surface (the anchor, measured in the same run). Goal: within 3x.
#include <benchmark/benchmark.h>

#include <string>

#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

using namespace tw::platform;
using namespace tw::platform::ui;

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Megabyte() {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "Paragraph " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog and on again\r\n";
    return text;
}

struct Scene {
    Scene() {
        gfx::fonts::UseOnlyFile(kFontFile);
        auto& ws = WindowSystem::Get();
        ws.Reset();
        top = ws.CreateWindowEx(0, "EDIT", "", WS_POPUP | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, Rect{0, 0, 600, 400}, 0, 1);
        ws.SetWindowText(top, Megabyte());
        ws.SetFocus(top);
        ws.SendMessage(top, EM_SETSEL, 500000, 500000);
        ws.UpdateWindow(top);
    }
    HWND top = 0;
};

Scene& S() {
    static Scene s;
    return s;
}

void BM_TypeOneCharacterInAMegabyte(benchmark::State& state) {
    auto& ws = WindowSystem::Get();
    HWND h = S().top;
    int n = 0;
    for (auto _ : state) {
        ws.SendMessage(h, WM_CHAR, (n++ % 2) ? 'a' : 8);  // a character, then a backspace: the text stays 1 MB
        ws.UpdateWindow(h);
    }
}

void BM_DrawOneLineOfText(benchmark::State& state) {
    auto& ws = WindowSystem::Get();
    HWND h = S().top;
    for (auto _ : state) {
        gfx::DeviceContext* dc = ws.GetDC(h);
        dc->TextOut(2, 100, "Paragraph 1234: the quick brown fox jumps over the lazy dog and on again");
        ws.ReleaseDC(h, dc);
    }
}

}  // namespace

BENCHMARK(BM_DrawOneLineOfText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeOneCharacterInAMegabyte)->Unit(benchmark::kMicrosecond);
