/*
 * Gives a child window its scroll bars, highlight frame, paged printing and text copying. Printing
 * and text copying both run Draw, so a pane prints and copies what it draws. Draw reads the marks
 * that SetHilite and PrintPage leave in hilite_ and printing_.
 */
#include "tw/framework/CPane.h"

#include <algorithm>
#include <cstdlib>

#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using ui::WindowSystem;

CPane::CPane() {
    gCreate.className = kFrameworkClass;
    gCreate.style = ui::WS_CHILD | ui::WS_CLIPCHILDREN;
    mdiChild_ = 0;
}

void CPane::AdjustScrollBars() {
    auto& ws = WindowSystem::Get();
    Rect c;
    GetContentRect(c);
    c.right -= 2;
    ui::Rect frame = ws.GetWindowRect(hwnd_);
    std::int32_t w = frame.Width(), h = frame.Height();
    bool horizontal = c.left < c.right - w;
    if (horizontal) h -= ws.Metric(ui::SM_CYHSCROLL);
    // Each bar takes room from the other axis, so one can force the other. With a 100 by 100
    // frame, bars 16 thick and content 95 by 120, the width fits at first, but the vertical bar
    // leaves only 84, so a horizontal bar is needed too and its range ends at 95 - 84 + 2 = 13.
    if (c.top < c.bottom - h) {
        w -= ws.Metric(ui::SM_CXVSCROLL);
        if (!horizontal && c.left < c.right - w) {
            horizontal = true;
            h -= ws.Metric(ui::SM_CYHSCROLL);
        }
    }
    bool vertical = c.top < c.bottom - h;
    horizontal = c.left < c.right - w;
    std::int32_t hMax = horizontal ? (c.right - w) + 2 : c.left;
    std::int32_t vMax = vertical ? c.bottom - h : c.top;
    ws.SetScrollRange(hwnd_, ui::SB_HORZ, c.left, hMax, true);
    ws.SetScrollRange(hwnd_, ui::SB_VERT, c.top, vMax, true);
    std::int32_t x = vis_.left, y = vis_.top;
    // Pulls the view back when it reaches past the end of the content, but never before the
    // content's start.
    if (x > c.right - w) x = std::max(c.left, c.right - w);
    if (y > c.bottom - h) y = std::max(c.top, c.bottom - h);
    if (x != vis_.left || y != vis_.top) {
        ScrollTo(x, y);
        SyncScrollBars();
    }
    ResetVisibleFromClient();
}

void CPane::Draw(const Rect&) {
    // Inside the paint, clipped to what is repainted: the frame outside stays as it was shown.
    if (hilite_ && !printing_) Grfx::InvertFrameRect(&vis_, 0, 2);
}

int CPane::CreateControl(std::int32_t id, const Rect& r, CView* parent, CCommandHandler* next) {
    auto* parentPane = dynamic_cast<CPane*>(parent);
    // A pane inside another pane takes over its border setting; under any other parent it gets a
    // border. The style must be complete before Create runs.
    border_ = parentPane ? parentPane->border_ : 1;
    if (border_) gCreate.style |= ui::WS_BORDER;
    return Create(r, id, parent, next);
}

// Returns where the next page must begin, and writes -1 to moreOut only when the content is
// finished, so the caller presets it. Content from 0 to 1000 on pages of 700 gives 700, then 1000
// with -1.
std::int32_t CPane::PrintPage(const Rect& rect, bool draw, std::int32_t* moreOut) {
    printing_ = 1;
    Rect content;
    GetContentRect(content);
    if (content.right <= content.left || content.bottom <= content.top) content = vis_;
    Rect part{std::max(content.left, rect.left), std::max(content.top, rect.top), std::min(content.right, rect.right),
              std::min(content.bottom, rect.bottom)};
    if (draw && part.right > part.left && part.bottom > part.top) Draw(part);
    printing_ = 0;
    if (rect.bottom < content.bottom) return rect.bottom;
    if (moreOut) *moreOut = -1;
    return content.bottom;
}

void CPane::SetHilite(bool on) {
    // Inverting is its own undo, so a repeated call with the same state would wipe the frame out.
    if ((hilite_ != 0) == on) return;
    hilite_ = on ? 1 : 0;
    PushDC();
    Grfx::InvertFrameRect(&vis_, 0, 2);
    PopDC();
}

void CPane::ScrollToBars() {
    auto& ws = WindowSystem::Get();
    ScrollTo(ws.GetScrollPos(hwnd_, ui::SB_HORZ), ws.GetScrollPos(hwnd_, ui::SB_VERT));
}

void CPane::CopyText(int, TextSink* sink) {
    if (!sink) return;
    PushDC();
    if (gDC) {
        // Every text run the pane draws is taken, whichever drawing call draws it: a run on
        // another line begins a line, a run apart from the last on the same line a column.
        std::int32_t lastX = -32000, lastY = -1;
        gfx::DeviceContext* dc = gDC;
        // The listener holds references to lastX and lastY, so it has to be removed before this
        // block ends. A run at x 10 of width 30 sets lastX to 40: the next one at 40 is joined
        // directly, one at 60 follows a tab.
        dc->SetTextListener([&](gfx::Point pen, std::string_view text, std::int32_t width) {
            if (lastX != -32000) {
                if (std::abs(pen.y - lastY) >= 3) sink->Write("\r\n", 2);
                else if (pen.x != lastX) sink->Write("\t", 1);
            }
            lastX = pen.x + width;
            lastY = pen.y;
            sink->Write(text.data(), std::int32_t(text.size()));
        });
        // nothing reaches the screen, yet the pane draws all it would show
        const std::optional<gfx::Region> clip = dc->ClipRegion();
        dc->SelectClipRegion(std::nullopt);
        dc->SetOutputOff(true);
        Draw(Rect{0, 0, 32767, 32767});
        dc->SetOutputOff(false);
        dc->SelectClipRegion(clip);
        dc->SetTextListener(nullptr);
    }
    PopDC();
    sink->Write("\r\n", 2);
}

}  // namespace tw::framework
