/*
 * Keeps one toolbar open in one of two shapes: a ToolBarForm docked in the frame, held in form_,
 * or a FloatingToolBar window, held in window_, whose form is reached through Form(). A stored
 * resource supplies style and position, where 5 and 6 mean that none is known. Create builds the
 * shape the position asks for. ChangeTo adjusts a docked form in place where it can and otherwise
 * closes and rebuilds, passing the layout on through the preferences file. Changes to the docked
 * space end with the app laying out its desk again.
 */
#include "tw/toolbar/ToolBarEntry.h"

#include <cstring>
#include <vector>

#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CPropertyStream.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/toolbar/FloatingToolBar.h"
#include "tw/toolbar/ToolBarApp.h"
#include "tw/toolbar/ToolBarForm.h"

namespace tw::toolbar {

using framework::Rect;
namespace ui = tw::platform::ui;

namespace {
struct Settings {
    int style = 5, position = 6;
};

int ReadSetting(std::uint32_t id, const void* value, std::uint32_t length, std::uint32_t, void* context) {
    auto& s = *static_cast<Settings*>(context);
    const auto* p = static_cast<const std::uint8_t*>(value);
    // Values reach the walk in the host's order.
    if ((id == forms::pid::kToolBarPosition || id == forms::pid::kToolBarStyle) && length == 2) {
        std::int16_t v;
        // Copied rather than cast, since value need not be aligned for a 16-bit read.
        std::memcpy(&v, p, 2);
        (id == forms::pid::kToolBarPosition ? s.position : s.style) = v;
    }
    return s.style != 5 && s.position != 6 ? 1 : 0;
}

ToolBarApp* App() { return dynamic_cast<ToolBarApp*>(framework::gApp); }
}  // namespace

bool ReadToolBarSettings(std::int16_t id, int* style, int* position) {
    *style = 5;
    *position = 6;
    LBHandle h = foundation::GetResource(kToolBarType, id);
    if (!h) return false;
    std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
    std::uint32_t n = std::uint32_t(bytes.size());
    // An empty resource skips the copy and is parsed with length 0.
    const bool ok = bytes.empty() || foundation::GetHandleData(h, bytes.data(), &n) == 0;
    foundation::ReleaseResource(h);
    return ok && ParseToolBarSettings(bytes.data(), n, style, position);
}

bool ParseToolBarSettings(const void* bytes, std::uint32_t length, int* style, int* position) {
    *style = 5;
    *position = 6;
    forms::CPropertyStream s;
    if (s.LoadFromBytes(bytes, length) != 0) return false;
    Settings found;
    s.Translate(ReadSetting, &found);
    // Only 0 to 4 are taken. A stored style of 7 leaves the 5 set above, with which Create keeps
    // its own style_.
    if (found.style >= 0 && found.style <= 4) *style = found.style;
    if (found.position >= 0 && found.position <= 4) *position = found.position;
    return true;
}

ToolBarEntry::~ToolBarEntry() {
    Destroy();
    if (ToolBarApp* app = App()) app->LayoutDesk();
}

ToolBarForm* ToolBarEntry::Form() const { return form_ ? form_ : window_ ? window_->TheForm() : nullptr; }

void ToolBarEntry::Destroy() {
    if (form_) {
        ToolBarForm* f = form_;
        // Cleared before Close, so that whatever the closing calls finds no form in the entry any
        // more.
        form_ = nullptr;
        f->Close();
    }
    if (window_) {
        // The form saves the window's place while the window is still the entry's.
        window_->CloseToolBar();
        window_ = nullptr;
    }
}

void ToolBarEntry::DockedRect(Rect& r, int style, int position) {
    Rect d{};
    if (framework::gApp && framework::gApp->Frame()) {
        const ui::Rect c = ui::WindowSystem::Get().GetClientRect(framework::gApp->Frame()->Hwnd());
        d = Rect{0, 0, c.right, c.bottom};
    }
    if (ToolBarApp* app = App(); app && app->IsStatusBarVisible()) {
        Rect s;
        app->GetStatusBarRect(s);
        d.bottom = s.top - 1;
    }
    // The 4 covers the margin of 2 that ToolBarForm::Layout leaves on both sides of the boxes.
    // With style 4 at the bottom and a status bar starting at 580, the toolbar runs from 551 to
    // 579.
    const std::int32_t row = RowHeight(style) + 4, column = ColumnWidth(style) + 4;
    switch (position) {
        case kBottom: r = Rect{d.left, d.bottom - row, d.right, d.bottom}; break;
        case kLeft: r = Rect{d.left, d.top, d.left + column, d.bottom}; break;
        case kRight: r = Rect{d.right - column, d.top, d.right, d.bottom}; break;
        default: r = Rect{d.left, d.top, d.right, d.top + row}; break;
    }
}

bool ToolBarEntry::Create(int style, int position) {
    if (style != 5) style_ = style;
    if (position != 6) position_ = position;
    if (position_ == kFloating) {
        auto* w = new FloatingToolBar();
        if (w->Open(this, id_) != 0) return false;
        window_ = w;
        w->SetStyle(style_);
        w->TheForm()->SetDirty(false);
        return true;
    }
    if (!framework::gApp || !framework::gApp->Frame()) return false;
    Rect r;
    DockedRect(r, style_, position_);
    auto* f = new ToolBarForm(this, position_);
    if (f->Open(id_, r, framework::gApp->Frame()) != 0) {
        f->Dispose();
        return false;
    }
    form_ = f;
    f->SetEditable(true);
    f->SetButtonStyle(style_);
    // SetButtonStyle marks the form dirty when the style differs from the one it had. Opening is
    // no edit, so the mark is taken back.
    f->SetDirty(false);
    ui::WindowSystem::Get().ShowWindow(f->Hwnd(), ui::SW_SHOW);
    return true;
}

bool ToolBarEntry::CreateFromResource(std::int16_t id) {
    int style, position;
    // The result can be ignored: a failed read leaves 5 and 6, with which Create keeps style_ and
    // position_.
    ReadToolBarSettings(id, &style, &position);
    const bool ok = Create(style, position);
    if (ToolBarApp* app = App()) app->LayoutDesk();
    return ok;
}

void ToolBarEntry::ChangeTo(int style, int position) {
    if (style == 5) style = style_;
    if (position == 6) position = position_;
    if (style == style_ && position == position_) return;
    ToolBarApp* app = App();
    if (position != position_) {
        // The form survives only a move between docked positions with the style unchanged. Going
        // to or from floating needs another kind of window.
        if (form_ && position_ < kFloating && position < kFloating && style == style_) {
            position_ = position;
            form_->SetPosition(position);
            Rect r;
            DockedRect(r, style_, position_);
            form_->SetBounds(r);
            // SetPosition has already laid the boxes out, but within the old bounds.
            form_->Layout(true);
        } else {
            // The layout so far goes to the preferences file, from which the new window is built.
            if (ToolBarForm* f = Form()) f->SetDirty(true);
            Destroy();
            Create(style, position);
            // The save on closing stored the old position, and Create cleared the flag. The new
            // form is marked so that its next save stores the new position.
            if (ToolBarForm* f = Form()) f->SetDirty(true);
        }
        if (app) app->LayoutDesk();
        return;
    }
    style_ = style;
    if (form_) {
        form_->SetButtonStyle(style);
        Rect r;
        DockedRect(r, style_, position_);
        form_->SetBounds(r);
        form_->Layout(true);
        if (app) app->LayoutDesk();
    } else if (window_) {
        window_->SetStyle(style);
    }
}

int ToolBarEntry::Save() {
    if (form_) return form_->Save();
    if (window_) return window_->Save();
    // With nothing open there is nothing to save, which counts as success.
    return 1;
}

void ToolBarEntry::UpdateButtons(MemoryMenuBar* bar) {
    if (ToolBarForm* f = Form()) f->UpdateButtons(bar);
}

void ToolBarEntry::GetBounds(Rect& r) const {
    r = Rect{};
    if (form_) {
        r = form_->Bounds();
    } else if (window_) {
        const ui::Rect w = ui::WindowSystem::Get().GetWindowRect(window_->Hwnd());
        r = Rect{w.left, w.top, w.right, w.bottom};
    }
}

void ToolBarEntry::SetBounds(const Rect& r) {
    if (form_) form_->SetBounds(r);
    else if (window_) ui::WindowSystem::Get().MoveWindow(window_->Hwnd(), ui::Rect{r.left, r.top, r.right, r.bottom});
}

}  // namespace tw::toolbar
