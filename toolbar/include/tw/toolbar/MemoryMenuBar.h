// A menu bar that keeps enable and check states in memory, two bits per
// command id, so that the menu-enabling round that serves the real menus also
// decides which toolbar buttons are enabled and pressed. It remembers the last
// checked font, size and colour command for the toolbar's pop-up lists.
#pragma once

#include <array>
#include <cstdint>

#include "tw/framework/CMenuBar.h"

namespace tw::toolbar {

class MemoryMenuBar : public framework::CMenuBar {
public:
    // Ids from 0 up to (not including) kLimit are kept; others are ignored.
    static constexpr std::uint32_t kLimit = 10999;

    // The real bar is the one whose submenus EnableCommandMenu looks in (may be null).
    explicit MemoryMenuBar(framework::CMenuBar* real);

    // Sets the enabled bit; 1, or 0 for an id that is not kept.
    int EnableCommand(std::uint32_t command) override;
    // Clears the enabled bit; 1, or 0 for an id that is not kept.
    int DisableCommand(std::uint32_t command) override;
    // The enabled bit; 0 for an id that is not kept.
    int IsCommandEnabled(std::uint32_t command) override;
    // Enables every item of the real bar's submenu that holds the command; nothing without one.
    void EnableCommandMenu(std::uint32_t command) override;
    // Sets the checked bit; fonts (4001-4998), sizes (5001-5998) and colours (6000-6998) are
    // also remembered as the last of their kind.
    void CheckCommand(std::uint32_t command) override;
    void UncheckCommand(std::uint32_t command) override;
    // Clears every bit (the remembered commands stay).
    void DisableAll() override;
    // The checked bit; 0 for an id that is not kept.
    int IsCommandChecked(std::uint32_t command) const;

    std::uint32_t LastFont() const { return lastFont_; }
    std::uint32_t LastSize() const { return lastSize_; }
    std::uint32_t LastColour() const { return lastColour_; }
    // The state array: byte id / 4, bit 2 * (id % 4) enabled, the next bit checked.
    const std::array<std::uint8_t, 2750>& State() const { return state_; }

private:
    framework::CMenuBar* real_;
    std::array<std::uint8_t, 2750> state_{};
    std::uint32_t lastFont_ = 0, lastSize_ = 0, lastColour_ = 0;
};

}  // namespace tw::toolbar
