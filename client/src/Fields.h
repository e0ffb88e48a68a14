// Fixed-offset fields of message records in host order, read and written
// with memcpy so that no record needs alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace tw::client::detail {

inline std::int16_t Word(const std::uint8_t* b, int off) {
    std::int16_t v;
    std::memcpy(&v, b + off, 2);
    return v;
}
inline std::uint32_t Long(const std::uint8_t* b, int off) {
    std::uint32_t v;
    std::memcpy(&v, b + off, 4);
    return v;
}
inline void Put16(std::uint8_t* b, int off, std::int32_t v) {
    std::int16_t x = std::int16_t(v);
    std::memcpy(b + off, &x, 2);
}
inline void Put32(std::uint8_t* b, int off, std::uint32_t v) { std::memcpy(b + off, &v, 4); }

}  // namespace tw::client::detail
