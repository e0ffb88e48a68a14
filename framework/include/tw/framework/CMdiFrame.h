// The program's one frame window: the menu bar, the desk that holds the MDI
// client, the idle timer and the colour menu's owner-drawn items.
#pragma once

#include "tw/framework/CWind.h"

namespace tw::framework {

class DeskTop;

class CMdiFrame : public CWind {
public:
    static constexpr std::int32_t kFrameId = 32000;
    CMdiFrame();
    ~CMdiFrame() override;

    // Command 4 is swallowed: the frame does not close that way.
    int DoCommand(std::int32_t command) override;
    std::intptr_t WindowProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) override;

    // Creates, titles and opens the frame; maximised or minimised as it was last time. 0 or -1.
    int IMdiFrame(const char* title);
    DeskTop* Desk() const { return desk_; }
    CMenuBar* MenuBar() const { return menuBar_; }

private:
    DeskTop* desk_ = nullptr;
    CMenuBar* menuBar_ = nullptr;
    std::int32_t colourItemHeight_ = 16;
};

}  // namespace tw::framework
