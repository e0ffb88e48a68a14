// Pictures, bitmaps and icons from resources, into rectangles.
#include <gtest/gtest.h>

#include <cstring>

#include "FrameworkTestUtil.h"
#include "tw/framework/PictWriter.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {
namespace {

namespace gfx = tw::platform::gfx;
const gfx::ColorRef kRed = gfx::Rgb(255, 0, 0), kBlue = gfx::Rgb(0, 0, 255), kWhite = gfx::Rgb(255, 255, 255);

// A DIB resource of 2 x 1 pixels, 8 bits: red, blue.
Bytes RedBlueDib() {
    gfx::BitmapInfoHeader h;
    h.width = 2;
    h.height = 1;
    h.bitCount = 8;
    // Only two colours follow the header; with 0 here, an 8-bit bitmap would be taken to have a
    // table of 256.
    h.clrUsed = 2;
    Bytes b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    b.insert(b.end(), {0, 0, 255, 0, 255, 0, 0, 0});  // red, blue as blue-green-red quads
    // The single row holds the colour indexes 0 and 1, then two bytes of padding, because DIB rows
    // are a multiple of four bytes long.
    b.insert(b.end(), {0, 1, 0, 0});
    return b;
}

// Grfx is handed a pointer to res, so TearDown resets it while the member still exists. Id 500 and
// the name LOGO lead to the same two-pixel bitmap.
class PlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
        res.dibs[500] = RedBlueDib();
        res.namedDibs["LOGO"] = RedBlueDib();
        Grfx::SetResources(&res);
    }
    void TearDown() override { Grfx::ResetGraphics(); }
    MemoryResources res;
};

TEST_F(PlotTest, DibResourcesByIdNameAndOffset) {
    test::Port port(6, 2);
    // Centring 2 x 1 pixels in 6 x 2 puts the left edge at (6 - 2) / 2 = 2 and the top at 0, so
    // red falls on x = 2 and blue on x = 3.
    Grfx::DrawBitmapById({0, 0, 6, 2}, -498, 2, 0);  // |id| + offset = 500, centred
    EXPECT_EQ(port.surface->GetColor(2, 0), kRed);
    EXPECT_EQ(port.surface->GetColor(3, 0), kBlue);
    EXPECT_EQ(port.surface->GetColor(1, 0), kWhite);
    test::Port stretched(4, 2);
    // Each source pixel grows to 2 x 2: red covers x 0 and 1, blue x 2 and 3.
    Grfx::PlotBitmapNamed({0, 0, 4, 2}, "LOGO", 0);  // no picture of that name: the DIB, stretched
    EXPECT_EQ(stretched.surface->GetColor(1, 1), kRed);
    EXPECT_EQ(stretched.surface->GetColor(2, 1), kBlue);
    Rect r;
    EXPECT_TRUE(Grfx::GetDIBRect("LOGO", r));
    EXPECT_EQ(r, (Rect{0, 0, 2, 1}));
    EXPECT_FALSE(Grfx::GetDIBRect("NONE", r));
    std::string longName(81, 'x');
    EXPECT_FALSE(Grfx::LoadDIB(0, longName.c_str()).has_value());
}

TEST_F(PlotTest, PicturesComeBeforeBitmaps) {
    gfx::Surface blue(3, 2, 32);
    blue.Clear(0x0000FF);
    auto pict = BitmapToPictureBytes(blue, nullptr);
    ASSERT_TRUE(pict.has_value());
    // The id is the one the red and blue bitmap already has. That bitmap would show red at (1, 1),
    // so blue there means the picture was chosen.
    res.byId[{FourCC("PICT"), 500}] = *pict;
    test::Port port(4, 3);
    Grfx::PlotBitmapId({1, 1, 4, 3}, 500, 0);
    EXPECT_EQ(port.surface->GetColor(1, 1), kBlue);
    EXPECT_EQ(port.surface->GetColor(0, 0), kWhite);
}

TEST_F(PlotTest, IconModesAndPlacement) {
    Icon icon;
    icon.image = std::make_shared<gfx::Surface>(32, 32, 32);
    icon.mask = std::make_shared<gfx::Surface>(32, 32, 1);
    // A mask bit of 1 lets the background through and 0 shows the image, so only the square from 8
    // to 23 is opaque.
    icon.mask->Clear(1);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) {
            icon.mask->SetPixel(x, y, 0);
            icon.image->SetPixel(x, y, 0xFF0000);
        }
    res.icons[12727] = icon;  // the program's own icon stands in for a missing one
    struct Case {
        std::int32_t mode;
        // Bit 0x80 halves what the rest of the mode gives: red 255 becomes 128, and mode 1's grey
        // 128 becomes 64.
        gfx::ColorRef inside;
    } cases[] = {{0, kRed}, {1, gfx::Rgb(128, 128, 128)}, {0x81, gfx::Rgb(64, 64, 64)}, {0x80, gfx::Rgb(128, 0, 0)}};
    for (const Case& c : cases) {
        test::Port port(40, 40);
        Grfx::PlotIconFromIcon({0, 0, 40, 40}, 99, c.mode);
        EXPECT_EQ(port.surface->GetColor(20, 20), c.inside) << c.mode;  // centred at (4, 4)
        // The 32-pixel icon starts at (40 - 32) / 2 = 4, so its opaque square starts at 4 + 8 = 12
        // and (11, 11) is still background.
        EXPECT_EQ(port.surface->GetColor(11, 11), kWhite) << c.mode;
        EXPECT_EQ(port.surface->GetColor(12, 12), c.inside) << c.mode;
    }
    test::Port small(20, 20);
    Grfx::PlotIconFromIcon({0, 0, 16, 16}, 99, 256);  // stretched to the rectangle
    // Shrinking 32 pixels to 16 moves the opaque square from 8..23 to 4..11, and (17, 17) lies
    // outside the rectangle altogether.
    EXPECT_EQ(small.surface->GetColor(4, 4), kRed);
    EXPECT_EQ(small.surface->GetColor(3, 3), kWhite);
    EXPECT_EQ(small.surface->GetColor(17, 17), kWhite);
}

TEST(PortFacts, DepthAndClip) {
    Grfx::ResetGraphics();
    test::Port printer(4, 4);
    gfx::DeviceContext page(printer.surface, true);
    // A test::Port makes its own context the current one, so page is put in place after printer is
    // built; building mono below then replaces it.
    gDC = &page;
    EXPECT_EQ(Grfx::GetPortDepth(), 4);
    test::Port mono(4, 4, 1);
    EXPECT_EQ(Grfx::GetPortDepth(), 1);
    Rect r;
    // The clip is intersected with the port's 4 x 4 area, so the bottom of 9 comes back as 4.
    mono.dc.IntersectClipRect({1, 1, 3, 9});
    Grfx::GetClipRect(r);
    EXPECT_EQ(r, (Rect{1, 1, 3, 4}));
}

}  // namespace
}  // namespace tw::framework
