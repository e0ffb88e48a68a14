// CRC-16 with the polynomial 0x1021, most significant bit first (from a
// start of 0 the value known as XMODEM), used to check packets and property
// blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::foundation {

// Runs the CRC register crc over count bytes of data and returns the new
// register value (bytes in natural order). A null data or count 0 returns crc.
std::uint16_t UpdateCRC16(std::uint16_t crc, const void* data, std::size_t count);

// Returns the check value of count bytes of data starting from start, with
// its two bytes exchanged ("123456789" from 0 gives 0xC331).
std::uint16_t CalcCRC16(const void* data, std::size_t count, std::uint16_t start);

}  // namespace tw::foundation
