/*
 * Does 64-bit arithmetic on numbers held as two 32-bit halves. Addition with carry is the base:
 * negation, subtraction and MulLong64 are built on it and wrap modulo 2^64. Mul32x32 and
 * MulShift64 form their products directly from 64-bit partial results.
 */
#include "tw/foundation/Math64.h"

#include "tw/foundation/Assert.h"

namespace tw::foundation {

void Add64(Wide64* out, const Wide64& a, const Wide64& b) { AddWithCarry64(out, a, b, nullptr); }

// Any non-zero carry adds 1, and the carry out is 0 or 1. Both sums are finished before out is
// written, so out may be a or b.
void AddWithCarry64(Wide64* out, const Wide64& a, const Wide64& b, std::uint16_t* carry) {
    const std::uint64_t low = std::uint64_t(a.low) + b.low + (carry && *carry ? 1 : 0);
    const std::uint64_t high = std::uint64_t(a.high) + b.high + (low >> 32);
    out->low = static_cast<std::uint32_t>(low);
    out->high = static_cast<std::uint32_t>(high);
    if (carry) *carry = static_cast<std::uint16_t>(high >> 32);
}

// Two's complement: invert the bits and add 1. Zero stays zero.
void Negate64(Wide64* out, const Wide64& a) {
    const Wide64 inverted{~a.low, ~a.high};
    Add64(out, inverted, Wide64{1, 0});
}

void Sub64(Wide64* out, const Wide64& a, const Wide64& b) {
    Wide64 negated;
    Negate64(&negated, b);
    Add64(out, a, negated);
}

void MulLong64(Wide64* out, std::uint32_t m, const Wide64& a) {
    // Shift and add over the bits of m.
    Wide64 sum{}, addend = a;
    for (; m != 0; m >>= 1) {
        if (m & 1) Add64(&sum, sum, addend);
        addend = Wide64{addend.low << 1, (addend.high << 1) | (addend.low >> 31)};
    }
    *out = sum;
}

void Mul32x32(Wide64* out, std::uint32_t a, std::uint32_t b) { *out = Wide64::From(std::uint64_t(a) * b); }

// Returns the unsigned 128-bit product shifted right by 64 + shift. A shift outside 0 to 31 gives
// zero.
void MulShift64(Wide64* out, const Wide64& a, const Wide64& b, int shift) {
    if (shift < 0 || shift > 31) {
        AssertFailed("ShiftCount <= 31", "math64", __LINE__);
        *out = Wide64{};
        return;
    }
    // The four 32 x 32 partial products, summed into 128 bits held as four words.
    const std::uint64_t ll = std::uint64_t(a.low) * b.low;
    const std::uint64_t lh = std::uint64_t(a.low) * b.high;
    const std::uint64_t hl = std::uint64_t(a.high) * b.low;
    const std::uint64_t hh = std::uint64_t(a.high) * b.high;
    // Collects bits 32 to 63; what exceeds 32 bits carries into top.
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const std::uint64_t top = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);  // bits 64..127
    *out = Wide64::From(top >> shift);
}

}  // namespace tw::foundation
