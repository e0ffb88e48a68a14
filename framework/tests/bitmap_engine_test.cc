/*
 * Builds QuickDraw pictures and colour icons byte by byte, draws them through the bitmap engine
 * onto an in-memory port and compares the resulting pixels. The picture builders append to one
 * vector, so a test has to call them in stream order: header, pixel map operations, then the end
 * opcode. Other tests convert a generated image with command-line tools and need ppmtopict and
 * ImageMagick's convert on the path. The palette and the resource provider live in Grfx and are
 * shared by the whole program, so the tests that set them up reset them at their end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/framework/BitmapEngine.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {
namespace {

namespace gfx = tw::platform::gfx;
using Bytes = std::vector<std::uint8_t>;

// ---- building pictures and icons by hand ----

void Put16(Bytes& b, std::uint32_t v) {
    // The high byte goes first because QuickDraw data is big-endian. Bits above the low 16 fall
    // away: 0x12345 is stored as 0x23, 0x45.
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
// Stores the high half first, so 0x00480000 becomes 00 48 00 00, which is 72.0 in 16.16 fixed
// point, the resolution used in the headers below.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
// Edges are written top first, whereas a braced Rect in these tests reads left, top, right,
// bottom. The casts keep a negative edge in two's complement, -1 as 0xFFFF.
void PutRect(Bytes& b, int top, int left, int bottom, int right) {
    Put16(b, std::uint16_t(top));
    Put16(b, std::uint16_t(left));
    Put16(b, std::uint16_t(bottom));
    Put16(b, std::uint16_t(right));
}

// A version 2 picture header with the given frame; `source` set makes it extended with that source rectangle.
Bytes V2Header(int w, int h, const Rect* source = nullptr) {
    Bytes b;
    // The size word, frame, version and header opcode take 16 bytes and the header data 24, so
    // operations start at offset 40. The size word stays 0 however long the picture grows.
    Put16(b, 0);
    PutRect(b, 0, 0, h, w);
    Put16(b, 0x0011);
    Put16(b, 0x02FF);
    Put16(b, 0x0C00);
    // The 24 data bytes of 0x0C00 begin here: two words, two resolutions, a rectangle and a
    // reserved long, 2 + 2 + 8 + 8 + 4.
    Put16(b, source ? 0xFFFE : 0xFFFF);
    Put16(b, 0);
    Put32(b, 0x00480000);
    Put32(b, 0x00480000);
    if (source)
        PutRect(b, source->top, source->left, source->bottom, source->right);
    else
        PutRect(b, 0, 0, h, w);
    Put32(b, 0);
    return b;
}

// An unpacked 8-bit pixel map operation (0x0090) of w x h at (left, top) with the colour table given.
void PixMap8(Bytes& b, int left, int top, int w, int h, const std::vector<gfx::ColorRef>& colours,
             const std::vector<std::uint8_t>& pixels, std::uint16_t opcode = 0x90) {
    // Version 2 opcodes start at even offsets, so a preceding operation of odd length needs a
    // filler byte.
    if (b.size() & 1) b.push_back(0);
    Put16(b, opcode);
    int rowBytes = w;  // under 8: stored unpacked whatever the opcode
    // The high bit marks a pixel map with a colour table; without it the data would be read as a
    // one-bit bitmap.
    Put16(b, 0x8000 | rowBytes);
    PutRect(b, 0, 0, h, w);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0x00480000);
    Put32(b, 0x00480000);
    Put16(b, 0);
    Put16(b, 8);
    Put16(b, 1);
    Put16(b, 8);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put16(b, 0);
    // The table stores its entry count less one, so two colours give 1. The list must not be
    // empty, since the subtraction would wrap and 0xFFFF be written.
    Put16(b, std::uint32_t(colours.size() - 1));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        Put16(b, std::uint32_t(i));
        // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 255 becomes
        // 65535 and 1 becomes 0x0101.
        Put16(b, std::uint32_t(gfx::RedOf(colours[i])) * 257);
        Put16(b, std::uint32_t(gfx::GreenOf(colours[i])) * 257);
        Put16(b, std::uint32_t(gfx::BlueOf(colours[i])) * 257);
    }
    // Source and destination have the same size, so the operation itself asks for no scaling; left
    // and top only shift the destination.
    PutRect(b, 0, 0, h, w);
    PutRect(b, top, left, top + h, left + w);
    Put16(b, 0);
    // Nothing checks the length: the caller gives w * h bytes for unpacked rows, or an empty list
    // when it appends packed rows itself.
    b.insert(b.end(), pixels.begin(), pixels.end());
}

void End(Bytes& b) {
    // An odd number of pixel bytes, such as a single pixel, would otherwise leave the end opcode
    // misaligned.
    if (b.size() & 1) b.push_back(0);
    Put16(b, 0x00FF);
}

// Clips to the whole surface, so dest alone decides placement. Tests of a narrower clip call
// DrawPicture directly.
int Play(test::Port& port, const Bytes& pict, Rect dest, bool transparent = false) {
    return DrawPicture(port.dc, pict.data(), pict.size(), dest, port.surface->Bounds(), transparent);
}

// ---- packing ----

TEST(PackBits, UnpacksLiteralsAndRepeatsWithinBothEnds) {
    // A count below 0x80 is followed by count + 1 literals, a larger one repeats the next byte 257
    // - count times. So 0x02 copies 3 bytes, 0xFE gives 3 and 0x80 gives 129; here 0x80 is a real
    // repeat and not a no-op. The x run therefore fills out[3] to out[131].
    const std::uint8_t src[] = {0x02, 'a', 'b', 'c', 0x80, 'x', 0xFE, 'y'};
    std::uint8_t out[200];
    std::size_t used = 0;
    std::size_t n = UnpackBits(src, out, out + sizeof out, src + sizeof src, &used);
    ASSERT_EQ(n, 3u + 129u + 3u);
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    EXPECT_EQ(out[3], 'x');
    EXPECT_EQ(out[131], 'x');
    EXPECT_EQ(out[132], 'y');
    EXPECT_EQ(used, sizeof src);
    // Cut at the output's end and at the input's end.
    EXPECT_EQ(UnpackBits(src, out, out + 2, src + sizeof src), 2u);
    // The count promises 6 literals but only 2 follow. Those 2 are delivered, and the input used
    // is 3 because the count byte is included.
    const std::uint8_t cut[] = {0x05, 'a', 'b'};
    EXPECT_EQ(UnpackBits(cut, out, out + sizeof out, cut + sizeof cut, &used), 2u);
    EXPECT_EQ(used, 3u);
    // In the word form the counts refer to 16-bit units: 0xFF repeats 0x1234 twice and 0x00 copies
    // one word, giving 12 34 12 34 AB CD.
    const std::uint8_t words[] = {0xFF, 0x12, 0x34, 0x00, 0xAB, 0xCD};
    EXPECT_EQ(UnpackWords(words, out, out + sizeof out, words + sizeof words), 6u);
    EXPECT_EQ(out[2], 0x12);
    EXPECT_EQ(out[5], 0xCD);
}

TEST(PictOpcodes, LengthsOfSkippedOperations) {
    // One buffer serves several length formats. Its first word is 2, so 0x2C and 0xA5 skip 2 + 2
    // bytes, while 0x70 counts its own size word and skips 2. Its first long is 0x00020010, to
    // which 0xD0 adds its 4 length bytes. For 0x0200 and 0x0C00 the length is twice the opcode's
    // high byte, 4 and 24.
    const std::uint8_t data[] = {0x00, 0x02, 0x00, 0x10, 0x00, 0x00};
    const std::uint8_t* end = data + sizeof data;
    struct Case {
        std::uint16_t op;
        std::uint32_t len;
    } cases[] = {{0x03, 2}, {0x1E, 0}, {0x12, 16}, {0x2C, 4}, {0xA5, 4}, {0x30, 8}, {0x38, 0}, {0x61, 12},
                 {0x69, 4}, {0x70, 2}, {0x78, 0}, {0x8A, 0}, {0xB5, 0}, {0x8010, 0}, {0xD0, 4 + 0x00020010},
                 {0x0200, 4}, {0x0C00, 24}};
    for (const Case& c : cases) EXPECT_EQ(PictOpLength(c.op, data, end), c.len) << std::hex << c.op;
    // The same opcode gave 16 with a leading word of 2; with 1 the expected length is 65535.
    const std::uint8_t pat[] = {0x00, 0x01};
    EXPECT_EQ(PictOpLength(0x12, pat, pat + 2), 65535u);
    // With one byte left the length field itself cannot be read, and the largest 32-bit value is
    // the answer.
    EXPECT_EQ(PictOpLength(0xA1, data, data + 1), 0xFFFFFFFFu);
}

// ---- pictures from outside ----

// A test image of w x h with at most 256 colours, as PPM bytes and as a surface.
gfx::Surface Pattern(int w, int h, std::string& ppm) {
    gfx::Surface s(w, h, 32);
    ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The masks leave 8 levels of red, 8 of green and 4 of blue, at most 256 combinations,
            // so an 8-bit colour table can hold the image without loss.
            std::uint8_t r = std::uint8_t((x * 37) & 0xE0), g = std::uint8_t((y * 53) & 0xE0), b = std::uint8_t(((x + y) * 29) & 0xC0);
            ppm += char(r);
            ppm += char(g);
            ppm += char(b);
            s.SetPixel(x, y, (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b);
        }
    return s;
}

struct OutsidePicture {
    const char* name;
    std::string command;  // makes OUT from IN
};

TEST(Pictures, OutsideToolsPicturesDrawAsImageMagickDecodesThem) {
    std::string dir = ::testing::TempDir();
    const OutsidePicture tools[] = {
        {"ppmtopict", "ppmtopict IN > OUT 2>/dev/null"},
        {"ImageMagick", "convert IN PICT:OUT"},
    };
    // The sizes cover different row layouts: an odd width, a row of more than 250 bytes, where
    // PICT's packed row count grows from a byte to a word, and more rows than a byte can count.
    for (auto [w, h] : {std::pair{37, 13}, std::pair{300, 7}, std::pair{9, 260}}) {
        std::string ppm;
        gfx::Surface original = Pattern(w, h, ppm);
        std::string in = dir + "/pict_in.ppm";
        test::WriteFile(in, Bytes(ppm.begin(), ppm.end()));
        for (const auto& tool : tools) {
            std::string out = dir + "/pict_out.pict", cmd = tool.command;
            cmd.replace(cmd.find("IN"), 2, in);
            cmd.replace(cmd.find("OUT"), 3, out);
            test::Shell(cmd);
            Bytes file = test::ReadFile(out);
            ASSERT_GT(file.size(), 512u) << tool.name;
            auto decoded = test::ParsePpm(test::Shell("convert PICT:" + out + " -depth 8 ppm:- 2>/dev/null"));
            ASSERT_TRUE(decoded.has_value()) << tool.name;
            test::Port port(w, h);
            // A PICT file starts with 512 bytes that are not part of the picture, and DrawPicture
            // expects the data after them.
            Bytes pict(file.begin() + 512, file.end());
            EXPECT_EQ(Play(port, pict, {0, 0, w, h}), 0) << tool.name;
            EXPECT_EQ(test::Differences(*port.surface, *decoded), 0) << tool.name << " " << w << "x" << h;
            EXPECT_EQ(test::Differences(*port.surface, original), 0) << tool.name;
            // On a 16-colour display each colour becomes the nearest of the 16 standard colours.
            test::Port vga(w, h, 4);
            EXPECT_EQ(Play(vga, pict, {0, 0, w, h}), 0);
            for (int y = 0; y < h; y += 3)
                for (int x = 0; x < w; x += 5) {
                    gfx::ColorRef c = original.GetColor(x, y), got = vga.surface->GetColor(x, y);
                    // Squared RGB distance to the original colour. The check accepts ties: the
                    // drawn colour only has to be no farther away than any entry of the surface's
                    // table.
                    auto dist = [&](gfx::ColorRef a) {
                        int dr = gfx::RedOf(a) - gfx::RedOf(c), dg = gfx::GreenOf(a) - gfx::GreenOf(c),
                            db = gfx::BlueOf(a) - gfx::BlueOf(c);
                        return dr * dr + dg * dg + db * db;
                    };
                    for (const auto& e : vga.surface->ColorTable())
                        ASSERT_LE(dist(got), dist(gfx::Rgb(e.red, e.green, e.blue))) << tool.name << x << "," << y;
                }
        }
    }
}

TEST(Pictures, PaletteDevicesDrawThroughTheProgramPalette) {
    Grfx::ResetGraphics();
    Grfx::BuildPalette();
    std::string ppm;
    gfx::Surface original = Pattern(40, 10, ppm);
    std::string in = ::testing::TempDir() + "/pal_in.ppm", out = ::testing::TempDir() + "/pal_out.pict";
    test::WriteFile(in, Bytes(ppm.begin(), ppm.end()));
    test::Shell("ppmtopict " + in + " > " + out + " 2>/dev/null");
    Bytes file = test::ReadFile(out);
    ASSERT_GT(file.size(), 512u);
    test::Port port(40, 10, 8);
    Bytes pict(file.begin() + 512, file.end());
    EXPECT_EQ(Play(port, pict, {0, 0, 40, 10}), 0);
    const auto& pal = Grfx::ProgramPalette()->Entries();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            // The expected colour is the palette entry chosen for the original pixel and not the
            // pixel itself, since 8-bit drawing is allowed to lose precision here.
            const auto& e = pal[Grfx::PaletteIndexOf(original.GetColor(x, y))];
            ASSERT_EQ(port.surface->GetColor(x, y), gfx::Rgb(e.red, e.green, e.blue)) << x << "," << y;
        }
    Grfx::ResetGraphics();
}

// ---- pictures by hand ----

TEST(Pictures, HeadersVersionsAndMapping) {
    const gfx::ColorRef red = gfx::Rgb(255, 0, 0), white = gfx::Rgb(255, 255, 255);
    {
        // Version 1 with only text and shapes: plays to the end, draws nothing.
        Bytes v1{0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x11, 0x01, 0x28, 0, 5, 0, 5, 3, 'a', 'b', 'c', 0x30, 0, 0, 0, 0, 0, 2, 0, 2, 0xFF};
        // Version 1 opcodes are single bytes. 0x28 carries a point, a length byte and "abc", 8
        // bytes, and 0x30 a rectangle of 8 bytes; a wrong skip of either would miss the final
        // 0xFF.
        test::Port port(10, 10);
        gfx::Surface before = *port.surface;
        EXPECT_EQ(Play(port, v1, {0, 0, 10, 10}), 0);
        EXPECT_EQ(test::Differences(before, *port.surface), 0);
    }
    {
        // Version 3 is refused with -1, even though a valid end opcode follows.
        Bytes bad{0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x11, 0x03, 0xFF};
        test::Port port(10, 10);
        EXPECT_EQ(Play(port, bad, {0, 0, 10, 10}), -1);
        Bytes shortV2 = V2Header(4, 4);
        // Cuts the 40-byte header 4 bytes into the data of 0x0C00.
        shortV2.resize(20);
        EXPECT_EQ(Play(port, shortV2, {0, 0, 4, 4}), -1);
    }
    {
        // Extended header: bitmaps are placed by the source rectangle, not the frame.
        Rect source{100, 100, 104, 104};
        Bytes p = V2Header(4, 4, &source);
        // Measured from the source rectangle, (102 - 100) * 2 = 4. Measured from the frame at 0 it
        // would be 204, far off the surface.
        PixMap8(p, 102, 102, 2, 1, {red, white}, {0, 0});
        End(p);
        test::Port port(8, 8);
        EXPECT_EQ(Play(port, p, {0, 0, 8, 8}), 0);  // scale 2: (102,102) maps to (4,4)
        EXPECT_EQ(port.surface->GetColor(4, 4), red);
        EXPECT_EQ(port.surface->GetColor(5, 4), red);
        EXPECT_EQ(port.surface->GetColor(6, 4), white);  // rows are drawn unscaled
        EXPECT_EQ(port.surface->GetColor(3, 4), white);
    }
    {
        // Clipping: only the part inside the clip rectangle is drawn.
        Bytes p = V2Header(4, 2);
        PixMap8(p, 0, 0, 4, 2, {red}, {0, 0, 0, 0, 0, 0, 0, 0});
        End(p);
        test::Port port(4, 2);
        // Right and bottom are exclusive, so this clip lets through just pixels 1 and 2 of row 1.
        EXPECT_EQ(DrawPicture(port.dc, p.data(), p.size(), {0, 0, 4, 2}, {1, 1, 3, 2}, false), 0);
        EXPECT_EQ(port.surface->GetColor(0, 1), white);
        EXPECT_EQ(port.surface->GetColor(1, 1), red);
        EXPECT_EQ(port.surface->GetColor(2, 1), red);
        EXPECT_EQ(port.surface->GetColor(3, 1), white);
        EXPECT_EQ(port.surface->GetColor(1, 0), white);
    }
}

TEST(Pictures, TransparentWhiteBecomesButtonFace) {
    const gfx::ColorRef nearWhite = gfx::Rgb(254, 255, 255);
    Bytes p = V2Header(3, 1);
    PixMap8(p, 0, 0, 3, 1, {gfx::Rgb(255, 255, 255), nearWhite, gfx::Rgb(0, 0, 0)}, {0, 1, 2});
    End(p);
    test::Port port(3, 1);
    // A blue background tells a white pixel that was skipped from one that was painted in the face
    // colour.
    port.surface->Clear(0x0000FF);
    EXPECT_EQ(Play(port, p, {0, 0, 3, 1}, true), 0);
    EXPECT_EQ(port.surface->GetColor(0, 0), gfx::GetSysColor(gfx::kColorBtnFace));
    EXPECT_EQ(port.surface->GetColor(1, 0), nearWhite);
    EXPECT_EQ(port.surface->GetColor(2, 0), gfx::Rgb(0, 0, 0));
}

TEST(Pictures, HostileDataEndsCleanly) {
    // A packed operation whose row count points past the end: the rows before are drawn, no read beyond.
    Bytes p = V2Header(10, 3);
    std::vector<std::uint8_t> rows;
    PixMap8(p, 0, 0, 10, 3, {gfx::Rgb(255, 0, 0), gfx::Rgb(0, 0, 255)}, {}, 0x98);
    p[p.size() - 0] = 0;  // no-op, keeps the layout readable
    // Row bytes are 10 (packed): first row "10 x index 1", second row claims 60 bytes.
    p.insert(p.end(), {2, 0xF7, 1, 60, 0x01});
    Bytes exact(p.begin(), p.end());
    test::Port port(10, 3);
    // Count 2 introduces the pair F7 01, which is 257 - 247 = 10 pixels of index 1, blue. The next
    // row claims 60 bytes with one left, so row 1 stays white; running out of data after a valid
    // header still answers 0.
    EXPECT_EQ(DrawPicture(port.dc, exact.data(), exact.size(), {0, 0, 10, 3}, {0, 0, 10, 3}, false), 0);
    EXPECT_EQ(port.surface->GetColor(9, 0), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(port.surface->GetColor(0, 1), gfx::Rgb(255, 255, 255));
    // Every prefix of a good picture plays without crashing, and never claims more than it has.
    Bytes good = V2Header(10, 2);
    PixMap8(good, 0, 0, 10, 2, {gfx::Rgb(1, 2, 3)}, {}, 0x98);
    good.insert(good.end(), {2, 0xF7, 0, 2, 0xF7, 0});
    End(good);
    // The loop includes n = 0, an empty vector whose data() may be null, and the complete picture.
    // A fresh port for each prefix keeps the runs independent.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        Bytes prefix(good.begin(), good.begin() + std::ptrdiff_t(n));
        test::Port q(10, 2);
        int r = DrawPicture(q.dc, prefix.data(), prefix.size(), {0, 0, 10, 2}, {0, 0, 10, 2}, false);
        EXPECT_TRUE(r == 0 || r == -1);
    }
    // A zero-sized frame maps without dividing by zero.
    Bytes zero = V2Header(0, 0);
    PixMap8(zero, 0, 0, 1, 1, {gfx::Rgb(0, 0, 0)}, {0});
    End(zero);
    test::Port z(2, 2);
    EXPECT_EQ(Play(z, zero, {0, 0, 2, 2}), 0);
    EXPECT_EQ(z.surface->GetColor(0, 0), gfx::Rgb(0, 0, 0));
}

// ---- colour icons ----

// A 'cicn' of 4 x 2 pixels, 4 bits each, colours by value; mask bits high = opaque.
Bytes MakeCicn(int pixelSize, std::uint8_t maskRow0, std::uint8_t maskRow1, const std::vector<std::uint8_t>& pixels,
               std::uint16_t pmRowBytes = 2) {
    // The pixel map record takes 50 bytes, the two bitmap records 14 each and a handle 4, so the
    // mask rows start at offset 82. Mask, one-bit image, colour table and pixels follow in that
    // order.
    Bytes b;
    Put32(b, 0);
    Put16(b, 0x8000 | pmRowBytes);
    PutRect(b, 0, 0, 2, 4);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0x00480000);
    Put32(b, 0x00480000);
    Put16(b, 0);
    Put16(b, std::uint32_t(pixelSize));
    Put16(b, 1);
    Put16(b, std::uint32_t(pixelSize));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    // mask and icon bitmaps: 2 row bytes, 4 x 2
    for (int i = 0; i < 2; ++i) {
        Put32(b, 0);
        Put16(b, 2);
        PutRect(b, 0, 0, 2, 4);
    }
    Put32(b, 0);
    b.insert(b.end(), {maskRow0, 0, maskRow1, 0});
    b.insert(b.end(), {0xA0, 0, 0x50, 0});  // one-bit image
    Put32(b, 0);
    Put16(b, 0);
    Put16(b, 2);  // three entries, stored out of order
    // Each entry names its own index: 0 is red, 1 black and 2 green. A reader going by position
    // would take index 0 for green.
    auto entry = [&](int value, int r, int g, int bl) {
        Put16(b, std::uint32_t(value));
        Put16(b, std::uint32_t(r) * 257);
        Put16(b, std::uint32_t(g) * 257);
        Put16(b, std::uint32_t(bl) * 257);
    };
    entry(2, 0, 255, 0);
    entry(0, 255, 0, 0);
    entry(1, 0, 0, 0);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST(ColourIcons, MaskedDrawingAtEveryDepth) {
    // Each pixel is one nibble, high nibble first: 0x01 0x20 is red, black, green, red and 0x21
    // 0x00 is green, black, red, red. Mask 0xE0 is 1110, so the fourth pixel of the first row lets
    // the blue background through.
    Bytes icon = MakeCicn(4, 0xE0, 0xF0, {0x01, 0x20, 0x21, 0x00});
    Rect bounds;
    ASSERT_TRUE(GetCIconBounds(icon.data(), icon.size(), bounds));
    EXPECT_EQ(bounds, (Rect{0, 0, 4, 2}));
    for (int depth : {32, 8, 4}) {
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
        test::Port port(5, 3, depth);
        port.surface->Clear(port.surface->ValueOfColor(gfx::Rgb(0, 0, 255)));
        ASSERT_TRUE(PlotCIcon({1, 1, 5, 3}, icon.data(), icon.size(), port.dc, 0)) << depth;
        const gfx::ColorRef red = gfx::Rgb(255, 0, 0), black = 0, green = gfx::Rgb(0, 255, 0), blue = gfx::Rgb(0, 0, 255);
        const gfx::ColorRef want[2][4] = {{red, black, green, blue}, {green, black, red, red}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(port.surface->GetColor(1 + x, 1 + y), want[y][x]) << depth << ":" << x << "," << y;
        EXPECT_EQ(port.surface->GetColor(0, 0), blue);
    }
    Grfx::ResetGraphics();
}

TEST(ColourIcons, ModesAndRefusals) {
    Bytes icon = MakeCicn(4, 0xF0, 0xF0, {0x01, 0x20, 0x21, 0x00});
    test::Port port(4, 2);
    auto grey = CIconToBitmaps(icon.data(), icon.size(), port.dc, 3, false);
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->color->GetColor(0, 0), gfx::Rgb(63, 63, 63));     // red: 255/4
    EXPECT_EQ(grey->color->GetColor(2, 0), gfx::Rgb(127, 127, 127));  // green: 255/2
    auto selected = CIconToBitmaps(icon.data(), icon.size(), port.dc, 0x80, true);
    ASSERT_TRUE(selected.has_value());
    // Selection darkens to three quarters: 255 * 3 / 4 = 191.
    EXPECT_EQ(selected->color->GetColor(0, 0), gfx::Rgb(191, 0, 0));
    EXPECT_EQ(selected->mask->Width(), 16);  // mask row bytes x 8
    // Pixel size 16 gives nothing; the drawing layer then draws the system icon.
    Bytes deep = MakeCicn(16, 0xF0, 0xF0, std::vector<std::uint8_t>(16, 0), 8);
    EXPECT_FALSE(CIconToBitmaps(deep.data(), deep.size(), port.dc, 0, true).has_value());
    MemoryResources res;
    res.byId[{FourCC("cicn"), 300}] = deep;
    Icon sys;
    sys.image = std::make_shared<gfx::Surface>(32, 32, 32);  // black image, mask all clear: a black square
    sys.mask = std::make_shared<gfx::Surface>(32, 32, 1);
    res.icons[300] = sys;
    // Grfx is handed the address of a local, so it has to be cleared before the test returns. The
    // checks up to that point are EXPECTs, which do not leave the function early.
    Grfx::SetResources(&res);
    test::Port big(40, 40);
    // The 32-pixel system icon in a 40-pixel rectangle starts at (40 - 32) / 2 = 4.
    Grfx::PlotIconID({0, 0, 40, 40}, -300, 0);
    EXPECT_EQ(big.surface->GetColor(4, 4), gfx::Rgb(0, 0, 0));
    EXPECT_EQ(big.surface->GetColor(3, 3), gfx::Rgb(255, 255, 255));  // centred: 4..35
    Rect r;
    // The bounds still come from the colour icon, although its pixels could not be drawn. An id
    // without an icon answers 32 x 32.
    Grfx::GetIconRect(r, 300);
    EXPECT_EQ(r, (Rect{0, 0, 4, 2}));
    Grfx::GetIconRect(r, 301);
    EXPECT_EQ(r, (Rect{0, 0, 32, 32}));
    Grfx::SetResources(nullptr);
    // Truncated icons are refused, never read past their end.
    for (std::size_t n = 0; n < icon.size(); ++n)
        EXPECT_FALSE(CIconToBitmaps(icon.data(), n, port.dc, 0, true).has_value()) << n;
    // The embossed look: face colour with shadow on the image.
    test::Port emb(4, 2);
    EXPECT_TRUE(PlotCIcon({0, 0, 4, 2}, icon.data(), icon.size(), emb.dc, 4));
    // This pixel is red in the icon and comes out as face colour; the one checked next is black
    // and comes out as shadow.
    EXPECT_EQ(emb.surface->GetColor(3, 1), gfx::GetSysColor(gfx::kColorBtnFace));
    EXPECT_EQ(emb.surface->GetColor(1, 0), gfx::GetSysColor(gfx::kColorBtnShadow));
}

}  // namespace
}  // namespace tw::framework
