// The byte-stream scrambling of stored records: a buffer is XOR-ed with a
// pseudo-random byte stream derived from a key, so applying it twice restores
// the buffer. The stream: state = key; for each byte, state = state * 1103515245
// + 12345 (modulo 2^32) and the byte is XOR-ed with bits 16-23 of the state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::kernel {

// The key of the system profile ("ConfMap").
inline constexpr std::uint32_t kSysProfileScrambleKey = 0x54574346;

// Scrambles (or unscrambles) length bytes of buffer in place.
void ScrambleBytes(void* buffer, std::size_t length, std::uint32_t key);

}  // namespace tw::kernel
