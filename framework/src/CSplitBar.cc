/*
 * Implements the draggable bar between two panes stacked one above the other. TrackDrag moves a
 * dotted outline while the button is down and applies the result once, through SetSplit, which
 * shifts the lower edge of the upper pane, the upper edge of the lower pane and the bar by the
 * same amount. Rebalance ends in SetSplit too, with a position worked out from the panes'
 * preferred heights.
 */
#include "tw/framework/CSplitBar.h"

#include <algorithm>

#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

CSplitBar::CSplitBar() {
    tabStop_ = 0;
}

int CSplitBar::Init(CWin* parent, const Rect& r, CPane* upper, CPane* lower) {
    upper_ = upper;
    lower_ = lower;
    int rc = Create(r, 0, parent, parent);
    if (rc != 0) return rc;
    // Set after Create, because CWin::Create puts both modes at 5.
    SetResizeModes(5, 2);
    UpdateFullWidth();
    return 0;
}

void CSplitBar::UpdateFullWidth() {
    if (!upper_ || !lower_) return;
    // False once the bar touches the outer edge of either pane; Draw then frames just its
    // rightmost 16 units.
    fullWidth_ = !(bounds_.top <= upper_->Bounds().top || bounds_.bottom >= lower_->Bounds().bottom);
}

void CSplitBar::Draw(const Rect&) {
    Rect r = vis_;
    if (!fullWidth_) r.left = std::max(r.left, r.right - 16);
    Grfx::ForeColor(31);
    Grfx::FrameRect(r);
}

void CSplitBar::AdjustCursor(std::int32_t, std::int32_t) {
    WindowSystem::Get().SetCursor(kSplitCursor);
}

void CSplitBar::TrackDrag(std::int32_t x, std::int32_t y) {
    auto* parent = dynamic_cast<CWin*>(parent_);
    if (!parent) return;
    auto& ws = WindowSystem::Get();
    ui::HWND ph = parent->Hwnd();
    ui::HWND self = hwnd_;
    Rect r = bounds_;
    parent->PushDC();
    gDC->SetROP2(gfx::kR2XorPen);
    Grfx::FrameDotted(r);
    ui::Point start = ws.ScreenToClient(ph, ws.MessagePos());  // where the press was
    std::int32_t lastY = start.y;
    auto cursor = [&] {
        Point p;
        Grfx::GetMousePos(p);
        return ws.ScreenToClient(ph, ui::Point{p.x, p.y});
    };
    // The primary button, whichever the user made it; each round waits for the mouse.
    while (Grfx::StillDown()) {
        ui::Point c = cursor();
        if (c.y != lastY) {
            Grfx::FrameDotted(r);
            // Moving by the difference keeps the grip point: pressed at 123 on a bar with top 120,
            // a mouse at 133 puts the top at 130.
            r = r.Offset(0, c.y - lastY);
            lastY = c.y;
            Grfx::FrameDotted(r);
        }
        Grfx::WaitMouse();
        // No PopDC here: CWin::Dispose has already taken this window's entries off the DC stack.
        if (!WindowAlive(ph)) return;  // what the wait served closed the window
    }
    // The release is the last movement.
    ui::Point c = cursor();
    if (c.y != lastY) r = r.Offset(0, c.y - lastY), Grfx::FrameDotted(r), Grfx::FrameDotted(r);
    Grfx::FrameDotted(r);
    gDC->SetROP2(gfx::kR2CopyPen);
    parent->PopDC();
    if (WindowAlive(self)) SetSplit(r.top);
    (void)x;
    (void)y;
}

void CSplitBar::SetSplit(std::int32_t y) {
    if (!upper_ || !lower_) return;
    y = std::clamp(y, upper_->Bounds().top, lower_->Bounds().bottom);
    std::int32_t d = y - bounds_.top;
    if (d != 0) {
        Rect u = upper_->Bounds();
        u.bottom += d;
        upper_->SetBounds(u);
        Rect l = lower_->Bounds();
        l.top += d;
        lower_->SetBounds(l);
        SetBounds(bounds_.Offset(0, d));
        InvalidateAll();
    }
    UpdateFullWidth();
}

void CSplitBar::Rebalance(int mode) {
    if (!upper_ || !lower_) return;
    std::int32_t top = upper_->Bounds().top, bottom = lower_->Bounds().bottom;
    std::int32_t wantUp = upper_->GetPreferredHeight(), wantDown = lower_->GetPreferredHeight();
    std::int32_t hi = std::min(bottom, top + wantUp);
    std::int32_t lo = std::max(top, bottom - wantDown);
    // With top 0, bottom 300 and preferred heights 100 and 120, hi is 100 and lo is 180, so mode 0
    // puts the bar halfway, at 140; other modes keep it where it is.
    std::int32_t split = mode == 0 ? (hi + lo) / 2 : bounds_.top;
    // A pane that wants less than 5 gets just that, if the other wants more.
    if (wantUp < 5 && wantUp < wantDown) split = hi;
    if (wantDown < 5 && wantDown < wantUp) split = lo;
    SetSplit(split);
}

std::int32_t CSplitBar::LimitDrag(const Rect& r, bool drawFrame, std::int32_t* out) {
    if (drawFrame) Grfx::FrameRect(Rect{r.left, bounds_.top, r.right, bounds_.bottom});
    Rect pref = bounds_;
    if (pref.bottom > r.bottom) return r.bottom;
    if (out) *out = -1;
    return pref.bottom;
}

}  // namespace tw::framework
