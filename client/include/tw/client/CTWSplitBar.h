// The bar between the panes of an object window: a split bar that tells the command handler
// owning it (notification 3) once the user has dragged it.
#pragma once

#include "tw/framework/CCommandHandler.h"
#include "tw/framework/CSplitBar.h"

namespace tw::client {

// The notification a split bar passes to its owner after a drag.
inline constexpr std::int32_t kSplitMovedNotice = 3;

class CTWSplitBar : public framework::CSplitBar {
public:
    ~CTWSplitBar() override;
    // The handler told after each drag; null tells nobody.
    void SetOwner(framework::CCommandHandler* owner) { owner_ = owner; }
    framework::CCommandHandler* Owner() const { return owner_; }
    // Follows the drag, then passes notification 3 (with the bar's new top) to the owner.
    void MouseDown(std::int32_t x, std::int32_t y) override;

private:
    framework::CCommandHandler* owner_ = nullptr;
};

}  // namespace tw::client
