#include "tw/client/GatewayWindows.h"

#include <string>

#include "tw/client/CTWApp.h"
#include "tw/foundation/Debug.h"
#include "tw/foundation/Messages.h"
#include "tw/foundation/PStr.h"
#include "tw/framework/CEditPane.h"

namespace tw::client {

namespace fw = framework;

namespace {
constexpr std::int32_t kMargin = 4;
// Where the displays open: the status window wide enough for a run's lines, the progress small.
constexpr fw::Rect kStatusRect{60, 60, 520, 300}, kProgressRect{90, 320, 430, 430};
}  // namespace

int CGatewayWindow::OpenOn(const fw::Rect& r, const std::string& title) {
    if (IWind(r, 0) != 0) return -1;
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    SetTitle(t);
    fw::Rect content;
    GetViewRect(content);
    text_ = new fw::CEditPane();
    text_->SetMultiLine(true);
    if (text_->CreateControl(1, fw::Rect{kMargin, kMargin, content.Width() - kMargin, content.Height() - kMargin}, this,
                             this) != 0)
        return -1;
    text_->SetEditable(0);
    text_->SetResizeModes(5, 5);
    Open();
    return 0;
}

void CGatewayWindow::Show(const std::string& text) {
    if (!text_) return;
    std::string lines = text;
    for (char& c : lines)
        if (c == '\n') c = '\r';
    const std::int32_t n = text_->SetData(lines.data(), std::int32_t(lines.size()));
    if (which_ == GatewayDisplay::kStatus) text_->SetSelection(n, n);
}

std::string CGatewayWindow::Text() {
    if (!text_) return {};
    std::string out(std::size_t(text_->GetDataLength()) + 1, '\0');
    out.resize(std::size_t(text_->GetData(out.data(), std::int32_t(out.size()))));
    return out;
}

int CGatewayWindow::CanClose() {
    owner_.UserClosed(which_);
    return 1;
}

GatewayWindows::GatewayWindows(CTWApp& app) : app_(app) { previous_ = app_.Gateway().SetViews(this); }

GatewayWindows::~GatewayWindows() {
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
    fw::CWind*& w = windows_[int(which)];
    if (w && !fw::WindowAlive(w->Hwnd())) w = nullptr;
    if (!open) {
        if (w) w->Dispose();
        w = nullptr;
        return;
    }
    const bool status = which == GatewayDisplay::kStatus;
    if (!w) {
        auto* made = new CGatewayWindow(*this, which);
        if (made->OpenOn(status ? kStatusRect : kProgressRect, status ? "Gateway Status" : "Gateway Progress") != 0) {
            if (fw::WindowAlive(made->Hwnd())) made->Dispose();
            return;
        }
        w = made;
        w->SetBackPointer(&w);
    }
    static_cast<CGatewayWindow*>(w)->Show(status ? app_.Gateway().StatusText() : GatewayDisplays::ProgressText(app_.Gateway().Progress()));
}

}  // namespace tw::client
