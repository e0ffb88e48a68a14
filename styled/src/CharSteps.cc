#include "tw/styled/CharSteps.h"

#include <algorithm>

#include "tw/framework/CLineBreaks.h"

namespace tw::styled {

namespace {
using tw::framework::CLineBreaks;
bool Lead(const char* t, std::int32_t i) { return CLineBreaks::IsLeadByte(std::uint8_t(t[i])); }

// A character boundary at or before `at`: the byte before it is no lead byte, so it is a character of
// its own or the end of a pair either way. From there the text is read forward.
std::int32_t Anchor(const char* t, std::int32_t at) {
    std::int32_t q = at;
    while (q > 0 && Lead(t, q - 1)) --q;
    return q;
}
}  // namespace

bool IsDoubleByteAt(const char* t, std::int32_t n, std::int32_t at, bool doubleByte) {
    return doubleByte && at >= 0 && at + 1 < n && Lead(t, at) && CLineBreaks::IsTrailByte(std::uint8_t(t[at + 1]));
}

std::int32_t NextCharEnd(const char* t, std::int32_t n, std::int32_t at, bool doubleByte) {
    if (at >= n) return n;
    at = std::max(at, 0);
    return IsDoubleByteAt(t, n, at, doubleByte) ? at + 2 : at + 1;
}

std::int32_t SnapToChar(const char* t, std::int32_t n, std::int32_t at, bool doubleByte) {
    at = std::clamp(at, 0, n);
    if (!doubleByte) return at;
    for (std::int32_t q = Anchor(t, at);;) {
        if (q >= at) return at;
        const std::int32_t e = NextCharEnd(t, n, q, true);
        if (e > at) return q;
        q = e;
    }
}

std::int32_t PrevCharStart(const char* t, std::int32_t n, std::int32_t at, bool doubleByte) {
    at = std::clamp(at, 0, n);
    if (at == 0) return 0;
    if (!doubleByte) return at - 1;
    std::int32_t q = Anchor(t, at - 1), start = q;
    while (q < at) {
        start = q;
        q = NextCharEnd(t, n, q, true);
    }
    return start;
}

std::uint16_t CharCodeAt(const char* t, std::int32_t n, std::int32_t at, bool doubleByte) {
    if (at < 0 || at >= n) return 0;
    if (IsDoubleByteAt(t, n, at, doubleByte)) return std::uint16_t(std::uint8_t(t[at]) << 8 | std::uint8_t(t[at + 1]));
    return std::uint8_t(t[at]);
}

}  // namespace tw::styled
