// Toolbars on an X server of the test's own, driven by xdotool: a click runs a button's command and
// the button shows the new check; hovering puts the command's help in the status bar; the screen
// shows what the program paints headless; a user customises the main toolbar, makes it float, moves
// it, and after a restart finds it as it was left.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "ToolBarWorld.h"
#include "tw/forms/CLongField.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/XServerTest.h"
#include "tw/toolbar/CStatusBar.h"
#include "tw/toolbar/FloatingToolBar.h"
#include "tw/toolbar/TBCustomizeDlg.h"
#include "tw/toolbar/TBCustomizeForm.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarForm.h"

namespace tw::toolbar::testing {
namespace {

using framework::Rect;

class ToolBarsOnX : public ui::test::WorldOnX<ToolBarWorld, &ToolBarWorld::Start> {
protected:
    void Serve() override { framework::CApp::DrainCommands(); }
    ToolBarForm* Main() {
        ToolBarEntry* e = world->app->FindToolBar(1);
        return e ? e->Form() : nullptr;
    }
    // The centre of a box in screen (root window) coordinates.
    ui::Point Centre(ToolBarForm* f, forms::CBox* b) {
        const Rect r = b->GetFormBounds();
        return world->ws.ClientToScreen(f->Hwnd(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    static std::string At(ui::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    std::string StatusText() {
        ConstStringPtr t = world->app->StatusBar()->GetStatusText();
        return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
    }
    // Pixels of the frame window that differ between the X server's picture and the headless one.
    long FrameDifferences(const std::string& keep) {
        const ui::HWND frame = world->app->Frame()->Hwnd();
        world->ws.PumpPending();
        display->Sync();
        const unsigned long xid = display->XWindowOf(frame);
        const std::string ppm = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 ppm:-");
        // The header's three lines (comments left out), then the RGB bytes.
        std::string header;
        std::size_t at = 0;
        for (int lines = 0; lines < 3 && at < ppm.size();) {
            const std::size_t eol = ppm.find('\n', at);
            if (eol == std::string::npos) return -1;
            if (ppm[at] != '#') header += ppm.substr(at, eol - at) + " ", ++lines;
            at = eol + 1;
        }
        int w = 0, h = 0, max = 0;
        if (std::sscanf(header.c_str(), "P6 %d %d %d", &w, &h, &max) != 3 || max != 255 ||
            ppm.size() < at + std::size_t(w) * std::size_t(h) * 3)
            return -1;
        const gfx::Surface screen = world->ws.Snapshot();
        const ui::Rect fr = world->ws.GetWindowRect(frame);
        if (w != fr.Width() || h != fr.Height()) return -2;
        const auto* p = reinterpret_cast<const std::uint8_t*>(ppm.data() + at);
        long differ = 0;
        gfx::Surface shot(w, h, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* q = p + (std::size_t(y) * w + x) * 3;
                const gfx::ColorRef c = gfx::Rgb(q[0], q[1], q[2]);
                shot.SetPixel(x, y, shot.ValueOfColor(c));
                differ += c != screen.GetColor(fr.left + x, fr.top + y);
            }
        if (!keep.empty()) gfx::WritePng(shot, keep);
        return differ;
    }
};

TEST_F(ToolBarsOnX, AClickRunsTheCommandHoverShowsItsHelpAndTheScreenShowsWhatIsPainted) {
    world->doc.enabled = {16, 31};
    ToolBarForm* main = Main();
    ASSERT_NE(main, nullptr);
    forms::CBox* bold = main->FindCommand(31);
    ASSERT_TRUE(Until([&] { return !(bold->GetFlags() & kButtonDisabled); })) << "the idle round did not enable Bold";
    const std::string out = Run("xdotool mousemove " + At(Centre(main, bold)) + " click 1 && echo clicked");
    ASSERT_NE(out.find("clicked"), std::string::npos) << out;
    ASSERT_TRUE(Until([&] { return world->doc.ran == std::vector<std::int32_t>{31}; })) << "Bold did not run";
    EXPECT_TRUE(Until([&] { return (bold->GetFlags() & kButtonChecked) != 0; })) << "Bold does not show checked";

    Run("xdotool mousemove " + At(Centre(main, main->FindCommand(16))));
    EXPECT_TRUE(Until([&] { return StatusText() == "Undo the last change"; })) << StatusText();
    Run("xdotool mousemove " + At(Centre(main, main->FindCommand(19))));
    EXPECT_TRUE(Until([&] { return StatusText() == "Copy the selection to the clipboard"; })) << StatusText();

    const char* keep = std::getenv("TW_KEEP_SCREENSHOT");
    EXPECT_EQ(FrameDifferences(keep ? keep : ""), 0);
}

TEST_F(ToolBarsOnX, AUserCustomisesTheMainToolbarMakesItFloatAndFindsItSoAfterARestart) {
    // View, Customise Toolbars, by keys as a user opens it.
    Run("xdotool key alt+v key c");
    ASSERT_TRUE(Until([&] { return TBCustomizeDlg::Current() != nullptr; })) << "customisation did not open";
    TBCustomizeForm* form = TBCustomizeDlg::Current()->CustomizeForm();
    ASSERT_TRUE(Until([&] { return form->Palette() != nullptr; }));
    // The editing buttons (the set shown last in this process may be another).
    form->FieldLong(TBCustomizeForm::kSets, 101, true);
    form->FieldChanged(form->Model().FindField(TBCustomizeForm::kSets));
    ToolBarForm* palette = form->Palette();
    ToolBarForm* main = Main();
    ASSERT_TRUE(palette && main && palette->FindCommand(21) && main->FindCommand(9));

    // Clear, dragged from the palette onto the main toolbar.
    const ui::Point from = Centre(palette, palette->FindCommand(21)), to = Centre(main, main->FindCommand(9));
    std::string drag = "xdotool mousemove " + At(from) + " mousedown 1";
    for (int i = 1; i <= 10; ++i)
        drag += " mousemove " + At({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
    Run(drag + " mouseup 1");
    ASSERT_TRUE(Until([&] { int n = 0; for (auto* b : Main()->Boxes()) n += ToolBarForm::CommandOf(b) == 21; return n == 1; }))
        << "Clear did not land on the main toolbar";
    EXPECT_NE(palette->FindCommand(21), nullptr);

    // The style: small icons, chosen in field 1001's list by keys.
    auto choose = [&](std::int16_t field, int downs) {
        const Rect r = form->Model().FindField(field)->GetFormBounds();
        std::string keys = "xdotool mousemove " + At(world->ws.ClientToScreen(form->Hwnd(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2})) +
                           " click 1";
        for (int i = 0; i < downs; ++i) keys += " key Down";
        Run(keys + " key Return");
    };
    choose(TBCustomizeForm::kStyle, 2);
    ASSERT_TRUE(Until([&] { return world->app->FindToolBar(1)->Style() == 4; }))
        << "style " << world->app->FindToolBar(1)->Style();
    // Floating, chosen in field 1004.
    choose(TBCustomizeForm::kPosition, 4);
    ASSERT_TRUE(Until([&] { return world->app->FindToolBar(1)->Window() != nullptr; })) << "the toolbar did not float";

    // Moved by its caption.
    const ui::HWND floating = world->app->FindToolBar(1)->Window()->Hwnd();
    const ui::Rect before = world->ws.GetWindowRect(floating);
    const ui::Point grip{before.left + 10, before.top + 8};
    Run("xdotool mousemove " + At(grip) + " mousedown 1 mousemove " + At({grip.x + 100, grip.y + 60}) +
        " mousemove " + At({grip.x + 200, grip.y + 150}) + " mouseup 1");
    ASSERT_TRUE(Until([&] { return world->ws.GetWindowRect(floating).left == before.left + 200; }))
        << "the floating toolbar did not move from " << before.left << "," << before.top << ": now at "
        << world->ws.GetWindowRect(floating).left << "," << world->ws.GetWindowRect(floating).top << "; under the grip "
        << world->ws.WindowFromPoint(grip) << " (the toolbar " << floating << ", top " << world->ws.TopLevelOf(world->ws.WindowFromPoint(grip)) << ")";
    const ui::Rect moved = world->ws.GetWindowRect(floating);

    // Closed by the dialog's Close button, which saves every toolbar.
    const Rect close = form->Model().FindField(5)->GetFormBounds();
    Run("xdotool mousemove " + At(world->ws.ClientToScreen(form->Hwnd(), {(close.left + close.right) / 2, (close.top + close.bottom) / 2})) +
        " click 1");
    ASSERT_TRUE(Until([&] { return TBCustomizeDlg::Current() == nullptr; })) << "the dialog did not close";

    // After a restart the toolbar floats where it was left, with the new button and style.
    world->Restart();
    ToolBarEntry* e = world->app->FindToolBar(1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Window(), nullptr);
    EXPECT_EQ(e->Style(), 4);
    const ui::Rect again = world->ws.GetWindowRect(e->Window()->Hwnd());
    EXPECT_EQ(again.left, moved.left);
    EXPECT_EQ(again.top, moved.top);
    int clear = 0;
    for (auto* b : e->Form()->Boxes()) clear += ToolBarForm::CommandOf(b) == 21;
    EXPECT_EQ(clear, 1);
    EXPECT_TRUE(world->app->IsStatusBarVisible());
}

}  // namespace
}  // namespace tw::toolbar::testing
