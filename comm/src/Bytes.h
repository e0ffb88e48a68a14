// Byte access helpers for wire and host-order records.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tw::comm::detail {

// GetH16, PutH16, GetH32 and PutH32 copy raw memory, so their byte order is the processor's own; a
// big-endian build must stop here.
static_assert(std::endian::native == std::endian::little, "host order is little-endian");

inline std::uint16_t GetBE16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline void PutBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline std::uint32_t GetBE32(const std::uint8_t* p) {
    // The top bytes are widened first because a plain byte promotes to int, where a shift by 24
    // can reach the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
// Host-order (little-endian) fields of message records.
inline std::int16_t GetH16(const std::uint8_t* p) {
    std::int16_t v;
    // memcpy, not a cast, since a field of a packed record may lie at an odd address.
    std::memcpy(&v, p, 2);
    return v;
}
inline void PutH16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, 2); }
inline std::uint32_t GetH32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutH32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Swap16(std::uint8_t* p) { std::swap(p[0], p[1]); }
// Reverses in place: 01 02 03 04 becomes 04 03 02 01, and a second call restores it.
inline void Swap32(std::uint8_t* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

}  // namespace tw::comm::detail
