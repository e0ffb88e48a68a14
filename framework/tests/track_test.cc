// Mouse tracking with an inverted shape: the shape follows the mouse while the button is down,
// each old one erased before the next is drawn, a point past the pane scrolls it, and nothing of
// the shape is left when the button comes up.
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CWind.h"
#include "tw/framework/WindowMouse.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
using ui::InputEvent;

// A pane with content to scroll that tracks a rectangle from each press.
class TrackPane : public CPane {
public:
    void Draw(const Rect& r) override {
        for (std::int32_t y = 0; y < 400; y += 20) Grfx::PaintRect(Rect{5, y, 60, y + 10});
    }
    void MouseDown(std::int32_t x, std::int32_t y) override {
        if (follow) {
            // a plain loop: what it sees each round, then where the button came up
            while (Grfx::StillDown()) {
                Point at;
                Grfx::GetMousePos(at);
                rounds.push_back(at);
                Grfx::WaitMouse();
            }
            Grfx::GetMousePos(final);
            return;
        }
        Point p{x, y};
        TrackXorRect(x, y, p, record ? &Record : nullptr, this);
        final = p;
    }
    int DoCommand(std::int32_t c) override {
        commands.push_back(c);
        return CPane::DoCommand(c);
    }
    static void Record(std::int32_t ax, std::int32_t ay, const Point& p, void* data) {
        auto* self = static_cast<TrackPane*>(data);
        self->drawn.push_back(p);
        Grfx::FrameRect(Rect{ax, ay, p.x + 1, p.y + 1});
        if (self->baseline.empty()) return;
        auto& ws = ui::WindowSystem::Get();
        auto s = ws.SurfaceOf(ws.TopLevelOf(self->Hwnd()));
        std::vector<std::uint32_t> now;
        for (std::int32_t y = 0; y < s->Height(); ++y)
            for (std::int32_t x = 0; x < s->Width(); ++x) now.push_back(s->GetPixel(x, y));
        self->shows.push_back(now != self->baseline);
    }
    bool record = false;
    bool follow = false;
    std::vector<Point> rounds;
    std::vector<Point> drawn;
    std::vector<std::int32_t> commands;
    Point final{-1, -1};
    std::vector<std::uint32_t> baseline;  // the window's pixels before the press
    std::vector<bool> shows;              // after each drawing: whether a shape shows
};

class Tracking : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        Grfx::SetMouseInput(&mouse);
        wind = new CWind();
        ASSERT_EQ(wind->IWind(Rect{20, 20, 320, 260}, 1), 0);
        pane = new TrackPane();
        ASSERT_EQ(pane->Create(Rect{10, 10, 210, 160}, 1, wind, wind), 0);
        wind->Open();
        pane->SetVScrollRange(0, 300);
        ws.PumpPending();
    }
    void TearDown() override {
        if (WindowAlive(wind->Hwnd())) wind->Dispose();
        Grfx::SetMouseInput(nullptr);
        test::StopHeadlessFramework();
    }
    ui::Point At(std::int32_t x, std::int32_t y) { return ws.ClientToScreen(pane->Hwnd(), {x, y}); }
    // The pane's pixels as the screen shows them.
    std::vector<std::uint32_t> Pixels() {
        ui::Rect r = ws.GetWindowRect(pane->Hwnd());
        gfx::Surface s = ws.Snapshot();
        std::vector<std::uint32_t> px;
        for (std::int32_t y = r.top; y < r.bottom; ++y)
            for (std::int32_t x = r.left; x < r.right; ++x) px.push_back(s.GetPixel(x, y));
        return px;
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    WindowMouse mouse;
    CWind* wind = nullptr;
    TrackPane* pane = nullptr;
};

TEST_F(Tracking, TheShapeFollowsTheMouseAndAPointBelowThePaneScrollsIt) {
    pane->record = true;
    ws.QueueInput({InputEvent::kButtonDown, At(20, 20)});
    ws.QueueInput({InputEvent::kMove, At(50, 40)});
    ws.QueueInput({InputEvent::kMove, At(50, 40)});  // no movement: nothing drawn
    ws.QueueInput({InputEvent::kMove, At(70, 160)});  // below the pane
    ws.QueueInput({InputEvent::kButtonUp, At(70, 160)});
    ws.PumpPending();
    // Each shape is drawn, then drawn again to erase it, before the next.
    const std::int32_t top = pane->VisibleRect().top;
    EXPECT_GT(top, 0) << "the pane scrolled down";
    const std::vector<Point> want{{20, 20}, {20, 20}, {50, 40}, {50, 40}, {70, 160}, {70, 160}};
    EXPECT_EQ(pane->drawn, want);
    EXPECT_EQ(pane->commands, std::vector<std::int32_t>{85});
    EXPECT_EQ(pane->final, (Point{70, 160}));
}

TEST_F(Tracking, EachFrameShowsUntilTheNextAndNothingIsLeftWhenTheButtonComesUp) {
    const auto before = Pixels();
    pane->record = true;
    auto s = ws.SurfaceOf(wind->Hwnd());
    for (std::int32_t y = 0; y < s->Height(); ++y)
        for (std::int32_t x = 0; x < s->Width(); ++x) pane->baseline.push_back(s->GetPixel(x, y));
    // The loop takes the events in the order they came: each move shows its frame.
    ws.QueueInput({InputEvent::kButtonDown, At(30, 30)});
    ws.QueueInput({InputEvent::kMove, At(90, 70)});
    ws.QueueInput({InputEvent::kMove, At(120, 50)});
    ws.QueueInput({InputEvent::kButtonUp, At(120, 50)});
    ws.PumpPending();
    EXPECT_EQ(pane->final, (Point{120, 50}));
    EXPECT_TRUE(pane->commands.empty());
    EXPECT_EQ(pane->shows, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_TRUE(Pixels() == before) << "the inverted frames cancel out";
}

TEST_F(Tracking, ALoopSeesEveryMoveOfAQuickGestureInOrderAndEndsWhereTheButtonCameUp) {
    pane->follow = true;
    // The press, the moves and the release all wait before the loop reads any of them, as when
    // a gesture comes faster than the program.
    ws.QueueInput({InputEvent::kButtonDown, At(20, 20)});
    ws.QueueInput({InputEvent::kMove, At(40, 20)});
    ws.QueueInput({InputEvent::kMove, At(60, 50)});
    ws.QueueInput({InputEvent::kButtonUp, At(65, 55)});
    ws.PumpPending();
    auto screen = [&](std::int32_t x, std::int32_t y) {
        const ui::Point s = At(x, y);
        return Point{s.x, s.y};
    };
    EXPECT_EQ(pane->rounds, (std::vector<Point>{screen(20, 20), screen(40, 20), screen(60, 50)}));
    EXPECT_EQ(pane->final, screen(65, 55));
    // A button held with nothing more coming (headless: the script is used up) has been let
    // go after a tick: the loop ends.
    pane->rounds.clear();
    ws.QueueInput({InputEvent::kButtonDown, At(30, 30)});
    const auto before = clock.NowMs();
    ws.PumpPending();
    EXPECT_EQ(pane->rounds, (std::vector<Point>{screen(30, 30)}));
    EXPECT_GE(clock.NowMs(), before + 16);
    EXPECT_EQ(ws.GetKeyState(ui::VK_LBUTTON), 0);
}

}  // namespace
}  // namespace tw::framework
