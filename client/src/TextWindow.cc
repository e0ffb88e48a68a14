/*
 * Shows text in windows that hold one multi-line, read-only pane, and keeps one such window for
 * each extension instance that sends text. The engine's hook carries each text to
 * ExtensionTextWindows::Show, which finds, opens or closes the instance's window through the
 * windows_ map. OpenOn has to come before any text, because it makes the pane; until then
 * CTextWindow::Show does nothing and Text returns an empty string.
 */
#include "tw/client/TextWindow.h"

#include "tw/foundation/PStr.h"
#include "tw/framework/CEditPane.h"
#include "tw/platform/gfx/Font.h"
#include "tw/viewers/CCXEngine.h"

namespace tw::client {

namespace fw = framework;

namespace {
constexpr std::int32_t kMargin = 4;
constexpr std::int32_t kDumpWidth = 720;
}  // namespace

int CTextWindow::OpenOn(const fw::Rect& r, const std::string& title, bool fixedPitch) {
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
    if (fixedPitch) text_->SetFont(platform::gfx::Font::SystemFixed());
    text_->SetResizeModes(5, 5);
    Open();
    return 0;
}

void CTextWindow::Show(const std::string& text, bool toEnd) {
    if (!text_) return;
    std::string lines = text;
    for (char& c : lines)
        if (c == '\n') c = '\r';
    const std::int32_t n = text_->SetData(lines.data(), std::int32_t(lines.size()));
    if (toEnd) text_->SetSelection(n, n);
}

std::string CTextWindow::Text() {
    if (!text_) return {};
    // One byte more than the data length is offered to GetData, and the string is then cut to the
    // count GetData returns.
    std::string out(std::size_t(text_->GetDataLength()) + 1, '\0');
    out.resize(std::size_t(text_->GetData(out.data(), std::int32_t(out.size()))));
    return out;
}

int CTextWindow::CanClose() {
    if (closing_) closing_();
    return 1;
}

ExtensionTextWindows::ExtensionTextWindows(viewers::CCXEngine* engine) : engine_(engine) {
    if (engine_)
        engine_->SetShowTextHook([this](const viewers::CCXInstance* instance, const std::string& title, const char* text) {
            Show(instance, title, text);
        });
}

ExtensionTextWindows::~ExtensionTextWindows() {
    // The hook captured this object, so it is removed before the object goes; a later call would
    // reach a destroyed one.
    if (engine_) engine_->SetShowTextHook({});
    for (auto& [instance, w] : windows_)
        if (w && fw::WindowAlive(w->Hwnd())) w->Dispose();
}

CTextWindow* ExtensionTextWindows::WindowOf(const void* instance) const {
    auto it = windows_.find(instance);
    return it == windows_.end() || !it->second ? nullptr : static_cast<CTextWindow*>(it->second);
}

void ExtensionTextWindows::Show(const void* instance, const std::string& title, const char* text) {
    fw::CWind*& w = windows_[instance];
    if (w && !fw::WindowAlive(w->Hwnd())) w = nullptr;
    if (!text) {
        if (w) w->Dispose();
        windows_.erase(instance);
        return;
    }
    // The lookup above has already inserted the slot, so size() counts it: with one entry the step
    // is 24 and the window opens at 104, 104; with eight entries the step is 0 again.
    if (!w) {
        // each instance's window a little below the one before
        const std::int32_t step = std::int32_t(windows_.size() % 8) * 24;
        auto* made = new CTextWindow();
        // the extensions' dumps in columns: a fixed-pitch font, a line of 16 bytes and their text
        // across the window
        if (made->OpenOn(fw::Rect{80 + step, 80 + step, 80 + kDumpWidth + step, 380 + step},
                         title.empty() ? "Extension Window" : title, true) != 0) {
            if (fw::WindowAlive(made->Hwnd())) made->Dispose();
            windows_.erase(instance);
            return;
        }
        w = made;
        // The window is given the address of its map slot, so the slot must stay in place while
        // the window lives. Closing on null text therefore disposes the window before it erases
        // the entry.
        w->SetBackPointer(&w);
    }
    static_cast<CTextWindow*>(w)->Show(text, false);
}

}  // namespace tw::client
