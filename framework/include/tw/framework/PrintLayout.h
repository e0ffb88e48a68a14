// The arithmetic of printed pages that needs no window: the page rectangle in
// points inside the margins, which pages reach the printer, the chosen page
// range, and the header's page text.
#pragma once

#include <cstdint>
#include <string>

#include "tw/framework/Rects.h"

namespace tw::framework {

// Margins in points, as the "Print?Margin" settings give them.
struct PrintMargins {
    std::int32_t top = 36, left = 54, bottom = 36, right = 36;
};

// The page's printable rectangle in points for a device of horzRes x vertRes pixels at
// dpiX x dpiY, less the margins; an empty rectangle when the resolutions are not positive.
Rect PrintPageRect(std::int32_t horzRes, std::int32_t vertRes, std::int32_t dpiX, std::int32_t dpiY,
                     const PrintMargins& margins);
// True when page `current` is printed: output is on and first <= current <= last.
bool PrintPageInRange(bool output, std::int32_t first, std::int32_t current, std::int32_t last);
// The dialog's page range made safe: first and last limited to count, last at least first.
void ClampPrintRange(std::int32_t count, std::int32_t& first, std::int32_t& last);
// "Page k of n" from the header's pieces (pagePrefix "Page ", ofText " of ").
std::string PrintPageText(const std::string& pagePrefix, const std::string& ofText, std::int32_t page,
                          std::int32_t count);

}  // namespace tw::framework
