/*
 * Checks bitwise raster operations, block transfers, palette realisation and conversion to and
 * from device-independent bitmaps. The operations are first compared with formulas on plain
 * integers, then used for transfers onto canvases a few pixels wide, whose surfaces are read back
 * as text pictures. Tests built on BlitDepth run at 32, 8 and 4 bits, because palette surfaces
 * combine indexes where the deep one combines colours. Each test makes its own canvas, so no
 * drawing state passes from one to the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "GfxTestUtil.h"

namespace tw::platform::gfx {
namespace {

using test::Canvas;
using test::kBlack;
using test::kBlue;
using test::kRed;
using test::kWhite;
using test::Picture;

// Every raster operation the drawing layer names, against its bit formula on raw values.
TEST(RasterOps, TernaryOperationsFollowTheirFormulas) {
    // Pairs an operation code with the same calculation written out over pattern p, source s and
    // destination d.
    struct Case {
        Rop3 rop;
        std::uint32_t (*f)(std::uint32_t p, std::uint32_t s, std::uint32_t d);
    } cases[] = {
        {kSrcCopy, [](std::uint32_t, std::uint32_t s, std::uint32_t) { return s; }},
        {kSrcAnd, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s & d; }},
        {kSrcPaint, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s | d; }},
        {kSrcInvert, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s ^ d; }},
        {kSrcErase, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s & ~d; }},
        {kNotSrcCopy, [](std::uint32_t, std::uint32_t s, std::uint32_t) { return ~s; }},
        {kMergePaint, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return ~s | d; }},
        {kMergeCopy, [](std::uint32_t p, std::uint32_t s, std::uint32_t) { return p & s; }},
        {kPatCopy, [](std::uint32_t p, std::uint32_t, std::uint32_t) { return p; }},
        {kPatInvert, [](std::uint32_t p, std::uint32_t, std::uint32_t d) { return p ^ d; }},
        {kDstInvert, [](std::uint32_t, std::uint32_t, std::uint32_t d) { return ~d; }},
        {kBlackness, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0u; }},
        {kWhiteness, [](std::uint32_t, std::uint32_t, std::uint32_t) { return ~0u; }},
        {0x00B8074A /* PSDPxax */, [](std::uint32_t p, std::uint32_t s, std::uint32_t d) { return ((d ^ p) & s) ^ p; }},
    };
    // All zeros, all ones and three mixed values; every triple is tried, 125 for each operation.
    // The expected value is masked to 24 bits because formulas with a complement also set the bits
    // above.
    const std::uint32_t values[] = {0x000000, 0xFFFFFF, 0x12AB34, 0xF0F00F, 0x5A5A5A};
    for (const Case& c : cases)
        for (std::uint32_t p : values)
            for (std::uint32_t s : values)
                for (std::uint32_t d : values)
                    ASSERT_EQ(ApplyRop3(c.rop, p, s, d, 0xFFFFFF), c.f(p, s, d) & 0xFFFFFF) << std::hex << c.rop;
    // An operation uses an operand if changing that operand can change the result: pattern xor
    // destination never looks at the source.
    EXPECT_TRUE(RopUsesSource(kSrcAnd));
    EXPECT_FALSE(RopUsesSource(kPatInvert));
    EXPECT_TRUE(RopUsesPattern(kPatInvert));
    EXPECT_FALSE(RopUsesDest(kSrcCopy));
}

// Bit p * 2 + d of code - 1 is the result for pen bit p and destination bit d. Code 7 gives 6,
// binary 0110: 1 for the pairs 0,1 and 1,0 and 0 for equal bits, which is xor.
TEST(RasterOps, BinaryCodesAreTruthTables) {
    for (int code = 1; code <= 16; ++code)
        for (std::uint32_t p : {0u, 1u})
            for (std::uint32_t d : {0u, 1u})
                EXPECT_EQ(ApplyRop2(code, p, d, 1), std::uint32_t(((code - 1) >> (p * 2 + d)) & 1));
    EXPECT_EQ(ApplyRop2(kR2CopyPen, 0xAB, 0x12, 0xFF), 0xABu);
    EXPECT_EQ(ApplyRop2(kR2XorPen, 0xF0, 0xFF, 0xFF), 0x0Fu);
}

// The parameter is the depth of the canvas in bits per pixel.
class BlitDepth : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Depths, BlitDepth, ::testing::Values(32, 8, 4));

// A 4 x 1 source: red, blue, black, white.
std::unique_ptr<DeviceContext> Source(const DeviceContext& like) {
    // Context and bitmap are both made to match `like`, so a transfer to it needs no change of
    // depth.
    auto mem = DeviceContext::CreateMemory(&like);
    mem->SelectBitmap(like.CreateCompatibleBitmap(4, 1));
    mem->SetPixel(0, 0, kRed);
    mem->SetPixel(1, 0, kBlue);
    mem->SetPixel(2, 0, kBlack);
    mem->SetPixel(3, 0, kWhite);
    return mem;
}

TEST_P(BlitDepth, BlitOperationsCombineSourceAndDestination) {
    struct Case {
        Rop3 rop;
        const char* row;  // over a destination of white, white, black, black
        const char* indexed;  // where palette devices differ: they combine indexes, not colours
    } cases[] = {
        {kSrcCopy, "rb#.", nullptr},
        {kSrcAnd, "rb##", nullptr},
        {kSrcPaint, "..#.", nullptr},
        {kSrcInvert, "cy#.", "CY#."},
        {kDstInvert, "##..", nullptr},
        {kWhiteness, "....", nullptr},
        {kBlackness, "####", nullptr},
    };
    for (const Case& c : cases) {
        Canvas cv(4, 1, GetParam());
        // Blackens the right half, so that both white and black destinations are covered. For the
        // inverting copy, red and blue meet white and turn cyan and yellow, while black and white
        // meet black and stay.
        cv.dc.FillRect({2, 0, 4, 1}, GetStockBrush(kBlackBrush));
        auto src = Source(cv.dc);
        ASSERT_TRUE(cv.dc.BitBlt(0, 0, 4, 1, src.get(), 0, 0, c.rop));
        // The second picture counts below 32 bits and where one is given: the complement of the
        // index of red is the index of dark cyan, not of cyan.
        const char* want = GetParam() < 32 && c.indexed ? c.indexed : c.row;
        EXPECT_EQ(Picture(*cv.surface), std::string(want) + "\n") << std::hex << c.rop;
    }
}

TEST_P(BlitDepth, PatBltWithBrushAndInversion) {
    Canvas cv(4, 2, GetParam());
    cv.dc.SelectBrush(Brush{BrushStyle::kSolid, kRed, nullptr});
    cv.dc.PatBlt(0, 0, 4, 2, kPatCopy);
    cv.dc.SelectBrush(GetStockBrush(kWhiteBrush));
    cv.dc.PatBlt(0, 0, 2, 2, kPatInvert);   // white xor red
    cv.dc.PatBlt(3, 0, -1, 2, kDstInvert);  // negative widths are normalised: column 2
    // Columns 0 and 1 were xored with white, column 2 was inverted, and column 3 keeps the red.
    EXPECT_EQ(Picture(*cv.surface), GetParam() == 32 ? "cccr\ncccr\n" : "CCCr\nCCCr\n");
    // There is no source in a pattern fill, so an operation that needs one is refused.
    EXPECT_FALSE(cv.dc.PatBlt(0, 0, 1, 1, kSrcCopy));
}

TEST_P(BlitDepth, MonochromeConversionsUseTextAndBackgroundColours) {
    Canvas cv(4, 1, GetParam());
    // A one-bit bitmap 0,1,0,1 shows the text colour for 0 and the background colour for 1.
    auto mono = DeviceContext::CreateMemory(&cv.dc);
    auto bits = std::make_shared<Surface>(4, 1, 1);
    // 0x50 is binary 0101 0000, and the leftmost pixel is the top bit.
    bits->Row(0)[0] = 0x50;
    mono->SelectBitmap(bits);
    cv.dc.SetTextColor(kRed);
    cv.dc.SetBkColor(kBlue);
    cv.dc.BitBlt(0, 0, 4, 1, mono.get(), 0, 0, kSrcCopy);
    EXPECT_EQ(Picture(*cv.surface), "rbrb\n");
    // Back to one bit: pixels of the source's background colour become 1, the rest 0.
    auto mask = std::make_shared<Surface>(4, 1, 1);
    mono->SelectBitmap(mask);
    cv.dc.SetBkColor(kBlue);
    mono->BitBlt(0, 0, 4, 1, &cv.dc, 0, 0, kSrcCopy);
    // Pixels 1 and 3 are blue, which gives back the bits the first bitmap had.
    EXPECT_EQ(mask->Row(0)[0], 0x50);
}

TEST(Blits, StretchDoublesAndMirrors) {
    Canvas cv(8, 2, 32);
    auto src = Source(cv.dc);
    cv.dc.StretchBlt(0, 0, 8, 1, src.get(), 0, 0, 4, 1, kSrcCopy);
    // A width of -4 from x = 4 covers columns 0 to 3 in reverse, so the source "rb#." arrives as
    // ".#br".
    cv.dc.StretchBlt(4, 1, -4, 1, src.get(), 0, 0, 4, 1, kSrcCopy);
    EXPECT_EQ(Picture(*cv.surface), "rrbb##..\n.#br....\n");
}

TEST(Blits, OverlappingCopyWithinOneSurface) {
    Canvas cv(6, 1, 8);
    auto src = Source(cv.dc);
    cv.dc.BitBlt(0, 0, 4, 1, src.get(), 0, 0, kSrcCopy);
    // Source columns 0 to 3 overlap target columns 2 to 5. Copying from left to right in place
    // would read columns 2 and 3 after overwriting them and leave "rbrbrb".
    cv.dc.BitBlt(2, 0, 4, 1, &cv.dc, 0, 0, kSrcCopy);
    EXPECT_EQ(Picture(*cv.surface), "rbrb#.\n");
}

TEST(Palette, RealisingPlacesColoursAfterTheStaticOnes) {
    Canvas cv(2, 1, 8);
    auto pal = std::make_shared<Palette>(std::vector<PaletteEntry>{{0, 0, 0, 0}, {10, 20, 30, 0}, {255, 255, 255, 0}, {40, 50, 60, 0}});
    cv.dc.SelectPalette(pal);
    // Two of the four entries need a slot of their own; black and white are matched to static
    // colours.
    EXPECT_EQ(cv.dc.RealizePalette(), 2);
    EXPECT_EQ(cv.dc.ValueOf(PaletteIndex(0)), 0u);     // static black
    EXPECT_EQ(cv.dc.ValueOf(PaletteIndex(1)), 10u);    // first free slot
    EXPECT_EQ(cv.dc.ValueOf(PaletteIndex(2)), 255u);   // static white
    EXPECT_EQ(cv.dc.ValueOf(PaletteIndex(3)), 11u);
    EXPECT_EQ(cv.dc.GetNearestColor(PaletteRgb(41, 49, 61)), Rgb(40, 50, 60));
    EXPECT_EQ(pal->NearestIndex(Rgb(12, 19, 33)), 1u);
    // Inverting an index inverts the static colours.
    cv.dc.FillRect({0, 0, 2, 1}, Brush{BrushStyle::kSolid, Rgb(128, 0, 0), nullptr});
    cv.dc.InvertRect({0, 0, 1, 1});
    // The result is the colour at the complemented index. Inverting the colour itself would give
    // 127, 255, 255.
    EXPECT_EQ(cv.surface->GetColor(0, 0), Rgb(0, 255, 255));
}

TEST_P(BlitDepth, DibsRoundTripAndCountRowsFromTheBottom) {
    Canvas cv(3, 2, GetParam());
    // An 8-bit bottom-up DIB: the first stored row is the bottom one.
    BitmapInfo info;
    info.header.width = 3;
    info.header.height = 2;
    info.header.bitCount = 8;
    // Colour table entries run blue, green, red, so entry 1 is red and entry 2 is blue; the
    // Palette entries in this test program run red first.
    info.colors = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
    info.header.clrUsed = 4;
    // Rows are padded to four bytes, hence the fourth byte of each. Stored first, 1, 2, 3 becomes
    // the bottom row "rb.".
    const std::uint8_t bits[8] = {1, 2, 3, 0, /* top */ 0, 3, 1, 0};
    EXPECT_EQ(cv.dc.StretchDIBits(0, 0, 3, 2, 0, 0, 3, 2, bits, sizeof bits, info, DibColors::kRgb, kSrcCopy), 2);
    EXPECT_EQ(Picture(*cv.surface), "#.r\nrb.\n");
    // Too few bytes for the rows: refused, nothing drawn.
    EXPECT_EQ(cv.dc.StretchDIBits(0, 0, 3, 2, 0, 0, 3, 2, bits, 7, info, DibColors::kRgb, kSrcCopy), 0);
    // Reading back as 24 bits gives the same colours, bottom row first.
    BitmapInfo out;
    out.header.bitCount = 24;
    // A null buffer asks for the header alone, which gives the size to allocate before the real
    // read.
    EXPECT_EQ(cv.dc.GetDIBits(*cv.surface, 0, 2, nullptr, out, DibColors::kRgb), 2);
    // Three pixels of 3 bytes make 9, padded to 12, times two rows.
    ASSERT_EQ(out.header.sizeImage, 24u);
    std::vector<std::uint8_t> back(out.header.sizeImage);
    EXPECT_EQ(cv.dc.GetDIBits(*cv.surface, 0, 2, back.data(), out, DibColors::kRgb), 2);
    // Bytes are blue, green, red, and three zero bytes pad each row: the bottom row is red, blue,
    // white.
    const std::uint8_t expect[24] = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0,
                                     0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(back.data(), expect, 24), 0);
    // A bitmap made from the DIB shows the same pixels.
    SurfacePtr made = cv.dc.CreateDIBitmap(bits, sizeof bits, info, DibColors::kRgb);
    ASSERT_TRUE(made);
    EXPECT_EQ(Picture(*made), Picture(*cv.surface));
}

TEST(Dibs, PaletteIndexColourTables) {
    Canvas cv(2, 1, 32);
    cv.dc.SelectPalette(std::make_shared<Palette>(std::vector<PaletteEntry>{{255, 0, 0, 0}, {0, 0, 255, 0}}));
    BitmapInfo info;
    info.header.width = 2;
    info.header.height = -1;  // top-down
    info.header.bitCount = 1;
    // With DibColors::kPal the table holds 16-bit palette indexes, low byte first, instead of
    // colours.
    info.colors = {{1, 0, 0, 0}, {0, 0, 0, 0}};  // palette indexes 1 and 0
    // The top two bits are 0 and 1: the first pixel takes table entry 0, palette index 1, blue;
    // the second takes palette index 0, red.
    const std::uint8_t bits[4] = {0x40, 0, 0, 0};
    EXPECT_EQ(cv.dc.StretchDIBits(0, 0, 2, 1, 0, 0, 2, 1, bits, 4, info, DibColors::kPal, kSrcCopy), 1);
    EXPECT_EQ(Picture(*cv.surface), "br\n");
}

}  // namespace
}  // namespace tw::platform::gfx
