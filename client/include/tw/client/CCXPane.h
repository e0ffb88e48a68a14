// A pane whose contents a viewer extension draws: each paint hands the
// instance's Draw the pane's drawing context and the area to draw; clicks and
// keys go on to the instance as events. A Draw that fails closes the owner
// (the engine's rule) and leaves the pane blank.
#pragma once

#include <cstdint>

#include "tw/framework/CPane.h"
#include "tw/viewers/CCXEngine.h"
#include "tw/viewers/CCXOwner.h"

namespace tw::client {

class CCXPane : public framework::CPane {
public:
    CCXPane(viewers::CCXEngine& engine, viewers::CCXOwner& owner) : engine_(engine), owner_(owner) {}

    // White, then the instance's drawing of the pane's whole rectangle, clipped to r.
    void Draw(const framework::Rect& r) override;
    // A click at (x, y) of the pane, to extensions that take clicks; for one that takes none, in
    // a pane that drags out, a press that moves drags the picture out as a bitmap.
    void MouseDown(std::int32_t x, std::int32_t y) override;
    // Whether a press drags the picture out (a picture's window).
    void SetDragsOut(bool on) { dragsOut_ = on; }
    // A key, to extensions that take keys; the rest of the chain otherwise. 1 when taken.
    int DoKey(std::uint8_t character, std::uint8_t virtualKey) override;
    // How many Draw calls failed (each closed the owner).
    int DrawFailures() const { return failures_; }

private:
    viewers::CCXEngine& engine_;
    viewers::CCXOwner& owner_;
    int failures_ = 0;
    bool dragsOut_ = false;
};

}  // namespace tw::client
