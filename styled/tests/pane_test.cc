// The styled editor's pane over the headless window system: keys and
// characters typed through the input queue, mouse presses and drags, the
// clipboard's plain and RTF formats, undo and the change notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowMouse.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/styled/CStyledPane.h"

namespace tw::styled {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace fw = tw::framework;
using ui::InputEvent;

// A rectangle of a surface as a binary PPM (to look at the pane).
std::vector<std::uint8_t> Ppm(const gfx::Surface& s, const ui::Rect& r) {
    std::string head = "P6 " + std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + " 255\n";
    std::vector<std::uint8_t> out(head.begin(), head.end());
    for (std::int32_t y = r.top; y < r.bottom; ++y)
        for (std::int32_t x = r.left; x < r.right; ++x) {
            std::uint32_t p = s.GetPixel(x, y);
            out.insert(out.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
        }
    return out;
}

class Recorder : public fw::CCommandHandler {
public:
    int DoCommand(std::int32_t c) override {
        commands.push_back(c);
        return 1;
    }
    std::vector<std::int32_t> commands;
};

class StyledPane : public ::testing::Test {
protected:
    void SetUp() override {
        fw::test::StartHeadlessFramework();
        wind = new fw::CWind();
        ASSERT_EQ(wind->IWind(fw::Rect{20, 20, 620, 420}, 1), 0);
        wind->Open();
        ws.PumpPending();
        pane = MakePane(fw::Rect{10, 10, 300, 200});
    }
    void TearDown() override {
        if (fw::WindowAlive(wind->Hwnd())) wind->Dispose();
        fw::test::StopHeadlessFramework();
    }
    CStyledPane* MakePane(const fw::Rect& r) {
        auto* p = new CStyledPane();
        EXPECT_EQ(p->CreateControl(5, r, wind, &rec), 0);
        p->TakeFocus();
        ws.SetFocus(p->Hwnd());
        ws.PumpPending();
        return p;
    }
    void Key(int vk, std::uint8_t ch = 0) {
        ws.QueueInput({InputEvent::kKeyDown, {}, 0, vk, ch});
        ws.QueueInput({InputEvent::kKeyUp, {}, 0, vk, ch});
        ws.PumpPending();
    }
    void Type(const std::string& s) {
        for (char c : s) {
            auto u = static_cast<unsigned char>(c);
            Key(c == '\r' ? ui::VK_RETURN : c == '\t' ? ui::VK_TAB : std::toupper(u), u);
        }
    }
    void ShiftKey(int vk) {
        ws.QueueInput({InputEvent::kKeyDown, {}, 0, ui::VK_SHIFT, 0});
        Key(vk);
        ws.QueueInput({InputEvent::kKeyUp, {}, 0, ui::VK_SHIFT, 0});
        ws.PumpPending();
    }
    // The screen point at the middle of the caret's rectangle when it stands at offset.
    ui::Point PointOf(std::int32_t offset) {
        CStyledEditor& ed = pane->Editor();
        std::int32_t a = ed.Anchor(), c = ed.Caret();
        ed.SetSelection(offset, offset);
        std::int32_t l = 0, t = 0, r = 0, b = 0;
        pane->PushDC();
        ed.CaretRect(l, t, r, b);
        pane->PopDC();
        ed.SetSelection(a, c);
        return ws.ClientToScreen(pane->Hwnd(), {l, (t + b) / 2});
    }
    std::string Text() { return pane->Editor().Text(); }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    fw::CWind* wind = nullptr;
    CStyledPane* pane = nullptr;
    Recorder rec;
};

TEST_F(StyledPane, TypedKeysEditTheTextAndTheChainHearsOfTheFirstChangeOnce) {
    struct Step {
        std::string typed;
        std::vector<int> keys;  // virtual keys after the typing
        std::string text;
        std::int32_t caret;
    } steps[] = {
        {"Hello\rworld", {}, "Hello\rworld", 11},
        {"", {ui::VK_BACK, ui::VK_BACK}, "Hello\rwor", 9},
        {"", {ui::VK_HOME}, "Hello\rwor", 6},
        {"big ", {}, "Hello\rbig wor", 10},
        {"", {ui::VK_UP, ui::VK_END, ui::VK_DELETE}, "Hellobig wor", 5},
    };
    for (const auto& s : steps) {
        Type(s.typed);
        for (int vk : s.keys) Key(vk);
        EXPECT_EQ(Text(), s.text) << s.typed;
        EXPECT_EQ(pane->Editor().Caret(), s.caret) << s.typed;
    }
    EXPECT_EQ(rec.commands, (std::vector<std::int32_t>{fw::kCmdEditorChanged}));
    ShiftKey(ui::VK_LEFT);
    ShiftKey(ui::VK_LEFT);
    EXPECT_EQ(pane->Editor().Anchor(), 5);
    EXPECT_EQ(pane->Editor().Caret(), 3);
    Type("p!");
    EXPECT_EQ(Text(), "Help!big wor");
    // typing, then each deletion, undo one at a time back to the typed text
    pane->Undo();
    EXPECT_EQ(Text(), "Hellobig wor");
    char buf[8];
    EXPECT_EQ(pane->GetData(buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf), "Hellobi");
    EXPECT_EQ(pane->GetDataLength(), 12);
}

TEST_F(StyledPane, CtrlQThenOPaintsThroughAKeptBitmapAndSwitchesItOffAgain) {
    ASSERT_FALSE(pane->Offscreen());
    Type("first");
    Key('Q', 17);
    Key('O', 'o');
    EXPECT_EQ(Text(), "first") << "the diagnostic keys went into the text";
    ASSERT_TRUE(pane->Offscreen());
    ASSERT_NE(pane->KeptBitmap(), nullptr) << "the pane was not painted through its bitmap";
    ui::Rect client = ws.GetClientRect(pane->Hwnd());
    EXPECT_EQ(pane->KeptBitmap()->Width(), client.Width());
    // typing goes on showing: what the screen shows is what the kept bitmap holds
    Type(" second");
    auto shown = [&] {
        ui::Point o = ws.ClientToScreen(pane->Hwnd(), {0, 0});
        gfx::Surface screen = ws.Snapshot();
        long ink = 0, differ = 0;
        for (int y = 0; y < client.Height(); ++y)
            for (int x = 0; x < client.Width(); ++x) {
                std::uint32_t p = screen.GetPixel(o.x + x, o.y + y) & 0xFFFFFF;
                ink += p != 0xFFFFFF;
                std::uint32_t k = pane->KeptBitmap()->GetPixel(x, y) & 0xFFFFFF;
                differ += p != k;
            }
        return std::pair<long, long>{ink, differ};
    };
    auto [ink, differ] = shown();
    EXPECT_GT(ink, 100) << "no text on the screen";
    EXPECT_EQ(differ, 0) << "the screen and the kept bitmap differ";
    // a new text (SetData makes a new editor) keeps the setting
    ASSERT_EQ(pane->SetData("third", 5), 5);
    ws.PumpPending();
    EXPECT_TRUE(pane->Offscreen());
    EXPECT_TRUE(pane->Editor().Offscreen());
    Key('Q', 17);
    Key('O', 'o');
    EXPECT_FALSE(pane->Offscreen());
    EXPECT_EQ(pane->KeptBitmap(), nullptr);
    EXPECT_EQ(Text(), "third");
}

TEST_F(StyledPane, ClicksPlaceTheCaretDoubleClicksSelectAWordAndDragsExtend) {
    ASSERT_EQ(pane->SetData("alpha beta\rgamma delta", 22), 22);
    EXPECT_FALSE(pane->IsModified());
    ui::Point p = PointOf(14);
    ws.QueueInput({InputEvent::kButtonDown, p});
    ws.QueueInput({InputEvent::kButtonUp, p});
    ws.PumpPending();
    EXPECT_EQ(pane->Editor().Anchor(), 14);
    EXPECT_EQ(pane->Editor().Caret(), 14);
    ws.QueueInput({InputEvent::kButtonDown, p});
    ws.QueueInput({InputEvent::kButtonUp, p});
    ws.PumpPending();
    std::int32_t s = 0, e = 0;
    pane->Editor().GetOrderedSelection(s, e);
    EXPECT_EQ(Text().substr(std::size_t(s), std::size_t(e - s)), "gamma ");  // a word and the blanks after it
    // a drag from "beta" to the middle of "delta", a moment later so it is no double click
    ui::Point from = PointOf(6), to = PointOf(19);
    ws.QueueInput({InputEvent::kButtonDown, from, 0, 0, 0, 1000});
    ws.QueueInput({InputEvent::kMove, to});
    ws.QueueInput({InputEvent::kButtonUp, to});
    ws.PumpPending();
    EXPECT_EQ(pane->Editor().Anchor(), 6);
    EXPECT_EQ(pane->Editor().Caret(), 19);
    EXPECT_EQ(ws.GetCapture(), ui::HWND{});
}

TEST_F(StyledPane, CopyPutsPlainAndRtfOnTheClipboardAndPasteUndoesAsOneStep) {
    pane->SetData("one two", 7);
    pane->Editor().SetSelection(4, 7);
    ASSERT_EQ(pane->DoCommand(31), 1);  // Bold from the style menu
    // the pane shows its text: dark pixels inside its window, none at its far right
    ws.UpdateWindow(pane->Hwnd());
    gfx::Surface shot = ws.Snapshot();
    ui::Rect wr = ws.GetWindowRect(pane->Hwnd());
    if (const char* out = std::getenv("TW_STYLED_SHOT")) fw::test::WriteFile(out, Ppm(shot, wr));
    auto dark = [&](std::int32_t left, std::int32_t right) {
        long n = 0;
        for (std::int32_t y = wr.top + 2; y < wr.bottom - 2; ++y)
            for (std::int32_t x = left; x < right; ++x)
                if ((shot.GetPixel(x, y) & 0xFF) < 0x60) ++n;
        return n;
    };
    EXPECT_GT(dark(wr.left + 2, wr.left + 80), 20);
    EXPECT_EQ(dark(wr.right - 60, wr.right - 3), 0);
    pane->SelectAll();
    pane->Copy();
    EXPECT_EQ(ws.GetClipboardText(), "one two");
    auto rtf = ws.GetClipboardData(ws.RegisterClipboardFormat("Rich Text Format"));
    ASSERT_TRUE(rtf.has_value());
    std::string r(rtf->begin(), rtf->end());
    EXPECT_EQ(r.rfind("{\\rtf1", 0), 0u) << r;
    EXPECT_NE(r.find("\\b"), std::string::npos) << r;

    CStyledPane* other = MakePane(fw::Rect{10, 210, 300, 380});
    Type("x");
    other->Paste();
    EXPECT_EQ(other->Editor().Text(), "xone two");
    // the pasted text keeps its bold from the styled or RTF scrap
    const CStyledText& st = other->Editor().Store();
    EXPECT_EQ(st.RunStyle(st.FindRunIndex(6)).Face & 1, 1);
    EXPECT_EQ(st.RunStyle(st.FindRunIndex(2)).Face & 1, 0);
    other->Undo();
    EXPECT_EQ(other->Editor().Text(), "x");
    EXPECT_TRUE(other->Redo());
    EXPECT_EQ(other->Editor().Text(), "xone two");

    // the style menus: larger by 3, a size, a colour, each on the selection
    other->Editor().SetSelection(1, 4);
    const std::int16_t before = st.RunStyle(st.FindRunIndex(2)).Size;
    other->DoCommand(55);
    EXPECT_EQ(st.RunStyle(st.FindRunIndex(2)).Size, before + 3);
    other->DoCommand(5000 + 24);
    fw::TextStyle red;
    red.red = 200;
    other->SetTextStyle(fw::kStyleColour, &red);
    EXPECT_EQ(st.RunStyle(st.FindRunIndex(2)).Size, 24);
    EXPECT_EQ(st.RunStyle(st.FindRunIndex(2)).r, 200);
    EXPECT_EQ(st.RunStyle(st.FindRunIndex(5)).r, 0);

    // text another program put: plain only
    ws.SetClipboardText("plain");
    other->SelectAll();
    other->Paste();
    EXPECT_EQ(other->Editor().Text(), "plain");
}

// Drags run the framework's drag loop over the real windows: the mouse is read from the input queue.
class StyledDrag : public StyledPane {
protected:
    void SetUp() override {
        StyledPane::SetUp();
        fw::Grfx::SetMouseInput(&mouse);
    }
    void TearDown() override {
        fw::Grfx::SetMouseInput(nullptr);
        StyledPane::TearDown();
    }
    // A press at from, moves on the way, a rest at to and the release there. Each poll of the mouse reads
    // one event: the loops that follow the mouse read the moves one by one.
    void Drag(ui::Point from, ui::Point to) {
        ws.QueueInput({InputEvent::kButtonDown, from, 0, 0, 0, 1000});
        for (int i = 1; i <= 8; ++i)
            ws.QueueInput({InputEvent::kMove, {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8}});
        for (int i = 0; i < 4; ++i) ws.QueueInput({InputEvent::kMove, to});
        ws.QueueInput({InputEvent::kButtonUp, to});
        ws.PumpPending();
    }
    ui::Point PointIn(CStyledPane* p, std::int32_t offset) {
        CStyledPane* keep = pane;
        pane = p;
        ui::Point pt = PointOf(offset);
        pane = keep;
        return pt;
    }
    static bool Bold(CStyledPane* p, std::int32_t at) {
        const CStyledText& st = p->Editor().Store();
        return (st.RunStyle(st.FindRunIndex(at)).Face & 1) != 0;
    }
    fw::WindowMouse mouse;
};

TEST_F(StyledDrag, SelectedTextMovesOrCopiesWithItsStylesAndUndoesAsOneStep) {
    struct Case {
        const char* name;
        bool otherPane;      // dropped into a second styled pane
        bool sourceEditable;  // a read-only source offers a copy only
        std::int32_t dropAt;  // offset of the drop in the target
        std::string source, target;
        std::int32_t boldAt;  // an offset of the dropped text in the target
    } cases[] = {
        {"moved within", false, true, 17, "alpha gamma beta ", "alpha gamma beta ", 12},
        {"dropped onto itself", false, true, 8, "alpha beta gamma ", "alpha beta gamma ", 7},
        {"moved to another pane", true, true, 3, "alpha gamma ", "onebeta  two", 4},
        {"copied from a read-only pane", true, false, 0, "alpha beta gamma ", "beta one two", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(pane->SetData("alpha beta gamma ", 17), 17);
        pane->Editor().SetSelection(6, 11);  // "beta "
        ASSERT_EQ(pane->DoCommand(31), 1);    // bold
        pane->SetEditable(c.sourceEditable);
        CStyledPane* target = pane;
        if (c.otherPane) {
            target = MakePane(fw::Rect{10, 210, 300, 380});
            target->SetData("one two", 7);
        }
        pane->Editor().SetSelection(6, 11);
        Drag(PointOf(8), PointIn(target, c.dropAt));
        EXPECT_EQ(Text(), c.source);
        EXPECT_EQ(target->Editor().Text(), c.target);
        EXPECT_TRUE(Bold(target, c.boldAt));
        EXPECT_EQ(ws.GetCapture(), ui::HWND{});
        if (c.otherPane) {
            target->Undo();
            EXPECT_EQ(target->Editor().Text(), "one two");
            if (c.sourceEditable) pane->Undo();
            target->Dispose();
        } else if (c.source != "alpha beta gamma ") {
            pane->Undo();  // the move, taking away and putting back, is one step
        }
        EXPECT_EQ(Text(), "alpha beta gamma ");
        EXPECT_TRUE(Bold(pane, 7));
        pane->SetEditable(true);
    }
}

TEST_F(StyledDrag, TextTravelsBetweenTheStyledPaneAndAnEditPane) {
    auto* edit = new fw::CEditPane();
    edit->SetMultiLine(true);
    ASSERT_EQ(edit->CreateControl(6, fw::Rect{320, 10, 590, 200}, wind, &rec), 0);
    edit->SetEditable(1);
    edit->SetData("plain", 5);
    ASSERT_EQ(pane->SetData("one\rtwo three", 13), 13);
    ws.PumpPending();
    // styled to edit: the lines end with CR LF there, and the styled pane loses the moved text
    pane->Editor().SetSelection(0, 7);
    ui::Rect er = ws.GetWindowRect(edit->Hwnd());
    Drag(PointOf(2), {er.right - 20, er.bottom - 20});
    char buf[64] = {};
    edit->GetData(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "plainone\r\ntwo");
    EXPECT_EQ(Text(), " three");
    // edit to styled: the selected text moves to the point of the drop
    edit->SetSelection(0, 5);
    Drag({er.left + 4, er.top + 6}, PointOf(6));
    edit->GetData(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "one\r\ntwo");
    EXPECT_EQ(Text(), " threeplain");
    // and within the edit pane: the first line moves after the second
    edit->SetSelection(0, 5);
    Drag({er.left + 4, er.top + 6}, {er.right - 20, er.bottom - 20});
    edit->GetData(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "twoone\r\n");
}

// RTF offered by another program, as the display's drop target passes it on.
class RtfSource : public fw::CDataSource {
public:
    explicit RtfSource(std::string rtf) : rtf_(std::move(rtf)) {}
    std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t format, std::int32_t) override {
        if (format != Rtf()) return std::nullopt;
        return std::vector<std::uint8_t>(rtf_.begin(), rtf_.end());
    }
    bool QueryGetData(std::uint32_t format, std::int32_t) override { return format == Rtf(); }
    std::vector<std::uint32_t> Formats() override { return {Rtf()}; }

private:
    static std::uint32_t Rtf() { return ui::WindowSystem::Get().RegisterClipboardFormat("Rich Text Format"); }
    std::string rtf_;
};

TEST_F(StyledDrag, RtfDroppedFromAnotherProgramKeepsItsFaces) {
    ASSERT_EQ(pane->SetData("ab", 2), 2);
    RtfSource source("{\\rtf1\\ansi {\\fonttbl{\\f0 Arial;}}\\f0 x{\\b bold}y}");
    fw::CDropTarget target;
    const ui::Point at = PointOf(1);
    EXPECT_EQ(target.DragEnter(&source, 0, {at.x, at.y}, fw::kDropCopy), fw::kDropCopy);
    EXPECT_EQ(target.Drop(&source, 0, {at.x, at.y}, fw::kDropCopy), fw::kDropCopy);
    EXPECT_EQ(Text(), "axboldyb");
    EXPECT_TRUE(Bold(pane, 3));
    EXPECT_FALSE(Bold(pane, 1));
    pane->SetEditable(false);  // a read-only pane takes nothing
    EXPECT_EQ(target.DragEnter(&source, 0, {at.x, at.y}, fw::kDropCopy), fw::kDropNone);
    pane->Undo();
    EXPECT_EQ(Text(), "axboldyb");
}

}  // namespace
}  // namespace tw::styled
