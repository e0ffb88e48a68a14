// The mouse and cursor as the drawing layer asks for them. The window core
// provides the live implementation; ScriptedMouse plays a list of states.
#pragma once

#include <cstdint>
#include <vector>

#include "tw/platform/gfx/Geometry.h"

namespace tw::framework {

// System cursor ids.
enum SystemCursor : int {
    kCursorArrow = 32512,
    kCursorIBeam = 32513,
    kCursorWait = 32514,
    kCursorCross = 32515,
    kCursorIcon = 32641,
};

class MouseInput {
public:
    virtual ~MouseInput() = default;
    // True while the left (index 0) or right (index 1) button is down, as of the events taken.
    virtual bool ButtonDown(int index) = 0;
    // True when the user swapped the buttons (the right one is primary).
    virtual bool ButtonsSwapped() = 0;
    // The cursor position in screen coordinates.
    virtual tw::platform::gfx::Point CursorPos() = 0;
    // The double-click time in milliseconds.
    virtual std::uint32_t DoubleClickMs() = 0;
    // The modifier keys held now, as key flags (4 Shift, 8 Control, 0x20 Alt).
    virtual std::uint32_t KeysHeld() = 0;
    // Takes the next mouse event, or waits a tick for one, giving the system its turn.
    virtual void Wait() = 0;
    virtual void ShowCursor() = 0;
    // Shows a system cursor by id.
    virtual void SetSystemCursor(int id) = 0;
    // Shows the program's own cursor resource `id`; false when there is none.
    virtual bool SetResourceCursor(int id) = 0;
};

// Replays states: each Wait moves to the next one; after the last the buttons are up.
class ScriptedMouse : public MouseInput {
public:
    struct State {
        bool left = false;
        bool right = false;
        tw::platform::gfx::Point pos;
        std::uint32_t keys = 0;  // modifier keys held (4 Shift, 8 Control, 0x20 Alt)
    };
    explicit ScriptedMouse(std::vector<State> states, bool swapped = false)
        : states_(std::move(states)), swapped_(swapped) {}

    bool ButtonDown(int index) override {
        if (next_ >= states_.size()) return false;
        return index == 0 ? states_[next_].left : states_[next_].right;
    }
    bool ButtonsSwapped() override { return swapped_; }
    tw::platform::gfx::Point CursorPos() override {
        if (states_.empty()) return {};
        return states_[next_ < states_.size() ? next_ : states_.size() - 1].pos;
    }
    std::uint32_t DoubleClickMs() override { return doubleClickMs; }
    std::uint32_t KeysHeld() override {
        if (states_.empty()) return 0;
        return states_[next_ < states_.size() ? next_ : states_.size() - 1].keys;
    }
    void Wait() override { ++next_; ++waits; }
    void ShowCursor() override { ++shows; }
    void SetSystemCursor(int id) override { cursor = id; }
    bool SetResourceCursor(int id) override {
        for (int r : resourceCursors)
            if (r == id) {
                cursor = id;
                return true;
            }
        return false;
    }

    std::uint32_t doubleClickMs = 500;
    std::vector<int> resourceCursors;  // the program's own cursor ids
    int cursor = 0;                    // the cursor last shown
    int waits = 0;
    int shows = 0;

private:
    std::vector<State> states_;
    std::size_t next_ = 0;
    bool swapped_;
};

}  // namespace tw::framework
