#include "tw/client/CCXViewWindow.h"

#include <algorithm>

#include "tw/client/CCXPane.h"
#include "tw/foundation/PStr.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace fw = framework;
namespace ui = platform::ui;

namespace {
// The space around the pane, and the least width of the window (room for its title).
constexpr std::int32_t kMargin = 2;
constexpr std::int32_t kLeastWidth = 160;
}  // namespace

CCXViewer::~CCXViewer() { CCXOwner::KillInstance(); }

Result CCXViewer::TakePart(const std::uint8_t* data, std::uint32_t length) {
    if (refused_) return 2;
    if (!instance_) {
        viewers::CCXExt* ext = engine_.ChooseExtension(data, length, 0, 0, 0xFFFF);
        viewers::CCXInstance* made = nullptr;
        if (!ext || engine_.NewInstance(ext, 0, this, &made) != 0) {
            refused_ = true;
            return 2;
        }
    }
    return engine_.HandlePart(instance_, kCXPartData, 0, data, length, 0);
}

Result CCXViewer::Finish() {
    if (!instance_) return 2;
    return engine_.HandlePart(instance_, kCXPartLast, 0, nullptr, 0, 0);
}

bool CCXViewer::Bounds(std::uint16_t& width, std::uint16_t& height) {
    width = height = 0;
    return instance_ && engine_.GetBounds(instance_, width, height) && width > 0 && height > 0;
}

void CCXViewer::KillInstance() {
    CCXOwner::KillInstance();
    // The window may be drawing this very moment: it closes from the message loop.
    if (window_ && fw::WindowAlive(window_->Hwnd()))
        ui::WindowSystem::Get().PostMessage(window_->Hwnd(), ui::WM_CLOSE, 0, 0);
}

Result CCXViewer::SetBounds(std::int16_t width, std::int16_t height) {
    if (window_ && width > 0 && height > 0) window_->FitTo(width, height);
    return 0;
}

CCXViewWindow::CCXViewWindow() { SetCloseable(true); }

CCXViewWindow::~CCXViewWindow() {
    if (viewer_) viewer_->SetWindow(nullptr);
}

int CCXViewWindow::OpenOn(std::unique_ptr<CCXViewer> viewer, std::int32_t left, std::int32_t top,
                          const std::string& title) {
    viewer_ = std::move(viewer);
    viewer_->SetWindow(this);
    std::uint16_t w = 0, h = 0;
    viewer_->Bounds(w, h);
    if (IWind(fw::Rect{left, top, left + 200, top + 150}, 0) != 0) return -1;
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    SetTitle(t);
    pane_ = new CCXPane(viewer_->Engine(), *viewer_);
    if (pane_->CreateControl(1, fw::Rect{0, 0, std::max<std::int32_t>(w, 1), std::max<std::int32_t>(h, 1)}, this,
                             this) != 0)
        return -1;
    FitTo(w, h);
    Open();
    return 0;
}

void CCXViewWindow::FitTo(std::int32_t width, std::int32_t height) {
    if (!pane_ || width <= 0 || height <= 0) return;
    auto& ws = ui::WindowSystem::Get();
    // A window's outside less its inside is what its frame and caption take (the pane's border).
    auto extra = [&ws](ui::HWND h, std::int32_t* dx, std::int32_t* dy) {
        ui::Rect outside = ws.GetWindowRect(h), inside = ws.GetClientRect(h);
        *dx = (outside.right - outside.left) - (inside.right - inside.left);
        *dy = (outside.bottom - outside.top) - (inside.bottom - inside.top);
    };
    std::int32_t dx = 0, dy = 0, px = 0, py = 0;
    extra(Hwnd(), &dx, &dy);
    extra(pane_->Hwnd(), &px, &py);
    const std::int32_t paneWidth = width + px, paneHeight = height + py;
    fw::Rect b;
    GetBounds(b);
    SetBounds(fw::Rect{b.left, b.top, b.left + std::max(kLeastWidth, paneWidth + dx + 2 * kMargin),
                       b.top + paneHeight + dy + 2 * kMargin});
    pane_->SetBounds(fw::Rect{kMargin, kMargin, kMargin + paneWidth, kMargin + paneHeight});
    pane_->InvalidateAll();
}

CCXViewWindow* OpenViewerWindow(viewers::CCXEngine& engine, const std::vector<std::uint8_t>& data, std::int32_t left,
                                std::int32_t top, const std::string& title, std::size_t part, Result* error) {
    auto fail = [&](Result r) -> CCXViewWindow* {
        if (error) *error = r;
        return nullptr;
    };
    auto viewer = std::make_unique<CCXViewer>(engine);
    part = std::max<std::size_t>(part, 1);
    for (std::size_t at = 0; at < data.size(); at += part)
        if (Result r = viewer->TakePart(data.data() + at, std::uint32_t(std::min(part, data.size() - at))))
            return fail(r);
    if (Result r = viewer->Finish()) return fail(r);
    std::uint16_t w = 0, h = 0;
    if (!viewer->Bounds(w, h)) return fail(3);
    auto* window = new CCXViewWindow();
    if (window->OpenOn(std::move(viewer), left, top, title) != 0) {
        if (fw::WindowAlive(window->Hwnd())) window->Dispose();
        return fail(-1);
    }
    if (error) *error = 0;
    return window;
}

}  // namespace tw::client
