/*
 * Parses accelerator resource data into entries, then finds a key press's command by searching
 * them in order, so the first match wins.
 */
#include "tw/platform/ui/AcceleratorTable.h"

namespace tw::platform::ui {

std::unique_ptr<AcceleratorTable> AcceleratorTable::FromResource(const std::uint8_t* data,
                                                                 std::size_t size) {
    if (size == 0 || size % 8 != 0) return nullptr;
    auto table = std::make_unique<AcceleratorTable>();
    for (std::size_t i = 0; i < size; i += 8) {
        // Fields are big-endian: bytes 0x01, 0x02 give 0x0102. The record's last two bytes are not
        // read.
        auto u16 = [&](std::size_t at) { return std::uint16_t((data[i + at] << 8) | data[i + at + 1]); };
        Entry e{u16(0), u16(2), u16(4)};
        table->entries_.push_back(e);
        if (e.flags & kLast) return table;
    }
    // Without an entry flagged kLast the whole table is rejected.
    return nullptr;
}

std::uint16_t AcceleratorTable::Match(int virtualKey, std::uint8_t character,
                                      std::uint16_t modifiers) const {
    const std::uint16_t mods = modifiers & (kShift | kControl | kAlt);
    for (const Entry& e : entries_) {
        if (e.flags & kVirtKey) {
            // Modifiers must match exactly: Ctrl+Shift does not trigger a Ctrl entry.
            if (e.key == virtualKey && (e.flags & (kShift | kControl | kAlt)) == mods) return e.command;
        } else if (character != 0 && e.key == character && !(mods & kAlt)) {
            return e.command;
        }
    }
    return 0;
}

}  // namespace tw::platform::ui
