#include "tw/forms/CPictPane.h"

#include "tw/foundation/Assert.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CPictPaneParcel.h"
#include "tw/forms/CResField.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/Grfx.h"

namespace tw::forms {

Rect GetPictFrame(LBHandle h) {
    std::uint8_t head[10] = {};
    std::uint32_t n = sizeof head;
    if (!h || foundation::GetHandleSize(h) < sizeof head || foundation::GetHandleData(h, head, &n) != 0) return Rect{};
    return PictFrame(head, n);
}

void DrawPictureHandle(LBHandle h, const Rect& r, const Rect& clip, bool transparent) {
    if (!h || !framework::gDC) return;
    foundation::HandleState st;
    const auto* p = static_cast<const std::uint8_t*>(foundation::HLock(h, &st));
    if (!p) return;
    framework::DrawPicture(*framework::gDC, p, foundation::GetHandleSize(h), r, clip, transparent);
    foundation::HUnlock(h, st);
}

CPictPane::~CPictPane() { foundation::DisposeHandle(&pict_); }

int CPictPane::SetFrame(std::int32_t id, const Rect& r, framework::CView* parent, framework::CCommandHandler* next) {
    if (CreateControl(id, r, parent, next) != 0) return -1;
    frame_ = vis_;
    return 0;
}

void CPictPane::SetPictureHandle(LBHandle h) {
    if (!h) {
        foundation::AssertFailed("hdl!=NULL", "CPICTPANE", 0);
        return;
    }
    if (h != pict_) foundation::DisposeHandle(&pict_);
    pict_ = h;
    const Rect f = GetPictFrame(h);
    frame_ = Rect{0, 0, f.Width(), f.Height()};
    if (Hwnd()) {
        InvalidateAll();
        AdjustScrollBars();
    }
}

void CPictPane::Draw(const Rect& clip) { DrawPictureHandle(pict_, frame_, clip, false); }

void CPictPane::MouseDown(std::int32_t, std::int32_t) {
    if (!pict_ || !framework::Grfx::WaitMouseMoved()) return;
    framework::CParcel* parcel = new CPictPaneParcel(pict_, this);
    framework::StartDrag(this, parcel, framework::kDragCopyAllowed);
}

}  // namespace tw::forms
