// A window with an edit pane and a list pane on a real X server (our own
// Xvfb), driven by xdotool: typing, undo and redo, copying to xclip, pasting
// what xsel offers, choosing from the list, and printing the window to a PDF
// that ghostscript renders as the recording printer drew it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "FrameworkTestUtil.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CListPane.h"
#include "tw/framework/CPrint.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowMouse.h"
#include "tw/platform/gfx/Png.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/ImageCompare.h"
#include "tw/testsupport/RunCommand.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/testsupport/XServerTest.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace print = tw::platform::print;

class PanesOnX : public test::FrameworkOnX {
protected:
    void SetUp() override {
        FrameworkOnX::SetUp();
        if (HasFatalFailure()) return;
        CPrint::InitPrinting();
        CPrint::SetBannerName("Tester");
    }
    void StopOnX() override {
        Grfx::SetMouseInput(nullptr);
        if (wind && WindowAlive(wind->Hwnd())) wind->Dispose();
        CPrint::SetPrintDialog(nullptr);
        CPrint::SetBannerName("");
    }
    std::string Text() {
        char buf[8192];
        edit->GetData(buf, sizeof buf);
        return buf;
    }
    void ClickAt(ui::HWND h, int x, int y) {
        ui::Point p = ws.ClientToScreen(h, {x, y});
        Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    }

    // The client point of the pane where the control puts the character at offset `at` (first line).
    ui::Point PointOf(std::int32_t at) {
        for (int x = 1; x < 390; ++x) {
            auto found = std::int32_t(ws.SendMessage(edit->Hwnd(), ui::EM_CHARFROMPOS, 0, std::intptr_t(x | (8 << 16))));
            if (found >= at) return {x + 1, 8};
        }
        return {389, 8};
    }

    WindowMouse mouse;
    CWind* wind = nullptr;
    CEditPane* edit = nullptr;
    CListPane* list = nullptr;
};

TEST_F(PanesOnX, TypingUndoRedoClipboardListAndAPrintedPdf) {
    wind = new CWind();
    ASSERT_EQ(wind->IWind(Rect{50, 50, 650, 450}, 1), 0);
    edit = new CEditPane();
    ASSERT_EQ(edit->CreateControl(2, Rect{10, 10, 400, 200}, wind, wind), 0);
    edit->SetPrintable(true);
    list = new CListPane();
    ASSERT_EQ(list->CreateList(kListStrings | kListBorder, Rect{410, 10, 580, 200}, wind, wind), 0);
    for (const char* s : {"red", "green", "blue"}) list->AddCString(s);
    wind->Open();
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(edit->Hwnd()); }));

    ClickAt(edit->Hwnd(), 20, 10);
    ASSERT_TRUE(Until([&] { return ws.GetFocus() == edit->Hwnd(); })) << "the click did not focus the edit pane";
    Run("xdotool type --delay 20 'hello world'");
    ASSERT_TRUE(Until([&] { return Text() == "hello world"; })) << Text();

    Run("xdotool key ctrl+z");
    ASSERT_TRUE(Until([&] { return Text().empty(); })) << "undo: " << Text();
    edit->DoCommand(16);
    EXPECT_EQ(Text(), "hello world") << "redo";

    edit->SelectAll();
    edit->Copy();
    EXPECT_EQ(Run("xclip -selection clipboard -o"), "hello world");
    Run("printf ' pasted' | xsel -b -i");
    // Until the pane has heard that xsel took the clipboard it pastes its
    // own copy: each try replaces what the last one pasted.
    ASSERT_TRUE(Until([&] {
        edit->SetSelection(11, std::int32_t(Text().size()));
        edit->Paste();
        return Text() == "hello world pasted";
    })) << Text();

    std::int32_t h = list->GetItemHeight();
    ClickAt(list->Hwnd(), 20, h + h / 2);
    std::int32_t chosen = -1;
    ASSERT_TRUE(Until([&] { return list->GetSelection(&chosen, 1) == 1 && chosen == 1; }));

    // three pages of text print to a PDF that renders as the recording printer drew it
    std::string text;
    for (int i = 0; i < 150; ++i) text += "Line " + std::to_string(i) + " of the report\r\n";
    edit->SetData(text.data(), std::int32_t(text.size()));
    print::PrinterTarget target{print::Destination::kRecording, ""};
    CPrint::SetPrintDialog([&](CWin*, std::int32_t count, PrintChoice& c) {
        c.first = 1;
        c.last = count;
        c.target = target;
        return true;
    });
    ASSERT_EQ(CPrint::Print(wind, 0), 0);
    ASSERT_EQ(CPrint::LastPageCount(), 3);
    auto recorded = CPrint::LastRecordedPages();
    testing::TempFolder dir;
    target = {print::Destination::kPdfFile, dir / "window.pdf"};
    ASSERT_EQ(CPrint::Print(wind, 0), 0);
    int status = 0;
    std::string out = testing::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -dDEVICEWIDTHPOINTS=612 "
                                          "-dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -sOutputFile=" +
                                              (dir / "p%d.png") + " " + (dir / "window.pdf") + " 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(dir.Has("p3.png"));
    EXPECT_FALSE(dir.Has("p4.png"));
    auto first = gfx::ReadPng(dir / "p1.png");
    ASSERT_TRUE(first);
    // the text as outlines against its glyphs drawn for the printer's pixels
    EXPECT_LT(testing::DifferingShare(*first, recorded[0]), 0.004) << "page 1 differs from the recording printer's";
}

TEST_F(PanesOnX, DraggingTheSelectionMovesItAndControlHeldCopiesIt) {
    Grfx::SetMouseInput(&mouse);
    wind = new CWind();
    ASSERT_EQ(wind->IWind(Rect{50, 50, 650, 450}, 1), 0);
    edit = new CEditPane();
    ASSERT_EQ(edit->CreateControl(2, Rect{10, 10, 400, 200}, wind, wind), 0);
    edit->SetEditable(1);
    wind->Open();
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(edit->Hwnd()); }));
    struct Case {
        const char* keys;  // held from before the press to after the release
        std::int32_t grab;  // the character pressed: presses apart, so no two make a double click
        const char* after;
    } cases[] = {{"", 1, "world hello "}, {"ctrl", 4, "hello world hello "}};
    for (const auto& c : cases) {
        const std::string text = "hello world ";
        edit->SetData(text.data(), std::int32_t(text.size()));
        edit->TakeFocus();
        ASSERT_TRUE(Until([&] { return ws.GetFocus() == edit->Hwnd(); }));
        edit->SetSelection(0, 6);  // "hello "
        const ui::Point from = ws.ClientToScreen(edit->Hwnd(), PointOf(c.grab));
        const ui::Point to = ws.ClientToScreen(edit->Hwnd(), {PointOf(12).x + 30, 8});  // past the end of the line
        const std::string held = *c.keys ? std::string(" keydown ") + c.keys : "";
        const std::string let = *c.keys ? std::string(" keyup ") + c.keys : "";
        Run("xdotool mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) + held + " mousedown 1 mousemove " +
            std::to_string(from.x + 20) + " " + std::to_string(from.y) + " mousemove " + std::to_string(to.x) + " " +
            std::to_string(to.y) + " mousemove " + std::to_string(to.x + 2) + " " + std::to_string(to.y) +
            " mouseup 1" + let);
        EXPECT_TRUE(Until([&] { return Text() == c.after; })) << (*c.keys ? c.keys : "no keys") << ": " << Text();
    }
}

}  // namespace
}  // namespace tw::framework
