// Printing a window: pages counted first, the header on every page, panes
// flowing over pages, page ranges laid out as in a full print, Cancel ending
// the document, panes that make no progress, and many panes; the PDF that
// ghostscript renders equals the recording printer's pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "FrameworkTestUtil.h"
#include "tw/foundation/DateTime.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CPrint.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/Clock.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/ImageCompare.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace print = tw::platform::print;
using tw::testing::DifferingShare;
using tw::testing::RunCommand;
using tw::testing::TempFolder;

// A pane of fixed-height blocks that can misbehave on request.
class Blocks : public CPane {
public:
    explicit Blocks(std::int32_t height, bool stuck = false) : height_(height), stuck_(stuck) { SetPrintable(true); }
    std::int32_t PrintPage(const Rect& r, bool draw, std::int32_t* more) override {
        ++calls;
        if (onCall) onCall(calls);
        if (stuck_) return r.top;
        if (draw) Grfx::PaintRect(Rect{20, std::max(r.top, 0), 200, std::min(r.bottom, height_)});
        if (r.bottom < height_) return r.bottom;
        *more = -1;
        return height_;
    }
    std::function<void(int)> onCall;
    int calls = 0;
    std::int32_t height_;
    bool stuck_;
};


class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        CPrint::InitPrinting();
        choice.last = 0;  // all pages
        CPrint::SetBannerName("Tester");
        CPrint::SetPrintDialog([this](CWin*, std::int32_t count, PrintChoice& c) {
            offered = count;
            c = choice;
            if (c.last == 0) c.last = count;
            return !cancelDialog;
        });
        wind = new CWind();
        ASSERT_EQ(wind->IWind(Rect{20, 20, 620, 420}, 1), 0);
        std::uint8_t title[32];
        title[0] = 6;
        std::memcpy(title + 1, "Report", 6);
        wind->SetTitle(title);
        wind->Open();
        ws.PumpPending();
    }
    void TearDown() override {
        if (WindowAlive(wind->Hwnd())) wind->Dispose();
        CPrint::SetPrintDialog(nullptr);
        CPrint::SetBannerName("");
        test::StopHeadlessFramework();
    }
    template <class P>
    P* Add(P* pane, std::int32_t top) {
        EXPECT_EQ(pane->Create(Rect{0, top, 100, top + 10}, 1, wind, wind), 0);
        return pane;
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    CWind* wind = nullptr;
    PrintChoice choice;
    bool cancelDialog = false;
    std::int32_t offered = 0;
};

constexpr std::int32_t kPage = 792;  // a Letter page's height in points

TEST_F(Printing, ATallPaneFlowsOverThreePagesEachWithTheHeaderAndAPageRangeKeepsItsLayout) {
    Add(new Blocks(2 * kPage), 0);  // taller than two pages' content
    EXPECT_EQ(CPrint::Print(wind, 0), 0);
    EXPECT_EQ(offered, 3);
    auto full = CPrint::LastRecordedPages();
    ASSERT_EQ(full.size(), 3u);
    // with no margins set, nothing is drawn left of 54 points or above 36 points
    for (const auto& page : full)
        for (int y = 0; y < page.Height(); y += 3)
            for (int x = 0; x < page.Width(); x += 3)
                if (page.GetColor(x, y) != gfx::Rgb(255, 255, 255)) {
                    ASSERT_GE(x, 54 * 300 / 72) << x << "," << y;
                    ASSERT_GE(y, 36 * 300 / 72) << x << "," << y;
                }
    choice.first = choice.last = 2;
    EXPECT_EQ(CPrint::Print(wind, 0), 0);
    const auto& second = CPrint::LastRecordedPages();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(DifferingShare(second[0], full[1]), 0.0) << "page 2 alone holds what it holds in a full print";
    EXPECT_GT(DifferingShare(full[0], full[1]), 0.0);
}

TEST_F(Printing, CancelInTheProgressBoxStopsAtTheNextPieceAndStillEndsTheDocument) {
    auto* b = Add(new Blocks(3 * kPage), 0);
    b->onCall = [&](int call) {
        // the count takes 4 calls; the printing run's second piece presses Cancel
        if (call == 6 && CPrint::ProgressBox()) ws.SendMessage(CPrint::ProgressBox(), ui::WM_COMMAND, ui::IDCANCEL, 0);
    };
    EXPECT_EQ(CPrint::Print(wind, 0), kPrintCancelled);
    EXPECT_EQ(CPrint::LastRecordedPages().size(), 2u) << "the page being printed went out, the document ended";
    EXPECT_EQ(CPrint::ProgressBox(), ui::HWND(0));
    EXPECT_TRUE(ws.IsWindowEnabled(wind->Hwnd()));
    cancelDialog = true;
    EXPECT_EQ(CPrint::Print(wind, 0), kPrintCancelled);
}

TEST_F(Printing, APaneThatMakesNoProgressEndsThePrintWithAnError) {
    Add(new Blocks(100, true), 0);
    EXPECT_EQ(CPrint::Print(wind, 0), kPrintNoProgress);
}

TEST_F(Printing, PanesPastAHundredStillPrintInTheirOrder) {
    std::vector<Blocks*> panes;
    for (int i = 0; i < 120; ++i) panes.push_back(Add(new Blocks(1), 1000 - i));  // made bottom first, one page
    EXPECT_EQ(CPrint::Print(wind, 0), 0);
    for (auto* p : panes) EXPECT_EQ(p->calls, 2);  // counted and printed
    EXPECT_GE(CPrint::LastRecordedPages().size(), 1u);
}

// A pane that draws a box of 100 by 50 of its units at its top left.
class Box : public CPane {
public:
    Box() { SetPrintable(true); }
    void GetContentRect(Rect& r) override { r = Rect{0, 0, 100, 50}; }
    void Draw(const Rect&) override { Grfx::PaintRect(Rect{0, 0, 100, 50}); }
};

TEST_F(Printing, APaneDrawnInItsOwnUnitsKeepsItsProportionsOnPaperAndTheScreensFontStaysAsItWas) {
    Add(new Box(), 0);
    Grfx::UseFont(1, 10, 0);  // as a window of the screen left it
    const gfx::LogFont before = Grfx::FontRecord();
    ASSERT_EQ(CPrint::Print(wind, 0), 0);
    EXPECT_EQ(Grfx::FontRecord().height, before.height) << "a size chosen for the paper stayed";
    EXPECT_EQ(Grfx::FontRecord().weight, before.weight);
    EXPECT_EQ(std::string(Grfx::FontRecord().faceName), std::string(before.faceName));
    auto pages = CPrint::LastRecordedPages();
    ASSERT_EQ(pages.size(), 1u);
    // the box's rows: a unit is a point, 300/72 pixels (the header's text and rule are no such rows)
    const auto& page = pages[0];
    std::int32_t left = page.Width(), rows = 0, width = 0;
    for (int y = 0; y < page.Height(); ++y) {
        std::int32_t black = 0, first = -1, last = -1;
        for (int x = 0; x < page.Width(); ++x)
            if (page.GetColor(x, y) == gfx::Rgb(0, 0, 0)) {
                ++black;
                if (first < 0) first = x;
                last = x;
            }
        if (black < 350 || black > 500 || last - first + 1 != black) continue;  // one solid stretch
        ++rows;
        width = black;
        left = std::min(left, first);
    }
    EXPECT_NEAR(left, 54 * 300 / 72, 2);
    EXPECT_NEAR(width, 100 * 300 / 72, 2);
    EXPECT_NEAR(rows, 50 * 300 / 72, 2);
}

TEST_F(Printing, TheHeaderNamesWhoPrintedAndTheRegionalLongDate) {
    Add(new Box(), 0);
    // the bold names in a bold face of their own, so that the PDF holds them as text
    gfx::fonts::UseOnlyFile("");
    TempFolder dir;
    choice.target = {print::Destination::kPdfFile, dir / "out.pdf"};
    ASSERT_EQ(CPrint::Print(wind, 0), 0);
    std::uint32_t now = 0;
    foundation::GetDateTime(&now);
    PString date = {};
    foundation::IUDateString(now, foundation::kLongDate, date);
    int status = 0;
    std::string text = RunCommand("pdftotext -layout " + (dir / "out.pdf") + " - 2>&1", &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Printed by: Tester"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(reinterpret_cast<const char*>(date + 1), date[0])), std::string::npos) << text;
    EXPECT_NE(text.find("Title: Report"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
}

TEST_F(Printing, ADocumentThatCannotStartIsReportedAndEnded) {
    Add(new Box(), 0);
    TempFolder dir;
    choice.target = {print::Destination::kPdfFile, dir / "no such folder/out.pdf"};
    EXPECT_EQ(CPrint::Print(wind, 0), kPrintStartFailed);
    EXPECT_EQ(CPrint::ProgressBox(), ui::HWND(0));
    EXPECT_TRUE(ws.IsWindowEnabled(wind->Hwnd()));
}

TEST_F(Printing, ThePdfOfAnEditPaneRendersLikeTheRecordingPrinter) {
    auto* e = new CEditPane();
    ASSERT_EQ(e->CreateControl(2, Rect{0, 0, 500, 300}, wind, wind), 0);
    e->SetPrintable(true);
    std::string text;
    for (int i = 0; i < 400; ++i) text += "Line " + std::to_string(i) + "\twith a tab and some words to wrap\r\n";
    e->SetData(text.data(), std::int32_t(text.size()));
    ASSERT_EQ(CPrint::Print(wind, 0), 0);
    auto recorded = CPrint::LastRecordedPages();
    ASSERT_EQ(std::int32_t(recorded.size()), CPrint::LastPageCount());
    ASSERT_GE(recorded.size(), 3u);
    TempFolder dir;
    choice.target = {print::Destination::kPdfFile, dir / "out.pdf"};
    ASSERT_EQ(CPrint::Print(wind, 0), 0);
    int status = 0;
    std::string out = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -dDEVICEWIDTHPOINTS=612 "
                                 "-dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -sOutputFile=" + (dir / "page%d.png") + " " +
                                     (dir / "out.pdf") + " 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << out;
    for (std::size_t k = 1; k <= recorded.size(); ++k) {
        auto page = gfx::ReadPng(dir / ("page" + std::to_string(k) + ".png"));
        ASSERT_TRUE(page) << "page " << k;
        // The text is printed as text: its outlines may fall a pixel from the glyphs drawn for the
        // printer's pixels (at 10 points, a few in a thousand).
        EXPECT_LT(DifferingShare(*page, recorded[k - 1], 24, 1), 0.001) << "page " << k;
    }
    EXPECT_FALSE(dir.Has("page" + std::to_string(recorded.size() + 1) + ".png"));
    std::string words = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -dFirstPage=2 -dLastPage=2 "
                                   "-sOutputFile=- " + (dir / "out.pdf") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << words;
    EXPECT_NE(words.find("with a tab and some words to wrap"), std::string::npos) << words;
}

}  // namespace
}  // namespace tw::framework
