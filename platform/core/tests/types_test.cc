/*
 * Checks that a packed struct has no padding (1 + 4 + 2 = 7 bytes) and how FourCC orders its
 * characters.
 */
#include <gtest/gtest.h>

#include "tw/Types.h"

namespace {

struct TW_PACKED Packed {
    std::uint8_t a;
    std::uint32_t b;
    std::uint16_t c;
};
TW_ASSERT_SIZE(Packed, 7);

TEST(Types, FourCCPutsTheFirstCharacterHigh) {
    EXPECT_EQ(tw::FourCC("STR#"), 0x53545223u);
    EXPECT_EQ(tw::FourCC("\xff\x01\x02\x03"), 0xff010203u);
}

}  // namespace
