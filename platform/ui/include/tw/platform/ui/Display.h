// A screen the window system shows its top-level windows on. Without one
// the system is headless: windows live and paint in memory only.
#pragma once

#include <string>

#include "tw/platform/gfx/Surface.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::platform::ui {

class Display {
public:
    virtual ~Display() = default;
    // A top-level window was made (screen rectangle; popup: menus and lists).
    virtual void Created(HWND h, const Rect& rect, const std::string& title, bool popup) = 0;
    virtual void Destroyed(HWND h) = 0;
    virtual void Shown(HWND h, bool shown) = 0;
    virtual void Moved(HWND h, const Rect& rect) = 0;
    virtual void Raised(HWND h) = 0;
    virtual void Titled(HWND h, const std::string& title) = 0;
    // Copies the dirty part of a window's surface to the screen.
    virtual void Present(HWND h, const gfx::Surface& surface, const Rect& dirty) = 0;
    // Turns waiting display events into device events (WindowSystem::QueueInput).
    virtual void Poll() = 0;
    // Waits for display events or other loop work; false when the display is gone.
    virtual bool Wait() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    virtual std::string GetClipboardText() = 0;
};

}  // namespace tw::platform::ui
