// Toolbars headless: the memory menu bar, the layout order, the application's toolbars and status
// bar over the client's own resources, customisation and the preferences file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ToolBarWorld.h"
#include "tw/forms/CLongField.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CDropTarget.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/DeskTop.h"
#include "tw/platform/HostFiles.h"
#include "tw/toolbar/CStatusBar.h"
#include "tw/toolbar/FloatingToolBar.h"
#include "tw/toolbar/MemoryMenuBar.h"
#include "tw/toolbar/TBCustomizeDlg.h"
#include "tw/toolbar/TBCustomizeForm.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarForm.h"
#include "tw/toolbar/ToolBarParcel.h"

namespace tw::toolbar::testing {
namespace {

using framework::Rect;

// ---- the memory menu bar ----

TEST(MemoryMenuBar, KeepsTwoBitsPerIdAndIgnoresIdsOutsideItsRange) {
    MemoryMenuBar bar(nullptr);
    struct Case {
        std::uint32_t id;
        std::size_t byte;
        std::uint8_t enabled;
    };
    for (const Case& c : {Case{0, 0, 0x01}, Case{1, 0, 0x04}, Case{3, 0, 0x40}, Case{4, 1, 0x01}, Case{10998, 2749, 0x10}}) {
        SCOPED_TRACE(c.id);
        bar.DisableAll();
        EXPECT_EQ(bar.EnableCommand(c.id), 1);
        EXPECT_EQ(bar.State()[c.byte], c.enabled);
        bar.CheckCommand(c.id);
        EXPECT_EQ(bar.State()[c.byte], c.enabled | (c.enabled << 1));
        EXPECT_EQ(bar.IsCommandEnabled(c.id), 1);
        EXPECT_EQ(bar.IsCommandChecked(c.id), 1);
        bar.UncheckCommand(c.id);
        EXPECT_EQ(bar.DisableCommand(c.id), 1);
        EXPECT_EQ(bar.State()[c.byte], 0);
        EXPECT_EQ(std::count(bar.State().begin(), bar.State().end(), 0), 2750);
    }
    for (std::uint32_t id : {10999u, 11000u, 0xFFFFFFFFu, 0x80000010u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(bar.EnableCommand(id), 0);
        bar.CheckCommand(id);
        EXPECT_EQ(bar.IsCommandEnabled(id), 0);
        EXPECT_EQ(bar.IsCommandChecked(id), 0);
        EXPECT_EQ(bar.DisableCommand(id), 0);
        EXPECT_EQ(std::count(bar.State().begin(), bar.State().end(), 0), 2750);
    }
}

TEST(MemoryMenuBar, RemembersTheLastCheckedFontSizeAndColour) {
    struct Case {
        std::uint32_t id, font, size, colour;
    };
    const Case cases[] = {
        {4001, 4001, 0, 0}, {4000, 4001, 0, 0},  // font 0 is never remembered
        {4998, 4998, 0, 0}, {4999, 4998, 0, 0}, {5000, 4998, 0, 0}, {5012, 4998, 5012, 0},
        {5998, 4998, 5998, 0}, {5999, 4998, 5998, 0}, {6000, 4998, 5998, 6000},  // the first colour counts
        {6998, 4998, 5998, 6998}, {6999, 4998, 5998, 6998},
    };
    MemoryMenuBar bar(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        bar.CheckCommand(c.id);
        EXPECT_EQ(bar.LastFont(), c.font);
        EXPECT_EQ(bar.LastSize(), c.size);
        EXPECT_EQ(bar.LastColour(), c.colour);
    }
}

// ---- the order of the floating layout ----

TEST(ReadingOrder, IsAStrictTotalOrderOnRandomLayouts) {
    std::mt19937 random(29);
    for (int layout = 0; layout < 20; ++layout) {
        std::vector<Rect> r(40);
        // Few distinct coordinates, so that many buttons share a row, a column or both.
        std::uniform_int_distribution<int> at(0, 4);
        for (Rect& x : r) {
            const int left = at(random) * 30, top = at(random) * 25;
            x = Rect{left, top, left + 10 + at(random) * 20, top + 10 + at(random) * 15};
        }
        auto before = [&](std::size_t a, std::size_t b) { return ReadingOrderBefore(r[a], int(a), r[b], int(b)); };
        for (std::size_t a = 0; a < r.size(); ++a) {
            ASSERT_FALSE(before(a, a));
            for (std::size_t b = 0; b < r.size(); ++b) {
                if (a != b) { ASSERT_NE(before(a, b), before(b, a)) << a << " " << b; }
                for (std::size_t c = 0; c < r.size(); ++c)
                    if (before(a, b) && before(b, c)) { ASSERT_TRUE(before(a, c)) << a << " " << b << " " << c; }
            }
        }
        // Wholly above comes first.
        for (std::size_t a = 0; a < r.size(); ++a)
            for (std::size_t b = 0; b < r.size(); ++b)
                if (r[a].bottom <= r[b].top) { EXPECT_TRUE(before(a, b)); }
    }
}

// ---- the application ----

// The preferences file on disk, opened read-only by a reader of its own; null when it does not open.
std::unique_ptr<foundation::CRezFmt> OpenStoredPrefs(const TempHome& home) {
    std::string host;
    if (!tw::platform::HostPathFromLinux(home.File("TWCLIENT.twd"), host)) return nullptr;
    auto* file = new foundation::CDiskFile();
    file->SetPathC(host.c_str());
    foundation::CFile* f = file;
    auto rez = std::make_unique<foundation::CRezFmt>();
    const Result rc = rez->OpenResFile(&f, 1);
    if (f) f->Dispose();
    return rc == 0 ? std::move(rez) : nullptr;
}

class ToolBars : public ::testing::Test {
protected:
    void SetUp() override { world.Start(); }
    ToolBarForm* Main() {
        ToolBarEntry* e = world.app->FindToolBar(1);
        return e ? e->Form() : nullptr;
    }
    static int Count(ToolBarForm* f, std::int32_t command) {
        int n = 0;
        for (forms::CBox* b : f->Boxes()) n += ToolBarForm::CommandOf(b) == command;
        return n;
    }
    static std::vector<std::int32_t> Commands(ToolBarForm* f) {
        std::vector<std::int32_t> out;
        for (forms::CBox* b : f->Boxes()) out.push_back(ToolBarForm::CommandOf(b));
        return out;
    }
    framework::DeskTop* Desk() { return world.app->Frame()->Desk(); }
    ui::Rect FrameClient() { return world.ws.GetClientRect(world.app->Frame()->Hwnd()); }
    // The preferences file: the application's while it runs, else as it is on disk.
    foundation::CResFile* ReadPrefs() {
        if (world.app) return foundation::GetPrefsResFile();
        disk_ = ReadDisk();
        return disk_.get();
    }
    std::unique_ptr<foundation::CRezFmt> ReadDisk() {
        auto rez = OpenStoredPrefs(world.home);
        EXPECT_NE(rez, nullptr);
        return rez;
    }
    static std::string Bytes(LBHandle h) {
        std::string s(foundation::GetHandleSize(h), '\0');
        std::uint32_t n = std::uint32_t(s.size());
        if (h) foundation::GetHandleData(h, s.data(), &n);
        return s;
    }
    // A press and release at a point of a window's client area.
    void Click(ui::HWND h, int x, int y) {
        const ui::Point p = world.ws.ClientToScreen(h, {x, y});
        world.ws.QueueInput({ui::InputEvent::kMove, p});
        world.ws.QueueInput({ui::InputEvent::kButtonDown, p});
        world.ws.QueueInput({ui::InputEvent::kButtonUp, p});
    }
    // The centre of a box in screen coordinates.
    ui::Point ScreenCentre(ToolBarForm* f, forms::CBox* b) {
        const Rect r = b->GetFormBounds();
        return world.ws.ClientToScreen(f->Hwnd(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }

    ToolBarWorld world;
    std::unique_ptr<foundation::CRezFmt> disk_;
};

TEST_F(ToolBars, AFirstRunShowsTheMainToolbarAndStatusBarAndTheDeskFitsBetween) {
    ToolBarForm* main = Main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(world.app->FindToolBar(1)->Position(), kTop);
    EXPECT_EQ(main->ButtonStyle(), 2);
    EXPECT_TRUE(world.app->IsStatusBarVisible());
    EXPECT_EQ(Commands(main), (std::vector<std::int32_t>{16, 18, 19, 20, 9, 31, 32, 33, 74, 56, 73, 25, 26}));
    // The buttons in one row, one pixel apart, the style's size.
    std::int32_t x = 2;
    for (forms::CBox* b : main->Boxes()) {
        EXPECT_EQ(b->GetBounds().left, x);
        EXPECT_EQ(b->GetBounds().top, 2);
        if (b->GetBoxType() == forms::code::kButton) { EXPECT_EQ(b->GetBounds().Height(), 50); }
        x = b->GetBounds().right + 1;
    }
    const ui::Rect c = FrameClient();
    const std::int32_t status = world.app->StatusBar()->Height();
    EXPECT_EQ(Desk()->Bounds().top, main->Bounds().Height() + 1);
    EXPECT_EQ(Desk()->Bounds().bottom, c.bottom - status - 1);
    // Hidden, the status bar gives the desk its height; the desk still ends a pixel above the bottom.
    world.app->DoCommand(652);
    EXPECT_FALSE(world.app->IsStatusBarVisible());
    EXPECT_EQ(Desk()->Bounds().bottom, c.bottom - 1);
    world.app->DoCommand(652);
    EXPECT_EQ(Desk()->Bounds().bottom, c.bottom - status - 1);
    // A toolbar on the left narrows the desk instead.
    world.app->PlaceToolBar(1, 2, kLeft);
    EXPECT_EQ(Desk()->Bounds().top, 0);
    EXPECT_EQ(Desk()->Bounds().left, 60 + 4 + 1);
    // The program's layout went into the new preferences file; at the end the switches follow it.
    world.app->DoCommand(652);
    world.Stop();
    auto prefs = ReadPrefs();
    LBHandle ps = prefs->GetResource(FourCC("TWps"), 1);
    EXPECT_EQ(Bytes(ps), std::string("\0\0\0\3", 4));
    EXPECT_GE(prefs->GetResourceSize(kToolBarType, 1), 100);
}

TEST_F(ToolBars, ButtonsFollowTheMenuRoundOfTheCurrentHandler) {
    ToolBarForm* main = Main();
    ASSERT_NE(main, nullptr);
    world.doc.enabled = {16, 18, 31, 32, 56, 57, 70};
    world.doc.checked = {31, 5014, 6002, 4003};
    world.app->UpdateToolBars();
    struct Want {
        std::int32_t command;
        bool enabled, checked;
    };
    for (const Want& w : {Want{16, true, false}, Want{18, true, false}, Want{19, false, false}, Want{31, true, true},
                          Want{32, true, false}, Want{9, false, false},
                          Want{25, true, false}}) {  // the application enables the Window menu
        SCOPED_TRACE(w.command);
        forms::CBox* b = main->FindCommand(w.command);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ((b->GetFlags() & kButtonDisabled) == 0, w.enabled);
        EXPECT_EQ((b->GetFlags() & kButtonChecked) != 0, w.checked);
    }
    // The pop-up lists ask 70 (fonts) and 57 (colours) and show the remembered commands.
    EXPECT_EQ(main->FindCommand(56)->GetLong(), 5014);
    EXPECT_EQ(main->FindCommand(73)->GetLong(), 6002);
    EXPECT_EQ(main->FindCommand(74)->GetLong(), 4003);
    EXPECT_FALSE(main->FindCommand(74)->GetFlags() & kButtonDisabled);
    // The next round follows a change.
    world.doc.enabled.erase(16);
    world.doc.checked.erase(31);
    world.app->UpdateToolBars();
    EXPECT_TRUE(main->FindCommand(16)->GetFlags() & kButtonDisabled);
    EXPECT_FALSE(main->FindCommand(31)->GetFlags() & kButtonChecked);
    // While customising every button shows enabled.
    SetCustomizeMode(true);
    world.app->UpdateToolBars();
    SetCustomizeMode(false);
    EXPECT_FALSE(main->FindCommand(16)->GetFlags() & kButtonDisabled);
}

TEST_F(ToolBars, AClickRunsTheCommandOutsideCustomisationOnly) {
    ToolBarForm* main = Main();
    world.doc.enabled = {31};
    world.app->UpdateToolBars();
    forms::CBox* bold = main->FindCommand(31);
    const Rect r = bold->GetFormBounds();
    Click(main->Hwnd(), r.left + 5, r.top + 5);
    world.Settle();
    EXPECT_EQ(world.doc.ran, std::vector<std::int32_t>{31});
    world.app->UpdateToolBars();
    EXPECT_TRUE(bold->GetFlags() & kButtonChecked);
    // While customising, the same click sends nothing.
    world.app->DoCommand(651);
    ASSERT_NE(TBCustomizeDlg::Current(), nullptr);
    Click(main->Hwnd(), r.left + 5, r.top + 5);
    world.Settle();
    EXPECT_EQ(world.doc.ran, std::vector<std::int32_t>{31});
}

TEST_F(ToolBars, ListsOfSizesKeepCommandOrderAndFontsAreSortedByName) {
    framework::CMenuBar* bar = world.app->Frame()->MenuBar();
    auto p = [](const char* s) {
        static PString buf;
        buf[0] = std::uint8_t(std::strlen(s));
        std::memcpy(buf + 1, s, buf[0]);
        return buf;
    };
    // Numbers past the installed fonts' (the program's font table fills the menu at start).
    bar->AppendMenuItem(p("Zeta"), 4901, 4000);
    bar->AppendMenuItem(p("alpha"), 4902, 4901);
    bar->AppendMenuItem(p("Mono"), 4903, 4902);
    ToolBarForm* main = Main();
    auto rows = [&](std::int32_t command) {
        forms::CBox* f = main->FindCommand(command);
        main->FillChoices(f);
        std::vector<std::pair<std::string, std::int32_t>> out;
        for (const auto& c : static_cast<forms::CEnum*>(f)->Rows()) out.emplace_back(c.name, c.value);
        return out;
    };
    using Rows = std::vector<std::pair<std::string, std::int32_t>>;
    EXPECT_EQ(rows(56), (Rows{{"9", 5009}, {"10", 5010}, {"12", 5012}, {"14", 5014}, {"18", 5018}, {"24", 5024}}));
    // The fonts: the program's font menu and the three added, in name order.
    const Rows fonts = rows(74);
    for (const auto& f : {std::pair<std::string, std::int32_t>{"Mono", 4903}, {"Zeta", 4901}, {"alpha", 4902}})
        EXPECT_NE(std::find(fonts.begin(), fonts.end(), f), fonts.end()) << f.first;
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
    const Rows colours = rows(73);
    ASSERT_EQ(colours.size(), bar->Colours().size());
    EXPECT_EQ(colours.front(), (std::pair<std::string, std::int32_t>{"Black", 6000}));
    EXPECT_EQ(colours.back().second, 6000 + std::int32_t(colours.size()) - 1);
}

TEST_F(ToolBars, PopUpListsStayListsWhenDisabledAndShowNoCommandNumberBeforeAChoice) {
    ToolBarForm* main = Main();
    ASSERT_NE(main, nullptr);
    const gfx::ColorRef ink = G::GetColorByNumber(31), dim = G::GetColorByNumber(16);
    // What a list's text area and arrow button hold on the screen.
    struct Look {
        int ink = 0, dim = 0;
        std::vector<gfx::ColorRef> arrow;
    };
    auto look = [&](std::int32_t command) {
        world.app->UpdateToolBars();
        world.ws.PumpPending();
        const gfx::Surface screen = world.ws.Snapshot();
        const Rect r = main->FindCommand(command)->GetFormBounds();
        const ui::Point at = world.ws.ClientToScreen(main->Hwnd(), {r.left, r.top});
        Look out;
        for (int y = 2; y < r.Height() - 2; ++y) {
            for (int x = 4; x < r.Width() - 16; ++x) {
                const gfx::ColorRef c = screen.GetColor(at.x + x, at.y + y);
                out.ink += c == ink;
                out.dim += c == dim;
            }
            for (int x = r.Width() - 16; x < r.Width(); ++x) out.arrow.push_back(screen.GetColor(at.x + x, at.y + y));
        }
        return out;
    };
    // A value that names none of the fonts (the font table's own numbers are all listed).
    main->FindCommand(74)->SetLong(4998);
    main->FindCommand(74)->Invalidate();
    world.doc.enabled = {56, 70};
    const Look sizeOn = look(56), fontOn = look(74);
    world.doc.enabled = {};
    const Look sizeOff = look(56);
    // Enabled, "12" in ink; disabled, the same list with its arrow and "12" greyed.
    EXPECT_GT(sizeOn.ink, 0);
    EXPECT_EQ(sizeOff.ink, 0);
    EXPECT_GT(sizeOff.dim, 0);
    EXPECT_EQ(sizeOff.arrow, sizeOn.arrow);
    // No font checked yet: the font list's value names none of its fonts, and nothing is shown.
    EXPECT_LT(static_cast<forms::CEnum*>(main->FindCommand(74))->SelectedRow(), 0);
    EXPECT_EQ(fontOn.ink, 0);
    EXPECT_EQ(fontOn.dim, 0);
}

TEST_F(ToolBars, TheStatusBarShowsEachCommandsHelpOnce) {
    CStatusBar* status = world.app->StatusBar();
    auto text = [&] { return std::string(reinterpret_cast<const char*>(status->GetStatusText() + 1), status->GetStatusText()[0]); };
    world.app->ShowCommandHelp(16, 0);
    EXPECT_EQ(text(), "Undo the last change");
    status->SetStatusText(reinterpret_cast<ConstStringPtr>("\1x"));
    world.app->ShowCommandHelp(16, 0);
    EXPECT_EQ(text(), "x") << "the same command's help is not set again";
    world.app->ShowStatusText(reinterpret_cast<ConstStringPtr>("\5Ready"), 0);
    EXPECT_EQ(text(), "Ready");
    EXPECT_EQ(world.app->HelpCommand(), 0);
    world.app->ShowCommandHelp(16, 0);
    EXPECT_EQ(text(), "Undo the last change");
    world.app->ShowCommandHelp(0, 0);
    EXPECT_EQ(text(), "");
    // Hidden, the status bar takes no help.
    world.app->DoCommand(652);
    world.app->ShowCommandHelp(18, 0);
    EXPECT_EQ(world.app->HelpCommand(), 0);
}

TEST_F(ToolBars, AnUnchangedToolbarIsNotWrittenBackAndAChangedOneIs) {
    const std::string program = Bytes(foundation::GetAppResFile()->GetResource(kToolBarType, 1));
    ASSERT_FALSE(program.empty());
    world.app->DoCommand(650);
    world.app->DoCommand(650);
    world.Restart();
    EXPECT_EQ(Bytes(ReadPrefs()->GetResource(kToolBarType, 1)), program);
    world.app->PlaceToolBar(1, 3, kBottom);
    world.app->DoCommand(650);
    int style = 0, position = 0;
    ASSERT_TRUE(ReadToolBarSettings(1, &style, &position));
    EXPECT_EQ(style, 3);
    EXPECT_EQ(position, kBottom);
    world.app->DoCommand(650);
    EXPECT_EQ(Commands(Main()), (std::vector<std::int32_t>{16, 18, 19, 20, 9, 31, 32, 33, 74, 56, 73, 25, 26}));
    EXPECT_EQ(Main()->FindCommand(16)->GetBounds().Height(), 35);
}

TEST_F(ToolBars, AFloatingToolbarWrapsAndItsCloseHidesItKeepingItsPlace) {
    world.app->PlaceToolBar(1, 2, kFloating);
    ToolBarEntry* e = world.app->FindToolBar(1);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Window(), nullptr);
    const ui::HWND h = e->Window()->Hwnd();
    // Narrowed to three buttons, the toolbar wraps and the window fits the new content.
    world.ws.MoveWindow(h, ui::Rect{300, 200, 300 + 3 * 61 + 40, 260});
    world.Settle();
    ToolBarForm* f = e->Form();
    std::set<std::int32_t> rows;
    for (forms::CBox* b : f->Boxes()) {
        rows.insert(b->GetBounds().top);
        EXPECT_LE(b->GetBounds().right + 2, f->ContentWidth());
    }
    EXPECT_GE(rows.size(), 3u);
    const ui::Rect client = world.ws.GetClientRect(h);
    EXPECT_EQ(client.Width(), f->ContentWidth());
    EXPECT_EQ(client.Height(), f->ContentHeight());
    EXPECT_LT(f->ContentWidth(), 3 * 61 + 40);
    const std::vector<std::int32_t> order = Commands(f);
    // The close box posts 650, which hides the toolbar; its place and layout stay in the file.
    world.ws.SendMessage(h, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    EXPECT_EQ(framework::CApp::PendingCommands(), 1);
    EXPECT_TRUE(world.ws.IsWindow(h));
    world.Settle();
    EXPECT_EQ(world.app->FindToolBar(1), nullptr);
    int style = 0, position = 0;
    ASSERT_TRUE(ReadToolBarSettings(1, &style, &position));
    EXPECT_EQ(position, kFloating);
    EXPECT_EQ(Bytes(ReadPrefs()->GetResource(FourCC("TWfl"), 1)), std::string("\x01\x2C\x00\xC8", 4));
    // Shown again, and after a restart, it floats where it was, wrapped as it was.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) world.Restart();  // shown at the end, so shown at the start
        else world.app->DoCommand(650);
        e = world.app->FindToolBar(1);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Window(), nullptr);
        const ui::Rect w = world.ws.GetWindowRect(e->Window()->Hwnd());
        EXPECT_EQ(w.left, 300);
        EXPECT_EQ(w.top, 200);
        EXPECT_EQ(Commands(e->Form()), order);
        EXPECT_EQ(world.ws.GetClientRect(e->Window()->Hwnd()).Width(), client.Width());
    }
}

TEST_F(ToolBars, CustomisationDragsButtonsFromPalettesAndSetsStyleAndPlace) {
    world.app->DoCommand(651);
    world.app->DoCommand(651);
    TBCustomizeDlg* dlg = TBCustomizeDlg::Current();
    ASSERT_NE(dlg, nullptr);
    int dialogs = 0;
    framework::ForEachWindow([](framework::CWin* w, std::intptr_t count) -> int {
        if (w->Id() == TBCustomizeDlg::kFormId + 1000) ++*reinterpret_cast<int*>(count);
        return 0;
    }, reinterpret_cast<std::intptr_t>(&dialogs));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(CustomizeMode());
    // 650 does nothing while customising.
    world.Settle();
    framework::DispatchCommand(650);
    EXPECT_NE(world.app->FindToolBar(1), nullptr);

    TBCustomizeForm* form = dlg->CustomizeForm();
    ToolBarForm* palette = form->Palette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->ToolBarId(), SelectedButtonSet());
    EXPECT_EQ(palette->ToolBarId(), 101);
    ToolBarForm* main = Main();
    const std::size_t before = main->Boxes().size();
    const std::size_t paletteBefore = palette->Boxes().size();

    // Dragged with the mouse from the palette onto the main toolbar: Clear is added, the palette keeps it.
    auto dragFrom = [&](ToolBarForm* source, forms::CBox* from, ui::Point to) {
        const ui::Point start = ScreenCentre(source, from);
        world.ws.QueueInput({ui::InputEvent::kMove, start});
        world.ws.QueueInput({ui::InputEvent::kButtonDown, start});
        // Each poll of the mouse takes one event: enough steps for the wait for a move and the drag loop.
        for (int i = 1; i <= 40; ++i)
            world.ws.QueueInput({ui::InputEvent::kMove, {start.x + (to.x - start.x) * i / 40, start.y + (to.y - start.y) * i / 40}});
        for (int i = 0; i < 5; ++i) world.ws.QueueInput({ui::InputEvent::kMove, to});
        world.ws.QueueInput({ui::InputEvent::kButtonUp, to});
        world.Settle();
    };
    auto drag = [&](forms::CBox* from, ui::Point to) { dragFrom(palette, from, to); };
    const ui::Point onMain = ScreenCentre(main, main->FindCommand(9));
    drag(palette->FindCommand(21), onMain);
    EXPECT_EQ(Count(main, 21), 1);
    EXPECT_EQ(main->Boxes().size(), before + 1);
    EXPECT_EQ(palette->Boxes().size(), paletteBefore);
    // Copy is on the main toolbar already: the dropped one replaces it.
    drag(palette->FindCommand(19), onMain);
    EXPECT_EQ(Count(main, 19), 1);
    EXPECT_EQ(main->Boxes().size(), before + 1);
    EXPECT_EQ(palette->Boxes().size(), paletteBefore);
    // The palette keeps nothing dropped on it and answers a move.
    forms::CPropertyStream* stream = new forms::CPropertyStream();
    ASSERT_EQ(ToolBarForm::ButtonStream(main->FindCommand(16), *stream), 0);
    ToolBarParcel parcel(stream, Rect{0, 0, 60, 50}, {5, 5}, main);
    EXPECT_EQ(palette->DragTrack(framework::kDragDrop, 0, 10, 10, static_cast<framework::CParcel*>(&parcel)), 2);
    EXPECT_EQ(palette->Boxes().size(), paletteBefore);
    // So a button of the main toolbar dragged onto the palette leaves the toolbar.
    ASSERT_EQ(Count(main, 16), 1);
    dragFrom(main, main->FindCommand(16), ScreenCentre(palette, palette->FindCommand(21)));
    EXPECT_EQ(Count(main, 16), 0);
    EXPECT_EQ(main->Boxes().size(), before);
    EXPECT_EQ(palette->Boxes().size(), paletteBefore);

    // Another set replaces the palette's buttons in the same place.
    const Rect place = palette->Bounds();
    form->FieldLong(TBCustomizeForm::kSets, 102, true);
    form->FieldChanged(form->Model().FindField(TBCustomizeForm::kSets));
    ASSERT_NE(form->Palette(), nullptr);
    EXPECT_EQ(form->Palette()->ToolBarId(), 102);
    EXPECT_EQ(form->Palette()->Bounds(), place);
    EXPECT_EQ(Count(form->Palette(), 30), 1);
    // The style goes to the palette and the main toolbar together; the place to the main toolbar.
    form->FieldLong(TBCustomizeForm::kStyle, 4, true);
    form->FieldChanged(form->Model().FindField(TBCustomizeForm::kStyle));
    EXPECT_EQ(form->Palette()->ButtonStyle(), 4);
    EXPECT_EQ(world.app->FindToolBar(1)->Style(), 4);
    EXPECT_EQ(Main()->FindCommand(21)->GetBounds().Width(), 24);
    form->FieldLong(TBCustomizeForm::kPosition, kRight, true);
    form->FieldChanged(form->Model().FindField(TBCustomizeForm::kPosition));
    EXPECT_EQ(world.app->FindToolBar(1)->Position(), kRight);

    // Closing saves every toolbar and ends customisation.
    dlg->DoCommand(4);
    world.Settle();
    EXPECT_EQ(TBCustomizeDlg::Current(), nullptr);
    EXPECT_FALSE(CustomizeMode());
    int style = 0, position = 0;
    ASSERT_TRUE(ReadToolBarSettings(1, &style, &position));
    EXPECT_EQ(style, 4);
    EXPECT_EQ(position, kRight);
    world.Restart();
    EXPECT_EQ(Count(Main(), 21), 1);
    EXPECT_EQ(Count(Main(), 16), 0) << "the button dragged to the palette came back";
    EXPECT_EQ(world.app->FindToolBar(1)->Position(), kRight);
}

TEST_F(ToolBars, ThePreferencesFileReadsBackWithAnIndependentReader) {
    world.app->PlaceToolBar(1, 4, kFloating);
    ASSERT_NE(world.app->FindToolBar(1)->Window(), nullptr);
    world.ws.MoveWindow(world.app->FindToolBar(1)->Window()->Hwnd(), ui::Rect{321, 123, 621, 223});
    world.Settle();
    world.app->DoCommand(652);
    world.Stop();
    FILE* p = popen(("/usr/bin/python3 " TW_SOURCE_DIR "/toolbar/tests/read_prefs.py " +
                     world.home.File("TWCLIENT.twd") + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    std::string elements;
    for (std::int32_t c : {16, 18, 19, 20, 9, 31, 32, 33, 74, 56, 73, 25, 26})
        elements += (elements.empty() ? "[" : ", [") + std::to_string(c == 74 || c == 56 || c == 73 ? 28 : 35) + ", " +
                    std::to_string(c) + "]";
    EXPECT_EQ(out, "{\"flags\": 3, \"floating\": [321, 123], \"toolbars\": {\"1\": {\"elements\": [" + elements +
                       "], \"position\": 4, \"style\": 4}}}\n");
}

// ---- the preferences file against damage and other clients ----

// The names in the home folder that begin with the preferences file's, sorted: the file and its
// Finder-information sibling, and nothing a client left half made.
std::vector<std::string> PrefsEntries(const TempHome& home) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(home.path()))
        if (e.path().filename().string().rfind("TWCLIENT.twd", 0) == 0) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The size of the toolbar layout in the preferences file on disk; -1 when the file does not open.
std::int32_t StoredLayoutSize(const TempHome& home) {
    auto rez = OpenStoredPrefs(home);
    return rez ? rez->GetResourceSize(kToolBarType, 1) : -1;
}

const std::vector<std::string> kOnlyThePrefsFile{"TWCLIENT.twd", "TWCLIENT.twd:AFP_AfpInfo"};

TEST(PreferencesFile, ADamagedFileIsReplacedByACompleteNewOne) {
    const std::string cases[] = {
        std::string(),                 // empty
        std::string(100, '\x5A'),      // no resource file at all
        std::string("\0\0\1\0\0\0\x7F\xF0\0\0\0\0\0\0\0\x20", 16) + std::string(300, '\0'),  // map past the end
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        ToolBarWorld world;
        world.home.Write("TWCLIENT.twd", bytes);
        world.Start();
        ASSERT_NE(foundation::GetPrefsResFile(), nullptr);
        EXPECT_GE(foundation::GetPrefsResFile()->GetResourceSize(kToolBarType, 1), 100);
        world.Stop();
        EXPECT_EQ(PrefsEntries(world.home), kOnlyThePrefsFile);
        EXPECT_GE(StoredLayoutSize(world.home), 100);
    }
}

TEST(PreferencesFile, AFileAnotherClientHoldsIsLeftAloneAndTheProgramRunsWithoutIt) {
    ToolBarWorld world;
    world.Start();
    world.app->DoCommand(652);  // the status bar hidden, so that the file differs from a first run's
    world.Stop();
    const std::string path = world.home.File("TWCLIENT.twd");
    const std::string before = world.PrefsBytes();
    struct stat was {};
    ASSERT_EQ(stat(path.c_str(), &was), 0);
    int fd = -1;
    ASSERT_EQ(tw::platform::HostOpen(path, tw::platform::kHostRead | tw::platform::kHostWrite,
                                     tw::platform::kShareNone, tw::platform::Disposition::OpenExisting, &fd),
              0);
    world.Start();  // starts, rather than failing for want of its preferences
    EXPECT_EQ(foundation::GetPrefsResFile(), nullptr);
    EXPECT_NE(world.app->FindToolBar(1), nullptr);  // the program's own layout and switches
    EXPECT_TRUE(world.app->IsStatusBarVisible());
    world.Stop();
    tw::platform::HostClose(fd);
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(world.PrefsBytes(), before);
    EXPECT_EQ(PrefsEntries(world.home), kOnlyThePrefsFile);
}

TEST(PreferencesFile, ClientsStartingTogetherMakeOneFileThatOneOfThemHolds) {
    ToolBarWorld world;
    constexpr int kClients = 6;
    int go[2], results[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(done), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kClients; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            close(results[0]);
            close(done[1]);
            char c;
            while (read(go[0], &c, 1) > 0) {}  // every client starts when the parent closes the pipe
            ToolBarApp app;
            const std::int32_t rc = app.OpenPrefsFile();
            if (write(results[1], &rc, sizeof rc) != sizeof rc) _exit(2);
            while (read(done[0], &c, 1) > 0) {}  // holds its file until all have answered
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(results[1]);
    close(done[0]);
    close(go[1]);
    std::vector<std::int32_t> codes;
    std::int32_t rc;
    // Each answer within a minute, so that a client that died without one fails the test loudly.
    pollfd answer{results[0], POLLIN, 0};
    while (codes.size() < kClients && poll(&answer, 1, 60000) > 0 && read(results[0], &rc, sizeof rc) == sizeof rc)
        codes.push_back(rc);
    close(results[0]);
    close(done[1]);
    for (pid_t pid : children) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_EQ(codes.size(), std::size_t(kClients));
    // The first to open the file holds it; the others run without preferences and make no file of their own.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::int32_t>{0, 6006, 6006, 6006, 6006, 6006}));
    EXPECT_EQ(PrefsEntries(world.home), kOnlyThePrefsFile);
    EXPECT_GE(StoredLayoutSize(world.home), 100);
}

TEST(ToolBarParcel, AnswersOnlyItsOneItemInItsOwnType) {
    auto* stream = new forms::CPropertyStream();
    stream->WriteEnd();
    ToolBarParcel parcel(stream, Rect{1, 2, 61, 52}, {3, 4}, nullptr);
    LBHandle h = foundation::NewHandle(0);
    EXPECT_EQ(parcel.GetData(1, h, kParcelToolBarButton), framework::kParcelNoItem);
    EXPECT_EQ(parcel.GetData(0, h, framework::kParcelText), framework::kParcelNoData);
    EXPECT_EQ(parcel.GetData(0, h, kParcelToolBarButton), 0);
    EXPECT_EQ(foundation::GetHandleSize(h), stream->Length());
    Rect r;
    std::uint32_t type = 0;
    EXPECT_EQ(parcel.GetInfo(1, &r, &type), framework::kParcelNoItem);
    EXPECT_EQ(parcel.GetInfo(0, &r, &type), 0);
    EXPECT_EQ(r, (Rect{1, 2, 61, 52}));
    EXPECT_EQ(type, kParcelToolBarButton);
    foundation::DisposeHandle(&h);
}

// A toolbar whose settings store no position (6) takes the last position: the position of the
// toolbar closed last, and until one closes the position of the first toolbar made (the palette
// gives none).
TEST(ToolBarPosition, AToolbarWithNoneStoredTakesTheFirstMadeOrTheLastClosed) {
    if (LastToolBarPosition() != 6) GTEST_SKIP() << "needs a process of its own, where no toolbar was made yet";
    auto* palette = new ToolBarForm(nullptr, kPalette);
    EXPECT_EQ(LastToolBarPosition(), 6);
    struct Step {
        int made;
        int placed;  // where it goes
        bool close;
        int last;    // the last position after it
    } steps[] = {
        {kLeft, kLeft, false, kLeft},  // the first made
        {6, kLeft, false, kLeft},      // follows it
        {kRight, kRight, true, kRight},
        {6, kRight, false, kRight},    // follows the one closed last
        {kFloating, kFloating, true, kFloating},
        {6, kFloating, true, kFloating},
    };
    for (const Step& s : steps) {
        auto* form = new ToolBarForm(nullptr, s.made);
        EXPECT_EQ(form->Position(), s.placed) << s.made;
        if (s.close) form->Close();
        else form->Dispose();
        EXPECT_EQ(LastToolBarPosition(), s.last) << s.made;
    }
    palette->Dispose();
}

}  // namespace
}  // namespace tw::toolbar::testing
