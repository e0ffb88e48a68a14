/*
 * Does the arithmetic of printing: the page rectangle in units of 1/72 inch, the range of pages
 * and the page label.
 */
#include "tw/framework/PrintLayout.h"

#include <algorithm>

namespace tw::framework {

namespace {
// a * b / c rounded, as the device arithmetic does it; 0 when c is not positive.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c <= 0) return 0;
    std::int64_t p = std::int64_t(a) * b;
    // Half the divisor is added away from zero, so 7 / 2 gives 4 and -7 / 2 gives -4.
    return static_cast<std::int32_t>((p + (p >= 0 ? c / 2 : -c / 2)) / c);
}
}  // namespace

Rect PrintPageRect(std::int32_t horzRes, std::int32_t vertRes, std::int32_t dpiX, std::int32_t dpiY,
                   const PrintMargins& m) {
    if (horzRes <= 0 || vertRes <= 0 || dpiX <= 0 || dpiY <= 0) return Rect{0, 0, 0, 0};
    return Rect{m.left, m.top, MulDiv(horzRes, 72, dpiX) - m.right, MulDiv(vertRes, 72, dpiY) - m.bottom};
}

bool PrintPageInRange(bool output, std::int32_t first, std::int32_t current, std::int32_t last) {
    return output && first <= current && current <= last;
}

void ClampPrintRange(std::int32_t count, std::int32_t& first, std::int32_t& last) {
    first = std::min(first, count);
    // Raising last to first keeps the range from running backwards: with 5 pages, 8 to 9 becomes 5
    // to 5, and 3 to 1 becomes 3 to 3.
    last = std::max(std::min(last, count), first);
}

std::string PrintPageText(const std::string& pagePrefix, const std::string& ofText, std::int32_t page,
                          std::int32_t count) {
    return pagePrefix + std::to_string(page) + ofText + std::to_string(count);
}

}  // namespace tw::framework
