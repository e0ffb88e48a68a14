// Entries of a form's field table over a fixed record: a text, a 16-bit or a 32-bit field
// at its offset in the record (the record's member, or a byte offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tw/directory/FieldTable.h"

namespace tw::mta {

constexpr directory::FieldTableEntry FieldTextAt(std::uint16_t id, std::size_t offset, std::uint16_t max) {
    return {id, directory::kFieldText, directory::kWireText, std::uint16_t(offset), max};
}
constexpr directory::FieldTableEntry Field16At(std::uint16_t id, std::size_t offset) {
    return {id, directory::kField16, directory::kWireShort, std::uint16_t(offset), 0};
}
constexpr directory::FieldTableEntry Field32At(std::uint16_t id, std::size_t offset) {
    return {id, directory::kField32, directory::kWireLong, std::uint16_t(offset), 0};
}
// A text field of the record as it stands: its Pascal string, at most max characters.
inline std::string FieldTextOf(const std::uint8_t* p, std::size_t max) {
    std::size_t n = p[0] < max ? p[0] : max;
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}
// The entry that ends a table.
inline constexpr directory::FieldTableEntry kFieldTableEnd = {0, 0, 0, 0, 0};

}  // namespace tw::mta

// The field of record type's member.
#define TW_FIELD_TEXT(type, id, member, max) ::tw::mta::FieldTextAt(id, offsetof(type, member), max)
#define TW_FIELD_16(type, id, member) ::tw::mta::Field16At(id, offsetof(type, member))
#define TW_FIELD_32(type, id, member) ::tw::mta::Field32At(id, offsetof(type, member))
