// Window handles to framework windows: 512 slots, probed linearly from the
// handle's low 9 bits.
#pragma once

#include <cstdint>

#include "tw/platform/ui/UiTypes.h"

namespace tw::framework {

class CWin;

class CWindowTable {
public:
    static constexpr int kSlots = 512;
    void Clear();
    // 1 when stored, 0 when all slots are taken.
    int Insert(platform::ui::HWND h, CWin* win);
    // Empties every slot holding h.
    void Remove(platform::ui::HWND h);
    // The window of h; null when none.
    CWin* Lookup(platform::ui::HWND h) const;

private:
    struct Slot {
        platform::ui::HWND h = 0;
        CWin* win = nullptr;
    };
    Slot slots_[kSlots];
};

}  // namespace tw::framework
