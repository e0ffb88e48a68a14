// Menus from resources, pop-up tracking, the menu bar, accelerators, the MDI client and dialogs.
#include <cctype>
#include <cstring>

#include "UiTestUtil.h"
#include "tw/platform/gfx/System.h"

namespace tw::platform::ui::test {
namespace {

using Lines = std::vector<std::string>;

// Big-endian type-4 data: File { Open 101, separator, Exit 102 grayed }, Window { Tile 25 }.
std::vector<std::uint8_t> MenuData() {
    // Four zero bytes stand before the first item. An item is then a flags word, an id word unless
    // it is a popup, and a zero-terminated text.
    std::vector<std::uint8_t> d{0, 0, 0, 0};
    // Words go in high byte first, so 101 becomes the bytes 0 and 101. Cast each half on its own,
    // because the value is an int.
    auto u16 = [&](int v) { d.push_back(std::uint8_t(v >> 8)), d.push_back(std::uint8_t(v)); };
    // The length plus one copies the terminating zero too. An empty text still adds that one byte,
    // which the separator needs.
    auto str = [&](const char* s) { d.insert(d.end(), s, s + std::strlen(s) + 1); };
    // A popup has no id word: its text follows the flags directly, and its children come right
    // after it until one carries MF_END.
    u16(MF_POPUP); str("&File");
    u16(0); u16(101); str("&Open\tCtrl+O");
    // Flags, id and text all zero or empty make a separator. The parser is expected to set
    // MF_SEPARATOR itself, as the data never names that flag.
    u16(0); u16(0); str("");
    // MF_END closes the File list here, so the next item belongs to the bar again. Without it
    // Window would be read as a fourth item of File.
    u16(MF_GRAYED | MF_END); u16(102); str("E&xit");
    // MF_END on a popup says it is the last on the bar. Its own children still follow and need an
    // MF_END of their own, which Tile has.
    u16(MF_POPUP | MF_END); str("&Window");
    u16(MF_END); u16(25); str("&Tile");
    return d;
}

TEST_F(UiTest, MenuResourcesParseAndBadOnesAreRefused) {
    auto d = MenuData();
    HMENU bar = ws.LoadMenu(d.data(), d.size());
    // The asserts stop the test here, since the lines below follow the pointer and index into the
    // bar.
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->Count(), 2u);
    EXPECT_EQ(bar->At(0).sub->Count(), 3u);
    EXPECT_TRUE(bar->At(0).sub->At(1).flags & MF_SEPARATOR);
    EXPECT_EQ(ws.GetMenuState(bar, 102, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // All bits set means that no item has the id. A plain 0 could not say so, because it is the
    // state of an ordinary enabled item.
    EXPECT_EQ(ws.GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
    // Each cut ends the data at another kind of place: 1 and 3 inside the leading zeros, 7 inside
    // "&File", 12 just after that text where its first child should start, 20 inside the text of
    // Open, and the last one drops only the final zero byte of "&Tile". A refused resource gives a
    // null menu, not a partly filled one.
    for (std::size_t cut : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(12), std::size_t(20), d.size() - 1})
        EXPECT_EQ(Menu::FromResource(d.data(), cut), nullptr) << "cut at " << cut;
}

TEST_F(UiTest, PopupMenusReturnTheChosenCommand) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 400, 400});
    auto d = MenuData();
    HMENU bar = ws.LoadMenu(d.data(), d.size());
    // This pointer is borrowed from the item on the bar, so it is good only as long as the bar and
    // that item live.
    HMENU file = bar->At(0).sub.get();
    // The points are screen positions for a menu opened at (100, 100): y 108 falls on Open, the
    // first row, and y 134 on Exit, past the separator. An expected 0 means nothing was chosen,
    // which is why no item that can be chosen may have the id 0.
    struct Case {
        const char* name;
        std::vector<InputEvent> input;
        int expected;
    } cases[] = {
        {"click on Open", {{InputEvent::kMove, {110, 108}}, {InputEvent::kButtonUp, {110, 108}}}, 101},
        {"click on the grayed Exit, then Escape",
         {{InputEvent::kButtonUp, {110, 134}}, {InputEvent::kKeyDown, {}, 0, VK_ESCAPE}}, 0},
        {"Down and Enter", {{InputEvent::kKeyDown, {}, 0, VK_DOWN}, {InputEvent::kKeyDown, {}, 0, VK_RETURN}}, 101},
        {"key letter", {{InputEvent::kKeyDown, {}, 0, 'O', 'o'}}, 101},
        {"click outside", {{InputEvent::kButtonDown, {900, 700}}}, 0},
        {"input runs out", {}, 0},
    };
    for (const auto& c : cases) {
        // All input is queued beforehand, because TrackPopupMenu reads the queue itself and
        // returns only when the menu is finished. With an empty queue it must return 0 and not
        // wait.
        for (const auto& ev : c.input) ws.QueueInput(ev);
        EXPECT_EQ(ws.TrackPopupMenu(file, TPM_RETURNCMD, Point{100, 100}, a), c.expected) << c.name;
        // An empty queue proves that the menu took every event. In the Exit case the result would
        // be 0 even if the click on the grayed item had closed the menu, but then the Escape would
        // still be queued.
        EXPECT_FALSE(ws.InputPending()) << c.name;
        EXPECT_FALSE(ws.MenuActive());
    }
}

// A list of choices (a toolbar box's dropped list): the keys start at the checked item, and a
// typed letter moves to the next item that begins with it without choosing it.
TEST_F(UiTest, ChoiceListsStartAtTheCheckedItemAndLettersMoveWithoutChoosing) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 400, 400});
    HMENU fonts = ws.CreatePopupMenu();
    const char* names[] = {"Arial", "C059", "Courier", "DejaVu Sans", "Nimbus Roman", "Nimbus Sans", "Z003"};
    // The id is the index plus one, which keeps 0 free for a cancelled menu. C059 at index 1 is
    // the checked item and has the id 2.
    for (std::uint32_t i = 0; i < 7; ++i) fonts->Insert(fonts->Count(), i == 1 ? std::uint32_t(MF_CHECKED) : 0u, i + 1, names[i]);
    const InputEvent down{InputEvent::kKeyDown, {}, 0, VK_DOWN}, up{InputEvent::kKeyDown, {}, 0, VK_UP};
    const InputEvent enter{InputEvent::kKeyDown, {}, 0, VK_RETURN}, escape{InputEvent::kKeyDown, {}, 0, VK_ESCAPE};
    // The key code is always the capital, while the character keeps the case given. So letter('n')
    // and letter('N') are the same key with different characters, and both must find the Nimbus
    // items.
    auto letter = [](char c) { return InputEvent{InputEvent::kKeyDown, {}, 0, std::toupper(c), std::uint8_t(c)}; };
    // All cases start on C059, id 2. For example, the first 'c' moves on to Courier, id 3, and the
    // second finds no later match, wraps to the top and stops on C059 again, so Return gives 2.
    struct Case {
        const char* name;
        std::vector<InputEvent> input;
        int expected;
    } cases[] = {
        {"Return takes the current choice", {enter}, 2},
        {"Down goes to the row below the current choice", {down, enter}, 3},
        {"Up goes to the row above it", {up, enter}, 1},
        {"a letter moves to the first item with it", {letter('n'), enter}, 5},
        {"the same letter again moves on", {letter('n'), letter('N'), enter}, 6},
        {"past the last it starts from the top", {letter('c'), letter('c'), enter}, 2},
        {"a letter no item begins with leaves the row", {letter('q'), enter}, 2},
        {"a letter does not choose: Escape still cancels", {letter('z'), escape}, 0},
    };
    for (const auto& c : cases) {
        for (const auto& ev : c.input) ws.QueueInput(ev);
        // TPM_CHOICES is what makes the tracking start at the checked item; TPM_RETURNCMD hands
        // the chosen id back as the result.
        EXPECT_EQ(ws.TrackPopupMenu(fonts, TPM_RETURNCMD | TPM_CHOICES, Point{100, 100}, a), c.expected) << c.name;
        EXPECT_FALSE(ws.InputPending()) << c.name;
    }
    // a menu that is no list of choices starts with no item marked: Down goes to the first
    ws.QueueInput(down);
    ws.QueueInput(enter);
    // C059 is still checked in this menu and only TPM_CHOICES is left out. Had the tracking
    // started from the check mark, Down would have led to Courier and the result would be 3.
    EXPECT_EQ(ws.TrackPopupMenu(fonts, TPM_RETURNCMD, Point{100, 100}, a), 1);
}

TEST_F(UiTest, MenuBarClicksAndAcceleratorsPostCommandsUnlessGrayed) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 400, 400});
    auto d = MenuData();
    ws.SetMenu(a, ws.LoadMenu(d.data(), d.size()));
    // Delivers the messages left from creating the window and setting the menu. Emptying the log
    // afterwards leaves it free for the commands checked below.
    ws.PumpPending();
    TakeLog();
    // "File" sits at the left of the bar under the caption; its first item below the bar.
    Rect wr = ws.GetWindowRect(a);
    // 4 for the frame and 20 for the caption lead to the top of the bar, and 10 more lands inside
    // it. With the window at the top of the screen this is y 34.
    int barY = wr.top + 4 + 20 + 10;
    ws.QueueInput({InputEvent::kMove, {wr.left + 15, barY}});
    ws.QueueInput({InputEvent::kButtonDown, {wr.left + 15, barY}});
    // Letting the button go over the bar must leave the pull-down open. The item is then chosen by
    // the second release, 20 lower at y 54, with no press of its own.
    ws.QueueInput({InputEvent::kButtonUp, {wr.left + 15, barY}});
    ws.QueueInput({InputEvent::kMove, {wr.left + 20, barY + 20}});
    ws.QueueInput({InputEvent::kButtonUp, {wr.left + 20, barY + 20}});
    ws.PumpPending();
    // The log is compared as a whole, so a second command or a stray mouse message to the window
    // would fail the test as well.
    EXPECT_EQ(TakeLog(), (Lines{"A:COMMAND 101"}));

    AcceleratorTable keys;
    keys.Add({AcceleratorTable::kVirtKey | AcceleratorTable::kControl, 'O', 101});
    // The last entry of the table carries kLast. This one asks for no modifier, so F4 matches only
    // after Control has been let go above.
    keys.Add({AcceleratorTable::kVirtKey | AcceleratorTable::kLast, VK_F4, 102});
    // Control is queued as a key of its own, down before the O and up after it, because the table
    // entry matches on the key held at that time and not on the character.
    ws.QueueInput({InputEvent::kKeyDown, {}, 0, VK_CONTROL});
    // 0x0F is the control character for Ctrl+O, O being the fifteenth letter. The entry is a
    // virtual key entry, so it is the 'O' that matches.
    ws.QueueInput({InputEvent::kKeyDown, {}, 0, 'O', 0x0F});
    ws.QueueInput({InputEvent::kKeyUp, {}, 0, 'O'});
    ws.QueueInput({InputEvent::kKeyUp, {}, 0, VK_CONTROL});
    ws.QueueInput({InputEvent::kKeyDown, {}, 0, VK_F4});  // Exit is grayed: eaten, no command
    MSG m;
    // The test runs its own loop because each message has to be offered to the table before it is
    // dispatched. A message the table takes must not be dispatched too, or the window would get
    // the key as well as the command.
    while (ws.PeekMessage(m, true)) {
        if (!ws.TranslateAccelerator(a, keys, m)) ws.DispatchMessage(m);
    }
    // The one KEYDOWN is Control itself, which matches no entry. Ctrl+O shows up only as its
    // command, and F4 leaves no trace although its item is grayed.
    EXPECT_EQ(TakeLog(), (Lines{"A:KEYDOWN", "A:COMMAND 101"}));
}

TEST_F(UiTest, AltWithALetterOpensTheMenuThatMarksItAndAltAloneOrF10TheFirst) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 400, 400});
    auto d = MenuData();
    ws.SetMenu(a, ws.LoadMenu(d.data(), d.size()));
    ws.PumpPending();
    // A full key stroke, press and release. The release carries no character.
    const auto key = [](int vk, std::uint8_t ch) {
        return std::vector<InputEvent>{{InputEvent::kKeyDown, {}, 0, vk, ch}, {InputEvent::kKeyUp, {}, 0, vk, 0}};
    };
    // Holds Alt around the letter. With vk 0 the letter is left out, so Alt goes down and up with
    // nothing between, which is the stroke that opens the first menu.
    const auto alt = [&](int vk, std::uint8_t ch) {
        std::vector<InputEvent> v{{InputEvent::kKeyDown, {}, 0, VK_MENU, 0}};
        if (vk) v.push_back({InputEvent::kKeyDown, {}, 0, vk, ch}), v.push_back({InputEvent::kKeyUp, {}, 0, vk, 0});
        v.push_back({InputEvent::kKeyUp, {}, 0, VK_MENU, 0});
        return v;
    };
    // The first list is taken by value, so it can be extended and returned without changing the
    // sequence it was copied from.
    const auto then = [](std::vector<InputEvent> first, const std::vector<InputEvent>& next) {
        first.insert(first.end(), next.begin(), next.end());
        return first;
    };
    // The second stroke shows which menu is open: T is marked only in Window and O only in File.
    // The last case puts a click at (200, 300) between Alt going down and up, so the release must
    // not count as Alt alone.
    struct Case {
        const char* name;
        std::vector<InputEvent> input;
        Lines commands;
    } cases[] = {
        {"Alt+W opens Window, T chooses Tile", then(alt('W', 'w'), key('T', 't')), {"A:COMMAND 25"}},
        {"Alt+F opens File, O chooses Open", then(alt('F', 'f'), key('O', 'o')), {"A:COMMAND 101"}},
        {"Alt alone opens the first menu", then(alt(0, 0), key('O', 'o')), {"A:COMMAND 101"}},
        {"F10 opens the first menu", then(key(VK_F10, 0), key('O', 'o')), {"A:COMMAND 101"}},
        {"a letter no menu marks opens none", then(alt('Q', 'q'), key('T', 't')), {}},
        {"Alt+W then Escape chooses nothing", then(alt('W', 'w'), key(VK_ESCAPE, 27)), {}},
        {"Alt held over a click opens nothing", then(then({{InputEvent::kKeyDown, {}, 0, VK_MENU, 0}}, {{InputEvent::kButtonDown, {200, 300}}, {InputEvent::kButtonUp, {200, 300}}}), then({{InputEvent::kKeyUp, {}, 0, VK_MENU, 0}}, key('T', 't'))), {}},
    };
    for (const auto& c : cases) {
        for (const auto& ev : c.input) ws.QueueInput(ev);
        ws.PumpPending();
        Lines commands;
        // Keys that reach the window are logged too, for instance the T after Alt+Q opened
        // nothing. Only the command lines matter here, so the rest is dropped.
        for (const auto& line : TakeLog())
            if (line.find("COMMAND") != std::string::npos) commands.push_back(line);
        EXPECT_EQ(commands, c.commands) << c.name;
        // A menu left open would swallow the input of the next case, since all cases share one
        // window.
        EXPECT_FALSE(ws.MenuActive()) << c.name;
    }
}

TEST_F(UiTest, TheMarkedLettersOfTheMenuBarAreUnderlined) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 400, 400});
    auto d = MenuData();
    ws.SetMenu(a, ws.LoadMenu(d.data(), d.size()));
    ws.PumpPending();
    // A context on a surface of one pixel, used for measuring only. The positions below hold as
    // long as the bar draws with the font this context starts with.
    gfx::DeviceContext probe(std::make_shared<gfx::Surface>(1, 1, 32));
    const int ascent = probe.GetTextMetrics().ascent;
    const gfx::ColorRef ink = gfx::GetSysColor(gfx::kColorMenuText);
    // Ink in one row between two x positions, as a fraction of the span.
    const auto inked = [&](const gfx::Surface& s, int y, int from, int to) {
        int n = 0;
        for (int x = from; x < to; ++x) n += s.GetColor(x, y) == ink;
        // An empty or reversed span gives 0 and avoids a division by zero. The result is exactly
        // 1.0 only when every pixel of the span has the ink colour, so the test can compare
        // without a tolerance.
        return to > from ? double(n) / (to - from) : 0.0;
    };
    // "&File" on the bar: the text at (item left + 7, bar top + 3), "F" underlined, "ile" not.
    const gfx::Surface screen = ws.Snapshot();
    const Rect wr = ws.GetWindowRect(a);
    // From the window's corner: 4 of frame and 20 of caption down to the bar; across, 4 of frame,
    // 2 to the first item and 7 to its text. For a window at (0, 0) that is y 24 and x 13.
    const int barTop = wr.top + 4 + 20, left = wr.left + 4 + 2 + 7;
    const int f = probe.GetTextExtent("F").cx, file = probe.GetTextExtent("File").cx;
    // The row lies one below the text top plus the ascent, so under the baseline. No letter of
    // "File" reaches down there, and any ink found must be the underline.
    EXPECT_EQ(inked(screen, barTop + 3 + ascent + 1, left, left + f), 1.0);
    // Starts one pixel after the F, so the end of the underline is not counted.
    EXPECT_EQ(inked(screen, barTop + 3 + ascent + 1, left + f + 1, left + file), 0.0);
}

TEST_F(UiTest, MdiClientTilesCascadesMaximisesAndKeepsTheWindowMenu) {
    HWND frame = Make("F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 640, 480});
    auto d = MenuData();
    HMENU bar = ws.LoadMenu(d.data(), d.size());
    ws.SetMenu(frame, bar);
    // Hands the client the Window submenu, to which it adds the list of its children. The pointer
    // is borrowed from the bar, so the bar must outlive the client's use of it.
    ClientCreateStruct ccs{bar->At(1).sub.get(), 102};
    HWND client = ws.CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                    ws.GetClientRect(frame), frame, 12312, &ccs);
    ASSERT_NE(client, 0u);
    std::vector<HWND> kids;
    for (const char* name : {"one", "two", "three"}) {
        // The name has to be set before the window is made, because its first messages are logged
        // before the creating call returns a handle.
        PendingName() = name;
        MdiCreateStruct mcs{"Rec", name, Rect{}, 0, 0};
        // The address of a local may travel in the message because SendMessage returns only after
        // the client has handled it. The result is the handle of the new child, 0 on failure.
        kids.push_back(HWND(ws.SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<std::intptr_t>(&mcs))));
        ASSERT_NE(kids.back(), 0u);
    }
    EXPECT_EQ(HWND(ws.SendMessage(client, WM_MDIGETACTIVE)), kids[2]);
    EXPECT_EQ(ws.GetFocus(), kids[2]);
    // The window menu lists the children after a separator, the active one checked.
    Menu* windowMenu = bar->At(1).sub.get();
    // Tile, the separator and three children make five, so the children sit at 2, 3 and 4. The
    // assert guards those indexes.
    ASSERT_EQ(windowMenu->Count(), 5u);
    EXPECT_EQ(windowMenu->At(2).text, "&1 one");
    EXPECT_TRUE(windowMenu->At(4).flags & MF_CHECKED);

    ws.SendMessage(client, WM_MDITILE);
    Rect area = ws.GetClientRect(client);
    // Three windows: two columns, the last row holds one.
    EXPECT_EQ(ws.GetRelativeRect(kids[0]), (Rect{0, 0, area.right / 2, area.bottom / 2}));
    // In an area of 600 by 400, for example, the first two get 300 by 200 each side by side, and
    // the third gets the whole lower half, 600 by 200.
    EXPECT_EQ(ws.GetRelativeRect(kids[1]), (Rect{area.right / 2, 0, area.right, area.bottom / 2}));
    EXPECT_EQ(ws.GetRelativeRect(kids[2]), (Rect{0, area.bottom / 2, area.right, area.bottom}));

    ws.SendMessage(client, WM_MDICASCADE);
    EXPECT_EQ(ws.GetRelativeRect(kids[2]).left, 48);  // the active one last, on top
    // Children lists the topmost window first, so front() checks the stacking while the line above
    // checks the placing.
    EXPECT_EQ(ws.Children(client).front(), kids[2]);

    // Maximised: the child's system menu first, its three buttons last.
    ws.SendMessage(client, WM_MDIMAXIMIZE, kids[2]);
    // The two menus, the system menu in front and three buttons behind make six. All menu
    // positions move up by one while a child is maximised.
    ASSERT_EQ(bar->Count(), 6u);
    EXPECT_TRUE(bar->At(0).flags & MF_SYSMENU);
    EXPECT_EQ(bar->At(5).id, std::uint32_t(SC_CLOSE));
    Rect c = ws.GetClientRect(kids[2]);
    // The client area of the maximised child is as wide as that of the MDI client, so the side
    // borders must lie outside what can be seen.
    EXPECT_EQ(c.Width(), area.Width());
    // Activating another moves the maximised state with it; destroying the active one activates the next.
    ws.SendMessage(client, WM_MDIACTIVATE, kids[0]);
    EXPECT_TRUE(ws.IsZoomed(kids[0]));
    EXPECT_FALSE(ws.IsZoomed(kids[2]));
    ws.SendMessage(client, WM_MDIDESTROY, kids[0]);
    EXPECT_FALSE(ws.IsWindow(kids[0]));
    HWND now = HWND(ws.SendMessage(client, WM_MDIGETACTIVE));
    // Either remaining child may come next; the test fixes only that one of them is active and has
    // taken over the maximised state.
    EXPECT_TRUE(now == kids[1] || now == kids[2]);
    EXPECT_TRUE(ws.IsZoomed(now));
    // Still six after one child handed over to another and then was destroyed: the extra items are
    // neither added twice nor lost on the way.
    EXPECT_EQ(bar->Count(), 6u);
    ws.SendMessage(client, WM_MDIRESTORE, now);
    EXPECT_EQ(bar->Count(), 2u);
}

TEST_F(UiTest, ModalDialogsDisableTheOwnerAndEndWithTheButton) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 600, 400});
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 200;
    t.cy = 80;
    t.caption = "Name";
    t.items.push_back({0, 10, 10, 180, 12, 3, "EDIT", "ab"});
    t.items.push_back({BS_DEFPUSHBUTTON, 10, 50, 50, 14, IDOK, "BUTTON", "OK"});
    t.items.push_back({BS_PUSHBUTTON, 70, 50, 50, 14, IDCANCEL, "BUTTON", "Cancel"});
    // The dialog procedure is a plain function pointer and cannot capture locals, so it reports
    // through these statics. They outlive each dialog and must be reset before every case.
    static std::string seen;
    static bool ownerDisabled;
    struct Proc {
        static std::intptr_t Run(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
            auto& ws = WindowSystem::Get();
            // Read while the dialog is being set up, which proves that the owner is disabled
            // before any input can reach the dialog.
            if (msg == WM_INITDIALOG) ownerDisabled = !ws.IsWindowEnabled(ws.GetOwner(h));
            if (msg == WM_COMMAND && (LoWord(wp) == IDOK || LoWord(wp) == IDCANCEL)) {
                // The text is read before EndDialog, while the edit control is certain to exist.
                seen = ws.GetDlgItemText(h, 3);
                ws.EndDialog(h, LoWord(wp));
                return 1;
            }
            return 0;
        }
    };
    // In the first case the caret starts behind "ab": c is typed and taken back, then d makes
    // "abd". In the second, three Tabs go from the edit over OK and Cancel back to it. With no
    // input at all the dialog ends with -1, and the procedure never stores a text.
    struct Case {
        const char* name;
        std::vector<InputEvent> input;
        std::intptr_t result;
        const char* text;
    } cases[] = {
        {"typing then Enter",
         {{InputEvent::kKeyDown, {}, 0, 'C', 'c'}, {InputEvent::kKeyDown, {}, 0, VK_BACK, 8},
          {InputEvent::kKeyDown, {}, 0, 'D', 'd'}, {InputEvent::kKeyDown, {}, 0, VK_RETURN, '\r'}},
         IDOK, "abd"},
        {"Tab round to the edit selects its text: typing replaces it",
         {{InputEvent::kKeyDown, {}, 0, VK_TAB, '\t'}, {InputEvent::kKeyDown, {}, 0, VK_TAB, '\t'},
          {InputEvent::kKeyDown, {}, 0, VK_TAB, '\t'}, {InputEvent::kKeyDown, {}, 0, 'D', 'd'},
          {InputEvent::kKeyDown, {}, 0, VK_RETURN, '\r'}},
         IDOK, "d"},
        {"Escape", {{InputEvent::kKeyDown, {}, 0, VK_ESCAPE, 27}}, IDCANCEL, "ab"},
        {"nobody answers", {}, -1, ""},
    };
    for (const auto& c : cases) {
        seen.clear();
        ownerDisabled = false;
        // Queued before the call, because DialogBox runs its own loop and returns only when the
        // dialog has ended.
        for (const auto& ev : c.input) ws.QueueInput(ev);
        EXPECT_EQ(ws.DialogBox(t, a, Proc::Run, 0), c.result) << c.name;
        EXPECT_EQ(seen, c.text) << c.name;
        EXPECT_TRUE(ownerDisabled) << c.name;
        // The owner must be enabled and active again after each way of ending, including the one
        // where nobody answers.
        EXPECT_TRUE(ws.IsWindowEnabled(a)) << c.name;
        EXPECT_EQ(ws.GetActiveWindow(), a) << c.name;
    }
    // A box nobody answers gives the answer that keeps the program going.
    EXPECT_EQ(ws.MessageBox(a, "Really?", "Question", 4), IDNO);
}

TEST_F(UiTest, AltWithAMarkedLetterPressesAButtonClicksACheckBoxOrFocusesAfterALabel) {
    HWND a = Make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, Rect{0, 0, 600, 400});
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 200;
    t.cy = 80;
    t.items.push_back({BS_DEFPUSHBUTTON, 10, 50, 50, 14, IDOK, "BUTTON", "OK"});
    // The label must stand directly before the edit in the list: Alt+N finds the label and passes
    // the focus to the control after it.
    t.items.push_back({SS_LEFT, 10, 10, 40, 10, 0xFFFF, "STATIC", "&Name:"});
    t.items.push_back({0, 50, 10, 140, 12, 3, "EDIT", ""});
    t.items.push_back({BS_AUTOCHECKBOX, 10, 30, 80, 12, 4, "BUTTON", "&Keep"});
    // The first two signs are one literal &, and the third marks the R. So Alt+R presses this
    // button, which has the id 5.
    t.items.push_back({BS_PUSHBUTTON, 70, 50, 50, 14, 5, "BUTTON", "Rock &&&Roll"});
    // The doubled sign is a literal & and marks nothing, so Alt+P must not press this button. If
    // it did, the last case would end with 6 and not with 5.
    t.items.push_back({BS_PUSHBUTTON, 70, 30, 50, 14, 6, "BUTTON", "Salt &&Pepper"});
    t.items.push_back({BS_PUSHBUTTON, 130, 50, 50, 14, IDCANCEL, "BUTTON", "&Cancel"});
    static std::string text;
    static int kept;
    struct Proc {
        static std::intptr_t Run(HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
            auto& ws = WindowSystem::Get();
            // Id 4 is the check box: a click on it must leave the dialog open, so that Enter can
            // follow. The check for BN_CLICKED keeps out other notices, such as those from the
            // edit.
            if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED && LoWord(wp) != 4) {
                text = ws.GetDlgItemText(h, 3);
                kept = ws.IsDlgButtonChecked(h, 4);
                ws.EndDialog(h, LoWord(wp));
                return 1;
            }
            return 0;
        }
    };
    auto alt = [](int vk) {
        return std::vector<InputEvent>{{InputEvent::kKeyDown, {}, 0, VK_MENU, 0}, {InputEvent::kKeyDown, {}, 0, vk, 0},
                                       {InputEvent::kKeyUp, {}, 0, vk, 0}, {InputEvent::kKeyUp, {}, 0, VK_MENU, 0}};
    };
    auto then = [](std::vector<InputEvent> a, const std::vector<InputEvent>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const InputEvent typeX{InputEvent::kKeyDown, {}, 0, 'X', 'x'}, enter{InputEvent::kKeyDown, {}, 0, VK_RETURN, '\r'};
    struct Case {
        const char* name;
        std::vector<InputEvent> input;
        std::intptr_t result;
        const char* text;
        int kept;
    } cases[] = {
        {"Alt+C presses Cancel", alt('C'), IDCANCEL, "", 0},
        {"Alt+K clicks the check box, Enter presses OK", then(alt('K'), {enter}), IDOK, "", 1},
        {"Alt+N gives the field after the label the focus", then(then(alt('N'), {typeX}), {enter}), IDOK, "x", 0},
        {"a doubled && marks nothing; the letter after a single one does", then(alt('P'), alt('R')), 5, "", 0},
    };
    for (const auto& c : cases) {
        // No case expects "?" or -1, so a dialog that ended without passing through the procedure
        // would be noticed.
        text = "?";
        kept = -1;
        for (const auto& ev : c.input) ws.QueueInput(ev);
        EXPECT_EQ(ws.DialogBox(t, a, Proc::Run, 0), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

}  // namespace
}  // namespace tw::platform::ui::test

namespace tw::platform::ui::test {
namespace {

// A message box holds its text: each text, wrapped in the box's text width as the box's label
// draws it, fits the height the box gives it, and the box stays on the screen.
TEST_F(UiTest, MessageBoxesHoldTheirText) {
    const Rect screen{0, 0, 1024, 768};
    // Without a space there is no word break to wrap at, so this text tests how a box copes with a
    // single word wider than the screen.
    const std::string longLine(400, 'x');
    struct Case {
        const char* name;
        std::string text;
        int buttons;
        int leastLines;
    } cases[] = {
        {"short", "Done.", 1, 1},
        {"question", "This message has not been sent. Send it before closing?", 3, 1},
        {"code line", "The name is not in the directory.\n\nCode: 1003 (alice)", 1, 3},
        {"summary", "Session ended.\nConnected: 12:01:07\nDisconnected: 12:14:52\nTime: 0:13:45\nUsed today: 0:42:10", 1, 5},
        {"one word past the screen", longLine, 1, 1},
        {"many lines", [] { std::string t; for (int i = 0; i < 200; ++i) t += "line\n"; return t; }(), 2, 20},
    };
    gfx::DeviceContext probe(std::make_shared<gfx::Surface>(1, 1, 32));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageBoxSize size = MeasureMessageBox(c.text, c.buttons, screen);
        // The size is in dialog units: 3/2 pixels across and 13/8 down. 16 units of the width are
        // not open to the text. A width of 216 leaves 200 units or 300 pixels, and a text height
        // of 40 is 65 pixels.
        const int textWidth = (size.width - 16) * 3 / 2, textHeight = size.textHeight * 13 / 8;
        Rect r{0, 0, textWidth, 0};
        // With kDtCalcRect the call only measures: it keeps the width as the limit for wrapping
        // and sets the height of r.
        probe.DrawText(c.text, r, gfx::kDtWordBreak | gfx::kDtCalcRect);
        const int lineHeight = probe.GetTextMetrics().height;
        // Text too long for the screen need not fit whole, so the demand stops at the screen
        // height less 140 and one line. With lines of 16 pixels that is 768 - 140 - 16 = 612.
        EXPECT_GE(textHeight, std::min(r.Height(), screen.Height() - 140 - lineHeight)) << size.textHeight;
        // A floor that does not depend on the measuring call above. The empty line in the "code
        // line" text counts, which makes three.
        EXPECT_GE(textHeight, c.leastLines * lineHeight);
        // the buttons' row fits, and the box (36 units of caption space and buttons) fits the screen
        EXPECT_GE(size.width, c.buttons * 50 + 10);
        EXPECT_LE(size.width * 3 / 2, screen.Width());
        EXPECT_LE((size.textHeight + 36) * 13 / 8, screen.Height());
    }
    // every line of the question on one line: the box is wide enough for it
    const std::string question = "This message has not been sent. Send it before closing?";
    const MessageBoxSize q = MeasureMessageBox(question, 3, screen);
    // The text width left in the box, in pixels, must hold the unbroken question.
    EXPECT_GE((q.width - 16) * 3 / 2, probe.GetTextExtent(question).cx);
}

}  // namespace
}  // namespace tw::platform::ui::test
