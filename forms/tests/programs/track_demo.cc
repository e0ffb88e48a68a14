// A window on the display with a spin button and a split bar between two panes, for the tests
// that hold the mouse on them. It prints "ready X Y" with the screen points of the spin button's
// upper half and of the bar, "served N waits W" each time a tracking loop serves the application's
// connection (W: the times this thread has given up the processor of its own accord so far, each
// wait in the kernel counting once), "step C" for each spin command and "split Y" when the bar has
// landed. It ends when the window is closed (Alt+F4).
#include <sys/resource.h>

#include <cstdio>

#include "tw/forms/CForm.h"  // the forms names the spin button's header uses
#include "tw/forms/CUpDownButton.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CSplitBar.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowMouse.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"

namespace fw = tw::framework;
namespace ui = tw::platform::ui;

namespace {

void Say(const char* format, long value) {
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

class DemoApp : public fw::CApp {
public:
    void IdleReceive() override {
        rusage use{};
        getrusage(RUSAGE_THREAD, &use);
        std::printf("served %ld waits %ld\n", ++served_, long(use.ru_nvcsw));
        std::fflush(stdout);
    }

private:
    long served_ = 0;
};

// The spin button's next handler: reports the steps.
class Stepper : public fw::CCommandHandler {
public:
    int DoCommand(std::int32_t command) override {
        if (command == 103 || command == 104) Say("step %ld", command);
        return 1;
    }
};

// The window: closing it ends the program; after a drag of its bar it reports where the bar is.
class DemoWindow : public fw::CWind {
public:
    fw::CSplitBar* bar = nullptr;
    void Dispose() override {
        ui::WindowSystem::Get().PostQuitMessage(0);
        fw::CWind::Dispose();
    }
    void Reported() {
        if (bar && bar->GetSplit() != lastSplit_) Say("split %ld", lastSplit_ = bar->GetSplit());
    }

private:
    long lastSplit_ = -1;
};

}  // namespace

int main() {
    auto& ws = ui::WindowSystem::Get();
    tw::platform::gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto display = ui::XDisplay::Open();
    if (!display) {
        std::fprintf(stderr, "track_demo: no display\n");
        return 2;
    }
    fw::Grfx::ResetGraphics();
    fw::Grfx::BuildPalette();
    fw::Grfx::InitFonts();
    fw::WindowMouse mouse;
    fw::Grfx::SetMouseInput(&mouse);
    ws.RegisterClass(fw::kFrameworkClass, &fw::TWStubWinProc, 5);
    DemoApp app;
    fw::gApp = &app;
    Stepper stepper;

    auto* w = new DemoWindow();
    if (w->IWind(fw::Rect{40, 40, 440, 340}, 1) != 0) return 3;
    fw::Rect v = w->VisibleRect();
    auto* upper = new fw::CPane();
    upper->Create(fw::Rect{0, 0, v.right - 40, 120}, 1, w, w);
    auto* lower = new fw::CPane();
    lower->Create(fw::Rect{0, 128, v.right - 40, v.bottom}, 2, w, w);
    w->bar = new fw::CSplitBar();
    w->bar->Init(w, fw::Rect{0, 120, v.right - 40, 128}, upper, lower);
    auto* spin = new tw::forms::CUpDownButton();
    fw::gCreate.style = ui::WS_CHILD | ui::WS_VISIBLE;
    spin->Create(fw::Rect{v.right - 30, 20, v.right - 14, 36}, 3, w, &stepper);
    w->Open();
    ws.PumpPending();
    const ui::Point up = ws.ClientToScreen(spin->Hwnd(), {8, 3});
    const ui::Point onBar = ws.ClientToScreen(w->bar->Hwnd(), {100, 4});
    std::printf("ready %d %d %d %d\n", up.x, up.y, onBar.x, onBar.y);
    std::fflush(stdout);
    ui::MSG m;
    while (ws.GetMessage(m)) {
        ws.TranslateMessage(m);
        ws.DispatchMessage(m);
        if (fw::WindowAlive(w->Hwnd())) w->Reported();
    }
    fw::gApp = nullptr;
    fw::Grfx::SetMouseInput(nullptr);
    ws.Reset();
    return 0;
}
