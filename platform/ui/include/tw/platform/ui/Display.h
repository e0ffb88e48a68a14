// A screen the window system shows its top-level windows on. Without one
// the system is headless: windows live and paint in memory only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tw/platform/gfx/Surface.h"
#include "tw/platform/ui/UiTypes.h"

namespace tw::platform::ui {

class Display {
public:
    virtual ~Display() = default;
    // A top-level window was made (screen rectangle; popup: menus and lists, which a window
    // manager leaves alone; every other window, dialogs too, is one it knows).
    virtual void Created(HWND h, const Rect& rect, const std::string& title, bool popup) = 0;
    // A window made belongs to another top-level window (a dialog to the window it was opened
    // from): it stays above that one.
    virtual void Owned(HWND h, HWND owner) {}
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
    // Waits up to ms for the display's own events only, turning them into device events; true
    // when a device event waits then (a loop following the mouse waits so, its tick at most).
    virtual bool WaitInput(std::int64_t ms) { return false; }
    // The screen's size in pixels; false when the display cannot tell (the window system then
    // takes 1024 x 768).
    virtual bool ScreenSize(std::int32_t* width, std::int32_t* height) const { return false; }
    // Rings the screen's bell; false when the display has none.
    virtual bool Bell() { return false; }
    // Takes the clipboard with data under each target name (what other programs ask for).
    virtual void OfferClipboard(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& targets) {}
    // True while the clipboard we offered is still ours.
    virtual bool OwnsClipboard() { return true; }
    // The target names the clipboard's owner offers (ours when we own it).
    virtual std::vector<std::string> ClipboardTargets() { return {}; }
    // The data of one target; nothing when the owner has none or does not answer.
    virtual std::optional<std::vector<std::uint8_t>> ReadClipboard(const std::string& target) { return std::nullopt; }
    // Our drag is over a screen point outside our windows, offering (target, data) pairs: the
    // effect the program there answered so far; 0 when none there takes drags.
    virtual std::uint32_t DragOutside(gfx::Point at, const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& offer,
                                      std::uint32_t allowed) {
        return 0;
    }
    // True when a window of another program that takes drags is the one seen at a screen point,
    // over whatever of ours lies beneath it.
    virtual bool ForeignTargetAt(gfx::Point at) { return false; }
    // Drops our drag on the program under a screen point; the effect it took, 0 when none.
    virtual std::uint32_t DropOutside(gfx::Point at) { return 0; }
    // Our drag left the other programs without a drop.
    virtual void LeaveOutside() {}
};

}  // namespace tw::platform::ui
