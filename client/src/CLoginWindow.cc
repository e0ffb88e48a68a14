/*
 * Runs the login dialog and passes what is typed to the application's settings and its CLogin.
 * Show creates the dialog and puts the object in gShown, through which the static Proc finds it
 * and turns the buttons into LogIn, a cancel or Close. Idle must be called again and again while
 * the dialog is up: it follows the login's progress, prepares the password field after a failed
 * attempt and closes the dialog once logged in.
 */
#include "tw/client/CLoginWindow.h"

#include "tw/client/CTWApp.h"
#include "tw/platform/ui/DialogTemplate.h"
#include "tw/platform/ui/WindowSystem.h"

namespace tw::client {

namespace ui = platform::ui;

namespace {

constexpr std::int32_t kFieldTooLong = 4118;

// The one dialog on screen (the application has one login).
CLoginWindow* gShown = nullptr;

// The order of the items is also the tab order: user ID, password, Log In, Cancel.
ui::DialogTemplate LoginTemplate(const std::string& userId) {
    ui::DialogTemplate t;
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
    t.caption = "Log In";
    t.cx = 200;
    t.cy = 92;
    auto label = [&](std::int16_t y, const char* text) {
        t.items.push_back({ui::SS_LEFT, 8, y, 56, 10, 0xFFFF, "STATIC", text});
    };
    label(10, "User ID");
    t.items.push_back({ui::ES_AUTOHSCROLL | ui::WS_TABSTOP, 66, 8, 126, 12, CLoginWindow::kUserId, "EDIT", userId});
    label(28, "Password");
    t.items.push_back({ui::ES_AUTOHSCROLL | ui::ES_PASSWORD | ui::WS_TABSTOP, 66, 26, 126, 12, CLoginWindow::kPassword,
                       "EDIT", ""});
    t.items.push_back({ui::SS_LEFT, 8, 46, 184, 10, CLoginWindow::kProgress, "STATIC", ""});
    t.items.push_back({ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 84, 70, 50, 14, ui::IDOK, "BUTTON", "Log In"});
    t.items.push_back({ui::BS_PUSHBUTTON | ui::WS_TABSTOP, 142, 70, 50, 14, ui::IDCANCEL, "BUTTON", "Cancel"});
    return t;
}

}  // namespace

CLoginWindow::~CLoginWindow() { Close(); }

bool CLoginWindow::Show() {
    if (hwnd_) return true;
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    const std::string& id = app_.ConnectionDoc().userId;
    // Set before the dialog is created, because Proc already gets messages during creation and
    // needs the object; taken back when creation fails.
    gShown = this;
    hwnd_ = ws.CreateDialog(LoginTemplate(id), ws.GetActiveWindow(), Proc, 0);
    if (!hwnd_) {
        gShown = nullptr;
        return false;
    }
    // The fields stop typing at the same limits that SetCredentials checks.
    ws.SendMessage(ws.GetDlgItem(hwnd_, kUserId), ui::EM_LIMITTEXT, CLogin::kMaxUserId);
    ws.SendMessage(ws.GetDlgItem(hwnd_, kPassword), ui::EM_LIMITTEXT, CLogin::kMaxPassword);
    ws.ShowWindow(hwnd_, ui::SW_SHOW);
    // With a user ID already known, typing starts at the password.
    ws.SetFocus(ws.GetDlgItem(hwnd_, id.empty() ? kUserId : kPassword));
    shown_.clear();
    attempted_ = selectPassword_ = false;
    return true;
}

void CLoginWindow::Close() {
    if (!hwnd_) return;
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    ui::HWND h = hwnd_;
    // Cleared before the window is destroyed, so that a Close called from within returns at once.
    hwnd_ = 0;
    if (ws.IsWindow(h)) ws.DestroyWindow(h);
    if (gShown == this) gShown = nullptr;
}

void CLoginWindow::Idle() {
    if (!hwnd_) return;
    if (app_.State() == kStateLoggedIn) {
        Close();
        return;
    }
    // An attempt that ended without a session (a wrong password, say) leaves the password
    // selected, so that what is typed next replaces it; once its alert is answered and the
    // dialog is the active window again.
    const bool attempting = app_.Login().IsOpen();
    // An attempt has ended when the last call saw it open and this one does not. The wish to
    // select stays set until the window is active and enabled.
    if (attempted_ && !attempting) selectPassword_ = true;
    attempted_ = attempting;
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    if (selectPassword_ && ws.GetActiveWindow() == hwnd_ && ws.IsWindowEnabled(hwnd_)) {
        selectPassword_ = false;
        const ui::HWND password = ws.GetDlgItem(hwnd_, kPassword);
        ws.SetFocus(password);
        // From 0 to -1 selects the whole text.
        ws.SendMessage(password, ui::EM_SETSEL, 0, -1);
    }
    const std::string& progress = app_.Login().Progress();
    // The text is set just when it changed, not at each idle call.
    if (progress != shown_) {
        shown_ = progress;
        ui::WindowSystem::Get().SetDlgItemText(hwnd_, kProgress, progress);
    }
}

std::int32_t CLoginWindow::LogIn(const std::string& userId, const std::string& password) {
    if (!app_.Login().SetCredentials(userId, password)) {
        app_.Login().ShowProgress("The user ID has at most 15 characters, the password 12.");
        return kFieldTooLong;
    }
    // Works on a copy of the settings so that the fields not typed here keep their values.
    SettingsDoc doc = app_.ConnectionDoc();
    doc.userId = userId;
    doc.password = password;
    app_.SetConnectionDoc(doc);
    return app_.StartLogin();
}

std::intptr_t CLoginWindow::Proc(ui::HWND h, std::uint32_t msg, std::uintptr_t wp, std::intptr_t) {
    CLoginWindow* self = gShown;
    if (!self) return 0;
    ui::WindowSystem& ws = ui::WindowSystem::Get();
    switch (msg) {
        case ui::WM_INITDIALOG:
            return 1;
        case ui::WM_COMMAND:
            if (ui::LoWord(wp) == ui::IDOK) {
                self->LogIn(ws.GetDlgItemText(h, kUserId), ws.GetDlgItemText(h, kPassword));
                return 1;
            }
            if (ui::LoWord(wp) == ui::IDCANCEL) {
                // Cancel stops an attempt under way; with none, it closes the dialog.
                if (self->app_.State() != kStateOffline && self->app_.State() != kStateLinkLost)
                    self->app_.Login().Cancel();
                else
                    self->Close();
                return 1;
            }
            return 0;
        case ui::WM_DESTROY:
            // A window destroyed other than by Close is forgotten here, so that Show can make a
            // new one.
            if (self->hwnd_ == h) self->hwnd_ = 0;
            return 0;
        default:
            return 0;
    }
}

}  // namespace tw::client
