// The EDIT and LISTBOX controls, headless: typing, selection, limits, the
// clipboard, scrolling; list items, the three selection kinds, owner-drawn
// items, columns and the pop-up list that never takes the activation.
#include <algorithm>
#include <cstring>

#include "UiTestUtil.h"

namespace tw::platform::ui::test {
namespace {

// What a control's parent received: notices as "id:code" and owner-draw calls.
struct ParentLog {
    std::vector<std::string> notices;
    std::vector<std::uintptr_t> drawn;  // item data of WM_DRAWITEM, in order
    std::vector<std::uint32_t> drawnState;
    int measured = 0;
};
ParentLog& PLog() {
    static ParentLog log;
    return log;
}

std::intptr_t ParentProc(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
    switch (msg) {
        case WM_COMMAND:
            PLog().notices.push_back(std::to_string(LoWord(wp)) + ":" + std::to_string(HiWord(wp)));
            return 0;
        case WM_MEASUREITEM:
            ++PLog().measured;
            reinterpret_cast<MeasureItemStruct*>(lp)->itemHeight = 20;
            return 1;
        case WM_DRAWITEM: {
            auto* dis = reinterpret_cast<DrawItemStruct*>(lp);
            PLog().drawn.push_back(dis->itemData);
            PLog().drawnState.push_back(dis->itemState);
            return 1;
        }
        default:
            return WindowSystem::Get().DefWindowProc(h, msg, wp, lp);
    }
}

class ControlsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        PLog() = {};
        ws.RegisterClass("CtlParent", ParentProc);
        top = ws.CreateWindowEx(0, "CtlParent", "P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 600, 400}, 0, 0);
    }
    HWND Edit(std::uint32_t style, const Rect& r = Rect{10, 10, 210, 110}, const std::string& text = "") {
        return ws.CreateWindowEx(0, "EDIT", text, WS_CHILD | WS_VISIBLE | style, r, top, 7);
    }
    HWND List(std::uint32_t style, const Rect& r = Rect{10, 10, 210, 110}) {
        return ws.CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | style, r, top, 8);
    }
    void Type(const std::string& s) {
        for (char c : s) {
            int vk = c == '\r' ? VK_RETURN : c == 8 ? VK_BACK : std::toupper(static_cast<unsigned char>(c));
            Key(vk, std::uint8_t(c));
        }
        ws.PumpPending();
    }
    void KeyWith(int modifier, int vk) {
        ws.QueueInput({InputEvent::kKeyDown, {}, 0, modifier, 0});
        Key(vk);
        ws.QueueInput({InputEvent::kKeyUp, {}, 0, modifier, 0});
        ws.PumpPending();
    }
    std::pair<std::uint32_t, std::uint32_t> Sel(HWND e) {
        std::uint32_t s = 0, t = 0;
        ws.SendMessage(e, EM_GETSEL, reinterpret_cast<std::uintptr_t>(&s), reinterpret_cast<std::intptr_t>(&t));
        return {s, t};
    }
    void ClickIn(HWND h, int x, int y) {
        Point p = ws.ClientToScreen(h, {x, y});
        Click(p.x, p.y);
        ws.PumpPending();
    }
    HWND top = 0;
};

TEST_F(ControlsTest, TypingInAManyLineEditBreaksLinesSetsTheModifyFlagAndTellsTheParent) {
    HWND e = Edit(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL);
    ws.SetFocus(e);
    PLog().notices.clear();
    Type("ab\rcd\x08" "e");
    EXPECT_EQ(ws.GetWindowText(e), "ab\r\nce");
    EXPECT_EQ(ws.SendMessage(e, EM_GETLINECOUNT), 2);
    EXPECT_EQ(ws.SendMessage(e, EM_LINEINDEX, 1), 4);
    EXPECT_EQ(ws.SendMessage(e, EM_LINEFROMCHAR, 5), 1);
    EXPECT_EQ(ws.SendMessage(e, EM_LINELENGTH, 4), 2);
    EXPECT_EQ(ws.SendMessage(e, EM_GETMODIFY), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ws.SendMessage(e, EM_GETHANDLE))), "ab\r\nce");
    // each of the 7 keystrokes changed the text and told the parent
    std::size_t changes = std::count(PLog().notices.begin(), PLog().notices.end(), "7:" + std::to_string(EN_CHANGE));
    EXPECT_EQ(changes, 7u);
    // Backspace after a line break takes the whole break
    KeyWith(VK_CONTROL, VK_HOME);
    Key(VK_DOWN);
    Key(VK_HOME);
    ws.PumpPending();
    Type("\x08");
    EXPECT_EQ(ws.GetWindowText(e), "abce");
    ws.SendMessage(e, EM_SETMODIFY, 0);
    EXPECT_EQ(ws.SendMessage(e, EM_GETMODIFY), 0);
    // one level of undo: a run of typing goes back at once, and undoing again redoes it
    ws.SetWindowText(e, "x");
    EXPECT_EQ(ws.SendMessage(e, EM_CANUNDO), 0);
    Type("yz");
    KeyWith(VK_CONTROL, VK_HOME);
    Type("w");
    EXPECT_EQ(ws.GetWindowText(e), "wxyz");
    EXPECT_EQ(ws.SendMessage(e, EM_UNDO), 1);
    EXPECT_EQ(ws.GetWindowText(e), "xyz") << "only the last run";
    EXPECT_EQ(ws.SendMessage(e, EM_UNDO), 1);
    EXPECT_EQ(ws.GetWindowText(e), "wxyz");
    ws.SendMessage(e, EM_SETSEL, 1, 4);
    Type("Q");
    ws.SendMessage(e, EM_UNDO);
    EXPECT_EQ(ws.GetWindowText(e), "wxyz") << "typing over a selection undoes as one";
}

TEST_F(ControlsTest, EditStylesAndLimitsDecideWhatTypingAndPastingDo) {
    struct Case {
        const char* name;
        std::uint32_t style;
        std::size_t limit;  // 0: none given
        std::string initial;
        std::string typed;
        std::string clipboard;  // pasted after typing when not empty
        std::string expect;
        bool maxNotice;
    } cases[] = {
        {"one line drops Return", 0, 0, "", "a\rb", "", "ab", false},
        {"one line pastes up to the first break", ES_AUTOHSCROLL, 0, "x", "", "12\r\n34", "x12", false},
        {"many lines keep pasted breaks", ES_MULTILINE, 0, "", "", "12\r\n34", "12\r\n34", false},
        {"the limit cuts typing", 0, 3, "", "abcde", "", "abc", true},
        {"the limit cuts a paste", 0, 4, "ab", "", "cdef", "abcd", true},
        {"read-only refuses both", ES_READONLY, 0, "ro", "zz", "pp", "ro", false},
        {"a password field types like any", ES_PASSWORD, 0, "", "pw", "", "pw", false},
    };
    for (const auto& c : cases) {
        HWND e = Edit(c.style, Rect{10, 10, 210, 110}, c.initial);
        if (c.limit) ws.SendMessage(e, EM_LIMITTEXT, c.limit);
        ws.SetFocus(e);
        PLog().notices.clear();
        Type(c.typed);
        if (!c.clipboard.empty()) {
            ws.SetClipboardText(c.clipboard);
            ws.SendMessage(e, WM_PASTE);
        }
        EXPECT_EQ(ws.GetWindowText(e), c.expect) << c.name;
        bool max = std::count(PLog().notices.begin(), PLog().notices.end(), "7:" + std::to_string(EN_MAXTEXT)) > 0;
        EXPECT_EQ(max, c.maxNotice) << c.name;
        ws.DestroyWindow(e);
    }
}

TEST_F(ControlsTest, SelectionCutCopyPasteClearAndReplaceSelection) {
    HWND e = Edit(ES_MULTILINE, Rect{10, 10, 210, 110}, "hello world");
    ws.SetFocus(e);
    ws.SendMessage(e, EM_SETSEL, 0, 5);
    EXPECT_EQ(Sel(e), (std::pair<std::uint32_t, std::uint32_t>{0, 5}));
    ws.SendMessage(e, WM_COPY);
    EXPECT_EQ(ws.GetClipboardText(), "hello");
    ws.SendMessage(e, WM_CUT);
    EXPECT_EQ(ws.GetWindowText(e), " world");
    KeyWith(VK_CONTROL, VK_END);
    ws.SendMessage(e, WM_PASTE);
    EXPECT_EQ(ws.GetWindowText(e), " worldhello");
    // Shift with arrows extends from the anchor
    KeyWith(VK_SHIFT, VK_LEFT);
    KeyWith(VK_SHIFT, VK_LEFT);
    EXPECT_EQ(Sel(e), (std::pair<std::uint32_t, std::uint32_t>{9, 11}));
    ws.SendMessage(e, WM_CLEAR);
    EXPECT_EQ(ws.GetWindowText(e), " worldhel");
    ws.SendMessage(e, EM_SETSEL, 1, 6);
    ws.SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<std::intptr_t>("W"));
    EXPECT_EQ(ws.GetWindowText(e), " Whel");
    EXPECT_EQ(Sel(e), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    // -1 as the end selects to the end; a double click selects the word under the pointer
    ws.SendMessage(e, EM_SETSEL, 1, -1);
    EXPECT_EQ(Sel(e), (std::pair<std::uint32_t, std::uint32_t>{1, 5}));
    ws.SetWindowText(e, "one two three");
    int x = 2;
    for (char c : std::string("one t")) x += gfx::Font::System()->GlyphOf(std::uint8_t(c)).advance;
    Point p = ws.ClientToScreen(e, {x, 3});
    Click(p.x, p.y);
    Click(p.x, p.y);
    ws.PumpPending();
    auto [s, t] = Sel(e);
    EXPECT_EQ(ws.GetWindowText(e).substr(s, t - s), "two");
    // a password field gives nothing to the clipboard
    HWND pw = Edit(ES_PASSWORD, Rect{10, 150, 210, 170}, "secret");
    ws.SetClipboardText("keep");
    ws.SendMessage(pw, EM_SETSEL, 0, -1);
    ws.SendMessage(pw, WM_COPY);
    ws.SendMessage(pw, WM_CUT);
    EXPECT_EQ(ws.GetClipboardText(), "keep");
    EXPECT_EQ(ws.GetWindowText(pw), "secret");
}

TEST_F(ControlsTest, ManyLineEditsWrapAtTheirWidthUnlessTheyScrollSideways) {
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    HWND wrap = Edit(ES_MULTILINE | WS_VSCROLL, Rect{10, 10, 150, 60}, words);
    HWND side = Edit(ES_MULTILINE | ES_AUTOHSCROLL, Rect{10, 100, 150, 150}, words);
    int lines = int(ws.SendMessage(wrap, EM_GETLINECOUNT));
    EXPECT_GT(lines, 5);
    EXPECT_EQ(ws.SendMessage(side, EM_GETLINECOUNT), 1);
    // every wrapped line starts at a word
    for (int i = 1; i < lines; ++i) {
        auto at = std::size_t(ws.SendMessage(wrap, EM_LINEINDEX, std::uintptr_t(i)));
        EXPECT_EQ(words.substr(at, 4), "word") << "line " << i;
    }
    // line scrolling moves the first visible line and the scroll bar with it, within range
    ws.SendMessage(wrap, EM_LINESCROLL, 0, 3);
    EXPECT_EQ(ws.SendMessage(wrap, EM_GETFIRSTVISIBLELINE), 3);
    EXPECT_EQ(ws.GetScrollPos(wrap, SB_VERT), 3);
    int lo = 0, hi = 0;
    ws.GetScrollRange(wrap, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_GT(hi, 0);
    EXPECT_LT(hi, lines);
    ws.SendMessage(wrap, EM_LINESCROLL, 0, -100);
    EXPECT_EQ(ws.SendMessage(wrap, EM_GETFIRSTVISIBLELINE), 0);
    // the caret at the end scrolls it into view
    ws.SendMessage(wrap, EM_SETSEL, words.size(), words.size());
    EXPECT_GT(ws.SendMessage(wrap, EM_GETFIRSTVISIBLELINE), 0);
}

TEST_F(ControlsTest, EditingKeepsTheSameLinesAsLayingTheWholeTextOutAgain) {
    HWND e = Edit(ES_MULTILINE | WS_VSCROLL, Rect{10, 10, 160, 200});
    ws.SetFocus(e);
    const char* pieces[] = {"word ", "x", "\r\n", "longerwordthatwillnotfitonaline ", "a b c ", "\r\n\r\n", " "};
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 400; ++round) {
        std::size_t n = ws.GetWindowText(e).size();
        std::size_t a = n ? next() % (n + 1) : 0, b = n ? next() % (n + 1) : 0;
        ws.SendMessage(e, EM_SETSEL, std::min(a, b), std::intptr_t(next() % 3 == 0 ? std::max(a, b) : std::min(a, b)));
        if (next() % 4 == 0) ws.SendMessage(e, WM_CLEAR);
        else ws.SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<std::intptr_t>(pieces[next() % 7]));
        if (round % 25) continue;
        std::string text = ws.GetWindowText(e);
        HWND fresh = Edit(ES_MULTILINE | WS_VSCROLL, Rect{10, 10, 160, 200}, text);
        auto lines = ws.SendMessage(e, EM_GETLINECOUNT);
        ASSERT_EQ(lines, ws.SendMessage(fresh, EM_GETLINECOUNT)) << "round " << round;
        for (std::intptr_t i = 0; i < lines; ++i)
            ASSERT_EQ(ws.SendMessage(e, EM_LINEINDEX, std::uintptr_t(i)), ws.SendMessage(fresh, EM_LINEINDEX, std::uintptr_t(i)))
                << "round " << round << " line " << i;
        ws.DestroyWindow(fresh);
    }
}

TEST_F(ControlsTest, ListSelectionFollowsTheKindOfList) {
    struct Step {
        enum { kClick, kShiftClick, kCtrlClick, kDown, kShiftDown, kSpace } what;
        int item;
    };
    struct Case {
        const char* name;
        std::uint32_t style;
        std::vector<Step> steps;
        std::vector<int> selected;
        int caret;
    } cases[] = {
        {"single: the last click", 0, {{Step::kClick, 1}, {Step::kClick, 3}}, {3}, 3},
        {"single: keys move the selection", 0, {{Step::kClick, 1}, {Step::kDown, 0}, {Step::kDown, 0}}, {3}, 3},
        {"multiple: clicks toggle", LBS_MULTIPLESEL, {{Step::kClick, 1}, {Step::kClick, 3}, {Step::kClick, 1}}, {3}, 1},
        {"multiple: keys move the caret, space toggles", LBS_MULTIPLESEL,
         {{Step::kClick, 0}, {Step::kDown, 0}, {Step::kDown, 0}, {Step::kSpace, 0}}, {0, 2}, 2},
        {"extended: shift extends from the anchor", LBS_EXTENDEDSEL, {{Step::kClick, 1}, {Step::kShiftClick, 3}}, {1, 2, 3}, 3},
        {"extended: control adds", LBS_EXTENDEDSEL, {{Step::kClick, 0}, {Step::kCtrlClick, 2}, {Step::kCtrlClick, 4}}, {0, 2, 4}, 4},
        {"extended: a plain click starts over", LBS_EXTENDEDSEL, {{Step::kClick, 0}, {Step::kShiftClick, 2}, {Step::kClick, 4}}, {4}, 4},
        {"extended: shift with keys", LBS_EXTENDEDSEL, {{Step::kClick, 1}, {Step::kShiftDown, 0}, {Step::kShiftDown, 0}}, {1, 2, 3}, 3},
    };
    for (const auto& c : cases) {
        HWND l = List(c.style | LBS_HASSTRINGS);
        for (const char* s : {"zero", "one", "two", "three", "four", "five"})
            ws.SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s));
        int h = int(ws.SendMessage(l, LB_GETITEMHEIGHT));
        PLog().notices.clear();
        for (const auto& s : c.steps) {
            int y = s.item * h + h / 2;
            switch (s.what) {
                case Step::kClick: ClickIn(l, 20, y); break;
                case Step::kShiftClick:
                    ws.QueueInput({InputEvent::kKeyDown, {}, 0, VK_SHIFT, 0});
                    ClickIn(l, 20, y);
                    ws.QueueInput({InputEvent::kKeyUp, {}, 0, VK_SHIFT, 0});
                    ws.PumpPending();
                    break;
                case Step::kCtrlClick:
                    ws.QueueInput({InputEvent::kKeyDown, {}, 0, VK_CONTROL, 0});
                    ClickIn(l, 20, y);
                    ws.QueueInput({InputEvent::kKeyUp, {}, 0, VK_CONTROL, 0});
                    ws.PumpPending();
                    break;
                case Step::kDown: Key(VK_DOWN); ws.PumpPending(); break;
                case Step::kShiftDown: KeyWith(VK_SHIFT, VK_DOWN); break;
                case Step::kSpace: Key(VK_SPACE, ' '); ws.PumpPending(); break;
            }
        }
        std::vector<int> sel;
        for (int i = 0; i < 6; ++i)
            if (ws.SendMessage(l, LB_GETSEL, std::uintptr_t(i)) > 0) sel.push_back(i);
        EXPECT_EQ(sel, c.selected) << c.name;
        EXPECT_EQ(ws.SendMessage(l, LB_GETCARETINDEX), c.caret) << c.name;
        EXPECT_FALSE(PLog().notices.empty()) << c.name;
        if (c.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            std::int32_t items[8] = {};
            auto n = ws.SendMessage(l, LB_GETSELITEMS, 8, reinterpret_cast<std::intptr_t>(items));
            EXPECT_EQ(std::vector<int>(items, items + n), c.selected) << c.name;
            EXPECT_EQ(ws.SendMessage(l, LB_SETCURSEL, 1), LB_ERR) << c.name;
        } else {
            EXPECT_EQ(ws.SendMessage(l, LB_GETCURSEL), c.selected.front()) << c.name;
            EXPECT_EQ(ws.SendMessage(l, LB_GETSELCOUNT), LB_ERR) << c.name;
        }
        ws.DestroyWindow(l);
    }
}

TEST_F(ControlsTest, ListItemsTextValuesSearchAndDeletion) {
    HWND l = List(LBS_HASSTRINGS);
    for (const char* s : {"Apple", "banana", "Cherry"}) ws.SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s));
    ws.SendMessage(l, LB_INSERTSTRING, 1, reinterpret_cast<std::intptr_t>("Avocado"));
    char buf[32] = {};
    EXPECT_EQ(ws.SendMessage(l, LB_GETTEXT, 1, reinterpret_cast<std::intptr_t>(buf)), 7);
    EXPECT_STREQ(buf, "Avocado");
    EXPECT_EQ(ws.SendMessage(l, LB_GETTEXTLEN, 3), 6);
    EXPECT_EQ(ws.SendMessage(l, LB_GETTEXT, 9, reinterpret_cast<std::intptr_t>(buf)), LB_ERR);
    // prefix search without regard to case, starting after the given item and wrapping
    EXPECT_EQ(ws.SendMessage(l, LB_FINDSTRING, std::uintptr_t(-1), reinterpret_cast<std::intptr_t>("a")), 0);
    EXPECT_EQ(ws.SendMessage(l, LB_FINDSTRING, 0, reinterpret_cast<std::intptr_t>("a")), 1);
    EXPECT_EQ(ws.SendMessage(l, LB_FINDSTRING, 1, reinterpret_cast<std::intptr_t>("a")), 0);
    EXPECT_EQ(ws.SendMessage(l, LB_FINDSTRINGEXACT, std::uintptr_t(-1), reinterpret_cast<std::intptr_t>("CHERRY")), 3);
    EXPECT_EQ(ws.SendMessage(l, LB_SELECTSTRING, std::uintptr_t(-1), reinterpret_cast<std::intptr_t>("ban")), 2);
    EXPECT_EQ(ws.SendMessage(l, LB_GETCURSEL), 2);
    ws.SendMessage(l, LB_SETITEMDATA, 3, 77);
    EXPECT_EQ(ws.SendMessage(l, LB_GETITEMDATA, 3), 77);
    // deleting before the selection moves it along; deleting it clears it
    EXPECT_EQ(ws.SendMessage(l, LB_DELETESTRING, 0), 3);
    EXPECT_EQ(ws.SendMessage(l, LB_GETCURSEL), 1);
    EXPECT_EQ(ws.SendMessage(l, LB_GETITEMDATA, 2), 77);
    ws.SendMessage(l, LB_DELETESTRING, 1);
    EXPECT_EQ(ws.SendMessage(l, LB_GETCURSEL), LB_ERR);
    ws.SendMessage(l, LB_RESETCONTENT);
    EXPECT_EQ(ws.SendMessage(l, LB_GETCOUNT), 0);
    EXPECT_EQ(ws.SendMessage(l, LB_GETCARETINDEX), LB_ERR);
    // top index and scroll bar follow the keys
    HWND s = List(WS_VSCROLL | LBS_HASSTRINGS, Rect{10, 150, 210, 150 + 5 * 16});
    int h = int(ws.SendMessage(s, LB_GETITEMHEIGHT));
    ws.MoveWindow(s, Rect{10, 150, 226, 150 + 5 * h});
    for (int i = 0; i < 20; ++i) ws.SendMessage(s, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(std::to_string(i).c_str()));
    ws.SetFocus(s);
    Key(VK_END);
    ws.PumpPending();
    EXPECT_EQ(ws.SendMessage(s, LB_GETCURSEL), 19);
    EXPECT_EQ(ws.SendMessage(s, LB_GETTOPINDEX), 15);
    EXPECT_EQ(ws.GetScrollPos(s, SB_VERT), 15);
    Key(VK_HOME);
    ws.PumpPending();
    EXPECT_EQ(ws.SendMessage(s, LB_GETTOPINDEX), 0);
    ws.SendMessage(s, WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(ws.SendMessage(s, LB_GETTOPINDEX), 5);
}

TEST_F(ControlsTest, OwnerDrawnListsMeasureOnceAndDrawTheVisibleItemsWithTheirValues) {
    HWND l = List(LBS_OWNERDRAWFIXED, Rect{10, 10, 210, 70});  // three 20-pixel items show
    EXPECT_EQ(PLog().measured, 1);
    EXPECT_EQ(ws.SendMessage(l, LB_GETITEMHEIGHT), 20);
    for (std::intptr_t v : {100, 101, 102, 103, 104}) ws.SendMessage(l, LB_ADDSTRING, 0, v);
    std::uint32_t value = 0;
    EXPECT_EQ(ws.SendMessage(l, LB_GETTEXT, 4, reinterpret_cast<std::intptr_t>(&value)), 4);
    EXPECT_EQ(value, 104u);
    EXPECT_EQ(ws.SendMessage(l, LB_SELECTSTRING, std::uintptr_t(-1), 103), 3);
    ws.SendMessage(l, LB_SETTOPINDEX, 1);
    PLog().drawn.clear();
    ws.UpdateWindow(l);
    EXPECT_EQ(PLog().drawn, (std::vector<std::uintptr_t>{101, 102, 103}));
    EXPECT_EQ(PLog().drawnState.back() & ODS_SELECTED, std::uint32_t(ODS_SELECTED));
    Rect r;
    ws.SendMessage(l, LB_GETITEMRECT, 2, reinterpret_cast<std::intptr_t>(&r));
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 40);
}

TEST_F(ControlsTest, ColumnsFillTopToBottomAndSidewaysKeysJumpAColumn) {
    HWND l = List(LBS_MULTICOLUMN | LBS_HASSTRINGS, Rect{10, 10, 310, 90});
    ws.SendMessage(l, LB_SETITEMHEIGHT, 0, 20);
    ws.SendMessage(l, LB_SETCOLUMNWIDTH, 100);
    // 80 pixels of client height hold 4 rows
    for (int i = 0; i < 12; ++i) ws.SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(std::to_string(i).c_str()));
    Rect r;
    ws.SendMessage(l, LB_GETITEMRECT, 5, reinterpret_cast<std::intptr_t>(&r));
    EXPECT_EQ(r, (Rect{100, 20, 200, 40}));
    ClickIn(l, 150, 30);
    EXPECT_EQ(ws.SendMessage(l, LB_GETCURSEL), 5);
    Key(VK_RIGHT);
    ws.PumpPending();
    EXPECT_EQ(ws.SendMessage(l, LB_GETCURSEL), 9);
}

TEST_F(ControlsTest, APopUpListTakesClicksWithoutActivationOrFocus) {
    HWND edit = Edit(0, Rect{10, 10, 200, 30});
    ws.SetFocus(edit);
    Point at = ws.ClientToScreen(top, {10, 30});
    HWND pop = ws.CreateWindowEx(0, "LISTBOX", "", WS_POPUP | WS_VISIBLE | LBS_NOTIFY | LBS_HASSTRINGS,
                                 Rect{at.x, at.y, at.x + 190, at.y + 100}, top, 9);
    EXPECT_EQ(ws.GetActiveWindow(), top) << "showing the list must not activate it";
    for (const char* s : {"red", "green", "blue"}) ws.SendMessage(pop, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s));
    PLog().notices.clear();
    int h = int(ws.SendMessage(pop, LB_GETITEMHEIGHT));
    ClickIn(pop, 20, h + 2);
    EXPECT_EQ(ws.SendMessage(pop, LB_GETCURSEL), 1);
    EXPECT_EQ(ws.GetActiveWindow(), top);
    EXPECT_EQ(ws.GetFocus(), edit);
    // notices go to the owner, as a child's go to its parent
    EXPECT_EQ(PLog().notices, (std::vector<std::string>{"9:" + std::to_string(LBN_SELCHANGE)}));
    ClickIn(pop, 20, h + 2);
    EXPECT_EQ(PLog().notices.back(), "9:" + std::to_string(LBN_DBLCLK));
}

// A double click is told by when the display saw the presses, not by when a busy program read
// them; presses without the display's stamp are timed as they are read.
TEST_F(ControlsTest, ADoubleClickIsTimedByTheDisplaysStamps) {
    HWND l = ws.CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_HASSTRINGS,
                               Rect{10, 10, 200, 110}, top, 9);
    for (const char* s : {"red", "green", "blue"}) ws.SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<std::intptr_t>(s));
    const Point at = ws.ClientToScreen(l, {20, 5});
    struct Case {
        const char* what;
        std::uint64_t firstAt, secondAt;  // the display's stamps, offsets from the start (0: none)
        bool twice;
    } cases[] = {
        {"stamped 80 ms apart, read 3 s apart", 1, 81, true},
        {"stamped 900 ms apart", 1, 901, false},
        {"unstamped, read 3 s apart", 0, 0, false},
    };
    for (const Case& c : cases) {
        clock.AdvanceMs(5000);  // no click before counts
        const std::uint64_t start = std::uint64_t(clock.NowMs());
        auto press = [&](std::uint64_t stamp) {
            InputEvent down{InputEvent::kButtonDown, at};
            InputEvent up{InputEvent::kButtonUp, at};
            down.atMs = up.atMs = stamp ? start + stamp : 0;
            ws.QueueInput(down);
            ws.QueueInput(up);
            ws.PumpPending();
        };
        clock.AdvanceMs(1000);
        press(c.firstAt);
        clock.AdvanceMs(3000);  // the program was busy before it read the second press
        PLog().notices.clear();
        press(c.secondAt);
        const bool dbl = std::find(PLog().notices.begin(), PLog().notices.end(), "9:" + std::to_string(LBN_DBLCLK)) !=
                         PLog().notices.end();
        EXPECT_EQ(dbl, c.twice) << c.what;
    }
}

}  // namespace
}  // namespace tw::platform::ui::test
