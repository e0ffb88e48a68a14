// The DC stack over the headless window system, as a user's clicks drive it: a
// pane that draws while another paints keeps drawing through its own DC, and
// a window closed by its own click takes its stack entries with it.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
using ui::InputEvent;

constexpr std::uint32_t kRed = 0xFF0000;   // as the screen snapshot holds it
constexpr std::uint32_t kBlue = 0x0000FF;

gfx::Brush Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return gfx::Brush{gfx::BrushStyle::kSolid, gfx::Rgb(r, g, b), nullptr};
}

// A pane that paints itself blue and runs what the test gives it on a press.
class ClickPane : public CPane {
public:
    void Draw(const Rect&) override {
        ++paints;
        gDC->FillRect(gfx::Rect{vis_.left, vis_.top, vis_.right, vis_.bottom}, Solid(0, 0, 255));
    }
    void MouseDown(std::int32_t x, std::int32_t y) override {
        if (onDown) onDown(x, y);
    }
    std::function<void(std::int32_t, std::int32_t)> onDown;
    int paints = 0;
};

class DCStack : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        foundation::SetDialogProvider(&dialogs);
    }
    void TearDown() override {
        // a window a click closed is gone: only the handles are looked at
        for (auto [h, w] : winds)
            if (WindowAlive(h)) w->Dispose();
        foundation::SetDialogProvider(nullptr);
        test::StopHeadlessFramework();
    }
    CWind* OpenWindow(Rect r) {
        auto* w = new CWind();
        EXPECT_EQ(w->IWind(r, std::int32_t(winds.size() + 1)), 0);
        winds.push_back({w->Hwnd(), w});
        return w;
    }
    ClickPane* AddPane(CWind* w, Rect r) {
        auto* p = new ClickPane();
        EXPECT_EQ(p->Create(r, 2, w, w), 0);
        return p;
    }
    // A left click at a point of the window, as the mouse gives it.
    void Click(ui::HWND h, int x, int y) {
        ui::Point at = ws.ClientToScreen(h, {x, y});
        ws.QueueInput({InputEvent::kMove, at});
        ws.QueueInput({InputEvent::kButtonDown, at});
        ws.QueueInput({InputEvent::kButtonUp, at});
        ws.PumpPending();
    }
    std::uint32_t ScreenPixel(ui::HWND h, int x, int y) {
        ui::Point at = ws.ClientToScreen(h, {x, y});
        return ws.Snapshot().GetPixel(at.x, at.y) & 0xFFFFFF;
    }
    // Two windows side by side on the screen, a pane in each: the first window and the panes.
    std::tuple<CWind*, ClickPane*, ClickPane*> TwoWindows() {
        CWind* first = OpenWindow(Rect{20, 20, 320, 220});
        ClickPane* a = AddPane(first, Rect{10, 10, 200, 150});
        first->Open();
        CWind* second = OpenWindow(Rect{400, 20, 700, 220});
        ClickPane* b = AddPane(second, Rect{10, 10, 200, 150});
        second->Open();
        ws.PumpPending();
        return {first, a, b};
    }
    // The assertion boxes shown so far.
    int Assertions() {
        int n = 0;
        for (const auto& s : dialogs.shown()) n += s.title == "Assertion Failure";
        return n;
    }

    ui::WindowSystem& ws = ui::WindowSystem::Get();
    foundation::ScriptedDialogs dialogs;
    std::vector<std::pair<ui::HWND, CWind*>> winds;
};

TEST_F(DCStack, APaneHoldingItsDCWhileAnotherPaneRepaintsDrawsThroughItsOwnDC) {
    CWind* w = OpenWindow(Rect{20, 20, 420, 320});
    ClickPane* a = AddPane(w, Rect{10, 10, 190, 190});
    ClickPane* b = AddPane(w, Rect{200, 10, 380, 190});
    w->Open();
    ws.PumpPending();
    ASSERT_GT(b->paints, 0);
    gfx::DeviceContext* held = nullptr;
    int depthInside = -1, paintsInside = 0;
    a->onDown = [&](std::int32_t, std::int32_t) {
        held = gDC;
        // another pane paints while this one holds its DC
        ws.InvalidateRect(b->Hwnd(), nullptr, true);
        int before = b->paints;
        ws.UpdateWindow(b->Hwnd());
        paintsInside = b->paints - before;
        depthInside = DCStackDepth();
        // and this pane goes on drawing through the DC it holds
        ASSERT_EQ(gDC, held);
        gDC->FillRect(gfx::Rect{0, 0, 40, 40}, Solid(255, 0, 0));
    };
    Click(a->Hwnd(), 100, 100);
    ASSERT_NE(held, nullptr) << "the click did not reach the pane";
    EXPECT_EQ(paintsInside, 1);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(DCStackDepth(), 0);
    EXPECT_EQ(a->DCCount(), 0);
    EXPECT_EQ(b->DCCount(), 0);
    EXPECT_EQ(ScreenPixel(a->Hwnd(), 20, 20), kRed) << "what the pane drew after the other paint is not on screen";
    EXPECT_EQ(ScreenPixel(b->Hwnd(), 20, 20), kBlue);
    EXPECT_EQ(Assertions(), 0);
}

TEST_F(DCStack, AClickThatClosesItsOwnWindowLeavesTheStackAsItFoundIt) {
    // More presses than the stack has places: each one used to leave an entry behind.
    for (int i = 0; i < 12; ++i) {
        CWind* w = OpenWindow(Rect{20, 20, 320, 220});
        ClickPane* p = AddPane(w, Rect{10, 10, 200, 150});
        w->Open();
        ws.PumpPending();
        bool closed = false;
        ui::HWND h = w->Hwnd();
        p->onDown = [&closed, w, h](std::int32_t, std::int32_t) {
            // The pane and this function go with the window: only what was copied out is used after.
            bool* out = &closed;
            const ui::HWND handle = h;
            w->Close();
            *out = !WindowAlive(handle);
        };
        Click(p->Hwnd(), 50, 50);
        ASSERT_TRUE(closed) << "press " << i;
        ASSERT_EQ(DCStackDepth(), 0) << "press " << i;
        ASSERT_EQ(gDC, nullptr) << "press " << i;
    }
    // Drawing still works: a new window paints.
    CWind* w = OpenWindow(Rect{20, 20, 320, 220});
    ClickPane* p = AddPane(w, Rect{10, 10, 200, 150});
    w->Open();
    ws.PumpPending();
    EXPECT_GT(p->paints, 0);
    EXPECT_EQ(ScreenPixel(p->Hwnd(), 5, 5), kBlue);
    EXPECT_EQ(Assertions(), 0);
}

TEST_F(DCStack, AWindowClosedUnderAnotherWindowsPushHandsItsSavedPortUp) {
    CWind* first = nullptr;
    ClickPane *a = nullptr, *b = nullptr;
    std::tie(first, a, b) = TwoWindows();
    int depthAfterClose = -1;
    bool drewThroughB = false;
    std::uint32_t drawn = 0;
    a->onDown = [this, &depthAfterClose, &drewThroughB, &drawn, first, b](std::int32_t, std::int32_t) {
        // The pane and this function go with the first window: only what was copied out is used after.
        int* depth = &depthAfterClose;
        bool* drew = &drewThroughB;
        std::uint32_t* pixel = &drawn;
        auto* test = this;
        ClickPane* other = b;
        other->PushDC();
        first->Close();  // goes with its pane while the other window's push is above its entry
        *depth = DCStackDepth();
        *drew = gDC == other->DC();
        gDC->FillRect(gfx::Rect{0, 0, 30, 30}, Solid(255, 0, 0));
        *pixel = test->ScreenPixel(other->Hwnd(), 10, 10);
        other->PopDC();
    };
    Click(a->Hwnd(), 50, 50);
    EXPECT_EQ(depthAfterClose, 1);
    EXPECT_TRUE(drewThroughB);
    EXPECT_EQ(DCStackDepth(), 0);
    EXPECT_EQ(gDC, nullptr) << "the port is not what it was before the click";
    EXPECT_EQ(drawn, kRed);
    EXPECT_EQ(Assertions(), 0);
}

TEST_F(DCStack, APushTheFullStackRefusesIsPoppedWithoutTakingAnotherWindowsEntry) {
    ClickPane *a = nullptr, *b = nullptr;
    std::tie(std::ignore, a, b) = TwoWindows();
    a->PushDC();
    gfx::DeviceContext* outer = gDC;
    // the stack holds nine: the tenth push is refused (and said so)
    for (int i = 0; i < 9; ++i) b->PushDC();
    EXPECT_EQ(DCStackDepth(), 9);
    EXPECT_EQ(Assertions(), 1);
    for (int i = 0; i < 9; ++i) b->PopDC();
    EXPECT_EQ(DCStackDepth(), 1) << "a pop took the entry of the other window's push";
    EXPECT_EQ(gDC, outer);
    EXPECT_EQ(b->DCCount(), 0);
    a->PopDC();
    EXPECT_EQ(DCStackDepth(), 0);
    EXPECT_EQ(gDC, nullptr);
}

// A blue pane that draws its focus frame after its content.
class FramedPane : public ClickPane {
public:
    void Draw(const Rect& r) override {
        ClickPane::Draw(r);
        CPane::Draw(r);
    }
};

TEST_F(DCStack, TheFocusFrameOutlivesRepaintsOfAllOrPartOfThePane) {
    CWind* w = OpenWindow(Rect{40, 40, 240, 200});
    auto* p = new FramedPane();
    ASSERT_EQ(p->Create(Rect{10, 10, 110, 90}, 2, w, w), 0);
    w->Open();
    ws.PumpPending();
    constexpr std::uint32_t kInverted = 0xFFFF00;  // blue inverted
    auto frame = [&] { return std::vector<std::uint32_t>{ScreenPixel(p->Hwnd(), 0, 0), ScreenPixel(p->Hwnd(), 1, 40),
                                                         ScreenPixel(p->Hwnd(), 50, 1), ScreenPixel(p->Hwnd(), 2, 2)}; };
    const std::vector<std::uint32_t> shown{kInverted, kInverted, kInverted, kBlue}, hidden{kBlue, kBlue, kBlue, kBlue};
    EXPECT_EQ(frame(), hidden);
    p->SetHilite(true);
    EXPECT_EQ(frame(), shown);
    p->InvalRect(Rect{20, 20, 40, 40});  // a part away from the frame
    ws.PumpPending();
    EXPECT_EQ(frame(), shown) << "a repaint of the inside turned the frame off";
    p->InvalRect(Rect{0, 0, 30, 30});  // a part across the frame's corner
    ws.PumpPending();
    EXPECT_EQ(frame(), shown) << "a repaint across the frame";
    p->InvalidateAll();
    ws.PumpPending();
    EXPECT_EQ(frame(), shown) << "a repaint of the whole pane lost the frame";
    p->SetHilite(false);
    EXPECT_EQ(frame(), hidden);
    p->InvalidateAll();
    ws.PumpPending();
    EXPECT_EQ(frame(), hidden);
}

}  // namespace
}  // namespace tw::framework
