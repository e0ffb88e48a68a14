// The gateway runs' displays in windows of their own: the status lines in a text window, the
// progress display's state and texts in a small one. Closing either tells the server.
#pragma once

#include "tw/client/GatewayDisplays.h"
#include <string>

#include "tw/framework/CWind.h"

namespace tw::client {

class GatewayWindows;
}  // namespace tw::client
namespace tw::framework {
class CEditPane;
}
namespace tw::client {

class CGatewayWindow : public framework::CWind {
public:
    CGatewayWindow(GatewayWindows& owner, GatewayDisplay which) : owner_(owner), which_(which) {}
    // Makes and opens the window over r with the title; 0, or -1 when no window could be made.
    int OpenOn(const framework::Rect& r, const std::string& title);
    // Shows the text (lines ended by '\n'); the status window shows its last line.
    void Show(const std::string& text);
    // The user closes it: the display goes and the server hears of it. 1.
    int CanClose() override;
    // The text shown.
    std::string Text();

private:
    GatewayWindows& owner_;
    GatewayDisplay which_;
    framework::CEditPane* text_ = nullptr;
};

// Installs itself as the displays' views while it lives.
class GatewayWindows : public GatewayDisplayViews {
public:
    explicit GatewayWindows(CTWApp& app);
    ~GatewayWindows() override;
    void DisplayChanged(GatewayDisplay which, bool open) override;
    // The window of a display, or null.
    CGatewayWindow* WindowOf(GatewayDisplay which) const { return static_cast<CGatewayWindow*>(windows_[int(which)]); }
    // The user closed a display's window (it is going).
    void UserClosed(GatewayDisplay which);

private:
    CTWApp& app_;
    GatewayDisplayViews* previous_ = nullptr;
    framework::CWind* windows_[2] = {};
};

}  // namespace tw::client
