// The right mouse button's menu, the whole path: a press in a pane makes the
// pop-up from the commands the pane's handlers enable (texts from the menu
// bar), the menu is tracked where the press was, and the chosen command
// reaches the pane. Headless with scripted input, and on our own Xvfb with
// xdotool.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CPane.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/Clock.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/LoopCap.h"
#include "tw/testsupport/XServerTest.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
using ui::InputEvent;

// Edit { Copy 19, Paste 20, Clear 21 }, Window { Tile 25 }.
std::vector<std::uint8_t> BarData() {
    return test::MenuBytes()
        .Popup("&Edit").Item(19, "&Copy").Item(20, "&Paste").Item(21, "C&lear", true)
        .Popup("&Window", true).Item(25, "&Tile", true)
        .bytes();
}

// A pane that enables Paste and Clear (not Copy) and notes the commands it gets.
class MenuPane : public CPane {
public:
    void UpdateMenus() override {
        if (gMenuBar) gMenuBar->EnableCommand(20), gMenuBar->EnableCommand(21);
        CPane::UpdateMenus();
    }
    int DoCommand(std::int32_t c) override {
        if (c == 19 || c == 20 || c == 21) {
            commands.push_back(c);
            return 1;
        }
        return CPane::DoCommand(c);
    }
    std::vector<std::int32_t> commands;
};

class TestApp : public CApp {};

// One application with its frame and a document window holding the pane.
struct Scene {
    TestApp* app = nullptr;
    CMenuBar bar;
    CWind* wind = nullptr;
    MenuPane* pane = nullptr;

    void Open() {
        app = new TestApp();
        ASSERT_EQ(app->IApp("Tarnwick"), 0);
        auto d = BarData();
        ASSERT_EQ(bar.LoadMenuBarFrom(d.data(), d.size()), 0);
        gMenuBar = &bar;
        wind = new CWind();
        ASSERT_EQ(wind->IWind(Rect{10, 10, 400, 300}, 1), 0);
        pane = new MenuPane();
        ASSERT_EQ(pane->Create(Rect{10, 10, 300, 200}, 1, wind, wind), 0);
        wind->Open();
    }
    void Close() {
        delete app;
        gCurrentHandler = nullptr;
        gMenuBar = nullptr;
        CApp::DrainCommands();
    }
};

class RightMenu : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        scene.Open();
        ws.PumpPending();
    }
    void TearDown() override {
        scene.Close();
        test::StopHeadlessFramework();
    }
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    Scene scene;
};

TEST_F(RightMenu, APressOpensThePaneCommandsAndTheChoiceReachesThePane) {
    ui::Point at = ws.ClientToScreen(scene.pane->Hwnd(), {40, 30});
    struct Case {
        const char* how;
        std::vector<InputEvent> after;  // after the right button's press and release
        std::vector<std::int32_t> commands;
    } cases[] = {
        // The release where the button went down chooses nothing; the keys then do. Copy is not
        // offered (the pane does not enable it), so the second item is Clear.
        {"keys", {{InputEvent::kKeyDown, {}, 0, ui::VK_DOWN}, {InputEvent::kKeyDown, {}, 0, ui::VK_DOWN},
                  {InputEvent::kKeyDown, {}, 0, ui::VK_RETURN}}, {21}},
        {"escape", {{InputEvent::kKeyDown, {}, 0, ui::VK_ESCAPE}}, {}},
        {"a click on the first item", {}, {20}},
    };
    for (auto& c : cases) {
        scene.pane->commands.clear();
        if (c.after.empty()) {
            // The first item sits below the press point; a click on its middle chooses it.
            ui::Point item{at.x + 20, at.y + 10};
            c.after = {{InputEvent::kMove, item}, {InputEvent::kButtonDown, item}, {InputEvent::kButtonUp, item}};
        }
        ws.QueueInput({InputEvent::kButtonDown, at, 1});
        ws.QueueInput({InputEvent::kButtonUp, at, 1});
        for (const auto& e : c.after) ws.QueueInput(e);
        ws.PumpPending();
        EXPECT_EQ(scene.pane->commands, c.commands) << c.how;
        EXPECT_FALSE(ws.InputPending()) << c.how;
        EXPECT_EQ(gMenuBar, &scene.bar) << "the bar is the current one again";
    }
}

class RightMenuOnX : public test::FrameworkOnX {
protected:
    void SetUp() override {
        FrameworkOnX::SetUp();
        if (HasFatalFailure()) return;
        scene.Open();
    }
    void StopOnX() override { scene.Close(); }
    Scene scene;
};

TEST_F(RightMenuOnX, AClickOfTheRightButtonThenKeysOrAClickChooseFromThePopUp) {
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(scene.pane->Hwnd()); }));
    ui::Point at = ws.ClientToScreen(scene.pane->Hwnd(), {40, 30});
    const std::string place = std::to_string(at.x) + " " + std::to_string(at.y);
    const std::string item = std::to_string(at.x + 20) + " " + std::to_string(at.y + 10);
    struct Case {
        std::string xdotool;
        std::vector<std::int32_t> commands;
    } cases[] = {
        {"mousemove " + place + " click 3 key Down Down Return", {21}},
        {"mousemove " + place + " click 3 mousemove " + item + " click 1", {20}},
    };
    for (const auto& c : cases) {
        scene.pane->commands.clear();
        // The press opens the menu inside this serving loop; the menu reads what follows it.
        tw::testing::LoopCap cap(120, "the keys or the click that end the pop-up menu");
        EXPECT_NE(Run("xdotool " + c.xdotool), "<timeout>") << c.xdotool;
        EXPECT_TRUE(Until([&] { return scene.pane->commands == c.commands; }))
            << c.xdotool << ": the chosen command did not reach the pane";
        EXPECT_FALSE(ws.MenuActive());
    }
}

}  // namespace
}  // namespace tw::framework
