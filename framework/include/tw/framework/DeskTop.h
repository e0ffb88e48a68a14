// The pane of the frame whose window is the MDI client.
#pragma once

#include "tw/framework/CPane.h"

namespace tw::framework {

class DeskTop : public CPane {
public:
    static constexpr std::int32_t kClientId = 12312;
    static constexpr std::uint32_t kFirstChildId = 102;
    DeskTop();
    // Creates the MDI client in the frame's client area, the window menu being the frame's
    // second-to-last menu; 0 or -1.
    int Create(CWin* frame);
    using CPane::Create;
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;
    void GetMinSize(Rect& r) { r = Rect{}; }
    int Query() override { return 0; }
    void AdjustScrollBars() override {}
};

}  // namespace tw::framework
