// The window system on a real X server (Xvfb started by the test), driven by
// xdotool; screenshots by xwd through ImageMagick; the clipboard through xclip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "UiTestUtil.h"
#include "tw/testsupport/XPeers.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/XDisplay.h"

namespace tw::platform::ui::test {
namespace {

using Lines = std::vector<std::string>;

class XDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ws.Reset();
        Log().clear();
        Names().clear();
        ws.RegisterClass("Rec", RecordingProc);
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        display = XDisplay::Open(server.name().c_str());
        ASSERT_NE(display, nullptr) << "cannot open " << server.name();
    }
    void TearDown() override {
        ws.Reset();
        display.reset();
        gfx::fonts::UseOnlyFile("");
    }
    HWND Make(const std::string& name, std::uint32_t style, const Rect& r, HWND parent = 0) {
        PendingName() = name;
        return ws.CreateWindowEx(0, "Rec", name, style, r, parent, 1);
    }
    std::string Run(const std::string& cmd) { return RunServing(server.name(), cmd); }
    // Waits until the log holds `line`.
    bool LogHas(const std::string& line) {
        return PumpUntil([&] { return std::find(Log().begin(), Log().end(), line) != Log().end(); });
    }

    Xvfb server;
    WindowSystem& ws = WindowSystem::Get();
    std::unique_ptr<XDisplay> display;
};

TEST_F(XDisplayTest, ClicksKeysAndMenuChoicesReachTheRightWindows) {
    HWND top = Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{100, 100, 500, 400});
    HWND child = Make("C", WS_CHILD | WS_VISIBLE, Rect{20, 20, 220, 120}, top);
    std::vector<std::uint8_t> d{0, 0, 0, 0};
    auto u16 = [&](int v) { d.push_back(std::uint8_t(v >> 8)), d.push_back(std::uint8_t(v)); };
    auto str = [&](const char* s) { d.insert(d.end(), s, s + std::strlen(s) + 1); };
    u16(MF_POPUP | MF_END); str("&File");
    u16(0); u16(101); str("&Open");
    u16(MF_END); u16(102); str("&Close");
    ws.SetMenu(top, ws.LoadMenu(d.data(), d.size()));
    ws.SetFocus(child);
    ASSERT_TRUE(PumpUntil([&] { return ws.GetFocus() == child; }));
    Log().clear();
    Point c = ws.ClientToScreen(child, {30, 40});
    Run("xdotool mousemove " + std::to_string(c.x) + " " + std::to_string(c.y) + " click 1");
    EXPECT_TRUE(LogHas("C:LDOWN 30,40")) << "the click in the child";
    // A layout that holds the e acute on a key of its own: xdotool then presses that key
    // instead of lending a spare key the character for a moment and taking it back, which
    // a loaded client may read only after the loan has ended.
    Run("setxkbmap -layout fr");
    Run("xdotool type --delay 20 'h\xC3\xA9'");
    EXPECT_TRUE(LogHas("C:CHAR 233")) << "the typed e acute in Windows-1252";
    EXPECT_TRUE(LogHas("C:CHAR 104"));
    // The menu: File on the bar, then Close below it. The second click may come before
    // the pull-down shows: it waits in the queue for the menu loop, which places it.
    Rect wr = ws.GetWindowRect(top);
    int barX = wr.left + 15, barY = wr.top + 4 + 20 + 10;
    Run("xdotool mousemove " + std::to_string(barX) + " " + std::to_string(barY) + " click 1 mousemove " +
        std::to_string(barX + 10) + " " + std::to_string(barY + 10 + 18 + 9) + " click 1");
    EXPECT_TRUE(LogHas("T:COMMAND 102")) << "the menu choice";
}

TEST_F(XDisplayTest, TheScreenShowsTheHeadlessSurfacesPixelForPixel) {
    HWND top = Make("Shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{50, 60, 350, 260});
    auto menuData = std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0x90, '&', 'F', 'i', 'l', 'e', 0, 0, 0x80, 0, 101, 'O', 0};
    ws.SetMenu(top, ws.LoadMenu(menuData.data(), menuData.size()));
    ws.SetScrollRange(top, SB_VERT, 0, 50, true);
    ASSERT_TRUE(PumpUntil([&] { return ws.GetActiveWindow() == top; }));
    ws.PumpPending();
    unsigned long xid = display->XWindowOf(top);
    std::string ppm = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 ppm:-");
    ASSERT_GT(ppm.size(), 20u) << ppm;
    // P6 header (comment lines dropped): magic, width, height, maximum, then the pixels.
    std::string clean;
    std::size_t at = 0;
    for (int lines = 0; lines < 3 && at < ppm.size();) {
        std::size_t eol = ppm.find('\n', at);
        if (eol == std::string::npos) break;
        if (ppm[at] != '#') clean += ppm.substr(at, eol - at) + " ", ++lines;
        at = eol + 1;
    }
    int w = 0, h = 0, max = 0;
    ASSERT_EQ(std::sscanf(clean.c_str(), "P6 %d %d %d", &w, &h, &max), 3) << clean;
    const auto* px = reinterpret_cast<const std::uint8_t*>(ppm.data()) + at;
    auto surface = ws.SurfaceOf(top);
    ASSERT_EQ(w, surface->Width());
    ASSERT_EQ(h, surface->Height());
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            gfx::ColorRef c = surface->GetColor(x, y);
            const std::uint8_t* p = px + (std::size_t(y) * w + x) * 3;
            if (p[0] != gfx::RedOf(c) || p[1] != gfx::GreenOf(c) || p[2] != gfx::BlueOf(c)) ++differing;
        }
    EXPECT_EQ(differing, 0);
    if (differing) {
        FILE* f = std::fopen("/tmp/tw_ui_shot.ppm", "wb");
        std::fwrite(ppm.data(), 1, ppm.size(), f);
        std::fclose(f);
    }
}

TEST_F(XDisplayTest, TheClipboardIsTheClipboardSelection) {
    Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{100, 100, 300, 300});
    ws.SetClipboardText("Gr\xFC\xDF" "e \x80");
    EXPECT_EQ(Run("xclip -selection clipboard -o"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    Run("printf 'Z\\303\\274rich' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &");
    std::string text;
    ASSERT_TRUE(PumpUntil([&] { return (text = ws.GetClipboardText()) == "Z\xFCrich"; })) << text;
}

}  // namespace
}  // namespace tw::platform::ui::test
