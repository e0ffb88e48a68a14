/*
 * Computes packet check values (a table-driven CRC, a byte sum and a word sum) and scrambles data
 * by XOR with a generated key stream. Words are taken most significant byte first on either kind
 * of host, so results do not depend on the machine. ScrambleBytes undoes itself when run again
 * from the same starting state, and hands the advanced state back for the next call.
 */
#include "tw/comm/PacketChecks.h"

#include <array>
#include <bit>
#include <cstring>

namespace tw::comm {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i << 8);
        // Each step shifts out one bit, the highest first, and applies the polynomial 0x1021 when
        // that bit was set.
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? std::uint16_t((c << 1) ^ 0x1021) : std::uint16_t(c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042);

std::uint32_t LoadBE32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

// XORs the keystream word of state into four bytes (most significant byte first).
void XorWord(std::uint8_t* p, std::uint32_t state) {
    if constexpr (std::endian::native == std::endian::little) state = __builtin_bswap32(state);
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v ^= state;
    std::memcpy(p, &v, 4);
}

// Four steps of the scrambling state at once: s4 = A4 * s + C4.
constexpr std::uint32_t kA2 = kScrambleMultiplier * kScrambleMultiplier;
constexpr std::uint32_t kA4 = kA2 * kA2;
// Four steps add C * (A^3 + A^2 + A + 1); the first product in the brackets is A^3.
constexpr std::uint32_t kC4 = kScrambleIncrement * (kScrambleMultiplier * kA2 + kA2 + kScrambleMultiplier + 1);
static_assert(NextScrambleState(NextScrambleState(NextScrambleState(NextScrambleState(12345)))) ==
              12345u * kA4 + kC4);

}  // namespace

// Starts from 0, so no data gives 0 and the single byte 0x01 gives 0x1021.
std::uint16_t CheckCRC(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i)
        crc = std::uint16_t(kCrcTable[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

// Returns the CRC with its bytes exchanged: 0x1021 becomes 0x2110.
std::uint16_t CRC16Buffer(const void* data, std::size_t count) {
    std::uint16_t crc = CheckCRC(static_cast<const std::uint8_t*>(data), count);
    return std::uint16_t((crc >> 8) | (crc << 8));
}

std::uint16_t CheckByteSum(const std::uint8_t* data, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = std::uint16_t(sum + data[i]);
    return sum;
}

std::uint16_t CheckWordSum(const std::uint8_t* data, std::size_t count) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) sum += LoadBE32(data + i);
    if (i < count) {
        std::uint32_t w = 0;
        // A short tail is padded with zero bytes on the right. For 01 02 03 04 05 the sum is
        // 0x06020304, which folds to 0x0602 + 0x0304 = 0x0906.
        for (int k = 0; i < count; ++i, ++k) w |= std::uint32_t(data[i]) << (24 - 8 * k);
        sum += w;
    }
    return std::uint16_t((sum >> 16) + (sum & 0xFFFF));
}

void ScrambleBytes(std::uint8_t* data, std::size_t count, std::uint32_t& state) {
    std::size_t i = 0;
    if (count >= 16) {
        // Four words a round, each lane four steps of the state ahead of the last round's.
        std::uint32_t s0 = state, s1 = NextScrambleState(s0), s2 = NextScrambleState(s1),
                      s3 = NextScrambleState(s2);
        for (; i + 16 <= count; i += 16) {
            XorWord(data + i, s0);
            XorWord(data + i + 4, s1);
            XorWord(data + i + 8, s2);
            XorWord(data + i + 12, s3);
            s0 = s0 * kA4 + kC4;
            s1 = s1 * kA4 + kC4;
            s2 = s2 * kA4 + kC4;
            s3 = s3 * kA4 + kC4;
        }
        // s0 is now the first state not yet used, just where the word loop below has to continue.
        state = s0;
    }
    for (; i + 4 <= count; i += 4) {
        XorWord(data + i, state);
        state = NextScrambleState(state);
    }
    if (i < count) {
        for (int k = 0; i < count; ++i, ++k) data[i] ^= std::uint8_t(state >> (24 - 8 * k));
        // A partial word uses up a whole state, so data split over several calls matches one long
        // call only if each piece but the last is a multiple of four bytes.
        state = NextScrambleState(state);
    }
}

}  // namespace tw::comm
