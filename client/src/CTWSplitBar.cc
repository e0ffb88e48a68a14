#include "tw/client/CTWSplitBar.h"

#include "tw/framework/CWin.h"

namespace tw::client {

CTWSplitBar::~CTWSplitBar() { owner_ = nullptr; }

void CTWSplitBar::MouseDown(std::int32_t x, std::int32_t y) {
    const auto self = Hwnd();
    TrackDrag(x, y);
    // the drag may have served a close of the window: then nobody is told
    if (!framework::WindowAlive(self) || !owner_) return;
    owner_->PassNotify(kSplitMovedNotice, GetSplit(), 0);
}

}  // namespace tw::client
