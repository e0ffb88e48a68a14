/*
 * XORs a buffer in place with a key-seeded byte stream; a second pass with the same key restores
 * it.
 */
#include "tw/kernel/Scramble.h"

namespace tw::kernel {

void ScrambleBytes(void* buffer, std::size_t length, std::uint32_t key) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint32_t state = key;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        p[i] ^= std::uint8_t(state >> 16);
    }
}

}  // namespace tw::kernel
