/*
 * Records which commands are enabled and checked without changing a real menu, so that a menu
 * update by the command handlers can be used to learn the state of toolbar buttons. The
 * application clears it with DisableAll, puts it in place of the menu bar for one update and then
 * reads it. Each command has two bits, four commands to a byte, and ids from kLimit up are not
 * kept.
 */
#include "tw/toolbar/MemoryMenuBar.h"

#include "tw/platform/ui/Menu.h"

namespace tw::toolbar {

namespace {
inline bool Kept(std::uint32_t id) { return id < MemoryMenuBar::kLimit; }
// Command 650 is slot 2 of byte 162: enabled is 0x10 there and checked 0x20.
inline std::uint8_t EnabledBit(std::uint32_t id) { return std::uint8_t(1u << (2 * (id % 4))); }
inline std::uint8_t CheckedBit(std::uint32_t id) { return std::uint8_t(2u << (2 * (id % 4))); }
}  // namespace

MemoryMenuBar::MemoryMenuBar(framework::CMenuBar* real) : real_(real) {
    // The items' texts, the size items and the colours are read from the real bar.
    if (real) ShareMenuOf(*real);
}

int MemoryMenuBar::EnableCommand(std::uint32_t id) {
    if (!Kept(id)) return 0;
    state_[id / 4] |= EnabledBit(id);
    return 1;
}

int MemoryMenuBar::DisableCommand(std::uint32_t id) {
    if (!Kept(id)) return 0;
    state_[id / 4] &= std::uint8_t(~EnabledBit(id));
    return 1;
}

int MemoryMenuBar::IsCommandEnabled(std::uint32_t id) { return Kept(id) && (state_[id / 4] & EnabledBit(id)) ? 1 : 0; }

int MemoryMenuBar::IsCommandChecked(std::uint32_t id) const {
    return Kept(id) && (state_[id / 4] & CheckedBit(id)) ? 1 : 0;
}

void MemoryMenuBar::EnableCommandMenu(std::uint32_t id) {
    if (!real_ || !real_->Menu()) return;
    tw::platform::ui::Menu* holder = real_->Menu()->FindCommand(id, nullptr);
    if (!holder) return;
    // Items that open a submenu are skipped, as they are no commands themselves.
    for (std::size_t i = 0; i < holder->Count(); ++i)
        if (!holder->At(i).sub) EnableCommand(holder->At(i).id);
}

void MemoryMenuBar::CheckCommand(std::uint32_t id) {
    if (!Kept(id)) return;
    state_[id / 4] |= CheckedBit(id);
    // Font 4000 is never remembered; the first colour, 6000, is a colour of the list like the others.
    if (id > 4000 && id < 4999) lastFont_ = id;
    else if (id > 5000 && id < 5999) lastSize_ = id;
    else if (id >= 6000 && id < 6999) lastColour_ = id;
}

void MemoryMenuBar::UncheckCommand(std::uint32_t id) {
    if (Kept(id)) state_[id / 4] &= std::uint8_t(~CheckedBit(id));
}

// The remembered font, size and colour stay, so they remain known when the next update checks
// none.
void MemoryMenuBar::DisableAll() { state_.fill(0); }

}  // namespace tw::toolbar
