#include "tw/framework/WindowMouse.h"

#include "tw/framework/CApp.h"
#include "tw/framework/CDropTarget.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/ui/Display.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using tw::platform::ui::WindowSystem;

namespace {
constexpr std::int64_t kTickMs = 16;
}

bool WindowMouse::ButtonDown(int index) {
    return WindowSystem::Get().GetKeyState(index ? tw::platform::ui::VK_RBUTTON : tw::platform::ui::VK_LBUTTON) != 0;
}

tw::platform::gfx::Point WindowMouse::CursorPos() { return WindowSystem::Get().GetCursorPos(); }

std::uint32_t WindowMouse::DoubleClickMs() { return WindowSystem::Get().DoubleClickTime(); }

std::uint32_t WindowMouse::KeysHeld() {
    namespace ui = tw::platform::ui;
    const auto& ws = WindowSystem::Get();
    std::uint32_t keys = 0;
    if (ws.GetKeyState(ui::VK_SHIFT)) keys |= kKeyShift;
    if (ws.GetKeyState(ui::VK_CONTROL)) keys |= kKeyControl;
    if (ws.GetKeyState(ui::VK_MENU)) keys |= kKeyAlt;
    return keys;
}

void WindowMouse::Wait() {
    // A loop that follows the mouse takes the device events in the order they came, one per
    // round, never the state of the moment: a quick press, move and release is seen as made.
    // With none waiting the round waits a tick for one (a held button repeats by the clock);
    // on a display it wakes as soon as one comes, headless the loop's clock moves and a
    // button still held with nothing left has been let go.
    auto& ws = WindowSystem::Get();
    if (!ws.InputPending() && ws.display()) ws.display()->Poll();
    if (!ws.InputPending()) {
        if (ws.display()) ws.display()->WaitInput(kTickMs);
        else tw::platform::EventLoop::Main().Sleep(kTickMs), ws.GetAsyncKeyState(tw::platform::ui::VK_LBUTTON);
    }
    ws.PullInput();
    if (gApp) gApp->IdleReceive();
}

void WindowMouse::SetSystemCursor(int id) { WindowSystem::Get().SetCursor(id); }

bool WindowMouse::SetResourceCursor(int id) {
    WindowSystem::Get().SetCursor(id);
    return true;
}

}  // namespace tw::framework
