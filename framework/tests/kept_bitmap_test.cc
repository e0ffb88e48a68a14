// A window that paints through a bitmap it keeps between paints, over the headless
// window system: what was only uncovered comes back from the bitmap without drawing,
// what the program changed is drawn again, and a resize, a scroll, drawing straight on
// the window or switching it off leave nothing stale on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;

gfx::Brush Solid(gfx::ColorRef c) { return gfx::Brush{gfx::BrushStyle::kSolid, c, nullptr}; }

// The screen's form of a colour reference (0x00BBGGRR to 0xRRGGBB).
std::uint32_t OnScreen(gfx::ColorRef c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A pane whose content is a ground colour with a black square at content (40, 40) - (50, 50),
// so that a scrolled or stale drawing shows. It notes every rectangle it is asked to draw.
class ContentPane : public CPane {
public:
    void Draw(const Rect& r) override {
        drawn.push_back(r);
        gDC->FillRect(gfx::Rect{r.left, r.top, r.right, r.bottom}, Solid(ground));
        gDC->FillRect(gfx::Rect{40, 40, 50, 50}, Solid(gfx::Rgb(0, 0, 0)));
    }
    std::vector<Rect> drawn;
    gfx::ColorRef ground = gfx::Rgb(0, 0, 255);
};

class KeptBitmap : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        wind = new CWind();
        ASSERT_EQ(wind->IWind(Rect{20, 20, 420, 320}, 1), 0);
        pane = new ContentPane();
        ASSERT_EQ(pane->Create(Rect{10, 10, 210, 160}, 2, wind, wind), 0);
        pane->SetOffscreen(true);
        wind->Open();
        ws.PumpPending();
    }
    void TearDown() override {
        if (WindowAlive(wind->Hwnd())) wind->Dispose();
        test::StopHeadlessFramework();
    }
    std::uint32_t ScreenPixel(int x, int y) {
        ui::Point at = ws.ClientToScreen(pane->Hwnd(), {x, y});
        return ws.Snapshot().GetPixel(at.x, at.y) & 0xFFFFFF;
    }
    // The pane as a direct drawing would show it: the ground, the square at content (40, 40).
    void ExpectShowsContent(const char* when) {
        Rect vis = pane->VisibleRect();
        auto at = [&](int cx, int cy) { return ScreenPixel(cx - vis.left, cy - vis.top); };
        EXPECT_EQ(at(vis.left + 2, vis.top + 2), OnScreen(pane->ground)) << when;
        EXPECT_EQ(at(vis.right - 3, vis.bottom - 3), OnScreen(pane->ground)) << when;
        if (vis.left <= 45 && vis.top <= 45) {
            EXPECT_EQ(at(45, 45), 0u) << when;
        }
    }
    // Another pane laid over the middle of this one, then taken away: the middle is uncovered.
    void CoverAndUncover() {
        auto* over = new ContentPane();
        over->ground = gfx::Rgb(0, 255, 0);
        ASSERT_EQ(over->Create(Rect{60, 40, 160, 120}, 3, wind, wind), 0);
        ws.PumpPending();
        ASSERT_EQ(ScreenPixel(100, 60), OnScreen(over->ground)) << "the cover is not on the screen";
        over->Dispose();
        ws.PumpPending();
    }

    ui::WindowSystem& ws = ui::WindowSystem::Get();
    CWind* wind = nullptr;
    ContentPane* pane = nullptr;
};

TEST_F(KeptBitmap, WhatWasOnlyUncoveredComesFromTheKeptBitmapWithoutDrawing) {
    ASSERT_FALSE(pane->drawn.empty());
    ASSERT_NE(pane->KeptBitmap(), nullptr);
    ui::Rect client = ws.GetClientRect(pane->Hwnd());
    EXPECT_EQ(pane->KeptBitmap()->Width(), client.Width());
    EXPECT_EQ(pane->KeptBitmap()->Height(), client.Height());
    ExpectShowsContent("first paint");
    pane->drawn.clear();
    CoverAndUncover();
    EXPECT_TRUE(pane->drawn.empty()) << "the uncovered part was drawn again, " << pane->drawn.size() << " times";
    EXPECT_EQ(ScreenPixel(100, 60), OnScreen(pane->ground));
    ExpectShowsContent("uncovered");
}

TEST_F(KeptBitmap, WhatTheProgramChangedIsDrawnAgainHoweverItWasInvalidated) {
    struct Case {
        const char* how;
        void (*invalidate)(ContentPane&);
        std::uint8_t red;
    } cases[] = {
        {"InvalidateAll", [](ContentPane& p) { p.InvalidateAll(); }, 200},
        {"InvalRect", [](ContentPane& p) { p.InvalRect(p.VisibleRect()); }, 150},
        {"the window system's InvalidateRect",
         [](ContentPane& p) { ui::WindowSystem::Get().InvalidateRect(p.Hwnd(), nullptr, false); }, 100},
    };
    for (const Case& c : cases) {
        pane->drawn.clear();
        pane->ground = gfx::Rgb(c.red, 0, 0);
        c.invalidate(*pane);
        ws.PumpPending();
        EXPECT_FALSE(pane->drawn.empty()) << c.how;
        ExpectShowsContent(c.how);
        // and the new content is what an uncovering brings back
        pane->drawn.clear();
        CoverAndUncover();
        EXPECT_TRUE(pane->drawn.empty()) << c.how;
        ExpectShowsContent(c.how);
    }
}

TEST_F(KeptBitmap, APartChangedUnderAnUncoveredPartIsDrawnOnlyThere) {
    pane->drawn.clear();
    // the program changes a strip at the left while the middle is uncovered
    auto* over = new ContentPane();
    ASSERT_EQ(over->Create(Rect{60, 40, 160, 120}, 3, wind, wind), 0);
    ws.PumpPending();
    pane->drawn.clear();
    over->Dispose();
    pane->InvalRect(Rect{0, 0, 20, 20});
    ws.PumpPending();
    ASSERT_EQ(pane->drawn.size(), 1u);
    EXPECT_EQ(pane->drawn[0], (Rect{0, 0, 20, 20})) << "more than the changed part was drawn";
    ExpectShowsContent("changed and uncovered at once");
    EXPECT_EQ(ScreenPixel(100, 60), OnScreen(pane->ground));
}

TEST_F(KeptBitmap, AResizeAScrollAndDrawingStraightOnTheWindowLeaveNothingStale) {
    // resized: the bitmap follows the client's size and all of it is drawn
    pane->SetBounds(Rect{10, 10, 260, 200});
    ws.PumpPending();
    ui::Rect client = ws.GetClientRect(pane->Hwnd());
    ASSERT_NE(pane->KeptBitmap(), nullptr);
    EXPECT_EQ(pane->KeptBitmap()->Width(), client.Width());
    EXPECT_EQ(pane->KeptBitmap()->Height(), client.Height());
    ExpectShowsContent("resized");

    // scrolled: the square moves with the content, in the bitmap as on the screen
    pane->ScrollTo(20, 25);
    ws.PumpPending();
    ExpectShowsContent("scrolled");
    pane->drawn.clear();
    CoverAndUncover();
    EXPECT_TRUE(pane->drawn.empty());
    ExpectShowsContent("scrolled, then uncovered");

    // a new content drawn straight on the window, outside a paint: the bitmap no longer holds
    // what the screen shows, so an uncovering draws again rather than bring the old back
    pane->ground = gfx::Rgb(255, 0, 0);
    pane->PushDC();
    pane->Draw(pane->VisibleRect());
    pane->PopDC();
    EXPECT_TRUE(pane->KeptValid().IsEmpty());
    pane->drawn.clear();
    CoverAndUncover();
    EXPECT_FALSE(pane->drawn.empty());
    EXPECT_EQ(ScreenPixel(100, 60), OnScreen(pane->ground)) << "the old content came back from the bitmap";
    ExpectShowsContent("drawn straight, then uncovered");
}

// A pane that draws only a small square where it is told, on the white a paint gives it.
class SquarePane : public CPane {
public:
    void Draw(const Rect&) override { gDC->FillRect(gfx::Rect{at.x, at.y, at.x + 6, at.y + 6}, Solid(gfx::Rgb(0, 0, 0))); }
    Point at{0, 0};
};

TEST_F(KeptBitmap, AScrolledPaneIsDrawnAgainOnWhiteWhereItIs) {
    auto* square = new SquarePane();
    ASSERT_EQ(square->Create(Rect{220, 10, 380, 150}, 4, wind, wind), 0);
    square->SetOffscreen(true);
    ws.PumpPending();
    square->ScrollTo(100, 80);
    ws.PumpPending();
    // the square at the bottom right of what shows, then moved away
    const Rect vis = square->VisibleRect();
    square->at = Point{vis.right - 10, vis.bottom - 10};
    square->InvalidateAll();
    ws.PumpPending();
    ui::Point old = ws.ClientToScreen(square->Hwnd(), {vis.Width() - 7, vis.Height() - 7});
    ASSERT_EQ(ws.Snapshot().GetPixel(old.x, old.y) & 0xFFFFFF, 0u) << "the square is not on the screen";
    square->at = Point{vis.left + 2, vis.top + 2};
    square->InvalidateAll();
    ws.PumpPending();
    EXPECT_EQ(ws.Snapshot().GetPixel(old.x, old.y) & 0xFFFFFF, 0xFFFFFFu) << "the old square stayed: no white under the drawing";
    ui::Point now = ws.ClientToScreen(square->Hwnd(), {5, 5});
    EXPECT_EQ(ws.Snapshot().GetPixel(now.x, now.y) & 0xFFFFFF, 0u);
}

TEST_F(KeptBitmap, SwitchedOffTheBitmapGoesAndEveryPaintDraws) {
    ASSERT_NE(pane->KeptBitmap(), nullptr);
    pane->SetOffscreen(false);
    EXPECT_EQ(pane->KeptBitmap(), nullptr);
    EXPECT_FALSE(pane->Offscreen());
    pane->drawn.clear();
    CoverAndUncover();
    EXPECT_FALSE(pane->drawn.empty()) << "an uncovering of a window that paints straight draws";
    EXPECT_EQ(pane->KeptBitmap(), nullptr);
    ExpectShowsContent("switched off");
    // and on again: the next paint makes a new bitmap
    pane->SetOffscreen(true);
    pane->InvalidateAll();
    ws.PumpPending();
    EXPECT_NE(pane->KeptBitmap(), nullptr);
    ExpectShowsContent("switched on again");
}

}  // namespace
}  // namespace tw::framework
