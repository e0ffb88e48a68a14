/*
 * Checks font matching, text measuring, alignment, wrapping, character sets and PNG files. Fixture
 * tests pin one font file, measure a string through the context and then compare the pixels drawn,
 * or the moved pen, with that measure. Other results are held against outside tools, fontconfig's
 * fc-match and ImageMagick's convert, or against a stored image. The program therefore needs those
 * tools and the DejaVu fonts on the host.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "GfxTestUtil.h"
#include "tw/platform/gfx/Charset.h"
#include "tw/platform/gfx/Png.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::platform::gfx {
namespace {

using test::Canvas;
using test::kBlack;
using test::kWhite;

constexpr const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Returns what the command printed. The exit status is dropped, so callers judge by the output.
std::string Shell(const std::string& cmd) {
    int status = 0;
    return tw::testing::RunCommand(cmd, &status);
}

// Pins font choice to one file, so that sizes and pixels do not vary with the fonts a host would
// otherwise pick.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override { fonts::UseOnlyFile(kTestFont); }
    void TearDown() override { fonts::UseOnlyFile(""); }
    // A negative height asks for the em size and a positive one for the height of the whole cell.
    static FontPtr Make(std::int32_t height, int weight = 400, bool underline = false) {
        LogFont lf;
        lf.height = height;
        lf.weight = weight;
        lf.underline = underline;
        return Font::Create(lf);
    }
};

// The rectangle holding every pixel that is not white.
Rect Ink(const Surface& s) {
    // Starts inside out, so the first pixel found sets all four sides. A blank surface returns
    // this start value, which matches no real box.
    Rect r{s.Width(), s.Height(), 0, 0};
    for (std::int32_t y = 0; y < s.Height(); ++y)
        for (std::int32_t x = 0; x < s.Width(); ++x)
            if (s.GetColor(x, y) != kWhite) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                // Right and bottom are exclusive, hence one past the pixel.
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

TEST(FontMatching, FaceNamesResolveAsFontconfigMatchesThem) {
    for (const char* face : {"Arial", "Times New Roman", "MS Sans Serif", "Courier New"}) {
        // Fontconfig has its own weight scale: 80 is regular and 200 is bold, matching the 400 and
        // 700 passed to MatchFile.
        std::string oracle = Shell(std::string("fc-match -f '%{file}' '") + face + ":weight=80:slant=0:scalable=true'");
        ASSERT_FALSE(oracle.empty()) << face;
        EXPECT_EQ(fonts::MatchFile(face, 400, false), oracle) << face;
    }
    std::string bold = Shell("fc-match -f '%{file}' 'Arial:weight=200:slant=0:scalable=true'");
    EXPECT_EQ(fonts::MatchFile("Arial", 700, false), bold);
    auto families = fonts::Families();
    EXPECT_FALSE(families.empty());
    bool dejavuMono = false;
    // The flag stays false if the family is missing, so the check covers both its presence in the
    // list and its fixed pitch.
    for (const auto& f : families)
        if (f.name == "DejaVu Sans Mono") dejavuMono = (f.pitchAndFamily & kFixedPitch) != 0;
    EXPECT_TRUE(dejavuMono);
}

TEST_F(TextTest, HeightsAndMetricsFollowTheLogicalFont) {
    FontPtr em12 = Make(-12), cell14 = Make(14);
    const TextMetrics& m = em12->Metrics();
    EXPECT_EQ(m.height, m.ascent + m.descent);
    // Internal leading is the part of the cell beyond the em size, here 12.
    EXPECT_EQ(m.internalLeading, m.height - 12);
    EXPECT_EQ(cell14->Metrics().height, 14);  // a positive height asks for the cell height
    EXPECT_GT(m.maxCharWidth, m.aveCharWidth);
    FontPtr bold = Make(-12, 700);
    // With one file pinned, both weights draw on the same font, and the bold one is expected to
    // advance one pixel more.
    EXPECT_EQ(bold->GlyphOf('l').advance, em12->GlyphOf('l').advance + 1);
    // A face nobody has still draws with the fallback.
    fonts::UseOnlyFile("");
    LogFont lf;
    lf.height = -12;
    std::snprintf(lf.faceName, sizeof lf.faceName, "No Such Face At All");
    EXPECT_FALSE(Font::Create(lf)->FilePath().empty());
}

TEST_F(TextTest, ExtentsAlignmentAndCharacterExtra) {
    Canvas cv(120, 40, 32);
    cv.dc.SelectFont(Make(-12));
    cv.dc.SetBkMode(kTransparent);
    Size plain = cv.dc.GetTextExtent("Hill");
    cv.dc.SetTextCharacterExtra(2);
    // The extra is added after every character, the last included: 4 times 2 is 8.
    EXPECT_EQ(cv.dc.GetTextExtent("Hill").cx, plain.cx + 8);
    cv.dc.SetTextCharacterExtra(0);
    // Baseline alignment with pen update: the ink sits on the baseline and the pen advances.
    cv.dc.SetTextAlign(kTaBaseline | kTaUpdateCp);
    cv.dc.MoveTo(10, 20);
    // The position 0,0 is ignored, since kTaUpdateCp takes the point set by MoveTo.
    cv.dc.TextOut(0, 0, "Hill");
    EXPECT_EQ(cv.dc.CurrentPosition(), (Point{10 + plain.cx, 20}));
    Rect ink = Ink(*cv.surface);
    EXPECT_EQ(ink.bottom, 20);  // no descender in "Hill"
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + plain.cx);
    // Right alignment ends the run at the reference point.
    Canvas rt(120, 40, 32);
    rt.dc.SelectFont(Make(-12));
    rt.dc.SetTextAlign(kTaRight | kTaTop);
    rt.dc.SetBkColor(kBlack);
    rt.dc.TextOut(100, 5, "Hill");  // opaque: the cell is filled with the background colour
    // Black text on a black background makes the whole cell count as ink, so its box shows the
    // exact place and size of the run: it ends at 100 and starts at the top, 5.
    EXPECT_EQ(Ink(*rt.surface), (Rect{100 - plain.cx, 5, 100, 5 + plain.cy}));
}

TEST_F(TextTest, ALogicalFontUnderAScalingMappingDrawsAtTheDeviceSizeAndMeasuresInLogicalUnits) {
    // points to 300-dpi pixels, as a printed page maps them
    Canvas cv(600, 200, 32);
    cv.dc.SetMapMode(kMmAnisotropic);
    cv.dc.SetWindowExt(72, 72);
    cv.dc.SetViewportExt(300, 300);
    // The device font gets height -46, since 11 * 300 / 72 is 45.8.
    FontPtr font = Make(-11);
    cv.dc.SelectFont(font);
    cv.dc.SetBkMode(kTransparent);
    const TextMetrics& plain = font->Metrics();
    TextMetrics m = cv.dc.GetTextMetrics();
    EXPECT_NEAR(m.ascent, plain.ascent, 1);
    // Ascent and descent are rounded separately and then added, so the height may be off by more
    // than the ascent alone.
    EXPECT_NEAR(m.height, plain.height, 2);
    Size extent = cv.dc.GetTextExtent("Subtle");
    std::int32_t unscaled = 0;
    for (char c : std::string("Subtle")) unscaled += font->GlyphOf(std::uint8_t(c)).advance;
    // Glyphs at the larger size have their own rounded advances, so six of them scaled back need
    // not add up to exactly the small ones.
    EXPECT_NEAR(extent.cx, unscaled, 3);
    cv.dc.SetTextAlign(kTaBaseline | kTaUpdateCp);
    cv.dc.MoveTo(10, 30);
    cv.dc.TextOut(0, 0, "Subtle");
    EXPECT_EQ(cv.dc.CurrentPosition(), (Point{10 + extent.cx, 30})) << "the pen moves in logical units";
    // the ink stands on the baseline at 30 points, about 300/72 times the unscaled glyphs' size
    Rect ink = Ink(*cv.surface);
    // The baseline falls on device row 30 * 300 / 72 = 125.
    EXPECT_NEAR(ink.bottom, 30 * 300 / 72, 2);
    EXPECT_GE(ink.left, 10 * 300 / 72 - 1);
    EXPECT_NEAR(ink.Width(), extent.cx * 300 / 72, 12);
    // The scale is about 4.2, but capitals do not fill the whole ascent, so three times is the
    // bound that proves enlargement.
    EXPECT_GT(ink.Height(), plain.ascent * 3);
    // a listener hears the run where it stands, in logical units
    Point heard{};
    std::int32_t heardWidth = 0;
    cv.dc.SetTextListener([&](Point pen, std::string_view text, std::int32_t width) {
        EXPECT_EQ(text, "To");
        heard = pen;
        heardWidth = width;
    });
    // An empty region clips away everything, while the run is reported before clipping is applied.
    cv.dc.SelectClipRegion(Region());  // heard even where nothing is drawn
    cv.dc.MoveTo(20, 40);
    cv.dc.TextOut(0, 0, "To");
    EXPECT_EQ(heard, (Point{20, 40}));
    // Listener and extent convert the same device width, so they agree exactly and no tolerance is
    // needed.
    EXPECT_EQ(heardWidth, cv.dc.GetTextExtent("To").cx);
}

TEST_F(TextTest, DrawTextWrapsCentresAndMeasures) {
    Canvas cv(200, 100, 32);
    cv.dc.SelectFont(Make(-12));
    std::int32_t lh = cv.dc.GetTextMetrics().height;
    std::int32_t two = cv.dc.GetTextExtent("alpha beta").cx;
    // Two pixels of slack hold "alpha beta" but not a third word, which forces the break before
    // "gamma".
    Rect r{0, 0, two + 2, 100};
    EXPECT_EQ(cv.dc.DrawText("alpha beta gamma", r, kDtWordBreak | kDtCalcRect | kDtNoPrefix), 2 * lh);
    EXPECT_EQ(r.bottom, 2 * lh);
    // Measuring shrinks the right side to the widest line.
    EXPECT_EQ(r.right, two);
    Rect narrow{0, 0, 5, 100};
    // No word fits 5 pixels, so each stands on a line of its own: "alpha" ends at the line break
    // and "beta" and "gamma" are parted by wrapping.
    EXPECT_EQ(cv.dc.DrawText("alpha\r\nbeta gamma", narrow, kDtWordBreak | kDtCalcRect), 3 * lh);
    // Centred single line: the run's cell is centred both ways.
    cv.dc.SetBkMode(kOpaque);
    cv.dc.SetBkColor(kBlack);
    Rect box{20, 10, 120, 50};
    std::int32_t w = cv.dc.GetTextExtent("Tab").cx;
    // The mark is removed before measuring, so the cell is as wide as "Tab". The opaque background
    // makes that cell visible to Ink.
    cv.dc.DrawText("T&ab", box, kDtSingleLine | kDtCenter | kDtVCenter);
    EXPECT_EQ(Ink(*cv.surface), (Rect{20 + (100 - w) / 2, 10 + (40 - lh) / 2, 20 + (100 - w) / 2 + w,
                                      10 + (40 - lh) / 2 + lh}));
}

TEST_F(TextTest, TextMatchesTheGoldenImage) {
    Canvas cv(160, 44, 32);
    cv.dc.SelectFont(Make(-13));
    cv.dc.SetBkMode(kTransparent);
    cv.dc.TextOut(2, 2, "Tarnwick 0123 \xC4\xE9\x80");  // Windows-1252: A umlaut, e acute, euro
    cv.dc.SelectFont(Make(-13, 700, true));
    cv.dc.SetTextColor(Rgb(0, 0, 255));
    cv.dc.TextOut(2, 22, "Bold underlined");
    std::string golden = std::string(TW_TEST_DATA) + "/text_dejavu.png";
    // With this variable set the image is rewritten first, and the comparison below then reads
    // back what was just drawn.
    if (std::getenv("TW_UPDATE_GOLDEN")) { ASSERT_TRUE(WritePng(*cv.surface, golden)); }
    auto want = ReadPng(golden);
    ASSERT_TRUE(want.has_value());
    ASSERT_EQ(want->Width(), cv.surface->Width());
    int differing = 0;
    // Counts the differing pixels instead of stopping at the first, so a failure shows how large
    // the change is.
    for (std::int32_t y = 0; y < want->Height(); ++y)
        for (std::int32_t x = 0; x < want->Width(); ++x) differing += want->GetPixel(x, y) != cv.surface->GetPixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(Charsets, WindowsCodePageAndLeadBytes) {
    // Between 0x80 and 0x9F the code page departs from Unicode, as with the euro sign; 0xE9 maps
    // to itself.
    EXPECT_EQ(Cp1252ToUnicode(0x80), 0x20ACu);
    EXPECT_EQ(Cp1252ToUnicode(0x9F), 0x0178u);
    EXPECT_EQ(Cp1252ToUnicode(0xE9), 0xE9u);
    EXPECT_FALSE(IsLeadByte(0x82));
    SetHostCodePage(932);
    // In code page 932 lead bytes lie in two ranges, with the single-byte katakana between them,
    // so both ranges and the gap are tried.
    EXPECT_TRUE(IsLeadByte(0x82));
    EXPECT_TRUE(IsLeadByte(0xE0));
    EXPECT_FALSE(IsLeadByte(0xA0));  // half-width katakana are single bytes
    EXPECT_FALSE(IsLeadByte(0x41));
    // The code page is kept outside the test, so 932 must not stay set for later ones.
    SetHostCodePage(0);
}

TEST(PngImages, ImageMagickReadsWhatWeWriteAndWeReadWhatItWrites) {
    Canvas cv(3, 2, 8);
    // Both colours are static palette entries, so the 8-bit surface holds them exactly.
    cv.surface->SetPixel(0, 0, cv.surface->ValueOfColor(Rgb(255, 0, 0)));
    cv.surface->SetPixel(2, 1, cv.surface->ValueOfColor(Rgb(0, 0, 128)));
    std::string path = ::testing::TempDir() + "/gfx_png_test.png";
    ASSERT_TRUE(WritePng(*cv.surface, path));
    std::string ppm = Shell("convert '" + path + "' -depth 8 ppm:- 2>/dev/null");
    std::string header = "P6\n3 2\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    std::string pixels = ppm.substr(header.size());
    // Six pixels of three bytes follow the header.
    ASSERT_EQ(pixels.size(), 18u);
    for (std::int32_t i = 0; i < 6; ++i) {
        ColorRef c = cv.surface->GetColor(i % 3, i / 3);
        // Red is the first byte and blue the third, so swapped channels would show in the two
        // coloured pixels.
        EXPECT_EQ(std::uint8_t(pixels[std::size_t(i) * 3]), RedOf(c));
        EXPECT_EQ(std::uint8_t(pixels[std::size_t(i) * 3 + 2]), BlueOf(c));
    }
    std::string theirs = ::testing::TempDir() + "/gfx_png_im.png";
    // The inner quotes keep the shell from reading the brackets of the colour.
    Shell("convert -size 2x1 xc:'rgb(10,200,30)' '" + theirs + "'");
    auto s = ReadPng(theirs);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->GetColor(1, 0), Rgb(10, 200, 30));
    EXPECT_FALSE(ReadPng(path + ".missing").has_value());
}

}  // namespace
}  // namespace tw::platform::gfx
