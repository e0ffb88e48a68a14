// The pop-up of the right mouse button: collects the commands that a
// window's handlers enable, with their texts from the menu bar.
#pragma once

#include "tw/framework/CMenuBar.h"

namespace tw::framework {

class CRightMouseMenuBar : public CMenuBar {
public:
    CRightMouseMenuBar() = default;
    ~CRightMouseMenuBar() override;
    // Makes an empty pop-up copying texts from bar; 0, or 6001 when no menu can be made.
    int Init(CMenuBar* bar);
    // Adds the bar's item of the command (a separator for 0) once; 1.
    int EnableCommand(std::uint32_t command) override;
    // Adds the submenu that holds the command, with every item and its state, once.
    void EnableCommandMenu(std::uint32_t command) override;
    // Shows the pop-up at a screen point; the chosen command, or 0.
    int Track(std::int32_t x, std::int32_t y, ui::HWND owner);
    ui::HMENU Popup() const { return popup_; }

private:
    CMenuBar* from_ = nullptr;
    ui::HMENU popup_ = nullptr;
};

}  // namespace tw::framework
