/*
 * Shows a picture in a scrolling pane or in a window sized to it. A pane can hold the raw picture
 * data (pict_), a loaded picture (picture_), or both. Drawing prefers the loaded picture, while
 * dragging prefers the data. OpenPictureWindow copies the caller's handle, tries to load it, and
 * passes both forms to OpenOn, which builds the window and fills the pane before showing it.
 */
#include "tw/forms/CPictPane.h"

#include <algorithm>

#include "tw/foundation/Assert.h"
#include "tw/foundation/Handles.h"
#include "tw/forms/CPictPaneParcel.h"
#include "tw/forms/CResField.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"

namespace tw::forms {

// Reads just the ten-byte head, so large pictures are not copied to be measured. A null, short or
// unreadable handle gives an empty Rect.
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

// The pane takes ownership of h and disposes it in its destructor, so the caller must not free it
// afterwards. A null handle leaves the current picture in place.
void CPictPane::SetPictureHandle(LBHandle h) {
    if (!h) {
        foundation::AssertFailed("hdl!=NULL", "CPICTPANE", 0);
        return;
    }
    // Setting the same handle again must not free it; the frame is then simply measured anew.
    if (h != pict_) foundation::DisposeHandle(&pict_);
    pict_ = h;
    const Rect f = GetPictFrame(h);
    // The frame is moved to the origin: one from (10,20) to (110,70) becomes (0,0) to (100,50).
    frame_ = Rect{0, 0, f.Width(), f.Height()};
    if (Hwnd()) {
        InvalidateAll();
        AdjustScrollBars();
    }
}

void CPictPane::SetPicture(std::unique_ptr<framework::CPicture> picture) {
    if (!picture) {
        foundation::AssertFailed("pict!=NULL", "CPICTPANE", 0);
        return;
    }
    picture_ = std::move(picture);
    Rect f;
    picture_->GetFrame(f);
    frame_ = Rect{0, 0, f.Width(), f.Height()};
    if (Hwnd()) {
        InvalidateAll();
        AdjustScrollBars();
    }
}

void CPictPane::Draw(const Rect& clip) {
    if (picture_) picture_->Draw(framework::Point{frame_.left, frame_.top});
    else DrawPictureHandle(pict_, frame_, clip, false);
}

// Owns data from the start: each failure path disposes it, and on success the pane takes it over.
int CPictPaneWindow::OpenOn(const Rect& place, ConstStringPtr title, std::unique_ptr<framework::CPicture> picture,
                            LBHandle data) {
    Rect f;
    if (picture) picture->GetFrame(f);
    else f = GetPictFrame(data);
    // as big as the picture and its margins; wide enough for the title bar
    const std::int32_t width = std::max<std::int32_t>(f.Width() + 2 * kMargin, 160);
    const std::int32_t height = std::max<std::int32_t>(f.Height() + 2 * kMargin, 60);
    if (IWind(Rect{place.left, place.top, place.left + width, place.top + height}, 0) != 0) {
        foundation::DisposeHandle(&data);
        return -1;
    }
    SetTitle(title);
    const Rect v = VisibleRect();
    pane_ = new CPictPane();
    if (pane_->SetFrame(kPaneId, Rect{v.left + kMargin, v.top + kMargin, v.right - kMargin, v.bottom - kMargin}, this,
                        this) != 0) {
        foundation::DisposeHandle(&data);
        Close();
        return -1;
    }
    // The handle goes first because both calls set frame_; the loaded picture, which is the one
    // drawn, must have the last word.
    if (data) pane_->SetPictureHandle(data);
    if (picture) pane_->SetPicture(std::move(picture));
    Open();
    return 0;
}

Result OpenPictureWindow(LBHandle picture) {
    LBHandle copy = picture ? foundation::CopyHandle(picture) : 0;
    if (!copy) return 6001;
    // drawn once into a bitmap when the engine plays it, else from the data each time as the field draws it
    auto shown = std::make_unique<framework::CPicture>();
    if (shown->LoadFromHandle(copy) != 0) shown.reset();
    PString title{};
    if (!foundation::GetIndStringPascal(title, 149, 1, sizeof title)) foundation::CToPStrNCopy(title, "Picture", 255);
    // the default place (staggered)
    return (new CPictPaneWindow())->OpenOn(Rect{}, title, std::move(shown), copy);
}

// With nothing to drag, the wait for mouse movement is not even entered.
void CPictPane::MouseDown(std::int32_t, std::int32_t) {
    // the picture data when the pane has it, else the bitmap it shows (a viewer's drawing)
    const bool bitmap = !pict_ && picture_ && picture_->Bitmap();
    if ((!pict_ && !bitmap) || !framework::Grfx::WaitMouseMoved()) return;
    // The parcel copies the bytes out of pict_, so the drag does not depend on the handle staying
    // unchanged.
    framework::CParcel* parcel =
        pict_ ? new CPictPaneParcel(pict_, this) : new CPictPaneParcel(picture_->Bitmap(), this);
    framework::StartDrag(this, parcel, framework::kDragCopyAllowed);
}

}  // namespace tw::forms
