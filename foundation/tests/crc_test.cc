/*
 * Checks the CRC-16 functions against fixed values, against Python's own implementation and
 * against themselves when a buffer is processed in two parts. UpdateCRC16 carries the running
 * value, while CalcCRC16 gives the finished one with its two bytes exchanged. Comparisons between
 * the two forms therefore go through Swap. The Python comparison needs /usr/bin/python3 and a
 * writable temporary directory.
 */
#include "tw/foundation/CRC16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using tw::foundation::CalcCRC16;
using tw::foundation::UpdateCRC16;

namespace {

// The shift works on a wider int, and the cast cuts off the bits above 16: 0x31C3 becomes 0xC331.
std::uint16_t Swap(std::uint16_t v) { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); }

TEST(CRC16, KnownCheckValues) {
    struct Case {
        const char* text;
        std::uint16_t start;
        std::uint16_t expected;
    } cases[] = {
        {"123456789", 0, 0xC331},  // 0x31C3 before the exchange
        {"abc", 0, 0xD69D},
        {"", 0, 0x0000},
        {"", 0x1234, 0x3412},  // nothing read: the start, exchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcCRC16(c.text, std::strlen(c.text), c.start), c.expected) << c.text;
}

// Checks against the CRC-CCITT of Python's binascii over buffers of every
// length class the sliced loop treats differently, and several start values.
TEST(CRC16, MatchesPythonCrcHqx) {
    const std::vector<std::size_t> lengths = {1, 2, 7, 8, 9, 15, 16, 17, 63, 255, 1000, 65536};
    const std::vector<std::uint16_t> starts = {0, 0xFFFF, 0x1D0F, 0x8001};
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    // Three extra bytes keep the longest length, 65536, inside the buffer at offset 3.
    std::vector<std::uint8_t> data(65536 + 3);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());

    const std::string path = ::testing::TempDir() + "crc16_data.bin";
    {
        // The enclosing block closes the stream, so the data is on file before Python opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // Offsets 0 and 3 also exercise unaligned buffers.
    std::string script =
        "import binascii,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "for off in (0,3):\n"
        " for n in (" ;
    for (auto n : lengths) script += std::to_string(n) + ",";
    script += "):\n  for s in (";
    for (auto s : starts) script += std::to_string(s) + ",";
    script += "):\n   print(binascii.crc_hqx(d[off:off+n],s))\n";
    const std::string scriptPath = ::testing::TempDir() + "crc16_check.py";
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // it is started.
    std::ofstream(scriptPath) << script;

    FILE* pipe = popen(("/usr/bin/python3 " + scriptPath + " " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<unsigned> expected;
    unsigned v;
    while (std::fscanf(pipe, "%u", &v) == 1) expected.push_back(v);
    ASSERT_EQ(pclose(pipe), 0);
    // Two offsets, 12 lengths and 4 start values make 96 results.
    ASSERT_EQ(expected.size(), 2 * lengths.size() * starts.size());

    // Results are matched by position alone, so these loops must nest in the script's order:
    // offset, length, start value.
    std::size_t i = 0;
    for (std::size_t off : {0u, 3u})
        for (auto n : lengths)
            for (auto s : starts) {
                EXPECT_EQ(CalcCRC16(data.data() + off, n, s), Swap(static_cast<std::uint16_t>(expected[i])))
                    << "offset " << off << " length " << n << " start " << s;
                ++i;
            }
}

TEST(CRC16, UpdateChainsAcrossSplits) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint16_t whole = UpdateCRC16(0x1D0F, data.data(), data.size());
    // The splits 0 and 1000 leave one part empty, which must pass the running value through
    // unchanged.
    for (std::size_t split : {0u, 1u, 5u, 8u, 333u, 999u, 1000u}) {
        std::uint16_t crc = UpdateCRC16(0x1D0F, data.data(), split);
        crc = UpdateCRC16(crc, data.data() + split, data.size() - split);
        EXPECT_EQ(crc, whole) << split;
    }
    EXPECT_EQ(CalcCRC16(data.data(), data.size(), 0x1D0F), Swap(whole));
}

}  // namespace
