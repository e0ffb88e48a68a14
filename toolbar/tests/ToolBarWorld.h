// The world of the toolbar tests: the headless window system (or an X
// server's), the drawing layer, the client's own compiled resources on the
// resource chain, a fresh installation home for the preferences file, the
// toolbar application with its frame, and a document handler in front of it
// whose enabled and checked commands the tests choose.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/CDiskFile.h"
#include "tw/foundation/CRezFmt.h"
#include "tw/platform/HostPath.h"
#include "tw/foundation/Handles.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/CWind.h"
#include "tw/framework/CWindowTable.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/testsupport/TempHome.h"
#include "tw/toolbar/ToolBarApp.h"

namespace tw::toolbar::testing {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace G = tw::framework::Grfx;

// A document's handler: enables and checks what the test says, records what it runs, and toggles
// the bold command's check as a text window would.
class DocHandler : public framework::CCommandHandler {
public:
    std::set<std::uint32_t> enabled, checked;
    std::vector<std::int32_t> ran;
    void UpdateMenus() override {
        if (framework::gMenuBar) {
            for (auto c : enabled) framework::gMenuBar->EnableCommand(c);
            for (auto c : checked) framework::gMenuBar->CheckCommand(c);
        }
        CCommandHandler::UpdateMenus();
    }
    int DoCommand(std::int32_t command) override {
        if (!enabled.count(std::uint32_t(command))) return PassCommand(command);
        ran.push_back(command);
        if (command == 31 && !checked.erase(31)) checked.insert(31);
        return 1;
    }
};

class ToolBarWorld {
public:
    ToolBarWorld() {
        ws.Reset();
        gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        gfx::ResetSysColors();
        G::ResetGraphics();
        G::BuildPalette();
        G::InitFonts();
        framework::WindowTable().Clear();
        framework::ClearWindowPlacements();
        framework::ResetStagger();
        // The client's compiled resources as the program's own, read once for the process.
        static const std::vector<std::uint8_t> container = [] {
            std::ifstream in(TWCLIENT_RESOURCES, std::ios::binary);
            return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }();
        EXPECT_FALSE(container.empty()) << TWCLIENT_RESOURCES;
        foundation::SetProgramResources(container.data(), container.size());
        EXPECT_TRUE(foundation::InstallAppResources());
    }
    ~ToolBarWorld() {
        Stop();
        G::SetResources(nullptr);
        G::ResetGraphics();
        gfx::fonts::UseOnlyFile("");
        ws.Reset();
    }
    // The application started as the client starts it, the document handler in front.
    void Start() {
        app = new ToolBarApp();
        ASSERT_EQ(app->IToolBarApp("Tarnwick"), 0);
        doc.SetNextHandler(app);
        framework::gCurrentHandler = &doc;
        ws.PumpPending();
    }
    // The application ended as the client ends it (its switches and changed toolbars saved).
    void Stop() {
        if (!app) return;
        framework::CApp::DrainCommands();
        framework::gCurrentHandler = nullptr;
        delete app;
        app = nullptr;
        framework::gMenuBar = nullptr;
        framework::CApp::DrainCommands();
    }
    void Restart() {
        Stop();
        Start();
    }
    // Posted commands run and windows settle.
    void Settle() {
        for (int i = 0; i < 100 && (framework::CApp::PendingCommands() || ws.InputPending()); ++i) {
            ws.PumpPending();
            framework::CApp::DrainCommands();
        }
        ws.PumpPending();
    }
    // The preferences file's bytes.
    std::string PrefsBytes() const { return home.Read("TWCLIENT.twd"); }

    TempHome home;
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    ToolBarApp* app = nullptr;
    DocHandler doc;
};

}  // namespace tw::toolbar::testing
