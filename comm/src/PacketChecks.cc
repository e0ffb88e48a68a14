#include "tw/comm/PacketChecks.h"

#include <array>

namespace tw::comm {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i << 8);
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? std::uint16_t((c << 1) ^ 0x1021) : std::uint16_t(c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042);

}  // namespace

std::uint16_t CheckCRC(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i)
        crc = std::uint16_t(kCrcTable[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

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
    for (; i + 4 <= count; i += 4)
        sum += (std::uint32_t(data[i]) << 24) | (std::uint32_t(data[i + 1]) << 16) |
               (std::uint32_t(data[i + 2]) << 8) | data[i + 3];
    if (i < count) {
        std::uint32_t w = 0;
        for (int k = 0; i < count; ++i, ++k) w |= std::uint32_t(data[i]) << (24 - 8 * k);
        sum += w;
    }
    return std::uint16_t((sum >> 16) + (sum & 0xFFFF));
}

void ScrambleBytes(std::uint8_t* data, std::size_t count, std::uint32_t& state) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        data[i] ^= std::uint8_t(state >> 24);
        data[i + 1] ^= std::uint8_t(state >> 16);
        data[i + 2] ^= std::uint8_t(state >> 8);
        data[i + 3] ^= std::uint8_t(state);
        state = NextScrambleState(state);
    }
    if (i < count) {
        for (int k = 0; i < count; ++i, ++k) data[i] ^= std::uint8_t(state >> (24 - 8 * k));
        state = NextScrambleState(state);
    }
}

}  // namespace tw::comm
