/*
 * Checks the drawing layer by painting into memory surfaces and reading back pixels, device
 * context state and font records. Most tests share a fixture that fixes the font file, resets
 * colours, palette and fonts, and catches dialogs. A Port supplies a surface with a context that
 * becomes the current gDC, and Grfx calls draw there; tests that need two surfaces switch gDC by
 * hand. Start-up settings are tested by running a small program entry under WinMain for each INI
 * text, with results passed out through globals. Mouse calls read a scripted input instead of a
 * real pointer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FrameworkTestUtil.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Shell.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/FieldDraw.h"
#include "tw/platform/gfx/Charset.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {
namespace {

using test::Port;
namespace gfx = tw::platform::gfx;
// Text widths and line heights depend on the font, so the fixture names one file instead of
// relying on whatever is installed.
constexpr const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Grfx, the system colours, the font source and the dialog provider are process-wide, so they are
// reset both before and after each test.
class GrfxTest : public ::testing::Test {
protected:
    // The order matters: the font source and the system colours are settled before the palette and
    // the fonts are built from them.
    void SetUp() override {
        gfx::fonts::UseOnlyFile(kTestFont);
        gfx::ResetSysColors();
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
        Grfx::InitFonts();
        tw::foundation::SetDialogProvider(&dialogs);
    }
    void TearDown() override {
        // The provider is a member of this fixture, so the global pointer to it must be gone
        // before the fixture is destroyed.
        tw::foundation::SetDialogProvider(nullptr);
        Grfx::ResetGraphics();
        gfx::fonts::UseOnlyFile("");
        gfx::ResetSysColors();
    }
    // Records the dialogs instead of showing them, which lets a test read the text of a failed
    // check.
    tw::foundation::ScriptedDialogs dialogs;
};

// ---- start-up from the INI file ----

struct IniCase {
    const char* ini;
    std::int32_t resY, fontSize, editorSize;
};
// The entry function takes no arguments and returns only an exit code, so its measurements are
// left here for the test to read after WinMain returns.
std::int32_t gSeenRes, gSeenFont, gSeenEditor, gSeenHeight;
Rect gSeenScaled, gSeenBack;

int IniEntry() {
    auto desktop = std::make_shared<gfx::Surface>(8, 8, 32);
    gfx::DeviceContext dc(desktop);  // 96 dots per inch
    Grfx::InitGraphics(&dc);
    gSeenRes = Grfx::ResolutionY();
    gSeenFont = Grfx::DefaultFontSize();
    gSeenEditor = Grfx::TextEditorFontSize();
    // Size 0 is expected to act as 9 points in all the cases, whatever font sizes the INI file
    // sets.
    Grfx::TextSize(0);
    gSeenHeight = Grfx::FontRecord().height;
    gSeenScaled = Rect{-1, 1, 72, 37};
    Grfx::ScaleRectToDevice(gSeenScaled);
    // Scaled back from the device result, not from the original, so the test sees whether the
    // round trip loses anything, also for the negative edge.
    gSeenBack = gSeenScaled;
    Grfx::ScaleRectToPoints(gSeenBack);
    return 0;
}

TEST_F(GrfxTest, InitGraphicsReadsMagnificationAndSizes) {
    // The surface has 96 dots per inch, so 150 percent gives 144. A magnification of -5 and a
    // missing one both end at 72. FONTSIZE also sets the editor size when that has no key of its
    // own, but TEXTEDITORFONTSIZE leaves the default size at 10.
    const IniCase cases[] = {
        {"[TWSetup]\nMagnification=150\nFONTSIZE=12\n", 144, 12, 12},
        {"[TWSetup]\nMagnification=-5\nTEXTEDITORFONTSIZE=14\n", 72, 10, 14},
        {"[Other]\n", 72, 10, 10},
    };
    auto home = std::filesystem::path(::testing::TempDir()) / "grfx_home";
    std::filesystem::create_directories(home);
    setenv("TW_HOME", home.c_str(), 1);
    for (const IniCase& c : cases) {
        // Opening the stream truncates the file, so no key from the previous case remains.
        std::ofstream(home / "TWTEST.INI") << c.ini;
        tw::foundation::ShellProgram program{"Test", "TWTEST", "TWTEST.INI", "TWTEST.LOG", nullptr, IniEntry};
        tw::foundation::WinMain(tw::foundation::ShellArguments{}, program);
        // Each pass starts the shell anew; the reset lets the next WinMain read the changed file.
        tw::foundation::ResetShell();
        EXPECT_EQ(gSeenRes, c.resY) << c.ini;
        EXPECT_EQ(gSeenFont, c.fontSize) << c.ini;
        EXPECT_EQ(gSeenEditor, c.editorSize) << c.ini;
        // 9 points: at 72 per inch 9 pixels, plus one; at 144, 18 plus one.
        EXPECT_EQ(gSeenHeight, -(9 * c.resY / 72 + 1)) << c.ini;
        if (c.resY == 144) { EXPECT_EQ(gSeenScaled, (Rect{-2, 2, 144, 74})); }
        EXPECT_EQ(gSeenBack, (Rect{-1, 1, 72, 37})) << c.ini;
    }
    unsetenv("TW_HOME");
}

// ---- palette ----

TEST_F(GrfxTest, PaletteOrderAndIndexCache) {
    // A reference, not a copy: after the refresh further down it shows the rewritten entries.
    const auto& e = Grfx::ProgramPalette()->Entries();
    // 16 fixed colours, then a cube of 6 levels per channel in steps of 51 without black and white
    // (216 - 2 = 214), then 8 system colours: 16 + 214 + 8 = 238.
    ASSERT_EQ(e.size(), 238u);
    EXPECT_EQ(e[0], (gfx::PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(e[15], (gfx::PaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(e[16], (gfx::PaletteEntry{0, 0, 51, 0}));     // black left out of the cube
    EXPECT_EQ(e[21], (gfx::PaletteEntry{0, 51, 0, 0}));     // blue innermost
    EXPECT_EQ(e[229], (gfx::PaletteEntry{255, 255, 204, 0}));  // white left out
    // The order of these numbers is the order of entries 230 to 237. Number 5 is the seventh, so
    // the window colour sits at 236.
    const std::int32_t numbers[8] = {32, 20, 15, 16, 13, 14, 5, 8};
    for (int i = 0; i < 8; ++i) {
        gfx::ColorRef c = Grfx::GetColorByNumber(numbers[i]);
        EXPECT_EQ(e[std::size_t(230 + i)], (gfx::PaletteEntry{gfx::RedOf(c), gfx::GreenOf(c), gfx::BlueOf(c), 0}));
    }
    EXPECT_EQ(e[230], (gfx::PaletteEntry{0, 160, 160, 0}));
    // The first colour of a nibble class decides the index of the whole class.
    std::uint32_t first = Grfx::PaletteIndexOf(gfx::Rgb(0x10, 0x00, 0x00));
    EXPECT_EQ(first, 0u);  // black is nearest
    // Both colours have the high nibbles 1, 0, 0, so the second gets the cached answer without a
    // search of its own.
    EXPECT_EQ(Grfx::PaletteIndexOf(gfx::Rgb(0x1F, 0x0F, 0x0F)), first);
    EXPECT_EQ(Grfx::ProgramPalette()->NearestIndex(gfx::Rgb(0x1F, 0x0F, 0x0F)), 1u);  // grey 17 would be nearer
    // New system colours reach entries 230-237 and the cache is cleared.
    gfx::SetSysColor(gfx::kColorWindow, gfx::Rgb(1, 2, 3));
    Grfx::RefreshPaletteColors();
    EXPECT_EQ(e[236], (gfx::PaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(Grfx::PaletteIndexOf(gfx::Rgb(1, 2, 3)), 236u);  // the cache was cleared
    EXPECT_EQ(Grfx::PaletteIndexOf(gfx::Rgb(0x0F, 0x0F, 0x0F)), 236u);  // same nibble class
}

TEST_F(GrfxTest, ColourNumbersPensAndModes) {
    Port port(4, 1);
    EXPECT_EQ(Grfx::GetColorByNumber(30), gfx::GetSysColor(gfx::kColorWindow));
    EXPECT_EQ(Grfx::GetColorByNumber(31), gfx::GetSysColor(gfx::kColorWindowText));
    EXPECT_EQ(Grfx::GetColorByNumber(32), gfx::PaletteRgb(0, 160, 160));
    EXPECT_EQ(Grfx::GetColorByNumber(16), gfx::GetSysColor(16));
    Grfx::RGBForeColor(32, 0);
    EXPECT_EQ(gDC->CurrentPen().style, gfx::PenStyle::kInsideFrame);
    EXPECT_EQ(gDC->TextColor(), gfx::PaletteRgb(0, 160, 160));
    // The colour was set in palette form, as the text colour shows, but is returned as plain RGB.
    EXPECT_EQ(Grfx::GetForeRGB(), gfx::Rgb(0, 160, 160));
    // The second argument chooses the target: 0 set the pen and text colour above, 1 sets the
    // background.
    Grfx::RGBForeColor(15, 1);
    EXPECT_EQ(gDC->BkColor(), gfx::GetSysColor(15));
    Grfx::TextMode(1);
    Grfx::TextMode(7);  // ignored
    EXPECT_EQ(gDC->BkMode(), 1);
    Grfx::SetForeRGB(gfx::Rgb(255, 0, 0));
    // Left, top, width and height: this paints x = 1 and 2, so pixel 3 can show that the
    // zero-width call painted nothing.
    Grfx::PaintRectWH(1, 0, 2, 1);
    Grfx::PaintRectWH(3, 0, 0, 1);  // nothing
    EXPECT_EQ(port.surface->GetColor(1, 0), gfx::Rgb(255, 0, 0));
    EXPECT_EQ(port.surface->GetColor(3, 0), gfx::Rgb(255, 255, 255));
}

// ---- rectangles and shapes ----

TEST(Rects, OrdersAndTests) {
    EXPECT_TRUE(EmptyRect({0, 0, 0, 10}));
    EXPECT_FALSE(EmptyRect({0, 0, 1, 1}));
    // The corners may come in any order: x runs from 2 to 5 and y from 1 to 7 after sorting.
    EXPECT_EQ(Pt2Rect({5, 1}, {2, 7}), (Rect{2, 1, 5, 7}));
    Rect r{1, 2, 3, 4};
    SwapRectOrder(r);
    EXPECT_EQ(r, (Rect{2, 1, 4, 3}));
    // A ShortRect holds top before left and bottom before right, so conversion swaps each pair.
    EXPECT_EQ(ShortRectToRect(ShortRect{1, 2, 3, 4}), (Rect{2, 1, 4, 3}));
    // Values beyond 16 bits are clamped: a bottom of 40000 becomes 32767 instead of wrapping to a
    // negative number.
    EXPECT_EQ(RectToShortRect({2, 1, 4, 40000}), (ShortRect{1, 2, 32767, 4}));
}

TEST_F(GrfxTest, ShapesUseTheirBrushesAndModes) {
    Port port(8, 6);
    test::Port* keep = &port;
    (void)keep;
    Grfx::ForeColor(8);  // black pen
    Grfx::FrameRect({0, 0, 4, 3});
    EXPECT_EQ(test::Differences(*port.surface, *port.surface), 0);
    EXPECT_EQ(port.surface->GetColor(0, 0), gfx::Rgb(0, 0, 0));
    EXPECT_EQ(port.surface->GetColor(1, 1), gfx::Rgb(255, 255, 255));  // hollow
    Grfx::SetBackRGB(gfx::Rgb(0, 0, 255));
    Grfx::EraseRect({1, 1, 3, 2});
    EXPECT_EQ(port.surface->GetColor(1, 1), gfx::Rgb(0, 0, 255));
    // Row 4 lies below the frame and is still white, so inverting gives black.
    Grfx::InvertRect({0, 4, 2, 5});
    EXPECT_EQ(port.surface->GetColor(0, 4), gfx::Rgb(0, 0, 0));
    Grfx::InvertOval({4, 0, 8, 4});
    EXPECT_EQ(port.surface->GetColor(5, 1), gfx::Rgb(0, 0, 0));
    // Inverting the same oval again must restore it, which fails if a pixel is touched twice
    // within one call.
    Grfx::InvertOval({4, 0, 8, 4});
    EXPECT_EQ(port.surface->GetColor(5, 1), gfx::Rgb(255, 255, 255));
    // The inverting calls have to put the copy mode back, or later drawing would combine with what
    // is on the surface.
    EXPECT_EQ(gDC->ROP2(), gfx::kR2CopyPen);
}

TEST_F(GrfxTest, InvertFrameRectInvertsFourBandsOnce) {
    Port port(8, 8);
    Rect r{0, 0, 8, 8};
    // Inset 1 and pen size 2: the ring covers rows and columns 1 to 6 and leaves a 2 x 2 hole at 3
    // and 4. The corners show that the bands don't overlap, since a pixel inverted twice would be
    // white again.
    Grfx::InvertFrameRect(&r, 1, 2);
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) rows += port.surface->GetColor(x, y) == gfx::Rgb(0, 0, 0) ? '#' : '.';
        rows += '\n';
    }
    EXPECT_EQ(rows,
              "........\n"
              ".######.\n"
              ".######.\n"
              ".##..##.\n"
              ".##..##.\n"
              ".######.\n"
              ".######.\n"
              "........\n");
    EXPECT_TRUE(dialogs.shown().empty());
    // Each bad argument raises one dialog naming the condition that failed, here the null
    // rectangle and then the zero pen size. The valid call above raised none.
    Grfx::InvertFrameRect(nullptr, 0, 1);
    Grfx::InvertFrameRect(&r, 0, 0);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_NE(dialogs.shown()[0].text.find("prBounds!=NULL"), std::string::npos);
    EXPECT_NE(dialogs.shown()[1].text.find("PenSize>0"), std::string::npos);
}

TEST_F(GrfxTest, FrameDottedDrawnTwiceRestoresAndTilesAnySize) {
    struct Case {
        Rect r;
    } cases[] = {{{1, 1, 2, 2}}, {{2, 3, 9, 8}}, {{0, 0, 6, 6}}, {{3, 2, 4, 12}}, {{1, 0, 40, 600}}};
    for (const Case& c : cases) {
        Port port(48, 610, 8);
        // An odd pixel, so that restoring is tested on more than a uniform background; it is the
        // bottom right corner of the 6 x 6 case.
        port.surface->SetPixel(5, 5, 3);
        // A copy by value, which later drawing on the port doesn't change.
        gfx::Surface before = *port.surface;
        Grfx::FrameDotted(c.r);
        long changed = test::Differences(before, *port.surface);
        EXPECT_GT(changed, 0);
        // The frame is drawn by inversion, so the same call a second time takes it away.
        Grfx::FrameDotted(c.r);
        EXPECT_EQ(test::Differences(before, *port.surface), 0);
    }
    {
        Port port(4, 4);
        // All four sides fall on the same pixel here; a second side drawn over it would invert it
        // back to white.
        Grfx::FrameDotted({1, 1, 2, 2});  // a 1 x 1 frame: the top row only
        EXPECT_EQ(port.surface->GetColor(1, 1), gfx::Rgb(0, 0, 0));
        // The expected picture is built on the spot, white with one black pixel, so any stray dot
        // elsewhere counts as a difference.
        EXPECT_EQ(test::Differences(*port.surface, [] {
                      gfx::Surface s(4, 4, 32);
                      s.Clear(0xFFFFFF);
                      s.SetPixel(1, 1, 0);
                      return s;
                  }()),
                  0);
    }
    {
        // Taller than one pattern tile: the left column keeps alternating all the way down.
        Port port(10, 700);
        Grfx::FrameDotted({0, 0, 10, 700});
        // Even rows must be black and odd ones white without a break; a tile that restarted out of
        // step would shift the pattern.
        for (int y = 2; y < 697; ++y)
            ASSERT_EQ(port.surface->GetColor(0, y) == gfx::Rgb(0, 0, 0), y % 2 == 0) << y;
        EXPECT_EQ(port.surface->GetColor(0, 1), gfx::Rgb(255, 255, 255));
    }
}

TEST_F(GrfxTest, TransparentBitmapLeavesTheCachedBitmapAlone) {
    Port port(4, 1);
    Grfx::SetForeRGB(gfx::Rgb(0, 0, 255));
    // A blue ground, so that a pixel the bitmap leaves transparent can be told from one painted
    // white.
    Grfx::PaintRect({0, 0, 4, 1});
    auto bitmap = std::make_shared<gfx::Surface>(4, 1, 32);
    bitmap->SetPixel(0, 0, 0xFF0000);  // red
    bitmap->SetPixel(1, 0, 0xFFFFFF);  // white: transparent
    bitmap->SetPixel(2, 0, 0x00FF00);
    bitmap->SetPixel(3, 0, 0xFFFFFF);
    // The bitmap is shared with its owner, so any masking has to happen on a copy; this snapshot
    // shows whether the original was changed.
    gfx::Surface kept = *bitmap;
    Grfx::PlotBitmap({0, 0, 4, 1}, bitmap, 512, false);
    EXPECT_EQ(port.surface->GetColor(0, 0), gfx::Rgb(255, 0, 0));
    EXPECT_EQ(port.surface->GetColor(1, 0), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(port.surface->GetColor(2, 0), gfx::Rgb(0, 255, 0));
    EXPECT_EQ(port.surface->GetColor(3, 0), gfx::Rgb(0, 0, 255));
    EXPECT_EQ(test::Differences(*bitmap, kept), 0);
    // Without a bitmap: erased, framed and inverted with bit 7.
    Grfx::ForeColor(8);
    Grfx::SetBackRGB(gfx::Rgb(255, 255, 255));
    // The rectangle is one pixel high, so the black frame covers all of it, and the inversion then
    // turns it white.
    Grfx::PlotBitmap({0, 0, 4, 1}, nullptr, 0x80, false);
    EXPECT_EQ(port.surface->GetColor(1, 0), gfx::Rgb(255, 255, 255));
}

// ---- text ----

TEST_F(GrfxTest, FontChangesAreDeferredAndRealisedOnce) {
    Port port(200, 40);
    // The first byte is the length, 11. The literal is split because 'D' and 'e' are hex digits
    // and would otherwise be read as part of the escape.
    unsigned char face[] = "\x0B" "DejaVu Sans";
    GlobalFontMapper()->AddFont(face, -1, 7, gfx::kVariablePitch);
    Grfx::TextFont(7);
    Grfx::TextSize(12);
    Grfx::TextFace(1 | 4);
    EXPECT_TRUE(Grfx::FontRecordDirty());
    EXPECT_STREQ(Grfx::FontRecord().faceName, "DejaVu Sans");
    // 12 points at 72 per inch give 12 pixels, plus one; the minus sign is part of the record's
    // convention, as in the start-up test.
    EXPECT_EQ(Grfx::FontRecord().height, -13);
    EXPECT_EQ(Grfx::FontRecord().weight, 700);
    EXPECT_EQ(Grfx::FontRecord().underline, 1);
    // A new face replaces the earlier one instead of adding to it: the weight drops from 700 to
    // 100.
    Grfx::TextFace(8);
    EXPECT_EQ(Grfx::FontRecord().weight, 100);
    // Measuring needs a real font, so this call realises the pending changes and clears the dirty
    // mark.
    std::int32_t w = Grfx::TextWidth("Hello", 5);
    EXPECT_FALSE(Grfx::FontRecordDirty());
    gfx::FontPtr realised = gDC->CurrentFont();
    EXPECT_EQ(realised->Logical().height, -13);
    EXPECT_EQ(Grfx::TextWidth("Hello", 5), w);
    EXPECT_EQ(gDC->CurrentFont(), realised);  // no new font without a change
    Grfx::TextFont(99);                      // unknown: the mapper's font 1
    // Room for the length byte and the longest name it can describe, 255 characters.
    unsigned char one[256];
    GlobalFontMapper()->GetFontName(CFontMapper::kFirst, 1, one, nullptr);
    EXPECT_EQ(std::string(Grfx::FontRecord().faceName), std::string(reinterpret_cast<char*>(one + 1), one[0]));
    // A port pushed later gets the realised font at its first text operation.
    Port second(10, 10);
    Grfx::DrawChar('x');
    // Still 12 points: asking for font 99 changed the face but not the size.
    EXPECT_EQ(gDC->CurrentFont()->Logical().height, -13);
    FontInfo fi;
    std::int32_t lh = Grfx::UseFont(7, 10, 0x81);
    EXPECT_EQ(lh, Grfx::GetFontInfo(fi));
    EXPECT_EQ(fi.lineHeight, fi.ascent + fi.descent);
    EXPECT_EQ(Grfx::UsedFontInfo().lineHeight, lh);
    // The low bit of 0x81 means bold here, as it did in TextFace above.
    EXPECT_EQ(Grfx::FontRecord().weight, 700);
}

TEST_F(GrfxTest, DrawTextAdvancesThePenAndHonoursComposition) {
    Port port(200, 40);
    Grfx::MoveTo(10, 20);
    Grfx::DrawString(reinterpret_cast<const unsigned char*>("\x03" "abc"));
    Point pen;
    Grfx::GetPen(pen);
    // The pen moves right by the width of the text and stays on its baseline.
    EXPECT_EQ(pen, (Point{10 + Grfx::TextWidth("abc", 3), 20}));
    int handed = 0;
    Grfx::SetCompositionHandler([&](const char*, std::int32_t n) {
        handed += n;
        // Returning true claims the text: the handler has got all three characters and nothing may
        // be drawn.
        return true;
    });
    gfx::Surface before = *port.surface;
    Grfx::DrawText("xyz", 3);
    EXPECT_EQ(handed, 3);
    EXPECT_EQ(test::Differences(before, *port.surface), 0);
    // The handler refers to a local variable, so it must be removed before the test ends, and also
    // before the drawing below, which it would swallow.
    Grfx::SetCompositionHandler(nullptr);
    // Aligned text: alignment 2 draws like 0 (left).
    Port a(120, 40), b(120, 40);
    // Port b was made last, so the context is chosen by hand before each of the two drawings.
    gDC = &a.dc;
    Grfx::DrawTextAligned("left side", 9, {0, 0, 100, 40}, 2);
    gDC = &b.dc;
    Grfx::DrawTextAligned("left side", 9, {0, 0, 100, 40}, 0);
    EXPECT_EQ(test::Differences(*a.surface, *b.surface), 0);
    // Aligned drawing must restore these flags; without them later text would not start on the
    // baseline or move the pen.
    EXPECT_EQ(gDC->TextAlign(), gfx::kTaBaseline | gfx::kTaUpdateCp);
    std::int32_t lh = gDC->GetTextMetrics().height;
    // The box is one pixel wider than "one two", so the text breaks once and takes two lines.
    EXPECT_EQ(Grfx::MeasureTextBox("one two one two", 15, {0, 0, Grfx::TextWidth("one two", 7) + 1, 100}),
              2 * lh);
}

TEST_F(GrfxTest, PixelToCharOffsetPicksCharacters) {
    Port port(10, 10);
    const char* t = "abcdef";
    std::int32_t full = Grfx::TextWidth(t, 6);
    std::int32_t px = full + 7;
    // The position goes in and the rest comes out through px: 7 pixels beyond the end yield offset
    // 6 and a rest of 7.
    EXPECT_EQ(Grfx::PixelToCharOffset(t, 6, true, px), 6);
    EXPECT_EQ(px, 7);
    std::int32_t two = Grfx::TextWidth(t, 2), three = Grfx::TextWidth(t, 3);
    px = two + 1;  // just into the third character
    // With true the character under the position counts, so one pixel into the third gives 2.
    EXPECT_EQ(Grfx::PixelToCharOffset(t, 6, true, px), 2);
    EXPECT_EQ(px, 1);
    px = three - 1;  // past the middle of the third character
    // With false the nearest boundary counts. One pixel short of the third boundary gives 3, and
    // the rest is negative because the position lies to its left.
    EXPECT_EQ(Grfx::PixelToCharOffset(t, 6, false, px), 3);
    EXPECT_EQ(px, -1);
    px = 0;
    EXPECT_EQ(Grfx::PixelToCharOffset(t, 6, false, px), 0);
}

TEST(MultiByte, ClassifiesLeadAndTrailBytes) {
    // Code page 932 has two-byte characters, so the kind of a byte depends on what stands before
    // it.
    gfx::SetHostCodePage(932);
    const char text[] = "a\x82\xA0\xB1z";  // single, double, half-width katakana, single
    EXPECT_EQ(Grfx::CharByteType(text, text), 0);
    EXPECT_EQ(Grfx::CharByteType(text, text + 1), 2);
    EXPECT_EQ(Grfx::CharByteType(text, text + 2), 3);
    EXPECT_EQ(Grfx::CharByteType(text, text + 3), 1);
    EXPECT_EQ(Grfx::NextChar(text + 1), text + 3);
    // Going back needs the start of the text, because a trail byte can't be recognised by its
    // value alone.
    EXPECT_EQ(Grfx::PrevChar(text, text + 3), text + 1);
    const char lone[] = "\x82";
    EXPECT_EQ(Grfx::NextChar(lone), lone + 1);  // never past a terminator
    // The code page is process-wide and must be put back. After that 0xA0, a trail byte before,
    // counts as a single byte.
    gfx::SetHostCodePage(0);
    EXPECT_EQ(Grfx::CharByteType(text, text + 2), 1);
}

// ---- mouse ----

TEST_F(GrfxTest, MouseCallsGoThroughTheInput) {
    ScriptedMouse mouse({{true, false, {10, 10}}, {true, false, {14, 12}}, {true, false, {19, 10}}, {false, false, {30, 30}}});
    Grfx::SetMouseInput(&mouse);
    EXPECT_TRUE(Grfx::Button());
    // The move to (14, 12) is too short, so the wait goes on to (19, 10), which makes two waits.
    EXPECT_TRUE(Grfx::WaitMouseMoved());  // 9 pixels right with the button held
    EXPECT_EQ(mouse.waits, 2);
    // Eight pixels on both axes are still not a move: the wait goes on until the release and
    // returns false.
    ScriptedMouse still({{true, false, {0, 0}}, {true, false, {8, 8}}, {false, false, {8, 8}}});
    Grfx::SetMouseInput(&still);
    EXPECT_FALSE(Grfx::WaitMouseMoved());
    ScriptedMouse swapped({{true, false, {1, 2}}}, true);
    Grfx::SetMouseInput(&swapped);
    // The script holds only the first button, which is not the primary one once the buttons are
    // swapped.
    EXPECT_FALSE(Grfx::StillDown());  // the right button is primary
    Point p;
    Grfx::GetMousePos(p);
    EXPECT_EQ(p, (Point{1, 2}));
    EXPECT_EQ(Grfx::GetDblTime(), 31u);
    swapped.resourceCursors = {200};
    // Number 200 is in the list of resource cursors and is shown as itself; 201 is not and falls
    // back to the icon cursor.
    const std::pair<int, int> cursors[] = {{1, kCursorIBeam}, {2, kCursorCross}, {3, kCursorCross}, {4, kCursorWait},
                                           {136, kCursorArrow}, {200, 200}, {201, kCursorIcon}};
    for (auto [number, shown] : cursors) {
        Grfx::SetCursorById(number);
        EXPECT_EQ(swapped.cursor, shown) << number;
    }
    Grfx::ShowMouse();
    EXPECT_EQ(swapped.shows, 1);
    // The scripted inputs are locals, so the global pointer has to be cleared before they go out
    // of scope.
    Grfx::SetMouseInput(nullptr);
}

// ---- fields ----

TEST_F(GrfxTest, FieldFontsComeFromTheParents) {
    // Zero means inherit: field takes font 5 from form but keeps its own size 14. A font of -1 is
    // not inherited and resolves to 0. With no parent to ask, orphan gets font 1 and the default
    // size.
    FieldLook root{0, 0, nullptr}, form{5, 0, &root}, field{0, 14, &form}, system{-1, 0, &form}, orphan{0, 0, nullptr};
    std::int32_t font, size;
    Grfx::ResolveFieldFont(field, font, size);
    EXPECT_EQ(font, 5);
    EXPECT_EQ(size, 14);
    Grfx::ResolveFieldFont(system, font, size);
    EXPECT_EQ(font, 0);
    EXPECT_EQ(size, 10);
    Grfx::ResolveFieldFont(orphan, font, size);
    EXPECT_EQ(font, 1);
    EXPECT_EQ(size, Grfx::DefaultFontSize());
}

TEST_F(GrfxTest, ThreeDFramesUseTheirColourNumbers) {
    Port port(10, 10);
    // Sunken: the top left edge takes colour 16 and the right edge 20, with 15 as the fill from
    // one pixel inside.
    Grfx::Draw3DFrame({0, 0, 10, 10}, 1, false, true);  // sunken
    EXPECT_EQ(port.surface->GetColor(0, 0), gfx::GetSysColor(16));
    EXPECT_EQ(port.surface->GetColor(9, 5), gfx::GetSysColor(20));
    EXPECT_EQ(port.surface->GetColor(1, 5), gfx::GetSysColor(15));
    EXPECT_EQ(port.surface->GetColor(5, 5), gfx::GetSysColor(15));
    EXPECT_EQ(gDC->TextColor(), Grfx::GetColorByNumber(31));
    Port mono(10, 10, 1);  // two bits or less: the plain frame
    Grfx::ForeColor(8);
    // On one bit per pixel the frame is drawn with the current pen, black here, and the inside
    // keeps its white.
    Grfx::Draw3DFrame({0, 0, 10, 10}, 0, false, true);
    EXPECT_EQ(mono.surface->GetColor(0, 0), gfx::Rgb(0, 0, 0));
    EXPECT_EQ(mono.surface->GetColor(5, 5), gfx::Rgb(255, 255, 255));
}

TEST_F(GrfxTest, FieldTextPasswordAndHighlight) {
    Port a(120, 30), b(120, 30);
    FieldLook pw{0, 12, nullptr};
    pw.textFlags = 0x20 | 0x02;  // password, highlighted
    gDC = &a.dc;
    // Each character of a password is drawn as an asterisk, so "secret" must match a plain field
    // holding six of them, pixel for pixel.
    Grfx::DrawFieldFrame(pw, {0, 0, 120, 30}, "secret", 6);
    FieldLook plain{0, 12, nullptr};
    plain.textFlags = 0x02;
    gDC = &b.dc;
    Grfx::DrawFieldFrame(plain, {0, 0, 120, 30}, "******", 6);
    EXPECT_EQ(test::Differences(*a.surface, *b.surface), 0);
    // Tested near the top edge, above the letters; the colour is that of number 32.
    EXPECT_EQ(a.surface->GetColor(60, 1), gfx::Rgb(0, 160, 160));  // highlighted background
}

}  // namespace
}  // namespace tw::framework
