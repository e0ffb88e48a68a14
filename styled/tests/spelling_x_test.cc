// The spelling dialog on a real X server (our own Xvfb), answered by xdotool
// while the dialog runs: Return takes the offered word, Alt with a marked
// letter presses a button, a click on Cancel ends the check; the dialog's
// screenshot equals its surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FrameworkTestUtil.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/styled/CSpellChecker.h"
#include "tw/styled/CStyledPane.h"
#include "tw/testsupport/LoopCap.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/testsupport/XServerTest.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::styled {
namespace {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace fw = tw::framework;

class SpellingOnX : public fw::test::FrameworkOnX {
protected:
    void SetUp() override {
        test::UseClientResources();
        FrameworkOnX::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(checker.Open(TW_MAIN_LEXICON, home / "TWUSER.TLX"), 0);
    }
    void StopOnX() override {
        peers.clear();
        if (wind && fw::WindowAlive(wind->Hwnd())) wind->Dispose();
    }
    // Starts xdotool on our display without waiting: the dialog's own loop reads what it does.
    void Start(const std::string& args) {
        peers.push_back(std::make_unique<ui::test::BackgroundPeer>(server.name(), "xdotool " + args));
    }
    // The window's pixels as xwd reads them from the server, raw RGB.
    std::string Screenshot(ui::HWND h) {
        std::string cmd = "DISPLAY=" + server.name() + " xwd -silent -id " + std::to_string(display->XWindowOf(h)) +
                          " | convert xwd:- -depth 8 rgb:-";
        int status = 0;
        return tw::testing::RunCommand(cmd, &status);
    }

    tw::testing::TempFolder home;
    CSpellChecker checker;
    fw::CWind* wind = nullptr;
    std::vector<std::unique_ptr<ui::test::BackgroundPeer>> peers;
};

TEST_F(SpellingOnX, KeysMnemonicsAndAClickAnswerTheDialogAndItsScreenshotEqualsItsSurface) {
    wind = new fw::CWind();
    ASSERT_EQ(wind->IWind(fw::Rect{40, 40, 560, 340}, 1), 0);
    auto* pane = new CStyledPane();
    ASSERT_EQ(pane->CreateControl(2, fw::Rect{10, 10, 500, 260}, wind, wind), 0);
    pane->SetSpellChecker(&checker);
    wind->Open();
    ASSERT_TRUE(Until([&] { return ws.IsWindowVisible(pane->Hwnd()); }));
    const std::string body = "Teh cat sat on teh mat near Tarnwikc.";
    pane->SetData(body.data(), std::int32_t(body.size()));
    // Keys go to the X window under the pointer (no window manager gives the focus).
    ui::Point in = ws.ClientToScreen(pane->Hwnd(), {20, 20});
    Run("xdotool mousemove " + std::to_string(in.x) + " " + std::to_string(in.y));

    std::vector<std::string> words;
    std::string shot, surface;
    checker.SetWordShown([&](ui::HWND dialog, const std::string& word) {
        words.push_back(word);
        if (word == "Teh") {
            tw::testing::LoopCap::Waiting("Return to change \"Teh\"");
            Start("key Return");
        } else if (word == "teh") {
            // The dialog is up: what it shows now reaches the screen, and the screen is read back.
            ws.PaintPending();
            display->Sync();
            shot = Screenshot(dialog);
            auto s = ws.SurfaceOf(dialog);
            for (std::int32_t y = 0; s && y < s->Height(); ++y)
                for (std::int32_t x = 0; x < s->Width(); ++x) {
                    gfx::ColorRef c = s->GetColor(x, y);
                    surface += {char(gfx::RedOf(c)), char(gfx::GreenOf(c)), char(gfx::BlueOf(c))};
                }
            if (const char* out = std::getenv("TW_SPELLING_X_SHOT"))
                std::system(("DISPLAY=" + server.name() + " xwd -silent -root | convert xwd:- " + out).c_str());
            tw::testing::LoopCap::Waiting("Alt+L (Change All) for \"teh\"");
            Start("key alt+l");
        } else {
            ui::Rect r = ws.GetWindowRect(ws.GetDlgItem(dialog, ui::IDCANCEL));
            tw::testing::LoopCap::Waiting("a click on Cancel");
            Start("mousemove " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) +
                  " click 1");
        }
    });
    {
        // The dialog's modal loop waits on the display: a peer that does not act ends the test.
        tw::testing::LoopCap cap(120, "the spelling dialog to open");
        EXPECT_EQ(pane->CheckSpelling(), 0) << "the check ends cancelled";
    }
    EXPECT_EQ(words, (std::vector<std::string>{"Teh", "teh", "Tarnwikc"}));
    EXPECT_EQ(pane->Editor().Text(), "The cat sat on the mat near Tarnwikc.");
    ASSERT_FALSE(shot.empty()) << "xwd gave no picture";
    EXPECT_EQ(shot.size(), surface.size());
    EXPECT_TRUE(shot == surface) << "the dialog on the screen differs from its surface";
}

}  // namespace
}  // namespace tw::styled
