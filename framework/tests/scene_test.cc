// One picture of the drawing layer's calls, compared with a reviewed golden image.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FrameworkTestUtil.h"
#include "tw/framework/FieldDraw.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/gfx/System.h"

namespace tw::framework {
namespace {

namespace gfx = tw::platform::gfx;

TEST(Scene, DrawingCallsMatchTheGoldenImage) {
    // One named font file keeps the glyphs from depending on which fonts a machine has, since the
    // comparison allows no differing pixel.
    gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    gfx::ResetSysColors();
    Grfx::ResetGraphics();
    Grfx::BuildPalette();
    Grfx::InitFonts();
    for (int depth : {32, 8}) {
        test::Port port(220, 120, depth);
        // With the update flag text starts at the current position, so MoveTo(6, 96) below places
        // the string, and 96 is its baseline rather than its top.
        gDC->SetTextAlign(gfx::kTaBaseline | gfx::kTaUpdateCp);
        Grfx::SetForeRGB(gfx::GetSysColor(gfx::kColorBtnFace));
        Grfx::PaintRect({0, 0, 220, 120});
        // Frames 26 wide at steps of 30: style 2 spans x from 64 to 90. Only style 1 gets a true
        // fifth argument.
        for (int style = 0; style < 4; ++style) Grfx::Draw3DFrame({4 + style * 30, 4, 30 + style * 30, 30}, style, style == 1, true);
        Grfx::ForeColor(8);
        Grfx::FrameOval({130, 4, 170, 30});
        Grfx::PaintOval({175, 4, 215, 30});
        Grfx::GrayRoundRect({130, 34, 215, 50}, 10, 10);
        Grfx::FrameDotted({4, 34, 124, 50});
        FieldLook field{0, 11, nullptr};
        field.frameFlags = 0x80 | 0x08;
        Grfx::DrawFieldFrame(field, {4, 54, 124, 74}, "Field text", 10);
        FieldLook wrapped{0, 10, nullptr};
        wrapped.textFlags = 0x04 | 0x08 | 0x10;
        wrapped.style = 1;
        Grfx::DrawFieldFrame(wrapped, {130, 54, 215, 116}, "Centred text wraps in its box", 29);
        Grfx::UseFont(0, 12, 4);
        Grfx::MoveTo(6, 96);
        // The length byte 0x0E is 14: "Underlined " has 11 characters, and the accented letters
        // are one byte each.
        Grfx::DrawString(reinterpret_cast<const unsigned char*>("\x0E" "Underlined \xC9t\xE9"));
        Grfx::InvertRoundRect({4, 100, 124, 116}, 8, 8);
        std::string golden = std::string(TW_TEST_DATA) + "/scene_" + std::to_string(depth) + ".png";
        // With the variable set, the image is written first and then compared with itself, so such
        // a run finds no difference; the new picture has to be looked at.
        if (std::getenv("TW_UPDATE_GOLDEN")) { ASSERT_TRUE(gfx::WritePng(*port.surface, golden)); }
        auto want = gfx::ReadPng(golden);
        ASSERT_TRUE(want.has_value()) << golden;
        EXPECT_EQ(test::Differences(*want, *port.surface), 0) << depth;
    }
    Grfx::ResetGraphics();
    gfx::fonts::UseOnlyFile("");
}

}  // namespace
}  // namespace tw::framework
