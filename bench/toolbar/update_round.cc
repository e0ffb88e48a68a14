// One refresh of a 40-button toolbar (the menu-enabling round into the memory menu bar, then every
// button brought in line) against the plain menu-enabling round of the real menu bar that it mirrors.
// Goal: the toolbar round takes at most twice the plain round.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CStringField.h"
#include "tw/framework/CMdiFrame.h"
#include "tw/framework/CMenuBar.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/TextStyle.h"
#include "tw/framework/CWindowTable.h"
#include "tw/platform/gfx/Font.h"
#include "tw/platform/ui/WindowSystem.h"
#include "tw/toolbar/ToolBarApp.h"
#include "tw/toolbar/ToolBarEntry.h"
#include "tw/toolbar/ToolBarForm.h"

namespace {

using namespace tw;
namespace G = tw::framework::Grfx;

// A text window's handler: the editing commands and the text menus for its style.
class TextHandler : public framework::CCommandHandler {
public:
    void UpdateMenus() override {
        for (std::uint32_t c : {16u, 18u, 19u, 20u, 21u, 23u, 9u}) framework::gMenuBar->EnableCommand(c);
        framework::TextStyle style{};
        style.style = 1;
        style.size = 12;
        EnableCommands(style);
        CCommandHandler::UpdateMenus();
    }
};

struct World {
    std::string home;
    toolbar::ToolBarApp* app = nullptr;
    TextHandler doc;
    World() {
        char pattern[] = "/tmp/tw_bench_home_XXXXXX";
        home = mkdtemp(pattern);
        setenv("TW_HOME", home.c_str(), 1);
        static const std::vector<std::uint8_t> container = [] {
            std::ifstream in(TWCLIENT_RESOURCES, std::ios::binary);
            return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }();
        foundation::SetProgramResources(container.data(), container.size());
        foundation::InstallAppResources();
        tw::platform::ui::WindowSystem::Get().Reset();
        tw::platform::gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        G::ResetGraphics();
        G::BuildPalette();
        G::InitFonts();
        framework::WindowTable().Clear();
        app = new toolbar::ToolBarApp();
        app->IToolBarApp("Tarnwick");
        doc.SetNextHandler(app);
        framework::gCurrentHandler = &doc;
        // Forty buttons: the main toolbar's and more, each with a command of its own.
        toolbar::ToolBarForm* main = app->FindToolBar(1)->Form();
        for (std::int32_t c = 100; main->Boxes().size() < 40; ++c) {
            forms::CBox* b = forms::CBox::CreateByType(forms::code::kButton);
            b->Init(0x800, std::int16_t(c), framework::Rect{0, 0, 60, 50});
            b->SetProperty(forms::pid::kCmd, &c, 4, forms::kTypeLong);
            forms::CPropertyStream s;
            toolbar::ToolBarForm::ButtonStream(b, s);
            b->Dispose();
            main->InsertButtons(s, framework::Point{main->ContentWidth(), 2}, nullptr);
        }
    }
    ~World() {
        framework::gCurrentHandler = nullptr;
        delete app;
        framework::gMenuBar = nullptr;
        std::filesystem::remove_all(home);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_PlainMenuRound(benchmark::State& state) {
    World& w = TheWorld();
    framework::CMenuBar* bar = w.app->Frame()->MenuBar();
    for (auto _ : state) {
        bar->DisableAll();
        framework::gCurrentHandler->UpdateMenus();
    }
}
BENCHMARK(BM_PlainMenuRound);

void BM_UpdateToolBars40(benchmark::State& state) {
    World& w = TheWorld();
    if (w.app->FindToolBar(1)->Form()->Boxes().size() != 40) state.SkipWithError("the toolbar has not 40 buttons");
    for (auto _ : state) w.app->UpdateToolBars();
}
BENCHMARK(BM_UpdateToolBars40);

}  // namespace
