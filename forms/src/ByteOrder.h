// Reading and writing the big-endian numbers of stored forms.
#pragma once

#include <cstdint>
#include <cstring>

namespace tw::forms::bytes {

inline std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
inline std::int32_t Be16s(const std::uint8_t* p) { return std::int16_t(std::uint16_t(Be16(p))); }
inline std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
inline void PutBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

// A signed number of 1, 2 or 4 bytes in the host's order into *out; false for any other length.
inline bool SignedOfLength(const void* data, std::int32_t length, std::int32_t* out) {
    if (!data) return false;
    if (length == 1) {
        *out = *static_cast<const std::int8_t*>(data);
    } else if (length == 2) {
        std::int16_t s;
        std::memcpy(&s, data, 2);
        *out = s;
    } else if (length == 4) {
        std::memcpy(out, data, 4);
    } else {
        return false;
    }
    return true;
}

// v into buffer as 1, 2 or 4 bytes by the room given (size 1, 2-3, 4 and more); the bytes written, 0 without room.
inline std::int32_t PutSignedByRoom(void* buffer, std::int32_t size, std::int32_t v) {
    if (!buffer || size < 1) return 0;
    if (size == 1) {
        *static_cast<std::int8_t*>(buffer) = std::int8_t(v);
        return 1;
    }
    if (size < 4) {
        const std::int16_t s = std::int16_t(v);
        std::memcpy(buffer, &s, 2);
        return 2;
    }
    std::memcpy(buffer, &v, 4);
    return 4;
}

}  // namespace tw::forms::bytes
