// 64-bit integer arithmetic on pairs of 32-bit words, for values handed
// between 32-bit halves (file times, byte counts). Every routine may write its
// result over one of its operands.
#pragma once

#include <cstdint>

namespace tw::foundation {

// A 64-bit value as its low and high 32-bit words.
struct Wide64 {
    std::uint32_t low = 0;
    std::uint32_t high = 0;

    static constexpr Wide64 From(std::uint64_t v) {
        return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
    }
    constexpr std::uint64_t Value() const { return (std::uint64_t(high) << 32) | low; }
    friend constexpr bool operator==(const Wide64&, const Wide64&) = default;
};

// *out = a + b modulo 2^64, the low words' carry going into the high word.
void Add64(Wide64* out, const Wide64& a, const Wide64& b);

// *out = a + b + *carry (carry null: 0) modulo 2^64; *carry becomes 1 when the sum passed 2^64, else 0.
void AddWithCarry64(Wide64* out, const Wide64& a, const Wide64& b, std::uint16_t* carry);

// *out = -a (two's complement).
void Negate64(Wide64* out, const Wide64& a);

// *out = a - b modulo 2^64.
void Sub64(Wide64* out, const Wide64& a, const Wide64& b);

// *out = a * m modulo 2^64.
void MulLong64(Wide64* out, std::uint32_t m, const Wide64& a);

// *out = a * b, the full 64-bit product.
void Mul32x32(Wide64* out, std::uint32_t a, std::uint32_t b);

// *out = (a * b) >> (64 + shift), from the full 128-bit product; shift above 31 is a failed
// assertion "ShiftCount <= 31" and gives 0.
void MulShift64(Wide64* out, const Wide64& a, const Wide64& b, int shift);

}  // namespace tw::foundation
