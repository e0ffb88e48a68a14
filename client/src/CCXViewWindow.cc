/*
 * Shows data through a viewer extension in a window of its own. OpenViewerWindow feeds the data in
 * parts to a CCXViewer, which picks the extension and owns its instance, and only when that yields
 * a size does it build a CCXViewWindow around the viewer. Viewer and window point at each other:
 * the window owns the viewer, while the viewer uses its pointer to resize or close the window. The
 * instance can end before the window does, so code here checks for it before use.
 */
#include "tw/client/CCXViewWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tw/client/AttachmentWindows.h"
#include "tw/client/CCXPane.h"
#include "tw/forms/CPictPane.h"
#include "tw/foundation/LBFile.h"
#include "tw/foundation/Messages.h"
#include "tw/framework/CMenuBar.h"
#include "tw/foundation/PStr.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace fw = framework;
namespace ui = platform::ui;

namespace {
// The space around the pane, as a picture field's window has it, and the least size of the window's
// inside (room for its title).
constexpr std::int32_t kMargin = forms::CPictPaneWindow::kMargin;
constexpr std::int32_t kLeastWidth = 160, kLeastHeight = 60;
}  // namespace

// Calls the base version on purpose: the viewer's own would also post a close to the window.
CCXViewer::~CCXViewer() { CCXOwner::KillInstance(); }

// The first part alone decides the extension, so it must hold enough to recognise the data. A
// refusal is remembered, and later parts get 2 without another try.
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

// Empty data also ends here with 2, since no part ever made an instance.
Result CCXViewer::Finish() {
    if (!instance_) return 2;
    return engine_.HandlePart(instance_, kCXPartLast, 0, nullptr, 0, 0);
}

// True only when both sides are above zero.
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

// Before OpenOn there is no window, and the size is simply not applied; OpenOn asks for the bounds
// itself.
Result CCXViewer::SetBounds(std::int16_t width, std::int16_t height) {
    if (window_ && width > 0 && height > 0) window_->FitTo(width, height);
    return 0;
}

CCXViewWindow::CCXViewWindow() { SetCloseable(true); }

// The viewer is destroyed after this body, so its pointer back to the window is cleared first.
CCXViewWindow::~CCXViewWindow() {
    if (viewer_) viewer_->SetWindow(nullptr);
}

// Returns 0, or -1 when the window or its pane could not be made; the caller then disposes of what
// exists. The viewer belongs to this window from the first line on, whatever the result.
int CCXViewWindow::OpenOn(std::unique_ptr<CCXViewer> viewer, std::int32_t left, std::int32_t top,
                          const std::string& title) {
    viewer_ = std::move(viewer);
    viewer_->SetWindow(this);
    std::uint16_t w = 0, h = 0;
    viewer_->Bounds(w, h);
    // The 200 by 150 size is provisional; FitTo sets the real one before the window opens.
    if (IWind(fw::Rect{left, top, left + 200, top + 150}, 0) != 0) return -1;
    PString t;
    foundation::CToPStrNCopy(t, title.c_str(), 255);
    SetTitle(t);
    pane_ = new CCXPane(viewer_->Engine(), *viewer_);
    // Lets a press that moves drag a copy of the picture out of the pane.
    pane_->SetDragsOut(true);
    if (pane_->CreateControl(1, fw::Rect{0, 0, std::max<std::int32_t>(w, 1), std::max<std::int32_t>(h, 1)}, this,
                             this) != 0)
        return -1;
    FitTo(w, h);
    Open();
    // the keys go to the picture's window, not to a window the extension opened before it
    pane_->TakeFocus();
    return 0;
}

// Works from the inside out: picture size plus the pane's border gives the pane, and that plus a
// margin on both sides, at least 160 by 60, plus frame and caption gives the window. The top left
// corner stays where it is. Does nothing before the pane exists.
void CCXViewWindow::FitTo(std::int32_t width, std::int32_t height) {
    if (!pane_ || width <= 0 || height <= 0) return;
    auto& ws = ui::WindowSystem::Get();
    // A window's outside less its inside is what its frame and caption take (the pane's border).
    auto extra = [&ws](ui::HWND h, std::int32_t* dx, std::int32_t* dy) {
        // A window 210 wide outside and 200 inside gives a dx of 10.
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
    SetBounds(fw::Rect{b.left, b.top, b.left + std::max(kLeastWidth, paneWidth + 2 * kMargin) + dx,
                       b.top + std::max(kLeastHeight, paneHeight + 2 * kMargin) + dy});
    // The pane keeps its place at the margin even when the least size makes the window larger than
    // the picture needs.
    pane_->SetBounds(fw::Rect{kMargin, kMargin, kMargin + paneWidth, kMargin + paneHeight});
    pane_->InvalidateAll();
}

// Holding data is what enables Save and Save As when the extension does not take them.
void CCXViewWindow::KeepData(std::vector<std::uint8_t> data, std::string name) {
    data_ = std::move(data);
    name_ = std::move(name);
}

// Reads only the options the extension declared; the command itself may still be turned down when
// it is run. False once the instance is gone.
bool CCXViewWindow::ExtensionTakes(std::int32_t command) const {
    viewers::CCXInstance* instance = viewer_ ? viewer_->Instance() : nullptr;
    if (!instance || !instance->Ext()) return false;
    const std::uint16_t options = instance->Ext()->Init().options;
    switch (command) {
        case kCmdSave: return options & kCXOptCommand5;
        case kCmdSaveAs: return options & kCXOptCommand6;
        case kCmdPrint: return options & kCXOptCommand9;
        default: return false;
    }
}

// The extension has the first turn. If it does not take the command, Print goes to CWind, while
// Save and Save As both write the kept data; these two return 1 even when there is nothing to
// write.
int CCXViewWindow::DoCommand(std::int32_t command) {
    if (command != kCmdSave && command != kCmdSaveAs && command != kCmdPrint) return CWind::DoCommand(command);
    if (ExtensionTakes(command) && viewer_->Engine().DoCommand(viewer_->Instance(), std::uint32_t(command))) return 1;
    // what the extension does not take, the window does
    if (command == kCmdPrint) return CWind::DoCommand(command);
    if (!data_.empty()) SaveData();
    return 1;
}

void CCXViewWindow::UpdateMenus() {
    if (fw::gMenuBar)
        for (std::int32_t command : {kCmdSave, kCmdSaveAs})
            if (ExtensionTakes(command) || !data_.empty()) fw::gMenuBar->EnableCommand(std::uint32_t(command));
    CWind::UpdateMenus();
}

void CCXViewWindow::SaveData() {
    const std::string path = AskWhereToSave(name_.empty() ? "Untitled" : name_);
    if (path.empty()) return;
    // written whole or the failure told
    int error = 0;
    // Replaces the content of an existing file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) error = errno;
    // A write may take only part: of 1000 bytes with 600 taken, the next begins at 600. An
    // interrupted write is repeated, and one that takes nothing counts as EIO, so the loop cannot
    // spin forever.
    for (std::size_t at = 0; !error && at < data_.size();) {
        const ssize_t n = ::write(fd, data_.data() + at, data_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else at += std::size_t(n);
    }
    // Closing can report a write error that came late; an earlier error is kept over it.
    if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
    if (error) foundation::QueueAlert(foundation::LBMapErrno(error), nullptr);
}

// Returns the open window, or null with the code in *error when error is given: the viewer's own
// code, 3 for data without a size, -1 for a window that could not be made. With a part of 500,
// 1200 bytes go in as 500, 500 and 200; a part of 0 is raised to 1.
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
    // The window gets its own copy, as the caller's data need not outlive this call.
    window->KeepData(data, title);
    if (error) *error = 0;
    return window;
}

}  // namespace tw::client
