// Writing the little-endian fields of a reply body.
#pragma once

#include <cstdint>
#include <cstring>

namespace tw::sessions {

inline void Put16(std::uint8_t* p, std::int32_t v) {
    std::int16_t w = std::int16_t(v);
    std::memcpy(p, &w, 2);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace tw::sessions
