#include "tw/framework/WindowMouse.h"

#include "tw/platform/ui/WindowSystem.h"

namespace tw::framework {

using tw::platform::ui::WindowSystem;

bool WindowMouse::ButtonDown(int index) {
    return WindowSystem::Get().GetAsyncKeyState(index ? tw::platform::ui::VK_RBUTTON : tw::platform::ui::VK_LBUTTON) != 0;
}

tw::platform::gfx::Point WindowMouse::CursorPos() { return WindowSystem::Get().GetCursorPos(); }

std::uint32_t WindowMouse::DoubleClickMs() { return WindowSystem::Get().DoubleClickTime(); }

void WindowMouse::SetSystemCursor(int id) { WindowSystem::Get().SetCursor(id); }

bool WindowMouse::SetResourceCursor(int id) {
    WindowSystem::Get().SetCursor(id);
    return true;
}

}  // namespace tw::framework
