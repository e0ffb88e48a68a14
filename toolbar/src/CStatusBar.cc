/*
 * Puts a status strip along the bottom of the frame's client area, built from a form resource. The
 * height comes from the resource and the width from the frame, so creation and later size changes
 * both stretch the first field across the pane. The text is cached as a Pascal string, and setting
 * the same text again does nothing.
 */
#include "tw/toolbar/CStatusBar.h"

#include <cstring>

#include "tw/forms/CFormModel.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::toolbar {

namespace G = tw::framework::Grfx;

namespace {
constexpr std::uint32_t kStatusBarType = 0x54577362;  // 'TWsb'
}

Result CStatusBar::CreateStatusBar(framework::CMdiFrame* frame) {
    forms::FormInfo info;
    if (!frame || forms::GetFormInfoFromResource(kStatusBarType, 1, &info) != 0) return -1;
    height_ = info.bounds.Height();
    const auto c = tw::platform::ui::WindowSystem::Get().GetClientRect(frame->Hwnd());
    // Pinned to the bottom edge: a client height of 600 and a form 20 high give a strip from 580
    // to 600.
    const Rect strip{0, c.bottom - height_, c.right, c.bottom};
    const Result rc = LoadFromResource(1, strip, frame, frame, kStatusBarType, 1, false);
    if (rc != 0) return rc;
    SetFloating(true);  // a click does not take the focus
    SetResizeModes(5, 3);
    Stretch();
    return 0;
}

void CStatusBar::Stretch() {
    forms::CPaneBox* root = model_.Root();
    if (!root || root->GetNumChildren() == 0) return;
    const std::int32_t width = vis_.Width() > 0 ? vis_.Width() : bounds_.Width();
    forms::CBox* first = root->GetChild(0);
    const Rect b = first->GetBounds();
    // The left inset is repeated on the right: left 4 in a width of 800 ends at 796. In a very
    // narrow pane the field still keeps a width of 1.
    first->SetBounds(Rect{b.left, b.top, std::max(b.left + 1, width - b.left), b.bottom});
    root->SetBounds(Rect{0, 0, width, std::max(root->GetBounds().bottom, b.bottom)});
}

void CStatusBar::SetStatusText(ConstStringPtr text) {
    const std::uint8_t n = text ? text[0] : 0;
    if (n == text_[0] && std::memcmp(text_ + 1, text + 1, n) == 0) return;
    text_[0] = n;
    if (n) std::memcpy(text_ + 1, text + 1, n);
    forms::CPaneBox* root = model_.Root();
    if (!root || root->GetNumChildren() == 0) return;
    FieldPString(root->GetChild(0)->GetID(), text_, 255, true);
}

void CStatusBar::Draw(const Rect& clip) {
    const G::Scoped3DLook look;
    CForm::Draw(clip);
    if (!framework::gDC) return;
    G::ForeColor(16);
    // Drawn after the form, so that the form's own painting cannot cover the line.
    G::MoveTo(vis_.left, vis_.top);
    G::LineTo(vis_.right, vis_.top);
    G::ForeColor(31);
}

void CStatusBar::SizeChanged(std::int32_t width, std::int32_t height) {
    CForm::SizeChanged(width, height);
    Stretch();
    InvalidateAll();
}

}  // namespace tw::toolbar
