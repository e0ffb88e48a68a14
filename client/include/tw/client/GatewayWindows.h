// The gateway runs' displays in windows of their own: the status lines in a text window, the
// progress display's state and texts in a small one. Closing either tells the server.
#pragma once

#include "tw/client/GatewayDisplays.h"
#include <string>

#include "tw/client/TextWindow.h"

namespace tw::client {

// Installs itself as the displays' views while it lives.
class GatewayWindows : public GatewayDisplayViews {
public:
    explicit GatewayWindows(CTWApp& app);
    ~GatewayWindows() override;
    void DisplayChanged(GatewayDisplay which, bool open) override;
    // The window of a display, or null.
    CTextWindow* WindowOf(GatewayDisplay which) const { return static_cast<CTextWindow*>(windows_[int(which)]); }
    // The user closed a display's window (it is going).
    void UserClosed(GatewayDisplay which);

private:
    CTWApp& app_;
    GatewayDisplayViews* previous_ = nullptr;
    framework::CWind* windows_[2] = {};
};

}  // namespace tw::client
