/*
 * Checks print jobs from the outside, by their return values and by what they output. The main
 * test prints the same three pages to the recording printer and to each file format, has
 * ghostscript turn the files back into bitmaps and text, and compares both with what was drawn.
 * The others check the refusal of calls out of order, of a file that cannot be created and of a
 * queue without lp. They need no print queue, but the main one needs gs on PATH.
 */
#include "tw/platform/print/PrinterJob.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tw/platform/gfx/Png.h"
#include "tw/testsupport/ImageCompare.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"

namespace tw::platform::print {
namespace {

namespace gfx = tw::platform::gfx;
using tw::testing::DifferingShare;
using tw::testing::RunCommand;
using tw::testing::TempFolder;

// Three pages of text, shapes and a copied bitmap; page k carries "Page k of 3".
int PrintThreePages(PrinterJob& job) {
    // Any failing step gives -1, so a result of 1 means that every page and the end of the
    // document succeeded.
    if (job.StartDoc("Three pages") < 0) return -1;
    auto bitmap = std::make_shared<gfx::Surface>(40, 30, 32);
    // A checkerboard of 5-pixel squares in two colours, so that a shifted or mirrored copy would
    // show.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) bitmap->SetPixel(x, y, ((x / 5 + y / 5) & 1) ? 0xFF0000 : 0x0000FF);
    for (int k = 1; k <= 3; ++k) {
        if (job.StartPage() < 0) return -1;
        gfx::DeviceContext& dc = *job.Page();
        gfx::LogFont lf;
        // 50 pixels are 12 points at 300 dpi.
        lf.height = -50;
        dc.SelectFont(gfx::Font::Create(lf));
        dc.TextOut(225, 150, "Page " + std::to_string(k) + " of 3");
        // The bottom edge is at 700, 800 or 900 depending on k, so the pages differ in their
        // shapes as well as in their captions.
        dc.Rectangle({225, 300, 1200, 600 + 100 * k});
        dc.Ellipse({1300, 300, 2200, 900});
        auto mem = gfx::DeviceContext::CreateMemory(&dc);
        mem->SelectBitmap(bitmap);
        dc.StretchBlt(225, 1200, 400, 300, mem.get(), 0, 0, 40, 30, gfx::kSrcCopy);
        // Text that a box drawn later covers in part, and text cut by a clip.
        dc.TextOut(225, 1700, "Under a box");
        // Painted over part of the text above, so the pixels in its box no longer match those
        // saved when it was drawn and the run stays in the image.
        dc.FillRect({300, 1690, 420, 1800}, gfx::Brush{});
        dc.SaveDC();
        // Leaves a strip 30 rows high for text of height 50, so the run has to carry its clip into
        // the file to look the same.
        dc.IntersectClipRect({225, 1900, 420, 1930});
        dc.TextOut(225, 1900, "Half seen");
        dc.RestoreDC(-1);
        if (job.EndPage() < 0) return -1;
    }
    return job.EndDoc();
}


// The pages render as the recording printer drew them, and their text stays text:
// ghostscript's text extraction reads each page's words back, except those of text
// that later drawing covers, which is printed as the image drawn.
TEST(PrinterJob, PdfAndPostScriptPagesRenderAsDrawnWithTheirTextAsText) {
    // The recorded bitmaps are the reference for both file formats.
    PrinterJob recorder({Destination::kRecording, ""});
    ASSERT_EQ(PrintThreePages(recorder), 1);
    ASSERT_EQ(recorder.RecordedPages().size(), 3u);
    EXPECT_EQ(recorder.RecordedPages()[0].Width(), 2550);
    EXPECT_EQ(recorder.RecordedPages()[0].Height(), 3300);

    for (Destination kind : {Destination::kPdfFile, Destination::kPostScriptFile}) {
        TempFolder dir;
        std::string file = dir / (kind == Destination::kPdfFile ? "out.pdf" : "out.ps");
        SCOPED_TRACE(file);
        PrinterJob job({kind, file});
        ASSERT_EQ(PrintThreePages(job), 1) << job.LastError();
        int status = 0;
        // 612 by 792 points at 300 dpi gives 2550 by 3300 pixels, the size of the recorded pages.
        // %d numbers the files from 1.
        std::string out = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 "
                                     "-dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA "
                                     "-sOutputFile=" + (dir / "page%d.png") + " " + file + " 2>&1",
                                     &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_FALSE(dir.Has("page4.png")) << "more pages than printed";
        for (int k = 1; k <= 3; ++k) {
            auto page = gfx::ReadPng(dir / ("page" + std::to_string(k) + ".png"));
            ASSERT_TRUE(page) << "ghostscript rendered no page " << k;
            // A small share may differ, because ghostscript draws the text from outlines while the
            // recorded page holds the glyphs as bitmaps.
            EXPECT_LT(DifferingShare(*page, recorder.RecordedPages()[k - 1]), 0.0002) << "page " << k;
            std::string text = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -dFirstPage=" +
                                              std::to_string(k) + " -dLastPage=" + std::to_string(k) +
                                              " -sOutputFile=- " + file + " 2>&1",
                                          &status);
            ASSERT_EQ(status, 0) << text;
            EXPECT_NE(text.find("Page " + std::to_string(k) + " of 3"), std::string::npos) << "page " << k << ": " << text;
            EXPECT_EQ(text.find("Under a box"), std::string::npos) << "covered text printed as text: " << text;
            // A page's text must hold its own caption only; a run left over from an earlier page
            // would show up here.
            for (int other = 1; other <= 3; ++other)
                if (other != k) { EXPECT_EQ(text.find("Page " + std::to_string(other) + " of"), std::string::npos) << text; }
        }
        // The pages differ from each other where their drawing does.
        EXPECT_GT(DifferingShare(recorder.RecordedPages()[0], recorder.RecordedPages()[2]), 0.0);
    }
}

// The first three calls come before any StartDoc. The folder does not exist, so StartDoc then
// fails on the cairo surface and leaves a message.
TEST(PrinterJob, RefusesOutOfOrderCallsAndUnwritableFiles) {
    PrinterJob job({Destination::kPdfFile, "/nonexistent-folder/out.pdf"});
    EXPECT_EQ(job.StartPage(), -1);
    EXPECT_EQ(job.EndPage(), -1);
    EXPECT_EQ(job.EndDoc(), -1);
    EXPECT_EQ(job.StartDoc("x"), -1);
    EXPECT_FALSE(job.LastError().empty());
    PrinterJob rec({Destination::kRecording, ""});
    ASSERT_GT(rec.StartDoc("x"), 0);
    EXPECT_EQ(rec.StartDoc("again"), -1);
    ASSERT_GT(rec.StartPage(), 0);
    EXPECT_EQ(rec.StartPage(), -1);
    // Drawing code asks the context for its resolution, so it must report the printer's 300.
    EXPECT_EQ(rec.Page()->GetDeviceCaps(gfx::kCapLogPixelsX), PrinterJob::kDpi);
    EXPECT_EQ(rec.EndDoc(), 1) << "ending the document ends its open page";
    EXPECT_EQ(rec.RecordedPages().size(), 1u);
}

TEST(PrinterJob, QueueWithoutLpIsRefused) {
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    // The PATH is looked up on each StartDoc for a queue, so changing it here is enough to hide
    // lp. The refusal comes before a spool file is made.
    setenv("PATH", "/nonexistent", 1);
    PrinterJob job({Destination::kQueue, "office"});
    EXPECT_EQ(job.StartDoc("x"), -1);
    // Put back before the last check, as other tests in this process run commands through PATH.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_NE(job.LastError().find("lp"), std::string::npos);
}

}  // namespace
}  // namespace tw::platform::print
