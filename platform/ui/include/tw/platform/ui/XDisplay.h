// The window system on an X display through Xlib: each top-level window is
// an undecorated X window showing its surface; mouse and keys become device
// events; the clipboard is the CLIPBOARD selection (large data by INCR);
// drags to and from other programs follow XDND.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tw/platform/ui/Display.h"

namespace tw::platform::ui {

class XDisplay : public Display {
public:
    // Opens the display (null: $DISPLAY) and attaches it to the window system.
    // Returns null when no display can be opened.
    static std::unique_ptr<XDisplay> Open(const char* name = nullptr);
    ~XDisplay() override;

    void Created(HWND h, const Rect& rect, const std::string& title, bool popup) override;
    void Owned(HWND h, HWND owner) override;
    void Destroyed(HWND h) override;
    void Shown(HWND h, bool shown) override;
    void Moved(HWND h, const Rect& rect) override;
    void Raised(HWND h) override;
    void Titled(HWND h, const std::string& title) override;
    // The program's icon (ARGB, rows top down) for window managers and task bars, on every
    // top-level window, those open and those made later; a size of 0 takes it away.
    void SetIcon(int width, int height, const std::uint32_t* argb);
    void Present(HWND h, const gfx::Surface& surface, const Rect& dirty) override;
    void Poll() override;
    bool Wait() override;
    bool WaitInput(std::int64_t ms) override;
    bool ScreenSize(std::int32_t* width, std::int32_t* height) const override;
    bool Bell() override;
    void OfferClipboard(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& targets) override;
    bool OwnsClipboard() override;
    std::vector<std::string> ClipboardTargets() override;
    std::optional<std::vector<std::uint8_t>> ReadClipboard(const std::string& target) override;
    std::uint32_t DragOutside(gfx::Point at, const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& offer,
                              std::uint32_t allowed) override;
    bool ForeignTargetAt(gfx::Point at) override;
    std::uint32_t DropOutside(gfx::Point at) override;
    void LeaveOutside() override;

    // Waits until the server has carried out every request sent so far.
    void Sync();
    // The X window of a top-level window; 0 when none.
    unsigned long XWindowOf(HWND h) const;

    struct Impl;

private:
    XDisplay();
    std::unique_ptr<Impl> d_;
};

}  // namespace tw::platform::ui
