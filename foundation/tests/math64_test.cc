/*
 * Checks the two-word 64-bit arithmetic against the compiler's native 64- and 128-bit integers.
 * One table of values feeds a loop over operand pairs; further tests cover results that overwrite
 * an operand, a file time scaling and the assertion on a shift count that is too large.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Math64.h"

namespace tw::foundation {
namespace {

using u128 = unsigned __int128;

// Edge values and a seeded random table, checked against the compiler's own 64- and 128-bit arithmetic.
std::vector<std::uint64_t> Values() {
    std::vector<std::uint64_t> v = {0, 1, 2, 0xFFFFFFFFu, 0x100000000u, 0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u,
                                    ~0ull, ~0ull - 1, 0xFFFFFFFF00000000u, 10000000, 0xD6BF94D5E57A42BDu};
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 300; ++i) {
        std::uint64_t x = random();
        // Without the shift nearly all draws would be close to 2^64, and small operands would
        // hardly occur.
        v.push_back(x >> (random() % 64));  // all magnitudes
    }
    return v;
}

TEST(Math64, AgreesWithNativeArithmetic) {
    const std::vector<std::uint64_t> values = Values();
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = 0; j < values.size(); j += 7) {
            // At j = 0 both operands are the same value. The step of 7 keeps the run short, with
            // 45 partners for each of the 312 values.
            const std::uint64_t a = values[i], b = values[(i + j) % values.size()];
            const Wide64 wa = Wide64::From(a), wb = Wide64::From(b);
            SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
            Wide64 out;
            Add64(&out, wa, wb);
            ASSERT_EQ(out.Value(), a + b);
            Sub64(&out, wa, wb);
            ASSERT_EQ(out.Value(), a - b);
            Negate64(&out, wa);
            ASSERT_EQ(out.Value(), 0 - a);
            for (std::uint16_t carryIn : {0, 1}) {
                std::uint16_t carry = carryIn;
                AddWithCarry64(&out, wa, wb, &carry);
                // The cast comes first so that the sum is formed in 128 bits and its bit 64 is the
                // expected carry.
                const u128 sum = u128(a) + b + carryIn;
                ASSERT_EQ(out.Value(), std::uint64_t(sum));
                ASSERT_EQ(carry, std::uint16_t(sum >> 64));
            }
            const std::uint32_t m = static_cast<std::uint32_t>(b);
            MulLong64(&out, m, wa);
            ASSERT_EQ(out.Value(), a * m);
            Mul32x32(&out, static_cast<std::uint32_t>(a), m);
            ASSERT_EQ(out.Value(), std::uint64_t(std::uint32_t(a)) * m);
            // Covers 0 to 31, the range MulShift64 accepts.
            const int shift = static_cast<int>((a ^ b) % 32);
            MulShift64(&out, wa, wb, shift);
            ASSERT_EQ(out.Value(), std::uint64_t((u128(a) * b) >> (64 + shift)));
        }
    }
}

TEST(Math64, ResultsMayOverwriteAnOperand) {
    Wide64 a = Wide64::From(0x00000001FFFFFFFFu);
    // The low halves carry into the high half here, so writing one half of the result before both
    // operands are read could show.
    Add64(&a, a, a);
    EXPECT_EQ(a.Value(), 0x00000003FFFFFFFEu);
    MulLong64(&a, 3, a);
    EXPECT_EQ(a.Value(), 0x0000000BFFFFFFFAu);
    Sub64(&a, a, a);
    EXPECT_EQ(a.Value(), 0u);
    std::uint16_t carry = 1;
    Wide64 b = Wide64::From(~0ull);
    AddWithCarry64(&b, b, Wide64{}, &carry);  // the incoming carry overflows
    EXPECT_EQ(b.Value(), 0u);
    EXPECT_EQ(carry, 1);
    // A null carry counts as 0 on the way in; the result would otherwise be 1.
    AddWithCarry64(&b, b, Wide64{}, nullptr);
    EXPECT_EQ(b.Value(), 0u);
}

TEST(Math64, FileTimeScaling) {
    // Ten million 100 ns units, scaled by 2^87 / 10^7, is one second.
    Wide64 out;
    // The shift is 64 + 23 = 87 bits. The factor is rounded up, as the truncating shift would
    // otherwise give 0.
    MulShift64(&out, Wide64::From(10000000), Wide64::From(0xD6BF94D5E57A42BDu), 23);
    EXPECT_EQ(out.Value(), 1u);
}

TEST(Math64, ShiftAbove31IsRefused) {
    ScriptedDialogs dialogs;
    SetDialogProvider(&dialogs);
    // The answer is queued before the call, because the failed assertion asks at once.
    dialogs.Push(kIdNo);  // go on
    Wide64 out = Wide64::From(123);
    MulShift64(&out, Wide64::From(~0ull), Wide64::From(~0ull), 32);
    // Removed before the ASSERT, which may leave the test while dialogs is about to go out of
    // scope.
    SetDialogProvider(nullptr);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_THAT(dialogs.shown()[0].text, testing::StartsWith("Assertion failed: ShiftCount <= 31, file math64, line "));
    EXPECT_EQ(out.Value(), 0u);
}

}  // namespace
}  // namespace tw::foundation
