// The window tree: message order, activation, focus, capture, input routing and painting.
#include "UiTestUtil.h"
#include "tw/platform/gfx/System.h"

namespace tw::platform::ui::test {
namespace {

using Lines = std::vector<std::string>;
// A visible window with frame and caption. Being visible from the start, it takes activation and
// focus while it is created.
constexpr std::uint32_t kTop = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

TEST_F(UiTest, CreateShowActivateFocusDestroyKeepTheDocumentedOrder) {
    HWND a = Make("A", kTop, Rect{10, 10, 300, 200});
    EXPECT_EQ(TakeLog(), (Lines{"A:NCCREATE", "A:CREATE", "A:SIZE", "A:MOVE", "A:SHOW1", "A:NCACTIVATE1",
                                "A:ACTIVATE1", "A:SETFOCUS"}));
    HWND b = Make("B", kTop, Rect{50, 50, 300, 200});
    // Activation changes hands first, the old window before the new one, and only then does the
    // focus move. Both logs are compared whole, so an extra message fails too.
    EXPECT_EQ(TakeLog(), (Lines{"B:NCCREATE", "B:CREATE", "B:SIZE", "B:MOVE", "B:SHOW1", "A:NCACTIVATE0",
                                "A:ACTIVATE0", "B:NCACTIVATE1", "B:ACTIVATE1", "A:KILLFOCUS", "B:SETFOCUS"}));
    HWND c = Make("C", WS_CHILD | WS_VISIBLE, Rect{0, 0, 50, 50}, b);
    // Drops the messages from creating the child, which are not under test here.
    TakeLog();
    ws.SetFocus(c);
    EXPECT_EQ(TakeLog(), (Lines{"B:KILLFOCUS", "C:SETFOCUS"}));
    ws.DestroyWindow(b);
    // The focus is in the child C when its parent goes. B is hidden and A activated before
    // anything is destroyed, so the focus never rests on a dead window. DESTROY then goes to the
    // parent first, NCDESTROY to the child first.
    EXPECT_EQ(TakeLog(), (Lines{"B:SHOW0", "B:NCACTIVATE0", "B:ACTIVATE0", "A:NCACTIVATE1", "A:ACTIVATE1",
                                "C:KILLFOCUS", "A:SETFOCUS", "B:DESTROY", "C:DESTROY", "C:NCDESTROY",
                                "B:NCDESTROY"}));
    EXPECT_FALSE(ws.IsWindow(c));
    EXPECT_EQ(ws.GetActiveWindow(), a);
    EXPECT_EQ(ws.GetFocus(), a);
}

TEST_F(UiTest, MouseGoesToTheWindowUnderThePointerOrTheCaptureAndKeysToTheFocus) {
    HWND a = Make("A", kTop, Rect{0, 0, 400, 300});
    HWND left = Make("L", WS_CHILD | WS_VISIBLE, Rect{0, 0, 100, 100}, a);
    HWND right = Make("R", WS_CHILD | WS_VISIBLE, Rect{200, 0, 300, 100}, a);
    // Queued mouse input is in screen positions while the log shows client positions, so
    // everything is offset from the client's corner.
    Point o = ws.ClientToScreen(a, {0, 0});
    ws.SetFocus(left);
    ws.PumpPending();
    TakeLog();
    // 210 across in the parent is 10 across in R, whose left edge is at 200. The focus stays with
    // L, as the keys that follow show.
    Click(o.x + 210, o.y + 20);
    Key('X', 'x');
    Key(0xDE, 0xE9);  // a key that types e acute in Windows-1252
    ws.PumpPending();
    EXPECT_EQ(TakeLog(), (Lines{"R:LDOWN 10,20", "R:LUP", "L:KEYDOWN", "L:CHAR 120", "L:KEYDOWN", "L:CHAR 233"}));
    ws.SetCapture(left);
    Click(o.x + 210, o.y + 20);
    ws.PumpPending();
    // With the capture, L gets a click far outside its 100 by 100 area. The position is still
    // counted from its own corner, hence 210 and not 10.
    EXPECT_EQ(TakeLog(), (Lines{"L:LDOWN 210,20", "L:LUP"}));
    ws.SetCapture(right);
    // No pump comes before this check: the window losing the capture is told within the call
    // itself.
    EXPECT_EQ(TakeLog(), (Lines{"L:CAPTURECHANGED"}));
    ws.ReleaseCapture();
    EXPECT_EQ(TakeLog(), (Lines{"R:CAPTURECHANGED"}));
    (void)right;
}

TEST_F(UiTest, ClicksActivateUnlessTheWindowAnswersNoActivate) {
    HWND a = Make("A", kTop, Rect{0, 0, 300, 300});
    HWND b = Make("B", kTop, Rect{400, 0, 700, 300});
    HWND tool = Make("T", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{0, 400, 200, 500}, 0, WS_EX_TOOLWINDOW);
    // The answer this window gives when a click asks whether to activate it.
    MouseActivateAnswer()["T"] = MA_NOACTIVATE;
    EXPECT_EQ(ws.GetActiveWindow(), b);  // a tool window does not take activation when shown
    // The order matters: the click on the tool window at (100, 450) comes while A is active, and A
    // must stay so. The last click then shows that B can still be activated.
    struct Case {
        Point at;
        HWND active;
    } cases[] = {{{100, 100}, a}, {{100, 450}, a}, {{500, 100}, b}};
    for (const auto& c : cases) {
        Click(c.at.x, c.at.y);
        ws.PumpPending();
        EXPECT_EQ(ws.GetActiveWindow(), c.active) << c.at.x << "," << c.at.y;
    }
    (void)tool;
}

TEST_F(UiTest, PaintComesOnlyWhenNothingElseIsQueued) {
    HWND a = Make("A", kTop, Rect{0, 0, 300, 300});
    ws.PumpPending();
    TakeLog();
    // The paint is asked for before the two messages are posted and still comes after both, and
    // only once.
    ws.InvalidateRect(a, nullptr, true);
    ws.PostMessage(a, WM_USER);
    ws.PostMessage(a, WM_USER);
    ws.PumpPending();
    EXPECT_EQ(TakeLog(), (Lines{"A:USER", "A:USER", "A:PAINT"}));
}

TEST_F(UiTest, TimersRunOnTheLoopClockAsScriptedTimePasses) {
    HWND a = Make("A", kTop, Rect{0, 0, 300, 300});
    ws.PumpPending();
    TakeLog();
    ws.SetTimer(a, 7, 20);
    InputEvent wait{InputEvent::kMove, {5, 5}};
    // The 25 ms pass on the loop's clock when this move is taken. The timer of 20 ms is due once
    // in that time, the second time only at 40.
    wait.delayMs = 25;
    ws.QueueInput(wait);
    ws.PumpPending();
    EXPECT_EQ(TakeLog(), (Lines{"A:TIMER"}));
    ws.KillTimer(a, 7);
    // The same wait again, now with the timer killed, must leave the log empty.
    ws.QueueInput(wait);
    ws.PumpPending();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(UiTest, ChildrenPaintClippedIntoTheirTopLevelSurface) {
    struct Painter {
        static std::intptr_t Proc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
            auto& ws = WindowSystem::Get();
            if (msg == WM_PAINT) {
                PaintStruct ps;
                auto* dc = ws.BeginPaint(h, ps);
                // Paints far past its own client area: the clip keeps it inside.
                dc->FillRect(Rect{-500, -500, 2000, 2000}, gfx::Brush{gfx::BrushStyle::kSolid, gfx::Rgb(255, 0, 0), nullptr});
                ws.EndPaint(h, ps);
                return 0;
            }
            return ws.DefWindowProc(h, msg, wp, lp);
        }
    };
    ws.RegisterClass("Red", Painter::Proc);
    HWND a = Make("A", kTop, Rect{0, 0, 300, 300});
    // The child covers 50 by 30 pixels, so (49, 29) is its last pixel and (50, 30) the first one
    // outside it.
    HWND red = ws.CreateWindowEx(0, "Red", "", WS_CHILD | WS_VISIBLE, Rect{10, 10, 60, 40}, a, 1);
    ws.PumpPending();
    // The child draws into the surface of its top-level window. That surface starts at the
    // window's corner, frame included, so at() takes the window's position off the screen
    // position.
    auto surface = ws.SurfaceOf(a);
    Point o = ws.ClientToScreen(red, {0, 0});
    Rect frame = ws.GetWindowRect(a);
    auto at = [&](int x, int y) { return surface->GetColor(x - frame.left, y - frame.top); };
    EXPECT_EQ(at(o.x, o.y), gfx::Rgb(255, 0, 0));
    EXPECT_EQ(at(o.x + 49, o.y + 29), gfx::Rgb(255, 0, 0));
    EXPECT_NE(at(o.x + 50, o.y + 30), gfx::Rgb(255, 0, 0));
    EXPECT_NE(at(o.x - 1, o.y), gfx::Rgb(255, 0, 0));
    gfx::Surface shot = ws.Snapshot();
    EXPECT_EQ(shot.Width(), 1024);
    // The snapshot covers the whole screen and is read with screen positions, without taking off
    // the frame.
    EXPECT_EQ(shot.GetColor(o.x, o.y), gfx::Rgb(255, 0, 0));
}

TEST_F(UiTest, ARaisedWindowErasesWhatItsOwnPaintLeavesOut) {
    // A window that paints one colour over its whole client area.
    struct Solid {
        static std::intptr_t Proc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
            auto& ws = WindowSystem::Get();
            if (msg == WM_PAINT) {
                PaintStruct ps;
                auto* dc = ws.BeginPaint(h, ps);
                // The last argument of CreateWindowEx becomes the id: 1 paints blue, anything else
                // red.
                const auto c = ws.GetWindowLong(h, GWL_ID) == 1 ? gfx::Rgb(0, 0, 255) : gfx::Rgb(255, 0, 0);
                dc->FillRect(ws.GetClientRect(h), gfx::Brush{gfx::BrushStyle::kSolid, c, nullptr});
                ws.EndPaint(h, ps);
                return 0;
            }
            return ws.DefWindowProc(h, msg, wp, lp);
        }
    };
    ws.RegisterClass("Solid", Solid::Proc);
    HWND a = Make("A", kTop, Rect{0, 0, 400, 400});
    // "low" draws nothing itself: its blue pane leaves a strip of its background below it
    HWND low = Make("low", WS_CHILD | WS_VISIBLE, Rect{10, 10, 210, 210}, a);
    // The pane leaves the rows from 150 to 199 of "low" bare. The red window starts at (90, 90) as
    // seen from "low", so it covers part of the strip and of the pane.
    HWND pane = ws.CreateWindowEx(0, "Solid", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 200, 150}, low, 1);
    // a red window over the strip and the pane's corner
    HWND over = ws.CreateWindowEx(0, "Solid", "", WS_CHILD | WS_VISIBLE, Rect{100, 100, 300, 300}, a, 2);
    ws.PumpPending();
    auto surface = ws.SurfaceOf(a);
    Rect frame = ws.GetWindowRect(a);
    auto at = [&](HWND w, int x, int y) {
        Point s = ws.ClientToScreen(w, {x, y});
        return surface->GetColor(s.x - frame.left, s.y - frame.top);
    };
    const auto background = gfx::GetSysColor(5);
    // These four must hold before the raise: the strip is bare at x 50, left of the red window,
    // and red lies on top wherever the two overlap. Otherwise the checks below would prove
    // nothing.
    ASSERT_EQ(at(low, 50, 180), background);
    ASSERT_EQ(at(low, 150, 180), gfx::Rgb(255, 0, 0));  // the strip under the red window
    ASSERT_EQ(at(pane, 150, 120), gfx::Rgb(255, 0, 0));
    ASSERT_EQ(at(over, 5, 5), gfx::Rgb(255, 0, 0));

    ws.BringToTop(low);
    ws.PumpPending();
    // What the raise uncovered shows the raised window's own background and its pane's drawing.
    for (int x : {91, 150, 199})
        for (int y : {151, 180, 199}) EXPECT_EQ(at(low, x, y), background) << x << "," << y;
    EXPECT_EQ(at(pane, 150, 120), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(at(pane, 199, 149), gfx::Rgb(0, 0, 255));
    // This point is (250, 250) in the parent, outside "low", which ends at 210, so the raise must
    // not touch it.
    EXPECT_EQ(at(over, 150, 150), gfx::Rgb(255, 0, 0));  // the rest of the red window stays
}

TEST_F(UiTest, ScrollBarsAppearWithARangeAndChangeTheClientSize) {
    HWND a = Make("A", kTop, Rect{0, 0, 300, 300});
    Rect before = ws.GetClientRect(a);
    ws.SetScrollRange(a, SB_VERT, 0, 100, true);
    // The bar takes 16 pixels from the width of the client area as soon as there is a range to
    // scroll.
    EXPECT_EQ(ws.GetClientRect(a).right, before.right - 16);
    // The call returns the position before the change, here 0. The new one is held within the
    // range, so 500 becomes 100.
    EXPECT_EQ(ws.SetScrollPos(a, SB_VERT, 500, true), 0);
    EXPECT_EQ(ws.GetScrollPos(a, SB_VERT), 100);
    // An empty range takes the bar away again, and the client area must get back exactly its old
    // size.
    ws.SetScrollRange(a, SB_VERT, 0, 0, true);
    EXPECT_EQ(ws.GetClientRect(a), before);
}

}  // namespace
}  // namespace tw::platform::ui::test
