// The mouse as the drawing layer reads it, from the window system: a loop that
// follows the mouse takes the device events one by one, in the order they came.
#pragma once

#include "tw/framework/MouseInput.h"

namespace tw::framework {

class WindowMouse : public MouseInput {
public:
    bool ButtonDown(int index) override;
    bool ButtonsSwapped() override { return false; }
    tw::platform::gfx::Point CursorPos() override;
    std::uint32_t DoubleClickMs() override;
    // Shift, Control and Alt as of the device events taken so far.
    std::uint32_t KeysHeld() override;
    // Takes the next device event, or waits a tick for one; serves the application's connection.
    void Wait() override;
    void ShowCursor() override {}
    void SetSystemCursor(int id) override;
    bool SetResourceCursor(int id) override;
};

}  // namespace tw::framework
