/*
 * Shows the gateway displays as text windows, at most one for each, held in a slot indexed by
 * display. A change that opens a display creates its window or refreshes the existing one, and a
 * closing change disposes of it. When the user closes a window, the slot is emptied first and the
 * gateway told second, because the gateway answers by calling DisplayChanged again.
 */
#include "tw/client/GatewayWindows.h"

#include <string>

#include "tw/client/CTWApp.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"

namespace tw::client {

namespace fw = framework;

namespace {
// Where the displays open: the status window wide enough for a run's lines, the progress small.
constexpr fw::Rect kStatusRect{60, 60, 520, 300}, kProgressRect{90, 320, 430, 430};
}  // namespace

// Registers with the app's gateway and remembers the earlier view for the destructor to put back,
// so the app must outlive this object.
GatewayWindows::GatewayWindows(CTWApp& app) : app_(app) { previous_ = app_.Gateway().SetViews(this); }

GatewayWindows::~GatewayWindows() {
    // Detaches before disposing, so gateway changes no longer reach this object while its windows
    // go.
    app_.Gateway().SetViews(previous_);
    for (fw::CWind* w : windows_)
        if (w && fw::WindowAlive(w->Hwnd())) w->Dispose();
}

void GatewayWindows::UserClosed(GatewayDisplay which) {
    // the window goes by itself: the display's change finds none to close
    windows_[int(which)] = nullptr;
    if (Result r = app_.Gateway().UserClosed(app_, which)) foundation::DebugPrintf("Closing a gateway display: %d\n", int(r));
}

void GatewayWindows::DisplayChanged(GatewayDisplay which, bool open) {
    // A reference to the slot, so the assignments below change windows_ itself.
    fw::CWind*& w = windows_[int(which)];
    // A window may have gone by other means; its pointer is dropped before use.
    if (w && !fw::WindowAlive(w->Hwnd())) w = nullptr;
    if (!open) {
        if (w) w->Dispose();
        w = nullptr;
        return;
    }
    const bool status = which == GatewayDisplay::kStatus;
    if (!w) {
        auto* made = new CTextWindow([this, which] { UserClosed(which); });
        // A nonzero result leaves the slot empty, so the next opening change tries again.
        if (made->OpenOn(status ? kStatusRect : kProgressRect, status ? "Gateway Status" : "Gateway Progress") != 0) {
            if (fw::WindowAlive(made->Hwnd())) made->Dispose();
            return;
        }
        w = made;
        // Passes the address of the slot, which lasts as long as this object.
        w->SetBackPointer(&w);
    }
    // The cast holds because this method stores nothing but a CTextWindow. Status passes its whole
    // kept text, not just new lines.
    static_cast<CTextWindow*>(w)->Show(
        status ? app_.Gateway().StatusText() : GatewayDisplays::ProgressText(app_.Gateway().Progress()), status);
}

}  // namespace tw::client
