// The three packet checks and the data scrambling of the packet link.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::comm {

// CRC-16 (polynomial 0x1021, start 0, most significant bit first) of count
// bytes, with its two bytes exchanged, so that storing the value in memory
// gives the check in big-endian order ("123456789" gives 0xC331).
std::uint16_t CRC16Buffer(const void* data, std::size_t count);

// The check value of count bytes as a number, for storing big-endian:
// CRC-16, byte sum (16-bit sum of the bytes), word sum (32-bit sum of
// big-endian words, the last one zero-padded, its two halves added).
std::uint16_t CheckCRC(const std::uint8_t* data, std::size_t count);
std::uint16_t CheckByteSum(const std::uint8_t* data, std::size_t count);
std::uint16_t CheckWordSum(const std::uint8_t* data, std::size_t count);

// XORs count bytes with the keystream of state (each word the state in
// big-endian byte order; the state steps once per word, a final partial
// word included). Applying it twice from the same state restores the data.
void ScrambleBytes(std::uint8_t* data, std::size_t count, std::uint32_t& state);

// One step of the scrambling state.
inline constexpr std::uint32_t kScrambleMultiplier = 69069;
inline constexpr std::uint32_t kScrambleIncrement = 0x3C6EF35Fu;
inline constexpr std::uint32_t NextScrambleState(std::uint32_t s) {
    return s * kScrambleMultiplier + kScrambleIncrement;
}

}  // namespace tw::comm
