// Forms painted headless into a surface through the drawing layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Helpers.h"
#include "tw/forms/CFormModel.h"
#include "tw/forms/CResField.h"
#include "tw/forms/CPaneBox.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/GraphicsResources.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/System.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::forms {
namespace {

namespace gfx = tw::platform::gfx;
namespace G = tw::framework::Grfx;

// Fixture for tests that paint without a window. The drawing code finds its target through the
// global gDC, so each test paints inside a window of time in which that pointer is set. Paint
// opens and closes that window itself; a test that measures text or redraws fields outside Paint
// has to set gDC to a device context of its own.
class FormPaint : public ::testing::Test {
protected:
    void SetUp() override {
        // Text widths and pixels depend on the font, so one font file is fixed before the fonts
        // are set up.
        gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        gfx::ResetSysColors();
        G::ResetGraphics();
        G::BuildPalette();
        G::InitFonts();
    }
    void TearDown() override {
        // gDC may still point to a device context on the stack of the test body, because a failed
        // ASSERT returns before the test clears it.
        framework::gDC = nullptr;
        G::ResetGraphics();
    }
    // Builds the form and paints it on a white surface of w x h.
    gfx::SurfacePtr Paint(CFormModel& m, const std::string& source, std::int32_t w, std::int32_t h) {
        std::string errors;
        const std::string f = testing::CompileForm(source, &errors);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a surface.
        EXPECT_FALSE(f.empty()) << errors;
        EXPECT_EQ(m.IByBytes(f.data(), std::uint32_t(f.size())), 0);
        auto surface = std::make_shared<gfx::Surface>(w, h, 32);
        // A known background lets the tests take a pixel that is not white as painted.
        surface->Clear(surface->ValueOfColor(gfx::Rgb(255, 255, 255)));
        gfx::DeviceContext dc(surface);
        framework::gDC = &dc;
        m.Root()->Paint();
        // dc ends with this function, so the global must not keep its address. The surface is
        // shared and lives on with the caller.
        framework::gDC = nullptr;
        return surface;
    }
    // The rectangle is half open: right and bottom are not counted, so {10, 10, 18, 18} covers 64
    // pixels.
    static long Count(const gfx::Surface& s, const Rect& r, gfx::ColorRef c) {
        long n = 0;
        for (std::int32_t y = r.top; y < r.bottom; ++y)
            for (std::int32_t x = r.left; x < r.right; ++x) n += s.GetColor(x, y) == c;
        return n;
    }
};

TEST_F(FormPaint, GaugesRulesAndHiddenBoxes) {
    G::Set3DLook(false);
    CFormModel m;
    auto s = Paint(m,
                   "form 'TWft' 1 { Bounds 0 0 200 100 Attrs 0x8000000 "
                   "CGauge { ID 1 Bounds 10 10 114 30 Value 50 Attrs 0x800 } "
                   "CRectField { ID 2 Bounds 10 40 110 41 } "
                   "CRectField { ID 3 Bounds 10 50 110 60 Attrs 0x20100 } "
                   "CLineField { ID 4 Bounds 120 10 150 40 } }",
                   200, 100);
    const gfx::ColorRef teal = gfx::Rgb(0, 160, 160);
    // Half of the inner width (104 - 4) is 50 columns of 16 rows.
    EXPECT_EQ(Count(*s, Rect{12, 12, 112, 28}, teal), 50 * 16);
    EXPECT_EQ(Count(*s, Rect{10, 50, 110, 60}, teal), 0);  // hidden
    const gfx::ColorRef white = gfx::Rgb(255, 255, 255);
    // The line field spans (120, 10) to (150, 40), so its falling diagonal passes (135, 25). At x
    // = 140 it is at y = 30, which leaves (140, 15) white.
    EXPECT_NE(s->GetColor(135, 25), white);  // on the diagonal
    EXPECT_EQ(s->GetColor(140, 15), white);
    // The look is a global setting and has to be chosen before the form is painted.
    G::Set3DLook(true);
    CFormModel again;
    auto s3 = Paint(again, "form 'TWft' 1 { Attrs 0x8000000 CRectField { ID 2 Bounds 10 40 110 41 } }", 200, 100);
    // Etched: one line in colour 16 and one in colour 20 right below it.
    EXPECT_EQ(Count(*s3, Rect{10, 40, 109, 41}, G::GetColorByNumber(16)), 99);
    // Columns 10 to 108 make 99. The field's last column, 109, is left out of both counts.
    EXPECT_EQ(Count(*s3, Rect{10, 41, 109, 42}, G::GetColorByNumber(20)), 99);
}

TEST_F(FormPaint, PictureDataOver64KDrawsAsImageMagickReadsIt) {
    tw::testing::TempFolder tmp;
    const std::string pict = tmp / "big.pict", ppm = tmp / "big.ppm";
    ASSERT_EQ(std::system(("/usr/bin/python3 " TW_TEST_DATA "/formfix.py ppm 400 300 | pnmquant 256 2>/dev/null | "
                           "ppmtopict > " + pict + " 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("convert " + pict + " " + ppm).c_str()), 0);
    // A PICT file starts with a header of 512 bytes that is not part of the picture data, so only
    // a file above this sum has more than 64 KB of data.
    ASSERT_GT(std::filesystem::file_size(pict), 65536u + 512u);
    CFormModel m;
    // an active form: an inactive one shows its pictures dimmed
    auto s = Paint(m, "form 'TWft' 1 { Attrs 0x8000800 CPictField { ID 1 Bounds 10 20 430 340 Attrs 0x800 "
                      "hMacPicture file \"" + pict + "\" } }",
                   450, 360);
    // Centred: (420 - 400) / 2 and (320 - 300) / 2 in from the field's corner.
    const std::string want = tmp.Get("big.ppm");
    int w = 0, h = 0, used = 0;
    // %n stores how many characters were read and does not add to the result, hence 2. used then
    // stands right behind the 255; one whitespace byte follows before the pixels, which is the + 1
    // below.
    ASSERT_EQ(std::sscanf(want.c_str(), "P6 %d %d 255%n", &w, &h, &used), 2);
    ASSERT_EQ(w, 400);
    // Differences are summed up and checked once, so a wrong picture gives one failure and not up
    // to 120000.
    long differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(want.data() + used + 1 + (y * w + x) * 3);
            differ += s->GetColor(20 + x, 30 + y) != gfx::Rgb(p[0], p[1], p[2]);
        }
    EXPECT_EQ(differ, 0);
}

// With the 3-D look, picture data of a field that is not active shows dimmed: a chessboard of its pixels
// keeps at most the face colour; active, or without the 3-D look, it shows as it is.
TEST_F(FormPaint, PictureDataOfAnInactiveFieldIsDimmed) {
    tw::testing::TempFolder tmp;
    const std::string pict = tmp / "white.pict";
    ASSERT_EQ(std::system(("convert -size 8x8 xc:white ppm:- | ppmtopict > " + pict + " 2>/dev/null").c_str()), 0);
    const gfx::ColorRef white = gfx::Rgb(255, 255, 255);
    // Only the root's attributes change between the first two cases. The field keeps its own 0x800
    // bit in all three, so the dimming must come from the parent being inactive.
    struct Case {
        bool look3D;
        const char* rootAttrs;
        long white;  // of the 64 pixels
    } cases[] = {{true, "0x8000800", 64}, {true, "0x8000000", 32}, {false, "0x8000000", 64}};
    for (const Case& c : cases) {
        G::Set3DLook(c.look3D);
        CFormModel m;
        auto s = Paint(m, std::string("form 'TWft' 1 { Attrs ") + c.rootAttrs +
                              " CPictField { ID 1 Bounds 10 10 18 18 Attrs 0x8000800 hMacPicture file \"" + pict +
                              "\" } }",
                       40, 40);
        // The field is 8 x 8 like the picture, so there is no margin to count: 64 white pixels
        // when shown as it is, 32 when every other one is covered.
        EXPECT_EQ(Count(*s, Rect{10, 10, 18, 18}, white), c.white) << c.look3D << " " << c.rootAttrs;
    }
    // The last case turned the global look off; later tests should not inherit that.
    G::Set3DLook(true);
}

// A pane that counts what the tree asks of it.
struct CountingPane : FormPane {
    int begun = 0, ended = 0;
    // Kept in the order of the calls, which the test relies on when it looks at the entries by
    // index.
    std::vector<Rect> invalid;
    void InvalidateFormRect(const Rect& r) override { invalid.push_back(r); }
    void BeginDrawing() override { ++begun; }
    void EndDrawing() override { ++ended; }
};

TEST_F(FormPaint, FocusMarkComesAndGoesAndRedrawsAreBracketed) {
    G::Set3DLook(true);
    // Declared before the model, so the pane is destroyed after the model that holds its address.
    CountingPane pane;
    CFormModel m(&pane);
    auto s = Paint(m, "form 'TWft' 1 { Attrs 0x8000800 CStringField { ID 1 Bounds 20 20 120 40 Attrs 0x800 h \"x\" } "
                      "CStringField { ID 2 Bounds 20 60 120 80 Attrs 0x900 } "
                      "CEnum { ID 3 Bounds 20 90 120 110 Attrs 0x800 } }",
                   200, 120);
    // Paint has cleared gDC, so drawing on the same surface again needs a new device context.
    gfx::DeviceContext dc(s);
    framework::gDC = &dc;
    const gfx::Surface before = *s;
    // Dim works as a toggle: the first call draws the mark and the second has to bring back every
    // pixel, which the comparison with the copy shows.
    m.FindField(1)->Dim();
    long changed = 0;
    for (std::int32_t y = 0; y < 120; ++y)
        for (std::int32_t x = 0; x < 200; ++x) changed += s->GetColor(x, y) != before.GetColor(x, y);
    EXPECT_GT(changed, 100);
    EXPECT_NE(s->GetColor(18, 30), before.GetColor(18, 30));  // 2 pixels outside the field
    m.FindField(1)->Dim();
    changed = 0;
    for (std::int32_t y = 0; y < 120; ++y)
        for (std::int32_t x = 0; x < 200; ++x) changed += s->GetColor(x, y) != before.GetColor(x, y);
    EXPECT_EQ(changed, 0);

    m.FindField(1)->Redraw();
    m.FindField(2)->Redraw();  // hidden: nothing
    // The counters run from the creation of the pane, so 1 also means that neither the full paint
    // nor the two Dim calls asked for a bracket.
    EXPECT_EQ(pane.begun, 1);
    EXPECT_EQ(pane.ended, 1);
    // Only the rectangles of the two Invalidate calls below should be left in the list.
    pane.invalid.clear();
    m.FindField(1)->Invalidate();
    m.FindField(3)->Invalidate();
    ASSERT_EQ(pane.invalid.size(), 2u);
    EXPECT_EQ(pane.invalid[0], (Rect{18, 18, 122, 42}));  // the sunken frame around the field
    // No frame here, but the rectangle reaches one row below the field: 110 becomes 111.
    EXPECT_EQ(pane.invalid[1], (Rect{20, 90, 120, 111}));
    framework::gDC = nullptr;
}

TEST_F(FormPaint, FitToTextKeepsTheNamedEdge) {
    // Nothing is painted here. The small surface only gives the text measuring a device context.
    auto surface = std::make_shared<gfx::Surface>(10, 10, 32);
    gfx::DeviceContext dc(surface);
    framework::gDC = &dc;
    const std::string text = "Some label";
    struct Case {
        std::uint32_t attrs;
        // With both fit flags set the left edge wins, as it does with none; kFitRight alone keeps
        // the right edge at 300 and moves the left one.
        bool keepsRight;
    } cases[] = {{0, false}, {attr::kFitRight, true}, {attr::kFitRight | attr::kFitLeft, false}};
    for (const auto& c : cases) {
        CStringField f;
        f.SetFlags(c.attrs);
        f.SetData(text.data(), std::int32_t(text.size()));
        Rect r{100, 10, 300, 40};
        ASSERT_EQ(f.FitToText(&r), 1);
        const std::int32_t w = G::TextWidth(text.data(), std::int32_t(text.size())) + 8;
        EXPECT_EQ(r.Width(), w);
        EXPECT_EQ(c.keepsRight ? r.right : r.left, c.keepsRight ? 300 : 100) << c.attrs;
        EXPECT_EQ(r.Height(), G::UsedFontInfo().lineHeight);
    }
    CCheckBox box;
    box.SetText(text.data(), std::int32_t(text.size()));
    Rect r{0, 0, 0, 0};
    box.FitToText(&r);
    EXPECT_EQ(r.Width(), G::TextWidth(text.data(), std::int32_t(text.size())) + 24);
    CPictField pict;
    // The length is passed because the data holds zero bytes. Its 16-bit words, high byte first,
    // are size 12, top 10, left 20, bottom 50 and right 100, so the frame is 80 x 40 and {5, 5}
    // grows to {85, 45}.
    const std::string data("\0\x0c\0\x0a\0\x14\0\x32\0\x64\0\xff", 12);
    ASSERT_EQ(pict.AddExtraData(key::kPicture, data.data(), 12), 0);
    r = Rect{5, 5, 6, 6};
    pict.FitToText(&r);
    EXPECT_EQ(r, (Rect{5, 5, 85, 45}));
    framework::gDC = nullptr;
}

TEST_F(FormPaint, ClientResourcesHoldTheFieldImages) {
    rezc::Compiler c;
    ASSERT_TRUE(c.CompileFile(TW_SOURCE_DIR "/resources/twclient.r"));
    // Four single images and three series of six make 22 in all.
    std::vector<int> ids{135, 9160, 9161, 9162};
    for (int base : {9120, 9180, 9140})
        for (int i = 0; i < 6; ++i) ids.push_back(base + i);
    framework::MemoryResources res;
    for (int id : ids) {
        const std::string* dib = c.Find(2, id);
        ASSERT_NE(dib, nullptr) << id;
        gfx::BitmapInfo info;
        std::size_t off;
        const framework::Bytes bytes(dib->begin(), dib->end());
        EXPECT_TRUE(G::ParseDib(bytes, info, off)) << id;
        res.dibs[id] = bytes;
    }
    // A checked box draws image 9120 + 2 from them.
    G::SetResources(&res);
    G::Set3DLook(true);
    CFormModel m;
    auto s = Paint(m, "form 'TWft' 1 { Attrs 0x8000000 CCheckBox { ID 1 Bounds 0 0 100 16 Value 1 Attrs 0x800 } }",
                   100, 20);
    // res is a local object, so the drawing layer has to let go of its address before the test
    // ends.
    G::SetResources(nullptr);
    EXPECT_GT(Count(*s, Rect{1, 1, 15, 15}, gfx::Rgb(0, 0, 0)), 10);
}

}  // namespace
}  // namespace tw::forms
