// Fundamental types shared by every library of the tree.
#pragma once

#include <cstddef>
#include <cstdint>

// Disk and wire records keep their sizes on every build: pack them and
// check the size where the record is declared.
#define TW_PACKED __attribute__((packed))
#define TW_ASSERT_SIZE(type, bytes) \
    static_assert(sizeof(type) == (bytes), #type " must be " #bytes " bytes")

namespace tw {

// A Pascal string: byte 0 is the length (0-255), the characters follow,
// no terminator. A buffer for any Pascal string is 256 bytes.
using PString = unsigned char[256];
using StringPtr = unsigned char*;
using ConstStringPtr = const unsigned char*;

// A relocatable block in the process-wide handle table; 0 is the null handle.
using LBHandle = std::uint32_t;

// Operation result: 0 is success, anything else one of the result codes
// (1000s server and communications, 41xx files, 47xx resource files, 48xx handles).
using Result = std::int32_t;

// A four-character type code held as a 32-bit integer, first character
// in the high byte: FourCC("STR#").
constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

}  // namespace tw
