// The styled pane on a real X server (our own Xvfb), driven by xdotool:
// a click focuses it, typed text arrives, Shift with the arrow keys selects,
// copied text reaches xclip, and the window's screenshot shows the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FrameworkTestUtil.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/styled/CStyledPane.h"
#include "tw/testsupport/XServerTest.h"

namespace tw::styled {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace fw = tw::framework;

class StyledPaneOnX : public fw::test::FrameworkOnX {
protected:
    void StopOnX() override {
        if (wind && fw::WindowAlive(wind->Hwnd())) wind->Dispose();
    }

    fw::CWind* wind = nullptr;
};

TEST_F(StyledPaneOnX, TypingSelectingCopyingAndAScreenshot) {
    wind = new fw::CWind();
    ASSERT_EQ(wind->IWind(fw::Rect{50, 50, 450, 300}, 1), 0);
    auto* pane = new CStyledPane();
    ASSERT_EQ(pane->CreateControl(2, fw::Rect{10, 10, 380, 200}, wind, wind), 0);
    wind->Open();
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(pane->Hwnd()); }));
    ui::Point p = ws.ClientToScreen(pane->Hwnd(), {30, 10});
    Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    ASSERT_TRUE(Until([&] { return ws.GetFocus() == pane->Hwnd(); })) << "the click did not focus the pane";
    Run("xdotool type --delay 20 'hello styled world'");
    ASSERT_TRUE(Until([&] { return pane->Editor().Text() == "hello styled world"; }))
        << pane->Editor().Text();
    Run("xdotool key shift+Left shift+Left shift+Left shift+Left shift+Left");
    ASSERT_TRUE(Until([&] { return pane->Editor().Anchor() - pane->Editor().Caret() == 5; }))
        << pane->Editor().Anchor() << " " << pane->Editor().Caret();
    pane->DoCommand(31);  // bold
    pane->Copy();
    EXPECT_EQ(Run("xclip -selection clipboard -o"), "world");
    ws.PumpPending();

    unsigned long xid = display->XWindowOf(wind->Hwnd());
    if (const char* out = std::getenv("TW_STYLED_X_SHOT"))
        Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- " + out);
    // the pixels as raw RGB, the window's size known
    ui::Rect wr = ws.GetWindowRect(wind->Hwnd());
    std::string rgb = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), std::size_t(wr.right - wr.left) * std::size_t(wr.bottom - wr.top) * 3) << "xwd gave no picture";
    long dark = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::uint8_t(rgb[i]) < 0x60 && std::uint8_t(rgb[i + 1]) < 0x60 && std::uint8_t(rgb[i + 2]) < 0x60) ++dark;
    EXPECT_GT(dark, 200) << "the text and the selection are drawn";
    // what the keystrokes drew one by one equals a full repaint
    ws.InvalidateRect(pane->Hwnd(), nullptr, true);
    ws.UpdateWindow(pane->Hwnd());
    ws.PumpPending();
    std::string again = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 rgb:-");
    EXPECT_TRUE(again == rgb) << "the screen after typing differs from a full repaint";
}

}  // namespace
}  // namespace tw::styled
