// Pictures made into bitmaps once and copied to the port: the frame, the pixels where they are
// drawn, and pictures that cannot be made.
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/CPicture.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/PictWriter.h"

namespace tw::framework {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
    }
    void TearDown() override { Grfx::ResetGraphics(); }
    // A 6 x 4 picture of two colours in a checked pattern.
    static Bytes Checked() {
        // Pixels with an even x + y are red, so the top left corner is red. The conversion goes
        // through the program palette, so SetUp must have run, and the exact colour checks below
        // rely on red and black being in it.
        gfx::Surface src(6, 4, 32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) src.SetPixel(x, y, (x + y) % 2 ? 0x000000 : 0xFF0000);
        LBHandle h = ConvertBitmapToPicture(src, nullptr);
        Bytes b(foundation::GetHandleSize(h));
        std::uint32_t n = std::uint32_t(b.size());
        foundation::GetHandleData(h, b.data(), &n);
        // The bytes have been copied into b, so the handle can be released here.
        foundation::DisposeHandle(&h);
        return b;
    }
};

TEST_F(PictureTest, ThePictureIsMadeOnceAndCopiedWhereItIsDrawn) {
    Bytes pict = Checked();
    test::Port port(20, 12);
    CPicture picture;
    LBHandle h = 0;
    ASSERT_EQ(foundation::PtrToHand(pict.data(), &h, std::uint32_t(pict.size())), 0);
    ASSERT_EQ(picture.LoadFromHandle(h), 0);
    // The handle is gone before the frame is asked for or anything is drawn, so the picture has to
    // manage with what it made while loading.
    foundation::DisposeHandle(&h);
    Rect frame;
    EXPECT_EQ(picture.GetFrame(frame), 1);
    EXPECT_EQ(frame, (Rect{0, 0, 6, 4}));
    picture.Draw(Point{7, 5});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // The 6 x 4 picture drawn at (7, 5) covers x 7 to 12 and y 5 to 8; everything around
            // it must keep the port's white.
            bool inside = x >= 7 && x < 13 && y >= 5 && y < 9;
            // The origin is subtracted first, so the pattern starts with red at (7, 5) as it does
            // at (0, 0) in the source.
            gfx::ColorRef want = !inside ? gfx::Rgb(255, 255, 255)
                                 : (x - 7 + y - 5) % 2 ? gfx::Rgb(0, 0, 0) : gfx::Rgb(255, 0, 0);
            ASSERT_EQ(port.surface->GetColor(x, y), want) << x << "," << y;
        }
}

TEST_F(PictureTest, APictureThatCannotBeMadeLeavesNoBitmap) {
    Bytes good = Checked();
    // Takes the bytes by value, so the good picture stays intact. The frame's bottom is at offset
    // 6 and its right edge at 8, high byte first: 8192 is stored as 0x20, 0x00. Top and left
    // remain 0.
    auto frame = [](Bytes b, int bottom, int right) {
        b[6] = std::uint8_t(bottom >> 8), b[7] = std::uint8_t(bottom);
        b[8] = std::uint8_t(right >> 8), b[9] = std::uint8_t(right);
        return b;
    };
    Bytes badVersion = good;
    badVersion[12] = 7;  // neither a version 1 nor a version 2 picture
    struct Case {
        const char* what;
        Bytes data;
        // The expected answer: -1 for data that cannot be read as a picture, 6001 for a frame that
        // no bitmap is made for.
        int rc;
    } cases[] = {
        {"shorter than a header", Bytes(good.begin(), good.begin() + 9), -1},
        {"an empty frame", frame(good, 0, 0), 6001},
        {"a frame of 8192 x 8192", frame(good, 8192, 8192), 6001},
        {"an unknown version", badVersion, -1},
    };
    test::Port port(8, 8);
    for (const auto& c : cases) {
        CPicture picture;
        // A good picture is loaded first, so the null bitmap below proves that a failed load drops
        // the previous one and does not leave it to be drawn.
        ASSERT_EQ(picture.LoadFromData(good.data(), good.size()), 0);
        EXPECT_EQ(picture.LoadFromData(c.data.data(), c.data.size()), c.rc) << c.what;
        EXPECT_EQ(picture.Bitmap(), nullptr) << c.what;
        picture.Draw(Point{0, 0});  // nothing to draw
        EXPECT_EQ(port.surface->GetColor(0, 0), gfx::Rgb(255, 255, 255)) << c.what;
    }
    CPicture none;
    EXPECT_EQ(none.LoadById(31999), -1);
    EXPECT_EQ(CPicture::HasPicture(31999), 0);
}

}  // namespace
}  // namespace tw::framework
