// Key combinations that stand for commands, from resource data of type 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tw::platform::ui {

class AcceleratorTable {
public:
    enum Flags : std::uint16_t { kVirtKey = 0x01, kShift = 0x04, kControl = 0x08, kAlt = 0x10, kLast = 0x80 };
    struct Entry {
        std::uint16_t flags = 0;
        std::uint16_t key = 0;  // virtual key, or a Windows-1252 character without kVirtKey
        std::uint16_t command = 0;
    };

    // A table from resource data (big-endian entries of u16 flags, key,
    // command, 0, the last with kLast). Null when the data is not a whole
    // number of entries or has no last entry.
    static std::unique_ptr<AcceleratorTable> FromResource(const std::uint8_t* data, std::size_t size);

    // The command of a key press with the given modifier state (kShift,
    // kControl, kAlt bits); 0 when no entry matches. Character entries
    // match the character a key typed (character 0: none).
    std::uint16_t Match(int virtualKey, std::uint8_t character, std::uint16_t modifiers) const;

    const std::vector<Entry>& Entries() const { return entries_; }
    void Add(const Entry& e) { entries_.push_back(e); }

private:
    std::vector<Entry> entries_;
};

}  // namespace tw::platform::ui
