#include "tw/client/CCXPane.h"

#include "tw/framework/Grfx.h"

namespace tw::client {

namespace gfx = platform::gfx;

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
    if (viewers::CCXInstance* instance = owner_.Instance())
        engine_.Click(instance, std::int16_t(y - vis_.top), std::int16_t(x - vis_.left), 0);
}

int CCXPane::DoKey(std::uint8_t character, std::uint8_t virtualKey) {
    viewers::CCXInstance* instance = owner_.Instance();
    if (instance && character) {
        engine_.Key(instance, character, virtualKey);
        return 1;
    }
    return CPane::DoKey(character, virtualKey);
}

}  // namespace tw::client
