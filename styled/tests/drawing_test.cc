// The editor drawn headless into a surface through the drawing layer, with
// one font file for every face so that pictures are the same everywhere.
#include <gtest/gtest.h>

#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/DeviceContext.h"
#include "tw/platform/gfx/System.h"
#include "tw/styled/CStyledEditor.h"
#include "tw/styled/GrfxMeasurer.h"

namespace tw::styled {
namespace {

namespace gfx = tw::platform::gfx;
namespace Grfx = tw::framework::Grfx;
constexpr const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The editor is held by pointer because it is built in SetUp, after the font file, the palette,
// the fonts and the global device context are in place.
struct DrawingTest : ::testing::Test {
    gfx::SurfacePtr surface = std::make_shared<gfx::Surface>(240, 80, 32);
    gfx::DeviceContext dc{surface};
    GrfxMeasurer measurer;
    std::unique_ptr<CStyledEditor> ed;
    void SetUp() override {
        gfx::fonts::UseOnlyFile(kTestFont);
        gfx::ResetSysColors();
        Grfx::ResetGraphics();
        Grfx::BuildPalette();
        Grfx::InitFonts();
        tw::framework::gDC = &dc;
        ed = std::make_unique<CStyledEditor>(measurer);
        ed->SetBounds(0, 0, 240, 80);
    }
    // These settings are global and would carry over into later tests. The device context belongs
    // to the fixture, so gDC would dangle if it were left set.
    void TearDown() override {
        ed.reset();
        tw::framework::gDC = nullptr;
        Grfx::ResetGraphics();
        gfx::fonts::UseOnlyFile("");
        gfx::ResetSysColors();
    }
    // Draws on a white surface and answers its pixels, one character each: '#' ink, '.' white.
    std::string Shot() {
        surface->Clear(surface->ValueOfColor(gfx::Rgb(255, 255, 255)));
        ed->Draw(dc);
        std::string out;
        // Pixels go out row by row, so the pixel at x 3, y 2 of the 240-wide surface is character
        // 483. The tests index shots the same way.
        for (std::int32_t y = 0; y < surface->Height(); ++y)
            for (std::int32_t x = 0; x < surface->Width(); ++x)
                out += surface->GetColor(x, y) == gfx::Rgb(255, 255, 255) ? '.' : '#';
        return out;
    }
    static long Ink(const std::string& shot) { return long(std::count(shot.begin(), shot.end(), '#')); }
    void Type(const std::string& s) {
        for (char c : s) ed->DoKey(std::uint8_t(c), 0, false, false);
    }
};

TEST_F(DrawingTest, TypedTextIsDrawnInsideItsLine) {
    ed->SetActive(false);  // no caret
    Type("Hello world");
    std::string shot = Shot();
    // Without some ink the loop below would have nothing to check and would pass on a blank
    // picture.
    ASSERT_GT(Ink(shot), 50);
    const LineRec& line = ed->Layout().Lines()[0];
    for (std::int32_t y = 0; y < surface->Height(); ++y)
        for (std::int32_t x = 0; x < surface->Width(); ++x)
            if (shot[y * surface->Width() + x] == '#') {
                ASSERT_LT(y, +line.bottom) << x << "," << y;
                ASSERT_GE(x, line.left) << x << "," << y;
            }
}

TEST_F(DrawingTest, BoldIsHeavierAndUndoGivesThePictureBack) {
    ed->SetActive(false);
    Type("Styled text");
    std::string plain = Shot();
    ed->SelectAll();
    ed->DoCommand(EditCommand::kFace, kFaceBold);
    // Collapsing the selection first means the shots compare the text's own pixels, without a
    // highlighted range.
    ed->SetSelection(0, 0);
    std::string bold = Shot();
    EXPECT_GT(Ink(bold), Ink(plain));
    // Outline is drawn as bold.
    ed->SelectAll();
    ed->DoCommand(EditCommand::kFace, kFaceBold);
    ed->DoCommand(EditCommand::kFace, kFaceOutline);
    ed->SetSelection(0, 0);
    EXPECT_EQ(Shot(), bold);
    // One undo for each of the three face commands. The typing is an older step and stays.
    ed->UndoTextAction();
    ed->UndoTextAction();
    ed->UndoTextAction();
    ed->SetSelection(0, 0);
    EXPECT_EQ(Shot(), plain);
}

TEST_F(DrawingTest, SpecialCharactersShowOnlyWhenAsked) {
    ed->SetActive(false);
    Type("a\tb");
    ed->DoKey('\r', kVkReturn, false, false);
    std::string plain = Shot();
    ed->DoKey(17, 'Q', false, true);
    ed->DoKey('d', 'D', false, false);
    EXPECT_GT(Ink(Shot()), Ink(plain));
    ed->DoKey(17, 'Q', false, true);
    ed->DoKey('d', 'D', false, false);
    // Equality with the first shot also shows that neither 'd' was typed into the text.
    EXPECT_EQ(Shot(), plain);
}

TEST_F(DrawingTest, SelectionAndCaretAreInverted) {
    Type("Select me");
    ed->SetActive(true);
    ed->SetSelection(0, 0);
    std::string caret = Shot();
    ed->SetActive(false);
    std::string none = Shot();
    // Ink grows by the full line height only if the column under the caret was white, since
    // inverting ink to white would lower the count. The line's top is 0, so its bottom is its
    // height.
    EXPECT_EQ(Ink(caret) - Ink(none), +ed->Layout().Lines()[0].bottom);  // a one-pixel caret the line's height
    ed->SetActive(true);
    ed->SetSelection(0, 6);
    std::string selected = Shot();
    const LineRec& line = ed->Layout().Lines()[0];
    std::int32_t x6 = ed->Layout().XOfOffset(0, 6);
    long inverted = 0;
    // A pixel counts when exactly one of the two shots has it white. A grey one would be '#' in
    // both, so the full area is reached only when the text is drawn without intermediate shades.
    for (std::int32_t y = line.top; y < line.bottom; ++y)
        for (std::int32_t x = line.left; x < x6; ++x)
            inverted += selected[y * surface->Width() + x] != none[y * surface->Width() + x];
    EXPECT_EQ(inverted, long(x6 - line.left) * (+line.bottom - +line.top));
}

}  // namespace
}  // namespace tw::styled
