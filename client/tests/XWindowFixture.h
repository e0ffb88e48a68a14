// A fixture for the client's windows on a real X server (our own Xvfb): the window system
// and the framework's graphics set up on it, each window's screenshot taken with xwd and read
// by ImageMagick, and the comparison with a reviewed golden picture.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClientResources.h"
#include "FrameworkTestUtil.h"
#include "tw/framework/CWind.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/platform/ui/XDisplay.h"
#include "tw/testsupport/TempFolder.h"
#include "tw/toolbar/ChainResources.h"

namespace tw::client {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace fw = tw::framework;

class ObjectWindowsOnX : public fw::test::FrameworkOnX {
protected:
    std::unique_ptr<ui::XDisplay> OpenDisplay() override {
        auto opened = FrameworkOnX::OpenDisplay();
        // the program's icons and texts, as the client finds them
        styled::test::UseClientResources();
        fw::Grfx::SetResources(&resources);
        // every test's windows open where it puts them, not where an earlier test left them
        fw::ClearWindowPlacements();
        return opened;
    }
    void StopOnX() override {
        for (fw::CWind* w : winds)
            if (fw::WindowAlive(w->Hwnd())) w->Dispose();
        fw::Grfx::SetResources(nullptr);
        foundation::SetStringModule(nullptr);
        foundation::SetAppResFile(nullptr);
    }
    // The window's pixels as RGB bytes; kept as a PNG in TW_OBJWIN_SHOTS when set.
    std::string Shot(fw::CWind* w, const char* name, int* width) {
        ws.PumpPending();
        unsigned long xid = display->XWindowOf(w->Hwnd());
        if (const char* dir = std::getenv("TW_OBJWIN_SHOTS"))
            Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- " + std::string(dir) + "/" + name + ".png");
        ui::Rect r = ws.GetWindowRect(w->Hwnd());
        *width = r.right - r.left;
        std::string rgb = Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- -depth 8 rgb:-");
        EXPECT_EQ(rgb.size(), std::size_t(r.right - r.left) * std::size_t(r.bottom - r.top) * 3) << "xwd gave no picture";
        return rgb;
    }
    // Pixels that differ from the reviewed golden picture of that name (ImageMagick's count).
    long DifferFromGolden(fw::CWind* w, const char* name) {
        unsigned long xid = display->XWindowOf(w->Hwnd());
        std::string shot = folder.path() + "/" + name + ".png";
        Run("xwd -silent -id " + std::to_string(xid) + " | convert xwd:- " + shot);
        // kept for review (and as the new golden picture once reviewed)
        if (const char* dir = std::getenv("TW_OBJWIN_SHOTS")) Run("cp " + shot + " " + std::string(dir) + "/");
        std::string golden = std::string(TW_TEST_DATA) + "/" + name + ".png";
        if (!std::filesystem::exists(golden) || !std::filesystem::exists(shot)) return -1;
        std::string n = Run("compare -metric AE " + golden + " " + shot + " null: 2>&1; true");
        return n.empty() || !std::isdigit(static_cast<unsigned char>(n[0])) ? -1 : std::atol(n.c_str());
    }
    static long Count(const std::string& rgb, bool (*pick)(std::uint8_t, std::uint8_t, std::uint8_t)) {
        long n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += pick(std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]));
        return n;
    }

    tw::testing::TempFolder folder;
    toolbar::ChainResources resources;
    std::vector<fw::CWind*> winds;
};

}  // namespace tw::client
