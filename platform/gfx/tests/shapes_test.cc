/*
 * Draws lines, shapes and filled rectangles on small white canvases and compares every pixel with
 * a picture written out in the test. Shapes come from a table that is run at 32, 8 and 4 bits,
 * with a new canvas for each entry. Further tests cover how origins, clipping, scaling and pattern
 * brushes place the drawing.
 */
#include <gtest/gtest.h>

#include "GfxTestUtil.h"

namespace tw::platform::gfx {
namespace {

using test::Canvas;
using test::kBlack;
using test::kBlue;
using test::kRed;
using test::Picture;

class ShapeDepth : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Depths, ShapeDepth, ::testing::Values(32, 8, 4));

// One drawing and its picture. The function receives a white 8 x 6 canvas with a red brush already
// selected and may change the context freely, as it is used for that case alone.
struct ShapeCase {
    const char* name;
    void (*draw)(DeviceContext&);
    const char* expected;
};

const ShapeCase kShapes[] = {
    {"rectangle: pen outline, brush inside, right and bottom excluded",
     [](DeviceContext& dc) { dc.Rectangle({1, 1, 6, 5}); },
     "........\n"
     ".#####..\n"
     ".#rrr#..\n"
     ".#rrr#..\n"
     ".#####..\n"
     "........\n"},
    {"rectangle with the null pen fills one less each way",
     [](DeviceContext& dc) { dc.SelectPen(GetStockPen(kNullPen)); dc.Rectangle({1, 1, 6, 5}); },
     "........\n"
     ".rrrr...\n"
     ".rrrr...\n"
     ".rrrr...\n"
     "........\n"
     "........\n"},
    {"line leaves out its last point",
     [](DeviceContext& dc) { dc.MoveTo(0, 0); dc.LineTo(4, 2); dc.LineTo(4, 5); },
     "#.......\n"
     ".##.....\n"
     "...##...\n"
     "....#...\n"
     "....#...\n"
     "........\n"},
    {"ellipse is symmetric inside its box",
     [](DeviceContext& dc) { dc.Ellipse({0, 0, 8, 6}); },
     "..####..\n"
     ".#rrrr#.\n"
     "#rrrrrr#\n"
     "#rrrrrr#\n"
     ".#rrrr#.\n"
     "..####..\n"},
    {"round rectangle cuts its corners",
     [](DeviceContext& dc) { dc.RoundRect({0, 0, 8, 6}, 4, 4); },
     ".######.\n"
     "#rrrrrr#\n"
     "#rrrrrr#\n"
     "#rrrrrr#\n"
     "#rrrrrr#\n"
     ".######.\n"},
    {"polygon: a filled triangle with its outline",
     [](DeviceContext& dc) { dc.Polygon({{0, 0}, {6, 0}, {0, 5}}); },
     "#######.\n"
     "#rrrr#..\n"
     "#rrr#...\n"
     "#r##....\n"
     "##......\n"
     "#.......\n"},
    {"fill, frame and invert rectangles",
     [](DeviceContext& dc) {
         // The rectangle helpers take their brush as an argument, so the selected red one does not
         // appear in this picture.
         dc.FillRect({0, 0, 3, 2}, Brush{BrushStyle::kSolid, kBlue, nullptr});
         dc.FrameRect({4, 0, 8, 4}, GetStockBrush(kBlackBrush));
         // The two bottom rows are still white here, so inverting them gives black.
         dc.InvertRect({0, 4, 8, 6});
     },
     "bbb.####\n"
     "bbb.#..#\n"
     "....#..#\n"
     "....####\n"
     "########\n"
     "########\n"},
    {"xor pen drawn twice leaves nothing; not-pen inverts",
     [](DeviceContext& dc) {
         dc.SetROP2(kR2XorPen);
         // White has every colour bit set, so xor with it inverts: the first pass turns the row
         // black and the second turns it white again.
         dc.SelectPen(Pen{PenStyle::kSolid, 1, Rgb(255, 255, 255)});
         dc.MoveTo(0, 0); dc.LineTo(8, 0);
         dc.MoveTo(0, 0); dc.LineTo(8, 0);
         // This mode inverts what is there and takes nothing from the pen colour, so one pass over
         // white leaves black.
         dc.SetROP2(kR2Not);
         dc.MoveTo(0, 1); dc.LineTo(8, 1);
     },
     "........\n"
     "########\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
};

TEST_P(ShapeDepth, ShapesDrawExactPixels) {
    for (const ShapeCase& c : kShapes) {
        Canvas cv(8, 6, GetParam());
        cv.dc.SelectBrush(Brush{BrushStyle::kSolid, kRed, nullptr});
        c.draw(cv.dc);
        EXPECT_EQ(Picture(*cv.surface), c.expected) << c.name;
    }
}

TEST_P(ShapeDepth, ClippingAndOriginsMoveAndCutDrawing) {
    Canvas cv(8, 6, GetParam());
    cv.dc.SetViewportOrg(2, 1);
    cv.dc.SetWindowOrg(1, 0);  // logical (1,0) lands on device (2,1)
    // Clip coordinates are logical: 1,0 to 4,3 becomes 2,1 to 5,4 on the device, three columns by
    // three rows. The fill below is larger on purpose, so the clip alone sets the edges.
    cv.dc.IntersectClipRect({1, 0, 4, 3});
    cv.dc.FillRect({0, 0, 10, 10}, GetStockBrush(kBlackBrush));
    EXPECT_EQ(Picture(*cv.surface),
              "........\n"
              "..###...\n"
              "..###...\n"
              "..###...\n"
              "........\n"
              "........\n");
    EXPECT_EQ(cv.dc.GetClipBox(), (Rect{1, 0, 4, 3}));
    cv.dc.SaveDC();
    // Narrows the clip and then removes it altogether; the restore must bring back the rectangle
    // that was saved, not just undo the last change.
    cv.dc.ExcludeClipRect({2, 1, 3, 2});
    cv.dc.SelectClipRegion(std::nullopt);
    cv.dc.RestoreDC(-1);
    EXPECT_EQ(cv.dc.GetClipBox(), (Rect{1, 0, 4, 3}));
}

TEST(Mapping, AnisotropicScalesAndRoundTrips) {
    Canvas cv(20, 20, 32);
    cv.dc.SetMapMode(kMmAnisotropic);
    cv.dc.SetWindowExt(72, 72);
    cv.dc.SetViewportExt(96, 96);
    // Each coordinate is multiplied by 96/72: 9 becomes 12 and 3 becomes 4, without remainders, so
    // the way back is exact.
    EXPECT_EQ(cv.dc.LogicalToDevice({9, 3}), (Point{12, 4}));
    EXPECT_EQ(cv.dc.DeviceToLogical({12, 4}), (Point{9, 3}));
    EXPECT_EQ(cv.dc.SetWindowExt(0, 5), (Size{}));  // refused
}

TEST_P(ShapeDepth, PatternBrushTilesFromTheSurfaceOrigin) {
    Canvas cv(8, 2, GetParam());
    const std::uint8_t rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    cv.dc.SetTextColor(kBlack);
    cv.dc.SetBkColor(Rgb(255, 255, 255));
    // The fill starts at column 1 to show where tiling begins. Row 0 is 0xAA, whose bit for column
    // 1 is 0 and shows the black text colour; tiling from the rectangle's own corner would make
    // that pixel white.
    cv.dc.FillRect({1, 0, 8, 2}, MakePatternBrush(rows));
    EXPECT_EQ(Picture(*cv.surface), ".#.#.#.#\n..#.#.#.\n");
}

}  // namespace
}  // namespace tw::platform::gfx
