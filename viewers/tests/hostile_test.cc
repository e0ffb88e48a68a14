// Damaged and hostile pictures: every decoder answer is a clear status,
// with the rows decoded before the damage kept.
#include <cstring>

#include <gtest/gtest.h>

#include "ViewerTestUtil.h"
#include "tw/viewers/BmpDecoder.h"
#include "tw/viewers/GifDecoder.h"

namespace tw::viewers::testing {
namespace {

// Builds a GIF header and screen descriptor, with sizes stored low byte first. Flag 0x80 announces
// a global colour table; its low three bits give the table's size and must stay 0, as just two
// colours are written.
Bytes Screen(int width, int height, std::uint8_t flags = 0x80) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
               std::uint8_t(height >> 8), flags, 0, 0};
    if (flags & 0x80) b.insert(b.end(), {255, 0, 0, 0, 0, 255});  // red, blue
    return b;
}

// A 1 x 1 image whose pixel is index 0, with an optional local table of one colour.
void Image1x1(Bytes& b, const Bytes& localColour = {}) {
    // The flag byte 0x80 announces a local table of two colours, the smallest GIF allows. That is
    // why black is added after the single colour given.
    Bytes d = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, std::uint8_t(localColour.empty() ? 0 : 0x80)};
    b.insert(b.end(), d.begin(), d.end());
    if (!localColour.empty()) {
        b.insert(b.end(), localColour.begin(), localColour.end());
        b.insert(b.end(), {0, 0, 0});
    }
    // After code size 2 comes a block of two bytes. Codes fill from the low bit: 4 + (0 << 3) + (5
    // << 6) = 0x144, stored as 0x44, 0x01. The last 0 ends the blocks.
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0});  // codes clear, 0, end at 3 bits
}

// With code size 2, clear is 4, end is 5 and the first free code is 6. After clear and literal 1,
// code 6 would be the one being defined, so 7 is out of reach and stops the image with its first
// row kept.
TEST(GifHostileTest, BadCodesStopTheImageKeepingItsRows) {
    struct Case {
        const char* what;
        int width, height, codeSize;
        // Pairs of code and width in bits, written as given, so a case can hold sequences that an
        // encoder would not produce.
        std::vector<std::pair<int, int>> codes;
        GifStatus status;
        // Rows that must be finished when decoding stops. Too many pixels, or an early end code,
        // still count as kOk.
        std::uint32_t rows;
    } cases[] = {
        {"code past the next free", 1, 3, 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, GifStatus::kBadCode, 1},
        {"first code after a clear not a literal", 1, 3, 2, {{4, 3}, {1, 3}, {4, 3}, {6, 3}}, GifStatus::kBadCode, 1},
        {"the code being defined with nothing before", 2, 2, 2, {{6, 3}}, GifStatus::kBadCode, 0},
        {"codes past the last row", 1, 1, 2, {{4, 3}, {0, 3}, {1, 3}, {1, 3}, {5, 3}}, GifStatus::kOk, 1},
        {"end before the image is full", 1, 4, 2, {{4, 3}, {0, 3}, {5, 3}}, GifStatus::kOk, 1},
        {"code size 1", 1, 1, 1, {{2, 2}, {0, 2}, {3, 2}}, GifStatus::kBadCodeSize, 0},
        {"code size 9", 1, 1, 9, {{512, 10}, {0, 10}, {513, 10}}, GifStatus::kBadCodeSize, 0},
        {"code size 10", 1, 1, 10, {{1024, 11}, {0, 11}, {1025, 11}}, GifStatus::kBadCodeSize, 0},
        {"code size 12", 1, 1, 12, {}, GifStatus::kBadCodeSize, 0},
        {"width 0", 0, 5, 2, {{4, 3}, {5, 3}}, GifStatus::kOk, 0},
        {"65535 x 65535", 65535, 65535, 8, {{256, 9}, {0, 9}}, GifStatus::kTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes gif = RawCodeGif(c.width, c.height, c.codeSize, c.codes);
        GifPicture p = GifDecoder::Decode(gif.data(), gif.size());
        EXPECT_EQ(p.status, c.status);
        // The image stays in the list even when it is refused, so its row count can be read in
        // each case.
        ASSERT_EQ(p.images.size(), 1u);
        EXPECT_EQ(p.images[0].rowsDone, c.rows);
    }
}

TEST(GifHostileTest, BlocksTablesAndRowOrder) {
    // Header and trailer only.
    Bytes empty = Screen(3, 3);
    empty.push_back(';');
    GifPicture p = GifDecoder::Decode(empty.data(), empty.size());
    EXPECT_EQ(p.status, GifStatus::kOk);
    EXPECT_TRUE(p.images.empty());

    // An image without a local table after one with a local table takes the global one;
    // extensions of any label are skipped by their sub-blocks.
    Bytes two = Screen(1, 1);
    // The ';' in the second sub-block is data. A decoder that did not step over blocks by their
    // length would take it for the trailer.
    two.insert(two.end(), {0x21, 0x99, 3, 'a', 'b', 'c', 1, ';', 0});
    Image1x1(two, {0, 255, 0});
    // Here 0x2C, the byte that starts an image, appears as data in a comment and must not start
    // one.
    two.insert(two.end(), {0x21, 0xFE, 2, 0x2C, 0x2C, 0});
    Image1x1(two);
    two.push_back(';');
    p = GifDecoder::Decode(two.data(), two.size());
    EXPECT_EQ(p.status, GifStatus::kOk);
    ASSERT_EQ(p.images.size(), 2u);
    EXPECT_EQ(p.images[0].colours[1], 255);  // green
    EXPECT_EQ(p.images[1].colours[2], 255);  // red
    EXPECT_EQ(p.images[1].colours[1], 0);
    // Colours are held in four bytes, blue first, while the file has three, red first. So the red
    // of entry 0 is at 2 and the blue of entry 1 at 4.
    EXPECT_EQ(p.images[1].colours[4], 255);  // blue second

    std::vector<std::uint32_t> order;
    for (std::uint32_t n = 0; n < 10; ++n) order.push_back(GifRowOrder(n, 10, true));
    // Interlaced rows come in four passes: every eighth from 0 (0, 8), every eighth from 4 (4),
    // every fourth from 2 (2, 6), then the odd ones.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

TEST(GifHostileTest, TheExtensionRefusesToDrawWhatItCannotHoldAndKnowsNoSizeZero) {
    PluginClient c(GifView());
    ASSERT_EQ(c.Construct(), 0);
    // Feeding succeeds and the bounds come from the declared size, since 65535 still fits in 16
    // bits. The failure waits until Draw needs the pixels.
    ASSERT_EQ(c.Feed(RawCodeGif(65535, 65535, 8, {{256, 9}, {0, 9}}), 4096), 0);
    tCXParamBlock b = c.Block(kCXGetBounds);
    ASSERT_EQ(c.Send(b), 0);
    EXPECT_EQ(b.u.bounds.width, 65535);
    EXPECT_EQ(c.Draw(4, 4), kCXErrMemory);

    PluginClient zero(GifView());
    ASSERT_EQ(zero.Construct(), 0);
    // The decoder calls such a picture kOk with no rows, but the extension must not report bounds
    // with a zero side.
    ASSERT_EQ(zero.Feed(RawCodeGif(0, 5, 2, {{4, 3}, {5, 3}}), 4096), 0);
    EXPECT_EQ(zero.Call(kCXGetBounds), kCXErrNoBounds);
}

// A bitmap with a 40-byte header: the colour table and the bits follow.
Bytes Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
          std::uint32_t used, const Bytes& table, const Bytes& pixels, std::uint32_t offBits = 0) {
    Bytes b(54, 0);
    // Copies the bytes because the fields lie at unaligned offsets such as 10 and 14. The file is
    // little-endian, so the machine must be too.
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    // An offBits of 0 is replaced by the place right after the table, for example 54 + 8 = 62 with
    // kTable2.
    put32(10, offBits ? offBits : std::uint32_t(54 + table.size()));
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    b[26] = 1;
    b[28] = std::uint8_t(bits);
    b[29] = std::uint8_t(bits >> 8);
    put32(30, compression);
    // Written as given and not checked against the table, which lets a test claim more colours
    // than there are.
    put32(46, used);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    // Comes last, when the final size is known.
    put32(2, std::uint32_t(b.size()));
    return b;
}

// Each entry is blue, green, red and an unused byte.
const Bytes kTable2 = {0, 0, 255, 0, 255, 0, 0, 0};  // red, blue
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

TEST(BmpHostileTest, HeadersRefusedWithAClearStatus) {
    // Changes only the header size of an otherwise good 2 x 2 bitmap, whose rows are 6 bytes
    // padded to 8.
    Bytes core64 = Bmp(2, 2, 24, 0, 0, {}, Bytes(16, 0));
    core64[14] = 64;
    // Most cases spoil one field. The 200 colours need 800 bytes where the file has 70 in all, and
    // INT32_MIN has no positive counterpart in 32 bits, so it cannot be turned into a row count.
    struct Case {
        const char* what;
        Bytes data;
        BmpStatus status;
    } cases[] = {
        {"huge colour count", Bmp(2, 2, 8, 0, 0xFFFFFFFF, kTable2, Bytes(8, 0)), BmpStatus::kBadHeader},
        {"300 colours of 8 bits", Bmp(2, 2, 8, 0, 300, kTable2, Bytes(8, 0)), BmpStatus::kBadHeader},
        {"colour table past the data", Bmp(2, 2, 8, 0, 200, kTable2, Bytes(8, 0)), BmpStatus::kBadHeader},
        {"bits past the end", Bmp(2, 2, 24, 0, 0, {}, Bytes(16, 0), 5000), BmpStatus::kBadHeader},
        {"bit count 0", Bmp(2, 2, 0, 0, 0, {}, Bytes(16, 0)), BmpStatus::kBadHeader},
        {"bit count 3", Bmp(2, 2, 3, 0, 0, {}, Bytes(16, 0)), BmpStatus::kBadHeader},
        {"bit count 64", Bmp(2, 2, 64, 0, 0, {}, Bytes(64, 0)), BmpStatus::kBadHeader},
        {"RLE8 of 4 bits", Bmp(2, 2, 4, 1, 2, kTable2, Bytes(8, 0)), BmpStatus::kBadHeader},
        {"compression 4", Bmp(2, 2, 24, 4, 0, {}, Bytes(16, 0)), BmpStatus::kBadHeader},
        {"width 0", Bmp(0, 2, 24, 0, 0, {}, Bytes(16, 0)), BmpStatus::kBadHeader},
        {"height INT32_MIN", Bmp(2, INT32_MIN, 24, 0, 0, {}, Bytes(16, 0)), BmpStatus::kBadHeader},
        {"64-byte header", core64, BmpStatus::kNotBmp},
        {"100000 x 100000", Bmp(100000, 100000, 24, 0, 0, {}, Bytes(16, 0)), BmpStatus::kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpPicture p = BmpDecoder::Decode(c.data.data(), c.data.size());
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.rowCount, 0u);
    }
    // A 64-byte header draws nothing; a picture too large for 16-bit bounds has none.
    for (const Bytes& data : {core64, Bmp(100000, 2, 24, 0, 0, {}, Bytes(16, 0))}) {
        PluginClient c(BmpView());
        ASSERT_EQ(c.Construct(), 0);
        ASSERT_EQ(c.Feed(data, 7), 0);
        EXPECT_EQ(c.Call(kCXGetBounds), kCXErrNoBounds);
        EXPECT_EQ(c.Draw(2, 2), 0);
        EXPECT_EQ(c.canvas, std::vector<std::uint32_t>(4, 0xFFFFFF));
    }
}

TEST(BmpHostileTest, RunLengthDamageKeepsTheRowsSoFar) {
    struct Case {
        const char* what;
        std::uint32_t compression;
        Bytes codes;
        BmpStatus status;
        std::uint32_t rows;
        // Pixels that no code reaches keep index 0, which is red in kTable2. In the first case the
        // run of 5 blues is cut to 2 and fills the bottom row, and the reds then go to the top
        // one.
        std::vector<std::uint32_t> pixels;  // top row first
    } cases[] = {
        {"runs past the row are cut", 1, {5, 1, 0, 0, 2, 0, 0, 1}, BmpStatus::kOk, 2, {kRed, kRed, kBlue, kBlue}},
        {"absolute run past the row", 1, {0, 3, 1, 0, 1, 0, 0, 0, 0, 1}, BmpStatus::kOk, 2, {kRed, kRed, kBlue, kRed}},
        {"RLE4 alternating", 2, {3, 0x10, 0, 0, 2, 0x01, 0, 1}, BmpStatus::kOk, 2, {kRed, kBlue, kBlue, kRed}},
        {"data ends in a row", 1, {2, 1, 0, 0, 1}, BmpStatus::kTruncated, 1, {kRed, kRed, kBlue, kBlue}},
        {"absolute run past the data", 1, {2, 1, 0, 0, 0, 5, 1}, BmpStatus::kTruncated, 1, {kRed, kRed, kBlue, kBlue}},
        {"delta past the picture", 1, {2, 1, 0, 0, 0, 2, 0, 9}, BmpStatus::kBadRun, 1, {kRed, kRed, kBlue, kBlue}},
        {"delta past the row", 1, {0, 2, 5, 0}, BmpStatus::kBadRun, 0, {kRed, kRed, kRed, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compression 1 goes with 8 bits per pixel and 2 with 4; other pairs are refused as a bad
        // header.
        Bytes data = Bmp(2, 2, c.compression == 1 ? 8 : 4, c.compression, 2, kTable2, c.codes);
        BmpPicture p = BmpDecoder::Decode(data.data(), data.size());
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.rowCount, c.rows);
        // Rows are stored from the bottom up, so a single finished row is row 1 of the picture and
        // not row 0.
        EXPECT_EQ(p.firstRow, 2 - c.rows);
        EXPECT_EQ(p.pixels, c.pixels);
    }
}

TEST(BmpHostileTest, PlainBitsRowsAndOffsets) {
    // 24 bits, colours-used 0, no offset given: the bits start right after the header.
    // File rows: red blue, then green black.
    Bytes rgb = {0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
    // The temporary file bytes are gone after this statement, so the picture has to own its
    // pixels.
    BmpPicture p = BmpDecoder::Decode(Bmp(2, 2, 24, 0, 0, {}, rgb, 0).data(), 54 + rgb.size());
    EXPECT_EQ(p.status, BmpStatus::kOk);
    EXPECT_EQ(p.info.dataOffset, 54u);
    EXPECT_EQ(p.pixels, (std::vector<std::uint32_t>{0x00FF00, 0, kRed, kBlue}));
    // A negative height is top-down; the last row may come without its padding; a cut row is not drawn.
    Bytes top = Bmp(2, -2, 24, 0, 0, {}, Bytes(rgb.begin(), rgb.end() - 2));
    p = BmpDecoder::Decode(top.data(), top.size());
    EXPECT_EQ(p.status, BmpStatus::kOk);
    EXPECT_EQ(p.pixels, (std::vector<std::uint32_t>{kRed, kBlue, 0x00FF00, 0}));
    // One byte less cuts into the last pixel, leaving 5 of 6 bytes. That row is dropped, and the
    // finished one is row 0 because the picture is top-down.
    top.resize(top.size() - 1);
    p = BmpDecoder::Decode(top.data(), top.size());
    EXPECT_EQ(p.status, BmpStatus::kTruncated);
    EXPECT_EQ(p.firstRow, 0u);
    EXPECT_EQ(p.rowCount, 1u);
    // The offset in the file header is honoured.
    Bytes gap = Bmp(2, 1, 8, 0, 2, kTable2, {9, 9, 9, 1, 0, 0, 0}, 54 + 8 + 3);
    p = BmpDecoder::Decode(gap.data(), gap.size());
    EXPECT_EQ(p.pixels, (std::vector<std::uint32_t>{kBlue, kRed}));
}

}  // namespace
}  // namespace tw::viewers::testing
