#include "tw/framework/WindowMouse.h"

#include <poll.h>

#include "tw/framework/CApp.h"
#include "tw/framework/CDropTarget.h"
#include "tw/platform/EventLoop.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using tw::platform::ui::WindowSystem;

namespace {
constexpr std::int64_t kTickMs = 16;
}

bool WindowMouse::ButtonDown(int index) {
    return WindowSystem::Get().GetAsyncKeyState(index ? tw::platform::ui::VK_RBUTTON : tw::platform::ui::VK_LBUTTON) != 0;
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
    auto& ws = WindowSystem::Get();
    // A device event already waiting is the next step at once. Otherwise the round waits one
    // tick. On a display the wait leaves the display's events where they are, so that the loop
    // takes them one by one as it asks for the mouse (a move and the release after it are both
    // seen); headless the loop's clock moves.
    if (!ws.InputPending()) {
        if (ws.display()) poll(nullptr, 0, int(kTickMs));
        else tw::platform::EventLoop::Main().Sleep(kTickMs);
    }
    if (gApp) gApp->IdleReceive();
}

void WindowMouse::SetSystemCursor(int id) { WindowSystem::Get().SetCursor(id); }

bool WindowMouse::SetResourceCursor(int id) {
    WindowSystem::Get().SetCursor(id);
    return true;
}

}  // namespace tw::framework
