/*
 * Checks the memory margin, the stub warning and the splitting of blank-led text against edge
 * values, on the shared kernel fixture.
 */
#include <cstring>

#include "KernelFixture.h"
#include "tw/kernel/ServerPlatform.h"

namespace tw::kernel {
namespace {

using ServerPlatformTest = KernelTest;

// The margin is 524288 up to 8388608 bytes available and 1048576 from one byte more, so usable
// drops there from 7864320 to 7340033. Available memory beyond the total counts as the total.
TEST_F(ServerPlatformTest, UsableMemoryKeepsAMargin) {
    struct {
        std::uint64_t available, total, usable;
    } cases[] = {
        {500000, 1u << 30, 0},
        {524288, 1u << 30, 0},
        {8388608, 1u << 30, 7864320},
        {8388609, 1u << 30, 7340033},
        {std::uint64_t(4) << 30, std::uint64_t(2) << 30, (std::uint64_t(2) << 30) - 1048576},
    };
    for (const auto& c : cases) {
        MemoryFigures f{0, c.total, c.available, 0};
        EXPECT_EQ(UsableMemory(f), c.usable) << c.available;
    }
    const MemoryFigures& now = MemoryStatus();
    EXPECT_GT(now.totalPhysical, 0u);
    EXPECT_EQ(now.usable, UsableMemory(now));
}

TEST_F(ServerPlatformTest, StubsAndBlankWords) {
    EXPECT_EQ(StubRoutine("GetRsrcInfo"), 1017);
    EXPECT_EQ(console, "Warning: Stub routine GetRsrcInfo called.\n");
    struct {
        const char* text;
        std::uint16_t length, blanks, end;
    } cases[] = {
        {"  word rest", 11, 2, 6}, {"word", 4, 0, 4}, {" \t\n", 3, 3, 3}, {"  abcdef", 5, 2, 5}, {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A 99 left in place betrays a slot that was not written. The second result is an offset,
        // not a word length: two blanks and "word" end at 6.
        std::uint16_t out[2] = {99, 99};
        SplitBlankWord(reinterpret_cast<const std::uint8_t*>(c.text), c.length, out);
        EXPECT_EQ(out[0], c.blanks) << c.text;
        EXPECT_EQ(out[1], c.end) << c.text;
    }
}

}  // namespace
}  // namespace tw::kernel
