// Edit and list panes over the headless window system, the editor base, the
// line-break tables and the style-table encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FrameworkTestUtil.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CEditPane.h"
#include "tw/framework/CFontMapper.h"
#include "tw/framework/CLineBreaks.h"
#include "tw/framework/CListPane.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/StyleTableEncoder.h"
#include "tw/platform/Clock.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
using ui::InputEvent;

// The next handler of the panes: records commands and keys that reach it.
class Recorder : public CCommandHandler {
public:
    // Keeps order and repeats, so a test that compares the whole list also proves a command was
    // not sent twice.
    int DoCommand(std::int32_t c) override {
        commands.push_back(c);
        return 1;
    }
    int DoKey(std::uint8_t ch, std::uint8_t vk) override {
        // A key that gives no character is noted by its virtual key code instead, so both kinds
        // share one list.
        keys.push_back(ch ? ch : vk);
        return 1;
    }
    std::vector<std::int32_t> commands;
    std::vector<int> keys;
};

// A list that records the owner-drawn items it is asked to draw.
class DrawingList : public CListPane {
public:
    // Notes the value of each item drawn but the index of a selected one, so the two lists hold
    // different kinds of number.
    void DrawListItem(bool selected, const Rect& r, std::int32_t index, std::uint32_t data) override {
        drawn.push_back(data);
        if (selected) selectedSeen.push_back(index);
    }
    std::vector<std::uint32_t> drawn;
    std::vector<std::int32_t> selectedSeen;
};

class Panes : public ::testing::Test {
protected:
    // The framework is started first because the window is created on it; each test then begins
    // with an open window whose first messages are already handled.
    void SetUp() override {
        test::StartHeadlessFramework();
        wind = new CWind();
        ASSERT_EQ(wind->IWind(Rect{20, 20, 620, 420}, 1), 0);
        wind->Open();
        ws.PumpPending();
    }
    // A test may have disposed of the window itself, so it is disposed of only while alive, and
    // before the framework under it stops.
    void TearDown() override {
        if (WindowAlive(wind->Hwnd())) wind->Dispose();
        test::StopHeadlessFramework();
    }
    // The kind of field is chosen before the control is created. The check is an EXPECT because
    // gtest's ASSERT macros return without a value and cannot stand in a function that returns a
    // pointer.
    CEditPane* MakeEdit(bool multi, Rect r = Rect{10, 10, 300, 200}) {
        auto* e = new CEditPane();
        e->SetMultiLine(multi);
        EXPECT_EQ(e->CreateControl(5, r, wind, &rec), 0);
        return e;
    }
    // Sends text as a user would, a key down and a key up for each character. Letters carry their
    // upper-case code as the virtual key, so 'a' goes with 'A', while Return and Tab use their
    // named codes. The cast to unsigned char keeps a negative char out of toupper, where it would
    // be undefined.
    void Type(const std::string& s) {
        for (char c : s) {
            int vk = c == '\r' ? ui::VK_RETURN : c == '\t' ? ui::VK_TAB : std::toupper(static_cast<unsigned char>(c));
            ws.QueueInput({InputEvent::kKeyDown, {}, 0, vk, std::uint8_t(c)});
            ws.QueueInput({InputEvent::kKeyUp, {}, 0, vk, std::uint8_t(c)});
        }
        ws.PumpPending();
    }
    // Gives the text up to its first zero, and no more than the buffer holds, so longer texts need
    // GetData with a larger buffer.
    std::string Text(CEditPane* e) {
        char buf[4096];
        e->GetData(buf, sizeof buf);
        return buf;
    }

    // The clock is declared before the object that refers to it: members are destroyed in reverse
    // order, so the scope ends while its clock still exists.
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    CWind* wind = nullptr;
    // Handed to the panes by address as their next handler. TearDown runs before the members are
    // destroyed, so it is still there while the window is disposed of.
    Recorder rec;
};

TEST_F(Panes, SetDataMakesEveryBareCarriageReturnALineBreakAtAnyLength) {
    CEditPane* e = MakeEdit(true);
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\rb", "a\r\nb"},
        {"a\r\nb\r", "a\r\nb\r\n"},
        {std::string(300, 'x') + "\r" + std::string(300, 'y'), std::string(300, 'x') + "\r\n" + std::string(300, 'y')},
    };
    for (const auto& c : cases) {
        // The result counts the characters taken in, not those held afterwards: "a\rb" answers 3
        // though the pane then holds 4.
        EXPECT_EQ(e->SetData(c.in.data(), std::int32_t(c.in.size())), std::int32_t(c.in.size()));
        // One byte more than the text, for the terminating zero. The '?' filling would show up in
        // the comparison if that zero were not written.
        std::string got(c.out.size() + 1, '?');
        EXPECT_EQ(e->GetData(got.data(), std::int32_t(got.size())), std::int32_t(c.out.size()));
        EXPECT_EQ(got.c_str(), c.out);
        EXPECT_EQ(e->GetDataLength(), std::int32_t(c.out.size()));
    }
    e->SetData("a\rb", 3);
    EXPECT_EQ(ws.SendMessage(e->Hwnd(), ui::EM_GETLINECOUNT), 2);
    e->SetData(cases[2].in.data(), std::int32_t(cases[2].in.size()));
    // a short buffer gets as much as fits and always its terminating zero
    char small[4] = {'?', '?', '?', '?'};
    // The result leaves out the terminating zero: of 4 bytes, 3 hold text.
    EXPECT_EQ(e->GetData(small, 4), 3);
    EXPECT_EQ(std::string(small), std::string(300, 'x').substr(0, 3));
}

TEST_F(Panes, TheFirstChangeTellsTheChainOnceAndReturnFollowsTheKindOfField) {
    CEditPane* multi = MakeEdit(true);
    multi->TakeFocus();
    ws.SetFocus(multi->Hwnd());
    Type("ab");
    // Two characters were typed but one command came, because the pane was already modified when
    // the second arrived.
    EXPECT_EQ(rec.commands, (std::vector<std::int32_t>{kCmdEditorChanged}));
    Type("c\r");
    EXPECT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(Text(multi), "abc\r\n");
    // Clearing the modified state arms the notice again, so the next typed character sends a
    // second command.
    multi->ClearModified();
    Type("d");
    EXPECT_EQ(rec.commands.size(), 2u);
    // a tab types one tab
    Type("\t");
    EXPECT_EQ(Text(multi), "abc\r\nd\t");

    CEditPane* single = MakeEdit(false, Rect{10, 250, 300, 270});
    ws.SetFocus(single->Hwnd());
    // In a single-line field Return leaves no line break behind, so the letters around it end up
    // side by side.
    Type("x\ry");
    EXPECT_EQ(Text(single), "xy");
    // with a filter, Tab and Return go to the chain instead
    single->SetKeyFilter("\t\r");
    // Starts the list afresh so that only keys typed under the filter are compared. The field
    // still holds "xy", to which only the z is added.
    rec.keys.clear();
    Type("\tz\r");
    EXPECT_EQ(Text(single), "xyz");
    EXPECT_EQ(rec.keys, (std::vector<int>{'\t', '\r'}));
}

// With flag 1 the search starts at the selection, with 0 at the beginning of the text: in "ab ab"
// with the caret at 2, the first finds 3 to 5 and the second 0 to 2. A pattern running past the
// end of the text, or an empty one, is not found.
TEST_F(Panes, FindSelectsWholeMatchesWithoutRegardToCase) {
    CEditPane* e = MakeEdit(true);
    struct Case {
        const char* text;
        const char* pattern;
        int flags;
        std::int32_t selFrom;  // selection before
        int found;
        std::int32_t start, end;
    } cases[] = {
        {"xAB", "ab", 0, 0, 1, 1, 3},
        {"xabc", "abcd", 0, 0, 0, 0, 0},
        {"ab ab", "AB", 1, 2, 1, 3, 5},
        {"ab ab", "AB", 0, 2, 1, 0, 2},
        {"ab", "", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        e->SetData(c.text, std::int32_t(std::strlen(c.text)));
        e->SetSelection(c.selFrom, c.selFrom);
        // Find takes a string with its length in the first byte, so 64 bytes leave room for 63
        // characters.
        std::uint8_t pattern[64];
        foundation::CToPStrCopy(pattern, c.pattern);
        EXPECT_EQ(e->Find(pattern, c.flags), c.found) << c.text << " / " << c.pattern;
        if (c.found) {
            std::int32_t s = 0, t = 0;
            e->GetSelection(&s, &t);
            EXPECT_EQ(s, c.start) << c.text;
            EXPECT_EQ(t, c.end) << c.text;
        }
    }
}

TEST_F(Panes, InsertTextInsertsAllOfItAndTheSinkGetsTheWholeText) {
    CEditPane* e = MakeEdit(true);
    e->SetData("<>", 2);
    e->SetSelection(1, 1);
    std::string big(2000, 'q');
    e->InsertText(big.data(), std::int32_t(big.size()));
    // The 2 characters already there plus 2000 inserted between them. Text put in by the program
    // does not mark the pane as modified, unlike typing.
    EXPECT_EQ(e->GetDataLength(), 2002);
    EXPECT_EQ(e->IsModified(), 0);
    // Goes to the end of the text and not to the caret, so the mark lands after the closing
    // bracket.
    e->AppendText("!", 1);
    struct Sink : TextSink {
        // Appends rather than assigns, so the result is right even if the text arrives in several
        // pieces.
        void Write(const char* t, std::int32_t n) override { got.append(t, std::size_t(n)); }
        std::string got;
    } sink;
    e->CopyText(0, &sink);
    EXPECT_EQ(sink.got, "<" + big + ">!");
    char buf[8] = "abc\ndef";
    // Works in place and returns the new length, 7 less one line feed. The comparison uses that
    // length and does not rely on a terminating zero.
    EXPECT_EQ(CEditPane::StripLF(buf, 7), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
}

TEST_F(Panes, PrintedTextWrapsAtSpacesAndFlowsOverPages) {
    test::Port port(800, 2000);
    struct Wrap {
        const char* text;
        std::int32_t width;
        std::vector<std::string> lines;
    } wraps[] = {
        {"one\r\ntwo\rthree", 10000, {"one", "two", "three"}},
        {"aaa bbb ccc", 0, {"aaa", "bbb", "ccc"}},
    };
    for (const auto& w : wraps) {
        std::vector<std::string> lines;
        const char* p = w.text;
        const char* end = p + std::strlen(p);
        while (p < end) {
            std::int32_t n = 0;
            // WrapLine returns where the next line starts and puts this line's length in n. The
            // two differ by the break that is dropped: for "aaa bbb" at width 0, n is 3 and the
            // next line starts at offset 4. Even at width 0 a whole word is taken, so the loop
            // moves on.
            const char* next = CEditPane::WrapLine(p, std::int32_t(end - p), w.width, &n);
            lines.emplace_back(p, std::size_t(n));
            p = next;
        }
        EXPECT_EQ(lines, w.lines) << w.text;
    }
    // a word pair wider than the width breaks after the first word
    std::int32_t aaa = Grfx::TextWidth("aaa bbb", 7);
    std::int32_t n = 0;
    CEditPane::WrapLine("aaa bbb ccc", 11, aaa, &n);
    EXPECT_EQ(n, 7);

    CEditPane* e = MakeEdit(true);
    std::string text;
    for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + "\r\n";
    e->SetData(text.data(), std::int32_t(text.size()));
    FontInfo info;
    std::int32_t lh = Grfx::GetFontInfo(info);
    // Room for four and a half lines. A line that would be cut must go to the next page, so ten
    // lines take 4 + 4 + 2, three pages; printing the cut line would give 5 + 5, only two.
    Rect page{0, 0, 400, 4 * lh + lh / 2};
    std::int32_t more = 0, pages = 0;
    // PrintPage keeps its place in more from call to call and sets it to -1 when the text is done.
    // The page limit ends the loop if that never comes.
    while (more != -1 && pages < 10) {
        std::int32_t stop = e->PrintPage(page, true, &more);
        ++pages;
        // The next page begins where the last one stopped printing, not at its bottom edge.
        page = Rect{0, stop, 400, stop + 4 * lh + lh / 2};
    }
    EXPECT_EQ(pages, 3);
}

TEST_F(Panes, APopUpListAnswersReturnAndEscapeToItsOwnerAndNeverTakesTheActivation) {
    auto* list = new CListPane();
    ASSERT_EQ(list->CreateList(kListStrings | kListPopUp, Rect{10, 10, 200, 120}, wind, &rec), 0);
    EXPECT_EQ(gPopupList, 1);
    EXPECT_EQ(ws.GetActiveWindow(), wind->Hwnd());
    EXPECT_NE(ws.Style(list->Hwnd()) & ui::WS_POPUP, 0u);
    EXPECT_FALSE(ws.IsChild(wind->Hwnd(), list->Hwnd()));
    EXPECT_EQ(list->TakeFocus(), 0);
    for (const char* s : {"one", "two"}) list->AddCString(s);
    // Keys are sent to the list directly because it refuses the focus. Return and Escape become
    // commands to the owner and leave the list standing, while Down only moves the selection and
    // sends none.
    ws.SendMessage(list->Hwnd(), ui::WM_KEYDOWN, ui::VK_RETURN, 0);
    ws.SendMessage(list->Hwnd(), ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    ws.SendMessage(list->Hwnd(), ui::WM_KEYDOWN, ui::VK_DOWN, 0);
    EXPECT_EQ(rec.commands, (std::vector<std::int32_t>{kCmdAccept, kCmdCancel}));
    std::int32_t sel = -1;
    EXPECT_EQ(list->GetSelection(&sel, 1), 1);
    EXPECT_EQ(sel, 1);
    // a click picks an item and leaves the activation where it was
    ui::Point at = ws.ClientToScreen(list->Hwnd(), {5, 2});
    ws.QueueInput({InputEvent::kMove, at});
    ws.QueueInput({InputEvent::kButtonDown, at});
    ws.QueueInput({InputEvent::kButtonUp, at});
    ws.PumpPending();
    EXPECT_EQ(list->GetSelection(&sel, 1), 1);
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(ws.GetActiveWindow(), wind->Hwnd());
    list->Dispose();
    EXPECT_EQ(gPopupList, 0);
}

TEST_F(Panes, ListDataValuesItemsAndComparison) {
    auto* values = new DrawingList();
    ASSERT_EQ(values->CreateList(kListOwnerDrawn, Rect{10, 10, 200, 200}, wind, &rec), 0);
    // A marker value that shows GetData leaves the caller's memory alone when it has nothing to
    // give.
    std::uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(values->GetData(&out, 4), 0) << "no caret item";
    EXPECT_EQ(out, 0xDEADBEEFu);
    values->SetItemCount(5);
    ASSERT_EQ(values->GetCount(), 5);
    // Items made by count alone start with their own index as value.
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(values->GetItemValue(i), std::uint32_t(i));
    values->SetItemValue(3, 0x12345);
    std::uint32_t v = 0x12345;
    // SetData selects the item whose value matches, here item 3. GetData then gives that value,
    // cut to its low 16 bits when only two bytes are asked for: 0x12345 becomes 0x2345.
    values->SetData(&v, 4);
    EXPECT_EQ(values->GetData(&out, 4), 4);
    EXPECT_EQ(out, 0x12345u);
    std::uint16_t low = 0;
    EXPECT_EQ(values->GetData(&low, 2), 2);
    EXPECT_EQ(low, 0x2345);
    std::uint16_t two = 2;
    values->SetData(&two, 2);
    EXPECT_EQ(values->GetData(&out, 4), 4);
    EXPECT_EQ(out, 2u);
    // owner-drawn items are drawn by the pane with their values
    values->drawn.clear();
    ws.UpdateWindow(values->Hwnd());
    EXPECT_EQ(values->drawn.size(), 5u);
    // This list was not cleared before the update, so it also proves that no item was drawn as
    // selected earlier.
    EXPECT_EQ(values->selectedSeen, (std::vector<std::int32_t>{2}));
    std::uint8_t item[4];
    EXPECT_EQ(values->GetItem(3, item, 4), 4);

    auto* strings = new CListPane();
    ASSERT_EQ(strings->CreateList(kListStrings | kListExtended, Rect{210, 10, 400, 200}, wind, &rec), 0);
    strings->AddCString("alpha");
    // Only the 4 characters counted are stored, and the item lands after "alpha" although 0 is
    // passed.
    strings->AddString(0, "beta-long-text", 4);
    char buf[16];
    std::memset(buf, '?', sizeof buf);
    // For strings the result includes the terminating zero: 4 + 1 here, and 3 for "al" in a buffer
    // of three bytes. An index beyond the last item gives 0.
    EXPECT_EQ(strings->GetItem(1, buf, 16), 5);
    EXPECT_STREQ(buf, "beta");
    EXPECT_EQ(strings->GetItem(0, buf, 3), 3);
    EXPECT_STREQ(buf, "al");
    EXPECT_EQ(strings->GetItem(7, buf, 16), 0);
    EXPECT_TRUE(strings->SelectRange(0, 1, true));
    EXPECT_EQ(strings->GetSelCount(), 2);
    // When one text is the beginning of the other, the shorter one sorts first.
    EXPECT_EQ(strings->CompareItems("ab", 2, "abc", 3), -1);
    EXPECT_EQ(strings->CompareItems("abd", 3, "abc", 3), 1);
    EXPECT_EQ(strings->CompareItems("abc", 3, "abc", 3), 0);
}

TEST_F(Panes, StyleTablesEncodeFontsRunsFillersAndColours) {
    CFontMapper* global = GlobalFontMapper();
    ASSERT_NE(global, nullptr);
    std::uint8_t name0[64], name1[64];
    ASSERT_TRUE(global->GetFontName(1, 0, name0, nullptr));
    ASSERT_TRUE(global->GetFontName(1, 1, name1, nullptr));
    // The second run starts beyond 65535, more than two bytes can hold, which forces a filler run.
    std::vector<StyleRun> runs = {{0, 0}, {70000, 1}};
    std::vector<StyleEntry> styles = {{1, 0x41, 12, 0, 0, 0}, {0, 1, 9, 0, 0, 1}};
    CFontMapper local;
    StyleTableError err;
    LBHandle h = EncodeStyleTable(runs, styles, local, &err);
    ASSERT_NE(h, LBHandle(0));
    EXPECT_EQ(err, StyleTableError::kNone);
    std::vector<std::uint8_t> bytes(foundation::GetHandleSize(h));
    std::uint32_t cap = std::uint32_t(bytes.size());
    foundation::GetHandleData(h, bytes.data(), &cap);
    foundation::DisposeHandle(&h);
    std::vector<std::uint8_t> expect = {0, 0, 0, 0, 2, 0, 0, 3, 0, 2};
    // Names are stored with their length byte, hence 1 + name1[0] bytes, in the order the styles
    // first use them and not by font number.
    expect.insert(expect.end(), name1, name1 + 1 + name1[0]);  // first used: style 0's font 1
    expect.insert(expect.end(), name0, name0 + 1 + name0[0]);
    // Each run is two bytes of position, high byte first, and a style number. The filler at 65534
    // repeats style 0; 70000 is then stored as its low 16 bits, 70000 - 65536 = 4464, or 0x1170.
    for (std::uint8_t b : {0, 0, 0, 0xFF, 0xFE, 0, 0x11, 0x70, 1}) expect.push_back(b);  // 0, filler 65534, 70000
    // Fonts are numbered from 16 in order of first use. The face 0x41 loses its upper bits and
    // becomes 0x01.
    for (std::uint8_t b : {16, 0x01, 12}) expect.push_back(b);                           // plain: face & 0x3F
    // The bit 0x80 added to face 1 goes with the three colour bytes that follow; a plain style
    // ends after its size.
    for (std::uint8_t b : {17, 0x81, 9, 0, 0, 1}) expect.push_back(b);                  // coloured
    EXPECT_EQ(bytes, expect);
    // The local mapper remembers the numbers it gave out: 17 leads back to global font 0.
    EXPECT_EQ(local.MapFontNumber(17), 0);

    // what a record cannot hold is refused, not cut short
    struct Refusal {
        const char* name;
        std::vector<StyleRun> runs;
        std::vector<StyleEntry> styles;
        StyleTableError error;
    } refusals[] = {
        {"size over 255", {{0, 0}}, {{1, 0, 256}}, StyleTableError::kSizeTooLarge},
        {"256 styles", {{0, 0}}, std::vector<StyleEntry>(256, StyleEntry{1, 0, 10}), StyleTableError::kTooManyStyles},
        {"a run naming no style", {{0, 3}}, {{1, 0, 10}}, StyleTableError::kBadStyleIndex},
    };
    for (auto& r : refusals) {
        // A new mapper for each case, so fonts numbered in one cannot affect the next.
        CFontMapper fresh;
        EXPECT_EQ(EncodeStyleTable(r.runs, r.styles, fresh, &err), LBHandle(0)) << r.name;
        EXPECT_EQ(err, r.error) << r.name;
    }
    // 240 fonts: one more than the record's numbers 16..254 hold
    std::vector<StyleEntry> many;
    // 240 styles stay below the 256 that are refused for their own number, so only the count of
    // fonts can fail here. The numbers 16 to 254 make 239 fonts, which still fit.
    for (int i = 0; i < 240; ++i) {
        std::uint8_t fname[32];
        foundation::CToPStrCopy(fname, ("Test Face " + std::to_string(i)).c_str());
        ASSERT_TRUE(global->AddFont(fname, -1, 1000 + i, 0));
        many.push_back(StyleEntry{std::int16_t(1000 + i), 0, 10});
    }
    CFontMapper fresh;
    std::vector<StyleEntry> fits(many.begin(), many.begin() + 239);
    LBHandle ok = EncodeStyleTable({{0, 0}}, fits, fresh, &err);
    EXPECT_NE(ok, LBHandle(0));
    foundation::DisposeHandle(&ok);
    // The first mapper has already given out its numbers to the 239 fonts, so the failing case
    // starts with an empty one.
    CFontMapper fresh2;
    EXPECT_EQ(EncodeStyleTable({{0, 0}}, many, fresh2, &err), LBHandle(0));
    EXPECT_EQ(err, StyleTableError::kTooManyFonts);
}

TEST_F(Panes, LineBreakTablesAreCheckedAgainstTheirSize) {
    struct Case {
        std::vector<std::uint8_t> data;
        bool ok;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {{2, 0, 0x41, 0x81, 0x42, 0x81}, true, {0x8141, 0x8142}},
        {{0, 0}, true, {}},
        {{3, 0, 0x41, 0x81, 0x42, 0x81}, false, {}},
        {{0xFF, 0xFF}, false, {}},
        {{1}, false, {}},
    };
    // A table is a two-byte count followed by that many two-byte codes, low byte first: 0x41, 0x81
    // reads as 0x8141. A count of 3 needs 8 bytes, so 6 are refused, as is one byte, too short for
    // the count itself. A refused table leaves no codes behind.
    for (const auto& c : cases) {
        std::vector<std::uint16_t> out;
        EXPECT_EQ(CLineBreaks::ParseTable(c.data.data(), c.data.size(), out), c.ok);
        EXPECT_EQ(out, c.codes);
    }
    // without the setting the tables stay empty and nothing is loaded
    CLineBreaks tables;
    EXPECT_EQ(tables.LeadTable(), LBHandle(0));
    EXPECT_EQ(tables.TrailTable(), LBHandle(0));
    EXPECT_FALSE(tables.Holds(1, 2));
    // With no input method present, a request to open one answers 0.
    EXPECT_FALSE(IMEAvailable());
    EXPECT_EQ(SetIMEOpen(1), 0);
}

}  // namespace
}  // namespace tw::framework
