// The console's window front end when the program has been held in a modal
// loop past the interaction time-out: the warning is written, the generic
// dialog is cancelled, another active window is closed, a menu ends at the
// typed Escapes. Time passes through the input script on the manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FrameworkTestUtil.h"
#include "tw/foundation/Console.h"
#include "tw/framework/ConsoleWindow.h"
#include "tw/framework/ScreenDialogs.h"
#include "tw/platform/Clock.h"
#include "tw/platform/ui/Display.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {
namespace {

namespace ui = tw::platform::ui;
using ui::InputEvent;

class ConsoleTimeOut : public ::testing::Test {
protected:
    void SetUp() override {
        test::StartHeadlessFramework();
        console.Start(0, 0, "Console", false, 10);
        ws.PumpPending();
    }
    void TearDown() override {
        console.Close();
        test::StopHeadlessFramework();
    }
    // Lines of the console that hold the warning.
    int Warnings() {
        int n = 0;
        for (int r = 0; r < console.screen().usedRows(); ++r)
            n += console.screen().LineText(r).find("Warning: User interaction timeout - interrupted.") != std::string::npos;
        return n;
    }
    // An input event that happens after ms of scripted time (the pointer stays where it is).
    InputEvent Later(std::int64_t ms) {
        InputEvent e{InputEvent::kMove, ws.GetCursorPos()};
        e.delayMs = ms;
        return e;
    }

    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    ConsoleWindow window;
    foundation::Console console{platform::EventLoop::Main(), &window};
    ScreenDialogs screen;
};

TEST_F(ConsoleTimeOut, AModalLoopHeldPastTheTimeOutIsEnded) {
    ASSERT_NE(window.Hwnd(), 0u);
    struct Case {
        const char* what;
        std::function<int()> run;  // runs the modal loop; its answer
        int answer;
    } cases[] = {
        {"the generic dialog is cancelled",
         [&] {
             foundation::Dialog d;
             d.texts[1] = "12";
             return screen.RunDialog(-57, d);
         },
         ui::IDCANCEL},
        {"a box, the active window, is closed",
         [&] { return ws.MessageBox(window.Hwnd(), "Held", "Box", 4 /* Yes No */); }, ui::IDNO},
        {"a menu ends at the typed Escape",
         [&] {
             ui::HMENU m = ws.CreatePopupMenu();
             m->Insert(0, 0, 5, "&Five");
             int chosen = ws.TrackPopupMenu(m, ui::TPM_RETURNCMD, {100, 100}, window.Hwnd());
             ws.DestroyMenu(m);
             return chosen;
         },
         0},
    };
    int warnings = 0;
    for (const auto& c : cases) {
        // Shorter than the time-out: the loop is left alone; then past it.
        ws.QueueInput(Later(30'000));
        ws.QueueInput(Later(31'000));
        EXPECT_EQ(c.run(), c.answer) << c.what;
        EXPECT_EQ(Warnings(), ++warnings) << c.what;
        EXPECT_TRUE(ws.IsWindow(window.Hwnd())) << "the console stays: " << c.what;
        // The main pump runs again (the time is noted) and takes what is left.
        while (ws.InputPending()) ws.PullInput();
        console.PumpMessages(false);
    }
    // Held no longer than the time-out: nothing happens.
    ws.QueueInput(Later(59'000));
    foundation::Dialog d;
    EXPECT_EQ(screen.RunDialog(-57, d), -1) << "the input ran out, not the time";
    EXPECT_EQ(Warnings(), warnings);
}

}  // namespace
}  // namespace tw::framework

namespace tw::framework {
namespace {

class ConsoleKeys : public ConsoleTimeOut {
protected:
    void Key(int vk, bool ctrl = false) {
        if (ctrl) ws.QueueInput({InputEvent::kKeyDown, {}, 0, ui::VK_CONTROL, 0});
        ws.QueueInput({InputEvent::kKeyDown, {}, 0, vk, 0});
        ws.QueueInput({InputEvent::kKeyUp, {}, 0, vk, 0});
        if (ctrl) ws.QueueInput({InputEvent::kKeyUp, {}, 0, ui::VK_CONTROL, 0});
        ws.PumpPending();
    }
};

TEST_F(ConsoleKeys, TheKeysScrollBackAndTheViewStaysUntilOutputComes) {
    auto& s = console.screen();
    for (int i = 0; i < 120; ++i) {
        std::string line = "line " + std::to_string(i) + "\n";
        console.Write(line.data(), line.size());
    }
    ws.PumpPending();
    const int bottom = s.originRow();
    ASSERT_GT(bottom, 0) << "the output did not scroll the window";
    EXPECT_EQ(bottom, s.usedRows() - s.windowRows());
    struct Step {
        const char* key;
        int vk;
        bool ctrl;
        int origin;  // -1: the bottom
    } steps[] = {
        {"Ctrl+Home", ui::VK_HOME, true, 0},
        {"Down", ui::VK_DOWN, false, 1},
        {"Page Down", ui::VK_NEXT, false, 1 + s.windowRows()},
        {"Up", ui::VK_UP, false, s.windowRows()},
        {"Page Up", ui::VK_PRIOR, false, 0},
        {"Up at the top", ui::VK_UP, false, 0},
        {"Ctrl+End", ui::VK_END, true, -1},
        {"Page Down at the bottom", ui::VK_NEXT, false, -1},
    };
    for (const auto& st : steps) {
        Key(st.vk, st.ctrl);
        EXPECT_EQ(s.originRow(), st.origin < 0 ? bottom : std::min(st.origin, bottom)) << st.key;
    }
    Key(ui::VK_PRIOR);
    ASSERT_LT(s.originRow(), bottom);
    console.Write("more\n", 5);
    ws.PumpPending();
    EXPECT_EQ(s.originRow(), s.usedRows() - s.windowRows()) << "new output brings the cursor into view";
}

}  // namespace
}  // namespace tw::framework

namespace tw::framework {
namespace {

// A screen of a given size; the windows on it are not drawn.
struct SizedScreen : ui::Display {
    std::int32_t width, height;
    SizedScreen(std::int32_t w, std::int32_t h) : width(w), height(h) {}
    void Created(ui::HWND, const ui::Rect&, const std::string&, bool) override {}
    void Destroyed(ui::HWND) override {}
    void Shown(ui::HWND, bool) override {}
    void Moved(ui::HWND, const ui::Rect&) override {}
    void Raised(ui::HWND) override {}
    void Titled(ui::HWND, const std::string&) override {}
    void Present(ui::HWND, const gfx::Surface&, const ui::Rect&) override {}
    void Poll() override {}
    bool Wait() override { return false; }
    bool ScreenSize(std::int32_t* w, std::int32_t* h) const override {
        *w = width;
        *h = height;
        return true;
    }
};

// Until a font is chosen the console opens in the stock fixed font on a screen wider than 640
// pixels and in Courier New at 12 pixels on a narrower one; a font set is kept whatever the screen.
TEST(ConsoleFont, TheFontItOpensInFollowsTheScreensWidthUntilOneIsSet) {
    struct Case {
        std::int32_t width;  // 0: the headless screen (1024)
        const char* face;
        int height;
    } cases[] = {
        {0, "monospace", 16}, {641, "monospace", 16}, {800, "monospace", 16}, {640, "Courier New", -12}, {320, "Courier New", -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        test::StartHeadlessFramework();
        SizedScreen screen(c.width, 480);
        if (c.width) ui::WindowSystem::Get().AttachDisplay(&screen);
        {
            ConsoleWindow window;
            foundation::Console console{platform::EventLoop::Main(), &window};
            console.Start(0, 0, "Console", false, 10);
            ASSERT_NE(window.Hwnd(), 0u);
            EXPECT_STREQ(window.CurrentFont().Logical().faceName, c.face);
            EXPECT_EQ(window.CurrentFont().Logical().height, c.height);
            EXPECT_EQ(window.CellHeight(), window.CurrentFont().Metrics().height);
            console.SetFont("Liberation Mono", -20);
            EXPECT_STREQ(window.CurrentFont().Logical().faceName, "Liberation Mono");
            EXPECT_EQ(window.CurrentFont().Logical().height, -20);
            console.Close();
        }
        ui::WindowSystem::Get().AttachDisplay(nullptr);
        test::StopHeadlessFramework();
    }
}

}  // namespace
}  // namespace tw::framework
