/*
 * Computes a 16-bit CRC with polynomial 0x1021, highest bit first, from tables built at compile
 * time. UpdateCRC16 takes eight bytes per step and the remainder singly; its result can be passed
 * back in to continue over the next block. CalcCRC16 swaps the bytes of the final value, so its
 * result cannot be used to continue.
 */
#include "tw/foundation/CRC16.h"

#include <array>
#include <cstring>

namespace tw::foundation {

namespace {

// kTables[0] is the classic byte table; kTables[k][b] is the register after
// byte b followed by k zero bytes, so eight bytes fold in with eight lookups.
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t crc = static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t prev = t[k - 1][b];
            t[k][b] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr Tables kTables = MakeTables();
// For byte 1 the register starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth
// drops the top bit and leaves 0x1021.
static_assert(kTables[0][1] == 0x1021 && kTables[0][2] == 0x2042);

}  // namespace

std::uint16_t UpdateCRC16(std::uint16_t crc, const void* data, std::size_t count) {
    if (!data) return crc;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count >= 8) {
        // The 16-bit register overlaps only the first two of the eight bytes; the other six index
        // their tables unchanged.
        const unsigned b0 = p[0] ^ (crc >> 8);
        const unsigned b1 = p[1] ^ (crc & 0xFF);
        crc = static_cast<std::uint16_t>(
            kTables[7][b0] ^ kTables[6][b1] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^
            kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]]);
        p += 8;
        count -= 8;
    }
    while (count--) crc = static_cast<std::uint16_t>(kTables[0][(crc >> 8) ^ *p++] ^ (crc << 8));
    return crc;
}

std::uint16_t CalcCRC16(const void* data, std::size_t count, std::uint16_t start) {
    const std::uint16_t crc = UpdateCRC16(start, data, count);
    return static_cast<std::uint16_t>((crc << 8) | (crc >> 8));
}

}  // namespace tw::foundation
