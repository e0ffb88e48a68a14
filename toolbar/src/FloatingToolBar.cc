/*
 * Hosts a toolbar form in a captioned pop-up window that is kept wrapped around the form's
 * content. Open makes the window, then the form inside it, and ends with FitToContent; a later
 * resize by the user lays the buttons out again and snaps the window to the result. While this
 * code itself moves or sizes the window, guard_ is nonzero, so that the resulting messages are not
 * taken for the user's. Closing from the title bar only posts command 650, and the application
 * does the rest.
 */
#include "tw/toolbar/FloatingToolBar.h"

#include <algorithm>

#include "tw/foundation/Handles.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CFormModel.h"
#include "tw/framework/CApp.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarForm.h"

namespace tw::toolbar {

namespace ui = tw::platform::ui;
using framework::Rect;

Result FloatingToolBar::Open(ToolBarEntry* entry, std::int16_t id) {
    auto& ws = ui::WindowSystem::Get();
    forms::FormInfo info;
    Rect r{0, 0, 200, 60};
    if (forms::GetFormInfoFromResource(kToolBarType, id, &info) == 0 && !info.bounds.IsEmpty()) r = info.bounds;
    const std::int32_t w = r.Width(), h = r.Height();
    // The saved place is the window's top-left corner; without one, below the frame's top-left.
    bool saved = false;
    std::int32_t x = 40, y = 80;
    if (LBHandle fl = foundation::GetResource(FourCC("TWfl"), 1)) {
        std::uint8_t be[4] = {};
        std::uint32_t n = 4;
        if (foundation::GetHandleSize(fl) >= 4 && foundation::GetHandleData(fl, be, &n) == 0 && n == 4) {
            // Two big-endian signed numbers, left then top. The signed cast keeps negative places:
            // the bytes FF F6 read as -10, not 65526.
            x = std::int16_t(be[0] << 8 | be[1]);
            y = std::int16_t(be[2] << 8 | be[3]);
            saved = true;
        }
        foundation::ReleaseResource(fl);
    }
    SetFloating(true);
    framework::gCreate.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_THICKFRAME | ui::WS_SYSMENU;
    // Above the frame whose commands it runs.
    framework::gCreate.exStyle = ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST;
    // Nonzero until the window has been opened, so that the moves and sizes of its creation do not
    // mark the form dirty.
    guard_ = -1;
    Result rc = IWind(Rect{x, y, x + w, y + h}, id + 1000);
    // The creation parameters are global, so they are reset on failure too, before another window
    // could be made with them.
    framework::gCreate = framework::CreationParams{};
    if (rc != 0) return rc;
    Rect content;
    GetViewRect(content);
    auto* form = new ToolBarForm(entry, kFloating);
    rc = form->Open(id, content, this);
    // The window does not know the form yet, so the form is disposed of separately, and before its
    // window.
    if (rc != 0) {
        form->Dispose();
        Dispose();
        return rc;
    }
    form_ = form;
    SetForm(form);
    form->SetEditable(true);
    SetTitle(info.name);
    if (saved) {
        // The size the window has now is kept; just its outer corner is put on the saved point.
        const ui::Rect now = ws.GetWindowRect(hwnd_);
        ws.MoveWindow(hwnd_, ui::Rect{x, y, x + now.Width(), y + now.Height()});
    }
    framework::CWind::Open();
    guard_ = 0;
    FitToContent();
    return 0;
}

void FloatingToolBar::SetStyle(int style) {
    if (!form_) return;
    form_->SetButtonStyle(style);
    FitToContent();
}

void FloatingToolBar::FitToContent() {
    if (!form_ || !hwnd_) return;
    auto& ws = ui::WindowSystem::Get();
    const ui::Rect outer = ws.GetWindowRect(hwnd_);
    const ui::Rect inner = ws.GetClientRect(hwnd_);
    const std::int32_t cw = std::max(form_->ContentWidth(), 24), ch = std::max(form_->ContentHeight(), 24);
    // Put back afterwards rather than cleared, so that a call made under a set guard leaves it
    // set.
    const int keep = guard_;
    guard_ = 1;
    // Outer size less client size is the window's border: 210 around a client of 200 adds 10 to
    // the content width.
    ws.MoveWindow(hwnd_, ui::Rect{outer.left, outer.top, outer.left + cw + outer.Width() - inner.Width(),
                                  outer.top + ch + outer.Height() - inner.Height()});
    form_->SetBounds(Rect{0, 0, cw, ch});
    guard_ = keep;
}

int FloatingToolBar::Save() { return form_ ? form_->Save() : 1; }

void FloatingToolBar::CloseToolBar() {
    if (form_) {
        // Both pointers are cleared before the form closes, so that messages arriving meanwhile no
        // longer reach it.
        ToolBarForm* f = form_;
        form_ = nullptr;
        theForm_ = nullptr;
        f->Close();
    }
    Dispose();
}

int FloatingToolBar::DoCommand(std::int32_t command) {
    if (command == 4) {
        framework::CApp::PostCommand(650, 0);
        return 1;
    }
    return CFormDialog::DoCommand(command);
}

std::intptr_t FloatingToolBar::WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    switch (msg) {
        case ui::WM_GETMINMAXINFO:
            if (auto* mm = reinterpret_cast<ui::MinMaxInfo*>(lp)) mm->minTrackSize = ui::Point{24, 24};
            return 0;
        // The low four bits of this parameter belong to the system and are masked off before the
        // compare.
        case ui::WM_SYSCOMMAND:
            // Closing hides the toolbar through its command; the entry keeps its settings.
            if ((wp & 0xFFF0) == ui::SC_CLOSE) {
                framework::CApp::PostCommand(650, 0);
                return 0;
            }
            break;
        case ui::WM_CLOSE:
            framework::CApp::PostCommand(650, 0);
            return 0;
        default:
            break;
    }
    const std::intptr_t r = CFormDialog::WindowProc(msg, wp, lp);
    if (msg == ui::WM_SIZE && form_ && guard_ == 0) {
        // The form gets the new client size and wraps its buttons to it; FitToContent then trims
        // the window to the rows that result.
        guard_ = 1;
        const ui::Rect inner = ui::WindowSystem::Get().GetClientRect(hwnd_);
        form_->SetBounds(Rect{0, 0, inner.Width(), inner.Height()});
        form_->Layout(true);
        guard_ = 0;
        FitToContent();
    } else if (msg == ui::WM_MOVE && form_ && guard_ == 0) {
        form_->SetDirty(true);  // a moved toolbar keeps its new place
    } else if ((msg == ui::WM_KILLFOCUS || msg == ui::WM_NCACTIVATE) && form_) {
        form_->InvalidateAll();
    }
    return r;
}

}  // namespace tw::toolbar
