/*
 * Checks the arithmetic of print layout on plain numbers, with no printer or window: the page
 * rectangle in points, the limits put on a page range, the test whether a page is printed, and the
 * header's page text.
 */
#include "tw/framework/PrintLayout.h"

#include <gtest/gtest.h>

namespace tw::framework {
namespace {

TEST(PrintLayout, PageRectangleInPointsInsideTheMargins) {
    struct Case {
        const char* name;
        std::int32_t horz, vert, dpiX, dpiY;
        // The order is top, left, bottom, right: on A4, {10, 20, 30, 40} gives right 595 - 40 =
        // 555 and bottom 842 - 30 = 812. Page sizes are pixels * 72 / dpi to the nearest point, so
        // 3508 * 72 / 300 = 841.92 counts as 842.
        PrintMargins m;
        Rect want;
    } cases[] = {
        {"Letter at 300 dpi, default margins", 2550, 3300, 300, 300, {}, {54, 36, 576, 756}},
        {"Letter at 600 x 300 dpi", 5100, 3300, 600, 300, {}, {54, 36, 576, 756}},
        {"A4 at 300 dpi, set margins", 2480, 3508, 300, 300, {10, 20, 30, 40}, {20, 10, 555, 812}},
        {"no resolution", 2550, 3300, 0, 300, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect r = PrintPageRect(c.horz, c.vert, c.dpiX, c.dpiY, c.m);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(PrintLayout, RangeAndHeaderForPagesTwoToTwoOfThree) {
    std::int32_t first = 2, last = 2;
    ClampPrintRange(3, first, last);
    // Page 2 is asked for twice: with the flag false it is refused although it lies in the range.
    const bool printed[] = {PrintPageInRange(true, first, 1, last), PrintPageInRange(true, first, 2, last),
                            PrintPageInRange(true, first, 3, last), PrintPageInRange(false, first, 2, last)};
    EXPECT_EQ(std::vector<bool>(std::begin(printed), std::end(printed)),
              (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(PrintPageText("Page ", " of ", 2, 3), "Page 2 of 3");
    // A range past the count is limited to it, and never ends before it starts.
    first = 5, last = 9;
    ClampPrintRange(3, first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3);
    first = 2, last = 1;
    ClampPrintRange(3, first, last);
    EXPECT_EQ(last, 2);
}

}  // namespace
}  // namespace tw::framework
