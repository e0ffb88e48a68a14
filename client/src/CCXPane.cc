/*
 * Connects a pane to the extension instance its owner holds, passing drawing, clicks and keys on
 * to the engine. The instance is asked for again in each handler, because the owner may have none,
 * and each handler copes with that.
 */
#include "tw/client/CCXPane.h"

#include <memory>

#include "tw/forms/CPictPaneParcel.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/DragLoop.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/DeviceContext.h"

namespace tw::client {

namespace gfx = platform::gfx;

// Whitens the area first, so that it is blank when there is no instance. The instance gets the
// full visible rectangle to place itself and r as the part to redraw.
void CCXPane::Draw(const framework::Rect& r) {
    gfx::DeviceContext* dc = DC();
    if (!dc) return;
    dc->PatBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, gfx::Rop3(0xFF0062));
    viewers::CCXInstance* instance = owner_.Instance();
    if (!instance) return;
    const tCXRect whole{vis_.left, vis_.top, vis_.right, vis_.bottom};
    const tCXRect update{r.left, r.top, r.right, r.bottom};
    if (engine_.Draw(instance, whole, update, dc) != 0) ++failures_;
}

void CCXPane::MouseDown(std::int32_t x, std::int32_t y) {
    TakeFocus();
    viewers::CCXInstance* instance = owner_.Instance();
    if (!instance) return;
    if (!dragsOut_ || (instance->Ext() && (instance->Ext()->Init().options & kCXOptClicks))) {
        // Vertical comes first, relative to vis_: with its corner at 10,20 a press at x 30, y 50
        // becomes 30, 20.
        engine_.Click(instance, std::int16_t(y - vis_.top), std::int16_t(x - vis_.left), 0);
        return;
    }
    // a press that moves drags a copy of the picture out, drawn by the instance onto white
    std::uint16_t w = 0, h = 0;
    // A press released without moving starts no drag.
    if (!framework::Grfx::WaitMouseMoved() || !engine_.GetBounds(instance, w, h) || w == 0 || h == 0) return;
    auto bitmap = std::make_shared<gfx::Surface>(w, h, 32);
    bitmap->Clear(0xFFFFFF);
    gfx::DeviceContext dc(bitmap);
    const tCXRect whole{0, 0, std::int32_t(w), std::int32_t(h)};
    if (engine_.Draw(instance, whole, whole, &dc) != 0) return;
    framework::CParcel* parcel = new forms::CPictPaneParcel(bitmap, this);
    framework::StartDrag(this, parcel, framework::kDragCopyAllowed);
}

int CCXPane::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    viewers::CCXInstance* instance = owner_.Instance();
    // Keys without a character go to CPane instead.
    if (instance && character) {
        engine_.Key(instance, character, virtualKey);
        return 1;
    }
    return CPane::DoKey(character, virtualKey);
}

}  // namespace tw::client
