/*
 * Maps window handles to CWin objects in a fixed array, probing from the handle's low bits round
 * all slots; handle 0 marks a free one.
 */
#include "tw/framework/CWindowTable.h"

namespace tw::framework {

void CWindowTable::Clear() {
    for (Slot& s : slots_) s = Slot{};
}

int CWindowTable::Insert(platform::ui::HWND h, CWin* win) {
    int home = int(h & (kSlots - 1));
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[(home + i) % kSlots];
        if (s.h == 0) {
            s = Slot{h, win};
            return 1;
        }
    }
    return 0;
}

void CWindowTable::Remove(platform::ui::HWND h) {
    int home = int(h & (kSlots - 1));
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[(home + i) % kSlots];
        // Insert does not look for duplicates, so the scan continues after a match. Holes are
        // harmless: Lookup passes over them.
        if (s.h == h) s = Slot{};
    }
}

CWin* CWindowTable::Lookup(platform::ui::HWND h) const {
    if (h == 0) return nullptr;
    int home = int(h & (kSlots - 1));
    for (int i = 0; i < kSlots; ++i) {
        const Slot& s = slots_[(home + i) % kSlots];
        if (s.h == h) return s.win;
    }
    return nullptr;
}

}  // namespace tw::framework
