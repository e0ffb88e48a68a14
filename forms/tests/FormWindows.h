// A program's window world for the form window tests: the headless window
// system (or an X server's), the drawing layer with the client's field
// images, the application with its frame, and the test dialog's form
// resource on the resource chain. Keys go in as the keyboard types them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Helpers.h"
#include "tw/foundation/DialogProvider.h"
#include "tw/foundation/Messages.h"
#include "tw/forms/CFormDialog.h"
#include "tw/framework/CApp.h"
#include "tw/framework/CWindowTable.h"
#include "tw/framework/CWind.h"
#include "tw/framework/GraphicsResources.h"
#include "tw/framework/Grfx.h"
#include "tw/framework/WindowMouse.h"
#include "tw/framework/WindowPlacements.h"
#include "tw/platform/gfx/System.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::forms::testing {

namespace ui = tw::platform::ui;
namespace gfx = tw::platform::gfx;
namespace G = tw::framework::Grfx;

inline constexpr std::int16_t kDialogForm = 7;

// What the test dialog handed back when OK was pressed.
struct DialogValues {
    int filled = 0;    // TransferData (1) calls
    int returned = 0;  // TransferData (0) calls
    std::string text;
    std::map<std::int16_t, std::int32_t> longs;
};

// The dialog of dialog.r: OK hands the values of fields 1 to 9 back.
class ValuesDialog : public CFormDialog {
public:
    explicit ValuesDialog(DialogValues& out) : out_(out) {}
    int TransferData(int direction) override {
        if (direction == 1) {
            ++out_.filled;
            return 1;
        }
        ++out_.returned;
        PString p;
        if (theForm_->FieldPString(1, p, 255, false)) out_.text.assign(reinterpret_cast<char*>(p + 1), p[0]);
        for (std::int16_t id = 2; id <= 9; ++id) out_.longs[id] = theForm_->FieldLong(id, 0, false);
        return 1;
    }

private:
    DialogValues& out_;
};

// The application, with the status line's help recorded.
class StatusApp : public framework::CApp {
public:
    void ShowCommandHelp(std::int32_t command, std::int32_t) override { help.push_back("command " + std::to_string(command)); }
    void ShowStatusText(ConstStringPtr text, std::int32_t) override {
        help.push_back(text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string());
    }
    std::vector<std::string> help;
};

class FormWindowWorld {
public:
    FormWindowWorld() {
        ws.Reset();
        gfx::fonts::UseOnlyFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        gfx::ResetSysColors();
        G::ResetGraphics();
        G::BuildPalette();
        G::InitFonts();
        G::Set3DLook(true);
        G::SetMouseInput(&mouse);
        framework::WindowTable().Clear();
        framework::ClearWindowPlacements();
        framework::ResetStagger();
        foundation::SetDialogProvider(&dialogs);
        EXPECT_TRUE(compiler.CompileFile(TW_SOURCE_DIR "/resources/twclient.r"));
        EXPECT_TRUE(compiler.CompileFile(TW_TEST_DATA "/dialog.r"));
        for (const auto& e : compiler.Errors()) ADD_FAILURE() << e;
        for (int id : {135, 9160, 9161, 9162, 9120, 9121, 9122, 9123, 9140, 9141, 9142, 9143, 9180, 9181})
            if (const std::string* d = compiler.Find(2, id)) images.dibs[id] = framework::Bytes(d->begin(), d->end());
        G::SetResources(&images);
        resources = std::make_unique<CompiledResources>(compiler);
        // The client's texts (the range message, the period formats) from the compiled container.
        EXPECT_TRUE(compiler.Finish(&container));
        strings = foundation::LoadResModule(container.data(), container.size());
        foundation::SetStringModule(strings);
    }
    ~FormWindowWorld() {
        delete app;
        framework::gCurrentHandler = nullptr;
        framework::gMenuBar = nullptr;
        resources.reset();
        foundation::SetStringModule(nullptr);
        foundation::FreeResModule(strings);
        G::SetResources(nullptr);
        foundation::SetDialogProvider(nullptr);
        G::SetMouseInput(nullptr);
        G::ResetGraphics();
        gfx::fonts::UseOnlyFile("");
        ws.Reset();
        framework::CApp::DrainCommands();
    }
    void StartApp() {
        app = new StatusApp();
        ASSERT_EQ(app->IApp("Tarnwick"), 0);
        ws.PumpPending();
    }
    // Serves input, posted commands and painting until nothing is left; false after the cap of rounds.
    bool Settle() {
        for (int round = 0; round < 10000; ++round) {
            ws.PumpPending();
            if (framework::CApp::PendingCommands()) {
                framework::CApp::DrainCommands();
                continue;
            }
            if (!ws.InputPending()) {
                ws.PumpPending();
                return true;
            }
        }
        ADD_FAILURE() << "the input and commands did not settle within 10000 rounds";
        return false;
    }
    // A key pressed and released (a character key types character); with shift, Shift is held.
    void Key(int vk, std::uint8_t character = 0, bool shift = false) {
        if (shift) ws.QueueInput({ui::InputEvent::kKeyDown, {}, 0, ui::VK_SHIFT});
        ws.QueueInput({ui::InputEvent::kKeyDown, {}, 0, vk, character});
        ws.QueueInput({ui::InputEvent::kKeyUp, {}, 0, vk, character});
        if (shift) ws.QueueInput({ui::InputEvent::kKeyUp, {}, 0, ui::VK_SHIFT});
    }
    // Types text: letters and digits on their keys, anything else on a key that moves nothing.
    void Type(const std::string& text) {
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            const int vk = std::isalnum(u) ? std::toupper(u) : (c == ' ' ? 0x20 : 0xBA);
            Key(vk, u);
        }
    }
    void Click(ui::HWND h, int x, int y) {
        const ui::Point p = ws.ClientToScreen(h, {x, y});
        ws.QueueInput({ui::InputEvent::kMove, p});
        ws.QueueInput({ui::InputEvent::kButtonDown, p});
        ws.QueueInput({ui::InputEvent::kButtonUp, p});
    }
    // Whether a window of that id is open.
    static bool WindowOpen(std::int32_t id) {
        struct Query {
            std::int32_t id;
            bool found;
        } q{id, false};
        framework::ForEachWindow([](framework::CWin* w, std::intptr_t v) -> int {
            auto* q = reinterpret_cast<Query*>(v);
            if (w->Id() != q->id) return 0;
            q->found = true;
            return 1;
        }, reinterpret_cast<std::intptr_t>(&q));
        return q.found;
    }

    ui::WindowSystem& ws = ui::WindowSystem::Get();
    framework::WindowMouse mouse;
    foundation::ScriptedDialogs dialogs;
    rezc::Compiler compiler;
    framework::MemoryResources images;
    std::unique_ptr<CompiledResources> resources;
    std::vector<std::uint8_t> container;
    foundation::ResModule* strings = nullptr;
    StatusApp* app = nullptr;
};

// The values FillEveryField leaves in fields 2 to 9 (the date 2030-06-15 12:30 lies past 2^31 seconds
// after 1904).
inline std::map<std::int16_t, std::int32_t> FilledValues() {
    return {{2, 8079}, {3, 180}, {4, 5}, {5, std::int32_t(3990601800u)}, {6, 2 * 86400 + 3 * 3600 + 4 * 60 + 5},
            {7, 1}, {8, 0}, {9, 1}};
}

// The keyboard that fills every field of dialog.r with "mail.example" and FilledValues, leaving the focus
// on the last radio button.
template <typename Keyboard>
void FillEveryField(Keyboard& k) {
    k.Type("mail.example");      // the first field's editor is open with its text selected
    k.Key(ui::VK_TAB, 9);
    k.Type("8080");              // opens the number's editor with the key
    k.Key(ui::VK_UP);
    k.Key(ui::VK_DOWN);
    k.Key(ui::VK_DOWN);
    k.Key(ui::VK_TAB, 9);
    k.Type("2");                 // minutes: 120 seconds
    k.Key(ui::VK_UP);            // one step of 60: 180
    k.Key(ui::VK_TAB, 9);
    k.Type(" ");                 // opens the drop-down list on Network
    k.Key(ui::VK_DOWN);          // Pipe
    k.Key(ui::VK_RETURN, 13);    // chosen
    k.Key(ui::VK_TAB, 9);
    k.Type("2030-06-15 12:30");
    k.Key(ui::VK_TAB, 9);
    k.Type("2 days 03:04:05");
    k.Key(ui::VK_TAB, 9);
    k.Type(" ");                 // Remember password on
    k.Key(ui::VK_TAB, 9);
    k.Type(" ");                 // Direct off
    k.Key(ui::VK_TAB, 9);
    k.Type(" ");                 // Gateway on
}

}  // namespace tw::forms::testing
