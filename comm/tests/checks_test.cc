#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tw/comm/PacketChecks.h"
#include "tw/foundation/CRC16.h"

namespace tw::comm {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PacketChecks, KnownValues) {
    auto digits = Bytes("123456789");
    EXPECT_EQ(CheckCRC(digits.data(), digits.size()), 0x31C3);
    EXPECT_EQ(CRC16Buffer(digits.data(), digits.size()), 0xC331);
    EXPECT_EQ(CRC16Buffer(digits.data(), digits.size()), foundation::CalcCRC16(digits.data(), digits.size(), 0));
    // Byte sum: 0x31 + ... + 0x39 = 0x1DD.
    EXPECT_EQ(CheckByteSum(digits.data(), digits.size()), 0x01DD);
    // Word sum: 0x31323334 + 0x35363738 + 0x39000000 = 0x9F686A6C; halves 0x9F68 + 0x6A6C.
    EXPECT_EQ(CheckWordSum(digits.data(), digits.size()), std::uint16_t(0x9F68 + 0x6A6C));
    std::vector<std::uint8_t> ff(8, 0xFF);
    // 2 * 0xFFFFFFFF = 0x1FFFFFFFE, kept to 32 bits 0xFFFFFFFE; halves 0xFFFF + 0xFFFE wrap to 0xFFFD.
    EXPECT_EQ(CheckWordSum(ff.data(), ff.size()), 0xFFFD);
}

// The CRC agrees with an implementation nobody here wrote: Python's
// binascii.crc_hqx, the same polynomial from start 0.
TEST(PacketChecks, CrcMatchesPython) {
    std::mt19937 rng(7);
    std::string script = "import binascii,sys\nfor line in sys.stdin:\n    print(binascii.crc_hqx(bytes.fromhex(line.strip()), 0))\n";
    std::string path = testing::TempDir() + "crc_check.py";
    std::string in = testing::TempDir() + "crc_in.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::vector<std::vector<std::uint8_t>> cases;
    f = std::fopen(in.c_str(), "w");
    ASSERT_TRUE(f);
    for (int n : {1, 2, 7, 8, 63, 532, 540}) {
        std::vector<std::uint8_t> d(static_cast<std::size_t>(n), 0);
        for (auto& b : d) b = std::uint8_t(rng());
        for (auto b : d) std::fprintf(f, "%02x", b);
        std::fputc('\n', f);
        cases.push_back(d);
    }
    std::fclose(f);
    std::string cmd = "/usr/bin/python3 " + path + " < " + in;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    for (const auto& d : cases) {
        unsigned v = 0;
        ASSERT_EQ(std::fscanf(p, "%u", &v), 1);
        EXPECT_EQ(CheckCRC(d.data(), d.size()), v) << "length " << d.size();
    }
    EXPECT_EQ(pclose(p), 0);
}

TEST(PacketChecks, ScrambleIsItsOwnInverseAndCarriesState) {
    for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 531u}) {
        std::vector<std::uint8_t> d(n);
        for (std::size_t i = 0; i < n; ++i) d[i] = std::uint8_t(i * 7);
        auto orig = d;
        std::uint32_t tx = 0x12345678, rx = 0x12345678;
        ScrambleBytes(d.data(), n, tx);
        if (n >= 4) {
            EXPECT_NE(d, orig);
        }
        ScrambleBytes(d.data(), n, rx);
        EXPECT_EQ(d, orig);
        EXPECT_EQ(tx, rx);
        // One step per word, a partial word included.
        std::uint32_t s = 0x12345678;
        for (std::size_t w = 0; w < (n + 3) / 4; ++w) s = NextScrambleState(s);
        EXPECT_EQ(tx, s);
    }
    // The keystream word is the state in big-endian byte order.
    std::uint8_t zero[4] = {};
    std::uint32_t s = 0xA1B2C3D4;
    ScrambleBytes(zero, 4, s);
    EXPECT_EQ(zero[0], 0xA1);
    EXPECT_EQ(zero[3], 0xD4);
}

TEST(PacketChecks, KeystreamIsTheStateWordAfterWord) {
    // Every length around the scrambler's 16-byte rounds and a full packet: byte i of the
    // keystream is byte i % 4 (most significant first) of the state after i / 4 steps; the
    // word sum is the plain sum of the big-endian words.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(520);
    lengths.push_back(531);
    for (std::size_t n : lengths) {
        std::vector<std::uint8_t> d(n, 0);
        std::uint32_t state = 0x9E3779B9;
        ScrambleBytes(d.data(), n, state);
        std::uint32_t s = 0x9E3779B9, sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(d[i], std::uint8_t(s >> (24 - 8 * (i % 4)))) << "length " << n << ", byte " << i;
            sum += std::uint32_t(d[i]) << (24 - 8 * (i % 4));
            if (i % 4 == 3) s = NextScrambleState(s);
        }
        if (n % 4) s = NextScrambleState(s);
        EXPECT_EQ(state, s) << "length " << n;
        EXPECT_EQ(CheckWordSum(d.data(), n), std::uint16_t((sum >> 16) + (sum & 0xFFFF))) << "length " << n;
    }
}

}  // namespace
}  // namespace tw::comm
