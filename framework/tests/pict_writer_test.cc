/*
 * Turns small surfaces into picture data and checks the result at three levels: the packing of a
 * single row, header and colour table fields at fixed offsets, and whole pictures read back. For
 * the last, the same bytes go through ImageMagick's convert and through DrawPicture, and both must
 * match one expected surface pixel for pixel. That surface is worked out from the source, passing
 * 32-bit colours through the program palette as the writer does. The palette therefore has to be
 * built before a 32-bit surface is converted, while the row packer needs no graphics state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/framework/PictWriter.h"

namespace tw::framework {
namespace {

namespace gfx = tw::platform::gfx;
using Bytes = std::vector<std::uint8_t>;

// Reads two bytes, high byte first, as picture data stores its numbers. There is no range check,
// so at + 1 must lie inside b.
std::uint32_t BE16(const Bytes& b, std::size_t at) { return (std::uint32_t(b[at]) << 8) | b[at + 1]; }

// The Grfx state is shared by the whole program, so it is reset before and after each test, and
// the palette is built after the first reset.
class PictWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
    }
    void TearDown() override { Grfx::ResetGraphics(); }
};

TEST(PackBitsWriter, RunsAsTheFormatAsks) {
    struct Case {
        std::vector<std::uint8_t> row;
        // A header below 128 is followed by that many plus one literal bytes; a header of 1 - n,
        // as a signed byte, repeats the next byte n times. So 200 sevens become runs of 127 and
        // 73. In the second row 1 announces the literals 1 and 2, 0xFE repeats 3 three times, and
        // 0 announces the single 4. Two equal bytes are not worth a run: 5 5 6 6 stays four
        // literals under header 3.
        std::vector<std::uint8_t> packed;
    } cases[] = {
        {std::vector<std::uint8_t>(200, 7), {std::uint8_t(1 - 127), 7, std::uint8_t(1 - 73), 7}},
        {{1, 2, 3, 3, 3, 4}, {1, 1, 2, 0xFE, 3, 0, 4}},
        {{5, 5, 6, 6}, {3, 5, 5, 6, 6}},
    };
    for (const Case& c : cases) {
        Bytes out;
        PackBitsRow(c.row.data(), std::uint32_t(c.row.size()), out);
        EXPECT_EQ(out, c.packed);
        std::vector<std::uint8_t> back(c.row.size());
        // The ends of both the output and the input are passed, and the row must come back byte
        // for byte.
        UnpackBits(out.data(), back.data(), back.data() + back.size(), out.data() + out.size());
        EXPECT_EQ(back, c.row);
    }
    // A literal of exactly 127 bytes, then the scan starts again.
    std::vector<std::uint8_t> row(127);
    // Neighbouring values all differ, so no run can start before the three nines that follow.
    for (int i = 0; i < 127; ++i) row[std::size_t(i)] = std::uint8_t(i);
    row.insert(row.end(), {9, 9, 9});
    Bytes out;
    PackBitsRow(row.data(), std::uint32_t(row.size()), out);
    EXPECT_EQ(out[0], 126);
    // One header and 127 literals fill bytes 0 to 127; the run of nines then takes two bytes, its
    // header 0xFE (1 - 3) at index 128.
    EXPECT_EQ(out.size(), 1u + 127u + 2u);
    EXPECT_EQ(out[128], 0xFE);
}

TEST_F(PictWriterTest, OneBitBitmapsInvertTheirTableAndStayUnpacked) {
    gfx::Surface mono(32, 32, 1);
    mono.SetPixel(3, 0, 1);  // white at (3, 0), the rest black
    auto pict = BitmapToPictureBytes(mono, nullptr);
    ASSERT_TRUE(pict.has_value());
    const Bytes& p = *pict;
    // The size field has 16 bits, so a larger picture stores only the low part of its size.
    EXPECT_EQ(BE16(p, 0), p.size() % 65536);
    EXPECT_EQ(BE16(p, 52), 0x0090u);            // rowBytes 4: unpacked
    // The low bits are the row's 4 bytes; the top bit, 0x8000, marks a pixel map with a colour
    // table.
    EXPECT_EQ(BE16(p, 54), 0x8004u);
    EXPECT_EQ(BE16(p, 106), 1u);                // ctSize: two colours
    EXPECT_EQ(BE16(p, 110), 0xFFFFu);           // first colour: the bitmap's colour 1 (white)
    EXPECT_EQ(BE16(p, 118), 0x0000u);
    // The pixel data starts after two colour table entries of 8 bytes each, hence the 16. Only x =
    // 3 is set in the surface, which makes its first byte 0x10; since the table now lists white
    // first, the bits are flipped to 0xEF.
    EXPECT_EQ(p[126 + 16], 0xEF);               // first row, inverted: bit 3 clear
    EXPECT_EQ(p.size() % 2, 0u);
    EXPECT_EQ(BE16(p, p.size() - 2), 0x00FFu);
}

TEST_F(PictWriterTest, EightBitColoursAreReducedToThoseUsed) {
    gfx::Surface s(9, 1, 8);
    std::vector<gfx::PaletteEntry> table(256, gfx::PaletteEntry{});
    table[3] = {10, 20, 30, 0};
    table[200] = {200, 100, 50, 0};
    s.SetColorTable(0, table);
    // Colour 3 lands on x = 0, 3 and 6, colour 200 on the other six pixels. The other 254 table
    // entries go unused and must not reach the picture.
    for (int x = 0; x < 9; ++x) s.SetPixel(x, 0, x % 3 == 0 ? 3 : 200);
    gfx::Palette same(table);
    auto pict = BitmapToPictureBytes(s, &same);
    ASSERT_TRUE(pict.has_value());
    const Bytes& p = *pict;
    // Nine one-byte pixels are padded to a multiple of four, 12, and rows of 8 bytes or more are
    // packed.
    EXPECT_EQ(BE16(p, 52), 0x0098u);  // rowBytes 12: packed
    EXPECT_EQ(BE16(p, 106), 1u);
    // Table components are 16 bits wide; multiplying by 257 repeats the byte, so 200 (0xC8)
    // becomes 0xC8C8.
    EXPECT_EQ(BE16(p, 110), 200u * 257);  // entry 0: colour 200
    EXPECT_EQ(BE16(p, 118), 10u * 257);   // entry 1: colour 3
    // The packed row: length byte, then the pixels 1 0 0 1 0 0 1 0 0 and padding.
    std::vector<std::uint8_t> row(12);
    std::size_t at = 126 + 16;
    // p[at] is the packed length of the row, so the input ends that many bytes after the length
    // byte.
    UnpackBits(&p[at + 1], row.data(), row.data() + 12, &p[at + 1 + p[at]]);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}));
    // An odd end gets one zero byte before the end opcode.
    EXPECT_EQ(p.size() % 2, 0u);
}

TEST_F(PictWriterTest, ImageMagickAndOurPlayerReadWhatWeWrite) {
    const Rect sizes[] = {{0, 0, 5, 3}, {0, 0, 40, 20}, {0, 0, 300, 4}};
    for (const Rect& size : sizes) {
        for (int depth : {32, 8, 4}) {
            gfx::Surface src(size.right, size.bottom, depth);
            // 51 and 85 divide 255, so red climbs through six levels and green through four before
            // the cast wraps them: x = 6 gives 306 - 256 = 50. Blue alternates between 0 and 255
            // like a checkerboard.
            for (int y = 0; y < src.Height(); ++y)
                for (int x = 0; x < src.Width(); ++x)
                    src.SetPixel(x, y, src.ValueOfColor(gfx::Rgb(std::uint8_t(x * 51), std::uint8_t(y * 85), std::uint8_t((x + y) % 2 * 255))));
            // The colours the picture can hold: through the program palette at 32 bits, else the bitmap's own.
            gfx::Surface want(src.Width(), src.Height(), 32);
            const auto& pal = Grfx::ProgramPalette()->Entries();
            for (int y = 0; y < src.Height(); ++y)
                for (int x = 0; x < src.Width(); ++x) {
                    gfx::ColorRef c = src.GetColor(x, y);
                    if (depth == 32) {
                        const auto& e = pal[Grfx::ProgramPalette()->NearestIndex(c)];
                        c = gfx::Rgb(e.red, e.green, e.blue);
                    }
                    // Pixels of a 32-bit surface are 0xRRGGBB, so the colour is taken apart and
                    // put together again with red on top.
                    want.SetPixel(x, y, (std::uint32_t(gfx::RedOf(c)) << 16) | (std::uint32_t(gfx::GreenOf(c)) << 8) | gfx::BlueOf(c));
                }
            LBHandle h = ConvertBitmapToPicture(src, nullptr);
            ASSERT_NE(h, 0u);
            Bytes pict(tw::foundation::GetHandleSize(h));
            std::uint32_t n = std::uint32_t(pict.size());
            tw::foundation::GetHandleData(h, pict.data(), &n);
            tw::foundation::DisposeHandle(&h);
            // A PICT file begins with 512 bytes that are not part of the picture. convert expects
            // them, while DrawPicture below gets the data without them.
            Bytes file(512, 0);
            file.insert(file.end(), pict.begin(), pict.end());
            std::string path = ::testing::TempDir() + "/written.pict";
            test::WriteFile(path, file);
            auto decoded = test::ParsePpm(test::Shell("convert PICT:" + path + " -depth 8 ppm:- 2>/dev/null"));
            ASSERT_TRUE(decoded.has_value()) << depth;
            EXPECT_EQ(test::Differences(*decoded, want), 0) << depth << " " << size.right;
            test::Port port(src.Width(), src.Height());
            EXPECT_EQ(DrawPicture(port.dc, pict.data(), pict.size(), port.surface->Bounds(), port.surface->Bounds(), false), 0);
            EXPECT_EQ(test::Differences(*port.surface, want), 0) << depth;
        }
    }
}

// A surface without width gives no handle at all. At one byte per pixel, 20000 pixels pass the
// 16383 that fit beside the flag bits of rowBytes.
TEST_F(PictWriterTest, RefusesWhatTheFormatCannotHold) {
    EXPECT_EQ(ConvertBitmapToPicture(gfx::Surface(0, 5, 8), nullptr), 0u);
    EXPECT_FALSE(BitmapToPictureBytes(gfx::Surface(20000, 1, 8), nullptr).has_value());  // rowBytes over 0x3FFF
}

}  // namespace
}  // namespace tw::framework
