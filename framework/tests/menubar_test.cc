// The menu bar by command, the colour menu from the INI file, the right-mouse
// pop-up, WIND resources and a window table that is full.
#include <gtest/gtest.h>

#include <cstring>

#include "FrameworkTestUtil.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CRightMouseMenuBar.h"
#include "tw/framework/CWind.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/TempHome.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;

// Big-endian menu data: Edit { Copy 19, Paste 20 }, Text { Style 30, Colour... 57 }, Window { Tile 25 }, Help { 252 }.
std::vector<std::uint8_t> BarData() {
    return test::MenuBytes()
        .Popup("&Edit").Item(19, "&Copy").Item(20, "&Paste", true)
        .Popup("&Text").Item(30, "&Plain").Item(57, "&Other Colour...", true)
        .Popup("&Window").Item(25, "&Tile", true)
        .Popup("&Help", true).Item(252, "&Contents", true)
        .bytes();
}

class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::WindowSystem::Get().Reset();
        auto d = BarData();
        ASSERT_EQ(bar.LoadMenuBarFrom(d.data(), d.size()), 0);
    }
    void TearDown() override { ui::WindowSystem::Get().Reset(); }
    CMenuBar bar;
};

TEST_F(MenuBarTest, TheColourMenuComesFromTheIniFileWithValuesKeptInRange) {
    TempHome home;
    struct Case {
        const char* ini;
        std::size_t count;
        std::uint32_t lookFor;  // 0x00BBGGRR
        std::uint32_t command;
    } cases[] = {
        {"", 9, 221, 6005},                                          // the default table: pure red
        {"", 9, 0x123456, 0},                                        // not in it
        {"[Colours]\nA=Ink,1,2,3\nB=Short,1,2\nC=Hot,300,-5,999\n", 2, 0xFF00FF, 6001},  // B skipped, C clamped
    };
    for (const auto& c : cases) {
        CMenuBar b;
        auto d = BarData();
        b.LoadMenuBarFrom(d.data(), d.size());
        home.Write("CLIENT.INI", c.ini);
        b.LoadColourMenu(*c.ini ? home.File("CLIENT.INI").c_str() : nullptr);
        EXPECT_EQ(b.Colours().size(), c.count) << c.ini;
        EXPECT_EQ(b.LastColourCommand(), 5999 + c.count);
        EXPECT_EQ(b.FindColourCommand(c.lookFor), c.command) << c.ini;
        // The colour items sit before the colour picker item, owner-drawn.
        std::size_t pos = 0;
        ui::Menu* holder = b.Menu()->FindCommand(57, &pos);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(pos, 1 + c.count);
        EXPECT_TRUE(holder->At(1).flags & ui::MF_OWNERDRAW);
    }
}

TEST_F(MenuBarTest, CommandsAreFoundWhereverTheySit) {
    EXPECT_EQ(bar.IsCommandEnabled(19), 1);
    bar.DisableAll();
    EXPECT_EQ(bar.IsCommandEnabled(19), 0);
    EXPECT_EQ(bar.IsCommandEnabled(252), 1);  // Help is not one of the application's menus
    EXPECT_EQ(bar.IsCommandEnabled(4444), 1);  // no such item counts as enabled
    bar.EnableCommandMenu(20);
    EXPECT_EQ(bar.IsCommandEnabled(19), 1);
    bar.AppendMenuItem(reinterpret_cast<ConstStringPtr>("\x05" "Clear"), 21, 20);
    std::size_t pos = 0;
    ASSERT_NE(bar.Menu()->FindCommand(21, &pos), nullptr);
    EXPECT_EQ(pos, 2u);
    bar.AppendMenuItem(reinterpret_cast<ConstStringPtr>("\x04" "Gone"), 22, 999);  // only a not-found line
    EXPECT_EQ(bar.Menu()->FindCommand(22, nullptr), nullptr);
    int first = -1, last = -1;
    bar.GetAppMenuRange(&first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(bar.RemoveSubMenu(), -1);
}

TEST_F(MenuBarTest, TheRightMouseMenuTakesEachEnabledCommandOnce) {
    CRightMouseMenuBar popup;
    ASSERT_EQ(popup.Init(&bar), 0);
    popup.EnableCommand(19);
    popup.EnableCommand(19);
    popup.EnableCommand(0);
    popup.EnableCommand(4321);  // not in any menu: nothing
    popup.EnableCommandMenu(25);
    popup.EnableCommandMenu(4321);
    ASSERT_EQ(popup.Popup()->Count(), 3u);
    EXPECT_EQ(popup.Popup()->At(0).id, 19u);
    EXPECT_TRUE(popup.Popup()->At(1).flags & ui::MF_SEPARATOR);
    EXPECT_EQ(popup.Popup()->At(2).text, "&Window");
    EXPECT_EQ(popup.Popup()->At(2).sub->At(0).id, 25u);
}

TEST(WindResource, TheTitleMustLieInsideTheData) {
    std::vector<std::uint8_t> d{0, 10, 0, 20, 1, 0, 0, 200, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 'D', 'o', 'c'};
    auto w = ParseWindResource(d.data(), d.size());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->left, 10);
    EXPECT_EQ(w->right, 256);
    EXPECT_EQ(w->closeBox, 1);
    EXPECT_EQ(w->title, "Doc");
    EXPECT_FALSE(ParseWindResource(d.data(), d.size() - 1));  // the title runs past the end
    EXPECT_FALSE(ParseWindResource(d.data(), 18));
}

TEST(WindowTableFull, ACreateThatCannotBeEnteredFailsAndLeavesNoWindow) {
    auto& ws = ui::WindowSystem::Get();
    ws.Reset();
    ws.RegisterClass(kFrameworkClass, &TWStubWinProc);
    WindowTable().Clear();
    for (int i = 0; i < CWindowTable::kSlots; ++i) ASSERT_EQ(WindowTable().Insert(ui::HWND(900000 + i), nullptr), 1);
    auto* win = new CWin();  // a plain top-level window
    EXPECT_EQ(win->Create(Rect{0, 0, 10, 10}, 1, nullptr, nullptr), -1);
    EXPECT_EQ(win->Hwnd(), 0u);
    EXPECT_TRUE(ws.TopLevels().empty());
    win->Dispose();
    WindowTable().Clear();
    ws.Reset();
}

}  // namespace
}  // namespace tw::framework
